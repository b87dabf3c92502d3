#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: the format check, the normal build, clang-tidy
# over it, the build with AddressSanitizer and UndefinedBehaviorSanitizer, the tests without Qt
# under ThreadSanitizer, each fuzz target for a short while, and the Windows build under wine
# (scripts/test-windows.sh). Ends with one line for the whole run, "N passed, N failed", after the
# names of whatever failed.
# Starts (and stops) the PulseAudio server with a null sink that the end-to-end tests play into.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/deps.sh

jobs=$(nproc)
export PELMARO_TEST_SINK=pelmaro_test
source scripts/null-sink.sh "$PELMARO_TEST_SINK"
logs=$(mktemp -d)
trap 'stop_null_sink; rm -rf "$logs"' EXIT

passed=0
failed=0
failures=()
pass() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  failures+=("$1")
}

# ctest over a build folder; counts its cases and names the failed ones, prefixed with $1.
run_ctest() {  # label, build folder, ctest arguments...
  local label=$1 dir=$2 log=$logs/$1.ctest
  shift 2
  ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" "$@" 2>&1 | tee "$log" || true
  count_ctest "$label" "$log"
}
count_ctest() {  # label, ctest's output
  local total failed_here name
  read -r total failed_here < <(sed -nE 's/.* tests passed, ([0-9]+) tests failed out of ([0-9]+)/\2 \1/p' "$2" | tail -1) ||
    true
  if [ -z "${total:-}" ] || [ "$total" -eq 0 ]; then
    fail "$1: no test ran"
    return
  fi
  passed=$((passed + total - failed_here))
  while read -r name; do fail "$1: $name"; done < \
    <(sed -nE '/^The following tests FAILED:/,$ s/^\s+[0-9]+ - (.*)$/\1/p' "$2")
}

# The style file is kept: every C++ file is as clang-format writes it.
unformatted=$(git ls-files -- '*.cpp' '*.h' | xargs clang-format --dry-run 2>&1 |
  sed -nE 's/^([^:]+):[0-9]+:[0-9]+: (warning|error):.*/\1/p' | sort -u)
if [ -z "$unformatted" ]; then pass; else
  echo "not as clang-format writes them:" $unformatted
  fail "format: $(echo $unformatted)"
fi

if BUILD_DIR=build scripts/build.sh; then run_ctest plain build; else fail "plain: build"; fi

# clang-tidy finds nothing in any C++ file of that build (the checks of .clang-tidy).
if BUILD_DIR=build scripts/tidy.sh 2>&1 | tee "$logs/tidy"; then pass; else
  found=$(sed -nE 's/^clang-tidy found something in: //p' "$logs/tidy")
  fail "tidy: ${found:-did not run}"
fi

if BUILD_DIR=build-sanitize scripts/build.sh -DPELMARO_SANITIZE=ON; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
    LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest sanitize build-sanitize
else
  fail "sanitize: build"
fi

# The decoder, the output threads, the ring and the store's writers: everything without Qt.
if BUILD_DIR=build-tsan scripts/build.sh -DPELMARO_TSAN=ON -DPELMARO_QT=OFF; then
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" \
    run_ctest thread build-tsan
else
  fail "thread: build"
fi

scripts/fuzz.sh 20 2>&1 | tee "$logs/fuzz" || true
while read -r result target; do
  if [ "$result" = passed ]; then pass; else fail "fuzz: $target"; fi
done < <(sed -nE 's/^fuzz (passed|failed): (.*)$/\1 \2/p' "$logs/fuzz")
grep -qE '^fuzz (passed|failed):' "$logs/fuzz" || fail "fuzz: no target ran"

scripts/test-windows.sh 2>&1 | tee "$logs/windows" || true
count_ctest windows "$logs/windows"
if grep -q '^end-to-end under wine: passed$' "$logs/windows"; then pass; else
  fail "windows: end to end"
fi

# The Debian package from its own release build: lintian finds no error, its checks pass.
if scripts/package.sh; then pass; else fail "package: build-deb"; fi

echo
for failure in "${failures[@]}"; do echo "failed: $failure"; done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
