// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QSocketNotifier;

// Ends the program on SIGTERM, SIGINT and SIGHUP as closing the launcher would. Built before the
// application object: until listen(), a signal ends the process with 0 at once, as nothing can be
// pending before the event loop runs. From then on the first signal emits quitRequested() and then
// ends the event loop, nested loops included. Another of these signals ends the process at once,
// by the signal's default action, once quitRequested() has returned, or when it comes 2 s or more
// after a first that the event loop has not taken up (a page script that never returns holds the
// thread), but never while quitRequested() runs, nor when it came in the same instant as the first
// (closing a terminal sends two). One that comes in the middle of a save (a SaveGuard) ends the
// process so as soon as the save is written. A signal that the process was started with ignored
// stays ignored. One per process; it puts back the handlers it replaced when it goes, unless a
// signal has asked the program to end.
class SignalQuitter : public QObject
{
    Q_OBJECT

public:
    explicit SignalQuitter(QObject* parent = nullptr);
    ~SignalQuitter() override;

    // Hands the signals to the application's event loop; call once the application object exists.
    void listen();

signals:
    // Emitted straight from the event loop's notification, before the loop is asked to end: what
    // must not be lost is written here, since a page may keep the loop from ever ending.
    void quitRequested();

private slots:
    void readSignals();

private:
    static void onSignal(int signalNumber);

    int m_fds[2];
    QSocketNotifier* m_notifier;
};

// A reader of stderr that has gone (SIGPIPE), or a file-size limit (SIGXFSZ), makes a write fail
// (a save then keeps the old file and says so) instead of ending the process with its pending
// changes. Caught by an empty handler rather than ignored, so that a program the process starts
// gets their default actions back at exec (one that Qt starts detached, as xdg-open, gets SIGPIPE
// ignored by Qt itself). One the process was started with ignored stays ignored.
void catchWriteSignals();
