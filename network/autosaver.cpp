// SPDX-License-Identifier: GPL-3.0-or-later
#include "autosaver.h"

#include <QMetaObject>
#include <QTimerEvent>
#include <QtDebug>

namespace {
constexpr int saveDelayMSecs = 3000;
constexpr qint64 maxWaitMSecs = 15000;
constexpr qint64 noChange = -1;
} // namespace

AutoSaver::AutoSaver(QObject* parent)
    : QObject(parent)
    , m_firstChange(noChange)
    , m_saveFailed(false)
{
    m_clock.start();
}

AutoSaver::~AutoSaver()
{
    if (m_timer.isActive() || m_saveFailed)
        qWarning("AutoSaver: still active when destroyed, changes not saved.");
}

void AutoSaver::changeOccurred()
{
    const qint64 now = clockMSecs();
    if (m_firstChange == noChange)
        m_firstChange = now;

    if (now - m_firstChange > maxWaitMSecs) {
        saveIfNeeded();
        return;
    }
    m_timer.start(saveDelayMSecs, this);
}

void AutoSaver::saveIfNeeded()
{
    if (!m_timer.isActive() && !m_saveFailed)
        return;
    // Cleared before the save, so a change reported during the save starts a countdown of its own
    // and a save that fails again can say so.
    m_timer.stop();
    m_firstChange = noChange;
    m_saveFailed = false;

    QObject* owner = parent();
    if (!owner || !QMetaObject::invokeMethod(owner, "save", Qt::DirectConnection))
        qWarning("AutoSaver: error invoking slot save() on parent");
}

void AutoSaver::saveFailed()
{
    m_saveFailed = true;
}

void AutoSaver::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timer.timerId())
        saveIfNeeded();
    else
        QObject::timerEvent(event);
}

qint64 AutoSaver::clockMSecs() const
{
    return m_clock.elapsed();
}
