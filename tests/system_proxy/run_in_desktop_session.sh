#!/bin/sh
# Runs a test in a private D-Bus session with a temporary home and XDG folders, so that the desktop settings
# it changes (GNOME's, kept by dconf under the temporary home) are its own and vanish afterwards.
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$home/run" \
    GSETTINGS_BACKEND=dconf ZINDLE_PRIVATE_DESKTOP_SESSION="$home"
unset DBUS_SESSION_BUS_ADDRESS
dbus-run-session -- "$@" </dev/null
