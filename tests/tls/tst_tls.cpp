// Network ports over TLS, on loopback: ser2net's ssl accepter in front of a
// pseudo-terminal, pyserial's RFC 2217 server wrapped in TLS, and servers of
// the test's own that get TLS wrong. The certificates are made for the run
// with openssl (tests/tls/tls_certificates.py). Under wine, the peers run on
// the Linux side of the run, and ser2net's cases, whose device is a
// pseudo-terminal of this process's own, are left out.
#include "bytes.h"
#include "mscomm.h"
#include "onwindows.h"
#include "peerprocess.h"
#include "peerserver.h"
#include "pseudoterminal.h"
#include "qtry.h"
#include "raised.h"
#include "reading.h"
#include "testports.h"

#include <QDir>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// The run's certificates (tests/tls/tls_certificates.py says which), in a
// folder that the test and the peers both reach: under wine, one of
// Linux's /tmp, which wine shows as Z:.
class Certificates
{
public:
    Certificates()
        : m_dir(onWindows() ? QStringLiteral("Z:/tmp/tst_tls-XXXXXX") : QDir::tempPath() + QStringLiteral("/tst_tls-XXXXXX"))
    {
        PeerProcess maker;
        const QString said = maker.start(QStringLiteral("tls_certificates"), {peerPath({})});
        if (said != QLatin1String("made"))
            m_failure = said.isEmpty() ? QStringLiteral("tls_certificates.py said nothing") : said;
    }

    bool isMade() const { return m_failure.isEmpty(); }
    QString failure() const { return m_failure; }
    // A file as this program names it, and as a peer on Linux does.
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString peerPath(const QString &name) const
    {
        const QString here = name.isEmpty() ? m_dir.path() : path(name);
        return onWindows() ? here.mid(2) : here;
    }

    // ser2net's ssl layer, serving `certificate` with the server's key.
    QString ssl(const QString &certificate, const QString &more = {}) const
    {
        return QStringLiteral("ssl(key=%1,cert=%2%3)").arg(path(QStringLiteral("server.key")), path(certificate), more);
    }

    QString fingerprint(const QString &certificate) const
    {
        const auto found = QSslCertificate::fromPath(path(certificate));
        return found.isEmpty() ? QString()
                               : QString::fromLatin1(found.first().digest(QCryptographicHash::Sha256).toHex(':').toUpper());
    }

private:
    QTemporaryDir m_dir;
    QString m_failure;
};

// The TLS files for COM1:, as a user sets DOVIRAR_COM1_CA, _CERT and _KEY;
// each empty for none.
void useTlsFiles(const QString &ca, const QString &certificate = {}, const QString &key = {})
{
    testSettings()[QStringLiteral("DOVIRAR_COM1_CA")] = ca;
    testSettings()[QStringLiteral("DOVIRAR_COM1_CERT")] = certificate;
    testSettings()[QStringLiteral("DOVIRAR_COM1_KEY")] = key;
}

// A peer of the test's own, with a certificate, for as long as this lives:
// tests/tls/tls_peer.py ("tls_peer") or pyserial's RFC 2217 server wrapped
// in TLS ("rfc2217_server").
class Peer
{
public:
    Peer(const QString &name, const QStringList &arguments) { m_port = m_process.start(name, arguments); }
    QString address(const char *scheme) const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme), m_port);
    }

private:
    PeerProcess m_process;
    QString m_port;
};

// A case left out under wine, for the reason given.
#define LEFT_OUT_UNDER_WINE(why)                                                                                       \
    if (onWindows())                                                                                                   \
    QSKIP(why)
constexpr char ser2netNeedsLinux[] =
    "ser2net plays its device on a pseudo-terminal of this process's own, which the Windows build has not";
// What wine's schannel does otherwise than Windows's: it waits on bytes that
// are no TLS record instead of failing the handshake, and it spins on a
// session broken by them, never returning to the event loop.
constexpr char wineWaits[] = "wine's schannel waits on bytes that are no TLS record";
constexpr char wineSpins[] = "wine's schannel spins on a session broken by bytes outside TLS";

SerialError openFails(MSComm &comm, const QString &address)
{
    return raised([&] { openPort(comm, 1, address); });
}

} // namespace

class TestTls : public QObject
{
    Q_OBJECT

private:
    Certificates m_certificates;

    QString path(const QString &name) const { return m_certificates.path(name); }
    QString path(const char *name) const { return m_certificates.path(name); }
    QString peerPath(const char *name) const { return m_certificates.peerPath(QLatin1String(name)); }

private slots:
    void initTestCase() { QVERIFY2(m_certificates.isMade(), qPrintable(m_certificates.failure())); }
    void cleanup() { useTlsFiles({}); }

    void exactBytesThroughSer2net_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("layers");
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("ca");
        QTest::newRow("rfc2217+tls, proven by its CA")
            << "rfc2217+tls" << "telnet(rfc2217)," << "server.crt" << "ca.crt";
        QTest::newRow("rfc2217+tls, its own certificate as the CA")
            << "rfc2217+tls" << "telnet(rfc2217)," << "selfsigned.crt" << "selfsigned.crt";
        QTest::newRow("socket+tls, proven by its CA") << "socket+tls" << "" << "server.crt" << "ca.crt";
    }
    void exactBytesThroughSer2net()
    {
        LEFT_OUT_UNDER_WINE(ser2netNeedsLinux);
        QFETCH(QString, scheme);
        QFETCH(QString, layers);
        QFETCH(QString, certificate);
        QFETCH(QString, ca);
        PseudoTerminal device;
        Ser2net server(device.devicePath(), scheme,
                       layers + m_certificates.ssl(certificate));
        QVERIFY(server.isReady());
        useTlsFiles(path(ca));
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, server.address());

        const QByteArray every = everyByteValue() + QByteArray("\r\n\0\xff\xff", 5);
        comm.setOutput(QString::fromLatin1(every));
        QCOMPARE(device.receive(every.size()), every);
        QVERIFY(device.send(every));
        QCOMPARE(inputUntil(comm, every.size()), every);
    }

    // Nothing of the session reaches a server that could not be proven:
    // the device behind it hears nothing, and the user learns why and what
    // the certificate's fingerprint is.
    void aServerNotProvenIsSentNothing_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("ca");
        QTest::addColumn<QString>("said");
        QTest::newRow("for another name") << "elsewhere.crt" << "ca.crt" << "is for elsewhere.example, not 127.0.0.1";
        QTest::newRow("expired") << "expired.crt" << "ca.crt" << "its certificate expired on";
        QTest::newRow("an unknown issuer") << "server.crt" << "" << "issuer (dovirar test CA) is unknown here";
        QTest::newRow("self-signed") << "selfsigned.crt" << "" << "is self-signed, and not one trusted here";
    }
    void aServerNotProvenIsSentNothing()
    {
        LEFT_OUT_UNDER_WINE(ser2netNeedsLinux);
        QFETCH(QString, certificate);
        QFETCH(QString, ca);
        QFETCH(QString, said);
        PseudoTerminal device;
        Ser2net server(device.devicePath(), "rfc2217+tls",
                       QStringLiteral("telnet(rfc2217),") + m_certificates.ssl(certificate));
        QVERIFY(server.isReady());
        useTlsFiles(ca.isEmpty() ? QString() : path(ca));
        MSComm comm(testPorts(), testLine);

        const SerialError error = openFails(comm, server.address());
        QCOMPARE(error.kind(), SerialErrorKind::ServerNotProven);
        QVERIFY2(error.description().contains(said), qPrintable(error.description()));
        QVERIFY2(error.description().contains(m_certificates.fingerprint(certificate)),
                 qPrintable(error.description()));
        QVERIFY2(error.description().contains(QStringLiteral("nothing was sent")), qPrintable(error.description()));
        QVERIFY(!comm.portOpen());
        QCOMPARE(device.receive(1, std::chrono::milliseconds(300)), QByteArray());
    }

    // ser2net's clientauth takes the certificate its authdir holds for the
    // user the certificate names, and closes on any other, and on none.
    void clientCertificates_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<bool>("taken");
        QTest::newRow("the one it holds") << "client" << true;
        QTest::newRow("another for the same user") << "stranger" << false;
        QTest::newRow("none") << "" << false;
    }
    void clientCertificates()
    {
        LEFT_OUT_UNDER_WINE(ser2netNeedsLinux);
        QFETCH(QString, certificate);
        QFETCH(bool, taken);
        PseudoTerminal device;
        Ser2net server(device.devicePath(), "rfc2217+tls",
                       QStringLiteral("telnet(rfc2217),")
                           + m_certificates.ssl("server.crt", QStringLiteral(",clientauth")),
                       {QStringLiteral("authdir: %1").arg(path("auth"))});
        QVERIFY(server.isReady());
        if (certificate.isEmpty())
            useTlsFiles(path("ca.crt"));
        else
            useTlsFiles(path("ca.crt"), path(certificate + QStringLiteral(".crt")),
                        path(certificate + QStringLiteral(".key")));
        MSComm comm(testPorts(), testLine);
        if (taken) {
            openPort(comm, 1, server.address());
            comm.setOutput(QStringLiteral("AT\r"));
            QCOMPARE(device.receive(3), QByteArray("AT\r"));
            return;
        }
        const SerialError error = openFails(comm, server.address());
        QCOMPARE(error.kind(), SerialErrorKind::ClientCertificateRefused);
        QVERIFY2(error.description().contains(certificate.isEmpty() ? QStringLiteral("name one in DOVIRAR_COM1_CERT")
                                                                    : path(certificate + QStringLiteral(".crt"))),
                 qPrintable(error.description()));
        QVERIFY(!comm.portOpen());
    }

    // Every byte value both ways through pyserial's RFC 2217 server wrapped
    // in TLS, whose loop:// port sends back what it is sent.
    void exactBytesThroughPyserial_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("ca");
        QTest::newRow("proven by its CA") << "server.crt" << "ca.crt";
        QTest::newRow("its own certificate as the CA") << "selfsigned.crt" << "selfsigned.crt";
    }
    void exactBytesThroughPyserial()
    {
        QFETCH(QString, certificate);
        QFETCH(QString, ca);
        if (ca == QLatin1String("ca.crt"))
            LEFT_OUT_UNDER_WINE("wine's schannel finds no issuer among the CAs that Qt hands it (\"The issuer "
                                "certificate could not be found\"); a server's own certificate as the CA holds");
        Peer server(QStringLiteral("rfc2217_server"), {m_certificates.peerPath(certificate), peerPath("server.key")});
        useTlsFiles(path(ca));
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, server.address("rfc2217+tls"));
        const QByteArray every = everyByteValue() + QByteArray("\r\n\0\xff\xff", 5);
        comm.setOutput(QString::fromLatin1(every));
        QCOMPARE(inputUntil(comm, every.size()), every);
    }

    // pyserial's RFC 2217 server, wrapped in TLS: the settings, both modem
    // lines and the data all travel inside it. Its loop:// port may not
    // report a modem line back, and the component then says it is unconfirmed.
    void modemLinesInsideTls()
    {
        LEFT_OUT_UNDER_WINE("the server's log is read as it writes it, which the Linux side of the run does not pass on");
        QString log; // outlives the server, which may still be writing to it as it goes
        QProcess server;
        server.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(DOVIRAR_TESTS "/peers/rfc2217_server.py"),
                                                          path("server.crt"), path("server.key")});
        QVERIFY(server.waitForReadyRead(10000));
        const QString port = QString::fromLatin1(server.readLine().trimmed());
        connect(&server, &QProcess::readyReadStandardOutput, [&] { log += QString::fromUtf8(server.readAllStandardOutput()); });
        useTlsFiles(path("ca.crt"));
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, QStringLiteral("rfc2217+tls://127.0.0.1:%1").arg(port));
        WITH_QTRY_NARROWING(QTRY_VERIFY2(log.contains(QStringLiteral("set baud rate: 9600")), qPrintable(log)));
        const auto unconfirmedAtMost = [](const std::function<void()> &raise) {
            try {
                raise();
            } catch (const SerialError &error) {
                QCOMPARE(error.kind(), SerialErrorKind::NoModemLines);
            }
        };
        unconfirmedAtMost([&] { comm.setDTREnable(true); });
        unconfirmedAtMost([&] { comm.setRTSEnable(true); });
        WITH_QTRY_NARROWING(QTRY_VERIFY2(log.contains(QStringLiteral("changed DTR to active")), qPrintable(log)));
        WITH_QTRY_NARROWING(QTRY_VERIFY2(log.contains(QStringLiteral("changed RTS to active")), qPrintable(log)));
        comm.setOutput(QString::fromLatin1("\xff\0AT\r", 5));
        QCOMPARE(inputUntil(comm, 5), QByteArray("\xff\0AT\r", 5));
        comm.setPortOpen(false);
        QVERIFY(server.waitForFinished(5000));
    }

    // A file that cannot serve is refused before any connection: the port
    // named has nothing listening, which would be another error.
    void tlsFilesThatCannotServe_data()
    {
        QTest::addColumn<QString>("ca");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("said");
        QTest::newRow("a key that others can read") << "ca.crt" << "shared.key" << "others can read it";
        QTest::newRow("a CA that is not there") << "missing.crt" << "client.key" << "cannot read";
        QTest::newRow("a CA that is no certificate") << "client.key" << "client.key" << "holds no certificate";
        QTest::newRow("a key that is no key") << "ca.crt" << "notakey.pem" << "holds no private key";
    }
    void tlsFilesThatCannotServe()
    {
        QFETCH(QString, ca);
        QFETCH(QString, key);
        QFETCH(QString, said);
        if (key == QLatin1String("shared.key"))
            LEFT_OUT_UNDER_WINE("Windows keeps who may read a file in its access-control list, which is not checked");
        QFile::copy(path("client.key"), path("shared.key"));
        QFile::setPermissions(path("shared.key"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        QFile::copy(path("ca.crt"), path("notakey.pem"));
        QFile::setPermissions(path("notakey.pem"), QFile::ReadOwner | QFile::WriteOwner);
        useTlsFiles(path(ca), path("client.crt"), path(key));
        MSComm comm(testPorts(), testLine);
        const SerialError error = openFails(comm, QStringLiteral("rfc2217+tls://127.0.0.1:%1").arg(freePort()));
        QCOMPARE(error.kind(), SerialErrorKind::TlsFilesUnusable);
        QVERIFY2(error.description().contains(said), qPrintable(error.description()));
        QVERIFY2(!error.description().contains(QStringLiteral("-----BEGIN")), qPrintable(error.description()));
        QVERIFY(!comm.portOpen());
    }

    void serversThatGetTlsWrong_data()
    {
        QTest::addColumn<QStringList>("peer");
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("said");
        // Qt's schannel backend tells no alert: on Windows, a handshake the
        // server ended is told as such.
        QTest::addColumn<int>("numberOnWindows");
        QTest::addColumn<QString>("leftOutUnderWine");
        const QString certificate = peerPath("selfsigned.crt");
        const QString key = peerPath("server.key");
        QTest::newRow("a handshake that stalls")
            << QStringList{"stall"} << "rfc2217+tls" << 8017 << "no answer from 127.0.0.1" << 8017 << "";
        QTest::newRow("a server in the clear")
            << QStringList{"cleartext"} << "rfc2217+tls" << 8022 << "is it a TLS port?" << 8022 << wineWaits;
        QTest::newRow("bytes outside TLS after the handshake")
            << QStringList{"garbage", certificate, key} << "socket+tls" << 8022 << "the TLS session with" << 8022 << wineSpins;
        QTest::newRow("an alert for the certificate it wants")
            << QStringList{"alert", certificate, key, peerPath("ca.crt")} << "rfc2217+tls" << 8023 << "turned the client certificate away (its alert: certificate required; this port gives none" << 8022 << "";
    }
    void serversThatGetTlsWrong()
    {
        QFETCH(QStringList, peer);
        QFETCH(QString, scheme);
        QFETCH(int, number);
        QFETCH(QString, said);
        QFETCH(int, numberOnWindows);
        QFETCH(QString, leftOutUnderWine);
        if (!leftOutUnderWine.isEmpty())
            LEFT_OUT_UNDER_WINE(qPrintable(leftOutUnderWine));
        Peer server(QStringLiteral("tls_peer"), peer);
        useTlsFiles(path("selfsigned.crt"));
        MSComm comm(testPorts(), testLine);
        const SerialError error = openFails(comm, server.address(qPrintable(scheme)));
        QCOMPARE(error.number(), onWindows() ? numberOnWindows : number);
        if (!onWindows() || numberOnWindows == number)
            QVERIFY2(error.description().contains(said), qPrintable(error.description()));
        QVERIFY(!comm.portOpen());
    }

    // A TLS server that a client in the clear reaches, ser2net's: it is told
    // to be a TLS port.
    void aClearTextAddressToATlsServer()
    {
        LEFT_OUT_UNDER_WINE(ser2netNeedsLinux);
        PseudoTerminal device;
        Ser2net server(device.devicePath(), "rfc2217",
                       QStringLiteral("telnet(rfc2217),") + m_certificates.ssl("server.crt"));
        QVERIFY(server.isReady());
        MSComm comm(testPorts(), testLine);
        const SerialError error = openFails(comm, server.address());
        QVERIFY2(error.description().contains(QStringLiteral("+tls")), qPrintable(error.description()));
        QVERIFY(!comm.portOpen());
    }

    // The server ends TLS while the port is open, or breaks it: the port
    // closes as for any server that goes, with what came before kept.
    void theServerEndsTlsMidSession_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("said");
        QTest::newRow("a close-notify") << "closes" << "closed the connection";
        QTest::newRow("bytes outside TLS") << "breaks" << "the TLS session with 127.0.0.1";
    }
    void theServerEndsTlsMidSession()
    {
        QFETCH(QString, mode);
        QFETCH(QString, said);
        if (mode == QLatin1String("breaks"))
            LEFT_OUT_UNDER_WINE(wineSpins);
        Peer server(QStringLiteral("tls_peer"), {mode, peerPath("selfsigned.crt"), peerPath("server.key")});
        useTlsFiles(path("selfsigned.crt"));
        MSComm comm(testPorts(), testLine);
        openPort(comm, 1, server.address("socket+tls"));
        WITH_QTRY_NARROWING(QTRY_VERIFY(!comm.portOpen()));
        QCOMPARE(comm.input(), QStringLiteral("last words\r\n"));
        const SerialError error = raised([&] { comm.setOutput(QStringLiteral("x")); });
        QCOMPARE(error.kind(), SerialErrorKind::DeviceDisconnected);
        QVERIFY2(error.description().contains(said), qPrintable(error.description()));
    }
};

QTEST_MAIN(TestTls)
#include "tst_tls.moc"
