#!/usr/bin/env python3
"""A scripted computer-use helper: speaks the daemon's line protocol (one
JSON request line in, one JSON reply line out) over standard input and
output, without operating any application.

Each request line is appended, with this process's id, to the file named by
COMPUTER_HELPER_LOG when it is set. The request decides the answer:
- resolve: "Safari"/"safari" -> com.apple.Safari; "Notes" -> com.apple.Notes
  with no name; "die" -> exit without answering; anything else resolves to
  itself with the same name;
- list_apps: Safari and Terminal;
- permissions: screen recording "denied" when request is true;
- tool: the argument "behave" may be "hang" (never answer), "die" (exit),
  "fail" ({"ok": false}), "permission" (a permission_missing warning),
  "noise" (a reply that is not JSON); otherwise the request comes back as
  the result with a screenshot and the window id of the argument "window".
"""
import json
import os
import sys
import time


def reply(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()


def main():
    log = os.environ.get("COMPUTER_HELPER_LOG")
    for line in sys.stdin:
        if log:
            with open(log, "a") as f:
                f.write(json.dumps({"pid": os.getpid(), "line": line.rstrip("\n"),
                                    "argv": sys.argv[1:]}) + "\n")
        req = json.loads(line)
        op = req.get("op")
        if op == "resolve":
            app = req["args"]["app"]
            if app == "die":
                return
            if app.lower() == "safari":
                reply({"id": req["id"], "ok": True,
                       "result": {"bundle_id": "com.apple.Safari", "name": "Safari"}})
            elif app == "Notes":
                reply({"ok": True, "result": {"bundle_id": "com.apple.Notes"}})
            else:
                reply({"ok": True, "result": {"bundle_id": app, "name": app}})
        elif op == "list_apps":
            reply({"ok": True, "result": {"apps": [
                {"bundle_id": "com.apple.Safari", "name": "Safari"},
                {"bundle_id": "com.apple.Terminal", "name": "Terminal"}]}})
        elif op == "permissions":
            denied = req["args"]["request"]
            reply({"ok": True, "result": {
                "accessibility": "granted",
                "screen_recording": "denied" if denied else "granted"}})
        elif op == "tool":
            behave = req["args"].get("behave")
            if behave == "hang":
                time.sleep(3600)
            if behave == "die":
                return
            if behave == "fail":
                reply({"ok": False})
                continue
            if behave == "noise":
                sys.stdout.write("not json\n")
                sys.stdout.flush()
                continue
            result = {"request": req,
                      "app": {"bundle_id": req["args"].get("app")},
                      "window": {"id": req["args"].get("window", 17)},
                      "images": [{"mime_type": "image/jpeg",
                                  "data": req["args"].get("image", "aGVsbG8=")}]}
            if behave == "permission":
                result["warnings"] = ["permission_missing: screen_recording"]
            reply({"ok": True, "result": result})
        else:
            reply({"ok": False, "error": "unknown op " + str(op)})


main()
