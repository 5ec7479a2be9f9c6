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

# 100 pages: a heading, a small table and paragraphs of contract text on each, a page break between.
python3 - "$work/long.html" <<'PY'
import sys
pages = []
for n in range(1, 101):
    paragraphs = "".join(
        f"<p>Article {n}.{k} : M. Jean Dupont, né le {k:02d}/03/1970 à Lyon, demeurant {n} rue des Lilas, "
        f"75011 Paris, joignable au 06 12 34 56 {k:02d} et à jean.dupont{n}@exemple.fr, s'engage envers "
        f"la société Brisel SAS (SIRET 123 456 789 000{k:02d}) à respecter les clauses ci-dessous.</p>"
        for k in range(1, 9))
    table = ("<table border='1'><tr><th>Nom</th><th>Rôle</th></tr>"
             f"<tr><td>Marie Curie {n}</td><td>Témoin</td></tr></table>")
    brk = " style='page-break-before: always'" if n > 1 else ""
    pages.append(f"<h1{brk}>Section {n}</h1>{paragraphs}{table}")
open(sys.argv[1], "w", encoding="utf-8").write(
    "<html><head><meta charset='utf-8'></head><body>" + "".join(pages) + "</body></html>")
PY
HOME="$work/home" soffice --headless --convert-to docx:"MS Word 2007 XML" --outdir "$work" "$work/long.html" >/dev/null 2>&1
[[ -s "$work/long.docx" ]] || { echo "LibreOffice did not write the 100-page document" >&2; exit 1; }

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
