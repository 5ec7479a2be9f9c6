#!/usr/bin/env bash
# Idle cost of brisel-desktop beside Debian's caddy and `sleep` (the floor): resident memory after
# start-up and CPU used over a quiet minute, printed side by side with ratios.
#   bench/idle.sh [BUILD_DIR]      (BENCH_SETTLE and BENCH_WINDOW override 30 s and 60 s)
set -euo pipefail
build=$(realpath "${1:-build}")
settle=${BENCH_SETTLE:-30}
window=${BENCH_WINDOW:-60}
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"; }
trap cleanup EXIT

# A bundle whose backend is the test stand-in, answering /health at once.
app="$work/Brisel Server.app/Contents"
mkdir -p "$app/MacOS" "$app/Resources/brisel-server" "$work/home" "$work/run" "$work/standin"
chmod 700 "$work/run"
cp "$build/brisel-desktop" "$app/MacOS/"
cp "$build/tests/brisel-standin" "$app/Resources/brisel-server/brisel-server"
echo "healthy-after 0" > "$work/standin/brisel-server.behaviour"

env HOME="$work/home" XDG_RUNTIME_DIR="$work/run" STANDIN_DIR="$work/standin" BRISEL_NO_LAUNCH_AGENT=1 \
  "$app/MacOS/brisel-desktop" > "$work/desktop.out" 2>&1 &
pids+=($!); desktop=$!

printf '{\n\tadmin off\n}\nhttp://127.0.0.1:18741 {\n\trespond "ok"\n}\n' > "$work/Caddyfile"
env HOME="$work/caddy-home" XDG_DATA_HOME="$work/caddy-home" XDG_CONFIG_HOME="$work/caddy-home" \
  caddy run --config "$work/Caddyfile" --adapter caddyfile > "$work/caddy.out" 2>&1 &
pids+=($!); caddy=$!

sleep 100000 &
pids+=($!); floor=$!

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }

sleep "$settle"
declare -A start
for p in $desktop $caddy $floor; do start[$p]=$(ticks "$p"); done
sleep "$window"
hz=$(getconf CLK_TCK)

printf '%-16s %12s %14s %12s %12s\n' program "rss (KiB)" "cpu (ms/min)" "rss/sleep" "rss/caddy"
floor_rss=$(rss_kb $floor); caddy_rss=$(rss_kb $caddy)
for entry in "brisel-desktop:$desktop" "caddy:$caddy" "sleep:$floor"; do
  name=${entry%%:*}; p=${entry##*:}
  rss=$(rss_kb "$p")
  cpu_ms=$(( ( $(ticks "$p") - ${start[$p]} ) * 1000 / hz * 60 / window ))
  printf '%-16s %12s %14s %12s %12s\n' "$name" "$rss" "$cpu_ms" \
    "$(awk -v a="$rss" -v b="$floor_rss" 'BEGIN{printf "%.2fx", a/b}')" \
    "$(awk -v a="$rss" -v b="$caddy_rss" 'BEGIN{printf "%.2fx", a/b}')"
done
grep -q "Backend is ready" "$work/desktop.out" || { echo "brisel-desktop did not see its backend ready" >&2; exit 1; }
