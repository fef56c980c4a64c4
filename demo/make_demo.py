#!/usr/bin/env python3
"""Writes the demo package's files into a folder: two movies carrying
stand-in scripts, a splash bitmap, the package description and forms.json,
what each form is (for demo/describe.py)."""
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


# What each form's movie does: the stand-in draws the results of its calls
# under its label, one a line. "mark shown" tells that all of them are in.
FORMS = [
    {"name": "main", "title": "Demo", "width": 480, "height": 320, "centre": True, "border": 1,
     "rgb": (0x20, 0x50, 0x90), "looks": "dark blue with white text", "what": "centred, sizeable",
     "script": """call ["kro.Application.create"]
call ["kro.Encryption.create"]
call ["kro.Encryption.encryptString",0,"hello from the demo","demo key"]
call ["kro.Network.create"]
call ["kro.Network.getIPbyHost",0,"localhost"]
sleep 300
mark shown
"""},
    {"name": "second", "title": "Second form", "width": 320, "height": 200, "x": 60, "y": 60, "border": 0,
     "rgb": (0xe0, 0xc0, 0x40), "looks": "yellow with black text", "what": "placed at 60,60, fixed size",
     "script": """sleep 1500
call ["kro.Forms.get_title","second"]
call ["kro.Forms.get_x","second"]
call ["kro.Forms.get_y","second"]
call ["kro.Forms.get_width","second"]
call ["kro.Forms.get_height","second"]
call ["kro.Forms.get_title","main"]
sleep 300
mark shown
"""},
]


def calls(script):
    """The command of each step that answers, in order: what the stand-in
    draws before each result."""
    out = []
    for line in script.splitlines():
        word, _, rest = line.partition(" ")
        if word in ("callobj", "callasync"):
            rest = rest.partition(" ")[2]
        if word in ("call", "callobj", "callasync"):
            out.append(json.loads(rest)[0])
        elif word == "eval":
            out.append("")
    return out


def main(out):
    os.makedirs(out, exist_ok=True)
    forms = []
    for f in FORMS:
        swf = f["name"] + ".swf"
        with open(os.path.join(out, swf), "wb") as m:
            m.write(movie(f["width"], f["height"], f["rgb"], f["script"]))
        r, g, b = f["rgb"]
        form = {"name": f["name"], "title": f["title"], "width": f["width"], "height": f["height"],
                "hideCaption": False, "border": f["border"], "colour": r | g << 8 | b << 16,
                "swf": {"file": swf}}
        if f.get("centre"):
            form["centre"] = True
        else:
            form["x"], form["y"] = f["x"], f["y"]
        forms.append(form)
    with open(os.path.join(out, "splash.bmp"), "wb") as f:
        f.write(bmp(320, 160))
    package = {"showSplash": True, "splashTimeout": 1500, "splash": {"file": "splash.bmp"}, "forms": forms}
    with open(os.path.join(out, "package.json"), "w") as f:
        json.dump(package, f, indent=2)
    # What the forms are, for the description of what the demo shows.
    with open(os.path.join(out, "forms.json"), "w") as f:
        json.dump([dict({k: v for k, v in x.items() if k != "script"}, calls=calls(x["script"])) for x in FORMS], f,
                  indent=2)


if __name__ == "__main__":
    main(sys.argv[1])
