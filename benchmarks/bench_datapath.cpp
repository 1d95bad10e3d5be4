// The data path, measured against its floors: the component's Output
// through a pseudo-terminal against plain write(2) on the same kind of
// pseudo-terminal, waiting in poll(2) as a terminal program waits (a floor
// that spins instead keeps a core busy, and follows how fast the machine
// wakes a thread rather than what a program costs); its Input against plain
// read(2) waiting in the toolkit's event loop, and in poll(2) beside it; and
// Receive into the window against showing the same text in the text box alone.
#include "mscomm.h"
#include "pseudoterminal.h"
#include "testports.h"
#include "windowdriver.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>

#include <benchmark/benchmark.h>

#include <atomic>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray pattern(qsizetype size, char salt)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + salt) & 0xFF);
    return bytes;
}

// Writes every byte to a non-blocking descriptor, waiting in poll(2) while
// the line is full, as a terminal program waits in its event loop.
void writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written > 0) {
            data += written;
            size -= written;
        } else {
            pollfd output {fd, POLLOUT, 0};
            ::poll(&output, 1, -1);
        }
    }
}

// Reads one piece of up to 64 KiB from a non-blocking descriptor, and
// says how much it was: none where nothing waited. The far end's thread and
// the floors each read into a buffer of their own, so that neither writes
// the other's cache lines.
qsizetype readPiece(int fd)
{
    thread_local char piece[1 << 16];
    const ssize_t got = ::read(fd, piece, sizeof piece);
    return got > 0 ? got : 0;
}

void emptyPipe(int fd)
{
    char told[64];
    while (::read(fd, told, sizeof told) > 0)
        ;
}

// The device end of the line, on a thread of its own: reads and counts at
// full speed, and writes what it is handed as fast as the line takes it.
class FarEnd
{
public:
    FarEnd()
    {
        ::pipe2(m_wake, O_NONBLOCK | O_CLOEXEC);
        ::pipe2(m_reached, O_NONBLOCK | O_CLOEXEC);
        m_thread = std::thread([this] { run(); });
    }
    ~FarEnd()
    {
        m_stop = true;
        wake();
        m_thread.join();
        ::close(m_wake[0]);
        ::close(m_wake[1]);
        ::close(m_reached[0]);
        ::close(m_reached[1]);
    }

    PseudoTerminal &terminal() { return m_terminal; }

    // Readable once the far end has read what it was last told to expect,
    // for a sender to wait on as a program waits, rather than looking again
    // and again.
    int reachedSignal() const { return m_reached[0]; }
    void expect(qint64 count)
    {
        emptyPipe(m_reached[0]);
        m_target = m_read.load() + count;
    }
    bool reached() const { return m_read.load() >= m_target.load(); }

    // Starts writing bytes from the device's end.
    void write(const QByteArray &bytes)
    {
        {
            std::lock_guard lock(m_mutex);
            m_toWrite += bytes;
            m_writing = true;
        }
        wake();
    }
    bool writing() const { return m_writing.load(); }

private:
    void wake() { [[maybe_unused]] auto ignored = ::write(m_wake[1], "w", 1); }
    void tellReached() { [[maybe_unused]] auto ignored = ::write(m_reached[1], "r", 1); }

    void run()
    {
        const int fd = m_terminal.nearEnd();
        QByteArray pending;
        qsizetype offset = 0;
        while (!m_stop) {
            if (offset == pending.size()) {
                std::lock_guard lock(m_mutex);
                pending = std::exchange(m_toWrite, {});
                offset = 0;
                if (pending.isEmpty())
                    m_writing = false;
            }
            pollfd watched[] = {{fd, short(POLLIN | (offset < pending.size() ? POLLOUT : 0)), 0},
                                {m_wake[0], POLLIN, 0}};
            if (::poll(watched, 2, 100) <= 0)
                continue;
            if (watched[1].revents & POLLIN)
                emptyPipe(m_wake[0]);
            if (watched[0].revents & POLLIN) {
                if (const qsizetype got = readPiece(fd)) {
                    const qint64 before = m_read.fetch_add(got);
                    if (before < m_target && before + got >= m_target)
                        tellReached();
                }
            }
            if (watched[0].revents & POLLOUT) {
                const ssize_t written = ::write(fd, pending.constData() + offset, size_t(pending.size() - offset));
                if (written > 0)
                    offset += written;
            }
        }
    }

    PseudoTerminal m_terminal;
    std::thread m_thread;
    int m_wake[2] = {-1, -1};
    int m_reached[2] = {-1, -1};
    std::atomic<qint64> m_target {std::numeric_limits<qint64>::max()};
    std::atomic<qint64> m_read {0};
    std::atomic<bool> m_writing {false};
    std::atomic<bool> m_stop {false};
    std::mutex m_mutex;
    QByteArray m_toWrite;
};

// The component's end opened by hand, for the floors.
int openRaw(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios raw {};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);
    return fd;
}

// Lets the event loop run until everything is painted and the kernel has
// handed the last bytes across, so that each measurement starts from the
// same idle window.
void settle()
{
    const QDeadlineTimer settled(20);
    while (!settled.hasExpired())
        QCoreApplication::processEvents();
}

void countBytes(benchmark::State &state)
{
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The component, open on a pseudo-terminal whose far end plays the device.
struct OpenComponent
{
    OpenComponent()
    {
        useDevice(1, device.terminal().devicePath());
        comm.setCommPort(1);
        comm.setPortOpen(true);
    }
    FarEnd device;
    MSComm comm{testPorts(), testLine};
};

void BM_Output(benchmark::State &state)
{
    OpenComponent open;
    auto &[device, comm] = open;
    const QString text = QString::fromLatin1(pattern(state.range(0), 1));
    const QSocketNotifier wakesOnceRead(device.reachedSignal(), QSocketNotifier::Read);
    for (auto _ : state) {
        device.expect(text.size());
        comm.setOutput(text);
        // The program waits in its event loop for the line to take the rest.
        while (!device.reached())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    countBytes(state);
}

void BM_OutputFloor(benchmark::State &state)
{
    FarEnd device;
    const int fd = openRaw(device.terminal().devicePath());
    const QByteArray bytes = pattern(state.range(0), 1);
    pollfd done {device.reachedSignal(), POLLIN, 0};
    for (auto _ : state) {
        device.expect(bytes.size());
        writeAll(fd, bytes.constData(), bytes.size());
        while (!device.reached())
            ::poll(&done, 1, -1);
    }
    ::close(fd);
    countBytes(state);
}

void BM_Input(benchmark::State &state)
{
    OpenComponent open;
    auto &[device, comm] = open;
    const QByteArray bytes = pattern(state.range(0), 2);
    for (auto _ : state) {
        device.write(bytes);
        // Where the port has nothing yet, the program waits in its event
        // loop until it has, as the floor waits in poll(2).
        qsizetype received = 0;
        while (received < bytes.size()) {
            const qsizetype taken = comm.input().size();
            if (taken == 0)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            received += taken;
        }
    }
    countBytes(state);
}

// The least a program on this toolkit can do: a notifier on the raw line,
// one read(2) of 64 KiB each time it wakes, waiting in the event loop as the
// program's side of BM_Input waits. Waking through the event loop costs about
// a third more processor time a MiB than waking in poll(2), with no serial
// code at all; that share is the toolkit's, so the target is held against
// this floor, and the poll(2) floor below is printed beside it.
void BM_InputFloor(benchmark::State &state)
{
    FarEnd device;
    const int fd = openRaw(device.terminal().devicePath());
    const QByteArray bytes = pattern(state.range(0), 2);
    qsizetype received = 0;
    QSocketNotifier readable(fd, QSocketNotifier::Read);
    QObject::connect(&readable, &QSocketNotifier::activated, [&] { received += readPiece(fd); });
    for (auto _ : state) {
        received = 0;
        device.write(bytes);
        while (received < bytes.size())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    ::close(fd);
    countBytes(state);
}

void BM_InputPollFloor(benchmark::State &state)
{
    FarEnd device;
    const int fd = openRaw(device.terminal().devicePath());
    const QByteArray bytes = pattern(state.range(0), 2);
    for (auto _ : state) {
        device.write(bytes);
        qsizetype received = 0;
        while (received < bytes.size()) {
            pollfd input {fd, POLLIN, 0};
            ::poll(&input, 1, -1);
            received += readPiece(fd);
        }
    }
    ::close(fd);
    countBytes(state);
}

// Receive into the window: the text waits at the device, then one click.
void BM_Receive(benchmark::State &state)
{
    FarEnd device;
    useDevice(1, device.terminal().devicePath());
    ZOR_Test window{std::make_unique<MSComm>(testPorts(), testLine), testPorts()};
    window.show();
    WindowDriver driver(window);
    driver.choosePort(1);
    const QByteArray texts[] = {pattern(state.range(0), 3), pattern(state.range(0), 4)};
    int turn = 0;
    // Each click's text is checked in the next round's pause, so that the
    // time taken is the click's alone, as the floor's is.
    const auto tookItAllIn = [&] { return turn == 0 || driver.text()->text().size() == state.range(0); };
    for (auto _ : state) {
        state.PauseTiming();
        if (!tookItAllIn())
            break;
        device.write(texts[turn++ % 2]);
        while (device.writing())
            QCoreApplication::processEvents();
        settle();
        state.ResumeTiming();

        driver.click(driver.receive());
    }
    if (!tookItAllIn())
        state.SkipWithError("Receive did not take in the whole text");
    countBytes(state);
}

// Showing the same text in the same text box alone, from the same idle,
// painted state with the same port open: the same click on Receive, its
// handler only setting the text, and the event loop's turn in the click that
// paints it. The open port is part of the floor: every turn of the event
// loop polls it, whatever the click does.
void BM_ReceiveFloor(benchmark::State &state)
{
    FarEnd device;
    useDevice(1, device.terminal().devicePath());
    ZOR_Test window{std::make_unique<MSComm>(testPorts(), testLine), testPorts()};
    window.show();
    WindowDriver driver(window);
    driver.choosePort(1);
    const QString texts[] = {QString::fromLatin1(pattern(state.range(0), 3)),
                             QString::fromLatin1(pattern(state.range(0), 4))};
    int turn = 0;
    QObject::disconnect(driver.receive(), nullptr, nullptr, nullptr);
    QObject::connect(driver.receive(), &QPushButton::clicked, [&] { driver.text()->setText(texts[turn++ % 2]); });
    for (auto _ : state) {
        state.PauseTiming();
        settle();
        state.ResumeTiming();
        driver.click(driver.receive());
    }
    countBytes(state);
}

constexpr int64_t KiB = 1024;
constexpr int64_t MiB = 1024 * KiB;

} // namespace

BENCHMARK(BM_Output)->Arg(KiB)->Arg(64 * KiB)->Arg(MiB)->Arg(16 * MiB)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OutputFloor)->Arg(KiB)->Arg(64 * KiB)->Arg(MiB)->Arg(16 * MiB)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Input)->Arg(KiB)->Arg(64 * KiB)->Arg(MiB)->Arg(16 * MiB)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InputFloor)->Arg(KiB)->Arg(64 * KiB)->Arg(MiB)->Arg(16 * MiB)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InputPollFloor)->Arg(KiB)->Arg(64 * KiB)->Arg(MiB)->Arg(16 * MiB)->UseRealTime()->Unit(benchmark::kMicrosecond);
// Each window measurement waits for an idle, painted window first, so these
// run a set number of times rather than for a set time.
void registerWindowBenchmarks()
{
    // Up to the most one Receive hands out.
    const std::pair<int64_t, benchmark::IterationCount> runs[] = {{KiB, 200}, {64 * KiB, 40}, {256 * KiB, 16}};
    for (const auto &[size, iterations] : runs) {
        benchmark::RegisterBenchmark("BM_Receive", BM_Receive)->Arg(size)->Iterations(iterations)->UseRealTime()->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("BM_ReceiveFloor", BM_ReceiveFloor)->Arg(size)->Iterations(iterations)->UseRealTime()->Unit(benchmark::kMicrosecond);
    }
}

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::AddCustomContext("qt_version", qVersion());
    registerWindowBenchmarks();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
