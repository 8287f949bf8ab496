#!/usr/bin/env python3
"""A stand-in hub for tests: the machine endpoints a hub offers.

    hub_standin.py SCENARIO LOG

Listens on 127.0.0.1 (a free port, printed as the first line of stdout).
SCENARIO is a JSON file read again at every request:
  tokens         machine tokens the hub accepts
  codes          pairing code -> token it hands out
  ws_refuse      status that refuses every WebSocket opening (e.g. 401, 403)
  http_refuse    status that refuses every HTTP request of a machine
  pair_max_body  "max_body" of a /machine/pair reply
  poll_max_body  "max_body" of every /machine/poll reply
  silent_pairing accept a pairing WebSocket but never answer
  ping_before_paired  ping a pairing WebSocket before the `paired` message
  mute           leave the machine's pings unanswered
Commands arrive on stdin, one JSON object a line:
  {"cmd":"request","msg":{...},"copies":n}  deliver a request to the
      machine: over its open WebSocket, else queued for the next polls
      (n copies, each under its own cursor position)
  {"cmd":"ws_ping","data":"x"}              ping the open WebSocket
Everything the hub sees goes to LOG as JSON lines: ws_open (query),
http (path, headers, body size), recv (a whole message, with the number of
parts it came in), pong.
"""
import asyncio
import json
import sys
import base64

from aiohttp import web, WSMsgType

SCENARIO, LOG = sys.argv[1], sys.argv[2]

state = {"ws": None, "pending": [], "seq": 0, "parts": {}, "wake": None}


def scenario():
    try:
        with open(SCENARIO) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def log(record):
    with open(LOG, "a") as f:
        f.write(json.dumps(record) + "\n")


def take_message(msg, transport):
    if msg.get("type") == "part":
        entry = state["parts"].setdefault(msg["id"], {})
        entry[msg["index"]] = base64.b64decode(msg["data"])
        if len(entry) == msg["count"]:
            text = b"".join(entry[i] for i in range(msg["count"]))
            del state["parts"][msg["id"]]
            log({"kind": "recv", "transport": transport, "parts": msg["count"],
                 "msg": json.loads(text)})
        return
    log({"kind": "recv", "transport": transport, "parts": 0, "msg": msg})


async def ws_machine(request):
    sc = scenario()
    query = dict(request.query)
    log({"kind": "ws_open", "query": query})
    if sc.get("ws_refuse"):
        return web.Response(status=sc["ws_refuse"])
    paired = None
    if "token" in query:
        if query["token"] not in sc.get("tokens", []):
            return web.Response(status=401)
    elif "code" in query:
        paired = sc.get("codes", {}).get(query["code"])
        if paired is None:
            return web.Response(status=403)
    else:
        return web.Response(status=400)
    ws = web.WebSocketResponse(autoping=False, max_msg_size=64 << 20)
    await ws.prepare(request)
    if paired is not None:
        if sc.get("silent_pairing"):
            await asyncio.sleep(3600)
        if sc.get("ping_before_paired"):
            await ws.ping(b"x")
            await asyncio.sleep(0.5)
        await ws.send_str(json.dumps({"type": "paired", "token": paired}))
        await ws.close()
        return ws
    state["ws"] = ws
    try:
        async for m in ws:
            if m.type == WSMsgType.TEXT:
                take_message(json.loads(m.data), "ws")
            elif m.type == WSMsgType.PING:
                if not scenario().get("mute"):
                    await ws.pong(m.data)
            elif m.type == WSMsgType.PONG:
                log({"kind": "pong", "data": m.data.decode()})
    finally:
        if state["ws"] is ws:
            state["ws"] = None
    return ws


def refused(request, sc):
    headers = {k.lower(): v for k, v in request.headers.items()}
    if sc.get("http_refuse"):
        return web.Response(status=sc["http_refuse"])
    auth = headers.get("authorization", "")
    if not auth.startswith("Bearer ") or auth[7:] not in sc.get("tokens", []):
        return web.Response(status=401)
    return None


async def record(request):
    body = await request.read()
    log({"kind": "http", "path": "/machine/" + request.path.rsplit("/", 1)[-1], "size": len(body),
         "headers": {k.lower(): v for k, v in request.headers.items()}})
    return json.loads(body) if body else None


async def pair(request):
    sc = scenario()
    body = await record(request)
    if sc.get("http_refuse"):
        return web.Response(status=sc["http_refuse"])
    token = sc.get("codes", {}).get((body or {}).get("code"))
    if token is None:
        return web.Response(status=403)
    reply = {"token": token}
    if "pair_max_body" in sc:
        reply["max_body"] = sc["pair_max_body"]
    return web.json_response(reply)


async def send(request):
    sc = scenario()
    body = await record(request)
    bad = refused(request, sc)
    if bad is not None:
        return bad
    for m in body["messages"]:
        take_message(m, "http")
    return web.json_response({"ok": True})


async def poll(request):
    sc = scenario()
    body = await record(request)
    bad = refused(request, sc)
    if bad is not None:
        return bad
    ack = body.get("ack")
    log({"kind": "poll", "ack": ack})
    if ack is not None:
        state["pending"] = [p for p in state["pending"] if p[0] > ack]
    if not state["pending"]:
        state["wake"] = asyncio.Event()
        try:
            await asyncio.wait_for(state["wake"].wait(), min(body.get("wait_ms", 1000), 2000) / 1000)
        except asyncio.TimeoutError:
            pass
    reply = {"messages": [p[1] for p in state["pending"]],
             "cursor": state["pending"][-1][0] if state["pending"] else (ack or 0)}
    if "poll_max_body" in sc:
        reply["max_body"] = sc["poll_max_body"]
    return web.json_response(reply)


async def route(request):
    # A hub may live under a path: the endpoints are matched by their end.
    path = request.path
    if request.method == "GET" and path.endswith("/ws/machine"):
        return await ws_machine(request)
    if request.method == "POST":
        for suffix, handler in (("/machine/pair", pair), ("/machine/send", send),
                                ("/machine/poll", poll)):
            if path.endswith(suffix):
                return await handler(request)
    return web.Response(status=404)


async def commands():
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    while True:
        line = await reader.readline()
        if not line:
            return
        cmd = json.loads(line)
        if cmd["cmd"] == "request":
            if state["ws"] is not None:
                for _ in range(cmd.get("copies", 1)):
                    await state["ws"].send_str(json.dumps(cmd["msg"]))
            else:
                for _ in range(cmd.get("copies", 1)):
                    state["seq"] += 1
                    state["pending"].append((state["seq"], cmd["msg"]))
                if state["wake"] is not None:
                    state["wake"].set()
        elif cmd["cmd"] == "ws_ping" and state["ws"] is not None:
            await state["ws"].ping(cmd["data"].encode())


async def main():
    app = web.Application(client_max_size=64 << 20)
    app.router.add_route("*", "/{tail:.*}", route)
    runner = web.AppRunner(app, access_log=None)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", 0)
    await site.start()
    port = site._server.sockets[0].getsockname()[1]
    print(port, flush=True)
    await commands()
    await runner.cleanup()


asyncio.run(main())
