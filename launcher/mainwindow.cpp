// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "systembrowser.h"
#include "webpage.h"
#include "webview.h"

#include <QDebug>
#include <QFont>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSettings>
#include <QWebSettings>

namespace {

// The operator's own name under the reserved .test domain, which never resolves: where the
// setting is absent, no local program can pose as the login page by taking a port.
const char* const DefaultLoginHost = "www.ashkarun.test";
const QString LoginPagePath = QStringLiteral("/gamelogin_wd_wdlogin_tevqjs.html");

// The operator's host comes from the settings store so that a test site can stand in for it.
// Only a bare host or host:port may follow "http://": anything more (a path, user info, a
// scheme) would let the setting point the login page somewhere else entirely.
QString loginHost()
{
    const QString fallback = QLatin1String(DefaultLoginHost);
    QSettings settings;
    settings.beginGroup(QStringLiteral("launcher"));
    if (!settings.contains(QStringLiteral("loginHost")))
        return fallback;
    const QString host = settings.value(QStringLiteral("loginHost")).toString();

    // Dot-separated labels of letters, digits and inner hyphens, or a bracketed IPv6 address,
    // then an optional port; anchored at the very end, so that no trailing newline slips by.
    static const QRegularExpression plainHost(QRegularExpression::anchoredPattern(
        QStringLiteral("(?:[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]*[A-Za-z0-9])?)*"
                       "|\\[[0-9A-Fa-f:.]+\\])(?::([0-9]{1,5}))?")));
    const QRegularExpressionMatch match = plainHost.match(host);
    const int port = match.captured(1).isEmpty() ? 80 : match.captured(1).toInt();
    // The strict parse refuses what the pattern cannot see, such as a bracketed text that is no
    // IPv6 address.
    const bool valid = match.hasMatch() && port > 0 && port <= 65535
        && QUrl(QStringLiteral("http://") + host + LoginPagePath, QUrl::StrictMode).isValid();
    if (!valid) {
        qWarning().nospace() << "MainWindow: launcher/loginHost " << host << " is not a host or host:port; using "
                             << DefaultLoginHost;
        return fallback;
    }
    return host;
}

QUrl loginPageUrl()
{
    return QUrl(QStringLiteral("http://") + loginHost() + LoginPagePath, QUrl::TolerantMode);
}

// A font sized in pixels has no point size (-1), which the engine would take as 1 px text.
int webFontSize(const QFont& font, int current)
{
    if (font.pointSize() > 0)
        return font.pointSize();
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return current;
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , m_webView(nullptr)
    , m_dialog(nullptr)
    , m_lastGlobalPos(0, 0)
    , m_dragging(false)
    , m_gameOpen(false)
{
    // The launcher stays open after the game: only closing the launcher itself ends the program.
    m_dialog.setAttribute(Qt::WA_QuitOnClose, false);

    setWindowFlags(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, true);
    ui->setupUi(this);

    m_webView = new WebView(ui->centralwidget);
    m_webView->setGeometry(330, 280, 601, 315);
    m_webView->lower();
    m_webView->page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    m_webView->loadUrl(loginPageUrl());

    connect(m_webView, SIGNAL(linkClicked(QUrl)), this, SLOT(OnLinkClicked(QUrl)));
    connect(m_webView, SIGNAL(urlChanged(QUrl)), this, SLOT(OnUrlChanged(QUrl)));

    loadWebSettings();
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::loadWebSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("websettings"));

    QWebSettings* defaultSettings = QWebSettings::globalSettings();

    const QFont standardDefault(defaultSettings->fontFamily(QWebSettings::StandardFont),
                                defaultSettings->fontSize(QWebSettings::DefaultFontSize));
    const QFont standardFont =
        settings.value(QStringLiteral("standardFont"), QVariant::fromValue(standardDefault)).value<QFont>();
    defaultSettings->setFontFamily(QWebSettings::StandardFont, standardFont.family());
    defaultSettings->setFontSize(QWebSettings::DefaultFontSize,
                                 webFontSize(standardFont, defaultSettings->fontSize(QWebSettings::DefaultFontSize)));

    const QFont fixedDefault(defaultSettings->fontFamily(QWebSettings::FixedFont),
                             defaultSettings->fontSize(QWebSettings::DefaultFixedFontSize));
    const QFont fixedFont =
        settings.value(QStringLiteral("fixedFont"), QVariant::fromValue(fixedDefault)).value<QFont>();
    defaultSettings->setFontFamily(QWebSettings::FixedFont, fixedFont.family());
    defaultSettings->setFontSize(QWebSettings::DefaultFixedFontSize,
                                 webFontSize(fixedFont, defaultSettings->fontSize(QWebSettings::DefaultFixedFontSize)));

    defaultSettings->setAttribute(QWebSettings::JavascriptEnabled,
                                  settings.value(QStringLiteral("enableJavascript"), true).toBool());
    defaultSettings->setAttribute(QWebSettings::PluginsEnabled,
                                  settings.value(QStringLiteral("enablePlugins"), true).toBool());
    defaultSettings->setUserStyleSheetUrl(settings.value(QStringLiteral("userStyleSheet")).toUrl());
    defaultSettings->setAttribute(QWebSettings::DnsPrefetchEnabled, true);

    settings.endGroup();
}

void MainWindow::OnUrlChanged(QUrl url)
{
    Q_UNUSED(url);
}

void MainWindow::OnLinkClicked(QUrl url)
{
    if (url.toString().contains(QLatin1String("loginGame"))) {
        // One game at a time: a game link from the hidden login page while the game runs is dropped.
        if (m_gameOpen || !isWebAddress(url, "MainWindow: not loading"))
            return;
        // Started once the engine's click handling has returned: a modal loop run inside it would
        // stop every page timer in both views for the whole game.
        m_gameOpen = true;
        QMetaObject::invokeMethod(
            this, [this, url] { startGame(url); }, Qt::QueuedConnection);
    } else if (url.toString().contains(QLatin1String("login")) || url.toString().contains(QLatin1String("logout"))) {
        if (isWebAddress(url, "MainWindow: not loading"))
            m_webView->load(url);
    } else {
        openInSystemBrowser(url);
    }
}

void MainWindow::startGame(const QUrl& url)
{
    close();
    m_dialog.loadGame(url);
    m_dialog.show();
    m_dialog.exec();
    show();
    m_gameOpen = false;
}

void MainWindow::on_m_btnUrl1_clicked()
{
    openPageAnswerInSystemBrowser(m_webView, QStringLiteral("getURL('tevqurl')"));
}

void MainWindow::on_m_btnUrl2_clicked()
{
    openPageAnswerInSystemBrowser(m_webView, QStringLiteral("getURL('bbsurl')"));
}

void MainWindow::on_m_btnUrl3_clicked()
{
    openPageAnswerInSystemBrowser(m_webView, QStringLiteral("getURL('acturl')"));
}

void MainWindow::on_m_btnUrl4_clicked()
{
    openPageAnswerInSystemBrowser(m_webView, QStringLiteral("getURL('payurl')"));
}

void MainWindow::on_m_btnMin_clicked()
{
    showMinimized();
}

void MainWindow::on_m_btnClose_clicked()
{
    close();
}

void MainWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_lastGlobalPos = event->globalPos();
        m_dragging = true;
    }
}

void MainWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging) {
        move(pos() + event->globalPos() - m_lastGlobalPos);
        m_lastGlobalPos = event->globalPos();
    }
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    Q_UNUSED(event);
    m_dragging = false;
}
