/*
 * Has the Linux side start the peer, over a connection this object then keeps open.
 */
#include "peerprocess.h"

#include "linuxside.h"

#include <QProcess>

PeerProcess::PeerProcess() = default;

// The peer ends with the connection to the Linux side.
PeerProcess::~PeerProcess() = default;

QString PeerProcess::start(const QString &name, const QStringList &arguments)
{
    m_linuxSide = LinuxSide::reach();
    const QByteArray command = (QStringList{QStringLiteral("peer"), name} + arguments).join(QLatin1Char(' ')).toUtf8();
    const QByteArray answer = LinuxSide::ask(m_linuxSide.get(), command, std::chrono::seconds(20));
    // "ok 5000" gives "5000"; another answer, or no connection, gives an empty string.
    return answer.startsWith("ok ") ? QString::fromLatin1(answer.mid(3)) : QString();
}
