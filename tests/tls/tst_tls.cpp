// Network ports over TLS, on loopback: ser2net's ssl accepter in front of a
// pseudo-terminal, pyserial's RFC 2217 server wrapped in TLS, and servers of
// the test's own that get TLS wrong. The certificates are made for the run
// with openssl.
#include "bytes.h"
#include "mscomm.h"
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

// The run's certificates, all for one key pair but the clients': a CA and
// what it issued the server (for 127.0.0.1, for another name, expired), the
// server's self-signed one, and two client certificates for the user
// "tester", of which ser2net is told to accept only the first.
class Certificates
{
public:
    Certificates()
    {
        const QString serverNames = QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost");
        make({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", "ca.key",
              "-out", "ca.crt", "-days", "2", "-subj", "/CN=dovirar test CA"});
        make({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", "server.key",
              "-out", "server.csr", "-subj", "/CN=127.0.0.1"});
        issue("server.crt", "server.csr", "2", serverNames);
        issue("expired.crt", "server.csr", "-1", serverNames);
        make({"req", "-new", "-key", "server.key", "-out", "elsewhere.csr", "-subj", "/CN=elsewhere.example"});
        issue("elsewhere.crt", "elsewhere.csr", "2", QStringLiteral("subjectAltName=DNS:elsewhere.example"));
        make({"req", "-x509", "-key", "server.key", "-out", "selfsigned.crt", "-days", "2", "-subj", "/CN=127.0.0.1",
              "-addext", serverNames});
        for (const char *client : {"client", "stranger"})
            make({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                  QStringLiteral("%1.key").arg(QLatin1String(client)), "-out",
                  QStringLiteral("%1.crt").arg(QLatin1String(client)), "-days", "2", "-subj", "/CN=tester"});
        // ser2net's own way to say whose certificate it takes: each user's
        // folder under its authdir, rehashed.
        const QString allowed = path(QStringLiteral("auth/tester/allowed_certs"));
        QDir().mkpath(allowed);
        QFile::copy(path(QStringLiteral("client.crt")), allowed + QStringLiteral("/client.crt"));
        make({"rehash", allowed});
        for (const char *key : {"server.key", "client.key", "stranger.key"})
            QFile::setPermissions(path(QLatin1String(key)), QFile::ReadOwner | QFile::WriteOwner);
    }

    bool isMade() const { return m_failure.isEmpty(); }
    QString failure() const { return m_failure; }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString path(const char *name) const { return path(QLatin1String(name)); }

    // ser2net's ssl layer, serving `certificate` with the server's key.
    QString ssl(const QString &certificate, const QString &more = {}) const
    {
        return QStringLiteral("ssl(key=%1,cert=%2%3)").arg(path("server.key"), path(certificate), more);
    }

    QString fingerprint(const QString &certificate) const
    {
        const auto found = QSslCertificate::fromPath(path(certificate));
        return found.isEmpty() ? QString()
                               : QString::fromLatin1(found.first().digest(QCryptographicHash::Sha256).toHex(':').toUpper());
    }

private:
    void issue(const char *certificate, const char *request, const char *days, const QString &extensions)
    {
        QFile file(path(QStringLiteral("%1.ext").arg(QLatin1String(certificate))));
        if (file.open(QIODevice::WriteOnly))
            file.write(extensions.toUtf8() + '\n');
        file.close();
        make({"x509", "-req", "-in", request, "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-out",
              certificate, "-days", days, "-extfile", file.fileName()});
    }

    void make(const QStringList &arguments)
    {
        if (!m_failure.isEmpty())
            return;
        QProcess openssl;
        openssl.setWorkingDirectory(m_dir.path());
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"), arguments);
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            m_failure = QStringLiteral("openssl %1: %2").arg(arguments.join(QLatin1Char(' ')),
                                                             QString::fromLocal8Bit(openssl.readAll()));
    }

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

// A server of the test's own (tests/tls/tls_peer.py, in `mode`), for as long
// as this lives.
class HostilePeer
{
public:
    explicit HostilePeer(const QStringList &arguments)
    {
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        QStringList{QStringLiteral(DOVIRAR_TLS "/tls_peer.py")} + arguments);
        if (m_process.waitForReadyRead(10000))
            m_port = m_process.readLine().trimmed().toUShort();
    }
    ~HostilePeer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString address(const char *scheme) const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(m_port);
    }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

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

    // pyserial's RFC 2217 server, wrapped in TLS: the settings, both modem
    // lines and the data all travel inside it. Its loop:// port may not
    // report a modem line back, and the component then says it is unconfirmed.
    void modemLinesInsideTls()
    {
        QString log; // outlives the server, which may still be writing to it as it goes
        QProcess server;
        server.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(DOVIRAR_PEERS "/rfc2217_server.py"),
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
        const QString certificate = path("server.crt");
        const QString key = path("server.key");
        QTest::newRow("a handshake that stalls")
            << QStringList{"stall"} << "rfc2217+tls" << 8017 << "no answer from 127.0.0.1";
        QTest::newRow("a server in the clear")
            << QStringList{"cleartext"} << "rfc2217+tls" << 8022 << "is it a TLS port?";
        QTest::newRow("bytes outside TLS after the handshake")
            << QStringList{"garbage", certificate, key} << "socket+tls" << 8022 << "the TLS session with";
        QTest::newRow("an alert for the certificate it wants")
            << QStringList{"alert", certificate, key, path("ca.crt")} << "rfc2217+tls" << 8023 << "alert";
    }
    void serversThatGetTlsWrong()
    {
        QFETCH(QStringList, peer);
        QFETCH(QString, scheme);
        QFETCH(int, number);
        QFETCH(QString, said);
        HostilePeer server(peer);
        useTlsFiles(path("ca.crt"));
        MSComm comm(testPorts(), testLine);
        const SerialError error = openFails(comm, server.address(qPrintable(scheme)));
        QCOMPARE(error.number(), number);
        QVERIFY2(error.description().contains(said), qPrintable(error.description()));
        QVERIFY(!comm.portOpen());
    }

    // A TLS server that a client in the clear reaches, ser2net's: it is told
    // to be a TLS port.
    void aClearTextAddressToATlsServer()
    {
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
        HostilePeer server({mode, path("server.crt"), path("server.key")});
        useTlsFiles(path("ca.crt"));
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
