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
ctest --test-dir build --output-on-failure --timeout 600
# The fuzz targets, built with clang and the sanitizers so that they cannot rot, each run
# briefly over the seeds and earlier findings in tests/fixtures; a crash fails the command.
# A fixed random seed makes every run of this script explore the same inputs, so that a
# finding shows up on the developer's machine as it does here; longer runs with other
# seeds are for exploring.
CC=clang CXX=clang++ DZ_BUILD_DIR=build-fuzz bash scripts/build.sh -DDZ_FUZZ=ON -DDZ_SANITIZE=ON -DDZ_WERROR=ON
for reader in tiff jpeg pdf; do
  corpus=$(mktemp -d)
  # A PDF input is rendered as well as parsed: a tenth of the runs take as long.
  runs=20000
  [ "$reader" = pdf ] && runs=2000
  build-fuzz/fuzz/fuzz_${reader}reader -runs=$runs -seed=1 -timeout=10 -rss_limit_mb=2560 \
    -artifact_prefix=build-fuzz/ "$corpus" "tests/fixtures/$reader"
  rm -rf "$corpus"
done
# The page store's decoders, over page files as a folder left behind could hold them.
corpus=$(mktemp -d)
build-fuzz/fuzz/fuzz_pagestore -runs=20000 -seed=1 -timeout=10 -rss_limit_mb=2560 \
  -artifact_prefix=build-fuzz/ "$corpus" tests/fixtures/store
rm -rf "$corpus"
DZ_BUILD_DIR=build-asan bash scripts/build.sh -DDZ_SANITIZE=ON -DDZ_BENCH=OFF -DDZ_WERROR=ON
ctest --test-dir build-asan --output-on-failure --timeout 900
# The Debian package: built from the normal build and checked (desktop entry, AppStream,
# lintian), then installed into a fresh Debian 12 root where the program must start from
# the PATH and a link must reach its question (a few minutes, mostly the download).
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO bash scripts/test-package.sh "$(bash scripts/package.sh | tail -n 1)"
