#pragma once

#include <QList>

class QAbstractButton;
class QGroupBox;
class QLabel;
class QLineEdit;
class QWidget;

// Whether a control, at its present geometry and font, shows its content
// whole, as the style draws it: a caption unelided and unclipped, an indicator
// inside its button, a frame's title clear of what lies inside the frame.
namespace ContentFit {

bool showsWhole(const QLabel *label);
bool showsWhole(const QLineEdit *edit);
bool showsWhole(const QAbstractButton *button);
// `inside` are the controls that lie within the frame's rectangle, whether
// they are its children or the window's.
bool showsWhole(const QGroupBox *frame, const QList<const QWidget *> &inside);

// The height of the indicator the style draws for a radio button or check
// box; a shorter button would lose the indicator's bottom edge.
int indicatorHeight(const QAbstractButton *button);

} // namespace ContentFit
