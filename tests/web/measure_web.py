#!/usr/bin/env python3
"""Figures of the browser build, for the notes (a measurement, not a test; it asserts nothing):
the site's size (each file and gzipped); the browser's CPU while the reader waits in the
contents menu, side by side with a bare page that converts and draws the same 320x200 frames
70 times a second (bare-canvas.html, served beside the site), each the whole browser process
tree's CPU over the same seconds, in rounds, the median given; the same with the browser's CPU
throttled through the DevTools protocol; and the time from loading the page to the banner, as
it is and throttled.

    measure_web.py --site build-web/site [--rounds 5] [--seconds 10] [--throttle 4] [--profile]

--profile measures instead, for the reader page in the menu and for the bare page, each alone
(throttled by --profile-rate): the calls a second to setTimeout, putImageData, getContext and
the ImageData and Uint8ClampedArray constructors, the CPU by process and by thread, and the
page's main thread by function (the DevTools protocol's sampling profiler; a build linked with
--profiling-funcs names the wasm's functions). Under throttling the renderer's main thread
shows busy for most of the time whatever the page does (the throttling's own cost), so there
the share of its time in tasks compares the pages better.
"""

import argparse
import collections
import gzip
import os
import re
import statistics
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

from web_support import serve

HERE = os.path.dirname(os.path.abspath(__file__))
BARE_PAGE = "bare-canvas.html"
# The banner pause, the black pause, the intro and its pause: the menu by 16 s; 18 s to be sure.
MENU_FRAME = 18 * 70
RETRACE_HZ = 70.086

# Counts, from the page's start, the calls that cost a frame its time (for --profile).
COUNTERS = """
(() => {
  const counts = window.vornixCounts = {setTimeout: 0, putImageData: 0, getContext: 0,
                                        ImageData: 0, Uint8ClampedArray: 0};
  const wrap = (owner, name) => {
    const original = owner[name];
    owner[name] = function (...args) { counts[name]++; return original.apply(this, args); };
  };
  wrap(window, "setTimeout");
  wrap(CanvasRenderingContext2D.prototype, "putImageData");
  wrap(HTMLCanvasElement.prototype, "getContext");
  for (const name of ["ImageData", "Uint8ClampedArray"]) {
    window[name] = new Proxy(window[name], {
      construct(target, args) { counts[name]++; return Reflect.construct(target, args); }});
  }
})();
"""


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


def process_tree(root):
    """The pids of `root` and every process below it."""
    children = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(pid))
    pids, todo = [], [root]
    while todo:
        pid = todo.pop()
        pids.append(pid)
        todo += children.get(pid, [])
    return pids


def process_kind(pid):
    """The browser's name for a process (its --type, the utility's service), "browser" for the
    browser process itself. Chromium rewrites its command line, so it is searched as text."""
    try:
        text = open(f"/proc/{pid}/cmdline", "rb").read().replace(b"\0", b" ").decode()
    except OSError:
        return "gone"
    kind = re.search(r"--type=(\S+)", text)
    if kind is None:
        return "browser" if "chrom" in text and "driver" not in text else "chromedriver"
    service = re.search(r"--utility-sub-type=\S*?(\w+)(?:\s|$)", text)
    return kind.group(1) + (" " + service.group(1) if kind.group(1) == "utility" and service else "")


def tree_cpu_by_thread(root):
    """CPU seconds of each thread of `root` and its processes, by process type and thread name."""
    by_thread = collections.Counter()
    for pid in process_tree(root):
        kind = process_kind(pid)
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                text = open(f"/proc/{pid}/task/{tid}/stat").read()
            except OSError:
                continue
            name = text[text.index("(") + 1:text.rindex(")")]
            fields = text.rsplit(")", 1)[1].split()
            by_thread[f"{kind}: {name}"] += (int(fields[11]) + int(fields[12])) / os.sysconf(
                "SC_CLK_TCK")
    return by_thread


def tree_cpu_by_kind(root):
    """User and system CPU seconds of `root` and every process below it, by process type."""
    by_kind = collections.Counter()
    for pid in process_tree(root):
        try:
            fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        by_kind[process_kind(pid)] += (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    return by_kind


def start_browser(args, counters=False):
    options = Options()
    options.binary_location = args.chromium
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                 "--window-size=1024,800"):
        options.add_argument(flag)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(args.chromedriver)
    driver = webdriver.Chrome(service=service, options=options)
    if counters:
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": COUNTERS})
    return driver, service.process.pid


def throttle(driver, rate):
    driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": rate})


def frames_shown(driver):
    return driver.execute_script(
        "return window.Module ? [Module.vornixFramesShown || 0, Module.vornixRetracesShown || 0]"
        " : [0, 0]")


def task_seconds(driver):
    """The seconds the page's main thread has spent in tasks (the DevTools protocol's count)."""
    metrics = driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
    return next(m["value"] for m in metrics if m["name"] == "TaskDuration")


def measure_rounds(pages, rounds, seconds):
    """CPU % of one core of each browser over the same `seconds`, `rounds` times, and the share
    of them its page's main thread spent in tasks; the reader's retraces reached and shown a
    second."""
    cpu = {name: [] for name in pages}
    tasks = {name: [] for name in pages}
    reached, shown = [], []
    for driver, _ in pages.values():
        driver.execute_cdp_cmd("Performance.enable", {})
    for _ in range(rounds):
        before = {name: sum(tree_cpu_by_kind(pid).values()) for name, (_, pid) in pages.items()}
        tasks_before = {name: task_seconds(driver) for name, (driver, _) in pages.items()}
        frames_before = frames_shown(pages["reader"][0])
        start = time.monotonic()
        time.sleep(seconds)
        elapsed = time.monotonic() - start
        for name, (driver, pid) in pages.items():
            cpu[name].append(100 * (sum(tree_cpu_by_kind(pid).values()) - before[name]) / elapsed)
            tasks[name].append(100 * (task_seconds(driver) - tasks_before[name]) / elapsed)
        frames_after = frames_shown(pages["reader"][0])
        reached.append((frames_after[0] - frames_before[0]) / elapsed)
        shown.append((frames_after[1] - frames_before[1]) / elapsed)
    return cpu, tasks, reached, shown


def print_rounds(what, cpu, tasks, reached, shown):
    reader, bare = statistics.median(cpu["reader"]), statistics.median(cpu["bare"])
    print(f"{what}:")
    for name in ("reader", "bare"):
        rounds = ", ".join(f"{c:.1f}" for c in cpu[name])
        print(f"  {name:6} median {statistics.median(cpu[name]):5.1f} % of one core ({rounds}); "
              f"its main thread in tasks {statistics.median(tasks[name]):.1f} %")
    print(f"  ratio reader / bare: {reader / bare:.2f}; of their main threads' task time "
          f"{statistics.median(tasks['reader']) / statistics.median(tasks['bare']):.2f}")
    print(f"  reader: {statistics.median(reached):.1f} retraces a second reached, "
          f"{statistics.median(shown):.1f} shown (of {RETRACE_HZ})")


def wait_for_menu(driver, limit_s=120):
    start = time.monotonic()
    while frames_shown(driver)[0] < MENU_FRAME and time.monotonic() - start < limit_s:
        time.sleep(0.5)


def time_to_banner(driver, base, rate, times):
    """Milliseconds from asking for the page (its cache cleared) to the banner on the console."""
    results = []
    for _ in range(times):
        driver.get("about:blank")
        driver.execute_cdp_cmd("Network.clearBrowserCache", {})
        throttle(driver, rate)
        driver.get_log("browser")
        asked = time.time()
        driver.get(f"{base}/index.html?nosound=1")
        banner = None
        while banner is None and time.time() - asked < 120:
            for entry in driver.get_log("browser"):
                if "VORNIX Sys v" in entry["message"]:
                    banner = entry["timestamp"] / 1000.0
            time.sleep(0.01)
        if banner is not None:
            results.append(1000 * (banner - asked))
    throttle(driver, 1)
    return results


def profile(args, url, what, reader):
    """Where a page's time goes: its calls a second, CPU by process and thread, functions."""
    driver, pid = start_browser(args, counters=True)
    try:
        throttle(driver, args.profile_rate)
        driver.get(url)
        if reader:
            wait_for_menu(driver)
        else:
            time.sleep(3)
        counts_before = driver.execute_script("return Object.assign({}, window.vornixCounts)")
        frames_before = frames_shown(driver)
        cpu_before = tree_cpu_by_kind(pid)
        threads_before = tree_cpu_by_thread(pid)
        start = time.monotonic()
        time.sleep(args.seconds)
        elapsed = time.monotonic() - start
        cpu = tree_cpu_by_kind(pid) - cpu_before
        threads = tree_cpu_by_thread(pid) - threads_before
        counts = driver.execute_script("return Object.assign({}, window.vornixCounts)")
        frames = frames_shown(driver)
        print(f"profile of {what}, the CPU throttled {args.profile_rate:g}x "
              "(its calls wrapped, so a little slower):")
        if reader:
            print(f"  {(frames[0] - frames_before[0]) / elapsed:.1f} retraces a second reached, "
                  f"{(frames[1] - frames_before[1]) / elapsed:.1f} shown")
        print("  calls a second: " + ", ".join(
            f"{name} {(counts[name] - counts_before[name]) / elapsed:.1f}" for name in counts))
        print(f"  CPU, % of one core: {100 * sum(cpu.values()) / elapsed:.1f}; by process: " +
              ", ".join(f"{kind} {100 * used / elapsed:.1f}" for kind, used in cpu.most_common()
                        if used > 0))
        print("  by thread: " + ", ".join(
            f"{name} {100 * used / elapsed:.1f}" for name, used in threads.most_common(8)
            if used > 0))

        driver.execute_cdp_cmd("Profiler.enable", {})
        driver.execute_cdp_cmd("Profiler.setSamplingInterval", {"interval": 100})
        driver.execute_cdp_cmd("Profiler.start", {})
        time.sleep(args.seconds)
        result = driver.execute_cdp_cmd("Profiler.stop", {})["profile"]
        driver.execute_cdp_cmd("Profiler.disable", {})
        span_s = (result["endTime"] - result["startTime"]) / 1e6
        hits = collections.Counter()
        for node in result["nodes"]:
            frame = node["callFrame"]
            where = os.path.basename(frame.get("url", "")) or "-"
            hits[f"{frame['functionName'] or '(anonymous)'} [{where}]"] += node.get("hitCount", 0)
        total = sum(hits.values())
        print(f"  the page's main thread by function, ms a second (sampled over {span_s:.1f} s):")
        for name, n in hits.most_common(args.top):
            print(f"    {1000 * n / total:7.1f}  {name}")
    finally:
        driver.quit()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--site", required=True)
    parser.add_argument("--chromium", default="/usr/bin/chromium")
    parser.add_argument("--chromedriver", default="/usr/bin/chromedriver")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--throttle", type=float, default=4)
    parser.add_argument("--banners", type=int, default=3, help="loads to the banner, each way")
    parser.add_argument("--profile", action="store_true")
    parser.add_argument("--top", type=int, default=25, help="functions the profile lists")
    parser.add_argument("--profile-rate", type=float, default=1, help="the profile's throttling")
    args = parser.parse_args()
    print("site:")
    site_sizes(args.site)

    # The site and the bare page side by side in one folder.
    folder = tempfile.TemporaryDirectory()
    for name in os.listdir(args.site):
        os.symlink(os.path.abspath(os.path.join(args.site, name)), os.path.join(folder.name, name))
    os.symlink(os.path.join(HERE, BARE_PAGE), os.path.join(folder.name, BARE_PAGE))
    server = serve(folder.name)
    base = f"http://127.0.0.1:{server.server_address[1]}"
    try:
        if args.profile:
            profile(args, f"{base}/index.html?nosound=1", "the reader page in the menu", True)
            profile(args, f"{base}/{BARE_PAGE}", "the bare page", False)
            return
        pages = {"reader": start_browser(args), "bare": start_browser(args)}
        try:
            pages["reader"][0].get(f"{base}/index.html?nosound=1")
            pages["bare"][0].get(f"{base}/{BARE_PAGE}")
            wait_for_menu(pages["reader"][0])
            print_rounds(f"browser CPU, the reader waiting in the menu beside the bare page "
                         f"({args.rounds} x {args.seconds:.0f} s)",
                         *measure_rounds(pages, args.rounds, args.seconds))
            pages["reader"][0].save_screenshot("/tmp/vornix-menu.png")
            for driver, _ in pages.values():
                throttle(driver, args.throttle)
            print_rounds(f"the same, the CPU throttled {args.throttle:g}x",
                         *measure_rounds(pages, args.rounds, args.seconds))
            for driver, _ in pages.values():
                throttle(driver, 1)
            pages["bare"][0].quit()
            del pages["bare"]
            for rate in (1, args.throttle):
                loads = time_to_banner(pages["reader"][0], base, rate, args.banners)
                if loads:
                    print(f"load to banner, CPU throttled {rate:g}x: median "
                          f"{statistics.median(loads):.0f} ms "
                          f"({', '.join(f'{t:.0f}' for t in loads)}; the cache cleared each time)")
                else:
                    print(f"load to banner, CPU throttled {rate:g}x: no banner within 120 s")
        finally:
            for driver, _ in pages.values():
                driver.quit()
    finally:
        server.shutdown()
        folder.cleanup()


if __name__ == "__main__":
    main()
