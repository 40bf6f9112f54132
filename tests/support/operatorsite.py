#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A small stand-in for the game operator's web site, for the tests and for trying the launcher.

    python3 operatorsite.py [--port 8080] [--bind 127.0.0.1] [--verbose] [--watch-stdin] [--beacon]

The first line on stdout is "Listening on http://HOST:PORT/" (with --port 0 the system picks the
port). Ctrl-C or SIGTERM ends it quietly; with --watch-stdin it also ends when stdin closes.
Any page takes "?delay=MS" (at most 30000) to answer that much later. Used as an HTTP proxy, the
site answers every address with its own pages and records the host that was asked for.

Launcher pages (every one defines the script function getURL(key)):
  /gamelogin_wd_wdlogin_tevqjs.html  login page; sets "ashkarun_visitor" (persistent, a year) and
                          "ashkarun_session" (session); fits 601 x 315. Links by id:
                          "login" -> /login_done.html, "logout" -> /logout.html,
                          "game" -> /game.html?loginGame=1, "outside" -> http://www.ashkarun.test/news,
                          "ftp" -> ftp://ftp.ashkarun.test/client.zip, "custom" -> ashkarun-test:open,
                          "hostile" -> /login_hostile.html.
                          getURL: tevqurl http://www.ashkarun.test/official, bbsurl .../forum,
                          acturl .../events, payurl .../recharge; "" for other keys.
  /login_hostile.html     the same look, but getURL answers tevqurl ftp://ftp.ashkarun.test/official,
                          bbsurl file:///etc/hostname, acturl ashkarun-test:events,
                          payurl ashkarun-test:recharge. Links: "login", "back" (to the login page).
  /login_done.html        the page after login: sets "ashkarun_login=<token>" (persistent, a year).
                          Links in the login page's grid: "game" -> /game.html?loginGame=1 where
                          "login" is, "logout" -> /logout.html where "game" is.
  /logout.html            302 to the login page; expires "ashkarun_login".
  /game.html?loginGame=1  the game page: element "login-state" reads "logged in" when the request
                          carried a non-empty ashkarun_login cookie, else "not logged in"; the title
                          is "Ashkarun - logged in" or "Ashkarun - not logged in". Links:
                          "getflash" -> /getflash.html, "outside" -> http://www.ashkarun.test/forum.
  /getflash.html          the player download page (title "Get the game player"); link "download"
                          -> /download.bin, "back" -> /game.html?loginGame=1.

Pages for the network and web view tests:
  /                       an index of every page.
  /setcookies.html        sets "site_persistent=kept" (Max-Age a year, Expires) and
                          "site_session=fleeting" (session), both Path=/.
  /setcookie.html?c=RAW   sends each "c" value (URL-encoded) as one Set-Cookie header, as given.
  /showcookies.html       shows the Cookie header it received in <pre id="cookies">, and
                          "(none)" when there was none.
  /cacheable.html         Cache-Control: public, max-age=3600 and a fixed Last-Modified.
  /download.bin           application/octet-stream, 4096 bytes.
  /untyped                no Content-Type header at all; a few binary bytes.
  /frames.html            iframe "middle" -> /frames/middle.html, whose iframe "inner" ->
                          /frames/inner.html. ?middle=PATH and ?inner=PATH choose other sources
                          (middle.html takes ?inner= too).
  /links.html             links by id: "follow" -> /title.html, "outside" ->
                          http://www.ashkarun.test/news, "ftp" -> ftp://ftp.ashkarun.test/file.txt,
                          "custom" -> ashkarun-test:open.
  /title.html             title "Ashkarun known title".
  /slow.html              answers after 1500 ms (or ?delay=MS).
  /ticking.html           title "Ticking game"; its script requests /tick?n=N every 50 ms, as a game
                          that keeps talking to its server.
  /tick                   204, recorded.
  /asking.html            title "Asking game"; ticks as /ticking.html does, and asks before it is left
                          (onbeforeunload answers "Leave the game?"), as many browser games do.
  /busy.html              once loaded, requests /tick?busy=1 and then runs a script that never
                          returns (while (true) {}).
  /navigate.html?by=HOW&to=URL  sends its main frame to URL as soon as it has loaded, HOW being
                          "script" (location.href), "refresh" (<meta http-equiv=refresh>), "form"
                          (a GET form submitted by script), "link" (a link clicked by script) or
                          "frame" (only an iframe loads URL); title "Navigating".
  /redirect?to=URL        302 to URL.
  /alerts.html            sets "ashkarun_alerts=shown" (persistent, a year) and, once loaded, calls
                          alert() in an endless loop.
  anything else           404, a small HTML page.

Control paths (not recorded): /__requests gives every recorded request as JSON, oldest first:
[{"method", "path", "host", "cookie", "userAgent", "peer", "time"}] (time in seconds since the epoch);
/__clear forgets them. /__login_page?path=PATH answers the login page's address with PATH's page
from then on (an empty PATH undoes it), for a launcher that must show another page, and
/__game_page?path=PATH does the same for /game.html. With --beacon every page requests /__loaded
(recorded, answered 204) from its load event, so that page loads can be timed from outside the
browser.
"""

import argparse
import email.utils
import html
import json
import os
import secrets
import signal
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

LOGIN_PATH = "/gamelogin_wd_wdlogin_tevqjs.html"
OUTSIDE = "http://www.ashkarun.test"
YEAR = 365 * 24 * 3600
LAST_MODIFIED = "Mon, 01 Jan 2024 00:00:00 GMT"

STYLE = """
html, body { margin: 0; padding: 0; }
body { background: #140b07; color: #e8c35a; font-family: "DejaVu Serif", Georgia, serif; font-size: 14px; }
h1 { color: #d6362b; font-size: 22px; margin: 0 0 6px 0; letter-spacing: 1px; text-shadow: 0 0 6px #000; }
p { margin: 0 0 10px 0; }
a { color: #f2d27a; }
.panel { background: #1e110a; border: 1px solid #6b4a1c; padding: 10px 14px; }
a.btn { display: block; box-sizing: border-box; text-align: center; text-decoration: none;
        background: #3a1712; border: 1px solid #b8892f; color: #f2d27a; font-weight: bold; }
a.btn:hover { background: #5c2219; color: #fff1c4; }
.small { color: #a88a4a; font-size: 12px; }
"""

LOGIN_STYLE = """
html, body { width: 601px; height: 315px; overflow: hidden; }
.panel { position: absolute; left: 0; top: 0; width: 601px; height: 315px; box-sizing: border-box;
         border: none; background: #140b07; padding: 14px 18px; }
.grid { position: absolute; left: 18px; top: 86px; }
a.btn { position: absolute; width: 170px; height: 44px; line-height: 42px; }
"""

GAME_STYLE = """
html, body { height: 100%; }
.game { display: flex; flex-direction: column; height: 100%; box-sizing: border-box; padding: 16px; }
.stage { flex: 1; margin: 12px 0; border: 2px solid #6b4a1c; background: #0b0604;
         display: flex; align-items: center; justify-content: center; }
.stage p { color: #d6362b; font-size: 28px; }
.bar a { display: inline-block; margin-right: 18px; padding: 8px 16px; }
#login-state { font-weight: bold; }
"""


def get_url_script(answers):
    """The getURL(key) function with one answer per key and "" for any other key."""
    pairs = ", ".join("%s: %s" % (json.dumps(k), json.dumps(v)) for k, v in answers.items())
    return ("<script>\nvar ashkarunUrls = {%s};\n"
            "function getURL(key) {\n"
            "    return Object.prototype.hasOwnProperty.call(ashkarunUrls, key) ? ashkarunUrls[key] : \"\";\n"
            "}\n</script>\n") % pairs


OPERATOR_URLS = {
    "tevqurl": OUTSIDE + "/official",
    "bbsurl": OUTSIDE + "/forum",
    "acturl": OUTSIDE + "/events",
    "payurl": OUTSIDE + "/recharge",
}

HOSTILE_URLS = {
    "tevqurl": "ftp://ftp.ashkarun.test/official",
    "bbsurl": "file:///etc/hostname",
    "acturl": "ashkarun-test:events",
    "payurl": "ashkarun-test:recharge",
}


# Set by --beacon: every page then asks for /__loaded once it has loaded, which times page loads
# from outside the browser.
BEACON = ""


def page(title, body, style="", head=""):
    head += BEACON
    text = ("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>%s</title>\n"
            "<style>%s%s</style>\n%s</head>\n<body>\n%s\n</body>\n</html>\n"
            % (html.escape(title), STYLE, style, head, body))
    # Pages stay plain ASCII: anything else goes out as a character reference.
    return text.encode("ascii", "xmlcharrefreplace")


def cookie_date(seconds_from_now):
    return email.utils.formatdate(time.time() + seconds_from_now, usegmt=True)


def persistent_cookie(name, value):
    return "%s=%s; Expires=%s; Max-Age=%d; Path=/" % (name, value, cookie_date(YEAR), YEAR)


def login_buttons(links):
    """Absolutely placed buttons, three to a row, clear of the launcher's close buttons at top right."""
    out = []
    for index, (ident, href, label) in enumerate(links):
        left = 18 + (index % 3) * 190
        top = 86 + (index // 3) * 62
        out.append("<a class=\"btn\" id=\"%s\" href=\"%s\" style=\"left: %dpx; top: %dpx\">%s</a>"
                   % (ident, html.escape(href), left, top, html.escape(label)))
    return "\n".join(out)


def login_page(hostile=False):
    links = [
        ("login", "/login_done.html", "Log in"),
        ("game", "/game.html?loginGame=1", "Enter the game"),
        ("logout", "/logout.html", "Log out"),
        ("outside", OUTSIDE + "/news", "News"),
        ("ftp", "ftp://ftp.ashkarun.test/client.zip", "Client (ftp)"),
        ("custom", "ashkarun-test:open", "Open (custom)"),
    ]
    if hostile:
        links = [("login", "/login_done.html", "Log in"), ("back", LOGIN_PATH, "Back")]
        intro = "A page whose getURL answers addresses no browser should open."
        title = "Ashkarun - hostile login"
    else:
        links.append(("hostile", "/login_hostile.html", "Hostile login page"))
        intro = "Welcome, traveller. Log in to enter the realm of Ashkarun."
        title = "Ashkarun - login"
    body = ("<div class=\"panel\">\n<h1>ASHKARUN</h1>\n<p>%s</p>\n%s\n"
            "<p class=\"small\" style=\"position: absolute; left: 18px; bottom: 4px\">"
            "Stand-in operator site &middot; for tests and trials</p>\n</div>\n"
            % (html.escape(intro), login_buttons(links)))
    return page(title, body, LOGIN_STYLE, get_url_script(HOSTILE_URLS if hostile else OPERATOR_URLS))


def login_done_page():
    links = [("game", "/game.html?loginGame=1", "Enter the game"), ("logout", "/logout.html", "Log out")]
    body = ("<div class=\"panel\">\n<h1>ASHKARUN</h1>\n<p>You are logged in. The gates are open.</p>\n%s\n</div>\n"
            % login_buttons(links))
    return page("Ashkarun - welcome", body, LOGIN_STYLE, get_url_script(OPERATOR_URLS))


def game_page(logged_in):
    state = "logged in" if logged_in else "not logged in"
    body = ("<div class=\"game\">\n<h1>ASHKARUN</h1>\n"
            "<p>Login: <span id=\"login-state\">%s</span></p>\n"
            "<div class=\"stage\"><p>The game runs here.</p></div>\n"
            "<div class=\"bar\">\n"
            "<a class=\"btn\" id=\"getflash\" href=\"/getflash.html\">Get the game player</a>\n"
            "<a class=\"btn\" id=\"outside\" href=\"%s/forum\">Forum</a>\n"
            "</div>\n</div>\n" % (state, OUTSIDE))
    return page("Ashkarun - " + state, body, GAME_STYLE, get_url_script(OPERATOR_URLS))


def getflash_page():
    body = ("<div class=\"panel\">\n<h1>Get the game player</h1>\n"
            "<p>The game needs its player plug-in.</p>\n"
            "<p><a id=\"download\" href=\"/download.bin\">Download the player</a></p>\n"
            "<p><a id=\"back\" href=\"/game.html?loginGame=1\">Back to the game</a></p>\n</div>\n")
    return page("Get the game player", body)


def index_page():
    paths = [LOGIN_PATH, "/login_hostile.html", "/login_done.html", "/logout.html", "/game.html?loginGame=1",
             "/getflash.html", "/setcookies.html", "/showcookies.html", "/cacheable.html", "/download.bin",
             "/untyped", "/frames.html", "/links.html", "/title.html", "/slow.html"]
    items = "\n".join("<li><a href=\"%s\">%s</a></li>" % (html.escape(p), html.escape(p)) for p in paths)
    return page("Ashkarun stand-in site", "<div class=\"panel\">\n<h1>Stand-in site</h1>\n<ul>\n%s\n</ul>\n</div>"
                % items)


def frame_page(title, ident, src, height):
    body = ("<p>%s</p>\n<iframe id=\"%s\" name=\"%s\" src=\"%s\" width=\"90%%\" height=\"%d\"></iframe>"
            % (html.escape(title), ident, ident, html.escape(src), height))
    return page(title, body)


class Recorder:
    def __init__(self):
        self._lock = threading.Lock()
        self._requests = []

    def add(self, entry):
        with self._lock:
            self._requests.append(entry)

    def all(self):
        with self._lock:
            return list(self._requests)

    def clear(self):
        with self._lock:
            self._requests.clear()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "AshkarunStandIn/1.0"
    disable_nagle_algorithm = True  # TCP_NODELAY: otherwise every load waits on delayed ACKs

    def log_message(self, format, *args):
        if self.server.verbose:
            super().log_message(format, *args)

    def do_GET(self):
        self.handle_any(send_body=True)

    def do_HEAD(self):
        self.handle_any(send_body=False)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length > 0:
            self.rfile.read(min(length, 1 << 20))
        self.handle_any(send_body=True)

    def reply(self, status, body=b"", content_type="text/html; charset=utf-8", headers=()):
        self.send_response(status)
        if content_type is not None:
            self.send_header("Content-Type", content_type)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.send_body and body:
            self.wfile.write(body)

    def handle_any(self, send_body):
        self.send_body = send_body
        parts = urlsplit(self.path)
        query = parse_qs(parts.query)
        path = parts.path

        if path == "/__requests":
            return self.reply(200, json.dumps(self.server.recorder.all()).encode("ascii"), "application/json")
        if path == "/__clear":
            self.server.recorder.clear()
            return self.reply(200, b"cleared\n", "text/plain")
        if path == "/__login_page":
            self.server.login_page = query.get("path", [""])[0]
            return self.reply(200, b"login page set\n", "text/plain")
        if path == "/__game_page":
            self.server.game_page = query.get("path", [""])[0]
            return self.reply(200, b"game page set\n", "text/plain")

        self.server.recorder.add({
            "method": self.command,
            # A request through us as a proxy names the whole address: keep path and host apart.
            "path": path + ("?" + parts.query if parts.query else ""),
            "host": parts.netloc or self.headers.get("Host", ""),
            "cookie": self.headers.get("Cookie", ""),
            "userAgent": self.headers.get("User-Agent", ""),
            "peer": self.client_address[0],
            "time": time.time(),
        })

        delay = query.get("delay", ["1500" if path == "/slow.html" else "0"])[0]
        try:
            time.sleep(min(max(int(delay), 0), 30000) / 1000.0)
        except ValueError:
            pass

        if path == "/__loaded":
            return self.reply(204, content_type=None)
        stand_in = {LOGIN_PATH: self.server.login_page, "/game.html": self.server.game_page}.get(path)
        route = ROUTES.get(stand_in or path)
        if route is None:
            return self.reply(404, page("Not found", "<h1>Not found</h1>\n<p>%s</p>" % html.escape(path)))
        return route(self, query)

    def cookies(self):
        found = {}
        for item in self.headers.get("Cookie", "").split(";"):
            name, _, value = item.strip().partition("=")
            if name:
                found[name] = value
        return found

    # The routes.

    def login(self, query):
        headers = [("Set-Cookie", persistent_cookie("ashkarun_visitor", "returning")),
                   ("Set-Cookie", "ashkarun_session=%s; Path=/" % secrets.token_hex(8))]
        return self.reply(200, login_page(), headers=headers)

    def login_hostile(self, query):
        return self.reply(200, login_page(hostile=True))

    def login_done(self, query):
        headers = [("Set-Cookie", persistent_cookie("ashkarun_login", secrets.token_hex(8)))]
        return self.reply(200, login_done_page(), headers=headers)

    def logout(self, query):
        headers = [("Set-Cookie", "ashkarun_login=; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=0; Path=/"),
                   ("Location", LOGIN_PATH)]
        return self.reply(302, page("Logged out", "<p><a href=\"%s\">Back to the login page</a></p>" % LOGIN_PATH),
                          headers=headers)

    def game(self, query):
        return self.reply(200, game_page(bool(self.cookies().get("ashkarun_login"))))

    def getflash(self, query):
        return self.reply(200, getflash_page())

    def index(self, query):
        return self.reply(200, index_page())

    def set_cookies(self, query):
        headers = [("Set-Cookie", persistent_cookie("site_persistent", "kept")),
                   ("Set-Cookie", "site_session=fleeting; Path=/")]
        return self.reply(200, page("Cookies set", "<p>Two cookies were set.</p>"), headers=headers)

    def set_cookie(self, query):
        values = query.get("c", [])
        headers = [("Set-Cookie", v.replace("\r", "").replace("\n", "")) for v in values]
        return self.reply(200, page("Cookie set", "<p>%d cookies were set.</p>" % len(values)), headers=headers)

    def show_cookies(self, query):
        text = self.headers.get("Cookie") or "(none)"
        return self.reply(200, page("Cookies received", "<pre id=\"cookies\">%s</pre>" % html.escape(text)))

    def cacheable(self, query):
        headers = [("Cache-Control", "public, max-age=3600"), ("Last-Modified", LAST_MODIFIED)]
        return self.reply(200, page("Cacheable page", "<p>This page may be kept for an hour.</p>"), headers=headers)

    def download(self, query):
        body = bytes(range(256)) * 16
        return self.reply(200, body, "application/octet-stream")

    def untyped(self, query):
        return self.reply(200, b"\x00\x01\x02\x03ASHKARUN\xfe\xff\x00 untyped bytes\n", content_type=None)

    def frames(self, query):
        middle = query.get("middle", [None])[0]
        if middle is None:
            inner = query.get("inner", [None])[0]
            middle = "/frames/middle.html" + ("?inner=" + inner if inner else "")
        return self.reply(200, frame_page("Outer frame", "middle", middle, 260))

    def frames_middle(self, query):
        return self.reply(200, frame_page("Middle frame", "inner", query.get("inner", ["/frames/inner.html"])[0], 150))

    def frames_inner(self, query):
        body = "<p>Inner frame</p>\n<p><a id=\"follow\" href=\"/title.html\">A link in the inner frame</a></p>"
        return self.reply(200, page("Inner frame", body))

    def links(self, query):
        body = ("<div class=\"panel\">\n<h1>Links</h1>\n"
                "<a class=\"btn\" id=\"follow\" href=\"/title.html\" style=\"width: 220px; height: 40px; "
                "line-height: 38px; margin-bottom: 12px\">Follow me</a>\n"
                "<a class=\"btn\" id=\"outside\" href=\"%s/news\" style=\"width: 220px; height: 40px; "
                "line-height: 38px; margin-bottom: 12px\">Outside</a>\n"
                "<a class=\"btn\" id=\"ftp\" href=\"ftp://ftp.ashkarun.test/file.txt\" style=\"width: 220px; "
                "height: 40px; line-height: 38px; margin-bottom: 12px\">FTP</a>\n"
                "<a class=\"btn\" id=\"custom\" href=\"ashkarun-test:open\" style=\"width: 220px; height: 40px; "
                "line-height: 38px\">Custom scheme</a>\n</div>" % OUTSIDE)
        return self.reply(200, page("Links", body))

    def title(self, query):
        return self.reply(200, page("Ashkarun known title", "<p>A page with a known title.</p>"))

    def slow(self, query):
        return self.reply(200, page("Slow page", "<p>This page took its time.</p>"))

    TICKING = ("<script>var n = 0; setInterval(function () { var x = new XMLHttpRequest();"
               " x.open(\"GET\", \"/tick?n=\" + (++n)); x.send(); }, 50);</script>")

    def ticking(self, query):
        return self.reply(200, page("Ticking game", "<p>The game talks to its server.</p>\n" + self.TICKING))

    def asking(self, query):
        script = "<script>window.onbeforeunload = function () { return \"Leave the game?\"; };</script>"
        body = "<p>The game asks before it is left.</p>\n" + self.TICKING + script
        return self.reply(200, page("Asking game", body))

    def tick(self, query):
        return self.reply(204, content_type=None)

    def busy(self, query):
        # After the load event, so that the beacon goes out first; the request to /tick tells that
        # the loop begins.
        script = ("<script>window.addEventListener(\"load\", function () { setTimeout(function () {"
                  " var x = new XMLHttpRequest(); x.open(\"GET\", \"/tick?busy=1\", false); x.send();"
                  " while (true) {} }, 100); });</script>\n")
        return self.reply(200, page("Busy", "<p>A page whose script never returns.</p>", head=script))

    def navigate(self, query):
        how = query.get("by", [""])[0]
        to = query.get("to", [""])[0]
        head = ""
        body = "<p>Leaving by %s.</p>\n" % html.escape(how)
        go = ""
        if how == "script":
            # "</" would end the script element early.
            go = "location.href = %s;" % json.dumps(to).replace("</", "<\\/")
        elif how == "refresh":
            head = "<meta http-equiv=\"refresh\" content=\"0; url=%s\">\n" % html.escape(to)
        elif how == "form":
            body += "<form id=\"form\" method=\"get\" action=\"%s\"></form>\n" % html.escape(to)
            go = "document.getElementById(\"form\").submit();"
        elif how == "link":
            body += "<a id=\"link\" href=\"%s\">away</a>\n" % html.escape(to)
            go = "document.getElementById(\"link\").click();"
        elif how == "frame":
            body += "<iframe id=\"frame\" src=\"%s\"></iframe>\n" % html.escape(to)
        if go:
            body += "<script>window.addEventListener(\"load\", function () { %s });</script>\n" % go
        return self.reply(200, page("Navigating", body, head=head))

    def redirect(self, query):
        return self.reply(302, content_type=None, headers=[("Location", query.get("to", ["/"])[0])])

    def alerts(self, query):
        # After the load event, so that the beacon goes out first.
        script = ("<script>window.addEventListener(\"load\", function () {"
                  " setTimeout(function () { for (;;) alert(\"Ashkarun\"); }, 100); });</script>\n")
        headers = [("Set-Cookie", persistent_cookie("ashkarun_alerts", "shown"))]
        return self.reply(200, page("Alerts", "<p>A page that never stops alerting.</p>", head=script),
                          headers=headers)


ROUTES = {
    "/": Handler.index,
    "/index.html": Handler.index,
    LOGIN_PATH: Handler.login,
    "/login_hostile.html": Handler.login_hostile,
    "/login_done.html": Handler.login_done,
    "/logout.html": Handler.logout,
    "/game.html": Handler.game,
    "/getflash.html": Handler.getflash,
    "/setcookies.html": Handler.set_cookies,
    "/setcookie.html": Handler.set_cookie,
    "/showcookies.html": Handler.show_cookies,
    "/cacheable.html": Handler.cacheable,
    "/download.bin": Handler.download,
    "/untyped": Handler.untyped,
    "/frames.html": Handler.frames,
    "/frames/middle.html": Handler.frames_middle,
    "/frames/inner.html": Handler.frames_inner,
    "/links.html": Handler.links,
    "/title.html": Handler.title,
    "/slow.html": Handler.slow,
    "/ticking.html": Handler.ticking,
    "/tick": Handler.tick,
    "/asking.html": Handler.asking,
    "/busy.html": Handler.busy,
    "/navigate.html": Handler.navigate,
    "/redirect": Handler.redirect,
    "/alerts.html": Handler.alerts,
}


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, verbose):
        super().__init__(address, Handler)
        self.verbose = verbose
        self.recorder = Recorder()
        self.login_page = ""
        self.game_page = ""

    def handle_error(self, request, client_address):
        # A client that hangs up mid-reply is ordinary here.
        if self.verbose:
            super().handle_error(request, client_address)


def stop(*_):
    raise KeyboardInterrupt


def watch_stdin():
    # Our parent holds stdin open; when it goes away, so do we.
    # os.read, not sys.stdin: a thread blocked in a buffered read would trip the interpreter's shutdown.
    try:
        while os.read(0, 4096):
            pass
    except OSError:
        pass
    os.kill(os.getpid(), signal.SIGTERM)


def main():
    parser = argparse.ArgumentParser(description="Stand-in for the game operator's web site.")
    parser.add_argument("--port", type=int, default=8080, help="port to listen on; 0 picks a free one")
    parser.add_argument("--bind", default="127.0.0.1", help="address to listen on (default 127.0.0.1)")
    parser.add_argument("--verbose", action="store_true", help="log every request to stderr")
    parser.add_argument("--watch-stdin", action="store_true", help="exit when stdin is closed")
    parser.add_argument("--beacon", action="store_true", help="pages request /__loaded when they have loaded")
    args = parser.parse_args()

    if args.beacon:
        global BEACON
        BEACON = ("<script>window.addEventListener(\"load\", function () {"
                  " new Image().src = \"/__loaded\"; });</script>\n")

    signal.signal(signal.SIGTERM, stop)
    try:
        server = Server((args.bind, args.port), args.verbose)
    except OSError as error:
        print("operatorsite: cannot listen on %s:%d: %s" % (args.bind, args.port, error.strerror), file=sys.stderr)
        return 1
    host, port = server.server_address[:2]
    print("Listening on http://%s:%d/" % (host, port), flush=True)
    if args.watch_stdin:
        threading.Thread(target=watch_stdin, daemon=True).start()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
