#include "peerprocess.h"

#include <QProcess>
#include <QTcpSocket>
#include <QTest>

PeerProcess::PeerProcess() = default;

// The peer ends with the connection to the Linux side.
PeerProcess::~PeerProcess() = default;

QString PeerProcess::start(const QString &name, const QStringList &arguments)
{
    m_linuxSide = std::make_unique<QTcpSocket>();
    m_linuxSide->connectToHost(QStringLiteral("127.0.0.1"), quint16(qEnvironmentVariableIntValue("DOVIRAR_LINUX_SIDE")));
    if (!m_linuxSide->waitForConnected(10000))
        return {};
    m_linuxSide->write((QStringList{QStringLiteral("peer"), name} + arguments).join(QLatin1Char(' ')).toUtf8() + '\n');
    if (!QTest::qWaitFor([this] { return m_linuxSide->canReadLine(); }, 30000))
        return {};
    const QByteArray answer = m_linuxSide->readLine().trimmed();
    return answer.startsWith("ok ") ? QString::fromLatin1(answer.mid(3)) : QString();
}
