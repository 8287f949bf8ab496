#!/bin/sh
# Runs a command against a private PostgreSQL server: a fresh cluster in a
# temporary folder, reached only through the unix socket there (no TCP
# port), whose URL the command finds in JOVIX_TEST_DATABASE_URL. The server
# is stopped and the folder removed whatever happens. Fails (never skips)
# when the server cannot start.
#
# The server allows only 20 connections, so that a client that opens more
# than a small pool fails here rather than on a production server.
here=$(dirname "$0")
dir=$(mktemp -d /tmp/mirvane-pg-XXXXXX) || exit 1
trap '"$here/postgres-server.sh" stop "$dir"' EXIT
trap 'exit 130' INT TERM
PG_MAX_CONNECTIONS=20 "$here/postgres-server.sh" start "$dir" >/dev/null || exit 1
export JOVIX_TEST_DATABASE_URL="postgresql:///postgres?host=$dir&user=postgres"
"$@"
