#include "hangupwatch.h"

#include <fcntl.h>
#include <unistd.h>

HangUpWatch::HangUpWatch(QObject *parent)
    : QObject(parent)
{
    connect(&m_notifier, &QSocketNotifier::activated, this, &HangUpWatch::woken);
}

HangUpWatch::~HangUpWatch()
{
    stop();
}

void HangUpWatch::start(qintptr descriptor)
{
    stop();
    // A descriptor of its own, so that two notifiers of one kind never share
    // one: Qt's event dispatchers keep one such notifier a descriptor.
    m_descriptor = ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
    if (m_descriptor < 0)
        return; // the calls still ask the driver before they act
    m_notifier.setSocket(m_descriptor);
    m_notifier.setEnabled(true);
}

void HangUpWatch::stop()
{
    // Off before its descriptor closes: the dispatcher must not poll a
    // descriptor that is gone, or that another open has been given.
    m_notifier.setEnabled(false);
    if (m_descriptor >= 0)
        ::close(std::exchange(m_descriptor, -1));
}

void HangUpWatch::rest()
{
    m_notifier.setEnabled(false);
}

void HangUpWatch::resume()
{
    if (m_descriptor >= 0)
        m_notifier.setEnabled(true);
}
