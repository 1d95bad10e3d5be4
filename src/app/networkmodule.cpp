#include "networkmodule.h"

#include <QCoreApplication>
#include <QLibrary>

namespace {

using MakeLine = SerialLine *(*)(const PortAddress &);

// A line that cannot be, for want of the module: its open fails with the reason.
class UnavailableLine : public SerialLine
{
public:
    explicit UnavailableLine(QString reason)
        : m_reason(std::move(reason))
    {
    }

    LineResult open(ModemLines) override { return unavailable(); }
    LineResult close() override { return std::nullopt; }
    LineResult setDataTerminalReady(bool) override { return unavailable(); }
    LineResult setRequestToSend(bool) override { return unavailable(); }
    LineResult write(const QByteArray &) override { return unavailable(); }
    QByteArray read(qsizetype) override { return {}; }

private:
    LineFailure unavailable() const { return {SerialErrorKind::OpenFailed, m_reason}; }

    QString m_reason;
};

struct Loaded
{
    MakeLine makeLine = nullptr;
    QString failure;
};

// The module is found where the build put it beside the program, or where
// the package installed it: the same way from the program's own folder. It
// is never looked for anywhere the environment could point.
Loaded load()
{
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/" DOVIRAR_NETWORK_MODULE);
    QLibrary module(path);
    if (!module.load())
        return {nullptr, QStringLiteral("network ports are not available: %1").arg(module.errorString())};
    const auto version = reinterpret_cast<const char *(*)()>(module.resolve("dovirar_network_version"));
    if (!version || qstrcmp(version(), DOVIRAR_VERSION) != 0)
        return {nullptr, QStringLiteral("network ports are not available: %1 is not from this version (%2)")
                             .arg(path, QLatin1String(DOVIRAR_VERSION))};
    const auto makeLine = reinterpret_cast<MakeLine>(module.resolve("dovirar_network_line"));
    if (!makeLine)
        return {nullptr, QStringLiteral("network ports are not available: %1").arg(module.errorString())};
    return {makeLine, {}};
}

} // namespace

std::unique_ptr<SerialLine> NetworkModule::createLine(const PortAddress &address)
{
    static const Loaded loaded = load();
    if (!loaded.makeLine)
        return std::make_unique<UnavailableLine>(loaded.failure);
    if (SerialLine *line = loaded.makeLine(address))
        return std::unique_ptr<SerialLine>(line);
    return std::make_unique<UnavailableLine>(
        QStringLiteral("the network module makes no line for %1").arg(shownInMessage(address.address)));
}
