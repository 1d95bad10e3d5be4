#pragma once

#include <QByteArray>

#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>

// Bytes that the benchmark's thread hands to the peer's thread to write. The
// peer waits in poll(2) on wakeFd() beside its socket, so that bytes handed
// over are written at once rather than at the peer's next timeout, which
// would add up to a whole timeout to every round trip measured.
class Handover
{
public:
    Handover() : m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Handover() { ::close(m_wake); }
    Handover(const Handover &) = delete;
    Handover &operator=(const Handover &) = delete;

    int wakeFd() const { return m_wake; }

    void add(const QByteArray &bytes)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_bytes += bytes;
        }
        wake();
    }
    QByteArray take()
    {
        eventfd_t count;
        ::eventfd_read(m_wake, &count);
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_bytes, {});
    }
    void wake() { ::eventfd_write(m_wake, 1); }

private:
    int m_wake;
    std::mutex m_mutex;
    QByteArray m_bytes;
};
