#!/usr/bin/python3
"""A second Noise implementation (dissononce) on the peer link's wire, for
the interop tests: greeting byte, [u16 BE length][body] frames, the prologue
of the link, then one JSON request line and raw bytes in transport messages.

  noise_peer_test.py respond GREETING PATTERN OWN_PRIV_HEX PSK_HEX|-
      listens on 127.0.0.1, prints its port; serves one connection
  noise_peer_test.py initiate PORT GREETING PATTERN OWN_PRIV_HEX REMOTE_PUB_HEX|- PSK_HEX|- SIZE

The server reads {"size": N} and N bytes, answers with a line holding the
plaintext size of each transport message it received and the payload's
SHA-256, then N bytes of its own (byte i is i % 251), and closes. The client
sends that request and checks the answer; it prints "ok" when all matched.
"""
import hashlib
import json
import socket
import sys

from dissononce.cipher.chachapoly import ChaChaPolyCipher
from dissononce.dh.x25519.x25519 import X25519DH
from dissononce.dh.x25519.private import PrivateKey
from dissononce.dh.x25519.public import PublicKey
from dissononce.hash.sha256 import SHA256Hash
from dissononce.processing.handshakepatterns.interactive.IK import IKHandshakePattern
from dissononce.processing.handshakepatterns.interactive.NN import NNHandshakePattern
from dissononce.processing.impl.cipherstate import CipherState
from dissononce.processing.impl.handshakestate import HandshakeState
from dissononce.processing.impl.symmetricstate import SymmetricState
from dissononce.processing.modifiers.psk import PSKPatternModifier

LABEL = b"mirvane-peer/v1 "
MAX_PLAIN = 16384


def pattern(name):
    return {
        "IK": lambda: IKHandshakePattern(),
        "IKpsk2": lambda: PSKPatternModifier(2).modify(IKHandshakePattern()),
        "NN": lambda: NNHandshakePattern(),
        "NNpsk0": lambda: PSKPatternModifier(0).modify(NNHandshakePattern()),
    }[name]()


def new_state():
    return HandshakeState(SymmetricState(CipherState(ChaChaPolyCipher()), SHA256Hash()), X25519DH())


def read_exact(sock, n):
    out = b""
    while len(out) < n:
        chunk = sock.recv(n - len(out))
        if not chunk:
            raise EOFError("end of stream")
        out += chunk
    return out


def read_frame(sock):
    n = int.from_bytes(read_exact(sock, 2), "big")
    return read_exact(sock, n)


def write_frame(sock, body):
    sock.sendall(len(body).to_bytes(2, "big") + body)


class Link:
    def __init__(self, sock, send, recv):
        self.sock, self.send, self.recv = sock, send, recv
        self.buf = b""
        self.sizes = []

    def write(self, data):
        for i in range(0, len(data), MAX_PLAIN):
            write_frame(self.sock, self.send.encrypt_with_ad(b"", data[i:i + MAX_PLAIN]))

    def _fill(self):
        plain = self.recv.decrypt_with_ad(b"", read_frame(self.sock))
        self.sizes.append(len(plain))
        self.buf += plain

    def read_line(self):
        while b"\n" not in self.buf:
            self._fill()
        line, self.buf = self.buf.split(b"\n", 1)
        return line

    def read(self, n):
        while len(self.buf) < n:
            self._fill()
        out, self.buf = self.buf[:n], self.buf[n:]
        return out


def own_pattern_bytes(n):
    return bytes(i % 251 for i in range(n))


def keypair(priv_hex):
    return X25519DH().generate_keypair(PrivateKey(bytes.fromhex(priv_hex)))


def psks(psk_hex):
    return None if psk_hex == "-" else (bytes.fromhex(psk_hex),)


def respond(greeting, pname, priv_hex, psk_hex):
    srv = socket.socket()
    srv.bind(("127.0.0.1", 0))
    srv.listen(1)
    print(srv.getsockname()[1], flush=True)
    sock, _ = srv.accept()
    g = read_exact(sock, 1)
    if g != greeting.encode():
        raise SystemExit("unexpected greeting %r" % g)
    prologue = LABEL + g
    if g == b"A":
        # The ticket comes as a frame after the greeting and ends the prologue.
        prologue += read_frame(sock)
    hs = new_state()
    s = keypair(priv_hex) if pname.startswith("IK") else None
    hs.initialize(pattern(pname), False, prologue, s=s, psks=psks(psk_hex))
    hs.read_message(read_frame(sock), bytearray())
    buf = bytearray()
    cs = hs.write_message(b"", buf)
    write_frame(sock, bytes(buf))
    link = Link(sock, cs[1], cs[0])
    request = json.loads(link.read_line())
    payload = link.read(request["size"])
    reply = {"ok": True, "messages": link.sizes,
             "sha256": hashlib.sha256(payload).hexdigest()}
    link.write(json.dumps(reply, separators=(",", ":")).encode() + b"\n")
    link.write(own_pattern_bytes(request["size"]))
    sock.close()
    print("ok", flush=True)


def initiate(port, greeting, pname, priv_hex, remote_hex, psk_hex, size):
    sock = socket.create_connection(("127.0.0.1", int(port)))
    hs = new_state()
    g = greeting.encode()
    kwargs = {}
    if pname.startswith("IK"):
        kwargs = {"s": keypair(priv_hex), "rs": PublicKey(bytes.fromhex(remote_hex))}
    hs.initialize(pattern(pname), True, LABEL + g, psks=psks(psk_hex), **kwargs)
    buf = bytearray()
    hs.write_message(b"", buf)
    sock.sendall(g + len(buf).to_bytes(2, "big") + bytes(buf))
    cs = hs.read_message(read_frame(sock), bytearray())
    link = Link(sock, cs[0], cs[1])
    size = int(size)
    payload = bytes((i * 7) % 256 for i in range(size))
    link.write(json.dumps({"size": size}).encode() + b"\n")
    link.write(payload)
    reply = json.loads(link.read_line())
    back = link.read(size)
    if reply.get("sha256") != hashlib.sha256(payload).hexdigest():
        raise SystemExit("payload digest differs: %r" % reply)
    if back != own_pattern_bytes(size):
        raise SystemExit("returned bytes differ")
    sock.close()
    print("ok", flush=True)


if __name__ == "__main__":
    if sys.argv[1] == "respond":
        respond(*sys.argv[2:6])
    else:
        initiate(*sys.argv[2:9])
