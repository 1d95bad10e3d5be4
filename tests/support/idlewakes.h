#pragma once

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <chrono>

// How often this thread's event loop wakes while `work` runs (a call that
// waits on the port runs the event loop itself).
template <typename Work>
int eventLoopWakesDuring(Work work)
{
    int wakes = 0;
    const QObject counting; // the count ends with the call
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, &counting,
                     [&wakes] { ++wakes; });
    work();
    return wakes;
}

// How often this thread's event loop wakes while it runs for `span` with
// nothing asked of it: what the program costs while nothing happens.
inline int eventLoopWakesWithin(std::chrono::milliseconds span)
{
    return eventLoopWakesDuring([span] {
        QEventLoop idle;
        QTimer::singleShot(span, &idle, &QEventLoop::quit);
        idle.exec();
    });
}
