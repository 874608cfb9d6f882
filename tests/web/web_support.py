"""What the browser tests share: a quiet local web server for a folder, and headless Chromium
driven through Debian's chromium-driver."""
import functools
import http.server
import sys
import threading

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service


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


def browser(chromium, chromedriver, window_size):
    """Headless Chromium that may play sound without a gesture."""
    options = Options()
    options.binary_location = chromium
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--autoplay-policy=no-user-gesture-required", f"--window-size={window_size}"):
        options.add_argument(flag)
    return webdriver.Chrome(service=Service(chromedriver), options=options)
