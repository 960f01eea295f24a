/*
 * Builds the exercise catalog once, on first use, from tables compiled into the program, and
 * answers lookups by id and by search text. Each row of the steps table gives a name and its
 * steps; build derives the rest from that name, the row's position and the rule tables below, with
 * the category settled first because the kinds, instructions and source depend on it. A row
 * without its steps or a source title without an address throws, so the whole catalog fails rather
 * than one entry. The id index and the search index keep pointers into the finished static list,
 * which is never changed afterwards. Search text and queries pass through the same normalize,
 * which is what makes them comparable.
 */
#include "app/fitness/orvo_exercise_catalog.h"

#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <algorithm>
#include <iterator>

#include "app/common/orvo_error.h"

namespace {

// The shapes of the generated tables.
struct ExerciseStepsRow {
  // Slots a row leaves out are null pointers. instructionsOf skips null and empty steps and then
  // demands four, so in effect each row must fill them all.
  const char* name;
  const char* steps[4];
};
// A row replaces the generic instruction texts of one exercise, found by its exact name. The array
// slots are copied without a check for gaps, so a slot left out would show up as an empty text.
struct ExerciseOverrideRow {
  const char* name;
  const char* alignment;
  const char* breathing;
  const char* commonMistakes[3];
  const char* repGuidance;
  const char* safetyCautions[1];
  const char* tempo;
  const char* variations[3];
};
// The title is the key: sourceOf looks for exactly the text that sourceTitleOf returns, so both
// tables must change together.
struct SourceAddressRow {
  const char* title;
  const char* address;
};

#include "app/fitness/orvo_exercise_content.inc"

using Names = std::initializer_list<const char*>;

const Names kBoxingDrills = {"Bob and Weave Drill", "Slip Drill", "Shadowboxing Rounds"};
// This list and the next two fix a category by name, whatever the row's position in the steps
// table. New exercises outside the position ranges of categoryOf belong in one of them.
const Names kConditioningNames = {
    "Shrimp Squat", "Reverse Nordic Curl", "Single-leg Calf Raise", "Lateral Bound", "Nordic Hamstring Curl",
    "Hand-release Push-up", "Bodyweight Single-leg Romanian Deadlift", "Step-up", "Lateral Lunge", "Cossack Squat",
    "Tibialis Raise", "Scapular Push-up", "Squat Jump", "Hamstring Walkout", "Archer Push-up", "Sphinx Push-up",
    "Forearm to Fist Push-up", "Pseudo-planche Push-up", "Decline Push-up", "Incline Push-up",
    "Rear-foot-elevated Split Squat"};
const Names kCardioNames = {"Shuttle Run", "Invisible Jump Rope", "Ski Abs"};
const Names kAbsNames = {"Single-leg Glute Bridge", "Arch Body Hold", "Tuck L-sit Hold", "Copenhagen Adduction Hold",
                         "Forearm Plank", "Side Plank", "Dead Bug", "Bird-dog", "Bicycle Crunch", "Reverse Crunch",
                         "Hollow Body Hold", "Lying Leg Raise", "Heel Tap", "Glute Bridge"};
// These are measured by time although their names contain neither "Plank" nor "Hold", the words
// kindsOf looks for.
const Names kStanceAndTravelNames = {"Horse Stance", "Bow Stance", "Cat Stance", "Golden Rooster", "Bagua Circle Walk",
                                     "Silk Reeling", "Army Crawl", "Bear Crawl", "Crab Walk"};
// Consulted only after the timed test in kindsOf, so a name that also counts as timed would not
// become repetition-only.
const Names kRepetitionOnlyNames = {"Squat Jump", "Shrimp Squat", "Reverse Nordic Curl", "Single-leg Glute Bridge",
                                    "Single-leg Calf Raise", "Lateral Bound", "Nordic Hamstring Curl",
                                    "Forearm to Fist Push-up"};
// These get cautions and alignment about grip and foot placement in place of those about an
// anchor.
const Names kBandResistedNames = {"Band-resisted Push-up", "Band-resisted Knuckle Push-up", "Band Bent-over Row"};

struct CountryRow {
  const char* key;
  Names names;
};
// The keys are copied into the exercise in this order and become part of its search text, so a
// search for "canada" finds the names listed there. A name the catalog lacks has no effect.
const CountryRow kCountries[] = {
    {"united states", {"Push-up", "Plank Shoulder Tap", "Mountain Climber", "Air Squat", "Romanian Deadlift",
                       "Standing Row", "Broad Jump", "Bear Crawl", "Fast Feet", "Burpee", "Power March", "Jog in Place"}},
    {"united kingdom", {"Split Squat", "Reverse Lunge", "Burpee", "Squat to Reach", "Push-up", "Plank Step-Out",
                        "Standing Row", "Romanian Deadlift", "Power March", "Broad Jump", "Bear Crawl", "Jog in Place"}},
    {"canada", {"Fast Feet", "High Knees", "Air Squat", "Romanian Deadlift", "Standing Row", "Bear Crawl",
                "Power March", "Reverse Lunge", "Plank Shoulder Tap", "Push-up", "Squat Thrust", "Jog in Place"}},
    {"australia", {"Push-up", "Plank Jack", "Air Squat", "Reverse Lunge", "Romanian Deadlift", "Standing Row",
                   "Bear Crawl", "Burpee", "Power March", "High Knees", "Broad Jump", "Jog in Place"}},
    {"france", {"Standing Row", "Push-up", "Plank Shoulder Tap", "High Knees", "Fast Feet", "Power March",
                "Reverse Lunge", "Air Squat", "Bear Crawl", "Burpee", "Flutter Kick", "Jog in Place"}},
    {"germany", {"Fast Feet", "High Knees", "Standing Row", "Biceps Curl", "Plank Shoulder Tap", "Push-up", "Air Squat",
                 "Reverse Lunge", "Power March", "Bear Crawl", "Broad Jump", "Jog in Place"}},
    {"india", {"Standing Row", "Biceps Curl", "Broad Jump", "Split Squat", "Cat Stance", "High Knees", "Power March",
               "Air Squat", "Push-up", "Plank Shoulder Tap", "Bear Crawl", "Jog in Place"}},
    {"israel", {"Push-up", "Standing Row", "Biceps Curl", "High Knees", "Bear Crawl", "Army Crawl", "Broad Jump",
                "Burpee", "Split Squat", "Plank Jack", "Power March", "Jog in Place"}},
    {"japan", {"Push-up", "Flutter Kick", "Plank Shoulder Tap", "Fast Feet", "High Knees", "Power March", "Air Squat",
               "Split Squat", "Bear Crawl", "Broad Jump", "Burpee Step-Back", "Jog in Place"}},
    {"south korea", {"Push-up", "Air Squat", "High Knees", "Standing Row", "Biceps Curl", "Burpee", "Bear Crawl",
                     "Power March", "Broad Jump", "Plank Shoulder Tap", "Fast Feet", "Jog in Place"}},
    {"china", {"Power March", "Air Squat", "Push-up", "Standing Row", "High Knees", "Fast Feet", "Bear Crawl",
               "Broad Jump", "Split Squat", "Plank Shoulder Tap", "Burpee Step-Back", "Jog in Place"}},
    {"russia", {"Standing Row", "Biceps Curl", "Fast Feet", "High Knees", "Push-up", "Air Squat", "Bear Crawl",
                "Army Crawl", "Burpee", "Power March", "Plank Shoulder Tap", "Jog in Place"}},
};

struct AliasRow {
  const char* name;
  Names aliases;
};
// Adds spellings that normalize cannot produce. It turns "Push-up" into "push up", which does not
// contain "pushup", so the joined form needs an entry of its own. A row applies only to the
// exercise with exactly that name.
const AliasRow kExtraAliases[] = {
    {"Push-up", {"pushup"}},
    {"Lateral Bound", {"skater bound"}},
    {"Tuck L-sit Hold", {"tucked l sit"}},
    {"Arch Body Hold", {"prone arch hold"}},
    {"Copenhagen Adduction Hold", {"short lever copenhagen plank"}},
    {"Reverse Nordic Curl", {"reverse nordic"}},
    {"Archer Push-up", {"archer pushup"}},
    {"Sphinx Push-up", {"sphinx pushup", "bodyweight triceps extension"}},
    {"Forearm to Fist Push-up", {"forearm fist pushup", "forearm to knuckle pushup", "forearm fist plank pushup"}},
    {"Pseudo-planche Push-up", {"pseudo planche pushup", "pseudo plank push up"}},
    {"Shadowboxing Rounds", {"shadow boxing rounds"}},
    {"Bob and Weave Drill", {"bob and weave"}},
    {"Invisible Jump Rope", {"jump in place", "toe jumps", "toe jump", "invisible skipping"}},
    {"Squat Jump", {"vertical jump", "highest jump"}},
    {"Rear-foot-elevated Split Squat", {"bulgarian split squat"}},
};

struct TitleRow {
  const char* name;
  const char* title;
};
// Each title here must also have a row in kSourceAddresses, or building the catalog throws. The
// position in the table matters too, because sourceTitleOf splits it by index.
const TitleRow kSourceTitles[] = {
    {"Shrimp Squat", "GMB single-leg squat progressions"},
    {"Reverse Nordic Curl", "E3 Rehab reverse Nordic technique and progressions"},
    {"Single-leg Glute Bridge", "NASM single-leg bridge exercise guidance"},
    {"Single-leg Calf Raise", "UCSF Sports Medicine single-leg calf raise resources"},
    {"Arch Body Hold", "USA Gymnastics From Shapes to Skills: arch strength; adapted hold"},
    {"Tuck L-sit Hold", "GMB L-sit progressions"},
    {"Ski Abs", "BODi ski abs exercise technique"},
    {"Lateral Bound", "BODi skater jumps technique; lateral bound variation"},
    {"Nordic Hamstring Curl", "Oslo Sports Trauma Research Center Fit to Play Nordic hamstrings"},
    {"Copenhagen Adduction Hold", "Oslo Sports Trauma Research Center short Copenhagen adduction; adapted hold"},
    // the rules after the table, in their order
    {"Invisible Jump Rope", "Equipment-free skipping adaptation; England Boxing coaching handbook"},
    {"Archer Push-up", "Barstarzz push-up progressions: archer push-up"},
    {"Sphinx Push-up", "Los Angeles County Fire Department workout plan: sphinx push-ups"},
    {"Pseudo-planche Push-up", "FitnessFAQs planche and pseudo-planche progressions"},
};

// The daily workout plan compares categories with the literal words "Conditioning", "Cardio" and
// "Abs". Changing one of these texts alone would silently drop its exercises from the endurance
// pool.
const char* const kCategoryConditioning = "Conditioning";
const char* const kCategoryCardio = "Cardio";
const char* const kCategoryAbs = "Abs";
const char* const kCategoryMartialArts = "Martial arts";
const char* const kCategoryBands = "Resistance bands";

// The comparison is exact, including case and hyphens, and reads the member as Latin-1, so the
// name lists must stay plain ASCII.
bool inGroup(const Names& group, const QString& name) {
  return std::any_of(group.begin(), group.end(), [&](const char* member) { return name == QLatin1String(member); });
}

QStringList textsOf(std::initializer_list<const char*> texts) {
  QStringList list;
  for (const char* text : texts) list.append(QString::fromUtf8(text));
  return list;
}

// The reference to an array lets the compiler deduce the length, so the one-slot and three-slot
// columns of an override row share this code.
template <size_t N>
QStringList textsOfRow(const char* const (&texts)[N]) {
  QStringList list;
  for (const char* text : texts) list.append(QString::fromUtf8(text));
  return list;
}

// Name lists win over the position, which is the zero-based index in the steps table. The lists
// are tried in a fixed order, so a name in two of them takes the category of the first.
QString categoryOf(const QString& name, int position) {
  if (inGroup(kBoxingDrills, name)) return QString::fromLatin1(kCategoryMartialArts);
  if (inGroup(kConditioningNames, name)) return QString::fromLatin1(kCategoryConditioning);
  if (inGroup(kCardioNames, name)) return QString::fromLatin1(kCategoryCardio);
  if (inGroup(kAbsNames, name)) return QString::fromLatin1(kCategoryAbs);
  // The bounds are inclusive: row 19 is still Conditioning, row 20 Cardio, row 52 Martial arts and
  // row 53 Resistance bands. Inserting a row shifts all later ones; a row moved from 19 to 20
  // becomes Cardio unless a list names it. A row appended past 52 counts as a band exercise by
  // default.
  if (position <= 19) return QString::fromLatin1(kCategoryConditioning);
  if (position <= 28) return QString::fromLatin1(kCategoryCardio);
  if (position <= 52) return QString::fromLatin1(kCategoryMartialArts);
  return QString::fromLatin1(kCategoryBands);
}

// Needs the finished category, since being Cardio alone makes an exercise timed. "Bear Crawl"
// gives duration and distance, "Forearm Plank" duration only, "Squat Jump" repetitions only, and
// "Dead Bug", which matches no rule, repetitions and duration.
QList<OrvoPrescriptionKind> kindsOf(const QString& name, const QString& category) {
  const bool timed = inGroup(kBoxingDrills, name) || category == QLatin1String(kCategoryCardio) ||
                     name.contains(QLatin1String("Plank")) || name.contains(QLatin1String("Hold")) ||
                     inGroup(kStanceAndTravelNames, name);
  if (timed) {
    QList<OrvoPrescriptionKind> kinds{OrvoPrescriptionKind::duration};
    // Distance is offered only on top of duration, so a name with one of these words that is not
    // timed does not get it. One match is enough; the break keeps the kind from being added twice.
    for (const char* travel : {"Crawl", "Walk", "Run", "March"}) {
      if (name.contains(QLatin1String(travel))) {
        kinds.append(OrvoPrescriptionKind::distance);
        break;
      }
    }
    return kinds;
  }
  if (inGroup(kRepetitionOnlyNames, name)) return {OrvoPrescriptionKind::repetitions};
  return {OrvoPrescriptionKind::repetitions, OrvoPrescriptionKind::duration};
}

// Null is a normal answer and means that the generic texts apply. The pointer refers to the static
// table and needs no release.
const ExerciseOverrideRow* overrideFor(const QString& name) {
  for (const ExerciseOverrideRow& row : kExerciseOverrides) {
    if (name == QString::fromUtf8(row.name)) return &row;
  }
  return nullptr;
}

// Fills each field from the override row if there is one, else from generic text, in places chosen
// by band group or category. Safety is the exception: it is a list that gathers cautions from
// several rules, so the order of the appends is the order the reader sees.
OrvoExerciseInstructions instructionsOf(const ExerciseStepsRow& row, const QString& name, const QString& category) {
  OrvoExerciseInstructions made;
  for (const char* step : row.steps) {
    if (step && *step) made.steps.append(QString::fromUtf8(step));
  }
  // A gap stops the build instead of giving an exercise with missing steps.
  if (made.steps.size() < 4) {
    throw OrvoStateError(QStringLiteral("Missing dedicated exercise instructions for ") + name + QStringLiteral("."));
  }
  const ExerciseOverrideRow* r = overrideFor(name);
  const bool bandResisted = inGroup(kBandResistedNames, name);
  const bool bands = category == QLatin1String(kCategoryBands);

  made.breathing = r ? QString::fromUtf8(r->breathing)
                     : QStringLiteral("Breathe continuously; exhale through the effort and inhale during the controlled "
                                      "return. Do not hold your breath.");
  made.tempo = r ? QString::fromUtf8(r->tempo)
                 : QStringLiteral("Use a smooth, controlled tempo unless a reviewed variation specifies otherwise.");
  made.commonMistakes = r ? textsOfRow(r->commonMistakes)
                          : textsOf({"Using momentum instead of control.", "Forcing range after alignment changes.",
                                     "Continuing through sharp pain, dizziness, or unusual breathlessness."});

  // The override's caution comes first but does not replace the general ones that follow.
  if (r) made.safety.append(textsOfRow(r->safetyCautions));
  made.safety << QStringLiteral("Use an easier variation or stop if you cannot maintain a stable, pain-free position.")
              << QStringLiteral("Seek qualified guidance for injury, pregnancy, disability, recent surgery, or medical "
                                "limitations.");
  // This and the next name checks apply with or without an override row. The literal names are
  // repeated in namesUsedByRules, so a name added here belongs there as well.
  if (name == QLatin1String("Squat Jump") || name == QLatin1String("Invisible Jump Rope")) {
    made.safety << QStringLiteral("Land softly with knees tracking over toes and reset between repetitions. Stop the set "
                                  "when landings become heavy or balance deteriorates; substitute Air Squat or Power "
                                  "March for a low-impact option.");
  }
  if (name == QLatin1String("Incline Push-up") || name == QLatin1String("Decline Push-up") ||
      name == QLatin1String("Rear-foot-elevated Split Squat")) {
    made.safety << QStringLiteral("Use a low, stable, nonslip support that cannot roll, tip, or slide; avoid wheeled "
                                  "chairs. Lower the support or choose the floor-based parent exercise if unstable.");
  }
  if (name == QLatin1String("Band Hamstring Curl")) {
    made.safety << QStringLiteral("Use a purpose-made ankle cuff and a low exercise-rated anchor, following the band "
                                  "manufacturer instructions. Never improvise a tight loop around the ankle; stop if the "
                                  "cuff or anchor shifts.");
  }
  if (name == QLatin1String("Band-resisted Knuckle Push-up")) {
    made.safety << QStringLiteral("Use a firm cushioned nonslip surface, keep wrists straight, and stop for knuckle or "
                                  "wrist pain. Choose the palm-supported version if you cannot keep a stable grip; never "
                                  "wrap the band tightly around the wrists or forearms.");
  }
  // Only one branch applies, and the band-resisted names are tested before the category, so they
  // do not also receive the anchor caution. "Band-resisted Knuckle Push-up" thus ends up with the
  // knuckle caution above and the grip caution here.
  if (bandResisted) {
    made.safety << QStringLiteral("Never use a damaged band. Keep its grip or foot placement secure throughout the "
                                  "movement and stop immediately if it slips toward the neck, face, or toes.");
  } else if (bands) {
    made.safety << QStringLiteral("Never use a torn, cracked, stretched, or frayed band; keep it away from the face and "
                                  "use only a secure anchor rated for exercise.");
  } else if (category == QLatin1String(kCategoryMartialArts)) {
    made.safety << QStringLiteral("Practice without striking another person or locking a joint.");
  }
  made.safety << QStringLiteral("Stop for sharp or increasing pain, chest pain, faintness, loss of balance, or unusual "
                                "shortness of breath.");

  made.variations = r ? textsOfRow(r->variations)
                      : textsOf({"Shorter range or slower supported practice", "Standard source-demonstrated form",
                                 "Longer duration or a linked harder derivative only after control is consistent"});
  // The same precedence as for the safety texts, with the override in front: override,
  // band-resisted names, band category, then the general text.
  if (r) {
    made.alignment = QString::fromUtf8(r->alignment);
  } else if (bandResisted) {
    made.alignment = QStringLiteral("Keep wrists straight, ribs stacked over the pelvis, and the band securely held or "
                                    "pinned beneath both feet. Maintain the exercise-specific body position without "
                                    "twisting or using momentum.");
  } else if (bands) {
    made.alignment = QStringLiteral("Keep wrists neutral, shoulders away from the ears, ribs stacked over the pelvis, and "
                                    "the band aligned with its anchor so it does not rub an edge.");
  } else {
    made.alignment = QStringLiteral("Keep the head, ribs, pelvis, knees, and supporting joints aligned for the movement; "
                                    "reduce the range whenever alignment changes.");
  }
  // The pattern matches anywhere in the name and respects case. It covers every name in
  // kStanceAndTravelNames, for example "Silk Reeling" through "Reeling"; exercises in the Cardio
  // category are caught by the category test instead.
  static const QRegularExpression timedNames(QStringLiteral("Stance|Rooster|Walk|Reeling|Crawl"));
  if (r) {
    made.repGuidance = QString::fromUtf8(r->repGuidance);
  } else if (category == QLatin1String(kCategoryCardio) || timedNames.match(name).hasMatch()) {
    made.repGuidance = QStringLiteral("Begin with 1–3 sets of 15–30 seconds at a conversational effort, resting enough "
                                      "to restore steady form; increase time gradually.");
  } else {
    made.repGuidance = QStringLiteral("Begin with 1–3 sets of 6–12 controlled repetitions. Stop two or more good "
                                      "repetitions before technique would break down.");
  }
  return made;
}

// Goes from the most specific rule to the most general, and the first match wins. "Ski Abs" is
// settled by the table, while a name without a table row or an override falls through to its
// category. Conditioning and Cardio have no line of their own and end at the last return.
QString sourceTitleOf(const QString& name, const QString& category) {
  // Rule 1 is the table's first ten rows; the boxing drills come before the single names after it.
  for (int i = 0; i < 10; ++i) {
    if (name == QLatin1String(kSourceTitles[i].name)) return QString::fromUtf8(kSourceTitles[i].title);
  }
  if (inGroup(kBoxingDrills, name)) return QStringLiteral("England Boxing home shadowboxing drills");
  for (size_t i = 10; i < std::size(kSourceTitles); ++i) {
    if (name == QLatin1String(kSourceTitles[i].name)) return QString::fromUtf8(kSourceTitles[i].title);
  }
  // Tested before the categories, so an overridden band exercise is credited to the adapted
  // variations rather than to the band libraries.
  if (overrideFor(name)) return QStringLiteral("Adapted bodyweight and band variations; NASM exercise library");
  if (category == QLatin1String(kCategoryBands)) return QStringLiteral("ACE and Mayo Clinic exercise libraries");
  if (category == QLatin1String(kCategoryMartialArts)) return QStringLiteral("ACE kickboxing and established-form references");
  if (category == QLatin1String(kCategoryAbs)) return QStringLiteral("ACE Ab Exercises library and Mayo Clinic core guidance");
  return QStringLiteral("ACE exercise library");
}

// Pairs the chosen title with its address. The exception passes up through build into all(), so
// one title without an address keeps the entire catalog from being created.
OrvoFitnessSource sourceOf(const QString& name, const QString& category) {
  const QString title = sourceTitleOf(name, category);
  for (const SourceAddressRow& row : kSourceAddresses) {
    if (title == QString::fromUtf8(row.title)) return {title, QString::fromUtf8(row.address)};
  }
  throw OrvoStateError(QStringLiteral("Missing source address for ") + title + QStringLiteral("."));
}

// The order of the steps matters: the id, countries, aliases and category come from the name, and
// the kinds, instructions and source need the category already set.
OrvoExercise build(const ExerciseStepsRow& row, int position) {
  OrvoExercise exercise;
  exercise.name = QString::fromUtf8(row.name);
  exercise.id = OrvoExerciseCatalog::idOf(exercise.name);
  exercise.category = categoryOf(exercise.name, position);
  for (const CountryRow& country : kCountries) {
    if (inGroup(country.names, exercise.name)) exercise.countries.append(QString::fromLatin1(country.key));
  }
  // The first alias is the name with blanks for hyphens, so "Push-up" gives "Push up". A name
  // without hyphens is its own alias.
  exercise.aliases.append(QString(exercise.name).replace(QLatin1Char('-'), QLatin1Char(' ')));
  for (const AliasRow& aliasRow : kExtraAliases) {
    if (exercise.name != QLatin1String(aliasRow.name)) continue;
    for (const char* alias : aliasRow.aliases) {
      const QString text = QString::fromUtf8(alias);
      // The comparison respects case, so an extra alias that differs from the first only in case
      // would still be added.
      if (!exercise.aliases.contains(text)) exercise.aliases.append(text);
    }
  }
  exercise.prescriptionKinds = kindsOf(exercise.name, exercise.category);
  exercise.instructions = instructionsOf(row, exercise.name, exercise.category);
  exercise.sources = {sourceOf(exercise.name, exercise.category)};
  return exercise;
}

// The pointer stays valid because it refers to an element of the static list in all(), which is
// not modified once built.
struct SearchEntry {
  const OrvoExercise* exercise;
  QString searchText;
};

// Joins name, aliases, category and countries into one normalised string per exercise, in catalog
// order. For "Push-up" it begins "push up push up pushup". Building it calls all(), so the catalog
// is complete before the first pointer is taken.
const QList<SearchEntry>& searchIndex() {
  static const QList<SearchEntry> index = [] {
    QList<SearchEntry> entries;
    for (const OrvoExercise& exercise : OrvoExerciseCatalog::all()) {
      const QString text = exercise.name + QLatin1Char(' ') + exercise.aliases.join(QLatin1Char(' ')) +
                           QLatin1Char(' ') + exercise.category + QLatin1Char(' ') +
                           exercise.countries.join(QLatin1Char(' '));
      entries.append({&exercise, OrvoExerciseCatalog::normalize(text)});
    }
    return entries;
  }();
  return index;
}

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold pointers to its
// elements. Initialisation of the local static is thread-safe. If build throws, the list stays
// uninitialised and the next call tries again.
const QList<OrvoExercise>& OrvoExerciseCatalog::all() {
  static const QList<OrvoExercise> exercises = [] {
    QList<OrvoExercise> built;
    built.reserve(qsizetype(std::size(kExerciseSteps)));
    int position = 0;
    // The position must count every row from 0 in table order, because categoryOf derives
    // categories from it.
    for (const ExerciseStepsRow& row : kExerciseSteps) built.append(build(row, position++));
    return built;
  }();
  return exercises;
}

// Matches the id exactly, without normalising it, and gives null for an unknown one. Should two
// names lead to the same id, the later row would win, as insert replaces the earlier entry.
const OrvoExercise* OrvoExerciseCatalog::byId(const QString& id) {
  static const QHash<QString, const OrvoExercise*> index = [] {
    QHash<QString, const OrvoExercise*> byId;
    for (const OrvoExercise& exercise : all()) byId.insert(exercise.id, &exercise);
    return byId;
  }();
  return index.value(id, nullptr);
}

// Finds the normalised query as one piece of text, so it may match part of a word, but several
// words must stand next to each other in that order. "PUSH-up!" becomes "push up" and matches. The
// results are copies in catalog order.
QList<OrvoExercise> OrvoExerciseCatalog::search(const QString& query) {
  const QString q = normalize(query);
  // Also true for a query made only of punctuation or non-Latin letters, since normalize leaves
  // nothing of it; the whole catalog is the answer then.
  if (q.isEmpty()) return all();
  QList<OrvoExercise> found;
  for (const SearchEntry& entry : searchIndex()) {
    if (entry.searchText.contains(q)) found.append(*entry.exercise);
  }
  return found;
}

// Gives lower-case words of a-z and 0-9 parted by single blanks, with none at either end. "  Tuck
// L-sit Hold! " becomes "tuck l sit hold". Accented letters count as separators.
QString OrvoExerciseCatalog::normalize(QStringView text) {
  // After lower-casing, every run outside a-z0-9 becomes one blank; trimming and collapsing white
  // space then only concern those blanks.
  const QString lower = text.toString().toLower();
  QString out;
  out.reserve(lower.size());
  bool pendingBlank = false;
  for (const QChar c : lower) {
    const bool kept = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    if (!kept) {
      pendingBlank = true;
      continue;
    }
    // The blank is written only when another kept character follows, which drops a trailing run;
    // the check for empty output drops a leading one.
    if (pendingBlank && !out.isEmpty()) out.append(QLatin1Char(' '));
    pendingBlank = false;
    out.append(c);
  }
  return out;
}

// "Tuck L-sit Hold" becomes "tuck_l_sit_hold". Renaming an exercise therefore changes its id, and
// the ids written out in the daily workout plan would no longer match it.
QString OrvoExerciseCatalog::idOf(QStringView name) { return normalize(name).replace(QLatin1Char(' '), QLatin1Char('_')); }

// Gathers the exercise names that the rules here refer to. A misspelt name simply never matches,
// so comparing this list with the catalog's names is a way to find one. New name tables have to be
// added by hand.
QStringList OrvoExerciseCatalog::namesUsedByRules() {
  QStringList names;
  for (const Names* group : {&kBoxingDrills, &kConditioningNames, &kCardioNames, &kAbsNames, &kStanceAndTravelNames,
                             &kRepetitionOnlyNames, &kBandResistedNames}) {
    names.append(textsOf(*group));
  }
  for (const CountryRow& row : kCountries) names.append(textsOf(row.names));
  for (const AliasRow& row : kExtraAliases) names.append(QString::fromUtf8(row.name));
  for (const TitleRow& row : kSourceTitles) names.append(QString::fromUtf8(row.name));
  for (const ExerciseOverrideRow& row : kExerciseOverrides) names.append(QString::fromUtf8(row.name));
  // Repeats the names written directly in instructionsOf, which no table holds for the safety
  // rules there.
  for (const char* name : {"Squat Jump", "Invisible Jump Rope", "Incline Push-up", "Decline Push-up",
                           "Rear-foot-elevated Split Squat", "Band Hamstring Curl", "Band-resisted Knuckle Push-up"}) {
    names.append(QString::fromLatin1(name));
  }
  // Many names occur in several tables; the first occurrence stays, so the order follows the
  // tables above.
  names.removeDuplicates();
  return names;
}
