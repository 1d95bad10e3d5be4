#include "portchoice.h"

#include <QAccessibleWidget>
#include <QHelpEvent>
#include <QToolTip>

namespace {

// What an assistive tool sees of a port choice: a radio button as the
// toolkit presents one, whose description is what the choice would open.
// The toolkit's own description is a fixed text, read once; this one is
// asked afresh each time.
class PortChoiceAccessible : public QAccessibleWidget
{
public:
    explicit PortChoiceAccessible(PortChoice *choice)
        : QAccessibleWidget(choice, QAccessible::RadioButton)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = choice()->isChecked();
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        switch (kind) {
        case QAccessible::Name:
            return choice()->accessibleName().isEmpty() ? choice()->text() : choice()->accessibleName();
        case QAccessible::Description:
            return choice()->whatItOpens();
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    // As the toolkit's own radio button: "Toggle" selects it.
    QStringList actionNames() const override
    {
        QStringList names;
        if (choice()->isEnabled())
            names << toggleAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        if (action == toggleAction()) {
            if (choice()->isEnabled())
                choice()->toggle();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    PortChoice *choice() const { return static_cast<PortChoice *>(widget()); }
};

QAccessibleInterface *accessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String(PortChoice::staticMetaObject.className()))
        if (auto *choice = qobject_cast<PortChoice *>(object))
            return new PortChoiceAccessible(choice);
    return nullptr;
}

} // namespace

PortChoice::PortChoice(const QString &caption, std::function<QString()> whatItOpens, QWidget *parent)
    : QRadioButton(caption, parent)
    , m_whatItOpens(std::move(whatItOpens))
{
    static const bool installed = (QAccessible::installFactory(&accessibleFactory), true);
    Q_UNUSED(installed);
}

bool PortChoice::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QRadioButton::event(event);
    auto *help = static_cast<QHelpEvent *>(event);
    // Device names and descriptions come from outside: shown as text, never as markup.
    const QString text = QStringLiteral("<p style='white-space:pre'>%1</p>").arg(whatItOpens().toHtmlEscaped());
    QToolTip::showText(help->globalPos(), text, this);
    return true;
}
