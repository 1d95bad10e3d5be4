// The wait that every line runs its event loop in: what ends it, and what
// giving it up touches.
#include "eventloopwait.h"
#include "idlewakes.h"
#include "onwindows.h"

#include <QTest>
#include <QThread>
#include <QTimer>

using namespace std::chrono_literals;

class TestEventLoopWait : public QObject
{
    Q_OBJECT

private slots:
    // Giving up ends the wait under way, and no other: the close that
    // follows a given-up wait still waits for its output.
    void abandoningEndsOnlyTheWaitUnderWay()
    {
        EventLoopWait wait;
        const QObject scope; // what the timers touch ends with the test
        QTimer::singleShot(10ms, &scope, [&wait] { wait.abandon(); });
        QCOMPARE(wait.until([] { return false; }, QDeadlineTimer(30s)), EventLoopWait::Outcome::Abandoned);

        bool ready = false;
        QTimer::singleShot(50ms, &scope, [&] {
            ready = true;
            wait.wake();
        });
        QCOMPARE(wait.until([&] { return ready; }, QDeadlineTimer(30s)), EventLoopWait::Outcome::Done);
    }

    // A give-up that comes in the same turn as what the wait waited for
    // still ends the call: it would otherwise go on to its next wait, and
    // run that to its deadline.
    void aGiveUpInTheSameTurnAsSuccessStillCounts()
    {
        EventLoopWait wait;
        bool ready = false;
        const QObject scope;
        QTimer::singleShot(10ms, &scope, [&] {
            ready = true;
            wait.abandon();
        });
        QCOMPARE(wait.until([&] { return ready; }, QDeadlineTimer(30s)), EventLoopWait::Outcome::Abandoned);
    }

    void abandoningBetweenWaitsGivesUpNothing()
    {
        EventLoopWait wait;
        wait.abandon();
        int looks = 0;
        QCOMPARE(wait.until([&] { return ++looks > 3; }, QDeadlineTimer(30s), 1ms), EventLoopWait::Outcome::Done);
    }

    void aWaitEndsAtItsDeadline()
    {
        EventLoopWait wait;
        QCOMPARE(wait.until([] { return false; }, QDeadlineTimer(20ms)), EventLoopWait::Outcome::TimedOut);
    }

    // A wait woken before its deadline, turn after turn, leaves nothing
    // behind to wake the idle loop when those deadlines pass: a program
    // that waited on a port rests once the wait is over.
    void aWaitWokenEarlyLeavesNothingToWakeTheLoopLater()
    {
        if (onWindows())
            QSKIP("under wine this test's idle event loop wakes 5 times a second with nothing to wait for, so its "
                  "wakes tell nothing there");
        EventLoopWait wait;
        int turns = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, &ticker, [&] {
            ++turns;
            wait.wake();
        });
        ticker.start(25ms);
        QCOMPARE(wait.until([&] { return turns >= 5; }, QDeadlineTimer(1s)), EventLoopWait::Outcome::Done);
        ticker.stop();
        // What the ticker had queued is let through first; then every
        // turn's deadline passes in the span counted, whose own start and
        // end are its two wakes.
        eventLoopWakesWithin(100ms);
        const int wakes = eventLoopWakesWithin(1s);
        QVERIFY2(wakes <= 2, qPrintable(QStringLiteral("woken %1 times").arg(wakes)));
    }

    // Once a thread's event loops are told to quit, as the application's are
    // when it ends, no new one runs: the wait ends rather than spinning
    // until its deadline.
    void aWaitAfterTheEventLoopsQuitEndsAtOnce()
    {
        EventLoopWait::Outcome outcome = EventLoopWait::Outcome::Done;
        const std::unique_ptr<QThread> thread(QThread::create([&] {
            QThread::currentThread()->quit();
            EventLoopWait wait;
            // Run to its deadline, it would say TimedOut.
            outcome = wait.until([] { return false; }, QDeadlineTimer(20s));
        }));
        thread->start();
        QVERIFY(thread->wait(60000));
        QCOMPARE(outcome, EventLoopWait::Outcome::Abandoned);
    }
};

QTEST_GUILESS_MAIN(TestEventLoopWait)
#include "tst_eventloopwait.moc"
