#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Times the launcher from process start to the login page's finished load, and its peak resident
memory, against a bare program that shows one QWebView loading the same page.

    bench_startup.py LAUNCHER BARE [--rounds N]

Both load the login page of the stand-in site, which runs with --beacon: the page requests
/__loaded from its load event and the site notes the time. Each run gets a fresh profile. The
programs run alternately, offscreen and then under Xvfb; medians and ratios are printed.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
LOGIN_PATH = "/gamelogin_wd_wdlogin_tevqjs.html"


def fetch(url):
    with urllib.request.urlopen(url, timeout=10) as reply:
        return reply.read()


class Site:
    def __init__(self):
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "support", "operatorsite.py"), "--port", "0", "--beacon",
             "--watch-stdin"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        self.host = line.strip().split("http://", 1)[1].rstrip("/")

    def clear(self):
        fetch("http://%s/__clear" % self.host)

    def loaded_at(self):
        for entry in json.loads(fetch("http://%s/__requests" % self.host)):
            if entry["path"] == "/__loaded":
                return entry["time"]
        return None

    def close(self):
        self.process.terminate()
        self.process.wait()


def peak_memory_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def run_once(command, site, environment):
    profile = tempfile.mkdtemp(prefix="ashkarun-bench.")
    try:
        env = dict(environment)
        for name, folder in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                             ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime")):
            env[name] = os.path.join(profile, folder)
            os.makedirs(env[name], mode=0o700)
        settings = os.path.join(env["XDG_CONFIG_HOME"], "Unknown Organization")
        os.makedirs(settings)
        with open(os.path.join(settings, "ashkarun.conf"), "w") as conf:
            conf.write("[launcher]\nloginHost=%s\n" % site.host)

        site.clear()
        started = time.time()
        process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = started + 60
            loaded = None
            while loaded is None and time.time() < deadline and process.poll() is None:
                time.sleep(0.01)
                loaded = site.loaded_at()
            if loaded is None:
                raise RuntimeError("%s did not load the login page" % command[0])
            return loaded - started, peak_memory_kib(process.pid)
        finally:
            process.kill()
            process.wait()
    finally:
        shutil.rmtree(profile, ignore_errors=True)


def start_xvfb():
    for number in range(90, 140):
        if os.path.exists("/tmp/.X%d-lock" % number):
            continue
        xvfb = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists("/tmp/.X11-unix/X%d" % number):
                return xvfb, ":%d" % number
            time.sleep(0.05)
        xvfb.kill()
    raise RuntimeError("no free display for Xvfb")


def measure(name, launcher, bare, site, environment, rounds):
    results = {"launcher": [], "bare": []}
    # One warm-up each, so that neither pays alone for a cold file cache.
    run_once([bare, "http://%s%s" % (site.host, LOGIN_PATH)], site, environment)
    run_once([launcher], site, environment)
    for _ in range(rounds):
        results["bare"].append(run_once([bare, "http://%s%s" % (site.host, LOGIN_PATH)], site, environment))
        results["launcher"].append(run_once([launcher], site, environment))
    print("%s, median of %d runs:" % (name, rounds))
    medians = {}
    for program in ("bare", "launcher"):
        seconds = statistics.median(r[0] for r in results[program])
        memory = statistics.median(r[1] for r in results[program])
        medians[program] = (seconds, memory)
        print("  %-8s  start to loaded page %6.1f ms   peak memory %6.1f MiB"
              % (program, seconds * 1000, memory / 1024))
    time_ratio = medians["launcher"][0] / medians["bare"][0]
    memory_ratio = medians["launcher"][1] / medians["bare"][1]
    print("  launcher / bare: time %.2fx, memory %.2fx (goal: at most 1.15x each)" % (time_ratio, memory_ratio))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("launcher")
    parser.add_argument("bare")
    parser.add_argument("--rounds", type=int, default=15)
    args = parser.parse_args()

    site = Site()
    try:
        environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        environment.pop("DISPLAY", None)
        measure("Offscreen", args.launcher, args.bare, site, environment, args.rounds)
        xvfb, display = start_xvfb()
        try:
            environment = dict(os.environ, DISPLAY=display)
            environment.pop("QT_QPA_PLATFORM", None)
            measure("Under Xvfb", args.launcher, args.bare, site, environment, args.rounds)
        finally:
            xvfb.terminate()
            xvfb.wait()
    finally:
        site.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
