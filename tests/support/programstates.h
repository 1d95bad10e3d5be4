#pragma once

#include "idlewakes.h"
#include "mscomm.h"
#include "pseudoterminal.h"
#include "testports.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QProcess>

#include <chrono>
#include <poll.h>
#include <stop_token>
#include <thread>
#include <unistd.h>

// The states a port can be in while nobody clicks, on each kind of line,
// for counting what the program costs in each. Shared by the state table
// in the tests and the processor-time rows of ./bench.

enum class LineKind { Local, Rfc2217, Raw };

// What the device or server at the far end does.
enum class FarBehaviour {
    Silent, // open, and never sends
    Stream, // sends without end, as fast as it is taken
    Deaf,   // takes nothing the program sends
    Mute,   // never answers: an RFC 2217 open waits on it
    Leave,  // goes away while the port is open
};

// The device or server at the far end of the program's port, living
// outside the program's event loop: a pseudo-terminal whose near end a
// thread of its own writes, or a peer in a process of its own.
class FarEnd
{
public:
    FarEnd(LineKind kind, FarBehaviour behaviour, const QString &peerScript)
        : m_kind(kind)
    {
        if (kind == LineKind::Local) {
            m_address = m_terminal.devicePath();
            if (behaviour == FarBehaviour::Stream)
                m_writer = std::jthread([this](std::stop_token stop) { streamUntil(stop); });
            return;
        }
        static constexpr const char *behaviours[] = {"silent", "stream", "deaf", "mute", "leave"};
        m_peer.start(QStringLiteral("/usr/bin/python3"),
                     {peerScript, kind == LineKind::Raw ? QStringLiteral("raw") : QStringLiteral("rfc2217"),
                      QLatin1String(behaviours[int(behaviour)])});
        // The peer says its port and nothing more; the line is read here
        // and then the output is left alone.
        if (m_peer.waitForStarted() && m_peer.waitForReadyRead(30000)) {
            const QByteArray port = m_peer.readLine().trimmed();
            m_address = QStringLiteral("%1://127.0.0.1:%2")
                            .arg(kind == LineKind::Raw ? "socket" : "rfc2217", QString::fromLatin1(port));
        }
    }

    ~FarEnd()
    {
        if (m_writer.joinable()) {
            m_writer.request_stop();
            m_writer.join();
        }
        m_peer.kill();
        m_peer.waitForFinished();
    }

    QString address() const { return m_address; }

    // A local device goes away when told; a network peer that leaves does
    // so by itself.
    void goAway()
    {
        if (m_kind == LineKind::Local)
            m_terminal.hangUp();
    }

private:
    void streamUntil(std::stop_token stop)
    {
        QByteArray piece(64 << 10, Qt::Uninitialized);
        for (int i = 0; i < piece.size(); ++i)
            piece[i] = char(i);
        const int nearEnd = m_terminal.nearEnd();
        while (!stop.stop_requested()) {
            pollfd room {nearEnd, POLLOUT, 0};
            if (::poll(&room, 1, 100) > 0 && (room.revents & POLLOUT))
                (void)::write(nearEnd, piece.constData(), size_t(piece.size()));
        }
    }

    LineKind m_kind;
    PseudoTerminal m_terminal;
    QProcess m_peer;
    QString m_address;
    std::jthread m_writer;
};

// Runs the event loop until the program has done what its state asks of it
// (taking in until its store is full, writing what the device takes) and
// rests: a short span in which the event loop wakes no more than it does
// with nothing to do (twice: as the span begins, and as it ends). False if
// it never rests within `most`.
inline bool settles(std::chrono::milliseconds most = std::chrono::minutes(2))
{
    using namespace std::chrono_literals;
    const QDeadlineTimer deadline(most);
    while (!deadline.hasExpired())
        if (eventLoopWakesWithin(500ms) <= 2)
            return true;
    return false;
}

// How often the event loop wakes while `work` runs (a call that waits on
// the port runs the event loop itself).
template <typename Work>
int eventLoopWakesDuring(Work work)
{
    int wakes = 0;
    const QObject counting;
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, &counting,
                     [&wakes] { ++wakes; });
    work();
    return wakes;
}
