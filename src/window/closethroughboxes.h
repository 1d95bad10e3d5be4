#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>

// A window manager's close reaches its window even while a modal box is up.
// On X11 Qt drops the close of a window that a modal box blocks before the
// window hears of it; the user's close, perhaps made before the box came
// (a busy machine takes both in late, together), would be lost, and the
// program run on behind the box. This hands such a close to the window, as
// Wayland's close already arrives. The window decides what a close means
// while its box is up.
class CloseThroughBoxes : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    bool isCloseRequest(const void *clientMessage);

    // The protocol's names on this display, asked for when first needed.
    std::uint32_t m_protocols = 0;
    std::uint32_t m_deleteWindow = 0;
};
