#!/usr/bin/env bash
# The updater's heavy steps beside the reference tools, in one run (hyperfine prints the ratios):
#   verifying a 256 MiB archive          vs Debian's `minisign -V`
#   extracting a 100 MiB tar.gz bundle   vs GNU `tar -xzf`
#   downloading 256 MiB over loopback    vs `curl -o /dev/null` (Debian's caddy serves the file),
#                                         and the download's peak memory
#   bench/updater.sh [BUILD_DIR]        (RUNS overrides the 5 timed runs)
set -euo pipefail
build=$(realpath "${1:-build}")
runs=${RUNS:-5}
tool="$build/brisel-updater-bench"
work=$(mktemp -d)
caddy_pid=""
cleanup() { [[ -n $caddy_pid ]] && kill "$caddy_pid" 2>/dev/null; rm -rf "$work" /dev/shm/brisel-bench.bin; }
trap cleanup EXIT
cd "$work"

echo "== preparing: 256 MiB of random data, a signing key, a 100 MiB bundle archive =="
head -c $((256 << 20)) /dev/urandom > big.bin
minisign -G -W -p key.pub -s key.sec > /dev/null
minisign -S -s key.sec -m big.bin > /dev/null
mkdir -p "bundle/Brisel Server.app/Contents/Resources"
for i in $(seq 10); do head -c $((10 << 20)) /dev/urandom > "bundle/Brisel Server.app/Contents/Resources/part$i"; done
tar -C bundle -czf bundle.tar.gz "Brisel Server.app"

echo; echo "== verify 256 MiB (prehashed signature) =="
hyperfine -N -w 1 -r "$runs" \
  -n "minisign -V" "minisign -V -q -p key.pub -m big.bin" \
  -n "brisel verify" "$tool verify big.bin big.bin.minisig key.pub"

echo; echo "== extract $(du -m bundle.tar.gz | cut -f1) MiB tar.gz =="
hyperfine -w 1 -r "$runs" --prepare "rm -rf out && mkdir out" \
  -n "tar -xzf" "tar -xzf bundle.tar.gz -C out" \
  -n "brisel extract" "$tool extract bundle.tar.gz out/app"

echo; echo "== download 256 MiB over loopback =="
caddy file-server --listen 127.0.0.1:18743 --root "$work" > caddy.log 2>&1 &
caddy_pid=$!
for _ in $(seq 50); do curl -sf -o /dev/null http://127.0.0.1:18743/key.pub && break; sleep 0.1; done
hyperfine -N -w 1 -r "$runs" \
  -n "curl -o /dev/null" "curl -s -o /dev/null http://127.0.0.1:18743/big.bin" \
  -n "curl -o /dev/shm (kept in memory)" "curl -s -o /dev/shm/brisel-bench.bin http://127.0.0.1:18743/big.bin" \
  -n "brisel download" "$tool download http://127.0.0.1:18743/big.bin"
peak=$( { /usr/bin/time -v "$tool" download http://127.0.0.1:18743/big.bin > /dev/null; } 2>&1 |
        awk '/Maximum resident set size/ {print $6}')
echo "brisel download peak memory: $((peak / 1024)) MiB (archive 256 MiB; goal at most 320 MiB)"
