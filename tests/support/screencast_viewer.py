#!/usr/bin/python3
"""A screencast viewer of the browser host service, for tests.

Usage: screencast_viewer.py <service address> <page url>

The page must hold a large link to "<page url>a" in its top left corner.
Prints "ok" and exits 0 when every check passed; else prints what failed
and exits 1.
"""
import asyncio
import json
import struct
import sys

import websockets

# Seconds each step may take. Starting Chromium on a loaded machine can
# take a minute by itself.
LIMIT = 180


def jpeg_size(data):
    """(width, height) from a JPEG's first SOF marker."""
    i = 2
    while i + 9 < len(data):
        if data[i] != 0xFF:
            return None
        marker = data[i + 1]
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            height, width = struct.unpack(">HH", data[i + 5:i + 9])
            return width, height
        i += 2 + length
    return None


class Viewer:
    def __init__(self, ws):
        self.ws = ws
        self.events = []
        self.jpegs = []
        self.pngs = 0

    async def until(self, check, what):
        """Reads messages until check() holds."""
        loop = asyncio.get_running_loop()
        end = loop.time() + LIMIT
        while not check():
            left = end - loop.time()
            if left <= 0:
                raise AssertionError("timed out waiting for " + what)
            try:
                msg = await asyncio.wait_for(self.ws.recv(), left)
            except asyncio.TimeoutError:
                raise AssertionError("timed out waiting for %s; the last events: %r; frames %d, stills %d" % (
                    what, self.events[-4:], len(self.jpegs), self.pngs)) from None
            if isinstance(msg, str):
                self.events.append(json.loads(msg))
            elif msg[:2] == b"\xff\xd8":
                self.jpegs.append(msg)
            elif msg[:8] == b"\x89PNG\r\n\x1a\n":
                self.pngs += 1
            else:
                raise AssertionError("an image that is neither JPEG nor PNG")

    async def drain(self, seconds):
        """Reads whatever comes for `seconds`."""
        try:
            await asyncio.wait_for(self.until(lambda: False, "nothing"), seconds)
        except asyncio.TimeoutError:
            pass

    def last(self, name):
        found = [e for e in self.events if e.get("event") == name]
        return found[-1] if found else None

    def navigated_to(self, suffix):
        return any(e.get("event") == "navigated" and e.get("url", "").endswith(suffix) for e in self.events)

    async def send(self, obj):
        await self.ws.send(json.dumps(obj))


async def main(address, page):
    async with websockets.connect(address, max_size=64 * 1024 * 1024) as ws:
        v = Viewer(ws)
        await v.send({"op": "open", "url": page, "width": 800, "height": 600, "supports_png": True})
        await v.until(lambda: v.last("ready") is not None, "ready")
        ready = v.events[0]
        assert list(ready.keys()) == ["event", "url", "title", "ports"], ready
        assert ready["url"] == page and ready["title"] == "", ready
        await v.until(lambda: v.navigated_to("/") and v.last("navigated")["title"] == "Viewer", "navigated to the page")
        nav = v.last("navigated")
        assert list(nav.keys()) == ["event", "url", "title", "can_back", "can_forward"], nav
        assert nav["can_forward"] is False, nav
        await v.until(lambda: len(v.jpegs) >= 1, "a JPEG frame")
        await v.until(lambda: v.pngs >= 1, "a PNG still")
        # Frames that repeat the picture (Chromium sends one after each
        # screenshot) bring no other still, so the stills stop once the page
        # stops changing. A loaded machine may paint the page in several
        # steps and answer a screenshot late, so look for a quiet while of
        # 3 s with neither a new picture nor a new still.
        quiet = False
        for _ in range(20):
            pictures, stills = len(set(v.jpegs)), v.pngs
            await v.drain(3)
            if len(set(v.jpegs)) == pictures and v.pngs == stills:
                quiet = True
                break
        assert quiet, "stills kept coming: %d stills, %d frames, %d distinct" % (
            v.pngs, len(v.jpegs), len(set(v.jpegs)))

        # A too narrow viewport is clamped to 240 CSS pixels.
        frames = len(v.jpegs)
        await v.send({"op": "resize", "width": 100})
        await v.until(lambda: any(jpeg_size(j) and jpeg_size(j)[0] <= 240 for j in v.jpegs[frames:]), "a 240-wide frame")

        # Viewer addresses other than http, https and about:blank are refused
        # and the session goes on.
        await v.send({"op": "navigate", "url": "  file:///etc/passwd "})
        await v.until(lambda: v.last("error") is not None, "the refusal")
        assert list(v.last("error").keys()) == ["event", "message"], v.last("error")
        await v.send({"op": "resize", "width": 800, "height": 600})

        # A click on the link, through input events, navigates.
        await v.send({"op": "mouse", "kind": "move", "x": 40, "y": 40})
        await v.send({"op": "mouse", "kind": "down", "x": 40, "y": 40, "button": "left"})
        await v.send({"op": "mouse", "kind": "up", "x": 40, "y": 40, "button": "left"})
        await v.until(lambda: v.navigated_to("/a"), "navigated to /a")
        await v.until(lambda: v.last("navigated")["can_back"] is True, "can_back")
        await v.send({"op": "back"})
        await v.until(lambda: v.last("navigated")["url"] == page and v.last("navigated")["can_forward"] is True,
                      "back on the first page")
        await v.send({"op": "ports"})
        await v.until(lambda: v.last("ports") is not None, "ports")
        assert not any("passwd" in e.get("url", "") for e in v.events), v.events
    print("ok")


try:
    asyncio.run(main(sys.argv[1], sys.argv[2]))
except Exception as e:  # noqa: BLE001 - the test prints whatever failed
    print("failed: %r" % (e,))
    sys.exit(1)
