#!/usr/bin/env python3
"""Writes the demo package's files into a folder: two movies carrying
stand-in scripts, a splash bitmap and the package description."""
import json
import os
import struct
import sys


def rect(w, h):
    vals = [0, w * 20, 0, h * 20]
    nbits = max(v.bit_length() for v in vals) + 1
    bits = format(nbits, "05b") + "".join(format(v, "0%db" % nbits) for v in vals)
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def tag(code, body):
    if len(body) < 63:
        return struct.pack("<H", (code << 6) | len(body)) + body
    return struct.pack("<HI", (code << 6) | 63, len(body)) + body


def movie(w, h, rgb, script):
    body = rect(w, h) + bytes([0, 24]) + struct.pack("<H", 1)
    body += tag(9, bytes(rgb))
    body += tag(77, ("#standin-script\n" + script).encode() + b"\0")
    body += tag(0, b"")
    return b"FWS" + bytes([10]) + struct.pack("<I", len(body) + 8) + body


def bmp(w, h):
    row = (w * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(h):
        line = bytearray()
        for x in range(w):
            line += bytes([200, 120 + y * 100 // h, 40 + x * 180 // w])  # blue, green, red
        pixels += line + b"\0" * (row - w * 3)
    header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + bytes(pixels)


# The second form lies above the main one, so its label shows the results.
MAIN = """call ["kro.Application.create"]
call ["kro.Encryption.create"]
call ["kro.Encryption.encryptString",0,"hello from the demo","demo key"]
call ["kro.Network.create"]
call ["kro.Network.getIPbyHost",0,"localhost"]
call ["kro.Image.create"]
mark demo started
"""

SECOND = """mark main form running
"""


def main(out):
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "main.swf"), "wb") as f:
        f.write(movie(480, 320, (0x20, 0x50, 0x90), SECOND))
    with open(os.path.join(out, "second.swf"), "wb") as f:
        f.write(movie(320, 200, (0xe0, 0xc0, 0x40), MAIN))
    with open(os.path.join(out, "splash.bmp"), "wb") as f:
        f.write(bmp(320, 160))
    package = {
        "showSplash": True, "splashTimeout": 1500, "splash": {"file": "splash.bmp"},
        "forms": [
            {"name": "main", "title": "Demo", "width": 480, "height": 320, "centre": True,
             "hideCaption": False, "border": 1, "colour": 0x905020, "swf": {"file": "main.swf"}},
            {"name": "second", "title": "Second form", "width": 320, "height": 200, "x": 60, "y": 60,
             "hideCaption": False, "colour": 0x40c0e0, "swf": {"file": "second.swf"}},
        ],
    }
    with open(os.path.join(out, "package.json"), "w") as f:
        json.dump(package, f, indent=2)


if __name__ == "__main__":
    main(sys.argv[1])
