// Network ports against their floors: Output and Input over loopback
// through an RFC 2217 peer, against a plain socket write and read of the
// same bytes as they go on the wire (0xFF doubled), for ordinary data and
// for data that is all 0xFF.
#include "handover.h"
#include "loopback.h"
#include "mscomm.h"
#include "testports.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Telnet's escape byte: as data it has to be sent twice, or the receiver takes it for the start of
// a command.
constexpr char IAC = char(0xFF);

// Without allFF the multiplier 7 is odd, so each run of 256 bytes holds every value once: i=0
// gives 1, i=36 gives 253, i=37 wraps to 4. Ordinary data therefore has one 0xFF in 256.
QByteArray pattern(qsizetype size, bool allFF)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = allFF ? IAC : char((i * 7 + 1) & 0xFF);
    return bytes;
}

// The reserve covers the worst case, all 0xFF. 64 KiB of ordinary data holds 256 such bytes and
// becomes 65792; all 0xFF it becomes 131072.
QByteArray onTheWire(const QByteArray &data)
{
    QByteArray wire;
    wire.reserve(data.size() * 2);
    for (char byte : data) {
        wire += byte;
        if (byte == IAC)
            wire += IAC;
    }
    return wire;
}

// Turns off Nagle's algorithm, so that a short write does not wait for the acknowledgement of the
// one before.
void noDelay(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The device server's end on a thread of its own: it agrees RFC 2217 and the
// settings with answers made in advance, then reads and counts at full
// speed and writes what it is handed as fast as the connection takes it.
class Peer
{
public:
    explicit Peer(bool rfc2217)
        : m_rfc2217(rfc2217)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        m_port = listenOnLoopback(m_listener);
        // Started last, once the listener and the members declared after m_thread exist, as run()
        // uses them.
        m_thread = std::thread([this] { run(); });
    }
    ~Peer()
    {
        // Set before the wake, so that the thread finds it set when poll(2) returns.
        m_stop = true;
        m_toWrite.wake();
        m_thread.join();
        ::close(m_listener);
    }

    quint16 port() const { return m_port; }
    qint64 bytesRead() const { return m_read.load(); }
    void write(const QByteArray &wire) { m_toWrite.add(wire); }

private:
    // Serves a single connection, and ends when the client closes it or m_stop is seen.
    void run()
    {
        const int fd = ::accept(m_listener, nullptr, nullptr);
        noDelay(fd);
        if (m_rfc2217)
            agree(fd);
        static char chunk[1 << 16];
        QByteArray pending;
        qsizetype offset = 0;
        while (!m_stop) {
            // New bytes are fetched only once the last piece has gone. take() also clears the wake
            // count, and an add() that comes later raises it again, so the poll below cannot sleep
            // through it.
            if (offset == pending.size()) {
                pending = m_toWrite.take();
                offset = 0;
            }
            // POLLOUT is asked for only while bytes remain, as an idle socket is nearly always
            // writable and poll(2) would return at once. While bytes remain the wake descriptor is
            // -1, which poll(2) ignores: its count is not cleared until take(), and would keep
            // poll(2) from waiting.
            pollfd watched[] {{fd, short(POLLIN | (offset < pending.size() ? POLLOUT : 0)), 0},
                              {offset < pending.size() ? -1 : m_toWrite.wakeFd(), POLLIN, 0}};
            // A wake alone leaves the socket's revents at 0: going round again checks m_stop and
            // takes the new bytes.
            if (::poll(watched, 2, -1) <= 0 || watched[0].revents == 0)
                continue;
            if (watched[0].revents & POLLIN) {
                const ssize_t got = ::read(fd, chunk, sizeof chunk);
                if (got > 0)
                    m_read += got;
                else if (got == 0)
                    break;
            }
            if (watched[0].revents & POLLOUT) {
                // MSG_NOSIGNAL makes a closed connection an error here instead of a SIGPIPE that
                // ends the benchmark.
                const ssize_t sent = ::send(fd, pending.constData() + offset, size_t(pending.size() - offset), MSG_NOSIGNAL);
                if (sent > 0)
                    offset += sent;
            }
        }
        ::close(fd);
    }

    // Reads until the client's settings have come, answering as a server does.
    void agree(int fd)
    {
        // Both arrays contain zero bytes, so their length comes from sizeof, less the terminating
        // zero, and not from strlen.
        static const char options[] = "\xff\xfd\x00\xff\xfb\x00\xff\xfd\x2c";
        static const char answers[] = "\xff\xfa\x2c\x65\x00\x00\x25\x80\xff\xf0" "\xff\xfa\x2c\x66\x08\xff\xf0"
                                      "\xff\xfa\x2c\x67\x01\xff\xf0" "\xff\xfa\x2c\x68\x01\xff\xf0"
                                      "\xff\xfa\x2c\x69\x01\xff\xf0";
        char chunk[4096];
        bool answered = false;
        // Kept across reads, because the sequence looked for may arrive split between two of them.
        // Nothing read here is added to m_read.
        QByteArray seen;
        while (!m_stop) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got <= 0)
                return;
            seen.append(chunk, got);
            if (!answered) {
                ::send(fd, options, sizeof options - 1, MSG_NOSIGNAL);
                answered = true;
            }
            if (seen.contains("\xff\xfa\x2c\x05")) { // SET-CONTROL: the last of the settings
                ::send(fd, answers, sizeof answers - 1, MSG_NOSIGNAL);
                return;
            }
        }
    }

    bool m_rfc2217;
    int m_listener = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    // Counts bytes as they come on the wire, doubled ones twice; the benchmark's thread watches it
    // to learn when a write has arrived.
    std::atomic<qint64> m_read {0};
    std::atomic<bool> m_stop {false};
    Handover m_toWrite;
};

// Members are destroyed in reverse order, so comm goes while the peer's thread still serves the
// connection.
struct OpenNetworkPort
{
    OpenNetworkPort()
    {
        useDevice(1, QStringLiteral("rfc2217://127.0.0.1:%1").arg(peer.port()));
        comm.setCommPort(1);
        comm.setPortOpen(true);
    }
    Peer peer{true};
    MSComm comm{testPorts(), testLine};
};

// A plain client socket on a peer that speaks no protocol: the floor.
struct PlainSocket
{
    PlainSocket()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(peer.port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        noDelay(fd);
    }
    // Runs before peer is destroyed, so the peer's read returns 0 and its thread can end.
    ~PlainSocket() { ::close(fd); }
    Peer peer{false};
    int fd = -1;
};

void countBytes(benchmark::State &state)
{
    // Counts data bytes before doubling, for port and floor alike, so that their rates compare
    // directly.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_NetOutput(benchmark::State &state)
{
    OpenNetworkPort open;
    const QByteArray data = pattern(state.range(0), state.range(1));
    const QString text = QString::fromLatin1(data);
    const qint64 wireSize = onTheWire(data).size();
    for (auto _ : state) {
        // The count runs on from one iteration to the next, so the target is set from where it
        // stands now.
        const qint64 target = open.peer.bytesRead() + wireSize;
        open.comm.setOutput(text);
        while (open.peer.bytesRead() < target)
            QCoreApplication::processEvents();
    }
    countBytes(state);
}

void BM_NetOutputFloor(benchmark::State &state)
{
    PlainSocket plain;
    const QByteArray wire = onTheWire(pattern(state.range(0), state.range(1)));
    for (auto _ : state) {
        const qint64 target = plain.peer.bytesRead() + wire.size();
        qsizetype offset = 0;
        // send() may take only part, so offset carries on from there.
        while (offset < wire.size()) {
            const ssize_t sent = ::send(plain.fd, wire.constData() + offset, size_t(wire.size() - offset), MSG_NOSIGNAL);
            if (sent > 0)
                offset += sent;
        }
        while (plain.peer.bytesRead() < target)
            ;
    }
    countBytes(state);
}

void BM_NetInput(benchmark::State &state)
{
    OpenNetworkPort open;
    const QByteArray wire = onTheWire(pattern(state.range(0), state.range(1)));
    for (auto _ : state) {
        open.peer.write(wire);
        qsizetype received = 0;
        // Input is counted after the doubling is undone, so this ends at the data size, where the
        // floor ends at the wire size: for 1 MiB of ordinary data, 1048576 against 1052672.
        while (received < state.range(0)) {
            QCoreApplication::processEvents();
            received += open.comm.input().size();
        }
    }
    countBytes(state);
}

void BM_NetInputFloor(benchmark::State &state)
{
    PlainSocket plain;
    const QByteArray wire = onTheWire(pattern(state.range(0), state.range(1)));
    static char chunk[1 << 16];
    for (auto _ : state) {
        plain.peer.write(wire);
        qsizetype received = 0;
        while (received < wire.size()) {
            const ssize_t got = ::read(plain.fd, chunk, sizeof chunk);
            if (got > 0)
                received += got;
        }
    }
    countBytes(state);
}

constexpr int64_t KiB = 1024;
constexpr int64_t MiB = 1024 * KiB;

// Six runs for each benchmark, with the size as range(0) and all_ff as range(1). Real time is used
// because the peer's share of the work is on another thread.
void sizes(benchmark::internal::Benchmark *bench)
{
    for (int64_t allFF : {0, 1})
        for (int64_t size : {64 * KiB, MiB, 16 * MiB})
            bench->Args({size, allFF});
    bench->ArgNames({"bytes", "all_ff"})->UseRealTime()->Unit(benchmark::kMicrosecond);
}

} // namespace

BENCHMARK(BM_NetOutput)->Apply(sizes);
BENCHMARK(BM_NetOutputFloor)->Apply(sizes);
BENCHMARK(BM_NetInput)->Apply(sizes);
BENCHMARK(BM_NetInputFloor)->Apply(sizes);

int main(int argc, char *argv[])
{
    // Has to exist before the benchmarks run, as the port ones turn its event loop.
    QCoreApplication app(argc, argv);
    benchmark::AddCustomContext("qt_version", qVersion());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
