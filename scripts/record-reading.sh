#!/usr/bin/env bash
# Records a reading of the bundled issue as a video: the intro, then every entry of the
# contents menu page by page (the hidden page before the last entry), a few seconds a page.
#
#   scripts/record-reading.sh [OUT.webm|OUT.mp4] [HOST OPTIONS...]
#
# Default OUT: reading.webm. PAGE_SECONDS (default 4) is how long each page stands,
# MENU_SECONDS (default 1) how long the highlight rests on each entry. Further host options
# go to the reader, e.g. --video-size=1280x960 (sharp 4:3 pixels instead of the default
# 640x400 with 5:6 pixels that the player scales). Ctrl+C ends the recording with a playable
# file of what was recorded so far.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:-reading.webm}"
shift || true
issue="$top/issue"
page_seconds="${PAGE_SECONDS:-4}"
menu_seconds="${MENU_SECONDS:-1}"
lines_per_page=16
retrace_hz=70.086

"$top/scripts/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target vornixsys >/dev/null

frames() { awk -v s="$1" -v hz="$retrace_hz" 'BEGIN { printf "%d", s * hz + 0.5 }'; }
page_wait="wait:$(frames "$page_seconds")"
menu_wait="wait:$(frames "$menu_seconds")"

# The pages of the article whose key starts like $1 (the reader keeps 8 characters of a key).
pages_of() {
  local want="${1//|/}"
  want="${want:0:8}"
  for f in "$issue"/articles/*.txt; do
    local key
    key="$(sed -n 's/^key: *//p' "$f" | head -1)"
    if [ "${key:0:8}" = "$want" ]; then
      # Content lines follow the header's empty line.
      awk -v per="$lines_per_page" 'body { n++ } /^$/ && !body { body = 1 }
        END { p = int((n + per - 1) / per); print (p < 1 ? 1 : p) }' "$f"
      return
    fi
  done
  echo 1
}

# Reads one article: its pages, each standing for a while, then back to the menu.
read_article() {
  local pages="$1"
  local script=""
  for ((p = 1; p < pages; p++)); do script+="$page_wait PgDn "; done
  script+="$page_wait Esc "
  printf '%s' "$script"
}

mapfile -t keys < <(awk '$1 == "article" { print $3 }' "$issue/contents.txt")
hidden_key="$(sed -n 's/^key: *//p' "$issue"/articles/*.txt | grep '_xxx$' | head -1 || true)"

script=""
last=$((${#keys[@]} - 1))
for i in "${!keys[@]}"; do
  if [ "$i" -eq "$last" ] && [ -n "$hidden_key" ]; then
    # The menu comes back from the hidden page at its first entry: End goes to the last.
    script+="$menu_wait Tab $(read_article "$(pages_of "$hidden_key")")$menu_wait End "
  fi
  script+="$menu_wait Enter $(read_article "$(pages_of "${keys[$i]}")")"
  if [ "$i" -lt "$last" ]; then
    script+="$menu_wait Down "
  fi
done

exec "$top/build/vornixsys" --headless --data-dir="$issue" --seed=1 --video="$out" \
  --keys="$script" "$@"
