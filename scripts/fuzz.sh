#!/usr/bin/env bash
# Builds the libFuzzer targets in build-fuzz/ with clang and runs each for a bounded time, first
# over its findings (fuzz/regressions/<target>/), then from its seed corpus (fuzz/corpus/<target>/).
#   scripts/fuzz.sh [SECONDS] [TARGET...]    seconds per target: $1, else $FUZZ_SECONDS, else 20
#   scripts/fuzz.sh --build-only [TARGET...]           builds them, runs nothing
#   scripts/fuzz.sh --run-only [SECONDS] [TARGET...]   runs what an earlier --build-only built
# New inputs go to build-fuzz/corpus/<target>/; a crash is written to build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
steps=all
case ${1:-} in
  --build-only | --run-only)
    steps=${1#--}
    shift
    ;;
esac
seconds=${FUZZ_SECONDS:-20}
if [ "$steps" != build-only ] && [ $# -gt 0 ]; then
  seconds=$1
  shift
fi
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_wav_open fuzz_envelope fuzz_reg_text fuzz_command_line)
build_dir=$root/${BUILD_DIR:-build-fuzz}

if [ "$steps" != run-only ]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DPELMARO_FUZZ=ON -DPELMARO_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build_dir" --parallel "$(nproc)" --target "${targets[@]}"
fi
[ "$steps" = build-only ] && exit 0

# intercept_tls_get_addr=0: as in scripts/test.sh, for LeakSanitizer's tracer at the exit.
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1:intercept_tls_get_addr=0
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  seeds=$root/fuzz/corpus/$name
  regressions=$root/fuzz/regressions/$name
  found=$build_dir/corpus/$name
  mkdir -p "$found" "$build_dir/findings"
  echo "== $target: ${seconds}s"
  result=passed
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    "$build_dir/fuzz/$target" "$regressions"/* >"$build_dir/$target.regressions.log" 2>&1 ||
      { result=failed; tail -n 60 "$build_dir/$target.regressions.log"; }
  fi
  log=$build_dir/$target.log
  if ! "$build_dir/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
    -max_len=65536 -print_final_stats=1 -artifact_prefix="$build_dir/findings/$name-" \
    "$found" "$seeds" >"$log" 2>&1; then
    result=failed
    tail -n 60 "$log"
  else
    grep -E 'DONE|stat::peak_rss_mb' "$log" || true
  fi
  echo "fuzz $result: $target"
  [ $result = passed ] || status=1
done
exit $status
