// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "gamedialog.h"

#include <QMainWindow>
#include <QPoint>
#include <QUrl>

namespace Ui {
class MainWindow;
}
class WebView;

// The frameless launcher window with the login page and the link buttons.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private slots:
    void on_m_btnUrl1_clicked();
    void on_m_btnUrl2_clicked();
    void on_m_btnMin_clicked();
    void on_m_btnClose_clicked();
    void OnUrlChanged(QUrl url);
    void OnLinkClicked(QUrl url);
    void on_m_btnUrl3_clicked();
    void on_m_btnUrl4_clicked();

private:
    void loadWebSettings();
    void startGame(const QUrl& url);

    Ui::MainWindow* ui;
    WebView* m_webView;
    GameDialog m_dialog;
    QPoint m_lastGlobalPos;
    bool m_dragging;
    bool m_gameOpen; // a game start is queued, or the game window is open
};
