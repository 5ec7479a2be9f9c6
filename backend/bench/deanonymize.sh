#!/usr/bin/env bash
# Deanonymizing 1 MB of text that holds the pseudonyms of 5,000 entities: MB/s of CPU time on one core,
# beside a Python str.replace chain (longest pseudonym first), one Python regular expression of all
# pseudonyms, and GNU sed with one s command per pseudonym, over the same text.
#   backend/bench/deanonymize.sh [BUILD_DIR]     (default: build-bench-server; builds the driver there)
# Needs python3 and sed. Takes about a minute (sed is the slow one).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build-bench-server}"

# BRISEL_DEANONYMIZE_BENCH_DRIVER: an already built driver to use instead of building one.
driver="${BRISEL_DEANONYMIZE_BENCH_DRIVER:-}"
if [[ -z "$driver" ]]; then
  if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root/backend" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" -j2 --target brisel-server-deanonymize-bench >/dev/null
  driver="$build/bench/brisel-server-deanonymize-bench"
fi

exec /usr/bin/python3 "$here/deanonymize_driver.py" "$(realpath "$driver")"
