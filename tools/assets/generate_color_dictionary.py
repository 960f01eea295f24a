#!/usr/bin/env python3
"""Writes app/assets/trinity/colors/dictionary.json: the colour catalog's three word lists (our
own words) and the normalization table that folds accented letters to ASCII.

Every colour name takes one word of each list ("Holy · Playful Family · Gem"), so the product of
the three list sizes must reach the largest hue family's count, or names would repeat within it.
No two entries of a list may normalize alike (the exact-name lookup could not tell them apart),
no entry may contain the separator " · ", and no entry may hold a word the search reads as a
family (blue, green, rose, …), which could then never be searched as a name word.

The normalization table maps each Latin letter whose canonical decomposition (NFD) is ASCII plus
combining marks to that ASCII text, the marks dropped.

Run from the project root: python3 tools/assets/generate_color_dictionary.py
"""
import json
import os
import re
import sys
import unicodedata

HOLY = """
Abiding Adoring Anointed Angelic Apostolic Ascending Assured Awakened Beloved Blessed Bountiful
Candlelit Celestial Chosen Consecrated Contrite Covenant Crowned Devoted Divine Eternal Evangel
Exalted Faithful Forgiven Gentle Glorious Gracious Guarded Hallowed Harmonious Heavenly Holy
Honored Hopeful Humble Immanuel Jubilant Joyful Kindled Kingly Lamplit Lifted Living Loving
Luminous Majestic Merciful Meek Ministering Noble Noël Obedient Ordained Patient Peaceful Pilgrim
Prayerful Precious Pure Psalmic Quiet Radiant Ransomed Redeemed Refined Rejoicing Renewed Restored
Resurrected Revered Righteous Royal Sabbath Sacred Saintly Sanctified Seraphic Serene Shepherded
Shining Sheltered Steadfast Still Sovereign Thankful Tender Transfigured Triumphant Trusting
Truthful Unfailing Upright Victorious Vigilant Virtuous Watchful Welcoming Wise Worshipful Zealous
Hosanna Alleluia Amen Gospel Jubilee Manna Advent Epiphany Pentecost Easter Vesper Matins Chapel
Cathedral Psalter Altar Censer Chalice Halo
""".split()

PLAYFUL = """
Bouncy Bubbly Cheeky Cheery Chirpy Cozy Cuddly Dancing Dizzy Dreamy Fizzy Fluffy Frisky Funky
Fuzzy Giddy Giggly Glittery Goofy Happy Hoppy Jazzy Jiggly Jolly Jumpy Kooky Lively Loopy Lucky
Merry Mischievous Nifty Nutty Peppy Perky Playful Plucky Poppy Puffy Quirky Rascally Rollicking
Sassy Silly Skippy Snappy Snazzy Snuggly Sparkly Spunky Squiggly Sunny Swirly Swishy Tickly
Tiptoe Twinkly Twirly Wacky Waggy Whimsical Wiggly Wobbly Zany Zesty Zippy Zoomy Breezy Bubblegum
Buttery Candy Cherry Cookie Crunchy Cupcake Doodle Frosty Gummy Honey Jelly Lollipop Marshmallow
Minty Muffin Noodle Peachy Pebble Pickle Pudding Sprinkle Sugary Taffy Toffee Waffle Crème
Confetti Kite Balloon Pinwheel Ribbon Pogo Hopscotch Carousel Firefly Bumblebee Puppy Kitten
Bunny Panda Otter Penguin Duckling Button Cocoa Sherbet Bonbon Gumdrop Jellybean
""".split()

GEMS = [g.replace("_", " ") for g in """
Agate Alexandrite Amazonite Amber Amethyst Ametrine Andalusite Apatite Aquamarine Aventurine
Azurite Benitoite Beryl Bloodstone Calcite Carnelian Celestite Chalcedony Charoite Chrysoberyl
Chrysocolla Chrysoprase Citrine Coral Danburite Diamond Diopside Dioptase Emerald Fluorite Garnet
Hematite Hessonite Howlite Iolite Jade Jasper Jet Kunzite Kyanite Labradorite Lapis_Lazuli Larimar
Lepidolite Malachite Moonstone Morganite Obsidian Onyx Opal Pearl Peridot Prehnite Pyrite Quartz
Rhodochrosite Rhodonite Ruby Rutile Sapphire Sardonyx Scapolite Serpentine Sodalite Spessartite
Spinel Sugilite Sunstone Tanzanite Tiger's_Eye Topaz Tourmaline Turquoise Unakite Variscite Zircon
Zoisite Sphene Tsavorite Demantoid Almandine Pyrope Rhodolite Grossular Andradite Uvarovite
Heliodor Goshenite Padparadscha Taaffeite Painite Jeremejevite Grandidierite Musgravite
Poudretteite Haüyne Kornerupine Sinhalite Enstatite Hiddenite Spodumene Euclase Phenakite Petalite
Sapphirine Smithsonite Hemimorphite Ammolite Amblygonite Axinite Cordierite Datolite Brazilianite
""".split()]

# The largest hue family (Red, Yellow, Green, Cyan, Blue and Purple hold 1,406,272 colours each).
LARGEST_FAMILY = 1406272
FAMILY_WORDS = {"gray", "grey", "black", "white", "pink", "red", "orange", "yellow", "lime", "green", "teal",
                "cyan", "azure", "blue", "violet", "purple", "rose"}
RANGES = [(0x00C0, 0x024F), (0x1E00, 0x1EFF)]


def normalization_table():
    table = {}
    for first, last in RANGES:
        for point in range(first, last + 1):
            char = chr(point)
            decomposed = unicodedata.normalize("NFD", char)
            base = "".join(c for c in decomposed if not unicodedata.combining(c))
            if base != decomposed and base and all(ord(c) < 128 for c in base):
                table[char] = base
    return table


def norm(text, table):
    folded = "".join(c if ord(c) <= 127 else table.get(c, "") for c in text).lower()
    return " ".join(re.findall(r"[a-z0-9]+", folded))


def check(name, entries, table):
    seen = {}
    for entry in entries:
        if " \u00b7 " in entry:
            sys.exit(f"{name}: {entry!r} holds the name separator")
        key = norm(entry, table)
        if not key:
            sys.exit(f"{name}: {entry!r} normalizes to nothing")
        if key in seen:
            sys.exit(f"{name}: {entry!r} normalizes like {seen[key]!r}")
        seen[key] = entry
        clash = FAMILY_WORDS.intersection(key.split())
        if clash:
            sys.exit(f"{name}: {entry!r} holds the family word {sorted(clash)[0]!r}")


def main():
    table = normalization_table()
    for name, entries in (("holy", HOLY), ("playful", PLAYFUL), ("gems", GEMS)):
        check(name, entries, table)
    names = len(HOLY) * len(PLAYFUL) * len(GEMS)
    if names < LARGEST_FAMILY:
        sys.exit(f"{len(HOLY)} x {len(PLAYFUL)} x {len(GEMS)} = {names} names cannot name {LARGEST_FAMILY} colours")
    dictionary = {"version": 1, "holy": HOLY, "playful": PLAYFUL, "gems": GEMS, "normalization": table}
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    path = os.path.join(root, "app", "assets", "trinity", "colors", "dictionary.json")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        json.dump(dictionary, out, ensure_ascii=False, indent=1)
        out.write("\n")
    print(f"{path}: {len(HOLY)} x {len(PLAYFUL)} x {len(GEMS)} = {names} names, {len(table)} folded letters")


if __name__ == "__main__":
    main()
