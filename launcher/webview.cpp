// SPDX-License-Identifier: GPL-3.0-or-later
#include "webview.h"

#include "webpage.h"

#include <QAction>
#include <QDebug>

WebView::WebView(QWidget* parent)
    : QWebView(parent)
    , m_progress(0)
    , m_page(new WebPage(this))
{
    // The page goes in before the connects, since page() would otherwise hand back a default page
    // whose signals these lines would wire up instead.
    setPage(m_page);
    connect(page(), SIGNAL(statusBarMessage(QString)), this, SLOT(setStatusBarText(QString)));
    connect(this, SIGNAL(loadProgress(int)), this, SLOT(setProgress(int)));
    connect(this, SIGNAL(loadFinished(bool)), this, SLOT(loadFinished()));
    connect(page(), SIGNAL(loadingUrl(QUrl)), this, SIGNAL(urlChanged(QUrl)));
    // With this set, replies the page cannot display are handed on through its unsupportedContent
    // signal rather than dropped.
    page()->setForwardUnsupportedContent(true);
}

void WebView::loadUrl(const QUrl& url)
{
    // Kept so url() has an answer before the view reports an address of its own.
    m_initialUrl = url;
    load(url);
}

QUrl WebView::url() const
{
    const QUrl url = QWebView::url();
    if (!url.isEmpty())
        return url;
    return m_initialUrl;
}

QString WebView::lastStatusBarText() const
{
    return m_statusBarText;
}

void WebView::contextMenuEvent(QContextMenuEvent* event)
{
    // No menu, and the event stays accepted so that it does not reach the window either.
    Q_UNUSED(event)
}

void WebView::setProgress(int progress)
{
    m_progress = progress;
}

void WebView::loadFinished()
{
    // Progress is reset to 0 after every finish, so any other value here means the load ended
    // before a loadProgress of 100 arrived.
    if (m_progress != 100)
        qWarning() << "Received finished signal while progress is still:" << m_progress << "Url:" << url();
    m_progress = 0;
    emit titleChanged(title());
}

void WebView::setStatusBarText(const QString& string)
{
    m_statusBarText = string;
}

void WebView::openLinkInNewTab()
{
    pageAction(QWebPage::OpenLinkInNewWindow)->trigger();
}
