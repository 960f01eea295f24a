#!/usr/bin/env python3
"""Writes the Fitness program's authored content from the hand-written sources in
tools/assets/fitness/:

  app/fitness/orvo_exercise_content.inc   exercise steps, override records, source addresses
  app/assets/fitness/foods_across_50_diets.json   the diets and their foods

Nothing is written unless every check passes: every exercise has four non-blank steps, every
override record is whole, every cited title has an https address, every food that holds an
allergen carrier also matches that allergen's pattern, every diet keeps its definition and every
meal type can still be made under any single allergen exclusion. Deterministic: the same sources
give byte-identical files.
"""

import json
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
SOURCES = ROOT / "tools" / "assets" / "fitness"
CONTENT_INC = ROOT / "app" / "fitness" / "orvo_exercise_content.inc"
FOODS_JSON = ROOT / "app" / "assets" / "fitness" / "foods_across_50_diets.json"

EXERCISE_COUNT = 128
OVERRIDE_COUNT = 25
SOURCE_COUNT = 20
OVERRIDE_FIELDS = ("alignment", "breathing", "mistake", "repGuidance", "safety", "tempo", "variation")
OVERRIDE_COUNTS = {"alignment": 1, "breathing": 1, "mistake": 3, "repGuidance": 1, "safety": 1, "tempo": 1,
                   "variation": 3}


class SourceError(Exception):
    pass


def source_lines(name):
    """The lines of a source file without comments and blank lines, with their line numbers."""
    path = SOURCES / name
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        stripped = line.strip()
        if stripped and not stripped.startswith("# "):
            yield number, stripped


def sections(name):
    """[(heading, [(line number, text), ...])] of a file made of "## heading" sections."""
    result = []
    for number, line in source_lines(name):
        if line.startswith("## "):
            result.append((line[3:].strip(), []))
        elif not result:
            raise SourceError(f"{name}:{number}: text before the first heading")
        else:
            result[-1][1].append((number, line))
    return result


def exercise_id(name):
    return re.sub(r"\s+", " ", re.sub(r"[^a-z0-9]+", " ", name.lower()).strip()).replace(" ", "_")


def read_steps():
    rows = []
    for name, lines in sections("exercise_steps.txt"):
        steps = []
        for number, line in lines:
            if not line.startswith("- "):
                raise SourceError(f"exercise_steps.txt:{number}: a step starts with '- '")
            steps.append(line[2:].strip())
        if len(steps) != 4 or any(not step for step in steps):
            raise SourceError(f"{name}: needs exactly four non-blank steps, has {len(steps)}")
        for step in steps:
            if not step.endswith("."):
                raise SourceError(f"{name}: a step is one sentence ending with a full stop: {step!r}")
        rows.append((name, steps))
    if len(rows) != EXERCISE_COUNT:
        raise SourceError(f"exercise_steps.txt: {len(rows)} exercises, expected {EXERCISE_COUNT}")
    names = [name for name, _ in rows]
    ids = [exercise_id(name) for name in names]
    if len(set(names)) != len(names) or len(set(ids)) != len(ids):
        raise SourceError("exercise_steps.txt: names and their ids must be unique")
    return rows


def read_overrides(exercise_names):
    records = []
    for name, lines in sections("exercise_overrides.txt"):
        if name not in exercise_names:
            raise SourceError(f"exercise_overrides.txt: {name} is not an exercise")
        fields = {field: [] for field in OVERRIDE_FIELDS}
        for number, line in lines:
            field, sep, text = line.partition(":")
            if not sep or field not in fields or not text.strip():
                raise SourceError(f"exercise_overrides.txt:{number}: expected 'field: text'")
            fields[field].append(text.strip())
        for field, count in OVERRIDE_COUNTS.items():
            if len(fields[field]) != count:
                raise SourceError(f"{name}: {field} needs {count} entries, has {len(fields[field])}")
        records.append((name, fields))
    if len(records) != OVERRIDE_COUNT or len({name for name, _ in records}) != OVERRIDE_COUNT:
        raise SourceError(f"exercise_overrides.txt: {len(records)} records, expected {OVERRIDE_COUNT} distinct")
    return records


def read_sources():
    rows = []
    for number, line in source_lines("source_addresses.txt"):
        title, sep, address = (part.strip() for part in line.partition("|"))
        if not sep or not title or not re.fullmatch(r"https://[a-z0-9.-]+\.[a-z]+/", address):
            raise SourceError(f"source_addresses.txt:{number}: expected 'title | https://host/'")
        rows.append((title, address))
    if len(rows) != SOURCE_COUNT or len({title for title, _ in rows}) != SOURCE_COUNT:
        raise SourceError(f"source_addresses.txt: {len(rows)} titles, expected {SOURCE_COUNT} distinct")
    return rows


def c_string(text):
    """A C++ string literal of UTF-8 text (only '"' and '\\' need escaping in these sentences)."""
    if any(ord(c) < 0x20 for c in text):
        raise SourceError(f"control character in {text!r}")
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def exercise_content(steps, overrides, sources):
    out = ["// Generated by tools/assets/generate_fitness_assets.py from tools/assets/fitness/; do not edit.",
           "// The exercise name table with each exercise's four steps, in catalog order.",
           "const ExerciseStepsRow kExerciseSteps[] = {"]
    for name, rows in steps:
        out.append(f"    {{{c_string(name)},")
        out.append("     {" + ",\n      ".join(c_string(step) for step in rows) + "}},")
    out.append("};")
    out.append("")
    out.append("// Full instruction records of the exercises that do not take the default texts.")
    out.append("const ExerciseOverrideRow kExerciseOverrides[] = {")
    for name, fields in overrides:
        out.append(f"    {{{c_string(name)},")
        out.append(f"     {c_string(fields['alignment'][0])},")
        out.append(f"     {c_string(fields['breathing'][0])},")
        out.append("     {" + ",\n      ".join(c_string(text) for text in fields["mistake"]) + "},")
        out.append(f"     {c_string(fields['repGuidance'][0])},")
        out.append("     {" + c_string(fields["safety"][0]) + "},")
        out.append(f"     {c_string(fields['tempo'][0])},")
        out.append("     {" + ",\n      ".join(c_string(text) for text in fields["variation"]) + "}},")
    out.append("};")
    out.append("")
    out.append("// The publisher's address of every cited source title.")
    out.append("const SourceAddressRow kSourceAddresses[] = {")
    for title, address in sources:
        out.append(f"    {{{c_string(title)}, {c_string(address)}}},")
    out.append("};")
    return "\n".join(out) + "\n"


# ---- foods ----

ALLERGEN_RULES = [
    ("peanut", "peanut"),
    ("tree_nut", "almond|walnut|cashew|pistachio|pecan|hazelnut|macadamia|brazil nut"),
    ("milk", "milk|yogurt|cheese|cream|butter|ghee|kefir"),
    ("egg", "egg"),
    ("fish", "salmon|tuna|cod|trout|sardine|fish|halibut|tilapia"),
    ("shellfish", "shrimp|crab|lobster|clam|oyster|mussel|scallop"),
    ("soy", "soy|tofu|tempeh|edamame"),
    ("gluten", "wheat|barley|rye|spelt|farro|bulgur|couscous"),
    ("sesame", "sesame|tahini"),
]
ALLERGEN_KEYS = [key for key, _ in ALLERGEN_RULES]
MEAL_COUNTS = {"breakfast": 5, "lunch": 5, "dinner": 6, "snack": 3}
DIET_COUNT = 50


def allergens(name):
    lower = name.lower()
    # Oats count as gluten unless labelled gluten-free, as in the app's rule.
    oats = re.search(r"\boat", lower) is not None and re.search(r"gluten[- ]free", lower) is None
    return [key for key, pattern in ALLERGEN_RULES
            if re.search(pattern, lower) or (key == "gluten" and oats)]


def food_id(name):
    text = re.sub(r"[^a-z0-9]+", "_", name.lower().replace("&", " and "))
    return re.sub(r"^_|_$", "", re.sub(r"_+", "_", text))


def expansion_key(name):
    return re.sub(r"\s+", " ", re.sub(r"[^a-z0-9]+", " ", name.lower().replace("&", " and ")).strip())


def read_diets():
    diets = []
    for heading, lines in sections("diets.txt"):
        diet_id, sep, name = (part.strip() for part in heading.partition("|"))
        if not sep or not re.fullmatch(r"[a-z][a-z0-9_]*", diet_id) or not name:
            raise SourceError(f"diets.txt: heading {heading!r} must be 'id | name'")
        categories = {}
        for number, line in lines:
            category, sep, foods = line.partition(":")
            names = [food.strip() for food in foods.split(",")]
            if not sep or not category.strip() or any(not food for food in names):
                raise SourceError(f"diets.txt:{number}: expected 'Category: food, food, ...'")
            if category.strip() in categories:
                raise SourceError(f"diets.txt:{number}: category {category.strip()} twice in {diet_id}")
            if len({food_id(food) for food in names}) != len(names):
                raise SourceError(f"diets.txt:{number}: a food is listed twice")
            categories[category.strip()] = names
        if len(categories) < 3:
            raise SourceError(f"diets.txt: {diet_id} needs at least three categories")
        diets.append({"id": diet_id, "name": name, "categories": categories})
    if len(diets) != DIET_COUNT or len({diet["id"] for diet in diets}) != DIET_COUNT:
        raise SourceError(f"diets.txt: {len(diets)} diets, expected {DIET_COUNT} distinct")
    return diets


def read_pairs(name):
    pairs = []
    for number, line in source_lines(name):
        left, sep, right = (part.strip() for part in line.partition("="))
        if not sep or not left or not right:
            raise SourceError(f"{name}:{number}: expected 'left = right'")
        pairs.append((left, right))
    return pairs


def read_expansion():
    expansion = {}
    for key, food in read_pairs("food_expansion.txt"):
        if expansion_key(key) != key or key in expansion:
            raise SourceError(f"food_expansion.txt: {key!r} is not a distinct expansion key")
        expansion[key] = food
    return expansion


def catalog_of(asset):
    """The foods as the app reads the asset: {id: (name, [diet ids])}, in first-seen order."""
    foods = {}

    def add(name, diet_id):
        entry = foods.setdefault(food_id(name), (name, []))
        if diet_id not in entry[1]:
            entry[1].append(diet_id)

    for diet in asset["diets"]:
        for names in diet["categories"].values():
            for name in names:
                add(name, diet["id"])
                further = asset["basicFoodExpansion"].get(expansion_key(name))
                if further is not None:
                    add(further, diet["id"])
    return foods


def fnv31(text):
    h = 0x811C9DC5
    for byte in text.encode("utf-8"):
        h = ((h ^ byte) * 16777619) & 0xFFFFFFFF
        h &= 0x7FFFFFFF
    return h


def check_foods(asset, carriers, definitions, meat_words):
    foods = catalog_of(asset)
    problems = []
    for name, _ in foods.values():
        shown = allergens(name)
        for pattern, key in carriers:
            if re.search(pattern, name.lower()) and key not in shown:
                problems.append(f"{name!r} holds {pattern!r} but does not show {key}")
    meat = re.compile(r"\b(" + "|".join(meat_words) + r")\b")
    diet_ids = {diet["id"] for diet in asset["diets"]}
    for diet_id, terms in definitions.items():
        if diet_id not in diet_ids:
            problems.append(f"definition of unknown diet {diet_id}")
        for name, diets in foods.values():
            if diet_id not in diets:
                continue
            shown = allergens(name)
            for term in terms:
                if (term == "meat" and meat.search(name.lower())) or term in shown:
                    problems.append(f"{diet_id} lists {name!r}, which shows {term}")
    for excluded in [None] + ALLERGEN_KEYS:
        eligible = [food for food in foods.values() if excluded not in allergens(food[0])]
        for meal, count in MEAL_COUNTS.items():
            if len(eligible) < count:
                problems.append(f"{meal} cannot be made without {excluded}")
    if problems:
        raise SourceError("food checks failed:\n  " + "\n  ".join(problems))
    return foods


def foods_asset():
    diets = read_diets()
    expansion = read_expansion()
    carriers = read_pairs("allergen_carriers.txt")
    for pattern, key in carriers:
        re.compile(pattern)
        if key not in ALLERGEN_KEYS:
            raise SourceError(f"allergen_carriers.txt: unknown allergen {key}")
    definitions = {}
    meat_words = []
    for left, right in read_pairs("diet_definitions.txt"):
        terms = [term.strip() for term in right.split(",")]
        if left == "meat words":
            meat_words = terms
            continue
        for term in terms:
            if term != "meat" and term not in ALLERGEN_KEYS:
                raise SourceError(f"diet_definitions.txt: unknown term {term}")
        definitions[left] = terms
    asset = {
        "dietCount": len(diets),
        "sourceVolumes": [{
            "title": "Hand-authored diet food lists",
            "note": "Written by hand for Velmor OS from the everyday foods of each eating pattern; "
                    "no published food list was copied.",
        }],
        "diets": diets,
        "basicFoodExpansion": expansion,
    }
    foods = check_foods(asset, carriers, definitions, meat_words)
    text = json.dumps(asset, ensure_ascii=False, indent=1) + "\n"
    return text, len(foods)


def main():
    try:
        steps = read_steps()
        overrides = read_overrides({name for name, _ in steps})
        sources = read_sources()
        content = exercise_content(steps, overrides, sources)
        foods, food_count = foods_asset()
        if fnv31("abc") != 440920331:
            raise SourceError("the hash check failed")
    except SourceError as error:
        print(f"generate_fitness_assets: {error}; nothing written", file=sys.stderr)
        return 1
    CONTENT_INC.write_text(content, encoding="utf-8")
    print(f"wrote {CONTENT_INC.relative_to(ROOT)}")
    FOODS_JSON.parent.mkdir(parents=True, exist_ok=True)
    FOODS_JSON.write_text(foods, encoding="utf-8")
    print(f"wrote {FOODS_JSON.relative_to(ROOT)} ({food_count} foods)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
