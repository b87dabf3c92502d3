#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: once in the normal build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzz target for a short while, then
# the Windows build under wine (scripts/test-windows.sh).
# Starts (and stops) the PulseAudio server with a null sink that the end-to-end tests play into.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/deps.sh

jobs=$(nproc)
export PELMARO_TEST_SINK=pelmaro_test
source scripts/null-sink.sh "$PELMARO_TEST_SINK"
trap stop_null_sink EXIT

status=0
BUILD_DIR=build scripts/build.sh
ctest --test-dir build --output-on-failure --parallel "$jobs" || status=1

BUILD_DIR=build-sanitize scripts/build.sh -DPELMARO_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure --parallel "$jobs" || status=1

scripts/fuzz.sh 20 || status=1
scripts/test-windows.sh || status=1
exit $status
