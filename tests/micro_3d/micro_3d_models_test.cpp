// The Dovoz 3I records as a reply builds them: every rule of a simulation reply as one row over a
// good reply, the entity id a name gives, and the scenario's sent form and matching.
#include <gtest/gtest.h>

#include <functional>
#include <vector>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/micro_3d/micro_3d_models.h"
#include "tests/support/orvo_qt_printers.h"

namespace {

using Json = nlohmann::ordered_json;

// Built through the model's own toJson(), so the entity id follows from the name and the fixture
// keeps the form in which scenarios are sent.
Json scenarioJson() {
  return Dovoz3iScenario(QStringLiteral("White blood cell"), QStringLiteral("Bloodstream"), 37, 7.4, 40, false).toJson();
}

// Each inner pair starts with a string, which is what makes nlohmann read the braces as an object
// and not as a list. Energy is a real and stability an integer, so the good reply covers both
// spellings of a number.
Json eventJson(int step) {
  return {{"step", step},         {"signal", "Cytokine rise"}, {"action", "Migrates"}, {"effect", "Inflammation eases"},
          {"energy", 62.5},       {"stability", 80},          {"uncertainty", "Modeled only"}};
}

// A complete, valid record, built anew on each call so that a test can edit its copy freely. The
// tests take away or change one thing at a time, so whatever they do not touch must stay valid
// here.
Json experienceJson() {
  return {{"id", "exp-1"},
          {"schema_version", 1},
          {"scenario", scenarioJson()},
          {"report", "The cell patrols."},
          {"research_questions", Json::array({"Why?"})},
          {"source", {{"provider", "p"}, {"model_version", "m"}, {"prompt_version", "v1"}, {"engine_version", "e1"}}},
          {"user_signal", "unrated"},
          {"validation_status", "generated_unreviewed"},
          {"training_eligible", false},
          {"content_hash", "hash-1"},
          {"contributor_hash", "c-1"},
          {"created_at", "2026-01-01T10:00:00Z"},
          {"events", Json::array({eventJson(1), eventJson(2)})}};
}

// The empty list is spelled Json::array() because empty braces would not produce a list.
Json simulationJson() {
  return {{"experience", experienceJson()}, {"recalled_memory_ids", Json::array()}, {"duplicate", false}, {"response_id", "r-1"}};
}

// The sentence a reply fails with, or "ok".
QString outcome(const Json& reply) {
  // Only OrvoFormatError counts as a refusal. Any other exception, such as one thrown by the JSON
  // library, escapes and fails the test instead of passing for a rule.
  try {
    Dovoz3iSimulation simulation(reply);
    return QStringLiteral("ok");
  } catch (const OrvoFormatError& error) {
    return error.message();
  }
}

TEST(Dovoz3iRecords, EveryRuleOfASimulationReply) {
  const QString count = QStringLiteral("Invalid Dovoz 3I count.");
  const QString number = QStringLiteral("Invalid Dovoz 3I number.");
  const QString text = QStringLiteral("Invalid Dovoz 3I text.");
  const QString order = QStringLiteral("Experience steps are out of order.");
  const QString date = QStringLiteral("Invalid experience date.");
  // Builds an edit that replaces the events with the given step numbers. The list is captured by
  // value because the parameter is gone by the time the row runs.
  const auto steps = [](std::vector<int> list) {
    return [list](Json& r) {
      Json events = Json::array();
      for (int step : list) events.push_back(eventJson(step));
      r["experience"]["events"] = events;
    };
  };
  // std::function lets a row hold either a plain lambda or the edit that steps() returns, although
  // their types differ.
  struct Case {
    const char* name;
    std::function<void(Json&)> edit;
    QString expected;
  };
  // Rows sit on both sides of a limit where there is one: energy 100 passes and 100.5 fails, ph 14
  // and 14.1, a source text of 256 and 257. Steps must rise strictly but may leave gaps, so 1, 4,
  // 9 passes and 2, 2 does not. A count must be a JSON integer, so 1.0 fails. Dates need Z or an
  // offset with a colon. An id of 129 characters fails as text and "exp.1" as an identifier, so
  // the two checks are separate.
  const Case cases[] = {
      {"the good reply", [](Json&) {}, "ok"},
      {"schema_version absent is version 1", [](Json& r) { r["experience"].erase("schema_version"); }, "ok"},
      {"schema_version 0", [](Json& r) { r["experience"]["schema_version"] = 0; }, count},
      {"schema_version 1.0, a real", [](Json& r) { r["experience"]["schema_version"] = 1.0; }, count},
      {"step 1.0, a real", [](Json& r) { r["experience"]["events"][0]["step"] = 1.0; }, count},
      {"steps 1, 3, 2", steps({1, 3, 2}), order},
      {"steps 2, 2", steps({2, 2}), order},
      {"steps 1, 4, 9 leave gaps", steps({1, 4, 9}), "ok"},
      {"no events", steps({}), "Invalid experience events."},
      {"events not a list", [](Json& r) { r["experience"]["events"] = eventJson(1); }, "Invalid experience events."},
      {"energy 100", [](Json& r) { r["experience"]["events"][0]["energy"] = 100; }, "ok"},
      {"energy 100.5", [](Json& r) { r["experience"]["events"][0]["energy"] = 100.5; }, number},
      {"energy -1", [](Json& r) { r["experience"]["events"][0]["energy"] = -1; }, number},
      {"ph 14", [](Json& r) { r["experience"]["scenario"]["ph"] = 14; }, "ok"},
      {"ph 14.1", [](Json& r) { r["experience"]["scenario"]["ph"] = 14.1; }, number},
      {"uncertainty blank", [](Json& r) { r["experience"]["events"][1]["uncertainty"] = " \t"; }, text},
      {"created_at with +02:00", [](Json& r) { r["experience"]["created_at"] = "2026-01-01T10:00:00+02:00"; }, "ok"},
      {"created_at without a zone", [](Json& r) { r["experience"]["created_at"] = "2026-01-01T10:00:00"; }, date},
      {"created_at with +0200", [](Json& r) { r["experience"]["created_at"] = "2026-01-01T10:00:00+0200"; }, date},
      {"created_at not a date", [](Json& r) { r["experience"]["created_at"] = "yesterday Z"; }, date},
      {"source of 256", [](Json& r) { r["experience"]["source"]["provider"] = std::string(256, 'p'); }, "ok"},
      {"source of 257", [](Json& r) { r["experience"]["source"]["provider"] = std::string(257, 'p'); }, text},
      {"source with an extra key", [](Json& r) { r["experience"]["source"]["region"] = 7; }, "ok"},
      {"source without engine_version", [](Json& r) { r["experience"]["source"].erase("engine_version"); }, text},
      {"source not an object", [](Json& r) { r["experience"]["source"] = "p"; }, "Invalid Dovoz 3I object."},
      {"report of spaces", [](Json& r) { r["experience"]["report"] = "   "; }, text},
      {"id with a dot", [](Json& r) { r["experience"]["id"] = "exp.1"; }, "Invalid experience identifier."},
      {"id of 129", [](Json& r) { r["experience"]["id"] = std::string(129, 'a'); }, text},
      {"user_signal outside its set", [](Json& r) { r["experience"]["user_signal"] = "great"; }, "Unknown experience review state."},
      {"validation_status outside its set", [](Json& r) { r["experience"]["validation_status"] = "final"; },
       "Unknown experience review state."},
      {"training_eligible as a word", [](Json& r) { r["experience"]["training_eligible"] = "yes"; }, "Invalid Dovoz 3I flag."},
      {"entity_id of another name", [](Json& r) { r["experience"]["scenario"]["entity_id"] = "red-blood-cell"; },
       "Dovoz 3I entity does not match."},
      {"entity_id missing", [](Json& r) { r["experience"]["scenario"].erase("entity_id"); }, "Dovoz 3I entity does not match."},
      {"scenario missing", [](Json& r) { r["experience"].erase("scenario"); }, "Invalid Dovoz 3I object."},
      {"experience missing", [](Json& r) { r.erase("experience"); }, "Invalid Dovoz 3I object."},
      {"duplicate missing", [](Json& r) { r.erase("duplicate"); }, "Invalid Dovoz 3I flag."},
      {"response_id missing", [](Json& r) { r.erase("response_id"); }, "ok"},
      {"recalled ids too many", [](Json& r) { r["recalled_memory_ids"] = Json::array(); for (int i = 0; i < 51; ++i) r["recalled_memory_ids"].push_back("m"); },
       "Invalid Dovoz 3I list."},
      {"a recalled id blank", [](Json& r) { r["recalled_memory_ids"] = Json::array({"m", ""}); }, text},
  };
  for (const Case& c : cases) {
    // A fresh reply for each row keeps an edit from leaking into the next one, where two faults at
    // once would hide which rule answered.
    Json reply = simulationJson();
    c.edit(reply);
    // Several rows share a sentence, since it names the kind of value and not the field, so the
    // row's name is printed to tell them apart.
    EXPECT_EQ(outcome(reply), c.expected) << c.name;
  }
}

TEST(Dovoz3iRecords, DefaultsAndUntrimmedTextsAreKept) {
  Json reply = simulationJson();
  // These three fields may be absent, and each then takes its cautious value: unrated,
  // generated_unreviewed and not eligible for training.
  reply["experience"].erase("user_signal");
  reply["experience"].erase("validation_status");
  reply["experience"].erase("training_eligible");
  // A report of nothing but spaces is refused, yet one with text in it keeps its outer spaces.
  // Blankness is tested without trimming the stored value.
  reply["experience"]["report"] = "  The cell patrols.  ";
  reply.erase("response_id");
  const Dovoz3iSimulation simulation(reply);
  const Dovoz3iExperience& experience = simulation.experience();
  EXPECT_EQ(experience.userSignal(), QStringLiteral("unrated"));
  EXPECT_EQ(experience.validationStatus(), QStringLiteral("generated_unreviewed"));
  EXPECT_FALSE(experience.trainingEligible());
  EXPECT_EQ(experience.report(), QStringLiteral("  The cell patrols.  "));
  // A missing response id stays absent and is not turned into an empty string.
  EXPECT_EQ(simulation.responseId(), std::nullopt);
  // The keys come back in alphabetical order, whereas the fixture writes provider first.
  EXPECT_EQ(experience.source().keys(), (QStringList{"engine_version", "model_version", "prompt_version", "provider"}));
  EXPECT_EQ(experience.events().size(), 2);
}

TEST(Dovoz3iRecords, EntityIdsFromNames) {
  // ASCII letters are lowered, each run of other characters becomes one hyphen, and none is left
  // at either end. In "E. coli" the dot and the space together give a single hyphen, so the id is
  // "pathogenic-e-coli". Full Unicode lowering would turn the Kelvin sign into a "k"; here it
  // counts as a separator at the start and disappears. The accented letter merges with the space
  // after it in the same way.
  const std::pair<const char16_t*, const char*> cases[] = {
      {u"White blood cell", "white-blood-cell"},
      {u"Pathogenic E. coli", "pathogenic-e-coli"},
      {u"  White  blood cell! ", "white-blood-cell"},
      // Only ASCII letters are lowered: the Kelvin sign is not a "k".
      {u"\u212Aelvin cell", "elvin-cell"},
      {u"Caf\u00e9 cell", "caf-cell"},
  };
  for (const auto& [name, id] : cases) {
    EXPECT_EQ(Dovoz3iScenario::entityIdOf(QString::fromUtf16(name)), QString::fromLatin1(id)) << id;
  }
  // The name holds no letter or digit, so no id can be formed from it, and the constructor itself
  // throws.
  try {
    (void)Dovoz3iScenario(QStringLiteral("?! --"), QStringLiteral("Bloodstream"), 37, 7, 40, false);
    ADD_FAILURE() << "a name of punctuation was accepted";
  } catch (const OrvoFormatError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Invalid entity."));
  }
}

TEST(Dovoz3iRecords, TheSentScenarioAndWhatMatchesIt) {
  const Dovoz3iScenario sent(QStringLiteral("White blood cell"), QStringLiteral("Bloodstream"), 37.0, 7.4, 40, true);
  // The frequency was passed as the integer 40 but goes out as 40.0, because the scenario stores
  // its numbers as reals. A service comparing text would see the same bytes for 40 and 40.0.
  EXPECT_EQ(orvoJsonEncode(sent.toJson()),
            R"({"entity_id":"white-blood-cell","entity_name":"White blood cell","environment":"Bloodstream",)"
            R"("temperature_c":37.0,"ph":7.4,"frequency_hz":40.0,"qr_mode":true})");
  // Echoed back with the temperature as an integer, it is the same scenario.
  Json echoed = sent.toJson();
  // A JSON writer may drop the ".0", so scenarios are compared by numeric value and 37 must equal
  // 37.0.
  echoed["temperature_c"] = 37;
  EXPECT_TRUE(Dovoz3iScenario::fromJson(echoed).matches(sent));
  // One differing field is enough to break the match, even with the temperature still equal.
  echoed["qr_mode"] = false;
  EXPECT_FALSE(Dovoz3iScenario::fromJson(echoed).matches(sent));
  // A missing qr_mode reads as false and is not an error, unlike a missing entity_id.
  echoed.erase("qr_mode");
  EXPECT_FALSE(Dovoz3iScenario::fromJson(echoed).qrMode());

  // Same id and scenario but another content hash: another record.
  const Dovoz3iExperience first(experienceJson());
  Json other = experienceJson();
  other["content_hash"] = "hash-2";
  // The two records are built separately from equal JSON, so sameness rests on their contents and
  // not on being the same object.
  EXPECT_TRUE(first.sameRecord(Dovoz3iExperience(experienceJson())));
  EXPECT_FALSE(first.sameRecord(Dovoz3iExperience(other)));
}

TEST(Dovoz3iRecords, StatusAndAnswerReplies) {
  const Json status = {{"provider", "p"}, {"model_version", "m"}, {"brain_schema_version", 2}, {"storage_backend", "s"},
                       {"capabilities", Json::array({"recall"})}};
  EXPECT_EQ(Dovoz3iStatus(status).capabilities(), QStringList{"recall"});
  // The brain's schema version is required here, unlike an experience's schema_version, which
  // counts as 1 when it is absent.
  Json noVersion = status;
  noVersion.erase("brain_schema_version");
  EXPECT_THROW((void)Dovoz3iStatus{noVersion}, OrvoFormatError);

  // 50 is the highest count accepted. It stands beside a single memory id, so the count is not
  // checked against the length of that list.
  Json answer = {{"answer", "Seen twice."}, {"memory_ids", Json::array({"exp-1"})}, {"result_count", 50}};
  EXPECT_EQ(Dovoz3iAnswer(answer).resultCount(), 50);
  // One above the limit, with the rest of the reply unchanged, so the refusal can come only from
  // the count.
  answer["result_count"] = 51;
  try {
    (void)Dovoz3iAnswer{answer};
    ADD_FAILURE() << "51 results accepted";
  } catch (const OrvoFormatError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Invalid Dovoz 3I count."));
  }
}

}  // namespace
