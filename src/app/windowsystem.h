#pragma once

#include <QString>

// Which window system the program opens its window on, and what it says
// where it cannot: the platform's own.
namespace WindowSystem {

// Chooses among the window systems at hand, before the toolkit starts.
void choose(int argc, char *argv[]);

// The line that says the window could not be opened, given the toolkit's
// first word on it.
QString whyNotOpened(const QString &toolkitSaid);

} // namespace WindowSystem
