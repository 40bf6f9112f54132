// SPDX-License-Identifier: GPL-3.0-or-later
#include "cookiejar.h"

#include "autosaver.h"
#include "cookiestream.h"
#include "inifilewriter.h"
#include "saveguard.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QWebSettings>
#include <QtDebug>

#include <algorithm>

namespace {

constexpr QFileDevice::Permissions ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions ownerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Where cookies.ini lives; loading and saving agree on it even without a data location.
QString cookieDirectory()
{
    const QString location = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (!location.isEmpty())
        return location;
    return QDir::homePath() + QLatin1String("/.") + QCoreApplication::applicationName();
}

QString cookieFilePath(const QString& directory)
{
    return directory + QLatin1String("/cookies.ini");
}

QString copyPath(const QString& path)
{
    return path + QLatin1String(".bak");
}

enum class FileRead { Missing, Whole, Failed };

// The settings reader takes a file that it could not read for an empty one and says nothing, so
// the bytes are read here first.
FileRead readFile(const QString& path, QByteArray* bytes)
{
    QFile file(path);
    if (!file.exists())
        return FileRead::Missing;
    if (!file.open(QIODevice::ReadOnly))
        return FileRead::Failed;
    *bytes = file.readAll();
    return file.error() == QFileDevice::NoError ? FileRead::Whole : FileRead::Failed;
}

// The keys that the lines of an INI file name, as the settings reader names them: "group/key", or
// "key" in the general group.
QStringList iniKeys(const QByteArray& bytes)
{
    QStringList keys;
    QString group;
    for (const QByteArray& rawLine : bytes.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.startsWith('[')) {
            group = QString::fromUtf8(line.mid(1, line.indexOf(']') - 1));
            if (group == QLatin1String("General"))
                group.clear();
            continue;
        }
        const int equals = line.indexOf('=');
        if (equals > 0 && !line.startsWith(';'))
            keys.append((group.isEmpty() ? QString() : group + QLatin1Char('/'))
                        + QString::fromUtf8(line.left(equals).trimmed()));
    }
    return keys;
}

QMetaEnum cookieJarEnum(const char* name)
{
    const QMetaObject& metaObject = CookieJar::staticMetaObject;
    return metaObject.enumerator(metaObject.indexOfEnumerator(name));
}

// Policies are stored by enumerator name; anything else gives the default.
int readPolicy(const QSettings& settings, const QString& key, const char* enumName, int fallback)
{
    const QMetaEnum metaEnum = cookieJarEnum(enumName);
    const QByteArray fallbackName = metaEnum.valueToKey(fallback);
    const QByteArray name = settings.value(key, QString::fromLatin1(fallbackName)).toByteArray();
    bool ok = false;
    const int value = metaEnum.keyToValue(name.constData(), &ok);
    if (ok)
        return value;
    qWarning().noquote() << QStringLiteral("CookieJar: Unknown %1 setting \"%2\", using %3")
                                .arg(key, QString::fromUtf8(name), QString::fromLatin1(fallbackName));
    return fallback;
}

QString policyName(const char* enumName, int value)
{
    return QString::fromLatin1(cookieJarEnum(enumName).valueToKey(value));
}

bool isOnList(const QStringList& sortedHosts, const QString& host)
{
    return std::binary_search(sortedHosts.constBegin(), sortedHosts.constEnd(), host);
}

// How a server deletes a cookie.
bool isExpired(const QNetworkCookie& cookie)
{
    return !cookie.isSessionCookie() && cookie.expirationDate() < QDateTime::currentDateTimeUtc();
}

bool privateBrowsing()
{
    return QWebSettings::globalSettings()->testAttribute(QWebSettings::PrivateBrowsingEnabled);
}

// The file keeps a cookie as its raw form, which the next start takes for the one cookie that it
// parses into. Not every cookie parses back into itself: a line feed in a path taken from the address
// makes a second cookie of the rest, a "; domain=" there moves it to another site, a ";jsessionid="
// cuts its path short, and Qt 5.15's line cannot name an IPv6 address at all. Such a cookie lives
// until exit, like a session cookie, and is never written.
bool readsBackAsItself(const QNetworkCookie& cookie)
{
    const QList<QNetworkCookie> parsed = QNetworkCookie::parseCookies(cookie.toRawForm(QNetworkCookie::Full));
    if (parsed.size() != 1)
        return false;
    const QNetworkCookie& back = parsed.first();
    // The raw form keeps the expiry to the second.
    return back.name() == cookie.name() && back.value() == cookie.value() && back.domain() == cookie.domain()
        && back.path() == cookie.path() && back.isSecure() == cookie.isSecure()
        && back.isHttpOnly() == cookie.isHttpOnly() && back.isSessionCookie() == cookie.isSessionCookie()
        && (cookie.isSessionCookie()
            || back.expirationDate().toSecsSinceEpoch() == cookie.expirationDate().toSecsSinceEpoch());
}

bool isWritten(const QNetworkCookie& cookie)
{
    return !cookie.isSessionCookie() && readsBackAsItself(cookie);
}

} // namespace

CookieJar::CookieJar(QObject* parent)
    : QNetworkCookieJar(parent)
    , m_loaded(false)
    , m_backupPending(Backup::None)
    , m_policiesRead(true)
    , m_acceptPolicySet(false)
    , m_keepPolicySet(false)
    , m_changing(0)
    , m_saver(new AutoSaver(this))
    , m_acceptPolicy(AcceptOnlyFromSitesNavigatedTo)
    , m_keepPolicy(KeepUntilExpire)
{
}

CookieJar::~CookieJar()
{
    endSession();
}

void CookieJar::setSaver(AutoSaver* saver)
{
    delete m_saver;
    m_saver = saver;
}

void CookieJar::savePendingChanges()
{
    m_saver->saveIfNeeded();
}

void CookieJar::endSession()
{
    // Dropping the session's cookies and writing that are one save: a signal waits for both.
    const SaveGuard saving;
    if (m_keepPolicy == KeepUntilExit)
        clear();
    savePendingChanges();
}

void CookieJar::load()
{
    if (m_loaded)
        return;

    qRegisterMetaTypeStreamOperators<QList<QNetworkCookie>>("QList<QNetworkCookie>");

    const QString path = cookieFilePath(cookieDirectory());
    QByteArray bytes;
    if (readFile(path, &bytes) == FileRead::Failed) {
        setAllCookies(QList<QNetworkCookie>());
        moveUnreadableFile();
    } else {
        readCookieFile(path, bytes);
    }
    loadSettings();
}

void CookieJar::readCookieFile(const QString& path, const QByteArray& bytes)
{
    const QStringList lists {QStringLiteral("Exceptions/block"), QStringLiteral("Exceptions/allow"),
                             QStringLiteral("Exceptions/allowForSession")};
    const QStringList keys = iniKeys(bytes);
    const quint32 partialReads = partialCookieListReads();
    QSettings cookieSettings(path, QSettings::IniFormat);
    // The settings reader reads the file once more, and takes a read that fails there for an empty
    // file: a key that the bytes read here name and that it lacks is such a read error.
    for (const QString& key : QStringList {QStringLiteral("cookies")} + lists) {
        if (keys.contains(key) && !cookieSettings.contains(key)) {
            setAllCookies(QList<QNetworkCookie>());
            moveUnreadableFile();
            return;
        }
    }
    // The jar writes the exception lists last, each on a line of its own, and a file ends with a line
    // feed: one cut short lacks a list or the end of the last.
    const bool listsWhole = bytes.isEmpty()
        || (bytes.endsWith('\n')
            && std::all_of(lists.cbegin(), lists.cend(), [&keys](const QString& key) { return keys.contains(key); }));
    const QVariant stored = cookieSettings.value(QStringLiteral("cookies"));
    const bool readWhole = listsWhole && partialCookieListReads() == partialReads
        && (!cookieSettings.contains(QStringLiteral("cookies")) || stored.canConvert<QList<QNetworkCookie>>());
    QList<QNetworkCookie> cookies = qvariant_cast<QList<QNetworkCookie>>(stored);
    const int storedCount = cookies.count();
    const int dropped = m_limits.trimLoaded(cookies);
    setAllCookies(cookies);
    // The next save replaces the file, so keep what could not be read or kept.
    if (!readWhole)
        keepCopyOfFile(QStringLiteral("CookieJar: Unable to read the saved cookies"), bytes);
    else if (dropped > 0)
        keepCopyOfFile(QStringLiteral("CookieJar: Over the limits, kept %1 of the %2 saved cookies")
                           .arg(storedCount - dropped)
                           .arg(storedCount),
                       bytes);

    cookieSettings.beginGroup(QStringLiteral("Exceptions"));
    m_blockedCookies = cookieSettings.value(QStringLiteral("block")).toStringList();
    m_allowedCookies = cookieSettings.value(QStringLiteral("allow")).toStringList();
    m_allowForSessionCookies = cookieSettings.value(QStringLiteral("allowForSession")).toStringList();
    std::sort(m_blockedCookies.begin(), m_blockedCookies.end());
    std::sort(m_allowedCookies.begin(), m_allowedCookies.end());
    std::sort(m_allowForSessionCookies.begin(), m_allowForSessionCookies.end());
}

void CookieJar::loadSettings()
{
    QSettings settings;
    QByteArray bytes;
    const FileRead read = readFile(settings.fileName(), &bytes);
    // The settings reader's own read can fail where this one did not: it then holds no key of a
    // file that has some.
    m_policiesRead = read == FileRead::Missing
        || (read == FileRead::Whole && !(bytes.contains('=') && settings.allKeys().isEmpty()));
    m_acceptPolicySet = false;
    m_keepPolicySet = false;
    if (m_policiesRead) {
        settings.beginGroup(QStringLiteral("cookies"));
        m_acceptPolicy = AcceptPolicy(
            readPolicy(settings, QStringLiteral("acceptCookies"), "AcceptPolicy", AcceptOnlyFromSitesNavigatedTo));
        m_keepPolicy =
            KeepPolicy(readPolicy(settings, QStringLiteral("keepCookiesUntil"), "KeepPolicy", KeepUntilExpire));
    } else {
        qWarning().noquote() << QStringLiteral("CookieJar: Unable to read %1, using the default cookie policies "
                                               "without saving them there")
                                    .arg(settings.fileName());
        m_acceptPolicy = AcceptOnlyFromSitesNavigatedTo;
        m_keepPolicy = KeepUntilExpire;
    }
    if (m_keepPolicy == KeepUntilExit)
        setAllCookies(QList<QNetworkCookie>());

    m_loaded = true;
    emit cookiesChanged();
}

void CookieJar::save()
{
    // A signal that would end the process waits until the files are written whole.
    const SaveGuard saving;
    // A jar that has not read its file must not overwrite it.
    if (!m_loaded)
        return;

    purgeExpiredCookies();
    const bool policiesSaved = savePolicies();
    const bool cookiesSaved = saveCookies();
    if (!policiesSaved || !cookiesSaved)
        m_saver->saveFailed();
}

bool CookieJar::savePolicies()
{
    // A stored policy that could not be read is the player's, not the default's.
    const bool saveAccept = m_policiesRead || m_acceptPolicySet;
    const bool saveKeep = m_policiesRead || m_keepPolicySet;
    const QString accept = policyName("AcceptPolicy", m_acceptPolicy);
    const QString keep = policyName("KeepPolicy", m_keepPolicy);
    QString path;
    {
        QSettings settings;
        settings.beginGroup(QStringLiteral("cookies"));
        // Most saves change no policy, and a file left alone cannot be damaged.
        if ((!saveAccept || settings.value(QStringLiteral("acceptCookies")) == accept)
            && (!saveKeep || settings.value(QStringLiteral("keepCookiesUntil")) == keep))
            return true;
        path = settings.fileName();
    }

    // The file holds other groups, the proxy password among them: a new one is the owner's alone,
    // one the player made keeps its mode. One that cannot be read is not replaced.
    const QFileDevice::Permissions permissions = QFileInfo::exists(path) ? QFile::permissions(path) : ownerOnlyFile;
    IniFileWriter writer(path, IniFileWriter::KeepOtherKeys);
    QSettings& settings = writer.settings();
    settings.beginGroup(QStringLiteral("cookies"));
    if (saveAccept)
        settings.setValue(QStringLiteral("acceptCookies"), accept);
    if (saveKeep)
        settings.setValue(QStringLiteral("keepCookiesUntil"), keep);
    settings.endGroup();
    if (writer.commit(permissions))
        return true;
    qWarning().noquote() << QStringLiteral("CookieJar: Unable to save the cookie policies in") << path;
    return false;
}

bool CookieJar::saveCookies()
{
    const QString directory = cookieDirectory();
    if (!QFile::exists(directory) && QDir().mkpath(directory))
        QFile::setPermissions(directory, ownerOnlyFolder);
    const QString path = cookieFilePath(directory);

    if (m_backupPending != Backup::None) {
        if (!makeBackup(m_backupPending)) {
            qWarning().noquote() << (m_backupPending == Backup::Copy
                                         ? QStringLiteral("CookieJar: Unable to keep a copy of the saved cookies in")
                                         : QStringLiteral("CookieJar: Unable to move the unreadable cookie file to"))
                                 << copyPath(path);
            qWarning().noquote() << QStringLiteral("CookieJar: Unable to save the cookies in") << path;
            return false;
        }
        m_backupPending = Backup::None;
    }

    IniFileWriter writer(path, IniFileWriter::StartEmpty);
    QSettings& cookieSettings = writer.settings();
    QList<QNetworkCookie> cookies = allCookies();
    for (int i = cookies.count() - 1; i >= 0; --i) {
        if (!isWritten(cookies.at(i)))
            cookies.removeAt(i);
    }
    cookieSettings.setValue(QStringLiteral("cookies"), QVariant::fromValue(cookies));
    cookieSettings.beginGroup(QStringLiteral("Exceptions"));
    cookieSettings.setValue(QStringLiteral("block"), m_blockedCookies);
    cookieSettings.setValue(QStringLiteral("allow"), m_allowedCookies);
    cookieSettings.setValue(QStringLiteral("allowForSession"), m_allowForSessionCookies);
    cookieSettings.endGroup();
    // Owner-only even when the file was made wider by hand.
    if (writer.commit(ownerOnlyFile))
        return true;
    qWarning().noquote() << QStringLiteral("CookieJar: Unable to save the cookies in") << path;
    return false;
}

// Copies what was read of cookies.ini to cookies.ini.bak, owner-only like the cookies themselves.
void CookieJar::keepCopyOfFile(const QString& reason, const QByteArray& bytes)
{
    const QString path = cookieFilePath(cookieDirectory());
    if (IniFileWriter::writeFile(copyPath(path), bytes, ownerOnlyFile)) {
        qWarning().noquote() << reason + QStringLiteral(", keeping a copy in") << copyPath(path);
        return;
    }
    m_backupPending = Backup::Copy;
    qWarning().noquote() << QStringLiteral("%1 in %2; unable to keep a copy in %3, so the file stays as it is")
                                .arg(reason, path, copyPath(path));
}

// A file that cannot be read cannot be copied either, but it can be renamed.
void CookieJar::moveUnreadableFile()
{
    const QString path = cookieFilePath(cookieDirectory());
    if (makeBackup(Backup::Move)) {
        qWarning().noquote() << QStringLiteral(
                                    "CookieJar: Unable to read the saved cookies in %1, moved the file to %2")
                                    .arg(path, copyPath(path));
        return;
    }
    m_backupPending = Backup::Move;
    qWarning().noquote() << QStringLiteral("CookieJar: Unable to read the saved cookies in %1 and unable to move "
                                           "the file to %2, so it stays as it is and no cookie is saved")
                                .arg(path, copyPath(path));
}

bool CookieJar::makeBackup(Backup backup)
{
    const QString path = cookieFilePath(cookieDirectory());
    const QString copy = copyPath(path);
    if (!QFileInfo::exists(path))
        return true;
    if (backup == Backup::Move) {
        QFile::remove(copy);
        if (!QFile::rename(path, copy))
            return false;
        QFile::setPermissions(copy, ownerOnlyFile);
        return true;
    }
    QByteArray bytes;
    return readFile(path, &bytes) == FileRead::Whole && IniFileWriter::writeFile(copy, bytes, ownerOnlyFile);
}

void CookieJar::purgeExpiredCookies()
{
    QList<QNetworkCookie> cookies = allCookies();
    if (cookies.isEmpty())
        return;

    const int oldCount = cookies.count();
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = cookies.count() - 1; i >= 0; --i) {
        if (!cookies.at(i).isSessionCookie() && cookies.at(i).expirationDate() < now)
            cookies.removeAt(i);
    }
    if (oldCount == cookies.count())
        return;
    setAllCookies(cookies);
    emit cookiesChanged();
}

void CookieJar::clear()
{
    setAllCookies(QList<QNetworkCookie>());
    m_saver->changeOccurred();
    emit cookiesChanged();
}

void CookieJar::setAllCookies(const QList<QNetworkCookie>& cookies)
{
    QNetworkCookieJar::setAllCookies(cookies);
    m_limits.recount(cookies);
}

// Runs a change that touches only cookies of this domain's site, and counts what it did to the
// list; sets tells whether it sets a cookie when it succeeds.
template <typename Change> bool CookieJar::countChange(const QString& domain, bool sets, Change change)
{
    if (m_changing > 0)
        return change();
    const int countBefore = QNetworkCookieJar::allCookies().size();
    ++m_changing;
    const bool done = change();
    --m_changing;
    m_limits.countChange(m_limits.siteOf(domain), QNetworkCookieJar::allCookies().size() - countBefore, done && sets);
    return done;
}

bool CookieJar::insertCookie(const QNetworkCookie& cookie)
{
    return countChange(cookie.domain(), true, [&] { return QNetworkCookieJar::insertCookie(cookie); });
}

bool CookieJar::updateCookie(const QNetworkCookie& cookie)
{
    return countChange(cookie.domain(), true, [&] { return QNetworkCookieJar::updateCookie(cookie); });
}

bool CookieJar::deleteCookie(const QNetworkCookie& cookie)
{
    return countChange(cookie.domain(), false, [&] { return QNetworkCookieJar::deleteCookie(cookie); });
}

QList<QNetworkCookie> CookieJar::cookiesForUrl(const QUrl& url) const
{
    // Even a read fills the jar on first use; the jar itself is never const.
    const_cast<CookieJar*>(this)->load();
    if (privateBrowsing())
        return QList<QNetworkCookie>();
    const QList<QNetworkCookie> cookies = QNetworkCookieJar::cookiesForUrl(url);
    if (!cookies.isEmpty())
        m_limits.sentTo(url.host());
    return cookies;
}

bool CookieJar::setCookiesFromUrl(const QList<QNetworkCookie>& cookieList, const QUrl& url)
{
    load();
    if (privateBrowsing())
        return false;

    const QString host = url.host();
    const bool blocked = isOnList(m_blockedCookies, host);
    const bool allowed = isOnList(m_allowedCookies, host);
    const bool allowedForSession = isOnList(m_allowForSessionCookies, host);
    const bool admitted = m_acceptPolicy == AcceptNever ? allowed || allowedForSession : !blocked;
    if (!admitted)
        return false;

    // Local time costs a look at the time zone each call, a third of a call's time: taken only when
    // the policy needs it.
    const QDateTime timeLimit =
        m_keepPolicy == KeepUntilTimeLimit ? QDateTime::currentDateTime().addDays(90) : QDateTime();
    bool stored = false;
    bool removed = false;
    QSet<QString> sites;
    for (QNetworkCookie cookie : cookieList) {
        // The base jar stores the cookie as it normalises it, in place of its namesake. One that the
        // file could not give back is taken all the same, as Qt's own jar takes it, for the host and
        // path it came from; only the save leaves it out.
        QNetworkCookie normalized = cookie;
        normalized.normalize(url);
        if (!CookieLimits::isSmallEnough(cookie, url))
            continue;
        if (m_keepPolicy == KeepUntilTimeLimit && !cookie.isSessionCookie() && cookie.expirationDate() > timeLimit)
            cookie.setExpirationDate(timeLimit);

        const int countBefore = allCookies().count();
        QString domain = normalized.domain();
        if (countChange(domain, true, [&] { return QNetworkCookieJar::setCookiesFromUrl({cookie}, url); })) {
            stored = true;
        } else if (m_acceptPolicy == AcceptAlways && !isExpired(cookie)) {
            // Forced in as it came.
            insertCookie(cookie);
            domain = cookie.domain();
            stored = true;
        } else {
            // An expired cookie is how a server deletes one. The base jar removed its namesake unless
            // it refused the domain; under AcceptAlways it goes all the same, stored as the base jar
            // would have it or as a forced cookie came.
            if (m_acceptPolicy == AcceptAlways) {
                while (deleteCookie(normalized)) { }
                while (!cookie.hasSameIdentifier(normalized) && deleteCookie(cookie)) { }
            }
            removed = removed || allCookies().count() < countBefore;
            continue;
        }
        sites.insert(m_limits.siteOf(domain));
    }

    if (stored) {
        // Taken out of the base jar while it is trimmed, so that no cookie is copied. The limits
        // count what they drop themselves.
        QList<QNetworkCookie> cookies = allCookies();
        QNetworkCookieJar::setAllCookies(QList<QNetworkCookie>());
        m_limits.trimArrived(cookies, sites.values());
        QNetworkCookieJar::setAllCookies(cookies);
    }
    if (stored || removed) {
        m_saver->changeOccurred();
        emit cookiesChanged();
    }
    return stored;
}

CookieJar::AcceptPolicy CookieJar::acceptPolicy() const
{
    const_cast<CookieJar*>(this)->load();
    return m_acceptPolicy;
}

void CookieJar::setAcceptPolicy(AcceptPolicy policy)
{
    load();
    if (policy == m_acceptPolicy)
        return;
    m_acceptPolicy = policy;
    m_acceptPolicySet = true;
    m_saver->changeOccurred();
}

CookieJar::KeepPolicy CookieJar::keepPolicy() const
{
    const_cast<CookieJar*>(this)->load();
    return m_keepPolicy;
}

void CookieJar::setKeepPolicy(KeepPolicy policy)
{
    load();
    if (policy == m_keepPolicy)
        return;
    m_keepPolicy = policy;
    m_keepPolicySet = true;
    m_saver->changeOccurred();
}

QStringList CookieJar::blockedCookies() const
{
    const_cast<CookieJar*>(this)->load();
    return m_blockedCookies;
}

QStringList CookieJar::allowedCookies() const
{
    const_cast<CookieJar*>(this)->load();
    return m_allowedCookies;
}

QStringList CookieJar::allowForSessionCookies() const
{
    const_cast<CookieJar*>(this)->load();
    return m_allowForSessionCookies;
}

void CookieJar::setBlockedCookies(const QStringList& list)
{
    load();
    m_blockedCookies = list;
    std::sort(m_blockedCookies.begin(), m_blockedCookies.end());
    m_saver->changeOccurred();
}

void CookieJar::setAllowedCookies(const QStringList& list)
{
    load();
    m_allowedCookies = list;
    std::sort(m_allowedCookies.begin(), m_allowedCookies.end());
    m_saver->changeOccurred();
}

void CookieJar::setAllowForSessionCookies(const QStringList& list)
{
    load();
    m_allowForSessionCookies = list;
    std::sort(m_allowForSessionCookies.begin(), m_allowForSessionCookies.end());
    m_saver->changeOccurred();
}
