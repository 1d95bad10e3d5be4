#pragma once

#include <QObject>
#include <QSocketNotifier>

// Tells when the system hangs up a terminal whose device went away, as it
// happens, and costs nothing until then: the system reports a hang-up to a
// poll of the descriptor whatever the poll asks for, and a notifier for
// input is such a poll. The notifier watches a second descriptor for the
// same open terminal, beside QSerialPort's own on the first.
//
// It wakes for input too, in the same turn of the event loop as
// QSerialPort's notifier, which takes the input in. Input that QSerialPort
// leaves in the system (it holds its most unread) would wake it without end:
// it rests until the next read.
class HangUpWatch : public QObject
{
    Q_OBJECT

public:
    explicit HangUpWatch(QObject *parent = nullptr);
    ~HangUpWatch() override;

    // Watches the terminal open on `descriptor`, which stays the caller's.
    void start(qintptr descriptor);
    // May be called while the watch tells of a hang-up.
    void stop();

    void rest();
    void resume();

signals:
    // Input has come, or the device went away: the caller asks which.
    void woken();

private:
    int m_descriptor = -1;
    // Kept for the watch's life and only turned off in between: a watch that
    // stops while it tells of a hang-up is inside the notifier's signal.
    QSocketNotifier m_notifier{QSocketNotifier::Read};
};
