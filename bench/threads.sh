#!/usr/bin/env bash
# Steady CPU per thread while a 30 s file plays with the window unmapped (as a window manager
# minimises it): from 3 s to 13 s after the launch, each thread's time and wake-ups from
# /proc/PID/task/*/schedstat, median of the rounds, against paplay on the same file, all in one
# run on one null sink, X display and session bus of the script's own (without a bus, libdbus
# forks to look for one, and each page of the process is copied again on its next write). THREADS_FROM, THREADS_TO and
# THREADS_LENGTH (seconds) measure another span of another file.
#   bench/threads.sh [ROUNDS] PROGRAM...    e.g. bench/threads.sh 5 /old/build/pelmaro build/pelmaro
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=3
if [[ ${1:-} =~ ^[0-9]+$ ]]; then
  rounds=$1
  shift
fi
(($#)) || set -- build/pelmaro

work=$(mktemp -d)
cleanup() {
  [[ -n ${xvfb:-} ]] && kill "$xvfb" 2>/dev/null
  [[ -s $work/bus_pid ]] && kill "$(cat "$work/bus_pid")" 2>/dev/null
  if declare -F stop_null_sink >/dev/null; then stop_null_sink; fi
  rm -rf "$work"
}
trap cleanup EXIT
export PELMARO_BENCH_SINK=pelmaro_threads_$$
source scripts/null-sink.sh "$PELMARO_BENCH_SINK"
display_file=$work/display
Xvfb -displayfd 3 -screen 0 1024x768x24 3>"$display_file" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [[ -s $display_file ]] && break; sleep 0.1; done
export DISPLAY=:$(cat "$display_file")
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
dbus-daemon --session --fork --address="unix:dir=$work" --print-address=3 --print-pid=4 \
  3>"$work/bus_address" 4>"$work/bus_pid" 2>/dev/null
DBUS_SESSION_BUS_ADDRESS=$(cat "$work/bus_address")
export DBUS_SESSION_BUS_ADDRESS

file=$work/thirty.wav
from=${THREADS_FROM:-3}
to=${THREADS_TO:-13}
sox -n -r 48000 -c 2 -b 16 "$file" synth "${THREADS_LENGTH:-30}" sine 440 vol 0.5
home=$work/home
mkdir -p "$home/config" "$home/data" "$home/run"
chmod 700 "$home/run"

# One line per thread: "name ns wake-ups", summed over threads of the same name.
sample() {
  local pid=$1 task name
  for task in /proc/"$pid"/task/*; do
    name=$(tr ' ' _ <"$task/comm" 2>/dev/null) || continue
    [[ ${task##*/} == "$pid" ]] && name="$name(main)"
    read -r ns _ slices <"$task/schedstat" 2>/dev/null || continue
    echo "$name $ns $slices"
  done | awk '{ns[$1] += $2; n[$1] += $3} END {for (t in ns) print t, ns[t], n[t]}' | sort
}

# Sleeps until $2 s after the time $1 (from $EPOCHREALTIME).
until_after() {
  sleep "$(awk -v s="$1" -v d="$2" -v now="$EPOCHREALTIME" 'BEGIN {w = s + d - now; print (w > 0 ? w : 0)}')"
}

# Runs one program (or paplay) once; prints "thread ms wake-ups" from $from s to $to s.
run_once() {
  local program=$1 pid window
  local start=$EPOCHREALTIME
  if [[ $program == paplay ]]; then
    paplay "$file" &
    pid=$!
  else
    env -u SDL_AUDIODRIVER HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
      XDG_RUNTIME_DIR="$home/run" LC_ALL=en_US.UTF-8 QT_QPA_PLATFORM=xcb \
      "$program" "$file" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 250); do
      window=$(xdotool search --onlyvisible --pid "$pid" --name Pelmaro 2>/dev/null | head -1) || true
      [[ -n $window ]] && break
      sleep 0.02
    done
    [[ -n $window ]] && xdotool windowunmap "$window"
  fi
  until_after "$start" "$from"
  sample "$pid" >"$work/a"
  until_after "$start" "$to"
  sample "$pid" >"$work/b"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  join "$work/a" "$work/b" | awk '
    {ms = ($4 - $2) / 1e6; n = $5 - $3; printf "%s %.3f %d\n", $1, ms, n; all += ms; wakes += n}
    END {printf "(whole) %.3f %d\n", all, wakes}'
}

for program in "$@" paplay; do
  : >"$work/rounds"
  for _ in $(seq "$rounds"); do
    run_once "$program" >>"$work/rounds"
  done
  echo "== $program: ms and wake-ups from $from s to $to s, median of $rounds"
  sort "$work/rounds" | awk '
    {ms[$1] = ms[$1] " " $2; n[$1] = n[$1] " " $3}
    function median(list,   v, c, i, j, t) {
      c = split(list, v, " ")
      for (i = 1; i <= c; i++) for (j = i + 1; j <= c; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
      return v[int((c + 1) / 2)]
    }
    END {for (t in ms) printf "  %-16s %7.3f ms %4d wake-ups\n", t, median(ms[t]), median(n[t])}' |
    sort
done
