// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "cookielimits.h"

#include <QNetworkCookieJar>
#include <QStringList>

class AutoSaver;

// The one persistent cookie store: accept and keep policies, host exception lists,
// loaded lazily from cookies.ini and saved a few seconds after each change, within the bounds of
// CookieLimits.
class CookieJar : public QNetworkCookieJar
{
    Q_OBJECT
    Q_PROPERTY(AcceptPolicy acceptPolicy READ acceptPolicy WRITE setAcceptPolicy)
    Q_PROPERTY(KeepPolicy keepPolicy READ keepPolicy WRITE setKeepPolicy)
    Q_PROPERTY(QStringList blockedCookies READ blockedCookies WRITE setBlockedCookies)
    Q_PROPERTY(QStringList allowedCookies READ allowedCookies WRITE setAllowedCookies)
    Q_PROPERTY(QStringList allowForSessionCookies READ allowForSessionCookies WRITE setAllowForSessionCookies)

    friend class CookieModel;

public:
    enum AcceptPolicy { AcceptAlways, AcceptNever, AcceptOnlyFromSitesNavigatedTo };
    Q_ENUM(AcceptPolicy)

    enum KeepPolicy { KeepUntilExpire, KeepUntilExit, KeepUntilTimeLimit };
    Q_ENUM(KeepPolicy)

    explicit CookieJar(QObject* parent = nullptr);
    ~CookieJar() override;

    QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const override;
    bool setCookiesFromUrl(const QList<QNetworkCookie>& cookieList, const QUrl& url) override;
    bool insertCookie(const QNetworkCookie& cookie) override;
    bool updateCookie(const QNetworkCookie& cookie) override;
    bool deleteCookie(const QNetworkCookie& cookie) override;

    AcceptPolicy acceptPolicy() const;
    void setAcceptPolicy(AcceptPolicy policy);

    KeepPolicy keepPolicy() const;
    void setKeepPolicy(KeepPolicy policy);

    QStringList blockedCookies() const;
    QStringList allowedCookies() const;
    QStringList allowForSessionCookies() const;

    void setBlockedCookies(const QStringList& list);
    void setAllowedCookies(const QStringList& list);
    void setAllowForSessionCookies(const QStringList& list);

    // Writes pending changes now, a failed save's included, for a process that may end before
    // the saver's countdown does.
    void savePendingChanges();

    // The destructor's steps for a jar that outlives the event loop: drops every cookie under
    // KeepUntilExit, then saves the pending changes.
    void endSession();

signals:
    void cookiesChanged();

public slots:
    void clear();
    void loadSettings();

protected:
    // Replaces the list as the base jar does, and counts it again for the limits.
    void setAllCookies(const QList<QNetworkCookie>& cookies);

    // Puts in a saver of the test's own, a child of this jar, so that a test can run its clock.
    void setSaver(AutoSaver* saver);

private slots:
    void save();

private:
    // What has to become of the cookie file on disk before a save may replace it.
    enum class Backup { None, Copy, Move };

    template <typename Change> bool countChange(const QString& domain, bool sets, Change change);
    void load();
    void readCookieFile(const QString& path, const QByteArray& bytes);
    void purgeExpiredCookies();
    bool savePolicies();
    bool saveCookies();
    void keepCopyOfFile(const QString& reason, const QByteArray& bytes);
    void moveUnreadableFile();
    bool makeBackup(Backup backup);

    bool m_loaded;
    Backup m_backupPending;
    // Policies that could not be read stay stored as they are, unless the player sets them anew.
    bool m_policiesRead;
    bool m_acceptPolicySet;
    bool m_keepPolicySet;
    // Sending cookies counts as a use of their site, even from a const call.
    mutable CookieLimits m_limits;
    // Within a change that the limits count, the base jar's own calls of the overrides are not.
    int m_changing;
    AutoSaver* m_saver;
    AcceptPolicy m_acceptPolicy;
    KeepPolicy m_keepPolicy;
    QStringList m_blockedCookies;
    QStringList m_allowedCookies;
    QStringList m_allowForSessionCookies;
};
