// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QString;
class QUrl;
class QWebView;

// Whether the address is a web page: http or https, valid, with a host. Only such addresses are
// loaded into the windows' views or handed to the system browser; anything else (data:, file:,
// smb:, custom schemes) could run a script, open local files or start programs. A refused address
// is reported as a warning that begins with the given refusal, e.g. "MainWindow: not loading".
// An empty address is refused without a word: it is what a page without getURL answers.
bool isWebAddress(const QUrl& url, const char* refusal);

// Hands a web address to the system browser; anything else is dropped with a warning.
// Returns whether the address was handed on.
bool openInSystemBrowser(const QUrl& url);

// Asks the script of the view's page where a button leads (as "getURL('payurl')" does) and opens
// the answer, taken as it is, not resolved against the page.
bool openPageAnswerInSystemBrowser(QWebView* view, const QString& script);
