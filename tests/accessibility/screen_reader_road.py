#!/usr/bin/python3
"""Zindle's main road driven through the accessibility bus alone, as a screen reader user would.

Run inside a private desktop session (scripts/run-in-private-desktop.sh) on a display (xvfb-run): starts the
demo panel and Zindle, finds every control by its accessible name and role, types through synthesized key
events, acts with the Press action, and checks each node's effect with a request through the mixed port.
The password typed must never be readable through the bus. Exits 0 when every step passed.
"""
import argparse
import http.server
import json
import os
import re
import secrets
import socket
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.request

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

STEP_TIMEOUT = 30
BODY = b"reached through Zindle\n"


def fail(message):
    raise SystemExit(f"screen_reader_road: {message}")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def pump(seconds=0.0):
    """Runs the GLib loop (AT-SPI events) for a while."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while True:
        while context.iteration(False):
            pass
        if time.monotonic() >= end:
            return
        time.sleep(0.05)


def wait_for(what, probe, timeout=STEP_TIMEOUT):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            found = probe()
        except GLib.Error:
            found = None
        if found:
            return found
        pump(0.2)
    fail(f"timed out waiting for {what}")


class Target(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", str(len(BODY)))
        self.end_headers()
        self.wfile.write(BODY)

    def log_message(self, *args):
        pass


def fetch_through(mixed_port, url):
    """The body fetched through the mixed port, or None when the request fails."""
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({"http": f"http://127.0.0.1:{mixed_port}"}))
    try:
        with opener.open(url, timeout=5) as answer:
            return answer.read()
    except (urllib.error.URLError, OSError):
        return None


def showing(node):
    states = node.get_state_set()
    return states.contains(Atspi.StateType.SHOWING) and states.contains(Atspi.StateType.VISIBLE)


def find_all(root, role, name=None):
    """Showing nodes of role (and name) under root, in tree order."""
    found = []
    stack = [root]
    while stack:
        node = stack.pop()
        if node is None:
            continue
        try:
            if node is not root and not showing(node):
                continue
            if node.get_role_name() == role and (name is None or node.get_name() == name):
                found.append(node)
            count = node.get_child_count()
            stack.extend(node.get_child_at_index(i) for i in reversed(range(count)))
        except GLib.Error:
            continue
    return found


def find(app, role, name):
    try:
        return wait_for(f"{role} {name!r}", lambda: next(iter(find_all(app, role, name)), None))
    except SystemExit:
        shown = [(node.get_role_name(), node.get_name()) for node in find_all(app, role)]
        sys.stderr.write(f"shown nodes of role {role!r}: {shown}\n")
        raise


def act(node, action):
    actions = node.get_action_iface()
    names = [actions.get_action_name(i) for i in range(actions.get_n_actions())] if actions else []
    if action not in names:
        fail(f"{node.get_role_name()} {node.get_name()!r} offers {names}, not {action}")
    actions.do_action(names.index(action))
    pump(0.3)


def text_of(node):
    text = node.get_text_iface()
    return text.get_text(0, -1) if text else ""


def type_into(node, text):
    act(node, "SetFocus")
    wait_for(f"focus in {node.get_name()!r}", lambda: node.get_state_set().contains(Atspi.StateType.FOCUSED))
    for character in text:
        Atspi.generate_keyboard_event(0, character, Atspi.KeySynthType.STRING)
        pump(0.02)
    pump(0.3)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--panel", required=True)
    args = parser.parse_args()

    target = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Target)
    threading.Thread(target=target.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{target.server_address[1]}/page"

    password = "Pw" + secrets.token_hex(8)
    panel = subprocess.Popen([args.panel, "--password", password], stdout=subprocess.PIPE, text=True)
    children = [panel]
    try:
        panel_url = email = None
        for line in panel.stdout:
            if line.startswith("Zindle demo panel: "):
                panel_url = line.split(": ", 1)[1].strip()
            elif line.startswith("E-mail: "):
                email = line.split(": ", 1)[1].strip()
            elif line.startswith("Serving until stopped"):
                break
        if not panel_url or not email:
            fail("the demo panel did not start")
        threading.Thread(target=lambda: [None for _ in panel.stdout], daemon=True).start()

        mixed = free_port()
        config = os.path.join(os.environ["XDG_CONFIG_HOME"], "Zindle")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "preferences.json"), "w") as f:
            json.dump({"mixed-port": mixed, "clash-api-port": free_port(), "tproxy-port": free_port(),
                       "local-dns-port": free_port(), "service-mode": "proxy"}, f)

        env = dict(os.environ, ZINDLE_PANEL_URL=panel_url, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   QT_QPA_PLATFORM="xcb")
        log = open(os.path.join(os.environ["HOME"], "zindle.log"), "w")
        app_process = subprocess.Popen([args.app], env=env, stdout=log, stderr=subprocess.STDOUT)
        children.append(app_process)

        # Every text the password field announces, as a screen reader would hear it.
        heard = []
        listener = Atspi.EventListener.new(lambda event: heard.append(str(event.any_data)))
        listener.register("object:text-changed")
        listener.register("object:text-caret-moved")

        def zindle():
            desktop = Atspi.get_desktop(0)
            for i in range(desktop.get_child_count()):
                node = desktop.get_child_at_index(i)
                if node is not None and node.get_process_id() == app_process.pid:
                    return node
            return None

        app = wait_for("Zindle on the accessibility bus", zindle)

        # Sign in.
        username = find(app, "text", "Username")
        secret = find(app, "password text", "Password")
        # The window shows without taking the focus; the password field's SetFocus brings it forward.
        type_into(secret, password)
        shown = text_of(secret)
        if password in shown or len(shown) != len(password):
            fail(f"the password field reads {shown!r} through the bus")
        type_into(username, email)
        if text_of(username) != email:
            fail(f"the e-mail typed reads {text_of(username)!r}")
        act(find(app, "push button", "Login"), "Press")

        # Connect.
        act(find(app, "push button", "Connect"), "Press")
        find(app, "push button", "Disconnect")
        wait_for("a page through the mixed port", lambda: fetch_through(mixed, url) == BODY)

        # The nodes, picked by name on the proxies page. A tap while a switch runs is ignored; the switch
        # ends with a notice a screen reader reads out, and a user waits for it as this does.
        def switched():
            return any(node.get_name() == "Node switched successfully" for role in ("label", "static")
                       for node in find_all(app, role))

        act(find(app, "push button", "Proxies"), "Press")
        act(find(app, "list item", "Blocked"), "Press")
        wait_for("the switch to Blocked", switched)
        wait_for("Blocked to refuse the request", lambda: fetch_through(mixed, url) is None)
        act(find(app, "list item", "Direct"), "Press")
        wait_for("Direct to pass the request", lambda: fetch_through(mixed, url) == BODY)
        act(find(app, "push button", "Back"), "Press")

        # Disconnect.
        act(find(app, "push button", "Disconnect"), "Press")
        find(app, "push button", "Connect")
        wait_for("the mixed port to close", lambda: fetch_through(mixed, url) is None)

        pump(0.5)
        leaked = [text for text in heard if password in text]
        if leaked:
            fail(f"the password was announced on the bus: {leaked[:3]}")
        print("screen_reader_road: the main road passed through the accessibility bus")
        return 0
    finally:
        for child in reversed(children):
            child.terminate()
        for child in reversed(children):
            try:
                child.wait(timeout=20)
            except subprocess.TimeoutExpired:
                child.kill()
        target.shutdown()


if __name__ == "__main__":
    try:
        sys.exit(main())
    except SystemExit as exit_:
        if exit_.code not in (0, None):
            log = os.path.join(os.environ.get("HOME", ""), "zindle.log")
            if os.path.exists(log):
                sys.stderr.write("--- Zindle's output (last lines) ---\n")
                sys.stderr.writelines(open(log, errors="replace").readlines()[-40:])
        raise
