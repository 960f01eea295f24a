#!/usr/bin/env python3
"""Writes the two libraries the chat services ship.

app/assets/chat/superchef.json  Revoru Vuru's culinary library: generated kitchen books, one
                                 chapter per ingredient, written from the technique tables below.
app/assets/chat/unified.json     The Vivor library: chapters of the shipped World English Bible
                                 edition (app/assets/bible/orx_complete.json), never hand-written.

Deterministic: the same tables and edition give byte-identical files.
"""

import json
import os
import random

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
OUT = os.path.join(TOP, "app", "assets", "chat")
EDITION = os.path.join(TOP, "app", "assets", "bible", "orx_complete.json")

# ---------------------------------------------------------------------------------------------
# The culinary library.

HERBS = ["thyme", "rosemary", "parsley", "dill", "sage", "tarragon", "chives", "basil", "oregano", "bay leaf",
         "marjoram", "mint", "coriander leaf"]
FATS = ["butter", "olive oil", "rapeseed oil", "brown butter", "duck fat", "cream"]
ACIDS = ["lemon juice", "white wine vinegar", "cider vinegar", "a splash of dry white wine", "lime juice",
         "red wine vinegar", "sherry vinegar"]
AROMATICS = ["garlic", "shallot", "onion", "leek", "ginger", "spring onion", "celery"]
SPICES = ["black pepper", "smoked paprika", "cumin", "coriander seed", "nutmeg", "fennel seed", "chilli flakes",
          "cinnamon", "allspice", "mustard seed"]

# Each technique: a title and sentences with the slots {i} (ingredient), {herb}, {fat}, {acid},
# {aromatic} and {spice}.
TECHNIQUES = {
    "roast": ("Roasted {i}", [
        "Heat the oven to 200 °C and let it come fully to temperature before the {i} goes in.",
        "Toss the {i} with {fat}, salt and {spice}, and spread it in one layer so that it roasts rather than steams.",
        "Give it room on the tray: crowded pieces release water and never take colour.",
        "Turn the pieces once, when the underside is deep golden, and add crushed {aromatic} for the last ten minutes.",
        "Finish with chopped {herb} and a little {acid} to lift the roasted sweetness.",
    ]),
    "braise": ("Braised {i}", [
        "Brown the {i} well in a heavy pot with {fat}; the browning gives the braise most of its flavour.",
        "Lift it out, soften sliced {aromatic} in the same fat, then pour in {acid} and scrape up the browned bits.",
        "Return the {i}, add stock to come halfway up, tuck in {herb}, and cover with a tight lid.",
        "Cook at a bare simmer, or in a 160 °C oven, until a knife slides in without resistance.",
        "Reduce the cooking liquid to a glossy sauce and whisk in a knob of cold butter just before serving.",
    ]),
    "saute": ("Sautéed {i}", [
        "Cut the {i} into even pieces so that they cook in the same time.",
        "Heat a wide pan until a drop of water skitters across it, then add {fat} and the {i}.",
        "Keep the pieces moving only now and then; each turn should meet the hot metal again.",
        "Add minced {aromatic} in the last minute so that it perfumes the pan without burning.",
        "Season with salt, {spice} and a few drops of {acid}, and scatter {herb} over at the table.",
    ]),
    "soup": ("{i} soup", [
        "Sweat chopped {aromatic} in {fat} over low heat until soft and sweet, without colour.",
        "Add the {i}, a pinch of salt and enough stock to cover by two fingers.",
        "Simmer gently until everything is tender, then blend until smooth or leave it rustic.",
        "Loosen with a little cream or more stock, and season at the end, when the soup has reduced.",
        "Serve with {herb}, a thread of olive oil and a grind of {spice}.",
    ]),
    "gratin": ("Gratin of {i}", [
        "Slice the {i} thinly and evenly, and rub a baking dish with a cut clove of garlic and butter.",
        "Layer the slices with salt, {spice} and a little grated cheese.",
        "Pour over warm cream infused with {herb} until it just shows between the top layer.",
        "Bake at 180 °C until the top is bubbling and golden and a knife meets no resistance.",
        "Let the gratin rest ten minutes so that the cream sets before it is cut.",
    ]),
    "salad": ("Salad of {i}", [
        "Prepare the {i} so that every piece is bite-sized and dry; dressing slides off wet leaves.",
        "Whisk {acid} with salt, a little mustard and three times as much olive oil.",
        "Add finely chopped {aromatic} to the dressing and let it stand a few minutes to mellow.",
        "Dress the salad just before serving, turning it with your hands so that nothing bruises.",
        "Finish with {herb} and toasted seeds or nuts for crunch.",
    ]),
    "poach": ("Poached {i}", [
        "Bring a wide pan of lightly salted water or stock to a quiet shiver, well below the boil.",
        "Flavour the liquid with {herb}, sliced {aromatic} and a few grains of {spice}.",
        "Slip in the {i} and keep the surface barely moving; a rolling boil toughens it.",
        "Lift it out with a slotted spoon as soon as it is just cooked through.",
        "Spoon over a butter sauce sharpened with {acid}, or serve it warm with a herb salad.",
    ]),
    "grill": ("Grilled {i}", [
        "Heat the grill or griddle pan until it is smoking hot, and oil the {i}, not the bars.",
        "Season with salt and {spice} just before it goes on.",
        "Leave it undisturbed until it releases by itself; it sticks only while the crust is forming.",
        "Turn once, and move it to the cooler side if the outside darkens before the inside is done.",
        "Brush with {fat} mixed with {herb} and finish with {acid}.",
    ]),
    "pickle": ("Quick pickled {i}", [
        "Slice the {i} and pack it into a clean jar with {herb} and a few grains of {spice}.",
        "Bring equal parts vinegar and water to the boil with salt and a spoonful of sugar.",
        "Pour the hot brine over to cover completely, and let the jar cool before closing it.",
        "Keep it in the refrigerator and eat it within a few weeks.",
        "A pickle like this brightens rich braises, roasts and cream sauces.",
    ]),
    "stew": ("{i} stew", [
        "Cut the {i} into generous pieces and season them well an hour ahead.",
        "Brown in batches in {fat}; an overfull pot steams instead of browning.",
        "Cook {aromatic} and tomato paste in the same pot until the paste darkens slightly.",
        "Add wine or stock, {herb} and the {i}, and simmer slowly, partly covered.",
        "Taste near the end and adjust with salt and {acid}; stews are often better the next day.",
    ]),
    "bake": ("Baked {i}", [
        "Heat the oven to 190 °C and butter a dish just large enough to hold the {i}.",
        "Season with salt and {spice}, and tuck {herb} and sliced {aromatic} around it.",
        "Spoon over {fat} and cover loosely with foil for the first half of the baking.",
        "Uncover so that the top takes colour, and baste once or twice with the juices.",
        "Rest a few minutes before serving, and finish the juices with {acid}.",
    ]),
    "sauce": ("A sauce for {i}", [
        "Reduce {acid} with chopped shallot until only a spoonful is left.",
        "Over low heat, whisk in cold butter a piece at a time so that the sauce turns creamy, not oily.",
        "Keep it warm, never hot: a butter sauce splits above a gentle heat.",
        "Stir in {herb} and season with salt and a little {spice}.",
        "Spoon it over the {i} at the last moment.",
    ]),
}

BOOKS = [
    ("The Hearth Kitchen: Roasts and Braises",
     ["chicken", "lamb shoulder", "pork belly", "beef shin", "duck legs", "venison", "rabbit", "turkey thighs"],
     ["roast", "braise", "stew", "sauce"]),
    ("Garden Vegetables Through the Year",
     ["carrots", "beetroot", "parsnips", "cauliflower", "fennel", "leeks", "courgettes", "aubergine",
      "green beans", "brussels sprouts", "squash", "celeriac"],
     ["roast", "saute", "gratin", "salad", "pickle"]),
    ("Fish and Shellfish",
     ["salmon", "cod", "mackerel", "trout", "mussels", "prawns", "scallops", "sea bass", "haddock"],
     ["poach", "grill", "bake", "sauce"]),
    ("Soups for Every Season",
     ["tomato", "lentil", "pea", "potato and leek", "mushroom", "pumpkin", "chickpea", "onion", "white bean"],
     ["soup", "stew"]),
    ("Grains, Beans and Bread",
     ["barley", "farro", "rice", "polenta", "chickpeas", "black beans", "lentils", "bread dough", "oats"],
     ["bake", "salad", "stew", "soup"]),
    ("The Dairy and the Egg",
     ["eggs", "cheese", "yoghurt", "ricotta", "custard", "cream"],
     ["bake", "poach", "gratin", "sauce"]),
    ("Mushrooms, Roots and Tubers",
     ["mushrooms", "potatoes", "sweet potatoes", "jerusalem artichokes", "turnips", "swede", "radishes"],
     ["roast", "saute", "gratin", "soup", "braise"]),
    ("Herbs, Spices and Aromatics",
     ["garlic", "shallots", "ginger", "chillies", "spring onions", "fresh herbs"],
     ["roast", "pickle", "sauce", "saute"]),
    ("The Orchard and the Sweet Kitchen",
     ["apples", "pears", "plums", "cherries", "rhubarb", "figs", "quinces", "apricots"],
     ["bake", "poach", "roast", "pickle"]),
    ("Simple Suppers",
     ["chicken thighs", "pork chops", "sausages", "tofu", "halloumi", "steak", "meatballs", "noodles"],
     ["grill", "saute", "bake", "braise"]),
    ("Leafy Greens and Salads",
     ["spinach", "kale", "chard", "cabbage", "watercress", "lettuce", "rocket", "endive"],
     ["salad", "saute", "soup", "gratin"]),
    ("Preserves and the Pantry",
     ["cucumbers", "red onions", "cabbage", "carrots", "green tomatoes", "peppers"],
     ["pickle", "sauce"]),
]

OPENINGS = [
    "{I} rewards a patient cook.",
    "Few things are as generous as {i} cooked with care.",
    "Buy {i} that looks fresh and feels heavy for its size.",
    "{I} takes well to strong flavours and to gentle ones alike.",
    "In season, {i} needs little more than salt, heat and attention.",
]

NOTES = [
    "Salt early for deeper seasoning, and taste again at the end.",
    "A pinch of sugar can round out a dish that tastes sharp, but add it a little at a time.",
    "Warm plates keep food hot for longer at the table.",
    "Rest cooked meat before carving so that the juices settle back into it.",
    "Chicken and poultry are done when the juices run clear and the thickest part reaches 74 °C.",
    "A squeeze of citrus at the end brightens almost any rich dish.",
    "Toast whole spices in a dry pan until fragrant, then grind them for the fullest flavour.",
    "Cold butter whisked in at the end gives a sauce body and shine.",
    "When a recipe calls for wine, cook with one you would be happy to drink.",
    "Leftovers keep for two or three days in the refrigerator in a covered dish.",
]


def culinary_library():
    rng = random.Random(20260101)
    books = []
    for title, ingredients, techniques in BOOKS:
        paragraphs = [f"{title}. A kitchen book of methods rather than measures: read a chapter through once, "
                      "then cook by eye, by smell and by taste."]
        for ingredient in ingredients:
            fill = {"i": ingredient, "I": ingredient[0].upper() + ingredient[1:]}
            paragraphs.append(rng.choice(OPENINGS).format(**fill))
            for technique in techniques:
                heading, steps = TECHNIQUES[technique]
                slots = dict(fill, herb=rng.choice(HERBS), fat=rng.choice(FATS), acid=rng.choice(ACIDS),
                             aromatic=rng.choice(AROMATICS), spice=rng.choice(SPICES))
                name = heading.format(**slots)
                body = " ".join(step.format(**slots) for step in steps)
                paragraphs.append(f"{name[0].upper() + name[1:]}. {body} {rng.choice(NOTES)}")
        books.append({"file_name": title, "content": "\n\n".join(paragraphs)})
    return {"books": books}


# ---------------------------------------------------------------------------------------------
# The Vivor library: whole chapters of the shipped edition.

VIVOR_BOOKS = ["Job", "Psalm", "Proverbs", "Ecclesiastes", "Matthew", "Mark", "Luke", "John"]
VIVOR_SOURCE = "World English Bible"


def vivor_library():
    with open(EDITION, encoding="utf-8") as f:
        edition = json.load(f)
    corpus = []
    for book in edition["books"]:
        if book["book"] not in VIVOR_BOOKS:
            continue
        for chapter in book["chapters"]:
            text = " ".join(verse["text"] for verse in chapter["verses"])
            corpus.append({"filename": f'{book["book"]} {chapter["chapter"]}', "source": VIVOR_SOURCE,
                           "content": text})
    return {"corpus": corpus}


def write(name, value):
    path = os.path.join(OUT, name)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f, ensure_ascii=False, separators=(",", ":"))
        f.write("\n")
    print(f"{path}: {os.path.getsize(path)} bytes")


def main():
    os.makedirs(OUT, exist_ok=True)
    write("superchef.json", culinary_library())
    write("unified.json", vivor_library())


if __name__ == "__main__":
    main()
