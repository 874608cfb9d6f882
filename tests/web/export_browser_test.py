#!/usr/bin/env python3
"""The exported web edition in headless Chromium.

Exports the bundled issue with the browser reader beside it, serves the folder and opens it as a
visitor does: the contents page shows the intro picture and the reader's font, every article
link opens a page in German whose text is drawn in that font, the music decodes to its length,
and "read it as it was" opens the browser reader, which starts, whose service worker keeps
every file of reader/ and whose page links back to the text edition. Writes screenshots of the
contents page and of one article into OUT to look at.
"""
import os
import shutil
import subprocess
import sys
import urllib.parse

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from offline_test import wait_until_cached
from web_support import browser, report, serve, test_arguments

FONT = "16px VornixVga"
MUSIC_SECONDS = (140, 160)  # one pass of the bundled song and its fade
TEXT_EDITION = "Zur Textausgabe"  # the reader's link back to the text edition


def font_ready(driver):
    return driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "document.fonts.ready.then(() => done(document.fonts.check(arguments[0])));", FONT)


def main():
    args = test_arguments("vornix", "reader-site", "issue", "out", out=False)
    site = os.path.join(args.out, "site")
    shutil.rmtree(site, ignore_errors=True)
    os.makedirs(args.out, exist_ok=True)
    subprocess.run([args.vornix, "export", f"--reader={args.reader_site}", args.issue, site],
                   check=True, stdout=subprocess.DEVNULL)

    server = serve(site)
    base = f"http://127.0.0.1:{server.server_address[1]}"
    driver = browser(args.chromium, args.chromedriver, "1000,900")
    problems = []
    try:
        driver.get(f"{base}/index.html")
        if not font_ready(driver):
            problems.append("the contents page does not have the reader's font")
        if not driver.execute_script(
                "const i = document.querySelector('img'); return i.complete && i.naturalWidth == 320"):
            problems.append("the intro picture does not show")
        driver.save_screenshot(os.path.join(args.out, "index.png"))

        duration = driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "const a = document.querySelector('audio');"
            "a.onloadedmetadata = () => done(a.duration); a.onerror = () => done(-1);"
            "a.preload = 'auto'; a.load();")
        if not MUSIC_SECONDS[0] <= duration <= MUSIC_SECONDS[1]:
            problems.append(f"the music does not decode to one pass of the song: {duration} s")

        links = driver.execute_script(
            "return [...document.querySelectorAll('a')].map(a => a.getAttribute('href'))")
        pages = [h for h in links if h.endswith(".html") and "/" not in h]
        for page in pages:
            driver.get(f"{base}/{page}")
            lang = driver.execute_script("return document.documentElement.lang")
            text = driver.find_element(By.TAG_NAME, "main").text
            if lang != "de" or not text.strip():
                problems.append(f"{page}: language {lang!r}, {len(text)} characters of text")
            if not font_ready(driver):
                problems.append(f"{page}: the text is not in the reader's font")
        if pages:
            driver.get(f"{base}/{pages[0]}")
            driver.save_screenshot(os.path.join(args.out, "article.png"))

        driver.get(f"{base}/index.html")
        reader = driver.find_elements(By.LINK_TEXT, "read it as it was")
        if not reader:
            problems.append('no "read it as it was" link')
        else:
            reader[0].click()
            WebDriverWait(driver, 60, poll_frequency=0.25).until(
                lambda d: d.execute_script("return typeof Module !== 'undefined'"))
            path = urllib.parse.urlparse(driver.current_url).path
            if not path.endswith("reader/index.html"):
                problems.append(f'"read it as it was" opened {path}')
            # Its service worker serves reader/ with every file of it, and the page links back.
            reader_site = os.path.join(site, "reader")
            state = wait_until_cached(driver, f"{base}/reader", reader_site, problems,
                                      "the reader of the export")
            if state and state["scope"] != f"{base}/reader/":
                problems.append(f"the reader's service worker serves {state['scope']}")
            back = driver.find_elements(By.LINK_TEXT, TEXT_EDITION)
            if not back:
                problems.append(f'the reader shows no "{TEXT_EDITION}" link')
            else:
                back[0].click()
                WebDriverWait(driver, 60, poll_frequency=0.25).until(
                    lambda d: urllib.parse.urlparse(d.current_url).path == "/index.html")
                if not driver.find_elements(By.LINK_TEXT, "read it as it was"):
                    problems.append(f'"{TEXT_EDITION}" does not open the text edition')
    finally:
        driver.quit()
        server.shutdown()

    return report("export in the browser", problems,
                  f"the contents, {len(pages)} article pages in the reader's font, "
          "the music, the browser reader offline-ready and its link back open")


if __name__ == "__main__":
    sys.exit(main())
