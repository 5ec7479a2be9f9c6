#!/bin/sh
# Builds the libFuzzer targets of the updater's readers with clang and runs each for a bounded time.
# Fails when a target crashes (the crashing input is left in the build folder's fuzz-artifacts).
#
#   tests/fuzz/run.sh [seconds per target, default 60] [build folder, default build-fuzz]
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
seconds=${1:-60}
build=${2:-$root/build-fuzz}
jobs=${JOBS:-2}

# The fuzz targets read no page, so this build makes none (BRISEL_WEB=OFF).
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DBRISEL_FUZZ=ON -DBRISEL_TESTS=OFF -DBRISEL_WEB=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
cmake --build "$build" -j"$jobs" --target fuzz-manifest fuzz-minisign fuzz-version

status=0
for name in manifest minisign version; do
  corpus="$build/fuzz-corpus/$name"
  artifacts="$build/fuzz-artifacts/$name/"
  mkdir -p "$corpus" "$artifacts"
  # Seeds: the shapes the reader is meant for.
  cp "$here/seeds/$name"/* "$corpus/" 2>/dev/null || true
  echo "fuzz-$name: $seconds s"
  if ! "$build/tests/fuzz/fuzz-$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$artifacts" "$corpus" >"$build/fuzz-$name.log" 2>&1; then
    echo "fuzz-$name FAILED; see $build/fuzz-$name.log and $artifacts" >&2
    tail -n 40 "$build/fuzz-$name.log" >&2
    status=1
  else
    grep -E "stat::number_of_executed_units|Done" "$build/fuzz-$name.log" | tail -n 2
  fi
done
exit $status
