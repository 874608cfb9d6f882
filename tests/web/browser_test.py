#!/usr/bin/env python3
"""The reader in headless Chromium against the native headless host, run for run.

Serves the web build's site on 127.0.0.1, runs the same key script, seed and shots through the
native headless host and through the page's deterministic mode, and requires the screens to be
equal index for index (and their palettes entry for entry), the text screens character for
character, the register logs line for line and the exit codes alike. Then it loads the page as a
reader would and saves a screenshot of it to look at.

    browser_test.py --site build-web/site --reader build/vornixsys --issue issue --out DIR
"""

import base64
import json
import os
import shutil
import struct
import subprocess
import sys
import time
import urllib.parse
import zlib

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from web_support import browser, report, serve, test_arguments

# One reading: the intro, the menu with an entry highlighted, an article page with stars, the
# page after a dissolve, the hidden page, the last article, and the text screen at the end.
KEYS = "wait:60 Down Down wait:60 Enter wait:100 Space wait:100 Esc wait:30 Tab wait:100 Esc " \
       "End Enter wait:60 Esc"
SEED = 5
SHOT_FRAMES = [600, 1250, 1400, 1500, 1800, 2400]
MAX_FRAMES = 20000


# The page's key translation: (DOM code, DOM key, ctrl, alt, shift) and the BIOS word the
# emulated keyboard gets (character | scan code << 8), the window's words for the same keys;
# BREAK for a break, NOTHING for a key that gives none.
BREAK, NOTHING = -1, -2
KEY_CASES = [
    ("a", ("KeyA", "a", 0, 0, 0), 0x1E61),
    ("capital A", ("KeyA", "A", 0, 0, 1), 0x1E41),
    ("a German ä", ("Quote", "ä", 0, 0, 0), 0x2884),
    ("a capital Ü", ("BracketLeft", "Ü", 0, 0, 1), 0x1A9A),
    ("ß", ("Minus", "ß", 0, 0, 0), 0x0CE1),
    ("AltGr+Q types @", ("KeyQ", "@", 1, 1, 0), 0x1040),
    ("Space", ("Space", " ", 0, 0, 0), 0x3920),
    ("Enter", ("Enter", "Enter", 0, 0, 0), 0x1C0D),
    ("Escape", ("Escape", "Escape", 0, 0, 0), 0x011B),
    ("Tab", ("Tab", "Tab", 0, 0, 0), 0x0F09),
    ("Backspace", ("Backspace", "Backspace", 0, 0, 0), 0x0E08),
    ("Down", ("ArrowDown", "ArrowDown", 0, 0, 0), 0x5000),
    ("Page Down", ("PageDown", "PageDown", 0, 0, 0), 0x5100),
    ("Home", ("Home", "Home", 0, 0, 0), 0x4700),
    ("keypad 8 with Num Lock", ("Numpad8", "8", 0, 0, 0), 0x4838),
    ("keypad 8 without Num Lock", ("Numpad8", "ArrowUp", 0, 0, 0), 0x4800),
    ("F1", ("F1", "F1", 0, 0, 0), 0x3B00),
    ("Ctrl+Pause", ("Pause", "Pause", 1, 0, 0), BREAK),
    ("Shift alone", ("ShiftLeft", "Shift", 0, 0, 1), NOTHING),
    ("a character outside code page 437", ("KeyE", "€", 1, 1, 0), NOTHING),
]


# The page with sound: the address's query and the sound output it must use.
AUDIO_CASES = [
    ("autostart=1", "worklet"),
    ("autostart=1&audio=script", "script-processor"),
]


def read_indexed_png(path):
    """The pixel indices and the 8-bit palette of an 8-bit indexed, non-interlaced PNG."""
    data = open(path, "rb").read()
    pos, idat, palette = 8, b"", b""
    width = height = 0
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour != 3:
                raise ValueError(f"{path}: not an 8-bit indexed PNG")
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    pixels = bytearray()
    previous = bytearray(width)
    at = 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + width])
        at += 1 + width
        for x in range(width):
            left = line[x - 1] if x else 0
            up = previous[x]
            corner = previous[x - 1] if x else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        pixels += line
        previous = line
    return width, height, bytes(pixels), palette


def dac6_to_8(value):
    value &= 0x3F
    return (value << 2) | (value >> 4)


def native_run(reader, issue, out):
    command = [reader, "--headless", f"--data-dir={issue}", f"--seed={SEED}",
               f"--keys={KEYS}", f"--max-frames={MAX_FRAMES}",
               f"--opl-log={os.path.join(out, 'native-opl.txt')}",
               f"--shot-at-exit={os.path.join(out, 'native-exit.png')}"]
    command += [f"--shot={f}:{os.path.join(out, f'native-{f}.png')}" for f in SHOT_FRAMES]
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return done.returncode


def deterministic_url(base):
    query = urllib.parse.urlencode({
        "det": 1, "seed": SEED, "keys": KEYS, "maxFrames": MAX_FRAMES,
        "shots": ",".join(str(f) for f in SHOT_FRAMES)})
    return f"{base}/index.html?{query}"


def wait_for_result(driver):
    return WebDriverWait(driver, 600, poll_frequency=0.25).until(
        lambda d: d.execute_script("return window.vornixResult || null"))


def compare_run(result, native_exit, out, problems, what):
    """The page's run against the native run whose files are in `out`."""
    before = len(problems)
    if result.get("exitCode") != native_exit:
        problems.append(f"exit code: page {result.get('exitCode')}, native {native_exit}")
    for frame in SHOT_FRAMES:
        compare_shot(f"frame {frame}", os.path.join(out, f"native-{frame}"),
                     result["shots"].get(str(frame)), problems)
    compare_shot("at exit", os.path.join(out, "native-exit"), result["shots"].get("exit"),
                 problems)
    native_log = open(os.path.join(out, "native-opl.txt")).read()
    with open(os.path.join(out, "page-opl.txt"), "w") as f:
        f.write(result.get("oplLog", ""))
    if native_log != result.get("oplLog"):
        problems.append("the register logs differ (native-opl.txt, page-opl.txt)")
    problems[before:] = [f"{what}: {p}" for p in problems[before:]]


def other_issue(issue, folder):
    """Another issue made from the bundled one: its menu background shown as the intro too."""
    os.makedirs(folder, exist_ok=True)
    for name in ("vx1_bgfx.dat", "vx1_data.dat", "vx1_mmsx.dat"):
        shutil.copyfile(os.path.join(issue, name), os.path.join(folder, name))
    shutil.copyfile(os.path.join(issue, "vx1_bgfx.dat"), os.path.join(folder, "vx1_mgfx.dat"))
    return [os.path.abspath(os.path.join(folder, name))
            for name in ("vx1_mgfx.dat", "vx1_bgfx.dat", "vx1_data.dat", "vx1_mmsx.dat")]


def compare_shot(name, native_base, shot, problems):
    if shot is None:
        problems.append(f"{name}: the page took no shot")
        return
    if shot["mode"] == "text":
        path = native_base + ".txt"
        if not os.path.exists(path):
            problems.append(f"{name}: the page shows the text screen, the native host does not")
            return
        native = open(path, encoding="utf-8").read()
        if native != shot["text"]:
            problems.append(f"{name}: the text screens differ")
        return
    path = native_base + ".png"
    if not os.path.exists(path):
        problems.append(f"{name}: the page shows the graphics screen, the native host does not")
        return
    width, height, pixels, palette = read_indexed_png(path)
    indices = base64.b64decode(shot["indices"])[:width * height]
    dac = base64.b64decode(shot["dac"])
    if indices != pixels:
        first = next(i for i in range(len(pixels)) if i >= len(indices) or indices[i] != pixels[i])
        problems.append(f"{name}: pixel indices differ, first at x {first % width}, y {first // width}")
    page_palette = bytes(dac6_to_8(v) for v in dac)
    if page_palette[:len(palette)] != palette:
        problems.append(f"{name}: the palettes differ")


def main():
    args = test_arguments("site", "reader", "issue", "out")

    native_exit = native_run(args.reader, args.issue, args.out)
    other_out = os.path.join(args.out, "opened")
    other_files = other_issue(args.issue, os.path.join(other_out, "issue"))
    other_exit = native_run(args.reader, os.path.join(other_out, "issue"), other_out)
    server = serve(args.site)
    base = f"http://127.0.0.1:{server.server_address[1]}"
    driver = browser(args.chromium, args.chromedriver, "1024,800")
    problems = []
    try:
        started = time.monotonic()
        driver.get(deterministic_url(base))
        result = wait_for_result(driver)
        print(f"browser: the deterministic reading took {time.monotonic() - started:.1f} s")
        compare_run(result, native_exit, args.out, problems, "the bundled issue")

        # Another issue from the disk, through the page's file picker: the same reading runs on
        # it and must equal the native reader's on that folder.
        driver.execute_script("window.vornixResult = null")
        driver.find_element(By.ID, "files").send_keys("\n".join(other_files))
        compare_run(wait_for_result(driver), other_exit, other_out, problems, "an opened issue")

        for what, event, expected in KEY_CASES:
            got = driver.execute_script(
                "return Module.ccall('vornix_web_key_word', 'number', "
                "['string', 'string', 'number', 'number', 'number'], arguments[0])", list(event))
            if got != expected:
                problems.append(f"key {what}: word {got:#06x}, not {expected:#06x}")

        # The page as a reader opens it, with the music (the browser lets it start without a
        # gesture here): the sound output's requests come, through the audio worklet (the page
        # on 127.0.0.1 is a secure context) or with ?audio=script the script processor, and
        # the intro is on the screen.
        for query, path in AUDIO_CASES:
            driver.get(f"{base}/index.html?{query}")
            WebDriverWait(driver, 120, poll_frequency=0.25).until(
                lambda d: d.execute_script("return Module.vornixFramesShown || 0") >= 600)
            used, requests, consumed = driver.execute_script(
                "return [Module.vornixAudioPath || null, Module.vornixAudioRequests || 0, "
                "Module.vornixAudioConsumed || 0]")
            if used != path:
                problems.append(f"?{query}: the sound went through {used}, not {path}")
            if requests == 0:
                problems.append(f"?{query}: the page played no sound: Web Audio asked for no samples")
            if path == "worklet" and consumed == 0:
                problems.append(f"?{query}: the worklet played none of the samples it was sent")
            if path == "worklet":
                driver.save_screenshot(os.path.join(args.out, "page.png"))
    finally:
        driver.quit()
        server.shutdown()

    return report("browser", problems,
                  f"for the bundled issue and an opened one, {len(SHOT_FRAMES) + 1} screens each, "
          "the register log and the exit code equal the native reader's; the page's keys give "
          "the window's words; the music plays through the audio worklet, and with ?audio=script "
          "through the script processor")


if __name__ == "__main__":
    sys.exit(main())
