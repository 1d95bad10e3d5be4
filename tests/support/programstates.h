#pragma once

#include "idlewakes.h"
#include "mscomm.h"
#include "peerprocess.h"
#include "pseudoterminal.h"
#include "selfsigned.h"
#include "testports.h"

#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

// The states a port can be in while nobody clicks, on each kind of line,
// for counting what the program costs in each. Shared by the state table
// in the tests and the processor-time rows of ./bench.

enum class LineKind { Local, Rfc2217, Raw, Rfc2217Tls };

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
// thread of its own writes, or a peer in a process of its own
// (tests/states/state_peer.py).
class FarEnd
{
public:
    FarEnd(LineKind kind, FarBehaviour behaviour)
        : m_kind(kind)
    {
        if (kind == LineKind::Local) {
            m_address = m_terminal.devicePath();
            if (behaviour == FarBehaviour::Stream && !m_terminal.stream())
                m_address.clear();
            return;
        }
        static constexpr const char *behaviours[] = {"silent", "stream", "deaf", "mute", "leave"};
        QStringList arguments{kind == LineKind::Raw ? QStringLiteral("raw") : QStringLiteral("rfc2217"),
                              QLatin1String(behaviours[int(behaviour)])};
        const bool tls = kind == LineKind::Rfc2217Tls;
        if (tls) {
            const QString &certificate = tlsCertificate();
            if (certificate.isEmpty())
                return;
            arguments << certificate << certificate.chopped(4) + QStringLiteral(".key");
        }
        testSettings()[QStringLiteral("DOVIRAR_COM1_CA")] = tls ? tlsCertificate() : QString();
        // The peer says its port and nothing more.
        const QString port = m_peer.start(QStringLiteral("state_peer"), arguments);
        if (!port.isEmpty())
            m_address = QStringLiteral("%1://127.0.0.1:%2")
                            .arg(kind == LineKind::Raw ? "socket" : tls ? "rfc2217+tls" : "rfc2217", port);
    }
    ~FarEnd() { testSettings().remove(QStringLiteral("DOVIRAR_COM1_CA")); }

    QString address() const { return m_address; }

    // A local device goes away when told; a network peer that leaves does
    // so by itself.
    void goAway()
    {
        if (m_kind == LineKind::Local)
            m_terminal.hangUp();
    }

private:
    // The TLS peers' certificate, made once (its key beside it, .key for
    // .crt), which the program is told to trust; empty if it could not be.
    static const QString &tlsCertificate()
    {
        static const QTemporaryDir folder;
        static const QString made = [] {
            const QString certificate = folder.filePath(QStringLiteral("peer.crt"));
            return madeASelfSignedCertificate(certificate, folder.filePath(QStringLiteral("peer.key"))) ? certificate
                                                                                                        : QString();
        }();
        return made;
    }

    LineKind m_kind;
    PseudoTerminal m_terminal;
    PeerProcess m_peer;
    QString m_address;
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

// What is done to an open port before it is watched.
enum class Then {
    Nothing,
    OneReceive,      // the store fills, and the user clicks Receive once
    SeveralReceives, // ... and five times in a row
    Send,            // a mebibyte is sent to a far end that takes nothing
    FarEndLeaves,    // the far end goes away, and the failure is told
};

// One state of the table, on each kind of line.
struct PortState
{
    const char *name;
    FarBehaviour far;
    Then then;
};

inline constexpr std::pair<const char *, LineKind> lineKinds[] = {
    {"local", LineKind::Local}, {"rfc2217", LineKind::Rfc2217}, {"raw", LineKind::Raw},
    {"rfc2217+tls", LineKind::Rfc2217Tls}};

inline constexpr PortState portStates[] = {
    {"silent", FarBehaviour::Silent, Then::Nothing},
    {"streaming, never read", FarBehaviour::Stream, Then::Nothing},
    {"streaming, after one Receive", FarBehaviour::Stream, Then::OneReceive},
    {"streaming, after several Receives", FarBehaviour::Stream, Then::SeveralReceives},
    {"output queued to a far end that takes nothing", FarBehaviour::Deaf, Then::Send},
    {"after the far end went away", FarBehaviour::Leave, Then::FarEndLeaves},
};

// Opens port 1 on `far` and does `then` to it; says what went wrong, or
// nothing. The program has not yet settled when it returns.
inline QString bringInto(Then then, MSComm &comm, FarEnd &far)
{
    try {
        openPort(comm, 1, far.address());
        switch (then) {
        case Then::Nothing:
            break;
        case Then::OneReceive:
        case Then::SeveralReceives:
            if (!settles())
                return QStringLiteral("the store never filled");
            for (int click = 0; click < (then == Then::OneReceive ? 1 : 5); ++click)
                if (comm.input().isEmpty())
                    return QStringLiteral("a Receive from a streaming device gave nothing");
            break;
        case Then::Send:
            comm.setOutput(QString(1 << 20, QLatin1Char('x')));
            break;
        case Then::FarEndLeaves:
            far.goAway();
            if (!QTest::qWaitFor([&] { return !comm.portOpen(); }, 20000))
                return QStringLiteral("the far end's leaving was never noticed");
            comm.raisePendingFailure();
            return QStringLiteral("the far end's leaving was not told");
        }
    } catch (const SerialError &error) {
        if (then != Then::FarEndLeaves || error.kind() != SerialErrorKind::DeviceDisconnected)
            return error.description();
    }
    return {};
}
