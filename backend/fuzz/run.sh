#!/bin/sh
# Builds the backend's libFuzzer targets with clang and runs each for a bounded time. Each target is
# built on its own, so one that does not build does not hide the others; the script fails when a
# target does not build or when one crashes (the crashing input is left in the build folder's
# fuzz-artifacts).
#
#   backend/fuzz/run.sh [seconds per target, default 60] [build folder, default build-fuzz-server]
#
# The targets listed in `target_seconds` take their own time instead: the Office, PDF and picture
# readers are many and slow per input, and the whole test command must stay short. FUZZ_SECONDS,
# when set, is the time of every target.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
backend=$(cd "$here/.." && pwd)
root=$(cd "$backend/.." && pwd)
seconds=${1:-60}
build=${2:-$root/build-fuzz-server}
case "$build" in /*) ;; *) build="$(pwd)/$build" ;; esac
jobs=${JOBS:-2}
target_seconds="docx=10 docx_parts=10 xlsx=10 xlsx_parts=10 pptx=10 pptx_parts=10 pdf=10 picture=10"

seconds_of() {
  if [ -n "${FUZZ_SECONDS:-}" ]; then
    echo "$FUZZ_SECONDS"
    return
  fi
  for entry in $target_seconds; do
    if [ "${entry%%=*}" = "$1" ]; then
      echo "${entry#*=}"
      return
    fi
  done
  echo "$seconds"
}

CC=clang CXX=clang++ cmake -S "$backend" -B "$build" -DBRISEL_FUZZ=ON -DBRISEL_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null

names=""
for source in "$here"/fuzz_*.cpp; do
  [ -e "$source" ] || continue
  stem=$(basename "$source" .cpp)
  names="$names ${stem#fuzz_}"
done

status=0
built=""
unbuilt=""
for name in $names; do
  echo "building fuzz-server-$name"
  if cmake --build "$build" -j"$jobs" --target "fuzz-server-$name" >"$build/build-fuzz-server-$name.log" 2>&1; then
    built="$built $name"
  else
    echo "fuzz-server-$name does not build; see $build/build-fuzz-server-$name.log" >&2
    tail -n 20 "$build/build-fuzz-server-$name.log" >&2
    unbuilt="$unbuilt $name"
    status=1
  fi
done

# One target's run; its result is left in fuzz-status-NAME for the loop below.
run_target() {
  name=$1
  corpus="$build/fuzz-corpus/$name"
  artifacts="$build/fuzz-artifacts/$name/"
  mkdir -p "$corpus" "$artifacts"
  # Seeds: the shapes the reader is meant for.
  cp "$here/seeds/$name"/* "$corpus/" 2>/dev/null || true
  target_time=$(seconds_of "$name")
  echo "fuzz-server-$name: $target_time s"
  if ! "$build/fuzz/fuzz-server-$name" -max_total_time="$target_time" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts" "$corpus" >"$build/fuzz-server-$name.log" 2>&1; then
    echo "fuzz-server-$name FAILED; see $build/fuzz-server-$name.log and $artifacts" >&2
    tail -n 40 "$build/fuzz-server-$name.log" >&2
    echo failed >"$build/fuzz-status-$name"
  else
    grep -E "stat::number_of_executed_units|Done" "$build/fuzz-server-$name.log" | tail -n 2
    echo passed >"$build/fuzz-status-$name"
  fi
}

# Each target runs on one core, so JOBS of them run side by side.
running=0
for name in $built; do
  rm -f "$build/fuzz-status-$name"
  run_target "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait
    running=0
  fi
done
wait
for name in $built; do
  [ "$(cat "$build/fuzz-status-$name" 2>/dev/null)" = passed ] || status=1
done

if [ -n "$unbuilt" ]; then
  echo "targets that did not build:$unbuilt" >&2
fi
exit $status
