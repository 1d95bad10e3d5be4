#include "windowsserialline.h"

#include "linebounds.h"
#include "localline.h"
#include "outputqueue.h"

#include <QDeadlineTimer>

using namespace std::chrono_literals;

namespace {

// How long the line hands output on in one go, from a call or a wake.
constexpr std::chrono::milliseconds handOnLimit = 2ms;

QString goneWords(const QString &why)
{
    const QString words = QStringLiteral("the system let go of the port (unplugged?)");
    return why.isEmpty() ? words : QStringLiteral("%1: %2").arg(words, why);
}

// What a write that failed says: the port gone, or the data refused.
QString writeFailureWords(const ComPort::Moved &wrote)
{
    return wrote.gone ? goneWords(wrote.why) : QStringLiteral("the device refused the data: %1").arg(wrote.why);
}

} // namespace

WindowsSerialLine::WindowsSerialLine(const QString &port, QObject *parent)
    : SerialLine(parent)
    , m_port(port)
    , m_readable(m_com.readEvent())
    , m_written(m_com.writeEvent())
{
    m_readable.setEnabled(false);
    m_written.setEnabled(false);
    connect(&m_readable, &QWinEventNotifier::activated, this, &WindowsSerialLine::takeIn);
    connect(&m_written, &QWinEventNotifier::activated, this, &WindowsSerialLine::handOn);
}

WindowsSerialLine::~WindowsSerialLine()
{
    shut();
}

LineResult WindowsSerialLine::open(ModemLines lines)
{
    if (auto failed = m_com.open(m_port, lines))
        return failed;
    if (const ComPort::Moved waiting = m_com.awaitInput(); waiting.failed()) {
        m_com.close();
        return LineFailure{SerialErrorKind::OpenFailed, QStringLiteral("cannot read: %1").arg(waiting.why)};
    }
    m_readable.setEnabled(true);
    return std::nullopt;
}

LineResult WindowsSerialLine::close()
{
    if (!m_com.isOpen() || noticeGone())
        return std::nullopt;
    // The device takes the output at the line's pace. One that goes away
    // meanwhile ends the session and says so through hungUp.
    return OutputQueue::closeAfterDrain(m_wait, {[this] { return pendingOutput(); },
                                                 [this] { return !m_com.isOpen() || noticeGone(); },
                                                 [this] { m_com.discardOutput(); }, [this] { shut(); }});
}

void WindowsSerialLine::abandonWaiting()
{
    m_wait.abandon();
}

LineResult WindowsSerialLine::setDataTerminalReady(bool high)
{
    return modemLine(SETDTR, CLRDTR, high, "DTR");
}

LineResult WindowsSerialLine::setRequestToSend(bool high)
{
    return modemLine(SETRTS, CLRRTS, high, "RTS");
}

LineResult WindowsSerialLine::modemLine(DWORD raise, DWORD lower, bool high, const char *name)
{
    if (!m_com.isOpen())
        return modemLineOnAClosedPort(name);
    const ComPort::ModemResult result = m_com.escape(high ? raise : lower);
    if (result.set)
        return std::nullopt;
    if (result.gone) {
        endSession(goneWords(result.why));
        return LineFailure{SerialErrorKind::DeviceDisconnected, goneWords(result.why)};
    }
    return noModemLines(name, result.why);
}

LineResult WindowsSerialLine::write(const QByteArray &bytes)
{
    if (!m_com.isOpen())
        return dataRefusedByAClosedPort();
    const bool first = m_unsent.isEmpty();
    m_unsent.append(bytes);
    if (!first)
        return std::nullopt;
    if (const auto refused = writeFromTheQueue())
        return LineFailure{SerialErrorKind::DeviceDisconnected, *refused};
    return std::nullopt;
}

void WindowsSerialLine::handOn()
{
    m_written.setEnabled(false);
    const ComPort::Moved wrote = m_com.finishWrite();
    if (wrote.failed()) {
        endSession(writeFailureWords(wrote));
        return;
    }
    m_unsent.drop(wrote.count);
    (void)writeFromTheQueue();
}

// Hands the device what it takes now, within a moment; a write it queues
// ends in the event loop. The bytes stay in the queue until it is done.
std::optional<QString> WindowsSerialLine::writeFromTheQueue()
{
    const QDeadlineTimer moment(handOnLimit);
    while (!m_unsent.isEmpty() && !m_com.writing()) {
        const QByteArrayView slice = m_unsent.front(LineBounds::outputSlice);
        const ComPort::Moved wrote = m_com.startWrite(slice.data(), slice.size());
        if (wrote.failed()) {
            const QString words = writeFailureWords(wrote);
            endSession(words);
            return words;
        }
        m_unsent.drop(wrote.count);
        if (moment.hasExpired())
            break;
    }
    m_written.setEnabled(m_com.writing());
    if (!m_com.writing() && !m_unsent.isEmpty())
        QMetaObject::invokeMethod(this, &WindowsSerialLine::handOn, Qt::QueuedConnection);
    return std::nullopt;
}

QByteArray WindowsSerialLine::read(qsizetype most)
{
    if (!m_com.isOpen())
        return {};
    // The awaited byte, if it came, is older than what the driver holds
    // after it; then what was taken in, then the driver's, where there is
    // room. What arrives meanwhile is the next read's.
    m_readable.setEnabled(false);
    const std::optional<QString> failed = collectTheAwaitedByte();
    QByteArray bytes = m_unread.take(most);
    if (failed) {
        endSession(*failed);
        return bytes;
    }
    const qsizetype room = std::min<qsizetype>(most - bytes.size(), qsizetype(m_fromTheLine.size()));
    if (!takeWhatTheDriverHolds(room, [&bytes](const char *data, qsizetype count) { bytes.append(data, count); }))
        return bytes;
    // A read makes room: the line takes in again where it had stopped.
    if (m_unread.size() < LineBounds::unreadBytes)
        awaitTheNextByte();
    return bytes;
}

// Input as it comes: the awaited byte, then what else the driver holds, up
// to the line's bound; past it the line stops reading until a read makes
// room.
void WindowsSerialLine::takeIn()
{
    m_readable.setEnabled(false);
    if (const std::optional<QString> failed = collectTheAwaitedByte()) {
        endSession(*failed);
        return;
    }
    const qsizetype room =
        std::min<qsizetype>(LineBounds::unreadBytes - m_unread.size(), qsizetype(m_fromTheLine.size()));
    if (!takeWhatTheDriverHolds(
            room, [this](const char *data, qsizetype count) { m_unread.append(QByteArray(data, count)); }))
        return;
    if (m_unread.size() < LineBounds::unreadBytes)
        awaitTheNextByte();
}

// Keeps the awaited byte if it came; where the port failed, the words that
// say so, for the caller to end the session with once it has taken what
// came before.
std::optional<QString> WindowsSerialLine::collectTheAwaitedByte()
{
    char first = 0;
    const ComPort::Moved arrived = m_com.collectInput(&first);
    if (arrived.count == 1)
        m_unread.append(QByteArray(1, first));
    if (arrived.failed())
        return goneWords(arrived.why);
    return std::nullopt;
}

// Hands `keep` up to `room` of what the driver holds, where no read waits
// (one that waits is given the bytes first); false where the port failed,
// which has ended the session.
bool WindowsSerialLine::takeWhatTheDriverHolds(qsizetype room,
                                               const std::function<void(const char *, qsizetype)> &keep)
{
    if (room <= 0 || m_com.awaitingInput())
        return true;
    const ComPort::Moved got = m_com.readWaiting(m_fromTheLine.data(), room);
    if (got.count > 0)
        keep(m_fromTheLine.data(), got.count);
    if (got.failed()) {
        endSession(goneWords(got.why));
        return false;
    }
    return true;
}

// Waits for the next byte, and wakes for it; a port that fails ends the
// session.
void WindowsSerialLine::awaitTheNextByte()
{
    const ComPort::Moved waiting = m_com.awaitInput();
    if (waiting.failed()) {
        endSession(goneWords(waiting.why));
        return;
    }
    m_readable.setEnabled(m_com.awaitingInput());
}

qint64 WindowsSerialLine::pendingOutput() const
{
    // What a write still under way holds is the driver's queue.
    return m_unsent.size();
}

// A call made while nothing was read or written since the port went away
// asks the driver first.
bool WindowsSerialLine::noticeGone()
{
    if (!m_com.isOpen())
        return false;
    const auto why = m_com.gone();
    if (!why)
        return false;
    endSession(goneWords(*why));
    return true;
}

void WindowsSerialLine::endSession(const QString &why)
{
    const QByteArray unread = m_unread.take(m_unread.size());
    shut();
    emit hungUp(why, unread);
}

void WindowsSerialLine::shut()
{
    m_readable.setEnabled(false);
    m_written.setEnabled(false);
    m_com.close();
    m_unread.clear();
    m_unsent.clear();
}

std::unique_ptr<SerialLine> localLine(const QString &device, const QString &)
{
    return std::make_unique<WindowsSerialLine>(device);
}
