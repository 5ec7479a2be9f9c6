#!/usr/bin/env bash
# Export "original" of a 100-page .docx (the one long_document.py writes, made .docx by LibreOffice):
# time per export and the server's peak memory while exporting, beside pandoc writing a .docx from
# the same anonymized Markdown.
#   backend/bench/export.sh [BUILD_DIR] [RUNS]   (default: build-bench-server, 5 runs)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/server_bin.sh"
runs="${2:-5}"
for tool in pandoc soffice; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/install-deps.sh --test)" >&2; exit 1; }
done
server="$(server_bin export.sh "${1:-}")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
source "$here/long_document.sh"
long_document "$work" docx
cd "$here"
/usr/bin/python3 "$here/export_driver.py" "$server" "$work/long.docx" "$runs"
