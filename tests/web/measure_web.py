#!/usr/bin/env python3
"""Figures of the browser build, for the notes (a measurement, not a test):
the site's size (each file and gzipped), the time from loading the page to the banner in
headless Chromium, the browser's CPU while the reader waits in the contents menu, and the retraces a second
the page reaches meanwhile.

    measure_web.py --site build-web/site
"""

import argparse
import gzip
import os
import time

import browser_test
from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service


def site_sizes(site):
    total = total_gz = 0
    for name in sorted(os.listdir(site)):
        path = os.path.join(site, name)
        if not os.path.isfile(path):
            continue
        data = open(path, "rb").read()
        packed = len(gzip.compress(data, 9))
        total += len(data)
        total_gz += packed
        print(f"  {name:20} {len(data):>10,} bytes, gzipped {packed:>10,}")
    print(f"  {'the site':20} {total:>10,} bytes, gzipped {total_gz:>10,}")


def process_tree_cpu_seconds(root):
    """User and system CPU seconds of `root` and every process below it."""
    children = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(pid))
    ticks, todo = 0, [root]
    while todo:
        pid = todo.pop()
        try:
            fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])
        except OSError:
            pass
        todo += children.get(pid, [])
    return ticks / os.sysconf("SC_CLK_TCK")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--chromedriver", default="/usr/bin/chromedriver")
    args = parser.parse_args()
    print("site:")
    site_sizes(args.site)

    server = browser_test.serve(args.site)
    base = f"http://127.0.0.1:{server.server_address[1]}"
    options = Options()
    options.binary_location = args.chromium
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1024,800"):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(args.chromedriver)
    driver = webdriver.Chrome(service=service, options=options)
    try:
        loaded = time.time()
        driver.get(f"{base}/index.html?nosound=1")
        banner = None
        while banner is None and time.time() - loaded < 60:
            for entry in driver.get_log("browser"):
                if "VORNIX Sys v" in entry["message"]:
                    banner = entry["timestamp"] / 1000.0
            time.sleep(0.02)
        if banner is not None:
            print(f"load to banner: {1000 * (banner - loaded):.0f} ms")
        # The banner pause, the black pause, the intro and its pause: the menu by 16 s.
        time.sleep(max(0.0, loaded + 18 - time.time()))
        browser_pid = service.process.pid
        frames_before = driver.execute_script("return Module.vornixFramesShown || 0")
        before = process_tree_cpu_seconds(browser_pid)
        time.sleep(10)
        used = process_tree_cpu_seconds(browser_pid) - before
        frames = driver.execute_script("return Module.vornixFramesShown || 0") - frames_before
        print(f"browser CPU waiting in the menu: {100 * used / 10:.1f} % of one core; "
              f"{frames / 10:.1f} retraces a second reached")
        driver.save_screenshot("/tmp/vornix-menu.png")
    finally:
        driver.quit()
        server.shutdown()


if __name__ == "__main__":
    main()
