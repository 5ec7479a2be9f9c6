#!/usr/bin/env bash
# Every test: unit and integration tests in a normal build (which also builds the page from web/),
# then again under AddressSanitizer and UndefinedBehaviorSanitizer in a second build directory (a
# sanitizer report fails the test), the fuzz targets, and the page's own checks and tests.
set -euo pipefail
cd "$(dirname "$0")/.."
stage() { printf '\n== %s (%d min %02d s in)\n' "$1" $((SECONDS / 60)) $((SECONDS % 60)); }

stage "dependencies"
bash scripts/install-deps.sh --test
jobs=$(nproc)

# build/ is also the folder of scripts/run.sh, which configures it without the tests.
# Tests run side by side where they can: the program's own integration tests (one port, one
# control socket) are marked to run alone.
# Debug information is kept to line tables (-g1): enough for the file and line of every frame in a
# failure or sanitizer report, and a good part of the compile time of a full -g on two cores.
stage "normal build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISEL_TESTS=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
cmake --build build -j"$jobs"
stage "tests"
ctest --test-dir build --output-on-failure -j"$jobs"

# The sanitizer build carries the page the normal build just made instead of building it again.
stage "sanitizer build"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DBRISEL_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_C_FLAGS_DEBUG="-g1" \
  -DBRISEL_WEB_DIST="$PWD/build/web/desktop" >/dev/null
cmake --build build-sanitize -j"$jobs"
stage "tests under the sanitizers"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir build-sanitize --output-on-failure -j"$jobs"
# The backend's integration tests drive the service from outside: the normal build's tests run
# against the sanitizer build's brisel-server, so that their own code is not built a second time.
BRISEL_SERVER_BIN="$PWD/build-sanitize/backend/brisel-server" \
  ctest --test-dir build -L backend-integration --output-on-failure -j"$jobs"
unset ASAN_OPTIONS UBSAN_OPTIONS

# The updater's readers and the backend's readers under libFuzzer for a bounded time (no crash, no
# sanitizer report). The two sets build and run side by side: the updater's is small, so the
# backend's build keeps both cores once it is done, and each target runs on one core, two side by
# side. Ten seconds a target is a smoke run that catches a reader crashing on its first shapes;
# longer runs are for FUZZ_SECONDS.
stage "fuzz targets"
fuzz_logs=$(mktemp -d)
JOBS=$jobs bash tests/fuzz/run.sh "${FUZZ_SECONDS:-10}" build-fuzz >"$fuzz_logs/updater" 2>&1 & updater=$!
JOBS=$jobs bash backend/fuzz/run.sh "${FUZZ_SECONDS:-10}" build-fuzz-backend >"$fuzz_logs/backend" 2>&1 & backend=$!
fuzz_status=0
wait "$updater" || fuzz_status=1
wait "$backend" || fuzz_status=1
cat "$fuzz_logs/updater" "$fuzz_logs/backend"
rm -rf "$fuzz_logs"
(( fuzz_status == 0 ))

# The web front end: type check, unit tests and browser tests. The browser tests use the page
# builds the native build made (desktop mode against a stand-in backend, web mode behind the real
# brisel-server of the normal build).
stage "page"
page="$PWD/build/web"
server="$PWD/build/backend/brisel-server"
# The team test runs the assembled program (backend, page and Caddy in the bundle) on this machine's
# ports 443, 80, 8741 and 2019; the bundle is not part of the normal build's default targets.
cmake --build build -j"$jobs" --target bundle
bundle="$PWD/build/bundle/Brisel Server.app"
# The normal build installed the page's packages from the lock file; install again only if it did not.
(cd web && { [ node_modules/.package-lock.json -nt package-lock.json ] || npm ci --no-audit --no-fund; } &&
  npm run check && npm test &&
  BRISEL_E2E_BUILD="$page/desktop" BRISEL_E2E_WEB_BUILD="$page/static" BRISEL_E2E_SKIP_BUILD=1 npm run test:e2e &&
  BRISEL_E2E_REAL_BUILD="$page/static" BRISEL_E2E_SKIP_BUILD=1 \
    BRISEL_SERVER_BIN="$server" npm run test:e2e:real &&
  BRISEL_BUNDLE="$bundle" npm run test:e2e:team)
stage "all tests passed"
