#pragma once

#include <QStringList>

#include <memory>
#include <optional>

class QApplication;

// The program's command line, as a Linux program's: --help and --version
// answer without a window, the toolkit's own options (-platform, -style,
// ...) work as in any Qt program, and a missing display is said in one
// plain line with status 1.
namespace CommandLine {

// Answers --help and --version, before the toolkit looks for a display;
// returns the exit status then, and nothing otherwise.
std::optional<int> answerWithoutWindow(int argc, char *argv[]);

// Connects to the window system, taking the toolkit's own options out of
// the arguments; X11 where a Wayland desktop offers it too. Where no display
// can be reached, says so and ends the program with status 1.
std::unique_ptr<QApplication> openWindowSystem(int &argc, char *argv[]);

// What the toolkit left over: the program takes nothing more. Returns the
// exit status for what it cannot take, and nothing when all is well.
std::optional<int> refuseTheRest(const QStringList &arguments);

} // namespace CommandLine
