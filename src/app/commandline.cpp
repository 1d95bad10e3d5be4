/*
 * Reads the arguments twice, once on each side of the toolkit's start. The first reading only
 * looks for help and version and ignores errors, because the toolkit's own options are still among
 * the arguments. Constructing the application then removes those options, so the second reading
 * can treat whatever it does not know as an error. While the application is constructed, a
 * temporary message handler shares two globals with the function that installs it: the handler to
 * restore and the messages held so far.
 */
#include "commandline.h"

#include "windowsystem.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>

namespace CommandLine {

namespace {

// Differs from the status 1 of a window system that cannot be reached, so a caller can tell the
// two apart.
constexpr int usageError = 2;

// Both readings build this same set, so an option accepted by the first is also known to the
// second.
struct Options
{
    Options()
    {
        parser.setApplicationDescription(
            QStringLiteral("Exercise a serial line by hand: choose COM1: or COM2:, send a line, receive the "
                           "answer, raise DTR and RTS.\nDOVIRAR_COM1 and DOVIRAR_COM2 name the ports; see "
                           "dovirar(1). The toolkit's own options, such as -platform and -style, work too."));
        parser.addOption(help);
        parser.addOption(version);
    }

    QCommandLineParser parser;
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this help and exit.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Show the version and exit.")};
};

// Works from argv because no application object exists yet to ask. The program's name stays in
// front, as the parser skips the first entry.
QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// What the toolkit says while it connects to the window system is held
// back: where it cannot connect, one plain line says so instead of its
// several, and of its abort, with the first of them, which gives the cause.
QtMessageHandler g_previousHandler = nullptr;
QList<QPair<QtMsgType, QString>> g_heldMessages;

void holdWhileConnecting(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Anything short of fatal may be followed by a successful start, so it is kept in order for
    // replay.
    if (type != QtFatalMsg) {
        g_heldMessages.append({type, message});
        return;
    }
    const QString why = g_heldMessages.isEmpty() ? QStringLiteral("the window system could not be reached")
                                                 : g_heldMessages.constFirst().second;
    std::fprintf(stderr, "dovirar: %s\n", qUtf8Printable(WindowSystem::whyNotOpened(why)));
    std::fflush(stderr);
    // Qt aborts once a fatal message's handler returns, so the process has to end here to exit
    // with status 1. No destructors or exit handlers run.
    std::_Exit(EXIT_FAILURE);
}

} // namespace

std::optional<int> answerWithoutWindow(int argc, char *argv[])
{
    Options options;
    // The toolkit's own options are not known here; what this cannot take
    // waits until the toolkit has taken its own.
    (void)options.parser.parse(argumentsOf(argc, argv));
    if (options.parser.isSet(options.help)) {
        // Without an application object the parser cannot know the program's name and leaves this
        // placeholder in its text.
        std::printf("%s", qPrintable(options.parser.helpText().replace(QLatin1String("<executable_name>"),
                                                                       QLatin1String("dovirar"))));
        return EXIT_SUCCESS;
    }
    if (options.parser.isSet(options.version)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        return EXIT_SUCCESS;
    }
    return std::nullopt;
}

std::unique_ptr<QApplication> openWindowSystem(int &argc, char *argv[])
{
    // Has to come before the constructor below, which reads the platform variable this may set.
    WindowSystem::choose(argc, argv);
    g_previousHandler = qInstallMessageHandler(holdWhileConnecting);
    auto application = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    // Reached only when the connection succeeded; the held messages go to the earlier handler
    // late, and without their source context.
    for (const auto &[type, message] : std::as_const(g_heldMessages))
        g_previousHandler(type, QMessageLogContext(), message);
    g_heldMessages.clear();
    return application;
}

std::optional<int> refuseTheRest(const QStringList &arguments)
{
    Options options;
    QString wrong;
    // A parse error takes precedence over stray arguments, and only the first stray one is named:
    // 'dovirar a b' complains of 'a' and returns 2.
    if (!options.parser.parse(arguments))
        wrong = options.parser.errorText();
    else if (!options.parser.positionalArguments().isEmpty())
        wrong = QStringLiteral("unexpected argument '%1': the program takes no arguments")
                    .arg(options.parser.positionalArguments().constFirst());
    if (wrong.isEmpty())
        return std::nullopt;
    std::fprintf(stderr, "dovirar: %s\nTry 'dovirar --help'.\n", qUtf8Printable(wrong));
    return usageError;
}

} // namespace CommandLine
