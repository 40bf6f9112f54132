// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUrl>
#include <QWebPage>

class QNetworkReply;

// A page on the shared network stack that records its main-frame navigation
// and answers content it cannot show with an error page.
class WebPage : public QWebPage
{
    Q_OBJECT

public:
    explicit WebPage(QObject* parent = nullptr);

    // Loads the blank page into the main frame as the launcher's own navigation: no page can send
    // itself there. False when the page asked before leaving and the player chose to stay.
    bool loadBlankPage();

signals:
    void loadingUrl(const QUrl& url);

protected:
    bool acceptNavigationRequest(QWebFrame* frame, const QNetworkRequest& request, NavigationType type) override;
    void javaScriptAlert(QWebFrame* frame, const QString& msg) override;
    bool javaScriptConfirm(QWebFrame* frame, const QString& msg) override;
    bool javaScriptPrompt(QWebFrame* frame, const QString& msg, const QString& defaultValue, QString* result) override;

private slots:
    void handleUnsupportedContent(QNetworkReply* reply);

private:
    QUrl m_loadingUrl;
    bool m_blanking;
};
