#!/usr/bin/env bash
# Xvfb 1440x900x24 with openbox, for the gui and e2e tests: KRO_TEST_DISPLAYS
# servers (1 unless set), each with its own manager, so that tests on
# different displays never fight over focus. DISPLAY names the first; the
# CTest resource file "displays" lists all of them.
set -euo pipefail
cmd="$1"; dir="$2"
count="${KRO_TEST_DISPLAYS:-1}"
case "$cmd" in
start)
  taken=()
  for _ in $(seq 1 "$count"); do
    disp=""
    for n in $(seq 90 140); do
      [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || { disp=$n; break; }
    done
    [ -n "$disp" ] || { echo "xvfb: no free display number" >&2; exit 1; }
    Xvfb ":$disp" -screen 0 1440x900x24 -nolisten tcp >"$dir/xvfb.$disp.log" 2>&1 &
    echo $! >> "$dir/xvfb.pids"
    for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$disp" ] && break; sleep 0.1; done
    [ -e "/tmp/.X11-unix/X$disp" ] || { echo "xvfb: :$disp did not start" >&2; exit 1; }
    DISPLAY=":$disp" openbox >"$dir/openbox.$disp.log" 2>&1 &
    echo $! >> "$dir/openbox.pids"
    taken+=("$disp")
  done
  sleep 0.5
  {
    printf '{"version":{"major":1,"minor":0},"local":[{"displays":['
    sep=""
    for d in "${taken[@]}"; do printf '%s{"id":"%s","slots":1}' "$sep" "$d"; sep=","; done
    printf ']}]}\n'
  } > "$dir/displays.json"
  echo "DISPLAY=:${taken[0]}"
  echo "KRO_DISPLAY_RESOURCES=$dir/displays.json"
  ;;
stop)
  for p in openbox xvfb; do
    [ -f "$dir/$p.pids" ] || continue
    while read -r pid; do kill "$pid" 2>/dev/null || true; done < "$dir/$p.pids"
  done
  ;;
esac
