// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QObject>

// Turns a stream of change notifications into occasional saves of the parent,
// whose method "save" is invoked by name.
class AutoSaver : public QObject
{
    Q_OBJECT

public:
    explicit AutoSaver(QObject* parent);
    ~AutoSaver() override;

    void saveIfNeeded();

    // For the owner's save when it could not write: the changes stay pending, to go with the next
    // save or saveIfNeeded(), without a countdown of their own that would retry in a loop.
    void saveFailed();

public slots:
    void changeOccurred();

protected:
    void timerEvent(QTimerEvent* event) override;

    // Monotonic milliseconds; tests replace the clock to run the timing without waiting.
    virtual qint64 clockMSecs() const;

private:
    QBasicTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_firstChange;
    bool m_saveFailed;
};
