#!/usr/bin/env python3
"""Generates app/assets/common/zurev.glb, the 3D letter the loading indicator turns.

The model is the loader's flat three-stroke glyph (the same polygons its fallback drawing fills)
extruded into a slab: front and back faces triangulated by ear clipping, and the side walls as
quads of two triangles, split along the depth so that sorting triangles by depth paints the walls
in a sensible order. The result is a binary glTF 2.0 file holding one non-indexed triangle list of
float32 VEC3 positions, centred on the origin with y up, about 60 units from the centre at most.

The output depends only on the numbers below, so running it again gives an identical file.

Usage: tools/assets/generate_zurev_glb.py [repository root]
"""

import json
import math
import os
import struct
import sys

# The glyph in the unit square (x to the right, y downwards), as the fallback drawing has it.
POLYGONS = [
    # diagonal stroke
    [(0.18, 0.14), (0.35, 0.16), (0.83, 0.85), (0.65, 0.84)],
    # upper right arm
    [(0.66, 0.12), (0.83, 0.16), (0.70, 0.28), (0.60, 0.49), (0.48, 0.37), (0.60, 0.23)],
    # lower left leg
    [(0.39, 0.48), (0.50, 0.60), (0.37, 0.77), (0.40, 0.87), (0.19, 0.84), (0.24, 0.67)],
]

SCALE = 120.0        # model units per unit square: the glyph fills the loader's box face-on
HALF_DEPTH = 8.0     # the slab is 16 units thick
WALL_SLICES = 4      # side walls are cut into this many bands along the depth
MAX_TRIANGLES = 4000


def signed_area(polygon):
    area = 0.0
    for i, (x0, y0) in enumerate(polygon):
        x1, y1 = polygon[(i + 1) % len(polygon)]
        area += x0 * y1 - x1 * y0
    return area / 2.0


def cross(o, a, b):
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])


def inside_triangle(p, a, b, c):
    return cross(a, b, p) >= 0 and cross(b, c, p) >= 0 and cross(c, a, p) >= 0


def ear_clip(polygon):
    """Triangles (index triples) of a simple polygon given counter-clockwise."""
    remaining = list(range(len(polygon)))
    triangles = []
    while len(remaining) > 3:
        for k in range(len(remaining)):
            i, j, n = remaining[k - 1], remaining[k], remaining[(k + 1) % len(remaining)]
            a, b, c = polygon[i], polygon[j], polygon[n]
            if cross(a, b, c) <= 0:
                continue  # reflex corner
            others = [polygon[m] for m in remaining if m not in (i, j, n)]
            if any(inside_triangle(p, a, b, c) for p in others):
                continue
            triangles.append((i, j, n))
            del remaining[k]
            break
        else:
            raise ValueError("polygon is not simple")
    triangles.append(tuple(remaining))
    return triangles


def model_polygons():
    """The polygons in model coordinates (y up), counter-clockwise, bounding box centred."""
    flipped = [[(x * SCALE, -y * SCALE) for x, y in polygon] for polygon in POLYGONS]
    xs = [x for polygon in flipped for x, _ in polygon]
    ys = [y for polygon in flipped for _, y in polygon]
    cx = (min(xs) + max(xs)) / 2.0
    cy = (min(ys) + max(ys)) / 2.0
    result = []
    for polygon in flipped:
        moved = [(x - cx, y - cy) for x, y in polygon]
        if signed_area(moved) < 0:
            moved.reverse()
        result.append(moved)
    return result


def triangles():
    out = []
    for polygon in model_polygons():
        for i, j, k in ear_clip(polygon):
            a, b, c = polygon[i], polygon[j], polygon[k]
            # Front face looks towards +z, the back face towards -z.
            out.append(((a[0], a[1], HALF_DEPTH), (b[0], b[1], HALF_DEPTH), (c[0], c[1], HALF_DEPTH)))
            out.append(((a[0], a[1], -HALF_DEPTH), (c[0], c[1], -HALF_DEPTH), (b[0], b[1], -HALF_DEPTH)))
        for i, (x0, y0) in enumerate(polygon):
            x1, y1 = polygon[(i + 1) % len(polygon)]
            for s in range(WALL_SLICES):
                z0 = HALF_DEPTH - 2.0 * HALF_DEPTH * s / WALL_SLICES
                z1 = HALF_DEPTH - 2.0 * HALF_DEPTH * (s + 1) / WALL_SLICES
                out.append(((x0, y0, z0), (x0, y0, z1), (x1, y1, z1)))
                out.append(((x0, y0, z0), (x1, y1, z1), (x1, y1, z0)))
    if len(out) > MAX_TRIANGLES:
        raise ValueError("too many triangles")
    return out


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def build_glb():
    vertices = [tuple(f32(v) for v in corner) for triangle in triangles() for corner in triangle]
    binary = b"".join(struct.pack("<3f", *vertex) for vertex in vertices)
    radius = max(math.sqrt(x * x + y * y + z * z) for x, y, z in vertices)
    if radius > 62.0:
        raise ValueError("model too large: %f" % radius)
    document = {
        "asset": {"version": "2.0", "generator": "tools/assets/generate_zurev_glb.py"},
        "scene": 0,
        "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0, "name": "zurev"}],
        "meshes": [{"name": "zurev", "primitives": [{"attributes": {"POSITION": 0}, "mode": 4}]}],
        "accessors": [{
            "bufferView": 0,
            "componentType": 5126,
            "count": len(vertices),
            "type": "VEC3",
            "min": [min(v[i] for v in vertices) for i in range(3)],
            "max": [max(v[i] for v in vertices) for i in range(3)],
        }],
        "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": len(binary), "target": 34962}],
        "buffers": [{"byteLength": len(binary)}],
    }
    text = json.dumps(document, separators=(",", ":"), ensure_ascii=True).encode("ascii")
    text += b" " * (-len(text) % 4)       # chunks are 4-byte aligned: JSON pads with spaces,
    binary += b"\0" * (-len(binary) % 4)  # the binary chunk with zeros
    total = 12 + 8 + len(text) + 8 + len(binary)
    header = struct.pack("<III", 0x46546C67, 2, total)
    json_chunk = struct.pack("<II", len(text), 0x4E4F534A) + text
    bin_chunk = struct.pack("<II", len(binary), 0x004E4942) + binary
    return header + json_chunk + bin_chunk, len(vertices) // 3, radius


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    out = os.path.join(root, "app", "assets", "common", "zurev.glb")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    data, count, radius = build_glb()
    with open(out, "wb") as f:
        f.write(data)
    print("%s: %d triangles, %d bytes, radius %.2f" % (os.path.normpath(out), count, len(data), radius))


if __name__ == "__main__":
    main()
