#pragma once

#include <QByteArray>

// Bytes received and not yet read, oldest first: appended at the back and
// taken from the front in pieces, each byte copied once each way.
class UnreadBytes
{
public:
    qsizetype size() const { return m_bytes.size() - m_start; }
    bool isEmpty() const { return size() == 0; }

    void append(const QByteArray &bytes)
    {
        if (isEmpty()) {
            m_bytes = bytes; // shared, not copied
            m_start = 0;
            return;
        }
        // What has been taken goes before the buffer grows, so it never
        // holds more than twice what waits.
        if (m_start > size()) {
            m_bytes.remove(0, m_start);
            m_start = 0;
        }
        m_bytes.append(bytes);
    }

    QByteArray take(qsizetype most)
    {
        if (most >= size()) {
            QByteArray all = m_start == 0 ? m_bytes : m_bytes.sliced(m_start);
            m_bytes.clear();
            m_start = 0;
            return all;
        }
        QByteArray first = m_bytes.sliced(m_start, most);
        m_start += most;
        return first;
    }

    QByteArrayView peek() const { return QByteArrayView(m_bytes).sliced(m_start); }

private:
    QByteArray m_bytes;
    qsizetype m_start = 0;
};
