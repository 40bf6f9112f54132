// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>
#include <QWindow>

// A box for a question the page asks. The windows' style sheets have no selector and would dress a
// box parented to the view in their frame art, hiding its text and buttons: so it has no widget
// parent, and is only placed over the view's window, kept above it and modal to the application.
template <class Dialog> class PageQuestion : public Dialog
{
public:
    explicit PageQuestion(QWidget* view)
        : m_window(view ? view->window() : nullptr)
    {
        this->setWindowModality(Qt::ApplicationModal);
        // Without a parent it would count as a window of the program's: answered while the game
        // window shows and the launcher's is hidden, it would close the game window and end the
        // program as the last one closed.
        this->setAttribute(Qt::WA_QuitOnClose, false);
        if (m_window && m_window->windowHandle()) {
            this->winId();
            this->windowHandle()->setTransientParent(m_window->windowHandle());
        }
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        // The box has its final size here, before it is mapped.
        Dialog::showEvent(event);
        if (m_window)
            this->adjustPosition(m_window);
    }

private:
    QPointer<QWidget> m_window;
};
