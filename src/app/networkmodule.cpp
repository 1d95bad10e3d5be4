#include "networkmodule.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QPluginLoader>

namespace {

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

} // namespace

NetworkModule::Loaded NetworkModule::load(const QString &path)
{
    const auto unavailable = [](const QString &why) {
        return Loaded{nullptr, QStringLiteral("network ports are not available: %1").arg(why)};
    };
    QPluginLoader module(path);
    const auto cannotBeLoaded = [&] {
        return unavailable(QStringLiteral("%1 cannot be loaded: %2").arg(path, module.errorString()));
    };
    // The metadata is read from the file without loading it.
    const QJsonObject metaData = module.metaData();
    if (metaData.isEmpty())
        return cannotBeLoaded();
    if (metaData.value(QLatin1String("IID")).toString() != QLatin1String(NetworkLineMaker_iid))
        return unavailable(QStringLiteral("%1 is not dovirar's network module").arg(path));
    if (metaData.value(QLatin1String("MetaData")).toObject().value(QLatin1String("version")).toString()
        != QLatin1String(DOVIRAR_VERSION))
        return unavailable(QStringLiteral("%1 is not from this version (%2)").arg(path, QLatin1String(DOVIRAR_VERSION)));
    auto *lines = qobject_cast<NetworkLineMaker *>(module.instance());
    if (!lines)
        return cannotBeLoaded();
    return {lines, {}};
}

std::unique_ptr<SerialLine> NetworkModule::createLine(const PortAddress &address)
{
    // The module is found where the build put it beside the program, or
    // where the package installed it: the same way from the program's own
    // folder. It is never looked for anywhere the environment could point.
    static const Loaded loaded =
        load(QCoreApplication::applicationDirPath() + QStringLiteral("/" DOVIRAR_NETWORK_MODULE));
    if (!loaded.lines)
        return std::make_unique<UnavailableLine>(loaded.failure);
    if (auto line = loaded.lines->createLine(address))
        return line;
    return std::make_unique<UnavailableLine>(
        QStringLiteral("the network module makes no line for %1").arg(shownInMessage(address.address)));
}
