#!/usr/bin/env bash
# Xvfb 1440x900x24 with openbox, for the gui and e2e tests.
set -euo pipefail
cmd="$1"; dir="$2"
case "$cmd" in
start)
  for n in $(seq 90 140); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || { disp=$n; break; }
  done
  Xvfb ":$disp" -screen 0 1440x900x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
  echo $! > "$dir/xvfb.pid"
  for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$disp" ] && break; sleep 0.1; done
  DISPLAY=":$disp" openbox >"$dir/openbox.log" 2>&1 &
  echo $! > "$dir/openbox.pid"
  sleep 0.5
  echo "DISPLAY=:$disp"
  ;;
stop)
  for p in openbox xvfb; do
    [ -f "$dir/$p.pid" ] && kill "$(cat "$dir/$p.pid")" 2>/dev/null || true
  done
  ;;
esac
