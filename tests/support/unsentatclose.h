#pragma once

#include "mscomm.h"
#include "pseudoterminal.h"
#include "raised.h"
#include "testports.h"

#include <QTest>
#include <QTimer>

// What a local line's close tells of output the device never took: how
// many bytes, and why (the device took too long, or the program gave the
// wait up as it closed). The same on every system's local line.
inline void addUnsentAtCloseRows()
{
    QTest::addColumn<bool>("givenUp");
    QTest::addColumn<QString>("why");
    QTest::newRow("the drain runs out of time") << false << QStringLiteral("the device did not take them in time");
    QTest::newRow("the drain is given up")
        << true << QStringLiteral("the program is closing, and gave up waiting for the device");
}

inline void checkUnsentAtClose(bool givenUp, const QString &why)
{
    PseudoTerminal device;
    MSComm comm(testPorts(), testLine);
    openPort(comm, 1, device.devicePath());
    comm.setOutput(QString(256 * 1024, QLatin1Char('s'))); // nobody reads
    if (givenUp)
        QTimer::singleShot(100, &comm, [&comm] { comm.abandonWaiting(); });
    const SerialError error = raised([&] { comm.setPortOpen(false); });
    QCOMPARE(error.kind(), SerialErrorKind::OutputNotDrained);
    QVERIFY2(error.description().contains(QStringLiteral("bytes not sent: ") + why), qPrintable(error.description()));
    QVERIFY(!comm.portOpen());
}
