#!/usr/bin/env bash
# The Windows build: installs mingw-w64 and wine where missing, cross-builds Pelmaro.exe and the
# shared logic's tests for 32-bit Windows and makes the wine prefix they run in, then runs the
# tests under wine, all under one wineserver, and the end-to-end check of Pelmaro.exe under Xvfb.
# Plays into the PulseAudio sink named by PELMARO_TEST_SINK (with PULSE_SERVER) when
# scripts/test.sh has started one; without it the sound checks are skipped.
#   scripts/test-windows.sh [build|test]    only the build and the prefix, or only the tests
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD_DIR:-build-win32}
steps=${1:-all}
case $steps in
  all | build | test) ;;
  *)
    echo "usage: $0 [build|test]" >&2
    exit 2
    ;;
esac
# A prefix of the test's own, made once in the build folder, 32-bit like the program.
export WINEPREFIX=$root/$build/wine WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
packages=(g++-mingw-w64-i686-posix mingw-w64-tools googletest wine wine32:i386 xdotool xvfb
  imagemagick pulseaudio-utils)
missing=()
[ "$steps" = test ] && packages=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  dpkg --print-foreign-architectures | grep -qx i386 || "${sudo[@]}" dpkg --add-architecture i386
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi

if [ "$steps" != test ]; then
  cmake -S . -B "$build" -G Ninja --toolchain cmake/mingw-w64-i686.cmake >/dev/null
  cmake --build "$build" --parallel "$(nproc)"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i
    wineserver -w  # the new prefix is complete before the first program starts
  fi
fi
[ "$steps" = build ] && exit 0
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "no wine prefix in $WINEPREFIX: $0 build makes it" >&2
  exit 1
fi

status=0
# A display of its own, for the window tests and the end-to-end run; Xvfb picks a free number.
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1024x768x24 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
cleanup() {
  kill "$xvfb" 2>/dev/null || true
  [ -n "${parec_pid:-}" ] && kill "$parec_pid" 2>/dev/null
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$work/display")
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
# One server for every program of the run, instead of one started, with the session's services,
# for each program and ended with it. The services it starts now live as long as it does: they
# hold no test's output open, which ctest would wait for.
wineserver -p
wine wineboot </dev/null >/dev/null 2>&1

ctest --test-dir "$build" --output-on-failure || status=1

# End to end.
fail() {
  echo "end-to-end: $*" >&2
  status=1
}
wait_for_window() {  # title regex, tries of 0.2 s
  for _ in $(seq "${2:-100}"); do
    xdotool search --name "$1" 2>/dev/null && return 0
    sleep 0.2
  done
  return 1
}
# Focus can fail while wine maps or raises a window (BadMatch from SetInputFocus): try again.
send_keys() {  # window, keys...
  local window=$1
  shift
  for _ in $(seq 10); do
    xdotool windowfocus --sync "$window" 2>/dev/null && xdotool key "$@" 2>/dev/null && return 0
    sleep 0.3
  done
  return 1
}
# Whether a Pelmaro.exe of this prefix runs; another prefix's (another checkout's run) is not ours.
pelmaro_runs() {
  local pid
  for pid in $(pgrep -f 'Pelmaro\.exe'); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}
close_window() {  # until no Pelmaro.exe is left
  for _ in $(seq 5); do
    send_keys "$1" alt+F4 || true
    for _ in $(seq 10); do pelmaro_runs || return 0; sleep 0.2; done
  done
}
# The samples of the recording so far that are loud, as a sine at half the full scale is.
loud_samples() {
  python3 - "$1" <<'EOF'
import array, sys
heard = open(sys.argv[1], "rb").read()
print(sum(1 for s in array.array("h", heard[: len(heard) // 2 * 2]) if abs(s) > 4000))
EOF
}

# A name beyond ASCII and beyond the ANSI code pages ("–"), passed on as UTF-8.
name="Klänge – ü.wav"
sox -n -r 44100 -c 2 -b 16 "$work/$name" synth 8 sine 440 vol 0.5
cp "$work/$name" "$work/second.wav"
wav="Z:${work//\//\\}\\$name"

if [ -n "${PELMARO_TEST_SINK:-}" ]; then
  parec -d "$PELMARO_TEST_SINK.monitor" --format=s16le --rate=48000 --channels=2 \
    >"$work/heard.raw" 2>/dev/null &
  parec_pid=$!
fi
LC_ALL=C.UTF-8 wine "$build/Pelmaro.exe" "$wav" >"$work/pelmaro.log" 2>&1 &
# The first program in a new prefix can take long to come up on a busy machine.
window=$(wait_for_window "^Pelmaro - ${name//./\\.}\$" 450 | head -1) || true
if [ -z "$window" ]; then
  fail "no window captioned \"Pelmaro - $name\"; it printed:"
  cat "$work/pelmaro.log" >&2
  xdotool search --name . getwindowname %@ >&2 2>/dev/null || true
else
  # A second start, with or without a file, ends and leaves one window.
  timeout 60 wine "$build/Pelmaro.exe" "Z:${work//\//\\}\\second.wav" >/dev/null 2>&1 ||
    fail "the second start did not end cleanly"
  [ "$(xdotool search --name '^Pelmaro' | wc -l)" -eq 1 ] || fail "a second window opened"
  if [ -n "${parec_pid:-}" ]; then
    # Half a second of the file at the sink, within the time the file plays and more.
    loud=0
    for _ in $(seq 60); do
      loud=$(loud_samples "$work/heard.raw")
      [ "$loud" -gt 48000 ] && break
      sleep 0.25
    done
    kill "$parec_pid" 2>/dev/null || true
    wait "$parec_pid" 2>/dev/null || true
    parec_pid=
    [ "$loud" -gt 48000 ] || fail "the sound did not reach the sink ($loud loud samples)"
  fi

  # Options: tick the association box and take it over with OK.
  wine reg add 'HKCR\.wav' /ve /d soundrec /f >/dev/null 2>&1
  options=
  for _ in $(seq 3); do
    send_keys "$window" alt+f p || true
    options=$(wait_for_window '^Options$' 50 | head -1) && break
  done
  if [ -n "$options" ]; then
    send_keys "$options" Tab space Return || fail "the options dialog took no keys"
    for _ in $(seq 50); do
      xdotool search --name '^Options$' >/dev/null 2>&1 || break
      sleep 0.2
    done
    xdotool search --name '^Options$' >/dev/null 2>&1 && fail "the options dialog stayed after OK"
  else
    fail "the options dialog did not open"
  fi
  close_window "$window"
fi
for _ in $(seq 50); do pelmaro_runs || break; sleep 0.2; done
pelmaro_runs && fail "Pelmaro.exe still runs after Alt+F4"

# --version alone answers in a message box captioned "Pelmaro", which Enter closes; the program
# then ends with 0. The deadline ends a program whose box never came.
timeout 60 wine "$build/Pelmaro.exe" --version >/dev/null 2>&1 &
asked=$!
box=$(wait_for_window '^Pelmaro$' 150 | head -1) || true
if [ -z "$box" ]; then
  fail "--version showed no box captioned \"Pelmaro\""
else
  send_keys "$box" Return || fail "the --version box took no keys"
fi
asked_status=0
wait "$asked" || asked_status=$?
[ "$asked_status" -eq 0 ] || fail "--version ended with $asked_status"
for _ in $(seq 150); do pelmaro_runs || break; sleep 0.2; done
command=$(wine reg query 'HKCR\Pelmaro\shell\play\command' /ve 2>/dev/null | tr -d '\r')
association=$(wine reg query 'HKCR\.wav' /ve 2>/dev/null | tr -d '\r')
backup=$(wine reg query 'HKCU\Software\Brindlex\Pelmaro\Backup' /v WAVAssoc 2>/dev/null | tr -d '\r')
grep -q 'REG_SZ *".*\\Pelmaro.exe" "%1"' <<<"$command" || fail "play command: $command"
grep -q 'REG_SZ *Pelmaro$' <<<"$association" || fail ".wav: $association"
grep -q 'REG_SZ *soundrec$' <<<"$backup" || fail "backup: $backup"

# The shell opens a WAV file with the program now: wine's start asks for the verb "open" by name,
# which the association answers as its default, "play", does.
timeout 60 wine start "Z:${work//\//\\}\\second.wav" >"$work/start.log" 2>&1 ||
  fail "wine start of a WAV file failed: $(cat "$work/start.log")"
started=$(wait_for_window '^Pelmaro - second\.wav$' 150 | head -1) || true
if [ -z "$started" ]; then
  fail "wine start opened no window captioned \"Pelmaro - second.wav\""
else
  close_window "$started"
fi
[ $status -eq 0 ] && echo "end-to-end under wine: passed"
exit $status
