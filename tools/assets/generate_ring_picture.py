#!/usr/bin/env python3
"""Draws the Ring picture of the Rings rewards: a gold band seen from the front.

The band is an annulus shaded like polished metal: bright along its upper-left rim, deep gold
at its lower right, with a thin highlight arc. Written as a 160-pixel RGBA picture into
app/assets/ring/ring.png, the band in its middle 64 pixels (screens draw it at 160 and clip it
to a 64-pixel box). Pure Python; the same script gives byte-identical files.
"""
import math
import os
import struct
import zlib

SIZE = 160
LIGHT = (0xFF, 0xF1, 0xB8)
GOLD = (0xE8, 0xB9, 0x3A)
DEEP = (0x8A, 0x5A, 0x0C)


def mix(a, b, t):
    t = min(max(t, 0.0), 1.0)
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def pixel(x, y):
    """Colour and coverage of one point, x and y in 0..1."""
    dx, dy = x - 0.5, y - 0.5
    r = math.hypot(dx, dy)
    outer, inner = 0.19, 0.12  # the band fills the middle 64 pixels, where screens clip it
    if r > outer or r < inner:
        return (0, 0, 0), 0.0
    across = (r - inner) / (outer - inner)          # 0 inner edge .. 1 outer edge
    bulge = math.sin(across * math.pi)               # a rounded band
    light = (-dx - dy) / (r * math.sqrt(2)) if r else 0.0  # 1 towards the upper left
    colour = mix(DEEP, GOLD, 0.35 + 0.65 * bulge)
    colour = mix(colour, LIGHT, max(0.0, light) * bulge * 0.8)
    # A thin highlight along the upper-left part of the band.
    if abs(across - 0.62) < 0.07 and light > 0.55:
        colour = mix(colour, (0xFF, 0xFF, 0xF4), (light - 0.55) * 2.0)
    return colour, 1.0


def render(samples=3):
    rows = []
    for py in range(SIZE):
        row = bytearray(b"\x00")
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0]
            cover = 0.0
            for sy in range(samples):
                for sx in range(samples):
                    c, a = pixel((px + (sx + 0.5) / samples) / SIZE, (py + (sy + 0.5) / samples) / SIZE)
                    for i in range(3):
                        acc[i] += c[i] * a
                    cover += a
            n = samples * samples
            if cover:
                row += bytes(int(round(acc[i] / cover)) for i in range(3)) + bytes([int(round(255 * cover / n))])
            else:
                row += b"\x00\x00\x00\x00"
        rows.append(bytes(row))
    return b"".join(rows)


def png(pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b"")


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    target = os.path.join(root, "app", "assets", "ring", "ring.png")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as out:
        out.write(png(render()))


if __name__ == "__main__":
    main()
