# Sourced by the benchmark scripts: server_bin SCRIPT [BUILD_DIR] prints the brisel-server to measure,
# $BRISEL_SERVER_BIN when set, else one built in BUILD_DIR (default build-bench-server).
server_bin() {
  local script=$1 build=${2:-} bin=${BRISEL_SERVER_BIN:-}
  local root
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  if [[ -z "$bin" ]]; then
    build=${build:-$root/build-bench-server}
    cmake -S "$root/backend" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
    cmake --build "$build" -j2 --target brisel-server > /dev/null
    bin=$build/brisel-server
  fi
  [[ -x "$bin" ]] || { echo "$script: $bin is not an executable" >&2; return 1; }
  realpath "$bin"
}
