#include "twipslayout.h"

#include "contentfit.h"
#include "twips.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>

namespace {

QRect inWindow(const QWidget *control)
{
    return {control->mapTo(control->window(), QPoint(0, 0)), control->size()};
}

} // namespace

TwipsLayout::TwipsLayout(QWidget *window, QSize clientTwips)
    : m_window(window)
    , m_clientTwips(clientTwips)
{
}

qreal TwipsLayout::fit()
{
    // A control in a face of its own is measured in a font of a new size at
    // every try, which costs many times what measuring the desktop's font
    // again costs: that font stays as it is. The controls in the desktop's
    // font are fitted first, and from there the rest nearly always fit at
    // the first try.
    const qreal forDesktopFont = smallestFitting(1, Measuring::DesktopFontOnly);
    return smallestFitting(forDesktopFont, Measuring::Everything);
}

qreal TwipsLayout::smallestFitting(qreal from, Measuring which)
{
    apply(from);
    if (showsWhole(which))
        return from;

    // Each control's needs only shrink as the layout grows, so the smallest
    // scale that fits lies between the last that did not and the first that did.
    qreal tooSmall = from;
    qreal enough = from * 2;
    constexpr qreal largest = 16;
    for (apply(enough); !showsWhole(which) && enough < largest; apply(enough)) {
        tooSmall = enough;
        enough *= 2;
    }
    // Past a pixel of the window's size, a finer scale looks the same.
    qreal applied = enough;
    for (int step = 0; step < 20 && moreThanAPixelApart(tooSmall, enough); ++step) {
        applied = (tooSmall + enough) / 2;
        apply(applied);
        (showsWhole(which) ? enough : tooSmall) = applied;
    }
    if (applied != enough)
        apply(enough);
    return enough;
}

bool TwipsLayout::moreThanAPixelApart(qreal smaller, qreal larger) const
{
    const QSize apart = twipsAt(larger).size(m_clientTwips) - twipsAt(smaller).size(m_clientTwips);
    return apart.width() > 1 || apart.height() > 1;
}

Twips TwipsLayout::twipsAt(qreal scale) const
{
    return Twips(m_window->screen()->logicalDotsPerInch(), scale);
}

void TwipsLayout::apply(qreal scale)
{
    const Twips twips = twipsAt(scale);
    m_window->setFixedSize(twips.size(m_clientTwips));
    for (const Placed &placed : std::as_const(m_controls)) {
        if (placed.font) {
            QFont font = *placed.font;
            font.setPointSizeF(placed.font->pointSizeF() * scale);
            placed.control->setFont(font);
        }
        QRect geometry = twips.rect(placed.twips);
        // A button drawn shorter than the style's indicator would lose the
        // indicator's bottom edge; it grows downward instead, into the room
        // its frame leaves below it.
        if (auto *button = qobject_cast<QAbstractButton *>(placed.control);
            button && geometry.height() < ContentFit::indicatorHeight(button))
            geometry.setHeight(qMax(geometry.height(), button->sizeHint().height()));
        placed.control->setGeometry(geometry);
    }
}

std::optional<QFont> TwipsLayout::ownFont(const QWidget *control)
{
    if (!control->testAttribute(Qt::WA_SetFont))
        return std::nullopt;
    return control->font();
}

bool TwipsLayout::showsWhole(Measuring which) const
{
    for (const Placed &placed : m_controls) {
        if (placed.font && which == Measuring::DesktopFontOnly)
            continue;
        const QWidget *control = placed.control;
        bool whole = true;
        if (auto *label = qobject_cast<const QLabel *>(control))
            whole = ContentFit::showsWhole(label);
        else if (auto *edit = qobject_cast<const QLineEdit *>(control))
            whole = ContentFit::showsWhole(edit);
        else if (auto *frame = qobject_cast<const QGroupBox *>(control))
            whole = ContentFit::showsWhole(frame, controlsInside(frame));
        else if (auto *button = qobject_cast<const QAbstractButton *>(control);
                 button && button->isCheckable())
            whole = ContentFit::showsWhole(button);
        if (!whole)
            return false;
    }
    return true;
}

QList<const QWidget *> TwipsLayout::controlsInside(const QWidget *frame) const
{
    const QRect area = inWindow(frame);
    QList<const QWidget *> inside;
    for (const Placed &placed : m_controls)
        if (placed.control != frame && area.intersects(inWindow(placed.control)))
            inside.append(placed.control);
    return inside;
}
