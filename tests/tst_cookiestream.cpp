// SPDX-License-Identifier: GPL-3.0-or-later
#include "cookiestream.h"

#include "support/forgedcookiestream.h"
#include "support/warningcollector.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

// Serialises with QDataStream's own list operator for QNetworkCookie, with the stream's default
// version.
QByteArray write(const QList<QNetworkCookie>& list)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << list;
    return bytes;
}

// Reads into a list that already holds one cookie, so a test sees whether the operator replaces
// the list's content or appends to it.
QList<QNetworkCookie> read(const QByteArray& bytes)
{
    QDataStream stream(bytes);
    // No expected list in these tests contains this cookie, so it must never survive a read, not
    // even when the stream is empty or cut.
    QList<QNetworkCookie> list {QNetworkCookie("stale", "1")};
    stream >> list;
    return list;
}

// Compares cookies through their full raw form, which carries name, value, domain, path, expiry
// and flags, and gives printable lists when a comparison fails.
QList<QByteArray> rawForms(const QList<QNetworkCookie>& list)
{
    QList<QByteArray> forms;
    for (const QNetworkCookie& cookie : list)
        forms.append(cookie.toRawForm(QNetworkCookie::Full));
    return forms;
}

// Three cookies that vary in every attribute of the raw form: secure and HTTP-only with a domain
// cookie, one with a host and path, and a session cookie whose value is not ASCII.
QList<QNetworkCookie> sampleCookies()
{
    QNetworkCookie login("session", "c2VjcmV0");
    login.setDomain(".example.com");
    login.setPath("/");
    login.setExpirationDate(QDateTime(QDate(2031, 5, 6), QTime(7, 8, 9), Qt::UTC));
    login.setSecure(true);
    login.setHttpOnly(true);
    QNetworkCookie visit("visit", "3");
    visit.setDomain("game.example.com");
    visit.setPath("/play");
    visit.setExpirationDate(QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC));
    QNetworkCookie sessionOnly("tab", "ünïcode");
    sessionOnly.setDomain("example.com");
    return {login, visit, sessionOnly};
}

} // namespace

class TestCookieStream : public QObject
{
    Q_OBJECT

private slots:
    void writesTheExactBytes_data();
    void writesTheExactBytes();
    void roundTripKeepsOrder();
    void roundTripThroughSettingsFile();
    void readsOddStreams_data();
    void readsOddStreams();
    void zeroCountReadsNothingMore();
    void survivesTruncation();
    void survivesBitFlipsAndRandomBytes();
};

// The stream is an 8-byte header of version and count, then for each cookie a 4-byte big-endian
// length followed by its raw form.
void TestCookieStream::writesTheExactBytes_data()
{
    QTest::addColumn<QList<QNetworkCookie>>("list");
    QTest::addColumn<QByteArray>("bytes");

    // An empty list is the header alone, with a count of zero.
    QTest::newRow("empty list") << QList<QNetworkCookie>() << QByteArray::fromHex("0000001700000000");
    // One entry of length 3 holding "a=1", the raw form of a cookie with no other attributes.
    QTest::newRow("one cookie") << QList<QNetworkCookie> {QNetworkCookie("a", "1")}
                                << QByteArray::fromHex("00000017000000010000000361") + "=1";

    const QNetworkCookie full = sampleCookies().first();
    const QByteArray raw = full.toRawForm(QNetworkCookie::Full);
    QVERIFY(raw.contains("secure") && raw.contains("expires=") && raw.contains("domain=.example.com"));
    // The length field is built from the raw form's size in big-endian order rather than written
    // out, since the raw form's length depends on how the expiry is formatted.
    QByteArray length(4, '\0');
    qToBigEndian(quint32(raw.size()), length.data());
    QTest::newRow("one cookie in full raw form")
        << QList<QNetworkCookie> {full} << QByteArray::fromHex("0000001700000001") + length + raw;
}

// Checks both directions: writing gives exactly these bytes, and reading them back gives the same
// cookies.
void TestCookieStream::writesTheExactBytes()
{
    QFETCH(QList<QNetworkCookie>, list);
    QFETCH(QByteArray, bytes);
    QCOMPARE(write(list).toHex(), bytes.toHex());
    QCOMPARE(rawForms(read(bytes)), rawForms(list));
}

void TestCookieStream::roundTripKeepsOrder()
{
    const QList<QNetworkCookie> cookies = sampleCookies();
    WarningCollector collector;
    const QList<QNetworkCookie> back = read(write(cookies));
    QCOMPARE(rawForms(back), rawForms(cookies));
    // The last cookie has no expiry and must come back as a session cookie, not with some default
    // date.
    QVERIFY(back.last().isSessionCookie());
    QCOMPARE(collector.warnings(), QStringList());
}

// cookies.ini holds the list as a variant of the registered type; the stream is its payload.
void TestCookieStream::roundTripThroughSettingsFile()
{
    // Registers the stream operators under the type's name, so QSettings can write and read the
    // list as a variant.
    qRegisterMetaTypeStreamOperators<QList<QNetworkCookie>>("QList<QNetworkCookie>");
    const QList<QNetworkCookie> cookies = sampleCookies();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        QSettings settings(dir.filePath("written.ini"), QSettings::IniFormat);
        settings.setValue("cookies", QVariant::fromValue(cookies));
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }
    QFile file(dir.filePath("written.ini"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // QSettings stores a custom variant in the INI file as an @Variant( block, and the type name
    // is written inside it.
    QVERIFY2(text.startsWith("[General]\ncookies=\"@Variant(") && text.contains("QList<QNetworkCookie>"), text);

    // The variant's payload is exactly the cookie list stream.
    QByteArray variantBytes;
    QDataStream variantStream(&variantBytes, QIODevice::WriteOnly);
    // QSettings streams its @Variant values with the Qt 4.0 data stream version, so the test
    // matches it to get the same bytes.
    variantStream.setVersion(QDataStream::Qt_4_0);
    variantStream << QVariant::fromValue(cookies);
    // The variant's bytes are type information followed by the list, so the list stream must end
    // them exactly.
    QVERIFY(variantBytes.endsWith(write(cookies)));

    // A different path, so the settings cache cannot answer from memory.
    QVERIFY(QFile::copy(dir.filePath("written.ini"), dir.filePath("copy.ini")));
    QSettings copy(dir.filePath("copy.ini"), QSettings::IniFormat);
    const QVariant value = copy.value("cookies");
    // Read back from a new file, the value must still be the registered list type, not a byte
    // array.
    QCOMPARE(value.userType(), qMetaTypeId<QList<QNetworkCookie>>());
    QCOMPARE(rawForms(value.value<QList<QNetworkCookie>>()), rawForms(cookies));
}

// Each row is a forged stream, the cookies it must give, the warnings it must log and whether the
// read counts as whole.
void TestCookieStream::readsOddStreams_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QByteArray>>("cookies");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<bool>("whole");

    const QList<QByteArray> two {"a=1", "b=2"};
    // Two entries with the count matching them read as a whole stream with no warning.
    QTest::newRow("whole") << forgeCookieStream(23, 2, two) << two << QStringList() << true;
    // A version on either side of the accepted one gives nothing, and no warning, but counts as a
    // partial read.
    QTest::newRow("version 22") << forgeCookieStream(22, 2, two) << QList<QByteArray>() << QStringList() << false;
    QTest::newRow("version 24") << forgeCookieStream(24, 2, two) << QList<QByteArray>() << QStringList() << false;
    // Three bytes cannot hold the version, and a version with no count after it gives an empty
    // list.
    QTest::newRow("shorter than a version")
        << QByteArray::fromHex("000000") << QList<QByteArray>() << QStringList() << false;
    QTest::newRow("no count") << QByteArray::fromHex("00000017") << QList<QByteArray>() << QStringList() << false;
    // The count promises three entries but the stream ends after two: those two are kept and the
    // read counts as partial.
    QTest::newRow("count 3 with 2 entries") << forgeCookieStream(23, 3, two) << two << QStringList() << false;
    // A count of one reads one entry and stops, leaving "b=2" unread; the unused bytes still make
    // the read partial.
    QTest::newRow("count 1 with 2 entries")
        << forgeCookieStream(23, 1, two) << QList<QByteArray> {"a=1"} << QStringList() << false;
    // A count of zero reads no entry; the bytes after the header make the read partial.
    QTest::newRow("count 0 with an entry")
        << forgeCookieStream(23, 0, {"a=1"}) << QList<QByteArray>() << QStringList() << false;
    // One entry is one cookie: a line feed in an earlier version's path made a second one of anything.
    QTest::newRow("two cookie lines in one entry")
        << forgeCookieStream(23, 3, {"a=1", "b=2; path=/x\nplanted=1; domain=.example.com", "c=3"})
        << QList<QByteArray> {"a=1", "c=3"}
        << QStringList {"CookieJar: Unable to parse saved cookie: \"b=2; path=/x\\nplanted=1; domain=.example.com\""}
        << false;
    // One entry is one cookie's raw form: a "; domain=" in an earlier version's path moved it to another site.
    const QByteArray moved = "image=1; domain=ads.evil.test; path=/x; domain=www.example.com; path=/; a=/";
    QTest::newRow("entry that is not its cookie's raw form")
        << forgeCookieStream(23, 3, {"a=1", moved, "c=3"}) << QList<QByteArray> {"a=1", "c=3"}
        << QStringList {"CookieJar: Unable to parse saved cookie: \"" + QString::fromLatin1(moved) + "\""} << false;
    // An empty entry gives no cookie and no warning, and the read still counts as whole.
    QTest::newRow("empty entry is skipped silently")
        << forgeCookieStream(23, 3, {"a=1", "", "b=2"}) << two << QStringList() << true;
    QTest::newRow("damaged entry warns and reading goes on")
        << forgeCookieStream(23, 3, {"a=1", "garbage\x01", "b=2"}) << two
        << QStringList {"CookieJar: Unable to parse saved cookie: \"garbage\\x01\""} << false;
    // The second entry claims a length far past the bytes left; it is dropped with no warning and
    // only the first cookie is kept.
    QTest::newRow("entry longer than the stream")
        << forgeCookieStream(23, 2, {"a=1"}) + QByteArray::fromHex("7fffffff") + "b=2" << QList<QByteArray> {"a=1"}
        << QStringList() << false;
    // The count cannot be met; reading goes on while entries last and stops at the stream's end
    // with the two cookies.
    QTest::newRow("count beyond any memory")
        << forgeCookieStream(23, 0xffffffffu, two) << two << QStringList() << false;
}

// A read that lost anything says so through the count of partial reads.
void TestCookieStream::readsOddStreams()
{
    // The collector catches warnings logged while it lives; the difference in
    // partialCookieListReads isolates this read's own count.
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QByteArray>, cookies);
    QFETCH(QStringList, warnings);
    QFETCH(bool, whole);

    WarningCollector collector;
    const quint32 partialReads = partialCookieListReads();
    const QList<QNetworkCookie> list = read(bytes);
    QCOMPARE(collector.warnings(), warnings);
    QCOMPARE(rawForms(list), cookies);
    // A whole read leaves the counter as it was, any loss raises it by one.
    QCOMPARE(partialCookieListReads() - partialReads, whole ? 0u : 1u);
}

// Reads from a device instead of a byte array, so the position afterwards shows how much was
// consumed.
void TestCookieStream::zeroCountReadsNothingMore()
{
    QByteArray bytes = forgeCookieStream(23, 0, {"a=1"});
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QDataStream stream(&buffer);
    QList<QNetworkCookie> list;
    stream >> list;
    QVERIFY(list.isEmpty());
    // Only the 8-byte header is consumed; the entry after it stays in the device for whatever
    // reads next.
    QCOMPARE(buffer.pos(), qint64(8));
}

// Cut anywhere, the stream gives exactly the entries that are whole before the cut, and tells
// that it was cut.
void TestCookieStream::survivesTruncation()
{
    // Reads every prefix of a valid stream, from zero bytes to all of it.
    const QList<QNetworkCookie> cookies = sampleCookies();
    const QByteArray bytes = write(cookies);
    QList<int> entryEnds;
    // The first entry starts after the 8-byte header; each entry then adds 4 bytes of length plus
    // its raw form, so entryEnds holds the offset where each entry ends.
    int end = 8;
    for (const QByteArray& raw : rawForms(cookies)) {
        end += 4 + raw.size();
        entryEnds.append(end);
    }
    QCOMPARE(end, bytes.size());

    WarningCollector collector;
    const quint32 partialReads = partialCookieListReads();
    // The loop runs bytes.size() + 1 times, and only the last pass, with all bytes, is whole.
    for (int length = 0; length <= bytes.size(); ++length) {
        // Counts the entries that end at or before the cut: a cut in the middle of the second
        // entry gives 1.
        const int whole = std::count_if(entryEnds.cbegin(), entryEnds.cend(), [length](int e) { return e <= length; });
        const QList<QNetworkCookie> list = read(bytes.left(length));
        QVERIFY2(rawForms(list) == rawForms(cookies.mid(0, whole)), qPrintable(QString::number(length)));
    }
    // Every prefix shorter than the stream is one partial read, which adds up to exactly
    // bytes.size().
    QCOMPARE(partialCookieListReads() - partialReads, quint32(bytes.size()));
    QCOMPARE(collector.warnings(), QStringList());
}

// Mostly for the sanitizer build: damaged input must never read out of bounds or hang.
void TestCookieStream::survivesBitFlipsAndRandomBytes()
{
    const QByteArray valid = write(sampleCookies());
    // A fixed seed makes every run flip the same bits, so a failure can be repeated.
    QRandomGenerator random(20240523);
    WarningCollector collector;

    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = valid;
        // One to four bit flips a round, at positions anywhere in the stream, header and length
        // fields included.
        const int flips = 1 + random.bounded(4);
        for (int i = 0; i < flips; ++i) {
            const int bit = random.bounded(bytes.size() * 8);
            bytes[bit / 8] = char(bytes.at(bit / 8) ^ (1 << (bit % 8)));
        }
        const QList<QNetworkCookie> list = read(bytes);
        // Each entry needs at least its 4-byte length, so a read that gives more cookies than
        // there are bytes could not come from these bytes.
        QVERIFY(list.size() <= bytes.size());
    }

    for (int round = 0; round < 3000; ++round) {
        // Random streams of 0 to 299 bytes, most of which fail at the version check unless the
        // header is added below.
        QByteArray bytes(random.bounded(300), '\0');
        for (char& byte : bytes)
            byte = char(random.bounded(256));
        // Half of them get past the version check.
        if (round % 2 == 0)
            bytes.prepend(QByteArray::fromHex("00000017"));
        const QList<QNetworkCookie> list = read(bytes);
        QVERIFY(list.size() <= bytes.size());
    }
}

// No widgets are created here, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestCookieStream)
#include "tst_cookiestream.moc"
