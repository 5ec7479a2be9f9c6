#!/usr/bin/env bash
# Reliability figures of brisel-desktop, with the test stand-ins as its children:
#  1. a caddy that crash-loops RESTARTS times (default 200, 5 s apart): open descriptors, threads and
#     zombies of the program before and after;
#  2. ten SIGTERMs in a burst: how many shutdown sequences and signals each child got (ROUNDS rounds);
#  3. the tray's quit racing SIGTERM: signals per child (ROUNDS rounds).
#   bench/reliability.sh [BUILD_DIR]
set -euo pipefail
build=$(realpath "${1:-build}")
restarts=${RESTARTS:-200}
rounds=${ROUNDS:-10}
work=$(mktemp -d)
trap 'pkill -KILL -f "$work" 2>/dev/null || true; rm -rf "$work"' EXIT

setup() {  # a fresh home and bundle in $work/$1
  local dir=$work/$1 app="$work/$1/Brisel Server.app/Contents"
  mkdir -p "$app/MacOS" "$app/Resources/brisel-server" "$app/Resources/caddy" "$app/Resources/litestream" \
    "$dir/home/Library/Application Support/BriselServer" "$dir/run" "$dir/standin"
  chmod 700 "$dir/run"
  cp "$build/brisel-desktop" "$app/MacOS/"
  for role in brisel-server/brisel-server caddy/caddy litestream/litestream; do
    cp "$build/tests/brisel-standin" "$app/Resources/$role"
  done
  touch "$dir/home/Library/Application Support/BriselServer/"{Caddyfile,litestream.yml}
}
launch() {  # launch $1 in the background; its pid goes to $pid
  local dir=$work/$1
  env HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" STANDIN_DIR="$dir/standin" BRISEL_NO_LAUNCH_AGENT=1 \
    BRISEL_NO_AUTO_UPDATE=1 "$dir/Brisel Server.app/Contents/MacOS/brisel-desktop" > "$dir/out" 2>&1 &
  pid=$!
}
wait_line() { for _ in $(seq 200); do grep -q "$2" "$work/$1/out" && return 0; sleep 0.05; done; return 1; }
signals() { grep -c '"event":"signal"' "$work/$1/standin/$2.log" 2>/dev/null || echo 0; }
zombies() { ps -o stat= --ppid "$1" | grep -c Z || true; }
fds() { ls "/proc/$1/fd" | wc -l; }
threads() { awk '/^Threads/ {print $2}' "/proc/$1/status"; }

echo "== crash loop: caddy exits with 1, $restarts restarts =="
setup loop
echo "exit 1" > "$work/loop/standin/caddy.behaviour"
launch loop
wait_line loop "\[caddy\] exited with" || { echo "caddy never started"; exit 1; }
before="fds=$(fds $pid) threads=$(threads $pid) zombies=$(zombies $pid)"
while (( $(grep -c '\[caddy\] starting' "$work/loop/out") < restarts + 1 )); do sleep 1; done
sleep 1
after="fds=$(fds $pid) threads=$(threads $pid) zombies=$(zombies $pid)"
printf '%-8s %s\n%-8s %s\n' before "$before" after "$after"
kill "$pid"; wait "$pid" || true

echo "== ten SIGTERMs in a burst, $rounds rounds =="
printf '%-6s %-10s %-8s %-12s %-9s %s\n' round sequences caddy litestream backend exit
for r in $(seq "$rounds"); do
  setup "burst$r"; launch "burst$r"
  wait_line "burst$r" "\[litestream\] starting" && wait_line "burst$r" "\[caddy\] starting"
  for _ in $(seq 10); do kill -TERM "$pid"; done
  status=0; wait "$pid" || status=$?
  sleep 0.3
  printf '%-6s %-10s %-8s %-12s %-9s %s\n' "$r" "$(grep -c 'SIGTERM received' "$work/burst$r/out")" \
    "$(signals "burst$r" caddy)" "$(signals "burst$r" litestream)" "$(signals "burst$r" brisel-server)" "$status"
done

echo "== tray quit racing SIGTERM, $rounds rounds =="
printf '%-6s %-8s %-12s %-9s %s\n' round caddy litestream backend exit
for r in $(seq "$rounds"); do
  setup "race$r"; launch "race$r"
  wait_line "race$r" "\[litestream\] starting" && wait_line "race$r" "\[caddy\] starting"
  XDG_RUNTIME_DIR="$work/race$r/run" "$build/brisel-ctl" click server-quit > /dev/null 2>&1 &
  ctl=$!
  kill -TERM "$pid"
  status=0; wait "$pid" || status=$?
  wait "$ctl" || true
  sleep 0.3
  printf '%-6s %-8s %-12s %-9s %s\n' "$r" "$(signals "race$r" caddy)" "$(signals "race$r" litestream)" \
    "$(signals "race$r" brisel-server)" "$status"
done
