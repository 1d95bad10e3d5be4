/*
 * Drives one COM port through overlapped calls: a one-byte read that waits for input, reads of
 * what the driver already holds, and one write at a time. Each operation has its own OVERLAPPED
 * and event, and the flags m_awaiting and m_writing tell which of the first and last the system
 * still works on. A caller starts a read or a write, wakes on its event, then collects the result,
 * which clears the flag. Closing must first end what is pending, because the system writes into
 * this object's members until then.
 */
#include "comport.h"

namespace {

// COM3 becomes \\.\COM3, which opens the same port as the bare name; a name that already starts
// with two backslashes, such as \\.\COM12, stays as it is.
QString pathOf(const QString &name)
{
    // COM1 to COM9 open by their names alone; from COM10 on, and for any
    // other device, only through the device namespace.
    return name.startsWith(QLatin1String("\\\\")) ? name : QStringLiteral("\\\\.\\") + name;
}

// The event is manual-reset and starts unsignalled. It stays signalled after a wait has seen it,
// so a notifier waking on it does not use up the signal that GetOverlappedResult may wait for.
OVERLAPPED withEvent()
{
    OVERLAPPED overlapped{};
    overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return overlapped;
}

} // namespace

// The result is never empty, and Moved::failed() relies on that: an error without a text still
// gives "error 5" or the like.
QString systemWords(DWORD error)
{
    wchar_t *text = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to its own buffer in text, hence the cast
    // and the LocalFree. IGNORE_INSERTS leaves placeholders in the message alone, as there are no
    // arguments to fill them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString words = length ? QString::fromWCharArray(text, int(length)).trimmed() : QString();
    LocalFree(text);
    if (words.endsWith(QLatin1Char('.')))
        words.chop(1);
    if (words.isEmpty())
        return QStringLiteral("error %1").arg(error);
    return QStringLiteral("%1 (error %2)").arg(words).arg(error);
}

// Meant for calls on a port that did open. While opening, some of these codes mean something else,
// so open() has its own switch: access denied is a busy port there.
bool meansGone(DWORD error)
{
    switch (error) {
    case ERROR_BROKEN_PIPE:            // the far end closed (a pseudo-terminal under wine)
    case ERROR_NOT_READY:              // every call after that
    case ERROR_DEVICE_NOT_CONNECTED:   // a USB adapter pulled out
    case ERROR_DEVICE_REMOVED:
    case ERROR_GEN_FAILURE:            // the same, as some drivers say it
    case ERROR_BAD_COMMAND:
    case ERROR_ACCESS_DENIED:          // a call on a handle whose device went away
    case ERROR_OPERATION_ABORTED:      // what was pending when it went
    case ERROR_INVALID_HANDLE:
    case ERROR_FILE_NOT_FOUND:
        return true;
    default:
        return false;
    }
}

// The events live as long as the object, not the session, so whoever takes readEvent() or
// writeEvent() before the port opens holds the right handle.
ComPort::ComPort()
    : m_readDone(withEvent())
    , m_writeDone(withEvent())
    , m_readNow(withEvent())
{
}

ComPort::~ComPort()
{
    // Pending operations still refer to the events, so they end before the events are closed.
    close();
    CloseHandle(m_readDone.hEvent);
    CloseHandle(m_writeDone.hEvent);
    CloseHandle(m_readNow.hEvent);
}

LineResult ComPort::open(const QString &name, ModemLines lines)
{
    const std::wstring path = pathOf(name).toStdWString();
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            return LineFailure{SerialErrorKind::NoSuchDevice, QStringLiteral("cannot open: %1").arg(systemWords(error))};
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            // A COM port is opened by one program at a time: Windows says
            // so as "access denied".
            return LineFailure{SerialErrorKind::PortBusy,
                               QStringLiteral("held by another program (%1)").arg(systemWords(error))};
        default:
            return LineFailure{SerialErrorKind::OpenFailed, QStringLiteral("cannot open: %1").arg(systemWords(error))};
        }
    }
    DCB settings{};
    settings.DCBlength = sizeof settings;
    if (!GetCommState(handle, &settings)) {
        // Read before CloseHandle, which may set an error of its own.
        const DWORD error = GetLastError();
        CloseHandle(handle);
        return LineFailure{SerialErrorKind::NotSerialDevice,
                           QStringLiteral("not a serial port: %1").arg(systemWords(error))};
    }
    settings.BaudRate = CBR_9600;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    settings.fBinary = TRUE;
    settings.fParity = FALSE;
    settings.fOutxCtsFlow = FALSE;
    settings.fOutxDsrFlow = FALSE;
    settings.fDsrSensitivity = FALSE;
    settings.fTXContinueOnXoff = TRUE;
    settings.fOutX = FALSE;
    settings.fInX = FALSE;
    // Bytes pass unchanged: none is replaced on a parity error, and zero bytes are not dropped.
    settings.fErrorChar = FALSE;
    settings.fNull = FALSE;
    // Otherwise a line error would stop reads and writes until ClearCommError was called.
    settings.fAbortOnError = FALSE;
    settings.fDtrControl = lines.dataTerminalReady ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    settings.fRtsControl = lines.requestToSend ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    COMMTIMEOUTS timeouts{}; // all 0: a read completes when it has all it asked for
    if (!SetCommState(handle, &settings) || !SetCommTimeouts(handle, &timeouts)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        return LineFailure{SerialErrorKind::OpenFailed,
                           QStringLiteral("cannot set 9600 8N1: %1").arg(systemWords(error))};
    }
    PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    // Set after every step has succeeded, so a failed open leaves isOpen() false.
    m_handle = handle;
    return std::nullopt;
}

// CancelIoEx merely asks for the end; the waiting GetOverlappedResult calls see it through.
// m_readNow needs no such care, as readWaiting finishes its read before it returns.
void ComPort::endPending()
{
    if (!m_awaiting && !m_writing)
        return;
    // The buffers and OVERLAPPEDs stay until the system is done with them.
    CancelIoEx(m_handle, nullptr);
    DWORD ignored = 0;
    if (m_awaiting)
        (void)GetOverlappedResult(m_handle, &m_readDone, &ignored, TRUE);
    if (m_writing)
        (void)GetOverlappedResult(m_handle, &m_writeDone, &ignored, TRUE);
    m_awaiting = false;
    m_writing = false;
}

void ComPort::close()
{
    if (!isOpen())
        return;
    endPending();
    CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    // A completion left over from this session must not look like news to someone who waits on the
    // events later.
    ResetEvent(m_readDone.hEvent);
    ResetEvent(m_writeDone.hEvent);
}

ComPort::Moved ComPort::failure(DWORD error) const
{
    return {0, meansGone(error), systemWords(error)};
}

// A byte that is there at once is treated like one still to come: the event is signalled either
// way, and collectInput hands the byte over. A second call while a read waits changes nothing.
ComPort::Moved ComPort::awaitInput()
{
    if (m_awaiting)
        return {};
    DWORD got = 0;
    // A read resets its event as it starts.
    if (ReadFile(m_handle, &m_awaited, 1, &got, &m_readDone) || GetLastError() == ERROR_IO_PENDING) {
        m_awaiting = true;
        return {};
    }
    return failure(GetLastError());
}

ComPort::Moved ComPort::collectInput(char *into)
{
    if (!m_awaiting || !HasOverlappedIoCompleted(&m_readDone))
        return {};
    // Cleared before the result is looked at, so a failed read also counts as ended and close()
    // does not wait for it.
    m_awaiting = false;
    DWORD got = 0;
    if (!GetOverlappedResult(m_handle, &m_readDone, &got, FALSE))
        return failure(GetLastError());
    if (got == 1)
        *into = m_awaited;
    return {qsizetype(got), false, {}};
}

ComPort::Moved ComPort::readWaiting(char *into, qsizetype most)
{
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(m_handle, &errors, &status))
        return failure(GetLastError());
    // With all timeouts 0, asking for more than the driver holds would wait for the rest: with 5
    // bytes held and 100 wanted, the read must ask for 5. `most` must not be negative, since it
    // ends up in an unsigned count.
    const DWORD count = DWORD(std::min<qsizetype>(most, qsizetype(status.cbInQue)));
    if (count == 0)
        return {};
    DWORD got = 0;
    // The driver holds this much: the read completes at once.
    if (!ReadFile(m_handle, into, count, &got, &m_readNow)) {
        if (GetLastError() != ERROR_IO_PENDING || !GetOverlappedResult(m_handle, &m_readNow, &got, TRUE))
            return failure(GetLastError());
    }
    return {qsizetype(got), false, {}};
}

// There is one OVERLAPPED for writes, so a new write may start only when writing() is false. A
// count of 0 without a failure means the driver queued the write: the caller keeps the bytes until
// finishWrite reports how many went.
ComPort::Moved ComPort::startWrite(const char *bytes, qsizetype count)
{
    DWORD wrote = 0;
    if (WriteFile(m_handle, bytes, DWORD(count), &wrote, &m_writeDone))
        return {qsizetype(wrote), false, {}};
    if (GetLastError() != ERROR_IO_PENDING)
        return failure(GetLastError());
    m_writing = true;
    return {};
}

ComPort::Moved ComPort::finishWrite()
{
    if (!m_writing || !HasOverlappedIoCompleted(&m_writeDone))
        return {};
    m_writing = false;
    DWORD wrote = 0;
    if (!GetOverlappedResult(m_handle, &m_writeDone, &wrote, FALSE))
        return failure(GetLastError());
    return {qsizetype(wrote), false, {}};
}

// `gone` separates a vanished port from a device that merely refuses the request, since the caller
// ends the session for the first alone.
ComPort::ModemResult ComPort::escape(DWORD function) const
{
    if (EscapeCommFunction(m_handle, function))
        return {true, false, {}};
    const DWORD error = GetLastError();
    return {false, meansGone(error), systemWords(error)};
}

// Meant for just before a close: a pending write aborted here ends with ERROR_OPERATION_ABORTED,
// which finishWrite would report as the port gone.
void ComPort::discardOutput()
{
    PurgeComm(m_handle, PURGE_TXABORT | PURGE_TXCLEAR);
}

std::optional<QString> ComPort::gone() const
{
    DWORD errors = 0;
    COMSTAT status{};
    if (ClearCommError(m_handle, &errors, &status))
        return std::nullopt;
    const DWORD error = GetLastError();
    // An error that does not mean the port is gone counts as still there, so a passing failure
    // does not end the session.
    if (!meansGone(error))
        return std::nullopt;
    return systemWords(error);
}
