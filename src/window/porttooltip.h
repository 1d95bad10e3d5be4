#pragma once

#include <QObject>

#include <functional>

class QWidget;

// Gives a control a tooltip whose text is worked out each time it is shown,
// so that it tells what is true now rather than at start.
class PortToolTip : public QObject
{
public:
    PortToolTip(QWidget *control, std::function<QString()> text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<QString()> m_text;
};
