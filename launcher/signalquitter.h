// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

class QSocketNotifier;

// Ends the event loop, nested loops included, on SIGTERM, SIGINT and SIGHUP, as closing the
// launcher would: what runs at quit (the cookie jar's pending save) still runs. A signal that
// the process was started with ignored stays ignored; a second one of the same kind ends the
// process at once, for a launcher that no longer gets back to its event loop. One per process.
class SignalQuitter : public QObject
{
    Q_OBJECT

public:
    explicit SignalQuitter(QObject* parent = nullptr);
    ~SignalQuitter() override;

private slots:
    void readSignals();

private:
    static void onSignal(int signalNumber);

    int m_fds[2];
    QSocketNotifier* m_notifier;
};
