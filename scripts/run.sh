#!/usr/bin/env bash
# Starts Zindle. Built without deployment settings, it first starts the demo panel on this machine and points
# Zindle at it; the demo panel stops when Zindle exits. Without a display Zindle runs under a virtual one.
set -euo pipefail
build_dir=${1:-build}
exe="$build_dir/bin/Zindle"
demo="$build_dir/bin/zindle-demo-panel"

run_zindle() {
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1280x800x24" "$exe"
  else
    "$exe"
  fi
}

# A CMake cache value of the build, empty when unset.
cache_value() {
  sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt" 2>/dev/null | head -n 1
}

# A panel given at configure time (or now, by the run-time override) is the one to use.
if [ -n "$(cache_value ZINDLE_PANEL_URL)" ] || [ -n "$(cache_value remoteConfigSourceUrls)" ] \
  || [ -n "${ZINDLE_PANEL_URL:-}" ]; then
  run_zindle
  exit
fi

log="$build_dir/demo-panel.log"
demo_args=(${ZINDLE_DEMO_PORT:+--port "$ZINDLE_DEMO_PORT"})
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -z "${ss_dir:-}" ] || rm -rf "$ss_dir"
}
trap cleanup EXIT

# The demo's "Shadowsocks" node: an ss-server on loopback with a fresh password, when one is installed.
# Its configuration file lives only until the server and the demo panel have read it.
ss_note='"Shadowsocks" has no server behind it (install shadowsocks-libev to get one)'
if command -v ss-server >/dev/null 2>&1; then
  ss_dir=$(mktemp -d)
  ss_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  ss_password=$(head -c 18 /dev/urandom | base64 | tr '+/' '-_')
  (umask 077 && printf '{"server": "127.0.0.1", "server_port": %s, "password": "%s", "method": "%s", "mode": "tcp_only"}\n' \
    "$ss_port" "$ss_password" chacha20-ietf-poly1305 >"$ss_dir/ss-server.json")
  ss-server -c "$ss_dir/ss-server.json" >"$build_dir/demo-ss-server.log" 2>&1 &
  pids+=($!)
  demo_args+=(--shadowsocks-config "$ss_dir/ss-server.json")
  ss_note="\"Shadowsocks\" goes through the demo's ss-server on 127.0.0.1:$ss_port (log: $build_dir/demo-ss-server.log)"
  if ! command -v v2ray >/dev/null 2>&1; then
    ss_note="$ss_note, once v2ray is installed (without it the node is refused)"
  fi
fi

"$demo" "${demo_args[@]}" >"$log" 2>&1 &
demo_pid=$!
pids+=("$demo_pid")
for _ in $(seq 100); do
  grep -q '^Serving until stopped' "$log" && break
  if ! kill -0 "$demo_pid" 2>/dev/null; then
    echo "The demo panel did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done
if ! grep -q '^Serving until stopped' "$log"; then
  echo "The demo panel did not start within 10 s; its output is in $log" >&2
  exit 1
fi
[ -z "${ss_dir:-}" ] || rm -rf "$ss_dir"
printed() { sed -n "s/^$1: //p" "$log" | head -n 1; }
panel_url=$(printed 'Zindle demo panel')

# The port Zindle listens on: the stored one, else its default.
mixed_port=$(python3 -c '
import json, os, sys
path = os.path.join(os.environ.get("XDG_CONFIG_HOME") or os.path.expanduser("~/.config"), "Zindle", "preferences.json")
try:
    port = json.load(open(path)).get("mixed-port")
except Exception:
    port = None
print(port if isinstance(port, int) and 0 < port < 65536 else 12334)
' 2>/dev/null || echo 12334)

cat <<TEXT

Zindle runs against the demo panel at $panel_url (its log: $log; it stops when Zindle exits).
Sign in with
    E-mail:    $(printed 'E-mail')
    Password:  $(printed 'Password')
The demo subscription is imported on sign-in. Tap the power button, then browse through Zindle:
    curl -x http://127.0.0.1:$mixed_port http://example.com/
or, with Service Mode set to System Proxy, through the desktop's own proxy setting. In the node list,
"Local SOCKS" goes through the demo's SOCKS5 server (each request shows in the log), "Direct" goes out
directly, "Blocked" refuses every request, and $ss_note.

TEXT

status=0
ZINDLE_PANEL_URL="$panel_url" run_zindle || status=$?
exit "$status"
