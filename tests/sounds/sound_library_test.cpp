/*
 * Tests how a sound package's manifest is scanned, validated and turned into lists of recordings,
 * and how a recording's path is resolved on disk. Generated packages of version 1 and 2 supply
 * valid manifests; most failure cases copy one, change a single detail and compare the exact error
 * text. parse() gets the manifest text together with the set of file names in the package, and
 * both have to agree. Because the texts are compared exactly, the tests also pin which check comes
 * first. Only the resolver test touches real files.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <functional>

#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/sounds/orvo_os_sound_library.h"
#include "app/sounds/orvo_sound_errors.h"
#include "tests/support/orvo_sound_package_generator.h"
#include "tests/support/orvo_sound_test_support.h"

namespace {

using Json = nlohmann::ordered_json;

// Built on first use and shared by the tests, hence const: a test that wants to change the
// manifest works on a copy. The same holds for v2().
const SoundPackageGenerator& v1() {
  static const SoundPackageGenerator generator(1);
  return generator;
}
const SoundPackageGenerator& v2() {
  static const SoundPackageGenerator generator(2);
  return generator;
}

// Turns the outcome of a parse into text, so that success and failure fit in one comparison; the
// angle brackets keep success apart from the messages. Only OrvoFormatError is caught, so another
// kind of exception still fails the test.
QString parseError(const QByteArray& text, const QSet<QString>& paths) {
  try {
    OrvoOsSoundLibrary::parse(text, paths);
  } catch (const OrvoFormatError& error) {
    return error.message();
  }
  return QStringLiteral("<accepted>");
}

QString parseError(const Json& manifest, const QSet<QString>& paths) {
  return parseError(QByteArray::fromStdString(manifest.dump()), paths);
}

// Returns a reference into the manifest, so that assigning to it edits the manifest in place. The
// operator adds a key that does not exist, so a misspelt theme or event would create a new entry
// instead of failing here.
Json& firstVariation(Json& manifest, const char* theme = "awake", const char* event = "boot_ready") {
  return manifest["themes"][theme][event][0];
}

}  // namespace

TEST(SoundLibrary, GeneratedPackagesParse) {
  auto library = OrvoOsSoundLibrary::parse(v1().manifestText(), v1().wavPaths());
  EXPECT_EQ(library->version(), 1);
  EXPECT_EQ(library->maximumBytes(), 200000000);
  const auto press = OrvoOsSoundEvents::byWireName("primary_press");
  EXPECT_EQ(library->assetsFor(OrvoOsSoundTheme::lucid, press)->size(), 3);
  EXPECT_EQ(library->assetsFor(OrvoOsSoundTheme::lucid, press)->at(0).path, "lucid/primary_press_1.wav");
  // Derived themes read awake's lists.
  EXPECT_EQ(library->assetsFor(OrvoOsSoundTheme::smooth, press), library->assetsFor(OrvoOsSoundTheme::awake, press));
  auto library2 = OrvoOsSoundLibrary::parse(v2().manifestText(), v2().wavPaths());
  EXPECT_EQ(library2->version(), 2);
  EXPECT_EQ(library2->assetsFor(OrvoOsSoundTheme::awake, press)->size(), 6);
}

// The number of recordings an event must have depends on both the event and the version:
// primary_press goes from 3 to 6 and boot_ready from 1 to 4, while route_closed stays at 2.
TEST(SoundLibrary, RequiredVariationsByVersion) {
  struct Row {
    const char* event;
    int v1;
    int v2;
  };
  for (Row row : {Row{"primary_press", 3, 6}, Row{"boot_ready", 1, 4}, Row{"route_closed", 2, 2}}) {
    const auto event = OrvoOsSoundEvents::byWireName(row.event);
    EXPECT_EQ(orvoOsSoundRequiredVariations(event, 1), row.v1) << row.event;
    EXPECT_EQ(orvoOsSoundRequiredVariations(event, 2), row.v2) << row.event;
  }
}

// Faults in the JSON text itself are found before the manifest's fields are looked at. The last
// row and the one with two b keys are sound JSON: they pass the scanner and are refused by the
// field checks, which is why an empty file set is enough here.
TEST(SoundLibrary, ScannerFaults) {
  const QSet<QString> none;
  struct Row {
    const char* text;
    const char* message;
  };
  const Row rows[] = {
      {R"({"version":1,"version":1})", "Duplicate JSON key: version"},
      {R"({"a":1,"\u0061":2})", "Duplicate JSON key: a"},
      {R"({"a":{"b":1},"c":{"b":2}})", "manifest has missing or unknown fields"},
      {R"({} x)", "Unexpected data after OS sound manifest"},
      {"", "Unexpected end of OS sound manifest"},
      {"   ", "Unexpected end of OS sound manifest"},
      {R"({"a":1,})", "JSON object key must be a string"},
      {R"({"a":1,)", "JSON object key must be a string"},
      {R"([1 2])", "Invalid JSON structure"},
      {R"({"a" 1})", "Invalid JSON structure"},
      {R"([tru])", "Invalid JSON literal"},
      {R"([,])", "Invalid JSON value"},
      {"[\"a\nb\"]", "JSON string contains a control byte"},
      {R"(["abc)", "JSON string is unterminated"},
      {"[\"abc\\", "JSON escape is incomplete"},
      {"[1]", "manifest must be an object"},
  };
  for (const Row& row : rows) EXPECT_EQ(parseError(QByteArray(row.text), none), QString::fromUtf8(row.message)) << row.text;
}

TEST(SoundLibrary, DeepNestingIsRefusedNotRecursedInto) {
  const QSet<QString> none;
  // Opens all levels first and then closes them, so nested(2, '[', ']') is [[]]. The result is
  // balanced, and depth is the only thing that can be wrong with it.
  auto nested = [](int depth, char open, char close) {
    return QByteArray(depth, open) + QByteArray(depth, close);
  };
  // 64 levels are scanned (and then refused as a manifest); one more is not scanned at all.
  EXPECT_EQ(parseError(nested(64, '[', ']'), none), "manifest must be an object");
  // Pins the limit from the other side: 64 levels pass the scanner, 65 do not. The run of 100000
  // would exhaust the stack of a scanner that called itself for each level without counting.
  EXPECT_EQ(parseError(nested(65, '[', ']'), none), "OS sound manifest is nested too deeply");
  EXPECT_EQ(parseError(nested(100000, '[', ']'), none), "OS sound manifest is nested too deeply");
  // These objects are never closed. The expected message is about depth and not about the text
  // ending, so the limit has to be applied on the way in, before the end of the input is reached.
  QByteArray objects;
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  EXPECT_EQ(parseError(objects, none), "OS sound manifest is nested too deeply");
}

// Each row breaks one thing in a valid manifest. Some changes upset more than one rule, and the
// expected text then shows which check speaks first. Giving the second primary_press the first
// one's path also leaves its own file unlisted, yet the duplicate is what gets reported.
TEST(SoundLibrary, ValidationMessagesInOrder) {
  const QSet<QString> paths = v1().wavPaths();
  struct Row {
    const char* name;
    // Edits the copy it is handed in place; nothing is returned.
    std::function<void(Json&)> change;
    const char* message;
  };
  // Some rows need a second look. Adding smooth to the themes is refused because derived themes
  // have no lists of their own. Removing one primary_press recording leaves 2 where version 1
  // needs 3. The hash with a newline is 64 valid digits plus one character, which a pattern ending
  // in $ could let through. A size of 200000001 passes as a single asset and fails only in the
  // total.
  const Row rows[] = {
      {"extra top key", [](Json& m) { m["extra"] = 1; }, "manifest has missing or unknown fields"},
      {"version 3", [](Json& m) { m["version"] = 3; }, "OS sound manifest version must be 1 or 2"},
      {"version text", [](Json& m) { m["version"] = "1"; }, "OS sound manifest version must be 1 or 2"},
      {"ceiling", [](Json& m) { m["maximumBytes"] = 100; }, "OS sound byte ceiling is invalid"},
      {"format not object", [](Json& m) { m["format"] = 1; }, "manifest format must be an object"},
      {"format key", [](Json& m) { m["format"].erase("codec"); }, "manifest format has missing or unknown fields"},
      {"format rate", [](Json& m) { m["format"]["sampleRate"] = 44100; }, "OS sound manifest format is invalid"},
      {"events key", [](Json& m) { m["events"].erase("notice"); }, "manifest events has missing or unknown fields"},
      {"event entry", [](Json& m) { m["events"]["notice"] = Json::array(); }, "event notice must be an object"},
      {"event keys", [](Json& m) { m["events"]["notice"]["x"] = 1; }, "event notice has missing or unknown fields"},
      {"policy",
       [](Json& m) { m["events"]["primary_press"]["priority"] = "status"; },
       "Manifest policy does not match primary_press"},
      {"themes keys", [](Json& m) { m["themes"]["smooth"] = Json::object(); }, "manifest themes has missing or unknown fields"},
      {"theme not object", [](Json& m) { m["themes"]["lucid"] = 1; }, "Lucid theme must be an object"},
      {"theme keys", [](Json& m) { m["themes"]["awake"].erase("notice"); }, "Awake theme has missing or unknown fields"},
      {"coverage",
       [](Json& m) { m["themes"]["dreaming"]["primary_press"].erase(0); },
       "Variation coverage is invalid for dreaming/primary_press"},
      {"variation object",
       [](Json& m) { m["themes"]["awake"]["boot_ready"][0] = 1; },
       "awake/boot_ready variation 1 must be an object"},
      {"variation keys",
       [](Json& m) { firstVariation(m).erase("gainDb"); },
       "awake/boot_ready variation 1 has missing or unknown fields"},
      {"other theme", [](Json& m) { firstVariation(m)["path"] = "lucid/x.wav"; }, "OS sound asset path is unsafe"},
      {"empty segment", [](Json& m) { firstVariation(m)["path"] = "awake//x.wav"; }, "OS sound asset path is unsafe"},
      {"dot segment", [](Json& m) { firstVariation(m)["path"] = "awake/./x.wav"; }, "OS sound asset path is unsafe"},
      {"upper extension", [](Json& m) { firstVariation(m)["path"] = "awake/x.WAV"; }, "OS sound asset path is unsafe"},
      {"backslash", [](Json& m) { firstVariation(m)["path"] = "awake\\x.wav"; }, "OS sound asset path is unsafe"},
      {"path not text", [](Json& m) { firstVariation(m)["path"] = 1; }, "OS sound asset path is unsafe"},
      {"sha", [](Json& m) { firstVariation(m)["sha256"] = std::string(64, 'A'); }, "OS sound asset SHA-256 is invalid"},
      {"sha newline",
       [](Json& m) { firstVariation(m)["sha256"] = QByteArray(64, 'a').append('\n').toStdString(); },
       "OS sound asset SHA-256 is invalid"},
      {"bytes 44", [](Json& m) { firstVariation(m)["bytes"] = 44; }, "OS sound asset byte count is invalid"},
      {"bytes double", [](Json& m) { firstVariation(m)["bytes"] = 5804.0; }, "OS sound asset byte count is invalid"},
      {"duration 59", [](Json& m) { firstVariation(m)["durationMs"] = 59; }, "OS sound asset duration is invalid"},
      {"duration 3901", [](Json& m) { firstVariation(m)["durationMs"] = 3901; }, "OS sound asset duration is invalid"},
      {"gain 6.5", [](Json& m) { firstVariation(m)["gainDb"] = 6.5; }, "OS sound asset gain is invalid"},
      {"gain text", [](Json& m) { firstVariation(m)["gainDb"] = "0"; }, "OS sound asset gain is invalid"},
      {"duplicate path",
       [](Json& m) { m["themes"]["awake"]["primary_press"][1]["path"] = "awake/primary_press_1.wav"; },
       "OS sound asset path is duplicated"},
      {"over 200 MB", [](Json& m) { firstVariation(m)["bytes"] = 200000001; }, "OS sound library exceeds 200 MB"},
      {"orphan by rename",
       [](Json& m) { firstVariation(m)["path"] = "awake/renamed.wav"; },
       "OS sound package contains a missing or orphan asset"},
  };
  for (const Row& row : rows) {
    // A fresh copy for each row, so that one row's damage does not carry over into the next.
    Json manifest = v1().manifest();
    row.change(manifest);
    EXPECT_EQ(parseError(manifest, paths), QString::fromUtf8(row.message)) << row.name;
  }
}

// The accepted side of the limits tested above: 45 bytes against 44, 60 ms against 59, 3900 ms
// against 3901, and a gain of 6 against 6.5. The ceiling may be written as 200000000.0, whereas an
// asset's byte count may not be a double.
TEST(SoundLibrary, BoundaryValuesAccepted) {
  const QSet<QString> paths = v1().wavPaths();
  const std::function<void(Json&)> changes[] = {
      [](Json& m) { firstVariation(m)["bytes"] = 45; },        [](Json& m) { firstVariation(m)["durationMs"] = 60; },
      [](Json& m) { firstVariation(m)["durationMs"] = 3900; }, [](Json& m) { firstVariation(m)["gainDb"] = -24; },
      [](Json& m) { firstVariation(m)["gainDb"] = 6; },        [](Json& m) { m["maximumBytes"] = 200000000.0; },
  };
  for (const auto& change : changes) {
    Json manifest = v1().manifest();
    change(manifest);
    // Accepted even though the edited size or duration no longer fits the recording: parse() is
    // given file names only, so it cannot compare these numbers with the files.
    EXPECT_EQ(parseError(manifest, paths), "<accepted>");
  }
}

// The names in the manifest and the files in the package must be the same set. An extra file and
// an absent one give the same message, so the text does not tell which side is at fault.
TEST(SoundLibrary, PackageSetMustMatchExactly) {
  QSet<QString> orphan = v1().wavPaths();
  orphan.insert(QStringLiteral("awake/stray.wav"));
  EXPECT_EQ(parseError(v1().manifestText(), orphan), "OS sound package contains a missing or orphan asset");
  QSet<QString> missing = v1().wavPaths();
  missing.remove(QStringLiteral("lucid/notice_1.wav"));
  EXPECT_EQ(parseError(v1().manifestText(), missing), "OS sound package contains a missing or orphan asset");
}

// In version 2 the list that is played can differ from the list the manifest gives. primary_press
// plays a single navigation_forward recording, taken from the theme itself or, for the derived
// smooth, from awake. call_incoming keeps its own four recordings.
TEST(SoundLibrary, PlaybackAssetsBorrowInVersionTwo) {
  auto library = OrvoOsSoundLibrary::parse(v2().manifestText(), v2().wavPaths());
  const auto press = OrvoOsSoundEvents::byWireName("primary_press");
  const auto call = OrvoOsSoundEvents::byWireName("call_incoming");
  const auto switched = OrvoOsSoundEvents::byWireName("navigation_switched");
  // Keeps the list's order, so the comparisons below check the order as well as the names.
  auto paths = [](const OrvoOsSoundAssetList& list) {
    QStringList out;
    for (const auto& asset : *list) out.append(asset.path);
    return out;
  };
  EXPECT_EQ(paths(library->playbackAssetsFor(OrvoOsSoundTheme::smooth, press)),
            QStringList{"awake/navigation_forward_2.wav"});
  EXPECT_EQ(paths(library->playbackAssetsFor(OrvoOsSoundTheme::lucid, press)),
            QStringList{"lucid/navigation_forward_2.wav"});
  EXPECT_EQ(library->playbackAssetsFor(OrvoOsSoundTheme::awake, call), library->assetsFor(OrvoOsSoundTheme::awake, call));
  EXPECT_EQ(library->playbackAssetsFor(OrvoOsSoundTheme::awake, call)->size(), 4);
  // Here luminous takes one recording from each of awake, lucid and dreaming, in that order. The
  // extra parentheses are needed because the preprocessor would otherwise split the macro's
  // arguments at the commas inside the braces.
  EXPECT_EQ(paths(library->playbackAssetsFor(OrvoOsSoundTheme::luminous, switched)),
            (QStringList{"awake/navigation_forward_2.wav", "lucid/navigation_forward_2.wav",
                         "dreaming/navigation_forward_2.wav"}));
  // The mix is particular to luminous: for the same event, dreaming stays with its own list.
  EXPECT_EQ(library->playbackAssetsFor(OrvoOsSoundTheme::dreaming, switched),
            library->assetsFor(OrvoOsSoundTheme::dreaming, switched));
  // Version 1: own recordings; derived themes sound like awake.
  auto library1 = OrvoOsSoundLibrary::parse(v1().manifestText(), v1().wavPaths());
  EXPECT_EQ(library1->playbackAssetsFor(OrvoOsSoundTheme::luminous, press),
            library1->assetsFor(OrvoOsSoundTheme::awake, press));
}

// A purely textual check that needs no file to exist. It refuses an absolute path, an empty, dot
// or double-dot segment, a trailing slash, a backslash and a NUL character.
TEST(SoundLibrary, SafeRelativePath) {
  for (const char* bad : {"", "/awake/a.wav", "awake/", "awake//a.wav", "awake/../a.wav", "./a.wav", "a\\b"}) {
    EXPECT_FALSE(orvoOsSoundSafeRelativePath(QString::fromLatin1(bad))) << bad;
  }
  // Joined from pieces, because a plain C string would end at the NUL and test only awake/a.
  EXPECT_FALSE(orvoOsSoundSafeRelativePath(QStringLiteral("awake/a") + QChar(0) + QStringLiteral(".wav")));
  // Without a theme, neither a theme folder nor a .wav ending is required. With one, the first
  // segment has to be that theme, so the same path passes for awake and fails for lucid.
  EXPECT_TRUE(orvoOsSoundSafeRelativePath("manifest.json"));
  EXPECT_TRUE(orvoOsSoundSafeRelativePath("awake/a.wav", OrvoOsSoundTheme::awake));
  EXPECT_FALSE(orvoOsSoundSafeRelativePath("awake/a.wav", OrvoOsSoundTheme::lucid));
}

// Lays out one regular file and several things that only look like one: a link to a neighbour, a
// link out of the root and a folder named like a recording. Even the link that stays inside is
// refused, so being a link is enough, wherever it points.
TEST(SoundLibrary, ResolverStaysInsideItsRoot) {
  QTemporaryDir dir;
  const QString root = dir.path() + "/v1";
  QDir().mkpath(root + "/awake");
  // The temporary closes at the end of the statement and leaves an empty file behind. That is
  // enough, since the resolver is tested on what kind of entry it finds, not on its content.
  QFile(root + "/awake/a.wav").open(QIODevice::WriteOnly);
  QFile outside(dir.path() + "/outside.wav");
  outside.open(QIODevice::WriteOnly);
  QFile::link(root + "/awake/a.wav", root + "/awake/link.wav");
  QFile::link(dir.path() + "/outside.wav", root + "/awake/out.wav");
  QDir().mkpath(root + "/awake/folder.wav");

  const auto resolver = OrvoOsSoundAssetResolver::fromDirectory(root);
  // The answer is the canonical path, so the expected value is made canonical too; the temporary
  // directory may itself be reached through a link.
  EXPECT_EQ(resolver.resolve("awake/a.wav"), QFileInfo(root + "/awake/a.wav").canonicalFilePath());
  struct Row {
    const char* path;
    const char* message;
  };
  // The two messages separate two stages. A path that is wrong as text is refused as unsafe, even
  // when the file exists, as ../outside.wav does. A well-formed path that leads to no regular file
  // is reported as missing.
  for (Row row : {Row{"awake/link.wav", "OS sound asset is missing or is not a regular file"},
                  Row{"awake/out.wav", "OS sound asset is missing or is not a regular file"},
                  Row{"awake/folder.wav", "OS sound asset is missing or is not a regular file"},
                  Row{"awake/none.wav", "OS sound asset is missing or is not a regular file"},
                  Row{"../outside.wav", "Unsafe OS sound asset path"},
                  Row{"/etc/passwd", "Unsafe OS sound asset path"}}) {
    try {
      resolver.resolve(QString::fromLatin1(row.path));
      ADD_FAILURE() << row.path;
    } catch (const OrvoIoError& error) {
      EXPECT_EQ(error.message(), QString::fromLatin1(row.message)) << row.path;
      // The message must not give away where the package lies on this machine.
      EXPECT_TRUE(!error.message().contains(dir.path()));
    }
  }
  QFile::link(root, dir.path() + "/linked-root");
  // The root follows the same rule as the recordings: a link is refused although it leads to a
  // valid directory. An absent root fails when the resolver is created, not at the first
  // resolve().
  EXPECT_THROW(OrvoOsSoundAssetResolver::fromDirectory(dir.path() + "/linked-root"), OrvoIoError);
  EXPECT_THROW(OrvoOsSoundAssetResolver::fromDirectory(dir.path() + "/absent"), OrvoIoError);
}
