#pragma once

#include "composition.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>

class QEvent;
class QWidget;

// Keeps what the user does to a window while the program waits (on a
// server's answer, a modem line's confirmation, queued output on a close),
// and hands it on afterwards, in the order it was done, as if it had come
// then. A program that blocked in its wait would have had the same input
// from the system's queue afterwards; one that runs the event loop as it
// waits, so as to paint and to hear a close, keeps it here instead. Handing
// it on during the wait would start a handler inside the one that waits.
class TypeAhead : public QObject
{
public:
    explicit TypeAhead(QWidget *window);

    // While held, input to the window is kept. Holds nest.
    void hold();
    void release();

    // Hands on what was kept, unless a hold began meanwhile; what comes
    // while kept input waits is kept behind it, so the order stands.
    void replay();

    // The window is closing: what was kept is for a window that goes.
    void discard();

    // While a box of the window's is up, the box alone takes input: what the
    // user does to the window is dropped, and the window, activated, hands
    // the activation on to the box. The toolkit's own modality would drop
    // the system's close of the window too.
    void refuseFor(QWidget *box);
    void allow();

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override;

private:
    bool cameFromTheUser(QObject *receiver, QEvent *event) const;
    QWidget *textTaker() const;
    bool composedAtHandOn(const QEvent &event);
    void stopWatchingOnceDone();

    struct Kept
    {
        QPointer<QObject> receiver;
        std::function<std::shared_ptr<QEvent>()> remake;
        // Composed text goes where keys go at hand-on: to the control that
        // has the focus then, not the one it was first sent to.
        bool toTheFocus = false;
    };

    QWidget *m_window;
    QPointer<QWidget> m_box;
    std::deque<Kept> m_kept;
    int m_holds = 0;
    // Kept input is being handed on: what it sets off passes.
    bool m_replaying = false;
    Composition m_composition;
};

// Holds the window's input for a wait, and shows the busy cursor.
class Busy
{
public:
    explicit Busy(TypeAhead &typeAhead);
    ~Busy();
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;

private:
    TypeAhead &m_typeAhead;
};
