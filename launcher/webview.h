// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QUrl>
#include <QWebView>

class WebPage;

// The browser widget both windows embed.
class WebView : public QWebView
{
    Q_OBJECT

public:
    explicit WebView(QWidget* parent = nullptr);

    void loadUrl(const QUrl& url);
    // Falls back to the address last given to loadUrl while the view reports an empty one.
    QUrl url() const;
    QString lastStatusBarText() const;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private slots:
    void setProgress(int progress);
    void loadFinished();
    void setStatusBarText(const QString& string);
    void openLinkInNewTab();

private:
    QString m_statusBarText;
    QUrl m_initialUrl;
    int m_progress;
    // Parented to the view, which sets it as its page.
    WebPage* m_page;
};
