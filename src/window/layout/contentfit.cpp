/*
 * Compares what the font needs with the room a widget has, which for all but labels is asked of
 * the widget's style. The style gets options filled from the live widget, so an answer holds only
 * for the geometry and font of that moment: TwipsLayout applies a scale first and asks afterwards.
 * Nothing here changes a widget or keeps state between calls.
 */
#include "contentfit.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>

namespace ContentFit {

namespace {

bool isRadio(const QAbstractButton *button)
{
    return qobject_cast<const QRadioButton *>(button) != nullptr;
}

QStyleOptionButton buttonOption(const QAbstractButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    return option;
}

// The caption's advance against the width it has, its line height against
// the height it has.
bool textFits(const QFontMetrics &metrics, const QString &text, const QRect &space)
{
    return metrics.horizontalAdvance(text) <= space.width() && metrics.height() <= space.height();
}

} // namespace

bool showsWhole(const QLabel *label)
{
    return textFits(label->fontMetrics(), label->text(), label->contentsRect());
}

bool showsWhole(const QLineEdit *edit)
{
    // The line edit centres one line of text in the room its frame leaves;
    // taller glyphs lose their tops and bottoms.
    QStyleOptionFrame option;
    option.initFrom(edit);
    // initFrom does not set the frame width, which the style takes off the room.
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    const QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    // Width is left out, since a line edit scrolls text that is too long.
    return edit->fontMetrics().height() <= room.height();
}

bool showsWhole(const QAbstractButton *button)
{
    const QStyleOptionButton option = buttonOption(button);
    const QStyle *style = button->style();
    // Whatever is not a radio button is measured as a check box.
    const bool radio = isRadio(button);
    const QRect indicator = style->subElementRect(
        radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, button);
    const QRect caption = style->subElementRect(
        radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &option, button);
    return button->rect().contains(indicator) && button->height() >= indicatorHeight(button)
           && textFits(button->fontMetrics(), button->text(), caption);
}

bool showsWhole(const QGroupBox *frame, const QList<const QWidget *> &inside)
{
    QStyleOptionGroupBox option;
    option.initFrom(frame);
    option.text = frame->title();
    option.textAlignment = frame->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect title =
        frame->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame);
    if (!frame->rect().contains(title)
        || frame->fontMetrics().horizontalAdvance(frame->title()) > title.width())
        return false;

    // The frame's top border runs just below its title: what lies inside
    // starts below the title and ends inside the frame.
    const QRect contents = frame->contentsRect();
    for (const QWidget *control : inside) {
        // Brings the control into the frame's coordinates, whoever its parent is; this relies on
        // the frame being a direct child of the window. At 15 twips a pixel, Frame1 lies at (96,
        // 56) and Check1 at (104, 72), so place starts at (8, 16).
        const QRect place(control->mapTo(frame->window(), QPoint(0, 0)) - frame->pos(),
                          control->size());
        // QRect's bottom and right are the last pixels inside: with a title bottom of 15, a
        // control may start at 16 but not at 15, while one ending exactly on the contents' last
        // row still fits.
        if (place.top() <= title.bottom() || place.bottom() > contents.bottom()
            || place.left() < contents.left() || place.right() > contents.right())
            return false;
    }
    return true;
}

int indicatorHeight(const QAbstractButton *button)
{
    const QStyleOptionButton option = buttonOption(button);
    return button->style()->pixelMetric(
        isRadio(button) ? QStyle::PM_ExclusiveIndicatorHeight : QStyle::PM_IndicatorHeight, &option, button);
}

} // namespace ContentFit
