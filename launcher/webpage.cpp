// SPDX-License-Identifier: GPL-3.0-or-later
#include "webpage.h"

#include "networkaccessmanager.h"
#include "pagequestion.h"
#include "sharednetworkaccessmanager.h"
#include "systembrowser.h"

#include <QDebug>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QQueue>
#include <QWebFrame>

namespace {
const QUrl blankPage(QStringLiteral("about:blank"));

// The page's text is shown as plain text: a hostile page must not load images through it or dress
// it up as the launcher's own.
int showPageMessage(QWidget* view, const QString& title, const QString& text, QMessageBox::StandardButtons buttons)
{
    PageQuestion<QMessageBox> box(view);
    box.setWindowTitle(title);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setStandardButtons(buttons);
    return box.exec();
}
} // namespace

WebPage::WebPage(QObject* parent)
    : QWebPage(parent)
    , m_blanking(false)
{
    setNetworkAccessManager(sharedNetworkAccessManager());
    connect(this, SIGNAL(unsupportedContent(QNetworkReply*)), this, SLOT(handleUnsupportedContent(QNetworkReply*)));
}

bool WebPage::acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request, NavigationType type)
{
    const bool isMainFrame = frame == mainFrame();
    if (isMainFrame) {
        qWarning() << "acceptNavigationRequest loading Url:" << request.url();
        emit loadingUrl(request.url());
    }
    bool accepted = QWebPage::acceptNavigationRequest(frame, request, type);
    // A script, a refresh, a form or a redirect could put a data: page, a custom scheme or a blank
    // page where the player expects the operator's page. The blank page is let through once, for
    // the launcher's own load; sub-frames load what their page asks for.
    const bool ownBlankPage = isMainFrame && m_blanking && request.url() == blankPage;
    if (ownBlankPage)
        m_blanking = false;
    else if (isMainFrame && accepted)
        accepted = isWebAddress(request.url(), "WebPage: not loading");
    // Only a navigation that goes on to load is the page's own: a link handed on to the window
    // never loads here, and a sub-frame that fetches its address later must not take the error
    // page's place in the main frame.
    if (isMainFrame && accepted)
        m_loadingUrl = request.url();
    return accepted;
}

bool WebPage::loadBlankPage()
{
    // The engine asks the page's "leave this page?" question, if it has one, inside this load, and
    // the blank page commits before the load returns: a page still in place was told to stay.
    m_blanking = true;
    mainFrame()->load(blankPage);
    m_blanking = false;
    return mainFrame()->url() == blankPage;
}

// The engine's own titles, and the page's text as plain text.
void WebPage::javaScriptAlert(QWebFrame*, const QString& msg)
{
    showPageMessage(view(), tr("JavaScript Alert - %1").arg(mainFrame()->url().host()), msg, QMessageBox::Ok);
}

// Escape and closing the box answer Cancel: a page asking before it is left then stays.
bool WebPage::javaScriptConfirm(QWebFrame*, const QString& msg)
{
    return showPageMessage(view(), tr("JavaScript Confirm - %1").arg(mainFrame()->url().host()), msg,
                           QMessageBox::Ok | QMessageBox::Cancel)
        == QMessageBox::Ok;
}

bool WebPage::javaScriptPrompt(QWebFrame*, const QString& msg, const QString& defaultValue, QString* result)
{
    PageQuestion<QInputDialog> box(view());
    box.setWindowTitle(tr("JavaScript Prompt - %1").arg(mainFrame()->url().host()));
    box.setTextEchoMode(QLineEdit::Normal);
    box.setTextValue(defaultValue);
    // The label marks the line's shortcut: a single ampersand would underline the next letter.
    box.setLabelText(QString(msg).replace(QLatin1Char('&'), QLatin1String("&&")));
    // The dialog makes its label when the text is set.
    if (auto* label = box.findChild<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    const bool ok = box.exec() == QDialog::Accepted;
    if (ok && result)
        *result = box.textValue();
    return ok;
}

void WebPage::handleUnsupportedContent(QNetworkReply* reply)
{
    QString errorString = reply->errorString();
    const QUrl replyUrl = reply->url();

    if (m_loadingUrl != replyUrl) {
        qWarning() << "Resource" << replyUrl.toEncoded(QUrl::FullyEncoded)
                   << "has unknown Content-Type, will be ignored.";
        reply->deleteLater();
        return;
    }

    if (reply->error() == QNetworkReply::NoError && !reply->header(QNetworkRequest::ContentTypeHeader).isValid())
        errorString = QStringLiteral("Unknown Content-Type");

    QFile file(QStringLiteral(":/notfound.html"));
    file.open(QIODevice::ReadOnly);
    // Read byte for byte as Latin-1, up to the first NUL.
    const QString page = QString::fromLatin1(file.readAll().constData());

    const QString urlText = replyUrl.toString();
    const QString title = tr("Error loading page: %1").arg(urlText);
    // The values are escaped, as the page's base URL is the failed address, and filled in one
    // pass, so that a percent sign in one value is never taken for a place marker. A template
    // that could not be read stays empty.
    const QString html =
        page.isEmpty() ? page : page.arg(title.toHtmlEscaped(), errorString.toHtmlEscaped(), urlText.toHtmlEscaped());

    QWebFrame* target = nullptr;
    QQueue<QWebFrame*> queue;
    queue.enqueue(mainFrame());
    while (!queue.isEmpty()) {
        QWebFrame* frame = queue.dequeue();
        if (frame->url() == replyUrl) {
            target = frame;
            break;
        }
        for (QWebFrame* child : frame->childFrames())
            queue.enqueue(child);
    }
    if (!target)
        target = mainFrame();
    target->setHtml(html, replyUrl);

    reply->deleteLater();
}
