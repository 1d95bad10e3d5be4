// The program loads its network module only where it is this build's:
// anything else is refused with a reason, and a module from another build
// is refused before any of its code runs.
#include "networkmodule.h"

#include <QFile>
#include <QTest>

// Hands NetworkModule::load() three paths it must refuse and one it must accept, and reads the
// outcome from the returned value: no lines and a failure text, or lines that can be used. Whether
// the library entered the process is checked separately through mapped(), which asks the kernel
// and not the loader. The accepting test is also the proof that mapped() can say yes.
class tst_NetworkModule : public QObject
{
    Q_OBJECT

private slots:
    void refusesWhatIsNotThisBuildsModule_data();
    void refusesWhatIsNotThisBuildsModule();
    void thisBuildsModuleMakesNetworkLinesOnly();
};

namespace {

// Looks for the path's bytes anywhere in the kernel's list of this process's mappings, so the path
// has to be spelled as the kernel lists it. An unreadable list gives false as well.
bool mapped(const QString &path)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QFile::encodeName(path));
}

} // namespace

void tst_NetworkModule::refusesWhatIsNotThisBuildsModule_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");
    QTest::newRow("another build's") << QStringLiteral(OTHER_BUILD_MODULE)
                                     << QStringLiteral("is not from this version (" DOVIRAR_VERSION ")");
    // This source file exists but is no library, so it fails differently from the missing one
    // below. Both reasons stop at the colon: what follows is not compared.
    QTest::newRow("no plugin") << QStringLiteral(__FILE__) << QStringLiteral(__FILE__ " cannot be loaded: ");
    QTest::newRow("missing") << QStringLiteral(NETWORK_MODULE ".missing")
                             << QStringLiteral(NETWORK_MODULE ".missing cannot be loaded: ");
}

void tst_NetworkModule::refusesWhatIsNotThisBuildsModule()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);
    const NetworkModule::Loaded loaded = NetworkModule::load(path);
    QVERIFY(!loaded.lines);
    QVERIFY2(loaded.failure.startsWith(QLatin1String("network ports are not available: ")), qPrintable(loaded.failure));
    QVERIFY2(loaded.failure.contains(reason), qPrintable(loaded.failure));
    QVERIFY2(!mapped(path), "a module that is refused is never loaded");
}

void tst_NetworkModule::thisBuildsModuleMakesNetworkLinesOnly()
{
    const NetworkModule::Loaded loaded = NetworkModule::load(QStringLiteral(NETWORK_MODULE));
    QVERIFY2(loaded.lines, qPrintable(loaded.failure));
    QVERIFY(mapped(QStringLiteral(NETWORK_MODULE)));
    PortAddress rfc2217(PortAddress::Kind::Rfc2217, QStringLiteral("rfc2217://127.0.0.1:1"));
    rfc2217.host = QStringLiteral("127.0.0.1");
    rfc2217.port = 1;
    // Only the kind differs between the two addresses, so a different class of line can come only
    // from the kind.
    PortAddress socket = rfc2217;
    socket.kind = PortAddress::Kind::Socket;
    // Each scheme's own line, made without connecting.
    const auto kindOf = [&loaded](const PortAddress &address) {
        // The line lives just until its class name has been read. A null line becomes "none",
        // which is what a device's path must give.
        const std::unique_ptr<SerialLine> line = loaded.lines->createLine(address);
        return line ? QString::fromLatin1(line->metaObject()->className()) : QStringLiteral("none");
    };
    QCOMPARE(kindOf(rfc2217), QStringLiteral("Rfc2217Line"));
    QCOMPARE(kindOf(socket), QStringLiteral("SocketLine"));
    QCOMPARE(kindOf(PortAddress(PortAddress::Kind::Device, QStringLiteral("/dev/null"))), QStringLiteral("none"));
}

QTEST_GUILESS_MAIN(tst_NetworkModule)
#include "tst_networkmodule.moc"
