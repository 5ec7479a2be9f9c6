#!/usr/bin/env bash
# Reliability figures of brisel-desktop, with the test stand-ins as its children:
#  1. a caddy that crash-loops RESTARTS times (default 200, 5 s apart): open descriptors, threads and
#     zombies of the program before and after;
#  2. ten SIGTERMs, SIGINTs or SIGHUPs in a burst: how many shutdown sequences and signals each child
#     got (ROUNDS rounds per signal);
#  3. the tray's quit racing SIGTERM: signals per child (ROUNDS rounds);
#  4. a control client that floods requests and never reads: descriptors and threads before, during
#     and after, whether another client is still answered and whether the tray's quit still works.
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
  # With job control on, the program does not inherit the SIGINT that bash ignores in background jobs.
  set -m
  env HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" STANDIN_DIR="$dir/standin" BRISEL_NO_LAUNCH_AGENT=1 \
    BRISEL_NO_AUTO_UPDATE=1 "$dir/Brisel Server.app/Contents/MacOS/brisel-desktop" > "$dir/out" 2>&1 &
  pid=$!
  set +m
}
wait_line() { for _ in $(seq 200); do grep -q "$2" "$work/$1/out" && return 0; sleep 0.05; done; return 1; }
signals() { cat "$work/$1/standin/$2.log" 2>/dev/null | grep -c '"event":"signal"' || true; }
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

for sig in TERM INT HUP; do
  echo "== ten SIG$sig in a burst, $rounds rounds =="
  printf '%-6s %-10s %-8s %-12s %-9s %s\n' round sequences caddy litestream backend exit
  for r in $(seq "$rounds"); do
    name="burst$sig$r"
    setup "$name"; launch "$name"
    wait_line "$name" "\[litestream\] starting" && wait_line "$name" "\[caddy\] starting"
    for _ in $(seq 10); do kill -"$sig" "$pid" 2>/dev/null || true; done
    status=0; wait "$pid" || status=$?
    sleep 0.3
    printf '%-6s %-10s %-8s %-12s %-9s %s\n' "$r" "$(grep -c 'received; shutting down children' "$work/$name/out")" \
      "$(signals "$name" caddy)" "$(signals "$name" litestream)" "$(signals "$name" brisel-server)" "$status"
  done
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

echo "== a control client that floods requests and never reads =="
setup flood; launch flood
wait_line flood "\[litestream\] starting" && wait_line flood "\[caddy\] starting"
socket=$(find "$work/flood/run" -name control.sock | head -1)
before="fds=$(fds $pid) threads=$(threads $pid) zombies=$(zombies $pid) rss_kib=$(awk '/^VmRSS/ {print $2}' /proc/$pid/status)"
python3 - "$socket" > "$work/flood/flooder.out" 2>&1 <<'PY' &
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.setblocking(False)
sent = 0
line = b'{"op":"state"}\n'
deadline = time.time() + 5
while time.time() < deadline:
    try:
        sent += s.send(line * 256)
    except BlockingIOError:
        time.sleep(0.01)
    except OSError as e:  # dropped by the program
        print(f"dropped after {sent} bytes: {e}")
        break
else:
    print(f"still connected after {sent} bytes")
time.sleep(5)
PY
flooder=$!
sleep 3
during="fds=$(fds $pid) threads=$(threads $pid) zombies=$(zombies $pid) rss_kib=$(awk '/^VmRSS/ {print $2}' /proc/$pid/status)"
start=$(date +%s%N)
if XDG_RUNTIME_DIR="$work/flood/run" timeout 10 "$build/brisel-ctl" state > /dev/null 2>&1; then
  state="answered in $(( ($(date +%s%N) - start) / 1000000 )) ms"
else
  state="NOT answered"
fi
wait "$flooder" || true
after="fds=$(fds $pid) threads=$(threads $pid) zombies=$(zombies $pid) rss_kib=$(awk '/^VmRSS/ {print $2}' /proc/$pid/status)"
XDG_RUNTIME_DIR="$work/flood/run" timeout 10 "$build/brisel-ctl" click server-quit > /dev/null 2>&1 || true
if timeout 15 tail --pid="$pid" -f /dev/null; then
  status=0; wait "$pid" || status=$?
else
  status="none: still running 15 s after the quit"; kill -KILL "$pid"; wait "$pid" || true
fi
printf '%-8s %s\n%-8s %s\n%-8s %s\n' before "$before" during "$during" after "$after"
echo "flooder: $(cat "$work/flood/flooder.out"); another client's state: $state"
echo "quit from the tray: exit $status; signals caddy=$(signals flood caddy) litestream=$(signals flood litestream) backend=$(signals flood brisel-server)"
