/*
 * Runs the news fetch and the news store against a local server, a preferences file in a temporary
 * directory and a clock the tests move by hand. A test routes the server's answer and, where
 * needed, writes a cached edition, then starts a fetch or a load and waits for its end. Both must
 * be in place before load(), which shows the saved edition first and then refreshes from the
 * server. Stores made by the fixture report into one shared list, so the order of the status texts
 * can be checked as well as the last one.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtCore/QTemporaryDir>
#include <memory>
#include <optional>

#include "app/common/orvo_error.h"
#include "app/common/orvo_preferences.h"
#include "app/media/orvo_news_reading_client.h"
#include "app/media/orvo_news_store.h"
#include "tests/media/news_test_support.h"
#include "tests/support/orvo_chat_backend_server.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_reply_watch.h"
#include "tests/support/orvo_wait.h"

namespace {

using Json = nlohmann::ordered_json;
using orvo::test::ChatBackendServer;
using orvo::test::kNewsNow;
using orvo::test::newsEdition;
using orvo::test::newsText;
using orvo::test::TestResponse;

// Stores get raw pointers to preferences and clock, so they are declared after both and would be
// destroyed before them even without TearDown.
class NewsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    preferences = std::make_unique<OrvoPreferences>(dir.filePath("preferences.json"));
    preferences->load();
  }
  void TearDown() override {
    // The stores go first because they still point at the preferences; the wait below then runs
    // while the temporary directory exists.
    stores.clear();
    orvo::test::waitFor(preferences->setInt("settled", 0));
  }

  OrvoNewsFetchOptions fetchOptions() {
    return {server.baseUrl(), OrvoNetworkOptions{server.clientSslConfiguration(), false}, &clock};
  }
  // The fixture keeps ownership, so the returned pointer and the one captured by the listener stay
  // valid until TearDown. A status without a value is recorded as "-", which keeps one list entry
  // for each notification.
  OrvoNewsStore* store() {
    OrvoNewsStoreOptions options;
    options.preferences = preferences.get();
    options.fetch = fetchOptions();
    options.clock = &clock;
    stores.push_back(std::make_unique<OrvoNewsStore>(options));
    OrvoNewsStore* made = stores.back().get();
    made->addListener([this, made] { statuses.append(made->status().value_or(QStringLiteral("-"))); });
    return made;
  }
  void serve(const Json& edition) { server.routeGet("/news/edition", TestResponse::json(200, newsText(edition))); }
  // Writes the edition text straight to the store's cache key and waits, so a store loaded
  // afterwards finds it as its saved edition.
  void cache(const Json& edition) {
    orvo::test::waitFor(preferences->setString(kOrvoNewsCacheKey, QString::fromUtf8(newsText(edition))));
  }
  // Turns both outcomes into a string, so that one table column can hold either the error message
  // or "fetched".
  QString fetchFailure(TestResponse response) {
    server.routeGet("/news/edition", std::move(response));
    try {
      orvo::test::waitFor(orvoFetchNewsEdition(fetchOptions()));
    } catch (const OrvoError& error) {
      return error.message();
    }
    return QStringLiteral("fetched");
  }

  QTemporaryDir dir;
  std::unique_ptr<OrvoPreferences> preferences;
  // Stands still unless a test advances it, so timeouts and story ages are exact to the unit
  // given.
  OrvoFakeClock clock{kNewsNow};
  ChatBackendServer server;
  std::vector<std::unique_ptr<OrvoNewsStore>> stores;
  QStringList statuses;
};

TEST_F(NewsStoreTest, FetchesThePlainEditionAndRefusesEveryOtherAnswer) {
  const QByteArray body = newsText(newsEdition(2));
  server.routeGet("/news/edition", TestResponse::json(200, body));
  EXPECT_EQ(orvo::test::waitFor(orvoFetchNewsEdition(fetchOptions())), QString::fromUtf8(body));
  const orvo::test::RecordedRequest sent = server.server().requests().last();
  EXPECT_EQ(sent.path, "/news/edition");
  EXPECT_EQ(sent.header("accept"), "application/json");
  // The edition is public: the request must carry neither kind of credential.
  EXPECT_TRUE(sent.header("authorization").isEmpty());
  EXPECT_TRUE(sent.header("x-firebase-auth").isEmpty());

  TestResponse redirect = TestResponse::text(302, {});
  redirect.headers.append({"Location", server.server().url("/elsewhere").toEncoded()});
  TestResponse overDeclared = TestResponse::json(200, "{}");
  // Two bytes arrive and then nothing more, while the declared length is one over the cap. The
  // fetch has to refuse on the declared length alone, because the fake clock does not move and no
  // timeout would end the wait.
  overDeclared.declaredLength = kOrvoNewsEditionCap + 1;
  overDeclared.stallAfterBodyBytes = 2;
  TestResponse overlong = ChatBackendServer::replyOfSize(kOrvoNewsEditionCap + 1);
  // Chunked, so no length is announced and the excess shows only by counting. With the 1 MiB cap
  // of the case names, sixteen pieces of 65536 bytes fill it exactly and one further byte passes
  // it.
  overlong.chunked = true;
  overlong.pieceBytes = 65536;
  // The cap is inclusive: a body of exactly the cap is fetched, one byte more is refused. The
  // message tells a body that ran over while being read from one whose declared length was already
  // too great.
  const struct {
    const char* name;
    TestResponse response;
    const char* message;
  } cases[] = {
      {"302", redirect, "News edition unavailable"},
      {"204", TestResponse::text(204, {}), "News edition unavailable"},
      {"500", TestResponse::json(500, "{}"), "News edition unavailable"},
      {"1 MiB + 1 undeclared", overlong, "News edition too large"},
      {"1 MiB + 1 declared", ChatBackendServer::replyOfSize(kOrvoNewsEditionCap + 1), "News edition unavailable"},
      {"declared over the cap", overDeclared, "News edition unavailable"},
      {"bad UTF-8", ChatBackendServer::invalidUtf8(), "Invalid news edition"},
      {"1 MiB", ChatBackendServer::replyOfSize(kOrvoNewsEditionCap), "fetched"},
  };
  for (const auto& c : cases) EXPECT_EQ(fetchFailure(c.response), c.message) << c.name;

  OrvoNewsFetchOptions unconfigured = fetchOptions();
  // No address, an unencrypted one and one with user details are all refused as endpoints, with a
  // message of their own.
  for (const char* base : {"", "http://127.0.0.1:9", "https://user:pw@127.0.0.1:9"}) {
    unconfigured.chatBackendUrl = QUrl(QString::fromLatin1(base));
    try {
      orvo::test::waitFor(orvoFetchNewsEdition(unconfigured));
      // Without this a fetch that returned normally would let the case pass.
      ADD_FAILURE() << base;
    } catch (const OrvoError& error) {
      EXPECT_EQ(error.message(), "Invalid news endpoint") << base;
    }
  }
}

// The fetch runs on after the store that started it, and the clock timing it may go first: the
// answer arriving then ends the fetch without touching that clock.
TEST_F(NewsStoreTest, AFetchThatOutlivesItsClockEndsAtTheAnswer) {
  auto gate = std::make_shared<orvo::test::TestGate>();
  TestResponse held = TestResponse::json(200, newsText(newsEdition(1)));
  held.heldBy = gate;
  server.routeGet("/news/edition", held);
  // The optional lets the test destroy this clock at a chosen moment while the fetch still has its
  // address.
  std::optional<OrvoFakeClock> own(std::in_place, kNewsNow);
  OrvoNewsFetchOptions options = fetchOptions();
  options.clock = &*own;
  auto fetching = orvoFetchNewsEdition(options);
  // The request must have reached the server before the clock goes, or the fetch would not yet be
  // waiting for its answer.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return server.requestCount() == 1; }));
  own.reset();
  gate->release();
  EXPECT_EQ(orvo::test::waitFor(std::move(fetching)), QString::fromUtf8(newsText(newsEdition(1))));
}

// Two limits are checked in turn: with no head the fetch fails at 10 s, and with a head but a
// stalled body it goes on until 20 s.
TEST_F(NewsStoreTest, FetchGivesUpAfterTenSecondsWithoutAnswerAndTwentyInAll) {
  for (const bool headSent : {false, true}) {
    TestResponse response = TestResponse::json(200, newsText(newsEdition(1)));
    if (headSent) {
      response.stallAfterBodyBytes = 5;
    } else {
      response.stallBeforeHead = true;
    }
    server.routeGet("/news/edition", response);
    // Both rounds use the same server, so a new request is recognised by the count rising above
    // this value.
    const int before = server.requestCount();
    bool failed = false;
    auto run = [&]() -> QCoro::Task<void> {
      try {
        auto fetched = orvoFetchNewsEdition(fetchOptions());
        co_await fetched;
      } catch (const OrvoError&) {
        failed = true;
      }
    };
    // Made before the fetch starts, so that the arrival of its head cannot be missed.
    orvo::test::ReplyWatch watch;
    auto fetching = run();
    // The head reaches the client through the network thread; the fake clock must not pass the
    // ten seconds before it arrived.
    ASSERT_TRUE(orvo::test::waitUntil([&] { return server.requestCount() > before && (!headSent || watch.headArrived()); }));
    clock.advanceMillis(9999);
    // Gives a timeout that was already due the chance to run; otherwise the check below would
    // prove nothing.
    QCoreApplication::processEvents();
    EXPECT_FALSE(failed);
    clock.advanceMillis(1);
    if (headSent) {
      // At 10000 ms the head has arrived, so the first limit no longer applies. Another 10 s
      // brings the total to the overall limit of 20 s.
      ASSERT_FALSE(orvo::test::waitUntil([&] { return failed; }, 200));
      clock.advanceSeconds(10);
    }
    ASSERT_TRUE(orvo::test::waitUntil([&] { return failed; })) << headSent;
  }
}

TEST_F(NewsStoreTest, OfflineWithoutCacheShowsThePackagedEditionThenRefreshUnavailable) {
  OrvoNewsStore* news = store();
  orvo::test::waitFor(news->load());
  // The packaged edition is announced twice with the same text before the failed refresh adds its
  // suffix.
  EXPECT_EQ(statuses, (QStringList{"Saved edition • 2000-01-01", "Saved edition • 2000-01-01",
                                   "Saved edition • 2000-01-01 • Refresh unavailable"}));
  ASSERT_TRUE(news->edition());
  EXPECT_EQ(news->edition()->editionId, "packaged-sample");
  EXPECT_TRUE(news->edition()->articles.isEmpty());
  EXPECT_FALSE(news->refreshing());
  // Showing the packaged edition must not write it to the cache.
  EXPECT_FALSE(preferences->contains(kOrvoNewsCacheKey));
}

TEST_F(NewsStoreTest, WithoutAnyEditionTheStatusSaysNewsIsUnavailable) {
  OrvoNewsStoreOptions options;
  options.preferences = preferences.get();
  options.clock = &clock;
  options.fetch = fetchOptions();
  // Replacing this step takes away the packaged edition along with the cached one, which leaves
  // the store nothing to show once the refresh fails.
  options.operations.readCache = []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
  OrvoNewsStore news(options);
  orvo::test::waitFor(news.load());
  EXPECT_EQ(news.status(), "News is unavailable. Try again when connected.");
  EXPECT_EQ(news.edition(), std::nullopt);
}

TEST_F(NewsStoreTest, ANewerEditionIsShownAndCachedAndTheSameOneIsNotStoredAgain) {
  serve(newsEdition(3, "ed-2", "2026-01-05T13:00:00Z"));
  OrvoNewsStore* news = store();
  orvo::test::waitFor(news->load());
  EXPECT_EQ(news->status(), "Edition • 2026-01-05");
  EXPECT_EQ(news->edition()->articles.size(), 3);
  const QString cached = preferences->getString(kOrvoNewsCacheKey).value_or(QString());
  EXPECT_EQ(cached, QString::fromUtf8(newsText(newsEdition(3, "ed-2", "2026-01-05T13:00:00Z"))));

  // The same generatedAt with other content: kept as it was, not stored.
  serve(newsEdition(1, "ed-3", "2026-01-05T13:00:00Z"));
  orvo::test::waitFor(news->refresh());
  EXPECT_EQ(news->status(), "Edition • 2026-01-05 • No newer edition");
  EXPECT_EQ(news->edition()->editionId, "ed-2");
  EXPECT_EQ(preferences->getString(kOrvoNewsCacheKey), cached);
}

TEST_F(NewsStoreTest, ARefusedWriteShowsTheEditionAndTheNextVisitStartsFromTheOlderCache) {
  cache(newsEdition(2, "ed-old", "2026-01-04T12:00:00Z"));
  // Installed after cache() has written, since every write from here on fails.
  preferences->setWriterForTests([](QString, QByteArray) -> QCoro::Task<void> {
    throw OrvoStateError(QStringLiteral("disk full"));
    // Never reached, but it makes the lambda a coroutine, so the error travels in the returned
    // task instead of being thrown at the call.
    co_return;
  });
  serve(newsEdition(3, "ed-new", "2026-01-05T13:00:00Z"));
  OrvoNewsStore* first = store();
  orvo::test::waitFor(first->load());
  EXPECT_EQ(statuses.first(), "Saved edition • 2026-01-04");
  EXPECT_EQ(first->status(), "Edition • 2026-01-05 • Could not save for offline reading");
  EXPECT_EQ(first->edition()->editionId, "ed-new");

  // The second store reports into the same list, so the first one's texts have to go.
  statuses.clear();
  server.routeGet("/news/edition", TestResponse::json(503, "{}"));
  OrvoNewsStore* next = store();
  orvo::test::waitFor(next->load());
  EXPECT_EQ(statuses.first(), "Saved edition • 2026-01-04");
  // The refused edition must not linger in the preferences object either, which both stores share.
  EXPECT_EQ(next->edition()->editionId, "ed-old");
  EXPECT_EQ(next->status(), "Saved edition • 2026-01-04 • Refresh unavailable");
}

TEST_F(NewsStoreTest, ConcurrentRefreshesShareOneExchangeAndDisposeSilencesTheStore) {
  cache(newsEdition(1));
  serve(newsEdition(2, "ed-2", "2026-01-05T13:00:00Z"));
  OrvoNewsStore* news = store();
  orvo::test::waitFor(news->load());
  const int before = server.requestCount();
  TestResponse slow = TestResponse::json(200, newsText(newsEdition(2, "ed-3", "2026-01-05T13:30:00Z")));
  // Keeps the first exchange open long enough for the second refresh to join it.
  slow.delayBeforeHeadMs = 300;
  server.routeGet("/news/edition", slow);
  auto one = news->refresh();
  auto two = news->refresh();
  EXPECT_TRUE(news->refreshing());
  orvo::test::waitFor(std::move(one));
  orvo::test::waitFor(std::move(two));
  EXPECT_EQ(server.requestCount(), before + 1);

  auto three = news->refresh();
  news->dispose();
  // Counted after dispose(), so a notification sent when the refresh began does not matter.
  const qsizetype heard = statuses.size();
  orvo::test::waitFor(std::move(three));
  EXPECT_EQ(statuses.size(), heard);
  orvo::test::waitFor(news->refresh());
  // The one extra request belongs to the refresh already under way; the refresh called after
  // dispose() sends none.
  EXPECT_EQ(server.requestCount(), before + 2);
}

TEST_F(NewsStoreTest, AStoryLeavesAtItsExpiryByItself) {
  Json edition = newsEdition(2, "ed-1", "2026-01-05T12:00:00Z");
  // Puts the first story ten seconds short of its limit: published 2026-01-02T14:00:10Z, it is
  // exactly 72 hours old once the clock has moved 10 s from 14:00:00Z. The second story is an hour
  // old and stays.
  edition["articles"][0]["publishedAt"] = orvoIso8601Utc(kNewsNow - kOrvoNewsVisibleMicros + 10000000).toStdString();
  cache(edition);
  OrvoNewsStore* news = store();
  orvo::test::waitFor(news->load());
  EXPECT_EQ(news->edition()->articles.size(), 2);
  const qsizetype heard = statuses.size();
  clock.advanceSeconds(10);
  EXPECT_EQ(statuses.size(), heard);
  EXPECT_EQ(news->edition()->articles.size(), 2);  // exactly 72 hours old
  // One microsecond past the limit the story goes, with a single notification and no call to
  // load() or refresh().
  clock.advance(1);
  EXPECT_EQ(statuses.size(), heard + 1);
  EXPECT_EQ(news->edition()->articles.size(), 1);
  news->dispose();
}

// The scope is the first 16 hex digits of the digest. The owner is asked for through the callback
// at the time of the call, so a changed owner gives a new scope without a new client.
TEST(NewsReadingClient, OwnerScopeIsTheDigestPrefixOfTheOwner) {
  QString owner = QStringLiteral("ada");
  OrvoNewsReadingClient client([&] { return owner; });
  // SHA-256("ada") and SHA-256("").
  EXPECT_EQ(client.ownerScope(), "fdee430d40bd57de");
  owner.clear();
  EXPECT_EQ(client.ownerScope(), "e3b0c44298fc1c14");
  client.close();
  EXPECT_EQ(client.ownerScope(), "e3b0c44298fc1c14");
}

}  // namespace
