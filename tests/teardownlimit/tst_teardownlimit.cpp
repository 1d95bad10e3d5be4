// The limit on the toolkit's teardown, in a process of its own: one whose
// teardown never ends still ends, with the program's status, and one that
// ends by itself keeps its own.
#include "teardownlimit.h"

#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

class TestTeardownLimit : public QObject
{
    Q_OBJECT

private slots:
    void aTeardownEndsWithTheProgramsStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("stuck");
        QTest::addColumn<int>("endedWith");
        QTest::newRow("stuck, after a clean end") << 0 << true << 0;
        QTest::newRow("stuck, after a failure") << 3 << true << 3;
        QTest::newRow("ended by itself in time") << 3 << false << 0;
    }

    void aTeardownEndsWithTheProgramsStatus()
    {
        QFETCH(int, status);
        QFETCH(bool, stuck);
        QFETCH(int, endedWith);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            TeardownLimit::endWithin(1s, status);
            if (stuck)
                for (;;)
                    ::pause(); // as a thread that waits for good
            ::_exit(0);
        }
        // Far longer than the limit, for a busy machine; a child that never
        // ends is ended, so that the test itself does.
        int ended = 0;
        QElapsedTimer waited;
        waited.start();
        pid_t gone = 0;
        while ((gone = ::waitpid(child, &ended, WNOHANG)) == 0 && waited.elapsed() < 60'000)
            std::this_thread::sleep_for(10ms);
        if (gone == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &ended, 0);
            QFAIL("the process did not end within 60 s of a limit of 1 s");
        }
        QVERIFY(WIFEXITED(ended));
        QCOMPARE(WEXITSTATUS(ended), endedWith);
        if (stuck)
            QVERIFY2(waited.elapsed() >= 900, qPrintable(QStringLiteral("ended after %1 ms").arg(waited.elapsed())));
    }
};

QTEST_APPLESS_MAIN(TestTeardownLimit)
#include "tst_teardownlimit.moc"
