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
#include <QLineEdit>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int runs = 5;

// Whether the text box has been painted since its text last changed. A
// Receive is painted once its click's own turn of the event loop has painted
// the new text: painting it once more would count the text box's work twice.
class PaintedSinceChange : public QObject
{
public:
    explicit PaintedSinceChange(QLineEdit *text)
    {
        text->installEventFilter(this);
        connect(text, &QLineEdit::textChanged, this, [this] { m_painted = false; });
    }
    bool operator()() const { return m_painted; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            m_painted = true;
        return false;
    }

private:
    bool m_painted = false;
};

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
    const PaintedSinceChange painted(driver.text());
    const double ms = medianMs(
        [&] {
            device.send(texts[turn++ % 2]);
            device.waitUntilTaken();
        },
        [&](int) {
            driver.click(driver.receive());
            if (!painted())
                window.repaint();
        });
    std::printf("receive bytes=%lld ms=%.1f\n", static_cast<long long>(most), ms);
    return driver.text()->text().size() == most ? 0 : 1;
}
