#!/usr/bin/env bash
# brisel-server's figures beside reference tools, in one run: wrk against /health and a ~1 MB
# document's content beside Debian's caddy serving the same bytes as static files; upload to
# "done" (100 KB, 5 MB, 500 small documents at once) beside grep -oE finding the same e-mails and
# phone numbers; resident memory and start time beside caddy's. Prints one table of ratios.
#   backend/bench/server.sh [BUILD_DIR]     (default build-bench-server, built when needed)
#   BRISEL_SERVER_BIN=/path/to/brisel-server backend/bench/server.sh   (no build)
# Needs wrk, caddy and python3 (Debian). Everything runs on 127.0.0.1; takes about two minutes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

for tool in wrk caddy /usr/bin/python3 grep; do
  command -v "$tool" >/dev/null || { echo "server.sh: $tool is missing (Debian: wrk caddy python3)" >&2; exit 1; }
done

bin=${BRISEL_SERVER_BIN:-}
if [[ -z "$bin" ]]; then
  build=${1:-$root/build-bench-server}
  cmake -S "$root/backend" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  cmake --build "$build" -j2 --target brisel-server > /dev/null
  bin=$build/brisel-server
fi
[[ -x "$bin" ]] || { echo "server.sh: $bin is not an executable" >&2; exit 1; }

exec /usr/bin/python3 "$here/server_driver.py" "$(realpath "$bin")"
