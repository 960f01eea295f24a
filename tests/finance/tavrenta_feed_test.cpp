// The shared list and single assets: the validation of both replies, the records' accessors, and
// the requests against the loopback functions host (no credentials, the cap, charsets, 20 s on
// the injected clock).
#include <gtest/gtest.h>

#include <QtCore/QUrlQuery>
#include <functional>
#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_network.h"
#include "tests/support/orvo_qt_printers.h"
#include "app/finance/orvo_tavrenta.h"
#include "tests/support/orvo_failure.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_fake_tavrenta_feed.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_wait.h"

namespace {

using orvo::test::FakeFirebaseBackend;
using orvo::test::TestResponse;
using orvo::test::TestServer;
using orvo::test::failureOf;
using orvo::test::tavrentaAssetJson;
using orvo::test::tavrentaEntriesJson;
using orvo::test::tavrentaEntryJson;
using orvo::test::tavrentaListJson;
using orvo::test::tavrentaPadded;
using Json = nlohmann::ordered_json;

// The sentence fromMap fails with, or "" when it parses.
QString parseFailure(const Json& reply) {
  // Only OrvoError turns into a sentence. Another kind of exception leaves the helper and fails
  // the test.
  try {
    TavrentaFeed::fromMap(reply);
  } catch (const OrvoError& error) {
    return error.message();
  }
  return {};
}

// Wraps a single fixture entry as the projected list after the change has been applied, so a case
// differs from a valid reply in just that one place.
Json oneProjected(const std::function<void(Json& entry)>& change) {
  Json entries = tavrentaEntriesJson(1);
  change(entries[0]);
  return tavrentaListJson(entries);
}

struct ParseCase {
  const char* name;
  Json reply;
  const char* failure;  // "" for a reply that parses
};

TEST(TavrentaFeedParse, OneBadEntryRejectsTheWholeReply) {
  // The fault sits at index 150 behind many good entries, so a parser that skipped bad entries or
  // stopped early would not give the expected sentence.
  Json badAmongMany = tavrentaEntriesJson(200);
  badAmongMany[150]["asset"]["study"]["historicalHits"] = 2.5;
  // This entry is used twice: it parses in the stale list, where neither status nor eligibility is
  // asked for, and fails in the projected list, which demands both.
  Json staleOther = tavrentaEntriesJson(1);
  staleOther[0]["status"] = "retired";
  staleOther[0]["asset"]["eligible"] = false;
  // The table brackets the limits from both sides: 200 entries parse and 201 do not, and 3.0 is a
  // whole count while 2.5 is not. Eligibility has to be a real boolean, so the text "true" is
  // refused.
  const ParseCase cases[] = {
      {"empty picks alone", Json{{"picks", Json::array()}}, ""},
      {"picks with an element", Json{{"picks", Json::array({1})}}, "Fibonacci rankings unavailable."},
      {"empty object", Json::object(), "Fibonacci rankings unavailable."},
      {"rankings not an object", Json{{"rankings", Json::array()}, {"picks", Json::array({1})}},
       "Fibonacci rankings unavailable."},
      {"200 entries", tavrentaListJson(tavrentaEntriesJson(200)), ""},
      {"201 entries", tavrentaListJson(tavrentaEntriesJson(201)), "Invalid research list."},
      {"a list that is an object", tavrentaListJson(Json::object()), "Invalid research list."},
      {"a bad entry among 200", tavrentaListJson(badAmongMany), "Historical evidence unavailable."},
      {"whole counts as reals", oneProjected([](Json& e) { e["asset"]["study"]["historicalHits"] = 3.0; }), ""},
      {"fractional hits", oneProjected([](Json& e) { e["asset"]["study"]["historicalHits"] = 2.5; }),
       "Historical evidence unavailable."},
      {"hits above observed", oneProjected([](Json& e) { e["asset"]["study"]["historicalHits"] = 6; }),
       "Historical evidence unavailable."},
      {"negative hits", oneProjected([](Json& e) { e["asset"]["study"]["historicalHits"] = -1; }),
       "Historical evidence unavailable."},
      {"counts missing", oneProjected([](Json& e) { e["asset"]["study"].erase("historicalObserved"); }),
       "Historical evidence unavailable."},
      {"counts as texts", oneProjected([](Json& e) { e["asset"]["study"]["historicalHits"] = "3"; }),
       "Historical evidence unavailable."},
      {"study not an object", oneProjected([](Json& e) { e["asset"]["study"] = Json::array(); }),
       "Historical evidence unavailable."},
      {"entry not an object", tavrentaListJson(Json::array({5})), "Invalid research asset."},
      {"asset not an object", oneProjected([](Json& e) { e["asset"] = "a0"; }), "Invalid research asset."},
      {"id not a text", oneProjected([](Json& e) { e["asset"]["id"] = 7; }), "Invalid asset identity."},
      {"name missing", oneProjected([](Json& e) { e["asset"].erase("name"); }), "Invalid asset identity."},
      {"projected entry not active", oneProjected([](Json& e) { e["status"] = "stale"; }),
       "Asset is not a current research candidate."},
      {"projected asset not eligible", oneProjected([](Json& e) { e["asset"]["eligible"] = "true"; }),
       "Asset is not a current research candidate."},
      {"projected gain zero", oneProjected([](Json& e) { e["asset"]["study"]["projectedGainPct"] = 0; }),
       "Projected annual basis unavailable."},
      {"stale entry of any status, not eligible", tavrentaListJson(Json::array(), Json::array(), staleOther), ""},
      {"the same entry projected", tavrentaListJson(staleOther), "Asset is not a current research candidate."},
      {"historical with nothing observed",
       [] {
         Json entries = tavrentaEntriesJson(1);
         // Zero hits of zero observed are whole and not above each other, so they pass the general
         // count checks. The rejection therefore comes from the historical list's own need for
         // something observed.
         entries[0]["asset"]["study"]["historicalHits"] = 0;
         entries[0]["asset"]["study"]["historicalObserved"] = 0;
         return tavrentaListJson(Json::array(), entries);
       }(),
       "Historical targets unavailable."},
  };
  // Success gives a null QString, which Qt compares as equal to the empty one made from "".
  for (const ParseCase& c : cases) EXPECT_EQ(parseFailure(c.reply), QString::fromUtf8(c.failure)) << c.name;
}

TEST(TavrentaFeedParse, ListsKeepOrderAndTheStaleListIsTopLevel) {
  Json reply = tavrentaListJson(tavrentaEntriesJson(3), tavrentaEntriesJson(2, QStringLiteral("h")),
                                tavrentaEntriesJson(1, QStringLiteral("s")));
  // A list missing from the rankings reads as empty and does not reject the reply.
  reply["rankings"].erase("projected");
  // A decoy: these four entries must be ignored in favour of the single one in the top-level stale
  // list.
  reply["rankings"]["stale"] = tavrentaEntriesJson(4, QStringLiteral("x"));
  // Without a key in its entry the asset reports an empty key, where its neighbour takes "k0" from
  // its own entry.
  reply["rankings"]["historical"][1].erase("key");
  const TavrentaFeed feed = TavrentaFeed::fromMap(reply);
  EXPECT_TRUE(feed.projected().isEmpty());
  ASSERT_EQ(feed.historical().size(), 2);
  EXPECT_EQ(feed.historical()[0].asset.id(), QStringLiteral("h0"));
  EXPECT_EQ(feed.historical()[0].asset.key(), QStringLiteral("k0"));
  EXPECT_EQ(feed.historical()[1].asset.key(), QString());
  // The key is written into the asset as an empty text even when the entry had none, so readers of
  // the raw field still find a string.
  EXPECT_TRUE(feed.historical()[1].asset.field("key").is_string());
  ASSERT_EQ(feed.stale().size(), 1);
  EXPECT_EQ(feed.stale()[0].asset.id(), QStringLiteral("s0"));
  // The feed keeps the reply's other fields reachable through data().
  EXPECT_EQ(feed.data()["catalogCount"], 4200);
}

TEST(TavrentaFeedParse, PicksHoldEachAssetOnceInItsFirstPlace) {
  Json projected = tavrentaEntriesJson(3);  // a0 a1 a2
  // The historical list repeats a1 and adds h0, so one asset appears in two lists.
  Json historical = Json::array({tavrentaEntriesJson(3)[1], tavrentaEntriesJson(1, QStringLiteral("h"))[0]});
  // Marks the second copy of a1 so the test can tell which of the two records survives.
  historical[0]["key"] = "from-historical";
  Json stale = tavrentaEntriesJson(1, QStringLiteral("s"));
  const TavrentaFeed feed = TavrentaFeed::fromMap(tavrentaListJson(projected, historical, stale));
  QStringList ids, keys;
  for (const TavrentaRanked& pick : feed.picks()) {
    ids << pick.asset.id();
    keys << pick.asset.key();
  }
  // The projected assets come first, then the new historical one. The repeated a1 keeps its place
  // at index 1, and the stale s0 is not a pick.
  EXPECT_EQ(ids, (QStringList{"a0", "a1", "a2", "h0"}));
  // The place comes from the first copy but the record from the last: the historical a1 replaces
  // the projected one where it stood.
  EXPECT_EQ(keys[1], QStringLiteral("from-historical"));
}

TEST(TavrentaAssetRecord, ChartKeepsValidPointsOfTheFirst366Sorted) {
  Json asset = tavrentaAssetJson(QStringLiteral("c"));
  Json chart = Json::array();
  // Times fall from 1000 to 601, so the points arrive in the reverse of the order they must end up
  // in.
  for (int i = 0; i < 400; ++i) chart.push_back(Json::array({double(1000 - i), 1.0 + i}));
  chart[0] = {{"time", 5000}, {"price", 2.0}};  // objects and pairs mix
  chart[1] = Json::array({2000, 0});            // no price
  chart[2] = {{"time", "3000"}, {"price", 4.0}};  // a text time
  chart[3] = Json::array({4000});                 // too short
  asset["chart"] = chart;
  const TavrentaAsset parsed = TavrentaAsset::fromMap(asset);
  // The cut to 366 comes before the filter. Three of those 366 are invalid, which leaves 363;
  // filtering first would have filled the gaps from later points and given 366.
  ASSERT_EQ(parsed.points().size(), 366 - 3);
  for (qsizetype i = 1; i < parsed.points().size(); ++i) {
    // Equal times are allowed to stand side by side.
    EXPECT_LE(parsed.points()[i - 1].time, parsed.points()[i].time);
  }
  // The last index inside the cut is 365, so the earliest time kept is 635; the later, smaller
  // times are never looked at.
  EXPECT_EQ(parsed.points().first().time, 1000 - 365);
  // The point written as an object was first in the input and sorts to the end by its time.
  EXPECT_EQ(parsed.points().last().time, 5000);
}

TEST(TavrentaAssetRecord, AccessorsReadTheirFieldsOrTheirDefaults) {
  // The study is a text here, which for a single record is no error: the hit summary falls back to
  // zeros.
  Json bare = {{"id", "b"}, {"name", "Bare"}, {"kind", "stock"}, {"study", "none"}};
  const TavrentaAsset stock = TavrentaAsset::fromMap(bare);
  EXPECT_EQ(stock.hitSummary(), QStringLiteral("0 / 0"));
  EXPECT_EQ(stock.currency(), QString());
  // Without a currency the amount is still shown to two decimals, with a note in place of the
  // code.
  EXPECT_EQ(tavrenta::_money(OrvoJson(12), stock.currency()), QStringLiteral("12.00 (currency unavailable)"));
  EXPECT_FALSE(stock.percent("day"));
  // This source alone is enough to make the currency USD, as the record still has no currency
  // field.
  bare["source"] = "geckoterminal";
  // One count is an integer and the other a real, and the summary writes them as they are stored:
  // "3 / 5.0".
  bare["study"] = {{"historicalHits", 3}, {"historicalObserved", 5.0}};
  bare["growth"] = {{"day", -1.5}, {"week", "up"}};
  const TavrentaAsset onchain = TavrentaAsset::fromMap(bare);
  EXPECT_EQ(onchain.currency(), QStringLiteral("USD"));
  EXPECT_EQ(onchain.hitSummary(), QStringLiteral("3 / 5.0"));
  EXPECT_EQ(onchain.percent("day"), -1.5);
  // A growth value that is not a number is absent, not zero.
  EXPECT_FALSE(onchain.percent("week"));
}

// The functions host on loopback HTTPS with the feed and a fake clock for the 20 s limit.
class TavrentaFeedRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_.serveOn(server_);
    // The feed script belongs to the backend; this pointer only borrows it and stays valid for as
    // long as the fixture does.
    feed_ = &backend_.serveTavrentaFeed();
    source_.project = FakeFirebaseBackend::config(server_);
    source_.clock = &clock_;
  }

  // Runs the list load and then the asset load against one script and gives their sentences in
  // that order, so index 0 is the list's and 1 the asset's. List, asset and shape are set anew on
  // each call, so nothing carries over between cases.
  QStringList failures(const std::function<void(TestResponse&)>& shape, const Json& list, const Json& asset) {
    feed_->list = list;
    feed_->assets.insert(QStringLiteral("k"), asset);
    feed_->shape = shape;
    return {failureOf(TavrentaFeed::load(source_)), failureOf(TavrentaFeed::loadAsset(source_, QStringLiteral("k")))};
  }

  // Declared first because the backend is built from it. Members are destroyed in reverse order,
  // so the clock also outlives the source that points to it.
  OrvoFakeClock clock_;
  TestServer server_;
  FakeFirebaseBackend backend_{clock_};
  FakeFirebaseBackend::TavrentaFeedScript* feed_ = nullptr;
  TavrentaFeedSource source_;
};

TEST_F(TavrentaFeedRequests, ListAndAssetAreCredentiallessGets) {
  feed_->list = tavrentaListJson(tavrentaEntriesJson(2));
  const TavrentaFeed feed = orvo::test::waitFor(TavrentaFeed::load(source_));
  EXPECT_EQ(feed.projected().size(), 2);
  // The key holds characters with a meaning in a query, plus "%41", which would turn into "A" if
  // it were decoded twice.
  const QString key = QStringLiteral("a&b=c+d #x/%41%");
  feed_->assets.insert(key, Json{{"asset", tavrentaAssetJson(QStringLiteral("z"))}, {"status", "stale"}});
  const TavrentaRanked ranked = orvo::test::waitFor(TavrentaFeed::loadAsset(source_, key));
  EXPECT_EQ(ranked.status, QStringLiteral("stale"));
  EXPECT_EQ(ranked.asset.id(), QStringLiteral("z"));
  // An empty key is still an asset request: it must not turn into a load of the list.
  feed_->assets.insert(QString(), Json{{"asset", tavrentaAssetJson(QStringLiteral("e"))}, {"status", "active"}});
  EXPECT_EQ(orvo::test::waitFor(TavrentaFeed::loadAsset(source_, QString())).asset.id(), QStringLiteral("e"));

  const QList<orvo::test::RecordedRequest> requests = server_.requests();
  // Three loads make three requests, with no retry or preflight between them. The check also
  // guards the indexing below.
  ASSERT_EQ(requests.size(), 3);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, QStringLiteral("/tavrentaFeed"));
    EXPECT_TRUE(request.header("Authorization").isEmpty());
    EXPECT_TRUE(request.body.isEmpty());
  }
  EXPECT_TRUE(requests[0].query.isEmpty());
  // The key is one value: no parameter or fragment added by its "&", "=" or "#".
  EXPECT_EQ(QUrlQuery(requests[1].query).queryItems().size(), 1);
  // The script saw the keys exactly as given, the empty one included. The list load leaves no
  // entry here.
  EXPECT_EQ(feed_->askedKeys, (QStringList{key, QString()}));
}

TEST_F(TavrentaFeedRequests, RepliesOutsideTheRulesFailWithTheirRequestsSentences) {
  const Json list = tavrentaListJson(tavrentaEntriesJson(1));
  const Json asset = {{"asset", tavrentaAssetJson(QStringLiteral("a"))}, {"status", "active"}};
  // Replies refused for their status or size give one sentence for each kind of request, list
  // first.
  const QStringList unavailable{QStringLiteral("Shared list unavailable."), QStringLiteral("Asset history unavailable.")};
  struct Case {
    const char* name;
    std::function<void(TestResponse&)> shape;
    QStringList expected;
  };
  const auto body = [](QByteArray bytes, QByteArray type = "application/json") {
    // The bytes and type are captured by value because the returned lambda runs after this call
    // has ended.
    return [bytes, type](TestResponse& r) {
      r.body = bytes;
      // Replaces the headers as a whole, so the content type given here is the one that decides
      // the character set.
      r.headers = {{"Content-Type", type}};
    };
  };
  const Case cases[] = {
      {"a server error", [](TestResponse& r) { r.status = 500; }, unavailable},
      {"another success status", [](TestResponse& r) { r.status = 203; }, unavailable},
      {"a redirect", [](TestResponse& r) {
         // The expected sentence is the one for a refused status, so the redirect itself ends the
         // load and its target is not followed.
         r.status = 302;
         r.headers.append(qMakePair(QByteArray("Location"), QByteArray("https://127.0.0.1:1/elsewhere")));
       }, unavailable},
      {"3,000,001 bytes", [](TestResponse& r) { r.body = tavrentaPadded(OrvoJson::object(), 3000001); }, unavailable},
      {"3,000,001 bytes without a length", [](TestResponse& r) {
         r.body = tavrentaPadded(OrvoJson::object(), 3000001);
         // With no length announced the size cannot be judged from the headers, so the cap has to
         // be applied to the bytes as they are counted.
         r.chunked = true;
         r.pieceBytes = 65536;
       }, unavailable},
      {"not JSON", body("{\"rankings\":"), {"The reply is not valid JSON.", "The reply is not valid JSON."}},
      {"an array", body("[]"), {"Invalid market list.", "Invalid asset history."}},
      {"bad UTF-8 without a set", body("{\"picks\":[],\"message\":\"\xC3\x28\"}"),
       {"The reply's text does not match its character set.", "The reply's text does not match its character set."}},
      {"bad UTF-8 declared", body("{\"picks\":[],\"m\":\"\xFF\"}", "application/json; charset=UTF-8"),
       {"The reply's text does not match its character set.", "The reply's text does not match its character set."}},
  };
  for (const Case& c : cases) EXPECT_EQ(failures(c.shape, list, asset), c.expected) << c.name;
  // The single-asset form has rules of its own.
  EXPECT_EQ(failures({}, list, Json{{"asset", tavrentaAssetJson(QStringLiteral("a"))}, {"status", "gone"}})[1],
            QStringLiteral("Invalid asset history."));
  // A lone asset that is not an object fails as an invalid history, while the same fault inside a
  // list gives "Invalid research asset."
  EXPECT_EQ(failures({}, list, Json{{"asset", "a"}, {"status", "active"}})[1], QStringLiteral("Invalid asset history."));
  // Once the asset is an object, its identity is checked with the same sentence as in the list.
  EXPECT_EQ(failures({}, list, Json{{"asset", Json{{"id", 1}}}, {"status", "active"}})[1],
            QStringLiteral("Invalid asset identity."));
}

// The same two bytes, C3 A9, give one "é" as UTF-8 and two characters as Latin-1, so the message
// shows which set was used. A lone E9 is not valid UTF-8, so the unknown set must have fallen back
// to Latin-1.
TEST_F(TavrentaFeedRequests, BodiesDecodeByTheirCharacterSetUpToTheCap) {
  struct Case {
    const char* name;
    QByteArray contentType;
    QByteArray body;
    const char* message;
  };
  const Case cases[] = {
      {"declared Latin-1", "application/json; charset=ISO-8859-1", "{\"picks\":[],\"message\":\"caf\xE9\"}", "café"},
      {"quoted set", "application/json; charset=\"utf-8\"", "{\"picks\":[],\"message\":\"caf\xC3\xA9\"}", "café"},
      {"JSON without a set is UTF-8", "application/json", "{\"picks\":[],\"message\":\"caf\xC3\xA9\"}", "café"},
      {"other types without a set are Latin-1", "text/plain", "{\"picks\":[],\"message\":\"caf\xC3\xA9\"}", "cafÃ©"},
      {"an unknown set falls back", "text/plain; charset=klingon", "{\"picks\":[],\"message\":\"\xE9\"}", "é"},
      {"declared UTF-16", "application/json; charset=utf-16le",
       QByteArray(reinterpret_cast<const char*>(u"{\"picks\":[],\"message\":\"\u00E9\"}"), 2 * 27), "é"},
  };
  for (const Case& c : cases) {
    // Capturing the case by reference holds because the table outlives the loop and each load
    // finishes within its own pass.
    feed_->shape = [&c](TestResponse& r) {
      r.body = c.body;
      r.headers = {{"Content-Type", c.contentType}};
    };
    const TavrentaFeed feed = orvo::test::waitFor(TavrentaFeed::load(source_));
    EXPECT_EQ(tavrenta::_text(feed.data()["message"]), QString::fromUtf8(c.message)) << c.name;
  }
  // Exactly 3,000,000 bytes are still accepted; one more byte fails in the test above.
  feed_->shape = [](TestResponse& r) { r.body = tavrentaPadded(Json{{"picks", Json::array()}}, 3000000); };
  EXPECT_TRUE(orvo::test::waitFor(TavrentaFeed::load(source_)).projected().isEmpty());
}

TEST_F(TavrentaFeedRequests, TwentySecondsInAllOnTheClock) {
  struct Case {
    const char* name;
    std::function<void(TestResponse&)> shape;
  };
  const Case cases[] = {
      {"no head", [](TestResponse& r) { r.stallBeforeHead = true; }},
      {"a body that stops", [](TestResponse& r) {
         r.body = tavrentaPadded(Json{{"picks", Json::array()}}, 4000);
         // Only 100 of 4000 bytes arrive. Having received a part must not extend the time allowed.
         r.stallAfterBodyBytes = 100;
       }},
  };
  for (const Case& c : cases) {
    feed_->shape = c.shape;
    // Counted before the load starts, so the wait below reacts to this case's request and not to
    // an earlier one.
    const int before = server_.requestCount();
    // The fake clock stands still until it is advanced, so the deadline can be compared exactly:
    // 20 s is 20,000,000 microseconds.
    const qint64 started = clock_.nowMicros();
    // The load is shared so that it can run while the test moves the clock, and be waited for
    // afterwards.
    const OrvoCompletion<TavrentaFeed> loading = orvoShareTask(TavrentaFeed::load(source_));
    // The clock may move only after the request has reached the server; otherwise the timeout
    // could strike before the stall being tested.
    ASSERT_TRUE(orvo::test::waitUntil([&] { return server_.requestCount() > before; })) << c.name;
    // The one deadline is the whole exchange's, 20 s after it started.
    EXPECT_EQ(clock_.nextDueMicros(), started + 20'000'000) << c.name;
    clock_.advanceSeconds(20);
    try {
      orvo::test::waitFor(loading.wait());
      ADD_FAILURE() << c.name << " did not time out";
    } catch (const OrvoNetworkError& error) {
      EXPECT_EQ(error.kind(), OrvoNetworkError::Kind::Timeout) << c.name;
    }
  }
  // Both timed-out exchanges must also be dropped on the wire. The server notices a closed
  // connection a little later, hence the wait.
  EXPECT_TRUE(orvo::test::waitUntil([&] { return server_.abandoned() == 2; }));
}

TEST_F(TavrentaFeedRequests, TransportFailuresPassUnchanged) {
  // A transport error keeps its own type and kind; it is not turned into the "Shared list
  // unavailable." sentence used for bad replies.
  backend_.networkDown = true;
  try {
    orvo::test::waitFor(TavrentaFeed::load(source_));
    ADD_FAILURE() << "a dropped connection loaded";
  } catch (const OrvoNetworkError& error) {
    EXPECT_EQ(error.kind(), OrvoNetworkError::Kind::Network);
  }
  // A name under .invalid cannot resolve, so getting Insecure and not Network shows that the
  // scheme is judged before a connection is tried.
  source_.project.functionsBaseUrl = QUrl(QStringLiteral("http://example.invalid"));
  try {
    orvo::test::waitFor(TavrentaFeed::load(source_));
    ADD_FAILURE() << "plain http loaded";
  } catch (const OrvoNetworkError& error) {
    EXPECT_EQ(error.kind(), OrvoNetworkError::Kind::Insecure);
  }
}

}  // namespace
