// dovirar-soak: 100,000 Send and Receive round trips through the simulated
// echoing device, on the real window and component, reporting resident
// memory at the start and at the end. Growth must stay under 1 MiB.
#include "echodevice.h"
#include "resident.h"
#include "testports.h"
#include "windowdriver.h"

#include <QApplication>
#include <QFile>

#include <cstdio>

namespace {

// These rounds run before the first memory reading, so that what is allocated once and then kept
// does not count as growth.
constexpr int warmUpRounds = 2'000;
constexpr int rounds = 100'000;
constexpr qint64 allowedGrowthKiB = 1024;

} // namespace

int main(int argc, char *argv[])
{
    // Set before the application object exists, since its constructor picks the platform; this
    // overrides whatever the environment asked for.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int total = argc > 1 ? QByteArray(argv[1]).toInt() : rounds;

    EchoDevice device(QStringLiteral(DOVIRAR_SIM));
    if (!device.isValid()) {
        std::fprintf(stderr, "the simulated device did not start\n");
        return 1;
    }
    useDevice(1, device.path());
    ZOR_Test window{std::make_unique<MSComm>(testPorts(), testLine), testPorts()};
    window.show();
    WindowDriver driver(window);
    driver.choosePort(1);

    qint64 startKiB = 0;
    qint64 lost = 0;
    // The warm-up comes on top of the requested count: by default the loop runs 102,000 times. A
    // line lost during warm-up fails the run too.
    for (int round = 0; round < warmUpRounds + total; ++round) {
        if (round == warmUpRounds)
            startKiB = residentKiB();
        const QString line = QStringLiteral("round trip %1\r\n").arg(round);
        driver.text()->setText(line);
        driver.click(driver.send());
        QString echoed;
        QDeadlineTimer deadline(5000);
        // One receive may bring only part of the echo, so pieces are joined until they reach the
        // length sent. The deadline keeps a missing byte from hanging the run.
        while (echoed.size() < line.size() && !deadline.hasExpired()) {
            QCoreApplication::processEvents();
            driver.click(driver.receive());
            echoed += driver.text()->text();
        }
        if (echoed != line)
            ++lost;
    }
    const qint64 endKiB = residentKiB();
    const qint64 growth = endKiB - startKiB;
    std::printf("soak: %d round trips, %lld not echoed exactly\n", total, lost);
    std::printf("resident memory: %lld KiB at the start, %lld KiB at the end, growth %lld KiB (limit %lld KiB)\n",
                startKiB, endKiB, growth, allowedGrowthKiB);
    // The limit itself is excluded: growth of 1023 KiB passes, 1024 fails.
    const bool ok = lost == 0 && growth < allowedGrowthKiB;
    std::printf("soak: %s\n", ok ? "passed" : "FAILED");
    return ok ? 0 : 1;
}
