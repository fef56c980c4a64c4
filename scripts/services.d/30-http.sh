#!/usr/bin/env bash
# HTTP and HTTPS servers on 127.0.0.1 (free ports), with a test CA made here:
# a server certificate for 127.0.0.1/localhost, one for a wrong host name and
# a self-signed one.
set -euo pipefail
cmd="$1"; dir="$2/http"
here="$(cd "$(dirname "$0")/../.." && pwd)"
case "$cmd" in
start)
  mkdir -p "$dir/root" "$dir/certs"
  c="$dir/certs"
  q() { "$@" >/dev/null 2>&1; }
  q openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=kro test CA" \
    -keyout "$c/ca.key" -out "$c/ca.crt" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign"
  issue() { # name subject-alt-names
    q openssl req -newkey rsa:2048 -nodes -subj "/CN=$1" -keyout "$c/$1.key" -out "$c/$1.csr"
    printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$2" > "$c/$1.ext"
    q openssl x509 -req -in "$c/$1.csr" -CA "$c/ca.crt" -CAkey "$c/ca.key" -CAcreateserial \
      -days 2 -extfile "$c/$1.ext" -out "$c/$1.crt"
  }
  issue server "IP:127.0.0.1,DNS:localhost"
  issue badname "DNS:wrong.example"
  q openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=127.0.0.1" \
    -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" -keyout "$c/selfsigned.key" -out "$c/selfsigned.crt"
  /usr/bin/python3 "$here/tests/modules/http/kro_http_server.py" "$dir/root" "$c" "$dir/ports" \
    >"$dir/server.log" 2>&1 &
  echo $! > "$dir/server.pid"
  for _ in $(seq 1 100); do [ -e "$dir/ports" ] && break; sleep 0.1; done
  [ -e "$dir/ports" ] || { echo "http server did not start" >&2; exit 1; }
  cat "$dir/ports"
  echo "KRO_HTTP_ROOT=$dir/root"
  echo "KRO_TEST_CA=$c/ca.crt"
  ;;
stop)
  [ -f "$dir/server.pid" ] && kill "$(cat "$dir/server.pid")" 2>/dev/null || true
  ;;
esac
