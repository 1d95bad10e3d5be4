#pragma once

#include <QRect>
#include <QSize>

// Converts the window's layout, given in twips (1/1440 inch), to pixels for
// the screen's logical resolution: at 96 dots per inch, 15 twips make a pixel.
class Twips
{
public:
    explicit Twips(qreal logicalDotsPerInch)
        : m_dpi(logicalDotsPerInch)
    {
    }

    int toPixels(int twips) const { return qRound(twips * m_dpi / twipsPerInch); }
    QSize size(int width, int height) const { return {toPixels(width), toPixels(height)}; }
    QRect rect(int left, int top, int width, int height) const
    {
        return {toPixels(left), toPixels(top), toPixels(width), toPixels(height)};
    }

private:
    static constexpr qreal twipsPerInch = 1440;
    qreal m_dpi;
};
