// The resources a Rozezorir report consults: their ids in map order, the guard around every call,
// the durable pipeline replaying its journal, and the local entries over a small ORX edition.
#include <gtest/gtest.h>

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/native/orvo_boost_pipeline.h"
#include "app/trinity/orvo_rozezorir_adapters.h"
#include "tests/support/orvo_chat_backend_server.h"
#include "tests/trinity/rozezorir_test_kit.h"

namespace rozezorir_adapters_test {
namespace {

using namespace rozezorir_kit;
using orvo::test::ChatBackendServer;
using orvo::test::ChatRequest;

// The words are placed so that searches overlap: love is in verses 1 and 2, God in 1 and 3, world
// in 4 and 5, peace in 6 and 7. Verse 8 holds none of them and is found only through "quiet
// shepherd". The same verses go into the chapter map and the flat list, so both views of the
// edition agree.
OrxBible::Shared prayerEdition() {
  const QList<QPair<int, QString>> texts{
      {1, "Love and God are near."}, {2, "Love endures."}, {3, "God is a refuge."}, {4, "The world turns."},
      {5, "Over all the world."},    {6, "Peace be still."}, {7, "Peace I leave you."}, {8, "A quiet shepherd."}};
  QList<OrxVerse> verses;
  for (const auto& [verse, text] : texts) verses.append({OrxReference(19, 4, verse), text});
  QHash<int, QList<OrxVerse>> chapters;
  chapters.insert(4, verses);
  return std::make_shared<OrxBible>(QList<OrxBook>{OrxBook(19, QStringLiteral("Psalm"), {4}, chapters)}, verses);
}

// Holds the state that the fake services read and write through this, so a test can change alive
// or signedIn between building an adapter and calling it. Adapters built here must not outlive the
// rig.
struct AdaptersRig : ::testing::Test {
  ChatBackendServer chat;
  std::optional<QString> signedIn = kOwner;
  bool alive = true;
  std::shared_ptr<RozezorirOperations> operations = std::make_shared<RozezorirOperations>();
  QStringList checkpoints;
  int tokens = 0;
  QList<std::tuple<QString, bool, QString>> jobSearches;  // keywords, remote only, zip
  StudyRepository::Shared study = std::make_shared<StudyRepository>(prayerEdition(), QList<StudyModule>{});

  RozezorirAdapterServices services(bool allSlots = true) {
    RozezorirAdapterServices s;
    s.chat.baseUrl = chat.baseUrl();
    s.chat.network.ssl = chat.clientSslConfiguration();
    // Returns with only the chat service set. The remaining slots stay empty functions, which is
    // how the order test shows that their entries are left out.
    if (!allSlots) return s;
    s.vaderezPayload = [](QString question) -> QCoro::Task<QString> { co_return QStringLiteral("Teach: ") + question; };
    s.neighbours.boostPipeline = [](OrvoBoostPhaseCall call, OrvoNativeReportRequest request) {
      // Runs the real pipeline instead of a stub, so the journal test covers the phase logic
      // itself and only the chat server is simulated.
      return runOrvoBoostPipeline(std::move(call), std::move(request));
    };
    s.neighbours.jobsSearch = [this](OrvoCloudCall, std::function<bool()>, QString keywords, bool remote,
                                     QString zip) -> QCoro::Task<QList<OrvoRozezorirJobListing>> {
      // Recorded before the answer, so an empty list proves that no search was started. The two
      // listings are the same whatever is asked.
      jobSearches.append({keywords, remote, zip});
      co_return QList<OrvoRozezorirJobListing>{{"Baker", "Bread Co", "Austin", "$20", "https://jobs.example/1"},
                                               {"Cook", "Diner", "Dallas", "$18", "https://jobs.example/2"}};
    };
    return s;
  }
  RozezorirAdapterInputs inputs() {
    RozezorirAdapterInputs in;
    // Liveness and the current account are passed as functions and read at call time, while uid is
    // fixed. A guard can therefore notice that the account has changed since the adapters were
    // built.
    in.isAlive = [this] { return alive; };
    in.callable = [](QString, Json) -> QCoro::Task<Json> { co_return Json::object(); };
    in.currentUid = [this] { return signedIn; };
    in.uid = kOwner;
    // Writes each checkpoint twice: to a list that keeps the order of writes, and to the shared
    // operations map where a later read of the same key finds the new value.
    in.checkpoint = [this](QString key, QString value) -> QCoro::Task<void> {
      checkpoints << key + QLatin1Char('=') + value;
      operations->insert(key, value);
      co_return;
    };
    in.operations = operations;
    in.tokenForUid = [this]() -> QCoro::Task<QString> {
      ++tokens;
      co_return QStringLiteral("token-ada");
    };
    return in;
  }
  static QStringList idsOf(const RozezorirResources& resources) {
    QStringList ids;
    for (const auto& [id, adapter] : resources) ids << id;
    return ids;
  }
  // Gives back an empty adapter for an unknown id, so callers have to test it before calling.
  static RozezorirAdapter find(const RozezorirResources& resources, const QString& id) {
    for (const auto& [name, adapter] : resources) {
      if (name == id) return adapter;
    }
    return {};
  }
  // Builds both tables anew for each call, so the current state of the rig applies. App entries
  // are looked up first, then local ones. A mistyped id gives "no such resource", which cannot be
  // confused with a refusal from an adapter.
  QString call(const QString& id, const QString& input, RozezorirCallContext context = {"r1", "op9"}) {
    const RozezorirResources app = rozezorirAppAdapters(inputs(), services());
    const RozezorirResources local = rozezorirLocalAdapters(
        [this]() -> QCoro::Task<StudyRepository::Shared> { co_return StudyRepository::Shared(study); },
        [](OrvoRozezorirWorkoutLevel level) {
          return QList<OrvoRozezorirWorkoutItem>{
              {level == OrvoRozezorirWorkoutLevel::easy ? "Wall push-up" : "Push-up", 3, "repetitions", 12},
              {"Plank", 2, "duration", 30}};
        });
    RozezorirAdapter adapter = find(app, id);
    if (!adapter) adapter = find(local, id);
    if (!adapter) return QStringLiteral("no such resource");
    return outcomeOf(adapter(input, context));
  }
};

TEST_F(AdaptersRig, EntriesStandInTableOrderAndEmptySlotsLeaveTheirsOut) {
  const QStringList tools{"boost.stress-management", "boost.vozoz", "boost.larkquill", "boost.action"};
  const QStringList rest{"boost.simulator",  "boost.problem-solving", "boost.truth-detector", "boost.deep-thinking",
                         "boost.priority",   "friend.redovariv",      "friend.vivor",         "friend.razud",
                         "friend.dizid",     "friend.bible",          "living.jesus",         "living.god",
                         "living.word"};
  const QStringList all = tools + QStringList{"boost.vaderez"} + rest +
                         QStringList{"boost.3d", "boost.ministry", "tube.search", "jobs.search", "chef.recipe"};
  EXPECT_EQ(idsOf(rozezorirAppAdapters(inputs(), services())), all);
  // Without the optional services boost.vaderez, boost.3d, boost.ministry and jobs.search
  // disappear, and the others close up in unchanged order.
  const QStringList reduced = tools + rest + QStringList{"tube.search", "chef.recipe"};
  EXPECT_EQ(idsOf(rozezorirAppAdapters(inputs(), services(false))), reduced);
  // The workout entry depends on its own source and is dropped without one. The other three stay
  // listed even with an empty edition loader, because listing does not call it.
  EXPECT_EQ(idsOf(rozezorirLocalAdapters({}, {})), (QStringList{"local.scripture", "local.concordance", "local.prayer"}));
}

TEST_F(AdaptersRig, EveryAppEntryRefusesAnEndedContext) {
  // One good call first shows that the route and the token work, so the refusals below cannot be
  // blamed on a broken setup.
  chat.route(QStringLiteral("/private/boost/vozoz"), ChatBackendServer::reply({{"response", "Breathe."}}));
  EXPECT_EQ(call("boost.vozoz", "I am tense"), "ok:Breathe.");
  EXPECT_EQ(chat.requests().last().token, "token-ada");

  const RozezorirResources app = rozezorirAppAdapters(inputs(), services());
  for (const auto& ended : {std::function<void()>([this] { alive = false; }),
                            std::function<void()>([this] { signedIn = QStringLiteral("uid-bob"); })}) {
    // Both values are reset before each case, so a closed job and a switched account are tested
    // separately and not together.
    alive = true;
    signedIn = kOwner;
    ended();
    for (const auto& [id, adapter] : app) {
      // The input carries a zip so that jobs.search would have valid input; the refusal has to
      // come from the guard and not from parsing.
      EXPECT_EQ(outcomeOf(adapter(QStringLiteral(R"({"zip":"78701"})"), {"r1", "op9"})), "Account changed.")
          << id.toStdString();
    }
  }
  // Still the single request from the good call, so the guard stops every entry before it reaches
  // the server.
  EXPECT_EQ(chat.requestCount(), 1);
  EXPECT_TRUE(jobSearches.isEmpty());
}

TEST_F(AdaptersRig, TheTokenIsCheckedAgainAfterItsWait) {
  RozezorirAdapterInputs in = inputs();
  in.tokenForUid = [this]() -> QCoro::Task<QString> {
    // The context is alive when the adapter starts, so a check made only at the start would pass.
    // It ends during the token fetch, and the request must then not be sent.
    alive = false;  // the job closed while the token was fetched
    co_return QStringLiteral("token-ada");
  };
  chat.route(QStringLiteral("/chat/god"), ChatBackendServer::reply({{"response", "Peace."}, {"reply", "Peace."}}));
  const RozezorirAdapter living = find(rozezorirAppAdapters(in, services()), QStringLiteral("living.god"));
  EXPECT_EQ(outcomeOf(living(QStringLiteral("Hello"), {})), "Account changed.");
  EXPECT_EQ(chat.requestCount(), 0);
}

TEST_F(AdaptersRig, ThePipelineReplaysDonePhasesAndStopsAtAStartedOne) {
  QList<Json> prompts;
  // The reply is numbered after the prompt is added, so the first answer is "Sent 1" and the text
  // tells which request produced it.
  chat.route(QStringLiteral("/private/boost/three-d"), [&prompts](const ChatRequest& request) {
    prompts << request.body;
    return ChatBackendServer::reply({{"response", "Sent " + std::to_string(prompts.size())}});
  });
  // Phases 0 to 4 are already done, so five requests remain, for phase-5 to phase-9. The prompt
  // counts one higher than the journal: phase-5 is sent as 6. Its previousReport is "Kept 4", the
  // last kept text without the done: mark.
  for (int n = 0; n < 5; ++n) operations->insert(QStringLiteral("r1/op9/phase-%1").arg(n), QStringLiteral("done:Kept %1").arg(n));
  EXPECT_EQ(call("boost.3d", "Map my week"), "ok:Sent 5");
  ASSERT_EQ(prompts.size(), 5);
  EXPECT_EQ(prompts[0]["phase"], 6);
  EXPECT_EQ(prompts[0]["previousReport"], "Kept 4");
  EXPECT_EQ(prompts[0]["program"], "boost-3d");
  // The started mark has to be written before the request goes out; otherwise an interruption in
  // between would leave no trace that the phase may have run.
  EXPECT_EQ(checkpoints.first(), "r1/op9/phase-5=started");
  EXPECT_EQ(operations->value("r1/op9/phase-9"), "done:Sent 5");

  prompts.clear();
  checkpoints.clear();
  operations->clear();
  for (int n = 0; n < 3; ++n) operations->insert(QStringLiteral("r2/op4/phase-%1").arg(n), QStringLiteral("done:Kept %1").arg(n));
  // Phase 3 was started but never marked done, so it may already have reached the server. The
  // pipeline gives up instead of sending it twice, and it writes no checkpoint, which leaves the
  // journal as it was.
  operations->insert(QStringLiteral("r2/op4/phase-3"), QStringLiteral("started"));
  EXPECT_EQ(call("boost.ministry", "Plan the outreach", {"r2", "op4"}), "Phase outcome is unknown; not repeated.");
  EXPECT_TRUE(prompts.isEmpty());
  EXPECT_TRUE(checkpoints.isEmpty());

  EXPECT_EQ(call("boost.3d", "Map my week", {"", "op4"}), "Durable pipeline context is required.");
  // Spaces alone do not count as a request, and this is refused before any phase starts.
  EXPECT_EQ(call("boost.3d", "   ", {"r3", "op4"}), "A complete nine-phase request is required.");
}

TEST_F(AdaptersRig, LocalEntriesReadTheEdition) {
  // Verses are gathered keyword by keyword, ignoring case: love gives 1 and 2, god adds 3 because
  // 1 is already taken, world adds 4 and 5, and peace adds 6. Six is the most returned, so verse 7
  // is left out although it matches.
  const QString prayer = call("local.prayer", R"({"keywords":["love","god","world","peace"],"theme":"rest"})");
  EXPECT_EQ(prayer,
            "ok:Prayer theme: rest. Retrieved ORX Scripture; compose the offered prayer separately.\n"
            "ORX 19:4:1: Love and God are near.\nORX 19:4:2: Love endures.\nORX 19:4:3: God is a refuge.\n"
            "ORX 19:4:4: The world turns.\nORX 19:4:5: Over all the world.\nORX 19:4:6: Peace be still.");
  // No verse has the keyword, so the theme is searched instead and finds verse 8. When the theme
  // fails too, the next call still succeeds, with a sentence that tells the reader not to invent a
  // verse.
  EXPECT_EQ(call("local.prayer", R"({"keywords":["storm"],"theme":"quiet shepherd"})"),
            "ok:Prayer theme: quiet shepherd. Retrieved ORX Scripture; compose the offered prayer separately.\n"
            "ORX 19:4:8: A quiet shepherd.");
  EXPECT_EQ(call("local.prayer", R"({"keywords":["storm"],"theme":"thunder"})"),
            "ok:No matching ORX passage was retrieved for this prayer theme. Do not invent a verse.");
  EXPECT_EQ(call("local.concordance", "storm"), "ok:storm: 0 matching verses.\n");
  EXPECT_EQ(call("local.concordance", "peace"),
            "ok:peace: 2 matching verses.\nORX 19:4:6: Peace be still.\nORX 19:4:7: Peace I leave you.");
  EXPECT_EQ(call("local.scripture", "world"), "ok:ORX 19:4:4: The world turns.\nORX 19:4:5: Over all the world.");
  EXPECT_EQ(call("local.workout", "easy"),
            "ok:Wall push-up: 3 sets; {kind: repetitions, value: 12}\nPlank: 2 sets; {kind: duration, value: 30}");
  // The level is matched with its case, so "Easy" is refused rather than read as easy.
  EXPECT_EQ(call("local.workout", "Easy"), "Choose a supported workout difficulty.");
}

TEST_F(AdaptersRig, JobSearchTakesRemoteOnlyOnlyAsTheJsonTrue) {
  EXPECT_EQ(call("jobs.search", R"({"zip":"78701","keywords":"baker","remoteOnly":"true"})"),
            "ok:Baker — Bread Co, Austin. $20\nhttps://jobs.example/1\nCook — Diner, Dallas. $18\nhttps://jobs.example/2");
  // Only success is checked here; the arguments of both searches are compared in one go below.
  EXPECT_EQ(call("jobs.search", R"({"zip":"78701","remoteOnly":true})").left(3), "ok:");
  // The text "true" in the first call arrives as false, and only the JSON true in the second turns
  // the remote filter on. Keywords may be left out, but a zip given as a number is malformed.
  EXPECT_EQ(jobSearches, (QList<std::tuple<QString, bool, QString>>{{"baker", false, "78701"}, {"", true, "78701"}}));
  EXPECT_EQ(call("jobs.search", R"({"zip":78701})"), "Job search input is malformed.");
}

}  // namespace
}  // namespace rozezorir_adapters_test
