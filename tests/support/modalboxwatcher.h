#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QObject>
#include <QTimer>

// The message box that is up, if one is.
inline QMessageBox *shownBox()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(window); box && box->isVisible())
            return box;
    return nullptr;
}

// Answers the message boxes that a handler opens while the watcher lives,
// recording what each one showed, so that a test never waits on a box.
class ModalBoxWatcher : public QObject
{
    Q_OBJECT

public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        Qt::TextFormat textFormat;
    };

    ModalBoxWatcher()
    {
        connect(&m_poll, &QTimer::timeout, this, &ModalBoxWatcher::answer);
        m_poll.start(5);
    }

    const QList<Box> &boxes() const { return m_boxes; }

private:
    void answer()
    {
        QMessageBox *box = shownBox();
        if (!box)
            return;
        m_boxes.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                        box->textFormat()});
        box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
    }

    QTimer m_poll;
    QList<Box> m_boxes;
};
