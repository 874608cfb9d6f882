#!/usr/bin/env bash
# Builds the reader for a web browser: build-web/site/ (index.html, vornixsys.js,
# vornixsys.wasm, the bundled issue packed in vornixsys.data, the app manifest and icons, the
# service worker sw.js), a folder any static web server can serve, e.g.
# python3 -m http.server --bind 127.0.0.1 8000 -d build-web/site
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --web

# The generators, the issue's data and the toolkit (the app icons, the service worker's file
# list) come from the native build, so both builds use the same tables and files.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target fontgen contentsgen vornix issue_data

# Emscripten's optimizer finds Debian's acorn through NODE_PATH.
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S . -B build-web -DVORNIX_WEB=ON -DVORNIX_WERROR=ON -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DVORNIX_NATIVE_TOOLS="$PWD/build"
cmake --build build-web -j"$(nproc)"
echo "The site: build-web/site/"
