#!/usr/bin/env python3
"""Writes app/assets/common/game_dictionary.txt, the word list of the game page.

Source: Debian's wamerican list (/usr/share/dict/american-english). Kept are the words made only
of the letters a-z (so no proper names, no possessives, no accents), each once, in sorted order,
one per line. The games show words to the player, so the words of game_dictionary_excluded.txt
beside this script are left out, together with their plural and verb forms; an entry ending in "*"
leaves out every word that starts with it.
"""
import pathlib
import re
import sys

SOURCE = pathlib.Path("/usr/share/dict/american-english")
HERE = pathlib.Path(__file__).resolve().parent
EXCLUDED = HERE / "game_dictionary_excluded.txt"
TARGET = HERE.parent.parent / "app" / "assets" / "common" / "game_dictionary.txt"


def excluded_words():
    words = set()
    for line in EXCLUDED.read_text(encoding="utf-8").splitlines():
        line = line.split("#", 1)[0].strip().lower()
        if line:
            words.add(line)
    return words


def is_excluded(word, excluded):
    if word in excluded:
        return True
    if any(entry.endswith("*") and word.startswith(entry[:-1]) for entry in excluded):
        return True
    for suffix in ("s", "ed", "er", "ers", "ing"):
        if word.endswith(suffix) and word[: -len(suffix)] in excluded:
            return True
    return False


def main():
    if not SOURCE.exists():
        sys.exit(f"{SOURCE} is missing: install the Debian package wamerican")
    excluded = excluded_words()
    letters = re.compile(r"^[a-z]+$")
    words = set()
    for line in SOURCE.read_text(encoding="utf-8", errors="strict").splitlines():
        word = line.strip()
        if letters.match(word) and not is_excluded(word, excluded):
            words.add(word)
    TARGET.write_text("".join(word + "\n" for word in sorted(words)), encoding="utf-8")
    print(f"{TARGET}: {len(words)} words")


if __name__ == "__main__":
    main()
