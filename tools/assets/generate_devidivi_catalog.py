#!/usr/bin/env python3
"""Writes app/assets/media/devidivi_catalog.json, the DeviDivi collection's packaged catalog.

The collection's real titles, file names and descriptions are not ours to state, so the catalog
holds ten neutral rows: "DeviDivi recording N", the file "DeviDivi recording N.mp3" that a listener
may keep in the Music folder, a description that claims nothing about the recording, no wave type,
no program association and waveVerified false. Deterministic; the output is committed.
"""
import json
import os

rows = []
for n in range(1, 11):
    rows.append({
        "id": f"devidivi-{n:02d}",
        "title": f"DeviDivi recording {n}",
        "fileName": f"DeviDivi recording {n}.mp3",
        "description": f"Recording {n} of the ten in the DeviDivi collection.",
        "waveType": None,
        "programAssociation": None,
        "waveVerified": False,
    })

top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
out = os.path.join(top, "app", "assets", "media", "devidivi_catalog.json")
with open(out, "w", encoding="utf-8") as file:
    json.dump({"tracks": rows}, file, indent=2, ensure_ascii=False)
    file.write("\n")
print(out)
