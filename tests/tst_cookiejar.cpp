// SPDX-License-Identifier: GPL-3.0-or-later
#include "cookiejar.h"

#include "autosaver.h"
#include "cookiemodel.h"
#include "cookiestream.h"
#include "support/filemode.h"
#include "support/filesizelimit.h"
#include "support/forgedcookiestream.h"
#include "support/preload.h"
#include "support/warningcollector.h"

#include <QAbstractEventDispatcher>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebSettings>
#include <QtTest>

#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

// Shows the cookies the jar holds, expired and session ones included.
class InspectableJar : public CookieJar
{
public:
    using CookieJar::CookieJar;
    using CookieJar::setAllCookies;

    // Gives the base jar's whole list rather than what cookiesForUrl would pick by address, so the
    // checks also see cookies the jar holds but never sends, such as forced-in foreign ones or
    // expired ones that wait for the purge at a save; the call before the return makes the jar
    // read its file first.
    QList<QNetworkCookie> allCookies() const
    {
        acceptPolicy(); // the lazy load
        return QNetworkCookieJar::allCookies();
    }

    // As a subclass may, past the jar's own bookkeeping.
    void setAllCookiesInTheBaseJar(const QList<QNetworkCookie>& cookies)
    {
        // Calls the base class's setter directly, past CookieJar's own, so cookies can be removed
        // without the jar's override running; the cases that use it then check that the jar's
        // per-site counts still follow what the base jar holds.
        QNetworkCookieJar::setAllCookies(cookies);
    }
};

const QUrl siteUrl(QStringLiteral("http://www.example.com/"));

// With expiresInSecs at zero the cookie keeps no expiry and is a session cookie; a negative number
// dates it in the past, so -day gives a cookie that expired a day ago, which the jar takes as a
// deletion.
QNetworkCookie makeCookie(const QByteArray& name, const QByteArray& value, qint64 expiresInSecs = 0)
{
    QNetworkCookie cookie(name, value);
    if (expiresInSecs != 0)
        cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addSecs(expiresInSecs));
    return cookie;
}

// Seconds in a day, 86400, from which the cases scale expiries such as 200 * day or -day.
constexpr qint64 day = 24 * 3600;

// Cookies "s<i>" of the sites ad<i>.example, as the jar stores them, to fill it in one step.
QList<QNetworkCookie> oneCookieSites(int from, int to)
{
    QList<QNetworkCookie> cookies;
    // Sites are numbered from `from` up to but not including `to`, each on a domain of its own, so
    // every cookie counts as a separate site against the per-site and total limits;
    // oneCookieSites(0, 2) gives s0 on .ad0.example and s1 on .ad1.example.
    for (int i = from; i < to; ++i) {
        QNetworkCookie cookie = makeCookie("s" + QByteArray::number(i), "1", day);
        cookie.setDomain(QStringLiteral(".ad%1.example").arg(i));
        // Domain and path are set here because setAllCookies takes cookies as given, with no
        // address to fill them from.
        cookie.setPath(QStringLiteral("/"));
        cookies.append(cookie);
    }
    return cookies;
}

// A login of the given number of cookies, as the operator's site sets it in one answer.
QList<QNetworkCookie> loginCookies(int count)
{
    // Only five names exist, so count runs from 1 to 5; the same count always gives the same names
    // in the same order, which lets callers build the expected list with names(loginCookies(n)).
    const QList<QByteArray> names {"login", "user", "csrf", "lang", "seen"};
    QList<QNetworkCookie> cookies;
    for (int i = 0; i < count; ++i)
        cookies.append(makeCookie(names.at(i), "secret", day));
    return cookies;
}

// A domain of the given length with a leading dot, of labels no longer than DNS allows.
QString longDomain(int bytes)
{
    QString domain = QStringLiteral("example");
    // Labels are prepended until the text plus its leading dot reaches the requested size; each
    // label takes at most 63 characters, the DNS limit, and the - 2 leaves room for the dot after
    // the label and for the leading dot. For 1024: fifteen labels of 63 bring "example" to 967
    // characters, one of 55 reaches 1023, and the leading dot makes 1024.
    while (domain.size() + 1 < bytes)
        domain.prepend(QString(qMin(63, bytes - int(domain.size()) - 2), QLatin1Char('x')) + QLatin1Char('.'));
    return QLatin1Char('.') + domain;
}

// The same in UTF-8 bytes, of labels of two-byte characters under a top-level domain whose names Qt
// shows in Unicode, so that the domain reads back as it is.
QString wideDomain(int bytes)
{
    QString domain = QStringLiteral("de");
    // Counts UTF-8 bytes, not characters: each é takes two bytes but one QString unit.
    int size = 3; // with the leading dot
    while (size < bytes) {
        // One byte of the room is kept for the dot that follows the new label.
        const int room = bytes - size - 1;
        // Thirty é make 60 bytes, under the 63-byte label limit; a shorter last label takes half
        // the room in é and pads an odd byte with one x. For 1024: sixteen labels of 61 bytes with
        // their dots bring size to 979, room is 44, so the last label is 22 é and size reaches
        // exactly 1024; for 1025 room is 45 and one x is added.
        const int wide = qMin(30, room / 2);
        const QString label = QString(wide, QChar(0xe9)) + QString(wide < 30 ? room - 2 * wide : 0, QLatin1Char('x'));
        domain.prepend(label + QLatin1Char('.'));
        // Advanced by the label's encoded length, so the loop ends on the exact byte count.
        size += label.toUtf8().size() + 1;
    }
    return QLatin1Char('.') + domain;
}

// Keeps the list's order, so comparisons of these names also check the order in which the jar
// holds its cookies.
QStringList names(const QList<QNetworkCookie>& cookies)
{
    QStringList list;
    for (const QNetworkCookie& cookie : cookies)
        list.append(QString::fromUtf8(cookie.name()));
    return list;
}

// Recomputed at each call, since useNewDataFolder changes XDG_DATA_HOME between calls and the
// writable location follows it.
QString cookieFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/cookies.ini");
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file reads as an empty array, so a check against expected content
    // also fails when the file is absent.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFileBytes(const QString& path, const QByteArray& bytes)
{
    // Creates the parent folders first, since a fresh data folder holds no application subfolder
    // yet.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Comparing the count written catches a short write.
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

// Mode 0644: readable by everyone, writable by the owner. Cases set it on files to see whether the
// jar narrows a file to the owner or keeps the mode it finds.
constexpr QFileDevice::Permissions everyoneReads =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;

// The text of a "cookies" value holding the given stream, as the settings writer stores a variant
// of the registered list type; every byte escaped, which its reader accepts.
QByteArray iniVariant(const QByteArray& stream)
{
    // Registers the stream operators of the list type so QVariant can stream it; without them no
    // variant of the list can be written.
    qRegisterMetaTypeStreamOperators<QList<QNetworkCookie>>("QList<QNetworkCookie>");
    QByteArray variant;
    QDataStream variantStream(&variant, QIODevice::WriteOnly);
    // A fixed stream version, so the header bytes do not depend on the default version of the Qt
    // in use.
    variantStream.setVersion(QDataStream::Qt_4_0);
    // An empty list of the registered type yields the variant's type header followed by the list's
    // own bytes; once those are cut, the given stream stands where the list's content would be.
    variantStream << QVariant::fromValue(QList<QNetworkCookie>());
    variant.chop(8); // the empty list's own stream
    variant += stream;

    QByteArray text = "@Variant(";
    // Each byte becomes a lowercase hex escape without padding, so a zero byte is written "\x0"
    // and 127 "\x7f"; the backslash of the next escape ends each one.
    for (const char byte : variant)
        text += "\\x" + QByteArray::number(quint8(byte), 16);
    return text + ')';
}

// save() is a private slot, so it is reached through the meta-object; the direct connection runs
// it before this returns, and the check fails if no such slot exists.
void save(CookieJar& jar)
{
    QVERIFY(QMetaObject::invokeMethod(&jar, "save", Qt::DirectConnection));
}

// A save counts as pending while the jar's AutoSaver child has a timer registered with the
// thread's event dispatcher; with no AutoSaver child the answer is false.
bool savePending(const CookieJar& jar)
{
    const auto* saver = jar.findChild<AutoSaver*>();
    // registeredTimers takes a non-const object, hence the cast; the saver itself is not changed.
    return saver && !QAbstractEventDispatcher::instance()->registeredTimers(const_cast<AutoSaver*>(saver)).isEmpty();
}

// Writes cookies.ini without the jar, as an earlier run would have left it.
void writeCookieFile(const QList<QNetworkCookie>& cookies, const QStringList& blocked = {},
                     const QStringList& allowed = {}, const QStringList& allowedForSession = {})
{
    // The same registration as in iniVariant, needed before QSettings can write the list as a
    // variant.
    qRegisterMetaTypeStreamOperators<QList<QNetworkCookie>>("QList<QNetworkCookie>");
    QList<QNetworkCookie> stored = cookies;
    for (QNetworkCookie& cookie : stored)
        cookie.normalize(siteUrl);
    // Written through QSettings rather than a jar, so the file stands as an earlier run would have
    // left it; the three exception lists are written every time, empty ones included.
    QSettings file(cookieFile(), QSettings::IniFormat);
    file.setValue("cookies", QVariant::fromValue(stored));
    file.setValue("Exceptions/block", blocked);
    file.setValue("Exceptions/allow", allowed);
    file.setValue("Exceptions/allowForSession", allowedForSession);
    // Synced and checked before returning, so a jar that later reads through its own QSettings
    // finds the values on disk.
    file.sync();
    QCOMPARE(file.status(), QSettings::NoError);
}

// Set in a child process: the steps that it takes on a jar, with the reads of one file failing.
const char jarStepsVariable[] = "ASHKARUN_JAR_STEPS";

// Runs in the child process: each comma-separated step acts on one jar, and an unknown step is
// skipped. "login" sets a day-long cookie from siteUrl and "save" writes pending changes now; the
// jar's destruction at the return then ends its session, so "login,save,login,save" makes two
// explicit saves before whatever the end writes.
int runJarSteps(const QByteArray& steps)
{
    CookieJar jar;
    for (const QByteArray& step : steps.split(',')) {
        if (step == "login")
            jar.setCookiesFromUrl({makeCookie("login", "fresh", day)}, siteUrl);
        else if (step == "accept")
            jar.setAcceptPolicy(CookieJar::AcceptAlways);
        else if (step == "keep")
            jar.setKeepPolicy(CookieJar::KeepUntilExit);
        else if (step == "save")
            jar.savePendingChanges();
    }
    // The exit code says nothing of the jar's outcome; the parent judges the run by the warnings
    // the child prints on standard error.
    return 0;
}

// Runs the steps in a child process, on this profile, where reading the file fails with EIO: every
// read, or the given number of first reads, once the given number of reads has passed. Returns the
// jar's warnings.
QStringList runWithUnreadableFile(const QString& path, const QByteArray& steps, int failures = -1, int passes = 0)
{
    // Starts from this process's environment, which holds the XDG_DATA_HOME that useNewDataFolder
    // set, so the child's jar and settings use the same files this process prepared.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    preloadShim(environment, QStringLiteral(ASHKARUN_FAIL_READ_LIBRARY));
    environment.insert(QStringLiteral("ASHKARUN_FAIL_READ"), path);
    // passes reads go through before failures begin; with failures at -1 the times variable stays
    // unset, which the description above takes as every later read failing.
    environment.insert(QStringLiteral("ASHKARUN_FAIL_READ_AFTER"), QString::number(passes));
    if (failures >= 0)
        environment.insert(QStringLiteral("ASHKARUN_FAIL_READ_TIMES"), QString::number(failures));
    environment.insert(QLatin1String(jarStepsVariable), QString::fromLatin1(steps));

    QProcess child;
    child.setProcessEnvironment(environment);
    // Starts this same program with no arguments; main finds the steps variable set and runs
    // runJarSteps instead of the test cases.
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    // Waits up to 30 seconds for the child.
    const bool finished = child.waitForFinished(30000);
    const QString output = QString::fromUtf8(child.readAllStandardError());
    // A crash, a timeout or a nonzero exit returns a list led by "The child failed:" with the
    // whole error output, which no expected warning list equals, so the comparison fails and shows
    // that output.
    if (!finished || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return {QStringLiteral("The child failed:"), output};
    // Keeps only the lines that begin "CookieJar: " or "AutoSaver: ", so no other output of the
    // child enters the comparison; empty lines are dropped.
    return output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)
        .filter(QRegularExpression(QStringLiteral("^(CookieJar|AutoSaver): ")));
}

} // namespace

// Each private slot is a QtTest case, run in declaration order with init before and cleanup after
// it; a slot ending in _data fills the rows for the slot of the same name.
class TestCookieJar : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void publishesItsMetaObject();
    void loadsLazilyOnce();
    void readsPoliciesByName_data();
    void readsPoliciesByName();
    void writesPoliciesByName();
    void settersScheduleSaves();
    void keepUntilExit();
    void clearBeforeLoadOverwritesNothing();
    void purgesExpiredCookiesAtSave();
    void roundTripThroughTheFile();
    void keepsWhatWouldNotReadBackUntilExit_data();
    void keepsWhatWouldNotReadBackUntilExit();
    void limitsKeepWhatLivesUntilExit();
    void keepsAnIPv6HostsCookiesUntilExit();
    void acceptance_data();
    void acceptance();
    void refusedCookies_data();
    void refusedCookies();
    void capsExpiry_data();
    void capsExpiry();
    void deletionIsSaved_data();
    void deletionIsSaved();
    void notifiesOncePerCall();
    void privateBrowsing();
    void filePermissions();
    void unwritableFolderLosesNothing();
    void damagedFileIsKept_data();
    void damagedFileIsKept();
    void cutFileIsKept();
    void replacesNoFileItCouldNotCopy_data();
    void replacesNoFileItCouldNotCopy();
    void unreadableFileIsMovedAside_data();
    void unreadableFileIsMovedAside();
    void unreadableSettingsFileIsKept_data();
    void unreadableSettingsFileIsKept();
    void writesTheExactFiles();
    void saveIsWholeOrNothing_data();
    void saveIsWholeOrNothing();
    void noticesAFileCutAtALineEnd();
    void settingsFileModes();
    void boundsCookies_data();
    void boundsCookies();
    void boundsAttributes_data();
    void boundsAttributes();
    void sitesShareAllowances_data();
    void sitesShareAllowances();
    void loginOutlivesAFlood_data();
    void loginOutlivesAFlood();
    void loginInUseOutlivesManySites_data();
    void loginInUseOutlivesManySites();
    void recountKeepsLastUse_data();
    void recountKeepsLastUse();
    void noUseInDeletionsOrRefusals_data();
    void noUseInDeletionsOrRefusals();
    void loginOutlivesRemovalsBetweenFloods_data();
    void loginOutlivesRemovalsBetweenFloods();
    void loadRanksSitesByTheirNewestCookie();
    void boundsTheFileRead_data();
    void boundsTheFileRead();

private:
    // Points the data location at a new empty folder, or at a copy of the current one, whose
    // cookies.ini the settings cache has never seen.
    void useNewDataFolder(bool copyCurrent = false);

    // Holds every data folder a case switches to until cleanup, so folders the case has moved away
    // from stay on disk while it runs; destroying the QTemporaryDir objects removes them.
    std::vector<std::unique_ptr<QTemporaryDir>> m_dataFolders;
};

// Each case starts in an empty data folder; the application settings are cleared too, so policies
// stored by an earlier case do not reach this one, and sync puts the empty state on disk before a
// jar reads it.
void TestCookieJar::init()
{
    useNewDataFolder();
    QSettings().clear();
    QSettings().sync();
}

void TestCookieJar::cleanup()
{
    // Private browsing is a process-wide setting; turning it off here keeps a failing
    // privateBrowsing case from leaving it on for later ones.
    QWebSettings::globalSettings()->setAttribute(QWebSettings::PrivateBrowsingEnabled, false);
    // Deletes every temporary data folder the case made.
    m_dataFolders.clear();
}

void TestCookieJar::useNewDataFolder(bool copyCurrent)
{
    // Taken before XDG_DATA_HOME changes, since cookieFile() follows it.
    const QString current = cookieFile();
    m_dataFolders.push_back(std::make_unique<QTemporaryDir>());
    QVERIFY(m_dataFolders.back()->isValid());
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dataFolders.back()->path()));
    if (copyCurrent) {
        QVERIFY(QDir().mkpath(QFileInfo(cookieFile()).path()));
        QVERIFY(QFile::copy(current, cookieFile()));
    }
}

// Settings and the property system go by these names and values, so they are pinned: the
// enumerators come in this order with these values, the own methods are exactly the signal and
// three slots listed, save() is private, and every property is writable.
void TestCookieJar::publishesItsMetaObject()
{
    const QMetaObject& meta = CookieJar::staticMetaObject;
    QCOMPARE(meta.superClass(), &QNetworkCookieJar::staticMetaObject);
    QCOMPARE(meta.enumerator(meta.enumeratorOffset()).name(), "AcceptPolicy");
    QCOMPARE(meta.enumerator(meta.enumeratorOffset() + 1).name(), "KeepPolicy");
    QCOMPARE(meta.enumerator(meta.indexOfEnumerator("AcceptPolicy")).keyToValue("AcceptNever"), 1);
    QCOMPARE(meta.enumerator(meta.indexOfEnumerator("KeepPolicy")).keyToValue("KeepUntilTimeLimit"), 2);

    QStringList methods;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        methods.append(QString::fromLatin1(meta.method(i).methodSignature()));
    // methodOffset starts after the base class's methods, so only CookieJar's own signal and slots
    // are listed, in declaration order.
    QCOMPARE(methods, (QStringList {"cookiesChanged()", "clear()", "loadSettings()", "save()"}));
    QCOMPARE(meta.method(meta.indexOfSlot("save()")).access(), QMetaMethod::Private);

    QStringList properties;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        properties.append(QString::fromLatin1(meta.property(i).name()));
        QVERIFY(meta.property(i).isWritable());
    }
    QCOMPARE(
        properties,
        (QStringList {"acceptPolicy", "keepPolicy", "blockedCookies", "allowedCookies", "allowForSessionCookies"}));
    QVERIFY(meta.property(meta.propertyOffset()).isEnumType());

    InspectableJar jar;
    // The property system turns the text into the enum value by its key name.
    QVERIFY(jar.setProperty("keepPolicy", QStringLiteral("KeepUntilExit")));
    QCOMPARE(jar.keepPolicy(), CookieJar::KeepUntilExit);
}

// The constructor reads nothing; the first getter loads the file and emits cookiesChanged once,
// the lists come back sorted, and a later change to the file goes unseen because the load happens
// only once. Loading schedules no save.
void TestCookieJar::loadsLazilyOnce()
{
    InspectableJar jar;
    QSignalSpy changed(&jar, &CookieJar::cookiesChanged);
    // Written after construction: the constructor reads nothing.
    writeCookieFile({makeCookie("kept", "1", day)}, {"b", "A", "a"}, {"y", "X", "x"}, {"s", "R", "r"});
    QVERIFY(changed.isEmpty());

    // Sorted by code unit, so upper case comes first: "A", "a", "b".
    QCOMPARE(jar.blockedCookies(), (QStringList {"A", "a", "b"}));
    QCOMPARE(jar.allowedCookies(), (QStringList {"X", "x", "y"}));
    QCOMPARE(jar.allowForSessionCookies(), (QStringList {"R", "r", "s"}));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(names(jar.allCookies()), QStringList {"kept"});
    // With no policy keys stored, the defaults come back.
    QCOMPARE(jar.acceptPolicy(), CookieJar::AcceptOnlyFromSitesNavigatedTo);
    QCOMPARE(jar.keepPolicy(), CookieJar::KeepUntilExpire);

    // A second file with other lists is ignored, since the jar has already loaded.
    writeCookieFile({}, {"other"});
    QCOMPARE(jar.blockedCookies(), (QStringList {"A", "a", "b"}));
    QCOMPARE(changed.count(), 1);
    QVERIFY(!savePending(jar));
}

void TestCookieJar::readsPoliciesByName_data()
{
    // Each row stores the two keys as given, leaving a key out where the QVariant is invalid, and
    // expects the policies read plus the number of warnings: only an exact key name is read, and
    // each key holding anything else falls back to its default with one warning.
    QTest::addColumn<QVariant>("accept");
    QTest::addColumn<QVariant>("keep");
    QTest::addColumn<CookieJar::AcceptPolicy>("acceptPolicy");
    QTest::addColumn<CookieJar::KeepPolicy>("keepPolicy");
    QTest::addColumn<int>("warnings");

    QTest::newRow("missing keys") << QVariant() << QVariant() << CookieJar::AcceptOnlyFromSitesNavigatedTo
                                  << CookieJar::KeepUntilExpire << 0;
    QTest::newRow("names") << QVariant("AcceptNever") << QVariant("KeepUntilTimeLimit") << CookieJar::AcceptNever
                           << CookieJar::KeepUntilTimeLimit << 0;
    QTest::newRow("other names") << QVariant("AcceptAlways") << QVariant("KeepUntilExit") << CookieJar::AcceptAlways
                                 << CookieJar::KeepUntilExit << 0;
    // Matching is case-sensitive: both keys fall back, with two warnings.
    QTest::newRow("other letter case") << QVariant("acceptnever") << QVariant("KEEPUNTILEXIT")
                                       << CookieJar::AcceptOnlyFromSitesNavigatedTo << CookieJar::KeepUntilExpire << 2;
    // Numbers are not read, even the values the enums hold: both keys fall back.
    QTest::newRow("numbers") << QVariant(1) << QVariant("2") << CookieJar::AcceptOnlyFromSitesNavigatedTo
                             << CookieJar::KeepUntilExpire << 2;
    // An empty name counts as unknown, one warning; the valid keep name is read.
    QTest::newRow("empty text") << QVariant("") << QVariant("KeepUntilExpire")
                                << CookieJar::AcceptOnlyFromSitesNavigatedTo << CookieJar::KeepUntilExpire << 1;
}

void TestCookieJar::readsPoliciesByName()
{
    QFETCH(QVariant, accept);
    QFETCH(QVariant, keep);
    QFETCH(CookieJar::AcceptPolicy, acceptPolicy);
    QFETCH(CookieJar::KeepPolicy, keepPolicy);
    QFETCH(int, warnings);

    // QSettings with no arguments opens the application's settings file, which the jar reads for
    // its policies; sync puts the values on disk before the jar's own QSettings reads them.
    QSettings settings;
    if (accept.isValid())
        settings.setValue("cookies/acceptCookies", accept);
    if (keep.isValid())
        settings.setValue("cookies/keepCookiesUntil", keep);
    settings.sync();

    CookieJar jar;
    // Made after the jar but before the first getter, which is where the settings are read, so it
    // catches the load's warnings.
    WarningCollector collector;
    QCOMPARE(jar.acceptPolicy(), acceptPolicy);
    QCOMPARE(jar.keepPolicy(), keepPolicy);
    // Every warning must begin "CookieJar: Unknown ".
    QCOMPARE(collector.warnings().count(), warnings);
    for (const QString& warning : collector.warnings())
        QVERIFY2(warning.startsWith("CookieJar: Unknown "), qPrintable(warning));
}

// Policies are written by key name; endSession writes the pending save and stops the saver's
// timer, so nothing stays pending afterwards.
void TestCookieJar::writesPoliciesByName()
{
    CookieJar jar;
    jar.setKeepPolicy(CookieJar::KeepUntilTimeLimit);
    // A changed policy schedules a save through the AutoSaver.
    QVERIFY(savePending(jar));
    jar.endSession();
    QVERIFY(!savePending(jar));

    QSettings settings;
    // The accept policy is written too, by the name of its default, although only the keep policy
    // changed.
    QCOMPARE(settings.value("cookies/keepCookiesUntil"), QVariant(QStringLiteral("KeepUntilTimeLimit")));
    QCOMPARE(settings.value("cookies/acceptCookies"), QVariant(QStringLiteral("AcceptOnlyFromSitesNavigatedTo")));

    // A second change of that policy alone reaches the file too.
    jar.setKeepPolicy(CookieJar::KeepUntilExit);
    jar.endSession();
    // Checked on the bytes on disk, not through QSettings, which could answer from what it has
    // cached.
    QVERIFY(fileBytes(settings.fileName()).contains("\nkeepCookiesUntil=KeepUntilExit\n"));
}

// Setting a policy to its current value schedules no save and setting another one does; the
// exception lists come back sorted, and each list setter schedules a save even with the same list.
// None of these setters emits cookiesChanged.
void TestCookieJar::settersScheduleSaves()
{
    CookieJar jar;
    // Loads first, so the load's own cookiesChanged comes before the spy starts counting.
    jar.acceptPolicy();
    QSignalSpy changed(&jar, &CookieJar::cookiesChanged);

    // Both are the defaults, so nothing changes and no save is scheduled.
    jar.setAcceptPolicy(CookieJar::AcceptOnlyFromSitesNavigatedTo);
    jar.setKeepPolicy(CookieJar::KeepUntilExpire);
    QVERIFY(!savePending(jar));
    jar.setAcceptPolicy(CookieJar::AcceptNever);
    QVERIFY(savePending(jar));
    jar.endSession();

    jar.setKeepPolicy(CookieJar::KeepUntilTimeLimit);
    QVERIFY(savePending(jar));
    jar.endSession();

    // Sorted by code unit, so "Z" comes before the lower-case letters.
    const QStringList unsorted {"b.example", "Z.example", "a.example"};
    const QStringList sorted {"Z.example", "a.example", "b.example"};
    jar.setBlockedCookies(unsorted);
    jar.setAllowedCookies(unsorted);
    jar.setAllowForSessionCookies(unsorted);
    QCOMPARE(jar.blockedCookies(), sorted);
    QCOMPARE(jar.allowedCookies(), sorted);
    QCOMPARE(jar.allowForSessionCookies(), sorted);
    jar.endSession();
    // An unchanged list still counts as a change.
    jar.setBlockedCookies(sorted);
    QVERIFY(savePending(jar));
    // None of the setters emitted cookiesChanged.
    QCOMPARE(changed.count(), 0);
}

// Under KeepUntilExit the stored cookie is dropped at the load; what each save writes is checked
// by a second jar that reads a copy of the folder.
void TestCookieJar::keepUntilExit()
{
    writeCookieFile({makeCookie("persistent", "1", day)});
    QSettings().setValue("cookies/keepCookiesUntil", "KeepUntilExit");

    // Made on the heap so that its end, and the save that comes with it, can be placed after the
    // folder switches below by deleting it.
    auto* jar = new InspectableJar;
    QSignalSpy changed(jar, &CookieJar::cookiesChanged);
    // The stored "persistent" cookie is not kept at the load under this policy, though the load
    // still emits cookiesChanged once and schedules no save.
    QVERIFY(jar->cookiesForUrl(siteUrl).isEmpty());
    QVERIFY(jar->allCookies().isEmpty());
    QCOMPARE(changed.count(), 1);
    QVERIFY(!savePending(*jar));

    // Each save still writes the persistent cookies; only the end of the session drops them.
    QVERIFY(jar->setCookiesFromUrl({makeCookie("fresh", "1", day)}, siteUrl));
    save(*jar);
    // The copy lets a reader see what the save wrote; the reader runs under KeepUntilExpire, so it
    // keeps what it loads.
    useNewDataFolder(true);
    QSettings().setValue("cookies/keepCookiesUntil", "KeepUntilExpire");
    {
        InspectableJar reader;
        QCOMPARE(names(reader.allCookies()), QStringList {"fresh"});
    }
    // Back to KeepUntilExit and read again through loadSettings, so the first jar ends its session
    // under that policy.
    QSettings().setValue("cookies/keepCookiesUntil", "KeepUntilExit");
    jar->loadSettings();
    QVERIFY(jar->setCookiesFromUrl({makeCookie("last", "1", day)}, siteUrl));
    // Deleting the jar ends its session; the reader in a copy of that folder then finds neither
    // "fresh" nor "last".
    delete jar;

    useNewDataFolder(true);
    QSettings().setValue("cookies/keepCookiesUntil", "KeepUntilExpire");
    InspectableJar reader;
    QVERIFY(reader.allCookies().isEmpty());
}

// A clear() that comes before the load leaves the stored cookie in place: after the end of the
// session the jar still shows "kept".
void TestCookieJar::clearBeforeLoadOverwritesNothing()
{
    writeCookieFile({makeCookie("kept", "1", day)});
    InspectableJar jar;
    // Called before anything has read the file.
    jar.clear();
    QVERIFY(savePending(jar));
    jar.endSession();
    QCOMPARE(names(jar.allCookies()), QStringList {"kept"});
}

// Expired cookies in the file are loaded and held until a save purges them, with one
// cookiesChanged for the purge.
void TestCookieJar::purgesExpiredCookiesAtSave()
{
    writeCookieFile({makeCookie("expired", "1", -60), makeCookie("valid", "1", day), makeCookie("gone", "1", -day)});
    InspectableJar jar;
    // All three are loaded, the two expired ones included.
    QCOMPARE(jar.allCookies().count(), 3);
    QSignalSpy changed(&jar, &CookieJar::cookiesChanged);
    save(jar);
    QCOMPARE(names(jar.allCookies()), QStringList {"valid"});
    // One signal for the whole purge, not one per cookie.
    QCOMPARE(changed.count(), 1);

    // Session cookies never expire by the clock and stay in memory, never in the file.
    jar.setAllCookies({makeCookie("session", "1")});
    // Nothing expires this time, so no further signal.
    save(jar);
    QCOMPARE(names(jar.allCookies()), QStringList {"session"});
    QCOMPARE(changed.count(), 1);
    useNewDataFolder(true);
    // The reader in a copy of the folder finds nothing: the session cookie stayed in memory.
    InspectableJar reader;
    QVERIFY(reader.allCookies().isEmpty());
}

// What the jar writes, it reads back as it was, without a warning or a copy.
void TestCookieJar::roundTripThroughTheFile()
{
    const QUrl gameUrl(QStringLiteral("http://game.example.com/play"));
    // Secure and HttpOnly with a parent domain, so both flags and the domain have to survive the
    // file.
    QNetworkCookie secure = makeCookie("secure", "1", 30 * day);
    secure.setSecure(true);
    secure.setHttpOnly(true);
    secure.setDomain(QStringLiteral("example.com"));
    // A domain the base jar refuses from siteUrl; under AcceptAlways the jar takes it as it came.
    QNetworkCookie forced = makeCookie("forced", "1", day);
    forced.setDomain(QStringLiteral(".other.example"));
    QList<QByteArray> written;
    {
        InspectableJar jar;
        jar.setAcceptPolicy(CookieJar::AcceptAlways);
        jar.setKeepPolicy(CookieJar::KeepUntilTimeLimit);
        jar.setBlockedCookies({"tracker.example", "Ads.example"});
        jar.setAllowedCookies({"www.example.com"});
        jar.setAllowForSessionCookies({"game.example.com", "chat.example.com"});
        // "tab" has no expiry and is never written; every other cookie's raw form must come back
        // byte for byte.
        QVERIFY(jar.setCookiesFromUrl({makeCookie("login", "secret", 10 * day), makeCookie("tab", "3"), secure, forced},
                                      siteUrl));
        QVERIFY(
            jar.setCookiesFromUrl({makeCookie("level", "7", 20 * day), makeCookie("far", "1", 200 * day)}, gameUrl));
        // An internationalized host, so its domain must survive the file as well.
        QVERIFY(jar.setCookiesFromUrl({makeCookie("idn", "1", day)}, QUrl("http://www.b\u00fccher.de/x/y")));
        QVERIFY(savePending(jar));
        // The raw forms of the cookies to be written, in the order the jar holds them, to compare
        // with what the reader loads.
        for (const QNetworkCookie& cookie : jar.allCookies()) {
            if (!cookie.isSessionCookie())
                written.append(cookie.toRawForm(QNetworkCookie::Full));
        }
    } // the destructor writes the pending save

    QFile file(cookieFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(text.contains("login=secret"));
    // The session cookie "tab" is absent from the file.
    QVERIFY(!text.contains("tab="));

    useNewDataFolder(true);
    InspectableJar jar;
    WarningCollector collector;
    // The order as set: the site's call first, then the game's, then the internationalized host;
    // "tab" is missing.
    QCOMPARE(names(jar.allCookies()), (QStringList {"login", "secure", "forced", "level", "far", "idn"}));
    QList<QByteArray> read;
    for (const QNetworkCookie& cookie : jar.allCookies())
        read.append(cookie.toRawForm(QNetworkCookie::Full));
    QCOMPARE(read, written);
    QCOMPARE(collector.warnings(), QStringList());
    // No copy, so the read found nothing it could not take.
    QVERIFY(!QFile::exists(cookieFile() + ".bak"));
    // Only "login" goes to siteUrl over plain HTTP: "secure" needs a secure connection and
    // "forced" belongs to another domain.
    QCOMPARE(names(jar.cookiesForUrl(siteUrl)), (QStringList {"login"}));
    // Lists come back sorted by code unit, so "Ads.example" precedes "tracker.example".
    QCOMPARE(jar.blockedCookies(), (QStringList {"Ads.example", "tracker.example"}));
    QCOMPARE(jar.allowedCookies(), QStringList {"www.example.com"});
    QCOMPARE(jar.allowForSessionCookies(), (QStringList {"chat.example.com", "game.example.com"}));
    QCOMPARE(jar.acceptPolicy(), CookieJar::AcceptAlways);
    QCOMPARE(jar.keepPolicy(), CookieJar::KeepUntilTimeLimit);
}

// Each row sets one cookie from url under policy and names sentTo, an address the cookie must be
// sent to, empty for none. Rows cover third-party addresses whose path carries a Set-Cookie tail,
// sites whose folder holds a semicolon or an encoded byte, and the site's own cookies with text
// that the file's line form could not give back.
void TestCookieJar::keepsWhatWouldNotReadBackUntilExit_data()
{
    QTest::addColumn<CookieJar::AcceptPolicy>("policy");
    QTest::addColumn<QNetworkCookie>("cookie");
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QUrl>("sentTo"); // an address that it is sent to, if any

    const auto visited = CookieJar::AcceptOnlyFromSitesNavigatedTo;
    // Builds an address with its path set decoded, so a line feed or a "; " in the text stays in
    // the path as that character.
    const auto at = [](const QString& host, const QString& path) {
        QUrl url(QStringLiteral("http://") + host);
        url.setPath(path, QUrl::DecodedMode);
        return url;
    };

    // A third-party image whose address writes the rest of a Set-Cookie line into the path that its
    // cookie, naming none, takes from the address.
    const QString planted = QStringLiteral("planted=1;%20domain=www.example.com;%20path=/;%20"
                                           "expires=Fri,%2001-Jan-2100%2000:00:00%20GMT;%20a=/ad.png");
    const QUrl lineFeed("http://ads.evil.test/x%0A" + planted);
    const QUrl crLf("http://ads.evil.test/x%0D%0A" + planted);
    // No line break: the "; domain=" text in the folder alone would read back as a domain
    // attribute.
    const QUrl domainInPath("http://ads.evil.test/x;%20domain=www.example.com;%20path=/;%20a=/ad.png");
    const QNetworkCookie image = makeCookie("image", "1", day);
    QTest::newRow("line feed in the address") << visited << image << lineFeed << lineFeed;
    QTest::newRow("CR LF in the address") << visited << image << crLf << crLf;
    // Under AcceptNever the cookie is still taken, since the case allows the url's host.
    QTest::newRow("line feed in the address, allowed host") << CookieJar::AcceptNever << image << lineFeed << lineFeed;
    QTest::newRow("domain attribute in the address")
        << visited << makeCookie("planted", "1", day) << domainInPath << domainInPath;
    QNetworkCookie forced = image;
    forced.setDomain(".other.example");
    // Forced in under AcceptAlways with a path holding a line feed; sentTo is an address of its
    // own domain under that path.
    forced.setPath("/x\nplanted=1; domain=www.example.com; path=/; expires=Fri, 01-Jan-2100 00:00:00 GMT");
    QTest::newRow("line feed in a path, forced in")
        << CookieJar::AcceptAlways << forced << siteUrl << at("www.other.example", forced.path() + "/a.png");
    QNetworkCookie forcedDomain = image;
    // The domain itself carries an attribute; no address is checked for it.
    forcedDomain.setDomain("other.example; path=/");
    QTest::newRow("forced domain holding a path attribute")
        << CookieJar::AcceptAlways << forcedDomain << siteUrl << QUrl();

    // Sites that keep a session in the folder of their addresses.
    const QNetworkCookie session = makeCookie("session", "1");
    const QNetworkCookie persistent = makeCookie("session", "1", day);
    // The folder "/app;jsessionid=ABC/" holds a semicolon, at which a read of the line would cut
    // the path; sentTo is another page of the same folder.
    const QUrl jsessionid("http://www.example.com/app;jsessionid=ABC/login");
    const QUrl jsessionidPlay("http://www.example.com/app;jsessionid=ABC/play");
    QTest::newRow("session cookie, ;jsessionid= in the folder") << visited << session << jsessionid << jsessionidPlay;
    QTest::newRow("persistent cookie, ;jsessionid= in the folder")
        << visited << persistent << jsessionid << jsessionidPlay;
    QTest::newRow("%3B in the folder") << visited << persistent << QUrl("http://www.example.com/app%3Bid=ABC/login")
                                       << QUrl("http://www.example.com/app%3Bid=ABC/play");
    // An encoded zero byte in the folder.
    QTest::newRow("%00 in the folder") << visited << persistent << QUrl("http://www.example.com/a%00b/login")
                                       << QUrl("http://www.example.com/a%00b/play");

    // The site's own, through the jar's interface.
    QTest::newRow("semicolon in a value") << visited << makeCookie("image", "1;planted=1", day) << siteUrl << siteUrl;
    // A line feed in the name would split the written line in two.
    QTest::newRow("line feed in a name") << visited << makeCookie("image\nplanted", "1", day) << siteUrl << siteUrl;
    QNetworkCookie spaceAtTheEnd = image;
    // A path ending in a space.
    spaceAtTheEnd.setPath("/x ");
    QTest::newRow("path ending in a space")
        << visited << spaceAtTheEnd << siteUrl << QUrl("http://www.example.com/x%20/a.png");
    QNetworkCookie farFuture = image;
    // A five-digit year.
    farFuture.setExpirationDate(QDateTime(QDate(20000, 1, 1), QTime(0, 0), Qt::UTC));
    QTest::newRow("expiry in the year 20000") << visited << farFuture << siteUrl << siteUrl;
}

// A cookie that the file could not give back as itself is taken as any other and lives until exit,
// like a session cookie: sent where it came from and nowhere else, and never written, so that neither
// the jar now nor the next start holds a cookie for another site, or anything else than was set.
void TestCookieJar::keepsWhatWouldNotReadBackUntilExit()
{
    QFETCH(CookieJar::AcceptPolicy, policy);
    QFETCH(QNetworkCookie, cookie);
    QFETCH(QUrl, url);
    QFETCH(QUrl, sentTo);
    QVERIFY(url.isValid());
    const QString name = QString::fromUtf8(cookie.name());

    InspectableJar jar;
    jar.setAcceptPolicy(policy);
    // Both hosts are allowed, so the row under AcceptNever also takes the cookie.
    jar.setAllowedCookies({siteUrl.host(), url.host()});
    QVERIFY(jar.setCookiesFromUrl({makeCookie("login", "secret", day)}, siteUrl));
    QVERIFY(jar.setCookiesFromUrl({cookie}, url));
    QStringList atSite {"login"};
    // The cookie goes to siteUrl only where sentTo is siteUrl.
    if (sentTo == siteUrl)
        atSite.append(name);
    // Two rounds with a save after each: after a save the cookie is still held and still sent
    // where it was.
    for (int round = 1; round <= 2; ++round) {
        QCOMPARE(names(jar.allCookies()), (QStringList {"login", name}));
        QCOMPARE(names(jar.cookiesForUrl(siteUrl)), atSite);
        if (!sentTo.isEmpty())
            QVERIFY(names(jar.cookiesForUrl(sentTo)).contains(name));
        // Saves leave it where it is.
        save(jar);
    }
    jar.endSession();

    useNewDataFolder(true);
    InspectableJar reader;
    WarningCollector collector;
    // The reader finds only "login", with no warning and no copy, so the cookie never reached the
    // file.
    QCOMPARE(names(reader.allCookies()), QStringList {"login"});
    QCOMPARE(collector.warnings(), QStringList());
    QVERIFY(!QFile::exists(cookieFile() + ".bak"));
}

// The keep policy and the limits hold for what lives until exit as for any cookie.
void TestCookieJar::limitsKeepWhatLivesUntilExit()
{
    // The folder holds a semicolon, so every cookie from this address lives until exit, yet they
    // count against the same limits.
    const QUrl url("http://www.example.com/app;jsessionid=ABC/login");
    InspectableJar jar;
    jar.setKeepPolicy(CookieJar::KeepUntilTimeLimit);
    QList<QNetworkCookie> cookies;
    // 180 session cookies and the persistent one below make 181 for the site, so the oldest, "c0",
    // goes.
    for (int i = 0; i < 180; ++i)
        cookies.append(makeCookie("c" + QByteArray::number(i), "1"));
    cookies.append(makeCookie("long", "1", 200 * day));
    QVERIFY(jar.setCookiesFromUrl(cookies, url));
    const QList<QNetworkCookie> held = jar.allCookies();
    QCOMPARE(held.count(), 180);
    QVERIFY(!names(held).contains("c0"));
    QCOMPARE(held.last().name(), QByteArray("long"));
    // Under KeepUntilTimeLimit the 200-day expiry is cut to at most 90 days from now, though the
    // cookie is never written.
    QVERIFY(held.last().expirationDate() <= QDateTime::currentDateTime().addDays(90));
    jar.endSession();
}

// The file's cookie line cannot name an IPv6 address, so a login there lasts the run: taken and sent,
// never written where the next start would find it damaged. An IPv4 address it can name.
void TestCookieJar::keepsAnIPv6HostsCookiesUntilExit()
{
    const QUrl ipv6Url("http://[::1]:8081/gamelogin_wd_wdlogin_tevqjs.html");
    const QUrl ipv4Url("http://127.0.0.1:8081/gamelogin_wd_wdlogin_tevqjs.html");
    InspectableJar jar;
    QVERIFY(jar.setCookiesFromUrl({makeCookie("login", "secret", day)}, siteUrl));
    QVERIFY(jar.setCookiesFromUrl({makeCookie("session", "1", day)}, ipv6Url));
    QVERIFY(jar.setCookiesFromUrl({makeCookie("address", "1", day)}, ipv4Url));
    // The IPv6 host's cookie goes to that host only.
    QCOMPARE(names(jar.cookiesForUrl(ipv6Url)), QStringList {"session"});
    // Another IPv6 address gets none.
    QCOMPARE(names(jar.cookiesForUrl(QUrl("http://[::2]:8081/"))), QStringList());
    const QUrl lineFeed("http://[::1]:8081/x%0Aplanted=1;%20domain=www.example.com;%20a=/ad.png");
    QVERIFY(jar.setCookiesFromUrl({makeCookie("image", "1", day)}, lineFeed));
    // Both cookies of the IPv6 host go to the address with the line feed: "image" under its own
    // folder and "session" under "/".
    QCOMPARE(names(jar.cookiesForUrl(lineFeed)), (QStringList {"image", "session"}));
    QCOMPARE(names(jar.cookiesForUrl(siteUrl)), QStringList {"login"});
    jar.endSession();

    useNewDataFolder(true);
    InspectableJar reader;
    WarningCollector collector;
    // Only the site's login and the IPv4 host's cookie are in the file.
    QCOMPARE(names(reader.allCookies()), (QStringList {"login", "address"}));
    QCOMPARE(names(reader.cookiesForUrl(ipv4Url)), QStringList {"address"});
    QCOMPARE(collector.warnings(), QStringList());
    QVERIFY(!QFile::exists(cookieFile() + ".bak"));
}

// The policy and the three exception lists decide whether a cookie from siteUrl is stored. Rows
// show a block winning over an allowance under AcceptAlways and AcceptOnlyFromSitesNavigatedTo, an
// allowance winning over a block under AcceptNever, and matches on the exact host text only: a
// parent domain, a leading dot or another letter case matches nothing.
void TestCookieJar::acceptance_data()
{
    QTest::addColumn<CookieJar::AcceptPolicy>("policy");
    QTest::addColumn<QStringList>("blocked");
    QTest::addColumn<QStringList>("allowed");
    QTest::addColumn<QStringList>("allowedForSession");
    QTest::addColumn<bool>("stored");

    const QStringList none;
    const QStringList host {"www.example.com"};
    const QStringList others {"a.example.com", "zzz.example.com"};
    const auto always = CookieJar::AcceptAlways;
    const auto never = CookieJar::AcceptNever;
    const auto visited = CookieJar::AcceptOnlyFromSitesNavigatedTo;

    QTest::newRow("always, no lists") << always << none << none << none << true;
    QTest::newRow("always, blocked") << always << host << none << none << false;
    QTest::newRow("always, blocked and allowed") << always << host << host << host << false;
    QTest::newRow("always, other hosts blocked") << always << others << none << none << true;
    QTest::newRow("visited, no lists") << visited << none << none << none << true;
    QTest::newRow("visited, blocked") << visited << host << none << none << false;
    QTest::newRow("visited, blocked and allowed") << visited << host << host << none << false;
    QTest::newRow("never, no lists") << never << none << none << none << false;
    QTest::newRow("never, allowed") << never << none << host << none << true;
    QTest::newRow("never, allowed for the session") << never << none << none << host << true;
    // Under AcceptNever the allowance wins over the block.
    QTest::newRow("never, blocked and allowed") << never << host << host << none << true;
    QTest::newRow("never, only blocked") << never << host << none << none << false;
    // Allowing other hosts allows nothing for this one.
    QTest::newRow("never, other hosts allowed") << never << none << others << others << false;
    QTest::newRow("never, parent domain allowed") << never << none << QStringList {"example.com"} << none << false;
    QTest::newRow("never, dotted parent domain allowed")
        << never << none << QStringList {".example.com"} << QStringList {".www.example.com"} << false;
    QTest::newRow("never, other letter case allowed")
        << never << none << QStringList {"WWW.example.com"} << none << false;
    QTest::newRow("always, parent domain blocked")
        << always << QStringList {"example.com", ".example.com"} << none << none << true;
    QTest::newRow("visited, other letter case blocked")
        << visited << QStringList {"www.Example.com"} << none << none << true;
}

void TestCookieJar::acceptance()
{
    QFETCH(CookieJar::AcceptPolicy, policy);
    QFETCH(QStringList, blocked);
    QFETCH(QStringList, allowed);
    QFETCH(QStringList, allowedForSession);
    QFETCH(bool, stored);

    CookieJar jar;
    jar.setAcceptPolicy(policy);
    jar.setBlockedCookies(blocked);
    jar.setAllowedCookies(allowed);
    jar.setAllowForSessionCookies(allowedForSession);
    // Ends the session so the saves the setters scheduled are written; afterwards a pending save
    // can come only from the cookie call.
    jar.endSession();
    // The spy starts after the lists were set, so it counts only what the cookie call emits.
    QSignalSpy changed(&jar, &CookieJar::cookiesChanged);

    // A stored cookie gives true, one signal and a pending save; a refused one none of these.
    QCOMPARE(jar.setCookiesFromUrl({makeCookie("id", "1", day)}, siteUrl), stored);
    QCOMPARE(names(jar.cookiesForUrl(siteUrl)), stored ? QStringList {"id"} : QStringList());
    QCOMPARE(changed.count(), stored ? 1 : 0);
    QCOMPARE(savePending(jar), stored);
}

// A foreign domain, which the base jar refuses, goes in only under AcceptAlways; an expired cookie
// never goes in, foreign or not.
void TestCookieJar::refusedCookies_data()
{
    QTest::addColumn<CookieJar::AcceptPolicy>("policy");
    QTest::addColumn<QNetworkCookie>("cookie");
    QTest::addColumn<bool>("stored");

    QNetworkCookie foreign = makeCookie("foreign", "1", day);
    foreign.setDomain(".other.example");
    const QNetworkCookie expired = makeCookie("expired", "1", -day);
    QTest::newRow("always, foreign domain") << CookieJar::AcceptAlways << foreign << true;
    // No expiry is no deletion, although an invalid date compares as earlier than any other.
    QNetworkCookie foreignSession = foreign;
    // An invalid date means no expiry, so this stays a session cookie and is no deletion.
    foreignSession.setExpirationDate(QDateTime());
    QTest::newRow("always, foreign domain, session cookie") << CookieJar::AcceptAlways << foreignSession << true;
    QNetworkCookie expiredForeign = foreign;
    expiredForeign.setExpirationDate(expired.expirationDate());
    // An expired cookie is a deletion, never a cookie to keep.
    QTest::newRow("always, expired") << CookieJar::AcceptAlways << expired << false;
    QTest::newRow("always, expired, foreign domain") << CookieJar::AcceptAlways << expiredForeign << false;
    // Under AcceptOnlyFromSitesNavigatedTo the base jar's refusal stands.
    QTest::newRow("visited, foreign domain") << CookieJar::AcceptOnlyFromSitesNavigatedTo << foreign << false;
    QTest::newRow("visited, expired") << CookieJar::AcceptOnlyFromSitesNavigatedTo << expired << false;
    // Allowing siteUrl's host does not let in a cookie of another domain.
    QTest::newRow("never but allowed, foreign domain") << CookieJar::AcceptNever << foreign << false;
}

// Under AcceptAlways a cookie the base jar refuses goes in as it came, once however often it is sent,
// unless it is expired.
void TestCookieJar::refusedCookies()
{
    QFETCH(CookieJar::AcceptPolicy, policy);
    QFETCH(QNetworkCookie, cookie);
    QFETCH(bool, stored);

    InspectableJar jar;
    jar.setAcceptPolicy(policy);
    // siteUrl's host is allowed, so the AcceptNever row can fail only on the domain.
    jar.setAllowedCookies({siteUrl.host()});
    jar.endSession();
    QSignalSpy changed(&jar, &CookieJar::cookiesChanged);

    // Sent twice: the second call replaces the first, so one cookie is held while the signal count
    // grows with each round.
    for (int round = 1; round <= 2; ++round) {
        QCOMPARE(jar.setCookiesFromUrl({cookie}, siteUrl), stored);
        QCOMPARE(changed.count(), stored ? round : 0);
        QCOMPARE(jar.allCookies().count(), stored ? 1 : 0);
    }
    if (!stored)
        return;
    // Held in the raw form it came in, its foreign domain included.
    QCOMPARE(jar.allCookies().first().toRawForm(), cookie.toRawForm());
    // Not sent to siteUrl, whose host lies outside the cookie's domain.
    QVERIFY(jar.cookiesForUrl(siteUrl).isEmpty());
    // The save keeps it, since it is not expired.
    save(jar);
    QCOMPARE(jar.allCookies().count(), 1);
}

// Under KeepUntilTimeLimit expiries more than 90 days ahead are cut to 90 days from now, so 200
// and 91 days are cut and 30 days is not; a session cookie stays one, and the other keep policies
// leave expiries as set.
void TestCookieJar::capsExpiry_data()
{
    QTest::addColumn<CookieJar::KeepPolicy>("keep");
    QTest::addColumn<qint64>("expiresIn");
    QTest::addColumn<bool>("capped");

    QTest::newRow("time limit, 200 days") << CookieJar::KeepUntilTimeLimit << 200 * day << true;
    QTest::newRow("time limit, 91 days") << CookieJar::KeepUntilTimeLimit << 91 * day << true;
    QTest::newRow("time limit, 30 days") << CookieJar::KeepUntilTimeLimit << 30 * day << false;
    QTest::newRow("time limit, session cookie") << CookieJar::KeepUntilTimeLimit << qint64(0) << false;
    QTest::newRow("until expire, 200 days") << CookieJar::KeepUntilExpire << 200 * day << false;
    QTest::newRow("until exit, 200 days") << CookieJar::KeepUntilExit << 200 * day << false;
}

void TestCookieJar::capsExpiry()
{
    QFETCH(CookieJar::KeepPolicy, keep);
    QFETCH(qint64, expiresIn);
    QFETCH(bool, capped);

    InspectableJar jar;
    jar.setKeepPolicy(keep);
    const QNetworkCookie cookie = makeCookie("id", "1", expiresIn);
    // The cut expiry must fall between 90 days from before and from after the call, with a second
    // of leeway on each side.
    const QDateTime before = QDateTime::currentDateTime().addDays(90);
    QVERIFY(jar.setCookiesFromUrl({cookie}, siteUrl));
    const QDateTime after = QDateTime::currentDateTime().addDays(90);

    QCOMPARE(jar.allCookies().count(), 1);
    const QNetworkCookie kept = jar.allCookies().first();
    QCOMPARE(kept.isSessionCookie(), expiresIn == 0);
    if (capped) {
        QVERIFY(kept.expirationDate() >= before.addMSecs(-1000) && kept.expirationDate() <= after.addMSecs(1000));
    } else {
        QCOMPARE(kept.expirationDate().toSecsSinceEpoch(), cookie.expirationDate().toSecsSinceEpoch());
    }
    jar.endSession();
}

// Each row sets two cookies from siteUrl and then sends a deletion from `from`; from another site,
// the deletion removes a cookie only under AcceptAlways.
void TestCookieJar::deletionIsSaved_data()
{
    QTest::addColumn<CookieJar::AcceptPolicy>("policy");
    QTest::addColumn<QString>("domain"); // of the cookies set, and of their deletion
    QTest::addColumn<QString>("path"); // of the cookies set; their deletion names none
    QTest::addColumn<QUrl>("from"); // the address that sends the deletion
    QTest::addColumn<bool>("deletes");

    const auto visited = CookieJar::AcceptOnlyFromSitesNavigatedTo;
    const auto always = CookieJar::AcceptAlways;
    const QUrl thirdParty("http://ads.evil.test/");
    QTest::newRow("navigated to") << visited << QString() << QString() << siteUrl << true;
    QTest::newRow("always") << always << QString() << QString() << siteUrl << true;
    // Forced in as they came; the deletion goes as it came, or as the base jar would store it.
    QTest::newRow("always, foreign domain")
        << always << QStringLiteral(".other.example") << QString() << siteUrl << true;
    QTest::newRow("always, foreign domain and a path")
        << always << QStringLiteral(".other.example") << QStringLiteral("/") << siteUrl << true;
    // Only under AcceptAlways may another site's page delete the site's cookies, as it may set them.
    QTest::newRow("navigated to, from another site")
        << visited << QStringLiteral(".example.com") << QString() << thirdParty << false;
    QTest::newRow("always, from another site")
        << always << QStringLiteral(".example.com") << QString() << thirdParty << true;
}

// A server deletes a cookie by sending it expired; the deletion has to reach the file.
void TestCookieJar::deletionIsSaved()
{
    QFETCH(CookieJar::AcceptPolicy, policy);
    QFETCH(QString, domain);
    QFETCH(QString, path);
    QFETCH(QUrl, from);
    QFETCH(bool, deletes);
    // Every cookie of the row takes its domain; an empty one names none, so the cookie becomes
    // host-only for the address it comes from.
    const auto cookie = [&](const QByteArray& name, const QByteArray& value, qint64 expiresIn) {
        QNetworkCookie made = makeCookie(name, value, expiresIn);
        made.setDomain(domain);
        return made;
    };

    InspectableJar jar;
    jar.setAcceptPolicy(policy);
    QList<QNetworkCookie> set {cookie("login", "secret", day), cookie("theme", "dark", day)};
    for (QNetworkCookie& made : set)
        made.setPath(path);
    QVERIFY(jar.setCookiesFromUrl(set, siteUrl));
    // Written to the file first, so the deletion below is what the next save must carry.
    jar.endSession();
    QSignalSpy changed(&jar, &CookieJar::cookiesChanged);

    // Deleting a cookie the jar does not hold changes nothing: false, no signal, no save
    // scheduled.
    QVERIFY(!jar.setCookiesFromUrl({cookie("unknown", "", -day)}, from));
    QCOMPARE(changed.count(), 0);
    QVERIFY(!savePending(jar));
    QCOMPARE(names(jar.allCookies()), (QStringList {"login", "theme"}));

    const QStringList left = deletes ? QStringList {"theme"} : QStringList {"login", "theme"};
    // A deletion returns false as it stores nothing; where it removes "login" it emits once and
    // schedules a save.
    QVERIFY(!jar.setCookiesFromUrl({cookie("login", "", -day)}, from));
    QCOMPARE(changed.count(), deletes ? 1 : 0);
    QCOMPARE(savePending(jar), deletes);
    QCOMPARE(names(jar.allCookies()), left);
    jar.endSession();

    useNewDataFolder(true);
    InspectableJar reader;
    // The reader in a copy of the folder sees the deletion written, or both cookies where none
    // happened.
    QCOMPARE(names(reader.allCookies()), left);
}

// An empty call neither signals nor schedules a save; a call storing several cookies signals once.
void TestCookieJar::notifiesOncePerCall()
{
    CookieJar jar;
    jar.acceptPolicy();
    QSignalSpy changed(&jar, &CookieJar::cookiesChanged);

    QVERIFY(!jar.setCookiesFromUrl({}, siteUrl));
    QCOMPARE(changed.count(), 0);
    QVERIFY(!savePending(jar));

    QNetworkCookie foreign = makeCookie("foreign", "1");
    foreign.setDomain(".other.example");
    // Under the default policy the foreign cookie is refused and the other two are taken, with one
    // signal for the call.
    QVERIFY(jar.setCookiesFromUrl({makeCookie("a", "1"), foreign, makeCookie("b", "2", day)}, siteUrl));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(names(jar.cookiesForUrl(siteUrl)).count(), 2);
    QVERIFY(savePending(jar));
    jar.endSession();
}

// With private browsing on, the jar still loads and sends the stored cookies but refuses new ones
// and schedules no save; once it is off, the stored cookie is sent again.
void TestCookieJar::privateBrowsing()
{
    writeCookieFile({makeCookie("kept", "1", day)});
    QWebSettings::globalSettings()->setAttribute(QWebSettings::PrivateBrowsingEnabled, true);

    InspectableJar jar;
    QSignalSpy changed(&jar, &CookieJar::cookiesChanged);
    // The first call loads the file, hence the one signal.
    QVERIFY(jar.cookiesForUrl(siteUrl).isEmpty());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(names(jar.allCookies()), QStringList {"kept"});
    // Refused while private browsing is on.
    QVERIFY(!jar.setCookiesFromUrl({makeCookie("new", "1", day)}, siteUrl));
    QCOMPARE(jar.allCookies().count(), 1);
    QVERIFY(!savePending(jar));

    QWebSettings::globalSettings()->setAttribute(QWebSettings::PrivateBrowsingEnabled, false);
    QCOMPARE(names(jar.cookiesForUrl(siteUrl)), QStringList {"kept"});
}

void TestCookieJar::filePermissions()
{
    // Even with a umask that lets everyone read, the secrets stay the owner's.
    const mode_t oldMask = umask(0);
    {
        // Made and ended while the mask is 0, so the modes of the file and folder it creates are
        // the ones it chooses itself.
        CookieJar jar;
        QVERIFY(jar.setCookiesFromUrl({makeCookie("login", "secret", day)}, siteUrl));
        jar.endSession();
    }
    umask(oldMask);

    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileInfo file(cookieFile());
    QVERIFY(file.exists());
    // No group or other bits and no execute bit for the owner, while the owner keeps read and
    // write.
    QCOMPARE(file.permissions() & (others | QFileDevice::ExeOwner), QFileDevice::Permissions());
    QCOMPARE(file.permissions() & (QFileDevice::ReadOwner | QFileDevice::WriteOwner),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QFileInfo folder(file.path());
    // The folder gives nothing to group or others, and the owner can enter it.
    QCOMPARE(folder.permissions() & others, QFileDevice::Permissions());
    QVERIFY(folder.permissions() & QFileDevice::ExeOwner);
}

void TestCookieJar::unwritableFolderLosesNothing()
{
    // A regular file where a folder should be: no one, not even root, can create the data folder.
    QFile blocker(m_dataFolders.back()->filePath("blocker"));
    // blocker is a plain file in the current temporary folder, so no folder can be made below it.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // cookieFile() now points into a path whose parent is a regular file.
    qputenv("XDG_DATA_HOME", QFile::encodeName(blocker.fileName() + "/data"));

    InspectableJar jar;
    jar.setBlockedCookies({"tracker.example"});
    QVERIFY(jar.setCookiesFromUrl({makeCookie("login", "secret", day), makeCookie("tab", "1")}, siteUrl));
    // The failing save must warn; if the message never comes, the case fails.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^CookieJar: Unable to save the cookies in .*/blocker/"));
    jar.endSession();
    // The failed save keeps everything in memory, the session cookie included.
    QCOMPARE(names(jar.allCookies()), (QStringList {"login", "tab"}));
    QCOMPARE(jar.blockedCookies(), QStringList {"tracker.example"});

    // A writable folder again: the next save writes what the jar still holds, the login and the
    // block list, while "tab" stays out as a session cookie.
    useNewDataFolder();
    save(jar);
    useNewDataFolder(true);
    InspectableJar reader;
    QCOMPARE(names(reader.allCookies()), QStringList {"login"});
    QCOMPARE(reader.blockedCookies(), QStringList {"tracker.example"});
}

// value is the text after "cookies=", and copied says whether a .bak copy must appear. The rows
// vary the first argument of forgeCookieStream (the row named another version), its count against
// the entries, and the entries' text.
void TestCookieJar::damagedFileIsKept_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QStringList>("cookies");
    QTest::addColumn<bool>("copied");

    const QList<QByteArray> two {"a=1", "b=2"};
    const QStringList none;
    // A stream the jar reads whole, so no copy is made.
    QTest::newRow("healthy") << iniVariant(forgeCookieStream(23, 2, two)) << QStringList {"a", "b"} << false;
    // Nothing is read, and a copy is made.
    QTest::newRow("another version") << iniVariant(forgeCookieStream(24, 2, two)) << none << true;
    QTest::newRow("count above the entries")
        << iniVariant(forgeCookieStream(23, 3, two)) << QStringList {"a", "b"} << true;
    // Only the counted entry is read; the extra one makes the file count as damaged.
    QTest::newRow("count below the entries") << iniVariant(forgeCookieStream(23, 1, two)) << QStringList {"a"} << true;
    // The bad entry is dropped and its neighbours read.
    QTest::newRow("bad entry among good ones")
        << iniVariant(forgeCookieStream(23, 3, {"a=1", "garbage\x01", "b=2"})) << QStringList {"a", "b"} << true;
    // An entry that parses as two cookies is dropped entirely.
    QTest::newRow("two cookies in one entry")
        << iniVariant(forgeCookieStream(23, 2, {"a=1", "b=2; path=/x\nplanted=1; domain=.example.com"}))
        << QStringList {"a"} << true;
    // Each entry as the jar writes a cookie: any attribute and the expiry's every field in their place.
    const QList<QByteArray> jarsOwn {
        "login=secret; secure; HttpOnly; expires=Fri, 01-Jan-2100 00:00:00 GMT; domain=.example.com; path=/",
        "visit=3; expires=Sat, 02-Jan-2100 03:04:05 GMT; domain=game.example.com; path=/play",
        "address=1; expires=Fri, 01-Jan-2100 00:00:00 GMT; domain=127.0.0.1; path=/x/",
        "idn=1; HttpOnly; expires=Fri, 01-Jan-2100 00:00:00 GMT; domain=.xn--bcher-kva.de; path=/",
        "forced=1; expires=Fri, 01-Jan-2100 00:00:00 GMT",
        "session=1; secure; domain=www.example.com; path=/"};
    // Written just as the jar writes them, they read back with no copy, the entry without domain
    // and path included.
    QTest::newRow("the jar's own raw forms")
        << iniVariant(forgeCookieStream(23, 6, jarsOwn))
        << QStringList {"login", "visit", "address", "idn", "forced", "session"} << false;
    // An earlier version wrote a path from the address as it came: the entry parses as one cookie, of
    // the site that the address named.
    QTest::newRow("a domain attribute planted in a path")
        << iniVariant(forgeCookieStream(23, 3,
                                        {"a=1",
                                         "image=1; expires=Fri, 01-Jan-2100 00:00:00 GMT; domain=ads.evil.test; "
                                         "path=/x; domain=www.example.com; path=/; a=/",
                                         "b=2"}))
        << QStringList {"a", "b"} << true;
    // The path stops at the semicolon, so the entry is dropped.
    QTest::newRow("a path cut at a semicolon") << iniVariant(forgeCookieStream(
        23, 2, {"a=1", "s=1; expires=Fri, 01-Jan-2100 00:00:00 GMT; domain=www.example.com; path=/app;id=1/"}))
                                               << QStringList {"a"} << true;
    // Domain and path in another order than the jar writes them: dropped.
    QTest::newRow("attributes in another order")
        << iniVariant(forgeCookieStream(23, 2, {"a=1", "b=2; path=/; domain=.example.com"})) << QStringList {"a"}
        << true;
    // Values that are not a variant of the cookie list, from plain text to a variant of a type the
    // reader does not know: nothing is read, and a copy is made.
    QTest::newRow("text") << QByteArray("not a cookie list") << none << true;
    QTest::newRow("empty") << QByteArray("") << none << true;
    QTest::newRow("string list") << QByteArray("a=1, b=2") << none << true;
    QTest::newRow("variant of an unknown type")
        << QByteArray("\"@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x4QFoo\\0)\"") << none << true;
}

// The next save replaces the file, so what could not be read is kept aside first, as privately as
// the cookies themselves; a healthy file is left alone.
void TestCookieJar::damagedFileIsKept()
{
    QFETCH(QByteArray, value);
    QFETCH(QStringList, cookies);
    QFETCH(bool, copied);
    // Around the value stands a whole file: the allow lists hold invalid variants and the block
    // list a plain string, which must still be read.
    const QByteArray damaged = "[General]\ncookies=" + value
        + "\n\n[Exceptions]\nallow=@Invalid()\nallowForSession=@Invalid()\nblock=tracker.example\n";
    writeFileBytes(cookieFile(), damaged);
    // Mode 0644, so an owner-only copy shows that the jar set the copy's mode rather than keeping
    // the file's.
    QVERIFY(QFile::setPermissions(cookieFile(), everyoneReads));
    const QString copy = cookieFile() + ".bak";

    InspectableJar jar;
    {
        // In a scope of its own, so it catches only the load's warnings.
        WarningCollector collector;
        QCOMPARE(names(jar.allCookies()), cookies);
        const QRegularExpression expected("^CookieJar: Unable to read the saved cookies, keeping a copy in .*"
                                          "/cookies.ini.bak$");
        if (copied)
            QVERIFY2(!collector.warnings().filter(expected).isEmpty(), qPrintable(collector.warnings().join('\n')));
        else
            QCOMPARE(collector.warnings(), QStringList());
    }
    // The block list is read whatever the cookies line holds.
    QCOMPARE(jar.blockedCookies(), QStringList {"tracker.example"});
    QCOMPARE(QFile::exists(copy), copied);
    if (copied) {
        // The copy holds the damaged bytes unchanged.
        QCOMPARE(fileBytes(copy), damaged);
        QCOMPARE(modeOf(copy), ownerOnly);
    }

    WarningCollector collector;
    // The next save replaces the file without a warning and leaves the copy as it was.
    QVERIFY(jar.setCookiesFromUrl({makeCookie("login", "secret", day)}, siteUrl));
    jar.endSession();
    QCOMPARE(collector.warnings(), QStringList());
    QVERIFY(fileBytes(cookieFile()).contains("login=secret"));
    QCOMPARE(QFile::exists(copy), copied);
    if (copied)
        QCOMPARE(fileBytes(copy), damaged);
}

// A file cut short anywhere, in its exception lists too, is kept aside as it was before the next
// save writes what could be read of it; the whole file is left alone.
void TestCookieJar::cutFileIsKept()
{
    {
        // The jar's end writes a whole file with all three lists and one cookie.
        CookieJar jar;
        jar.setBlockedCookies({"blocked.example", "tracker.example"});
        jar.setAllowedCookies({"allowed.example"});
        jar.setAllowForSessionCookies({"session.example"});
        QVERIFY(jar.setCookiesFromUrl({makeCookie("login", "secret", day)}, siteUrl));
    }
    const QByteArray whole = fileBytes(cookieFile());
    // The offset just past the newline that ends the cookies line; if the marker is missing,
    // indexOf gives -1, making this 0, which the check below rejects.
    const int cookiesLineEnd = whole.indexOf("\n\n[Exceptions]") + 1;
    QVERIFY(cookiesLineEnd > 0);

    // Tries every prefix length from one byte to the whole file; only the whole file must load
    // without a warning or a copy, and the loop stops there.
    for (int length = 1; length <= whole.size(); ++length) {
        const QByteArray cut = whole.left(length);
        // A fresh folder for each length, so no earlier copy is in the way.
        useNewDataFolder();
        writeFileBytes(cookieFile(), cut);
        const QString copy = cookieFile() + ".bak";
        const bool isCut = length < whole.size();

        InspectableJar jar;
        {
            WarningCollector collector;
            const QStringList cookies = names(jar.allCookies());
            // Once the cookies line is complete, the login is read even where the lists after it
            // are cut.
            if (length >= cookiesLineEnd)
                QCOMPARE(cookies, QStringList {"login"});
            const QStringList expected {"CookieJar: Unable to read the saved cookies, keeping a copy in " + copy};
            // The exact warning, once, for a cut file; none for the whole one.
            QVERIFY2(collector.warnings() == (isCut ? expected : QStringList()),
                     qPrintable(QString::number(length) + ": " + collector.warnings().join('\n')));
        }
        QCOMPARE(QFile::exists(copy), isCut);
        if (!isCut)
            break;
        QCOMPARE(fileBytes(copy), cut);
        QCOMPARE(modeOf(copy), ownerOnly);
        // Clearing and ending the session writes a new file; the copy must keep the cut bytes.
        jar.clear();
        jar.endSession();
        QCOMPARE(fileBytes(copy), cut);
    }
}

// The copy fails either because a folder stands at its path or because a file-size limit lets its
// write start but not finish.
void TestCookieJar::replacesNoFileItCouldNotCopy_data()
{
    QTest::addColumn<bool>("diskFull");
    QTest::newRow("a folder in the way of the copy") << false;
    // Room for the new cookie file but not for the copy, whose writer must see its write fail.
    QTest::newRow("no room for the copy") << true;
}

// Until the copy is made, the damaged file stays as it is, however often a save is tried; once it
// is made, the saves replace the file and leave the copy alone.
void TestCookieJar::replacesNoFileItCouldNotCopy()
{
    QFETCH(bool, diskFull);
    QList<QByteArray> entries;
    // Ten entries with 200-byte values, under the same first argument as the row named another
    // version above, so nothing is read and the file counts as damaged.
    for (int i = 0; i < 10; ++i)
        entries.append("a" + QByteArray::number(i) + '=' + QByteArray(200, 'v'));
    const QByteArray damaged = "[General]\ncookies=" + iniVariant(forgeCookieStream(24, 10, entries)) + '\n';
    QVERIFY(damaged.size() > 8 * 1024 && damaged.size() < 16 * 1024); // within one write buffer
    writeFileBytes(cookieFile(), damaged);
    // Mode 0644, so the copy's owner-only mode must come from the jar.
    QVERIFY(QFile::setPermissions(cookieFile(), everyoneReads));
    const QString copy = cookieFile() + ".bak";
    // A folder at the copy's path, so the copy cannot be made.
    if (!diskFull)
        QVERIFY(QDir().mkpath(copy + "/in the way"));
    // When the disk is full, 4 KiB: room for the small new cookie file but not for the copy of
    // more than 8 KiB; otherwise no limit.
    auto limit = std::make_unique<FileSizeLimit>(diskFull ? 4 * 1024 : RLIM_INFINITY);
    QVERIFY(limit->isActive());

    InspectableJar jar;
    // The load warns once that the file stays as it is.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^CookieJar: Unable to read the saved cookies in .*/cookies.ini; unable "
                                            "to keep a copy in .*/cookies.ini.bak, so the file stays as it is$"));
    QVERIFY(jar.setCookiesFromUrl({makeCookie("login", "secret", day)}, siteUrl));
    // Two tries: each warns that the copy failed and the save with it, and leaves the damaged file
    // as it was.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable("CookieJar: Unable to keep a copy of the saved cookies in " + copy));
        QTest::ignoreMessage(QtWarningMsg, qPrintable("CookieJar: Unable to save the cookies in " + cookieFile()));
        jar.endSession();
        QCOMPARE(fileBytes(cookieFile()), damaged);
    }
    // Nothing at the copy's path is a file, so no part of a copy was left.
    QCOMPARE(QFileInfo(copy).isFile(), false);

    // With the limit lifted and the folder gone, the next end of the session makes the copy,
    // owner-only, and then replaces the file.
    limit.reset();
    if (!diskFull)
        QVERIFY(QDir(copy).removeRecursively());
    jar.endSession();
    QCOMPARE(fileBytes(copy), damaged);
    QCOMPARE(modeOf(copy), ownerOnly);
    QVERIFY(fileBytes(cookieFile()).contains("login=secret"));

    // Later saves replace the file and leave the copy alone.
    QVERIFY(jar.setCookiesFromUrl({makeCookie("later", "1", day)}, siteUrl));
    jar.endSession();
    QVERIFY(fileBytes(cookieFile()).contains("later=1"));
    QCOMPARE(fileBytes(copy), damaged);
}

void TestCookieJar::unreadableFileIsMovedAside_data()
{
    QTest::addColumn<int>("passes"); // reads of the file that succeed before the rest fail
    QTest::addColumn<QByteArray>("inTheWay"); // a file, or a folder, at cookies.ini.bak
    QTest::addColumn<bool>("movable");

    QTest::newRow("moved aside") << 0 << QByteArray() << true;
    QTest::newRow("an older copy in the way") << 0 << QByteArray("older copy") << true;
    // A folder at the copy's path blocks the rename.
    QTest::newRow("a folder in the way") << 0 << QByteArray("folder") << false;
    // The jar's own read got the bytes; the settings reader's read of them failed.
    QTest::newRow("reads after the first fail") << 1 << QByteArray() << true;
    QTest::newRow("reads after the second fail") << 2 << QByteArray() << true;
}

// A file that cannot be read holds the player's login all the same: it goes aside whole, by a
// rename, before anything is saved in its place, and while it cannot, nothing is.
void TestCookieJar::unreadableFileIsMovedAside()
{
    QFETCH(int, passes);
    QFETCH(QByteArray, inTheWay);
    QFETCH(bool, movable);
    // The stored file holds a login and a block list.
    writeCookieFile({makeCookie("login", "stored", day)}, {"tracker.example"});
    const QByteArray stored = fileBytes(cookieFile());
    const QString copy = cookieFile() + ".bak";
    if (inTheWay == "folder")
        QVERIFY(QDir().mkpath(copy + "/in the way"));
    else if (!inTheWay.isEmpty())
        writeFileBytes(copy, inTheWay);

    // The child sets a cookie and saves twice, with every read of the file failing once passes
    // reads have gone through.
    const QStringList warnings = runWithUnreadableFile(cookieFile(), "login,save,login,save", -1, passes);
    // Where the rename can be made, the old file sits whole at the copy's path, owner-only, the
    // new file holds the fresh login, and one warning says so; an older copy in the way is
    // replaced.
    if (movable) {
        QCOMPARE(fileBytes(copy), stored);
        QCOMPARE(modeOf(copy), ownerOnly);
        QVERIFY(fileBytes(cookieFile()).contains("login=fresh"));
        QCOMPARE(warnings,
                 QStringList {"CookieJar: Unable to read the saved cookies in " + cookieFile() + ", moved the file to "
                              + copy});
        return;
    }
    // Where it cannot, the load warns once, every save warns twice and leaves the file as it was,
    // and the AutoSaver warns at its end that changes were not saved.
    QStringList expected {"CookieJar: Unable to read the saved cookies in " + cookieFile()
                          + " and unable to move the file to " + copy
                          + ", so it stays as it is and no cookie is saved"};
    // Two saves, and the retry of the failed one at the end.
    for (int save = 0; save < 3; ++save)
        expected << "CookieJar: Unable to move the unreadable cookie file to " + copy
                 << "CookieJar: Unable to save the cookies in " + cookieFile();
    expected << "AutoSaver: still active when destroyed, changes not saved.";
    QCOMPARE(fileBytes(cookieFile()), stored);
    // The folder still stands at the copy's path.
    QVERIFY(QFileInfo(copy).isDir());
    QCOMPARE(warnings, expected);
}

void TestCookieJar::unreadableSettingsFileIsKept_data()
{
    QTest::addColumn<int>("failures"); // reads that fail, -1 for all
    QTest::addColumn<QByteArray>("steps");
    QTest::addColumn<QByteArray>("saved");
    QTest::addColumn<int>("failedSaves");

    // The stored settings file holds the keep policy and a launcher key, both to be kept. When
    // every read fails, a cookie save leaves the settings file alone and a policy change fails
    // twice, at the save and at the end; when only the first read fails, a policy change is merged
    // into the stored content.
    const QByteArray stored =
        "[cookies]\nkeepCookiesUntil=KeepUntilTimeLimit\n\n[launcher]\nloginHost=127.0.0.1:8642\n";
    QTest::newRow("unreadable, cookies saved") << -1 << QByteArray("login,save") << stored << 0;
    QTest::newRow("unreadable, policy set") << -1 << QByteArray("accept,save") << stored << 2;
    // After one failed read the later reads succeed.
    QTest::newRow("first read failed, cookies saved") << 1 << QByteArray("login,save") << stored << 0;
    // The new accept policy joins the stored keep policy and the launcher key.
    QTest::newRow("first read failed, policy set")
        << 1 << QByteArray("accept,save")
        << QByteArray("[cookies]\nacceptCookies=AcceptAlways\nkeepCookiesUntil=KeepUntilTimeLimit\n\n[launcher]\n"
                      "loginHost=127.0.0.1:8642\n")
        << 0;
    // The keep policy is replaced and the launcher key kept.
    QTest::newRow("first read failed, keep policy set")
        << 1 << QByteArray("keep,save")
        << QByteArray("[cookies]\nkeepCookiesUntil=KeepUntilExit\n\n[launcher]\nloginHost=127.0.0.1:8642\n") << 0;
}

// The settings file holds the login host and the proxy: a save never replaces one it could not
// read, and never writes the default policies over stored ones it could not read.
void TestCookieJar::unreadableSettingsFileIsKept()
{
    QFETCH(int, failures);
    QFETCH(QByteArray, steps);
    QFETCH(QByteArray, saved);
    QFETCH(int, failedSaves);
    // The same file the child's QSettings uses, since the child gets this environment.
    const QString settingsFile = QSettings().fileName();
    writeFileBytes(settingsFile,
                   "[cookies]\nkeepCookiesUntil=KeepUntilTimeLimit\n\n[launcher]\nloginHost=127.0.0.1:8642\n");

    const QStringList warnings = runWithUnreadableFile(settingsFile, steps, failures);
    // The load warns once that the defaults are used and not saved there; each failed policy save
    // adds one warning, and an AutoSaver warning ends them.
    QStringList expected {"CookieJar: Unable to read " + settingsFile
                          + ", using the default cookie policies without saving them there"};
    for (int save = 0; save < failedSaves; ++save)
        expected << "CookieJar: Unable to save the cookie policies in " + settingsFile;
    if (failedSaves > 0)
        expected << "AutoSaver: still active when destroyed, changes not saved.";
    QCOMPARE(fileBytes(settingsFile), saved);
    // The cookie file holds the fresh login exactly when the steps set one.
    QVERIFY(fileBytes(cookieFile()).contains("login=fresh") == steps.contains("login"));
    QCOMPARE(warnings, expected);
}

// Pins the layout that released versions read, key names and all.
void TestCookieJar::writesTheExactFiles()
{
    const QString settingsFile = QSettings().fileName();
    // Removed, so the file holds only what the jar writes.
    QFile::remove(settingsFile);
    {
        CookieJar jar;
        jar.setAcceptPolicy(CookieJar::AcceptAlways);
        jar.setBlockedCookies({"blocked.example"});
        jar.setAllowedCookies({"allowed.example"});
        jar.setAllowForSessionCookies({"session.example"});
        QNetworkCookie cookie("login", "secret");
        // A fixed UTC date keeps the expected text stable.
        cookie.setExpirationDate(QDateTime(QDate(2099, 1, 2), QTime(3, 4, 5), Qt::UTC));
        // The session cookie "tab" must not appear in the file.
        QVERIFY(jar.setCookiesFromUrl({cookie, makeCookie("tab", "1")}, siteUrl));
    }

    // The cookies line as QSettings writes a variant of the list, then the three exception lists
    // under [Exceptions] in alphabetical key order.
    const QByteArray cookies = R"ini([General]
cookies="@Variant(\0\0\0\x7f\0\0\0\x16QList<QNetworkCookie>\0\0\0\0\x17\0\0\0\x1\0\0\0Slogin=secret; expires=Fri, 02-Jan-2099 03:04:05 GMT; domain=www.example.com; path=/)"

[Exceptions]
allow=allowed.example
allowForSession=session.example
block=blocked.example
)ini";
    QCOMPARE(fileBytes(cookieFile()), cookies);

    // Both policies under [cookies] by name; the keep policy is written at its default.
    const QByteArray settings = R"ini([cookies]
acceptCookies=AcceptAlways
keepCookiesUntil=KeepUntilExpire
)ini";
    QCOMPARE(fileBytes(settingsFile), settings);
}

// bigCookieFile picks which file the save must write past the size limit; retryAtNextSave whether
// the retry comes with a later change or at the end of the session.
void TestCookieJar::saveIsWholeOrNothing_data()
{
    QTest::addColumn<bool>("bigCookieFile");
    QTest::addColumn<bool>("retryAtNextSave");

    QTest::newRow("cookie file, retried at the end") << true << false;
    QTest::newRow("cookie file, retried at the next save") << true << true;
    QTest::newRow("settings file, retried at the end") << false << false;
    QTest::newRow("settings file, retried at the next save") << false << true;
}

// With the disk full in the middle of a save, the old file stays byte for byte, the failure is
// told, and the changes reach the disk once there is room again.
void TestCookieJar::saveIsWholeOrNothing()
{
    QFETCH(bool, bigCookieFile);
    QFETCH(bool, retryAtNextSave);

    const QString settingsFile = QSettings().fileName();
    const QByteArray padding(16 * 1024, 'p');
    // For the settings file, a 16 KiB value under another key makes the file large; the jar must
    // keep that value when it rewrites the policies.
    if (!bigCookieFile)
        QSettings().setValue("websettings/userStyleSheet", QString::fromLatin1(padding));

    InspectableJar jar;
    const QDateTime expiry = QDateTime::currentDateTime().addDays(30);
    // 100 cookies with 150-byte values make a cookie file over 16 KiB; one cookie is enough when
    // the settings file is under test.
    const int oldCount = bigCookieFile ? 100 : 1;
    for (int i = 0; i < oldCount; ++i) {
        QNetworkCookie cookie("cookie" + QByteArray::number(i), QByteArray(150, 'v'));
        cookie.setExpirationDate(expiry);
        QVERIFY(jar.setCookiesFromUrl({cookie}, siteUrl));
    }
    // Written with no limit, to have the old files to compare against.
    jar.endSession();
    const QByteArray oldCookies = fileBytes(cookieFile());
    const QByteArray oldSettings = fileBytes(settingsFile);
    // At least one file is over twice the 8 KiB limit below, so its write must fail partway.
    QVERIFY(qMax(oldCookies.size(), oldSettings.size()) > 16 * 1024);

    // A change in the file under test schedules the save.
    if (bigCookieFile)
        QVERIFY(jar.setCookiesFromUrl({makeCookie("new", "1", day)}, siteUrl));
    else
        jar.setAcceptPolicy(CookieJar::AcceptAlways);
    const QString failure = bigCookieFile ? "CookieJar: Unable to save the cookies in " + cookieFile()
                                          : "CookieJar: Unable to save the cookie policies in " + settingsFile;
    for (int attempt = 0; attempt < 2; ++attempt) {
        WarningCollector collector;
        {
            // The limit lasts only while the save runs.
            FileSizeLimit limit(8 * 1024);
            QVERIFY(limit.isActive());
            // The first attempt is the saver's own, the second one the end of the jar's life.
            if (attempt == 0)
                jar.findChild<AutoSaver*>()->saveIfNeeded();
            else
                jar.endSession();
        }
        // One warning per failed save, naming the file that could not be written.
        QCOMPARE(collector.warnings(), QStringList {failure});
        // Both files stay byte for byte as they were.
        QCOMPARE(fileBytes(cookieFile()), oldCookies);
        QCOMPARE(fileBytes(settingsFile), oldSettings);
        // Nothing retries on its own in a loop.
        QVERIFY(!savePending(jar));
    }
    // No temporary or partial file is left next to cookies.ini.
    QCOMPARE(QDir(QFileInfo(cookieFile()).path()).entryList(QDir::Files), QStringList {"cookies.ini"});

    WarningCollector collector;
    // The retry comes with a later change and the saver's own save, or with the end of the
    // session; either way it succeeds without a warning and leaves nothing pending.
    if (retryAtNextSave) {
        QVERIFY(jar.setCookiesFromUrl({makeCookie("later", "1", day)}, siteUrl));
        jar.findChild<AutoSaver*>()->saveIfNeeded();
    } else {
        jar.endSession();
    }
    QCOMPARE(collector.warnings(), QStringList());
    QVERIFY(!savePending(jar));

    QStringList expected;
    for (int i = 0; i < oldCount; ++i)
        expected.append(QStringLiteral("cookie%1").arg(i));
    if (bigCookieFile)
        expected.append("new");
    if (retryAtNextSave)
        expected.append("later");
    // The reader sees every old cookie plus those the row added.
    useNewDataFolder(true);
    InspectableJar reader;
    QCOMPARE(names(reader.allCookies()), expected);
    const QByteArray settings = fileBytes(settingsFile);
    // The padding and the new accept policy are in the settings file only in the settings rows:
    // the cookie rows never set them.
    QCOMPARE(settings.contains(padding), !bigCookieFile);
    QCOMPARE(settings.contains("acceptCookies=AcceptAlways\n"), !bigCookieFile);
}

// A file cut short right after a whole line still lacks the lines that should follow.
void TestCookieJar::noticesAFileCutAtALineEnd()
{
    CookieJar jar;
    jar.setBlockedCookies({"blocked.example"});
    QVERIFY(jar.setCookiesFromUrl({makeCookie("login", "secret", day)}, siteUrl));
    jar.endSession();
    const QByteArray saved = fileBytes(cookieFile());
    // The offset just past the newline that ends the cookies line.
    const int cookiesLineEnd = saved.indexOf("\n\n[Exceptions]") + 1;
    QVERIFY(cookiesLineEnd > 0);

    // The same content again, so that the cut falls where it fell in the file on disk.
    jar.setBlockedCookies({"blocked.example"});
    // The save must fail with this warning.
    QTest::ignoreMessage(QtWarningMsg, qPrintable("CookieJar: Unable to save the cookies in " + cookieFile()));
    {
        // Caps writes at the end of the cookies line, so the write stops right after a whole line
        // and before the exception lists; the jar must take the file as short and keep the old
        // one.
        FileSizeLimit limit(cookiesLineEnd);
        QVERIFY(limit.isActive());
        jar.endSession();
    }
    // The old file stays byte for byte.
    QCOMPARE(fileBytes(cookieFile()), saved);
}

// The settings file keeps the proxy password: made by the program, it is the owner's alone; made
// by the player, it keeps the player's mode. A cookie file made wider by hand is narrowed again.
void TestCookieJar::settingsFileModes()
{
    const QString settingsFile = QSettings().fileName();
    // With a mask of 0, a mode the jar does not set itself would come out open to everyone.
    const mode_t oldMask = umask(0);
    QFile::remove(settingsFile);
    {
        CookieJar jar;
        jar.setAcceptPolicy(CookieJar::AcceptNever);
        jar.endSession();
        // Made by the jar, the settings file is owner-only.
        QCOMPARE(modeOf(settingsFile), ownerOnly);

        // Both files widened to 0644, as a player might.
        QVERIFY(QFile::setPermissions(settingsFile, everyoneReads));
        QVERIFY(QFile::setPermissions(cookieFile(), everyoneReads));
        jar.setAcceptPolicy(CookieJar::AcceptAlways);
        jar.endSession();
    }
    umask(oldMask);
    QVERIFY(fileBytes(settingsFile).contains("acceptCookies=AcceptAlways\n"));
    // The settings file keeps the mode it was given, while the cookie file is narrowed back to
    // owner-only.
    QCOMPARE(modeOf(settingsFile), everyoneReads);
    QCOMPARE(modeOf(cookieFile()), ownerOnly);
}

// Each row sends perHost cookies of bytes bytes from each of hosts hosts in turn, then
// moreForFirst more from host 0, and names the cookies dropped. Over 4,096 bytes of name and value
// a cookie is refused, a site keeps at most 180, and the jar at most 3,000, as the rows below
// trace.
void TestCookieJar::boundsCookies_data()
{
    QTest::addColumn<CookieJar::AcceptPolicy>("policy");
    QTest::addColumn<bool>("forced"); // domains the base jar refuses, so AcceptAlways forces them in
    QTest::addColumn<int>("hosts"); // each a site of its own
    QTest::addColumn<int>("perHost");
    QTest::addColumn<int>("bytes"); // name and value of each cookie
    QTest::addColumn<int>("moreForFirst"); // sent by the first host once the others have sent theirs
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<bool>("inOneCall"); // the first host's more cookies

    const auto always = CookieJar::AcceptAlways;
    const auto never = CookieJar::AcceptNever; // with every host allowed
    const auto visited = CookieJar::AcceptOnlyFromSitesNavigatedTo;
    const QStringList none;
    // Names the first count cookies that host sent, from "h<host>c0" on.
    const auto oldest = [](int host, int count) {
        QStringList names;
        for (int i = 0; i < count; ++i)
            names.append(QStringLiteral("h%1c%2").arg(host).arg(i));
        return names;
    };
    // The first cookie of each of hosts 1 to 19.
    QStringList firstOfHosts1To19;
    for (int host = 1; host <= 19; ++host)
        firstOfHosts1To19 += oldest(host, 1);

    QTest::newRow("4,096 bytes") << visited << false << 1 << 1 << 4096 << 0 << none << false;
    // One byte over: refused and never held.
    QTest::newRow("4,097 bytes") << visited << false << 1 << 1 << 4097 << 0 << oldest(0, 1) << false;
    QTest::newRow("4,097 bytes, allowed host") << never << false << 1 << 1 << 4097 << 0 << oldest(0, 1) << false;
    QTest::newRow("4,097 bytes, forced in") << always << true << 1 << 1 << 4097 << 0 << oldest(0, 1) << false;
    QTest::newRow("180 for one site") << visited << false << 1 << 180 << 20 << 0 << none << false;
    // 181 for one site: the oldest, h0c0, goes.
    QTest::newRow("181 for one site") << visited << false << 1 << 181 << 20 << 0 << oldest(0, 1) << false;
    // 200 for one allowed host: the 20 oldest go.
    QTest::newRow("200 for one site, allowed host") << never << false << 1 << 200 << 20 << 0 << oldest(0, 20) << false;
    QTest::newRow("200 for one site, forced in") << always << true << 1 << 200 << 20 << 0 << oldest(0, 20) << false;
    // 20 sites of 150 make exactly 3,000, so nothing goes.
    QTest::newRow("3,000 in all") << visited << false << 20 << 150 << 20 << 0 << none << false;
    // The fair share of 17 sites is 176: the site least recently used gives until it holds less.
    const QStringList twoOfHosts0To3AndOneOf4 =
        oldest(0, 2) + oldest(1, 2) + oldest(2, 2) + oldest(3, 2) + oldest(4, 1);
    // 17 sites of 177 come to 3,009, nine over; as host 16 sends its last nine, hosts 0 to 3 each
    // go from 177 to 175 and host 4 to 176.
    QTest::newRow("3,009 in all") << visited << false << 17 << 177 << 20 << 0 << twoOfHosts0To3AndOneOf4 << false;
    QTest::newRow("3,009 in all, forced in")
        << always << true << 17 << 177 << 20 << 0 << twoOfHosts0To3AndOneOf4 << false;
    // The site whose cookies come in is spared, although its cookies are the oldest. Once every other
    // site holds less than its share of 150, the one least recently used gives.
    QTest::newRow("3,020 in all, the oldest site back")
        << visited << false << 20 << 150 << 20 << 20 << firstOfHosts1To19 + QStringList {"h1c1"} << false;
    // h1c1 to h1c11.
    QStringList secondToEleventhOfHost1;
    for (int i = 1; i <= 11; ++i)
        secondToEleventhOfHost1.append(QStringLiteral("h1c%1").arg(i));
    // Of 31 more from host 0, the first 19 take each other host's first cookie, the next 11 take
    // h1c1 to h1c11, host 1 being then the site least recently used, and the 31st brings host 0 to
    // 181, so it drops its own h0c0.
    QTest::newRow("3,031 in all, the oldest site back past its allowance")
        << visited << false << 20 << 150 << 20 << 31 << firstOfHosts1To19 + secondToEleventhOfHost1 + oldest(0, 1)
        << false;
    // A site past its allowance in one call loses as many of its oldest as it is past.
    QTest::newRow("183 for one site, three in one call at its cap")
        << visited << false << 1 << 180 << 20 << 3 << oldest(0, 3) << true;
    // As in the row before, but 32 in one call: host 0 ends two past its allowance and loses h0c0
    // and h0c1.
    QTest::newRow("3,032 in all, the oldest site back two past its allowance in one call")
        << visited << false << 20 << 150 << 20 << 32 << firstOfHosts1To19 + secondToEleventhOfHost1 + oldest(0, 2)
        << true;
}

// Whatever the policy, the jar holds cookies of bounded size and number.
void TestCookieJar::boundsCookies()
{
    QFETCH(CookieJar::AcceptPolicy, policy);
    QFETCH(bool, forced);
    QFETCH(int, hosts);
    QFETCH(int, perHost);
    QFETCH(int, bytes);
    QFETCH(int, moreForFirst);
    QFETCH(QStringList, dropped);
    QFETCH(bool, inOneCall);

    InspectableJar jar;
    jar.setAcceptPolicy(policy);
    // Every host is allowed, so the AcceptNever rows take the cookies.
    QStringList allowed;
    for (int host = 0; host < hosts; ++host)
        allowed.append(QStringLiteral("h%1.example").arg(host));
    jar.setAllowedCookies(allowed);

    QStringList sent;
    // Sends cookies from to to - 1 of host, each in its own call or, with oneCall, all in a single
    // call at the end.
    const auto send = [&](int host, int from, int to, bool oneCall) {
        const QUrl url("http://" + allowed.at(host) + '/');
        QList<QNetworkCookie> call;
        for (int i = from; i < to; ++i) {
            const QByteArray name = QStringLiteral("h%1c%2").arg(host).arg(i).toLatin1();
            // The value fills the cookie up to bytes with the name included: for "h0c0" at 4,097
            // bytes the value is 4,093 bytes.
            QNetworkCookie cookie = makeCookie(name, QByteArray(bytes - name.size(), 'v'), day);
            // A domain other than the host's, which the base jar refuses, so only AcceptAlways
            // takes it.
            if (forced)
                cookie.setDomain(QStringLiteral(".f%1.example").arg(host));
            call.append(cookie);
            sent.append(QString::fromLatin1(name));
            if (!oneCall || i == to - 1) {
                // Each call is expected to be taken unless its cookies are over 4,096 bytes.
                QCOMPARE(jar.setCookiesFromUrl(call, url), bytes <= 4096);
                call.clear();
            }
        }
    };
    for (int host = 0; host < hosts; ++host)
        send(host, 0, perHost, false);
    send(0, perHost, perHost + moreForFirst, inOneCall);

    // The sent names in order, minus the dropped ones; removeOne must find each, or the row named
    // a cookie never sent.
    QStringList kept = sent;
    for (const QString& name : dropped)
        QVERIFY2(kept.removeOne(name), qPrintable(name));
    QCOMPARE(names(jar.allCookies()), kept);

    // What is saved is read back whole, without a word.
    jar.endSession();
    useNewDataFolder(true);
    InspectableJar reader;
    WarningCollector collector;
    // The same count is read back without a warning.
    QCOMPARE(reader.allCookies().count(), kept.count());
    QCOMPARE(collector.warnings(), QStringList());
}

// The rows put a limit of 1,024 UTF-8 bytes on a cookie's path and domain, whether set by the
// cookie or taken from the address, under every policy.
void TestCookieJar::boundsAttributes_data()
{
    QTest::addColumn<CookieJar::AcceptPolicy>("policy");
    QTest::addColumn<QNetworkCookie>("cookie");
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<bool>("stored");

    const auto always = CookieJar::AcceptAlways;
    const auto never = CookieJar::AcceptNever; // with the host allowed
    const auto visited = CookieJar::AcceptOnlyFromSitesNavigatedTo;
    // "/" plus bytes - 1 letters, exactly bytes bytes.
    const auto withPath = [](int bytes) {
        QNetworkCookie cookie = makeCookie("id", "1", day);
        cookie.setPath('/' + QString(bytes - 1, 'p'));
        return cookie;
    };
    // Of characters that take two or three bytes in UTF-8, one unit each in UTF-16.
    const auto withWidePath = [](int bytes, QChar wide) {
        // For 1,025 bytes with é: start is "/", then 512 é give 1,025 bytes in 513 UTF-16 units;
        // for 1,024, start "/p" and 511 é. With € at 1,025: "/p" and 341 characters of three
        // bytes. The limit counts bytes, not units.
        const int width = QString(wide).toUtf8().size();
        const QString start = QLatin1Char('/') + QString((bytes - 1) % width, QLatin1Char('p'));
        QNetworkCookie cookie = makeCookie("id", "1", day);
        cookie.setPath(start + QString((bytes - start.size()) / width, wide));
        return cookie;
    };
    const QChar twoBytes(0xe9);
    const QChar threeBytes(0x20ac);
    const auto forcedWith = [](QNetworkCookie cookie, const QString& domain) {
        cookie.setDomain(domain);
        return cookie;
    };
    // The path a cookie without one takes from this address: up to its last slash.
    const auto pathOfAddress = [](int bytes) {
        // The folder is "/" plus bytes - 2 letters plus "/", bytes in all; for 1,024 that is 1,022
        // letters.
        return QUrl("http://www.example.com/" + QString(bytes - 2, 'p') + "/page");
    };
    const QString foreign = QStringLiteral(".other.example");

    QTest::newRow("path of 1,024 bytes") << visited << withPath(1024) << siteUrl << true;
    QTest::newRow("path of 1,025 bytes") << visited << withPath(1025) << siteUrl << false;
    QTest::newRow("path of 1,025 bytes, allowed host") << never << withPath(1025) << siteUrl << false;
    QTest::newRow("path of 1,024 bytes, forced in") << always << forcedWith(withPath(1024), foreign) << siteUrl << true;
    QTest::newRow("path of 1,025 bytes, forced in")
        << always << forcedWith(withPath(1025), foreign) << siteUrl << false;
    QTest::newRow("path of 1,024 bytes from the address")
        << visited << makeCookie("id", "1", day) << pathOfAddress(1024) << true;
    QTest::newRow("path of 1,025 bytes from the address")
        << visited << makeCookie("id", "1", day) << pathOfAddress(1025) << false;
    QTest::newRow("path of 1,024 bytes, two a character") << visited << withWidePath(1024, twoBytes) << siteUrl << true;
    QTest::newRow("path of 1,025 bytes, two a character")
        << visited << withWidePath(1025, twoBytes) << siteUrl << false;
    QTest::newRow("path of 1,025 bytes, three a character")
        << visited << withWidePath(1025, threeBytes) << siteUrl << false;
    QTest::newRow("domain of 1,024 bytes, two a character, forced in")
        << always << forcedWith(makeCookie("id", "1", day), wideDomain(1024)) << siteUrl << true;
    QTest::newRow("domain of 1,025 bytes, two a character, forced in")
        << always << forcedWith(makeCookie("id", "1", day), wideDomain(1025)) << siteUrl << false;
    QTest::newRow("domain of 1,024 bytes, forced in")
        << always << forcedWith(makeCookie("id", "1", day), longDomain(1024)) << siteUrl << true;
    QTest::newRow("domain of 1,025 bytes, forced in")
        << always << forcedWith(makeCookie("id", "1", day), longDomain(1025)) << siteUrl << false;
    // The host is longDomain(1026) without its dot, 1,025 bytes, so the host-only domain is over
    // the limit.
    QTest::newRow("domain of 1,025 bytes from the address")
        << always << makeCookie("id", "1", day) << QUrl("http://" + longDomain(1026).mid(1) + '/') << false;
}

// A page must not bloat the file through a cookie's attributes either, under any policy.
void TestCookieJar::boundsAttributes()
{
    QFETCH(CookieJar::AcceptPolicy, policy);
    QFETCH(QNetworkCookie, cookie);
    QFETCH(QUrl, url);
    QFETCH(bool, stored);
    QVERIFY(url.isValid());

    InspectableJar jar;
    jar.setAcceptPolicy(policy);
    jar.setAllowedCookies({url.host()});
    QCOMPARE(jar.setCookiesFromUrl({cookie}, url), stored);
    QCOMPARE(jar.allCookies().count(), stored ? 1 : 0);
    jar.endSession();
}

// Each row sends count cookies, cookie i from hosts[i % n] naming domains[i % m], and expects the
// newest kept of them to stay.
void TestCookieJar::sitesShareAllowances_data()
{
    QTest::addColumn<CookieJar::AcceptPolicy>("policy");
    QTest::addColumn<QStringList>("hosts"); // cookie i comes from hosts[i % n]
    QTest::addColumn<QStringList>("domains"); // and names domains[i % m], or none
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("kept");

    const auto visited = CookieJar::AcceptOnlyFromSitesNavigatedTo;
    // A host-only and a dotted domain of the same host are one site: of 181 cookies the oldest
    // goes.
    QTest::newRow("host-only and leading-dot cookies of a host")
        << visited << QStringList {"www.example.com"} << QStringList {"", ".www.example.com"} << 181 << 180;
    // Hosts under evil.test are one site.
    QTest::newRow("hosts of one site") << visited << QStringList {"ad0.evil.test", "ad1.evil.test", "x.ad2.evil.test"}
                                       << QStringList {""} << 181 << 180;
    // co.uk is a public suffix, so example.co.uk is the site, whatever host or domain.
    QTest::newRow("hosts of one site, some for the site")
        << visited << QStringList {"a.example.co.uk", "b.example.co.uk"} << QStringList {"", ".example.co.uk"} << 181
        << 180;
    // Two sites under the same suffix each keep their own 180.
    QTest::newRow("sites under one public suffix")
        << visited << QStringList {"a.example.co.uk", "b.example2.co.uk"} << QStringList {""} << 360 << 360;
    // Each IP address is a site of its own.
    QTest::newRow("IP addresses") << visited << QStringList {"10.0.0.1", "127.0.0.1"} << QStringList {""} << 360 << 360;
    // Forced-in cookies for two public suffixes count as two sites.
    QTest::newRow("public suffixes, forced in") << CookieJar::AcceptAlways << QStringList {"www.example.com"}
                                                << QStringList {".github.io", ".co.uk"} << 360 << 360;
    // A forced foreign domain is one site: 181 become 180.
    QTest::newRow("a foreign domain, forced in")
        << CookieJar::AcceptAlways << QStringList {"www.example.com"} << QStringList {".other.example"} << 181 << 180;
}

// The allowance of 180 cookies is a site's, however many host names it uses; sites that only share
// a public suffix, and IP addresses, have their own.
void TestCookieJar::sitesShareAllowances()
{
    QFETCH(CookieJar::AcceptPolicy, policy);
    QFETCH(QStringList, hosts);
    QFETCH(QStringList, domains);
    QFETCH(int, count);
    QFETCH(int, kept);

    InspectableJar jar;
    jar.setAcceptPolicy(policy);
    QStringList sent;
    for (int i = 0; i < count; ++i) {
        QNetworkCookie cookie = makeCookie("c" + QByteArray::number(i), "1", day);
        // An empty domain leaves the cookie host-only.
        cookie.setDomain(domains.at(i % domains.size()));
        QVERIFY(jar.setCookiesFromUrl({cookie}, QUrl("http://" + hosts.at(i % hosts.size()) + '/')));
        sent.append(QString::fromLatin1(cookie.name()));
    }
    // Only the newest kept cookies remain: the site dropped its oldest.
    QCOMPARE(names(jar.allCookies()), sent.mid(count - kept));
    jar.endSession();
}

void TestCookieJar::loginOutlivesAFlood_data()
{
    QTest::addColumn<int>("loginCount");
    QTest::addColumn<QString>("floodHost");
    // %1 becomes the host's number, so ad0.evil.test to ad16.evil.test are hosts of one site,
    // ad.evil0.test to ad.evil16.test 17 sites.
    QTest::newRow("17 hosts of one site") << 1 << QStringLiteral("ad%1.evil.test");
    QTest::newRow("17 sites") << 1 << QStringLiteral("ad.evil%1.test");
    QTest::newRow("a login of 3, 17 sites") << 3 << QStringLiteral("ad.evil%1.test");
}

// Third-party frames that set as many cookies as they may cost the page its own few cookies neither
// now nor at the next start, even while the page is not in use: the flood's sites hold more than
// their share.
void TestCookieJar::loginOutlivesAFlood()
{
    QFETCH(int, loginCount);
    QFETCH(QString, floodHost);
    const QStringList login = names(loginCookies(loginCount));
    InspectableJar jar;
    QVERIFY(jar.setCookiesFromUrl(loginCookies(loginCount), siteUrl));
    // 17 hosts of 180 tries make 3,060, over the total of 3,000, with the login's site at no more
    // than five cookies; in the one-site row that site's own allowance of 180 holds the flood.
    for (int host = 0; host < 17; ++host) {
        const QUrl url("http://" + floodHost.arg(host) + '/');
        for (int i = 0; i < 180; ++i)
            jar.setCookiesFromUrl({makeCookie("ad" + QByteArray::number(i), "1", day)}, url);
    }
    // The total stays within 3,000.
    QVERIFY(jar.allCookies().count() <= 3000);
    QCOMPARE(names(jar.cookiesForUrl(siteUrl)), login);
    jar.endSession();

    useNewDataFolder(true);
    InspectableJar reader;
    // The login reads back whole.
    QCOMPARE(names(reader.cookiesForUrl(siteUrl)), login);
}

void TestCookieJar::loginInUseOutlivesManySites_data()
{
    QTest::addColumn<int>("loginCount");
    QTest::addColumn<QStringList>("hosts"); // each a site of its own

    QStringList ipv4;
    QStringList ipv6;
    QStringList names;
    for (int i = 0; i < 3500; ++i) {
        ipv4.append(QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250 + 1));
        ipv6.append(QStringLiteral("[2001:db8::%1]").arg(i + 1, 0, 16));
        names.append(QStringLiteral("ad%1.example").arg(i));
    }
    for (const int count : {1, 2, 3, 5}) {
        QTest::addRow("a login of %d, distinct sites", count) << count << names;
        QTest::addRow("a login of %d, IPv4 addresses", count) << count << ipv4;
    }
    QTest::newRow("a login of 2, IPv6 addresses") << 2 << ipv6;
}

// Where every site holds its share, the one used least recently gives first: the login sent with the
// page's requests keeps all its cookies, while a site that only set its cookie goes with the oldest
// of the flood.
void TestCookieJar::loginInUseOutlivesManySites()
{
    QFETCH(int, loginCount);
    QFETCH(QStringList, hosts);
    InspectableJar jar;
    QVERIFY(jar.setCookiesFromUrl(loginCookies(loginCount), siteUrl));
    // Set once and never sent, so its site is the least recently used from the start.
    QVERIFY(jar.setCookiesFromUrl({makeCookie("unused", "1", day)}, QUrl("http://unused.example.org/")));
    const QStringList login = names(loginCookies(loginCount));
    QStringList kept = login;
    for (int i = 0; i < hosts.size(); ++i) {
        const QByteArray name = "s" + QByteArray::number(i);
        QVERIFY(jar.setCookiesFromUrl({makeCookie(name, "1", day)}, QUrl("http://" + hosts.at(i) + '/')));
        // At every thousandth host the login is sent, which counts as a use of its site.
        if (i % 1000 == 999)
            QCOMPARE(names(jar.cookiesForUrl(siteUrl)), login);
        // The site least recently used first: the unused one, then the flood's oldest.
        if (i >= hosts.size() + loginCount - 3000)
            kept.append(QString::fromLatin1(name));
    }
    // With a login of 1 the jar took 3,502 cookies; the unused site and s0 to s500 gave, so s501
    // onward stay beside the login.
    QCOMPARE(names(jar.allCookies()), kept);
    jar.endSession();
}

void TestCookieJar::recountKeepsLastUse_data()
{
    QTest::addColumn<QString>("removal");
    QTest::newRow("the purge of an expired cookie at a save") << QStringLiteral("purge");
    QTest::newRow("a removal in the cookie table") << QStringLiteral("table");
    QTest::newRow("a removal in the base jar") << QStringLiteral("base jar");
}

// When the jar counts its cookies anew, every site keeps its last use: a login set before the flood
// and sent since is not taken for the oldest site.
void TestCookieJar::recountKeepsLastUse()
{
    QFETCH(QString, removal);
    InspectableJar jar;
    // For the purge row, "gone" expires in one second.
    QVERIFY(jar.setCookiesFromUrl({makeCookie("gone", "1", removal == "purge" ? 1 : day)},
                                  QUrl("http://gone.example.org/")));
    QElapsedTimer sinceGone;
    sinceGone.start();
    QVERIFY(jar.setCookiesFromUrl(loginCookies(2), siteUrl));
    // 2,997 one-cookie sites put in through setAllCookies bring the total to 3,000.
    jar.setAllCookies(jar.allCookies() + oneCookieSites(0, 2997));
    // The login is sent after the sites came in, which makes its site the most recently used.
    QCOMPARE(names(jar.cookiesForUrl(siteUrl)), names(loginCookies(2)));

    if (removal == "purge") {
        // Waits until at least 1.1 seconds after "gone" was set, so it has expired and the save
        // purges it.
        QTest::qWait(int(qMax(qint64(0), 1100 - sinceGone.elapsed())));
        save(jar);
    } else if (removal == "table") {
        CookieModel model(&jar);
        // Removes the first row, "gone", through the cookie table.
        QVERIFY(model.removeRows(0, 1));
    } else {
        // Removes "gone" past the jar's own setter.
        jar.setAllCookiesInTheBaseJar(jar.allCookies().mid(1));
    }
    QCOMPARE(jar.allCookies().count(), 2999);
    // Whichever way, "gone" is gone and the login heads the list.
    QCOMPARE(names(jar.allCookies()).first(), QStringLiteral("login"));

    // The sites least recently used give: the flood's oldest.
    for (int i = 2997; i < 3007; ++i)
        QVERIFY(jar.setCookiesFromUrl({makeCookie("s" + QByteArray::number(i), "1", day)},
                                      QUrl(QStringLiteral("http://ad%1.example/").arg(i))));
    // Ten new sites on 2,999 cookies: nine give, s0 to s8, and the login stays.
    QCOMPARE(names(jar.allCookies()), names(loginCookies(2) + oneCookieSites(9, 3007)));
    jar.endSession();
}

void TestCookieJar::noUseInDeletionsOrRefusals_data()
{
    QTest::addColumn<CookieJar::AcceptPolicy>("policy");
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QNetworkCookie>("cookie");

    const QUrl quietUrl(QStringLiteral("http://www.quiet.example/"));
    const auto expired = [](const QByteArray& name) { return makeCookie(name, "", -day); };
    const auto ofQuietSite = [](QNetworkCookie cookie) {
        cookie.setDomain(QStringLiteral(".quiet.example"));
        return cookie;
    };
    const auto visited = CookieJar::AcceptOnlyFromSitesNavigatedTo;
    const auto always = CookieJar::AcceptAlways;
    QTest::newRow("a deletion of its own cookie") << visited << quietUrl << expired("b");
    QTest::newRow("a deletion of a cookie it does not hold") << visited << quietUrl << expired("x");
    QTest::newRow("a deletion under AcceptAlways") << always << quietUrl << expired("b");
    QTest::newRow("a deletion from another site under AcceptAlways") << always << siteUrl << ofQuietSite(expired("x"));
    QTest::newRow("a cookie for it from another site, refused")
        << visited << siteUrl << ofQuietSite(makeCookie("c", "1", day));
}

// A site is used when a cookie of it is set or sent, not when it deletes or is refused one: it
// stays the least recently used and gives first.
void TestCookieJar::noUseInDeletionsOrRefusals()
{
    QFETCH(CookieJar::AcceptPolicy, policy);
    QFETCH(QUrl, url);
    QFETCH(QNetworkCookie, cookie);
    const QUrl quietUrl(QStringLiteral("http://www.quiet.example/"));
    InspectableJar jar;
    jar.setAcceptPolicy(policy);
    // The quiet site sets a and b first, then 2,998 one-cookie sites fill the jar to 3,000.
    QVERIFY(jar.setCookiesFromUrl({makeCookie("a", "1", day), makeCookie("b", "1", day)}, quietUrl));
    jar.setAllCookies(jar.allCookies() + oneCookieSites(0, 2998));
    // The row's call stores nothing and so returns false; it must not count as a use of the quiet
    // site.
    QVERIFY(!jar.setCookiesFromUrl({cookie}, url));
    // Two new sites go over the total, and the quiet site, still the least recently used, gives
    // both its cookies; where the row deleted b, only one goes over and a gives.
    for (int i = 2998; i < 3000; ++i)
        QVERIFY(jar.setCookiesFromUrl({makeCookie("s" + QByteArray::number(i), "1", day)},
                                      QUrl(QStringLiteral("http://ad%1.example/").arg(i))));
    QCOMPARE(jar.allCookies().count(), 3000);
    QCOMPARE(names(jar.cookiesForUrl(quietUrl)), QStringList());
    // The oldest of the other sites keeps its cookie.
    QCOMPARE(names(jar.cookiesForUrl(QUrl("http://ad0.example/"))), QStringList {"s0"});
    jar.endSession();
}

void TestCookieJar::loginOutlivesRemovalsBetweenFloods_data()
{
    QTest::addColumn<QString>("removal");
    QTest::newRow("deleteCookie") << QStringLiteral("delete");
    QTest::newRow("setAllCookies") << QStringLiteral("set all");
    QTest::newRow("the base jar's setAllCookies") << QStringLiteral("set all in the base jar");
    QTest::newRow("the cookie table") << QStringLiteral("table");
    QTest::newRow("the purge of expired cookies at a save") << QStringLiteral("purge");
    QTest::newRow("expired copies under AcceptAlways") << QStringLiteral("expired copies");
}

// However cookies go between two floods, the jar counts what is left: the second flood takes the
// flooding sites' cookies, not the login nor the last cookie of a site that gave up the others.
void TestCookieJar::loginOutlivesRemovalsBetweenFloods()
{
    QFETCH(QString, removal);
    InspectableJar jar;
    if (removal == "expired copies")
        jar.setAcceptPolicy(CookieJar::AcceptAlways);
    QVERIFY(jar.setCookiesFromUrl({makeCookie("login", "secret", day)}, siteUrl));

    const auto urlOf = [](int site) { return QUrl(QStringLiteral("http://ad.evil%1.test/").arg(site)); };
    const auto cookieOf = [](int site, int i, qint64 expiresIn) {
        return makeCookie(QStringLiteral("s%1c%2").arg(site).arg(i).toLatin1(), "1", expiresIn);
    };
    // The last site of the first flood gives up all but its newest cookie; for the purge, they
    // expire within a second.
    const int last = 16;
    // In the purge row, site 16's first 179 cookies expire within a second.
    const bool purge = removal == "purge";
    const auto flood = [&](int first) {
        for (int site = first; site <= first + last; ++site) {
            for (int i = 0; i < 180; ++i)
                jar.setCookiesFromUrl({cookieOf(site, i, purge && site == last && i < 179 ? 1 : day)}, urlOf(site));
        }
    };
    // Sites 0 to 16 send 180 each; with the login that is 3,061 tries, held at 3,000.
    flood(0);
    QElapsedTimer sinceFlood;
    sinceFlood.start();
    QCOMPARE(jar.allCookies().count(), 3000);

    QList<QNetworkCookie> given;
    QList<QNetworkCookie> kept;
    int firstGiven = -1;
    // Splits what the jar holds: site 16's cookies except its newest go to given, everything else
    // to kept, and firstGiven records where given starts, for the table's row removal.
    for (const QNetworkCookie& cookie : jar.allCookies()) {
        const bool gives = cookie.name().startsWith("s16c") && cookie.name() != "s16c179";
        if (gives && firstGiven < 0)
            firstGiven = kept.size();
        (gives ? given : kept).append(cookie);
    }
    // Site 16 sent last, so it still holds all 180; 179 of them are to go.
    QCOMPARE(given.count(), 179);
    if (removal == "delete") {
        for (const QNetworkCookie& cookie : qAsConst(given))
            QVERIFY(jar.deleteCookie(cookie));
    } else if (removal == "set all") {
        jar.setAllCookies(kept);
    } else if (removal == "set all in the base jar") {
        jar.setAllCookiesInTheBaseJar(kept);
    } else if (removal == "table") {
        CookieModel model(&jar);
        // Removes them as one run of rows from firstGiven.
        QVERIFY(model.removeRows(firstGiven, given.count()));
    } else if (removal == "purge") {
        // Waits past their one-second expiry, then the save purges them.
        QTest::qWait(int(qMax(qint64(0), 1100 - sinceFlood.elapsed())));
        save(jar);
    } else {
        QList<QNetworkCookie> copies;
        for (QNetworkCookie cookie : qAsConst(given)) {
            cookie.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(-1));
            copies.append(cookie);
        }
        // Expired copies sent from site 16's address delete the originals; the call stores nothing
        // and returns false.
        QVERIFY(!jar.setCookiesFromUrl(copies, urlOf(last)));
    }
    // Every way leaves the same cookies.
    QCOMPARE(names(jar.allCookies()), names(kept));

    // Sites 17 to 33 flood; site 16 must now count as holding one cookie, not 180.
    flood(last + 1);
    QCOMPARE(jar.allCookies().count(), 3000);
    QCOMPARE(names(jar.cookiesForUrl(siteUrl)), QStringList {"login"});
    QCOMPARE(names(jar.cookiesForUrl(urlOf(last))), QStringList {"s16c179"});
    jar.endSession();
}

// After a load, a site was last used where its newest cookie stands in the file: the login whose
// newest cookie is the last outlives the sites before it, whatever their names.
void TestCookieJar::loadRanksSitesByTheirNewestCookie()
{
    // The site's "user" first and its "csrf" last in the file, with 2,998 one-cookie sites between
    // them, 3,000 in all.
    QList<QNetworkCookie> stored {makeCookie("user", "secret", day)};
    QStringList kept {"user"};
    for (int i = 0; i < 2998; ++i) {
        // Names run downward through the file, from s2997 first to s0000 last, zero-padded, so
        // file order and name order are opposite.
        const QString site = QStringLiteral("s%1").arg(2997 - i, 4, 10, QLatin1Char('0'));
        QNetworkCookie cookie = makeCookie(site.toLatin1(), "1", day);
        cookie.setDomain('.' + site + ".example");
        stored.append(cookie);
        // The first three sites after "user" are those to go.
        if (i >= 3)
            kept.append(site);
    }
    stored.append(makeCookie("csrf", "secret", day));
    kept.append("csrf");
    writeCookieFile(stored);

    InspectableJar jar;
    QCOMPARE(jar.allCookies().count(), 3000);
    // Three new sites put the jar three over, and the sites whose newest cookie stands earliest,
    // s2997 to s2995, give; the site of "user" and "csrf" stays, its newest cookie being last.
    for (int i = 0; i < 3; ++i) {
        const QByteArray name = "n" + QByteArray::number(i);
        QVERIFY(
            jar.setCookiesFromUrl({makeCookie(name, "1", day)}, QUrl(QStringLiteral("http://new%1.example/").arg(i))));
        kept.append(QString::fromLatin1(name));
    }
    QCOMPARE(names(jar.allCookies()), kept);
    jar.endSession();
}

// Each row stores cookies through writeCookieFile and names those the load drops.
void TestCookieJar::boundsTheFileRead_data()
{
    QTest::addColumn<QList<QNetworkCookie>>("stored");
    QTest::addColumn<QStringList>("dropped");

    // Each cookie gets an explicit domain, the path "/" and a value of valueBytes bytes.
    const auto cookie = [](const QString& name, const QString& domain, int valueBytes = 1) {
        QNetworkCookie made = makeCookie(name.toLatin1(), QByteArray(valueBytes, 'v'), day);
        made.setDomain(domain);
        made.setPath(QStringLiteral("/"));
        return made;
    };
    // One site by two names, host-only and with a leading dot.
    const auto oneSite = [&](int count) {
        QList<QNetworkCookie> cookies;
        // Odd indexes go to the dotted domain and even ones to the host.
        for (int i = 0; i < count; ++i)
            cookies.append(cookie(QStringLiteral("c%1").arg(i), i % 2 ? ".one.example" : "www.one.example"));
        return cookies;
    };
    const auto sites = [&](int count) {
        QList<QNetworkCookie> cookies;
        // Cookie i goes to site i / 180, so 3,001 cookies fill sites 0 to 15 and put 121 on site
        // 16.
        for (int i = 0; i < count; ++i)
            cookies.append(cookie(QStringLiteral("s%1c%2").arg(i / 180).arg(i % 180),
                                  QStringLiteral(".s%1.example").arg(i / 180)));
        return cookies;
    };
    const auto withPath = [&](int bytes) {
        QNetworkCookie made = cookie("long", ".long.example");
        made.setPath('/' + QString(bytes - 1, 'p'));
        return QList<QNetworkCookie> {cookie("short", ".short.example"), made};
    };
    const auto withDomain = [&](int bytes) {
        return QList<QNetworkCookie> {cookie("short", ".short.example"), cookie("long", longDomain(bytes))};
    };
    const QStringList none;

    QTest::newRow("180 for a site") << oneSite(180) << none;
    // The site's oldest goes.
    QTest::newRow("181 for a site") << oneSite(181) << QStringList {"c0"};
    QTest::newRow("3,000 in all") << sites(3000) << none;
    // One over the total: site 0, whose newest cookie stands earliest, gives its oldest.
    QTest::newRow("3,001 in all") << sites(3001) << QStringList {"s0c0"};
    // "big" and 4,093 bytes of value make 4,096.
    QTest::newRow("4,096 bytes") << QList<QNetworkCookie> {cookie("big", ".big.example", 4093)} << none;
    QTest::newRow("4,097 bytes") << QList<QNetworkCookie> {cookie("big", ".big.example", 4094)} << QStringList {"big"};
    QTest::newRow("path of 1,024 bytes") << withPath(1024) << none;
    QTest::newRow("path of 1,025 bytes") << withPath(1025) << QStringList {"long"};
    QTest::newRow("domain of 1,024 bytes") << withDomain(1024) << none;
    // longDomain(1025) is one byte over.
    QTest::newRow("domain of 1,025 bytes") << withDomain(1025) << QStringList {"long"};

    // From an older version or another program: 59 sites of 50 cookies, one of 200, one too large.
    // The large site loses its 20 oldest to its own limit. Of the 130 more over the total, each of
    // the other sites, at its share of 50 and with older cookies, gives its oldest, then the large
    // site 71 more.
    QList<QNetworkCookie> farOver;
    QStringList farOverDropped {"huge"};
    // 2,950 cookies round-robin over 59 domains, 50 each; "huge", on .d0.example with a 5,000-byte
    // value, is dropped for its size.
    for (int i = 0; i < 2950; ++i) {
        farOver.append(cookie(QStringLiteral("other%1").arg(i), QStringLiteral(".d%1.example").arg(i % 59)));
        if (i == 1000)
            farOver.append(cookie("huge", ".d0.example", 5000));
        // other0 to other58 are the first cookie of each of the 59 domains, the oldest each gives.
        if (i < 59)
            farOverDropped.append(QStringLiteral("other%1").arg(i));
    }
    for (int i = 0; i < 200; ++i) {
        farOver.append(cookie(QStringLiteral("big%1").arg(i), ".big.example"));
        // big0 to big19 go to the site's own limit of 180, then big20 to big90 to the total.
        if (i < 20 + 71)
            farOverDropped.append(QStringLiteral("big%1").arg(i));
    }
    QTest::newRow("far over the limits") << farOver << farOverDropped;
}

// A file over the limits is brought within them as the jar would have kept it, and is kept aside
// as it was; one within the limits, even just, is left alone.
void TestCookieJar::boundsTheFileRead()
{
    QFETCH(QList<QNetworkCookie>, stored);
    QFETCH(QStringList, dropped);
    writeCookieFile(stored);
    // The file as written, to compare with the copy.
    const QByteArray file = fileBytes(cookieFile());
    QStringList kept = names(stored);
    for (const QString& name : dropped)
        QVERIFY2(kept.removeOne(name), qPrintable(name));

    InspectableJar jar;
    WarningCollector collector;
    QCOMPARE(names(jar.allCookies()), kept);
    // A copy is made exactly when something was dropped.
    QCOMPARE(QFile::exists(cookieFile() + ".bak"), !dropped.isEmpty());
    if (dropped.isEmpty()) {
        QCOMPARE(collector.warnings(), QStringList());
        return;
    }
    // The warning gives the number kept, the number stored and the copy's path.
    QCOMPARE(collector.warnings(),
             QStringList {QStringLiteral("CookieJar: Over the limits, kept %1 of the %2 saved cookies, keeping a "
                                         "copy in %3.bak")
                              .arg(kept.count())
                              .arg(stored.count())
                              .arg(cookieFile())});
    // The copy holds the file as it was before the load brought it within the limits.
    QCOMPARE(fileBytes(cookieFile() + ".bak"), file);
    QCOMPARE(modeOf(cookieFile() + ".bak"), ownerOnly);
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // A set steps variable means this process is the child that runWithUnreadableFile started: it
    // runs the steps and exits without any test case.
    const QByteArray steps = qgetenv(jarStepsVariable);
    if (!steps.isEmpty())
        return runJarSteps(steps);

    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestCookieJar test;
    // Sets the source path QtTest uses to find test data.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cookiejar.moc"
