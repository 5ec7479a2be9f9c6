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

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root/backend" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j2 --target brisel-server-detect-bench >/dev/null
driver="$build/bench/brisel-server-detect-bench"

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
grep_best=999
for _ in 1 2 3; do
  start=$(date +%s.%N)
  LC_ALL=C.UTF-8 grep -E -c -f "$work/patterns.txt" "$work/mixed.txt" >/dev/null
  end=$(date +%s.%N)
  grep_best=$(awk -v a="$start" -v b="$end" -v best="$grep_best" 'BEGIN { t = b - a; print (t < best ? t : best) }')
done
grep_mbs=$(awk -v s="$size_mb" -v t="$grep_best" 'BEGIN { printf "%.1f", s / t }')

speed="$(taskset -c 0 "$driver" speed "$work/mixed.txt" 2>/dev/null)"
value() { awk -v k="$1" '$1 == k { print $2 }' <<<"$speed"; }
analyzer_mbs=$(value analyze_mb_per_s)

echo "== speed (one core, ${size_mb} MB of corpus text)"
printf '%-30s %8s MB/s\n' "brisel analyzer" "$analyzer_mbs"
printf '%-30s %8s MB/s\n' "grep -E -c (identifier patterns)" "$grep_mbs"
awk -v a="$analyzer_mbs" -v g="$grep_mbs" 'BEGIN { printf "%-30s %8.2f (grep time / analyzer time; >= 0.33 is within 3x)\n", "ratio", a / g }'
echo
echo "== load"
printf '%-30s %8s s\n' "Analyzer::load()" "$(value load_seconds)"
printf '%-30s %8s MB\n' "resident, loaded analyzer" "$(value loaded_rss_mb)"
printf '%-30s %8s MB\n' "peak resident, whole run" "$(value peak_rss_mb)"
echo
echo "== precision and recall on the labelled corpus (${#files[@]} files, $(cat "${files[@]}" | wc -c) bytes)"
"$driver" score "${files[@]}" 2>/dev/null
