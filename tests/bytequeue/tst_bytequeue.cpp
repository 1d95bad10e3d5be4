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

    // A byte costs about the same however it came: a byte at a time, as a
    // slow line gives them, or in pieces read into far more room than they
    // fill; and the front piece stays where it is while bytes join behind it.
    void aByteCostsTheSameHoweverItCame_data()
    {
        QTest::addColumn<qsizetype>("pieceSize");
        QTest::addColumn<qsizetype>("room");
        QTest::newRow("a byte at a time") << qsizetype(1) << qsizetype(1);
        QTest::newRow("100 bytes at a time") << qsizetype(100) << qsizetype(100);
        QTest::newRow("16 KiB in 64 KiB of room") << qsizetype(16 << 10) << qsizetype(64 << 10);
    }
    void aByteCostsTheSameHoweverItCame()
    {
        QFETCH(qsizetype, pieceSize);
        QFETCH(qsizetype, room);
        constexpr qsizetype total = 1 << 20;
        ByteQueue queue;
        queue.append(QByteArray("front"));
        const char *front = queue.front(5).data();
        QByteArray sent;
        for (qsizetype at = 0; at < total; at += pieceSize) {
            QByteArray piece;
            piece.reserve(room);
            for (qsizetype i = 0; i < pieceSize; ++i)
                piece.append(char((at + i) % 251));
            sent += piece;
            queue.append(piece);
        }
        QCOMPARE(queue.front(5).data(), front);
        // At most one piece for each 4 KiB, and the pieces hold their bytes
        // in little more room than they fill.
        QVERIFY2(queue.pieces() <= total / (4 << 10) + 2, QByteArray::number(queue.pieces()));
        QCOMPARE(queue.take(5), QByteArray("front"));
        QCOMPARE(queue.take(sent.size()), sent);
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
