#pragma once

#include "serialerror.h"

#include <functional>

// Runs a step that must fail and returns the error it raised; an error of
// kind 0 when it raised none.
inline SerialError raised(const std::function<void()> &step)
{
    try {
        step();
    } catch (const SerialError &error) {
        return error;
    }
    return SerialError(SerialErrorKind{0}, QStringLiteral("nothing was raised"));
}
