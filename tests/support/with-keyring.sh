#!/bin/sh
# Runs a command on a private session bus that offers gnome-keyring's Secret
# Service, with the keyring in a temporary home removed afterwards.
#
# The keyring daemon is started and unlocked first, and the command runs only
# once that daemon owns the service's bus name: a command asking earlier
# would have the bus start a second daemon on the same keyring file.
home=$(mktemp -d) || exit 1
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/share" XDG_CONFIG_HOME="$home/config" \
  MIRVANE_SECRET_SERVICE_TEST=1
dbus-run-session -- sh -c '
  echo -n test | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 1
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
      grep -q "boolean true"; do
    tries=$((tries + 1))
    if [ "$tries" -ge 600 ]; then
      echo "with-keyring: the keyring daemon never took its bus name" >&2
      exit 1
    fi
    sleep 0.1
  done
  "$@"' sh "$@"
