#pragma once

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// A server that no one here wrote, run for as long as this lives on a free
// port of 127.0.0.1, ready once it listens: no client is let in to find
// out, so that the port's one place is free for the test's.
class PeerServer
{
public:
    PeerServer()
        : m_port(freePort())
    {
    }
    ~PeerServer() { stop(); }

    bool isReady() const { return m_ready; }
    QString address(const char *scheme = "rfc2217") const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(m_port);
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

protected:
    void start(const QString &program, const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(program, arguments);
        m_process.waitForStarted();
        m_ready = QTest::qWaitFor([this] { return m_process.state() == QProcess::Running && listening(); }, 10000);
    }

    // Whether a socket listens on the port on 127.0.0.1, as the kernel lists them.
    bool listening() const
    {
        QFile table(QStringLiteral("/proc/net/tcp"));
        if (!table.open(QIODevice::ReadOnly))
            return false;
        const QByteArray local = QStringLiteral("0100007F:%1").arg(m_port, 4, 16, QLatin1Char('0')).toUpper().toLatin1();
        constexpr char listenState[] = "0A";
        for (QByteArray row = table.readLine(); !row.isEmpty(); row = table.readLine()) {
            const QList<QByteArray> fields = row.simplified().split(' ');
            if (fields.size() > 3 && fields.at(1) == local && fields.at(3) == listenState)
                return true;
        }
        return false;
    }

    QTemporaryDir m_dir;
    quint16 m_port;

private:
    QProcess m_process;
    bool m_ready = false;
};

// ser2net, with a configuration of the test's own, in front of `device`:
// its accepter is `layers` (as ser2net writes them: "telnet(rfc2217)",
// "telnet(rfc2217),ssl(...)"; none for raw TCP) over TCP, and its address
// has `scheme`. `options` are more of the connection's, each a line.
class Ser2net : public PeerServer
{
public:
    Ser2net(const QString &device, QString scheme, const QString &layers, const QStringList &options = {})
        : m_scheme(std::move(scheme))
    {
        const QString accepter =
            QStringLiteral("%1tcp,127.0.0.1,%2").arg(layers.isEmpty() ? QString() : layers + QLatin1Char(',')).arg(m_port);
        QFile config(m_dir.filePath(QStringLiteral("ser2net.yaml")));
        if (!config.open(QIODevice::WriteOnly))
            return;
        QString more;
        for (const QString &option : options)
            more += QStringLiteral("    %1\n").arg(option);
        config.write(QStringLiteral("connection: &port\n"
                                    "  accepter: %1\n"
                                    "  connector: serialdev,%2,9600n81,local\n"
                                    "  options:\n"
                                    "    kickolduser: false\n%3")
                         .arg(accepter, device, more)
                         .toUtf8());
        config.close();
        start(QStringLiteral("ser2net"), {QStringLiteral("-n"), QStringLiteral("-c"), config.fileName(),
                                          QStringLiteral("-P"), m_dir.filePath(QStringLiteral("pid"))});
    }

    QString address() const { return PeerServer::address(qPrintable(m_scheme)); }

private:
    QString m_scheme;
};
