// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QPoint>
#include <QUrl>

namespace Ui {
class GameDialog;
}
class WebView;

// The frameless, resizable window in which the game page runs.
class GameDialog : public QDialog
{
    Q_OBJECT

public:
    // The edge or corner under the cursor: updateResizeEdge picks it while the left button is up,
    // and mouseMoveEvent resizes by it while the button is down.
    enum ResizeEdge {
        EdgeTop,
        EdgeBottom,
        EdgeLeft,
        EdgeRight,
        EdgeTopLeft,
        EdgeBottomLeft,
        EdgeBottomRight,
        EdgeTopRight,
        // Not within the band of any edge: a left-button drag moves the window instead.
        EdgeNone
    };

    explicit GameDialog(QWidget* parent = nullptr);
    ~GameDialog() override;

    void loadGame(QUrl url);
    // Ends only once the page has left for a blank one.
    void done(int result) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private slots:
    void OnUrlChanged(QUrl url);
    void OnLinkClicked(QUrl url);
    void OnTitleChanged(QString sTitle);
    void on_btnPay_clicked();
    void on_btnOfficalWeb_clicked();
    void on_btnForum_clicked();
    void on_btnRefresh_clicked();
    void on_btnMin_clicked();
    void on_btnMax_clicked();
    void on_btnClose_clicked();

private:
    void updateResizeEdge(const QPoint& cursorGlobalPos);
    void endDragOrResize();

    Ui::GameDialog* ui;
    WebView* m_webView;
    bool m_leftPressed;
    // Cursor minus the frame's top-left at the press, kept so that the window follows the cursor
    // without jumping.
    QPoint m_dragOffset;
    ResizeEdge m_resizeEdge;
};
