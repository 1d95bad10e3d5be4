#pragma once

#include <QByteArray>

// Every byte value once, 0x00 to 0xFF in order.
inline QByteArray everyByteValue()
{
    QByteArray bytes;
    for (int b = 0; b <= 0xFF; ++b)
        bytes += char(b);
    return bytes;
}

// Every byte value in turn, round and round, for `size` bytes.
inline QByteArray everyByteValueFor(qsizetype size)
{
    return everyByteValue().repeated((size + 0xFF) / 0x100).first(size);
}
