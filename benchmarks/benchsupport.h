/*
 * Gives a benchmark its own resident memory and an echoing device run as a child process.
 * Constructing the device blocks until the child first prints, and takes that first line as its
 * path. Later output is read and dropped whenever the event loop runs, and destruction asks the
 * child to end and waits up to five seconds.
 */
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>

#include <cstdio>
#include <cstdlib>

// Resident memory of this process, in KiB.
inline qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A blank line still holds its newline, so an empty one means the end. "VmRSS:  5120 kB" gives
    // 5120.
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

// The simulated echoing device, started for the length of a run.
class EchoDevice
{
public:
    explicit EchoDevice(const QString &program)
    {
        m_process.start(program, {});
        if (!m_process.waitForReadyRead(5000)) {
            std::fprintf(stderr, "the simulated device %s did not start\n", qPrintable(program));
            std::exit(1);
        }
        m_path = QString::fromLocal8Bit(m_process.readLine().trimmed());
        // Its reports are not needed here.
        m_process.setReadChannel(QProcess::StandardOutput);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                         [this] { m_process.readAllStandardOutput(); });
    }
    ~EchoDevice()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    QString path() const { return m_path; }

private:
    QProcess m_process;
    QString m_path;
};
