#pragma once

#include <QtGlobal>

#include <algorithm>
#include <deque>

// Whose bytes wait to go out on a connection, oldest first: the user's data,
// or the protocol's own (negotiation, and answers the server asked for). A
// close reports only the user's bytes as not sent, and a server that makes
// the client answer without ever reading is told by the protocol's share.
class OutgoingLedger
{
public:
    enum class Sender { User, Protocol };

    void add(qint64 bytes, Sender sender)
    {
        if (bytes <= 0)
            return;
        if (!m_runs.empty() && m_runs.back().sender == sender)
            m_runs.back().bytes += bytes;
        else
            m_runs.push_back({sender, bytes});
        total(sender) += bytes;
    }

    // Only `pending` bytes still wait: the oldest of them have gone out.
    void stillPending(qint64 pending)
    {
        qint64 gone = m_user + m_protocol - pending;
        while (gone > 0 && !m_runs.empty()) {
            Run &oldest = m_runs.front();
            const qint64 fromThis = std::min(gone, oldest.bytes);
            oldest.bytes -= fromThis;
            total(oldest.sender) -= fromThis;
            gone -= fromThis;
            if (oldest.bytes == 0)
                m_runs.pop_front();
        }
    }

    qint64 user() const { return m_user; }
    qint64 protocol() const { return m_protocol; }

private:
    struct Run
    {
        Sender sender;
        qint64 bytes;
    };

    qint64 &total(Sender sender) { return sender == Sender::User ? m_user : m_protocol; }

    std::deque<Run> m_runs;
    qint64 m_user = 0;
    qint64 m_protocol = 0;
};
