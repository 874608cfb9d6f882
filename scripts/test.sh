#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors, and runs every test: once in a
# normal build and once under AddressSanitizer and UndefinedBehaviorSanitizer; in between, the
# browser build's page in headless Chromium against the native reader, and the fuzz targets
# (clang, build-fuzz) over their seed corpus once.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh" --web --browser
jobs="$(nproc)"

cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNIX_WERROR=ON
cmake --build "$top/build" -j"$jobs"
ctest --test-dir "$top/build" --output-on-failure -j"$jobs"

# The browser build, its sound ring under Node, and the page in headless Chromium against the
# native reader.
"$top/scripts/build-web.sh"
node "$top/tests/web/audio_ring_test.js" "$top/src/host/web/audio-worklet.js"
node "$top/tests/web/issue_files_test.js"
/usr/bin/python3 "$top/tests/web/browser_test.py" --site "$top/build-web/site" \
  --reader "$top/build/vornixsys" --issue "$top/issue" --out "$top/build-web/browser-test"
# Issues as readers bring them to the page: a zip, dropped or picked, a folder of DOS names,
# a picture cut short.
/usr/bin/python3 "$top/tests/web/issue_open_test.py" --site "$top/build-web/site" \
  --reader "$top/build/vornixsys" --issue "$top/issue" --out "$top/build-web/issue-open-test"
# A reading by touch alone on a phone's screen, against the keyboard reading of the same path.
/usr/bin/python3 "$top/tests/web/touch_test.py" --site "$top/build-web/site" \
  --reader "$top/build/vornixsys" --issue "$top/issue" --out "$top/build-web/touch-test"
# The site installed and offline: its service worker's cache, the reader with the server gone.
/usr/bin/python3 "$top/tests/web/offline_test.py" --site "$top/build-web/site" \
  --vornix "$top/build/vornix" --out "$top/build-web/offline-test"
# The exported web edition, with the browser reader beside it, as a visitor opens it.
/usr/bin/python3 "$top/tests/web/export_browser_test.py" --vornix "$top/build/vornix" \
  --reader-site "$top/build-web/site" --issue "$top/issue" --out "$top/build-web/export-test"

# Each fuzz target over its seed corpus only (seconds); scripts/fuzz.sh TARGET SECONDS fuzzes.
VORNIX_WERROR=ON "$top/scripts/fuzz.sh" --corpus all

cmake -S "$top" -B "$top/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DVORNIX_SANITIZE=ON -DVORNIX_WERROR=ON \
      -DVORNIX_BENCHMARKS=OFF
cmake --build "$top/build-sanitize" -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$top/build-sanitize" --output-on-failure -j"$jobs"
