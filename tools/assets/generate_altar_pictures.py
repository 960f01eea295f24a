#!/usr/bin/env python3
"""Draws the altar's pictures: three flames and the heart emblem.

Each flame is a swaying teardrop with a bright core, shaded from white-hot at its heart to the
flame's colour at its edge, in a soft halo of that colour on a transparent ground. The god flame
adds a ring of light rays. The heart is a rounded heart in gold and rose with a small glow.
Written as 512-pixel flames and a 128-pixel heart into app/assets/altar. Pure Python; the same
script gives byte-identical files.
"""
import math
import os
import struct
import sys
import zlib

FLAMES = {
    "normal": (0xFF, 0xB1, 0x3B),
    "medium": (0xB4, 0x4C, 0xFF),
    "god": (0xFF, 0xD7, 0x00),
}
CORE = (0xFF, 0xFB, 0xEE)


def mix(a, b, t):
    t = min(max(t, 0.0), 1.0)
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def flame_width(y, tip, base, radius, sway):
    """Half width of the flame at height y (0 top .. 1 bottom) and its centre line."""
    centre = 0.5 + sway * math.sin((y - tip) * 7.0) * (base - y) / (base - tip)
    if y < tip:
        return 0.0, centre
    if y <= base:
        t = (y - tip) / (base - tip)
        return radius * (t ** 0.72), centre
    below = y - base
    if below >= radius:
        return 0.0, centre
    return math.sqrt(radius * radius - below * below), centre


def flame_depth(x, y, tip, base, radius, sway):
    """0 on the edge of the flame, 1 on its centre line; negative outside."""
    half, centre = flame_width(y, tip, base, radius, sway)
    if half <= 0:
        return -1.0
    return 1.0 - abs(x - centre) / half


def flame_pixel(x, y, colour, rays):
    """RGBA (0..1 floats) of the flame picture at a point of the unit square."""
    # Halo: the flame's colour fading out from the body.
    distance = math.hypot((x - 0.5) / 0.9, (y - 0.58) / 1.1)
    halo = max(0.0, 1.0 - distance / 0.45) ** 2 * 0.55
    if rays:
        angle = math.atan2(y - 0.55, x - 0.5)
        ray = max(0.0, math.cos(angle * 12)) ** 6 * max(0.0, 1.0 - distance / 0.5) * 0.5
        halo = min(1.0, halo + ray)
    r, g, b, a = colour[0], colour[1], colour[2], halo
    outer = flame_depth(x, y, 0.1, 0.66, 0.23, 0.035)
    if outer > 0:
        edge = min(1.0, outer / 0.08)
        body = mix(colour, CORE, (outer ** 1.6) * 0.55 + max(0.0, y - 0.45) * 0.4)
        inner = flame_depth(x, y, 0.34, 0.7, 0.12, 0.02)
        if inner > 0:
            body = mix(body, CORE, min(1.0, inner * 1.4))
        r = r * (1 - edge) + body[0] * edge
        g = g * (1 - edge) + body[1] * edge
        b = b * (1 - edge) + body[2] * edge
        a = a * (1 - edge) + edge
    return r, g, b, a


def heart_pixel(x, y):
    # The heart curve (x² + y² − 1)³ − x² y³ ≤ 0, scaled into the square.
    u = (x - 0.5) / 0.36
    v = (0.46 - y) / 0.36
    f = (u * u + v * v - 1) ** 3 - u * u * v ** 3
    gold, rose = (0xFF, 0xC8, 0x57), (0xE0, 0x3E, 0x6B)
    if f <= 0:
        shade = mix(gold, rose, 0.2 + y * 0.9)
        light = max(0.0, 1.0 - math.hypot(x - 0.38, y - 0.36) / 0.2) * 0.6
        return mix(shade, CORE, light) + (1.0,)
    glow = max(0.0, 1.0 - f / 1.6) ** 3 * 0.5
    return gold[0], gold[1], gold[2], glow


def render(size, pixel, samples=2):
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(samples):
                for sx in range(samples):
                    pr, pg, pb, pa = pixel((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    r, g, b, a = r + pr * pa, g + pg * pa, b + pb * pa, a + pa
            n = samples * samples
            if a > 0:
                row += bytes((round(r / a), round(g / a), round(b / a), round(255 * min(1.0, a / n))))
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
    out = os.path.join(root, "app", "assets", "altar")
    os.makedirs(out, exist_ok=True)
    pictures = [(name, 512, (lambda c, rays: lambda x, y: flame_pixel(x, y, c, rays))(colour, name == "god"))
                for name, colour in FLAMES.items()]
    pictures.append(("heart", 128, heart_pixel))
    for name, size, pixel in pictures:
        path = os.path.join(out, name + ".png")
        with open(path, "wb") as file:
            file.write(png(size, render(size, pixel)))
        print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
