#!/usr/bin/env python3
"""Wraps a PNG image in an icon file, as Windows takes it since Vista: one
image, kept as PNG.

usage: png2ico.py IMAGE.png ICON.ico
"""
import struct
import sys

png = open(sys.argv[1], "rb").read()
if png[:8] != b"\x89PNG\r\n\x1a\n":
    sys.exit("png2ico: %s is not a PNG image" % sys.argv[1])
width, height = struct.unpack(">II", png[16:24])
# ICONDIR (reserved, type 1 = icon, one image), then its ICONDIRENTRY: a
# size of 256 is written as 0; 32 bits a pixel; the PNG follows at byte 22.
header = struct.pack("<HHH", 0, 1, 1)
entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(png), 6 + 16)
with open(sys.argv[2], "wb") as icon:
    icon.write(header + entry + png)
