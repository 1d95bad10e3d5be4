#pragma once

#include <QString>

class QWidget;
class SerialError;
class TypeAhead;

// The window's own texts for its message box, and the box itself. What a
// failure says comes with the failure, from the component and the lines.
namespace Messages {

// The title of every message box: the application's name, not the window's caption.
inline constexpr char applicationName[] = "dovirar";

QString noPort();
QString serialError(const SerialError &error);

// A box with the stop icon and a single OK button over the window, which
// takes no input meanwhile (`input` refuses it); returns once dismissed.
void showCritical(QWidget *parent, const QString &text, TypeAhead &input);

} // namespace Messages
