#pragma once

#include <QObject>

#include <functional>

class QAbstractButton;

// Runs a button's handler once for every way a person works it: the mouse,
// the keyboard, or an assistive tool's "Press" or "Toggle". A click comes as
// `clicked`, but an assistive tool's toggle only as `toggled`, so neither
// signal alone sees them all.
//
// A check box runs its handler on every change of its mark; the program
// never sets one itself. A radio button runs it when it becomes selected,
// and when the selected one is clicked again; its being cleared, by the
// other button or by the program's own return to no port, runs nothing.
class ButtonClicks : public QObject
{
public:
    ButtonClicks(QAbstractButton *button, std::function<void()> handler);

private:
    std::function<void()> m_handler;
    // A press on the selected radio button: its click changes nothing, yet
    // is a click all the same.
    bool m_pressedWhileSelected = false;
};
