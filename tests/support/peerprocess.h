#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QProcess;
class QTcpSocket;

// One of the tests' own peers (a Python script under tests/, by its name:
// "state_peer" is tests/states/state_peer.py), running in a process of its
// own for as long as this lives. Under wine it runs on the Linux side of the
// run (tests/windows/linuxside.py), which starts it on the test's behalf.
class PeerProcess
{
public:
    PeerProcess();
    ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    // Starts the peer, and gives the first line it prints (a port, as the
    // peers say where they listen), or nothing if it never says one.
    QString start(const QString &name, const QStringList &arguments);

private:
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTcpSocket> m_linuxSide;
};
