#pragma once

#include "serialline.h"

#include <QPointer>
#include <QStringList>

#include <functional>

class FakeSerialLine;

// A device behind fake lines: it records what the component asks of every
// line made for it, in order, and behaves as the test sets it up, with modem
// lines that a pseudo-terminal lacks and failures made to order.
struct FakeDevice
{
    // Makes a line for each open, as the component's line factory. The lines
    // refer to this device, which must outlive them: never a temporary's.
    LineFactory factory() &;
    // The device goes away under the open line.
    void hangUp();

    // What the component did, in order.
    QStringList calls;
    QByteArray written;
    bool isOpen = false;
    bool dataTerminalReady = false;
    bool requestToSend = false;

    // What the device does.
    bool hasModemLines = true;
    std::optional<LineFailure> openFailure;
    // What happens while an open waits on the device, as a network open does.
    std::function<void()> whileOpening;
    qint64 unsentOnClose = 0;
    QByteArray incoming;

    QPointer<FakeSerialLine> current;
};

class FakeSerialLine : public SerialLine
{
    Q_OBJECT

public:
    FakeSerialLine(FakeDevice &device, const QString &address)
        : m_device(device)
        , m_address(address)
    {
    }

    LineResult open(ModemLines lines) override
    {
        m_device.calls << QStringLiteral("open %1").arg(m_address);
        if (m_device.whileOpening)
            std::exchange(m_device.whileOpening, nullptr)();
        if (m_device.openFailure)
            return m_device.openFailure;
        m_device.isOpen = true;
        m_device.dataTerminalReady = m_device.requestToSend = true; // as the system does on open
        (void)setDataTerminalReady(lines.dataTerminalReady);
        (void)setRequestToSend(lines.requestToSend);
        return std::nullopt;
    }

    LineResult close() override
    {
        m_device.calls << QStringLiteral("close");
        m_device.isOpen = false;
        if (m_device.unsentOnClose > 0)
            return LineFailure{SerialErrorKind::OutputNotDrained,
                               QStringLiteral("%1 bytes not sent").arg(m_device.unsentOnClose)};
        return std::nullopt;
    }

    LineResult setDataTerminalReady(bool high) override
    {
        m_device.calls << QStringLiteral("DTR %1").arg(high);
        return modemLine(m_device.dataTerminalReady, high);
    }

    LineResult setRequestToSend(bool high) override
    {
        m_device.calls << QStringLiteral("RTS %1").arg(high);
        return modemLine(m_device.requestToSend, high);
    }

    LineResult write(const QByteArray &bytes) override
    {
        m_device.calls << QStringLiteral("write");
        if (!m_device.isOpen)
            return LineFailure{SerialErrorKind::DeviceDisconnected, QStringLiteral("gone")};
        m_device.written += bytes;
        return std::nullopt;
    }

    QByteArray read(qsizetype most) override
    {
        m_device.calls << QStringLiteral("read");
        const QByteArray bytes = m_device.incoming.first(std::min(most, m_device.incoming.size()));
        m_device.incoming.remove(0, bytes.size());
        return bytes;
    }

    void hangUp()
    {
        m_device.isOpen = false;
        emit hungUp(QStringLiteral("Input/output error"), std::exchange(m_device.incoming, {}));
    }

private:
    LineResult modemLine(bool &line, bool high)
    {
        if (!m_device.hasModemLines)
            return LineFailure{SerialErrorKind::NoModemLines, QStringLiteral("no modem-control lines")};
        line = high;
        return std::nullopt;
    }

    FakeDevice &m_device;
    QString m_address;
};

inline LineFactory FakeDevice::factory() &
{
    return [this](const PortAddress &address) {
        auto line = std::make_unique<FakeSerialLine>(*this, address.address);
        current = line.get();
        return line;
    };
}

inline void FakeDevice::hangUp()
{
    if (current)
        current->hangUp();
}
