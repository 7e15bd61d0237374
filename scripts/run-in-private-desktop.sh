#!/bin/sh
# Runs a program in a private D-Bus session with a temporary home: GNOME's settings kept by dconf under that
# home, and an unlocked gnome-keyring as the Secret Service. Nothing of the user's desktop is touched.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$home/run" \
    GSETTINGS_BACKEND=dconf ZINDLE_PRIVATE_DESKTOP_SESSION="$home"
unset DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- sh -c \
    'echo -n demo | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; exec "$@"' \
    sh "$@" </dev/null
