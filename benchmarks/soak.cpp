// dovirar-soak: 100,000 Send and Receive round trips through the simulated
// echoing device, on the real window and component, reporting resident
// memory at the start and at the end. Growth must stay under 1 MiB.
#include "benchsupport.h"
#include "serial/mscomm.h"
#include "window/zor_test.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

constexpr int warmUpRounds = 2'000;
constexpr int rounds = 100'000;
constexpr qint64 allowedGrowthKiB = 1024;

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int total = argc > 1 ? QByteArray(argv[1]).toInt() : rounds;

    EchoDevice device(QStringLiteral(DOVIRAR_SIM));
    qputenv("DOVIRAR_COM1", QFile::encodeName(device.path()));
    ZOR_Test window;
    window.show();
    auto *text = window.findChild<QLineEdit *>(QStringLiteral("Text1"));
    auto *send = window.findChild<QPushButton *>(QStringLiteral("Command1"));
    auto *receive = window.findChild<QPushButton *>(QStringLiteral("Command2"));
    QTest::mouseClick(window.findChild<QRadioButton *>(QStringLiteral("Option1")), Qt::LeftButton);

    qint64 startKiB = 0;
    qint64 lost = 0;
    for (int round = 0; round < warmUpRounds + total; ++round) {
        if (round == warmUpRounds)
            startKiB = residentKiB();
        const QString line = QStringLiteral("round trip %1\r\n").arg(round);
        text->setText(line);
        QTest::mouseClick(send, Qt::LeftButton);
        QString echoed;
        QDeadlineTimer deadline(5000);
        while (echoed.size() < line.size() && !deadline.hasExpired()) {
            QCoreApplication::processEvents();
            QTest::mouseClick(receive, Qt::LeftButton);
            echoed += text->text();
        }
        if (echoed != line)
            ++lost;
    }
    const qint64 endKiB = residentKiB();
    const qint64 growth = endKiB - startKiB;
    std::printf("soak: %d round trips, %lld not echoed exactly\n", total, lost);
    std::printf("resident memory: %lld KiB at the start, %lld KiB at the end, growth %lld KiB (limit %lld KiB)\n",
                startKiB, endKiB, growth, allowedGrowthKiB);
    const bool ok = lost == 0 && growth < allowedGrowthKiB;
    std::printf("soak: %s\n", ok ? "passed" : "FAILED");
    return ok ? 0 : 1;
}
