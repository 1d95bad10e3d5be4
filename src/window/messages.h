#pragma once

#include <QString>

class QWidget;
class SerialError;

// The window's own texts for its message box, and the box itself. What a
// failure says comes with the failure, from the component and the lines.
namespace Messages {

// The title of every message box: the application's name, not the window's caption.
inline constexpr char applicationName[] = "dovirar";

QString noPort();
QString serialError(const SerialError &error);

// A modal box with the stop icon and a single OK button; returns once dismissed.
void showCritical(QWidget *parent, const QString &text);

} // namespace Messages
