#pragma once

#include <QProcess>
#include <QString>

// The simulated echoing device, dovirar-sim, run for as long as this lives.
class EchoDevice
{
public:
    explicit EchoDevice(const QString &program)
    {
        m_process.start(program, {});
        if (!m_process.waitForReadyRead(5000))
            return;
        m_path = QString::fromLocal8Bit(m_process.readLine().trimmed());
        // Its reports of what it received are not needed; keep the pipe drained.
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                         [this] { m_process.readAllStandardOutput(); });
    }
    ~EchoDevice() { stop(); }

    bool isValid() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }

    // Asks the device to end, as Ctrl-C would; true when it ended cleanly.
    bool stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
        m_process.terminate();
        return m_process.waitForFinished(5000) && m_process.exitStatus() == QProcess::NormalExit
               && m_process.exitCode() == 0;
    }

private:
    QProcess m_process;
    QString m_path;
};
