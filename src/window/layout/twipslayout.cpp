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
    apply(1);
    if (showsEverythingWhole())
        return 1;

    // Each control's needs only shrink as the layout grows, so the smallest
    // scale that fits lies between the last that did not and the first that did.
    qreal tooSmall = 1;
    qreal enough = 2;
    constexpr qreal largest = 16;
    for (apply(enough); !showsEverythingWhole() && enough < largest; apply(enough)) {
        tooSmall = enough;
        enough *= 2;
    }
    for (int step = 0; step < 20; ++step) {
        const qreal middle = (tooSmall + enough) / 2;
        apply(middle);
        (showsEverythingWhole() ? enough : tooSmall) = middle;
    }
    apply(enough);
    return enough;
}

void TwipsLayout::apply(qreal scale)
{
    const Twips twips(m_window->screen()->logicalDotsPerInch(), scale);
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

bool TwipsLayout::showsEverythingWhole() const
{
    for (const Placed &placed : m_controls) {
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
