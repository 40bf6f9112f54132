// SPDX-License-Identifier: GPL-3.0-or-later
#include "cookiemodel.h"

#include "cookiejar.h"
#include "support/clockedsaver.h"

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QNetworkCookie>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <climits>

namespace {
const QUrl siteUrl(QStringLiteral("https://www.example.com/"));

// With the default, invalid expiration date the cookie stays a session cookie; this is how
// threeCookies builds its first row, whose expires column then reads as a null QDateTime.
QNetworkCookie makeCookie(const QByteArray& name, const QByteArray& value, const QDateTime& expires = QDateTime())
{
    QNetworkCookie cookie(name, value);
    cookie.setExpirationDate(expires);
    return cookie;
}

// Four persistent cookies a, b, c, d, in this order.
QList<QNetworkCookie> fourCookies()
{
    // The same expiry far in the future keeps all four cookies persistent and unexpired, so a save
    // never purges them.
    const QDateTime expires(QDate(2095, 6, 1), QTime(12, 0), Qt::UTC);
    return {makeCookie("a", "1", expires), makeCookie("b", "2", expires), makeCookie("c", "3", expires),
            makeCookie("d", "4", expires)};
}

// One at a time, so that the jar keeps them in the order given.
void fill(CookieJar& jar, const QList<QNetworkCookie>& cookies)
{
    // QVERIFY returns from this helper only, but the failure still marks the calling test function
    // as failed.
    for (const QNetworkCookie& cookie : cookies)
        QVERIFY(jar.setCookiesFromUrl({cookie}, siteUrl));
}

// Reads column 1, the name column, of every top-level row, so a whole table compares as one list
// such as {"a", "d"}.
QByteArrayList names(const QAbstractItemModel& model)
{
    QByteArrayList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result << model.data(model.index(row, 1)).toByteArray();
    return result;
}

// The font the model is expected to give under Qt::FontRole: the application font at 10 points,
// while the size hints in headers are measured with its metrics.
QFont expectedFont()
{
    QFont font = QGuiApplication::font();
    font.setPointSize(10);
    return font;
}

// A jar whose saver runs on the test's clock.
class ClockedJar : public CookieJar
{
public:
    // The saver is a child of the jar and is handed over before any cookie is set, so every change
    // this jar makes is timed by the test's clock.
    ClockedJar()
        : saver(new ClockedSaver(this))
    {
        setSaver(saver);
    }

    // Past the acceptance rules, which take an expired cookie as an order to delete.
    void addExpiredCookie(const QByteArray& name)
    {
        // setAllCookies replaces the whole list without the checks of setCookiesFromUrl, so a
        // cookie that expired a day ago stays in the jar until a save purges it.
        setAllCookies(allCookies() << makeCookie(name, "0", QDateTime::currentDateTimeUtc().addDays(-1)));
    }

    // Kept so that a test can set the saver's clock, as removalWhileASaveIsDue does with its now
    // field.
    ClockedSaver* saver;
};

// Reaches indexes that a view could still hold after the table shrank.
class ProbedCookieModel : public CookieModel
{
public:
    using CookieModel::CookieModel;
    // createIndex checks no bounds, so rows such as 3 or -1 give an index that the model's own
    // index() would refuse; outsideTheTable and withoutJar feed these to data().
    QModelIndex at(int row, int column) const
    {
        return createIndex(row, column);
    }
};
} // namespace

class tst_CookieModel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void headers_data();
    void headers();
    void values_data();
    void values();
    void outsideTheTable();
    void removeRows_data();
    void removeRows();
    void removalWhileASaveIsDue();
    void followsTheJar();
    void withoutJar_data();
    void withoutJar();
    void removalReachesCookieFile();

private:
    QList<QNetworkCookie> threeCookies() const;
};

// Runs before each test function, so every function starts without a saved cookie file and a new
// CookieJar starts empty.
void tst_CookieModel::init()
{
    // The jars of earlier test functions saved into the same profile.
    const QString file =
        QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QStringLiteral("/cookies.ini");
    // Passes both when no file is left and when the leftover file could be removed.
    QVERIFY(!QFile::exists(file) || QFile::remove(file));
}

// Six named horizontal sections, one section past them, and 1-based row numbers for the three rows
// of the vertical header.
void tst_CookieModel::headers_data()
{
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::addColumn<int>("section");
    QTest::addColumn<QVariant>("display");

    const QStringList texts {QStringLiteral("Website"), QStringLiteral("Name"),    QStringLiteral("Path"),
                             QStringLiteral("Secure"),  QStringLiteral("Expires"), QStringLiteral("Contents")};
    for (int section = 0; section < texts.size(); ++section)
        QTest::addRow("horizontal %d", section) << Qt::Horizontal << section << QVariant(texts.at(section));
    // Section 6 lies past the last column, so it has no display text; its size hint is then
    // measured for an empty string.
    QTest::newRow("horizontal 6") << Qt::Horizontal << 6 << QVariant();
    // Vertical headers give the row number as an int, one more than the section: section 0 shows
    // 1.
    QTest::newRow("vertical 0") << Qt::Vertical << 0 << QVariant(1);
    QTest::newRow("vertical 1") << Qt::Vertical << 1 << QVariant(2);
    QTest::newRow("vertical 2") << Qt::Vertical << 2 << QVariant(3);
}

void tst_CookieModel::headers()
{
    QFETCH(Qt::Orientation, orientation);
    QFETCH(int, section);
    QFETCH(QVariant, display);

    CookieJar jar;
    fill(jar, threeCookies());
    CookieModel model(&jar);

    const QVariant actual = model.headerData(section, orientation, Qt::DisplayRole);
    // Comparing the types first tells an int 1 apart from the string "1", which a plain QVariant
    // comparison could take as equal.
    QCOMPARE(actual.userType(), display.userType());
    QCOMPARE(actual, display);

    const QFontMetrics metrics(expectedFont());
    QVERIFY(metrics.height() > 0);
    const QVariant sizeHint = model.headerData(section, orientation, Qt::SizeHintRole);
    QCOMPARE(sizeHint.userType(), int(QMetaType::QSize));
    // Width is the advance of the display text, height the font height plus a third of it, rounded
    // down by integer division: a height of 15 gives 15 + 5 = 20. For section 6 the text is empty,
    // so the width is 0.
    QCOMPARE(sizeHint.toSize(),
             QSize(metrics.horizontalAdvance(display.toString()), metrics.height() + metrics.height() / 3));

    // Only display and size hint are answered for headers; tool tip and font give invalid
    // variants.
    QVERIFY(!model.headerData(section, orientation, Qt::ToolTipRole).isValid());
    QVERIFY(!model.headerData(section, orientation, Qt::FontRole).isValid());
}

// Three rows that differ in each column: the first has no domain, path or expiry; the second is
// secure with its own path; the third has only a domain and an expiry.
QList<QNetworkCookie> tst_CookieModel::threeCookies() const
{
    QNetworkCookie session = makeCookie("sid", "abc");
    QNetworkCookie secure = makeCookie("token", "x y", QDateTime(QDate(2090, 1, 2), QTime(3, 4, 5), Qt::UTC));
    secure.setDomain(QStringLiteral(".example.com"));
    secure.setPath(QStringLiteral("/game"));
    secure.setSecure(true);
    QNetworkCookie plain = makeCookie("lang", "en", QDateTime(QDate(2091, 7, 8), QTime(9, 10, 11), Qt::UTC));
    plain.setDomain(QStringLiteral(".example.com"));
    return {session, secure, plain};
}

// Each row names a column, the variant type the model must give for it and the values of the three
// rows in the order the cookies were set.
void tst_CookieModel::values_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariantList>("expected");

    const QString host = QStringLiteral("www.example.com");
    const QString domain = QStringLiteral(".example.com");
    QTest::newRow("website") << 0 << int(QMetaType::QString) << QVariantList {host, domain, domain};
    QTest::newRow("name") << 1 << int(QMetaType::QByteArray)
                          << QVariantList {QByteArray("sid"), QByteArray("token"), QByteArray("lang")};
    QTest::newRow("path") << 2 << int(QMetaType::QString)
                          << QVariantList {QStringLiteral("/"), QStringLiteral("/game"), QStringLiteral("/")};
    QTest::newRow("secure") << 3 << int(QMetaType::Bool) << QVariantList {false, true, false};
    QTest::newRow("expires") << 4 << int(QMetaType::QDateTime)
                             << QVariantList {QDateTime(), QDateTime(QDate(2090, 1, 2), QTime(3, 4, 5), Qt::UTC),
                                              QDateTime(QDate(2091, 7, 8), QTime(9, 10, 11), Qt::UTC)};
    QTest::newRow("contents") << 5 << int(QMetaType::QByteArray)
                              << QVariantList {QByteArray("abc"), QByteArray("x y"), QByteArray("en")};
}

void tst_CookieModel::values()
{
    QFETCH(int, column);
    QFETCH(int, type);
    QFETCH(QVariantList, expected);

    CookieJar jar;
    fill(jar, threeCookies());
    CookieModel model(&jar);
    // Fatal mode aborts at the first breach of the item model rules, on top of the checks below.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.columnCount(), 6);

    for (int row = 0; row < expected.size(); ++row) {
        const QModelIndex index = model.index(row, column);
        // Display and edit roles must give the same typed value, not a formatted string.
        for (int role : {int(Qt::DisplayRole), int(Qt::EditRole)}) {
            const QVariant value = model.data(index, role);
            QCOMPARE(value.userType(), type);
            QCOMPARE(value, expected.at(row));
        }
        QCOMPARE(model.data(index, Qt::FontRole).value<QFont>(), expectedFont());
        QVERIFY(!model.data(index, Qt::ToolTipRole).isValid());
        // The table is read-only: no cell is flagged editable and setData refuses even an
        // edit-role call.
        QVERIFY(!(model.flags(index) & Qt::ItemIsEditable));
        QVERIFY(!model.setData(index, QVariant(), Qt::EditRole));
    }
    // The session cookie's expiry is a null date, not a zero time, while a persistent cookie gives
    // a valid date.
    QVERIFY(model.data(model.index(1, 4)).toDateTime().isValid());
    QVERIFY(model.data(model.index(0, 4)).toDateTime().isNull());
}

// Indexes below, past or inside the table must not reach the jar in a way that changes it.
void tst_CookieModel::outsideTheTable()
{
    CookieJar jar;
    fill(jar, threeCookies());
    ProbedCookieModel model(&jar);

    // Rows 3 and -1 lie outside the three rows; every role must then give an invalid variant
    // instead of reading past the list.
    for (const QModelIndex& index : {model.at(3, 0), model.at(3, 5), model.at(-1, 0)})
        for (int role : {Qt::DisplayRole, Qt::EditRole, Qt::FontRole, Qt::ToolTipRole})
            QVERIFY2(!model.data(index, role).isValid(),
                     qPrintable(QStringLiteral("row %1 role %2").arg(index.row()).arg(role)));

    // The table is flat: a valid index as parent has no rows or columns, and removing under it
    // fails.
    const QModelIndex parent = model.index(0, 0);
    QCOMPARE(model.rowCount(parent), 0);
    QCOMPARE(model.columnCount(parent), 0);
    QVERIFY(!model.removeRows(0, 1, parent));
    QCOMPARE(model.rowCount(), 3);
    // A new model over the same jar still sees three rows, so the refused removal left the jar
    // untouched.
    QCOMPARE(CookieModel(&jar).rowCount(), 3);
}

// Four cookies a to d; each row is a start row, a count, whether removeRows returns true and the
// names left.
void tst_CookieModel::removeRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QByteArrayList>("remaining");

    QTest::newRow("middle two") << 1 << 2 << true << QByteArrayList {"a", "d"};
    QTest::newRow("first") << 0 << 1 << true << QByteArrayList {"b", "c", "d"};
    QTest::newRow("last") << 3 << 1 << true << QByteArrayList {"a", "b", "c"};
    QTest::newRow("all") << 0 << 4 << true << QByteArrayList {};
    // The range is cut at the last row: rows 2 to 6 become rows 2 and 3, which removes c and d.
    QTest::newRow("running past the end") << 2 << 5 << true << QByteArrayList {"a", "b"};
    // The range is cut at the first row: rows -1 and 0 become row 0 alone, which removes a.
    QTest::newRow("starting before the first") << -1 << 2 << true << QByteArrayList {"b", "c", "d"};
    // Row plus count overflows int here; the removal must still stop at the last row and remove b,
    // c and d.
    QTest::newRow("largest count") << 1 << INT_MAX << true << QByteArrayList {"a"};
    // Starting at row 4 of four rows leaves nothing to remove, so the call fails and signals
    // nothing.
    QTest::newRow("beyond the end") << 4 << 1 << false << QByteArrayList {"a", "b", "c", "d"};
    // A zero count is a failure as well, not an empty success.
    QTest::newRow("empty range") << 1 << 0 << false << QByteArrayList {"a", "b", "c", "d"};
}

// Checks the return value, what the model and a new model over the jar show afterwards, and which
// signals fired.
void tst_CookieModel::removeRows()
{
    QFETCH(int, row);
    QFETCH(int, count);
    QFETCH(bool, removed);
    QFETCH(QByteArrayList, remaining);

    CookieJar jar;
    fill(jar, fourCookies());
    CookieModel model(&jar);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The spies tell a precise row removal from a reset; a successful removal must give one
    // rowsRemoved and no modelReset.
    QSignalSpy rowsRemoved(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy jarChanged(&jar, &CookieJar::cookiesChanged);

    QCOMPARE(model.removeRows(row, count), removed);
    QCOMPARE(names(model), remaining);
    // The jar itself lost them, not just this model's view of it.
    QCOMPARE(names(CookieModel(&jar)), remaining);
    QCOMPARE(rowsRemoved.count(), removed ? 1 : 0);
    QCOMPARE(reset.count(), 0);
    // A removal made through the model does not come back as the jar's cookiesChanged, so the
    // model is not reset over its own removal.
    QCOMPARE(jarChanged.count(), 0);
}

// A removal that triggers a save at once must finish its rowsRemoved before the reset caused by
// the save's purge.
void tst_CookieModel::removalWhileASaveIsDue()
{
    ClockedJar jar;
    fill(jar, fourCookies());
    // This fifth cookie, already expired, makes the purge during the save change the list.
    jar.addExpiredCookie("old");
    CookieModel model(&jar);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QStringList signalled;
    connect(&model, &QAbstractItemModel::rowsRemoved, [&signalled] { signalled << QStringLiteral("removed"); });
    connect(&model, &QAbstractItemModel::modelReset, [&signalled] { signalled << QStringLiteral("reset"); });

    // The first unsaved change is more than 15 s old, so the removal saves at once; the save
    // purges the expired cookie, which resets the model once the removal is over.
    jar.saver->now = 15001;
    // Removes row 1, cookie b; afterwards a, c and d remain and the expired cookie is gone as
    // well.
    QVERIFY(model.removeRows(1, 1));
    // The order shows that the purge's reset is not nested inside the removal's begin and end
    // signals.
    QCOMPARE(signalled, (QStringList {QStringLiteral("removed"), QStringLiteral("reset")}));
    QCOMPARE(names(model), (QByteArrayList {"a", "c", "d"}));

    // A new jar reads the profile file, so the save wrote the list without b and without the
    // purged cookie.
    CookieJar fromFile;
    QCOMPARE(names(CookieModel(&fromFile)), (QByteArrayList {"a", "c", "d"}));
}

// Every change made on the jar resets the model; changes made through the model do not.
void tst_CookieModel::followsTheJar()
{
    CookieJar jar;
    CookieModel model(&jar);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QCOMPARE(model.rowCount(), 0);

    fill(jar, fourCookies());
    // fill sets the four cookies one call at a time, so the count is one reset per call.
    QCOMPARE(reset.count(), 4);
    QCOMPARE(names(model), (QByteArrayList {"a", "b", "c", "d"}));

    QVERIFY(model.removeRows(0, 1));
    jar.clear();
    // The removal through the model added no reset; clearing the jar added exactly one, from 4 to
    // 5.
    QCOMPARE(reset.count(), 5);
    QCOMPARE(model.rowCount(), 0);
}

// A model built on a null jar and one whose jar is deleted under it must behave alike afterwards.
void tst_CookieModel::withoutJar_data()
{
    QTest::addColumn<bool>("jarDeleted");
    QTest::newRow("null jar") << false;
    QTest::newRow("jar deleted") << true;
}

void tst_CookieModel::withoutJar()
{
    QFETCH(bool, jarDeleted);
    // Only the second row creates a jar; the first passes nullptr straight to the model.
    CookieJar* jar = jarDeleted ? new CookieJar : nullptr;
    if (jar)
        fill(*jar, fourCookies());
    ProbedCookieModel model(jar);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // The deleted-jar row starts with the four cookies, the null-jar row with none.
    QCOMPARE(model.rowCount(), jarDeleted ? 4 : 0);

    delete jar;
    // Attached views learn that the rows are gone.
    QCOMPARE(reset.count(), jarDeleted ? 1 : 0);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 6);
    // Index (0, 0) comes from createIndex, since the model now has no rows; neither data nor font
    // is given for it.
    QVERIFY(!model.data(model.at(0, 0)).isValid());
    QVERIFY(!model.data(model.at(0, 0), Qt::FontRole).isValid());
    QVERIFY(!model.removeRows(0, 1));
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Website"));
}

// Runs three jars in turn over one profile file, as three starts of the program would.
void tst_CookieModel::removalReachesCookieFile()
{
    {
        // Destroying this jar leaves the four cookies in the file, since the next jar loads all
        // four.
        CookieJar jar;
        fill(jar, fourCookies());
    }
    {
        // Freshly loaded, so nothing is pending until the removal.
        CookieJar jar;
        CookieModel model(&jar);
        QCOMPARE(model.rowCount(), 4);
        QVERIFY(model.removeRows(1, 2));
    }
    // A third jar reads what the removal of b and c saved: a and d.
    CookieJar nextRun;
    CookieModel model(&nextRun);
    QCOMPARE(names(model), (QByteArrayList {"a", "d"}));
}

QTEST_MAIN(tst_CookieModel)
#include "tst_cookiemodel.moc"
