#!/usr/bin/env bash
# Installs the players the benchmarks compare against (for the benchmarks only, not a build
# dependency), builds and runs every benchmark (bench_* targets) in build/ (or $BUILD_DIR).
# Without a PULSE_SERVER it starts its own PulseAudio server with a null sink, as the tests do,
# and stops it. The window runs on an X display of its own (Xvfb), as users see it.
#   bench/run.sh [TARGET [PART...]]    only that benchmark, given the parts to run (bench_players)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
only=${1:-}
[ $# -gt 0 ] && shift

missing=()
for tool in paplay:pulseaudio-utils parec:pulseaudio-utils play:sox ffplay:ffmpeg mpv:mpv \
  Xvfb:xvfb xdotool:xdotool; do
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
if [[ -n $only ]]; then
  if ! grep -qx "$only" <<<"$targets"; then
    echo "no benchmark $only; there are:" $targets >&2
    exit 1
  fi
  targets=$only
fi
# shellcheck disable=SC2086
cmake --build "$build_dir" --target $targets

cleanup() {
  [[ -n ${xvfb:-} ]] && kill "$xvfb" 2>/dev/null
  [[ -n ${display_file:-} ]] && rm -f "$display_file"
  if declare -F stop_null_sink >/dev/null; then stop_null_sink; fi
}
trap cleanup EXIT
if [[ -z ${PULSE_SERVER:-} ]]; then
  export PELMARO_BENCH_SINK=pelmaro_bench
  source scripts/null-sink.sh "$PELMARO_BENCH_SINK"
fi

# A display of its own; Xvfb picks a free number.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [[ -s $display_file ]] && break; sleep 0.1; done
export DISPLAY=:$(cat "$display_file")
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

for target in $targets; do
  echo "== $target"
  "$build_dir/bench/$target" "$@"
done
