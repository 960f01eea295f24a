/*
 * Pins down what the study module parser and the living turn builder accept, and the exact
 * sentence each refusal gives. Helpers start from one valid manifest, compute a matching digest
 * and count for a set of records, and turn the outcome into a string, either the error's message
 * or a word for success. Tables of cases then change one thing at a time and compare strings. The
 * later tests do the same for navigatorLivingTurn, and also parse the JSON frame at the end of its
 * text to see which voice examples were chosen.
 */
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "app/bible_study/navigator_living_turn.h"
#include "app/bible_study/study_module.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "tests/support/orvo_qt_printers.h"

using nlohmann::ordered_json;

namespace {

// A manifest that passes each check, so a case that changes one field fails for that field alone.
// The digest is merely well formed, 64 lower-case hex digits; manifestFor() replaces it when real
// bytes are to be checked.
ordered_json manifestJson() {
  return ordered_json{{"schema", "quorrel.navigator.module.v1"},
                      {"id", "john-gill-psa"},
                      {"title", "John Gill on Psalms"},
                      {"type", "commentary"},
                      {"language", "en"},
                      {"version", "1"},
                      {"license", "Public Domain"},
                      {"attribution", "John Gill"},
                      {"sourceUrl", "https://example.org/gill"},
                      {"referenceSystem", "orx"},
                      {"sha256", std::string(64, 'a')},
                      {"recordCount", 2}};
}

// Catches only OrvoError, so any other exception escapes and fails the test instead of passing for
// a refusal.
QString manifestFailure(const ordered_json& object) {
  try {
    StudyModuleManifest::fromJson(object);
  } catch (const OrvoError& error) {
    return error.message();
  }
  return QStringLiteral("accepted");
}

QByteArray recordsBytes(const ordered_json& records) {
  return orvoJsonEncodeBytes(ordered_json{{"schema", "quorrel.navigator.records.v1"}, {"records", records}});
}

// Digest and count are derived from the given bytes and argument, so the integrity check passes
// and the checks behind it are reached. A test that wants a mismatch passes a different count or
// different bytes.
StudyModuleManifest manifestFor(const QByteArray& bytes, qint64 count, const char* type = "lexicon") {
  ordered_json object = manifestJson();
  object["type"] = type;
  object["sha256"] = studySha256Hex(bytes).toStdString();
  object["recordCount"] = count;
  return StudyModuleManifest::fromJson(object);
}

QString moduleFailure(const ordered_json& records, const char* type = "lexicon") {
  const QByteArray bytes = recordsBytes(records);
  try {
    StudyModule::fromBytes(manifestFor(bytes, qint64(records.size())), bytes);
    (void)type;
  } catch (const OrvoError& error) {
    return error.message();
  }
  return QStringLiteral("accepted");
}

// Passes the type on to the manifest, because some rules depend on it: a commentary record needs a
// reference, while the lexicon records of moduleFailure() do without one.
QString kindFailure(const ordered_json& records, const char* type) {
  const QByteArray bytes = recordsBytes(records);
  try {
    StudyModule::fromBytes(manifestFor(bytes, qint64(records.size()), type), bytes);
  } catch (const OrvoError& error) {
    return error.message();
  }
  return QStringLiteral("accepted");
}

}  // namespace

// The order of the checks is part of the contract. With an unknown type and no version, the
// version sentence wins, so the texts are checked before the type. A change that reorders the
// checks breaks this even if the same manifests are refused.
TEST(StudyManifest, ChecksRunInOrderWithTheirSentences) {
  // Trimming would leave 159 units, under the limit of 160. The refusal shows that length is
  // measured before the blanks are removed: 1 + 159 + 1 = 161.
  const std::string longTitle = " " + std::string(159, 't') + " ";  // 161 units untrimmed
  const struct {
    const char* name;
    // Edits a fresh copy of the valid manifest, so no case sees the changes of an earlier one.
    std::function<void(ordered_json&)> change;
    const char* expected;
  } cases[] = {
      {"valid", [](ordered_json&) {}, "accepted"},
      {"title over 160 untrimmed", [&](ordered_json& m) { m["title"] = longTitle; }, "Invalid resource title."},
      {"blank id", [](ordered_json& m) { m["id"] = "   "; }, "Invalid resource id."},
      {"number as license", [](ordered_json& m) { m["license"] = 3; }, "Invalid resource license."},
      {"missing sha first of the texts after source", [](ordered_json& m) { m.erase("sha256"); },
       "Invalid resource sha256."},
      {"texts before type", [](ordered_json& m) { m["type"] = "sermon"; m.erase("version"); },
       "Invalid resource version."},
      {"unknown type", [](ordered_json& m) { m["type"] = "sermon"; }, "Unknown Didedevad resource type."},
      {"wrong schema", [](ordered_json& m) { m["schema"] = "v2"; }, "Invalid Didedevad resource manifest."},
      {"upper-case id", [](ordered_json& m) { m["id"] = "John-gill"; }, "Invalid Didedevad resource manifest."},
      {"id starting with a hyphen", [](ordered_json& m) { m["id"] = "-gill"; }, "Invalid Didedevad resource manifest."},
      {"id starting with a digit", [](ordered_json& m) { m["id"] = "1gill"; }, "Invalid Didedevad resource manifest."},
      {"upper-case digest", [](ordered_json& m) { m["sha256"] = std::string(64, 'A'); },
       "Invalid Didedevad resource manifest."},
      {"record count 12.0", [](ordered_json& m) { m["recordCount"] = 12.0; }, "Invalid Didedevad resource manifest."},
      {"record count as text", [](ordered_json& m) { m["recordCount"] = "12"; }, "Invalid Didedevad resource manifest."},
      {"record count 100000", [](ordered_json& m) { m["recordCount"] = 100000; }, "accepted"},
      {"record count 100001", [](ordered_json& m) { m["recordCount"] = 100001; }, "Invalid Didedevad resource manifest."},
      {"record count huge", [](ordered_json& m) { m["recordCount"] = 18446744073709551615ull; },
       "Invalid Didedevad resource manifest."},
      {"http source", [](ordered_json& m) { m["sourceUrl"] = "http://example.org/"; },
       "A resource needs a valid source link."},
      {"source with user", [](ordered_json& m) { m["sourceUrl"] = "https://me:pw@example.org/"; },
       "A resource needs a valid source link."},
      {"relative source", [](ordered_json& m) { m["sourceUrl"] = "gill.html"; }, "A resource needs a valid source link."},
      {"asset as a number", [](ordered_json& m) { m["asset"] = 7; }, "accepted"},
      {"asset without the study_ prefix", [](ordered_json& m) { m["asset"] = "assets/bible/gill.json"; },
       "Invalid bundled resource path."},
      {"asset in place", [](ordered_json& m) { m["asset"] = "assets/bible/study_gill-1.json"; }, "accepted"},
  };
  for (const auto& c : cases) {
    ordered_json object = manifestJson();
    c.change(object);
    EXPECT_EQ(manifestFailure(object), QString::fromUtf8(c.expected)) << c.name;
  }
}

// Texts are stored trimmed, and an asset that is not a string is treated as absent: 5 is neither
// kept nor written back. The encoded bytes are compared whole, so key order and the lack of spaces
// are fixed too. When there is an asset, it is the last key.
TEST(StudyManifest, KeepsTrimmedTextsAndWritesItsKeysInOrder) {
  ordered_json object = manifestJson();
  object["title"] = "  John Gill  ";
  object["asset"] = 5;
  const StudyModuleManifest manifest = StudyModuleManifest::fromJson(object);
  EXPECT_EQ(manifest.title, "John Gill");
  EXPECT_FALSE(manifest.asset.has_value());
  EXPECT_EQ(manifest.encoded(),
            QByteArray(R"({"schema":"quorrel.navigator.module.v1","id":"john-gill-psa","title":"John Gill",)"
                       R"("type":"commentary","language":"en","version":"1","license":"Public Domain",)"
                       R"("attribution":"John Gill","sourceUrl":"https://example.org/gill","referenceSystem":"orx",)"
                       R"("sha256":")" + QByteArray(64, 'a') + R"(","recordCount":2})"));
  object["asset"] = "assets/bible/study_gill.json";
  EXPECT_TRUE(StudyModuleManifest::fromJson(object).encoded().endsWith(R"(,"asset":"assets/bible/study_gill.json"})"));
}

// Cases go through moduleFailure(), which uses a lexicon manifest with a true digest and count, so
// each refusal comes from the records themselves. A gloss alone is not content, whereas a
// definition or a text is. Ids are compared after trimming, which makes "a" and " a " duplicates.
TEST(StudyModuleBytes, RecordsAreCheckedStrictly) {
  const std::string alias160(160, 'a');
  // Both limits are met at once, 40 aliases of 160 characters each, and the record must still be
  // accepted. The list of 41 uses short aliases so that only the number can be at fault.
  const ordered_json fortyAliases = ordered_json(std::vector<std::string>(40, alias160));
  const ordered_json fortyOne = ordered_json(std::vector<std::string>(41, "a"));
  const struct {
    const char* name;
    ordered_json records;
    const char* expected;
  } cases[] = {
      {"lexicon record without reference", {{{"id", "G0025"}, {"definition", "to love"}}}, "accepted"},
      {"only a gloss", {{{"id", "G0025"}, {"gloss", "love"}}}, "Resource entry has no content."},
      {"two-number reference", {{{"id", "a"}, {"text", "x"}, {"reference", "43:3"}}}, "Invalid resource reference."},
      {"reference with a final newline", {{{"id", "a"}, {"text", "x"}, {"reference", "43:3:16\n"}}},
       "Invalid resource reference."},
      {"forty aliases of 160", {{{"id", "a"}, {"text", "x"}, {"aliases", fortyAliases}}}, "accepted"},
      {"forty-one aliases", {{{"id", "a"}, {"text", "x"}, {"aliases", fortyOne}}}, "Invalid resource aliases."},
      {"alias not a string", {{{"id", "a"}, {"text", "x"}, {"aliases", {1}}}}, "Invalid resource aliases."},
      {"null aliases", {{{"id", "a"}, {"text", "x"}, {"aliases", nullptr}}}, "accepted"},
      {"gloss as number", {{{"id", "a"}, {"text", "x"}, {"gloss", 3}}}, "Invalid entry gloss."},
      {"blank id", {{{"id", " "}, {"text", "x"}}}, "Invalid resource id."},
      {"duplicate id after trimming", {{{"id", "a"}, {"text", "x"}}, {{"id", " a "}, {"text", "y"}}},
       "Duplicate resource entry."},
      {"not an object", {{{"id", "a"}, {"text", "x"}}, 5}, "Invalid resource entry."},
  };
  for (const auto& c : cases) EXPECT_EQ(moduleFailure(c.records), QString::fromUtf8(c.expected)) << c.name;

  // The same record is accepted for a lexicon above; only the type differs here.
  EXPECT_EQ(kindFailure({{{"id", "a"}, {"text", "x"}}}, "commentary"), "Passage resource entry needs a reference.");
  EXPECT_EQ(kindFailure({{{"id", "a"}, {"text", "x"}, {"reference", "19:23:1"}}}, "commentary"), "accepted");
}

// Walks through faults of the document as a whole, in contrast to those of single records. The
// unchanged bytes are shown to be accepted first, so the later refusals can be put down to the
// change made.
TEST(StudyModuleBytes, DocumentFaults) {
  const ordered_json one = {{{"id", "a"}, {"text", "x"}}};
  const QByteArray bytes = recordsBytes(one);
  EXPECT_EQ(moduleFailure(one), "accepted");

  // One changed byte: the digest fails before anything is parsed.
  QByteArray changed = bytes;
  changed[changed.size() - 3] = 'y';
  try {
    // The manifest describes the untouched bytes while the changed copy is passed in, so the two
    // digests differ.
    StudyModule::fromBytes(manifestFor(bytes, 1), changed);
    FAIL() << "accepted";
  } catch (const OrvoFormatError& error) {
    EXPECT_EQ(error.message(), "Resource integrity check failed.");
  }

  // Builds the manifest from the very document under test, so the digest agrees and the fault is
  // found by a later check, apart from the size case at the end.
  const auto failure = [](const QByteArray& document, qint64 count) -> QString {
    try {
      StudyModule::fromBytes(manifestFor(document, count), document);
    } catch (const OrvoError& error) {
      return error.message();
    }
    return QStringLiteral("accepted");
  };
  EXPECT_EQ(failure(bytes, 2), "Resource entry count differs.");
  // The empty list would also clash with the count of 1, so this shows that the schema is checked
  // before the count.
  EXPECT_EQ(failure(R"({"schema":"quorrel.navigator.records.v2","records":[]})", 1), "Invalid Didedevad resource JSON.");
  EXPECT_EQ(failure(R"([1])", 1), "Invalid Didedevad resource JSON.");
  // An ordinary string literal is used here because a raw one would not turn \xff into a single
  // byte. That byte can never occur in valid UTF-8.
  EXPECT_EQ(failure("{\"schema\":\"quorrel.navigator.records.v1\",\"records\":[{\"id\":\"\xff\"}]}", 1),
            "Invalid Didedevad resource JSON.");
  // The brackets balance, so the text is well-formed JSON, 600 levels deep. It has to end in the
  // usual sentence and not in another kind of exception.
  EXPECT_EQ(failure(QByteArray(600, '[') + QByteArray(600, ']'), 1), "Invalid Didedevad resource JSON.");

  // Exactly 20 MiB is hashed and parsed; one byte more fails on size alone.
  QByteArray padded = bytes;
  // Blanks after the closing brace are legal JSON, so the document grows to the limit without
  // changing its meaning.
  padded.append(QByteArray(kStudyModuleMaxBytes - padded.size(), ' '));
  EXPECT_EQ(failure(padded, 1), "accepted");
  padded.append(' ');
  EXPECT_EQ(failure(padded, 1), "Resource integrity check failed.");
}

// Only the id is trimmed, since it is used for lookup; the gloss keeps its outer blanks, and the
// records keep their order in the document.
TEST(StudyModuleBytes, KeepsRecordsInOrderWithOptionalTextsUnchanged) {
  const ordered_json records = {{{"id", " G0025 "}, {"gloss", " to love "}, {"definition", "d"}, {"aliases", {"x"}}},
                                {{"id", "G0026"}, {"text", "t"}}};
  const QByteArray bytes = recordsBytes(records);
  const StudyModule module = StudyModule::fromBytes(manifestFor(bytes, 2), bytes);
  ASSERT_EQ(module.records().size(), 2);
  EXPECT_EQ(module.records()[0].id, "G0025");
  EXPECT_EQ(module.records()[0].gloss, " to love ");
  EXPECT_EQ(module.records()[0].aliases, QStringList{"x"});
  EXPECT_EQ(module.records()[1].id, "G0026");
}

namespace {

// The type name goes into the result because the two kinds must be told apart: a bad question is
// an argument error, missing or unusable material a state error.
QString turnFailure(const QString& question, const ordered_json& ul) {
  try {
    navigatorLivingTurn(question, ul);
  } catch (const OrvoError& error) {
    return error.typeName() + ": " + error.message();
  }
  return QStringLiteral("built");
}

// The frame starts at the first brace that follows an empty line. Adding 2 skips the two newlines,
// so parsing begins at the brace itself and runs to the end of the text.
ordered_json turnFrame(const QString& result) {
  const qsizetype start = result.indexOf(QStringLiteral("\n\n{"));
  return ordered_json::parse(result.mid(start + 2).toStdString());
}

}  // namespace

// A question of exactly 3,000 characters is built and 3,001 is refused. The ideographic space
// U+3000 counts as blank, like the ordinary space and the newline. For 3,000 quotation marks the
// length check passes, but JSON writes each as two characters, so the escaped question takes 6,000
// and breaks the overall budget.
TEST(LivingTurn, QuestionAndMaterialChecks) {
  const ordered_json voice = {{"default", {"In my words."}}};
  const struct {
    const char* name;
    QString question;
    ordered_json ul;
    const char* expected;
  } cases[] = {
      {"3,000 characters", QString(3000, u'q'), voice, "built"},
      {"3,001 characters", QString(3001, u'q'), voice,
       "OrvoArgumentError: Keep the selected study turn below 3000 characters."},
      {"blanks only", QStringLiteral(" \n\u3000"), voice,
       "OrvoArgumentError: Keep the selected study turn below 3000 characters."},
      {"empty material", "Why?", ordered_json::object(), "OrvoStateError: Didedevad Zuror Izezadiz is unavailable."},
      {"material marked error", "Why?", {{"error", "x"}, {"default", {"a"}}},
       "OrvoStateError: Didedevad Zuror Izezadiz is unavailable."},
      {"nothing usable", "Why?", {{"default", {3, {{"text", 4}}, "   "}}, {"personal_ul", "not a list"}},
       "OrvoStateError: No bounded Zuror Izezadiz voice examples were available."},
      {"quotes push the escaped text over", QString(3000, u'"'), {{"default", {"a"}}},
       "OrvoArgumentError: This study turn exceeds its context budget."},
  };
  for (const auto& c : cases) EXPECT_EQ(turnFailure(c.question, c.ul), QString::fromUtf8(c.expected)) << c.name;
}

TEST(LivingTurn, ChoosesExamplesWithinTheBudget) {
  // A 3,000-character question leaves 450: 451 is skipped, 438 fits and leaves nothing.
  const std::string skipped(451, 's');
  // The 451-character example before it does not stop the search; it is passed over and the next
  // one is tried. "x" stays out although 438 letters are fewer than 450, so an example costs more
  // than its own letters.
  const std::string fits(438, 'f');
  const QString question(3000, u'q');
  const ordered_json tight = turnFrame(navigatorLivingTurn(question, {{"personal_ul", {skipped, fits, "x"}}}));
  EXPECT_EQ(tight["ul_voice_examples"], ordered_json({fits}));

  // The key order here is deliberately not the order of preference: priestly_growth stands first
  // but is read last. Its "p1" would be the fifth example and is left out. An entry may be a
  // string or an object with a "text" string, and the number 7 is skipped without using up a
  // place.
  const ordered_json ul = {{"priestly_growth", {"p1"}},
                           {"default", {{{"text", " d1 "}}, 7, "d2"}},
                           {"personal_ul", {"u1", "u2"}}};
  const QString result = navigatorLivingTurn(QStringLiteral("Who is \"the Word\"?\n"), ul);
  EXPECT_TRUE(result.startsWith(QStringLiteral(
      "Didedevad Living Chat study. Explain the selected passage through your existing fusion study approach.")));
  EXPECT_TRUE(result.contains(QStringLiteral("Do not claim a private divine revelation.\n\n{\"question\":")));
  const ordered_json frame = turnFrame(result);
  // The question comes back with its quotation marks and its final newline, so it is neither
  // trimmed nor altered by the escaping.
  EXPECT_EQ(frame["question"], "Who is \"the Word\"?\n");
  // personal_ul first, then default; the fifth is never taken; blanks are kept.
  EXPECT_EQ(frame["ul_voice_examples"], ordered_json({"u1", "u2", " d1 ", "d2"}));
}
