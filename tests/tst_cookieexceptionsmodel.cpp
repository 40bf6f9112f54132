// SPDX-License-Identifier: GPL-3.0-or-later
#include "cookieexceptionsmodel.h"
#include "cookiejar.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

namespace {
// Allowed a1, blocked b1 and b2 (handed over unsorted), allowed for the session s1.
void fillExceptions(CookieJar& jar)
{
    jar.setAllowedCookies({QStringLiteral("a1.test")});
    jar.setBlockedCookies({QStringLiteral("b2.test"), QStringLiteral("b1.test")});
    jar.setAllowForSessionCookies({QStringLiteral("s1.test")});
}

// Each row as "host status".
QStringList rows(const QAbstractItemModel& model)
{
    // Reads column 0 for the host and column 1 for the status, in display role.
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result << model.data(model.index(row, 0)).toString() + QLatin1Char(' ')
                + model.data(model.index(row, 1)).toString();
    return result;
}

// The application font at 10 points, which the model's FontRole and the header size hints are
// compared against.
QFont expectedFont()
{
    QFont font = QGuiApplication::font();
    font.setPointSize(10);
    return font;
}

// Exposes createIndex() so that the tests can build indexes outside the rows, such as row 4 or row
// -1, which index() would not hand out.
class ProbedExceptionsModel : public CookieExceptionsModel
{
public:
    using CookieExceptionsModel::CookieExceptionsModel;
    QModelIndex at(int row, int column) const
    {
        return createIndex(row, column);
    }
};
} // namespace

class tst_CookieExceptionsModel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void values();
    void headers_data();
    void headers();
    void removeRows_data();
    void removeRows();
    void validParent();
    void withoutJar_data();
    void withoutJar();
    void removalKeepsNewerExceptions();
    void removalReachesCookieFile();
};

void tst_CookieExceptionsModel::init()
{
    // The jars of earlier test functions saved into the same profile.
    const QString file =
        QStandardPaths::writableLocation(QStandardPaths::DataLocation) + QStringLiteral("/cookies.ini");
    // Fails only when the file is there and cannot be removed.
    QVERIFY(!QFile::exists(file) || QFile::remove(file));
}

void tst_CookieExceptionsModel::values()
{
    CookieJar jar;
    fillExceptions(jar);
    ProbedExceptionsModel model(&jar);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    // One allowed host, two blocked ones and one allowed for the session.
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(model.columnCount(), 2);
    // Allowed hosts come first, then blocked, then those for the session; b1 comes before b2 even
    // though fillExceptions() hands them over as b2, b1.
    const QStringList expected {QStringLiteral("a1.test"), QStringLiteral("Allow"),
                                QStringLiteral("b1.test"), QStringLiteral("Block"),
                                QStringLiteral("b2.test"), QStringLiteral("Block"),
                                QStringLiteral("s1.test"), QStringLiteral("Allow For Session")};
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 2; ++column) {
            const QModelIndex index = model.index(row, column);
            // Display and edit role must both give a QString with the same text.
            for (int role : {int(Qt::DisplayRole), int(Qt::EditRole)}) {
                const QVariant value = model.data(index, role);
                QCOMPARE(value.userType(), int(QMetaType::QString));
                QCOMPARE(value.toString(), expected.at(row * 2 + column));
            }
            QCOMPARE(model.data(index, Qt::FontRole).value<QFont>(), expectedFont());
            QVERIFY(!model.data(index, Qt::ToolTipRole).isValid());
            // Rows can be removed through removeRows(), but no cell is editable.
            QVERIFY(!(model.flags(index) & Qt::ItemIsEditable));
        }
    }

    // Indexes past the last row or before the first give an invalid value for every role.
    for (const QModelIndex& index : {model.at(4, 0), model.at(4, 1), model.at(-1, 0)})
        for (int role : {Qt::DisplayRole, Qt::EditRole, Qt::FontRole, Qt::ToolTipRole})
            QVERIFY2(!model.data(index, role).isValid(),
                     qPrintable(QStringLiteral("row %1 role %2").arg(index.row()).arg(role)));
}

void tst_CookieExceptionsModel::headers_data()
{
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::addColumn<int>("section");
    QTest::addColumn<QVariant>("display");

    QTest::newRow("horizontal 0") << Qt::Horizontal << 0 << QVariant(QStringLiteral("Website"));
    QTest::newRow("horizontal 1") << Qt::Horizontal << 1 << QVariant(QStringLiteral("Status"));
    // A horizontal section past the two columns falls back to a number, section + 1, as the
    // vertical sections do.
    QTest::newRow("horizontal 2") << Qt::Horizontal << 2 << QVariant(3);
    for (int section = 0; section < 4; ++section)
        QTest::addRow("vertical %d", section) << Qt::Vertical << section << QVariant(section + 1);
}

void tst_CookieExceptionsModel::headers()
{
    QFETCH(Qt::Orientation, orientation);
    QFETCH(int, section);
    QFETCH(QVariant, display);

    CookieJar jar;
    fillExceptions(jar);
    CookieExceptionsModel model(&jar);

    const QVariant actual = model.headerData(section, orientation, Qt::DisplayRole);
    // The types are compared first, so that a string "3" does not pass for the number 3.
    QCOMPARE(actual.userType(), display.userType());
    QCOMPARE(actual, display);

    const QFontMetrics metrics(expectedFont());
    QVERIFY(metrics.height() > 0);
    const QVariant sizeHint = model.headerData(section, orientation, Qt::SizeHintRole);
    QCOMPARE(sizeHint.userType(), int(QMetaType::QSize));
    // Width is the display text's advance in the expected font and height is the line height plus
    // a third of it; for a height of 15 that is 15 + 15 / 3 = 20.
    QCOMPARE(sizeHint.toSize(),
             QSize(metrics.horizontalAdvance(display.toString()), metrics.height() + metrics.height() / 3));

    QVERIFY(!model.headerData(section, orientation, Qt::ToolTipRole).isValid());
}

void tst_CookieExceptionsModel::removeRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("removed");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<QStringList>("allowed");
    QTest::addColumn<QStringList>("blocked");
    QTest::addColumn<QStringList>("session");

    const QString a1 = QStringLiteral("a1.test");
    const QString b1 = QStringLiteral("b1.test");
    const QString b2 = QStringLiteral("b2.test");
    const QString s1 = QStringLiteral("s1.test");
    const QString a1Row = QStringLiteral("a1.test Allow");
    const QString b1Row = QStringLiteral("b1.test Block");
    const QString b2Row = QStringLiteral("b2.test Block");
    const QString s1Row = QStringLiteral("s1.test Allow For Session");

    // Rows 1 and 2 are b1 and b2, so the blocked list empties while a1 and s1 stay.
    QTest::newRow("both blocked") << 1 << 2 << true << QStringList {a1Row, s1Row} << QStringList {a1} << QStringList {}
                                  << QStringList {s1};
    QTest::newRow("session host") << 3 << 1 << true << QStringList {a1Row, b1Row, b2Row} << QStringList {a1}
                                  << QStringList {b1, b2} << QStringList {};
    // Rows 0 and 1 are a1 and b1; b2 keeps its row and its place in the blocked list.
    QTest::newRow("allowed and first blocked")
        << 0 << 2 << true << QStringList {b2Row, s1Row} << QStringList {} << QStringList {b2} << QStringList {s1};
    QTest::newRow("everything") << 0 << 4 << true << QStringList {} << QStringList {} << QStringList {}
                                << QStringList {};
    // A count running past the last row still succeeds: rows 2 and 3 (b2 and s1) go, and the model
    // reports true.
    QTest::newRow("running past the end")
        << 2 << 5 << true << QStringList {a1Row, b1Row} << QStringList {a1} << QStringList {b1} << QStringList {};
    // Row 4 equals the row count, so nothing is removed and no signal comes.
    QTest::newRow("beyond the end") << 4 << 1 << false << QStringList {a1Row, b1Row, b2Row, s1Row} << QStringList {a1}
                                    << QStringList {b1, b2} << QStringList {s1};
    // A count of 0 removes nothing and reports false.
    QTest::newRow("empty range") << 0 << 0 << false << QStringList {a1Row, b1Row, b2Row, s1Row} << QStringList {a1}
                                 << QStringList {b1, b2} << QStringList {s1};
}

void tst_CookieExceptionsModel::removeRows()
{
    QFETCH(int, row);
    QFETCH(int, count);
    QFETCH(bool, removed);
    QFETCH(QStringList, remaining);
    QFETCH(QStringList, allowed);
    QFETCH(QStringList, blocked);
    QFETCH(QStringList, session);

    CookieJar jar;
    fillExceptions(jar);
    CookieExceptionsModel model(&jar);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy rowsRemoved(&model, &QAbstractItemModel::rowsRemoved);

    QCOMPARE(model.removeRows(row, count), removed);
    // A successful removal emits rowsRemoved once for the whole range.
    QCOMPARE(rowsRemoved.count(), removed ? 1 : 0);
    QCOMPARE(rows(model), remaining);
    QCOMPARE(jar.allowedCookies(), allowed);
    QCOMPARE(jar.blockedCookies(), blocked);
    QCOMPARE(jar.allowForSessionCookies(), session);
}

void tst_CookieExceptionsModel::validParent()
{
    CookieJar jar;
    fillExceptions(jar);
    CookieExceptionsModel model(&jar);
    const QModelIndex parent = model.index(0, 0);
    // The table is flat: an item has no rows or columns under it.
    QCOMPARE(model.rowCount(parent), 0);
    QCOMPARE(model.columnCount(parent), 0);
    // The jar is changed after the model was built, so the test can see that a refused removal
    // leaves the jar's current list untouched.
    jar.setAllowedCookies({QStringLiteral("later.test")});
    QVERIFY(!model.removeRows(0, 1, parent));
    QCOMPARE(model.rowCount(), 4);
    QCOMPARE(jar.allowedCookies(), QStringList {QStringLiteral("later.test")});
}

void tst_CookieExceptionsModel::withoutJar_data()
{
    QTest::addColumn<bool>("jarDeleted");
    QTest::newRow("null jar") << false;
    QTest::newRow("jar deleted") << true;
}

void tst_CookieExceptionsModel::withoutJar()
{
    QFETCH(bool, jarDeleted);
    // One row has no jar at all; the other has a jar deleted while the model still points at it.
    CookieJar* jar = jarDeleted ? new CookieJar : nullptr;
    if (jar)
        fillExceptions(*jar);
    ProbedExceptionsModel model(jar);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QCOMPARE(model.rowCount(), jarDeleted ? 4 : 0);

    // Deleting the jar must empty the model, which then resets, and only when it had a jar.
    delete jar;
    // Attached views learn that the rows are gone.
    QCOMPARE(reset.count(), jarDeleted ? 1 : 0);
    QCOMPARE(model.rowCount(), 0);
    // Without a jar the model still has its two columns and answers header requests.
    QCOMPARE(model.columnCount(), 2);
    QVERIFY(!model.data(model.at(0, 0)).isValid());
    QVERIFY(!model.data(model.at(0, 0), Qt::FontRole).isValid());
    QVERIFY(!model.removeRows(0, 1));
    QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Status"));
}

void tst_CookieExceptionsModel::removalKeepsNewerExceptions()
{
    CookieJar jar;
    fillExceptions(jar);
    CookieExceptionsModel model(&jar);
    // late.test reaches the jar after the model was built, so the model does not show it.
    jar.setBlockedCookies(jar.blockedCookies() << QStringLiteral("late.test"));

    // Row 1 is b1; only b1 is taken from the jar's current blocked list, so late.test survives.
    QVERIFY(model.removeRows(1, 1));
    QCOMPARE(jar.blockedCookies(), (QStringList {QStringLiteral("b2.test"), QStringLiteral("late.test")}));
    QCOMPARE(jar.allowedCookies(), QStringList {QStringLiteral("a1.test")});
    QCOMPARE(jar.allowForSessionCookies(), QStringList {QStringLiteral("s1.test")});
    // The model still shows what it was built with.
    QCOMPARE(model.rowCount(), 3);
}

void tst_CookieExceptionsModel::removalReachesCookieFile()
{
    {
        // This jar's exceptions reach the cookie file by the time it is destroyed, as the next jar
        // reads four rows back.
        CookieJar jar;
        fillExceptions(jar);
    }
    {
        // Freshly loaded, so nothing is pending until the removal.
        CookieJar jar;
        CookieExceptionsModel model(&jar);
        QCOMPARE(model.rowCount(), 4);
        // Rows 1 and 2 are b1 and b2; the jar must write this removal to the file before this
        // block ends.
        QVERIFY(model.removeRows(1, 2));
    }
    // A fresh jar reads the file as the next run would, and finds only a1 and s1.
    CookieJar nextRun;
    QCOMPARE(rows(CookieExceptionsModel(&nextRun)),
             (QStringList {QStringLiteral("a1.test Allow"), QStringLiteral("s1.test Allow For Session")}));
}

QTEST_MAIN(tst_CookieExceptionsModel)
#include "tst_cookieexceptionsmodel.moc"
