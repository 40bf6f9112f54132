// SPDX-License-Identifier: GPL-3.0-or-later
#include "systembrowser.h"

#include <QDebug>
#include <QDesktopServices>
#include <QUrl>
#include <QVariant>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

bool isWebAddress(const QUrl& url, const char* refusal)
{
    if (url.isEmpty())
        return false;
    const QString scheme = url.scheme();
    if (scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) != 0
        && scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        qWarning().noquote().nospace() << refusal << " an address with the scheme \"" << scheme
                                       << "\"; only http and https addresses are web pages";
        return false;
    }
    // Validity is checked only after the scheme, so an invalid address with another scheme is
    // reported for its scheme.
    if (!url.isValid()) {
        qWarning().noquote() << refusal << "an invalid address:" << url.errorString();
        return false;
    }
    // "http:/etc/passwd" and "http:///etc/passwd" name a local path, not a web page.
    if (url.host().isEmpty()) {
        qWarning().noquote() << refusal << "an address without a host:" << url.toDisplayString();
        return false;
    }
    return true;
}

bool openInSystemBrowser(const QUrl& url)
{
    if (!isWebAddress(url, "openInSystemBrowser: not opening"))
        return false;
    // The result is whatever the desktop reports about handing the address to a handler.
    return QDesktopServices::openUrl(url);
}

bool openPageAnswerInSystemBrowser(QWebView* view, const QString& script)
{
    // An answer that converts to no text becomes an empty address, which is then refused without a
    // warning.
    const QVariant answer = view->page()->mainFrame()->evaluateJavaScript(script);
    // Tolerant parsing lets common slips in a page's answer, such as stray spaces, still form an
    // address.
    return openInSystemBrowser(QUrl(answer.toString(), QUrl::TolerantMode));
}
