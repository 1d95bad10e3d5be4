// The program's command line, run as a shell runs it: --help and --version
// answer without a window, what it cannot take is refused as a usage error,
// and no display is said in one plain line with status 1.
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run
{
    int status = -1;
    QString out;
    QString err;
};

// Runs the program with `arguments` in an environment that has no display
// but what `environment` adds.
Run run(const QStringList &arguments, const QStringList &environment)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    // A session has a runtime folder; without one the toolkit says so first.
    const QTemporaryDir runtime;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    for (const QString &setting : environment)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(DOVIRAR), arguments);
    if (!program.waitForFinished(30000) || program.exitStatus() != QProcess::NormalExit)
        return {};
    return {program.exitCode(), QString::fromLocal8Bit(program.readAllStandardOutput()),
            QString::fromLocal8Bit(program.readAllStandardError())};
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    // What the program prints is matched whole: `out` and `err` are patterns.
    void answersAndRefusals_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        const QString version = QStringLiteral("dovirar " DOVIRAR_VERSION "\n");
        const QString help = QStringLiteral("Usage: dovirar \\[options\\]\n.*-v, --version.*");
        const QString nothing;
        QTest::newRow("--help") << QStringList{"--help"} << QStringList() << 0 << help << nothing;
        QTest::newRow("-h") << QStringList{"-h"} << QStringList() << 0 << help << nothing;
        QTest::newRow("--version") << QStringList{"--version"} << QStringList() << 0 << version << nothing;
        QTest::newRow("-v among Qt's options") << QStringList{"-platform", "offscreen", "-v"} << QStringList() << 0
                                               << version << nothing;
        QTest::newRow("no display") << QStringList() << QStringList() << 1 << nothing
                                    << "dovirar: no display to open the window on: neither DISPLAY nor "
                                       "WAYLAND_DISPLAY is set\n";
        QTest::newRow("a display that is not there")
            << QStringList() << QStringList{"DISPLAY=:9999"} << 1 << nothing
            << "dovirar: cannot open the window \\(DISPLAY :9999, WAYLAND_DISPLAY not set\\): [^\n]+\n";
        QTest::newRow("an unknown option") << QStringList{"--baud", "115200"}
                                           << QStringList{"QT_QPA_PLATFORM=offscreen"} << 2 << nothing
                                           << "dovirar: Unknown option 'baud'.\nTry 'dovirar --help'.\n";
        // -style is the toolkit's: only what it leaves is refused.
        QTest::newRow("the toolkit's options are its own") << QStringList{"-style", "Fusion", "--baud"}
                                                           << QStringList{"QT_QPA_PLATFORM=offscreen"} << 2 << nothing
                                                           << "dovirar: Unknown option 'baud'.\nTry 'dovirar --help'.\n";
        QTest::newRow("an argument") << QStringList{"COM3"} << QStringList{"QT_QPA_PLATFORM=offscreen"}
                                     << 2 << nothing
                                     << "dovirar: unexpected argument 'COM3': the program takes no "
                                        "arguments\nTry 'dovirar --help'.\n";
    }

    void answersAndRefusals()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, environment);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Run done = run(arguments, environment);
        QCOMPARE(done.status, status);
        const auto whole = [](const QString &pattern) {
            return QRegularExpression(QStringLiteral("\\A(?:%1)\\z").arg(pattern),
                                      QRegularExpression::DotMatchesEverythingOption);
        };
        QVERIFY2(whole(out).match(done.out).hasMatch(), qPrintable(done.out));
        QVERIFY2(whole(err).match(done.err).hasMatch(), qPrintable(done.err));
    }
};

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
