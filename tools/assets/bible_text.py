"""Reads the World English Bible (SWORD module engWEB2015eb) into plain verse texts.

The module is exported with mod2imp in its raw OSIS form and rendered here, so the
result does not depend on the rendering filters of the installed SWORD version.
"""

import html
import re
import subprocess

MODULE = "engWEB2015eb"

# SWORD's book names of the 66-book canon, in canonical order.
SWORD_BOOKS = [
    "Genesis", "Exodus", "Leviticus", "Numbers", "Deuteronomy", "Joshua", "Judges", "Ruth",
    "I Samuel", "II Samuel", "I Kings", "II Kings", "I Chronicles", "II Chronicles", "Ezra",
    "Nehemiah", "Esther", "Job", "Psalms", "Proverbs", "Ecclesiastes", "Song of Solomon",
    "Isaiah", "Jeremiah", "Lamentations", "Ezekiel", "Daniel", "Hosea", "Joel", "Amos",
    "Obadiah", "Jonah", "Micah", "Nahum", "Habakkuk", "Zephaniah", "Haggai", "Zechariah",
    "Malachi", "Matthew", "Mark", "Luke", "John", "Acts", "Romans", "I Corinthians",
    "II Corinthians", "Galatians", "Ephesians", "Philippians", "Colossians",
    "I Thessalonians", "II Thessalonians", "I Timothy", "II Timothy", "Titus", "Philemon",
    "Hebrews", "James", "I Peter", "II Peter", "I John", "II John", "III John", "Jude",
    "Revelation of John",
]

NOTE_MARK = "\x01"
HEAD_RE = re.compile(r"^(.+) (\d+):(\d+)$")
NOTE_RE = re.compile(r"<note\b[^>]*>(.*?)</note>", re.S)
TITLE_RE = re.compile(r"<title\b([^>]*)>(.*?)</title>", re.S)
SPEAKER_RE = re.compile(r"<speaker\b[^>]*>.*?</speaker>", re.S)
# Elements that separate lines or paragraphs become a blank; all other markup vanishes.
BREAK_TAG_RE = re.compile(r"<(?:lb|l|lg|div|p|item|list)\b[^>]*/?>|</(?:l|lg|div|p|item|list)>")
TAG_RE = re.compile(r"<[^>]*>")
# A chapter's end marker: what follows it in the last verse's entry (the end of the book, and after
# Revelation 22:21 the translation's glossary) is not part of the verse.
CHAPTER_END_RE = re.compile(r"<chapter\b[^>]*\beID=")
SPACE_RE = re.compile(r"\s+")


def export_module():
    out = subprocess.run(["/usr/bin/mod2imp", MODULE], check=True, capture_output=True)
    return out.stdout.decode("utf-8")


def plain(fragment):
    text = BREAK_TAG_RE.sub(" ", fragment)
    text = TAG_RE.sub("", text)
    return html.unescape(text)


def render(osis):
    """Returns the main text of one verse entry, footnotes removed, with single blanks."""
    end = CHAPTER_END_RE.search(osis)
    if end:
        osis = osis[:end.start()]
    text = NOTE_RE.sub(NOTE_MARK, osis)
    # Canonical titles (the psalm superscriptions) are scripture; section headings are not.
    text = TITLE_RE.sub(lambda m: (m.group(2) + " ") if 'canonical="true"' in m.group(1) else "", text)
    text = SPEAKER_RE.sub("", text)
    text = plain(text)
    # The module drops the blank between a word and the word after a footnote.
    out = []
    for i, ch in enumerate(text):
        if ch != NOTE_MARK:
            out.append(ch)
            continue
        before = out[-1] if out else " "
        after = next((c for c in text[i + 1:] if c != NOTE_MARK), " ")
        if not before.isspace() and (after.isalnum() or after in "“‘("):
            out.append(" ")
    return SPACE_RE.sub(" ", "".join(out)).strip()


def read_bible():
    """Returns [(book index 0..65, [(chapter, [(verse, text)])])] in canonical order.

    A verse without main text is left out, as the module leaves it out: its entry holds
    only an editorial footnote ("Some Greek manuscripts add: ...", a note on where the
    verses stand), which is not scripture. So a chapter may lack such a verse (Luke 17:36).
    """
    index = {name: i for i, name in enumerate(SWORD_BOOKS)}
    books = [dict() for _ in SWORD_BOOKS]
    for entry in re.split(r"^\$\$\$", export_module(), flags=re.M):
        head, _, body = entry.partition("\n")
        m = HEAD_RE.match(head.strip())
        if not m or m.group(1) not in index:
            continue
        chapter, verse = int(m.group(2)), int(m.group(3))
        if chapter == 0 or verse == 0:
            continue
        text = render(body)
        if not text:
            continue
        books[index[m.group(1)]].setdefault(chapter, []).append((verse, text))
    result = []
    for i, chapters in enumerate(books):
        ordered = []
        for c in sorted(chapters):
            verses = sorted(chapters[c])
            if verses[0][0] != 1:
                raise SystemExit(f"{SWORD_BOOKS[i]} {c}: the chapter does not start at verse 1")
            ordered.append((c, verses))
        result.append((i, ordered))
    return result
