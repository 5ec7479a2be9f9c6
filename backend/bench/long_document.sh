# Sourced by the benchmark scripts: long_document DIR FORMAT... writes DIR/long.html (long_document.py)
# and LibreOffice's DIR/long.FORMAT for each format asked ("docx", "pdf"), or fails saying which.
long_document() {
  local dir=$1 format filter
  shift
  python3 "$(dirname "${BASH_SOURCE[0]}")/long_document.py" "$dir/long.html"
  for format in "$@"; do
    case $format in docx) filter='docx:MS Word 2007 XML' ;; pdf) filter='pdf:writer_pdf_Export' ;; *) filter=$format ;; esac
    HOME="$dir/home" soffice --headless --convert-to "$filter" --outdir "$dir" "$dir/long.html" >/dev/null 2>&1
    [[ -s "$dir/long.$format" ]] || { echo "LibreOffice did not write the 100-page .$format" >&2; return 1; }
  done
}
