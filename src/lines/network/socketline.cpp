#include "socketline.h"

#include "linebounds.h"

#include <QElapsedTimer>

using namespace std::chrono_literals;

LineResult SocketLine::open(ModemLines)
{
    QElapsedTimer connecting;
    connecting.start();
    if (auto failure = connectToServer(QDeadlineTimer(LineBounds::answer)))
        return failure;
    // A server that takes one client at a time accepts a second one and
    // closes on it at once (ser2net says "Port already in use" first). A few
    // round trips tell that apart from a port that is there.
    const auto grace = std::clamp<std::chrono::milliseconds>(
        std::chrono::milliseconds(4 * connecting.elapsed()), 50ms, 500ms);
    if (const Wait wait = waitUntil([] { return false; }, QDeadlineTimer(grace)); wait != Wait::TimedOut)
        return waitFailed(wait, QStringLiteral("to the connection"));
    markOpened();
    return std::nullopt;
}

LineFailure SocketLine::noModemLines(const char *name) const
{
    return {SerialErrorKind::NoModemLines,
            QStringLiteral("cannot set %1: a raw TCP port (socket://) carries no modem-control lines; "
                           "use rfc2217:// where the server offers it")
                .arg(QLatin1String(name))};
}
