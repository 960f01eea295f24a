#!/usr/bin/env python3
"""Draws Doruzur's two pictures: his sprite sheet and the reserve he protects.

The sheet is 2079 x 756 RGBA with four poses of the orb facing right, each inside its fixed frame
(the arena painter cuts them at these places): at rest, aiming (mouth ajar), spitting (mouth open,
a drop leaving it) and the full spit (mouth wide, a jet reaching forward from behind the body).
The reserve is a 240-pixel banknote bundle with a gold seal. Both go to
app/assets/treasury_games/doruzur/. Pure Python; the same script gives byte-identical files.
"""
import math
import os
import struct
import zlib

SHEET = (2079, 756)
# left, top, right, bottom of each pose, as the painter cuts them
FRAMES = [(10, 84, 490, 624), (522, 104, 1022, 624), (1032, 102, 1547, 632), (1538, 108, 2079, 648)]
MOUTH = [0.04, 0.22, 0.42, 0.62]  # half-opening of the mouth, in radians of the orb's face

BODY_LIGHT = (0x9B, 0xE7, 0xFF)
BODY = (0x1E, 0x88, 0xE5)
BODY_DEEP = (0x0B, 0x2E, 0x6B)
MOUTH_INK = (0x12, 0x06, 0x1E)
EYE = (0xFF, 0xFF, 0xFF)
PUPIL = (0x05, 0x10, 0x24)
WATER = (0xB8, 0xF4, 0xFF)


def mix(a, b, t):
    t = min(max(t, 0.0), 1.0)
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def smooth(edge, value, width=1.5):
    """Coverage 1 inside (value < edge), fading over `width` pixels."""
    return min(max((edge - value) / width + 0.5, 0.0), 1.0)


def over(dst, colour, alpha):
    """Paints `colour` at `alpha` over the premultiplied pixel dst = (r, g, b, a)."""
    if alpha <= 0:
        return dst
    r, g, b, a = dst
    return (colour[0] * alpha + r * (1 - alpha), colour[1] * alpha + g * (1 - alpha),
            colour[2] * alpha + b * (1 - alpha), alpha + a * (1 - alpha))


def pose_pixel(frame, x, y):
    left, top, right, bottom = FRAMES[frame]
    height = bottom - top
    # The full spit is drawn with Doruzur's centre a little left of its frame's middle, so the jet
    # has room in front of him.
    radius = height * (0.3 if frame == 3 else 0.36)
    cx = left + (right - left) * (0.485 if frame == 3 else 0.5)
    cy = top + height / 2
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    pixel = (0.0, 0.0, 0.0, 0.0)
    opening = MOUTH[frame]

    # The jet of the full spit, behind the body and forward of the mouth.
    if frame >= 2:
        reach = radius * 0.3 if frame == 2 else right - 40 - (cx + radius * 0.8)
        along = dx - radius * 0.8
        if 0 <= along <= reach:
            half = radius * (0.08 + 0.12 * along / reach) * (0.7 if frame == 2 else 1.0)
            alpha = smooth(half, abs(dy)) * (1 - 0.6 * along / reach)
            pixel = over(pixel, WATER, alpha * 0.9)
        tip = radius * 1.1 if frame == 2 else right - 30 - cx - radius * 0.15
        drop = math.hypot(dx - tip, dy)
        pixel = over(pixel, WATER, smooth(radius * (0.1 if frame == 2 else 0.15), drop))

    # The orb, lit from the upper left, with the mouth cut out of its right side.
    body = smooth(radius, r)
    if body > 0:
        angle = math.atan2(dy, dx)
        light = (-dx - dy) / (radius * math.sqrt(2))
        colour = mix(BODY_DEEP, BODY, 0.55 + 0.45 * (1 - r / radius))
        colour = mix(colour, BODY_LIGHT, max(0.0, light) * 0.7)
        if abs(angle) < opening and r > radius * 0.25:
            depth = (r - radius * 0.25) / (radius * 0.75)
            colour = mix(MOUTH_INK, (0x6A, 0x12, 0x3A), 0.5 * (1 - depth))
        elif abs(abs(angle) - opening) < 0.05 and r > radius * 0.3:
            colour = mix(colour, (0xFF, 0xFF, 0xFF), 0.35)  # the lips
        pixel = over(pixel, colour, body)
        # A glossy highlight.
        gloss = math.hypot(dx + radius * 0.38, dy + radius * 0.42)
        pixel = over(pixel, (0xFF, 0xFF, 0xFF), smooth(radius * 0.16, gloss, 6) * 0.55)
        # The eye, above the mouth.
        ex, ey = cx + radius * 0.28, cy - radius * (0.42 + 0.25 * opening)
        eye = math.hypot(x - ex, y - ey)
        pixel = over(pixel, EYE, smooth(radius * 0.17, eye))
        pupil = math.hypot(x - ex - radius * 0.05, y - ey)
        pixel = over(pixel, PUPIL, smooth(radius * 0.08, pupil))
    return pixel


def reserve_pixel(x, y, size):
    u, v = x / size, y / size
    pixel = (0.0, 0.0, 0.0, 0.0)
    # Three banknotes, each a rounded rectangle shifted down and right.
    for shift, shade in ((0.08, 0.55), (0.04, 0.75), (0.0, 1.0)):
        du, dv = u - 0.5 - shift * 0.5, v - 0.5 - shift
        qx, qy = abs(du) - 0.40, abs(dv) - 0.24
        outside = math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - 0.03
        alpha = smooth(0, outside * size)
        green = mix((0x0E, 0x4D, 0x2A), (0x5F, 0xC3, 0x7E), shade * (0.6 + 0.4 * (1 - abs(dv) / 0.27)))
        if -0.035 < outside < -0.02:
            green = mix(green, (0xD9, 0xF2, 0xD0), 0.8)  # the note's border
        pixel = over(pixel, green, alpha)
    # The gold seal.
    seal = math.hypot(u - 0.5, v - 0.5) * size
    gold = mix((0x8A, 0x5A, 0x0C), (0xFF, 0xD1, 0x66), 0.5 + (0.5 - v))
    pixel = over(pixel, gold, smooth(size * 0.15, seal))
    pixel = over(pixel, (0xFF, 0xF4, 0xC8), smooth(size * 0.10, seal) - smooth(size * 0.085, seal))
    # A bar of value across the seal.
    if abs(v - 0.5) < 0.02 and abs(u - 0.5) < 0.07:
        pixel = over(pixel, (0x5A, 0x3A, 0x05), 0.9)
    return pixel


def render(width, height, function, samples=1):
    rows = []
    for py in range(height):
        row = bytearray(b"\x00")
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    p = function(px + (sx + 0.5) / samples, py + (sy + 0.5) / samples)
                    for i in range(4):
                        acc[i] += p[i]
            n = samples * samples
            a = acc[3] / n
            if a > 0:
                row += bytes(int(round(min(255, acc[i] / n / a))) for i in range(3)) + bytes([int(round(255 * a))])
            else:
                row += b"\x00\x00\x00\x00"
        rows.append(bytes(row))
    return b"".join(rows)


def png(width, height, pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9)) + chunk(b"IEND", b"")


def sheet_pixel(x, y):
    for frame, (left, top, right, bottom) in enumerate(FRAMES):
        # Frames 2 and 3 overlap by a few pixels; the later pose wins its own box.
        if frame + 1 < len(FRAMES) and FRAMES[frame + 1][0] <= x < FRAMES[frame + 1][2] and \
                FRAMES[frame + 1][1] <= y < FRAMES[frame + 1][3] and x >= FRAMES[frame][2] - 20:
            continue
        if left <= x < right and top <= y < bottom:
            return pose_pixel(frame, x, y)
    return (0.0, 0.0, 0.0, 0.0)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    folder = os.path.join(root, "app", "assets", "treasury_games", "doruzur")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "doruzur_sprite_sheet.png"), "wb") as out:
        out.write(png(SHEET[0], SHEET[1], render(SHEET[0], SHEET[1], sheet_pixel)))
    size = 240
    with open(os.path.join(folder, "ruvazuri_1_billion_usd.png"), "wb") as out:
        out.write(png(size, size, render(size, size, lambda x, y: reserve_pixel(x, y, size), samples=2)))


if __name__ == "__main__":
    main()
