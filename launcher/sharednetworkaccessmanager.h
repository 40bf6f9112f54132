// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class NetworkAccessManager;

// The process's one network access manager with its cookie jar, created on the first call.
NetworkAccessManager* sharedNetworkAccessManager();

// Writes the shared cookie jar's pending changes now; does nothing before the first call above.
void savePendingCookies();

// From this call on, an exit() made inside the event loop on this thread ends the jar's session
// first, as the end of the loop does: Qt's X11 plug-in ends the process so when the display goes
// away, with no aboutToQuit. Does nothing once the application object is gone.
void saveCookiesAtExit();
