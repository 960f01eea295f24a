/*
 * Checks the bounded list of failures and the last success kept for the sound engine, and the JSON
 * made from them. Times are passed in as microseconds, so the expected text can be exact. A
 * snapshot joins the recorded history with engine values supplied by the caller, and stays as it
 * was when more is recorded.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/orvo_sound_test_support.h"
#include "app/common/orvo_error.h"
#include "app/sounds/orvo_os_sound_diagnostics.h"

namespace {

// Returns a fresh set of values on each call, so a test can change its own copy. The initialisers
// follow the field order of the struct, so a field added in the middle shifts those after it.
OrvoOsSoundDiagnostics::EngineValues values() {
  return {OrvoOsSoundTheme::lucid, OrvoOsSoundSettingsState{OrvoOsSoundTheme::lucid}, 1, 5, 90, 378, 3000000,
          true, false, 0, false, std::nullopt, false};
}

const qint64 kNoon = 1767268800000000;  // 2026-01-01T12:00:00Z

}  // namespace

TEST(SoundDiagnostics, KeepsTheNewestTwenty) {
  OrvoOsSoundDiagnostics diagnostics;
  // Records code_0 to code_20, one more than the list holds. The oldest, code_0, drops out, and
  // the rest stay ordered from oldest to newest.
  for (int i = 0; i < 21; ++i) diagnostics.recordFailure(QStringLiteral("code_%1").arg(i), kNoon + i);
  ASSERT_EQ(diagnostics.failures().size(), 20);
  EXPECT_EQ(diagnostics.failures().first().code, "code_1");
  EXPECT_EQ(diagnostics.failures().last().code, "code_20");
}

TEST(SoundDiagnostics, OnlySafeCodes) {
  OrvoOsSoundDiagnostics diagnostics;
  // The longest code allowed: 64 characters pass and 65 fail. The code ending in a newline guards
  // against a pattern whose end anchor also matches just before a final line break.
  diagnostics.recordFailure(QString(64, 'a'), kNoon);
  for (const QString& code : {QString(65, 'a'), QStringLiteral("Bad"), QStringLiteral("1abc"), QStringLiteral("_abc"),
                              QStringLiteral("a-b"), QString(), QStringLiteral("abc\n")}) {
    try {
      diagnostics.recordFailure(code, kNoon);
      ADD_FAILURE() << code.toStdString();
    } catch (const OrvoArgumentError& error) {
      EXPECT_EQ(error.argumentName(), "code");
      EXPECT_EQ(error.message(), "Unsafe diagnostic code");
    }
  }
  // Rejected codes leave no entry behind.
  EXPECT_EQ(diagnostics.failures().size(), 1);
}

TEST(SoundDiagnostics, SnapshotJsonKeysInOrder) {
  OrvoOsSoundDiagnostics diagnostics;
  auto empty = diagnostics.snapshot(values()).toJson();
  // Comparing the text also fixes the order of the keys. The last success and the test result have
  // no value yet, and their keys are left out instead of being written as null. The remaining
  // budget is 200000000 - 3000000 = 197000000.
  EXPECT_EQ(empty.dump(),
            R"({"activeTheme":"lucid","settings":{"version":1,"theme":"lucid","effectsEnabled":true,"volume":80,)"
            R"("interactionSoundsEnabled":true,"notificationSoundsEnabled":true,"systemSoundsEnabled":true,)"
            R"("quietMode":false,"accessibilityEmphasis":false},"manifestVersion":1,"themeCount":5,"eventCount":90,)"
            R"("assetCount":378,"packagedBytes":3000000,"maximumBytes":200000000,"budgetRemainingBytes":197000000,)"
            R"("resolverReady":true,"playbackBackendReady":true,"verifiedFilteredSink":false,"callSuppressed":false,)"
            R"("failures":[],"pendingCount":0,"essentialTestRunning":false,"disposed":false})");

  diagnostics.recordFailure(QStringLiteral("invalid_json"), kNoon);
  // 250000 microseconds show up as .250. The fraction has three digits when the time is a whole
  // number of milliseconds and six otherwise, as with the single microsecond below.
  diagnostics.recordFailure(QStringLiteral("playback_failed"), kNoon + 250000,
                            OrvoOsSoundEvents::byWireName("notice"));
  diagnostics.recordSuccess(OrvoOsSoundEvents::byWireName("boot_ready"), kNoon + 1);
  auto v = values();
  // Does not have the form of a code, so the JSON says "unavailable" instead of passing the text
  // on. "stopped" further down has that form and is kept.
  v.essentialTestResult = QStringLiteral("Not Safe!");
  const auto snapshot = diagnostics.snapshot(v);
  // Recorded after the snapshot was taken, which must still hold two failures.
  diagnostics.recordFailure(QStringLiteral("later"), kNoon);
  const auto json = snapshot.toJson();
  EXPECT_EQ(json["lastSuccess"].dump(), R"({"event":"boot_ready","timestamp":"2026-01-01T12:00:00.000001Z"})");
  EXPECT_EQ(json["failures"].dump(),
            R"([{"code":"invalid_json","timestamp":"2026-01-01T12:00:00.000Z"},)"
            R"({"code":"playback_failed","event":"notice","timestamp":"2026-01-01T12:00:00.250Z"}])");
  EXPECT_EQ(json["essentialTestResult"], "unavailable");
  EXPECT_EQ(snapshot.failures.size(), 2);
  // Above the maximum of 200000000, so the difference would be -50000000. The JSON reports 0
  // instead.
  v.packagedBytes = 250000000;
  EXPECT_EQ(diagnostics.snapshot(v).toJson()["budgetRemainingBytes"], 0);
  v.essentialTestResult = QStringLiteral("stopped");
  EXPECT_EQ(diagnostics.snapshot(v).toJson()["essentialTestResult"], "stopped");
}
