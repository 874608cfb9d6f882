#!/usr/bin/env python3
"""The reader on a phone: a reading by touch alone in headless Chromium's mobile emulation
(390x844, touch events through the DevTools protocol) equals the keyboard reading of the same
path, screen for screen.

The page runs in its interactive deterministic mode (det=1&interactive=1): where the program
asks for a key and has none, the run takes a shot ("idle1", "idle2", ...) and waits for the
page's input on a clock that stands still. The test taps an entry, swipes through its pages,
goes back with the browser's Back, taps the hidden page's place, leaves it with the key bar's
Esc, taps the last entry and goes back again. The native headless reader reads the same path
from a key script with the same shots; every shot, the shot at exit, the register log and the
exit code must be equal, index for index. Then it checks the key bar (accessible names, 44 CSS
px) and saves the phone layout upright and on its side to look at.

    touch_test.py --site build-web/site --reader build/vornixsys --issue issue --out DIR
"""

import os
import subprocess
import sys
import urllib.parse

from selenium.webdriver.support.ui import WebDriverWait

from browser_test import compare_shot, wait_for_result
from web_support import browser, report, serve, test_arguments

SEED = 7
MAX_FRAMES = 20000
PHONE = (390, 844, 3)

# The path: each step is what is done where the run waits, and the keys a keyboard reader
# presses for it. Menu rows: entry 3 ("die hilfe-seite!") on row 5, entry 15 ("exit") on row 24.
STEPS = [
    (("tap", 20, 5), "Down Down Enter"),
    (("swipe", "up"), "PgDn"),
    (("tap", 20, 22), "PgDn"),  # the lower part of the picture
    (("swipe", "down"), "PgUp"),
    (("back",), "Esc"),
    (("tap", 3, 21), "Tab"),  # the hidden page's place, under the magazine's logo
    (("key", "Escape"), "Esc"),  # the key bar
    (("tap", 14, 24), "End Enter"),
    (("back",), "Esc"),
]


def keyboard_script(out):
    tokens = []
    for n, (_, keys) in enumerate(STEPS, start=1):
        tokens += [f"shot:{os.path.join(out, f'native-idle{n}.png')}", keys]
    return " ".join(tokens)


def native_run(reader, issue, out):
    command = [reader, "--headless", f"--data-dir={issue}", f"--seed={SEED}",
               f"--keys={keyboard_script(out)}", f"--max-frames={MAX_FRAMES}",
               f"--opl-log={os.path.join(out, 'native-opl.txt')}",
               f"--shot-at-exit={os.path.join(out, 'native-exit.png')}"]
    return subprocess.run(command, stdout=subprocess.DEVNULL).returncode


def canvas_point(driver, column, row):
    """The CSS pixel of the middle of a console cell (1-based column and row) on the canvas."""
    return driver.execute_script(
        "const r = document.getElementById('screen').getBoundingClientRect();"
        "return [r.left + (arguments[0] - 0.5) * 8 * r.width / 320,"
        "        r.top + (arguments[1] - 0.5) * 8 * r.height / 200];", column, row)


def touch(driver, points):
    """One finger down at the first point, through the others, up at the last."""
    (x, y), rest = points[0], points[1:]
    driver.execute_cdp_cmd("Input.dispatchTouchEvent",
                           {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
    for x, y in rest:
        driver.execute_cdp_cmd("Input.dispatchTouchEvent",
                               {"type": "touchMove", "touchPoints": [{"x": x, "y": y}]})
    driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})


def perform(driver, action):
    kind = action[0]
    if kind == "tap":
        touch(driver, [canvas_point(driver, action[1], action[2])])
    elif kind == "swipe":
        x, y = canvas_point(driver, 20, 13)
        step = -40 if action[1] == "up" else 40
        touch(driver, [(x, y), (x, y + step), (x, y + 2 * step), (x, y + 3 * step)])
    elif kind == "back":
        driver.back()
    elif kind == "key":
        rect = driver.execute_script(
            "const b = document.querySelector(`#keys button[data-code='${arguments[0]}']`)"
            ".getBoundingClientRect(); return [b.left + b.width / 2, b.top + b.height / 2];",
            action[1])
        touch(driver, [rect])


def wait_for_input(driver, count):
    WebDriverWait(driver, 300, poll_frequency=0.05).until(
        lambda d: d.execute_script("return Module.vornixInputWaits || 0") >= count
        or d.execute_script("return window.vornixResult || null") is not None)


def check_key_bar(driver, problems):
    buttons = driver.execute_script(
        "return [...document.querySelectorAll('#keys button')].map(b => {"
        "  const r = b.getBoundingClientRect();"
        "  return [b.textContent.trim(), b.getAttribute('aria-label'), r.height, r.width,"
        "          getComputedStyle(b).display]; });")
    names = [b[0] for b in buttons]
    wanted = ["Esc", "Enter", "↑", "↓", "PgUp", "PgDn", "Home", "End", "Tab"]
    if sorted(names) != sorted(wanted):
        problems.append(f"the key bar's buttons are {names}, not {wanted}")
    for name, label, height, width, display in buttons:
        if label not in (None, name):
            problems.append(f"key bar: the button {name} is named {label}")
        if height < 44 or width < 44:
            problems.append(f"key bar: the button {name} is {width:.0f}x{height:.0f} CSS px")


def phone_layout(driver, out, problems, upright):
    """The picture spans the width upright and fills the height on its side."""
    size = driver.execute_script(
        "const r = document.getElementById('screen').getBoundingClientRect();"
        "return [r.width, r.height, innerWidth, innerHeight,"
        "        document.getElementById('keys').getBoundingClientRect().top, r.bottom];")
    width, height, view_width, view_height, keys_top, picture_bottom = size
    if abs(width / height - 4 / 3) > 0.02:
        problems.append(f"the picture is {width:.0f}x{height:.0f}, not 4:3")
    if upright and (abs(width - view_width) > 1 or keys_top < picture_bottom - 1):
        problems.append(f"upright: the picture is {width:.0f} wide of {view_width}, "
                        f"the keys at {keys_top:.0f} under a picture ending at {picture_bottom:.0f}")
    if not upright and abs(height - view_height) > 1:
        problems.append(f"on its side: the picture is {height:.0f} high of {view_height}")
    name = "phone-portrait.png" if upright else "phone-landscape.png"
    driver.save_screenshot(os.path.join(out, name))


def main():
    args = test_arguments("site", "reader", "issue", "out")
    native_exit = native_run(args.reader, args.issue, args.out)

    server = serve(args.site)
    base = f"http://127.0.0.1:{server.server_address[1]}"
    problems = []
    driver = browser(args.chromium, args.chromedriver, f"{PHONE[0]},{PHONE[1]}", phone=PHONE)
    try:
        query = urllib.parse.urlencode({"det": 1, "interactive": 1, "seed": SEED,
                                        "maxFrames": MAX_FRAMES})
        driver.get(f"{base}/index.html?{query}")
        for n, (action, _) in enumerate(STEPS, start=1):
            wait_for_input(driver, n)
            if driver.execute_script("return window.vornixResult || null") is not None:
                problems.append(f"the run ended before step {n}")
                break
            perform(driver, action)
        result = wait_for_result(driver)
        if result.get("exitCode") != native_exit:
            problems.append(f"exit code: page {result.get('exitCode')}, native {native_exit}")
        for n in range(1, len(STEPS) + 1):
            compare_shot(f"idle{n}", os.path.join(args.out, f"native-idle{n}"),
                         result["shots"].get(f"idle{n}"), problems)
        compare_shot("at exit", os.path.join(args.out, "native-exit"),
                     result["shots"].get("exit"), problems)
        if open(os.path.join(args.out, "native-opl.txt")).read() != result.get("oplLog"):
            problems.append("the register logs differ")

        # The page as a phone user opens it, upright and then on its side.
        driver.get(f"{base}/index.html?nosound=1")
        WebDriverWait(driver, 120, poll_frequency=0.25).until(
            lambda d: d.execute_script("return Module.vornixFramesShown || 0") >= 1300)
        check_key_bar(driver, problems)
        phone_layout(driver, args.out, problems, upright=True)
        driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": PHONE[1], "height": PHONE[0], "deviceScaleFactor": PHONE[2], "mobile": True,
            "screenOrientation": {"type": "landscapePrimary", "angle": 90}})
        driver.execute_script("return new Promise((done) => requestAnimationFrame(done))")
        phone_layout(driver, args.out, problems, upright=False)
    finally:
        driver.quit()
        server.shutdown()

    return report("touch", problems,
                  f"a reading by touch alone ({len(STEPS)} gestures) equals the keyboard reading, "
          f"{len(STEPS) + 1} screens, the register log and the exit code; the key bar and the "
          "phone layout upright and on its side are right")


if __name__ == "__main__":
    sys.exit(main())
