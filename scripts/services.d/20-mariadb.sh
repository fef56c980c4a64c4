#!/usr/bin/env bash
# A MariaDB server of the tests' own: own data folder, loopback only, a free
# port, a test user with a fresh password and a test database.
set -euo pipefail
cmd="$1"; dir="$2"
db="$dir/mariadb"
sock="$db/sock"
asroot=()
[ "$(id -u)" -ne 0 ] || asroot=(--user=root)
# install-db gives the account of the user who runs it socket login.
me="$(id -un)"

admin() { timeout 10 mariadb-admin --no-defaults --protocol=socket -S "$sock" -u"$me" "$@"; }

case "$cmd" in
start)
  mkdir -p "$db/data" "$db/tmp"
  port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
  password="$(head -c 18 /dev/urandom | base64 | tr -d '+/=')"
  timeout 120 mariadb-install-db --no-defaults "${asroot[@]}" --datadir="$db/data" \
    --auth-root-authentication-method=socket --skip-test-db >"$db/install.log" 2>&1 \
    || { echo "mariadb: install-db failed (see $db/install.log)" >&2; exit 1; }
  # local-infile on, so that the client's own refusal is what the tests see.
  mariadbd --no-defaults "${asroot[@]}" --datadir="$db/data" --tmpdir="$db/tmp" \
    --socket="$sock" --pid-file="$db/mariadbd.pid" --port="$port" --bind-address=127.0.0.1 \
    --skip-name-resolve --local-infile=1 --character-set-server=utf8mb4 \
    --innodb-buffer-pool-size=32M --log-error="$db/error.log" >/dev/null 2>&1 &
  echo $! > "$db/server.pid"
  for _ in $(seq 1 300); do
    admin ping >/dev/null 2>&1 && break
    kill -0 "$(cat "$db/server.pid")" 2>/dev/null || { echo "mariadb: server ended (see $db/error.log)" >&2; exit 1; }
    sleep 0.1
  done
  admin ping >/dev/null 2>&1 || { echo "mariadb: server does not answer" >&2; exit 1; }
  timeout 10 mariadb --no-defaults --protocol=socket -S "$sock" -u"$me" <<SQL
CREATE DATABASE kro_test CHARACTER SET utf8mb4;
CREATE USER 'kro'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL ON kro_test.* TO 'kro'@'127.0.0.1';
SQL
  echo "KRO_MYSQL_HOST=127.0.0.1"
  echo "KRO_MYSQL_PORT=$port"
  echo "KRO_MYSQL_USER=kro"
  echo "KRO_MYSQL_PASSWORD=$password"
  echo "KRO_MYSQL_DB=kro_test"
  ;;
stop)
  [ -f "$db/server.pid" ] || exit 0
  pid="$(cat "$db/server.pid")"
  admin shutdown >/dev/null 2>&1 || kill "$pid" 2>/dev/null || true
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$db/server.pid"
  ;;
esac
