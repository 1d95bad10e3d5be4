#pragma once

#include <QRect>
#include <QSize>

// Converts the window's layout, given in twips (1/1440 inch), to pixels for
// the screen's logical resolution: at 96 dots per inch, 15 twips make a pixel.
// A scale above 1 grows the whole layout where the desktop's font needs more
// room than the layout was drawn for.
class Twips
{
public:
    explicit Twips(qreal logicalDotsPerInch, qreal scale = 1)
        : m_pixelsPerTwip(logicalDotsPerInch * scale / twipsPerInch)
    {
    }

    int toPixels(int twips) const { return qRound(twips * m_pixelsPerTwip); }
    QSize size(int width, int height) const { return {toPixels(width), toPixels(height)}; }
    QSize size(const QSize &twips) const { return size(twips.width(), twips.height()); }
    QRect rect(int left, int top, int width, int height) const
    {
        return {toPixels(left), toPixels(top), toPixels(width), toPixels(height)};
    }
    QRect rect(const QRect &twips) const
    {
        return rect(twips.left(), twips.top(), twips.width(), twips.height());
    }

private:
    static constexpr qreal twipsPerInch = 1440;
    qreal m_pixelsPerTwip;
};
