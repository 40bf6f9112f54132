#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The whole flow, end to end: the real launcher under Xvfb against the stand-in site, driven with
xdotool as a player would.

    e2e_launcher.py ASHKARUN

Runs in the profile that HOME and the XDG variables name (CTest gives it a temporary one).
"""

import json
import os
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
LAUNCHER = None
LOGIN_PATH = "/gamelogin_wd_wdlogin_tevqjs.html"

# Where things are, in launcher window coordinates: the web view's rectangle and the buttons.
VIEW = (330, 280)
LINK_BUTTONS = {"tevqurl": (261, 426), "bbsurl": (251, 474), "acturl": (261, 522), "payurl": (251, 570)}
CLOSE_BUTTON = (925, 280)
# The login page's links form a grid of 170 x 44 buttons, three to a row.
LOGIN_LINKS = ["login", "game", "logout", "outside", "ftp", "custom", "hostile"]
DONE_LINKS = ["game", "logout"]
HOSTILE_LINKS = ["login", "back"]


def link_position(links, ident):
    index = links.index(ident)
    return VIEW[0] + 18 + (index % 3) * 190 + 85, VIEW[1] + 86 + (index // 3) * 62 + 22


def wait_for(predicate, what, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


class Site:
    def __init__(self):
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "support", "operatorsite.py"), "--port", "0", "--beacon",
             "--watch-stdin"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.host = self.process.stdout.readline().strip().split("http://", 1)[1].rstrip("/")

    def requests(self):
        with urllib.request.urlopen("http://%s/__requests" % self.host, timeout=10) as reply:
            return json.loads(reply.read())

    def clear(self):
        urllib.request.urlopen("http://%s/__clear" % self.host, timeout=10).read()

    def requests_to(self, path):
        return [r for r in self.requests() if r["path"].split("?")[0] == path]

    def wait_for_page(self, path):
        """Waits until the page was requested and its load event has fired; returns its request."""
        request = wait_for(lambda: self.requests_to(path), "a request for " + path)[-1]
        wait_for(lambda: any(r["path"] == "/__loaded" and r["time"] >= request["time"] for r in self.requests()),
                 "the load of " + path)
        time.sleep(0.3)  # the page is loaded; give it a moment to paint
        return request

    def close(self):
        self.process.terminate()
        self.process.wait()
        self.process.stdin.close()
        self.process.stdout.close()


def xdotool(*args):
    return subprocess.run(["xdotool"] + [str(a) for a in args], check=True, capture_output=True,
                          text=True).stdout.strip()


class Window:
    """A top-level window of the launcher process, found by title and size."""

    def __init__(self, wid):
        self.wid = wid

    def geometry(self):
        values = {}
        for line in xdotool("getwindowgeometry", "--shell", self.wid).splitlines():
            name, _, value = line.partition("=")
            values[name] = int(value) if value.lstrip("-").isdigit() else value
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    def click(self, x, y):
        xdotool("mousemove", "--window", self.wid, x, y)
        time.sleep(0.15)
        xdotool("click", 1)

    def drag(self, x, y, dx, dy):
        # In screen coordinates: the window moves under the cursor.
        left, top = self.geometry()[:2]
        x, y = left + x, top + y
        xdotool("mousemove", x, y)
        time.sleep(0.1)
        xdotool("mousedown", 1)
        for step in range(1, 5):
            xdotool("mousemove", x + dx * step // 4, y + dy * step // 4)
            time.sleep(0.05)
        xdotool("mouseup", 1)


def stacking_order():
    """The top-level windows' ids, topmost first."""
    lines = subprocess.run(["xwininfo", "-root", "-children"], check=True, capture_output=True,
                           text=True).stdout.splitlines()
    return [str(int(line.split()[0], 16)) for line in lines if line.strip().startswith("0x")]


def above(upper, lower):
    order = stacking_order()
    return order.index(upper) < order.index(lower)


def default_signals():
    # A launcher started from a shell's background, or with nohup, keeps ignoring these.
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, signal.SIG_DFL)


def signal_pending(pid, number):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith(("SigPnd:", "ShdPnd:")) and int(line.split()[1], 16) & (1 << (number - 1)):
                return True
    return False


def silent_display():
    """A display that takes a connection and never answers; returns its name and listening socket."""
    for number in range(900, 1000):
        server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            # Where X clients look first on Linux; binding it reserves the number.
            server.bind("\0/tmp/.X11-unix/X%d" % number)
        except OSError:
            server.close()
            continue
        server.listen(5)
        return ":%d" % number, server
    raise RuntimeError("no free display number")


def xdotool_search(*args):
    try:
        return xdotool("search", *args).split()
    except subprocess.CalledProcessError:
        return []  # nothing found


def visible_windows(pid):
    try:
        found = xdotool("search", "--all", "--onlyvisible", "--pid", pid, "--name", "^Ashkarun$").split()
    except subprocess.CalledProcessError:
        return []
    # The match is case-insensitive and also finds Qt's helper window named after the program;
    # a window may also be gone by the time its name is asked for.
    def named_ashkarun(wid):
        try:
            return xdotool("getwindowname", wid) == "Ashkarun"
        except subprocess.CalledProcessError:
            return False

    return [Window(w) for w in found if named_ashkarun(w)]


class LauncherFlow(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="ashkarun-e2e.")
        self.addCleanup(shutil.rmtree, self.scratch, True)
        self.site = Site()
        self.addCleanup(self.site.close)
        self.display, xvfb = self.start_xvfb()
        self.addCleanup(lambda: (xvfb.terminate(), xvfb.wait()))

        # A recording stand-in for the system browser, first on PATH.
        bin_dir = os.path.join(self.scratch, "bin")
        os.makedirs(bin_dir)
        self.browser_log = os.path.join(self.scratch, "browser.log")
        with open(os.path.join(bin_dir, "xdg-open"), "w") as script:
            script.write("#!/bin/sh\nprintf '%%s\\n' \"$*\" >> '%s'\n" % self.browser_log)
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)

        settings = os.path.join(os.environ["XDG_CONFIG_HOME"], "Unknown Organization")
        os.makedirs(settings, exist_ok=True)
        with open(os.path.join(settings, "ashkarun.conf"), "w") as conf:
            # The site is the proxy too, so that it sees every page the launcher loads, outside
            # addresses included.
            host, port = self.site.host.split(":")
            conf.write("[launcher]\nloginHost=%s\n\n[proxy]\nenabled=true\ntype=1\nhostName=%s\nport=%s\n"
                       % (self.site.host, host, port))
        self.data_folder = os.path.join(os.environ["XDG_DATA_HOME"], "ashkarun")
        self.cookie_file = os.path.join(self.data_folder, "cookies.ini")
        self.lock_file = os.path.join(self.data_folder, "launcher.lock")
        self.fresh_profile()  # the profile's settings stay, its cookies go

        self.env = dict(os.environ, DISPLAY=self.display, PATH=bin_dir + os.pathsep + os.environ["PATH"])
        self.env.pop("QT_QPA_PLATFORM", None)
        os.environ["DISPLAY"] = self.display  # for xdotool

    def start_xvfb(self):
        for number in range(150, 250):
            if os.path.exists("/tmp/.X%d-lock" % number):
                continue
            xvfb = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                wait_for(lambda: os.path.exists("/tmp/.X11-unix/X%d" % number) or xvfb.poll() is not None,
                         "Xvfb", 10)
            except AssertionError:
                pass
            if xvfb.poll() is None:
                return ":%d" % number, xvfb
        raise RuntimeError("no free display for Xvfb")

    def spawn_launcher(self, stderr=subprocess.PIPE, file_size_limit=None, env=None):
        def prepare():
            default_signals()
            if file_size_limit is not None:
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, resource.RLIM_INFINITY))

        process = subprocess.Popen([LAUNCHER], env=env or self.env, stdout=subprocess.DEVNULL, stderr=stderr,
                                   preexec_fn=prepare)
        self.addCleanup(self.stop_launcher, process)
        return process

    def start_launcher(self, **spawn_options):
        self.site.clear()
        self.process = self.spawn_launcher(**spawn_options)
        login = self.site.wait_for_page(LOGIN_PATH)
        launcher = wait_for(lambda: self.launcher_window(), "the launcher window")
        return launcher, login

    def stop_launcher(self, process):
        if process.poll() is None:
            process.kill()
        process.wait()
        if process.stderr:
            process.stderr.close()

    def fresh_profile(self):
        shutil.rmtree(self.data_folder, ignore_errors=True)

    def enter_game(self, launcher):
        launcher.click(*link_position(LOGIN_LINKS, "login"))
        self.site.wait_for_page("/login_done.html")
        launcher.click(*link_position(DONE_LINKS, "game"))
        self.site.wait_for_page("/game.html")
        game = wait_for(lambda: self.game_window(), "the game window")
        self.assertIsNone(self.launcher_window())
        return game

    def stored_cookies(self):
        with open(self.cookie_file, "rb") as cookies:
            return cookies.read()

    def cover_screen(self):
        """Opens another program's window over the whole screen; returns its id."""
        cover = subprocess.Popen(["xmessage", "-geometry", "1280x800+0+0", "Another program"],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (cover.terminate(), cover.wait()))
        found = wait_for(lambda: xdotool_search("--onlyvisible", "--name", "^xmessage$"), "the covering window")
        return found[0]

    def second_start(self, spawn=None):
        """Starts a launcher beside the running one; returns its exit code and what it printed."""
        self.site.clear()
        second = (spawn or self.spawn_launcher)()
        deadline = time.monotonic() + 20
        while second.poll() is None and time.monotonic() < deadline:
            self.assertEqual(visible_windows(second.pid), [], "the second start opened a window")
            time.sleep(0.05)
        code = second.wait(timeout=1)
        self.assertEqual(self.site.requests_to(LOGIN_PATH), [], "the second start loaded the login page")
        return code, second.stderr.read().decode(errors="replace")

    def launcher_window(self):
        windows = [w for w in visible_windows(self.process.pid) if w.geometry()[2:] == (975, 628)]
        return windows[0] if len(windows) == 1 else None

    def game_window(self):
        windows = [w for w in visible_windows(self.process.pid) if w.geometry()[2:] != (975, 628)]
        return windows[0] if len(windows) == 1 else None

    def browser_calls(self):
        if not os.path.exists(self.browser_log):
            return []
        with open(self.browser_log) as log:
            return log.read().split()

    def expect_browser(self, expected, action):
        """Runs the action and checks what reached the system browser (nothing when expected is None)."""
        before = len(self.browser_calls())
        action()
        if expected is None:
            time.sleep(1.0)
            self.assertEqual(self.browser_calls()[before:], [])
        else:
            wait_for(lambda: len(self.browser_calls()) > before, "the system browser to open " + expected, 10)
            self.assertEqual(self.browser_calls()[before:], [expected])

    def test_player_flow(self):
        launcher, login = self.start_launcher()
        self.assertEqual(login["cookie"], "")

        # An outside link goes to the system browser and the launcher stays on the login page.
        self.expect_browser("http://www.ashkarun.test/news",
                            lambda: launcher.click(*link_position(LOGIN_LINKS, "outside")))
        # Other schemes reach nothing.
        self.expect_browser(None, lambda: launcher.click(*link_position(LOGIN_LINKS, "ftp")))
        self.expect_browser(None, lambda: launcher.click(*link_position(LOGIN_LINKS, "custom")))

        # Each link button opens its page's getURL answer.
        for key, page in (("tevqurl", "official"), ("bbsurl", "forum"), ("acturl", "events"), ("payurl", "recharge")):
            self.expect_browser("http://www.ashkarun.test/" + page, lambda: launcher.click(*LINK_BUTTONS[key]))

        # A page whose getURL answers other schemes opens nothing; its link is a login link, so it
        # loads in the launcher.
        launcher.click(*link_position(LOGIN_LINKS, "hostile"))
        self.site.wait_for_page("/login_hostile.html")
        for key in LINK_BUTTONS:
            self.expect_browser(None, lambda: launcher.click(*LINK_BUTTONS[key]))

        # Log in: the login link loads in the launcher, and the page after it sets the login cookie.
        launcher.click(*link_position(HOSTILE_LINKS, "login"))
        self.site.wait_for_page("/login_done.html")

        # Enter the game: the launcher gives way to the game window, and the login came along.
        launcher.click(*link_position(DONE_LINKS, "game"))
        game_request = self.site.wait_for_page("/game.html")
        self.assertIn("ashkarun_login=", game_request["cookie"])
        game = wait_for(lambda: self.game_window(), "the game window")
        self.assertIsNone(self.launcher_window())

        # Close the game window with its close button: the launcher comes back and keeps running.
        x, y, width, height = game.geometry()
        game.click(width - 23, 16)
        launcher = wait_for(lambda: self.launcher_window(), "the launcher to come back")
        wait_for(lambda: self.game_window() is None, "the game window to close")
        time.sleep(0.5)
        self.assertIsNone(self.process.poll(), "the launcher quit when the game window closed")

        # Drag the background: the window follows.
        before = launcher.geometry()
        launcher.drag(60, 120, 40, 25)
        wait_for(lambda: launcher.geometry()[:2] == (before[0] + 40, before[1] + 25), "the launcher to move", 5)

        # Nothing that went to the system browser was loaded by the launcher as well.
        self.assertEqual([r["host"] + r["path"] for r in self.site.requests() if r["host"] != self.site.host], [])

        # The close button ends the program cleanly.
        launcher.click(*CLOSE_BUTTON)
        self.assertEqual(self.process.wait(timeout=20), 0)

        # The persistent cookies were kept, the session cookie was not.
        with open(self.cookie_file, "rb") as cookies:
            stored = cookies.read()
        self.assertIn(b"ashkarun_visitor=returning", stored)
        self.assertIn(b"ashkarun_login=", stored)
        self.assertNotIn(b"ashkarun_session", stored)

        # The next start sends them with the login page's request.
        launcher, login = self.start_launcher()
        self.assertEqual(login["host"], self.site.host)
        self.assertIn("ashkarun_visitor=returning", login["cookie"])
        self.assertIn("ashkarun_login=", login["cookie"])
        self.assertNotIn("ashkarun_session", login["cookie"])
        launcher.click(*CLOSE_BUTTON)
        self.assertEqual(self.process.wait(timeout=20), 0)

    def leave_questions(self):
        """The launcher's visible "JavaScript Confirm" boxes: a page asking before it is left."""
        return xdotool_search("--all", "--onlyvisible", "--pid", self.process.pid, "--name", "^JavaScript Confirm")

    def close_game(self, game, how, answer):
        """Closes the game window by Escape or its close button and answers the page's question."""
        if how == "Escape":
            xdotool("key", "--window", game.wid, "Escape")
        else:
            game.click(game.geometry()[2] - 23, 16)

        # Qt may still replace the box's native window just after showing it: wait for one that stays.
        def settled():
            first = self.leave_questions()
            time.sleep(0.3)
            return first if len(first) == 1 and first == self.leave_questions() else None

        question = wait_for(settled, "the question before leaving", 10)[0]
        # A box of the desktop's light style, not the window's dark frame art, which hid its text.
        brightness = float(subprocess.run(["import", "-window", question, "-depth", "8", "-colorspace", "gray",
                                           "-format", "%[fx:mean]", "info:"], check=True, capture_output=True,
                                          text=True).stdout)
        self.assertGreater(brightness, 0.5, "the question is drawn in the game window's frame art")
        # Answered by key, as the box has the focus: Return takes the default OK, Escape cancels.
        # (xdotool's --window would send to a box that the key has already closed, and fail.)
        wait_for(lambda: xdotool("getwindowfocus") == question, "the question to have the focus", 10)
        xdotool("key", "Return" if answer == "leave" else "Escape")
        wait_for(lambda: not self.leave_questions(), "the question to be answered", 10)

    def ticks_soon(self):
        """The game's requests in a second, once those on their way have arrived."""
        time.sleep(0.3)
        self.site.clear()
        time.sleep(1.0)
        return len(self.site.requests_to("/tick"))

    def test_leave_question_holds(self):
        # A game that keeps talking to its server and asks before it is left.
        urllib.request.urlopen("http://%s/__game_page?path=/asking.html" % self.site.host, timeout=10).read()
        launcher, login = self.start_launcher()
        game = self.enter_game(launcher)
        for stay_by, leave_by in (("Escape", "close button"), ("close button", "Escape")):
            with self.subTest(stay_by=stay_by, leave_by=leave_by):
                # A later start, after the player left the game: it starts with nothing asked.
                if game is None:
                    launcher.click(*link_position(DONE_LINKS, "game"))
                    self.site.wait_for_page("/game.html")
                    game = wait_for(self.game_window, "the game window")
                    self.assertIsNone(self.launcher_window())
                    self.assertEqual(self.leave_questions(), [])
                self.assertGreaterEqual(self.ticks_soon(), 5)

                # Told to stay, the game keeps its window and runs on; the launcher stays hidden.
                self.close_game(game, stay_by, "stay")
                self.assertIsNotNone(self.game_window())
                self.assertIsNone(self.launcher_window())
                self.assertGreaterEqual(self.ticks_soon(), 5)

                # Told to leave, the window closes with the game stopped, and the launcher is back.
                self.close_game(game, leave_by, "leave")
                launcher = wait_for(self.launcher_window, "the launcher to come back")
                wait_for(lambda: self.game_window() is None, "the game window to close")
                self.assertEqual(self.ticks_soon(), 0)
                game = None
        self.assertIsNone(self.process.poll())
        launcher.click(*CLOSE_BUTTON)
        self.assertEqual(self.process.wait(timeout=20), 0)

    def test_signals_end_like_the_close_button(self):
        # The login page sets a persistent cookie; the jar would save it three seconds later.
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=number.name):
                self.fresh_profile()
                launcher, login = self.start_launcher()
                self.assertFalse(os.path.exists(self.cookie_file), "the cookies were saved before the signal")
                time.sleep(max(0.0, login["time"] + 1.0 - time.time()))
                self.process.send_signal(number)
                self.assertEqual(self.process.wait(timeout=20), 0)
                self.assertIn(b"ashkarun_visitor=returning", self.stored_cookies())

    def test_signal_during_the_game(self):
        # The game window's modal loop ends with the program's.
        launcher, login = self.start_launcher()
        self.enter_game(launcher)
        self.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.process.wait(timeout=20), 0)
        stored = self.stored_cookies()
        self.assertIn(b"ashkarun_visitor=returning", stored)
        self.assertIn(b"ashkarun_login=", stored)

    def test_second_start_brings_the_launcher_forward(self):
        # Without a window manager only the stacking order can be seen (no focus moves to a window
        # whose request carries an older time than the last focus change): cover the launcher with
        # another program's window, and a second start must raise it above that.
        launcher, login = self.start_launcher()
        cover = self.cover_screen()
        self.assertTrue(above(cover, launcher.wid))

        code, output = self.second_start()
        self.assertEqual(code, 0, output)
        wait_for(lambda: above(launcher.wid, cover), "the launcher to come to the front", 5)

        # While the game runs, the game window comes forward and the launcher stays hidden.
        game = self.enter_game(launcher)
        xdotool("windowraise", cover)
        self.assertTrue(above(cover, game.wid))
        code, output = self.second_start()
        self.assertEqual(code, 0, output)
        wait_for(lambda: above(game.wid, cover), "the game window to come to the front", 5)
        time.sleep(0.5)
        self.assertIsNone(self.launcher_window())
        self.assertIsNotNone(self.game_window())
        self.assertIsNone(self.process.poll())

    def test_second_start_beside_a_stuck_launcher_says_so(self):
        # A launcher that cannot answer (here: stopped) cannot come forward: the player is told.
        self.start_launcher()
        self.process.send_signal(signal.SIGSTOP)
        self.addCleanup(self.process.send_signal, signal.SIGCONT)
        self.site.clear()
        second = self.spawn_launcher()
        wait_for(lambda: visible_windows(second.pid), "the message that the launcher runs", 20)
        self.assertIsNone(second.poll())

        # Qt may still replace the message's native window just after showing it: answer whichever
        # window it has now until the program ends.
        def answer_message():
            for message in visible_windows(second.pid):
                subprocess.run(["xdotool", "key", "--window", str(message.wid), "Return"], capture_output=True)
            return second.poll() is not None

        wait_for(answer_message, "the second start to end once the message is answered", 10)
        self.assertEqual(second.returncode, 0)
        self.assertEqual(self.site.requests_to(LOGIN_PATH), [])

    def end_with_sigterm(self):
        self.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.process.wait(timeout=20), 0)

    def test_closed_terminal_loses_nothing(self):
        # Closing a terminal sends SIGHUP twice, the kernel's and then the shell's; a script may kill twice.
        for number in (signal.SIGHUP, signal.SIGTERM):
            with self.subTest(signal=number.name):
                self.fresh_profile()
                launcher, login = self.start_launcher()
                time.sleep(max(0.0, login["time"] + 1.0 - time.time()))
                self.process.send_signal(number)
                # The second as soon as the first has been taken (the kernel would merge them before).
                deadline = time.monotonic() + 5
                while signal_pending(self.process.pid, number) and time.monotonic() < deadline:
                    pass
                self.process.send_signal(number)
                self.assertEqual(self.process.wait(timeout=20), 0)
                self.assertIn(b"ashkarun_visitor=returning", self.stored_cookies())
                self.assertFalse(os.path.exists(self.lock_file))

    def test_signal_saves_while_a_page_alerts_without_end(self):
        # The page calls alert() in a loop, which a quit only makes spin: the save cannot wait for it.
        urllib.request.urlopen("http://%s/__login_page?path=/alerts.html" % self.site.host, timeout=10).read()
        launcher, login = self.start_launcher()
        time.sleep(max(0.0, login["time"] + 1.0 - time.time()))
        self.assertFalse(os.path.exists(self.cookie_file), "the cookies were saved before the signal")
        self.process.send_signal(signal.SIGTERM)
        wait_for(lambda: os.path.exists(self.cookie_file) and b"ashkarun_alerts=shown" in self.stored_cookies(),
                 "the cookies to be saved", 10)
        # Asked again, a launcher that could not end does so now.
        if self.process.poll() is None:
            time.sleep(0.7)
            self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=10)

    def test_signal_while_starting_ends_with_zero(self):
        # A display that never answers holds the start inside the application object's construction,
        # before there is any event loop.
        display, server = self.silent_display_for_test()
        process = self.spawn_launcher(env=dict(self.env, DISPLAY=display))
        server.settimeout(20)
        connection, _ = server.accept()
        self.addCleanup(connection.close)
        connection.recv(12)
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(timeout=10), 0)

    def test_repeated_signal_ends_a_busy_page(self):
        # The page's script never returns, so the event loop never takes a signal up and nothing can
        # be saved. Two signals of one instant are still one request; one 2 s after the first ends it.
        urllib.request.urlopen("http://%s/__login_page?path=/busy.html" % self.site.host, timeout=10).read()
        self.site.clear()
        self.process = self.spawn_launcher()
        self.site.wait_for_page(LOGIN_PATH)
        wait_for(lambda: self.site.requests_to("/tick"), "the script to begin")
        self.send_twice_in_one_instant(signal.SIGTERM)
        time.sleep(2.5)
        self.assertIsNone(self.process.poll(), "two signals of one instant ended the launcher")
        self.process.send_signal(signal.SIGTERM)
        self.assertEqual(self.process.wait(timeout=10), -signal.SIGTERM)

    def send_twice_in_one_instant(self, number):
        self.process.send_signal(number)
        # The second as soon as the first has been taken (the kernel would merge them before).
        deadline = time.monotonic() + 5
        while signal_pending(self.process.pid, number) and time.monotonic() < deadline:
            pass
        self.process.send_signal(number)

    def test_lost_display_loses_no_cookie(self):
        # Qt ends the program from inside its event loop when the X server goes away: the cookies
        # not yet saved are written first, before the jar's first save and after one.
        for saved_before in (False, True):
            with self.subTest(saved_before=saved_before):
                self.fresh_profile()
                xvfb = self.use_own_display()
                launcher, login = self.start_launcher()
                expected = "ashkarun_visitor=returning"
                if saved_before:
                    wait_for(lambda: os.path.exists(self.cookie_file), "the first save", 10)
                    launcher.click(*link_position(LOGIN_LINKS, "login"))
                    login = self.site.wait_for_page("/login_done.html")
                    expected = "ashkarun_login="
                    self.assertNotIn(b"shkarun_login=", self.stored_cookies())  # its "a" may be escaped
                time.sleep(max(0.0, login["time"] + 1.0 - time.time()))
                self.assertFalse(os.path.exists(self.cookie_file) and not saved_before,
                                 "the cookies were saved before the display went")
                xvfb.terminate()
                xvfb.wait()
                self.assertEqual(self.process.wait(timeout=20), 1)
                # Whole, with the date it expires on (its "a" may be written escaped); the next
                # start sends it.
                self.assertRegex(self.stored_cookies(), expected[1:].encode() + rb"[^;]*; expires=\w")
                self.use_own_display()
                launcher, login = self.start_launcher()
                self.assertIn(expected, login["cookie"])
                self.end_with_sigterm()

    def use_own_display(self):
        """Starts an X server for this test alone and makes it the launcher's; returns it."""
        def owner(display):
            try:
                with open("/tmp/.X%s-lock" % display.lstrip(":")) as lock:
                    return int(lock.read())
            except (OSError, ValueError):
                return None

        for _ in range(10):
            display, xvfb = self.start_xvfb()
            self.addCleanup(lambda xvfb=xvfb: (xvfb.terminate(), xvfb.wait()))
            # Another test may have started one on the same number at the same moment: this one
            # then gives way, and ending it would not end the display.
            wait_for(lambda: xvfb.poll() is not None or owner(display) == xvfb.pid, "Xvfb", 10)
            if xvfb.poll() is None:
                self.env["DISPLAY"] = os.environ["DISPLAY"] = display
                return xvfb
        raise RuntimeError("no X server of this test's own")

    def preload_env(self, library, **variables):
        """The launcher's environment with one of the tests' shims preloaded, and these variables."""
        # AddressSanitizer wants its library first; a shim merely passes the calls it slows on to it.
        asan_options = ":".join(filter(None, [self.env.get("ASAN_OPTIONS"), "verify_asan_link_order=0"]))
        return dict(self.env, LD_PRELOAD=library, ASAN_OPTIONS=asan_options, **variables)

    # Saves on a slow disk, and signals that come during them.

    def slow_sync_env(self):
        """The launcher's environment with syncing in the data folder slowed to 2 s while the file
        self.slow_switch exists; each slow sync is logged in self.sync_log."""
        library = os.environ.get("ASHKARUN_SLOW_SYNC_LIBRARY")
        if not library:
            self.skipTest("needs ASHKARUN_SLOW_SYNC_LIBRARY, the slow sync shim (CTest sets it)")
        self.slow_switch = os.path.join(self.scratch, "slow-sync")
        self.sync_log = os.path.join(self.scratch, "sync.log")
        # What /proc/self/fd shows, links resolved; the folder may not exist yet.
        folder = os.path.join(os.path.realpath(os.environ["XDG_DATA_HOME"]), "ashkarun")
        return self.preload_env(library, ASHKARUN_SLOW_SYNC_DIR=folder, ASHKARUN_SLOW_SYNC_MS="2000",
                                ASHKARUN_SLOW_SYNC_WHILE=self.slow_switch, ASHKARUN_SLOW_SYNC_LOG=self.sync_log)

    def slow_syncs(self):
        if not os.path.exists(self.sync_log):
            return []
        with open(self.sync_log) as log:
            return [line.split(" ", 1)[1].strip() for line in log if line.startswith("syncing ")]

    def slow_disk(self, slow):
        if os.path.exists(self.sync_log):
            os.remove(self.sync_log)
        if slow:
            open(self.slow_switch, "w").close()
        elif os.path.exists(self.slow_switch):
            os.remove(self.slow_switch)

    def keep_cookies_until_exit(self):
        settings = os.path.join(os.environ["XDG_CONFIG_HOME"], "Unknown Organization", "ashkarun.conf")
        with open(settings, "a") as conf:
            conf.write("\n[cookies]\nkeepCookiesUntil=KeepUntilExit\n")

    def assert_nothing_beside_the_cookies(self):
        # The lock file is not the save's business; no scratch file of a save may stay.
        left = set(os.listdir(self.data_folder)) - {"cookies.ini", "launcher.lock"}
        self.assertEqual(left, set(), "left beside cookies.ini")

    def test_second_signal_during_a_slow_save(self):
        # Each sync in the data folder takes 2 s, so a save takes several seconds; a second signal
        # 2 s after a first that the busy event loop could not take up would end the launcher.
        # It waits for the save to be written, and then ends it by that signal.
        for first, second in ((signal.SIGTERM, signal.SIGTERM), (signal.SIGINT, signal.SIGTERM)):
            with self.subTest(first=first.name, second=second.name, save="of the loop"):
                self.fresh_profile()
                env = self.slow_sync_env()
                self.slow_disk(True)
                self.start_launcher(env=env)
                # The login page set its cookie; the jar saves it three seconds later.
                wait_for(self.slow_syncs, "the save to begin", 20)
                self.process.send_signal(first)
                time.sleep(2.2)
                self.assertIsNone(self.process.poll(), "the first signal cut the save short")
                self.process.send_signal(second)
                self.assertEqual(self.process.wait(timeout=30), -second)
                self.assertTrue(os.path.exists(self.cookie_file), "the save was cut short")
                self.assertIn(b"ashkarun_visitor=returning", self.stored_cookies())
                self.assert_nothing_beside_the_cookies()

        # The save at the quit request: the second signal waits for it too, and the launcher ends as
        # the first asked.
        with self.subTest(first="SIGTERM", second="SIGTERM", save="at the quit request"):
            self.fresh_profile()
            self.slow_disk(True)
            launcher, login = self.start_launcher(env=env)
            time.sleep(max(0.0, login["time"] + 1.0 - time.time()))
            self.assertEqual(self.slow_syncs(), [], "the cookies were saved before the signal")
            self.process.send_signal(signal.SIGTERM)
            wait_for(self.slow_syncs, "the save to begin", 20)
            time.sleep(2.2)
            self.process.send_signal(signal.SIGTERM)
            self.assertEqual(self.process.wait(timeout=30), 0)
            self.assertIn(b"ashkarun_visitor=returning", self.stored_cookies())
            self.assert_nothing_beside_the_cookies()

        # Under keep-until-exit the end of the event loop drops the cookies and saves once more:
        # a second signal soon after the first, which finds the quit save done, waits for that one.
        with self.subTest(first="SIGTERM", second="SIGTERM", save="at the end, keeping cookies until exit"):
            self.fresh_profile()
            self.keep_cookies_until_exit()
            self.slow_disk(False)
            self.start_launcher(env=env)
            wait_for(lambda: os.path.exists(self.cookie_file) and b"ashkarun_visitor" in self.stored_cookies(),
                     "the cookie to be saved", 20)
            self.slow_disk(True)
            self.process.send_signal(signal.SIGTERM)
            wait_for(self.slow_syncs, "the save at the end to begin", 20)
            time.sleep(0.8)
            self.process.send_signal(signal.SIGTERM)
            self.assertEqual(self.process.wait(timeout=30), -signal.SIGTERM)
            self.assertNotIn(b"shkarun_", self.stored_cookies())  # its "a" may be escaped
            self.assert_nothing_beside_the_cookies()

    def test_lost_display_under_keep_until_exit(self):
        # Qt ends the program from inside its event loop: the session's cookies, which the jar has
        # saved meanwhile, are dropped from the file then, as at any other end.
        self.keep_cookies_until_exit()
        xvfb = self.use_own_display()
        self.start_launcher()
        wait_for(lambda: os.path.exists(self.cookie_file) and b"ashkarun_visitor" in self.stored_cookies(),
                 "the cookie to be saved", 20)
        xvfb.terminate()
        xvfb.wait()
        self.assertEqual(self.process.wait(timeout=20), 1)
        stored = self.stored_cookies()
        self.assertIn(b"[Exceptions]", stored)
        self.assertNotIn(b"shkarun_", stored)

    def test_started_programs_get_default_signals(self):
        # The system browser stand-in records which signals it was started with ignored: what the
        # launcher ignores or catches for itself is not the started program's business.
        bin_dir = os.path.join(self.scratch, "status-bin")
        os.makedirs(bin_dir)
        status_file = os.path.join(self.scratch, "xdg-open.status")
        with open(os.path.join(bin_dir, "xdg-open"), "w") as script:
            script.write("#!/bin/sh\ncat /proc/$$/status > '%s.part'\nmv '%s.part' '%s'\n"
                         % (status_file, status_file, status_file))
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        launcher, login = self.start_launcher(env=dict(self.env, PATH=bin_dir + os.pathsep + self.env["PATH"]))
        launcher.click(*link_position(LOGIN_LINKS, "outside"))
        wait_for(lambda: os.path.exists(status_file), "the system browser", 10)
        with open(status_file) as status:
            ignored = [int(line.split()[1], 16) for line in status if line.startswith("SigIgn:")][0]
        for number in (signal.SIGPIPE, signal.SIGXFSZ):
            self.assertFalse(ignored & (1 << (number - 1)), "%s is ignored" % signal.Signals(number).name)
        self.end_with_sigterm()

    def silent_display_for_test(self):
        display, server = silent_display()
        self.addCleanup(server.close)
        return display, server

    def test_stderr_a_closed_pipe(self):
        # Qt warns of a deprecated variable while the application object is built.
        for warning in ({}, {"QT_DEVICE_PIXEL_RATIO": "1"}):
            with self.subTest(warning=warning):
                reader, writer = os.pipe()
                os.close(reader)
                self.site.clear()
                self.process = self.spawn_launcher(stderr=writer, env=dict(self.env, **warning))
                os.close(writer)
                self.site.wait_for_page(LOGIN_PATH)
                wait_for(self.launcher_window, "the launcher window")
                self.end_with_sigterm()

    def test_file_size_limit_on_save(self):
        # A first run leaves its cookie file; the next may write no file past 64 bytes, as on a full disk.
        self.start_launcher()
        self.end_with_sigterm()
        before = self.stored_cookies()
        launcher, login = self.start_launcher(file_size_limit=64)
        # The login page set its cookie anew: the jar tries to save it three seconds later.
        warning = b"CookieJar: Unable to save the cookies in"
        os.set_blocking(self.process.stderr.fileno(), False)
        output = b""
        deadline = time.monotonic() + 20
        while warning not in output and self.process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.1)
            output += self.process.stderr.read() or b""
        self.assertIn(warning, output)
        time.sleep(0.5)
        self.assertIsNone(self.process.poll(), "the launcher died of the save")
        self.assertEqual(self.stored_cookies(), before)
        self.end_with_sigterm()
        self.assertEqual(self.stored_cookies(), before)

    def test_leftover_lock_does_not_block(self):
        leftovers = [
            ("a killed launcher's", None),
            ("empty, after a power cut", b""),
            ("garbage", b"\x7f\xff\x01 not a lock\n"),
            ("another host's", b"4242\nashkarun\nbackup.example\n"),
            # A pid reused by a live process, here this test, which even has the name it gives.
            ("a live process that does not hold it",
             ("%d\n%s\n%s\n" % (os.getpid(), os.path.realpath(sys.executable), socket.gethostname())).encode()),
        ]
        for name, contents in leftovers:
            with self.subTest(lock=name):
                self.fresh_profile()
                if contents is None:
                    self.start_launcher()
                    self.process.kill()
                    self.process.wait()
                else:
                    os.makedirs(self.data_folder)
                    with open(self.lock_file, "wb") as lock:
                        lock.write(contents)
                self.assertTrue(os.path.exists(self.lock_file))
                self.start_launcher()
                self.end_with_sigterm()
                self.assertFalse(os.path.exists(self.lock_file))

    def test_simultaneous_starts_over_a_leftover_lock(self):
        os.makedirs(self.data_folder)
        with open(self.lock_file, "wb") as lock:
            lock.write(b"garbage\n")
        self.site.clear()
        starts = [self.spawn_launcher() for _ in range(20)]
        # One shows the launcher; every other brings it forward and ends, with no message.
        wait_for(lambda: sum(start.poll() is not None for start in starts) >= 19, "nineteen starts to end", 60)
        running = [start for start in starts if start.poll() is None]
        self.assertEqual(len(running), 1)
        self.assertEqual([start.returncode for start in starts if start not in running], [0] * 19)
        self.process = running[0]
        wait_for(self.launcher_window, "the launcher window")
        self.assertEqual(len(self.site.requests_to(LOGIN_PATH)), 1)

    def test_lock_file_that_cannot_be_made(self):
        # Here a folder takes its name. With no launcher running, this one runs and says so.
        os.makedirs(self.lock_file)
        self.start_launcher()
        self.end_with_sigterm()
        self.assertIn("cannot create the lock file", self.process.stderr.read().decode(errors="replace"))

        # With one running, the socket finds it: the start brings it forward and ends.
        os.rmdir(self.lock_file)
        self.start_launcher()
        os.remove(self.lock_file)
        os.makedirs(self.lock_file)
        code, output = self.second_start()
        self.assertEqual(code, 0, output)
        self.assertIsNone(self.process.poll())

    def test_simultaneous_starts_without_a_lock_file(self):
        # A folder where the lock file goes, on a file system slow to open it: two starts of one
        # instant (a double click) both ask the socket before either listens. One runs; the other
        # hands over to it and ends.
        library = os.environ.get("ASHKARUN_SLOW_OPEN_LIBRARY")
        if not library:
            self.skipTest("needs the shim that slows an open (ASHKARUN_SLOW_OPEN_LIBRARY)")
        os.makedirs(self.lock_file)
        env = self.preload_env(library, ASHKARUN_SLOW_OPEN=os.path.realpath(self.lock_file),
                               ASHKARUN_SLOW_OPEN_MS="1500")
        self.site.clear()
        starts = [self.spawn_launcher(env=env) for _ in range(2)]
        ended = wait_for(lambda: [start for start in starts if start.poll() is not None], "one start to end", 30)
        self.assertEqual(len(ended), 1)
        self.assertEqual(ended[0].returncode, 0, ended[0].stderr.read().decode(errors="replace"))
        self.process = next(start for start in starts if start is not ended[0])
        wait_for(self.launcher_window, "the launcher window")
        time.sleep(1.0)
        self.assertIsNone(self.process.poll())
        self.assertEqual(len(self.site.requests_to(LOGIN_PATH)), 1)
        self.end_with_sigterm()
        self.assertTrue(os.path.isdir(self.lock_file))

    def ordinary_user_profile(self):
        """A profile of the user nobody, with this test's settings; returns its environment."""
        if os.geteuid() != 0 or not shutil.which("setpriv"):
            self.skipTest("needs root, to start the launcher as another user")
        top = tempfile.mkdtemp(prefix="ashkarun-e2e-nobody.")
        self.addCleanup(shutil.rmtree, top, True)
        env = dict(self.env)
        for variable, name in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                               ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime")):
            env[variable] = os.path.join(top, name)
        shutil.copytree(os.environ["XDG_CONFIG_HOME"], env["XDG_CONFIG_HOME"])
        for name in ("home", "data/ashkarun", "cache", "runtime"):
            os.makedirs(os.path.join(top, name), mode=0o700)
        for folder, _, files in os.walk(top):
            for name in [folder] + [os.path.join(folder, f) for f in files]:
                shutil.chown(name, "nobody", "nogroup")
        return env

    def spawn_as_ordinary_user(self, env):
        process = subprocess.Popen(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", LAUNCHER],
                                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                   preexec_fn=default_signals)
        self.addCleanup(self.stop_launcher, process)
        return process

    def test_lock_file_of_another_user(self):
        # Left by a launcher once started with sudo: root's, and the player may not even read it.
        env = self.ordinary_user_profile()
        lock_file = os.path.join(env["XDG_DATA_HOME"], "ashkarun", "launcher.lock")
        with open(lock_file, "wb") as lock:
            lock.write(b"root's\n")
        os.chmod(lock_file, 0o600)

        self.site.clear()
        self.process = self.spawn_as_ordinary_user(env)
        self.site.wait_for_page(LOGIN_PATH)
        launcher = wait_for(self.launcher_window, "the launcher window")
        self.assertEqual(os.stat("/proc/%d" % self.process.pid).st_uid, os.stat(env["HOME"]).st_uid)
        cover = self.cover_screen()
        code, output = self.second_start(lambda: self.spawn_as_ordinary_user(env))
        self.assertEqual(code, 0, output)
        wait_for(lambda: above(launcher.wid, cover), "the launcher to come to the front", 5)
        self.assertIsNone(self.process.poll())
        # The player's own lock file took the place of root's.
        self.assertEqual(os.stat(lock_file).st_uid, os.stat(env["HOME"]).st_uid)
        self.end_with_sigterm()
        self.assertNotIn("SingleInstance", self.process.stderr.read().decode(errors="replace"))
        self.assertFalse(os.path.exists(lock_file))

    def test_lock_file_deleted_under_a_running_launcher(self):
        # Someone tidies the data folder while the player is logged in: later starts still come to
        # this launcher, and no other saves its cookies over this one's.
        launcher, login = self.start_launcher()
        launcher.click(*link_position(LOGIN_LINKS, "login"))
        self.site.wait_for_page("/login_done.html")
        os.remove(self.lock_file)
        cover = self.cover_screen()
        for start in ("second", "third"):
            with self.subTest(start=start):
                xdotool("windowraise", cover)
                self.assertTrue(above(cover, launcher.wid))
                code, output = self.second_start()
                self.assertEqual(code, 0, output)
                wait_for(lambda: above(launcher.wid, cover), "the launcher to come to the front", 5)
        self.assertIsNone(self.process.poll())
        self.end_with_sigterm()
        self.assertIn(b"ashkarun_login=", self.stored_cookies())

    def test_full_disk_at_start(self):
        # Holding the lock takes no room on the disk: a launcher started on a full disk still keeps
        # a second one out.
        self.start_launcher(file_size_limit=0)
        code, output = self.second_start()
        self.assertEqual(code, 0, output)
        self.assertIsNone(self.process.poll())


if __name__ == "__main__":
    LAUNCHER = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
