"""A loopback stand-in of the connector service: every route the client
uses, under "/" (a custom server) and "/api/connectors" (the cloud prefix).

Prints one JSON line {"base": "http://127.0.0.1:PORT"} when it listens and
ends when its standard input closes. Control routes under /_control:

  POST /_control/state   {"keys": [...], "catalog": {...}, "connections": [...],
                          "tools": {conn_id: [...]}, "access": {conn_id: {...}},
                          "page_size": N, "cursor": "fixed" | null}
  POST /_control/fail    {"route": NAME, "status": 500, "body": "text", "repeat": 1,
                          "content_type": "...", "skip": 0, "times": 1, "delay": 0,
                          "cut": false}
                          (the body repeated `repeat` times; with "cut" the head
                          announces more and the connection closes after it)
  GET  /_control/calls   ?route=NAME -> {"calls": [{method, route, path, query,
                          headers, body}]}
  POST /_control/reset

Route names: catalog, connections.list, connection.get, connection.delete,
connection.check, connection.reconnect, session.start, session.get,
tools.list, tools.call, access, connect.

Avatars for the icon cache: GET /avatars/NAME answers STATE["avatars"][NAME],
{"status": 200, "body": "text", "content_type": "...", "repeat": N, "delay": s}
(the body repeated N times), 404 for an unknown name; route name "avatar".

With two arguments (certificate and key files) it serves TLS on localhost and
the base is https://localhost:PORT.

A session's connect_url is <base>/connect/<session id>: it redirects to
/connect/<id>/authorize, which marks the session connected and adds the
connection, so `curl -L` on it stands for the user in the browser.
"""

import asyncio
import json
import ssl
import sys
import urllib.parse

from aiohttp import web

STATE = {}
CALLS = []
FAULTS = []
SESSIONS = {}
BASE = [""]


def reset():
    STATE.clear()
    STATE.update({"keys": ["key-1"], "catalog": {"categories": [], "data": []},
                  "connections": [], "tools": {}, "access": {}, "page_size": 100,
                  "cursor": None, "avatars": {}})
    CALLS.clear()
    FAULTS.clear()
    SESSIONS.clear()


def err(status, code, message):
    return web.json_response({"error": {"code": code, "message": message}}, status=status)


def route_of(method, segs):
    n = len(segs)
    if segs[:1] != ["v1"]:
        return None
    if method == "GET" and segs == ["v1", "connectors"]:
        return "catalog"
    if method == "GET" and segs == ["v1", "connections"]:
        return "connections.list"
    if n == 3 and segs[1] == "connections":
        return {"GET": "connection.get", "DELETE": "connection.delete"}.get(method)
    if n == 4 and segs[1] == "connections":
        return {("POST", "check"): "connection.check", ("POST", "reconnect"): "connection.reconnect",
                ("GET", "tools"): "tools.list", ("GET", "access"): "access"}.get((method, segs[3]))
    if n == 4 and segs[1] == "connectors" and segs[3] == "sessions" and method == "POST":
        return "session.start"
    if n == 5 and segs[1] == "connectors" and segs[3] == "sessions" and method == "GET":
        return "session.get"
    if n == 6 and segs[1] == "connections" and segs[3] == "tools" and segs[5] == "call" and method == "POST":
        return "tools.call"
    return None


async def fault_for(route, request):
    seen = sum(1 for c in CALLS if c["route"] == route)
    for f in FAULTS:
        if f.get("route") != route or f.get("times", 1) <= 0:
            continue
        if seen <= f.get("skip", 0):
            continue
        f["times"] = f.get("times", 1) - 1
        if f.get("delay"):
            await asyncio.sleep(f["delay"])
        if "status" not in f:
            return None
        if f.get("cut"):
            body = f.get("body", "").encode() * f.get("repeat", 1)
            resp = web.StreamResponse(status=f["status"],
                                      headers={"Content-Type": f.get("content_type", "application/json")})
            resp.content_length = len(body) + 100
            await resp.prepare(request)
            await resp.write(body)
            request.transport.close()
            return resp
        return web.Response(status=f["status"], body=f.get("body", "").encode() * f.get("repeat", 1),
                            content_type=f.get("content_type", "application/json"))
    return None


def page(items, request):
    size = STATE["page_size"]
    start = int(request.query.get("after", "0") or 0) if STATE["cursor"] is None else 0
    chunk = items[start:start + size]
    nxt = None
    if STATE["cursor"] is not None:
        nxt = STATE["cursor"]
    elif start + size < len(items):
        nxt = str(start + size)
    return {"data": chunk, "next_cursor": nxt}


def find_connection(cid):
    for c in STATE["connections"]:
        if c["id"] == cid:
            return c
    return None


async def api(request, segs):
    method = request.method
    route = route_of(method, segs)
    body_text = (await request.read()).decode("utf-8", "replace")
    raw_path, _, raw_query = request.raw_path.partition("?")
    CALLS.append({"method": method, "route": route, "path": raw_path, "query": raw_query,
                  "headers": [[k, v] for k, v in request.headers.items()], "body": body_text})
    if route is None:
        return err(404, "not_found", "no such route")
    auth = request.headers.get("Authorization", "")
    if not auth.startswith("Bearer ") or auth[7:] not in STATE["keys"]:
        return err(401, "unauthorized", "The API key is not valid.")
    faulted = await fault_for(route, request)
    if faulted is not None:
        return faulted
    q = request.query
    user = q.get("external_user_id")
    body = json.loads(body_text) if body_text else None
    if body is not None and user is None:
        user = body.get("external_user_id")
    if route == "catalog":
        return web.json_response(STATE["catalog"])
    if route == "connections.list":
        items = [c for c in STATE["connections"] if c["external_user_id"] == user
                 and ("connector" not in q or c["connector"] == q["connector"])
                 and ("status" not in q or c["status"] == q["status"])]
        return web.json_response(page(items, request))
    cid = segs[2]
    if route in ("connection.get", "connection.delete", "connection.check", "tools.list",
                 "access", "tools.call", "connection.reconnect"):
        conn = find_connection(cid)
        if conn is None or conn["external_user_id"] != user:
            return err(404, "not_found", "No such connection.")
        if route == "connection.get":
            return web.json_response(conn)
        if route == "connection.delete":
            conn["status"] = "revoked"
            return web.json_response(conn)
        if route == "connection.check":
            return web.json_response({"ok": True, "id": cid})
        if route == "access":
            return web.json_response(STATE["access"].get(cid, {}))
        if route == "tools.list":
            tools = STATE["tools"].get(cid, [])
            if "query" in q:
                tools = [t for t in tools if q["query"] in t["name"]]
            off = int(q.get("offset", "0"))
            lim = int(q.get("limit", "20"))
            chunk = tools[off:off + lim]
            nxt = off + lim if off + lim < len(tools) else None
            return web.json_response({"data": chunk, "total": len(tools), "next_offset": nxt})
        if route == "tools.call":
            name = segs[4]
            if not any(t["name"] == name for t in STATE["tools"].get(cid, [])):
                return err(404, "unknown_tool", "No such tool.")
            return web.json_response({"data": {"content": [{"type": "text", "text": json.dumps(body["input"])}],
                                               "tool": name}})
        if route == "connection.reconnect":
            return web.json_response(new_session(conn["connector"], user, cid))
    if route == "session.start":
        return web.json_response(new_session(segs[2], user, None), status=201)
    if route == "session.get":
        s = SESSIONS.get(segs[4])
        if s is None or s["connector"] != segs[2] or s["user"] != user:
            return err(404, "not_found", "No such session.")
        return web.json_response(s["info"])
    return err(404, "not_found", "no such route")


def new_session(connector, user, connection_id):
    sid = "s%d" % (len(SESSIONS) + 1)
    info = {"id": sid, "connector": connector, "status": "pending",
            "expires_at": "2030-01-01T00:00:00Z", "connect_url": BASE[0] + "/connect/" + sid,
            "connection_id": None, "error_code": None}
    SESSIONS[sid] = {"connector": connector, "user": user, "info": info, "renew": connection_id}
    return info


async def connect_page(request):
    sid = request.match_info["sid"]
    CALLS.append({"method": "GET", "route": "connect", "path": request.path, "query": "",
                  "headers": [], "body": ""})
    if sid not in SESSIONS:
        return web.Response(status=404, text="unknown session")
    raise web.HTTPFound("/connect/%s/authorize" % sid)


async def authorize(request):
    s = SESSIONS.get(request.match_info["sid"])
    if s is None:
        return web.Response(status=404, text="unknown session")
    cid = s["renew"] or "c-" + request.match_info["sid"]
    conn = find_connection(cid)
    if conn is None:
        conn = {"id": cid, "external_user_id": s["user"], "connector": s["connector"],
                "status": "connected", "identity": {"account_name": "user@example.com"},
                "needs_access": False}
        STATE["connections"].append(conn)
    conn["status"] = "connected"
    s["info"]["status"] = "connected"
    s["info"]["connection_id"] = cid
    return web.Response(text="<html><body>Connected. You can close this window.</body></html>",
                        content_type="text/html")


async def avatar(request):
    name = request.match_info["name"]
    CALLS.append({"method": "GET", "route": "avatar", "path": request.path, "query": "",
                  "headers": [[k, v] for k, v in request.headers.items()], "body": ""})
    a = STATE["avatars"].get(name)
    if a is None:
        return web.Response(status=404, text="no such avatar")
    if a.get("delay"):
        await asyncio.sleep(a["delay"])
    body = a.get("body", "").encode() * a.get("repeat", 1)
    return web.Response(status=a.get("status", 200), body=body,
                        content_type=a.get("content_type", "image/svg+xml"))


async def control(request):
    name = request.match_info["name"]
    if name == "state":
        STATE.update(await request.json())
        return web.json_response({"ok": True})
    if name == "fail":
        FAULTS.append(await request.json())
        return web.json_response({"ok": True})
    if name == "reset":
        reset()
        return web.json_response({"ok": True})
    if name == "calls":
        route = request.query.get("route")
        return web.json_response({"calls": [c for c in CALLS if route is None or c["route"] == route]})
    if name == "sessions":
        return web.json_response({k: v["info"] for k, v in SESSIONS.items()})
    return web.Response(status=404)


async def dispatch(request):
    path = request.raw_path.partition("?")[0]
    segs = [urllib.parse.unquote(s) for s in path.split("/")[1:]]
    if segs[:2] == ["api", "connectors"]:
        segs = segs[2:]
    return await api(request, segs)


async def main():
    reset()
    app = web.Application()
    app.router.add_route("*", "/_control/{name}", control)
    app.router.add_get("/connect/{sid}", connect_page)
    app.router.add_get("/connect/{sid}/authorize", authorize)
    app.router.add_get("/avatars/{name}", avatar)
    app.router.add_route("*", "/{tail:.*}", dispatch)
    runner = web.AppRunner(app)
    await runner.setup()
    tls = None
    if len(sys.argv) >= 3:
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(sys.argv[1], sys.argv[2])
    site = web.TCPSite(runner, "127.0.0.1", 0, ssl_context=tls)
    await site.start()
    port = site._server.sockets[0].getsockname()[1]
    BASE[0] = ("https://localhost:%d" if tls else "http://127.0.0.1:%d") % port
    print(json.dumps({"base": BASE[0]}), flush=True)
    loop = asyncio.get_running_loop()
    await loop.run_in_executor(None, sys.stdin.read)
    await runner.cleanup()


if __name__ == "__main__":
    asyncio.run(main())
