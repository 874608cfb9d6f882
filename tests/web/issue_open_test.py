#!/usr/bin/env python3
"""Issues as readers bring them to the page, in headless Chromium: a zip as an archive keeps it
(a folder of DOS names, the DOS program and FILE_ID.DIZ beside, its own contents.txt with
changed titles) through the file input and dropped on the page, a folder of DOS names through
the folder input, each read as the native reader reads the same zip or folder, screen for
screen; and an issue whose intro picture is cut short, whose end the page shows as the text
screen of what the program printed, with the reason in words.

    issue_open_test.py --site build-web/site --reader build/vornixsys --issue issue --out DIR
"""

import base64
import os
import shutil
import subprocess
import sys
import zipfile

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

import browser_test
from web_support import browser, report, serve, test_arguments

ISSUE_FILES = ["vx1_mgfx.dat", "vx1_bgfx.dat", "vx1_data.dat", "vx1_mmsx.dat"]


def changed_contents(issue):
    text = open(os.path.join(issue, "contents.txt"), encoding="utf-8").read()
    return text.replace("das übliche..", "ganz neu..").replace("vx1d_edi editorial",
                                                                 "vx1d_edi vorwort")


def archive_zip(issue, path):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("FILE_ID.DIZ", "VORNIX Sys #1\r\n")
        z.writestr("VORNIX1/VORNIX.EXE", b"MZ\x90")
        for name in ISSUE_FILES:
            z.write(os.path.join(issue, name), "VORNIX1/" + name.upper())
        z.writestr("VORNIX1/CONTENTS.TXT", changed_contents(issue).encode("utf-8"))


def dos_folder(issue, folder):
    os.makedirs(folder, exist_ok=True)
    for name in ISSUE_FILES:
        shutil.copyfile(os.path.join(issue, name), os.path.join(folder, name.upper()))
    with open(os.path.join(folder, "Contents.Txt"), "w", encoding="utf-8") as f:
        f.write(changed_contents(issue))


def cut_picture(issue, folder):
    os.makedirs(folder, exist_ok=True)
    for name in ISSUE_FILES:
        shutil.copyfile(os.path.join(issue, name), os.path.join(folder, name))
    with open(os.path.join(folder, "vx1_mgfx.dat"), "r+b") as f:
        f.truncate(800)
    return [os.path.abspath(os.path.join(folder, n)) for n in ISSUE_FILES]


def traced_titles(reader, data):
    """The menu's titles the native reader writes for `data` (a folder or a zip)."""
    done = subprocess.run([reader, "--headless", f"--data-dir={data}", "--keys=wait:1",
                           "--max-frames=1300", "--trace=/dev/stdout", "--", "nosound"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return done.stdout


def drop_file(driver, path):
    data = base64.b64encode(open(path, "rb").read()).decode()
    driver.execute_script("""
        const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
        const transfer = new DataTransfer();
        transfer.items.add(new File([bytes], arguments[1], {type: "application/zip"}));
        document.body.dispatchEvent(new DragEvent("dragover", {dataTransfer: transfer, bubbles: true, cancelable: true}));
        document.body.dispatchEvent(new DragEvent("drop", {dataTransfer: transfer, bubbles: true, cancelable: true}));
    """, data, os.path.basename(path))


def main():
    args = test_arguments("site", "reader", "issue", "out")
    problems = []

    zip_path = os.path.abspath(os.path.join(args.out, "VORNIX1.ZIP"))
    archive_zip(args.issue, zip_path)
    folder = os.path.abspath(os.path.join(args.out, "dos", "VORNIX1"))
    dos_folder(args.issue, folder)
    for what, data in (("the zip", zip_path), ("the folder", folder)):
        titles = traced_titles(args.reader, data)
        if '"ganz neu.."' not in titles or "(VORWORT)" not in titles:
            problems.append(f"the native reader does not show {what}'s own contents")
    runs = {}
    for what, data in (("zip", zip_path), ("folder", folder)):
        out = os.path.join(args.out, what)
        os.makedirs(out, exist_ok=True)
        runs[what] = (out, browser_test.native_run(args.reader, data, out))
    cut_files = cut_picture(args.issue, os.path.join(args.out, "cut"))

    server = serve(args.site)
    base = f"http://127.0.0.1:{server.server_address[1]}"
    driver = browser(args.chromium, args.chromedriver, "1024,800")
    try:
        driver.get(browser_test.deterministic_url(base))
        browser_test.wait_for_result(driver)  # the bundled issue's run, as the browser test has it
        opened = [
            ("a zip through the file input", "zip",
             lambda: driver.find_element(By.ID, "files").send_keys(zip_path)),
            ("a zip dropped on the page", "zip", lambda: drop_file(driver, zip_path)),
            ("a folder of DOS names through the folder input", "folder",
             lambda: driver.find_element(By.ID, "folder").send_keys(folder)),
        ]
        for what, run, open_it in opened:
            driver.execute_script("window.vornixResult = null")
            open_it()
            out, native_exit = runs[run]
            browser_test.compare_run(browser_test.wait_for_result(driver), native_exit, out,
                                     problems, what)

        # A picture cut short: the page shows what was printed, and why it ended.
        driver.get(f"{base}/index.html?nosound=1")
        WebDriverWait(driver, 60).until(lambda d: d.execute_script("return !!Module.calledRun"))
        driver.find_element(By.ID, "files").send_keys("\n".join(cut_files))
        WebDriverWait(driver, 120, poll_frequency=0.25).until(
            lambda d: "Exit-Code 100" in d.find_element(By.ID, "status").text)
        status = driver.find_element(By.ID, "status").text
        if "Lesefehler" not in status:
            problems.append(f"the cut picture's end is not told in words: {status!r}")
        size = driver.execute_script(
            "const c = document.getElementById('screen'); return [c.width, c.height];")
        if size != [640, 400]:
            problems.append(f"after the cut picture the canvas is {size}, not the text screen")
        driver.save_screenshot(os.path.join(args.out, "cut-picture.png"))
    finally:
        driver.quit()
        server.shutdown()

    return report("issue open", problems,
                  "a zip (file input and drop) and a folder of DOS names with their own "
          "contents read in the page as natively; a cut picture's end shown and told")


if __name__ == "__main__":
    sys.exit(main())
