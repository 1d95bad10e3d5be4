/*
 * Runs a peer script as a child Python process, hands the first line it prints back to the caller,
 * and kills the process when the object goes.
 */
#include "peerprocess.h"

#include <QProcess>
#include <QTcpSocket>

PeerProcess::PeerProcess() = default;

PeerProcess::~PeerProcess()
{
    if (m_process) {
        m_process->kill();
        // Waiting reaps the child, so that the QProcess is not destroyed while its process still
        // runs.
        m_process->waitForFinished();
    }
}

QString PeerProcess::start(const QString &name, const QStringList &arguments)
{
    static const QMap<QString, QString> scripts{
        {QStringLiteral("state_peer"), QStringLiteral(DOVIRAR_TESTS "/states/state_peer.py")},
        {QStringLiteral("rfc2217_server"), QStringLiteral(DOVIRAR_TESTS "/peers/rfc2217_server.py")},
        {QStringLiteral("tls_peer"), QStringLiteral(DOVIRAR_TESTS "/tls/tls_peer.py")},
        {QStringLiteral("tls_certificates"), QStringLiteral(DOVIRAR_TESTS "/tls/tls_certificates.py")}};
    m_process = std::make_unique<QProcess>();
    m_process->start(QStringLiteral("/usr/bin/python3"), QStringList{scripts.value(name)} + arguments);
    // The line is read here, and then the output is left alone.
    if (!m_process->waitForStarted() || !m_process->waitForReadyRead(30000))
        return {};
    // A peer that prints "5000" and a line end gives "5000".
    return QString::fromLatin1(m_process->readLine().trimmed());
}
