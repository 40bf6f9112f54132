// SPDX-License-Identifier: GPL-3.0-or-later
#include "gamedialog.h"
#include "ui_gamedialog.h"

#include "systembrowser.h"
#include "webpage.h"
#include "webview.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QRect>
#include <QWebPage>

namespace {

// The plug-in's download page stays inside the game view, like the operator's "getflash" links.
const char flashPlayerDownloadHost[] = "download.ashkarun.test";

// Each edge band is this many pixels wide, both bounds inclusive.
const int edgeBand = 5;

QString flashPlayerDownloadPage()
{
    return QLatin1String(flashPlayerDownloadHost) + QLatin1String("/flashplayer");
}

QString buttonSheet(const char* imageSet)
{
    // One line: three rules with 34 blanks between neighbours.
    const QString gap(34, QLatin1Char(' '));
    const QString set = QLatin1String(imageSet);
    return QStringLiteral("QPushButton{border-image: url(:/images/%1_n.png);}").arg(set) + gap
        + QStringLiteral("QPushButton:hover{border-image: url(:/images/%1_o.png);}").arg(set) + gap
        + QStringLiteral("QPushButton:pressed{border-image: url(:/images/%1_d.png);}").arg(set);
}

} // namespace

GameDialog::GameDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::GameDialog)
    , m_webView(nullptr)
    , m_leftPressed(false)
    , m_dragOffset(0, 0)
    , m_resizeEdge(EdgeNone)
{
    setWindowFlags(Qt::FramelessWindowHint);
    ui->setupUi(this);
    // The frame's border widths reach the title buttons too and leave their texts no room: the
    // text would peek out below the images.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        QPalette palette = button->palette();
        palette.setColor(QPalette::ButtonText, Qt::transparent);
        button->setPalette(palette);
    }

    m_webView = new WebView(this);
    ui->verticalLayout->addWidget(m_webView);
    connect(m_webView, SIGNAL(titleChanged(QString)), this, SLOT(OnTitleChanged(QString)));

    m_leftPressed = false;
    m_resizeEdge = EdgeNone;
    setAttribute(Qt::WA_MouseTracking, true);

    m_webView->page()->setLinkDelegationPolicy(QWebPage::DelegateAllLinks);
    connect(m_webView, SIGNAL(linkClicked(QUrl)), this, SLOT(OnLinkClicked(QUrl)));
    connect(m_webView, SIGNAL(urlChanged(QUrl)), this, SLOT(OnUrlChanged(QUrl)));

    // The window stays hidden until the game starts, and showing it polishes it: spare the
    // launcher's start-up the rules and images of this window's style sheets.
    QCoreApplication::removePostedEvents(this, QEvent::PolishRequest);
    for (QWidget* child : findChildren<QWidget*>())
        QCoreApplication::removePostedEvents(child, QEvent::PolishRequest);
}

GameDialog::~GameDialog()
{
    delete ui;
}

void GameDialog::loadGame(QUrl url)
{
    m_webView->QWebView::load(url);
    on_btnMax_clicked();
}

// Every way of closing the window ends here (Escape, the close button, the window manager's close).
void GameDialog::done(int result)
{
    // A hidden page would go on running its scripts, requests, sounds and plug-ins behind the
    // launcher: the next game start loads the game afresh anyway. So the page leaves first, and a
    // game that asks before leaving and is told to stay keeps its window, as a browser keeps its tab.
    auto* page = qobject_cast<WebPage*>(m_webView->page());
    Q_ASSERT(page);
    if (!page->loadBlankPage())
        return;
    QDialog::done(result);
}

void GameDialog::OnUrlChanged(QUrl url)
{
    Q_UNUSED(url);
}

void GameDialog::OnLinkClicked(QUrl url)
{
    if (url.toString().contains(QLatin1String("getflash")) || url.toString().contains(flashPlayerDownloadPage())) {
        if (isWebAddress(url, "GameDialog: not loading"))
            m_webView->loadUrl(url);
    } else {
        openInSystemBrowser(url);
    }
}

void GameDialog::OnTitleChanged(QString sTitle)
{
    // A page title is plain text: the label would take a title with tags for markup. It keeps the
    // form's colour too, since the default black is unreadable on the dark title band.
    ui->labelArea->setText(QStringLiteral("<p align=\"center\"><span style=\" color:#ffaa7f;\">%1</span></p>")
                               .arg(sTitle.toHtmlEscaped()));
}

void GameDialog::on_btnPay_clicked()
{
    openPageAnswerInSystemBrowser(m_webView, QStringLiteral("getURL('payurl')"));
}

void GameDialog::on_btnOfficalWeb_clicked()
{
    openPageAnswerInSystemBrowser(m_webView, QStringLiteral("getURL('tevqurl')"));
}

void GameDialog::on_btnForum_clicked()
{
    openPageAnswerInSystemBrowser(m_webView, QStringLiteral("getURL('bbsurl')"));
}

void GameDialog::on_btnRefresh_clicked()
{
    m_webView->reload();
}

void GameDialog::on_btnMin_clicked()
{
    showMinimized();
}

void GameDialog::on_btnMax_clicked()
{
    if (isMaximized()) {
        showNormal();
        ui->btnMax->setStyleSheet(buttonSheet("btn8"));
    } else {
        showMaximized();
        ui->btnMax->setStyleSheet(buttonSheet("btn2"));
    }
}

void GameDialog::on_btnClose_clicked()
{
    close();
}

void GameDialog::updateResizeEdge(const QPoint& cursorGlobalPos)
{
    const QPoint tl = mapToGlobal(rect().topLeft());
    const QPoint rb = mapToGlobal(rect().bottomRight());
    const int x = cursorGlobalPos.x();
    const int y = cursorGlobalPos.y();

    const bool left = tl.x() <= x && x <= tl.x() + edgeBand - 1;
    const bool right = rb.x() - (edgeBand - 1) <= x && x <= rb.x();
    const bool top = tl.y() <= y && y <= tl.y() + edgeBand - 1;
    const bool bottom = rb.y() - (edgeBand - 1) <= y && y <= rb.y();

    Qt::CursorShape shape;
    if (left && top) {
        m_resizeEdge = EdgeTopLeft;
        shape = Qt::SizeFDiagCursor;
    } else if (right && bottom) {
        m_resizeEdge = EdgeBottomRight;
        shape = Qt::SizeFDiagCursor;
    } else if (left && bottom) {
        m_resizeEdge = EdgeBottomLeft;
        shape = Qt::SizeBDiagCursor;
    } else if (right && top) {
        m_resizeEdge = EdgeTopRight;
        shape = Qt::SizeBDiagCursor;
    } else if (left) {
        m_resizeEdge = EdgeLeft;
        shape = Qt::SizeHorCursor;
    } else if (right) {
        m_resizeEdge = EdgeRight;
        shape = Qt::SizeHorCursor;
    } else if (top) {
        m_resizeEdge = EdgeTop;
        shape = Qt::SizeVerCursor;
    } else if (bottom) {
        m_resizeEdge = EdgeBottom;
        shape = Qt::SizeVerCursor;
    } else {
        m_resizeEdge = EdgeNone;
        shape = Qt::ArrowCursor;
    }
    setCursor(QCursor(shape));
}

void GameDialog::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QDialog::mousePressEvent(event);
        return;
    }
    m_leftPressed = true;
    if (m_resizeEdge == EdgeNone) {
        m_dragOffset = event->globalPos() - frameGeometry().topLeft();
    }
}

void GameDialog::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint g = event->globalPos();
    const QPoint tl = mapToGlobal(rect().topLeft());
    const QPoint rb = mapToGlobal(rect().bottomRight());

    if (!m_leftPressed) {
        updateResizeEdge(g);
    } else if (m_resizeEdge == EdgeNone) {
        move(g - m_dragOffset);
    } else {
        QRect r(tl, rb);
        // The top edge mirrors the left one: it stops where the height would reach the minimum.
        const auto moveTop = [&] {
            if (rb.y() - g.y() > minimumHeight()) {
                r.setTop(g.y());
            }
        };
        const auto moveLeft = [&] {
            if (rb.x() - g.x() > minimumWidth()) {
                r.setLeft(g.x());
            }
        };
        switch (m_resizeEdge) {
        case EdgeLeft:
            moveLeft();
            break;
        case EdgeRight:
            r.setRight(g.x() - 1);
            break;
        case EdgeBottom:
            r.setBottom(g.y() - 1);
            break;
        case EdgeBottomLeft:
            r.setLeft(g.x());
            r.setBottom(g.y() - 1);
            break;
        case EdgeBottomRight:
            r.setRight(g.x() - 1);
            r.setBottom(g.y() - 1);
            break;
        case EdgeTop:
            moveTop();
            break;
        case EdgeTopLeft:
            moveTop();
            moveLeft();
            break;
        case EdgeTopRight:
            moveTop();
            r.setRight(g.x() - 1);
            break;
        case EdgeNone:
            break;
        }
        setGeometry(r);
    }
    QDialog::mouseMoveEvent(event);
}

void GameDialog::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    endDragOrResize();
}

void GameDialog::hideEvent(QHideEvent* event)
{
    // Hidden by Escape or its close button while the left button is down, the window never sees
    // the release: without this, the next hover after showing it again would move or resize it.
    endDragOrResize();
    QDialog::hideEvent(event);
}

void GameDialog::endDragOrResize()
{
    m_leftPressed = false;
    if (m_resizeEdge != EdgeNone) {
        releaseMouse();
        setCursor(QCursor(Qt::ArrowCursor));
    }
}
