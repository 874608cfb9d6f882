#!/usr/bin/env bash
# Runs the libFuzzer targets of tests/fuzz, built with clang in build-fuzz.
#
#   scripts/fuzz.sh TARGET SECONDS   fuzz one target for that long
#   scripts/fuzz.sh all SECONDS      fuzz every target that long, side by side (one core each)
#   scripts/fuzz.sh --corpus [TARGET|all]
#                                    run each seed of the corpus once, no fuzzing (CI)
#
# Targets: gif_loader article_store music_module module_text. Long runs keep what they find
# in build-fuzz/fuzz-work/TARGET (the corpus grows there, the committed seeds stay as they
# are); a crash, a leak or a hang writes its input to build-fuzz/fuzz-work/TARGET-findings/
# and the run exits non-zero. The last lines of each log hold the executions per second
# (exec/s) and the coverage (cov: edges, ft: features).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build-fuzz"
fuzzdir="$top/tests/fuzz"
targets=(gif_loader article_store music_module module_text opl_capture)

usage() {
    sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
}

build_targets() {
    if ! command -v clang++ >/dev/null 2>&1; then
        "$top/scripts/install-deps.sh"
    fi
    cmake -S "$top" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
          -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNIX_FUZZ=ON -DVORNIX_TESTS=OFF \
          -DVORNIX_BENCHMARKS=OFF -DVORNIX_WERROR="${VORNIX_WERROR:-OFF}" >/dev/null
    cmake --build "$build" --target fuzz_targets -j"$(nproc)"
}

pick() {
    if [ "$1" = all ]; then
        echo "${targets[@]}"
        return
    fi
    for t in "${targets[@]}"; do
        if [ "$t" = "$1" ]; then
            echo "$t"
            return
        fi
    done
    echo "fuzz.sh: no target '$1' (targets: ${targets[*]} or all)" >&2
    exit 2
}

# Each seed once. A finding fails the run.
run_corpus() {
    local t="$1"
    local seeds=("$fuzzdir/corpus/$t"/*)
    echo "== $t: ${#seeds[@]} seeds"
    ASAN_OPTIONS=detect_leaks=1 "$build/tests/fuzz/fuzz_$t" -timeout=30 "${seeds[@]}" \
        >"$build/fuzz-$t-corpus.log" 2>&1 || {
        tail -n 60 "$build/fuzz-$t-corpus.log"
        echo "fuzz.sh: $t failed on its corpus" >&2
        return 1
    }
    echo "   $(grep -c '^Executed ' "$build/fuzz-$t-corpus.log") seeds run, no finding"
}

run_fuzz() {
    local t="$1" seconds="$2"
    local work="$build/fuzz-work/$t" findings="$build/fuzz-work/$t-findings"
    mkdir -p "$work" "$findings"
    local dict=()
    if [ -f "$fuzzdir/$t.dict" ]; then
        dict=(-dict="$fuzzdir/$t.dict")
    fi
    "$build/tests/fuzz/fuzz_$t" "$work" "$fuzzdir/corpus/$t" "${dict[@]}" \
        -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$findings/" \
        >"$build/fuzz-$t.log" 2>&1
}

[ $# -ge 1 ] || usage
if [ "$1" = --corpus ]; then
    build_targets
    status=0
    for t in $(pick "${2:-all}"); do
        run_corpus "$t" || status=1
    done
    exit $status
fi
[ $# -eq 2 ] || usage
case "$2" in
    '' | *[!0-9]*) usage ;;
esac
build_targets
pids=()
names=()
for t in $(pick "$1"); do
    echo "== fuzzing $t for $2 s (log: $build/fuzz-$t.log)"
    run_fuzz "$t" "$2" &
    pids+=($!)
    names+=("$t")
done
status=0
for i in "${!pids[@]}"; do
    t="${names[$i]}"
    if wait "${pids[$i]}"; then
        echo "== $t: no finding"
    else
        echo "== $t: FINDING (inputs in $build/fuzz-work/$t-findings/)"
        status=1
    fi
    grep -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$build/fuzz-$t.log" | tail -n 1 || true
    grep -E 'stat::(number_of_executed_units|average_exec_per_sec)' "$build/fuzz-$t.log" || true
done
exit $status
