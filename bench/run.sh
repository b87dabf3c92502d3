#!/usr/bin/env bash
# Installs the players the benchmarks compare against (for the benchmarks only, not a build
# dependency), builds and runs every benchmark (bench_* targets) in build/ (or $BUILD_DIR).
# Without a PULSE_SERVER it starts its own PulseAudio server with a null sink, as the tests do,
# and stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}

missing=()
for tool in paplay:pulseaudio-utils parec:pulseaudio-utils play:sox ffplay:ffmpeg mpv:mpv; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
# sox plays to PulseAudio through a plug-in of its own.
dpkg -s libsox-fmt-pulse >/dev/null 2>&1 || missing+=(libsox-fmt-pulse)
if ((${#missing[@]})); then
  sudo=$([[ $(id -u) == 0 ]] || echo sudo)
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    $(printf '%s\n' "${missing[@]}" | sort -u) >/dev/null
fi

cmake -S . -B "$build_dir" -G Ninja >/dev/null
targets=$(cmake --build "$build_dir" --target help | sed -n 's/^\(bench_[A-Za-z0-9_]*\):.*/\1/p' |
  grep -v -e '_autogen' -e '^bench_support$')
# shellcheck disable=SC2086
cmake --build "$build_dir" --target $targets

if [[ -z ${PULSE_SERVER:-} ]]; then
  export PELMARO_BENCH_SINK=pelmaro_bench
  source scripts/null-sink.sh "$PELMARO_BENCH_SINK"
  trap stop_null_sink EXIT
fi

for target in $targets; do
  echo "== $target"
  "$build_dir/bench/$target"
done
