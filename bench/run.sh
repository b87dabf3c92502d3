#!/usr/bin/env bash
# Builds and runs every benchmark (bench_* targets) in build/ (or $BUILD_DIR). Without a
# PULSE_SERVER it starts its own PulseAudio server with a null sink, as the tests do, and stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja >/dev/null
targets=$(cmake --build "$build_dir" --target help | sed -n 's/^\(bench_[A-Za-z0-9_]*\):.*/\1/p' | grep -v '_autogen')
# shellcheck disable=SC2086
cmake --build "$build_dir" --target $targets

if [[ -z ${PULSE_SERVER:-} ]]; then
  runtime=$(mktemp -d)
  cleanup() {
    XDG_RUNTIME_DIR=$runtime pulseaudio --kill 2>/dev/null || true
    rm -rf "$runtime"
  }
  trap cleanup EXIT
  export XDG_RUNTIME_DIR=$runtime
  pulseaudio -n --daemonize=yes --exit-idle-time=-1 \
    -L "module-null-sink sink_name=pelmaro_bench rate=48000 channels=2" \
    -L module-native-protocol-unix 2>/dev/null
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  export PULSE_SERVER=unix:$runtime/pulse/native
fi

for target in $targets; do
  echo "== $target"
  "$build_dir/bench/$target"
done
