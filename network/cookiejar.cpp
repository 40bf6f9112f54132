// SPDX-License-Identifier: GPL-3.0-or-later
#include "cookiejar.h"

#include "autosaver.h"
#include "cookiestream.h"
#include "inifilewriter.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaEnum>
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

bool readFile(const QString& path, QByteArray* bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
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

bool privateBrowsing()
{
    return QWebSettings::globalSettings()->testAttribute(QWebSettings::PrivateBrowsingEnabled);
}

} // namespace

CookieJar::CookieJar(QObject* parent)
    : QNetworkCookieJar(parent)
    , m_loaded(false)
    , m_copyPending(false)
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
    const quint32 partialReads = partialCookieListReads();
    QSettings cookieSettings(path, QSettings::IniFormat);
    const QVariant stored = cookieSettings.value(QStringLiteral("cookies"));
    const bool readWhole = partialCookieListReads() == partialReads
        && (!cookieSettings.contains(QStringLiteral("cookies")) || stored.canConvert<QList<QNetworkCookie>>());
    QList<QNetworkCookie> cookies = qvariant_cast<QList<QNetworkCookie>>(stored);
    const int storedCount = cookies.count();
    const int dropped = m_limits.trimLoaded(cookies);
    setAllCookies(cookies);
    // The next save replaces the file, so keep what could not be read or kept.
    if (!readWhole)
        keepCopyOfFile(QStringLiteral("CookieJar: Unable to read the saved cookies"));
    else if (dropped > 0)
        keepCopyOfFile(QStringLiteral("CookieJar: Over the limits, kept %1 of the %2 saved cookies")
                           .arg(storedCount - dropped)
                           .arg(storedCount));

    cookieSettings.beginGroup(QStringLiteral("Exceptions"));
    m_blockedCookies = cookieSettings.value(QStringLiteral("block")).toStringList();
    m_allowedCookies = cookieSettings.value(QStringLiteral("allow")).toStringList();
    m_allowForSessionCookies = cookieSettings.value(QStringLiteral("allowForSession")).toStringList();
    std::sort(m_blockedCookies.begin(), m_blockedCookies.end());
    std::sort(m_allowedCookies.begin(), m_allowedCookies.end());
    std::sort(m_allowForSessionCookies.begin(), m_allowForSessionCookies.end());

    loadSettings();
}

void CookieJar::loadSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("cookies"));
    m_acceptPolicy = AcceptPolicy(
        readPolicy(settings, QStringLiteral("acceptCookies"), "AcceptPolicy", AcceptOnlyFromSitesNavigatedTo));
    m_keepPolicy = KeepPolicy(readPolicy(settings, QStringLiteral("keepCookiesUntil"), "KeepPolicy", KeepUntilExpire));
    if (m_keepPolicy == KeepUntilExit)
        setAllCookies(QList<QNetworkCookie>());

    m_loaded = true;
    emit cookiesChanged();
}

void CookieJar::save()
{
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
    const QString accept = policyName("AcceptPolicy", m_acceptPolicy);
    const QString keep = policyName("KeepPolicy", m_keepPolicy);
    QString path;
    {
        QSettings settings;
        settings.beginGroup(QStringLiteral("cookies"));
        // Most saves change no policy, and a file left alone cannot be damaged.
        if (settings.value(QStringLiteral("acceptCookies")) == accept
            && settings.value(QStringLiteral("keepCookiesUntil")) == keep)
            return true;
        path = settings.fileName();
    }

    // The file holds other groups, the proxy password among them: a new one is the owner's alone,
    // one the player made keeps its mode.
    const QFileDevice::Permissions permissions = QFileInfo::exists(path) ? QFile::permissions(path) : ownerOnlyFile;
    IniFileWriter writer(path, IniFileWriter::KeepOtherKeys);
    QSettings& settings = writer.settings();
    settings.beginGroup(QStringLiteral("cookies"));
    settings.setValue(QStringLiteral("acceptCookies"), accept);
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

    if (m_copyPending) {
        if (!copyFile()) {
            qWarning().noquote() << QStringLiteral("CookieJar: Unable to keep a copy of the saved cookies in")
                                 << copyPath(path);
            qWarning().noquote() << QStringLiteral("CookieJar: Unable to save the cookies in") << path;
            return false;
        }
        m_copyPending = false;
    }

    IniFileWriter writer(path, IniFileWriter::StartEmpty);
    QSettings& cookieSettings = writer.settings();
    QList<QNetworkCookie> cookies = allCookies();
    for (int i = cookies.count() - 1; i >= 0; --i) {
        if (cookies.at(i).isSessionCookie())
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

void CookieJar::keepCopyOfFile(const QString& reason)
{
    const QString path = cookieFilePath(cookieDirectory());
    m_copyPending = !copyFile();
    if (m_copyPending)
        qWarning().noquote() << QStringLiteral("%1 in %2; unable to keep a copy in %3, so the file stays as it is")
                                    .arg(reason, path, copyPath(path));
    else
        qWarning().noquote() << reason + QStringLiteral(", keeping a copy in") << copyPath(path);
}

// Copies cookies.ini as it is to cookies.ini.bak, owner-only like the cookies themselves.
bool CookieJar::copyFile()
{
    const QString path = cookieFilePath(cookieDirectory());
    QByteArray bytes;
    return !QFileInfo::exists(path)
        || (readFile(path, &bytes) && IniFileWriter::writeFile(copyPath(path), bytes, ownerOnlyFile));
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

QList<QNetworkCookie> CookieJar::cookiesForUrl(const QUrl& url) const
{
    // Even a read fills the jar on first use; the jar itself is never const.
    const_cast<CookieJar*>(this)->load();
    if (privateBrowsing())
        return QList<QNetworkCookie>();
    return QNetworkCookieJar::cookiesForUrl(url);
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

    const QDateTime timeLimit = QDateTime::currentDateTime().addDays(90);
    bool stored = false;
    bool removed = false;
    QStringList sites;
    for (QNetworkCookie cookie : cookieList) {
        if (!CookieLimits::isSmallEnough(cookie, url))
            continue;
        if (m_keepPolicy == KeepUntilTimeLimit && !cookie.isSessionCookie() && cookie.expirationDate() > timeLimit)
            cookie.setExpirationDate(timeLimit);

        const int countBefore = allCookies().count();
        if (QNetworkCookieJar::setCookiesFromUrl(QList<QNetworkCookie> {cookie}, url)) {
            stored = true;
        } else if (m_acceptPolicy == AcceptAlways) {
            QList<QNetworkCookie> cookies = allCookies();
            cookies.erase(
                std::remove_if(cookies.begin(), cookies.end(),
                               [&cookie](const QNetworkCookie& other) { return other.hasSameIdentifier(cookie); }),
                cookies.end());
            cookies.append(cookie);
            setAllCookies(cookies);
            stored = true;
        } else {
            // An expired cookie is how a server deletes one: the base jar removed it without storing.
            if (allCookies().count() < countBefore)
                removed = true;
            continue;
        }
        // Either way the cookie went in last, as the base jar normalised it or as it came.
        const QString site = m_limits.siteOf(allCookies().constLast().domain());
        if (!sites.contains(site))
            sites.append(site);
    }

    if (stored) {
        QList<QNetworkCookie> cookies = allCookies();
        if (m_limits.trimArrived(cookies, sites))
            setAllCookies(cookies);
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
