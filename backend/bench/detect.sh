#!/usr/bin/env bash
# The analyzer's figures: speed on one core beside GNU grep running comparable identifier patterns over
# the same few-MB file, load time and resident memory, and precision and recall per entity type on the
# labelled corpus (backend/tests/corpus).
#   backend/bench/detect.sh [BUILD_DIR]     (default: build-detect; builds the driver there)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build-detect}"
corpus="$root/backend/tests/corpus"

# BRISEL_DETECT_BENCH_DRIVER: an already built driver to use instead of building one.
driver="${BRISEL_DETECT_BENCH_DRIVER:-}"
if [[ -z "$driver" ]]; then
  if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root/backend" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" -j2 --target brisel-server-detect-bench >/dev/null
  driver="$build/bench/brisel-server-detect-bench"
fi

mapfile -t files < <(find "$corpus" -name '*.md' | sort)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A few MB of plain text: the corpus without its marks, repeated.
"$driver" strip "${files[@]}" >"$work/once.txt"
: >"$work/mixed.txt"
while (($(stat -c %s "$work/mixed.txt") < 4000000)); do cat "$work/once.txt" >>"$work/mixed.txt"; done
size_mb=$(awk -v b="$(stat -c %s "$work/mixed.txt")" 'BEGIN { printf "%.2f", b / 1e6 }')

# GNU grep with patterns for the same kinds of identifiers: e-mail, URL, phone, IBAN, SIREN/SIRET/NIR,
# TVA, IPv4, dates and times.
patterns='[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}
(https?://|www\.)[^ <>"]+
(\+33 ?|0)[1-9]([ .-]?[0-9]{2}){4}
\+[1-9][0-9]{0,3}([ .-]?[0-9]{1,5}){2,6}
[A-Z]{2}[0-9]{2}( ?[A-Z0-9]{4}){3,7}
[0-9]{3} ?[0-9]{3} ?[0-9]{3}( ?[0-9]{5})?
[12] ?[0-9]{2} ?[0-9]{2} ?([0-9]{2}|2[AB]) ?[0-9]{3} ?[0-9]{3} ?[0-9]{2}
FR ?[0-9]{2} ?[0-9]{3} ?[0-9]{3} ?[0-9]{3}
([0-9]{1,3}\.){3}[0-9]{1,3}
[0-9]{1,2}[/.-][0-9]{1,2}[/.-][0-9]{2,4}
[0-9]{4}-[0-9]{2}-[0-9]{2}
(1er|[0-9]{1,2}) (janvier|février|mars|avril|mai|juin|juillet|août|septembre|octobre|novembre|décembre)
(January|February|March|April|May|June|July|August|September|October|November|December) [0-9]{1,2}
[0-9]{1,2}h[0-9]{2}
[0-9]{1,2}:[0-9]{2}'
printf '%s\n' "$patterns" >"$work/patterns.txt"
# CPU time (user + system) of the best of five runs: the machine may be shared with other work.
# (Output to a file: GNU grep stops at the first match when it writes to /dev/null.)
cpu_seconds() {
  local out
  out=$( { /usr/bin/time -f '%U %S' "$@" >"$work/grep.out"; } 2>&1 | tail -1)
  awk '{ print $1 + $2 }' <<<"$out"
}
grep_mbs() {  # LOCALE
  local best=999 t
  for _ in 1 2 3 4 5; do
    t=$(cpu_seconds env LC_ALL="$1" grep -E -c -f "$work/patterns.txt" "$work/mixed.txt")
    best=$(awk -v t="$t" -v best="$best" 'BEGIN { print (t < best ? t : best) }')
  done
  awk -v s="$size_mb" -v t="$best" 'BEGIN { printf "%.1f", s / (t > 0 ? t : 0.001) }'
}
grep_utf8_mbs=$(grep_mbs C.UTF-8)
grep_c_mbs=$(grep_mbs C)
# The ratio is taken against the faster of the two.
grep_mbs=$(awk -v a="$grep_utf8_mbs" -v b="$grep_c_mbs" 'BEGIN { print (a > b ? a : b) }')

speed="$("$driver" speed "$work/mixed.txt" 2>/dev/null)"
value() { awk -v k="$1" '$1 == k { print $2 }' <<<"$speed"; }
analyzer_mbs=$(value analyze_mb_per_s)

echo "== speed (CPU time on one core, ${size_mb} MB of corpus text)"
printf '%-30s %8s MB/s\n' "brisel analyzer" "$analyzer_mbs"
printf '%-30s %8s MB/s\n' "grep -E -c, UTF-8 locale" "$grep_utf8_mbs"
printf '%-30s %8s MB/s\n' "grep -E -c, C locale" "$grep_c_mbs"
awk -v a="$analyzer_mbs" -v g="$grep_mbs" 'BEGIN { printf "%-30s %8.2f (grep time / analyzer time; >= 0.33 is within 3x)\n", "ratio to the faster grep", a / g }'
echo
echo "== load"
printf '%-30s %8s s (CPU %s s)\n' "Analyzer::load()" "$(value load_seconds)" "$(value load_cpu_seconds)"
printf '%-30s %8s MB\n' "resident, loaded analyzer" "$(value loaded_rss_mb)"
printf '%-30s %8s MB\n' "resident after analysing" "$(value used_rss_mb)"
printf '%-30s %8s MB\n' "peak resident, whole run" "$(value peak_rss_mb)"
echo
echo "== precision and recall on the labelled corpus (${#files[@]} files, $(cat "${files[@]}" | wc -c) bytes)"
"$driver" score "${files[@]}" 2>/dev/null
mapfile -t written < <(find "$corpus/handwritten" -name '*.md' | sort)
echo
echo "== the same on the hand-written documents alone (${#written[@]} files, $(cat "${written[@]}" | wc -c) bytes)"
"$driver" score "${written[@]}" 2>/dev/null
