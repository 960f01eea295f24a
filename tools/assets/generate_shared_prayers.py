#!/usr/bin/env python3
"""Writes app/assets/community/shared_prayers.json, the 155 prayers of Prayer Share.

Every prayer is a passage of the shipped World English Bible edition (public domain;
app/assets/bible/orx_complete.json, made by generate_bible_assets.py), quoted word for word
with its reference: 100 from Isaiah, 50 from Genesis and 5 from Exodus and Leviticus, in the
order of the books. Passages of one to three verses that begin and end a sentence are scored by the words of comfort, praise
and blessing they hold (and left out when they speak of slaughter or judgement); the best ones
that do not overlap are taken, at most three a chapter, and kept in book order. Each text is 35 to
622 characters long and ends with a line break. Deterministic: the same edition gives the same
file.
"""

import json
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EDITION = os.path.join(ROOT, "app", "assets", "bible", "orx_complete.json")
OUTPUT = os.path.join(ROOT, "app", "assets", "community", "shared_prayers.json")

GOOD = {
    "peace": 4, "comfort": 4, "comforts": 4, "mercy": 4, "merciful": 4, "hope": 4, "joy": 4, "rejoice": 3,
    "heal": 4, "healed": 4, "strength": 3, "strengthen": 3, "light": 2, "salvation": 3, "save": 2,
    "bless": 4, "blessed": 3, "blessing": 4, "love": 3, "loving": 3, "kindness": 3, "grace": 3, "rest": 2,
    "trust": 3, "wait": 2, "glory": 2, "praise": 3, "redeemed": 3, "redeemer": 3, "forgive": 3,
    "sing": 2, "holy": 1, "righteousness": 2, "faithful": 3, "help": 2, "fear not": 3, "don’t be afraid": 4,
    "prayer": 3, "prayed": 2, "pray": 2, "water": 1, "springs": 1, "everlasting": 2, "shepherd": 3,
    "upholds": 3, "guide": 3, "gracious": 4, "compassion": 4, "good": 1, "multiply": 1, "fruitful": 2,
}
BAD = (
    "slay", "slain", "kill", "killed", "sword", "blood", "wrath", "burn", "curse", "cursed", "woe",
    "desolate", "destroy", "destruction", "dead", "die", "death", "harlot", "prostitute", "naked", "drunk",
    "vomit", "dung", "corpse", "carcass", "plague", "leprosy", "leprous", "unclean", "sacrifice", "fat",
    "enemies", "enemy", "war", "punish", "judgment", "anger", "fury", "terror", "howl", "wail", "rebuke",
    "slaughter", "pierced", "devour", "fire", "famine", "mourn", "worm", "idol", "idols", "circumcise",
    "foreskin", "lay with", "wife", "concubine", "slave", "handmaid", "bear", "womb", "sin", "sins",
    "sinful", "iniquity", "iniquities", "evil", "evildoers", "corruptly", "forsaken", "despised", "wicked",
    "oppress", "oppressor", "rebellious", "transgressions", "shame", "ashamed", "captive", "prey", "wound",
    "bruised", "stricken", "smitten", "afflicted", "trample", "tremble", "rod", "chains", "prison", "strike",
    "struck", "lion", "lions", "wolf", "bones", "grave", "sheol", "hated", "thirst", "thirsty", "hunger",
    "ruined", "fallen", "provoke", "assyria", "babylon", "chaldeans", "don’t listen", "mock", "scorn",
    "proud", "haughty", "pride", "ruin", "waste", "wasted", "weep", "tears", "flee", "fled", "darkness",
    "consume", "vengeance", "retribution", "faints",
)
WORD_RE = re.compile(r"[a-z’']+")


def score(text):
    low = text.lower()
    words = set(WORD_RE.findall(low))
    if any((bad in words) if " " not in bad else (bad in low) for bad in BAD):
        return 0
    total = 0
    for word, weight in GOOD.items():
        if (" " in word and word in low) or word in words:
            total += weight
    if "yahweh" in words or "god" in words:
        total += 2
    return total


def passages(book):
    """Candidate passages of one to three verses: (score, chapter, first verse, last verse, text)."""
    out = []
    for chapter in book["chapters"]:
        verses = chapter["verses"]
        for i in range(len(verses)):
            for span in (1, 2, 3):
                if i + span > len(verses):
                    break
                part = verses[i:i + span]
                if part[-1]["verse"] - part[0]["verse"] != span - 1:
                    break
                text = " ".join(v["text"] for v in part)
                # Whole sentences only: a passage starts a sentence and ends one.
                if not (text[0].isupper() or text[0] in "“‘") or text[-1] not in ".!?”’":
                    continue
                reference = "%s %d:%d" % (book["book"], chapter["chapter"], part[0]["verse"])
                if span > 1:
                    reference += "\u2013%d" % part[-1]["verse"]
                prayer = "%s (%s)\n" % (text, reference)
                if not 35 <= len(prayer.encode("utf-16-le")) // 2 <= 622:
                    continue
                # Longer passages must earn their length.
                value = score(text) - (span - 1) * 2
                if value > 0:
                    out.append((value, chapter["chapter"], part[0]["verse"], part[-1]["verse"], prayer))
    return out


def choose(books, count):
    candidates = []
    for order, book in enumerate(books):
        for value, chapter, first, last, prayer in passages(book):
            candidates.append((value, order, chapter, first, last, prayer))
    candidates.sort(key=lambda c: (-c[0], c[1], c[2], c[3], c[4]))
    taken, used, per_chapter = [], set(), {}
    for value, order, chapter, first, last, prayer in candidates:
        if len(taken) == count:
            break
        verses = {(order, chapter, v) for v in range(first, last + 1)}
        if verses & used or per_chapter.get((order, chapter), 0) >= 3:
            continue
        used |= verses
        per_chapter[(order, chapter)] = per_chapter.get((order, chapter), 0) + 1
        taken.append((order, chapter, first, prayer))
        lowest = value
    if len(taken) != count:
        raise SystemExit("only %d passages for %d prayers" % (len(taken), count))
    print("%d passages, lowest score %d" % (count, lowest))
    taken.sort()
    return [prayer for _, _, _, prayer in taken]


def main():
    with open(EDITION, encoding="utf-8") as f:
        books = {b["book"]: b for b in json.load(f)["books"]}
    prayers = choose([books["Isaiah"]], 100)
    prayers += choose([books["Genesis"]], 50)
    prayers += choose([books["Exodus"], books["Leviticus"]], 5)
    assert len(prayers) == 155 and len(set(prayers)) == 155
    os.makedirs(os.path.dirname(OUTPUT), exist_ok=True)
    with open(OUTPUT, "w", encoding="utf-8") as f:
        json.dump(prayers, f, ensure_ascii=False, indent=0)
        f.write("\n")


if __name__ == "__main__":
    main()
