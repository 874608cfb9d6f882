#!/usr/bin/env python3
"""The browser reader installed and offline, in headless Chromium.

Serves the web build's site, opens the page, waits until its service worker controls it and
its cache holds every file of the site, stops the server and reloads: the reader must start
(with ?nosound=1 the frames shown count up). The same from a sub-folder of the server. Then two
versions of the site at one address: a changed file gives the worker a new version, and once it
is active the old version's cache is gone. The manifest must parse (Chromium's own parser, no
errors) with a standalone app in German, relative addresses and icons of 192 and 512 square
pixels that exist; the favicon loads.

    offline_test.py --site build-web/site --vornix build/vornix --out DIR
"""
import json
import os
import re
import shutil
import struct
import subprocess
import sys

from selenium.webdriver.support.ui import WebDriverWait

from web_support import browser, report, serve, test_arguments

FRAMES_WANTED = 450  # frames shown after the offline reload: into the intro picture
WAIT_SECONDS = 120


def site_files(site):
    """Every file of the site but the worker, as the worker lists them."""
    files = []
    for folder, _, names in os.walk(site):
        for name in names:
            path = os.path.relpath(os.path.join(folder, name), site).replace(os.sep, "/")
            if path != "sw.js":
                files.append(path)
    return sorted(files)


def worker_version(site):
    text = open(os.path.join(site, "sw.js")).read()
    return re.search(r'const SiteVersion = "([0-9a-f]+)";', text).group(1)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def offline_state(driver):
    """The worker's scope, whether it controls the page, and each cache's name and URLs."""
    return driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        (async () => {
          const registration = await navigator.serviceWorker.getRegistration();
          const caches_ = {};
          for (const name of await caches.keys()) {
            const cache = await caches.open(name);
            caches_[name] = (await cache.keys()).map((r) => r.url);
          }
          return {scope: registration ? registration.scope : null,
                  active: !!(registration && registration.active),
                  controlled: !!navigator.serviceWorker.controller, caches: caches_};
        })().then(done, (e) => done({error: String(e)}));""")


def wait_until_cached(driver, base, site, problems, what):
    """Waits until the page is controlled and the cache of the site's version holds every
    file; the state then, or None."""
    version = worker_version(site)
    wanted = sorted(f"{base}/{f}" for f in site_files(site))
    name = f"vornix-{version} {base}/"

    def ready(d):
        state = offline_state(d)
        return state if state.get("controlled") and sorted(state["caches"].get(name, [])) == wanted \
            else None
    try:
        return WebDriverWait(driver, WAIT_SECONDS, poll_frequency=0.25).until(ready)
    except Exception:
        problems.append(f"{what}: the worker did not take the page offline with every file in "
                        f"{name!r}: {offline_state(driver)}")
        return None


def frames_shown(driver):
    return driver.execute_script(
        "return typeof Module === 'undefined' ? 0 : (Module.vornixFramesShown || 0)")


def starts_offline(driver, server, url, problems, what):
    """Stops the server, reloads the page and waits for the reader to run."""
    server.shutdown()
    server.server_close()
    driver.get(url)
    try:
        WebDriverWait(driver, WAIT_SECONDS, poll_frequency=0.25).until(
            lambda d: frames_shown(d) >= FRAMES_WANTED)
    except Exception:
        problems.append(f"{what}: with the server gone the reader did not start "
                        f"({frames_shown(driver)} frames shown, page {driver.title!r})")
        return False
    return True


def check_offline(driver, site, served, prefix, out, problems, what):
    """Serves `served` (the site at `prefix` under it), takes the page offline, restarts it."""
    server = serve(served)
    base = f"http://127.0.0.1:{server.server_address[1]}{prefix}"
    driver.get(f"{base}/?nosound=1")
    state = wait_until_cached(driver, base, site, problems, what)
    if state and state["scope"] != f"{base}/":
        problems.append(f"{what}: the worker's scope is {state['scope']}, not {base}/")
    if starts_offline(driver, server, f"{base}/?nosound=1", problems, what):
        driver.save_screenshot(os.path.join(out, f"offline-{what.replace(' ', '-')}.png"))
    clear_offline(driver)


def clear_offline(driver):
    driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        (async () => {
          for (const r of await navigator.serviceWorker.getRegistrations()) await r.unregister();
          for (const name of await caches.keys()) await caches.delete(name);
        })().then(done, done);""")


def check_new_version(driver, site, vornix, out, problems):
    """Version 1 offline at one address, then version 2 (a changed page) served there."""
    root = os.path.join(out, "versions")
    served = os.path.join(root, "app")
    shutil.rmtree(root, ignore_errors=True)
    shutil.copytree(site, served)
    first = worker_version(served)
    server = serve(root)
    base = f"http://127.0.0.1:{server.server_address[1]}/app"
    try:
        driver.get(f"{base}/index.html?nosound=1")
        if not wait_until_cached(driver, base, served, problems, "version 1"):
            return
        page = os.path.join(served, "index.html")
        text = open(page).read()
        with open(page, "w") as f:
            f.write(text.replace("</body>", "<!-- version 2 --></body>"))
        subprocess.run([vornix, "service-worker", os.path.join(served, "sw.js"), served],
                       check=True, stdout=subprocess.DEVNULL)
        second = worker_version(served)
        if second == first:
            problems.append(f"a changed page gives the same version {first}")
            return
        driver.get(f"{base}/index.html?nosound=1")
        driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "navigator.serviceWorker.getRegistration().then((r) => r.update()).then(done, done);")
        if not wait_until_cached(driver, base, served, problems, "version 2"):
            return
        try:
            WebDriverWait(driver, WAIT_SECONDS, poll_frequency=0.25).until(
                lambda d: sorted(offline_state(d)["caches"]) == [f"vornix-{second} {base}/"])
        except Exception:
            problems.append("after version 2 took over the caches are "
                            f"{sorted(offline_state(driver)['caches'])}")
        else:
            driver.get(f"{base}/index.html?nosound=1")
            if "<!-- version 2 -->" not in driver.page_source:
                problems.append("the page is not version 2's after the new worker took over")
    finally:
        server.shutdown()
        server.server_close()
        clear_offline(driver)


def check_manifest(driver, site, problems):
    server = serve(site)
    base = f"http://127.0.0.1:{server.server_address[1]}"
    try:
        driver.get(f"{base}/index.html?nosound=1")
        parsed = driver.execute_cdp_cmd("Page.getAppManifest", {})
        if parsed.get("errors"):
            problems.append(f"Chromium finds errors in the manifest: {parsed['errors']}")
        if not parsed.get("url", "").endswith("/manifest.webmanifest"):
            problems.append(f"the page links no manifest: {parsed.get('url')!r}")
        favicon = driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const image = new Image();
            image.onload = () => done([image.naturalWidth, image.naturalHeight]);
            image.onerror = () => done(null);
            image.src = document.querySelector("link[rel=icon]").href;""")
        if not favicon or favicon[0] != favicon[1] or favicon[0] not in (32, 48):
            problems.append(f"the favicon is {favicon}, not a square of 32 or 48 pixels")
        theme = driver.execute_script(
            "const m = document.querySelector('meta[name=theme-color]'); return m && m.content")
        if not theme:
            problems.append("the page gives no theme colour")
    finally:
        server.shutdown()
        server.server_close()

    manifest = json.load(open(os.path.join(site, "manifest.webmanifest")))
    wanted = {"short_name": "VORNIX", "display": "standalone", "lang": "de",
              "start_url": "./", "scope": "./"}
    for key, value in wanted.items():
        if manifest.get(key) != value:
            problems.append(f"manifest {key}: {manifest.get(key)!r}, not {value!r}")
    if not manifest.get("name", "").startswith("VORNIX Sys #"):
        problems.append(f"manifest name: {manifest.get('name')!r}")
    sizes = set()
    for icon in manifest.get("icons", []):
        side = png_size(os.path.join(site, icon["src"]))
        if side is None or f"{side[0]}x{side[1]}" != icon["sizes"] or side[0] != side[1]:
            problems.append(f"icon {icon['src']}: {side}, the manifest says {icon['sizes']}")
        sizes.add(icon["sizes"])
    if not {"192x192", "512x512"} <= sizes:
        problems.append(f"the manifest's icons are {sorted(sizes)}")


def main():
    args = test_arguments("site", "vornix", "out")
    site = os.path.abspath(args.site)
    parent = os.path.join(args.out, "parent")
    shutil.rmtree(parent, ignore_errors=True)
    shutil.copytree(site, os.path.join(parent, "sub"))

    problems = []
    driver = browser(args.chromium, args.chromedriver, "1000,900")
    try:
        check_manifest(driver, site, problems)
        check_offline(driver, site, site, "", args.out, problems, "at the top")
        check_offline(driver, os.path.join(parent, "sub"), parent, "/sub", args.out, problems,
                      "in a sub-folder")
        check_new_version(driver, site, args.vornix, args.out, problems)
    finally:
        driver.quit()

    return report("offline", problems,
                  f"the manifest and its icons, the reader offline at the top and in a "
          f"sub-folder ({len(site_files(site))} files cached), a new version replacing the old")


if __name__ == "__main__":
    sys.exit(main())
