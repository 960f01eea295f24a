// DarirarOdad's client against the functions host of the fake backend: the callable's real
// request envelope, status handling and reply decoding run; time runs on a fake clock.
#include <gtest/gtest.h>

#include <QtCore/QUrlQuery>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/account/firebase_callable_rest_client.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"
#include "app/trinity/orvo_trinity_tube.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_wait.h"

namespace tube_client_test {
namespace {

using Json = nlohmann::ordered_json;
using orvo::test::FakeFirebaseBackend;
using orvo::test::FunctionCall;
using orvo::test::FunctionReply;
using orvo::test::TestGate;
using orvo::test::TestServer;
using orvo::test::waitUntil;

// Eleven characters that include both "_" and "-", so the ordinary cases already use the two
// punctuation marks an id may hold.
constexpr const char kVideoId[] = "abcDEF12_-x";
const QString kOk = QStringLiteral("ok");
// One sentence stands for every reply that fails validation. The tests tell the causes apart by
// the failure's detail(), not by this message.
const QString kService = QStringLiteral("DarirarOdad could not complete this request. Please try again.");
const QString kEnded = QStringLiteral("This DarirarOdad session has ended. Reopen it to continue.");
const QString kTopic = QStringLiteral("Enter a topic from 1 to 100 characters.");
const QString kQuestion = QStringLiteral("Enter a question of up to 4,000 characters.");

// Repeats a whole string rather than one char, because an emoji takes four bytes in UTF-8.
std::string repeated(const std::string& unit, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += unit;
  return out;
}

// Pads to eight digits behind "vid", which gives the 11 characters of a valid id: 7 becomes
// "vid00000007". The number may have at most eight digits, since the unsigned subtraction would
// wrap with more.
std::string idOf(int i) {
  const std::string digits = std::to_string(i);
  return "vid" + std::string(8 - digits.size(), '0') + digits;
}

// The spaces around the title are deliberate input: results are expected to show "Ocean currents"
// without them.
Json videoJson(const std::string& id = kVideoId) {
  return {{"id", id}, {"title", " Ocean currents "}, {"channel", "Sea School"}};
}

// Ids are numbered from 0 and so differ, because a list with one id twice is refused and would
// hide what a count test is after.
Json videos(int count) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) list.push_back(videoJson(idOf(i)));
  return list;
}

// The bounds are taken as Json and not as numbers, as in coverageJson(), where a test can pass a
// duration as text.
Json range(Json start, Json end) { return {{"startSeconds", std::move(start)}, {"endSeconds", std::move(end)}}; }

Json coverageJson(Json mode, Json duration, Json ranges) {
  return {{"mode", std::move(mode)}, {"durationSeconds", std::move(duration)}, {"ranges", std::move(ranges)}};
}

// A document that passes as it stands. It holds an inner line break, a bullet with a leading tab
// and an empty list of recall questions, so accepting it covers these cases too.
Json documentJson() {
  return {{"title", "How the sea moves"},
          {"introduction", "Currents carry heat.\nThey shape the weather."},
          {"sections", {{{"heading", "Winds"}, {"bullets", {"Trade winds push water west.", "\tGyres turn."}}}}},
          {"takeaways", {"Heat travels with water."}},
          {"recallQuestions", Json::array()}};
}

// A valid lesson whose two ranges touch at 60 seconds. The id can be chosen because the client
// compares it with the requested video.
Json lessonJson(const std::string& id = kVideoId) {
  return {{"protocol", "trinity.tube.v1"},
          {"video", videoJson(id)},
          {"coverage", coverageJson("sampled", 600, {range(0, 60), range(60, 90.5)})},
          {"document", documentJson()}};
}

// The flag is taken as Json so that a test can send 1 or "true" where a boolean belongs.
Json chatJson(Json outside = false) {
  return {{"protocol", "trinity.tube.chat.v1"},
          {"videoId", kVideoId},
          {"answer", "  The trade winds.\n\tThen the gyres.  "},
          {"usesOutsideKnowledge", std::move(outside)}};
}

// Awaits the task on its own and keeps "ok" or the failure's message in *out. A free coroutine:
// its arguments live in its frame, where a capturing lambda's would die with the lambda.
template <typename T>
QCoro::Task<void> recordOutcome(QCoro::Task<T> task, QString* out) {
  // The text in *out doubles as the signal that the task is over: both "ok" and a failure's
  // message are non-empty, and the tests wait for that. The string must outlive the task, which
  // writes to it after its last wait.
  try {
    co_await std::move(task);
    *out = kOk;
  } catch (const OrvoError& error) {
    *out = error.message();
  }
}

// The fake function reads the reply members when a call arrives, so a test sets them first and
// then calls. Each outcome helper makes a new client but shares the callable, the recorded calls
// and the clock, so call counts grow over a whole test and are compared with an earlier count or
// read from the end.
class TubeClientTest : public ::testing::Test {
 protected:
  OrvoFakeClock clock;
  // Declared after the clock it is built on, since members are initialised in the order of their
  // declaration. For the same reason uid stands above signedIn, which copies it.
  FakeFirebaseBackend backend{clock};
  QString uid = QStringLiteral("learner-1");
  QString token;
  std::optional<QString> signedIn = uid;  // what the current-uid getter answers
  std::unique_ptr<FirebaseCallableRestClient> callable;
  // The replies the function gives per action, unless `scripted` answers every call.
  Json searchReply = {{"videos", videos(2)}};
  Json lessonReply = lessonJson();
  Json chatReply = chatJson();
  // A scripted reply is returned before the action is looked at, and is not held by the gate
  // either.
  std::optional<FunctionReply> scripted;
  // While set, replies chosen by action are held until the test releases the gate, which leaves
  // time to change something while the client waits.
  std::shared_ptr<TestGate> gate;

  void SetUp() override {
    // The token ties calls to this uid; the backend reads the account from it, and tests compare
    // that with the uid of the recorded call.
    token = backend.issueIdToken(uid);
    useTransport(backend.transport(), FakeFirebaseBackend::config(QUrl(QStringLiteral("https://backend.test"))));
    backend.setFunction(QStringLiteral("darirarOdad"), [this](const FunctionCall& call) {
      if (scripted) return *scripted;
      const std::string action = call.data.value("action", std::string());
      // Any action other than "search" or "lesson" gets the chat reply, even an absent one, so the
      // tests check the sent action through the recorded data.
      FunctionReply reply =
          FunctionReply::result(action == "search" ? searchReply : action == "lesson" ? lessonReply : chatReply);
      if (gate) reply.heldBy(gate);
      return reply;
    });
  }

  void useTransport(std::shared_ptr<FirebaseHttpTransport> transport, FirebaseProjectConfig config) {
    // The token is read when the client asks for it, not when it is built. Calling this again
    // replaces the callable, and clients from client() use the new one on their next call because
    // they reach it through the fixture.
    callable = std::make_unique<FirebaseCallableRestClient>(
        std::move(config), [this]() -> QCoro::Task<QString> { co_return QString(token); }, std::move(transport));
  }

  // No argument means the fixture's uid, while an empty QString is a value and makes a client
  // without an account.
  OrvoDarirarOdadClient client(std::optional<QString> account = std::nullopt) {
    auto call = [this](QString name, Json data) -> QCoro::Task<Json> {
      Json result = co_await callable->call(name, std::move(data), QString(token));
      co_return result;
    };
    // The client's own account is fixed here, but the signed-in one is read from signedIn at every
    // check. A test can therefore let the two drift apart while a request is running.
    return OrvoDarirarOdadClient(call, [this] { return signedIn; }, account.value_or(uid), &clock);
  }

  QList<FunctionCall> calls() const { return backend.callsOf(QStringLiteral("darirarOdad")); }

  // "ok", or the failure's message; a failure of another type is a fault of its own.
  template <typename T>
  QString outcome(QCoro::Task<T>&& task) {
    // Only the client's own failure type is turned into text. Anything else that escapes is left
    // to fail the test.
    try {
      orvo::test::waitFor(std::move(task));
      return kOk;
    } catch (const OrvoDarirarOdadFailure& failure) {
      lastDetail = failure.detail();
      return failure.message();
    }
  }
  // Set on a failure and left alone on success, so a test that expects an empty detail has to
  // clear it before the call.
  QString lastDetail;

  QString searchOutcome(QString topic = QStringLiteral("ocean")) { return outcome(client().search(std::move(topic))); }
  QString lessonOutcome(QString version = QStringLiteral("short")) {
    // The title and channel are placeholders; the finished lesson takes its video from the reply.
    OrvoYoutubeVideo video{QString::fromLatin1(kVideoId), QStringLiteral("t"), QStringLiteral("c")};
    return outcome(client().createLesson(video, QStringLiteral("ocean"), std::move(version)));
  }
  QString askOutcome(QList<OrvoDarirarOdadTurn> history = {}, QString question = QStringLiteral("Why?")) {
    return outcome(client().ask(QString::fromLatin1(kVideoId), std::move(history), std::move(question)));
  }
};

TEST_F(TubeClientTest, SearchSendsTheTrimmedTopicAndReadsVideosInReplyOrder) {
  // The higher id comes first, so a client that sorted the videos would fail.
  searchReply = {{"videos", {videoJson(idOf(7)), videoJson(idOf(3))}}};
  const QList<OrvoYoutubeVideo> found = orvo::test::waitFor(client().search(QStringLiteral("  ocean currents ")));
  ASSERT_EQ(found.size(), 2);
  EXPECT_EQ(found[0], (OrvoYoutubeVideo{QStringLiteral("vid00000007"), QStringLiteral("Ocean currents"),
                                        QStringLiteral("Sea School")}));
  EXPECT_EQ(found[1].videoId, QStringLiteral("vid00000003"));
  ASSERT_EQ(calls().size(), 1);
  // The dump fixes the sent keys and their order as well as the trimmed topic.
  EXPECT_EQ(calls()[0].data.dump(), R"({"action":"search","query":"ocean currents"})");
  EXPECT_EQ(calls()[0].uid, uid);
}

TEST_F(TubeClientTest, SearchReplies) {
  Json extraKey = {{"videos", videos(1)}, {"next", nullptr}};
  Json videoWithExtra = videoJson();
  videoWithExtra["thumbnail"] = "x";
  Json tabTitle = videoJson();
  tabTitle["title"] = "Ocean\tcurrents";
  Json longChannel = videoJson();
  // 201 emoji are 201 code points but 402 UTF-16 units and 804 bytes. The 200 below must pass,
  // which it would not if units or bytes were counted against the limit.
  longChannel["channel"] = repeated("\xF0\x9F\x8C\x8A", 201);
  Json fullChannel = videoJson();
  fullChannel["channel"] = repeated("\xF0\x9F\x8C\x8A", 200);
  Json badId = videoJson("abcDEF12_-");
  // This id has the full 11 characters, so it is the space that gets it refused and not the
  // length.
  Json spacedId = videoJson("abcDEF12 -x");
  Json blankTitle = videoJson();
  // U+3000 is the ideographic space. It counts as white space in trimming, so this title ends up
  // empty.
  blankTitle["title"] = " \u3000 ";
  const struct {
    const char* name;
    Json reply;
    QString expected;
  } cases[] = {
      {"no videos", {{"videos", Json::array()}}, kOk},
      {"20 videos", {{"videos", videos(20)}}, kOk},
      {"21 videos", {{"videos", videos(21)}}, kService},
      {"one id twice", {{"videos", {videoJson(), videoJson()}}}, kService},
      {"an extra key beside videos", extraKey, kService},
      {"videos not a list", {{"videos", videoJson()}}, kService},
      {"a video with an extra key", {{"videos", {videoWithExtra}}}, kService},
      {"a tab in a title", {{"videos", {tabTitle}}}, kService},
      {"a channel of 200 code points", {{"videos", {fullChannel}}}, kOk},
      {"a channel of 201 code points", {{"videos", {longChannel}}}, kService},
      {"a 10-character id", {{"videos", {badId}}}, kService},
      {"a space in an id", {{"videos", {spacedId}}}, kService},
      {"a blank title", {{"videos", {blankTitle}}}, kService},
      {"not an object", Json::array(), kService},
  };
  for (const auto& c : cases) {
    searchReply = c.reply;
    EXPECT_EQ(searchOutcome(), c.expected) << c.name;
  }
}

TEST_F(TubeClientTest, UserInputIsCountedInCodePointsAndRefusedBeforeAnyCall) {
  // One hundred code points, but 200 UTF-16 units, so counting with QString::size() would refuse a
  // topic that is allowed.
  const QString emoji100 = QString::fromStdString(repeated("\xF0\x9F\x98\x80", 100));
  // Each case is a function, so that it runs inside the loop between the two counts of calls. A
  // tab is refused in a topic but allowed in a question, along with line breaks. A blank turn gets
  // the general service sentence, while a turn with a wrong role has one of its own.
  const struct {
    const char* name;
    std::function<QString()> run;
    QString expected;
  } cases[] = {
      {"a topic of 100 emoji", [&] { return searchOutcome(emoji100); }, kOk},
      {"a topic of 101 code points", [&] { return searchOutcome(emoji100 + QLatin1Char('a')); }, kTopic},
      {"a topic with a tab", [&] { return searchOutcome(QStringLiteral("sea\tlife")); }, kTopic},
      {"a blank topic", [&] { return searchOutcome(QStringLiteral(" \n ")); }, kTopic},
      {"a version that is neither", [&] { return lessonOutcome(QStringLiteral("medium")); },
       QStringLiteral("Choose a short or long version.")},
      {"a question of lines and tabs", [&] { return askOutcome({}, QStringLiteral("Why?\n\tAnd how?\r\n")); }, kOk},
      {"a question with U+0007", [&] { return askOutcome({}, QStringLiteral("Why\u0007?")); }, kQuestion},
      {"a question of 4,001 code points", [&] { return askOutcome({}, QString(4001, QLatin1Char('q'))); }, kQuestion},
      {"a turn of another role", [&] { return askOutcome({{QStringLiteral("system"), QStringLiteral("hi")}}); },
       QStringLiteral("The conversation is invalid.")},
      {"a blank turn", [&] { return askOutcome({{QStringLiteral("user"), QStringLiteral("  ")}}); }, kService},
  };
  for (const auto& c : cases) {
    const qsizetype before = calls().size();
    const QString got = c.run();
    EXPECT_EQ(got, c.expected) << c.name;
    // An accepted input makes exactly one call and a refused one makes none, so the check has to
    // come before the request.
    EXPECT_EQ(calls().size(), before + (got == kOk ? 1 : 0)) << c.name;
  }
  // A bad id is the reply-side rule: the service failure, and nothing sent.
  EXPECT_EQ(outcome(client().ask(QStringLiteral("abc"), {}, QStringLiteral("Why?"))), kService);
  // The sentence alone would not show that the id was the cause, as many faults share it.
  EXPECT_EQ(lastDetail, QStringLiteral("Invalid source ID."));
}

TEST_F(TubeClientTest, LessonRequestCarriesTheEmptyUserContextAndReadsTheReading) {
  OrvoYoutubeVideo video{QString::fromLatin1(kVideoId), QStringLiteral("t"), QStringLiteral("c")};
  const OrvoDarirarOdadLesson lesson =
      orvo::test::waitFor(client().createLesson(video, QStringLiteral(" tides "), QStringLiteral("long")));
  // The topic " tides " is sent trimmed, and the owner is the uid behind "firebase:". The context
  // is sent as an empty object rather than left out.
  EXPECT_EQ(calls().last().data.dump(),
            R"({"action":"lesson","videoId":"abcDEF12_-x","topic":"tides","version":"long",)"
            R"("ul":{"owner":"firebase:learner-1","context":{}}})");
  // The request carried the title "t", so this shows that the reply's video is the one kept.
  EXPECT_EQ(lesson.video.title, QStringLiteral("Ocean currents"));
  EXPECT_EQ(lesson.coverage.ranges, (QList<OrvoDarirarOdadRange>{{0, 60}, {60, 90.5}}));
  // Trimming takes the leading tab off the bullet, while the line break inside the introduction
  // below stays.
  EXPECT_EQ(lesson.document.sections[0].bullets[1], QStringLiteral("Gyres turn."));
  EXPECT_EQ(lesson.document.introduction, QStringLiteral("Currents carry heat.\nThey shape the weather."));
  // The address is compared by its parts, with the id read back as the parameter v.
  EXPECT_EQ(lesson.sourceUrl().scheme(), QStringLiteral("https"));
  EXPECT_EQ(lesson.sourceUrl().host(), QStringLiteral("www.youtube.com"));
  EXPECT_EQ(lesson.sourceUrl().path(), QStringLiteral("/watch"));
  EXPECT_EQ(QUrlQuery(lesson.sourceUrl()).queryItemValue(QStringLiteral("v")), QString::fromLatin1(kVideoId));
}

TEST_F(TubeClientTest, LessonReplies) {
  // Replaces one key of a valid lesson, so each case differs from an accepted reply in one place
  // and its detail names that fault.
  const auto with = [](const char* key, Json value) {
    Json reply = lessonJson();
    reply[key] = std::move(value);
    return reply;
  };
  // Lone ranges are given as Json::array() so that they stay a list; a single item in braces can
  // be taken for the item itself.
  const auto coverage = [&](Json mode, Json duration, Json ranges) {
    return with("coverage", coverageJson(std::move(mode), std::move(duration), std::move(ranges)));
  };
  const auto document = [&](const char* key, Json value) {
    Json d = documentJson();
    d[key] = std::move(value);
    return with("document", d);
  };
  // 12 sections of 12 bullets with 1,800 bytes each come to 259,200 bytes. That is far over the
  // 64,000 for a document but, with the rest of the lesson, still under the 262,144 for a reply,
  // so the document check is the one that answers.
  Json bigDocument = documentJson();
  bigDocument["sections"] = Json::array();
  for (int i = 0; i < 12; ++i) {
    Json bullets = Json::array();
    for (int b = 0; b < 12; ++b) bullets.push_back(std::string(1800, 'b'));
    bigDocument["sections"].push_back({{"heading", "h"}, {"bullets", bullets}});
  }
  // Thirteen tiny sections break the count and no size limit.
  Json sectionsOf13 = Json::array();
  for (int i = 0; i < 13; ++i) sectionsOf13.push_back({{"heading", "h"}, {"bullets", {"b"}}});
  Json extra = lessonJson();
  extra["model"] = "x";
  // The order of checks shows in the details: -1 and "600" fail as times before the coverage is
  // judged, while 0 is a valid time but no valid duration. Ranges may touch, as 60 to 60, but not
  // overlap, as 59.5 under 60. Full coverage has to be one range that reaches the end, so 0 to 300
  // with 300 to 600 is refused though nothing is left out.
  const struct {
    const char* name;
    Json reply;
    QString detail;  // empty: accepted
  } cases[] = {
      {"a sampled coverage of one range", coverage("sampled", 600, Json::array({range(10, 20)})), {}},
      {"a duration of exactly four hours", coverage("full", 14400, Json::array({range(0, 14400)})), {}},
      {"a duration of 14,400.5 s", coverage("sampled", 14400.5, Json::array({range(0, 60)})),
       "Invalid source coverage."},
      {"a duration of 0 s", coverage("sampled", 0, Json::array({range(0, 0)})), "Invalid source coverage."},
      {"a negative duration", coverage("sampled", -1, Json::array({range(0, 1)})), "Invalid source time."},
      {"a duration as text", coverage("sampled", "600", Json::array({range(0, 1)})), "Invalid source time."},
      {"another mode", coverage("partial", 600, Json::array({range(0, 1)})), "Invalid source coverage."},
      {"touching ranges", coverage("sampled", 600, {range(0, 60), range(60, 90)}), {}},
      {"overlapping ranges", coverage("sampled", 600, {range(0, 60), range(59.5, 90)}), "Invalid source range."},
      {"an empty range", coverage("sampled", 600, Json::array({range(30, 30)})), "Invalid source range."},
      {"a range past the end", coverage("sampled", 600, Json::array({range(0, 600.5)})), "Invalid source range."},
      {"no ranges", coverage("sampled", 600, Json::array()), "Invalid DarirarOdad result list."},
      {"six ranges",
       coverage("sampled", 600, {range(0, 1), range(1, 2), range(2, 3), range(3, 4), range(4, 5), range(5, 6)}),
       "Invalid DarirarOdad result list."},
      {"a full coverage ending at 599.9", coverage("full", 600, Json::array({range(0, 599.9)})),
       "Incomplete full-source coverage."},
      {"a full coverage of two ranges", coverage("full", 600, {range(0, 300), range(300, 600)}),
       "Incomplete full-source coverage."},
      {"another protocol", with("protocol", "trinity.tube.v2"), "Unsupported lesson response."},
      {"another video", with("video", videoJson("zzzDEF12_-x")), "Lesson source mismatch."},
      {"an extra key", extra, "Invalid DarirarOdad response fields."},
      {"a document over 64,000 bytes", with("document", bigDocument), "Lesson document is too large."},
      {"13 sections", document("sections", sectionsOf13), "Invalid DarirarOdad result list."},
      {"no takeaways", document("takeaways", Json::array()), "Invalid DarirarOdad result list."},
      {"nine recall questions", document("recallQuestions", Json(9, "q")), "Invalid DarirarOdad result list."},
      {"a title of 201 code points", document("title", std::string(201, 't')), "Invalid DarirarOdad text."},
      {"an introduction with U+0001", document("introduction", "a\u0001b"), "Invalid DarirarOdad text."},
  };
  for (const auto& c : cases) {
    lessonReply = c.reply;
    // An accepted reply does not touch the detail, so the one from the case before would otherwise
    // still be there.
    lastDetail.clear();
    EXPECT_EQ(lessonOutcome(), c.detail.isEmpty() ? kOk : kService) << c.name;
    EXPECT_EQ(lastDetail, c.detail) << c.name;
  }
}

TEST_F(TubeClientTest, LessonAndFollowUpRepliesAreCappedAt262144Bytes) {
  // An extra key pads the reply to an exact size: at the cap the key check refuses it, one byte
  // over the size check does first.
  for (const auto& [bytes, detail] : {std::pair{262144, "Invalid DarirarOdad response fields."},
                                      std::pair{262145, "DarirarOdad response is too large."}}) {
    Json padded = chatJson();
    padded["pad"] = "";
    // Measured with the empty pad already in place. The letter p needs no escaping, so each one
    // adds a single byte and bytes - base of them reach the size exactly.
    const qsizetype base = orvoJsonEncodeBytes(padded).size();
    padded["pad"] = std::string(bytes - base, 'p');
    ASSERT_EQ(orvoJsonEncodeBytes(padded).size(), bytes);
    chatReply = padded;
    EXPECT_EQ(askOutcome(), kService) << bytes;
    EXPECT_EQ(lastDetail, QString::fromLatin1(detail)) << bytes;
    // The same chat-shaped reply serves for the lesson: its keys are wrong there as well, so the
    // two sizes give the same two details.
    lessonReply = padded;
    EXPECT_EQ(lessonOutcome(), kService) << bytes;
    EXPECT_EQ(lastDetail, QString::fromLatin1(detail)) << bytes;
  }
}

TEST_F(TubeClientTest, FollowUpSendsTheLastTenTurnsThatFitAndReadsTheAnswer) {
  QList<OrvoDarirarOdadTurn> history;
  // Twelve turns, of which the last ten are turns 2 to 11. Even numbers are the user's, so the
  // first one sent is the user's "turn 2", trimmed.
  for (int i = 0; i < 12; ++i) {
    history.append({i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"), QStringLiteral(" turn %1 ").arg(i)});
  }
  const OrvoDarirarOdadChatReply reply =
      orvo::test::waitFor(client().ask(QString::fromLatin1(kVideoId), history, QStringLiteral(" Why? ")));
  EXPECT_EQ(reply.answer, QStringLiteral("The trade winds.\n\tThen the gyres."));
  EXPECT_FALSE(reply.usesOutsideKnowledge);
  const Json sent = calls().last().data;
  EXPECT_EQ(sent["question"], "Why?");
  EXPECT_EQ(sent["ul"].dump(), R"({"owner":"firebase:learner-1","context":{}})");
  ASSERT_EQ(sent["history"].size(), 10u);
  EXPECT_EQ(sent["history"][0].dump(), R"({"role":"user","content":"turn 2"})");
  EXPECT_EQ(sent["history"][9]["content"], "turn 11");

  // Ten long turns take more than 64,000 bytes: the oldest go until the rest fit.
  history.clear();
  // Turn i is 12,000 copies of one letter, from a to l. The last ten, c to l, hold 120,000 bytes.
  // Six turns would still be 72,000, but five are 60,000 plus a little JSON, which fits in 64,000,
  // so h to l remain.
  for (int i = 0; i < 12; ++i) history.append({QStringLiteral("user"), QString(12000, QLatin1Char('a' + i))});
  EXPECT_EQ(askOutcome(history), kOk);
  const Json trimmed = calls().last().data["history"];
  ASSERT_EQ(trimmed.size(), 5u);
  EXPECT_LE(orvoJsonEncodeBytes(trimmed).size(), 64000);
  EXPECT_EQ(trimmed[0]["content"].get<std::string>()[0], 'h');
  EXPECT_EQ(trimmed[4]["content"].get<std::string>()[0], 'l');

  EXPECT_EQ(askOutcome(), kOk);
  // An empty history is sent as an empty list, not left out.
  EXPECT_EQ(calls().last().data["history"], Json::array());
}

TEST_F(TubeClientTest, FollowUpReplies) {
  const auto with = [](const char* key, Json value) {
    Json reply = chatJson();
    reply[key] = std::move(value);
    return reply;
  };
  // Key names are checked apart from values: leaving out usesOutsideKnowledge is a fault of the
  // fields, while 1 or "true" in its place is a mismatch. An answer of line break, tab and space
  // is empty once trimmed.
  const struct {
    const char* name;
    Json reply;
    QString detail;
  } cases[] = {
      {"outside knowledge", chatJson(true), {}},
      {"outside knowledge as 1", chatJson(1), "Conversation source mismatch."},
      {"outside knowledge as text", chatJson("true"), "Conversation source mismatch."},
      {"another video", with("videoId", "zzzDEF12_-x"), "Conversation source mismatch."},
      {"another protocol", with("protocol", "trinity.tube.v1"), "Conversation source mismatch."},
      {"an answer of 12,001 code points", with("answer", std::string(12001, 'a')), "Invalid DarirarOdad text."},
      {"a blank answer", with("answer", "\n\t "), "Invalid DarirarOdad text."},
      {"a missing key", Json{{"protocol", "trinity.tube.chat.v1"}, {"videoId", kVideoId}, {"answer", "a"}},
       "Invalid DarirarOdad response fields."},
  };
  for (const auto& c : cases) {
    chatReply = c.reply;
    lastDetail.clear();
    EXPECT_EQ(askOutcome(), c.detail.isEmpty() ? kOk : kService) << c.name;
    EXPECT_EQ(lastDetail, c.detail) << c.name;
  }
}

TEST_F(TubeClientTest, ErrorsOfTheCallableAndTheNetworkMapToOneSentenceEach) {
  const QString transcript = QStringLiteral("This transcript is no longer available. Choose another title or try again.");
  const QString signInAgain = QStringLiteral("Sign in again to continue with DarirarOdad.");
  const QString unavailable = QStringLiteral("DarirarOdad is unavailable for this request. Please try again later.");
  // The server's own message is "no" in each of these errors, and no expected sentence contains
  // it, so the user sees the client's wording.
  const auto error = [](const char* status, Json details = nullptr) {
    return FunctionReply::error(QString::fromLatin1(status), QStringLiteral("no"), details);
  };
  // A details code can outrank the status: INTERNAL with "transcript_unavailable" reads like
  // NOT_FOUND. Under FAILED_PRECONDITION the code counts only inside an object; the same word as
  // plain text gives the general sentence. An answer lost on the way reads the same as no network
  // at all.
  const struct {
    const char* name;
    std::optional<FunctionReply> reply;  // none: the network is down
    QString expected;
  } cases[] = {
      {"not found", error("NOT_FOUND"), transcript},
      {"a transcript details code under another status", error("INTERNAL", {{"code", "transcript_unavailable"}}),
       transcript},
      {"unauthenticated", error("UNAUTHENTICATED"), signInAgain},
      {"permission denied", error("PERMISSION_DENIED"), signInAgain},
      {"the service not configured", error("FAILED_PRECONDITION", {{"code", "service_not_configured"}}),
       QStringLiteral("DarirarOdad is waiting for its transcript service to be connected.")},
      {"another precondition", error("FAILED_PRECONDITION", {{"code", "quota"}}), unavailable},
      {"details that are not an object", error("FAILED_PRECONDITION", "service_not_configured"), unavailable},
      {"resource exhausted", error("RESOURCE_EXHAUSTED"),
       QStringLiteral("DarirarOdad is temporarily at its limit. Please try again later.")},
      {"internal", error("INTERNAL"), kService},
      {"a reply that is not JSON", FunctionReply::raw(200, "<html>"), kService},
      {"an answer lost on the way", FunctionReply::result(searchReply).lost(),
       QStringLiteral("Reconnect to the internet and try DarirarOdad again.")},
      {"no network", std::nullopt, QStringLiteral("Reconnect to the internet and try DarirarOdad again.")},
  };
  for (const auto& c : cases) {
    scripted = c.reply;
    // Assigned in each round, so a case with a reply also brings the network back up.
    backend.networkDown = !c.reply;
    EXPECT_EQ(searchOutcome(), c.expected) << c.name;
  }
}

TEST_F(TubeClientTest, TheAccountIsCheckedBeforeAndAfterEveryWait) {
  // No account: every operation refuses without calling.
  const QString signIn = QStringLiteral("Sign in to use DarirarOdad.");
  // The signed-in getter still answers "learner-1" here; it is the empty account of the client
  // itself that makes it refuse.
  OrvoDarirarOdadClient nobody = client(QString());
  EXPECT_FALSE(nobody.isCurrent());
  EXPECT_EQ(outcome(nobody.search(QStringLiteral("ocean"))), signIn);
  EXPECT_EQ(outcome(nobody.createLesson({QString::fromLatin1(kVideoId), {}, {}}, QStringLiteral("o"),
                                        QStringLiteral("short"))),
            signIn);
  EXPECT_EQ(outcome(nobody.ask(QString::fromLatin1(kVideoId), {}, QStringLiteral("Why?"))), signIn);
  EXPECT_TRUE(calls().isEmpty());

  // Another account signed in before, or during a wait; the client closed during a wait.
  signedIn = QStringLiteral("someone-else");
  // Here the account differs before the start, so the session counts as ended and no request goes
  // out.
  EXPECT_EQ(searchOutcome(), kEnded);
  EXPECT_TRUE(calls().isEmpty());
  signedIn = uid;
  const struct {
    const char* name;
    std::function<void(OrvoDarirarOdadClient&)> meanwhile;
  } changes[] = {
      {"another account", [this](OrvoDarirarOdadClient&) { signedIn = QStringLiteral("someone-else"); }},
      {"signed out", [this](OrvoDarirarOdadClient&) { signedIn.reset(); }},
      {"closed", [](OrvoDarirarOdadClient& c) { c.close(); }},
  };
  for (const auto& change : changes) {
    signedIn = uid;
    // A new gate for each round, since the one before has already been released and would hold
    // nothing.
    gate = std::make_shared<TestGate>();
    OrvoDarirarOdadClient open = client();
    ASSERT_TRUE(open.isCurrent());
    OrvoYoutubeVideo video{QString::fromLatin1(kVideoId), {}, {}};
    QString got;
    const qsizetype before = calls().size();
    auto running = recordOutcome(open.createLesson(video, QStringLiteral("ocean"), QStringLiteral("short")), &got);
    // Waits until the function has the call, so that the change falls into the wait and not before
    // it. The second condition ends the wait early if the request fails without being sent, and
    // the comparison below then shows the message.
    ASSERT_TRUE(waitUntil([&] { return calls().size() == before + 1 || !got.isEmpty(); })) << change.name;
    change.meanwhile(open);
    EXPECT_FALSE(open.isCurrent()) << change.name;
    // The held answer is a valid lesson. It must still be thrown away, because the account is
    // checked again after the wait.
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return !got.isEmpty(); })) << change.name;
    EXPECT_EQ(got, kEnded) << change.name;
  }
}

TEST_F(TubeClientTest, AReplyAfter180SecondsIsDropped) {
  gate = std::make_shared<TestGate>();
  QString got;
  auto running = recordOutcome(client().search(QStringLiteral("ocean")), &got);
  // The clock is moved only once the function has received the call, so the 180 seconds pass with
  // a request under way.
  ASSERT_TRUE(waitUntil([&] { return calls().size() == 1; }));
  clock.advanceSeconds(179);
  // Lets anything that is already due run, so that an empty result means the limit has not been
  // reached rather than not yet noticed.
  QCoreApplication::processEvents();
  EXPECT_TRUE(got.isEmpty());
  clock.advanceSeconds(1);
  ASSERT_TRUE(waitUntil([&] { return !got.isEmpty(); }));
  EXPECT_EQ(got, QStringLiteral("DarirarOdad timed out. Please try again."));
  // The late answer changes nothing.
  gate->release();
  // Gives the released reply a chance to arrive; the recorded outcome has to stay the timeout.
  QCoreApplication::processEvents();
  EXPECT_EQ(got, QStringLiteral("DarirarOdad timed out. Please try again."));
}

TEST_F(TubeClientTest, TheAccountIdentityIsCheckedAtConstruction) {
  // The limit is 128 units, with line feed and DEL refused as control characters. The empty
  // identity is accepted, because it makes the signed-out client whose operations then refuse.
  const struct {
    const char* name;
    QString uid;
    bool accepted;
  } cases[] = {
      {"128 units", QString(128, QLatin1Char('u')), true},
      {"129 units", QString(129, QLatin1Char('u')), false},
      {"a line feed", QStringLiteral("learner\n"), false},
      {"DEL", QStringLiteral("learner\u007f"), false},
      {"empty", QString(), true},
  };
  for (const auto& c : cases) {
    bool accepted = true;
    try {
      // Building the client is the whole test. The fault is an argument error raised at once, not
      // the failure type that outcome() reads.
      client(c.uid);
    } catch (const OrvoArgumentError& error) {
      accepted = false;
      EXPECT_EQ(error.message(), QStringLiteral("DarirarOdad needs a valid account identity.")) << c.name;
    }
    EXPECT_EQ(accepted, c.accepted) << c.name;
  }
}

// The whole way over HTTPS to the loopback functions host.
TEST_F(TubeClientTest, SearchLessonAndFollowUpOverTheLoopbackFunctionsHost) {
  TestServer host;
  backend.serveOn(host);
  // Replaces the in-memory transport from SetUp with one that really connects, and has to come
  // before the first call below.
  useTransport(makeFirebaseNetworkTransport(FakeFirebaseBackend::config(host)), FakeFirebaseBackend::config(host));
  OrvoDarirarOdadClient open = client();
  const QList<OrvoYoutubeVideo> found = orvo::test::waitFor(open.search(QStringLiteral("ocean")));
  ASSERT_EQ(found.size(), 2);
  // The lesson must name the video that was asked for, here "vid00000000" from the search, or it
  // is refused as a source mismatch. The chat reply below gets the same id for the same reason.
  lessonReply = lessonJson(found[0].videoId.toStdString());
  const OrvoDarirarOdadLesson lesson =
      orvo::test::waitFor(open.createLesson(found[0], QStringLiteral("ocean"), QStringLiteral("short")));
  EXPECT_EQ(lesson.video.videoId, found[0].videoId);
  chatReply = chatJson();
  chatReply["videoId"] = found[0].videoId.toStdString();
  const OrvoDarirarOdadChatReply answer = orvo::test::waitFor(
      open.ask(found[0].videoId, {{QStringLiteral("user"), QStringLiteral("What moves?")}}, QStringLiteral("Why?")));
  EXPECT_FALSE(answer.answer.isEmpty());
  EXPECT_EQ(calls().size(), 3);
  // The uid arrives through the token, so this shows that each of the three requests carried it
  // over the connection.
  for (const FunctionCall& call : calls()) EXPECT_EQ(call.uid, uid);
}

}  // namespace
}  // namespace tube_client_test
