#pragma once

#include <QString>

class QWidget;
class SerialError;

// Every text the program shows in a message box, kept in one place.
namespace Messages {

// The title of every message box: the application's name, not the window's caption.
inline constexpr char applicationName[] = "dovirar";

QString noPort();
QString serialError(const SerialError &error);

// A modal box with the stop icon and a single OK button; returns once dismissed.
void showCritical(QWidget *parent, const QString &text);

} // namespace Messages
