#!/bin/sh
# The throwaway PostgreSQL server of a test run: `start DIR` makes a fresh
# cluster in DIR (emptied first, stopping a server an interrupted run left
# there) and starts it on a unix socket in DIR only (no TCP port);
# `stop DIR` stops it and removes DIR. ctest runs them as the set-up and
# the clean-up of the tests that need a database; each such test makes a
# schema of its own on the server (jovix/internal/store/test_database.h).
#
# PG_BIN names the folder of the server programs (initdb, pg_ctl); without
# it the newest /usr/lib/postgresql/*/bin is taken, then PATH.
# PG_MAX_CONNECTIONS bounds the server's connections (300: the tests of a
# run side by side each hold a few).
#
# PostgreSQL refuses to run as root: as root the server runs as the
# package's `postgres` user, else as `nobody`, owning DIR.
set -u
cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi

bin=${PG_BIN:-}
if [ -z "$bin" ]; then
  for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V); do bin=$d; done
fi
if [ -z "$bin" ]; then
  initdb=$(command -v initdb 2>/dev/null) && bin=$(dirname "$initdb")
fi

as=""
if [ "$(id -u)" = 0 ]; then
  if id -u postgres >/dev/null 2>&1; then user=postgres; else user=nobody; fi
  as="setpriv --reuid=$user --regid=$(id -g $user) --init-groups --"
fi

stop_server() {
  if [ -n "$bin" ] && [ -f "$dir/data/postmaster.pid" ]; then
    $as "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1
  fi
  rm -rf "$dir"
}

case "$cmd" in
  stop)
    stop_server
    exit 0
    ;;
  start) ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac

if [ -z "$bin" ] || [ ! -x "$bin/initdb" ] || [ ! -x "$bin/pg_ctl" ]; then
  echo "postgres-server: no PostgreSQL server programs (initdb, pg_ctl) found; install PostgreSQL (scripts/install-deps) or set PG_BIN" >&2
  exit 1
fi

stop_server
mkdir -p "$dir" || exit 1
chmod 700 "$dir"
if [ -n "$as" ]; then
  chown "$user" "$dir" || exit 1
fi

if ! $as "$bin/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --no-sync >"$dir/initdb.log" 2>&1; then
  echo "postgres-server: initdb failed:" >&2
  cat "$dir/initdb.log" >&2
  exit 1
fi

if ! $as "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 120 \
    -o "-c listen_addresses= -k $dir -c fsync=off -c full_page_writes=off -c synchronous_commit=off -c max_connections=${PG_MAX_CONNECTIONS:-300}" \
    start >/dev/null 2>&1; then
  echo "postgres-server: the server did not start:" >&2
  cat "$dir/server.log" >&2
  exit 1
fi
echo "postgres-server: running on the socket in $dir"
