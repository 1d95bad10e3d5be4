// Peers that send without end while nobody reads: a raw TCP server, an RFC
// 2217 server and a local device. The program keeps a bounded amount, holds
// the peer back, and then hands out the whole stream in order, one bounded
// read at a time.
#include "linebounds.h"
#include "mscomm.h"
#include "pseudoterminal.h"
#include "selfsigned.h"
#include "testports.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

// The stream every flooding peer sends: 4-byte little-endian words counting
// up from 0, so that a byte out of place or missing shows where.
QByteArray stream(qint64 offset, qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) {
        const qint64 at = offset + i;
        bytes[i] = char(quint32(at / 4) >> (8 * (at % 4)));
    }
    return bytes;
}

// Why the resident size says nothing of what the program keeps, where it
// does not: AddressSanitizer holds freed memory back on purpose, and an
// emulator's own memory (the code it has translated, which grows as new code
// runs) counts as the program's. Empty where it tells.
QString whyMemoryTellsNothing()
{
#if defined(__SANITIZE_ADDRESS__)
    return QStringLiteral("AddressSanitizer holds freed memory back");
#else
    if (qEnvironmentVariableIsSet("DOVIRAR_EMULATOR"))
        return QStringLiteral("the emulator's own memory counts as the program's");
    return {};
#endif
}

// Checks, last, that the program kept no more than `bound` more memory
// than before; where memory tells nothing of it, says so and skips.
#define CHECK_MEMORY_GREW_BY_AT_MOST(grown, bound)                                                     \
    do {                                                                                               \
        if (const QString why = whyMemoryTellsNothing(); !why.isEmpty())                               \
            QSKIP(qPrintable(QStringLiteral("All but the memory checked; the memory not: ") + why));   \
        QVERIFY2((grown) <= (bound), QByteArray::number(grown));                                       \
    } while (false)

qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    (void)status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

// Runs the event loop, as the window does, until `condition` holds: never
// idle in between, as QTest::qWaitFor is, so that a peer is read at full speed.
template <typename Condition>
bool runUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    check.start(10);
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec();
    return condition();
}

// What a peer may hand over past the line's own bound: the system's buffers
// on both sides of a loopback connection, the socket's own, one piece more.
constexpr qint64 beyondTheBound = qint64(24) << 20;
// The whole stream: more than the line keeps, so that the peer is held back.
constexpr qint64 total = LineBounds::unreadBytes + (qint64(32) << 20);

// A flooding peer on the network: flood_server.py in its own process, so
// that what it holds is not counted as ours.
class NetworkFlood
{
public:
    // Over TLS with a certificate and its key, proven by the certificate.
    NetworkFlood(const QString &mode, const QStringList &tls)
    {
        m_server.start(QStringLiteral("/usr/bin/python3"),
                       QStringList{QStringLiteral(DOVIRAR_FLOODS "/flood_server.py"), mode, QString::number(total)}
                           + tls);
        if (m_server.waitForStarted() && waitFor([this] { return m_said.size() >= 1; }))
            m_address = QStringLiteral("%1%2://127.0.0.1:%3")
                            .arg(mode == QLatin1String("raw") ? "socket" : "rfc2217", tls.isEmpty() ? "" : "+tls",
                                 QString::fromLatin1(m_said.first()));
        testSettings()[QStringLiteral("DOVIRAR_COM1_CA")] = tls.value(0);
    }
    ~NetworkFlood()
    {
        m_server.kill();
        m_server.waitForFinished();
    }

    QString address() const { return m_address; }
    // What the peer has said, a line each, after its port.
    QList<QByteArray> said()
    {
        m_said += m_server.readAllStandardOutput().split('\n');
        m_said.removeAll(QByteArray());
        return m_said.mid(1);
    }

private:
    template <typename Condition>
    bool waitFor(Condition condition)
    {
        return QTest::qWaitFor([&] {
            said();
            return condition();
        }, 10000);
    }

    QProcess m_server;
    QList<QByteArray> m_said;
    QString m_address;
};

// How much a peer had handed over when it was held back (held by the TCP
// window, or suspended by RFC 2217's flow control), from what it said.
qint64 heldAt(const QList<QByteArray> &said, const QByteArray &how)
{
    for (const QByteArray &line : said)
        if (line.startsWith(how + " at "))
            return line.split(' ').last().toLongLong();
    return -1;
}

} // namespace

class TestFloods : public QObject
{
    Q_OBJECT

private slots:
    void aNetworkPeerIsHeldBackAndNothingIsLost_data()
    {
        // An RFC 2217 peer is asked to stop, and to go on once there is room;
        // a raw one is held by the TCP window, and goes on as it opens.
        // Over TLS, the same: the TLS layer keeps no more than it hands on.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<QByteArray>("stopped");
        QTest::addColumn<QByteArray>("wentOn");
        for (const bool tls : {false, true}) {
            const char *over = tls ? "+tls" : "";
            QTest::addRow("socket%s://", over) << QStringLiteral("raw") << tls << QByteArray("held") << QByteArray("done");
            QTest::addRow("rfc2217%s://", over)
                << QStringLiteral("rfc2217") << tls << QByteArray("suspended") << QByteArray("resumed");
        }
    }

    void aNetworkPeerIsHeldBackAndNothingIsLost()
    {
        QFETCH(QString, mode);
        QFETCH(bool, tls);
        QFETCH(QByteArray, stopped);
        QFETCH(QByteArray, wentOn);
        QTemporaryDir keys;
        const QString certificate = keys.filePath(QStringLiteral("flood.crt"));
        const QString key = keys.filePath(QStringLiteral("flood.key"));
        if (tls)
            QVERIFY(madeASelfSignedCertificate(certificate, key));
        NetworkFlood peer(mode, tls ? QStringList{certificate, key} : QStringList{});
        QVERIFY(!peer.address().isEmpty());
        MSComm comm(testPorts(), testLine);
        const qint64 before = residentBytes();
        openPort(comm, 1, peer.address());

        QVERIFY(runUntil([&] { return heldAt(peer.said(), stopped) >= 0; }));
        const qint64 held = heldAt(peer.said(), stopped);
        QVERIFY2(held <= LineBounds::unreadBytes + beyondTheBound, QByteArray::number(held));
        const qint64 grown = residentBytes() - before;

        QVERIFY(readsTheWholeStream(comm));
        QVERIFY(peer.said().contains(wentOn));
        CHECK_MEMORY_GREW_BY_AT_MOST(grown, LineBounds::unreadBytes + beyondTheBound);
    }

    // A local device that sends without end: the driver holds the writer
    // back once the line has its fill.
    void aLocalDeviceIsHeldBackAndNothingIsLost()
    {
        PseudoTerminal device;
        MSComm comm(testPorts(), testLine);
        const qint64 before = residentBytes();
        openPort(comm, 1, device.devicePath());
        std::atomic<qint64> written = 0;
        std::atomic<bool> held = false;
        // Ends when all is written, or when the test leaves, whichever way:
        // the thread is joined as it goes out of scope.
        std::jthread writer([&](std::stop_token leaving) {
            while (written < total && !leaving.stop_requested()) {
                pollfd room {device.nearEnd(), POLLOUT, 0};
                if (::poll(&room, 1, 500) == 0) {
                    held = true;
                    continue;
                }
                const QByteArray piece = stream(written, qsizetype(std::min<qint64>(total - written, 4096)));
                const ssize_t taken = ::write(device.nearEnd(), piece.constData(), size_t(piece.size()));
                if (taken > 0)
                    written += taken;
            }
        });
        QVERIFY(runUntil([&] { return held.load(); }));
        QVERIFY2(written <= LineBounds::unreadBytes + (qint64(1) << 20), QByteArray::number(written.load()));
        const qint64 grown = residentBytes() - before;
        QVERIFY(readsTheWholeStream(comm));
        // The line keeps each piece the driver handed over at its own size,
        // and stops taking in at its bound, however the reads fall in time.
        CHECK_MEMORY_GREW_BY_AT_MOST(grown, LineBounds::unreadBytes + beyondTheBound);
    }

private:
    // Reads until the whole stream has come, each read within its bound,
    // and compares it with the stream from its first byte.
    static bool readsTheWholeStream(MSComm &comm)
    {
        qint64 got = 0;
        bool inOrder = true;
        const bool whole = runUntil([&] {
            const QByteArray bytes = comm.input().toLatin1();
            if (bytes.size() > LineBounds::bytesPerRead || bytes != stream(got, bytes.size()))
                inOrder = false;
            got += bytes.size();
            return got >= total || !inOrder;
        });
        if (!whole || !inOrder)
            qWarning("%lld of %lld bytes read, %s", got, total, inOrder ? "in order" : "out of order");
        return whole && inOrder && got == total;
    }
};

QTEST_GUILESS_MAIN(TestFloods)
#include "tst_floods.moc"
