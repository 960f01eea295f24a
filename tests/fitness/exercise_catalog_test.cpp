// The built-in exercise catalog: its tables are complete, the derivation rules give the right
// categories, measurements and texts, and search finds through names, aliases and countries.
#include <gtest/gtest.h>

#include <QtCore/QSet>
#include <QtCore/QUrl>

#include "app/fitness/orvo_exercise_catalog.h"
#include "tests/support/orvo_qt_printers.h"

namespace {

// Throws for an unknown id, so a mistyped one fails the test with its name instead of a null
// access. The reference points into the catalog itself, not to a copy.
const OrvoExercise& exercise(const char* id) {
  const OrvoExercise* found = OrvoExerciseCatalog::byId(QString::fromLatin1(id));
  if (!found) throw std::runtime_error(std::string("no exercise ") + id);
  return *found;
}

// Keeps the order of the input, so comparing two of these lists also checks the order of search
// results.
QStringList namesOf(const QList<OrvoExercise>& exercises) {
  QStringList names;
  for (const OrvoExercise& e : exercises) names.append(e.name);
  return names;
}

using Kinds = QList<OrvoPrescriptionKind>;
const OrvoPrescriptionKind kReps = OrvoPrescriptionKind::repetitions;
const OrvoPrescriptionKind kTime = OrvoPrescriptionKind::duration;
const OrvoPrescriptionKind kDistance = OrvoPrescriptionKind::distance;

// The two band cautions are not interchangeable. In the cases below band_bent_over_row and
// band_resisted_knuckle_push_up carry this one, while face_pull and lateral_walk carry kTornBand,
// although the knuckle push-up and lateral_walk share the Resistance bands category.
const QString kDamagedBand = QStringLiteral(
    "Never use a damaged band. Keep its grip or foot placement secure throughout the movement and stop immediately if "
    "it slips toward the neck, face, or toes.");
const QString kTornBand = QStringLiteral(
    "Never use a torn, cracked, stretched, or frayed band; keep it away from the face and use only a secure anchor "
    "rated for exercise.");
const QString kNoStriking = QStringLiteral("Practice without striking another person or locking a joint.");
// The guidance cannot be read off the allowed kinds: lateral_walk allows both repetitions and time
// yet gets the timed text, while push_up gets this one.
const QString kRepsGuidance = QStringLiteral(
    "Begin with 1–3 sets of 6–12 controlled repetitions. Stop two or more good repetitions before technique would "
    "break down.");
const QString kTimedGuidance = QStringLiteral(
    "Begin with 1–3 sets of 15–30 seconds at a conversational effort, resting enough to restore steady form; increase "
    "time gradually.");

}  // namespace

TEST(ExerciseCatalog, HoldsEveryExerciseOnceWithInstructionsAndASource) {
  const QList<OrvoExercise>& all = OrvoExerciseCatalog::all();
  // ASSERT, because the fixed index 103 below needs the full list. The three names pin the start,
  // a point inside and the end of the catalog order.
  ASSERT_EQ(all.size(), 128);
  EXPECT_EQ(all.first().name, QStringLiteral("Air Squat"));
  EXPECT_EQ(all.at(103).name, QStringLiteral("Bob and Weave Drill"));
  EXPECT_EQ(all.last().name, QStringLiteral("Copenhagen Adduction Hold"));
  QSet<QString> ids;
  QSet<QString> titles;
  QHash<QString, int> categories;
  for (const OrvoExercise& e : all) {
    SCOPED_TRACE(e.name.toStdString());
    ids.insert(e.id);
    ++categories[e.category];
    // Compares addresses: byId must return the very element of all(). If two exercises shared an
    // id, one of them would fail here, as a single lookup cannot give both addresses.
    EXPECT_EQ(OrvoExerciseCatalog::byId(e.id), &e);
    ASSERT_EQ(e.instructions.steps.size(), 4);
    for (const QString& step : e.instructions.steps) EXPECT_FALSE(step.trimmed().isEmpty());
    EXPECT_EQ(e.instructions.commonMistakes.size(), 3);
    EXPECT_EQ(e.instructions.variations.size(), 3);
    // The stop warning has to close each safety list; the extra cautions checked further down are
    // placed before it.
    EXPECT_EQ(e.instructions.safety.last(),
              QStringLiteral("Stop for sharp or increasing pain, chest pain, faintness, loss of balance, or unusual "
                             "shortness of breath."));
    ASSERT_EQ(e.sources.size(), 1);
    const QUrl address(e.sources.first().address);
    // The scheme and the bare "/" path together hold each source to the root of a site, so an
    // address of an inner page would fail.
    EXPECT_EQ(address.scheme(), QStringLiteral("https"));
    EXPECT_EQ(address.path(), QStringLiteral("/"));
    titles.insert(e.sources.first().title);
    EXPECT_FALSE(e.prescriptionKinds.isEmpty());
  }
  EXPECT_EQ(ids.size(), 128);
  EXPECT_EQ(titles.size(), 20) << "every cited title is used";
  // The five counts add up to 128 (41 + 12 + 14 + 27 + 34), the size of the catalog, so an
  // exercise in a sixth or misspelt category would make one of them fall short.
  EXPECT_EQ(categories.value("Conditioning"), 41);
  EXPECT_EQ(categories.value("Cardio"), 12);
  EXPECT_EQ(categories.value("Abs"), 14);
  EXPECT_EQ(categories.value("Martial arts"), 27);
  EXPECT_EQ(categories.value("Resistance bands"), 34);
  // The rules refer to exercises by display name. Renaming one in the catalog without changing its
  // rule leaves a name whose id finds nothing, and this loop reports it.
  for (const QString& name : OrvoExerciseCatalog::namesUsedByRules()) {
    EXPECT_TRUE(OrvoExerciseCatalog::byId(OrvoExerciseCatalog::idOf(name))) << "rule names " << name.toStdString();
  }
}

TEST(ExerciseCatalog, TellingRowsAreVerbatim) {
  EXPECT_EQ(exercise("air_squat").instructions.steps,
            (QStringList{"Stand with feet about shoulder-width apart, toes turned slightly outward, chest tall, and "
                         "weight spread across heel, big-toe mound, and little-toe mound.",
                         "Send the hips back and down as if sitting between the heels while the knees track in the "
                         "same direction as the toes.",
                         "Descend until the thighs approach parallel, or stop sooner if the heels lift or the lower "
                         "back rounds.",
                         "Press the whole foot into the floor and straighten the hips and knees together to stand tall "
                         "without leaning backward."}));
  // This exercise brings its own text for every field checked here, in place of the shared
  // breathing sentence and guidance that the later tests expect from ordinary exercises.
  const OrvoExerciseInstructions& bob = exercise("bob_and_weave_drill").instructions;
  EXPECT_EQ(bob.alignment, QStringLiteral("Keep the chin tucked, eyes forward, hands at the cheeks, knees over toes, "
                                          "and torso supported above the hips."));
  EXPECT_EQ(bob.breathing, QStringLiteral("Breathe steadily through the movement; exhale gently as you move beneath "
                                          "the imaginary punch."));
  EXPECT_EQ(bob.commonMistakes, (QStringList{"Folding forward at the waist instead of bending the knees and hips.",
                                             "Dropping the hands or looking at the floor.",
                                             "Twisting a planted knee or dipping too deeply."}));
  EXPECT_EQ(bob.repGuidance, QStringLiteral("Begin with 1–3 rounds of 15–30 seconds, resting 30–60 seconds or until "
                                            "steady form returns. Increase time gradually rather than forcing speed."));
  // The exercise's own caution leads the list, and the shared martial arts caution is still added,
  // as the last check of this test shows.
  EXPECT_EQ(bob.safety.first(), QStringLiteral("Practice without contact. Reduce depth for knee, hip, or back "
                                               "discomfort; do not duck beneath an actual swinging object."));
  EXPECT_EQ(bob.tempo, QStringLiteral("Use slow, shallow U-shaped movements first, returning to a balanced guard "
                                      "after each weave."));
  EXPECT_EQ(bob.variations, (QStringList{"Practice one shallow weave at a time with a pause in guard.",
                                         "Alternate both directions smoothly.",
                                         "Add a small balanced step only after the basic weave is controlled."}));
  // the boxing drill rule comes before the override rule
  EXPECT_EQ(exercise("bob_and_weave_drill").sources.first().title, QStringLiteral("England Boxing home shadowboxing drills"));
  EXPECT_EQ(exercise("bob_and_weave_drill").category, QStringLiteral("Martial arts"));
  EXPECT_TRUE(bob.safety.contains(kNoStriking));
}

TEST(ExerciseCatalog, CategoriesKindsAndCountriesFollowTheRules) {
  struct Case {
    const char* id;
    const char* category;
    // List equality respects order, so a row must write kReps before kTime and kTime before
    // kDistance.
    Kinds kinds;
    int countries;
  };
  // Several rows are cases where the name misleads: ski_abs is Cardio, single_leg_glute_bridge is
  // Abs and biceps_curl is Resistance bands. power_march allows distance but jog_in_place does
  // not. A country count of 0 means that the exercise's list is empty.
  const Case cases[] = {
      {"bear_crawl", "Conditioning", {kTime, kDistance}, 12},
      {"power_march", "Cardio", {kTime, kDistance}, 12},
      {"jog_in_place", "Cardio", {kTime}, 12},
      {"band_plank_row", "Resistance bands", {kTime}, 0},
      {"band_anti_rotation_hold", "Resistance bands", {kTime}, 0},
      {"forearm_plank", "Abs", {kTime}, 0},
      {"squat_jump", "Conditioning", {kReps}, 0},
      {"air_squat", "Conditioning", {kReps, kTime}, 10},
      {"shuttle_run", "Cardio", {kTime, kDistance}, 0},
      {"ski_abs", "Cardio", {kTime}, 0},
      {"bagua_circle_walk", "Martial arts", {kTime, kDistance}, 0},
      {"cat_stance", "Martial arts", {kTime}, 1},
      {"straight_lead", "Martial arts", {kReps, kTime}, 0},
      {"copenhagen_adduction_hold", "Abs", {kTime}, 0},
      {"single_leg_glute_bridge", "Abs", {kReps}, 0},
      {"biceps_curl", "Resistance bands", {kReps, kTime}, 5},
      {"lateral_walk", "Resistance bands", {kReps, kTime}, 0},
      {"army_crawl", "Conditioning", {kTime, kDistance}, 2},
      {"plank_jack", "Conditioning", {kTime}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const OrvoExercise& e = exercise(c.id);
    EXPECT_EQ(e.category, QString::fromLatin1(c.category));
    EXPECT_EQ(e.prescriptionKinds, c.kinds);
    EXPECT_EQ(e.countries.size(), c.countries);
  }
  EXPECT_EQ(exercise("bear_crawl").countries.first(), QStringLiteral("united states"));
  EXPECT_EQ(exercise("bear_crawl").countries.last(), QStringLiteral("russia"));
  // The first alias is the name with its hyphens turned into spaces and its capitals kept; a
  // further spelling such as "pushup" follows it.
  EXPECT_EQ(exercise("push_up").aliases, (QStringList{"Push up", "pushup"}));
  EXPECT_EQ(exercise("rear_foot_elevated_split_squat").aliases,
            (QStringList{"Rear foot elevated Split Squat", "bulgarian split squat"}));
}

TEST(ExerciseCatalog, InstructionRulesPickSafetyAlignmentAndGuidanceInOrder) {
  const OrvoExercise& knuckle = exercise("band_resisted_knuckle_push_up");
  EXPECT_EQ(knuckle.category, QStringLiteral("Resistance bands"));
  // Comparing the full list fixes the order: two general cautions, the one for knuckles and
  // wrists, the band caution, then the stop warning.
  EXPECT_EQ(knuckle.instructions.safety,
            (QStringList{"Use an easier variation or stop if you cannot maintain a stable, pain-free position.",
                         "Seek qualified guidance for injury, pregnancy, disability, recent surgery, or medical "
                         "limitations.",
                         "Use a firm cushioned nonslip surface, keep wrists straight, and stop for knuckle or wrist "
                         "pain. Choose the palm-supported version if you cannot keep a stable grip; never wrap the band "
                         "tightly around the wrists or forearms.",
                         kDamagedBand,
                         "Stop for sharp or increasing pain, chest pain, faintness, loss of balance, or unusual "
                         "shortness of breath."}));
  EXPECT_TRUE(knuckle.instructions.alignment.startsWith(QStringLiteral("Keep wrists straight, ribs stacked")));
  EXPECT_EQ(knuckle.sources.first().title, QStringLiteral("ACE and Mayo Clinic exercise libraries"));

  struct Case {
    const char* id;
    QString categorySafety;  // empty: none of the three
    QString guidance;
  };
  const Case cases[] = {
      {"cross", kNoStriking, kRepsGuidance},
      {"lead_hook", kNoStriking, kRepsGuidance},
      {"horse_stance", kNoStriking, kTimedGuidance},
      {"golden_rooster", kNoStriking, kTimedGuidance},
      {"crab_walk", {}, kTimedGuidance},
      {"jog_in_place", {}, kTimedGuidance},
      {"face_pull", kTornBand, kRepsGuidance},
      {"lateral_walk", kTornBand, kTimedGuidance},
      {"band_bent_over_row", kDamagedBand, kRepsGuidance},
      {"push_up", {}, kRepsGuidance},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const OrvoExerciseInstructions& made = exercise(c.id).instructions;
    const QStringList& safety = made.safety;
    // Without a category caution the list has 3 entries, two general ones and the stop warning.
    // With one it has 4, and the caution sits at index 2, just ahead of the stop warning.
    ASSERT_EQ(safety.size(), c.categorySafety.isEmpty() ? 3 : 4);
    if (!c.categorySafety.isEmpty()) {
      EXPECT_EQ(safety.at(2), c.categorySafety);
    }
    EXPECT_EQ(made.repGuidance, c.guidance);
    EXPECT_EQ(made.breathing, QStringLiteral("Breathe continuously; exhale through the effort and inhale during the "
                                             "controlled return. Do not hold your breath."));
  }
  const QStringList& squatJump = exercise("squat_jump").instructions.safety;
  EXPECT_EQ(squatJump.size(), 5) << "its own caution, two general ones, landing, stop";
  // The exercise's own caution takes index 0 and moves the general ones to 1 and 2, so the landing
  // caution is at 3, where the knuckle caution above sat at 2.
  EXPECT_TRUE(squatJump.at(3).startsWith(QStringLiteral("Land softly")));
  EXPECT_TRUE(exercise("incline_push_up").instructions.safety.at(3).startsWith(QStringLiteral("Use a low, stable")));
  EXPECT_TRUE(exercise("band_hamstring_curl").instructions.safety.at(3).startsWith(QStringLiteral("Use a purpose-made")));
  // The band caution follows the more specific one at index 3, the same order as in the knuckle
  // push-up's list.
  EXPECT_EQ(exercise("band_hamstring_curl").instructions.safety.at(4), kTornBand);
  EXPECT_EQ(exercise("face_pull").instructions.alignment,
            QStringLiteral("Keep wrists neutral, shoulders away from the ears, ribs stacked over the pelvis, and the band "
                           "aligned with its anchor so it does not rub an edge."));
  EXPECT_EQ(exercise("face_pull").sources.first().title, QStringLiteral("ACE and Mayo Clinic exercise libraries"));
  EXPECT_EQ(exercise("dead_bug").sources.first().title,
            QStringLiteral("ACE Ab Exercises library and Mayo Clinic core guidance"));
  EXPECT_EQ(exercise("band_lateral_raise").sources.first().title,
            QStringLiteral("Adapted bodyweight and band variations; NASM exercise library"));
  EXPECT_EQ(exercise("shrimp_squat").sources.first().title, QStringLiteral("GMB single-leg squat progressions"));
  EXPECT_EQ(exercise("shrimp_squat").sources.first().address, QStringLiteral("https://gmb.io/"));
}

TEST(ExerciseCatalog, SearchMatchesNormalisedTextInCatalogOrder) {
  // None of these queries holds a letter or digit, and such a query brings back the entire catalog
  // instead of nothing.
  for (const char* everything : {"", "  ", "---"}) {
    EXPECT_EQ(namesOf(OrvoExerciseCatalog::search(QString::fromLatin1(everything))),
              namesOf(OrvoExerciseCatalog::all()));
  }
  // "Push-up" normalises to "push up", which does not contain "pushup", so that exercise is found
  // through its alias. The unspaced query gives 5 hits, the spaced one below 13.
  EXPECT_EQ(namesOf(OrvoExerciseCatalog::search("pushup")),
            (QStringList{"Push-up", "Archer Push-up", "Sphinx Push-up", "Forearm to Fist Push-up",
                         "Pseudo-planche Push-up"}));
  const QStringList pushUps = namesOf(OrvoExerciseCatalog::search("push up"));
  // The loop shows that no name with "Push-up" is missing from the result, while the count of 13
  // below guards against extra hits.
  for (const OrvoExercise& e : OrvoExerciseCatalog::all()) {
    if (e.name.contains(QStringLiteral("Push-up"))) {
      EXPECT_TRUE(pushUps.contains(e.name)) << e.name.toStdString();
    }
  }
  EXPECT_EQ(pushUps.size(), 13);
  // The query is normalised like the text it is compared with, so capitals and outer spaces make
  // no difference.
  const QStringList japan = namesOf(OrvoExerciseCatalog::search("  JAPAN "));
  EXPECT_EQ(japan.size(), 12);
  EXPECT_EQ(japan.first(), QStringLiteral("Air Squat")) << "catalog order, not the country row's";
  // The expected list is built from the catalog instead of written out, so it follows catalog
  // order. Exercises in the Abs category match through their category; Ski Abs is in Cardio and
  // matches by its name.
  QStringList abs;
  for (const OrvoExercise& e : OrvoExerciseCatalog::all()) {
    if (e.category == QLatin1String("Abs") || e.name == QLatin1String("Ski Abs")) abs.append(e.name);
  }
  EXPECT_EQ(namesOf(OrvoExerciseCatalog::search("abs")), abs);
  // The exercise's name does not hold "bulgarian"; the hit comes from its alias "bulgarian split
  // squat".
  EXPECT_EQ(namesOf(OrvoExerciseCatalog::search("bulgarian")), QStringList{"Rear-foot-elevated Split Squat"});
  EXPECT_TRUE(OrvoExerciseCatalog::search("zzz").isEmpty());
}

TEST(ExerciseCatalog, TextRules) {
  struct Case {
    const char* text;
    const char* normalized;
    const char* id;
  };
  // Normalising lowers the case, turns a run of separators into one space and trims both ends; an
  // id is the same text with underscores for spaces. "Ü" is not kept, so "  Ünder--WAY 2 " gives
  // "nder way 2" and the id "nder_way_2".
  const Case cases[] = {
      {"Push-up", "push up", "push_up"},
      {"Tuck L-sit Hold", "tuck l sit hold", "tuck_l_sit_hold"},
      {"Rear-foot-elevated Split Squat", "rear foot elevated split squat", "rear_foot_elevated_split_squat"},
      {"  Ünder--WAY 2 ", "nder way 2", "nder_way_2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OrvoExerciseCatalog::normalize(QString::fromUtf8(c.text)), QString::fromLatin1(c.normalized));
    EXPECT_EQ(OrvoExerciseCatalog::idOf(QString::fromUtf8(c.text)), QString::fromLatin1(c.id));
  }
  // byId matches the exact id and does no normalising, so a display name has to go through idOf
  // first.
  EXPECT_EQ(OrvoExerciseCatalog::byId("push-up"), nullptr);
  ASSERT_NE(OrvoExerciseCatalog::byId("push_up"), nullptr);
  EXPECT_EQ(OrvoExerciseCatalog::byId("push_up")->name, QStringLiteral("Push-up"));
}
