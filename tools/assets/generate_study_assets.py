#!/usr/bin/env python3
"""Generates the built-in study modules of the Bible study navigator.

Writes, relative to the repository root:
  app/assets/bible/study_strong-hebrew.json         Strong's Hebrew dictionary (lexicon)
  app/assets/bible/study_step-greek.json            Strong's Greek dictionary (lexicon)
  app/assets/bible/study_concordance-nave.json      Nave's Topical Bible (topical index)
  app/assets/bible/study_concordance-torrey.json    a topical index generated from the shipped edition
  app/assets/bible/study_catalog.json               the built-in catalog naming the four
  app/bible_study/study_asset_digests.h             SHA-256 and length of each module file

Needs the packages sword-dict-strongs-hebrew, sword-dict-strongs-greek, sword-dict-naves and
libsword-utils (mod2imp); the topical index is made from app/assets/bible/orx_complete.json.
Torrey's index is not packaged in Debian, so the fourth module is our own index of the shipped
edition, titled and credited as such. The output depends only on those inputs: running it again
gives identical files. Every limit the module reader enforces is checked before anything is written.

Usage: tools/assets/generate_study_assets.py [repository root]
"""

import hashlib
import html
import json
import os
import re
import subprocess
import sys

MAX_BYTES = 20 * 1024 * 1024
MAX_RECORDS = 100000
WORD_RE = re.compile(r"[A-Za-z]+(?:[\u2019'-][A-Za-z]+)*")
ID_RE = re.compile(r"^[a-z][a-z0-9-]{0,79}$")
REFERENCE_RE = re.compile(r"^\d{1,3}:\d{1,3}:\d{1,3}$")

SWORD_INFO = "https://crosswire.org/sword/modules/ModInfo.jsp?modName="

# Limits of a record's texts (UTF-16 units), as the module reader checks them.
TEXT_LIMITS = {
    "original": 500, "transliteration": 500, "form": 500, "gloss": 4000,
    "definition": 100000, "text": 100000, "reference": 100,
}

# Words too common to index as topics.
STOP_WORDS = set("""
a about above after again against all also am an and any are as at be because been before being
below between both but by can could did do does doing down during each few for from further had
has have having he her here hers herself him himself his how i if in into is it its itself just
let me more most my myself no nor not now of off on once only or other our ours ourselves out over
own same she should so some such than that the their theirs them themselves then there these they
this those through to too under until up upon very was we were what when where which while who
whom why will with would you your yours yourself yourselves shall said says say unto thee thou thy
thine ye also even went go come came one two three may might much many every yet like
""".split())
TOPIC_MIN_VERSES = 5
TOPIC_MIN_LENGTH = 4
TOPIC_REFERENCES = 60


def utf16_length(text):
    return len(text.encode("utf-16-le")) // 2


def export(module):
    out = subprocess.run(["/usr/bin/mod2imp", module], check=True, capture_output=True)
    entries = []
    key = None
    lines = []
    for line in out.stdout.decode("utf-8").split("\n"):
        if line.startswith("$$$"):
            if key is not None:
                entries.append((key, "\n".join(lines)))
            key, lines = line[3:], []
        else:
            lines.append(line)
    if key is not None:
        entries.append((key, "\n".join(lines)))
    return entries


TAG_RE = re.compile(r"<[^>]*>")
SPACES_RE = re.compile(r"[ \t\r\f\v]+")


def plain(fragment, keep_lines=False):
    text = re.sub(r"<lb\s*/>", "\n" if keep_lines else " ", fragment)
    text = re.sub(r"</?(?:item|list)\b[^>]*>", "\n" if keep_lines else " ", text)
    text = html.unescape(TAG_RE.sub("", text))
    if not keep_lines:
        return " ".join(text.split())
    lines = [SPACES_RE.sub(" ", line).strip() for line in text.split("\n")]
    return "\n".join(line for line in lines if line)


def first(pattern, text):
    m = re.search(pattern, text, re.S)
    return plain(m.group(1)) if m else ""


def lexicon_records(module, letter):
    records = []
    bodies = {}
    for key, body in export(module):
        if not key.isdigit() or int(key) == 0:
            continue
        # The module repeats a few entries word for word; a different second entry of one number
        # is kept as "<number>#2", which number lookups still find.
        previous = bodies.setdefault(int(key), [])
        if body in previous:
            continue
        previous.append(body)
        number = int(key)
        m = re.search(r"<def>(.*)</def>", body, re.S)
        definition_markup = m.group(1) if m else ""
        definition = plain(definition_markup)
        if not definition:
            continue
        original = first(r"<orth>(.*?)</orth>", body)
        transliteration = first(r'<orth[^>]*type="trans"[^>]*>(.*?)</orth>', body)
        if letter == "H":
            # Strong's Hebrew marks the short meanings in italics.
            words = [plain(m) for m in re.findall(r'<hi rend="italic">(.*?)</hi>', definition_markup, re.S)]
            gloss = ", ".join(w.strip("{}") for w in words if w.strip("{}"))
        else:
            # Strong's Greek: the meaning comes before ":--", the renderings after it.
            meaning = re.sub(r"<orig>.*?</orig>", "", definition_markup, flags=re.S)
            gloss = plain(meaning).split(":--")[0].strip(" ;:.")
        records.append({
            "id": "%s%04d" % (letter, number) + ("#%d" % len(previous) if len(previous) > 1 else ""),
            "original": original,
            "transliteration": transliteration,
            "gloss": gloss,
            "definition": definition,
        })
    return records


def topic_id(name, seen):
    base = re.sub(r"[^a-z0-9]+", "-", name.lower()).strip("-")
    if not base or not base[0].isalpha():
        base = "topic-" + base
    base = base[:150].strip("-")
    candidate, n = base, 2
    while candidate in seen:
        candidate = "%s-%d" % (base, n)
        n += 1
    seen.add(candidate)
    return candidate


def nave_records():
    records = []
    seen = set()
    for key, body in export("Nave"):
        m = re.search(r"<def>(.*)</def>", body, re.S)
        text = plain(m.group(1), keep_lines=True) if m else ""
        if not text or not key.strip():
            continue
        title = " ".join(key.split()).title()
        record = {"id": topic_id(key, seen), "gloss": title, "text": text}
        if utf16_length(text) > TEXT_LIMITS["text"]:
            raise SystemExit("Nave topic too long: " + key)
        records.append(record)
    return records


def edition_verses(root):
    with open(os.path.join(root, "app/assets/bible/orx_complete.json"), encoding="utf-8") as f:
        edition = json.load(f)
    for book in edition["books"]:
        for chapter in book["chapters"]:
            for verse in chapter["verses"]:
                yield book["book"], chapter["chapter"], verse["verse"], verse["text"]


def torrey_records(root):
    topics = {}
    for name, chapter, verse, text in edition_verses(root):
        words = []
        for word in WORD_RE.findall(text.lower()):
            if word not in words:
                words.append(word)
        for word in words:
            topics.setdefault(word, []).append("%s %d:%d" % (name, chapter, verse))
    records = []
    for word in sorted(topics):
        verses = topics[word]
        if word in STOP_WORDS or len(word) < TOPIC_MIN_LENGTH or len(verses) < TOPIC_MIN_VERSES:
            continue
        if not ID_RE.match(word.replace("\u2019", "-").replace("'", "-")):
            continue
        shown = verses[:TOPIC_REFERENCES]
        more = len(verses) - len(shown)
        text = "%s: %d verses. %s%s" % (word.capitalize(), len(verses), "; ".join(shown),
                                          "; and %d more." % more if more else ".")
        records.append({
            "id": "topic-" + word.replace("\u2019", "-").replace("'", "-"),
            "gloss": word,
            "text": text,
        })
    return records


MODULES = [
    {
        "asset": "assets/bible/study_strong-hebrew.json",
        "manifest": {
            "id": "strong-hebrew",
            "title": "Strong's Hebrew Dictionary",
            "type": "lexicon",
            "language": "en",
            "version": "3.0",
            "license": "Public Domain",
            "attribution": "James Strong, Strong's Exhaustive Concordance: Dictionary of the Hebrew Bible (1890); "
                           "electronic text by Jens Grebner (SWORD module StrongsHebrew).",
            "sourceUrl": SWORD_INFO + "StrongsHebrew",
            "referenceSystem": "orx",
        },
        "records": lambda root: lexicon_records("StrongsHebrew", "H"),
    },
    {
        "asset": "assets/bible/study_step-greek.json",
        "manifest": {
            "id": "step-greek",
            "title": "Strong's Greek Dictionary",
            "type": "lexicon",
            "language": "en",
            "version": "3.0",
            "license": "Public Domain",
            "attribution": "James Strong, Strong's Exhaustive Concordance: Dictionary of the Greek Testament (1890); "
                           "XML edition with Greek script by Ulrik Sandborg-Petersen (SWORD module StrongsGreek).",
            "sourceUrl": SWORD_INFO + "StrongsGreek",
            "referenceSystem": "orx",
        },
        "records": lambda root: lexicon_records("StrongsGreek", "G"),
    },
    {
        "asset": "assets/bible/study_concordance-nave.json",
        "manifest": {
            "id": "concordance-nave",
            "title": "Nave's Topical Bible",
            "type": "concordance",
            "language": "en",
            "version": "3.0",
            "license": "Public Domain",
            "attribution": "Orville J. Nave, Nave's Topical Bible (early 1900s); electronic text from the "
                           "Christian Classics Ethereal Library (SWORD module Nave).",
            "sourceUrl": SWORD_INFO + "Nave",
            "referenceSystem": "standard",
        },
        "records": lambda root: nave_records(),
    },
    {
        "asset": "assets/bible/study_concordance-torrey.json",
        "manifest": {
            "id": "concordance-torrey",
            "title": "Topical Index of the World English Bible",
            "type": "concordance",
            "language": "en",
            "version": "1",
            "license": "Public Domain",
            "attribution": "Generated by Velmor OS from its World English Bible edition (public domain): every "
                           "word of five or more verses with its first verses. Not R. A. Torrey's index.",
            "sourceUrl": "https://ebible.org/web/",
            "referenceSystem": "orx",
        },
        "records": torrey_records,
    },
]


def check_record(record, kind, seen):
    rid = record["id"]
    if not isinstance(rid, str) or not rid.strip() or utf16_length(rid) > 160:
        raise SystemExit("bad record id %r" % rid)
    if rid.strip() in seen:
        raise SystemExit("duplicate record id %r" % rid)
    seen.add(rid.strip())
    for key, limit in TEXT_LIMITS.items():
        value = record.get(key, "")
        if not isinstance(value, str) or utf16_length(value) > limit:
            raise SystemExit("record %s: %s over %d" % (rid, key, limit))
    aliases = record.get("aliases", [])
    if len(aliases) > 40 or any(utf16_length(a) > 160 for a in aliases):
        raise SystemExit("record %s: aliases" % rid)
    if not record.get("definition") and not record.get("text"):
        raise SystemExit("record %s has no content" % rid)
    reference = record.get("reference", "")
    if reference and not REFERENCE_RE.match(reference):
        raise SystemExit("record %s: reference %r" % (rid, reference))
    if kind in ("commentary", "translation", "original") and not reference:
        raise SystemExit("record %s needs a reference" % rid)


def check_manifest(manifest):
    limits = {"id": 80, "title": 160, "type": 24, "language": 24, "version": 80, "license": 160,
              "attribution": 1000, "sourceUrl": 1000, "referenceSystem": 80, "sha256": 64}
    for key, limit in limits.items():
        value = manifest[key]
        if not value.strip() or utf16_length(value) > limit or value != value.strip():
            raise SystemExit("manifest %s: %s" % (manifest["id"], key))
    if not ID_RE.match(manifest["id"]) or not re.match(r"^[a-f0-9]{64}$", manifest["sha256"]):
        raise SystemExit("manifest %s: id or digest" % manifest["id"])
    if not 1 <= manifest["recordCount"] <= MAX_RECORDS:
        raise SystemExit("manifest %s: record count" % manifest["id"])
    if not manifest["sourceUrl"].startswith("https://"):
        raise SystemExit("manifest %s: source" % manifest["id"])
    if not re.match(r"^assets/bible/study_[a-z0-9-]+\.json$", manifest["asset"]):
        raise SystemExit("manifest %s: asset" % manifest["id"])


def dump(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


def write(root, relative, data):
    path = os.path.join(root, relative)
    with open(path, "wb") as f:
        f.write(data)


HEADER = """// Generated by tools/assets/generate_study_assets.py: the SHA-256 and length of each built-in
// study module file. Regenerate with the files; the reader refuses any other bytes.
#pragma once

struct StudyAssetSeal {
  const char* assetPath;
  const char* sha256;
  long long byteLength;
  bool publicCacheable;
};

inline constexpr StudyAssetSeal kStudyAssetSeals[] = {
%s};
"""


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    root = os.path.abspath(root)
    catalog = []
    seals = []
    for module in MODULES:
        manifest = dict(module["manifest"])
        records = module["records"](root)
        seen = set()
        for record in records:
            check_record(record, manifest["type"], seen)
        if not 1 <= len(records) <= MAX_RECORDS:
            raise SystemExit("%s: %d records" % (manifest["id"], len(records)))
        data = dump({"schema": "quorrel.navigator.records.v1", "records": records})
        if len(data) > MAX_BYTES:
            raise SystemExit("%s: %d bytes" % (manifest["id"], len(data)))
        digest = hashlib.sha256(data).hexdigest()
        full = {"schema": "quorrel.navigator.module.v1"}
        full.update(manifest)
        full["sha256"] = digest
        full["recordCount"] = len(records)
        full["asset"] = module["asset"]
        check_manifest(full)
        write(root, "app/" + module["asset"], data)
        catalog.append(full)
        seals.append('    {"%s",\n     "%s", %d, true},\n' % (module["asset"], digest, len(data)))
        print("%s: %d records, %d bytes" % (manifest["id"], len(records), len(data)))
    write(root, "app/assets/bible/study_catalog.json",
          dump({"schema": "quorrel.navigator.catalog.v1", "modules": catalog}))
    write(root, "app/bible_study/study_asset_digests.h", (HEADER % "".join(seals)).encode("utf-8"))


if __name__ == "__main__":
    main()
