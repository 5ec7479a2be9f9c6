#!/usr/bin/env bash
# What reading a document in a child process costs: the wall-clock time per document read in
# process beside read through `brisel-server read-document`, median of several runs, for a small
# .docx (a test fixture) and a 100-page one made by LibreOffice from HTML.
#   backend/bench/reader_isolation.sh [BUILD_DIR] [RUNS]   (default: build-reader, 9 runs)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build-reader}"
runs="${2:-9}"

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root/backend" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISEL_TESTS=OFF >/dev/null
fi
nice -n 19 cmake --build "$build" -j2 --target brisel-server brisel-server-reader-isolation-bench >/dev/null
# A backend build holds them at its top, a build of the whole project under backend/.
out="$build"
[[ -x "$build/backend/brisel-server" ]] && out="$build/backend"
server="$out/brisel-server"
driver="$out/bench/brisel-server-reader-isolation-bench"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

source "$here/long_document.sh"
long_document "$work" docx

echo "== reading a .docx, wall-clock ms per document, median of $runs runs"
printf '%-34s %10s %10s %8s %10s\n' "document" "in process" "child" "ratio" "Markdown"
measure() {  # LABEL FILE
  local out
  out="$("$driver" "$server" "$2" "$runs")"
  value() { awk -v k="$1" '$1 == k { print $2 }' <<<"$out"; }
  awk -v l="$1" -v a="$(value in_process_ms)" -v b="$(value child_ms)" -v m="$(value markdown_bytes)" \
    'BEGIN { printf "%-34s %10.2f %10.2f %7.2fx %9d B\n", l, a, b, b / (a > 0 ? a : 0.001), m }'
}
measure "small ($(stat -c %s "$root/backend/tests/unit/data/office/docx-body.docx") B fixture)" \
  "$root/backend/tests/unit/data/office/docx-body.docx"
measure "100 pages ($(stat -c %s "$work/long.docx") B, LibreOffice)" "$work/long.docx"
