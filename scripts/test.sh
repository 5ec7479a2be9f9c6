#!/usr/bin/env bash
# Every test: unit and integration tests in a normal build (which also builds the page from web/),
# then again under AddressSanitizer and UndefinedBehaviorSanitizer in a second build directory (a
# sanitizer report fails the test), the fuzz targets, and the page's own checks and tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --test
jobs=$(nproc)

# build/ is also the folder of scripts/run.sh, which configures it without the tests.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRISEL_TESTS=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure

# The sanitizer build carries the page the normal build just made instead of building it again.
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DBRISEL_SANITIZE=ON \
  -DBRISEL_WEB_DIST="$PWD/build/web/desktop" >/dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure

# The updater's readers and the backend's readers under libFuzzer for a bounded time (no crash, no
# sanitizer report).
bash tests/fuzz/run.sh "${FUZZ_SECONDS:-20}" build-fuzz
bash backend/fuzz/run.sh "${FUZZ_SECONDS:-20}" build-fuzz-backend

# The web front end: type check, unit tests and browser tests (the native build made both page builds).
# A few of them drive the page served by the real brisel-server of the normal build.
(cd web && npm ci --no-audit --no-fund && npm run check && npm test && npm run test:e2e &&
  BRISEL_SERVER_BIN="$PWD/../build/backend/brisel-server" npm run test:e2e:real)
