# Sourced: starts a PulseAudio server of its own with a null sink named $1, in a runtime folder of
# its own, and exports XDG_RUNTIME_DIR and PULSE_SERVER for it. stop_null_sink ends it.
null_sink_runtime=$(mktemp -d)
export XDG_RUNTIME_DIR=$null_sink_runtime
pulseaudio -n --daemonize=yes --exit-idle-time=-1 \
  -L "module-null-sink sink_name=$1 rate=48000 channels=2" \
  -L module-native-protocol-unix 2>/dev/null
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
export PULSE_SERVER=unix:$null_sink_runtime/pulse/native

stop_null_sink() {
  XDG_RUNTIME_DIR=$null_sink_runtime pulseaudio --kill 2>/dev/null || true
  rm -rf "$null_sink_runtime"
}
