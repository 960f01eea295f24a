// The home's report-pipeline operation against the chat backend's loopback stand-in: a whole run
// through the page (ten calls, ten notes), a page closed mid-run that still gets every note while
// the run never touches it, and the failures of a call, each worded as the operation's one
// sentence with the phases before it kept.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <QtTest/QTest>
#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/native/orvo_boost_pipeline.h"
#include "app/native/orvo_native_report_pipeline.h"
#include "app/toolkit/orvo_button.h"
#include "tests/chat/chat_test_support.h"
#include "tests/native/kit/native_test_rig.h"
#include "tests/support/orvo_chat_backend_server.h"
#include "tests/support/orvo_temp_home.h"

using orvo::test::ChatBackendServer;
using orvo::test::ChatRequest;
using orvo::test::launch;
using orvo::test::NativeRig;
using orvo::test::TestResponse;
using orvo::test::waitUntil;

namespace {

using ReportResult = OrvoNativeAdapterResult<OrvoNativeReportOutput>;
constexpr qint64 kSecondMicros = 1000000;
const QString kIncomplete = QStringLiteral("The connected 3D pipeline could not complete every report.");

// Runs the connected operation against a local server. The route handler numbers each request
// through `served`, looks that number up in `answers` and notes malformed requests in
// `mismatches`, so a test scripts a run by call index and checks the counters afterwards.
class ReportPipelineLoopback : public ::testing::Test {
 protected:
  // Declared before `store`, because members are initialised in order and the temporary home has
  // to exist when onDevice() runs.
  orvo::test::TempHome home;
  OrvoFakeClock clock;
  ChatBackendServer chat;
  QString token = QStringLiteral("id-anna");
  // Answers by call index; unlisted calls get "Report <index>".
  QHash<int, TestResponse> answers;
  QStringList mismatches;
  int served = 0;
  std::shared_ptr<const OrvoProductivityNotebookStore> store =
      std::make_shared<OrvoProductivityNotebookStore>(OrvoProductivityNotebookStore::onDevice());

  ReportPipelineLoopback() {
    chat.route(QStringLiteral("/private/boost/three-d"), [this](const ChatRequest& request) {
      // The index is taken when a request arrives, not when it is answered, so a held or stalled
      // request is counted too. With served at 5, the request with index 4 has reached the server.
      const int index = served++;
      const nlohmann::ordered_json& body = request.body;
      // The providers repeat in threes, so index 3 is openai again, and the master call at index 9
      // is openai too. Anything past index 9 is compared with an empty provider.
      static const char* providers[] = {"openai", "gemini", "grok", "openai", "gemini", "grok", "openai", "gemini", "grok", "openai"};
      const std::string provider = index < 10 ? providers[index] : "";
      // What the backend relies on: the schema, the provider the client added, the program.
      if (!body.is_object() || body.value("schema", "") != "orvo.private-three-d.v1" ||
          body.value("provider", "") != provider || body.value("program", "") != "boost-3d" ||
          body.value("phase", 0) != index + 1 || request.token != token.toUtf8()) {
        mismatches << QString::number(index);
      }
      // A mismatched request is still answered, so the run goes on and the test can report every
      // bad index at once.
      if (answers.contains(index)) return answers.value(index);
      return ChatBackendServer::reply({{"response", "Report " + std::to_string(index)}});
    });
  }

  // The client gets the test's clock, so its time limits expire only when a test advances that
  // clock.
  OrvoRenderChatOptions options() {
    OrvoRenderChatOptions o;
    o.baseUrl = chat.baseUrl();
    o.network.ssl = chat.clientSslConfiguration();
    o.clock = &clock;
    return o;
  }
  OrvoRenderChatClient::TokenProvider tokens() {
    // The token is read when the provider is called, so a test can clear `token` between runs and
    // the next run sees the change.
    return [this]() -> QCoro::Task<QString> { co_return QString(token); };
  }
  OrvoNativeBoostMissionInputAdapters connected() {
    OrvoNativeBoostMissionInputAdapters a;
    a.runReportPipeline = [this](OrvoNativeReportRequest request) {
      return orvoRunConnectedReportPipeline(tokens(), options(), std::move(request));
    };
    return a;
  }
  OrvoNativeReportPipeline* page() {
    return new OrvoNativeReportPipeline({{"boost-3d", "Zizerod 3D", "Enter the request.", orvoNativeNumberedPhases(),
                                          "Master Report", std::nullopt},
                                         [] {}, [] {}, connected(), store});
  }
  QList<OrvoProductivityNote> notes() { return orvo::test::waitFor(store->load("boost-3d")); }
  // A failed ASSERT here returns from this helper only. The caller carries on and then fails at
  // its next wait, because no run was started.
  void press(NativeRig& rig) {
    auto* run = rig.find<NativeButton>("native-report-run-boost-3d");
    ASSERT_TRUE(run && orvo::test::waitClickable(run->button()));
    QTest::mouseClick(run->button(), Qt::LeftButton);
  }
};

}  // namespace

TEST_F(ReportPipelineLoopback, AZizerod3DRunMakesTenCallsAndLeavesTenNotes) {
  NativeRig rig;
  OrvoNativeReportPipeline* pipeline = page();
  rig.open(pipeline, 480, false);
  pipeline->setRequest("Plan a garden");
  press(rig);
  ASSERT_TRUE(waitUntil([&] { return pipeline->output().has_value(); }));
  EXPECT_EQ(pipeline->status(), "All nine reports and the master report are ready and saved.");
  // Indexes start at 0, so the tenth call, which asks for the master, is answered with "Report 9".
  EXPECT_EQ(pipeline->output()->master, "Report 9");
  EXPECT_EQ(served, 10);
  EXPECT_TRUE(mismatches.isEmpty()) << mismatches.join(',').toStdString();
  for (const ChatRequest& request : chat.requests()) EXPECT_EQ(request.path, "/private/boost/three-d");
  const QList<OrvoProductivityNote> saved = notes();
  ASSERT_EQ(saved.size(), 10);
  QStringList titles;
  for (const OrvoProductivityNote& note : saved) titles << note.title;
  EXPECT_TRUE(titles.contains(QString::fromUtf8("Zizerod 3D \u2022 Phase 9")));
  EXPECT_TRUE(titles.contains(QString::fromUtf8("Zizerod 3D \u2022 Master Report")));
}

TEST_F(ReportPipelineLoopback, APageClosedMidRunStillGetsEveryNote) {
  // Holding index 4 freezes the run at phase 5 for as long as the test needs to close the page.
  auto gate = std::make_shared<orvo::test::TestGate>();
  TestResponse held = ChatBackendServer::reply({{"response", "Report 4"}});
  held.heldBy = gate;
  answers.insert(4, held);
  NativeRig rig;
  // A QPointer turns null when its object is destroyed, which lets the test prove that the page is
  // gone while the call is still held.
  QPointer<OrvoNativeReportPipeline> pipeline = page();
  rig.open(pipeline, 480, false);
  pipeline->setRequest("Plan a garden");
  press(rig);
  // Phase 5 is on its way, so phase 4 was saved; then the page goes.
  ASSERT_TRUE(waitUntil([&] { return served == 5; }));
  ASSERT_EQ(notes().size(), 4);
  rig.window.reset();
  ASSERT_TRUE(pipeline.isNull());
  gate->release();
  // The tenth request arrives before its answer is turned into a note, so the notes need a wait of
  // their own.
  ASSERT_TRUE(waitUntil([&] { return served == 10; }));
  ASSERT_TRUE(waitUntil([&] { return notes().size() == 10; }));
  EXPECT_TRUE(mismatches.isEmpty()) << mismatches.join(',').toStdString();
}

TEST_F(ReportPipelineLoopback, EveryFailedCallEndsInTheOperationsSentence) {
  // The failing call's index is also the number of phases kept, as every earlier call succeeded.
  // For "blank phase", indexes 0 and 1 are handed over and index 2 fails, which gives served 3 and
  // handed 2.
  struct Case {
    const char* name;
    int index;  // the failing call
    TestResponse answer;
    qint64 waitSeconds;  // the fake clock runs out after this long; 0: no wait
    int phasesKept;
  };
  // 1048577 bytes is one more than 1024 * 1024, so the oversized answer misses by a single byte.
  // Only the stalled answer needs the clock to move.
  const Case cases[] = {
      {"blank phase", 2, ChatBackendServer::reply({{"response", " \n "}}), 0, 2},
      {"blank master", 9, ChatBackendServer::reply({{"response", ""}}), 0, 9},
      {"over the size cap", 4, ChatBackendServer::replyOfSize(1048577), 0, 4},
      {"an error status", 0, ChatBackendServer::reply({{"detail", "Busy."}}, 503), 0, 0},
      {"no answer", 1, ChatBackendServer::stalled(), 900, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture, so the answers and the call counter start afresh each time. The
    // clock is not reset, which is why each case reads its own start.
    answers.clear();
    answers.insert(c.index, c.answer);
    served = 0;
    const qint64 start = clock.nowMicros();
    OrvoNativeReportRequest request{"boost-3d", "Plan", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, {}, {}};
    int handed = 0;
    request.onPhase = [&handed](QString, QString) -> QCoro::Task<void> {
      ++handed;
      co_return;
    };
    // The operation is launched, not waited for, because the stalled case ends only after the test
    // has moved the clock.
    auto running = launch(orvoRunConnectedReportPipeline(tokens(), options(), request));
    if (c.waitSeconds > 0) {
      // The request must have arrived and its deadline must be set before time moves. Advancing
      // earlier could start the 900 s from a later moment and leave the call waiting. For index 1
      // this waits for served to be 2 and a deadline of start + 900,000,000 microseconds.
      ASSERT_TRUE(waitUntil([&] { return served == c.index + 1 && clock.nextDueMicros() == start + c.waitSeconds * kSecondMicros; }));
      clock.advanceSeconds(c.waitSeconds);
    }
    ASSERT_TRUE(waitUntil([&] { return running->done; }));
    ASSERT_FALSE(running->failure) << "the operation never raises";
    EXPECT_EQ(running->value->state, OrvoNativeAdapterState::failed);
    EXPECT_EQ(running->value->message, kIncomplete);
    EXPECT_FALSE(running->value->value);
    EXPECT_EQ(served, c.index + 1) << "nothing after the failing call";
    EXPECT_EQ(handed, c.phasesKept);
  }
}

TEST_F(ReportPipelineLoopback, ASilentConnectionOrNoTokenSendsNothing) {
  // A connection that never opens gives up after 20 s.
  chat.stallConnections(true);
  const qint64 start = clock.nowMicros();
  OrvoNativeReportRequest request{"boost-3d", "Plan", {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, {}, {}};
  auto running = launch(orvoRunConnectedReportPipeline(tokens(), options(), request));
  // Waiting for both the stalled connection and the 20 s deadline makes sure the advance hits the
  // connection timer and not an earlier state.
  ASSERT_TRUE(waitUntil([&] { return chat.stalledConnections() > 0 && clock.nextDueMicros() == start + 20 * kSecondMicros; }));
  clock.advanceSeconds(20);
  ASSERT_TRUE(waitUntil([&] { return running->done; }));
  EXPECT_EQ(running->value->message, kIncomplete);
  chat.stallConnections(false);

  // The server accepts connections again, so this second refusal comes from the empty token and
  // not from the stall. The final count of 0 covers both halves of the test.
  token.clear();
  const ReportResult signedOut = orvo::test::waitFor(orvoRunConnectedReportPipeline(tokens(), options(), request));
  EXPECT_EQ(signedOut.message, kIncomplete);
  EXPECT_EQ(served, 0);
}
