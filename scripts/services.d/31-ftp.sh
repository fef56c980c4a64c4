#!/usr/bin/env bash
# FTP server (pyftpdlib) on 127.0.0.1, a free port: a test user chrooted to a
# folder made here, anonymous users to its "anon" folder.
set -euo pipefail
cmd="$1"; dir="$2/ftp"
here="$(cd "$(dirname "$0")/../.." && pwd)"
case "$cmd" in
start)
  mkdir -p "$dir/root"
  password="$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
  /usr/bin/python3 "$here/tests/modules/ftp/kro_ftp_server.py" "$dir/root" kro "$password" "$dir/port" \
    >"$dir/server.log" 2>&1 &
  echo $! > "$dir/server.pid"
  for _ in $(seq 1 100); do [ -e "$dir/port" ] && break; sleep 0.1; done
  [ -e "$dir/port" ] || { echo "ftp server did not start" >&2; exit 1; }
  cat "$dir/port"
  echo "KRO_FTP_HOST=127.0.0.1"
  echo "KRO_FTP_USER=kro"
  echo "KRO_FTP_PASSWORD=$password"
  echo "KRO_FTP_ROOT=$dir/root"
  ;;
stop)
  [ -f "$dir/server.pid" ] && kill "$(cat "$dir/server.pid")" 2>/dev/null || true
  ;;
esac
