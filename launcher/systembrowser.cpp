// SPDX-License-Identifier: GPL-3.0-or-later
#include "systembrowser.h"

#include <QDebug>
#include <QDesktopServices>
#include <QUrl>
#include <QVariant>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

bool openInSystemBrowser(const QUrl& url)
{
    // A page without getURL yields an empty address: nothing to open, nothing to report.
    if (url.isEmpty())
        return false;
    const QString scheme = url.scheme();
    if (scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) != 0
        && scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        qWarning().noquote().nospace() << "openInSystemBrowser: not opening an address with the scheme \"" << scheme
                                       << "\"; only http and https go to the system browser";
        return false;
    }
    if (!url.isValid()) {
        qWarning() << "openInSystemBrowser: not opening an invalid address:" << url.errorString();
        return false;
    }
    return QDesktopServices::openUrl(url);
}

bool openPageAnswerInSystemBrowser(QWebView* view, const QString& script)
{
    const QVariant answer = view->page()->mainFrame()->evaluateJavaScript(script);
    return openInSystemBrowser(QUrl(answer.toString(), QUrl::TolerantMode));
}
