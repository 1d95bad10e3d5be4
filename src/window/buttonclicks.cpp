/*
 * The button owns this object, and its autoExclusive() at construction decides whether toggled
 * alone runs the handler or pressed, toggled and clicked work together through a flag.
 */
#include "buttonclicks.h"

#include <QAbstractButton>

ButtonClicks::ButtonClicks(QAbstractButton *button, std::function<void()> handler)
    : QObject(button)
    , m_handler(std::move(handler))
{
    if (!button->autoExclusive()) {
        connect(button, &QAbstractButton::toggled, this, [this] { m_handler(); });
        return;
    }
    connect(button, &QAbstractButton::pressed, this, [this, button] { m_pressedWhileSelected = button->isChecked(); });
    connect(button, &QAbstractButton::toggled, this, [this](bool selected) {
        // A change of selection cancels the remembered press, so the click that follows cannot run
        // the handler again.
        m_pressedWhileSelected = false;
        if (selected)
            m_handler();
    });
    connect(button, &QAbstractButton::clicked, this, [this] {
        if (std::exchange(m_pressedWhileSelected, false))
            m_handler();
    });
}
