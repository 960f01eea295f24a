/*
 * Checks the story graph that BibleStory builds from a story file and a list of chapter
 * encounters. The bundled data is parsed once and shared; tests on the finished story read it
 * through story(), while the error test copies the raw JSON, breaks one thing and builds again
 * with withChapters. The small finders return pointers or references into the data they are given,
 * so a change through them acts on that copy. Building must refuse wrong input with a specific
 * message, and errorOf turns that into a string, or "no error" when nothing was thrown.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/bible/bible_story.h"
#include "app/bible/orx_sealed_edition.h"
#include "tests/bible/bible_test_support.h"

using bibletest::edition;
using bibletest::errorOf;
using bibletest::story;
using Json = BibleStory::Json;

namespace {

struct Inputs {
  Json story;
  QList<Json> encounters;
};

// Parsed on first use and then kept for the whole run. The reference is const because tests share
// it; a test that changes something has to copy it first. The three book files are joined into one
// list in the order they are named.
const Inputs& inputs() {
  static const Inputs loaded = [] {
    Inputs in;
    in.story = Json::parse(bibletest::resource(QStringLiteral("living_bible_story.json")).toStdString());
    for (const char* name : {"living_bible_books_01_18.json", "living_bible_books_19_39.json",
                             "living_bible_books_40_66.json"}) {
      const Json file = Json::parse(bibletest::resource(QString::fromLatin1(name)).toStdString());
      for (const Json& e : file["chapters"]) {
        in.encounters.append(e);
      }
    }
    return in;
  }();
  return loaded;
}

// Going through a non-const QList makes it detach, so writing through the pointer leaves the
// shared inputs alone. The pointer is good only until the list is changed in size, and it is null
// when no chapter matches.
Json* encounterOf(QList<Json>& list, int book, int chapter) {
  for (Json& e : list) {
    if (e["book"] == book && e["chapter"] == chapter) return &e;
  }
  return nullptr;
}

// Points into the scenes array of the given story. Adding a scene may move the array, so the
// pointer must not be used after that.
Json* sceneOf(Json& story, const char* id) {
  for (Json& s : story["scenes"]) {
    if (s["id"] == id) return &s;
  }
  return nullptr;
}

// Throws when the id is missing, so a lost choice ends the test with a clear error and there is no
// made-up reference to return.
const BibleChoice& choiceOf(const BibleScene& scene, const QString& id) {
  for (const BibleChoice& c : scene.choices) {
    if (c.id == id) return c;
  }
  throw std::runtime_error("no such choice");
}

}  // namespace

// Looks at the links where generated scenes meet: from one book to the next, from the last chapter
// to the ending, and from a chapter to a story scene and back.
TEST(LivingBibleStory, TheBundledStoryIsComplete) {
  const auto s = story();
  EXPECT_TRUE(s->hasCompleteCampaign());
  EXPECT_EQ(s->chapterScenes().size(), orvo::bible::kOrxSealedChapters);
  EXPECT_EQ(s->chapterSceneId(1, 1), QStringLiteral("b01_c001"));
  // Genesis has 50 chapters, so 51 is the first number past its end.
  EXPECT_EQ(errorOf([&] { s->chapterSceneId(1, 51); }), QStringLiteral("Chapter encounter unavailable"));
  // Each chapter adds two scenes, the encounter and its talk; the one extra is the generated
  // journey_ending.
  EXPECT_EQ(s->scenes().size(), qsizetype(inputs().story["scenes"].size()) + 2 * orvo::bible::kOrxSealedChapters + 1);
  EXPECT_EQ(s->scene(s->startSceneId()).choices.first().id, QStringLiteral("welcome-complete-road"));
  EXPECT_EQ(errorOf([&] { s->scene(QStringLiteral("nowhere")); }), QStringLiteral("Encounter unavailable: nowhere"));

  const BibleScene& genesis50 = s->scene(QStringLiteral("b01_c050"));
  // The last chapter of book 1 leads to the first of book 2, and the choice's text names that
  // destination.
  EXPECT_EQ(choiceOf(genesis50, QStringLiteral("b01_c050-continue")).next, QStringLiteral("b02_c001"));
  EXPECT_EQ(choiceOf(genesis50, QStringLiteral("b01_c050-continue")).text, QStringLiteral("Continue to Exodus 1"));
  const BibleChoice& last = choiceOf(s->scene(QStringLiteral("b66_c022")), QStringLiteral("b66_c022-continue"));
  EXPECT_EQ(last.next, QStringLiteral("journey_ending"));
  EXPECT_EQ(last.text, QStringLiteral("Walk into the final promise"));
  EXPECT_EQ(choiceOf(s->scene(QStringLiteral("b09_c017")), QStringLiteral("b09_c017-personal")).next,
            QStringLiteral("goliath"));

  const BibleScene& talk = s->scene(QStringLiteral("b43_c003_talk"));
  EXPECT_EQ(talk.title, QStringLiteral("A personal conversation"));
  EXPECT_EQ(choiceOf(talk, QStringLiteral("b43_c003-talk-return")).next, QStringLiteral("b43_c003"));
  // Scripture in the encounters is the edition's own text.
  EXPECT_TRUE(s->scene(QStringLiteral("b43_c003")).dialogue.contains(edition()->verse(OrxReference(43, 3, 1)).text));
  // Romans 16 ends at verse 24; the note on where its doxology stands is no last word.
  const BibleScene& romans16 = s->scene(QStringLiteral("b45_c016_talk"));
  EXPECT_EQ(romans16.passage.endVerse, 24);
  EXPECT_TRUE(romans16.dialogue.contains(edition()->verse(OrxReference(45, 16, 24)).text));
  EXPECT_FALSE(romans16.dialogue.contains(QStringLiteral("TR places")));
}

// Covers the lookups by scene id and by book, and the printed form of a passage.
TEST(LivingBibleStory, QueriesAndLabels) {
  const auto s = story();
  struct Case {
    const char* id;
    std::optional<QString> key;
  };
  // The id has to match the padded form exactly and name a chapter that exists. So b43_c3 and
  // b43_c999 give no key, and neither does a doubled _talk ending or a scene from the story file.
  // The talk scene shares its chapter's key.
  const Case cases[] = {{"b43_c003", QStringLiteral("43:3")}, {"b43_c003_talk", QStringLiteral("43:3")},
                        {"b43_c3", std::nullopt},             {"b43_c999", std::nullopt},
                        {"b43_c003_talk_talk", std::nullopt}, {"mary", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(s->chapterKeyForScene(QString::fromLatin1(c.id)), c.key) << c.id;

  QStringList ids;
  // Book 66 returns its chapter scenes together with the story scenes and the ending that belong
  // to it.
  for (const BibleScene& scene : s->encounters(66)) ids.append(scene.id);
  EXPECT_TRUE(ids.contains(QStringLiteral("b66_c022")));
  EXPECT_TRUE(ids.contains(QStringLiteral("b66_c022_talk")));
  EXPECT_TRUE(ids.contains(QStringLiteral("journey_ending")));
  EXPECT_TRUE(ids.contains(QStringLiteral("michael_dragon")));
  EXPECT_LT(ids.indexOf(QStringLiteral("b66_c001")), ids.indexOf(QStringLiteral("b66_c002")));

  // The range is written with an en dash, which is outside Latin-1, so the expected text is read
  // as UTF-8. A passage of a single verse gets no range, as the next check shows.
  EXPECT_EQ(s->scene(QStringLiteral("b01_c001")).passage.label(*edition()), QString::fromUtf8("Genesis 1:1–31"));
  EXPECT_EQ((BiblePassage{OrxReference(1, 1, 1), 1}.label(*edition())), QStringLiteral("Genesis 1:1"));
}

// Each row makes one change to good data and names the message it must cause.
TEST(LivingBibleStory, GenerationAndValidationErrors) {
  struct Case {
    const char* name;
    std::function<void(Json&, QList<Json>&)> change;
    const char* message;
  };
  // Genesis 50 already continues to Exodus 1, so a portal to 2:1 would offer the same road twice.
  // Genesis 1 has 31 verses, so an end verse of 30 leaves it incomplete. Renaming cana breaks the
  // choice that leads to it, and the error names that destination and not the renamed scene.
  const Case cases[] = {
      {"portal to itself", [](Json&, QList<Json>& e) { (*encounterOf(e, 1, 5))["portalBook"] = 1, (*encounterOf(e, 1, 5))["portalChapter"] = 5; },
       "A thematic choice must lead to a different Bible road"},
      {"portal to the continue target",
       [](Json&, QList<Json>& e) { (*encounterOf(e, 1, 50))["portalBook"] = 2, (*encounterOf(e, 1, 50))["portalChapter"] = 1; },
       "A thematic choice must lead to a different Bible road"},
      {"end verse one short", [](Json&, QList<Json>& e) { (*encounterOf(e, 1, 1))["endVerse"] = 30; },
       "Duplicate, invalid, or incomplete chapter encounter"},
      {"listed twice", [](Json&, QList<Json>& e) { e.append(e.first()); },
       "Duplicate, invalid, or incomplete chapter encounter"},
      {"chapter not in the edition", [](Json&, QList<Json>& e) { e.first()["chapter"] = 51; },
       "Duplicate, invalid, or incomplete chapter encounter"},
      {"missing encounter", [](Json&, QList<Json>& e) { e.removeLast(); }, "Campaign does not cover every Bible chapter"},
      {"blank art", [](Json&, QList<Json>& e) { e[3]["art"] = "   "; }, "Chapter encounter has no art"},
      {"no title", [](Json&, QList<Json>& e) { e[3].erase("title"); }, "Chapter encounter has no title"},
      {"dialogue without the name", [](Json&, QList<Json>& e) { e[3]["responseDialogue"] = "Hello."; },
       "Chapter conversation must address the named traveler"},
      {"portal outside the edition", [](Json&, QList<Json>& e) { e[3]["portalChapter"] = 999; },
       "Chapter portal has no source destination"},
      {"book as text", [](Json&, QList<Json>& e) { e[3]["book"] = "1"; }, "Invalid chapter encounter data"},
      {"unknown token", [](Json& s, QList<Json>&) { (*sceneOf(s, "mary"))["narration"] = "Hello {name}."; },
       "Unknown dialogue token"},
      {"unreachable scene",
       [](Json& s, QList<Json>&) {
         // Copied by value before the array grows. The copy is a valid scene with a new id that no
         // choice leads to, so only the reachability check can refuse it.
         Json extra = *sceneOf(s, "mary");
         extra["id"] = "hidden";
         s["scenes"].push_back(extra);
       },
       "Unreachable encounters"},
      {"start scene with four choices",
       [](Json& s, QList<Json>&) {
         Json& start = *sceneOf(s, "welcome");
         start["choices"] = Json::array();
         // The four choices have different ids and a real destination, so their number is the only
         // thing wrong.
         for (int i = 0; i < 4; ++i) start["choices"].push_back({{"id", "c" + std::to_string(i)}, {"text", "Go"}, {"next", "mary"}});
       },
       "Incomplete encounter"},
      {"reversed passage", [](Json& s, QList<Json>&) { (*sceneOf(s, "mary"))["passage"]["endVerse"] = 1; }, "Reversed passage"},
      {"verse outside the edition", [](Json& s, QList<Json>&) { (*sceneOf(s, "mary"))["passage"]["endVerse"] = 999; },
       "Invalid source reference"},
      {"passage ending at a verse the edition leaves out",
       [](Json& s, QList<Json>&) { (*sceneOf(s, "mary"))["passage"] = {{"book", 42}, {"chapter", 17}, {"verse", 35}, {"endVerse", 36}}; },
       "Invalid source reference"},
      {"choice to nowhere", [](Json& s, QList<Json>&) { (*sceneOf(s, "mary"))["choices"][0]["next"] = "nowhere"; },
       "Invalid choice destination"},
      {"scene id repeated", [](Json& s, QList<Json>&) { s["scenes"].push_back(*sceneOf(s, "mary")); },
       "Duplicate or empty scene"},
      {"missing personal scene", [](Json& s, QList<Json>&) { (*sceneOf(s, "cana"))["id"] = "wedding"; },
       "Invalid choice destination"},
      {"start scene missing", [](Json& s, QList<Json>&) { s["startSceneId"] = "nowhere"; }, "Invalid story entry"},
  };
  for (const Case& c : cases) {
    // Fresh copies for each row, so one row's damage can't cause the next row's message.
    Json s = inputs().story;
    QList<Json> e = inputs().encounters;
    c.change(s, e);
    EXPECT_EQ(errorOf([&] { BibleStory::withChapters(s, e, *edition()); }), QString::fromUtf8(c.message)) << c.name;
  }
  // The name placeholder itself passes, and so does a passage across a verse the edition leaves out.
  Json s = inputs().story;
  (*sceneOf(s, "mary"))["narration"] = "Hello {playerName}.";
  (*sceneOf(s, "mary"))["passage"] = {{"book", 42}, {"chapter", 17}, {"verse", 35}, {"endVerse", 37}};
  // Luke 17:35 to 37 spans verse 36, which the table above shows is refused as an end verse. Only
  // the ends of a passage have to exist in the edition.
  EXPECT_EQ(errorOf([&] { BibleStory::withChapters(s, inputs().encounters, *edition()); }), QStringLiteral("no error"));
}

// fromJson adds no chapters, so even the well-formed id b01_c001 has no key: the lookup depends on
// the scenes present and not on the id's form alone.
TEST(LivingBibleStory, StoryFileAloneHasNoChapterScenes) {
  const BibleStory alone = BibleStory::fromJson(inputs().story);
  EXPECT_TRUE(alone.chapterScenes().empty());
  EXPECT_FALSE(alone.hasCompleteCampaign());
  EXPECT_EQ(alone.chapterKeyForScene(QStringLiteral("b01_c001")), std::nullopt);
}
