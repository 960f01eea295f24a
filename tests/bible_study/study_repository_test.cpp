/*
 * Covers the path of study resources from sealed bytes to answers: the asset reader with its
 * optional cache, the repository that searches an edition and its modules, the shared load that
 * joins them, and the registration of the turn builder. Reader tests drive a fake cache and a fake
 * clock so that timing is exact. Repository tests mostly use a tiny edition and modules built in
 * memory, with small helpers that reduce results to lists of ids or keys. The load tests replace
 * process-wide sources, so they reset that state before and after each test. The last repository
 * test runs over the shipped data.
 */
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <nlohmann/json.hpp>

#include "app/bible_study/orvo_bible_study_registration.h"
#include "app/bible_study/study_repository.h"
#include "app/bible_study/trinity_study_asset_reader.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/ports/orvo_shell_registry.h"
#include "tests/support/orvo_failure.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

using nlohmann::ordered_json;

namespace {

// Reads from the Qt resources compiled into the test program. The expectation is not fatal: if the
// file can't be opened the test is marked failed and goes on with empty bytes.
QByteArray resourceBytes(const QString& assetPath) {
  QFile file(QStringLiteral(":/") + assetPath);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << assetPath.toStdString();
  return file.readAll();
}

// A public cache that answers what the test sets, when the test opens its gate.
struct FakePublicCache : TrinityPublicReadCache {
  std::optional<QString> currentGeneration = QStringLiteral("g1");
  std::optional<QByteArray> answer;
  // Already completed by default, so reads answer at once. A test that puts in a fresh completion
  // holds back reads until it calls complete().
  OrvoCompletion<void> gate = OrvoCompletion<void>::completed();
  int reads = 0;
  QList<QByteArray> populated;

  std::optional<QString> generation() const override { return currentGeneration; }
  QCoro::Task<void> prepare() override { co_return; }
  QCoro::Task<std::optional<QByteArray>> read(TrinityPublicCacheRequest) override {
    // Counted before the wait, so a test can see that a read has begun while the gate is still
    // shut.
    ++reads;
    // The copy shares its state with the gate it was taken from, so completing that gate releases
    // this read, even if the member has since been given another one.
    const OrvoCompletion<void> waitFor = gate;
    auto waiting = waitFor.wait();
    co_await waiting;
    // Taken after the wait, so the read gives the answer that is set when the gate opens.
    std::optional<QByteArray> copy = answer;  // co_return of a member would move it away
    co_return copy;
  }
  QCoro::Task<void> populate(TrinityPublicCacheRequest, QByteArray bytes) override {
    populated.append(bytes);
    co_return;
  }
};

// The reader is declared last because members are initialised in order and it is built from the
// clock and the cache. Its store function captures this rig's address and calls change at each
// read, so a test may replace change after the reader exists, but the rig must stay where it is.
struct ReaderRig {
  OrvoFakeClock clock;
  int storeReads = 0;
  std::function<QByteArray(QByteArray)> change = [](QByteArray bytes) { return bytes; };
  std::shared_ptr<FakePublicCache> cache = std::make_shared<FakePublicCache>();
  TrinityStudyAssetReader reader{clock,
                                 [this](QString path) -> QCoro::Task<QByteArray> {
                                   ++storeReads;
                                   co_return change(resourceBytes(path));
                                 },
                                 cache};
};

const QString kGreek = QStringLiteral("assets/bible/study_step-greek.json");

}  // namespace

// The catalog is a real file in the same folder and is still refused, so the scope is the list of
// four assets and not the folder. Each of the four is compared with its declared length and
// digest, and then read through the reader itself.
TEST(StudyAssetReader, ServesOnlyTheFourSealedAssets) {
  TrinityStudyAssetReader reader(OrvoClock::system(), TrinityStudyAssetReader::applicationAssets(),
                                 std::make_shared<TrinityNativePublicReadCache>());
  EXPECT_EQ(orvo::test::failureOf(reader.read(QStringLiteral("assets/bible/study_catalog.json"))),
            "Asset is outside the public SD cache scope.");
  // The generated header names exactly the delivered files.
  ASSERT_EQ(TrinityPublicStudyAsset::all().size(), 4);
  for (const TrinityPublicStudyAsset& asset : TrinityPublicStudyAsset::all()) {
    SCOPED_TRACE(asset.assetPath.toStdString());
    const QByteArray file = resourceBytes(asset.assetPath);
    EXPECT_EQ(file.size(), asset.byteLength);
    EXPECT_EQ(studySha256Hex(file), asset.sha256);
    EXPECT_EQ(orvo::test::waitFor(reader.read(asset.assetPath)), file);
  }
  EXPECT_THROW(TrinityPublicCacheRequest::forAsset(kGreek, QString()), OrvoFormatError);
}

TEST(StudyAssetReader, RefusesChangedAndOversizedBytesAndOffersNothing) {
  ReaderRig rig;
  rig.change = [](QByteArray bytes) {
    // Whatever stood at position 100, the new byte differs from it, and the length stays the same,
    // so only the digest can give the change away.
    bytes[100] = bytes[100] == 'a' ? 'b' : 'a';
    return bytes;
  };
  EXPECT_EQ(orvo::test::failureOf(rig.reader.read(kGreek)), "Bundled study resource integrity failed.");
  // 20971521 is 20 * 1024 * 1024 + 1, one byte over 20 MiB. The digest would be wrong as well, but
  // the sentence about the bound is the one reported, so size is checked first.
  rig.change = [](QByteArray) { return QByteArray(20971521, ' '); };
  EXPECT_EQ(orvo::test::failureOf(rig.reader.read(kGreek)), "Bundled study resource exceeds the read bound.");
  // Lets any population that was queued run, since it would happen after the read has ended;
  // without this the list could be empty merely because nothing had run yet.
  QCoreApplication::processEvents();
  EXPECT_TRUE(rig.cache->populated.isEmpty());
}

TEST(StudyAssetReader, TheInertCacheSendsEveryReadToTheAssets) {
  OrvoFakeClock clock;
  int storeReads = 0;
  TrinityStudyAssetReader reader(
      clock,
      [&storeReads](QString path) -> QCoro::Task<QByteArray> {
        ++storeReads;
        co_return resourceBytes(path);
      },
      std::make_shared<TrinityNativePublicReadCache>());
  EXPECT_EQ(orvo::test::waitFor(reader.read(kGreek)).size(), TrinityPublicStudyAsset::fromPath(kGreek).byteLength);
  EXPECT_FALSE(orvo::test::waitFor(reader.read(kGreek)).isEmpty());
  // Two reads of the same path reach the store twice, so the reader keeps no copy of its own
  // between calls.
  EXPECT_EQ(storeReads, 2);
}

// Each block has its own rig, so counts start at zero. The three blocks are a good answer, a wrong
// answer and a late answer; in all of them the caller gets the real bytes, and the counters tell
// where they came from.
TEST(StudyAssetReader, WorkingCacheAnswersInTimeOrIsPassedBy) {
  const QByteArray real = resourceBytes(kGreek);
  {
    ReaderRig rig;  // verified bytes in time: the assets are not touched
    rig.cache->answer = real;
    EXPECT_EQ(orvo::test::waitFor(rig.reader.read(kGreek)), real);
    EXPECT_EQ(rig.storeReads, 0);
    EXPECT_TRUE(rig.cache->populated.isEmpty());
  }
  {
    ReaderRig rig;  // bytes with another digest are dropped
    QByteArray wrong = real;
    // The length is unchanged, so the wrong bytes can be recognised only by their digest.
    wrong[10] = '!';
    rig.cache->answer = wrong;
    EXPECT_EQ(orvo::test::waitFor(rig.reader.read(kGreek)), real);
    EXPECT_EQ(rig.storeReads, 1);
    // The verified asset bytes are offered to the cache afterwards.
    ASSERT_TRUE(orvo::test::waitUntil([&] { return rig.cache->populated.size() == 1; }));
    EXPECT_EQ(rig.cache->populated[0], real);
  }
  {
    ReaderRig rig;  // a late answer is not used, and reads meanwhile skip the cache
    rig.cache->answer = real;
    rig.cache->gate = OrvoCompletion<void>();
    // The read is started but not waited for here; waiting would block, because the gate is shut
    // and the fake clock stands still.
    const OrvoCompletion<QByteArray> first = orvoShareTask(rig.reader.read(kGreek));
    ASSERT_TRUE(orvo::test::waitUntil([&] { return rig.cache->reads == 1; }));
    // The time limit lies between the two steps: at 39 ms the reader still waits for the cache,
    // and at 41 ms it has turned to the assets.
    rig.clock.advanceMillis(39);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.storeReads, 0);
    rig.clock.advanceMillis(2);
    ASSERT_TRUE(orvo::test::waitUntil([&] { return first.isDone(); }));
    EXPECT_EQ(orvo::test::waitFor(first.wait()), real);
    EXPECT_EQ(rig.storeReads, 1);
    // The slow cache read is still running, so this read goes straight to the assets: cache reads
    // stay at 1 and store reads rise to 2.
    EXPECT_EQ(orvo::test::waitFor(rig.reader.read(kGreek)), real);
    EXPECT_EQ(rig.cache->reads, 1);
    EXPECT_EQ(rig.storeReads, 2);
    // Population waits for the slow operation too: nothing is offered while it runs.
    EXPECT_TRUE(rig.cache->populated.isEmpty());
    // The late answer ends the operation; it is dropped, and later reads may use the cache again.
    rig.cache->gate.complete();
    // The held read has to finish before the next one starts, or that one would still find the
    // cache busy and pass it by.
    QCoreApplication::processEvents();
    EXPECT_EQ(orvo::test::waitFor(rig.reader.read(kGreek)), real);
    EXPECT_EQ(rig.cache->reads, 2);
    // Still 2, so the last bytes came from the cache.
    EXPECT_EQ(rig.storeReads, 2);
  }
}

namespace {

// A small edition: enough books for names and numbers.
OrxBible::Shared smallEdition() {
  // Builds a book with a single chapter. The verse numbers are given explicitly and need not start
  // at 1, as with John 3:16.
  const auto book = [](int number, const char* name, int chapter, QList<QPair<int, QString>> texts) {
    QList<OrxVerse> verses;
    for (const auto& [verse, text] : texts) verses.append({OrxReference(number, chapter, verse), text});
    QHash<int, QList<OrxVerse>> chapters;
    chapters.insert(chapter, verses);
    return OrxBook(number, QString::fromUtf8(name), {chapter}, chapters);
  };
  QList<OrxBook> books{
      book(1, "Genesis", 1, {{1, "In the beginning, God created love."}, {2, "Love, love and LOVE again."}}),
      book(11, "1 Kings", 2, {{3, "God's word and love."}}),
      book(19, "Psalm", 23, {{1, "Yahweh is my shepherd: I shall lack nothing."}}),
      book(43, "John", 3, {{16, "For God so loved the world."}}),
  };
  // The flat list is gathered from the books in the order of the list above, so it holds the same
  // verses as they do, in canonical order.
  QList<OrxVerse> all;
  for (const OrxBook& b : books) {
    for (int c : b.chapterNumbers()) all.append(*b.chapter(c));
  }
  return std::make_shared<OrxBible>(books, all);
}

// Fills the manifest field by field, without going through fromJson() or fromBytes(), so no
// digest, license or source link is needed. With builtIn set it gets an asset path, which marks it
// as a bundled module that must be kept.
StudyModule module(const QString& id, StudyModuleType type, const QString& system, QList<StudyRecord> records,
                   bool builtIn = false) {
  StudyModuleManifest manifest;
  manifest.id = id;
  manifest.title = id;
  manifest.type = type;
  manifest.referenceSystem = system;
  manifest.recordCount = records.size();
  if (builtIn) manifest.asset = QStringLiteral("assets/bible/study_%1.json").arg(id);
  return StudyModule(manifest, records);
}

// The default text gives each record some content that shares no word with the queries, so a match
// comes from the field a test has set.
StudyRecord record(const QString& id, const QString& gloss = {}, const QString& reference = {},
                   const QString& text = QStringLiteral("body")) {
  StudyRecord r;
  r.id = id;
  r.gloss = gloss;
  r.reference = reference;
  r.text = text;
  return r;
}

QStringList idsOf(const QList<StudyModule>& modules) {
  QStringList ids;
  for (const StudyModule& m : modules) ids << m.manifest().id;
  return ids;
}

QStringList idsOf(const QList<StudyRecord>& records) {
  QStringList ids;
  for (const StudyRecord& r : records) ids << r.id;
  return ids;
}

QStringList idsOf(const QList<StudyLexeme>& lexemes) {
  QStringList ids;
  for (const StudyLexeme& l : lexemes) ids << l.record.id;
  return ids;
}

QStringList keysOf(const QList<OrxVerse>& verses) {
  QStringList keys;
  for (const OrxVerse& v : verses) keys << v.reference.key();
  return keys;
}

}  // namespace

TEST(StudyRepository, ConcordanceOfWholeWords) {
  // The expected verses hold the whole word "love" in any case. John 3:16 has only "loved", which
  // is a different word here.
  auto repository = std::make_shared<StudyRepository>(smallEdition(), QList<StudyModule>{});
  // Nothing with a word in it builds nothing.
  EXPECT_EQ(orvo::test::waitFor(repository->concordance(QStringLiteral("123"))).total, 0);
  // A limit of 0 also returns before the index is made, which the build count below confirms.
  EXPECT_EQ(orvo::test::waitFor(repository->concordance(QStringLiteral("love"), 0)).total, 0);
  EXPECT_EQ(repository->indexBuilds(), 0);

  const StudyConcordance love = orvo::test::waitFor(repository->concordance(QStringLiteral("  LOVE ")));
  EXPECT_EQ(love.total, 3);  // verses, not occurrences: 1:1:2 holds it three times
  EXPECT_EQ(keysOf(love.matches), (QStringList{"1:1:1", "1:1:2", "11:2:3"}));
  // The limit cuts the list of matches.
  EXPECT_EQ(keysOf(orvo::test::waitFor(repository->concordance(QStringLiteral("love"), 2)).matches),
            (QStringList{"1:1:1", "1:1:2"}));
  // Genesis 1:1 contains both words, yet nothing is found: the query is looked up as one word, not
  // as a set of words.
  EXPECT_EQ(orvo::test::waitFor(repository->concordance(QStringLiteral("love god"))).total, 0);
  // The apostrophe belongs to the word, so "God's" is an entry of its own and the plain "God" of
  // Genesis 1:1 does not match.
  EXPECT_EQ(keysOf(orvo::test::waitFor(repository->concordance(QStringLiteral("God's"))).matches),
            QStringList{"11:2:3"});
  EXPECT_EQ(orvo::test::waitFor(repository->concordance(QStringLiteral("loved"))).total, 1);
  // The index is built on the first real lookup and serves all the later ones.
  EXPECT_EQ(repository->indexBuilds(), 1);
}

TEST(StudyRepository, SearchBoundsItsQuery) {
  auto repository = std::make_shared<StudyRepository>(smallEdition(), QList<StudyModule>{});
  EXPECT_TRUE(orvo::test::waitFor(repository->search(QStringLiteral("   "), 40)).isEmpty());
  // One character more than 500 gives an empty result rather than an error, the same as a blank
  // query.
  EXPECT_TRUE(orvo::test::waitFor(repository->search(QString(501, u'l'), 40)).isEmpty());
  // A query that reads as a reference leads to that verse; the words "John 3:16" do not occur in
  // its text.
  EXPECT_EQ(keysOf(orvo::test::waitFor(repository->search(QStringLiteral("John 3:16"), 40))), QStringList{"43:3:16"});
  EXPECT_EQ(keysOf(orvo::test::waitFor(repository->search(QStringLiteral("love"), 1))), QStringList{"1:1:1"});
}

// Six modules may be resident. Four are bundled and never dropped, which leaves two places for
// downloads, so of d1 to d6 only d5 and d6 remain.
TEST(StudyRepository, KeepsBuiltInsAndTheMostRecentDownloads) {
  QList<StudyModule> builtIn;
  for (const char* id : {"b1", "b2", "b3", "b4"}) {
    builtIn << module(QString::fromLatin1(id), StudyModuleType::lexicon, "orx", {record("x")}, true);
  }
  auto repository = std::make_shared<StudyRepository>(smallEdition(), builtIn);
  for (int i = 1; i <= 6; ++i) {
    repository->add(module(QStringLiteral("d%1").arg(i), StudyModuleType::commentary, "orx", {record("x")}));
  }
  EXPECT_EQ(idsOf(repository->modules()), (QStringList{"b1", "b2", "b3", "b4", "d5", "d6"}));
  // More than a check: selecting d5 makes it the more recently used of the two downloads. That is
  // why d6, and not d5, gives way when d7 arrives.
  EXPECT_TRUE(repository->selectModule(QStringLiteral("d5")).has_value());
  EXPECT_FALSE(repository->selectModule(QStringLiteral("d1")).has_value());
  repository->add(module(QStringLiteral("d7"), StudyModuleType::commentary, "orx", {record("x")}));
  EXPECT_EQ(idsOf(repository->modules()), (QStringList{"b1", "b2", "b3", "b4", "d5", "d7"}));
  // A known id is replaced in its place.
  repository->add(module(QStringLiteral("d5"), StudyModuleType::commentary, "orx", {record("new")}));
  EXPECT_EQ(idsOf(repository->modules()), (QStringList{"b1", "b2", "b3", "b4", "d5", "d7"}));
  EXPECT_EQ(repository->selectModule(QStringLiteral("d5"))->records()[0].id, "new");

  builtIn << module("b5", StudyModuleType::lexicon, "orx", {record("x")}, true)
          << module("b6", StudyModuleType::lexicon, "orx", {record("x")}, true);
  // Six bundled modules fill the limit exactly and are allowed. A seventh could be held only by
  // dropping a bundled one, so the constructor throws.
  EXPECT_NO_THROW(StudyRepository(smallEdition(), builtIn));
  builtIn << module("b7", StudyModuleType::lexicon, "orx", {record("x")}, true);
  try {
    StudyRepository(smallEdition(), builtIn);
    FAIL() << "seven pinned modules accepted";
  } catch (const OrvoArgumentError& error) {
    EXPECT_EQ(error.message(), "Resident resource limit must retain bundled resources.");
  }
}

// A query made of a letter and digits is treated as a number and padded to four digits: "g25"
// becomes G0025. It also finds entries with a suffix, "#2" or a letter, but not G0250, whose
// digits differ, nor H0025 with its other letter. Five digits are left as they are.
TEST(StudyRepository, LexiconByNumberOrWord) {
  StudyRecord cherish = record("G0025", "to love, cherish");
  StudyRecord lovely = record("G4375", "lovely");
  StudyRecord greek = record("G5000");
  greek.original = QStringLiteral("ἀγάπη");
  greek.transliteration = QStringLiteral("Agápē");
  const QList<StudyRecord> records{cherish, record("G0025#2"), record("G0025G"), record("G0250"),
                                   record("H0025"), lovely, greek, record("G12345")};
  auto repository = std::make_shared<StudyRepository>(
      smallEdition(), QList<StudyModule>{module("greek", StudyModuleType::lexicon, "orx", records),
                                         module("topics", StudyModuleType::concordance, "orx", records)});
  const QStringList g25{"G0025", "G0025#2", "G0025G"};
  EXPECT_EQ(idsOf(repository->lexicon(QStringLiteral("g25"), "greek")), g25);
  EXPECT_EQ(idsOf(repository->lexicon(QStringLiteral(" G0025 "), "greek")), g25);
  EXPECT_EQ(idsOf(repository->lexicon(QStringLiteral("g25"), "greek", 2)), (QStringList{"G0025", "G0025#2"}));
  EXPECT_EQ(idsOf(repository->lexicon(QStringLiteral("h25"), "greek")), QStringList{"H0025"});
  EXPECT_EQ(idsOf(repository->lexicon(QStringLiteral("g12345"), "greek")), QStringList{"G12345"});
  // "love" is matched as a whole word of the gloss "to love, cherish", so "lovely" is not found.
  EXPECT_EQ(idsOf(repository->lexicon(QStringLiteral("love"), "greek")), QStringList{"G0025"});
  // The capitals with their accents match the transliteration "Agápē", so case is ignored beyond
  // ASCII too.
  EXPECT_EQ(idsOf(repository->lexicon(QStringLiteral("AGÁPĒ"), "greek")), QStringList{"G5000"});
  EXPECT_TRUE(repository->lexicon(QStringLiteral("g25"), "topics").isEmpty());
  EXPECT_TRUE(repository->lexicon(QStringLiteral("g25"), "absent").isEmpty());
  EXPECT_TRUE(repository->lexicon(QStringLiteral("g25"), "greek", 0).isEmpty());
}

TEST(StudyRepository, EntriesFollowTheModulesNumbering) {
  QList<StudyRecord> psalm;
  // One more than the 30 that a lookup returns, so the limit shows in the size below.
  for (int i = 0; i < 31; ++i) psalm << record(QStringLiteral("c%1").arg(i), {}, QStringLiteral("19:23:1"));
  psalm << record("john", {}, "43:3:16");
  auto repository = std::make_shared<StudyRepository>(smallEdition(), QList<StudyModule>{});
  const StudyModule orx = module("gill", StudyModuleType::commentary, "orx", psalm);
  const StudyModule standard = module("std", StudyModuleType::commentary, "standard", psalm);
  const std::optional<OrxReference> psalm23(OrxReference(19, 23, 1));
  const std::optional<OrxReference> john316(OrxReference(43, 3, 16));

  EXPECT_EQ(repository->resourceEntries(orx, {}, psalm23).size(), 30);
  EXPECT_EQ(idsOf(repository->resourceEntries(orx, QStringLiteral("John 3:16"), std::nullopt)), QStringList{"john"});
  // A module with "standard" numbering does not follow the open passage unless that passage is
  // known to agree with it. Psalm 23:1 is not, so nothing is returned although 31 records carry
  // that very key; John 3:16 is.
  EXPECT_TRUE(repository->resourceEntries(standard, {}, psalm23).isEmpty());
  EXPECT_EQ(idsOf(repository->resourceEntries(standard, {}, john316)), QStringList{"john"});
  // A typed reference takes precedence over the open passage and is read in the module's own
  // numbering, so the Psalm records appear here in spite of john316.
  EXPECT_EQ(repository->resourceEntries(standard, QStringLiteral("Psalm 23:1"), john316).size(), 30);

  // A lexical search: exact matches first, then records sharing a word.
  QList<StudyRecord> topics{record("faith", "Faith", {}, "Belief and trust."), record("trust", "Trust", {}, "See faith."),
                            record("hope", "Hope", {}, "Expectation.")};
  // The alias equals the query once blanks and case are ignored, so "hope" is an exact match and
  // comes before "trust", which only mentions faith in its text.
  topics[2].aliases = QStringList{" FAITH "};
  const StudyModule nave = module("nave", StudyModuleType::concordance, "standard", topics);
  EXPECT_EQ(idsOf(repository->resourceEntries(nave, QStringLiteral(" Faith "), std::nullopt)),
            (QStringList{"faith", "hope", "trust"}));
  // A query without a single word finds nothing, rather than everything.
  EXPECT_TRUE(repository->resourceEntries(nave, QStringLiteral("!!"), std::nullopt).isEmpty());
}

// The first table turns typed text into a canonical key. Book 67 and chapter 0 are refused,
// leading zeros are dropped, and a chapter without a verse is not enough. John 99:99 is accepted:
// the form is checked, not whether the edition has such a verse.
TEST(StudyRepository, ExplicitReferencesAndNotices) {
  auto repository = std::make_shared<StudyRepository>(smallEdition(), QList<StudyModule>{});
  const struct {
    const char* query;
    std::optional<QString> expected;
  } references[] = {
      {"67:1:1", std::nullopt},       {"19:023:01", QStringLiteral("19:23:1")}, {"1:0:1", std::nullopt},
      {"Psalm 23:1", "19:23:1"},      {"Psalms 23:1", "19:23:1"},                {"Psalm 23", std::nullopt},
      {"First  Kings 2:3", "11:2:3"}, {"Zzz 1:1", std::nullopt},                 {"John 99:99", "43:99:99"},
  };
  for (const auto& c : references) {
    EXPECT_EQ(repository->explicitSourceReference(QString::fromUtf8(c.query)), c.expected) << c.query;
  }

  const StudyModule haydock = module("h", StudyModuleType::commentary, "haydock", {});
  const StudyModule standard = module("s", StudyModuleType::commentary, "standard", {});
  const StudyModule other = module("o", StudyModuleType::translation, "vulgate", {});
  const StudyModule otherLexicon = module("l", StudyModuleType::lexicon, "vulgate", {});
  const StudyModule orx = module("x", StudyModuleType::commentary, "orx", {});
  const std::optional<OrxReference> john316(OrxReference(43, 3, 16));
  const std::optional<OrxReference> genesis(OrxReference(1, 1, 1));
  const struct {
    // A reference to one of the modules above, which therefore have to outlive the table.
    const StudyModule& module;
    const char* query;
    std::optional<OrxReference> passage;
    std::optional<QString> notice;
  } notices[] = {
      {haydock, "", genesis,
       QStringLiteral("Haydock uses Douay\u2013Rheims source numbering, including different Psalm numbers. Enter an "
                      "explicit source reference; no automatic ORX alignment is asserted.")},
      {haydock, "Psalm 22:1", genesis,
       QStringLiteral("Source numbering: 19:22:1 (Haydock / Douay\u2013Rheims). Chapter and verse numbering, "
                      "especially Psalms, may differ from ORX.")},
      {standard, "1:2:3", std::nullopt,
       "Source numbering: 1:2:3 (standard). Chapter and verse numbering may differ from ORX."},
      {standard, "", john316, "Source numbering: John 3:16 (standard). This ORX passage anchor has been reviewed."},
      {standard, "", std::nullopt, "Source numbering: standard. Chapter and verse numbering may differ from ORX."},
      {standard, "", genesis,
       "Source numbering is not aligned to this ORX passage. Enter an explicit source reference to browse this "
       "resource."},
      {other, "", genesis, "Source numbering is not aligned to ORX: vulgate."},
      {otherLexicon, "", genesis, std::nullopt},
      {orx, "", genesis, std::nullopt},
  };
  // The notice depends on three things: the module's numbering, a typed reference, and the open
  // passage. A typed reference is shown back in the module's numbering even when a passage is
  // open. A module in orx numbering needs no notice, and neither does a lexicon, although its
  // numbering is the same foreign one as that of the translation above it.
  for (const auto& c : notices) {
    EXPECT_EQ(repository->resourceReferenceNotice(c.module, QString::fromUtf8(c.query), c.passage), c.notice)
        << c.module.manifest().referenceSystem.toStdString() << " " << c.query;
  }
}

// Joined together, the segments give back the original text. The second case begins with a
// quotation mark, so a caller can't assume that the first segment is a word. Apostrophes and
// hyphens inside a word do not split it, and no empty segment is added at either end.
TEST(StudyRepository, SegmentsAlternateWordsAndTheRest) {
  EXPECT_EQ(StudyRepository::segments(QStringLiteral("In the beginning, God")),
            (QStringList{"In", " ", "the", " ", "beginning", ", ", "God"}));
  EXPECT_EQ(StudyRepository::segments(QStringLiteral("\u201cGod\u2019s sin-offering!\u201d")),
            (QStringList{"\u201c", "God\u2019s", " ", "sin-offering", "!\u201d"}));
  EXPECT_TRUE(StudyRepository::segments({}).isEmpty());
}

namespace {

// StudyRepository keeps its loaded result and its sources in static state, shared by all tests of
// the process. The rig counts catalog reads and lets a test set the catalog's bytes, while the
// assets themselves are the real ones.
struct LoadRig : ::testing::Test {
  OrvoFakeClock clock;
  int catalogReads = 0;
  QByteArray catalog;
  TrinityStudyAssetReader reader{clock, TrinityStudyAssetReader::applicationAssets(),
                                 std::make_shared<TrinityNativePublicReadCache>()};
  void SetUp() override {
    // Drops a repository that an earlier test may have loaded; otherwise load() could return it
    // without reading this catalog.
    StudyRepository::resetForTests();
    StudyRepository::setLoadSourcesForTests(
        [this] {
          ++catalogReads;
          return catalog;
        },
        &reader);
  }
  void TearDown() override {
    // The sources hold pointers to this rig and its reader, so they must be cleared before the rig
    // is destroyed.
    StudyRepository::setLoadSourcesForTests({}, nullptr);
    StudyRepository::resetForTests();
  }
  // The built-in catalog with only the Greek lexicon (fast to load).
  static QByteArray greekOnly() {
    ordered_json shipped = orvoJsonParse(resourceBytes("assets/bible/study_catalog.json"), "bad");
    ordered_json modules = ordered_json::array();
    for (const ordered_json& m : shipped["modules"]) {
      if (m["id"] == "step-greek") modules.push_back(m);
    }
    shipped["modules"] = modules;
    return orvoJsonEncodeBytes(shipped);
  }
};

}  // namespace

TEST_F(LoadRig, CallersShareOneLoadAndAFailureIsRetried) {
  catalog = R"({"schema":"quorrel.navigator.catalog.v2","modules":[]})";
  const OrvoCompletion<StudyRepository::Shared> first = orvoShareTask(StudyRepository::load());
  // Started before the first load has been waited for, so both callers join the same attempt: they
  // get the same failure from one catalog read.
  const OrvoCompletion<StudyRepository::Shared> second = orvoShareTask(StudyRepository::load());
  EXPECT_EQ(orvo::test::failureOf(first.wait()), "Didedevad library catalog is invalid.");
  EXPECT_EQ(orvo::test::failureOf(second.wait()), "Didedevad library catalog is invalid.");
  EXPECT_EQ(catalogReads, 1);

  catalog = greekOnly();
  // The failure was not kept, so this call reads the catalog again and succeeds. From then on the
  // same shared object is returned, and the count stays at 2.
  const OrvoCompletion<StudyRepository::Shared> third = orvoShareTask(StudyRepository::load());
  const StudyRepository::Shared loaded = orvo::test::waitFor(third.wait());
  EXPECT_EQ(orvo::test::waitFor(StudyRepository::load()), loaded);
  EXPECT_EQ(catalogReads, 2);
  EXPECT_EQ(idsOf(loaded->modules()), QStringList{"step-greek"});
}

// No reset is needed between the cases, because a failed load leaves nothing behind and the next
// call starts afresh with the new catalog.
TEST_F(LoadRig, CatalogFaults) {
  const struct {
    const char* name;
    QByteArray catalog;
    const char* expected;
  } cases[] = {
      {"not JSON", "{", "Didedevad library catalog is invalid."},
      {"modules not a list", R"({"schema":"quorrel.navigator.catalog.v1","modules":{}})",
       "Didedevad library catalog is invalid."},
      {"entry not an object", R"({"schema":"quorrel.navigator.catalog.v1","modules":[1]})",
       "Didedevad library catalog is invalid."},
      {"manifest sentence kept", R"({"schema":"quorrel.navigator.catalog.v1","modules":[{"id":"x"}]})",
       "Invalid resource title."},
  };
  for (const auto& c : cases) {
    catalog = c.catalog;
    EXPECT_EQ(orvo::test::failureOf(StudyRepository::load()), QString::fromUtf8(c.expected)) << c.name;
  }
  // A manifest whose asset is not one of the four fails with the reader's sentence.
  ordered_json changed = orvoJsonParse(greekOnly(), "bad");
  // Only the path changes, so the manifest is still valid by its own rules and the refusal comes
  // from the reader.
  changed["modules"][0]["asset"] = "assets/bible/study_other.json";
  catalog = orvoJsonEncodeBytes(changed);
  EXPECT_EQ(orvo::test::failureOf(StudyRepository::load()), "Asset is outside the public SD cache scope.");
  // A manifest may lack an asset, but a catalog entry may not, since load() would have no file to
  // read. The fault is therefore reported as one of the catalog.
  changed["modules"][0].erase("asset");
  catalog = orvoJsonEncodeBytes(changed);
  EXPECT_EQ(orvo::test::failureOf(StudyRepository::load()), "Didedevad library catalog is invalid.");
}

// The built-in catalog over the shipped edition, answering real lookups.
TEST(StudyRepositoryBuiltIn, LoadsTheShippedModulesAndAnswers) {
  // Uses the default sources, so a repository left from an earlier test has to be dropped for the
  // shipped catalog to be read.
  StudyRepository::resetForTests();
  const StudyRepository::Shared repository = orvo::test::waitFor(StudyRepository::load());
  EXPECT_EQ(idsOf(repository->modules()),
            (QStringList{"strong-hebrew", "step-greek", "concordance-nave", "concordance-torrey"}));
  const QList<StudyLexeme> agapao = repository->lexicon(QStringLiteral("g25"), QStringLiteral("step-greek"));
  ASSERT_EQ(agapao.size(), 1);
  EXPECT_EQ(agapao[0].record.original, "ἀγαπάω");
  EXPECT_TRUE(idsOf(repository->lexicon(QStringLiteral("love"), QStringLiteral("step-greek"))).contains("G0025"));
  EXPECT_EQ(idsOf(repository->lexicon(QStringLiteral("H7225"), QStringLiteral("strong-hebrew"))), QStringList{"H7225"});

  const StudyModule nave = *repository->selectModule(QStringLiteral("concordance-nave"));
  const QList<StudyRecord> love = repository->resourceEntries(nave, QStringLiteral("Love"), std::nullopt);
  ASSERT_FALSE(love.isEmpty());
  EXPECT_EQ(love[0].id, "love");
  const StudyModule topics = *repository->selectModule(QStringLiteral("concordance-torrey"));
  // value(0) gives an empty string when nothing was found, so the test then fails on the
  // comparison instead of reading past the end of the list.
  EXPECT_EQ(idsOf(repository->resourceEntries(topics, QStringLiteral("shepherd"), std::nullopt)).value(0),
            "topic-shepherd");

  const StudyConcordance shepherd = orvo::test::waitFor(repository->concordance(QStringLiteral("Shepherd")));
  EXPECT_GT(shepherd.total, 40);
  // Without an explicit limit at most 40 verses are returned, while total goes on counting beyond
  // them.
  EXPECT_EQ(shepherd.matches.size(), 40);
  for (const OrxVerse& verse : shepherd.matches) EXPECT_TRUE(verse.text.toLower().contains("shepherd"));
  EXPECT_EQ(repository->bible()->label(shepherd.matches[0].reference), "Genesis 46:34");
}

// Checks the wiring and not the builder's rules, which have their own tests. The builder is
// asserted to be set before it is called, and the text must end with the JSON frame, with nothing
// after it.
TEST(StudyRegistration, FillsTheLivingChatTurnBuilder) {
  OrvoShellRegistry registry;
  orvoRegisterBibleStudy(registry);
  ASSERT_TRUE(registry.livingChat.navigatorLivingTurn);
  EXPECT_TRUE(registry.livingChat.navigatorLivingTurn(QStringLiteral("Why?"), ordered_json{{"default", {"mine"}}})
                  .endsWith(R"({"question":"Why?","ul_voice_examples":["mine"]})"));
}
