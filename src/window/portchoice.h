#pragma once

#include <QRadioButton>

#include <functional>

// A radio button that chooses a port, and says what choosing it would open
// now: in its tooltip for the mouse, and in its accessible description for
// keyboard users and assistive tools. The text is worked out each time it
// is asked for, since devices come and go while the window is open.
class PortChoice : public QRadioButton
{
    Q_OBJECT

public:
    PortChoice(const QString &caption, std::function<QString()> whatItOpens, QWidget *parent = nullptr);

    QString whatItOpens() const { return m_whatItOpens(); }

protected:
    bool event(QEvent *event) override;

private:
    std::function<QString()> m_whatItOpens;
};
