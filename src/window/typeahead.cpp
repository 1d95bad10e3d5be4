#include "typeahead.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QScopedValueRollback>
#include <QWidget>
#include <QWindow>

namespace {

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::Wheel:
        return true;
    // A touch or a pen passes: no control of the window takes either, so Qt
    // makes mouse events of them, and those are kept. Kept themselves, they
    // would be handed on where Qt no longer makes mouse events of them.
    default:
        return false;
    }
}

// What makes the event again, later, as it was. A mouse or wheel event
// shares its point with the device's own record of it, which every later
// event of the device moves: it is made again from its values, just before
// it is handed on. Keys are copied as they are.
std::function<std::shared_ptr<QEvent>()> remade(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        const auto *mouse = static_cast<const QMouseEvent *>(event);
        return [type = mouse->type(), position = mouse->position(), scene = mouse->scenePosition(),
                global = mouse->globalPosition(), button = mouse->button(), buttons = mouse->buttons(),
                modifiers = mouse->modifiers(), device = mouse->pointingDevice(), time = mouse->timestamp()] {
            auto again = std::make_shared<QMouseEvent>(type, position, scene, global, button, buttons, modifiers, device);
            again->setTimestamp(time);
            return again;
        };
    }
    case QEvent::Wheel: {
        const auto *wheel = static_cast<const QWheelEvent *>(event);
        return [position = wheel->position(), global = wheel->globalPosition(), pixels = wheel->pixelDelta(),
                angle = wheel->angleDelta(), buttons = wheel->buttons(), modifiers = wheel->modifiers(),
                phase = wheel->phase(), inverted = wheel->inverted(), source = wheel->source(),
                device = wheel->pointingDevice(), time = wheel->timestamp()] {
            auto again = std::make_shared<QWheelEvent>(position, global, pixels, angle, buttons, modifiers, phase,
                                                       inverted, source, device);
            again->setTimestamp(time);
            return again;
        };
    }
    default:
        return [copy = std::shared_ptr<QEvent>(event->clone())] { return copy; };
    }
}

} // namespace

TypeAhead::TypeAhead(QWidget *window)
    : QObject(window)
    , m_window(window)
{
}

void TypeAhead::hold()
{
    // Watched only while something is held or kept, so that the program
    // pays nothing for it otherwise. A filter installed twice runs once.
    QCoreApplication::instance()->installEventFilter(this);
    ++m_holds;
}

void TypeAhead::release()
{
    --m_holds;
    stopWatchingOnceDone();
}

void TypeAhead::refuseFor(QWidget *box)
{
    QCoreApplication::instance()->installEventFilter(this);
    m_box = box;
}

void TypeAhead::allow()
{
    m_box = nullptr;
    stopWatchingOnceDone();
}

void TypeAhead::stopWatchingOnceDone()
{
    if (m_holds == 0 && m_kept.empty() && !m_box)
        QCoreApplication::instance()->removeEventFilter(this);
}

// Input from the system reaches the window's system window first, and its
// controls from there. Text an input method composes (a dead key and its
// letter, IBus, Fcitx) goes straight to the control that has the focus.
bool TypeAhead::cameFromTheUser(QObject *receiver, QEvent *event) const
{
    if (!isUserInput(event->type()))
        return false;
    if (receiver == m_window->windowHandle())
        return true;
    const auto *control = qobject_cast<QWidget *>(receiver);
    return event->type() == QEvent::InputMethod && control && control->window() == m_window;
}

bool TypeAhead::eventFilter(QObject *receiver, QEvent *event)
{
    // Every event of the program comes through here while something is held
    // or kept; what kept input sets off as it is handed on passes.
    if (m_box) {
        if (receiver == m_window && event->type() == QEvent::WindowActivate)
            QMetaObject::invokeMethod(m_box, [box = m_box] { box->activateWindow(); box->raise(); },
                                      Qt::QueuedConnection);
        return cameFromTheUser(receiver, event);
    }
    const bool passes = m_holds == 0 && (m_kept.empty() || m_replaying);
    if (passes || !cameFromTheUser(receiver, event))
        return false;
    m_kept.push_back({receiver, remade(event), event->type() == QEvent::InputMethod});
    return true;
}

void TypeAhead::replay()
{
    if (m_replaying)
        return; // the replay under way goes on once this input's handler is done
    const QScopedValueRollback replaying(m_replaying, true);
    while (!m_kept.empty() && m_holds == 0) {
        const Kept next = std::move(m_kept.front());
        m_kept.pop_front();
        QObject *const receiver = next.toTheFocus ? textTaker() : next.receiver.data();
        if (receiver) {
            const std::shared_ptr<QEvent> event = next.remake();
            if (!composedAtHandOn(*event))
                QCoreApplication::sendEvent(receiver, event.get());
        }
    }
    stopWatchingOnceDone();
}

// The window's control that has the focus now, where keys handed on go,
// if it takes text: text composed for a control that no longer has the
// focus goes where a key typed then would go, and a control that takes no
// text gets none, as from the system.
QWidget *TypeAhead::textTaker() const
{
    QWidget *const focus = m_window->focusWidget();
    return focus && focus->inputMethodQuery(Qt::ImEnabled).toBool() ? focus : nullptr;
}

// A kept key goes through composition as the system's keys do, now that the
// control it goes to is known: a dead key typed while a button had the
// focus, handed on to the text box, still makes its accented letter.
bool TypeAhead::composedAtHandOn(const QEvent &event)
{
    if (event.type() != QEvent::KeyPress || !textTaker())
        return false;
    const Composition::Step step = m_composition.feed(static_cast<const QKeyEvent &>(event));
    if (!step.text.isEmpty()) {
        QInputMethodEvent made;
        made.setCommitString(step.text);
        QCoreApplication::sendEvent(textTaker(), &made);
    }
    return step.taken;
}

void TypeAhead::discard()
{
    m_kept.clear();
    stopWatchingOnceDone();
}

Busy::Busy(TypeAhead &typeAhead)
    : m_typeAhead(typeAhead)
{
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    m_typeAhead.hold();
}

Busy::~Busy()
{
    m_typeAhead.release();
    QGuiApplication::restoreOverrideCursor();
}
