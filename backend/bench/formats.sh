#!/usr/bin/env bash
# The service's readers beside the command-line tools that do the same work, on the same files, in one
# run: a 100-page .docx to Markdown beside pandoc, the same document as PDF to text beside pdftotext,
# and one scanned page (the PDF's first page drawn at 300 dpi) through OCR beside the tesseract
# command with the same languages. Wall-clock milliseconds, median of RUNS.
#   backend/bench/formats.sh [BUILD_DIR] [RUNS]   (default: build-formats-bench, 5 runs)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build-formats-bench}"
runs="${2:-5}"
for tool in pandoc pdftotext pdftoppm tesseract soffice; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/install-deps.sh --test)" >&2; exit 1; }
done

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root/backend" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISEL_TESTS=OFF >/dev/null
fi
nice -n 19 cmake --build "$build" -j2 --target brisel-server-formats-bench >/dev/null
driver="$build/bench/brisel-server-formats-bench"
[[ -x "$driver" ]] || driver="$build/backend/bench/brisel-server-formats-bench"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source "$here/long_document.sh"
long_document "$work" docx pdf
pdftoppm -r 300 -f 1 -l 1 -gray -png "$work/long.pdf" "$work/scan"
scan="$(ls "$work"/scan*.png | head -n 1)"

# Median wall-clock milliseconds of a command run RUNS times.
command_ms() {
  local times=() started
  for ((i = 0; i < runs; i++)); do
    started=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    times+=($(( ($(date +%s%N) - started) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { printf "%.2f", a[int((NR + 1) / 2)] / 1000 }'
}
value() { awk -v k="$1" '$1 == k { print $2 }' <<<"$2"; }
row() {  # WHAT OURS_MS REFERENCE REFERENCE_MS
  awk -v w="$1" -v a="$2" -v r="$3" -v b="$4" \
    'BEGIN { printf "%-40s %10.1f  %-22s %10.1f %8.2fx\n", w, a, r, b, a / (b > 0 ? b : 0.001) }'
}

echo "== median wall-clock ms of $runs runs ($(stat -c %s "$work/long.docx") B .docx, $(stat -c %s "$work/long.pdf") B .pdf, 100 pages)"
printf '%-40s %10s  %-22s %10s %9s\n' "work" "brisel" "reference" "ms" "ratio"
docx="$("$driver" read "$work/long.docx" "$runs")"
row ".docx to Markdown" "$(value ms "$docx")" "pandoc -t gfm" "$(command_ms pandoc -f docx -t gfm -o /dev/null "$work/long.docx")"
pdf="$("$driver" read "$work/long.pdf" "$runs")"
row ".pdf to text (Markdown)" "$(value ms "$pdf")" "pdftotext" "$(command_ms pdftotext "$work/long.pdf" /dev/null)"
ocr="$("$driver" ocr "$scan" "$runs")"
reference="$(command_ms tesseract "$scan" stdout -l fra+eng)"
row "OCR, one page at 300 dpi (first call)" "$(value first_ms "$ocr")" "tesseract -l fra+eng" "$reference"
row "OCR, one page at 300 dpi (engine kept)" "$(value ms "$ocr")" "tesseract -l fra+eng" "$reference"
echo "(Markdown: $(value markdown_bytes "$docx") B from the .docx, $(value markdown_bytes "$pdf") B from the .pdf; $(value words "$ocr") words read on the page)"
