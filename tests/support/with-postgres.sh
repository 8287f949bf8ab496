#!/bin/sh
# Runs a command against a private PostgreSQL server: a fresh cluster in a
# temporary folder, listening only on 127.0.0.1 at a free port with its
# socket in that folder, and one empty database whose URL the command finds
# in JOVIX_TEST_DATABASE_URL. The server is stopped and the folder removed
# whatever happens. Fails (never skips) when the server cannot start.
#
# The server allows only 20 connections, so that a client that opens more
# than a small pool fails here rather than on a production server.
#
# PostgreSQL refuses to run as root: as root the server's commands run as
# the package's `postgres` user.
bin=${PG_BIN:-/usr/lib/postgresql/15/bin}
dir=$(mktemp -d) || exit 1
as=""
if [ "$(id -u)" = 0 ]; then
  chown postgres "$dir" || { rm -rf "$dir"; exit 1; }
  as="runuser -u postgres --"
fi
chmod 700 "$dir"

cleanup() {
  if [ -f "$dir/data/postmaster.pid" ]; then
    $as "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if ! $as "$bin/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --no-sync >"$dir/initdb.log" 2>&1; then
  echo "with-postgres: initdb failed:" >&2
  cat "$dir/initdb.log" >&2
  exit 1
fi

# A free port can be taken by someone else between the probe and the
# server's bind: try a few.
started=""
for attempt in 1 2 3 4 5; do
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])') || exit 1
  if $as "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 120 \
      -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c full_page_writes=off -c max_connections=20" \
      start >/dev/null 2>&1; then
    started=yes
    break
  fi
done
if [ -z "$started" ]; then
  echo "with-postgres: the server did not start:" >&2
  cat "$dir/server.log" >&2
  exit 1
fi

if ! "$bin/createdb" -h 127.0.0.1 -p "$port" -U postgres jovix_test; then
  echo "with-postgres: createdb failed" >&2
  exit 1
fi

export JOVIX_TEST_DATABASE_URL="postgres://postgres@127.0.0.1:$port/jovix_test"
"$@"
