// The activity reporter against the backend's functions host: what it observes and when, one
// request at a time, replies matched to their account, and the usage file per account; and the
// reading of the reply into the day's progress.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/rewards/orvo_daily_activity_reporter.h"
#include "app/rewards/orvo_daily_reward_progress.h"
#include "app/rewards/orvo_usage_timeline.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_local_zone.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_wait.h"

using orvo::test::FakeFirebaseBackend;
using orvo::test::FunctionCall;
using orvo::test::FunctionReply;
using orvo::test::localMicros;
using Json = nlohmann::ordered_json;

namespace {

Json progressReply(qint64 ringCount = 40, qint64 goal = 600000) {
  return {{"day", "2026-03-05"},  {"status", "tracking"},  {"dailyClaimed", false},
          {"activeMilliseconds", 1200}, {"goalMilliseconds", goal}, {"ringCount", ringCount},
          {"ringsEarned", 0},     {"rewardLevel", 2},      {"maxRewardLevel", 7}};
}

std::string progressOutcome(const Json& reply) {
  try {
    const OrvoDailyRewardProgress p = orvoDailyRewardProgressFromResponse(reply);
    return QStringLiteral("%1/%2/%3/%4/%5/%6")
        .arg(p.activeMilliseconds).arg(p.goalMilliseconds).arg(p.ringCount).arg(p.rewardLevel).arg(p.maxRewardLevel)
        .arg(p.dailyClaimed).toStdString();
  } catch (const OrvoFormatError& error) {
    return error.message().toStdString();
  }
}

TEST(DailyRewardProgress, OnlyExactWholeFiguresAndTheRequiredTextsAreAccepted) {
  const auto with = [](const char* key, Json value) {
    Json reply = progressReply();
    reply[key] = std::move(value);
    return reply;
  };
  const auto without = [](const char* key) {
    Json reply = progressReply();
    reply.erase(key);
    return reply;
  };
  const std::string unavailable = "Daily reward progress is unavailable.";
  const std::vector<std::pair<Json, std::string>> cases = {
      {progressReply(), "1200/600000/40/2/7/0"},
      {with("dailyClaimed", true), "1200/600000/40/2/7/1"},
      {with("ringCount", 40.0), "1200/600000/40/2/7/0"},
      {with("ringCount", 9007199254740991LL), "1200/600000/9007199254740991/2/7/0"},
      {with("ringCount", 9007199254740992LL), unavailable},
      {with("ringCount", 9007199254740992.0), unavailable},
      {with("ringCount", 40.5), unavailable},
      {with("ringCount", -1), unavailable},
      {with("ringCount", "40"), unavailable},
      {with("goalMilliseconds", 0), "Daily reward goal is unavailable."},
      {with("goalMilliseconds", -5), unavailable},
      {with("ringsEarned", nullptr), unavailable},
      {without("maxRewardLevel"), unavailable},
      {with("day", ""), unavailable},
      {without("status"), unavailable},
      {with("status", 3), unavailable},
      {with("dailyClaimed", "false"), unavailable},
      {Json::array(), unavailable},
      {"text", unavailable},
  };
  for (const auto& [reply, expected] : cases) {
    SCOPED_TRACE(reply.dump());
    EXPECT_EQ(progressOutcome(reply), expected);
  }
}

// The reporter of a signed-in account, observing through the fake functions host; replies come
// from `scripted` first (one per call), else a valid progress reply.
class DailyActivity : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ada", "bea"}) {
      backend.addAccount(QLatin1String(name) + u'@' + QLatin1String(FakeFirebaseBackend::kDomain), password);
    }
    backend.setFunction(QString::fromLatin1(OrvoDailyActivityReporter::kFunction), [this](const FunctionCall&) {
      return scripted.isEmpty() ? FunctionReply::result(progressReply()) : scripted.takeFirst();
    });
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(QUrl(QStringLiteral("https://backend.test")));
    d.http = backend.transport();
    d.clock = &clock;
    auth = OrvoAuthController::signedOut(d);
    signIn("ada");
    reporter = makeReporter();
    reporter->observeAuthentication();
  }
  void TearDown() override {
    if (gate) gate->release();
    reporter->dispose();
    orvo::test::waitFor(reporter->settled());
    reporter.reset();
    orvoSetAtomicWriteHookForTests({});
  }

  std::unique_ptr<OrvoDailyActivityReporter> makeReporter() {
    OrvoDailyActivityReporterInputs inputs;
    inputs.cloudCall = [this](QString name, Json data) -> QCoro::Task<Json> {
      const std::optional<QString> uid = auth->uid();
      if (!uid) throw OrvoStateError(QStringLiteral("Sign in to confirm rewards."));
      co_return co_await auth->callAuthenticatedForUid(*uid, std::move(name), std::move(data));
    };
    inputs.uid = [this] { return auth->uid(); };
    inputs.signedIn = [this] { return !signedOut && auth->status() == OrvoAuthStatus::signedIn; };
    inputs.usageFile = [this](const QString& owner) -> std::optional<QString> {
      return fileOverride.value_or(dir.path() + QStringLiteral("/usage/") + owner + QStringLiteral(".json"));
    };
    auto made = std::make_unique<OrvoDailyActivityReporter>(std::move(inputs), &clock);
    QObject::connect(made.get(), &OrvoDailyActivityReporterPort::changed, [this, raw = made.get()] {
      if (raw->value()) ringCounts.append(raw->value()->ringCount);
    });
    return made;
  }
  void signIn(const char* username) { ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QString::fromLatin1(username), password))); }
  // The "active" value of every observation sent so far, as "1" and "0".
  std::string observed() const {
    std::string text;
    for (const FunctionCall& call : backend.callsOf(QString::fromLatin1(OrvoDailyActivityReporter::kFunction))) {
      const bool active = call.data.value("active", false);
      EXPECT_EQ(call.data.value("clicked", !active), active);
      text += active ? "1" : "0";
    }
    return text;
  }
  void settle() {
    QCoreApplication::processEvents();
    orvo::test::waitFor(reporter->settled());
  }
  // The next observation waits until the gate opens.
  void holdNextReply(Json reply = progressReply()) {
    gate = std::make_shared<orvo::test::TestGate>();
    scripted.append(FunctionReply::result(reply).heldBy(gate));
  }
  std::string readShared() const {
    QFile in(*fileOverride);
    return in.open(QIODevice::ReadOnly) ? in.readAll().toStdString() : "missing";
  }
  std::string usageOf(const char* owner) const {
    QFile in(dir.path() + QStringLiteral("/usage/") + QLatin1String(owner) + QStringLiteral(".json"));
    return in.open(QIODevice::ReadOnly) ? in.readAll().toStdString() : "missing";
  }

  orvo::test::LocalZone zone{"Europe/Berlin"};
  OrvoFakeClock clock{localMicros(2026, 3, 5, 14, 0) - 500'000};  // ticks fall between the test's seconds
  FakeFirebaseBackend backend{clock};
  std::unique_ptr<OrvoAuthController> auth;
  QTemporaryDir dir;
  QList<FunctionReply> scripted;
  std::shared_ptr<orvo::test::TestGate> gate;
  std::optional<QString> fileOverride;
  bool signedOut = false;
  QList<qint64> ringCounts;
  std::unique_ptr<OrvoDailyActivityReporter> reporter;
  const QString password = QStringLiteral("secret1");
};

TEST_F(DailyActivity, APressReportsAtOnceAndMovesOnlyTheirFirstAfterAPause) {
  EXPECT_EQ(observed(), "0");  // taking the owner reports inactive
  EXPECT_EQ(reporter->owner(), auth->uid());
  clock.advanceSeconds(1);
  reporter->observePointer();
  EXPECT_EQ(observed(), "01");
  clock.advanceSeconds(1);
  reporter->observePointer(true);  // a move inside the window
  reporter->observePointer();      // another press
  EXPECT_EQ(observed(), "011");
  ASSERT_TRUE(reporter->value());
  EXPECT_EQ(reporter->value()->ringCount, 40);

  // The heartbeat reports while active; the end of the window reports active, then inactive.
  clock.advanceSeconds(9);  // 14:00:09.5: heartbeat
  EXPECT_EQ(observed(), "0111");
  clock.advanceSeconds(8);  // 14:00:17: the window of the press at 14:00:02 ends
  EXPECT_EQ(observed(), "011110");
  clock.advanceSeconds(30);  // nothing more while idle
  EXPECT_EQ(observed(), "011110");
  reporter->observePointer(true);  // the first move after the pause
  EXPECT_EQ(observed(), "0111101");
  EXPECT_TRUE(reporter->timeline().isActive());
}

TEST_F(DailyActivity, TheEndOfAWindowSendsItsStopAfterTheReplyInFlightAndQueuedValuesCollapse) {
  clock.advanceSeconds(1);
  holdNextReply();
  reporter->observePointer();
  EXPECT_EQ(observed(), "01");
  clock.advanceSeconds(15);  // heartbeat and end of the window while the press's report is in flight
  EXPECT_EQ(observed(), "01");
  gate->release();
  // The two queued active reports went as one, then the stop.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return observed() == "0110"; }));

  holdNextReply();
  reporter->observePointer();          // 1, held
  reporter->observePointer();          // queued 1
  reporter->setEnabled(false, false);  // queued 0 replaces it
  EXPECT_EQ(observed(), "01101");
  gate->release();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return observed() == "011010"; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(observed(), "011010");
}

TEST_F(DailyActivity, FailuresSetTheNoticeAndInvalidRepliesKeepTheLastProgress) {
  clock.advanceSeconds(1);
  reporter->observePointer();
  ASSERT_TRUE(reporter->value());
  scripted.append(FunctionReply::error(QStringLiteral("UNAVAILABLE"), QStringLiteral("down")));
  reporter->observePointer();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return reporter->progressNotice().has_value(); }));
  EXPECT_EQ(*reporter->progressNotice(), QString::fromLatin1(OrvoDailyActivityReporter::kNotice));
  EXPECT_EQ(reporter->value()->ringCount, 40);  // the last progress stays

  scripted.append(FunctionReply::result(progressReply(99, 0)));  // no goal: ignored
  reporter->observePointer();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !reporter->progressNotice(); }));
  EXPECT_EQ(reporter->value()->ringCount, 40);
  scripted.append(FunctionReply::result(progressReply(41)));
  reporter->observePointer();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return reporter->value()->ringCount == 41; }));

  // Without a uid the call fails before it is sent, with the same notice.
  signedOut = true;
  reporter->observePointer();
  EXPECT_EQ(observed(), "01111");  // nothing counts while signed out
}

TEST_F(DailyActivity, AReplyForThePreviousAccountIsDroppedAndTheSwitchStartsAfresh) {
  clock.advanceSeconds(1);
  reporter->observePointer();
  ASSERT_TRUE(reporter->value());
  clock.advanceSeconds(3);
  holdNextReply(progressReply(111));
  reporter->observePointer();
  scripted.append(FunctionReply::error(QStringLiteral("UNAVAILABLE"), QStringLiteral("down")));
  signIn("bea");
  reporter->observeAuthentication();
  EXPECT_EQ(reporter->owner(), auth->uid());
  EXPECT_FALSE(reporter->value());  // cleared at the switch
  EXPECT_FALSE(reporter->timeline().isActive());
  EXPECT_EQ(reporter->timeline().todayMilliseconds(), 0);
  ringCounts.clear();
  gate->release();
  // ada's late reply is not shown; bea's inactive report follows it and fails: her notice.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return reporter->progressNotice().has_value(); }));
  EXPECT_EQ(observed(), "0110");
  EXPECT_TRUE(ringCounts.isEmpty());
  EXPECT_FALSE(reporter->value());
}

TEST_F(DailyActivity, SwitchingAccountsSavesTheFirstTimelineBeforeTheSecondFileIsRead) {
  // Both accounts share one file here, and every write is slowed down: bea's timeline shows
  // ada's use only when ada's save was finished before bea's file was read.
  fileOverride = dir.path() + QStringLiteral("/shared.json");
  settle();
  clock.advanceSeconds(1);
  reporter->observePointer();
  settle();
  clock.advanceSeconds(4);  // 14:00:00.5 to 14:00:04.5, not saved yet
  ASSERT_EQ(readShared(), "[]");
  orvoSetAtomicWriteHookForTests([](const char* stage) {
    if (QByteArray(stage) == "pending-synced") QThread::msleep(150);
  });
  signIn("bea");
  reporter->observeAuthentication();
  settle();
  const QList<OrvoUsageInterval> restored = reporter->timeline().intervals();
  ASSERT_EQ(restored.size(), 1);
  EXPECT_EQ(restored.first().start, localMicros(2026, 3, 5, 14, 0, 0, 500));
  EXPECT_EQ(restored.first().end, localMicros(2026, 3, 5, 14, 0, 4, 500));
}

TEST_F(DailyActivity, UseIsSavedToTheAccountsFileWhileActiveAtTheEndOfAWindowAndWhenLeaving) {
  const std::string uid = auth->uid()->toStdString();
  clock.advanceSeconds(1);  // 14:00:00.5
  reporter->observePointer();
  settle();
  EXPECT_EQ(usageOf(uid.c_str()), "[]");  // saved at once, before any time passed
  clock.advanceSeconds(12);  // the display tick saves again after 10 s
  settle();
  EXPECT_EQ(usageOf(uid.c_str()), R"([{"start":"2026-03-05T14:00:00.500","end":"2026-03-05T14:00:10.500"}])");
  clock.advanceSeconds(5);  // the window ends: saved at once
  settle();
  EXPECT_EQ(usageOf(uid.c_str()), R"([{"start":"2026-03-05T14:00:00.500","end":"2026-03-05T14:00:15.500"}])");

  // A wall clock set back an hour does not hold the saves off: ten seconds after the last save
  // (at the end of the window, two seconds before this press) the display tick saves again.
  clock.setWallClock(localMicros(2026, 3, 5, 13, 0, 0, 500));
  reporter->observePointer();
  clock.advanceSeconds(11);
  settle();
  EXPECT_EQ(usageOf(uid.c_str()), R"([{"start":"2026-03-05T13:00:00.500","end":"2026-03-05T13:00:08.500"},)"
                                   R"({"start":"2026-03-05T14:00:00.500","end":"2026-03-05T14:00:15.500"}])");

  // Leaving the foreground closes the stretch at that moment and saves it.
  clock.advanceSeconds(2);
  reporter->setEnabled(false, false);
  settle();
  EXPECT_EQ(usageOf(uid.c_str()), R"([{"start":"2026-03-05T13:00:00.500","end":"2026-03-05T13:00:13.500"},)"
                                   R"({"start":"2026-03-05T14:00:00.500","end":"2026-03-05T14:00:15.500"}])");
  EXPECT_FALSE(reporter->timeline().isActive());
}

TEST_F(DailyActivity, OnlyNativeSurfaceInputCountsWhileInactiveAndNothingWhileInTheBackground) {
  clock.advanceSeconds(1);
  reporter->setEnabled(false, true);  // visible without focus
  reporter->observePointer();
  EXPECT_EQ(observed(), "0");
  EXPECT_FALSE(reporter->timeline().isActive());
  reporter->observePointer(true, true);
  EXPECT_EQ(observed(), "01");
  EXPECT_TRUE(reporter->timeline().isActive());

  reporter->setEnabled(false, false);  // in the background: closes, reports inactive
  EXPECT_EQ(observed(), "010");
  reporter->observePointer(false, true);
  clock.advanceSeconds(30);
  EXPECT_EQ(observed(), "010");
  EXPECT_FALSE(reporter->timeline().isActive());

  reporter->setEnabled(true, false);
  reporter->observePointer();
  EXPECT_EQ(observed(), "0101");
}

TEST_F(DailyActivity, DisposeSavesTheLastStretchAndStopsReporting) {
  const std::string uid = auth->uid()->toStdString();
  clock.advanceSeconds(1);
  reporter->observePointer();
  clock.advanceSeconds(3);
  reporter->dispose();
  settle();
  EXPECT_EQ(usageOf(uid.c_str()), R"([{"start":"2026-03-05T14:00:00.500","end":"2026-03-05T14:00:03.500"}])");
  const int changes = ringCounts.size();
  reporter->observePointer();
  reporter->observeAuthentication();
  clock.advanceSeconds(60);
  EXPECT_EQ(observed(), "01");
  EXPECT_EQ(ringCounts.size(), changes);
}

}  // namespace
