// What the client makes of a server's stream must not depend on how the
// stream is cut, nor differ from libtelnet reading it alone: the client
// takes data out of the stream itself and hands libtelnet only commands.
#include "rfc2217client.h"

#include <libtelnet.h>

#include <QRandomGenerator>
#include <QTest>

namespace {

constexpr char IAC = char(0xFF);

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray made;
    for (int value : values)
        made += char(value);
    return made;
}

// What the client makes of a stream cut into pieces.
struct Reading
{
    QByteArray data;
    QByteArray answers;
    bool broken = false;
    bool operator==(const Reading &) const = default;
};

Reading readInPieces(const QByteArray &stream, const QList<qsizetype> &cuts)
{
    Rfc2217Client client;
    client.start();
    client.takeOutgoing();
    Reading reading;
    qsizetype from = 0;
    for (qsizetype cut : cuts + QList<qsizetype>{stream.size()}) {
        client.receive(stream.constData() + from, cut - from);
        reading.data += client.takeData();
        reading.answers += client.takeOutgoing();
        from = cut;
    }
    reading.broken = client.protocolError().has_value();
    return reading;
}

// libtelnet alone on the whole stream: its data, up to the first rule
// broken beyond recovery, as the client counts them.
Reading libtelnetAlone(const QByteArray &stream)
{
    const auto handle = [](telnet_t *, telnet_event_t *event, void *self) {
        auto &reading = *static_cast<Reading *>(self);
        if (reading.broken)
            return;
        if (event->type == TELNET_EV_DATA)
            reading.data.append(event->data.buffer, qsizetype(event->data.size));
        reading.broken = event->type == TELNET_EV_ERROR
                         || (event->type == TELNET_EV_COMPRESS && event->compress.state)
                         || (event->type == TELNET_EV_WARNING
                             && qstrcmp(event->error.msg, "subnegotiation buffer size limit reached") == 0);
    };
    Reading reading;
    telnet_t *telnet = telnet_init(nullptr, handle, TELNET_FLAG_PROXY, &reading);
    telnet_recv(telnet, stream.constData(), size_t(stream.size()));
    telnet_free(telnet);
    return reading;
}

// A stream as a server sends it: data with 0xFF doubled, between commands of
// every shape: a bare command, a negotiation, and RFC 2217 answers with 0xFF
// doubled inside them.
QByteArray serverStream(QRandomGenerator &random)
{
    QByteArray stream;
    for (int part = 0; part < 40; ++part) {
        switch (random.bounded(6)) {
        case 0:
            stream += QByteArray(random.bounded(1, 9), IAC).replace("\xff", "\xff\xff");
            break;
        case 1:
            stream += QByteArray("\xff\xf1"); // NOP
            break;
        case 2:
            stream += bytes({0xFF, random.bounded(2) ? 0xFB : 0xFD, random.bounded(3) == 0 ? 44 : random.bounded(256)});
            break;
        case 3:
            stream += bytes({0xFF, 0xFA, 44, 105}) + QByteArray(random.bounded(4), IAC).replace("\xff", "\xff\xff")
                      + bytes({0xFF, 0xF0});
            break;
        default:
            for (int i = random.bounded(1, 30); i > 0; --i) {
                const char byte = char(random.bounded(256));
                stream += byte == IAC ? QByteArray("\xff\xff") : QByteArray(1, byte);
            }
        }
    }
    return stream;
}

} // namespace

class TestRfc2217Client : public QObject
{
    Q_OBJECT

private slots:
    void readingDoesNotDependOnTheCuts_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::newRow("0xFF only") << QByteArray(64, IAC);
        QTest::newRow("data around a negotiation") << QByteArray("ab\xff\xff\xff\xfb\x03" "cd\xff\xff");
        QTest::newRow("an answer with 0xFF inside") << QByteArrayLiteral("x\xff\xfa\x2c\x65\xff\xff\x00\x25\x80\xff\xf0y");
        QTest::newRow("a command inside a subnegotiation") << QByteArray("ok\xff\xfa\x2c\x01\xff\xf1more data");
        QTest::newRow("a negotiation inside a subnegotiation") << QByteArray("ok\xff\xfa\x2c\x01\xff\xfb\x03more data");
        QTest::newRow("compression never agreed") << QByteArray("ok\xff\xfa\x56\xff\xf0\x78\x9c");
        QTest::newRow("a command at the very end") << QByteArray("end\xff");
    }

    // Each stream, cut at every place, and byte by byte.
    void readingDoesNotDependOnTheCuts()
    {
        QFETCH(QByteArray, stream);
        const Reading whole = readInPieces(stream, {});
        for (qsizetype cut = 1; cut < stream.size(); ++cut)
            QCOMPARE(readInPieces(stream, {cut}), whole);
        QList<qsizetype> everyByte;
        for (qsizetype cut = 1; cut < stream.size(); ++cut)
            everyByte.append(cut);
        QCOMPARE(readInPieces(stream, everyByte), whole);
    }

    // libtelnet would inflate what follows, unasked.
    void compressionEndsTheStream()
    {
        const Reading compressed = readInPieces("ok\xff\xfa\x56\xff\xf0\x78\x9c", {});
        QVERIFY(compressed.broken);
        QCOMPARE(compressed.data, QByteArray("ok"));
    }

    // Streams made at random, well formed and not, each cut at random,
    // against libtelnet alone.
    void dataIsWhatLibtelnetReads()
    {
        QRandomGenerator random(2217);
        for (int trial = 0; trial < 1000; ++trial) {
            QByteArray stream = serverStream(random);
            if (trial % 2) // garbage, dense with commands
                for (char &byte : stream)
                    if (random.bounded(8) == 0)
                        byte = char(random.bounded(0xF0, 0x100));
            QList<qsizetype> cuts;
            for (qsizetype at = random.bounded(1, 8); at < stream.size(); at += random.bounded(1, 16))
                cuts.append(at);
            const Reading reading = readInPieces(stream, cuts);
            const Reading alone = libtelnetAlone(stream);
            QCOMPARE(reading.data, alone.data);
            QCOMPARE(reading.broken, alone.broken);
            QCOMPARE(reading, readInPieces(stream, {}));
        }
    }
};

QTEST_GUILESS_MAIN(TestRfc2217Client)
#include "tst_rfc2217client.moc"
