#!/usr/bin/env bash
# Installs what is missing, builds the reader and the editor's tool (build/vornixsys,
# build/vornix), and runs the reader on the bundled sample issue.
# Arguments go to the reader (host options first, e.g. --fullscreen, then nosound).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target vornixsys vornix
exec "$top/build/vornixsys" --data-dir="$top/issue" "$@"
