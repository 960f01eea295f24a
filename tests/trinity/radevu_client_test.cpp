// Vovevi's records and its discovery exchange against the loopback research backend: canonical
// addresses, site bounds and survey sites, the request the backend receives, and every status,
// size, shape and time rule of the reply.
#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QString>
#include <memory>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/trinity/radevu_client.h"
#include "app/trinity/radevu_site.h"
#include "tests/support/orvo_chat_backend_server.h"
#include "tests/support/orvo_wait.h"

namespace radevu_client_test {
namespace {

using Json = nlohmann::ordered_json;
using orvo::test::ChatBackendServer;
using orvo::test::ChatRequest;
using orvo::test::TestResponse;
using orvo::test::waitUntil;

const QString kPath = QStringLiteral("/api/v1/trinity/radevu");
// The tests compare these sentences whole, so a change of wording in the client has to be made
// here too.
const QString kPublic = QStringLiteral("Vovevi requires a public HTTPS website.");
const QString kInvalidReply = QStringLiteral("Invalid Vovevi discovery response.");
const QString kEnded = QStringLiteral("Vovevi account changed or session ended.");
const QString kCapacity =
    QStringLiteral("The full Vovevi history is too large for this request. Your saved history is retained.");

// The sentence of the OrvoError the task ends with, or "" when it succeeds.
template <typename T>
QString sentenceOf(QCoro::Task<T>&& task) {
  // The result is dropped because only success or the sentence matters here. An exception of any
  // other type is not caught and fails the test.
  try {
    orvo::test::waitFor(std::move(task));
  } catch (const OrvoError& error) {
    return error.message();
  }
  return {};
}

// Returns the address or the refusal in one string, so accepted and refused spellings can share
// one table with a single expected column.
QString canonicalOrFailure(const QString& url) {
  try {
    return radevuCanonicalUrl(url);
  } catch (const OrvoError& error) {
    return error.message();
  }
}

TEST(RadevuCanonicalUrl, MakesOneAddressOfTrackedReorderedAndSlashedSpellings) {
  // In the first row the host is lower-cased, utm_source and fbclid are dropped whatever their
  // value, the remaining pairs are sorted and the slash after b goes. A lone root slash stays, and
  // a query left empty loses its question mark. Pairs with the same key are sorted by value, so
  // b=2&b=1&a becomes a&b=1&b=2, where the key without a value gets no equals sign. Existing
  // escapes and plus signs are kept, but a bare asterisk is escaped as %2A.
  const std::pair<const char*, const char*> rows[] = {
      {"https://Example.COM/a/b/?utm_source=x&b=2&a=1&fbclid=y", "https://example.com/a/b?a=1&b=2"},
      {"https://example.com/a/b?a=1&b=2", "https://example.com/a/b?a=1&b=2"},
      {"https://example.com:443/a/b///?b=2&UTM_Medium=m&a=1#top", "https://example.com/a/b?a=1&b=2"},
      {"https://example.com", "https://example.com/"},
      {"https://example.com/?gclid=1&dclid=2&msclkid=3&MC_CID=4&mc_eid=5", "https://example.com/"},
      {"https://example.com/?b=2&b=1&a", "https://example.com/?a&b=1&b=2"},
      {"https://example.com/s?q=caf%C3%A9+au+lait&x=a%2Fb~", "https://example.com/s?q=caf%C3%A9+au+lait&x=a%2Fb~"},
      {"https://example.com/s?q=a*b", "https://example.com/s?q=a%2Ab"},
      {"https://example.com/?utm_=1", "https://example.com/"},
      {"https://example.com./", "Vovevi requires a public HTTPS website."},
      {"http://example.com/", "Vovevi requires a public HTTPS website."},
      {"https://192.168.1.10/", "Vovevi requires a public HTTPS website."},
      {"https://printer.local/", "Vovevi requires a public HTTPS website."},
      {"https://user@example.com/", "Vovevi requires a public HTTPS website."},
      {"https://example.com:8443/", "Vovevi requires a public HTTPS website."},
      {"example.com/page", "Vovevi requires a public HTTPS website."},
  };
  for (const auto& [url, expected] : rows) {
    EXPECT_EQ(canonicalOrFailure(QString::fromUtf8(url)), QString::fromUtf8(expected)) << url;
  }
  // The start of the address is 20 characters long, so 4,076 letters make exactly 4,096, the
  // longest address accepted. One letter more is refused with the same sentence as an address that
  // is not public.
  const QString longest = QStringLiteral("https://example.com/") + QString(4096 - 20, QLatin1Char('a'));
  EXPECT_EQ(canonicalOrFailure(longest), longest);
  EXPECT_EQ(canonicalOrFailure(longest + QLatin1Char('a')), kPublic);

  const RadevuSite tracked(QStringLiteral("https://EXAMPLE.com/a/?utm_campaign=z&b=2&a=1"), QStringLiteral("T"),
                           QStringLiteral("W"));
  const RadevuSite plain(QStringLiteral("https://example.com/a?a=1&b=2"), QStringLiteral("T"), QStringLiteral("W"));
  // The hash is taken from the canonical form, so two spellings of one page count as the same site
  // even though each record keeps its own text.
  EXPECT_EQ(tracked.urlHash(), plain.urlHash());
  EXPECT_EQ(plain.urlHash(), QString::fromLatin1(QCryptographicHash::hash("https://example.com/a?a=1&b=2",
                                                                           QCryptographicHash::Sha256)
                                                      .toHex()));
  EXPECT_EQ(tracked.url(), QStringLiteral("https://EXAMPLE.com/a/?utm_campaign=z&b=2&a=1"));  // kept as given
}

TEST(RadevuSiteRecord, BoundsItsTextsAndTellsSurveySitesApart) {
  // An empty failure means the record must be accepted. The useful flag is compared only for
  // accepted rows; in the refused ones it is never read.
  struct Row {
    QString url;
    QString title;
    QString why;
    QString failure;
    bool useful;
  };
  const QString site = QStringLiteral("https://example.org/");
  // The title may have 1 to 512 characters and the reason 1 to 1,200, with both upper limits tried
  // on each side. The survey rows show that the host, the title or the reason can each mark a
  // site, in any letter case. The word survey alone is not enough: a design course about writing a
  // survey stays useful.
  const Row rows[] = {
      {site, QString(512, QLatin1Char('t')), QString(1200, QLatin1Char('w')), {}, true},
      {site, QString(), QStringLiteral("w"), QStringLiteral("Invalid Vovevi website."), true},
      {site, QString(513, QLatin1Char('t')), QStringLiteral("w"), QStringLiteral("Invalid Vovevi website."), true},
      {site, QStringLiteral("t"), QString(), QStringLiteral("Invalid Vovevi website."), true},
      {site, QStringLiteral("t"), QString(1201, QLatin1Char('w')), QStringLiteral("Invalid Vovevi website."), true},
      {QStringLiteral("https://www.surveyplanet.example/"), QStringLiteral("Forms"), QStringLiteral("Build forms"), {}, false},
      {site, QStringLiteral("Earn cash"), QStringLiteral("Take Surveys at home"), {}, false},
      {site, QStringLiteral("Paid Survey hub"), QStringLiteral("Money"), {}, false},
      {site, QStringLiteral("Earn points"), QStringLiteral("by answering surveys"), {}, false},
      {site, QStringLiteral("Best survey sites"), QStringLiteral("List"), {}, false},
      {site, QStringLiteral("Survey design course"), QStringLiteral("How to write a survey"), {}, true},
      {site, QStringLiteral("Survey design course"), QStringLiteral("Learn to write surveys"), {}, false},  // "earn.*"
  };
  for (const Row& row : rows) {
    SCOPED_TRACE((row.title.left(40) + QLatin1Char('/') + row.why.left(40)).toStdString());
    try {
      const RadevuSite made(row.url, row.title, row.why);
      // This catches a row that should have been refused but was not, since the constructor is
      // expected to throw before this point.
      EXPECT_TRUE(row.failure.isEmpty());
      EXPECT_EQ(made.usefulDestination(), row.useful);
    } catch (const OrvoError& error) {
      EXPECT_EQ(error.message(), row.failure);
    }
  }
}

TEST(RadevuEntryRecord, ReadsAndWritesItsStoredRow) {
  // The two times differ in precision on purpose: one has three decimals and the other needs six
  // for its 6 microseconds. Both must come back as they were written, as must the null disposedAt.
  const Json row = Json::parse(
      R"({"url":"https://example.org/x","title":"T","why":"W","discoveredAt":"2026-01-01T00:00:00.000Z","openedAt":"2026-01-02T03:04:05.000006Z","disposedAt":null,"bookmarked":true})");
  const RadevuEntry entry = RadevuEntry::fromJson(row);
  // This entry has been opened and bookmarked, so it no longer counts as fresh.
  EXPECT_FALSE(entry.isFresh());
  // The JSON type keeps the order of its members, so comparing the dumps checks the order as well
  // as the values.
  EXPECT_EQ(entry.toJson().dump(), row.dump());

  // Each row spoils one member of an otherwise valid entry. A wrong type or an unreadable time is
  // reported as bad history, but in the last row the types are right and the address is not HTTPS,
  // so the site's own sentence comes through unchanged.
  const std::pair<const char*, const char*> bad[] = {
      {R"({"url":"https://example.org/","title":"T","why":"W","discoveredAt":"2026-01-01T00:00:00Z","bookmarked":"yes"})",
       "Invalid Vovevi history."},
      {R"({"url":"https://example.org/","title":"T","why":"W","discoveredAt":5,"bookmarked":false})", "Invalid Vovevi history."},
      {R"({"url":"https://example.org/","title":"T","why":"W","discoveredAt":"yesterday","bookmarked":false})",
       "Invalid Vovevi history."},
      {R"({"url":"https://example.org/","title":"T","why":"W","discoveredAt":"2026-01-01T00:00:00Z","openedAt":1,"bookmarked":false})",
       "Invalid Vovevi history."},
      {R"({"url":7,"title":"T","why":"W","discoveredAt":"2026-01-01T00:00:00Z","bookmarked":false})", "Invalid Vovevi history."},
      {R"({"url":"http://example.org/","title":"T","why":"W","discoveredAt":"2026-01-01T00:00:00Z","bookmarked":false})",
       "Vovevi requires a public HTTPS website."},
  };
  for (const auto& [text, sentence] : bad) {
    try {
      RadevuEntry::fromJson(Json::parse(text));
      // Reached only when a bad row was accepted without an error.
      ADD_FAILURE() << text;
    } catch (const OrvoError& error) {
      EXPECT_EQ(error.message(), QString::fromUtf8(sentence)) << text;
    }
  }
}

// Each number gives its own host, so sites made from different numbers also have different hashes.
Json siteJson(int i) {
  return {{"url", "https://site" + std::to_string(i) + ".example.com/"},
          {"title", "Site " + std::to_string(i)},
          {"why", "Because " + std::to_string(i)}};
}

// The discovery time grows by one microsecond per number, so a higher number is a later discovery.
// A used entry gets a further time 100 seconds after the common base.
RadevuEntry entryOf(int i, bool used = false) {
  const Json site = siteJson(i);
  return RadevuEntry(RadevuSite::fromJson(site, QStringLiteral("bad")), 1767225600000000 + i,
                     used ? std::optional<qint64>(1767225700000000) : std::nullopt);
}

// The client is declared last and so destroyed first, while the server, the clock and the fields
// its callbacks read still exist.
class RadevuClientTest : public ::testing::Test {
 public:
  ChatBackendServer server;
  OrvoFakeClock clock;
  QString signedIn = QStringLiteral("member-1");
  QString token = QStringLiteral("id-token-1");
  Json corpusReply = {{"personal_ul", {"budgeting"}}, {"personal_ul_word_count", 12}};
  std::vector<QString> corpusQueries;
  std::unique_ptr<RadevuClient> client;

  void SetUp() override { client = make(); }

  std::unique_ptr<RadevuClient> make() {
    RadevuClientOptions options;
    options.baseUrl = server.baseUrl();
    options.network.ssl = server.clientSslConfiguration();
    options.clock = &clock;
    // The owner is fixed as member-1, while the signed-in account is asked for through a callback.
    // A test can therefore change signedIn during a request and make the two disagree.
    return std::make_unique<RadevuClient>(
        [this]() { return signedIn; }, QStringLiteral("member-1"),
        [this](QString query) -> QCoro::Task<Json> {
          // Each question to the corpus is recorded, so a test can check its wording and how often
          // it was asked.
          corpusQueries.push_back(query);
          Json copy = corpusReply;
          co_return copy;
        },
        [this]() -> QCoro::Task<QString> {
          QString copy = token;
          co_return copy;
        },
        options);
  }

  // A valid reply to the request it answers.
  static Json replyTo(const ChatRequest& request, Json sites, Json words = 12) {
    return {{"protocol", "trinity.radevu.v1"},
            {"requestId", request.body.value("requestId", "")},
            {"sites", std::move(sites)},
            {"corpusWords", std::move(words)}};
  }

  void answer(Json sites) {
    // The sites are copied into the handler, which runs after this function has returned.
    server.route(kPath, [sites](const ChatRequest& request) { return ChatBackendServer::reply(replyTo(request, sites)); });
  }
};

TEST_F(RadevuClientTest, PostsTheCorpusSummaryAndTheWholeHistory) {
  answer(Json::array({siteJson(1), siteJson(2)}));
  // The middle entry is the only used one, so the flags show that each stays with its own entry
  // when the order is turned round.
  const QList<RadevuEntry> history{entryOf(10), entryOf(11, true), entryOf(12)};
  const QList<RadevuSite> sites = orvo::test::waitFor(client->discover(history));
  ASSERT_EQ(sites.size(), 2);
  EXPECT_EQ(sites[0].url(), QStringLiteral("https://site1.example.com/"));
  EXPECT_EQ(sites[1].title(), QStringLiteral("Site 2"));

  ASSERT_EQ(server.requests().size(), 1);
  const ChatRequest request = server.requests()[0];
  EXPECT_EQ(request.token, "id-token-1");
  EXPECT_EQ(request.request.header("content-type"), "application/json");
  // The history is sent twice in different forms. The previous list has addresses, newest first,
  // so 12 comes before 11 and 10. The history list has only the canonical address hashes, in the
  // order given. The request id is the clock's microseconds and a counter starting at 0.
  const Json expected = {
      {"protocol", "trinity.radevu.v1"},
      {"requestId", std::to_string(clock.nowMicros()) + "-0"},
      {"context", corpusReply},
      {"previous",
       Json::array({{{"url", "https://site12.example.com/"}, {"used", false}},
                    {{"url", "https://site11.example.com/"}, {"used", true}},
                    {{"url", "https://site10.example.com/"}, {"used", false}}})},
      {"history",
       Json::array({{{"hash", history[0].site().urlHash().toStdString()}, {"used", false}},
                    {{"hash", history[1].site().urlHash().toStdString()}, {"used", true}},
                    {{"hash", history[2].site().urlHash().toStdString()}, {"used", false}}})}};
  // Comparing the dumps also fixes the order of the members and rules out extra ones.
  EXPECT_EQ(request.body.dump(), expected.dump());
  ASSERT_EQ(corpusQueries.size(), 1u);
  // Three entries are fewer than 25, so the first topic is asked for.
  EXPECT_EQ(corpusQueries[0], QStringLiteral("Discover useful websites for goals personal financial success business opportunities."));

  orvo::test::waitFor(client->discover({}));
  // The fake clock has not moved, so only the counter, now 1, keeps the two request ids apart.
  EXPECT_EQ(server.requests()[1].body.value("requestId", ""), std::to_string(clock.nowMicros()) + "-1");
}

TEST_F(RadevuClientTest, TheCorpusTopicMovesOnEveryTwentyFiveEntries) {
  // The topic is the size divided by 25, rounded down, taken round a list of five. Sizes 0 to 24
  // give the first, 49 still gives the second, and 125 gives 5, which wraps back to the first.
  const std::pair<qsizetype, const char*> rows[] = {
      {0, "goals personal financial success business opportunities"},
      {24, "goals personal financial success business opportunities"},
      {25, "learning skills courses specialist research"},
      {49, "learning skills courses specialist research"},
      {50, "joy happiness meaning creativity"},
      {75, "Rovodaian life God faith community"},
      {100, "networking meeting people events relationships"},
      {125, "goals personal financial success business opportunities"},
  };
  for (const auto& [size, topic] : rows) {
    EXPECT_EQ(RadevuClient::corpusQuery(size),
              QStringLiteral("Discover useful websites for ") + QString::fromUtf8(topic) + QLatin1Char('.'))
        << size;
  }
}

TEST_F(RadevuClientTest, RefusesBeforeAnyRequestWithoutACorpusOrAToken) {
  struct Row {
    const char* name;
    Json corpus;
    QString token;
    QString failure;
  };
  const QString noCorpus = QStringLiteral("Your UL corpus is unavailable for Vovevi.");
  // The corpus must be a list with something in it: missing, empty and plain text are refused
  // alike. A token of blanks and line breaks counts as no token and asks the user to sign in.
  const Row rows[] = {
      {"no personal_ul", {{"personal_ul_word_count", 3}}, QStringLiteral("t"), noCorpus},
      {"empty personal_ul", {{"personal_ul", Json::array()}}, QStringLiteral("t"), noCorpus},
      {"text personal_ul", {{"personal_ul", "budgeting"}}, QStringLiteral("t"), noCorpus},
      {"blank token", {{"personal_ul", {"a"}}}, QStringLiteral(" \n"), QStringLiteral("Sign in to use Vovevi.")},
  };
  // The backend would answer properly, so a request that slipped through would succeed and return
  // an empty sentence, which no row expects.
  answer(Json::array({siteJson(1)}));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    corpusReply = row.corpus;
    token = row.token;
    EXPECT_EQ(sentenceOf(client->discover({})), row.failure);
  }
  // Checked once after all the rows, so not one of them may have reached the backend.
  EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(RadevuClientTest, TellsEveryBackendAnswerApart) {
  const QString notYet = QStringLiteral("Vovevi discovery is not available on the backend yet.");
  const QString incomplete = QStringLiteral("Vovevi could not complete discovery. Try again.");
  // Makes a reply of an exact size: it is measured with an empty pad, then the pad is filled with
  // the bytes still missing. Each x takes one byte in the JSON, so the total is exact. The
  // accepted case also shows that an unknown member is ignored.
  const auto exact = [](qint64 bytes) {
    return [bytes](const ChatRequest& request) {
      Json reply = replyTo(request, Json::array({siteJson(1)}));
      reply["pad"] = "";
      const qint64 frame = static_cast<qint64>(reply.dump().size());
      reply["pad"] = std::string(static_cast<size_t>(bytes - frame), 'x');
      return ChatBackendServer::reply(reply);
    };
  };
  // Starts from a valid reply and lets the row change one thing, so a refusal can only come from
  // that change.
  const auto shaped = [](std::function<void(Json&)> edit) {
    return [edit](const ChatRequest& request) {
      Json reply = replyTo(request, Json::array({siteJson(1)}));
      edit(reply);
      return ChatBackendServer::reply(reply);
    };
  };
  Json sites26 = Json::array();
  for (int i = 0; i < 26; ++i) sites26.push_back(siteJson(i));
  // The longest list accepted is the refused one with its last site taken off.
  Json sites25 = sites26;
  sites25.erase(sites25.end() - 1);
  struct Row {
    const char* name;
    ChatBackendServer::Handler handler;
    QString failure;
  };
  // The limits are tried on both sides: 262,144 bytes and 25 sites pass, one more of either fails.
  // The word count must be a JSON integer from 1 to 5,000, so 12.0 is refused although its value
  // is whole. A 413 gets the history sentence, 404 and 503 both mean not available yet, and a site
  // with a plain HTTP address keeps its own sentence instead of becoming an invalid reply.
  const Row rows[] = {
      {"262,144 bytes", exact(262144), {}},
      {"262,145 bytes", exact(262145), QStringLiteral("Vovevi response is too large.")},
      {"413", [](const ChatRequest&) { return ChatBackendServer::reply({{"error", "big"}}, 413); }, kCapacity},
      {"404", [](const ChatRequest&) { return ChatBackendServer::reply({{"error", "no"}}, 404); }, notYet},
      {"503", [](const ChatRequest&) { return ChatBackendServer::reply({{"error", "no"}}, 503); }, notYet},
      {"500", [](const ChatRequest&) { return ChatBackendServer::reply({{"error", "no"}}, 500); }, incomplete},
      {"302",
       [](const ChatRequest&) {
         // A redirect counts as a failed exchange and gets the same sentence as a 500.
         TestResponse moved = TestResponse::text(302, {});
         moved.headers.append(qMakePair(QByteArray("Location"), QByteArray("https://127.0.0.1:1/elsewhere")));
         return moved;
       },
       incomplete},
      {"dropped", [](const ChatRequest&) { TestResponse r; r.dropWithoutAnswer = true; return r; }, incomplete},
      {"cut short",
       [](const ChatRequest& request) {
         // The status is fine but the body ends after 10 bytes. That is reported as an incomplete
         // exchange, not as an invalid reply, so the broken connection is noticed before the text
         // is judged.
         TestResponse r = ChatBackendServer::reply(replyTo(request, Json::array({siteJson(1)})));
         r.dropAfterBodyBytes = 10;
         return r;
       },
       incomplete},
      {"25 sites", shaped([sites25](Json& r) { r["sites"] = sites25; }), {}},
      {"26 sites", shaped([sites26](Json& r) { r["sites"] = sites26; }), kInvalidReply},
      {"corpusWords 0", shaped([](Json& r) { r["corpusWords"] = 0; }), kInvalidReply},
      {"corpusWords 5001", shaped([](Json& r) { r["corpusWords"] = 5001; }), kInvalidReply},
      {"corpusWords 5000", shaped([](Json& r) { r["corpusWords"] = 5000; }), {}},
      {"corpusWords 12.0", shaped([](Json& r) { r["corpusWords"] = 12.0; }), kInvalidReply},
      {"another requestId", shaped([](Json& r) { r["requestId"] = "1-0"; }), kInvalidReply},
      {"another protocol", shaped([](Json& r) { r["protocol"] = "trinity.radevu.v2"; }), kInvalidReply},
      {"sites not a list", shaped([](Json& r) { r["sites"] = Json::object(); }), kInvalidReply},
      {"a site without why", shaped([](Json& r) { r["sites"][0].erase("why"); }), kInvalidReply},
      {"a site on http", shaped([](Json& r) { r["sites"][0]["url"] = "http://example.com/"; }), kPublic},
      {"not JSON", [](const ChatRequest&) { return TestResponse::json(200, "{\"protocol\":"); }, kInvalidReply},
      {"bad UTF-8", [](const ChatRequest&) { return ChatBackendServer::invalidUtf8("protocol"); }, kInvalidReply},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server.route(kPath, row.handler);
    client = make();  // connections of its own: a dropped one is never reused by the next row
    EXPECT_EQ(sentenceOf(client->discover({})), row.failure);
  }
}

TEST_F(RadevuClientTest, ARequestOverTenMillionBytesIsNeverSent) {
  // A 404 has its own sentence, so that sentence proves the request reached the backend without
  // the need for a valid reply.
  server.route(kPath, [](const ChatRequest&) { return ChatBackendServer::reply({{"error", "no"}}, 404); });
  corpusReply["pad"] = "";
  // This first request exists only to be measured. It must have arrived, or the size read below
  // would belong to nothing, hence the ASSERT.
  ASSERT_EQ(sentenceOf(client->discover({})), QStringLiteral("Vovevi discovery is not available on the backend yet."));
  // The size of the request with an empty pad. Filling the pad with 10,000,000 less this many
  // bytes makes the next request hit the limit exactly.
  const qint64 frame = server.requests().last().request.body.size();
  // The request count keeps its width, and the fake clock stands still: the sizes are exact.
  corpusReply["pad"] = std::string(static_cast<size_t>(10000000 - frame), 'p');
  EXPECT_EQ(sentenceOf(client->discover({})), QStringLiteral("Vovevi discovery is not available on the backend yet."));
  ASSERT_EQ(server.requestCount(), 2);
  EXPECT_EQ(server.requests().last().request.body.size(), 10000000);
  // One more byte makes 10,000,001. The client refuses it with the sentence it also uses for a
  // 413.
  corpusReply["pad"] = std::string(static_cast<size_t>(10000000 - frame + 1), 'p');
  EXPECT_EQ(sentenceOf(client->discover({})), kCapacity);
  // Still two requests: the third was stopped before it was sent.
  EXPECT_EQ(server.requestCount(), 2);
}

TEST_F(RadevuClientTest, TheWholeExchangeHasNinetySeconds) {
  struct Row {
    const char* name;
    TestResponse response;
  };
  // The body promises 2,002 bytes and stops after 100, so the head has arrived and only the rest
  // is missing.
  TestResponse slowBody = TestResponse::json(200, QByteArray(2000, ' ') + "{}");
  slowBody.stallAfterBodyBytes = 100;
  const Row rows[] = {{"no head", ChatBackendServer::stalled()}, {"body stops", slowBody}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    server.route(kPath, row.response);
    // The outcome is shared with the coroutine, which may still be running if an ASSERT ends the
    // test early. The word pending tells an unfinished call from a successful one, which leaves an
    // empty string.
    auto outcome = std::make_shared<QString>(QStringLiteral("pending"));
    const qint64 begin = clock.monotonicMicros();
    // The task and the outcome are passed as arguments, not captured. Arguments are kept in the
    // coroutine's own frame, while captures would vanish with this temporary lambda at the end of
    // the statement.
    [](QCoro::Task<QList<RadevuSite>> task, std::shared_ptr<QString> out) -> QCoro::Task<void> {
      try {
        co_await std::move(task);
        *out = QString();
      } catch (const OrvoError& error) {
        *out = error.message();
      }
    }(client->discover({}), outcome);
    // The clock may be moved only once the limit has been set and the request has arrived. Moving
    // it earlier would use up the time before the limit exists.
    ASSERT_TRUE(waitUntil([&]() { return clock.nextDueMicros() && server.requestCount() > 0; }));
    // One limit from the post to the last byte.
    EXPECT_EQ(*clock.nextDueMicros() - clock.nowMicros(), 90LL * 1000 * 1000 - (clock.monotonicMicros() - begin));
    // The limit runs on the fake clock, so the 90 seconds pass at once.
    clock.advanceSeconds(90);
    ASSERT_TRUE(waitUntil([&]() { return *outcome != QStringLiteral("pending"); }));
    EXPECT_EQ(*outcome, QStringLiteral("Vovevi discovery timed out."));
    // Without this the next row would find the old request still counted and would not wait for
    // its own.
    server.server().clearRequests();
  }
}

TEST_F(RadevuClientTest, AnAccountChangeOrCloseRefusesTheReply) {
  // The body comes slowly: the account changes while it is on its way.
  Json sites = Json::array();
  // The largest list allowed makes the body long enough for the account to change before its end.
  for (int i = 0; i < 25; ++i) sites.push_back(siteJson(i));
  server.route(kPath, [sites](const ChatRequest& request) {
    return ChatBackendServer::slow(ChatBackendServer::reply(replyTo(request, sites)), 64, 30);
  });
  auto outcome = std::make_shared<QString>(QStringLiteral("pending"));
  [](QCoro::Task<QList<RadevuSite>> task, std::shared_ptr<QString> out) -> QCoro::Task<void> {
    try {
      co_await std::move(task);
      *out = QString();
    } catch (const OrvoError& error) {
      *out = error.message();
    }
  }(client->discover({}), outcome);
  // The request must have arrived first. Otherwise the client could notice the change before
  // sending, and the check on the reply would not be tested.
  ASSERT_TRUE(waitUntil([&]() { return server.requestCount() == 1; }));
  signedIn = QStringLiteral("member-2");
  ASSERT_TRUE(waitUntil([&]() { return *outcome != QStringLiteral("pending"); }));
  EXPECT_EQ(*outcome, kEnded);

  // The account is put back, so the closed client is the only reason left for the refusal that
  // follows.
  signedIn = QStringLiteral("member-1");
  client->close();
  EXPECT_EQ(sentenceOf(client->discover({})), kEnded);
  // The count is unchanged: a closed client refuses without sending anything.
  EXPECT_EQ(server.requestCount(), 1);
}

}  // namespace
}  // namespace radevu_client_test
