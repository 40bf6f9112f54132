// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLatin1Char>
#include <QProcessEnvironment>
#include <QStringList>

// Preloads one of the tests' shims (support/*.c) into a child process. AddressSanitizer wants its
// library first; a shim merely passes the calls it does not fail or slow on to it.
inline void preloadShim(QProcessEnvironment& environment, const QString& library)
{
    environment.insert(QStringLiteral("LD_PRELOAD"), library);
    QStringList asanOptions {QStringLiteral("verify_asan_link_order=0")};
    if (environment.contains(QStringLiteral("ASAN_OPTIONS")))
        asanOptions.prepend(environment.value(QStringLiteral("ASAN_OPTIONS")));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), asanOptions.join(QLatin1Char(':')));
}
