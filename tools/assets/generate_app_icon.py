#!/usr/bin/env python3
"""Draws orvodesk's window icon: the system's own mark in its branded colours.

A navy tile with rounded corners holds a gold ring with one ivory point on it, like a light
circling. Written as PNG files at the seven sizes of the program's icon group, anti-aliased by
supersampling. Deterministic: the same script gives byte-identical files.
"""
import math
import os
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 128, 256)
SAMPLES = 4  # per axis, per pixel

NAVY_TOP = (0x14, 0x22, 0x39)
NAVY_BOTTOM = (0x07, 0x0B, 0x18)
GOLD = (0xD8, 0xBD, 0x83)
IVORY = (0xFF, 0xF8, 0xE8)


def inside_tile(x, y, radius):
    """x, y in 0..1; the tile fills the square with corners of the given radius."""
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def shade(x, y, size):
    """The colour at a point of the unit square, or None outside the tile."""
    if not inside_tile(x, y, 0.22):
        return None
    # Small icons get a bolder ring so it stays a ring at 16 pixels.
    bold = 1.0 if size >= 48 else 1.5
    ring_radius, ring_width = 0.30, 0.065 * bold
    dot_angle = math.radians(-45)
    dot_x = 0.5 + ring_radius * math.cos(dot_angle)
    dot_y = 0.5 + ring_radius * math.sin(dot_angle)
    dot_radius = 0.085 * bold
    if (x - dot_x) ** 2 + (y - dot_y) ** 2 <= dot_radius ** 2:
        return IVORY
    if abs(math.hypot(x - 0.5, y - 0.5) - ring_radius) <= ring_width / 2:
        return GOLD
    t = y
    return tuple(round(a + (b - a) * t) for a, b in zip(NAVY_TOP, NAVY_BOTTOM))


def render(size):
    rows = []
    for py in range(size):
        row = bytearray([0])  # filter: none
        for px in range(size):
            r = g = b = a = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    colour = shade((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size, size)
                    if colour is not None:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        a += 1
            if a:
                row += bytes((round(r / a), round(g / a), round(b / a), round(255 * a / SAMPLES ** 2)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def png(size, pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b"")


def main():
    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
    out = os.path.join(root, "host", "windows", "icons")
    os.makedirs(out, exist_ok=True)
    for size in SIZES:
        path = os.path.join(out, "orvodesk-%d.png" % size)
        with open(path, "wb") as file:
            file.write(png(size, render(size)))
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
