#!/usr/bin/env bash
# Instructions per iteration of benchmarks that mark their timed part with a CallgrindZone.
#   bench/callgrind_counts.sh build/bench/bench_items 'BM_ItemsPanelTick/5000' 'BM_PlainLabelChangeBaseline'
# Each filter runs alone under callgrind (slow: about 50 times the normal time).
set -euo pipefail
binary=$1
shift
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
printf '%-44s %16s %8s %16s\n' benchmark instructions zones per-iteration
for filter in "$@"; do
    log="$out/log"
    valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/cg" \
        "$binary" --benchmark_filter="^${filter}(/|$)" --benchmark_repetitions=1 \
        --benchmark_min_time=0.5 >"$log" 2>&1
    collected=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$log" | tail -1)
    zones=$(sed -n 's/^callgrind zones: \([0-9]*\)$/\1/p' "$log" | tail -1)
    if [[ -z $collected || -z $zones || $zones == 0 ]]; then
        echo "$filter: no zones collected (see below)" >&2
        tail -20 "$log" >&2
        exit 1
    fi
    printf '%-44s %16d %8d %16d\n' "$filter" "$collected" "$zones" $((collected / zones))
done
