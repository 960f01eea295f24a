/*
 * Runs YouTube searches through an account controller wired to a fake Firebase backend, and checks
 * which queries are sent, how failures are worded and which reply entries survive. The fixture
 * registers an account first, so the controller has a signed-in user when the search's callback
 * passes it a function name and data. A test sets the shared reply, runs a search and compares the
 * single line of text that outcome() makes of the result. The backend handler records the calls it
 * answers, which tells a query refused locally from one that was sent.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_network.h"
#include "app/media/orvo_youtube_search.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

using orvo::test::FakeFirebaseBackend;
using orvo::test::FunctionCall;
using orvo::test::FunctionReply;
using Json = nlohmann::ordered_json;

namespace {

// The defaults make a usable entry, so a test row spells out just the field it wants to break.
Json videoEntry(const std::string& id, const std::string& title = "A title", const std::string& channel = "A channel") {
  return {{"id", id}, {"title", title}, {"channel", channel}};
}

// Pads to the 11 characters of a valid id: 7 gives "video7_____" and 14 gives "video14____". Ids
// stay distinct up to 999999, after which resize would cut digits off.
std::string idOf(int n) {
  std::string id = "video" + std::to_string(n);
  id.resize(11, '_');
  return id;
}

// "kind: message" of a search, or the ids found.
std::string outcome(QCoro::Task<QList<OrvoYoutubeVideo>>&& task) {
  // The search's own failure prints its kind in brackets, while other OrvoErrors print their type
  // name. An empty result gives "videos:", which keeps it apart from an error.
  try {
    const QList<OrvoYoutubeVideo> videos = orvo::test::waitFor(std::move(task));
    std::string ids;
    for (const OrvoYoutubeVideo& video : videos) ids += (ids.empty() ? "" : ",") + video.videoId.toStdString();
    return "videos:" + ids;
  } catch (const OrvoYoutubeSearchFailure& failure) {
    return failure.toString().toStdString();
  } catch (const OrvoError& error) {
    return (error.typeName() + QStringLiteral(": ") + error.message()).toStdString();
  }
}

// The search over the account controller and the callable functions of the fake backend.
class YoutubeSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both functions are installed before registerAccount runs, so a callable reached during
    // registration already has its answer.
    backend.setFunction(QStringLiteral("setOrvoRecoveryQuestions"), FunctionReply::result({{"ok", true}}));
    // Returns reply as it stands at the time of the call, so a test can change it between two
    // searches.
    backend.setFunction(QStringLiteral("searchOrvoYoutube"), [this](const FunctionCall& call) {
      calls.push_back(call);
      return reply;
    });
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(QUrl("https://127.0.0.1:1"));
    d.http = backend.transport();
    d.clock = &clock;
    auth = OrvoAuthController::signedOut(d);
    // A fatal failure here makes gtest skip the test body, so no test runs without an account.
    ASSERT_TRUE(orvo::test::waitFor(auth->registerAccount("Ada", "ada", "secret1", "Rex", "Baker")));
  }
  // The callback holds a plain pointer to the controller, so the search must not outlive auth.
  OrvoYoutubeSearch search() {
    OrvoAuthController* controller = auth.get();
    return OrvoYoutubeSearch([controller](QString name, Json data) {
      return controller->callAuthenticated(std::move(name), std::move(data));
    });
  }

  // Order matters: backend is built from clock, and auth, which uses both, is declared after them
  // and so destroyed before them.
  OrvoFakeClock clock;
  FakeFirebaseBackend backend{clock};
  std::unique_ptr<OrvoAuthController> auth;
  std::vector<FunctionCall> calls;
  FunctionReply reply = FunctionReply::result({{"videos", Json::array({videoEntry("dQw4w9WgXcQ")})}});
};

// A refused query must leave the number of recorded calls unchanged, and an accepted one must
// raise it by one.
TEST_F(YoutubeSearch, QueriesAreCheckedBeforeAnyCall) {
  const std::string refused = "OrvoYoutubeSearchFailure(invalid): Enter a YouTube search from 1 to 100 characters.";
  QString emoji;
  // The result is 100 code points but 200 UTF-16 units, so a limit measured with QString::size()
  // would wrongly refuse it.
  for (int i = 0; i < 100; ++i) emoji += QString::fromUtf8("\xF0\x9F\x8E\xB5");  // one code point, two units
  // Trimming comes before the checks: two spaces, 100 letters and a newline are 103 units yet
  // pass, while a tab between words is refused. The blank row needs U+3000 and U+FEFF to be
  // trimmed too.
  struct Row {
    const char* what;
    QString query;
    std::string outcome;
  } rows[] = {
      {"empty", QString(), refused},
      {"blank", QStringLiteral(" \u3000\uFEFF "), refused},
      {"101 code points", QString(101, u'a'), refused},
      {"a tab inside", QStringLiteral("hymn\tsong"), refused},
      {"a delete character", QStringLiteral("hymn\x7fsong"), refused},
      {"100 code points after trimming", QStringLiteral("  ") + QString(100, u'a') + QStringLiteral("\n"), "videos:dQw4w9WgXcQ"},
      {"100 emoji", emoji, "videos:dQw4w9WgXcQ"},
  };
  int expectedCalls = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(outcome(search().search(row.query)), row.outcome);
    if (row.outcome != refused) ++expectedCalls;
    EXPECT_EQ(int(calls.size()), expectedCalls);
  }
  ASSERT_FALSE(calls.empty());
  // The emoji row ran last, so the last call must carry the whole query and no other field.
  EXPECT_EQ(calls.back().data, Json({{"query", emoji.toStdString()}}));
  EXPECT_TRUE(calls.back().uid.has_value());
}

// INTERNAL and PERMISSION_DENIED share the general service sentence, and the server's own message
// "no" shows up in none of the results.
TEST_F(YoutubeSearch, FailedCallsBecomeThePagesSentences) {
  struct Row {
    const char* status;
    std::string outcome;
  } rows[] = {
      {"UNAUTHENTICATED", "OrvoYoutubeSearchFailure(auth): Sign in to search YouTube."},
      {"RESOURCE_EXHAUSTED", "OrvoYoutubeSearchFailure(quota): YouTube search is temporarily at its limit."},
      {"UNAVAILABLE", "OrvoYoutubeSearchFailure(offline): YouTube search is temporarily unavailable."},
      {"INTERNAL", "OrvoYoutubeSearchFailure(service): YouTube search could not be completed."},
      {"PERMISSION_DENIED", "OrvoYoutubeSearchFailure(service): YouTube search could not be completed."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    reply = FunctionReply::error(QString::fromLatin1(row.status), QStringLiteral("no"));
    EXPECT_EQ(outcome(search().search(QStringLiteral("hymns"))), row.outcome);
  }
  // A lost connection has the same kind as UNAVAILABLE but a sentence of its own.
  backend.networkDown = true;
  EXPECT_EQ(outcome(search().search(QStringLiteral("hymns"))),
            "OrvoYoutubeSearchFailure(offline): YouTube search is unavailable while offline.");

  // A time-out, and an error of another kind, which passes unchanged.
  OrvoYoutubeSearch timingOut([](QString, Json) -> QCoro::Task<Json> {
    // The co_return below is unreachable but makes the lambda a coroutine, so the exception
    // travels in the task instead of leaving the call itself.
    throw OrvoNetworkError(OrvoNetworkError::Kind::Timeout, QStringLiteral("late"));
    co_return Json();
  });
  EXPECT_EQ(outcome(timingOut.search(QStringLiteral("hymns"))), "OrvoYoutubeSearchFailure(offline): YouTube search timed out.");
  OrvoYoutubeSearch refusing([](QString, Json) -> QCoro::Task<Json> {
    throw OrvoStateError(QStringLiteral("Sign in first."));
    co_return Json();
  });
  EXPECT_EQ(outcome(refusing.search(QStringLiteral("hymns"))), "OrvoStateError: Sign in first.");
}

TEST_F(YoutubeSearch, RepliesGiveAtMostTenUsableVideos) {
  const std::string invalid = "OrvoYoutubeSearchFailure(service): YouTube search returned an invalid response.";
  Json fifteen = Json::array();
  std::string firstTen;
  // Expects the first ten in the order of the reply, so both the cut and the order are checked.
  for (int i = 0; i < 15; ++i) {
    fifteen.push_back(videoEntry(idOf(i)));
    if (i < 10) firstTen += (firstTen.empty() ? "" : ",") + idOf(i);
  }
  const std::string long200(200, 'x');
  const std::string long201(201, 'x');
  // An empty list is a valid answer without videos, but a list whose entries are all unusable is
  // an invalid response. In the mixed row idOf(4) survives, with title and channel at exactly 200
  // characters; 201 is too long, and a newline after a good id spoils it.
  struct Row {
    const char* what;
    Json result;
    std::string outcome;
  } rows[] = {
      {"15 valid videos give 10", {{"videos", fifteen}}, "videos:" + firstTen},
      {"an empty list", {{"videos", Json::array()}}, "videos:"},
      {"only a 10-character id", {{"videos", Json::array({videoEntry("dQw4w9WgXc")})}}, invalid},
      {"unusable entries are skipped",
       {{"videos", Json::array({videoEntry("dQw4w9WgXc"), "text", videoEntry("dQw4w9WgXc!"), videoEntry(idOf(1), "   "),
                                videoEntry(idOf(2), long201), videoEntry(idOf(3), "t", long201),
                                videoEntry(idOf(4), long200, long200), videoEntry("dQw4w9WgXcQ\n")})}},
       "videos:" + idOf(4)},
      {"no video list", {{"items", Json::array()}}, invalid},
      {"not a map", Json::array(), invalid},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    reply = FunctionReply::result(row.result);
    EXPECT_EQ(outcome(search().search(QStringLiteral("hymns"))), row.outcome);
  }
}

// Calls parse directly, so neither an account nor a backend is needed.
TEST(YoutubeSearchReply, TitlesAndChannelsAreTrimmed) {
  const QList<OrvoYoutubeVideo> videos = OrvoYoutubeSearch::parse(
      {{"videos", Json::array({{{"id", "dQw4w9WgXcQ"}, {"title", "  Amazing Grace \u3000"}, {"channel", "\tChoir "}}})}});
  ASSERT_EQ(videos.size(), 1);
  EXPECT_EQ(videos[0], (OrvoYoutubeVideo{QStringLiteral("dQw4w9WgXcQ"), QStringLiteral("Amazing Grace"),
                                         QStringLiteral("Choir")}));
}

}  // namespace
