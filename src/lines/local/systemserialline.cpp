#include "systemserialline.h"

#include "linebounds.h"
#include "localline.h"
#include "outputqueue.h"
#include "ttychecks.h"

#include <QDeadlineTimer>

#include <sys/ioctl.h>

using namespace std::chrono_literals;

namespace {

// How long the line hands output on in one go, from a call or a wake: a
// device that takes more at once (a fast adapter, a pseudo-terminal) gets it
// straight away, and the window never waits on it for longer.
constexpr std::chrono::milliseconds handOnLimit = 2ms;

QString hangUpWords(const QString &why)
{
    const QString words = QStringLiteral("the driver hung up the line (unplugged?)");
    return why.isEmpty() ? words : QStringLiteral("%1: %2").arg(words, why);
}

} // namespace

SystemSerialLine::SystemSerialLine(const QString &device, const QString &lockFolder, QObject *parent)
    : SerialLine(parent)
    , m_device(device)
    , m_lockFolder(lockFolder)
{
    connect(&m_readable, &QSocketNotifier::activated, this, &SystemSerialLine::takeIn);
    connect(&m_writable, &QSocketNotifier::activated, this, &SystemSerialLine::handOn);
}

SystemSerialLine::~SystemSerialLine()
{
    shut();
}

LineResult SystemSerialLine::open(ModemLines lines)
{
    // The system would open a regular file or a directory as well.
    if (auto unfit = TtyChecks::unfitDevice(m_device))
        return unfit;
    if (const auto holder = TtyChecks::lockHolder(m_device, m_lockFolder))
        return LineFailure{SerialErrorKind::PortBusy,
                           QStringLiteral("held by another program (process %1)").arg(*holder)};
    if (auto held = lock())
        return held;
    if (auto failed = m_terminal.open(m_device)) {
        m_lock.reset();
        return failed;
    }
    // The system raises both lines on open; they must show the stored values.
    // A device without modem-control lines is still a usable port.
    (void)m_terminal.setModemLine(TIOCM_DTR, lines.dataTerminalReady);
    (void)m_terminal.setModemLine(TIOCM_RTS, lines.requestToSend);
    m_readable.setSocket(m_terminal.descriptor());
    m_writable.setSocket(m_terminal.descriptor());
    m_readable.setEnabled(true);
    return std::nullopt;
}

// Marks the port as this program's with a lock file, as serial programs do.
// Where the lock folder is not the user's to write, the driver's exclusive
// hold still keeps other programs out.
LineResult SystemSerialLine::lock()
{
    m_lock = std::make_unique<QLockFile>(TtyChecks::lockFile(m_device, m_lockFolder));
    // A lock is stale only when its holder is gone, however long it is held.
    m_lock->setStaleLockTime(0ms);
    if (m_lock->tryLock(0ms))
        return std::nullopt;
    const bool held = m_lock->error() == QLockFile::LockFailedError;
    m_lock.reset();
    if (held)
        return LineFailure{SerialErrorKind::PortBusy, QStringLiteral("held by another program")};
    return std::nullopt;
}

LineResult SystemSerialLine::close()
{
    if (!m_terminal.isOpen() || noticeHangUp())
        return std::nullopt;
    // The device takes the output at the line's pace. One that goes away
    // meanwhile ends the session and says so through hungUp.
    return OutputQueue::closeAfterDrain(m_wait, {[this] { return pendingOutput(); },
                                                 [this] { return !m_terminal.isOpen() || noticeHangUp(); },
                                                 [this] { m_terminal.discardOutput(); }, [this] { shut(); }});
}

void SystemSerialLine::abandonWaiting()
{
    m_wait.abandon();
}

LineResult SystemSerialLine::setDataTerminalReady(bool high)
{
    return modemLine(TIOCM_DTR, high, "DTR");
}

LineResult SystemSerialLine::setRequestToSend(bool high)
{
    return modemLine(TIOCM_RTS, high, "RTS");
}

LineResult SystemSerialLine::modemLine(int line, bool high, const char *name)
{
    if (!m_terminal.isOpen())
        return modemLineOnAClosedPort(name);
    const Terminal::ModemResult result = m_terminal.setModemLine(line, high);
    if (result.set)
        return std::nullopt;
    if (result.gone) {
        endSession(hangUpWords(result.why));
        return LineFailure{SerialErrorKind::DeviceDisconnected, hangUpWords(result.why)};
    }
    return noModemLines(name, result.why);
}

LineResult SystemSerialLine::write(const QByteArray &bytes)
{
    if (!m_terminal.isOpen())
        return dataRefusedByAClosedPort();
    const bool first = m_unsent.isEmpty();
    m_unsent.append(bytes);
    // What is queued already goes first, as the device takes it.
    if (!first)
        return std::nullopt;
    if (const auto refused = writeFromTheQueue())
        return LineFailure{SerialErrorKind::DeviceDisconnected, *refused};
    return std::nullopt;
}

void SystemSerialLine::handOn()
{
    (void)writeFromTheQueue();
}

// Writes from the queue what the device takes now, within a moment, and
// waits for room for the rest. A device that refuses the data ends the
// session, and the words that said so are given back.
std::optional<QString> SystemSerialLine::writeFromTheQueue()
{
    const QDeadlineTimer moment(handOnLimit);
    while (!m_unsent.isEmpty()) {
        const QByteArrayView slice = m_unsent.front(LineBounds::outputSlice);
        const Terminal::Moved wrote = m_terminal.write(slice.data(), slice.size());
        m_unsent.drop(wrote.count);
        if (!wrote.why.isEmpty()) {
            const QString words =
                wrote.gone ? hangUpWords(wrote.why) : QStringLiteral("the device refused the data: %1").arg(wrote.why);
            endSession(words);
            return words;
        }
        // A device that took less than it was given is full for now: asking
        // again at once would only be told so.
        if (wrote.count < slice.size() || moment.hasExpired())
            break;
    }
    m_writable.setEnabled(m_terminal.isOpen() && !m_unsent.isEmpty());
    return std::nullopt;
}

QByteArray SystemSerialLine::read(qsizetype most)
{
    if (!m_terminal.isOpen())
        return {};
    // What was taken in comes first, and then, where there is room, what the
    // system holds, read straight from the line: one read(2), which hands
    // over what had come and does not wait. What arrives meanwhile is the
    // next read's. A read that meets the hang-up hands what was taken in on
    // with it, after these bytes, which came before it.
    QByteArray bytes = m_unread.take(most);
    const qsizetype room = std::min<qsizetype>(most - bytes.size(), qsizetype(m_fromTheLine.size()));
    if (room > 0) {
        const Terminal::Moved got = m_terminal.read(m_fromTheLine.data(), room);
        bytes.append(m_fromTheLine.data(), got.count);
        if (got.gone) {
            endSession(hangUpWords(got.why));
            return bytes;
        }
    }
    // A read makes room: the line takes in again where it had stopped.
    m_readable.setEnabled(m_unread.size() < LineBounds::unreadBytes);
    return bytes;
}

// Input as it comes, one read(2) a wake, up to the line's bound: past it the
// line stops reading until a read makes room, and the driver holds the
// device back.
void SystemSerialLine::takeIn()
{
    const qsizetype room =
        std::min<qsizetype>(LineBounds::unreadBytes - m_unread.size(), qsizetype(m_fromTheLine.size()));
    if (room <= 0) {
        m_readable.setEnabled(false);
        return;
    }
    const Terminal::Moved got = m_terminal.read(m_fromTheLine.data(), room);
    if (got.count > 0)
        m_unread.append(QByteArray(m_fromTheLine.data(), got.count));
    if (got.gone)
        endSession(hangUpWords(got.why));
}

qint64 SystemSerialLine::pendingOutput() const
{
    return m_unsent.size() + (m_terminal.isOpen() ? OutputQueue::inSystem(m_terminal.descriptor()) : 0);
}

// A call made while nothing was read or written since the device went away
// asks the driver first: the driver tells no reason then.
bool SystemSerialLine::noticeHangUp()
{
    if (!m_terminal.isOpen() || !m_terminal.hungUp())
        return false;
    endSession(hangUpWords({}));
    return true;
}

// The device went away: the session ends at once, so that a board pulled out
// is let go of before it is plugged back and comes back under its old name,
// and what came before the end is handed over.
void SystemSerialLine::endSession(const QString &why)
{
    const QByteArray unread = m_unread.take(m_unread.size());
    shut();
    emit hungUp(why, unread);
}

void SystemSerialLine::shut()
{
    // Off before the descriptor closes: the event loop must not poll a
    // descriptor that is gone, or that another open has been given.
    m_readable.setEnabled(false);
    m_writable.setEnabled(false);
    m_terminal.close();
    m_lock.reset();
    m_unread.clear();
    m_unsent.clear();
}

std::unique_ptr<SerialLine> localLine(const QString &device, const QString &lockFolder)
{
    return std::make_unique<SystemSerialLine>(device, lockFolder);
}
