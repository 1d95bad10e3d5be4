// Bytes waiting their turn come out as they went in, in order, each read up
// to its most across the pieces they came in: a read hands out no less than
// has come, and no piece is lost or repeated at the seams.
#include "bytequeue.h"

#include <QTest>

class TestByteQueue : public QObject
{
    Q_OBJECT

private slots:
    void takesUpToItsMostAcrossPieces_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<qsizetype>("most");
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::newRow("one piece, all of it") << QList<QByteArray>{"abcd"} << qsizetype(4) << QList<QByteArray>{"abcd"};
        QTest::newRow("one piece, in parts") << QList<QByteArray>{"abcde"} << qsizetype(2)
                                             << QList<QByteArray>{"ab", "cd", "e"};
        QTest::newRow("many small pieces, one read") << QList<QByteArray>{"ab", "cd", "ef", "gh"} << qsizetype(8)
                                                     << QList<QByteArray>{"abcdefgh"};
        QTest::newRow("a read ends inside a piece") << QList<QByteArray>{"abc", "def", "ghi"} << qsizetype(4)
                                                    << QList<QByteArray>{"abcd", "efgh", "i"};
        QTest::newRow("a piece that is exactly a read") << QList<QByteArray>{"ab", "cdef", "g"} << qsizetype(2)
                                                        << QList<QByteArray>{"ab", "cd", "ef", "g"};
    }

    void takesUpToItsMostAcrossPieces()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(qsizetype, most);
        QFETCH(QList<QByteArray>, reads);
        ByteQueue queue;
        for (const QByteArray &piece : pieces)
            queue.append(piece);
        QList<QByteArray> taken;
        while (!queue.isEmpty())
            taken.append(queue.take(most));
        QCOMPARE(taken, reads);
        QCOMPARE(queue.take(most), QByteArray());
    }

    // Output handed on a slice at a time, from where a direct write left off.
    void handsOnFromWhereItWasLeft()
    {
        ByteQueue queue;
        queue.append("xxabc", 2);
        queue.append("defg");
        QByteArray handed;
        while (!queue.isEmpty()) {
            const QByteArrayView slice = queue.front(3);
            handed += slice.toByteArray() + '|';
            queue.drop(slice.size());
        }
        QCOMPARE(handed, QByteArray("abc|def|g|"));
        QCOMPARE(queue.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestByteQueue)
#include "tst_bytequeue.moc"
