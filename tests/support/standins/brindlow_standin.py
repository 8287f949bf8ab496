#!/usr/bin/python3
# A loopback stand-in of the cloud-agent service for the cloud-agent tests.
#
#   brindlow_standin.py SCENARIO LOG [HOST CERT KEY]
#
# With HOST, CERT and KEY it listens on HOST over TLS with that certificate
# (a file host on another address); else on 127.0.0.1 in plain HTTP.
# Prints its port on the first line of standard output and serves until its
# standard input closes. SCENARIO is a JSON file read again for every
# request, mapping "<METHOD> <path with query>" (or the path alone, for any
# method) to one reply:
#   status        HTTP status (200)
#   headers       [[name, value], ...] sent in this order
#   content_type  the Content-Type header (none when absent)
#   body          the whole body as text
#   body_b64      the whole body as Base64 bytes
#   size          a body of that many bytes of "x"
#   chunks        the body streamed in these pieces (each Base64 bytes),
#                 each written and flushed on its own with a short pause
#   hold          after the body, keep the connection open without ending
#                 the reply until the client goes away
#   abort         after the body, drop the connection without ending it
#   sequence      a list of replies: the n-th request gets the n-th, the
#                 last one repeats
# A request is matched by "METHOD path?query", "path?query", "METHOD path"
# and "path", in this order. A request with no reply gets 404. Every request is appended to LOG as one
# JSON line: method, path, headers in arrival order, body.
import asyncio
import base64
import json
import ssl
import sys

from aiohttp import web

scenario_file, log_file = sys.argv[1], sys.argv[2]


served = {}


def reply_for(method, path_qs, path):
    with open(scenario_file) as f:
        scenario = json.load(f)
    for key in (method + " " + path_qs, path_qs, method + " " + path, path):
        if key in scenario:
            reply = scenario[key]
            if "sequence" in reply:
                n = served.get(key, 0)
                served[key] = n + 1
                steps = reply["sequence"]
                reply = steps[min(n, len(steps) - 1)]
            return reply
    return None


async def handle(request):
    body = await request.read()
    with open(log_file, "a") as log:
        log.write(json.dumps({
            "method": request.method,
            "path": request.path_qs,
            "headers": [[k.decode("latin-1"), v.decode("latin-1")] for k, v in request.raw_headers],
            "body": body.decode("utf-8", "replace"),
        }) + "\n")
    reply = reply_for(request.method, request.path_qs, request.path)
    if reply is None:
        return web.Response(status=404, text='{"error":{"code":"not_found","message":"no such path"}}',
                            content_type="application/json")
    headers = [(k, v) for k, v in reply.get("headers", [])]
    if "content_type" in reply:
        headers.append(("Content-Type", reply["content_type"]))
    status = reply.get("status", 200)
    if "chunks" in reply or reply.get("hold") or reply.get("abort"):
        response = web.StreamResponse(status=status)
        for k, v in headers:
            response.headers.add(k, v)
        response.enable_chunked_encoding()
        await response.prepare(request)
        for piece in reply.get("chunks", []):
            await response.write(base64.b64decode(piece))
            await asyncio.sleep(0.01)
        if reply.get("abort"):
            request.transport.close()
            return response
        if reply.get("hold"):
            while not request.transport.is_closing():
                await asyncio.sleep(0.05)
            return response
        await response.write_eof()
        return response
    if "body_b64" in reply:
        data = base64.b64decode(reply["body_b64"])
    elif "size" in reply:
        data = b"x" * reply["size"]
    else:
        data = reply.get("body", "").encode()
    response = web.Response(status=status, body=data)
    for k, v in headers:
        response.headers.add(k, v)
    if "content_type" not in reply:
        response.headers.popall("Content-Type", None)
    return response


async def main():
    app = web.Application(client_max_size=256 * 1024 * 1024)
    app.router.add_route("*", "/{tail:.*}", handle)
    runner = web.AppRunner(app, access_log=None)
    await runner.setup()
    host, tls = "127.0.0.1", None
    if len(sys.argv) >= 6:
        host = sys.argv[3]
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(sys.argv[4], sys.argv[5])
    site = web.TCPSite(runner, host, 0, ssl_context=tls)
    await site.start()
    port = site._server.sockets[0].getsockname()[1]
    print(port, flush=True)
    loop = asyncio.get_running_loop()
    await loop.run_in_executor(None, sys.stdin.read)
    await runner.cleanup()


asyncio.run(main())
