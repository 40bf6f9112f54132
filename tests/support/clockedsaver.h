// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "autosaver.h"

// A saver whose clock the test sets, so that 15 seconds take no time.
class ClockedSaver : public AutoSaver
{
public:
    using AutoSaver::AutoSaver;

    qint64 now = 0;

protected:
    qint64 clockMSecs() const override
    {
        return now;
    }
};
