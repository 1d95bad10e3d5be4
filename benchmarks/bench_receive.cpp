// How much text a Receive can show at once: the text box's own cost of
// taking in and painting N characters of every byte value, for a range of
// N, and a Receive of the most one read hands out, from the click to the
// window painted. Prints a line for each:
//   "text_box bytes=<N> ms=<median>"  and  "receive bytes=<B> ms=<median>"
#include "bytes.h"
#include "linebounds.h"
#include "pseudoterminal.h"
#include "testports.h"
#include "windowdriver.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int runs = 5;

// The median time of `step`, each run after `prepare`, which is not timed.
template <typename Prepare, typename Step>
double medianMs(Prepare prepare, Step step)
{
    std::vector<double> ms;
    for (int run = 0; run < runs; ++run) {
        prepare();
        QElapsedTimer clock;
        clock.start();
        step(run);
        ms.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PseudoTerminal device;
    useDevice(1, device.devicePath());
    ZOR_Test window{std::make_unique<MSComm>(testPorts(), testLine), testPorts()};
    window.show();
    WindowDriver driver(window);
    driver.choosePort(1);
    QCoreApplication::processEvents();

    for (const qsizetype size : {64 << 10, 128 << 10, 256 << 10, 512 << 10, 1 << 20}) {
        const QString texts[] = {QString::fromLatin1(everyByteValueFor(size)),
                                 QString::fromLatin1(everyByteValueFor(size + 1).mid(1))};
        const double ms = medianMs([] {}, [&](int run) {
            driver.text()->setText(texts[run % 2]);
            window.repaint();
        });
        std::printf("text_box bytes=%lld ms=%.1f\n", static_cast<long long>(size), ms);
    }

    const qsizetype most = LineBounds::bytesPerRead;
    // Two texts in turn, as the text box would cut short a second take of
    // the same one.
    const QByteArray texts[] = {everyByteValueFor(most), everyByteValueFor(most + 1).mid(1)};
    int turn = 0;
    const double ms = medianMs(
        [&] {
            device.send(texts[turn++ % 2]);
            device.waitUntilTaken();
        },
        [&](int) {
            driver.click(driver.receive());
            window.repaint();
        });
    std::printf("receive bytes=%lld ms=%.1f\n", static_cast<long long>(most), ms);
    return driver.text()->text().size() == most ? 0 : 1;
}
