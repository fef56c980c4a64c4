#!/usr/bin/env bash
# A PulseAudio server of the tests' own: a null sink (the default sink, whose
# monitor the tests record), a 440 Hz sine source (the default source), and a
# native socket in DIR. Its runtime, state and home folders are under DIR, so
# no other PulseAudio on the machine sees it or is seen by it.
set -euo pipefail
cmd="$1"; dir="$2/pulse"
sock="$dir/run/native"
# Clients make a cookie file if there is none: this one, not one in $HOME.
cookie="$dir/home/cookie"
sink=kro_null
source=kro_sine

# The server's environment: its own folders, no X display (no publishing to
# or D-Bus autolaunch through one), and a session bus that is not there.
daemon_env=(env -u DISPLAY -u PULSE_SERVER -u PULSE_SINK -u PULSE_SOURCE -u PULSE_COOKIE
  HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" XDG_RUNTIME_DIR="$dir/run"
  PULSE_RUNTIME_PATH="$dir/run" PULSE_STATE_PATH="$dir/state"
  DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/no-bus")
client() { PULSE_SERVER="unix:$sock" PULSE_COOKIE="$cookie" timeout 5 "$@"; }
# A server that started but is not usable is stopped before failing.
fail() {
  kill "$(cat "$dir/server.pid")" 2>/dev/null || true
  echo "pulseaudio: $1 (see $dir/pulseaudio.log)" >&2
  exit 1
}

case "$cmd" in
start)
  mkdir -p "$dir"
  mkdir -p -m 700 "$dir/run" "$dir/state" "$dir/home"
  # A Unix socket path holds at most 107 bytes.
  [ "${#sock}" -lt 108 ] || { echo "pulseaudio: socket path too long: $sock" >&2; exit 1; }
  # Only this user reaches the socket (0700 folder); the server accepts a
  # client of its own user by its credentials, no cookie file needed.
  cat > "$dir/server.pa" <<EOF
load-module module-native-protocol-unix socket=$sock auth-cookie-enabled=0
load-module module-null-sink sink_name=$sink sink_properties=device.description=$sink
load-module module-sine-source source_name=$source frequency=440
set-default-sink $sink
set-default-source $source
EOF
  # As root it only warns ("not intended to be run as root"); --system is not
  # wanted: that is the machine-wide server mode, as the pulse user.
  "${daemon_env[@]}" pulseaudio --daemonize=no -n -F "$dir/server.pa" --exit-idle-time=-1 \
    --disallow-exit --use-pid-file=no --realtime=no --high-priority=no \
    --log-target=stderr >"$dir/pulseaudio.log" 2>&1 &
  echo $! > "$dir/server.pid"
  for _ in $(seq 1 100); do
    client pactl info >/dev/null 2>&1 && break
    kill -0 "$(cat "$dir/server.pid")" 2>/dev/null || fail "server ended"
    sleep 0.1
  done
  info="$(client pactl info 2>/dev/null)" || fail "server does not answer"
  grep -qx "Default Sink: $sink" <<< "$info" && grep -qx "Default Source: $source" <<< "$info" \
    || fail "default sink and source not set"
  echo "PULSE_SERVER=unix:$sock"
  echo "PULSE_COOKIE=$cookie"
  echo "KRO_PULSE_SINK=$sink"
  echo "KRO_PULSE_MONITOR=$sink.monitor"
  echo "KRO_PULSE_SOURCE=$source"
  ;;
stop)
  [ -f "$dir/server.pid" ] || exit 0
  pid="$(cat "$dir/server.pid")"
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$dir/server.pid"
  ;;
esac
