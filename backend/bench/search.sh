#!/usr/bin/env bash
# Session search latency (p50, p99) over 50 documents of 100 KB, beside GNU grep -ri -c over the same
# texts written to files.
#   backend/bench/search.sh [BUILD_DIR]     (default build-bench-server, built when needed)
#   BRISEL_SERVER_BIN=/path/to/brisel-server backend/bench/search.sh   (no build)
# Needs python3 and grep. Everything runs on 127.0.0.1; takes about a minute.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

bin=${BRISEL_SERVER_BIN:-}
if [[ -z "$bin" ]]; then
  build=${1:-$root/build-bench-server}
  cmake -S "$root/backend" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
  cmake --build "$build" -j2 --target brisel-server > /dev/null
  bin=$build/brisel-server
fi
[[ -x "$bin" ]] || { echo "search.sh: $bin is not an executable" >&2; exit 1; }

exec /usr/bin/python3 "$here/search_driver.py" "$(realpath "$bin")"
