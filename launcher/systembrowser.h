// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QString;
class QUrl;
class QWebView;

// Hands a web address to the system browser. Only http and https go out: anything else
// (file:, smb:, custom schemes) could open local files or start programs, so it is dropped
// with a warning.
// Returns whether the address was handed on.
bool openInSystemBrowser(const QUrl& url);

// Asks the script of the view's page where a button leads (as "getURL('payurl')" does) and opens
// the answer, taken as it is, not resolved against the page.
bool openPageAnswerInSystemBrowser(QWebView* view, const QString& script);
