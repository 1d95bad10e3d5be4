#pragma once

#include <QTest>

// Qt 6.8's QTRY_ macros narrow their std::chrono timeout to int inside their
// own expansion, which -Wconversion then reports in the test's file. This
// exempts that one expansion and nothing around it.
#define WITH_QTRY_NARROWING(...) \
    do { \
        _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wconversion\"") __VA_ARGS__; \
        _Pragma("GCC diagnostic pop") \
    } while (false)
