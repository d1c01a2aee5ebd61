#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: first the normal build, then the
# same tests built with AddressSanitizer and UndefinedBehaviorSanitizer; the fuzz targets
# are built and run briefly in between.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# One format for every source file: the committed .clang-format, applied by Debian's clang-format.
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
DZ_BUILD_DIR=build bash scripts/build.sh -DDZ_WERROR=ON
# The tests that scan through the SANE test backend: that backend ends its reader thread
# with asynchronous pthread_cancel, and a thread stopped while it holds one of the C
# library's locks (starting up, allocating, ending) leaves the lock held, so that now and
# then the test hangs later (about one run in ten of the jam and cancel cases, measured).
# They run on their own, with a short limit and up to three tries.
SCAN_TESTS='^(test_scan_sane|test_mainwindow_scan|test_mainwindow_recovery)$'
ctest --test-dir build --output-on-failure --timeout 600 -E "$SCAN_TESTS"
ctest --test-dir build --output-on-failure --timeout 180 -R "$SCAN_TESTS" --repeat until-pass:3
# The fuzz targets, built with clang and the sanitizers so that they cannot rot, each run
# briefly over the seeds and earlier findings in tests/fixtures; a crash fails the command.
CC=clang CXX=clang++ DZ_BUILD_DIR=build-fuzz bash scripts/build.sh -DDZ_FUZZ=ON -DDZ_SANITIZE=ON -DDZ_WERROR=ON
for reader in tiff jpeg; do
  corpus=$(mktemp -d)
  build-fuzz/fuzz/fuzz_${reader}reader -runs=20000 -timeout=10 -rss_limit_mb=2560 \
    -artifact_prefix=build-fuzz/ "$corpus" "tests/fixtures/$reader"
  rm -rf "$corpus"
done
# The page store's decoders, over page files as a folder left behind could hold them.
corpus=$(mktemp -d)
build-fuzz/fuzz/fuzz_pagestore -runs=20000 -timeout=10 -rss_limit_mb=2560 \
  -artifact_prefix=build-fuzz/ "$corpus" tests/fixtures/store
rm -rf "$corpus"
DZ_BUILD_DIR=build-asan bash scripts/build.sh -DDZ_SANITIZE=ON -DDZ_BENCH=OFF -DDZ_WERROR=ON
# Stopped inside AddressSanitizer's allocator, the SANE test backend's reader thread hangs
# the scanning tests far more often; the scans themselves are tested by the normal build
# above, the recovery test (one scan, no cancel) gets its tries.
ctest --test-dir build-asan --output-on-failure --timeout 900 -E "$SCAN_TESTS"
ctest --test-dir build-asan --output-on-failure --timeout 300 -R '^test_mainwindow_recovery$' --repeat until-pass:3
