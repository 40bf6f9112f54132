// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>
#include <QtGlobal>

// Collects the warnings written while it lives instead of printing them, so that a test can
// check their texts, or that there were none.
class WarningCollector
{
public:
    WarningCollector()
    {
        messages().clear();
        previous() = qInstallMessageHandler(handle);
    }
    ~WarningCollector()
    {
        qInstallMessageHandler(previous());
    }
    WarningCollector(const WarningCollector&) = delete;
    WarningCollector& operator=(const WarningCollector&) = delete;

    QStringList warnings() const
    {
        return messages();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (type == QtWarningMsg)
            messages().append(message);
        else if (previous())
            previous()(type, context, message);
    }
    static QStringList& messages()
    {
        static QStringList list;
        return list;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
};
