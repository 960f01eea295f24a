// The nine-phase pipeline over a scripted phase call: requests refused before any call, the
// endpoint, providers and prompts of the ten calls, each phase handed out before the next call,
// and where a blank reply or a failure stops the run.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <nlohmann/json.hpp>

#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/native/orvo_boost_pipeline.h"
#include "tests/chat/chat_test_support.h"

using orvo::test::failureOf;
using orvo::test::launch;
using orvo::test::waitUntil;

namespace {

// One recorded call. The prompt is kept twice: parsed for checks on single fields, and as raw text
// for checks on key order and spacing, which parsing would hide.
struct Call {
  OrvoBoostEndpoint endpoint;
  QString provider;
  OrvoJson prompt;
  QString text;
};

// Answers call i with replies[i] (or "Report <i>"), fails at `failAt`, and records every call.
struct ScriptedCall {
  QList<Call> calls;
  QStringList replies;
  int failAt = -1;

  // The returned function works on this object, so the script must outlive the run that uses it.
  // Its index is the number of calls already recorded, counted from 0.
  OrvoBoostPhaseCall call() {
    return [this](OrvoBoostEndpoint endpoint, QString provider, QString prompt) -> QCoro::Task<QString> {
      const int index = int(calls.size());
      // Recorded before the failure check, so a failing call counts as sent: failAt 5 leaves six
      // entries.
      calls.append({endpoint, provider, orvoJsonParse(prompt.toUtf8(), "bad prompt"), prompt});
      if (index == failAt) throw OrvoStateError(QStringLiteral("Service returned no response."));
      // Positions past the end of replies get a numbered default, so a test lists only the replies
      // it cares about.
      co_return index < replies.size() ? replies[index] : QStringLiteral("Report %1").arg(index);
    };
  }
};

QStringList numbered() { return {"1", "2", "3", "4", "5", "6", "7", "8", "9"}; }

// The defaults make a complete request, so a test changes just the part it is about.
OrvoNativeReportRequest request(QString program = "boost-3d", QString text = "Plan a garden", QStringList ids = numbered()) {
  OrvoNativeReportRequest r;
  r.program = std::move(program);
  r.request = std::move(text);
  r.phaseIds = std::move(ids);
  return r;
}

}  // namespace

TEST(BoostPipeline, IncompleteRequestsAreRefusedBeforeAnyCall) {
  QStringList duplicate = numbered();
  // Still nine ids, now ending 7, 8, 8. The count is right, so only a check for repeats can refuse
  // it.
  duplicate[8] = "8";
  const std::pair<const char*, OrvoNativeReportRequest> cases[] = {
      {"a repeated id", request("boost-3d", "Plan", duplicate)},
      {"eight ids", request("boost-3d", "Plan", numbered().mid(0, 8))},
      {"ten ids", request("boost-3d", "Plan", numbered() << "10")},
      {"a blank request", request("boost-3d", QString::fromUtf8(" \n\t\u3000 "))},
      {"a capital program", request("Ministry")},
      {"another program", request("boost3d")},
  };
  for (const auto& [name, r] : cases) {
    ScriptedCall script;
    EXPECT_EQ(failureOf(runOrvoBoostPipeline(script.call(), r)), "OrvoFormatError: A complete nine-phase request is required.")
        << name;
    EXPECT_TRUE(script.calls.isEmpty()) << name;
  }
}

TEST(BoostPipeline, TenCallsWithTheirEndpointProvidersAndPrompts) {
  ScriptedCall script;
  // Padded on purpose: reports are trimmed before they are passed on or returned, while the padded
  // request must go out unchanged.
  script.replies = {"  First report \n", " Second "};
  OrvoNativeReportRequest r = request("app-3d", "  Build a notes app  ",
                                      {"A", "AB", "ABC", "ABCD", "ABCDE", "ABCDEF", "ABCDEFG", "ABCDEFGH", "ABCDEFGHI"});
  const OrvoNativeReportOutput output = orvo::test::waitFor(runOrvoBoostPipeline(script.call(), r));

  // Nine phases plus the master report, which is call index 9.
  ASSERT_EQ(script.calls.size(), 10);
  QStringList providers;
  for (const Call& c : script.calls) {
    EXPECT_EQ(c.endpoint, OrvoBoostEndpoint::boost3d) << "App 3D goes to the Boost 3D endpoint";
    providers << c.provider;
  }
  // Three providers take turns by position, so the master call at index 9 falls on the first again
  // (9 mod 3 is 0).
  EXPECT_EQ(providers, QStringList({"openai", "gemini", "grok", "openai", "gemini", "grok", "openai", "gemini", "grok", "openai"}));
  // Compact, in key order, the request untrimmed, the phase a number, no previous report at first.
  EXPECT_EQ(script.calls[0].text,
            R"({"schema":"orvo.private-three-d.v1","program":"app-3d","phase":1,"request":"  Build a notes app  "})");
  EXPECT_EQ(script.calls[1].text, R"({"schema":"orvo.private-three-d.v1","program":"app-3d","phase":2,)"
                                  R"("request":"  Build a notes app  ","previousReport":"First report"})");
  // Phase 3 gets only the report directly before it, not the first one as well.
  EXPECT_EQ(script.calls[2].prompt["previousReport"], "Second");
  EXPECT_EQ(script.calls[8].prompt["phase"], 9);

  // The master prompt carries all nine trimmed reports in phase order in place of a single
  // previous one.
  const OrvoJson& master = script.calls[9].prompt;
  EXPECT_TRUE(master["phase"].is_number_integer());
  EXPECT_EQ(master["phase"], 10);
  EXPECT_FALSE(master.contains("previousReport"));
  EXPECT_EQ(master["reports"], OrvoJson::array({"First report", "Second", "Report 2", "Report 3", "Report 4", "Report 5",
                                                "Report 6", "Report 7", "Report 8"}));
  ASSERT_EQ(output.phases.size(), 9);
  // Reports are paired with the ids the caller gave, not with phase numbers. Default replies count
  // from 0, so the ninth id goes with "Report 8" and the master is "Report 9".
  EXPECT_EQ(output.phases[0], std::pair(QString("A"), QString("First report")));
  EXPECT_EQ(output.phases[8], std::pair(QString("ABCDEFGHI"), QString("Report 8")));
  EXPECT_EQ(output.master, "Report 9");
}

TEST(BoostPipeline, MinistryUsesItsOwnEndpoint) {
  ScriptedCall script;
  orvo::test::waitFor(runOrvoBoostPipeline(script.call(), request("ministry")));
  ASSERT_EQ(script.calls.size(), 10);
  for (const Call& c : script.calls) EXPECT_EQ(c.endpoint, OrvoBoostEndpoint::ministry3d);
}

TEST(BoostPipeline, EachPhaseIsHandedOutBeforeTheNextCall) {
  ScriptedCall script;
  OrvoNativeReportRequest r = request();
  QList<std::pair<QString, QString>> handed;
  // Empty until phase 4's callback creates it, so its presence tells the test that the run has
  // reached that point.
  std::optional<OrvoCompletion<void>> gate;
  QString master;
  r.onPhase = [&](QString id, QString report) -> QCoro::Task<void> {
    handed.append({id, report});
    if (id == "4") {
      gate.emplace();
      auto waiting = gate->wait();
      co_await waiting;
    }
  };
  r.onMaster = [&](QString report) -> QCoro::Task<void> {
    master = report;
    co_return;
  };
  // Started without waiting: the run cannot end until this test opens the gate, so a blocking wait
  // here would never return.
  auto running = launch(runOrvoBoostPipeline(script.call(), r));
  ASSERT_TRUE(waitUntil([&] { return gate.has_value(); }));
  // Lets pending events run, which gives a fifth call sent too early the chance to appear before
  // the count is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(script.calls.size(), 4) << "phase 5 waits for phase 4's callback";
  gate->complete();
  ASSERT_TRUE(waitUntil([&] { return running->done; }));
  ASSERT_FALSE(running->failure) << running->failureText().toStdString();
  EXPECT_EQ(handed.size(), 9);
  EXPECT_EQ(handed[3], std::pair(QString("4"), QString("Report 3")));
  EXPECT_EQ(master, "Report 9");
}

TEST(BoostPipeline, WhereARunStops) {
  const QStringList blank3{"one", "two", " \n "};
  QStringList blankMaster{"a", "b", "c", "d", "e", "f", "g", "h", "i", "\t"};
  struct Case {
    const char* name;
    QStringList replies;
    int failAt;
    bool phaseFails;
    QString failure;
    int calls;
    int handed;
  };
  // calls counts the failing call too. A blank third reply stops after 3 calls with 2 phases
  // handed out. A failure at index 5 is phase 6: 6 calls, 5 handed out. A blank master comes after
  // all nine phases, so 10 and 9.
  const Case cases[] = {
      {"blank phase 3", blank3, -1, false, "OrvoStateError: Phase 3 returned no report.", 3, 2},
      {"blank master", blankMaster, -1, false, "OrvoStateError: The master report returned no report.", 10, 9},
      {"the call fails", {}, 5, false, "OrvoStateError: Service returned no response.", 6, 5},
      {"a callback fails", {}, -1, true, "OrvoFormatError: Invalid note text.", 2, 2},
  };
  for (const Case& c : cases) {
    ScriptedCall script;
    script.replies = c.replies;
    script.failAt = c.failAt;
    OrvoNativeReportRequest r = request();
    int handed = 0;
    bool masterHanded = false;
    const bool phaseFails = c.phaseFails;
    r.onPhase = [&handed, phaseFails](QString id, QString) -> QCoro::Task<void> {
      // Counted before the throw, so the phase whose callback fails is included: 2 handed out and
      // 2 calls, with phase 3 never asked.
      ++handed;
      if (phaseFails && id == "2") throw OrvoFormatError(QStringLiteral("Invalid note text."));
      co_return;
    };
    r.onMaster = [&masterHanded](QString) -> QCoro::Task<void> {
      masterHanded = true;
      co_return;
    };
    EXPECT_EQ(failureOf(runOrvoBoostPipeline(script.call(), r)), c.failure) << c.name;
    EXPECT_EQ(script.calls.size(), c.calls) << c.name << ": nothing is sent after the stop";
    EXPECT_EQ(handed, c.handed) << c.name;
    // No row reaches the master callback, not even the one whose tenth call was answered, because
    // a blank master is refused first.
    EXPECT_FALSE(masterHanded) << c.name;
  }
}

TEST(BoostPipeline, RepliesReplayedByPositionGiveTheSamePrompts) {
  // A run cut off at the sixth call, then resumed with the recorded replies: the resumed run asks
  // the same five prompts first, then goes on.
  ScriptedCall first;
  first.failAt = 5;
  // The failure is expected and its text dropped; only the prompts recorded up to it matter.
  failureOf(runOrvoBoostPipeline(first.call(), request()));
  // The default replies depend on position alone, so this script gives the same answers as the
  // first and stands in for recorded ones.
  ScriptedCall resumed;
  orvo::test::waitFor(runOrvoBoostPipeline(resumed.call(), request()));
  ASSERT_EQ(first.calls.size(), 6);
  // Six prompts are compared, the last being the one that failed. It carries "Report 4" as its
  // previous report, so equal text shows that the earlier replies led to the same state.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(resumed.calls[i].text, first.calls[i].text) << i;
}
