#!/usr/bin/env python3
"""A stand-in for the browser extension, as a browser runs it: starts the
native-messaging host through its launcher, speaks native-messaging frames
(4-byte little-endian length, then JSON) on the host's standard streams and
answers the bridge's calls from a small model of tabs.

Usage: fake_extension.py LAUNCHER LOG [STOPPED_SESSION]

Every call received is appended to LOG as one JSON line; "ready" is written
there once the welcome arrived. The model: tab 3 is open and active; open
adds tab 7 (or the next id), refused with site_approval_required unless the
url's origin is in args._sites; a call naming a tab that is not open gets
no_tab; screenshot returns one PNG image; close removes the tab.
"""
import base64
import json
import struct
import subprocess
import sys
from urllib.parse import urlsplit

PNG = base64.b64encode(b"\x89PNG\r\n\x1a\nfake").decode()


def send(proc, message):
    body = json.dumps(message, indent=2).encode()  # the host compacts it
    proc.stdin.write(struct.pack("<I", len(body)) + body)
    proc.stdin.flush()


def receive(proc):
    head = proc.stdout.read(4)
    if len(head) < 4:
        return None
    (length,) = struct.unpack("<I", head)
    return json.loads(proc.stdout.read(length))


def origin_of(url):
    parts = urlsplit(url)
    return f"{parts.scheme}://{parts.netloc}"


def answer(call, tabs):
    tool, args = call["tool"], call["args"]
    if tool == "browser_tabs":
        return {"tabs": [{"tab_id": t, "active": t == 3, "url": u} for t, u in tabs.items()]}, None
    if tool == "browser_open":
        url = args.get("url", "")
        if origin_of(url) not in args["_sites"]:
            return None, {"code": "site_approval_required", "message": "site needs approval",
                          "origin": origin_of(url)}
        tab = max([6] + list(tabs)) + 1
        tabs[tab] = url
        return {"tab_id": tab, "url": url, "title": "page"}, None
    tab = args.get("tab_id")
    if tab not in tabs:
        return None, {"code": "no_tab", "message": f"tab {tab} is not open"}
    if tool == "browser_close":
        del tabs[tab]
        return {"closed": tab}, None
    if tool == "browser_screenshot":
        return {"tab_id": tab, "images": [{"mime_type": "image/png", "data": PNG}]}, None
    return {"tab_id": tab, "done": tool}, None


def main():
    launcher, log_path = sys.argv[1], sys.argv[2]
    stopped = sys.argv[3] if len(sys.argv) > 3 else None
    proc = subprocess.Popen([launcher, "chrome-extension://nbmoaijhlpkcefgdnbmoaijhlpkcefgd/"],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    tabs = {3: "https://start.example/"}
    with open(log_path, "a", buffering=1) as log:
        send(proc, {"type": "hello", "protocol": 1, "browser": "chromium", "extension_version": "9.9.9"})
        while True:
            message = receive(proc)
            if message is None:
                break
            if message.get("type") == "welcome":
                if stopped:
                    send(proc, {"type": "stopped", "session": stopped})
                log.write(json.dumps({"ready": message}) + "\n")
                continue
            if message.get("type") != "call":
                continue
            log.write(json.dumps(message) + "\n")
            result, error = answer(message, tabs)
            reply = {"type": "result", "id": message["id"]}
            if error:
                reply["error"] = error
            else:
                reply["result"] = result
            send(proc, reply)
    proc.wait()
    sys.exit(proc.returncode)


if __name__ == "__main__":
    main()
