#include "typeahead.h"

#include <QGuiApplication>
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
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

// What makes the event again, later, as it was. A pointer event shares its
// point with the device's own record of it, which every later event of the
// device moves: it is made again from its values, just before it is handed
// on. Other input is copied as it is.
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
    // Input reaches the window's system window first and its controls from
    // there; a test's input may go to a control directly. Both are seen here.
    qApp->installEventFilter(this);
}

TypeAhead::~TypeAhead()
{
    qApp->removeEventFilter(this);
}

void TypeAhead::hold()
{
    ++m_holds;
}

void TypeAhead::release()
{
    --m_holds;
}

bool TypeAhead::isInputToTheWindow(QObject *receiver, const QEvent *event) const
{
    if (!isUserInput(event->type()))
        return false;
    if (receiver->isWindowType())
        return receiver == m_window->windowHandle();
    return receiver->isWidgetType() && static_cast<QWidget *>(receiver)->window() == m_window;
}

bool TypeAhead::eventFilter(QObject *receiver, QEvent *event)
{
    // Every event of the program comes through here: with nothing held and
    // nothing kept, it passes at once.
    const bool passes = m_holds == 0 && (m_kept.empty() || m_replaying);
    if (passes || !isInputToTheWindow(receiver, event))
        return false;
    m_kept.push_back({receiver, remade(event)});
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
        if (next.receiver) {
            const std::shared_ptr<QEvent> event = next.remake();
            QCoreApplication::sendEvent(next.receiver, event.get());
        }
    }
}

void TypeAhead::discard()
{
    m_kept.clear();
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
