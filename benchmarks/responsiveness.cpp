// Responsiveness: while a 1 MiB Send drains into a device that reads 1 KiB
// every 10 ms, how long the window's event loop goes without a turn; then
// how long closing takes where a device never reads what was sent, and a
// network server never reads it either: the drain's bound, and no more.
// Prints "longest_gap_ms=<ms> turns=<n> seconds=<s> local_close_ms=<ms>
// network_close_ms=<ms> close_bound_ms=<ms>".
#include "linebounds.h"
#include "loopback.h"
#include "pseudoterminal.h"
#include "raised.h"
#include "testports.h"
#include "windowdriver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <atomic>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

// The time a close takes with 1 MiB queued that the far end never reads.
double closingWithOutputNeverRead(const QString &address)
{
    MSComm comm(testPorts(), testLine);
    openPort(comm, 2, address);
    comm.setOutput(QString(1 << 20, QLatin1Char('c')));
    QElapsedTimer closing;
    closing.start();
    const SerialError error = raised([&] { comm.setPortOpen(false); });
    const double ms = double(closing.nsecsElapsed()) / 1e6;
    return error.kind() == SerialErrorKind::OutputNotDrained ? ms : -1;
}

// A server that takes the connection in the system's backlog and never
// accepts it, with a receive window so small that what is sent stays queued
// on the sending side; the system's own buffers would otherwise take the
// whole mebibyte on loopback.
class ListenerThatNeverAccepts
{
public:
    ListenerThatNeverAccepts()
    {
        const int small = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        m_port = listenOnLoopback(m_fd);
    }
    ~ListenerThatNeverAccepts() { ::close(m_fd); }
    quint16 port() const { return m_port; }

private:
    int m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    quint16 m_port = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr qsizetype size = 1 << 20;
    constexpr qsizetype readSize = 1024;

    PseudoTerminal device;
    useDevice(1, device.devicePath());
    ZOR_Test window{std::make_unique<MSComm>(testPorts(), testLine), testPorts()};
    window.show();
    WindowDriver driver(window);
    driver.choosePort(1);
    driver.text()->setText(QString(size, QLatin1Char('r')));
    // Laying out and painting a mebibyte of text is the text box's own cost,
    // paid once when the text is typed in, before the Send.
    QElapsedTimer painting;
    painting.start();
    while (painting.elapsed() < 500)
        QCoreApplication::processEvents();

    // The slow device: a kibibyte every ten milliseconds.
    std::atomic<qsizetype> received {0};
    std::thread reader([&] {
        char chunk[readSize];
        while (received < size) {
            pollfd input {device.nearEnd(), POLLIN, 0};
            if (::poll(&input, 1, 100) > 0) {
                const ssize_t got = ::read(device.nearEnd(), chunk, sizeof chunk);
                if (got > 0)
                    received += got;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    // A turn of the event loop runs this zero-interval timer once.
    QElapsedTimer clock;
    qint64 lastTurn = 0;
    qint64 longestGap = 0;
    qint64 turns = 0;
    QTimer everyTurn;
    everyTurn.setInterval(0);
    QObject::connect(&everyTurn, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestGap = std::max(longestGap, now - lastTurn);
        lastTurn = now;
        ++turns;
        if (received >= size)
            app.quit();
    });
    // The Send click is itself one of the turns measured.
    QTimer::singleShot(0, [&] { driver.click(driver.send()); });
    clock.start();
    everyTurn.start();
    app.exec();
    reader.join();

    const double seconds = double(clock.nsecsElapsed()) / 1e9;

    PseudoTerminal deaf;
    const double localClose = closingWithOutputNeverRead(deaf.devicePath());
    const ListenerThatNeverAccepts neverReads;
    const double networkClose =
        closingWithOutputNeverRead(QStringLiteral("socket://127.0.0.1:%1").arg(neverReads.port()));

    std::printf("longest_gap_ms=%.3f turns=%lld seconds=%.2f local_close_ms=%.0f network_close_ms=%.0f "
                "close_bound_ms=%lld\n",
                double(longestGap) / 1e6, static_cast<long long>(turns), seconds, localClose, networkClose,
                static_cast<long long>(LineBounds::drain(1 << 20).count()));
    return 0;
}
