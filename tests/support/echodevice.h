#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

// The simulated echoing device, dovirar-sim, run for as long as this lives:
// on a pseudo-terminal, or as a device server on loopback that speaks RFC
// 2217 or raw TCP. It echoes every byte and reports what it receives and
// every setting and modem line it is given.
class EchoDevice
{
public:
    enum Kind { PseudoTerminal, Rfc2217, Socket };

    explicit EchoDevice(const QString &program, Kind kind = PseudoTerminal)
    {
        static const char *const options[] = {nullptr, "--rfc2217", "--socket"};
        QStringList arguments;
        if (options[kind])
            arguments << QLatin1String(options[kind]) << QStringLiteral("0");
        m_process.start(program, arguments);
        if (!m_process.waitForReadyRead(5000))
            return;
        const QString first = QString::fromLocal8Bit(m_process.readLine().trimmed());
        static const char *const schemes[] = {nullptr, "rfc2217", "socket"};
        m_address = options[kind] ? QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(schemes[kind]), first)
                                  : first;
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] { readReports(); });
        readReports();
    }
    ~EchoDevice() { stop(); }

    bool isValid() const { return !m_address.isEmpty(); }
    // What a port is pointed at: the device's path, or the server's address.
    QString path() const { return m_address; }
    // Every line the device reported after its first, as the event loop brings them.
    const QStringList &reports() const { return m_reports; }

    // Asks the device to end, as Ctrl-C would; true when it ended cleanly.
    // The event loop runs meanwhile, so that the program can take in what
    // the device sent last, which the device waits for.
    bool stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!QTest::qWaitFor([this] { return m_process.state() == QProcess::NotRunning; }, 5000))
                return false;
        }
        return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }

private:
    void readReports()
    {
        while (m_process.canReadLine())
            m_reports << QString::fromLocal8Bit(m_process.readLine().trimmed());
    }

    QProcess m_process;
    QString m_address;
    QStringList m_reports;
};
