// The program rests whenever nothing changes for it, in every state a port
// can be in, on every kind of line: once it has done what the state asks of
// it, the event loop wakes at most a few times in a span. The wake-ups are
// counted rather than timed, so that the table holds at any speed.
#include "programstates.h"
#include "raised.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// The span every resting state is watched for, and the most wake-ups it may
// have: the watching loop's own start and end, and two to spare for a late
// event of the work just done (seen under AddressSanitizer, where the
// program runs slowly). A program that polls every quarter of a second
// wakes 8 times; one that spins, thousands.
constexpr auto span = 2s;
constexpr int restingWakes = 4;

} // namespace

class TestStates : public QObject
{
    Q_OBJECT

private slots:
    void withNoPortTheProgramRests()
    {
        const MSComm comm(testPorts(), testLine);
        const int wakes = eventLoopWakesWithin(span);
        QVERIFY2(wakes <= restingWakes, qPrintable(QStringLiteral("woken %1 times").arg(wakes)));
    }

    void anOpenPortRestsOnceItsWorkIsDone_data()
    {
        QTest::addColumn<LineKind>("kind");
        QTest::addColumn<FarBehaviour>("far");
        QTest::addColumn<Then>("then");
        for (const auto &[kindName, kind] : lineKinds)
            for (const PortState &state : portStates)
                QTest::addRow("%s, %s", kindName, state.name) << kind << state.far << state.then;
    }

    void anOpenPortRestsOnceItsWorkIsDone()
    {
        QFETCH(LineKind, kind);
        QFETCH(FarBehaviour, far);
        QFETCH(Then, then);
        FarEnd farEnd(kind, far);
        QVERIFY(!farEnd.address().isEmpty());
        MSComm comm(testPorts(), testLine);
        const QString wrong = bringInto(then, comm, farEnd);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QVERIFY2(settles(), "the program never rested");
        const int wakes = eventLoopWakesWithin(span);
        QVERIFY2(wakes <= restingWakes, qPrintable(QStringLiteral("woken %1 times in %2 s").arg(wakes).arg(span.count())));
    }

    // The open waits its whole bound on a server that never answers: in the
    // clear, the options asked; over TLS, the handshake begun.
    void aWaitOnASlowServerRests_data()
    {
        QTest::addColumn<LineKind>("kind");
        QTest::newRow("rfc2217") << LineKind::Rfc2217;
        QTest::newRow("rfc2217+tls") << LineKind::Rfc2217Tls;
    }
    void aWaitOnASlowServerRests()
    {
        QFETCH(LineKind, kind);
        FarEnd farEnd(kind, FarBehaviour::Mute);
        QVERIFY(!farEnd.address().isEmpty());
        MSComm comm(testPorts(), testLine);
        SerialError failure(SerialErrorKind{0}, {});
        const int wakes = eventLoopWakesDuring([&] { failure = raised([&] { openPort(comm, 1, farEnd.address()); }); });
        QCOMPARE(failure.kind(), SerialErrorKind::TimedOut);
        // Connected, the options or the handshake asked, the deadline, and a few to spare.
        QVERIFY2(wakes <= 8, qPrintable(QStringLiteral("woken %1 times during a 3 s wait").arg(wakes)));
    }
};

QTEST_MAIN(TestStates)
#include "tst_states.moc"
