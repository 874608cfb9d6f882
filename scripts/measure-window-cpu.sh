#!/bin/bash
# Measures what the window host costs while it waits in the menu with the music on: CPU of
# each thread of vornixsys, in % of one core, over a fixed interval, through a real audio
# server (a PulseAudio null sink) under a virtual X display.
#
# usage: scripts/measure-window-cpu.sh [BUILD [ISSUE [SECONDS [WARMUP]]]] [-- READER OPTIONS]
#   BUILD    the build folder holding vornixsys (default: build)
#   ISSUE    the issue's data folder (default: issue)
#   SECONDS  how long to measure (default: 40)
#   WARMUP   seconds before measuring, for the intro to reach the menu (default: 22)
#   options after -- go to vornixsys (e.g. -- nosound to compare without the music)
#
# Needs (installs nothing): Xvfb, pulseaudio with module-null-sink (Debian's pulseaudio and
# pulseaudio-utils) and an SDL2 built with its PulseAudio driver. Runs its own X display and
# its own sound server in a temporary folder and stops both at the end; the figures are from
# /proc/PID/task/*/stat (utime + stime), so the machine's other load does not enter them,
# but a busy machine still delays the threads' wake-ups.
set -euo pipefail

build=build
issue=issue
seconds=40
warmup=22
positional=()
extra=()
while [ $# -gt 0 ]; do
    if [ "$1" = "--" ]; then
        shift
        extra=("$@")
        break
    fi
    positional+=("$1")
    shift
done
[ ${#positional[@]} -ge 1 ] && build=${positional[0]}
[ ${#positional[@]} -ge 2 ] && issue=${positional[1]}
[ ${#positional[@]} -ge 3 ] && seconds=${positional[2]}
[ ${#positional[@]} -ge 4 ] && warmup=${positional[3]}

reader=$build/vornixsys
for tool in Xvfb pulseaudio pactl; do
    command -v $tool > /dev/null || { echo "measure-window-cpu: $tool is missing" >&2; exit 2; }
done
[ -x "$reader" ] || { echo "measure-window-cpu: no $reader" >&2; exit 2; }
[ -d "$issue" ] || { echo "measure-window-cpu: no issue folder $issue" >&2; exit 2; }

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2> /dev/null || true
    done
    wait 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody uses.
display=90
while [ -e /tmp/.X11-unix/X$display ] || [ -e /tmp/.X$display-lock ]; do
    display=$((display + 1))
done
Xvfb :$display -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
pids+=($!)

# A sound server of its own: no configuration files, a null sink as the default output.
export XDG_RUNTIME_DIR=$work/run HOME=$work
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    --system=no -L "module-native-protocol-unix socket=$work/native auth-anonymous=1" \
    -L "module-null-sink sink_name=measure" -L "module-always-sink" \
    > "$work/pulse.log" 2>&1 &
pids+=($!)
export PULSE_SERVER=unix:$work/native
for _ in $(seq 50); do
    pactl info > /dev/null 2>&1 && [ -e /tmp/.X11-unix/X$display ] && break
    sleep 0.1
done
pactl info > /dev/null 2>&1 || { echo "measure-window-cpu: the sound server did not start" >&2; cat "$work/pulse.log" >&2; exit 1; }
pactl set-default-sink measure

DISPLAY=:$display SDL_AUDIODRIVER=pulseaudio "$reader" --data-dir="$issue" "${extra[@]}" \
    > "$work/reader.log" 2>&1 &
reader_pid=$!
pids+=($reader_pid)
sleep "$warmup"
kill -0 $reader_pid 2> /dev/null || { echo "measure-window-cpu: vornixsys ended early" >&2; cat "$work/reader.log" >&2; exit 1; }

# utime + stime of every thread, in clock ticks, and its context switches (each sleep the
# thread wakes from, and each time it was put aside): "TID NAME TICKS SWITCHES" lines.
snapshot() {
    for stat in /proc/$reader_pid/task/*/stat; do
        # The name is in parentheses and may hold spaces; the fields after it are counted.
        line=$(cat "$stat" 2> /dev/null) || continue
        tid=${line%% *}
        name=${line#*(}
        name=${name%)*}
        rest=${line##*) }
        switches=$(awk '/ctxt_switches/ { n += $2 } END { print n + 0 }' \
            "${stat%/stat}/status" 2> /dev/null) || switches=0
        set -- $rest
        echo "$tid ${name// /_} $((${12} + ${13})) $switches"
    done
}
hz=$(getconf CLK_TCK)
snapshot > "$work/before"
start=$(date +%s.%N)
sleep "$seconds"
snapshot > "$work/after"
end=$(date +%s.%N)
kill -0 $reader_pid 2> /dev/null || { echo "measure-window-cpu: vornixsys ended during the measurement" >&2; exit 1; }

# Which audio driver SDL took is not printed by the reader; the server's clients say it.
clients=$(pactl list short clients | wc -l)
echo "vornixsys ${extra[*]:-} in the menu, $(awk -v s="$start" -v e="$end" 'BEGIN{printf "%.1f", e-s}') s, sound server clients: $clients"
join <(sort "$work/before") <(sort "$work/after") | awk -v hz="$hz" -v s="$start" -v e="$end" '
    { used = ($6 - $3) / hz; pct = 100 * used / (e - s); total += pct;
      wakes = ($7 - $4) / (e - s); allWakes += wakes;
      printf "  thread %-8s %-16s %6.2f %%  %7.1f switches/s\n", $1, $2, pct, wakes }
    END { printf "  all threads               %6.2f %% of a core  %7.1f switches/s\n", total, allWakes }'
