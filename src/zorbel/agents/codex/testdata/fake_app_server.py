#!/usr/bin/env python3
# A stand-in for `codex app-server` that misbehaves on purpose, for the
# failure paths the real CLI will not show on demand. FAKE_MODE picks the
# behaviour; every line received is appended to FAKE_LOG with a timestamp.
import json, os, sys, time

mode = os.environ.get("FAKE_MODE", "normal")
log_path = os.environ.get("FAKE_LOG")


def log(kind, text):
    if log_path:
        with open(log_path, "a") as f:
            f.write(json.dumps({"t": time.time(), "pid": os.getpid(), "kind": kind, "text": text}) + "\n")


def send(msg):
    sys.stdout.write(json.dumps(msg) + "\n")
    sys.stdout.flush()


if mode == "garbage-exit":
    print("this is not JSON", flush=True)
    print("fatal: config.toml is broken", file=sys.stderr, flush=True)
    sys.exit(3)
if mode == "silent":
    print("Welcome to codex!", flush=True)
    print("staying silent", file=sys.stderr, flush=True)
    time.sleep(600)
    sys.exit(0)

resume_tries = 0
for line in sys.stdin:
    log("recv", line.rstrip("\n"))
    try:
        msg = json.loads(line)
    except ValueError:
        continue
    method, mid, params = msg.get("method"), msg.get("id"), msg.get("params") or {}
    if method == "initialize":
        if mode == "init-error":
            send({"id": mid, "error": {"code": -32000, "message": "not today"}})
            continue
        if mode == "slow-init":
            time.sleep(1.0)
        log("reply", "initialize")
        send({"id": mid, "result": {"userAgent": "fake"}})
    elif method == "thread/start":
        if mode == "no-thread":
            send({"id": mid, "result": {"thread": {}}})
        elif mode == "odd-model":
            send({"id": mid, "result": {"thread": {"id": "th-1"}, "model": 5}})
        else:
            send({"id": mid, "result": {"thread": {"id": "th-1"}, "model": "fake-model"}})
    elif method == "thread/resume":
        resume_tries += 1
        tid = params.get("threadId")
        if (tid == "busy" and resume_tries < 3) or tid == "always-busy":
            send({"id": mid, "error": {"code": -32000, "message": "thread has an active writer"}})
        elif tid == "gone":
            send({"id": mid, "error": {"code": -32000, "message": "no rollout found"}})
        elif tid == "other":
            send({"id": mid, "result": {"thread": {"id": "somebody-else"}}})
        else:
            send({"id": mid, "result": {"thread": {"id": tid}}})
    elif method == "turn/start":
        send({"id": mid, "result": {"turn": {"id": "tu-1"}}})
        send({"method": "turn/started", "params": {"threadId": "th-1", "turn": {"id": "tu-1"}}})
        if mode == "die-mid-turn":
            send({"method": "item/agentMessage/delta", "params": {"threadId": "th-1", "delta": "Half"}})
            print("panic: the model stream vanished", file=sys.stderr, flush=True)
            os._exit(1)
        # A question Codex withdraws, one nobody serves, then one to answer.
        send({"id": 5, "method": "item/commandExecution/requestApproval",
              "params": {"threadId": "th-1", "command": "rm -rf build"}})
        send({"method": "serverRequest/resolved", "params": {"threadId": "th-1", "requestId": 5}})
        send({"id": "odd", "method": "account/login/start", "params": {}})
        send({"id": 6, "method": "item/fileChange/requestApproval",
              "params": {"threadId": "th-1", "reason": "write notes"}})
    elif mid is not None and method is None:
        # An answer to one of our requests.
        if mid == 6:
            send({"method": "turn/completed",
                  "params": {"threadId": "th-1", "turn": {"id": "tu-1", "status": "completed"}}})
    elif method == "turn/interrupt":
        send({"id": mid, "result": {}})
        send({"method": "turn/completed",
              "params": {"threadId": "th-1", "turn": {"id": "tu-1", "status": "interrupted"}}})
