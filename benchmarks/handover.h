#pragma once

#include <QByteArray>

#include <mutex>

// Bytes that the benchmark's thread hands to the peer's thread to write.
class Handover
{
public:
    void add(const QByteArray &bytes)
    {
        const std::lock_guard lock(m_mutex);
        m_bytes += bytes;
    }
    QByteArray take()
    {
        const std::lock_guard lock(m_mutex);
        return std::exchange(m_bytes, {});
    }

private:
    std::mutex m_mutex;
    QByteArray m_bytes;
};
