#!/usr/bin/env python3
"""Writes app/assets/common/soravel_world.json, the country outlines of the World Giving map.

Source: Natural Earth 4.1.0 (public domain), 1:110m countries, as the TopoJSON of the npm package
world-atlas 2.0.2 (countries-110m.json; its tarball's integrity is checked). Numeric country ids
become alpha-2 codes through Debian's iso-codes (/usr/share/iso-codes/json/iso_3166-1.json); the
shapes without a number (N. Cyprus, Somaliland, Kosovo) keep an empty code.

The arcs are quantised and delta-coded: they are decoded back into degrees. The TopoJSON stitches
rings across the antimeridian (Fiji, Russia) and drops Antarctica's closing edge along the south
pole, so every ring with an edge longer than 180 degrees of longitude is cut at +-180 into pieces
closed along the meridian; a ring that circles a pole (Antarctica) is closed along that pole's
latitude. Even-odd filling of the pieces gives back the original area.

Usage: generate_soravel_world.py [countries-110m.json]
Without a path the package is fetched with `npm pack` into a temporary folder. The output is
deterministic: the same source gives byte-identical files.
"""
import base64
import hashlib
import json
import pathlib
import subprocess
import sys
import tarfile
import tempfile

PACKAGE = "world-atlas@2.0.2"
INTEGRITY = "sha512-IXfV0qwlKXpckz1FhwXVwKRjiIhOnWttOskm5CtxMsjgE/MXAYRHWJqgXOpM8IkcPBoXnyTU5lFHcYa5ChG0LQ=="
ISO_CODES = pathlib.Path("/usr/share/iso-codes/json/iso_3166-1.json")
SOURCE_NOTE = "Natural Earth 4.1.0 1:110m countries (public domain) via npm world-atlas 2.0.2; codes: iso-codes ISO 3166-1"
HERE = pathlib.Path(__file__).resolve().parent
TARGET = HERE.parent.parent / "app" / "assets" / "common" / "soravel_world.json"
DECIMALS = 4


def fetch_topology():
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["npm", "pack", PACKAGE, "--silent"], cwd=folder, check=True, stdout=subprocess.DEVNULL)
        tarballs = list(pathlib.Path(folder).glob("world-atlas-*.tgz"))
        if len(tarballs) != 1:
            sys.exit("npm pack gave no single tarball")
        data = tarballs[0].read_bytes()
        digest = "sha512-" + base64.b64encode(hashlib.sha512(data).digest()).decode()
        if digest != INTEGRITY:
            sys.exit("world-atlas tarball integrity mismatch: " + digest)
        with tarfile.open(tarballs[0]) as archive:
            member = archive.getmember("package/countries-110m.json")
            return json.load(archive.extractfile(member))


def decode_arcs(topology):
    sx, sy = topology["transform"]["scale"]
    tx, ty = topology["transform"]["translate"]
    arcs = []
    for arc in topology["arcs"]:
        x = y = 0
        points = []
        for dx, dy, *_ in arc:
            x += dx
            y += dy
            points.append((x * sx + tx, y * sy + ty))
        arcs.append(points)
    return arcs


def ring_points(indices, arcs):
    points = []
    for index in indices:
        arc = arcs[index] if index >= 0 else list(reversed(arcs[~index]))
        points.extend(arc if not points else arc[1:])
    if len(points) > 1 and points[0] == points[-1]:
        points.pop()
    return points


def dedupe(points):
    out = []
    for point in points:
        if not out or out[-1] != point:
            out.append(point)
    if len(out) > 1 and out[0] == out[-1]:
        out.pop()
    return out


def crossing(a, b):
    """Where the edge a-b, which wraps around the antimeridian, meets it: (latitude, side of a)."""
    side = 180.0 if a[0] > 0 else -180.0
    blon = b[0] + 360.0 if side > 0 else b[0] - 360.0
    span = blon - a[0]
    t = (side - a[0]) / span if span else 0.0
    return a[1] + t * (b[1] - a[1]), side


def cut_ring(points):
    """The ring as pieces none of whose edges spans more than 180 degrees of longitude."""
    n = len(points)
    wraps = [i for i in range(n) if abs(points[(i + 1) % n][0] - points[i][0]) > 180]
    if not wraps:
        return [points]
    pieces = []
    start = wraps[-1]
    lat, side = crossing(points[start], points[(start + 1) % n])
    piece = [(-side, lat)]
    i = (start + 1) % n
    for _ in range(n):
        piece.append(points[i])
        if i in wraps:
            lat, side = crossing(points[i], points[(i + 1) % n])
            piece.append((side, lat))
            pieces.append(piece)
            piece = [(-side, lat)]
        i = (i + 1) % n
    if len(wraps) % 2 == 1:
        if len(wraps) != 1:
            sys.exit("a ring wraps the antimeridian an odd number of times above one")
        # Circles a pole: close along that pole's latitude, in steps shorter than 180 degrees.
        ring = pieces[0]
        pole = -90.0 if sum(p[1] for p in ring) < 0 else 90.0
        end = ring[-1][0]
        ring.extend((end * k / 2.0, pole) for k in (2, 1, 0, -1, -2))
    return [dedupe(p) for p in pieces]


def rounded(value):
    value = round(value, DECIMALS)
    return 0.0 if value == 0 else value


def number(value):
    text = repr(rounded(value))
    return text[:-2] if text.endswith(".0") else text


def main():
    topology = json.loads(pathlib.Path(sys.argv[1]).read_text(encoding="utf-8")) if len(sys.argv) > 1 else fetch_topology()
    alpha2 = {entry["numeric"]: entry["alpha_2"] for entry in json.loads(ISO_CODES.read_text(encoding="utf-8"))["3166-1"]}
    arcs = decode_arcs(topology)
    shapes = []
    for geometry in topology["objects"]["countries"]["geometries"]:
        number_id = geometry.get("id")
        code = alpha2[number_id] if number_id is not None else ""
        if geometry["type"] == "Polygon":
            polygons = [geometry["arcs"]]
        elif geometry["type"] == "MultiPolygon":
            polygons = geometry["arcs"]
        else:
            sys.exit("unexpected geometry " + geometry["type"])
        out = []
        for polygon in polygons:
            rings = []
            for ring in polygon:
                for piece in cut_ring(dedupe(ring_points(ring, arcs))):
                    rounded_piece = dedupe([(rounded(x), rounded(y)) for x, y in piece])
                    if len(rounded_piece) >= 3:
                        rings.append(rounded_piece)
            if rings:
                out.append(rings)
        for rings in out:
            for ring in rings:
                for a, b in zip(ring, ring[1:] + ring[:1]):
                    if abs(a[0] - b[0]) > 180:
                        sys.exit("an edge still spans the antimeridian in " + geometry["properties"]["name"])
        shapes.append((code, geometry["properties"]["name"], out))

    lines = ['{"source":' + json.dumps(SOURCE_NOTE) + ',"shapes":[']
    for index, (code, name, polygons) in enumerate(shapes):
        text = ",".join(
            "[" + ",".join("[" + ",".join("[" + number(x) + "," + number(y) + "]" for x, y in ring) + "]" for ring in rings) + "]"
            for rings in polygons)
        comma = "," if index + 1 < len(shapes) else ""
        lines.append('{"code":' + json.dumps(code) + ',"name":' + json.dumps(name, ensure_ascii=False) +
                     ',"polygons":[' + text + "]}" + comma)
    lines.append("]}")
    TARGET.write_text("\n".join(lines) + "\n", encoding="utf-8")
    print(f"{TARGET}: {len(shapes)} shapes")


if __name__ == "__main__":
    main()
