// Responsiveness: while a 1 MiB Send drains into a device that reads 1 KiB
// every 10 ms, how long the window's event loop goes without a turn.
// Prints the longest gap and the number of turns, in the form
// "longest_gap_ms=<ms> turns=<n> seconds=<s>".
#include "pseudoterminal.h"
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

    std::printf("longest_gap_ms=%.3f turns=%lld seconds=%.2f\n", double(longestGap) / 1e6,
                static_cast<long long>(turns), double(clock.nsecsElapsed()) / 1e9);
    return 0;
}
