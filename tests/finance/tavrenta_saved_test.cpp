// The Portfolio store on a temporary preference file: the key, the first save, saving again,
// identities, the 500-item and 8 MiB limits, chained writes, the authorization checks, a refused
// write, and broken records that are never overwritten; the item and summary-report rules and
// the evidence record.
#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QTemporaryDir>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_preferences.h"
#include "app/finance/orvo_tavrenta_hooks.h"
#include "app/finance/orvo_tavrenta_saved.h"
#include "tests/support/orvo_failure.h"
#include "tests/support/orvo_fake_tavrenta_feed.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_tavrenta_reports.h"
#include "tests/support/orvo_wait.h"

namespace {

using orvo::test::failureOf;
using orvo::test::tavrentaAssetJson;
using orvo::test::tavrentaFormulaReportJson;
using orvo::test::tavrentaPadded;
using orvo::test::tavrentaRecordJson;
using orvo::test::tavrentaSavedFormulaJson;
using orvo::test::tavrentaSavedItemJson;
using orvo::test::tavrentaSummaryReportJson;
// Qualified: ADL would also find QCoro::waitFor.
template <typename T>
T wait(QCoro::Task<T>&& task) {
  return orvo::test::waitFor(std::move(task));
}
using Json = nlohmann::ordered_json;

const QString kAccount = QStringLiteral("uid-1");
const TavrentaSaved::Authorized kYes = [] { return true; };

Json evidenceOf(const Json& asset, const char* status = "active") {
  return *tavrentaEvidence(asset, QString::fromLatin1(status));
}

// An item of the asset carrying one summary and one formula report.
Json itemWithReports(const Json& asset) {
  // Both reports are built on the evidence of the item's own asset and status, because reading a
  // record compares them: one report of another asset or source makes the whole record fail.
  const Json evidence = evidenceOf(asset);
  return tavrentaSavedItemJson(asset, QStringLiteral("active"), Json::array({tavrentaSummaryReportJson(evidence)}),
                               Json::array({tavrentaSavedFormulaJson(tavrentaFormulaReportJson(evidence))}));
}

// Each test gets a new fixture with an empty directory, so no record exists until a test stores or
// saves one. Archives opened within one test share the same preferences object and clock.
class TavrentaSavedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    preferences = std::make_unique<OrvoPreferences>(dir.filePath(QStringLiteral("preferences.json")));
    preferences->load();
  }

  QString key() const { return TavrentaSaved::keyFor(kAccount); }
  // Writes under the archive's key without going through TavrentaSaved, so a test can plant
  // records that the archive refuses to read.
  void store(const QString& text) { ASSERT_TRUE(wait(preferences->setString(key(), text))); }
  void store(const Json& record) { store(QString::fromStdString(orvoJsonEncode(record))); }
  std::optional<QString> storedText() const {
    // What another holder of the file would read.
    OrvoPreferences fresh(preferences->filePath());
    // A value that is merely in the memory of preferences stays invisible here; it has to have
    // reached the file.
    fresh.load();
    return fresh.getString(key());
  }
  Json stored() const {
    const std::optional<QString> text = storedText();
    // Without a record this gives a null Json, so a comparison fails as a plain mismatch and
    // nothing tries to parse missing text.
    return text ? Json::parse(text->toStdString()) : Json();
  }
  TavrentaSaved open() { return wait(TavrentaSaved::open(kAccount, preferences.get(), &clock)); }

  // Declared before preferences and so destroyed after it: the directory outlives the object that
  // uses a file in it.
  QTemporaryDir dir;
  std::unique_ptr<OrvoPreferences> preferences;
  // The time stands still until a test advances it, which lets a test work out savedAt after the
  // save has finished.
  OrvoFakeClock clock;
};

// The digest is taken with the leading space, so " uid-1" and "uid-1" get separate records. An id
// made of blanks alone is still refused, with the sign-in sentence.
TEST_F(TavrentaSavedTest, KeyIsTheDigestOfTheUntrimmedId) {
  const QString digest =
      QString::fromLatin1(QCryptographicHash::hash(QByteArrayLiteral(" uid-1"), QCryptographicHash::Sha256).toHex());
  EXPECT_EQ(TavrentaSaved::keyFor(QStringLiteral(" uid-1")), QStringLiteral("tavrenta.saved.v1.") + digest);
  EXPECT_NE(TavrentaSaved::keyFor(QStringLiteral(" uid-1")), TavrentaSaved::keyFor(kAccount));
  EXPECT_EQ(failureOf(TavrentaSaved::open(QStringLiteral("  "), preferences.get(), &clock)),
            QStringLiteral("Sign in to save assets."));
}

TEST_F(TavrentaSavedTest, FirstSaveWritesTheRecordAndSavingAgainKeepsTheFirstItem) {
  TavrentaSaved saved = open();
  EXPECT_TRUE(saved.entries().isEmpty());
  const Json asset = tavrentaAssetJson(QStringLiteral("acme"));
  wait(saved.save(asset, QStringLiteral("active"), kYes));
  const Json first = tavrentaRecordJson(Json::array({tavrentaSavedItemJson(asset, QStringLiteral("active"), Json::array(),
                                                                            Json::array(), orvoIso8601Utc(clock.nowMicros()))}));
  EXPECT_EQ(orvoJsonEncode(stored()), orvoJsonEncode(first));

  // Another snapshot, status and moment: the item stays as first saved.
  clock.advanceSeconds(3600);
  // Price, status and time all differ now, so taking over any of them into the first item would
  // change the stored text.
  Json changed = asset;
  changed["price"] = 5;
  wait(saved.save(changed, QStringLiteral("stale"), kYes));
  EXPECT_EQ(orvoJsonEncode(stored()), orvoJsonEncode(first));
  ASSERT_EQ(saved.entries().size(), 1);
  EXPECT_EQ(saved.entries()[0].status(), QStringLiteral("active"));
  EXPECT_EQ(saved.entries()[0].asset()["price"], 101.25);
}

TEST_F(TavrentaSavedTest, SavingAgainCarriesReportsOverAndFillsAMissingFormulaList) {
  const Json withReports = itemWithReports(tavrentaAssetJson(QStringLiteral("acme")));
  // A record without formulaReports can be read. The save of acme rewrites the whole record, so
  // beta, which that save does not name, gains an empty list.
  Json withoutKey = tavrentaSavedItemJson(tavrentaAssetJson(QStringLiteral("beta")));
  withoutKey.erase("formulaReports");
  store(tavrentaRecordJson(Json::array({withReports, withoutKey})));
  TavrentaSaved saved = open();
  wait(saved.save(tavrentaAssetJson(QStringLiteral("acme")), QStringLiteral("stale"), kYes));
  const Json record = stored();
  EXPECT_EQ(orvoJsonEncode(record["entries"][0]), orvoJsonEncode(withReports));
  EXPECT_EQ(record["entries"][1]["formulaReports"], Json::array());
  ASSERT_EQ(saved.entries().size(), 2);
  // entries() puts the last stored item first: acme is entry 0 in the file and entry 1 here.
  EXPECT_EQ(saved.entries()[1].reports().size(), 1);
  EXPECT_EQ(saved.entries()[1].formulaReports().size(), 1);
}

TEST_F(TavrentaSavedTest, OneIdUnderTwoSourcesIsTwoItemsAndRemovalTakesOnlyItsIdentity) {
  TavrentaSaved saved = open();
  Json exchange = tavrentaAssetJson(QStringLiteral("acme"));
  Json chain = exchange;
  chain["source"] = "coinmarketcap";
  wait(saved.save(exchange, QStringLiteral("active"), kYes));
  wait(saved.save(chain, QStringLiteral("active"), kYes));
  ASSERT_EQ(saved.entries().size(), 2);
  // The identity is the source, a NUL and the id. The separator keeps pairs such as ab with c and
  // a with bc apart, which plain joining would merge.
  EXPECT_EQ(saved.entries()[0].id(), QStringLiteral("coinmarketcap") + QChar(u'\0') + QStringLiteral("acme"));
  EXPECT_TRUE(saved.holds(tavrentaAssetId(exchange)));

  wait(saved.remove(tavrentaAssetId(exchange), kYes));
  ASSERT_EQ(saved.entries().size(), 1);
  EXPECT_EQ(stored()["entries"][0]["asset"]["source"], "coinmarketcap");
  // Nothing of that identity: the record is written unchanged and the call succeeds.
  const std::optional<QString> before = storedText();
  wait(saved.remove(tavrentaAssetId(exchange), kYes));
  EXPECT_EQ(storedText(), before);
  wait(saved.remove(tavrentaAssetId(chain), kYes));
  // Removing the last item leaves an empty record behind and not an absent key.
  EXPECT_EQ(orvoJsonEncode(stored()), R"({"schema":1,"entries":[]})");
}

TEST_F(TavrentaSavedTest, TheFiveHundredFirstItemIsRefused) {
  Json items = Json::array();
  for (int i = 0; i < 500; ++i) items.push_back(tavrentaSavedItemJson(tavrentaAssetJson(QStringLiteral("a%1").arg(i))));
  store(tavrentaRecordJson(items));
  TavrentaSaved saved = open();
  const std::optional<QString> before = storedText();
  EXPECT_EQ(failureOf(saved.save(tavrentaAssetJson(QStringLiteral("new")), QStringLiteral("active"), kYes)),
            QStringLiteral("Saved archive is full. Remove an item before saving more."));
  EXPECT_EQ(storedText(), before);
  EXPECT_EQ(saved.entries().size(), 500);
  // a7 is already held, so this save adds no item and the full archive accepts it. An empty
  // failure text means success.
  EXPECT_EQ(failureOf(saved.save(tavrentaAssetJson(QStringLiteral("a7")), QStringLiteral("active"), kYes)), QString());
}

TEST_F(TavrentaSavedTest, RecordsAreReadUpToEightMebibytes) {
  const Json record = tavrentaRecordJson(Json::array({tavrentaSavedItemJson(tavrentaAssetJson(QStringLiteral("acme")))}));
  // 8 MiB is 8 × 1,024 × 1,024 = 8,388,608 bytes; that size is still read and one byte more is
  // refused.
  EXPECT_EQ(TavrentaSaved::decode(QString::fromUtf8(tavrentaPadded(record, 8388608))).size(), 1);
  try {
    TavrentaSaved::decode(QString::fromUtf8(tavrentaPadded(record, 8388609)));
    // Without this line a decode that throws nothing would pass unnoticed.
    ADD_FAILURE() << "an oversized record was read";
  } catch (const OrvoFormatError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Saved archive exceeds its limit."));
  }
}

TEST_F(TavrentaSavedTest, TwoSavesStartedTogetherBothLand) {
  // Both archives are opened while the record is absent, so neither list knows of the other's
  // item.
  TavrentaSaved one = open();
  TavrentaSaved other = open();
  auto first = one.save(tavrentaAssetJson(QStringLiteral("acme")), QStringLiteral("active"), kYes);
  // Started before the first save is waited for. Each save has to reload the record when its turn
  // comes; writing from the list it was opened with would store beta alone and lose acme.
  auto second = other.save(tavrentaAssetJson(QStringLiteral("beta")), QStringLiteral("active"), kYes);
  wait(std::move(first));
  wait(std::move(second));
  const Json record = stored();
  ASSERT_EQ(record["entries"].size(), 2u);
  EXPECT_EQ(record["entries"][0]["asset"]["id"], "acme");
  EXPECT_EQ(record["entries"][1]["asset"]["id"], "beta");
  EXPECT_EQ(other.entries().size(), 2);
  // An open queued behind a write reads what it wrote.
  auto third = one.save(tavrentaAssetJson(QStringLiteral("gamma")), QStringLiteral("active"), kYes);
  TavrentaSaved reopened = open();
  wait(std::move(third));
  EXPECT_EQ(reopened.entries().size(), 3);
}

TEST_F(TavrentaSavedTest, EveryAuthorizationCheckStopsTheWrite) {
  TavrentaSaved saved = open();
  // Checks: at the start, before the reload, after it, before setting the record.
  for (int failing = 1; failing <= 4; ++failing) {
    SCOPED_TRACE(failing);
    int calls = 0;
    // Grants the first failing - 1 calls and refuses the next: with failing = 3, calls 1 and 2
    // return true and call 3 returns false. The counter is captured by reference, so copies of the
    // function share one count.
    const TavrentaSaved::Authorized authorized = [&calls, failing] { return ++calls < failing; };
    EXPECT_EQ(failureOf(saved.save(tavrentaAssetJson(QStringLiteral("acme")), QStringLiteral("active"), authorized)),
              QStringLiteral("The signed-in account changed. Reopen Tavrenta."));
    // Equal counts prove that the save got as far as this check and asked no more after the
    // refusal. With fewer than four checks, the last round would save successfully and fail the
    // test.
    EXPECT_EQ(calls, failing);
    EXPECT_FALSE(storedText());
    EXPECT_TRUE(saved.entries().isEmpty());
  }
}

TEST_F(TavrentaSavedTest, ARefusedWriteKeepsTheRecordAndTheList) {
  const Json asset = tavrentaAssetJson(QStringLiteral("acme"));
  store(tavrentaRecordJson(Json::array({tavrentaSavedItemJson(asset)})));
  TavrentaSaved saved = open();
  preferences->setWriterForTests([](QString, QByteArray) -> QCoro::Task<void> {
    throw OrvoStateError(QStringLiteral("disk full"));
    // Not reached, yet needed: co_return makes the lambda a coroutine, so the exception is kept in
    // the returned task and rethrown when that is awaited, as with a real write that fails later.
    co_return;
  });
  EXPECT_EQ(failureOf(saved.save(tavrentaAssetJson(QStringLiteral("beta")), QStringLiteral("active"), kYes)),
            QStringLiteral("The asset could not be saved."));
  EXPECT_EQ(saved.entries().size(), 1);
  // The store's memory was reloaded: it holds what the file holds.
  EXPECT_EQ(preferences->getString(key()), storedText());
  // A memory copy that still held the unwritten record would decode to 2 items.
  EXPECT_EQ(TavrentaSaved::decode(preferences->getString(key())).size(), 1);
}

TEST_F(TavrentaSavedTest, ABrokenRecordFailsOpenAndEveryWriteAndIsNeverOverwritten) {
  const Json asset = tavrentaAssetJson(QStringLiteral("acme"));
  const Json evidence = evidenceOf(asset);
  // Starts from an item that reads correctly and applies one change, so the expected sentence can
  // be put down to that change.
  const auto withItem = [&](const std::function<void(Json& item)>& change) {
    Json item = itemWithReports(asset);
    change(item);
    return QString::fromStdString(orvoJsonEncode(tavrentaRecordJson(Json::array({item}))));
  };
  Json tooMany = Json::array();
  for (int i = 0; i < 501; ++i) tooMany.push_back(tavrentaSavedItemJson(tavrentaAssetJson(QStringLiteral("a%1").arg(i))));
  struct Case {
    const char* name;
    QString text;
    const char* sentence;
  };
  // The sentences tell how deep the reading got: record, asset, summary report or formula report.
  // Schema 1.0 is refused although it equals 1 in value, so the number's type counts.
  const Case cases[] = {
      {"not JSON", QStringLiteral("{\"schema\":1,"), "Saved archive is invalid."},
      {"schema 2", QStringLiteral(R"({"schema":2,"entries":[]})"), "Saved archive is invalid."},
      {"schema 1.0", QStringLiteral(R"({"schema":1.0,"entries":[]})"), "Saved archive is invalid."},
      {"an entry that is no map", QStringLiteral(R"({"schema":1,"entries":[7]})"), "Saved archive is invalid."},
      {"501 entries", QString::fromStdString(orvoJsonEncode(tavrentaRecordJson(tooMany))), "Saved archive is invalid."},
      {"an unknown status", withItem([](Json& i) { i["status"] = "sold"; }), "Invalid saved asset."},
      {"an asset without a name", withItem([](Json& i) { i["asset"].erase("name"); }), "Invalid saved asset."},
      {"a savedAt that is no date", withItem([](Json& i) { i["savedAt"] = "soon"; }), "Invalid saved asset."},
      {"21 summary reports",
       withItem([&](Json& i) {
         // The item already has one report, so 20 more make 21.
         for (int n = 0; n < 20; ++n) i["reports"].push_back(tavrentaSummaryReportJson(evidence));
       }),
       "Invalid saved asset."},
      {"a report of another asset", withItem([](Json& i) { i["reports"][0]["evidence"]["assetId"] = "x"; }),
       "Invalid saved report identity."},
      {"frameworks in another order",
       withItem([](Json& i) { std::swap(i["reports"][0]["report"]["investorsTable"][0], i["reports"][0]["report"]["investorsTable"][1]); }),
       "Invalid framework perspective."},
      {"a source without a sourceUrl",
       withItem([](Json& i) {
         // The report still lists its source, which now has no address in the evidence to match.
         i["reports"][0]["evidence"]["sourceUrl"] = "";
       }),
       "Assessment sources did not match supplied evidence."},
      {"formula reports as a map", withItem([](Json& i) { i["formulaReports"] = Json::object(); }),
       "Invalid saved formula history."},
      {"a formula report that is no map", withItem([](Json& i) { i["formulaReports"][0] = 3; }),
       "Invalid saved formula assessment."},
      {"129 formulas", withItem([](Json& i) { i["formulaReports"][0]["data"]["formulas"].erase(0); }),
       "Invalid saved formula assessment."},
      {"a formula report of another source",
       withItem([](Json& i) { i["formulaReports"][0]["data"]["evidence"]["source"] = "elsewhere"; }),
       "Invalid saved formula identity."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store(c.text);
    EXPECT_EQ(failureOf(TavrentaSaved::open(kAccount, preferences.get(), &clock)), QString::fromLatin1(c.sentence));
    // An archive opened before the damage cannot write over it either.
    store(QString::fromStdString(orvoJsonEncode(tavrentaRecordJson(Json::array()))));
    // The record is valid and empty at this moment, so open succeeds; the broken text goes in
    // afterwards. Save and remove therefore have to read the record again and not rely on the list
    // they hold.
    TavrentaSaved saved = open();
    store(c.text);
    EXPECT_EQ(failureOf(saved.save(tavrentaAssetJson(QStringLiteral("new")), QStringLiteral("active"), kYes)),
              QString::fromLatin1(c.sentence));
    // Even removing the item that holds the damage is refused, because the record has to be read
    // first.
    EXPECT_EQ(failureOf(saved.remove(tavrentaAssetId(asset), kYes)), QString::fromLatin1(c.sentence));
    EXPECT_EQ(storedText(), c.text);
  }
}

// The summary report's rules, in their order, each with its own sentence.
TEST(TavrentaReport, RulesAndSentences) {
  const Json asset = tavrentaAssetJson(QStringLiteral("acme"));
  const Json evidence = evidenceOf(asset);
  Json noSourceEvidence = evidence;
  noSourceEvidence["sourceUrl"] = "";
  struct Case {
    const char* name;
    std::function<void(Json& report)> change;
    const char* sentence;  // "" when it is read
  };
  // Builds count texts of units letters each, so texts(9, 10) breaks the count limit alone and
  // texts(1, 2001) the length limit alone.
  const auto texts = [](int count, int units) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) list.push_back(std::string(units, 'w'));
    return list;
  };
  // Further keys are treated by level: one at the top is kept, while a seventh inside report is
  // refused. Strengths pass at 8 texts of 2,000 units and fail at 9 texts, however short.
  const Case cases[] = {
      {"as made", [](Json&) {}, ""},
      {"a further top-level key is kept", [](Json& r) { r["model"] = "m1"; }, ""},
      {"schema 2", [](Json& r) { r["schema"] = 2; }, "The assessment did not match this asset evidence."},
      {"another status in the evidence", [](Json& r) { r["evidence"]["status"] = "stale"; },
       "The assessment did not match this asset evidence."},
      {"a generatedAt that is no date", [](Json& r) { r["generatedAt"] = "yesterday"; },
       "The assessment did not match this asset evidence."},
      {"a seventh report key", [](Json& r) { r["report"]["extra"] = 1; }, "Incomplete assessment."},
      {"a blank summary", [](Json& r) { r["report"]["summary"] = "  "; }, "Invalid assessment text."},
      {"8 strengths of 2,000", [&](Json& r) { r["report"]["strengths"] = texts(8, 2000); }, ""},
      {"9 strengths", [&](Json& r) { r["report"]["strengths"] = texts(9, 10); }, "Invalid assessment section."},
      {"no risks", [](Json& r) { r["report"]["risks"] = Json::array(); }, "Invalid assessment section."},
      {"an unknown of 2,001", [&](Json& r) { r["report"]["unknowns"] = texts(1, 2001); }, "Invalid assessment text."},
      {"two frameworks", [](Json& r) { r["report"]["investorsTable"].erase(2); }, "Invalid framework perspectives."},
      {"frameworks in another order",
       [](Json& r) { std::swap(r["report"]["investorsTable"][1], r["report"]["investorsTable"][2]); },
       "Invalid framework perspective."},
      {"an assessment of 3,001", [](Json& r) { r["report"]["investorsTable"][0]["assessment"] = std::string(3001, 'a'); },
       "Invalid assessment text."},
      {"no questions", [](Json& r) { r["report"]["investorsTable"][0]["questions"] = Json::array(); },
       "Invalid assessment section."},
      {"no source although the evidence has one", [](Json& r) { r["sources"] = Json::array(); },
       "Assessment sources did not match supplied evidence."},
      {"a source of another address", [](Json& r) { r["sources"][0]["url"] = "https://other.example/"; },
       "Assessment sources did not match supplied evidence."},
      {"a source title that is no text", [](Json& r) { r["sources"][0]["title"] = 1; },
       "Assessment sources did not match supplied evidence."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json report = tavrentaSummaryReportJson(evidence);
    c.change(report);
    QString failure;
    try {
      TavrentaReport::fromMap(report, evidence);
    } catch (const OrvoFormatError& error) {
      failure = error.message();
    }
    // An accepted report leaves failure null, which Qt compares equal to the empty sentence.
    EXPECT_EQ(failure, QString::fromLatin1(c.sentence));
  }
  Json extra = tavrentaSummaryReportJson(evidence);
  extra["model"] = "m1";
  EXPECT_EQ(TavrentaReport::fromMap(extra, evidence).data()["model"], "m1");
  // A source while the evidence has no address.
  Json sourced = tavrentaSummaryReportJson(evidence);
  // The report carries the same evidence that is passed in, so the two agree and the leftover
  // source is what causes the refusal.
  sourced["evidence"] = noSourceEvidence;
  EXPECT_THROW(TavrentaReport::fromMap(sourced, noSourceEvidence), OrvoFormatError);
}

TEST(TavrentaEvidence, TakesTheFixedKeysInOrder) {
  Json asset = tavrentaAssetJson(QStringLiteral("acme"));
  asset["key"] = "k1";
  asset["asOf"] = "2026-01-01";
  asset["scoredAt"] = 7;  // not a text: empty
  asset["study"]["extra"] = true;
  // Three cases: the extra x is dropped, the 5 is skipped because it is no map, and 2025 without a
  // returnPct gets null.
  asset["annualReturns"] = Json::array({Json{{"year", 2024}, {"returnPct", 12.0}, {"x", 1}}, 5, Json{{"year", 2025}}});
  // The output puts model before targetPct whatever the input order, and drops other.
  asset["fibonacci"] = {{"targetPct", 45}, {"model", "two-year"}, {"other", 1}};
  asset["presentation"] = "selections-only";
  // Together with presentation this makes one limitations text: the fixed sentence first, then a
  // space and this one.
  asset["historyLimitation"] = "Short history.";
  // Compared as text to pin the key order as well as the values; 12.0 must not become 12.
  EXPECT_EQ(orvoJsonEncode(*tavrentaEvidence(asset, QStringLiteral("stale"))),
            R"({"assetKey":"k1","assetId":"acme","name":"Asset","symbol":"ACME","kind":"stock","status":"stale",)"
            R"("source":"exchange","sourceUrl":"https://quotes.example/acme","asOf":"2026-01-01","scoredAt":"",)"
            R"("study":{"projectedGainPct":12.5,"historicalHits":3,"historicalObserved":5,"unresolved":1},)"
            R"("annualReturns":[{"year":2024,"returnPct":12.0},{"year":2025,"returnPct":null}],)"
            R"("fibonacci":{"model":"two-year","targetPct":45},)"
            R"("limitations":"Selections only; prices and fundamentals are not supplied. Short history."})");
  Json bare = tavrentaAssetJson(QStringLiteral("b"));
  // A study that is no map becomes an empty map and not an error. The other fields checked below
  // come out as an empty list, null and an empty text, so their keys are present even without
  // data.
  bare["study"] = 3;
  const Json evidence = *tavrentaEvidence(bare, QStringLiteral("active"));
  EXPECT_EQ(evidence["study"], Json::object());
  EXPECT_EQ(evidence["annualReturns"], Json::array());
  EXPECT_TRUE(evidence["fibonacci"].is_null());
  EXPECT_EQ(evidence["limitations"], "");
}

}  // namespace
