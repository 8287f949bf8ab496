#!/usr/bin/env python3
# A stand-in for `cursor-agent --print --output-format stream-json`: prints
# the stream-JSON lines of one turn and exits. FAKE_MODE picks the run;
# the arguments are appended to FAKE_LOG as one JSON line.
import json, os, subprocess, sys, time

mode = os.environ.get("FAKE_MODE", "normal")
log_path = os.environ.get("FAKE_LOG")
args = sys.argv[1:]
if log_path:
    with open(log_path, "a") as f:
        f.write(json.dumps({"args": args, "stdin": sys.stdin.read()}) + "\n")

session = args[args.index("--resume") + 1] if "--resume" in args else "cur-sess-1"


def send(msg):
    sys.stdout.write(json.dumps(msg) + "\n")
    sys.stdout.flush()


def assistant(text, **extra):
    msg = {"type": "assistant", "message": {"role": "assistant",
                                            "content": [{"type": "text", "text": text}]}}
    msg.update(extra)
    send(msg)


send({"type": "system", "subtype": "init", "session_id": session, "model": "fake-model",
      "cwd": os.getcwd()})
if mode == "normal":
    send({"type": "thinking", "subtype": "delta", "text": "pondering"})
    send({"type": "tool_call", "subtype": "started", "call_id": "c1",
          "tool_call": {"readToolCall": {"args": {"path": "notes.txt"}}}})
    send({"type": "tool_call", "subtype": "completed", "call_id": "c1",
          "tool_call": {"readToolCall": {"args": {"path": "notes.txt"},
                                         "result": {"success": {"content": "hi"}}}}})
    print("this line is no JSON", flush=True)
    assistant("Hel", timestamp_ms=1)
    assistant("lo", timestamp_ms=2)
    assistant("Hello")
    send({"type": "result", "subtype": "success", "is_error": False, "result": "Hello",
          "session_id": session, "usage": {"inputTokens": 7, "outputTokens": 2}})
elif mode == "whole":
    assistant("The whole answer")
    send({"type": "result", "subtype": "success", "is_error": False,
          "result": "The whole answer", "session_id": session})
elif mode == "reported-error":
    send({"type": "result", "subtype": "error", "is_error": True, "result": "quota exhausted"})
elif mode == "stderr-exit":
    print("\x1b[31merror:\x1b[0m not logged in", file=sys.stderr, flush=True)
    print("run cursor-agent login", file=sys.stderr, flush=True)
    sys.exit(2)
elif mode == "silent-exit":
    sys.exit(1)
elif mode == "hang":
    # A helper of its own in the same process group, then wait forever.
    helper = subprocess.Popen(["sleep", "600"])
    if log_path:
        with open(log_path, "a") as f:
            f.write(json.dumps({"helper": helper.pid, "self": os.getpid()}) + "\n")
    assistant("working", timestamp_ms=1)
    time.sleep(600)
