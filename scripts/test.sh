#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: the format check, the normal build, clang-tidy
# over it and over the Windows build, the build with AddressSanitizer and
# UndefinedBehaviorSanitizer, the tests without Qt under ThreadSanitizer, each fuzz target for a
# short while, the Windows build under wine (scripts/test-windows.sh) and the Debian package
# (scripts/package.sh). Ends with the time each stage took and one line for the whole run,
# "N passed, N failed", after the names of whatever failed.
# The tests run in the foreground, one build's after the other. They mostly wait, on a sound
# server, a window or wine, so several run to a processor, and the other builds, clang-tidy and the
# package are made meanwhile by a queue in the background. While tests run, the queue is in the
# idle scheduling class: it has only the processor time they leave, and they never wait behind it.
# Starts (and stops) the PulseAudio server with a null sink that the end-to-end tests play into.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/deps.sh

jobs=$(nproc)
test_jobs=${TEST_JOBS:-$((4 * jobs > 16 ? 16 : 4 * jobs))}
# The sanitizers' reports need line tables only; full debug information is a fifth of the build.
line_tables=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
export PELMARO_TEST_SINK=pelmaro_test
source scripts/null-sink.sh "$PELMARO_TEST_SINK"
logs=$(mktemp -d)
queue=
trap '[ -n "$queue" ] && kill -- "-$queue" 2>/dev/null; stop_null_sink; rm -rf "$logs"' EXIT

passed=0
failed=0
failures=()
pass() { passed=$((passed + 1)); }
fail() {
  failed=$((failed + 1))
  failures+=("$1")
}

# stage NAME COMMAND...: runs the command with its output in $logs/NAME (shown as it comes with
# --show), then writes "status wall-seconds CPU-seconds" to $logs/NAME.done.
stage() {
  local show=false
  if [ "$1" = --show ]; then
    show=true
    shift
  fi
  local name=$1 start=$EPOCHREALTIME status
  shift
  (
    status=0
    if $show; then "$@" 2>&1 | tee "$logs/$name" || status=$?; else
      "$@" >"$logs/$name" 2>&1 || status=$?
    fi
    times >"$logs/$name.times"
    exit $status
  ) && status=0 || status=$?
  local cpu
  cpu=$(sed -nE '2s/^([0-9]+)m([0-9.]+)s ([0-9]+)m([0-9.]+)s$/\1 \2 \3 \4/p' "$logs/$name.times" |
    awk '{ printf "%.0f", $1 * 60 + $2 + $3 * 60 + $4 }')
  echo "$status $(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", b - a }') $cpu" \
    >"$logs/$name.done.new"
  mv "$logs/$name.done.new" "$logs/$name.done"
  return "$status"
}
status_of() { [ -f "$logs/$1.done" ] && [ "$(cut -d' ' -f1 "$logs/$1.done")" = 0 ]; }

# The queue's processes, and what they start from now on, in a scheduling class: idle while tests
# run, the normal one while the foreground waits for the queue.
queue_class() {  # idle|other
  local pid
  for pid in $(pgrep -g "$queue"); do
    chrt -a "--$1" -p 0 "$pid" >/dev/null 2>&1 || true  # it may have ended since
  done
}
# Until the queue has done stage NAME; then its output.
await() {
  queue_class other
  while [ ! -f "$logs/$1.done" ] && kill -0 "$queue" 2>/dev/null; do sleep 0.5; done
  if [ -f "$logs/$1" ]; then cat "$logs/$1"; fi
  if [ ! -f "$logs/$1.done" ]; then
    wait "$queue" && queue_status=0 || queue_status=$?
    echo "the background queue ended ($queue_status) before $1 was done" >&2
  fi
}
# A foreground stage of tests, with the queue idle beside it.
test_stage() {
  queue_class idle
  stage --show "$@" || true
}

# ctest's counts from its output: each case passed, each failed one named, prefixed with $1.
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
run_ctest() {  # build folder, ctest arguments...
  local dir=$1
  shift
  ctest --test-dir "$dir" --output-on-failure --parallel "$test_jobs" "$@"
}

# The style file is kept: every C++ file is as clang-format writes it.
check_format() {
  local unformatted
  unformatted=$(git ls-files -- '*.cpp' '*.h' | xargs clang-format --dry-run 2>&1 |
    sed -nE 's/^([^:]+):[0-9]+:[0-9]+: (warning|error):.*/\1/p' | sort -u)
  [ -z "$unformatted" ] && return
  echo "not as clang-format writes them:" $unformatted
  return 1
}

# The queue: each build in the order the tests need them, then what nothing waits for. clang-tidy
# reads the plain build's compile commands and moc files, and the Windows build's commands.
set -m
(
  for signal in HUP INT TERM; do
    trap "echo 'the background queue got SIG$signal' >&2; exit 1" "$signal"
  done
  chrt --idle -p 0 "$BASHPID"
  stage sanitize-build env BUILD_DIR=build-sanitize scripts/build.sh -DPELMARO_SANITIZE=ON \
    "${line_tables[@]}" || true
  stage thread-build env BUILD_DIR=build-tsan scripts/build.sh -DPELMARO_TSAN=ON -DPELMARO_QT=OFF \
    "${line_tables[@]}" || true
  stage windows-build scripts/test-windows.sh build || true
  stage fuzz-build scripts/fuzz.sh --build-only || true
  while [ ! -f "$logs/plain-build.done" ]; do sleep 0.5; done
  stage tidy env BUILD_DIR=build scripts/tidy.sh || true
  stage package scripts/package.sh || true
) </dev/null &
queue=$!
set +m

if stage --show format check_format; then pass; else
  fail "format: $(sed -n 's/^not as clang-format writes them: //p' "$logs/format")"
fi

if stage --show plain-build env BUILD_DIR=build scripts/build.sh; then
  test_stage plain run_ctest build
  count_ctest plain "$logs/plain"
else
  fail "plain: build"
fi

await sanitize-build
if status_of sanitize-build; then
  # The sanitizer runtime of GCC 12 (and LLVM 14) takes a dynamic TLS block that happens to lie
  # at a certain offset in its page for the header of glibc before 2.25, and LeakSanitizer's
  # tracer then crashes at the exit's leak check of a passed test; intercept_tls_get_addr=0 keeps
  # it from reading one.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0 \
    LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    test_stage sanitize run_ctest build-sanitize
  count_ctest sanitize "$logs/sanitize"
else
  fail "sanitize: build"
fi

# The decoder, the output threads, the ring and the store's writers: everything without Qt.
await thread-build
if status_of thread-build; then
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" \
    test_stage thread run_ctest build-tsan
  count_ctest thread "$logs/thread"
else
  fail "thread: build"
fi

await windows-build
if status_of windows-build; then
  test_stage windows scripts/test-windows.sh test
  count_ctest windows "$logs/windows"
  if grep -q '^end-to-end under wine: passed$' "$logs/windows"; then pass; else
    fail "windows: end to end"
  fi
else
  fail "windows: build"
fi

await fuzz-build
if status_of fuzz-build; then
  test_stage fuzz scripts/fuzz.sh --run-only 20
  while read -r result target; do
    if [ "$result" = passed ]; then pass; else fail "fuzz: $target"; fi
  done < <(sed -nE 's/^fuzz (passed|failed): (.*)$/\1 \2/p' "$logs/fuzz")
  grep -qE '^fuzz (passed|failed):' "$logs/fuzz" || fail "fuzz: no target ran"
else
  fail "fuzz: build"
fi

# clang-tidy finds nothing in any C++ file of the plain and the Windows build (.clang-tidy).
await tidy
if status_of tidy; then pass; else
  found=$(sed -nE 's/^clang-tidy found something in: //p' "$logs/tidy" 2>/dev/null || true)
  fail "tidy: ${found:-did not run}"
fi

# The Debian package from its own release build: lintian finds no error, its checks pass.
await package
if status_of package; then pass; else fail "package: build-deb"; fi
wait "$queue" || true
queue=

echo
echo "stage           seconds  CPU-seconds  (the queue's stages overlap the tests)"
for name in format plain-build plain sanitize-build sanitize thread-build thread windows-build \
  windows fuzz-build fuzz tidy package; do
  [ -f "$logs/$name.done" ] || continue
  read -r _ wall cpu <"$logs/$name.done"
  printf '%-15s %7s  %11s\n' "$name" "$wall" "$cpu"
done
for failure in "${failures[@]}"; do echo "failed: $failure"; done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
