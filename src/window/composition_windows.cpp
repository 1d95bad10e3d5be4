#include "composition.h"

#include <QKeyEvent>

// Windows composes a dead key and its letter in the keyboard layout, before
// the key reaches any control: a kept key carries its composed text already,
// and passes as it is.
struct Composition::Table
{
};

Composition::Composition() = default;
Composition::~Composition() = default;

Composition::Step Composition::feed(const QKeyEvent &)
{
    return {};
}
