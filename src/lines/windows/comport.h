#pragma once

#include "linefailure.h"
#include "serialline.h"

#include <QString>
#include <QtGlobal>

#include <windows.h>

// One open COM port, set to 9600 baud, 8 data bits, no parity, 1 stop bit,
// no flow control, and the one reader and writer of its handle. Every call
// answers with what the system said of that very call, so a failure carries
// its own reason.
//
// The handle is opened for overlapped I/O with every timeout 0, the one
// setting that Windows and wine both read the same way: a read completes
// once it has all it asked for. So a read of one byte waits for input
// without holding anything up, and then a read of what the driver says it
// holds (ClearCommError's cbInQue) completes at once.
class ComPort
{
public:
    ComPort();
    ~ComPort();
    ComPort(const ComPort &) = delete;
    ComPort &operator=(const ComPort &) = delete;

    // `name` is COM3, or a path such as \\.\COM12. DTR and RTS are set as
    // the line opens, so that neither rises first; input from before the
    // open is discarded.
    [[nodiscard]] LineResult open(const QString &name, ModemLines lines);
    // Ends what is under way and lets the port go.
    void close();
    bool isOpen() const { return m_handle != INVALID_HANDLE_VALUE; }

    struct Moved
    {
        qsizetype count = 0;
        bool gone = false;
        QString why; // the system's words, where the call failed
        bool failed() const { return !why.isEmpty(); }
    };

    // The read that waits for the next byte: signals readEvent() when it
    // has one, or when the port fails.
    [[nodiscard]] Moved awaitInput();
    bool awaitingInput() const { return m_awaiting; }
    HANDLE readEvent() const { return m_readDone.hEvent; }
    // The awaited byte, once it came (count 1), or the port's failure; a
    // read still waiting gives nothing.
    [[nodiscard]] Moved collectInput(char *into);
    // Up to `most` of what the driver holds, without waiting. Only while no
    // read waits, so that bytes come in order.
    [[nodiscard]] Moved readWaiting(char *into, qsizetype most);

    // Starts writing `count` bytes, which stay where they are until the
    // write completes. A write the driver finished at once says so in
    // `count`; one that it queued signals writeEvent() as it ends.
    [[nodiscard]] Moved startWrite(const char *bytes, qsizetype count);
    bool writing() const { return m_writing; }
    HANDLE writeEvent() const { return m_writeDone.hEvent; }
    [[nodiscard]] Moved finishWrite();

    struct ModemResult
    {
        bool set = false;
        bool gone = false;
        QString why;
    };
    // SETDTR, CLRDTR, SETRTS or CLRRTS.
    [[nodiscard]] ModemResult escape(DWORD function) const;

    void discardOutput();
    // Whether the port has gone away, asked without reading; and why.
    std::optional<QString> gone() const;

private:
    Moved failure(DWORD error) const;
    void endPending();

    HANDLE m_handle = INVALID_HANDLE_VALUE;
    OVERLAPPED m_readDone{};
    OVERLAPPED m_writeDone{};
    OVERLAPPED m_readNow{};
    char m_awaited = 0;
    bool m_awaiting = false;
    bool m_writing = false;
};

// The system's words for an error, with its number.
QString systemWords(DWORD error);

// Whether an error says that the port is gone: unplugged, or its far end
// closed.
bool meansGone(DWORD error);
