#!/usr/bin/env python3
# A stand-in for `pi --mode json`: reads the prompt from standard input,
# prints the JSON event lines of one turn and exits. FAKE_MODE picks the
# run; the arguments and the prompt are appended to FAKE_LOG as one line.
import json, os, sys, time

mode = os.environ.get("FAKE_MODE", "normal")
log_path = os.environ.get("FAKE_LOG")
args = sys.argv[1:]
if mode == "closed-input":
    # Gone before the prompt is read: its writer finds no reader.
    if log_path:
        with open(log_path, "a") as f:
            f.write(json.dumps({"self": os.getpid()}) + "\n")
    os.close(0)
    time.sleep(30)
    sys.exit(0)
prompt = sys.stdin.read()
if log_path:
    with open(log_path, "a") as f:
        f.write(json.dumps({"args": args, "stdin": prompt}) + "\n")

session = args[args.index("--session") + 1] if "--session" in args else "pi-sess-1"


def send(msg):
    sys.stdout.write(json.dumps(msg) + "\n")
    sys.stdout.flush()


def update(kind, delta):
    send({"type": "message_update",
          "assistantMessageEvent": {"type": kind, "contentIndex": 0, "delta": delta}})


def answer(text, **extra):
    msg = {"role": "assistant", "content": [{"type": "text", "text": text}],
           "usage": {"input": 11, "output": 3}, "stopReason": "stop"}
    msg.update(extra)
    return msg


send({"type": "session", "version": 3, "id": session, "cwd": os.getcwd()})
send({"type": "agent_start"})
send({"type": "message_start", "message": {"role": "user",
                                           "content": [{"type": "text", "text": prompt}]}})
send({"type": "message_end", "message": {"role": "user",
                                         "content": [{"type": "text", "text": prompt}]}})
if mode == "normal":
    update("thinking_delta", "hmm")
    send({"type": "tool_execution_start", "toolCallId": "t1", "toolName": "bash",
          "args": {"command": "ls"}})
    send({"type": "tool_execution_end", "toolCallId": "t1", "toolName": "bash",
          "result": {"content": [{"type": "text", "text": "a.txt"}]}, "isError": False})
    update("text_delta", "Echo: ")
    update("text_delta", prompt)
    end = answer("Echo: " + prompt)
    send({"type": "message_end", "message": end})
    send({"type": "turn_end", "message": end, "toolResults": []})
elif mode == "whole":
    end = answer("Said once")
    send({"type": "message_end", "message": end})
    send({"type": "turn_end", "message": end, "toolResults": []})
elif mode == "model-error":
    end = answer("", stopReason="error")
    send({"type": "message_end", "message": end})
    send({"type": "turn_end", "message": end, "toolResults": []})
send({"type": "agent_end", "messages": []})
