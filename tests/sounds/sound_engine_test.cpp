/*
 * Runs the sound engine against a fake playback, a settable clock and switchable faults, and
 * checks which cues play, in what order and how loud. A cue first passes admission (settings, call
 * state, cooldown, duplicates), then plays at once or waits in a queue ordered by what may
 * displace what, and has its recording chosen and resolved before playback. Holding the fake
 * playback keeps the current cue unfinished so that the queue can be inspected; turning hold off
 * before release() lets the rest run through. Settings, library and random source have to be set
 * on the rig before build().
 */
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/sounds/orvo_os_sound_engine.h"
#include "app/sounds/orvo_sound_errors.h"
#include "tests/support/orvo_sound_package_generator.h"
#include "tests/support/orvo_sound_test_support.h"
#include "tests/support/orvo_wait.h"

namespace {

// Binding the loop to a data member keeps the whole temporary snapshot alive until the loop ends.
// That would not hold if failures were reached through a function returning a reference.
QStringList failureCodes(const OrvoOsSoundEngine& engine) {
  QStringList codes;
  for (const auto& failure : engine.snapshot().failures) codes.append(failure.code);
  return codes;
}

// Feedback events that are not in the navigation category, to fill the queue.
QList<OrvoOsSoundEvent> feedbackEvents() {
  // The filter is the priority alone. Cues of equal priority can't push each other out, which the
  // queue test depends on.
  QList<OrvoOsSoundEvent> list;
  for (OrvoOsSoundEvent event : OrvoOsSoundEvent::values()) {
    if (event.priority() == OrvoOsSoundPriority::feedback) list.append(event);
  }
  return list;
}

}  // namespace

TEST(SoundEngine, ConstructionChecksItsInputs) {
  EngineRig rig;
  // Set before build(), because the range check happens while the engine is being constructed.
  rig.settings.volume = 101;
  try {
    rig.build();
    ADD_FAILURE();
  } catch (const OrvoArgumentError& error) {
    EXPECT_EQ(error.argumentName(), "volume");
    EXPECT_EQ(error.message(), "Must be 0 through 100");
  }
  OrvoOsSoundEngine::Inputs inputs;
  inputs.library = generatedLibrary(1);
  // The two values just outside the accepted range: one byte less than the assets add up to, and
  // one byte more than the maximum of 200000000. The exact asset size is accepted below.
  for (qint64 bytes : {generatedAssetBytes(1) - 1, qint64(200000001)}) {
    inputs.packagedBytes = bytes;
    try {
      OrvoOsSoundEngine engine(inputs);
      ADD_FAILURE() << bytes;
    } catch (const OrvoArgumentError& error) {
      EXPECT_EQ(error.argumentName(), "packagedBytes");
    }
  }
  inputs.packagedBytes = generatedAssetBytes(1);
  // A failure from before the engine existed is handed in and becomes its first entry. It belongs
  // to no event.
  inputs.initialFailureCode = QStringLiteral("invalid_json");
  OrvoOsSoundEngine engine(inputs);
  const auto snapshot = engine.snapshot();
  ASSERT_EQ(snapshot.failures.size(), 1);
  EXPECT_EQ(snapshot.failures[0].code, "invalid_json");
  EXPECT_FALSE(snapshot.failures[0].event.has_value());
  EXPECT_EQ(snapshot.assetCount, 378);
}

TEST(SoundEngine, CooldownUsesTheInjectedMonotonicClock) {
  EngineRig rig;
  rig.build();
  auto& engine = *rig.engine;
  engine.emit(ev("primary_press"));
  // Still at the time of the first press, so it is refused and not counted.
  engine.emit(ev("primary_press"));
  EXPECT_EQ(rig.playback.calls.size(), 1);
  EXPECT_EQ(engine.acceptedCueCount(), 1);
  // At 99 ms the press is refused, and 1 ms later it is accepted. The refused try in between must
  // not restart the cooldown, or the press at 100 ms would fail too.
  rig.clock.advanceMillis(99);
  engine.emit(ev("primary_press"));
  EXPECT_EQ(engine.acceptedCueCount(), 1);
  rig.clock.advanceMillis(1);
  engine.emit(ev("primary_press"));
  EXPECT_EQ(engine.acceptedCueCount(), 2);
  EXPECT_EQ(rig.playback.calls.size(), 2);
  // Each priority has its own cooldown.
  engine.emit(ev("call_incoming"));
  // A critical event waits 1000 ms: 999 is too soon, and one more millisecond is enough.
  rig.clock.advanceMillis(999);
  engine.emit(ev("call_incoming"));
  EXPECT_EQ(engine.acceptedCueCount(), 3);
  rig.clock.advanceMillis(1);
  engine.emit(ev("call_incoming"));
  EXPECT_EQ(engine.acceptedCueCount(), 4);
  // A wall clock set back an hour does not mute the event.
  rig.clock.setWallClock(rig.clock.nowMicros() - 3600000000);
  // Measured by the wall clock, the time since the last press would now be negative and the event
  // would stay silent for about an hour.
  rig.clock.advanceMillis(100);
  engine.emit(ev("primary_press"));
  EXPECT_EQ(engine.acceptedCueCount(), 5);
}

TEST(SoundEngine, QueueOfSixteenGivesWayToHigherPriority) {
  EngineRig rig;
  rig.playback.hold = true;
  rig.build();
  auto& engine = *rig.engine;
  const auto feedback = feedbackEvents();
  ASSERT_GE(feedback.size(), 18);
  engine.emit(feedback[0]);  // playing, held
  // Fills the queue with events 1 to 16 behind the held event 0, so 17 are accepted and 16 are
  // waiting. Number 17 has no lower priority to displace and is refused.
  for (int i = 1; i <= 16; ++i) engine.emit(feedback[i]);
  EXPECT_EQ(engine.snapshot().pendingCount, 16);
  EXPECT_EQ(engine.acceptedCueCount(), 17);
  engine.emit(feedback[17]);
  EXPECT_EQ(engine.acceptedCueCount(), 17);
  EXPECT_EQ(engine.snapshot().pendingCount, 16);
  engine.emit(ev("boot_ready"));  // status: evicts the oldest feedback cue
  // The count covers cues that were admitted, so it rises to 18 and does not fall when a waiting
  // cue is evicted.
  EXPECT_EQ(engine.acceptedCueCount(), 18);
  EXPECT_EQ(engine.snapshot().pendingCount, 16);
  // Has to come before release(). Otherwise the next cue would be held in turn and the queue would
  // not empty.
  rig.playback.hold = false;
  rig.playback.release();
  QStringList expected{"/sounds/awake/" + feedback[0].wireName()};
  // Starts at 2 because event 1, the oldest in the queue, made room for boot_ready. The others
  // keep their order.
  for (int i = 2; i <= 16; ++i) expected.append("/sounds/awake/" + feedback[i].wireName());
  expected.append("/sounds/awake/boot_ready_1.wav");
  QStringList played;
  // The variation number is cut off because these events may have several recordings and the pick
  // is random.
  for (const QString& path : rig.playback.paths()) played.append(path.left(path.lastIndexOf('_')));
  for (QString& path : expected) {
    // Just the boot_ready entry carries a number and extension. Cutting the others as well would
    // shorten names such as primary_press to primary.
    if (path.endsWith(".wav")) path = path.left(path.lastIndexOf('_'));
  }
  EXPECT_EQ(played, expected);
}

TEST(SoundEngine, InterruptingCueDropsLowerQueuedCues) {
  EngineRig rig;
  rig.playback.hold = true;
  rig.build();
  auto& engine = *rig.engine;
  engine.emit(ev("session_unlocked"));  // playing
  engine.emit(ev("primary_press"));
  engine.emit(ev("boot_ready"));
  // An interrupting cue clears lower cues from the queue but does not cut off the one that is
  // playing: session_unlocked still appears in the final list.
  engine.emit(ev("warning"));  // attention: drops both
  EXPECT_EQ(engine.snapshot().pendingCount, 1);
  auto preview = engine.previewAsset(OrvoOsSoundTheme::awake, ev("notice"), 0);  // status, queued
  EXPECT_EQ(engine.snapshot().pendingCount, 2);
  engine.emit(ev("alarm"));  // critical: drops the attention and the status cue
  EXPECT_EQ(engine.snapshot().pendingCount, 1);
  // A preview whose cue is dropped resolves to false right away, so this wait ends although
  // playback is still held.
  EXPECT_FALSE(orvo::test::waitFor(std::move(preview)));
  rig.playback.hold = false;
  rig.playback.release();
  EXPECT_EQ(rig.playback.paths(), (QStringList{"/sounds/awake/session_unlocked_1.wav", "/sounds/awake/alarm_1.wav"}));
  // Four emitted cues, the preview and the alarm make six accepted, although two were played.
  EXPECT_EQ(engine.acceptedCueCount(), 6);
}

TEST(SoundEngine, PlayingOrQueuedEventIsRefused) {
  EngineRig rig;
  rig.playback.hold = true;
  rig.build();
  auto& engine = *rig.engine;
  engine.emit(ev("notice"));
  // Previews ignore the cooldown, so the refusal here comes from the same event already playing.
  // The second preview is refused because its event is waiting in the queue.
  EXPECT_FALSE(orvo::test::waitFor(engine.previewAsset(OrvoOsSoundTheme::awake, ev("notice"), 0)));
  engine.emit(ev("boot_ready"));
  EXPECT_FALSE(orvo::test::waitFor(engine.previewAsset(OrvoOsSoundTheme::awake, ev("boot_ready"), 0)));
  EXPECT_EQ(engine.acceptedCueCount(), 2);
  rig.playback.hold = false;
  rig.playback.release();
}

// Checks each setting against an event it silences, and for some of them also against one that
// must still play. Quiet mode, for example, stops a status event such as notice but lets the
// critical timer_elapsed through.
TEST(SoundEngine, AdmissionRules) {
  struct Row {
    const char* name;
    std::function<void(OrvoOsSoundSettingsState&)> change;
    const char* event;
    bool plays;
  };
  const Row rows[] = {
      {"effects off", [](auto& s) { s.effectsEnabled = false; }, "alarm", false},
      {"volume 0", [](auto& s) { s.volume = 0; }, "alarm", false},
      {"interaction off", [](auto& s) { s.interactionSoundsEnabled = false; }, "route_opened", false},
      {"interaction off, notice plays", [](auto& s) { s.interactionSoundsEnabled = false; }, "notice", true},
      {"notification off", [](auto& s) { s.notificationSoundsEnabled = false; }, "warning", false},
      {"system off", [](auto& s) { s.systemSoundsEnabled = false; }, "battery_low", false},
      {"system off, capture plays", [](auto& s) { s.systemSoundsEnabled = false; }, "photo_captured", true},
      {"quiet, status", [](auto& s) { s.quietMode = true; }, "notice", false},
      {"quiet, critical", [](auto& s) { s.quietMode = true; }, "timer_elapsed", true},
  };
  for (const Row& row : rows) {
    EngineRig rig;
    row.change(rig.settings);
    rig.build();
    rig.engine->emit(ev(row.event));
    EXPECT_EQ(rig.playback.calls.size(), row.plays ? 1 : 0) << row.name;
    EXPECT_EQ(rig.engine->acceptedCueCount(), row.plays ? 1 : 0) << row.name;
    // A preview is no way around the settings: where an emitted event is blocked, previewing the
    // same event gives false.
    if (!row.plays) {
      EXPECT_FALSE(orvo::test::waitFor(rig.engine->previewAsset(OrvoOsSoundTheme::awake, ev(row.event), 0)))
          << row.name;
    }
  }
}

TEST(SoundEngine, QuietModeFailsTheEssentialTestAtItsFirstStep) {
  OrvoOsSoundSettingsState settings;
  settings.quietMode = true;
  EngineRig rig(1, settings);
  rig.build();
  try {
    // The first step is refused by quiet mode, and the run ends there with an error. The result
    // "failed" is stored as well, so a snapshot shows it to those who did not await the run.
    orvo::test::waitFor(rig.engine->runEssentialTest());
    ADD_FAILURE();
  } catch (const OrvoStateError& error) {
    EXPECT_EQ(error.message(), "Essential sound test could not play");
  }
  EXPECT_EQ(rig.engine->snapshot().essentialTestResult, QString("failed"));
  EXPECT_TRUE(rig.playback.calls.isEmpty());
}

TEST(SoundEngine, NothingSoundsDuringACall) {
  EngineRig rig;
  rig.playback.hold = true;
  rig.build();
  auto& engine = *rig.engine;
  engine.emit(ev("notice"));
  engine.emit(ev("boot_ready"));  // queued before the call
  // The call begins with one cue playing and one waiting. The new call_incoming is refused, and
  // boot_ready is checked again when its turn comes and dropped. The count stays at 2 because
  // boot_ready had been admitted earlier.
  rig.callBusy = true;
  engine.emit(ev("call_incoming"));
  EXPECT_TRUE(engine.snapshot().callSuppressed);
  rig.playback.hold = false;
  rig.playback.release();
  EXPECT_EQ(rig.playback.paths(), QStringList{"/sounds/awake/notice_1.wav"});
  EXPECT_EQ(engine.acceptedCueCount(), 2);

  rig.callBusy = false;
  // When the call state can't be read, the engine behaves as if a call were active: the alarm
  // stays silent, the failure is recorded and the snapshot reports suppression.
  rig.callProbeFails = true;
  engine.emit(ev("alarm"));
  EXPECT_EQ(rig.playback.calls.size(), 1);
  EXPECT_EQ(failureCodes(engine), QStringList{"call_state_unavailable"});
  EXPECT_TRUE(engine.snapshot().callSuppressed);
}

// The gain is volume / 100 times 10^(dB / 20), limited to 1. Emphasis adds 3 dB except for
// decorative events: boot_ready at volume 50 goes from -6 to -3 dB, about 0.25 to 0.35. The alarm
// at +6 dB and full volume would give about 2 and is held at 1.
TEST(SoundEngine, GainFollowsVolumeRecordingGainAndEmphasis) {
  SoundPackageGenerator generator(1);
  // The index 0 edits the first recording of the event; other recordings keep their generated
  // gain.
  generator.manifest()["themes"]["awake"]["boot_ready"][0]["gainDb"] = -6.0;
  generator.manifest()["themes"]["awake"]["primary_press"][0]["gainDb"] = -6.0;
  generator.manifest()["themes"]["awake"]["alarm"][0]["gainDb"] = 6.0;
  auto library = OrvoOsSoundLibrary::parse(generator.manifestText(), generator.wavPaths());
  struct Row {
    const char* event;
    int volume;
    bool emphasis;
    double gain;
  };
  const Row rows[] = {
      {"boot_ready", 50, false, 0.5 * std::pow(10.0, -6.0 / 20.0)},
      {"boot_ready", 50, true, 0.5 * std::pow(10.0, -3.0 / 20.0)},
      {"primary_press", 50, true, 0.5 * std::pow(10.0, -6.0 / 20.0)},  // decorative: no emphasis
      {"alarm", 100, false, 1.0},                                       // clamped
      {"notice", 80, false, 0.8},
  };
  for (const Row& row : rows) {
    EngineRig rig;
    rig.library = library;
    rig.settings.volume = row.volume;
    rig.settings.accessibilityEmphasis = row.emphasis;
    // Picks the first recording each time, the one whose gain was edited. Otherwise primary_press
    // could play one of its other recordings.
    rig.random = [](int) { return 0; };
    rig.build();
    rig.engine->emit(ev(row.event));
    ASSERT_EQ(rig.playback.calls.size(), 1) << row.event;
    EXPECT_DOUBLE_EQ(rig.playback.calls[0].gain, row.gain) << row.event << row.volume << row.emphasis;
  }
}

TEST(SoundEngine, VariationsDoNotRepeatAcrossRounds) {
  // Scripted picks: the fourth would repeat the third without the round-boundary rule.
  QList<int> script{2, 0, 0, 1};
  EngineRig rig;
  rig.random = [&script](int) { return script.isEmpty() ? 0 : script.takeFirst(); };
  rig.build();
  for (int i = 0; i < 4; ++i) {
    rig.engine->emit(ev("primary_press"));
    // Moves past the 100 ms cooldown, without which the next press would be refused.
    rig.clock.advanceMillis(100);
  }
  EXPECT_EQ(rig.playback.paths(),
            (QStringList{"/sounds/awake/primary_press_3.wav", "/sounds/awake/primary_press_1.wav",
                         "/sounds/awake/primary_press_2.wav", "/sounds/awake/primary_press_3.wav"}));

  EngineRig random;
  random.build();
  QStringList played;
  // Thirty plays make ten rounds of three recordings. The checks below want three different ones
  // within each round and no two equal neighbours, including the last of one round and the first
  // of the next.
  for (int i = 0; i < 30; ++i) {
    random.engine->emit(ev("selection_changed"));
    random.clock.advanceMillis(100);
  }
  played = random.playback.paths();
  ASSERT_EQ(played.size(), 30);
  for (int round = 0; round < 10; ++round) {
    QSet<QString> distinct(played.begin() + round * 3, played.begin() + round * 3 + 3);
    EXPECT_EQ(distinct.size(), 3);
  }
  for (int i = 1; i < played.size(); ++i) EXPECT_NE(played[i], played[i - 1]);
}

TEST(SoundEngine, VersionTwoRotatesOverAddedVariations) {
  EngineRig rig(2);
  rig.build();
  for (int i = 0; i < 3; ++i) {
    rig.engine->emit(ev("call_incoming"));
    rig.clock.advanceMillis(1000);
  }
  const QStringList paths = rig.playback.paths();
  // Compared as a set, because the order within a round is random. Recording 1 stays out of the
  // rotation while the added ones can be found.
  QSet<QString> played(paths.begin(), paths.end());
  EXPECT_EQ(played, (QSet<QString>{"/sounds/awake/call_incoming_2.wav", "/sounds/awake/call_incoming_3.wav",
                                   "/sounds/awake/call_incoming_4.wav"}));
  // With the added recordings gone, the engine falls back to recording 1. That is not reported as
  // a failure: the list below holds the one entry from the next step, where recording 1 is missing
  // as well and nothing plays.
  rig.missing = {"awake/call_incoming_2.wav", "awake/call_incoming_3.wav", "awake/call_incoming_4.wav"};
  rig.engine->emit(ev("call_incoming"));
  EXPECT_EQ(rig.playback.paths().last(), "/sounds/awake/call_incoming_1.wav");
  // The fallback was an accepted cue, so the cooldown of 1000 ms has to pass before the next try
  // means anything.
  rig.clock.advanceMillis(1000);
  rig.missing.insert("awake/call_incoming_1.wav");
  rig.engine->emit(ev("call_incoming"));
  EXPECT_EQ(rig.playback.calls.size(), 4);
  EXPECT_EQ(failureCodes(*rig.engine), QStringList{"asset_unavailable"});
  // Borrowed recordings: a press in smooth sounds like awake's second forward recording.
  OrvoOsSoundSettingsState smooth;
  smooth.theme = OrvoOsSoundTheme::smooth;
  EngineRig borrowed(2, smooth);
  borrowed.build();
  borrowed.engine->emit(ev("primary_press"));
  EXPECT_EQ(borrowed.playback.paths(), QStringList{"/sounds/awake/navigation_forward_2.wav"});
}

TEST(SoundEngine, FailuresAndReceipts) {
  EngineRig rig;
  rig.build();
  auto& engine = *rig.engine;
  QList<OrvoOsSoundPlaybackReceipt> receipts;
  // Registered first, so that its exception would keep the receipt from the second observer if the
  // engine let it through.
  auto throwing = std::make_shared<const std::function<void(const OrvoOsSoundPlaybackReceipt&)>>(
      [](const OrvoOsSoundPlaybackReceipt&) { throw std::runtime_error("observer"); });
  auto recording = std::make_shared<const std::function<void(const OrvoOsSoundPlaybackReceipt&)>>(
      [&receipts](const OrvoOsSoundPlaybackReceipt& receipt) { receipts.append(receipt); });
  engine.addPlaybackObserver(throwing);
  engine.addPlaybackObserver(recording);
  // Adding the same shared pointer again has no effect: one cue gives one receipt. The same
  // pointer serves later to remove the observer.
  engine.addPlaybackObserver(recording);
  // Moves the clock away from its starting value, so the start time in the receipt has to come
  // from the moment of playback.
  rig.clock.advanceMillis(5);
  engine.emit(ev("notice"));
  ASSERT_EQ(receipts.size(), 1);
  EXPECT_EQ(receipts[0].path, "/sounds/awake/notice_1.wav");
  EXPECT_DOUBLE_EQ(receipts[0].gain, 0.8);
  EXPECT_EQ(receipts[0].startedAtMicros, rig.clock.nowMicros());
  ASSERT_TRUE(engine.snapshot().lastSuccess.has_value());
  EXPECT_EQ(engine.snapshot().lastSuccess->event, ev("notice"));

  engine.removePlaybackObserver(recording);
  rig.playback.fail = true;
  engine.emit(ev("boot_ready"));
  // Playback is still set to fail here, but the missing file is found first. The failure is
  // therefore asset_unavailable and not playback_failed.
  rig.missing.insert("awake/warning_1.wav");
  engine.emit(ev("warning"));
  EXPECT_EQ(receipts.size(), 1);
  const auto failures = engine.snapshot().failures;
  ASSERT_EQ(failures.size(), 2);
  EXPECT_EQ(failures[0].code, "playback_failed");
  EXPECT_EQ(failures[0].event, ev("boot_ready"));
  EXPECT_EQ(failures[1].code, "asset_unavailable");
  EXPECT_EQ(failures[1].event, ev("warning"));
}

TEST(SoundEngine, PreviewsAndSettings) {
  EngineRig rig;
  rig.build();
  auto& engine = *rig.engine;
  // The index counts from zero while file names count from one, so 2 plays recording 3. It also
  // shows that a preview uses the theme asked for and not the active one.
  EXPECT_TRUE(orvo::test::waitFor(engine.previewAsset(OrvoOsSoundTheme::dreaming, ev("primary_press"), 2)));
  EXPECT_EQ(rig.playback.paths().last(), "/sounds/dreaming/primary_press_3.wav");
  // The preview bypasses the cooldown.
  EXPECT_TRUE(orvo::test::waitFor(engine.previewAsset(OrvoOsSoundTheme::dreaming, ev("primary_press"), 2)));
  // primary_press has three recordings, so 3 is the first index past the end. A bad index is an
  // error, unlike a refused cue, which gives false.
  EXPECT_THROW(orvo::test::waitFor(engine.previewAsset(OrvoOsSoundTheme::awake, ev("primary_press"), 3)),
               OrvoIndexError);
  EXPECT_THROW(orvo::test::waitFor(engine.previewAsset(OrvoOsSoundTheme::awake, ev("primary_press"), -1)),
               OrvoIndexError);
  orvo::test::waitFor(engine.previewTheme(OrvoOsSoundTheme::lucid));
  EXPECT_EQ(rig.playback.paths().last(), "/sounds/lucid/speaker_test_1.wav");

  OrvoOsSoundSettingsState next = engine.settings();
  next.volume = 0;
  rig.persistFails = true;
  // Settings are saved before they take effect. When saving fails, the error reaches the caller
  // and the engine keeps the old volume of 80.
  EXPECT_THROW(orvo::test::waitFor(engine.applySettings(next)), OrvoIoError);
  EXPECT_EQ(engine.settings().volume, 80);
  rig.persistFails = false;
  orvo::test::waitFor(engine.applySettings(next));
  EXPECT_EQ(rig.persisted.size(), 1);
  EXPECT_EQ(engine.settings().volume, 0);
  try {
    // At volume 0 the theme preview throws, whereas previewAsset reports a refused cue by
    // returning false.
    orvo::test::waitFor(engine.previewTheme(OrvoOsSoundTheme::lucid));
    ADD_FAILURE();
  } catch (const OrvoStateError& error) {
    EXPECT_EQ(error.message(), "OS sound preview could not play");
  }
  next.volume = 101;
  // The range check comes before saving: the number of saved states stays at 1.
  EXPECT_THROW(orvo::test::waitFor(engine.applySettings(next)), OrvoArgumentError);
  EXPECT_EQ(rig.persisted.size(), 1);
}

TEST(SoundEngine, EssentialTestCompletesOrStops) {
  EngineRig rig;
  rig.build();
  orvo::test::waitFor(rig.engine->runEssentialTest());
  EXPECT_EQ(rig.playback.paths(),
            (QStringList{"/sounds/awake/essential_test_started_1.wav", "/sounds/awake/speaker_test_1.wav",
                         "/sounds/awake/channel_check_1.wav", "/sounds/awake/essential_test_completed_1.wav"}));
  EXPECT_EQ(rig.engine->snapshot().essentialTestResult, QString("completed"));
  EXPECT_FALSE(rig.engine->snapshot().essentialTestRunning);

  EngineRig held;
  held.playback.hold = true;
  held.build();
  auto& engine = *held.engine;
  bool finished = false;
  std::exception_ptr error;
  // The lambda is kept in a variable because its captures live in the closure, not in the
  // coroutine. Called as a temporary, it would leave the suspended coroutine with dangling
  // captures.
  auto runner = [&]() -> QCoro::Task<void> {
    try {
      co_await engine.runEssentialTest();
    } catch (...) {
      error = std::current_exception();
    }
    finished = true;
  };
  auto running = runner();
  // Hold is still on, so this finishes one step and the next is held again.
  held.playback.release();  // first step done; second step now plays
  EXPECT_EQ(held.playback.calls.size(), 2);
  EXPECT_TRUE(engine.snapshot().essentialTestRunning);
  try {
    // A second run is refused without disturbing the first, which goes on with its held step.
    orvo::test::waitFor(engine.runEssentialTest());
    ADD_FAILURE();
  } catch (const OrvoStateError& e) {
    EXPECT_EQ(e.message(), "Essential sound test is already running");
  }
  // Asked for while the second step plays. That step is allowed to finish, and the third is not
  // started.
  auto stopping = engine.stopEssentialTest();
  held.playback.hold = false;
  held.playback.release();
  orvo::test::waitFor(std::move(stopping));
  EXPECT_TRUE(finished);
  // Being stopped is a normal end: the awaiting runner gets no exception, and the result is
  // "stopped", not "failed".
  EXPECT_FALSE(error);
  EXPECT_EQ(engine.snapshot().essentialTestResult, QString("stopped"));
  EXPECT_EQ(held.playback.calls.size(), 2);
}

TEST(SoundEngine, DisposeOnceAndForAll) {
  EngineRig rig;
  rig.playback.hold = true;
  rig.build();
  auto& engine = *rig.engine;
  engine.emit(ev("notice"));
  auto queued = engine.previewAsset(OrvoOsSoundTheme::awake, ev("boot_ready"), 0);
  auto first = engine.dispose();
  // Called while the first disposal may still be waiting, and it must be as good to await as the
  // first. A further call after both have finished works too.
  auto second = engine.dispose();
  // Disposal resolves waiting previews to false at once, even though the playing cue is still
  // held.
  EXPECT_FALSE(orvo::test::waitFor(std::move(queued)));
  EXPECT_TRUE(engine.snapshot().disposed);
  rig.playback.hold = false;
  rig.playback.release();
  orvo::test::waitFor(std::move(first));
  orvo::test::waitFor(std::move(second));
  orvo::test::waitFor(engine.dispose());
  // After disposal an emitted event is ignored and a preview gives false, while changing settings,
  // previewing a theme, starting the test and adding an observer throw. Stopping the test remains
  // allowed, so clean-up code can call it in either order.
  engine.emit(ev("alarm"));
  EXPECT_EQ(rig.playback.calls.size(), 1);
  EXPECT_FALSE(orvo::test::waitFor(engine.previewAsset(OrvoOsSoundTheme::awake, ev("alarm"), 0)));
  EXPECT_THROW(orvo::test::waitFor(engine.applySettings({})), OrvoStateError);
  EXPECT_THROW(orvo::test::waitFor(engine.previewTheme(OrvoOsSoundTheme::awake)), OrvoStateError);
  EXPECT_THROW(orvo::test::waitFor(engine.runEssentialTest()), OrvoStateError);
  EXPECT_THROW(engine.addPlaybackObserver(std::make_shared<const std::function<void(const OrvoOsSoundPlaybackReceipt&)>>()),
               OrvoStateError);
  orvo::test::waitFor(engine.stopEssentialTest());
}
