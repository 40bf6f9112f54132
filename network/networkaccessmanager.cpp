// SPDX-License-Identifier: GPL-3.0-or-later
#include "networkaccessmanager.h"

#include <QNetworkDiskCache>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QStandardPaths>

NetworkAccessManager::NetworkAccessManager(QObject* parent)
    : QNetworkAccessManager(parent)
{
    // Each finished reply passes through requestFinished, which does nothing with it, so whoever
    // made the request must still delete its reply.
    connect(this, SIGNAL(finished(QNetworkReply*)), this, SLOT(requestFinished(QNetworkReply*)));
    // The proxy goes in before the cache and before any request.
    loadSettings();

    // The cache is made a child of this manager, and setCache gives the manager ownership of it,
    // so nothing else deletes it.
    auto* diskCache = new QNetworkDiskCache(this);
    diskCache->setCacheDirectory(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    setCache(diskCache);
}

void NetworkAccessManager::loadSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("proxy"));
    QNetworkProxy proxy;
    // When the proxy is disabled, a default-constructed QNetworkProxy is set instead. A later call
    // of this slot therefore also removes a proxy that an earlier call set.
    if (settings.value(QStringLiteral("enabled"), false).toBool()) {
        // A type of 0, or no type at all, means SOCKS5; any other number means HTTP.
        if (settings.value(QStringLiteral("type"), 0).toInt() == 0)
            proxy = QNetworkProxy(QNetworkProxy::Socks5Proxy);
        else
            proxy = QNetworkProxy(QNetworkProxy::HttpProxy);
        proxy.setHostName(settings.value(QStringLiteral("hostName")).toString());
        proxy.setPort(static_cast<quint16>(settings.value(QStringLiteral("port"), 1080).toInt()));
        proxy.setUser(settings.value(QStringLiteral("userName")).toString());
        proxy.setPassword(settings.value(QStringLiteral("password")).toString());
    }
    setProxy(proxy);
}

void NetworkAccessManager::requestFinished(QNetworkReply* reply)
{
    // The reply belongs to whoever asked for it.
    Q_UNUSED(reply)
}

QNetworkReply* NetworkAccessManager::createRequest(Operation op, const QNetworkRequest& request,
                                                   QIODevice* outgoingData)
{
    // The incoming request is const, so a copy carries the attribute. Every operation gets it, not
    // only GET.
    QNetworkRequest pipelined(request);
    pipelined.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, true);
    return QNetworkAccessManager::createRequest(op, pipelined, outgoingData);
}
