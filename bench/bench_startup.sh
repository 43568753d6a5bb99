#!/usr/bin/env bash
# Whole-process figures beside a bare Qt window, on a private backend, offscreen:
#   start-up with a restored session to the first painted window, and peak RSS (each of
#   RUNS runs, alternating with a bare QMainWindow); idle CPU over IDLE_SECONDS with 20 topics
#   and reminders registered; resident size across ten sign-out/sign-in cycles.
#   bench/bench_startup.sh [RUNS] [IDLE_SECONDS]      (default 5 and 60)
# Needs a build with bench_startup_probe and tarnwick-backend (BUILD_DIR, default build/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
probe=$build/bench/bench_startup_probe
backend_bin=$build/backend/tarnwick-backend
runs=${1:-5}
idle=${2:-60}
for program in "$probe" "$backend_bin"; do
    [ -x "$program" ] || { echo "bench: $program is missing" >&2; exit 1; }
done

work=$(mktemp -d /tmp/tarnwick-bench.XXXXXX)
chmod 755 "$work"
cleanup() {
    "$root/scripts/backend" stop --dir "$work/backend" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
"$root/scripts/backend" start --dir "$work/backend" --port 0 --binary "$backend_bin" --fresh \
    >/dev/null
set -a
# shellcheck disable=SC1091
. "$work/backend/env"
set +a
unset SUPABASE_SERVICE_KEY
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"
export QT_QPA_PLATFORM=offscreen
TARNWICK_BENCH_PASSWORD=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
export TARNWICK_BENCH_PASSWORD
email="bench-$(date +%s)@example.org"
"$probe" prepare "$email" >/dev/null 2>&1

# One run under /usr/bin/time -v: "<first paint ms> <peak RSS KiB>".
measure() {
    local out
    out=$(dbus-run-session -- /usr/bin/time -v "$probe" "$1" 2>"$work/time.txt") || true
    printf '%s %s\n' "$(awk '/^first_paint_ms/ {print $2}' <<<"$out")" \
        "$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")"
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

: >"$work/bare" && : >"$work/app"
for _ in $(seq "$runs"); do
    measure bare >>"$work/bare"
    measure app >>"$work/app"
done
echo "start-up to first paint, median of $runs (ms):"
echo "  bare QMainWindow   $(cut -d' ' -f1 "$work/bare" | median)"
echo "  restored session   $(cut -d' ' -f1 "$work/app" | median)"
echo "peak RSS, median of $runs (MiB):"
echo "  bare QMainWindow   $(cut -d' ' -f2 "$work/bare" | median | awk '{printf "%.1f", $1/1024}')"
echo "  restored session   $(cut -d' ' -f2 "$work/app" | median | awk '{printf "%.1f", $1/1024}')"

echo "idle for ${idle} s with 20 topics and reminders registered:"
dbus-run-session -- "$probe" idle "$idle" 2>/dev/null | sed 's/^/  /'

echo "resident size across ten sign-out/sign-in cycles (KiB):"
dbus-run-session -- "$probe" cycles 10 "$email" 2>/dev/null | sed 's/^/  /'
