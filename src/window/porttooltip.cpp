#include "porttooltip.h"

#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

PortToolTip::PortToolTip(QWidget *control, std::function<QString()> text)
    : QObject(control)
    , m_text(std::move(text))
{
    control->installEventFilter(this);
}

bool PortToolTip::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return false;
    auto *help = static_cast<QHelpEvent *>(event);
    // Device names and descriptions come from outside: shown as text, never as markup.
    const QString text = QStringLiteral("<p style='white-space:pre'>%1</p>").arg(m_text().toHtmlEscaped());
    QToolTip::showText(help->globalPos(), text, static_cast<QWidget *>(watched));
    return true;
}
