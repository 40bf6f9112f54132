// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class NetworkAccessManager;

// The process's one network access manager with its cookie jar, created on the first call.
NetworkAccessManager* sharedNetworkAccessManager();

// Writes the shared cookie jar's pending changes now; does nothing before the first call above.
void savePendingCookies();
