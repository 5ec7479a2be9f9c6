#!/usr/bin/env bash
# Latency (p50, p99) of a pseudonym change, a propagation and their undos in a session of 50
# documents of 100 KB, beside sed and grep over the same texts written to files.
#   backend/bench/review.sh [BUILD_DIR]     (default build-bench-server, built when needed)
#   BRISEL_SERVER_BIN=/path/to/brisel-server backend/bench/review.sh   (no build)
# Needs python3, sed and grep. Everything runs on 127.0.0.1; takes a minute or two.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/server_bin.sh"
bin=$(server_bin review.sh "${1:-}")
exec /usr/bin/python3 "$here/review_driver.py" "$bin"
