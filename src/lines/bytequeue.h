#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>
#include <deque>

// Bytes waiting their turn, oldest first: output not yet handed to a device
// or socket, or input not yet read. A piece is kept as it came, shared and
// never copied whole, and taken from the front a slice at a time; a byte
// costs the same however much waits with it, and however it came: small
// pieces (a byte at a time, as a slow line gives them) are joined into one
// the queue keeps for them, and a piece that holds far more room than bytes
// keeps only its bytes. The front piece is never changed, so that what
// front() shows stays where it is until it is dropped (an overlapped write
// may be reading it).
class ByteQueue
{
public:
    // Keeps `bytes` from `from` on.
    void append(const QByteArray &bytes, qsizetype from = 0)
    {
        const qsizetype count = bytes.size() - from;
        if (count <= 0)
            return;
        m_size += count;
        if (count < joinedBelow) {
            if (m_pieces.size() >= 2 && m_pieces.back().joining && m_pieces.back().bytes.size() < joinedUpTo)
                m_pieces.back().bytes.append(bytes.constData() + from, count);
            else
                m_pieces.push_back({QByteArray(bytes.constData() + from, count), 0, true});
        } else if (bytes.capacity() > 2 * bytes.size()) {
            m_pieces.push_back({QByteArray(bytes.constData() + from, count), 0});
        } else {
            m_pieces.push_back({bytes, from});
        }
    }

    // How many pieces hold the bytes: what the queue costs beyond them.
    qsizetype pieces() const { return qsizetype(m_pieces.size()); }

    qint64 size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    // The oldest bytes, up to `most`, all from one piece.
    QByteArrayView front(qsizetype most) const
    {
        if (m_pieces.empty())
            return {};
        const QByteArrayView oldest = waiting(m_pieces.front());
        return oldest.first(std::min(most, oldest.size()));
    }

    // The oldest `count` bytes are gone: at most what front() showed.
    void drop(qsizetype count)
    {
        Piece &oldest = m_pieces.front();
        oldest.start += count;
        m_size -= count;
        if (oldest.start == oldest.bytes.size())
            m_pieces.pop_front();
    }

    // Takes the oldest bytes, up to `most`: a piece that is all of them as
    // it is, or else copied once.
    QByteArray take(qsizetype most)
    {
        const auto wanted = qsizetype(std::min<qint64>(most, m_size));
        if (wanted > 0 && m_pieces.front().start == 0 && m_pieces.front().bytes.size() == wanted) {
            QByteArray whole = std::move(m_pieces.front().bytes);
            m_size -= whole.size();
            m_pieces.pop_front();
            return whole;
        }
        QByteArray taken;
        taken.reserve(wanted);
        while (taken.size() < wanted) {
            const QByteArrayView slice = front(wanted - taken.size());
            taken.append(slice);
            drop(slice.size());
        }
        return taken;
    }

    // A copy of the oldest bytes, up to `most`, left in place.
    QByteArray peek(qsizetype most) const
    {
        QByteArray seen;
        for (auto piece = m_pieces.begin(); piece != m_pieces.end() && seen.size() < most; ++piece) {
            const QByteArrayView bytes = waiting(*piece);
            seen.append(bytes.first(std::min(most - seen.size(), bytes.size())));
        }
        return seen;
    }

    void clear()
    {
        m_pieces.clear();
        m_size = 0;
    }

private:
    // Pieces smaller than this are joined, up to this much in one.
    static constexpr qsizetype joinedBelow = 4 << 10;
    static constexpr qsizetype joinedUpTo = 64 << 10;

    struct Piece
    {
        QByteArray bytes;
        qsizetype start; // where its waiting bytes begin
        bool joining = false; // the queue's own, which small pieces join
    };
    static QByteArrayView waiting(const Piece &piece) { return QByteArrayView(piece.bytes).sliced(piece.start); }

    std::deque<Piece> m_pieces;
    qint64 m_size = 0;
};
