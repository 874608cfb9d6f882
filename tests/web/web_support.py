"""What the browser tests share: their command line and their report, a quiet local web server
for a folder, and headless Chromium driven through Debian's chromium-driver."""
import argparse
import functools
import os
import sys
import http.server
import sys
import threading

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service




def test_arguments(*required, out=True):
    """The test's command line: each of `required` (without its "--") a required option, and
    the browser and its driver; the --out folder made when the test has one."""
    parser = argparse.ArgumentParser()
    for name in required:
        parser.add_argument(f"--{name}", required=True)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--chromedriver", default="/usr/bin/chromedriver")
    args = parser.parse_args()
    if out and getattr(args, "out", None):
        os.makedirs(args.out, exist_ok=True)
    return args


def report(test, problems, success):
    """Prints each problem on standard error, or the line of what was shown; the exit code."""
    for problem in problems:
        print(f"{test}: {problem}", file=sys.stderr)
    if problems:
        return 1
    print(f"{test}: {success}")
    return 0

class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class QuietServer(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        # A browser that leaves a page drops its downloads: no fault of the server's.
        if not isinstance(sys.exc_info()[1], (ConnectionResetError, BrokenPipeError)):
            super().handle_error(request, client_address)


def serve(site):
    """Serves the folder on a free port of 127.0.0.1 until shutdown()."""
    handler = functools.partial(QuietHandler, directory=site)
    QuietHandler.extensions_map[".wasm"] = "application/wasm"
    server = QuietServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def browser(chromium, chromedriver, window_size, phone=None):
    """Headless Chromium that may play sound without a gesture; with `phone` (width, height,
    pixel ratio) a touch screen of that size, as Chromium's mobile emulation gives it."""
    options = Options()
    options.binary_location = chromium
    if phone:
        width, height, ratio = phone
        options.add_experimental_option("mobileEmulation", {
            "deviceMetrics": {"width": width, "height": height, "pixelRatio": ratio, "touch": True},
            "userAgent": "Mozilla/5.0 (Linux; Android 14; Pixel) AppleWebKit/537.36 "
                         "(KHTML, like Gecko) Chrome/120.0 Mobile Safari/537.36"})
    for flag in ("--headless=new", "--disable-gpu", "--disable-dev-shm-usage",
                 "--autoplay-policy=no-user-gesture-required", f"--window-size={window_size}"):
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium will not start as root without it
    return webdriver.Chrome(service=Service(chromedriver), options=options)
