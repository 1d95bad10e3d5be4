#pragma once

#include <QFont>
#include <QList>
#include <QRect>
#include <QSize>

#include <optional>

class QWidget;
class Twips;

// Places a window's controls from positions and sizes given in twips. Where
// the desktop's fonts need more room than the layout was drawn for, the whole
// layout grows by one factor, the way dialog units follow their dialog's font:
// the window keeps its proportions and no font is ever shrunk. A control
// with a face of its own, fixed in points, grows by the same factor, so that
// its caption keeps its place in the control.
class TwipsLayout
{
public:
    TwipsLayout(QWidget *window, QSize clientTwips);

    // `twips` is relative to the control's parent. A font the control has
    // of its own is its size at scale 1.
    template <typename Control>
    Control *place(Control *control, const QRect &twips)
    {
        m_controls.append({control, twips, ownFont(control)});
        return control;
    }

    // Lays the controls out at the smallest scale, at least 1, at which each
    // shows its content whole (to within a pixel of the window's size), and
    // returns that scale.
    qreal fit();

private:
    struct Placed
    {
        QWidget *control;
        QRect twips;
        std::optional<QFont> font;
    };

    enum class Measuring { DesktopFontOnly, Everything };

    static std::optional<QFont> ownFont(const QWidget *control);

    qreal smallestFitting(qreal from, Measuring which);
    Twips twipsAt(qreal scale) const;
    void apply(qreal scale);
    bool moreThanAPixelApart(qreal smaller, qreal larger) const;
    bool showsWhole(Measuring which) const;
    QList<const QWidget *> controlsInside(const QWidget *frame) const;

    QWidget *m_window;
    QSize m_clientTwips;
    QList<Placed> m_controls;
};
