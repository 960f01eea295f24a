// System Sounds: the message and code filters as tables, then the page driven at the window over
// fake adapters (which take precedence), over the real engine, and with neither.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <QtGui/QWindow>

#include "app/native/native_profile_system_sounds.h"
#include "app/toolkit/orvo_choices.h"
#include "tests/native/profile_test_rig.h"
#include "tests/support/orvo_ink_contrast.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_test_looks.h"

using orvo::test::FakeOutcome;
using orvo::test::FakeSoundAdapters;
using orvo::test::ProfileProgramsRig;
using orvo::test::waitUntil;
using orvo::test::waitUntilSettled;

namespace {

// Rows pin the order of the filter's steps: the text is trimmed first, then measured, so 180
// letters with two spaces at either end (184 units) still pass and come back trimmed. The word
// ready is refused when it is the whole message in either case, while "Ready now" passes. The
// later rows are refused for a part of their text, so "filesystem full" falls back just as
// "FILE:x" does.
TEST(SystemSoundsFilters, AdapterMessages) {
  const QString fallback = QStringLiteral("Fallback.");
  const QString plain180(180, QLatin1Char('a'));
  // 90 characters outside the basic plane are 180 UTF-16 units; 91 are 182.
  QString wide90, wide91;
  for (int i = 0; i < 90; ++i) wide90 += QString::fromUcs4(U"\U0001F600", 1);
  wide91 = wide90 + QString::fromUcs4(U"\U0001F600", 1);
  const struct {
    QString message;
    QString shown;
  } rows[] = {
      {"Saved.", "Saved."},
      {"  Saved.  ", "Saved."},
      {"READY", fallback},
      {" ready ", fallback},
      {"Ready now", "Ready now"},
      {"", fallback},
      {" \t ", fallback},
      {plain180, plain180},
      {"  " + plain180 + "  ", plain180},
      {plain180 + "a", fallback},
      {wide90, wide90},
      {wide91, fallback},
      {"see /tmp", fallback},
      {"C:\\Users", fallback},
      {"two\nlines", fallback},
      {"An Exception happened", fallback},
      {"FILE:x", fallback},
      {"Stack Trace follows", fallback},
      {"filesystem full", fallback},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(OrvoTempleSfx::safeAdapterMessage(row.message, fallback), row.shown) << row.message.toStdString();
  }
}

// A code that is absent stays absent, which differs from an empty code: that one is present and
// becomes "unavailable". The accepted rows start with a small letter, go on with small letters,
// digits or underscores, and reach 64 characters at the longest. The row ending in a newline
// matters because a regular expression's dollar sign can match just before a final newline.
TEST(SystemSoundsFilters, DiagnosticCodesAndBytes) {
  const struct {
    std::optional<QString> code;
    std::optional<QString> shown;
  } codes[] = {
      {std::nullopt, std::nullopt},
      {"completed", "completed"},
      {"a", "a"},
      {"playback_failed_2", "playback_failed_2"},
      {QString(64, QLatin1Char('a')), QString(64, QLatin1Char('a'))},
      {QString(65, QLatin1Char('a')), "unavailable"},
      {"Completed", "unavailable"},
      {"1failed", "unavailable"},
      {"_failed", "unavailable"},
      {"", "unavailable"},
      {"failed\n", "unavailable"},
      {"no-dash", "unavailable"},
  };
  for (const auto& row : codes) {
    // The optionals are compared whole, so a missing code and the word "unavailable" can't pass
    // for each other. The "(none)" text serves the failure message alone.
    EXPECT_EQ(OrvoTempleSfx::safeDiagnosticCode(row.code), row.shown) << row.code.value_or("(none)").toStdString();
  }
  const struct {
    qint64 bytes;
    const char* shown;
  } sizes[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {200000000, "200,000,000"}};
  // The sizes sit on both sides of the first separator: 999 has none, 1000 becomes "1,000", and
  // 1234567 needs two.
  for (const auto& row : sizes) EXPECT_EQ(OrvoTempleSfx::formatBytes(row.bytes), row.shown);
}

// Each test gets its own rig and fake adapters, and several tests call open() repeatedly to start
// afresh from another record. Helpers look their widgets up again at every call, so they follow
// the page through rebuilds and reopening. Taps are answered later through the event loop, so a
// test waits for a status or a line before it checks anything else.
class SystemSoundsPage : public ::testing::Test {
 protected:
  ProfileProgramsRig rig;
  FakeSoundAdapters fake;
  int homes = 0;

  // The engine lives in the rig either way; withEngine decides whether the page can reach it.
  // Tests that pass false can still use rig.sounds.engine, and one hands it over later.
  void open(OrvoCanonicalProfileAdapters adapters, bool withEngine) {
    rig.open(orvoSystemSoundsPage(std::move(adapters), [this] { ++homes; }), withEngine);
  }
  QString status() const { return rig.statusOf("os-sound-status"); }
  // The status is used without a null check, so wait for a sentence through status() before asking
  // for its colour.
  bool statusGreen() const { return rig.find<CanonicalStatus>("os-sound-status")->positive(); }
  // The check mark may be missing or merely hidden, and both read as not selected. isVisibleTo
  // asks about the widgets between the mark and the top, so the answer doesn't depend on the
  // window itself being on screen.
  bool selected(const char* wire) const {
    QWidget* check = rig.top()->findChild<QWidget*>(QStringLiteral("os-sound-selected-") + wire);
    return check && check->isVisibleTo(rig.top());
  }
  // A missing row gives false just as a disabled one does, so false alone doesn't show that the
  // row exists.
  bool switchEnabled(const char* key) const {
    auto* row = rig.find<CanonicalSwitchRow>(key);
    return row && row->control()->isEnabled();
  }
  // Unlike switchEnabled, this needs the row to be there.
  bool switchOn(const char* key) const { return rig.find<CanonicalSwitchRow>(key)->value(); }
  QStringList diagnostics() const { return rig.texts("os-sound-diagnostics"); }
  // Lines are made anew with each change and shown a turn later.
  bool showsLine(const QString& line) const {
    // The list is read again at every poll, and a line must match whole; part of a longer line
    // doesn't count.
    return waitUntil([&] { return diagnostics().contains(line); });
  }
};

// An empty record and no engine: each kind of action must still answer with its own sentence, and
// nothing may look saved.
TEST_F(SystemSoundsPage, WithNeitherChannelEveryActionSaysItIsNotConnected) {
  open(OrvoCanonicalProfileAdapters{}, false);
  EXPECT_FALSE(rig.find("os-sound-library"));
  ASSERT_TRUE(showsLine("Diagnostics are waiting for the OS sound controller."));
  // The wait above has proved the line is present; this proves that it is the sole one.
  EXPECT_EQ(diagnostics(), QStringList{"Diagnostics are waiting for the OS sound controller."});
  EXPECT_TRUE(selected("awake"));

  const struct {
    const char* control;
    const char* sentence;
  } rows[] = {
      {"os-sound-theme-lucid", "System Sounds could not save that change because the OS sound controller is not connected."},
      {"os-sound-preview-dreaming", "System Sounds playback is not connected."},
      {"os-sound-test-essential", "System Sounds testing is not connected."},
  };
  for (const auto& row : rows) {
    rig.tap(row.control);
    // The three sentences differ, so the one left by the previous row can't satisfy this wait.
    ASSERT_TRUE(waitUntil([&] { return status() == row.sentence; })) << row.control << ": " << status().toStdString();
    EXPECT_FALSE(statusGreen());
  }
  EXPECT_TRUE(selected("awake"));
  EXPECT_FALSE(selected("lucid"));
  // The test button has not given way to the stop button, so a test that couldn't start isn't
  // shown as running.
  EXPECT_TRUE(rig.find("os-sound-test-essential"));
}

// On a wide screen the status box wears the look's accent on its soft accent; its sentence is body
// text and reads as such in every look.
TEST_F(SystemSoundsPage, AWideStatusSentenceReadsAsBodyTextInEveryLook) {
  // The rig is opened directly because the fixture's open() has no parameter for the wide layout.
  rig.open(orvoSystemSoundsPage(OrvoCanonicalProfileAdapters{}, [this] { ++homes; }), false, 1280, true);
  // With nothing connected this tap yields a sentence that is not positive, which is the kind of
  // status box whose colours are read here.
  rig.tap("os-sound-theme-lucid");
  ASSERT_TRUE(waitUntil([&] { return !status().isEmpty(); }));
  ASSERT_FALSE(statusGreen());
  auto* presentation = rig.window->findChild<OrvoTamberloPresentation*>();
  ASSERT_TRUE(presentation);
  auto* box = rig.find<CanonicalStatus>("os-sound-status");
  auto* text = box->findChild<OrvoText*>(QStringLiteral("canonical-status-text"));
  ASSERT_TRUE(text);
  for (const orvo::test::Look& look : orvo::test::kLooks) {
    // Starting from the present values keeps every other setting as it was, so the looks differ by
    // style and night alone.
    OrvoTamberloPresentation::Values values = presentation->values();
    values.visualStyle = look.style;
    values.night = look.night;
    presentation->setValues(values);
    // The ink is read from the window, so the box has to be scrolled into view first. This is
    // repeated for every look, since a new style can change the layout. The walk stops at the
    // nearest scroll area.
    for (QWidget* up = box->parentWidget(); up; up = up->parentWidget()) {
      if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
        scroll->ensureWidgetVisible(box, 0, 0);
        break;
      }
    }
    // Lets the new look and the scrolling take effect before the colours are read.
    QCoreApplication::processEvents();
    const orvo::test::InkReading ink = orvo::test::readInkOf(rig.window.get(), text);
    // The sentence is held to 4.5 as body text, stricter than the 3.0 asked of the preview buttons
    // on the phone.
    EXPECT_GE(ink.ratio, 4.5) << look.name << ": " << orvo::test::describe(ink).toStdString();
  }
}

// With an empty record the same actions go to the engine. The test follows a change through the
// status, the engine's settings, the persisted copy, the check marks and the diagnostics, so a
// page that updated just its own display would not pass.
TEST_F(SystemSoundsPage, OverTheEngineChoosesPreviewsAndShowsItsDiagnostics) {
  open(OrvoCanonicalProfileAdapters{}, true);
  EXPECT_TRUE(rig.find("os-sound-library"));
  ASSERT_TRUE(showsLine("Redacted diagnostics"));
  // The asset count is taken from the engine, so adding or removing sounds doesn't break the test;
  // the themes and events are fixed in the text.
  EXPECT_TRUE(showsLine("Theme Awake · manifest v1 · 5 themes · 90 events · " +
                                     QString::number(rig.sounds.engine->snapshot().assetCount) + " assets"));

  rig.tap("os-sound-theme-lucid");
  ASSERT_TRUE(waitUntil([&] { return status() == "System Sounds settings saved."; }));
  EXPECT_TRUE(statusGreen());
  EXPECT_EQ(rig.sounds.engine->settings().theme, OrvoOsSoundTheme::lucid);
  ASSERT_FALSE(rig.sounds.persisted.isEmpty());
  EXPECT_EQ(rig.sounds.persisted.last().theme, OrvoOsSoundTheme::lucid);
  EXPECT_TRUE(selected("lucid"));
  EXPECT_FALSE(selected("awake"));
  EXPECT_TRUE(showsLine("Theme Lucid · manifest v1 · 5 themes · 90 events · " +
                                     QString::number(rig.sounds.engine->snapshot().assetCount) + " assets"));

  // Counted before the tap, because earlier steps may already have played something; only growth
  // shows that the preview reached playback.
  const qsizetype played = rig.sounds.playback.calls.size();
  rig.tap("os-sound-preview-dreaming");
  ASSERT_TRUE(waitUntil([&] { return status() == "Dreaming preview complete."; })) << status().toStdString();
  EXPECT_GT(rig.sounds.playback.calls.size(), played);

  // A failing save keeps the engine's settings.
  rig.sounds.persistFails = true;
  // The tap goes to the switch inside the row, while the state is read through the row's own key,
  // without the "-switch" ending.
  rig.tap("os-sound-quiet-switch");
  ASSERT_TRUE(waitUntil([&] { return status() == "System Sounds could not save that change."; }));
  // Both sides must be back: the engine never kept quiet mode, and the switch shows the engine's
  // value rather than the tapped one.
  EXPECT_FALSE(rig.sounds.engine->settings().quietMode);
  EXPECT_FALSE(switchOn("os-sound-quiet"));
}

// The engine is in reach for every row, yet neither success nor failure of the adapter may lead to
// it. A failed or raising adapter ends in a sentence, not in a second attempt through the engine.
TEST_F(SystemSoundsPage, AdapterOperationsComeBeforeTheEngineAndTheirSentencesAreFiltered) {
  // The second row succeeds with a path in its message, so the page's own success sentence stands
  // in for it. The third also reports success but answers with volume 101: its sentence is shown,
  // yet the status isn't positive and the answer isn't adopted.
  const struct {
    FakeOutcome outcome;
    QString message;
    std::optional<int> answeredVolume;
    QString shown;
    bool green;
    bool adopted;
  } rows[] = {
      {FakeOutcome::succeed, "Saved by the host.", std::nullopt, "Saved by the host.", true, true},
      {FakeOutcome::succeed, "wrote /home/u/.config/sounds.json", std::nullopt, "System Sounds settings saved.", true, true},
      {FakeOutcome::succeed, "Saved by the host.", 101, "Saved by the host.", false, false},
      {FakeOutcome::fail, "", std::nullopt, "System Sounds could not save that change.", false, false},
      {FakeOutcome::unavailable, "System Sounds are unavailable (not_ready).", std::nullopt,
       "System Sounds are unavailable (not_ready).", false, false},
      {FakeOutcome::raise, "", std::nullopt, "System Sounds could not save that change.", false, false},
  };
  for (const auto& row : rows) {
    FakeSoundAdapters adapters;
    adapters.apply = row.outcome;
    adapters.message = row.message;
    // The answer carries the very theme that is tapped, leaving the volume as the reason to refuse
    // it. That smooth stays unselected then shows the whole answer is dropped, not just the
    // volume.
    if (row.answeredVolume) {
      OrvoOsSoundSettingsState answered;
      answered.volume = *row.answeredVolume;
      answered.theme = OrvoOsSoundTheme::smooth;
      adapters.answeredSettings = answered;
    }
    // Reopening clears the status; otherwise the wait below would end at once on the previous
    // row's sentence.
    open(adapters.record(), true);
    rig.tap("os-sound-theme-smooth");
    ASSERT_TRUE(waitUntil([&] { return !status().isEmpty(); })) << row.message.toStdString();
    EXPECT_EQ(status(), row.shown) << row.message.toStdString();
    EXPECT_EQ(statusGreen(), row.green) << row.message.toStdString();
    EXPECT_EQ(selected("smooth"), row.adopted) << row.message.toStdString();
    EXPECT_EQ(adapters.calls.first(), "apply");
    // The engine is the fallback only.
    EXPECT_EQ(rig.sounds.engine->settings().theme, OrvoOsSoundTheme::awake);
    // The rig is shared by all rows, so an empty list here also vouches for the rows before.
    EXPECT_TRUE(rig.sounds.persisted.isEmpty());
  }
}

TEST_F(SystemSoundsPage, TheVolumeCommitsOnReleaseAndFallsBackWhenTheSaveFails) {
  for (const FakeOutcome outcome : {FakeOutcome::succeed, FakeOutcome::fail}) {
    fake.apply = outcome;
    // An empty message makes the page use its own sentences, which are the ones expected below.
    fake.message = QString();
    open(fake.record(), false);
    auto* slider = rig.find<OrvoSlider>("os-sound-volume");
    ASSERT_TRUE(slider);
    ASSERT_TRUE(orvo::test::waitClickable(slider));
    const QRectF track = slider->trackRect();
    // The track is given in the slider's coordinates and the click needs the window's. A quarter
    // of the way along stands for 25: on a track starting at 10 and 200 wide, that is x = 60
    // before mapping.
    const QPoint at = slider->mapTo(rig.window.get(), QPointF(track.left() + track.width() * 0.25, track.center().y()).toPoint());
    // The click goes through the window, as a real pointer would, and includes the release that
    // commits the value.
    QTest::mouseClick(rig.window->windowHandle(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(waitUntil([&] { return !status().isEmpty(); }));
    // The row may hold its label and value as separate texts, so they are joined before the
    // search.
    const QString label = rig.texts("os-sound-volume-row").join(' ');
    if (outcome == FakeOutcome::succeed) {
      EXPECT_EQ(status(), "System Sounds settings saved.");
      EXPECT_TRUE(label.contains("25%")) << label.toStdString();
    } else {
      EXPECT_EQ(status(), "System Sounds could not save that change.");
      // The label and the slider must both return to 80; checking one alone would miss a display
      // that disagrees with the control.
      EXPECT_TRUE(label.contains("80%")) << label.toStdString();
      EXPECT_EQ(slider->value(), 80);
    }
  }
}

// A phone's theme cards are navy (the chosen one bright) in every look: their Preview reads on the
// card by day as by night, whether it can play or not.
TEST(SystemSoundsPhone, PreviewReadsOnItsCardInEveryLook) {
  // Quiet mode is the means of disabling Preview, so the two passes cover its enabled and its
  // disabled colours.
  for (const bool quiet : {false, true}) {
    FakeSoundAdapters adapters;
    adapters.snapshot.settings.quietMode = quiet;
    orvo::test::PhoneRig phone(1.0);
    QWidget* page = orvoSystemSoundsPage(adapters.record(), [] {});
    ASSERT_TRUE(phone.show(page));
    auto* theme = phone.window.findChild<OrvoThemeScope*>();
    ASSERT_TRUE(theme);
    // Without this, a colour could be read halfway through the change from one theme to the next.
    theme->setAnimationDuration(0);
    for (const orvo::test::Look& look : orvo::test::kLooks) {
      OrvoTamberloPresentation::Values values = phone.window.values();
      values.visualStyle = look.style;
      values.night = look.night;
      phone.window.setValues(values);
      theme->setTheme(OrvoUiLift100::apply(OrvoTamberloPresentation::themeFor(look.style, look.night)));
      for (const char* wire : {"awake", "lucid"}) {
        auto* preview = page->findChild<OrvoButton*>(QStringLiteral("os-sound-preview-") + wire);
        ASSERT_TRUE(preview);
        // Enabled must be the opposite of quiet. This makes sure each pass really measures the
        // button state it is meant for.
        ASSERT_NE(preview->isEnabled(), quiet);
        for (QWidget* up = preview->parentWidget(); up; up = up->parentWidget()) {
          if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
            scroll->ensureWidgetVisible(preview, 0, 0);
            break;
          }
        }
        QCoreApplication::processEvents();
        // The reading is inset by 4 so that the button's edge and the card around it stay out of
        // it.
        const orvo::test::InkReading ink = orvo::test::readInkOf(&phone.window, preview, orvo::test::insetRect(preview, 4));
        EXPECT_GE(ink.ratio, 3.0) << look.name << ", " << wire << (quiet ? ", cannot play: " : ", can play: ")
                                  << orvo::test::describe(ink).toStdString();
      }
    }
  }
}

// Turning effects off locks nearly everything, while quiet mode, volume 0 and system sounds off
// each stop playback alone and leave the settings open to change.
TEST_F(SystemSoundsPage, EffectsOffQuietModeAndSilenceDisableWhatTheyMust) {
  const struct {
    const char* name;
    std::function<void(OrvoOsSoundSettingsState&)> change;
    // The categories flag also covers the quiet and accessibility switches; play covers the
    // previews and the essential test together.
    bool categories, slider, play;
  } rows[] = {
      {"defaults", [](OrvoOsSoundSettingsState&) {}, true, true, true},
      {"effects off", [](OrvoOsSoundSettingsState& s) { s.effectsEnabled = false; }, false, false, false},
      {"quiet mode", [](OrvoOsSoundSettingsState& s) { s.quietMode = true; }, true, true, false},
      {"volume 0", [](OrvoOsSoundSettingsState& s) { s.volume = 0; }, true, true, false},
      {"system sounds off", [](OrvoOsSoundSettingsState& s) { s.systemSoundsEnabled = false; }, true, true, false},
  };
  for (const auto& row : rows) {
    FakeSoundAdapters adapters;
    // The snapshot has to be changed before record() is called for the page to open with it.
    row.change(adapters.snapshot.settings);
    open(adapters.record(), true);
    // The main switch stays enabled in every row, so effects can be turned on again after being
    // turned off.
    EXPECT_TRUE(switchEnabled("os-sound-enabled")) << row.name;
    for (const char* key : {"os-sound-interaction", "os-sound-notification", "os-sound-system", "os-sound-quiet",
                            "os-sound-accessibility"}) {
      EXPECT_EQ(switchEnabled(key), row.categories) << row.name << " " << key;
    }
    EXPECT_EQ(rig.enabled("os-sound-volume"), row.slider) << row.name;
    EXPECT_EQ(rig.enabled("os-sound-test-essential"), row.play) << row.name;
    for (const char* wire : {"awake", "lucid", "dreaming", "smooth", "luminous"}) {
      EXPECT_EQ(rig.enabled(QStringLiteral("os-sound-preview-") + wire), row.play) << row.name << " " << wire;
      // Choosing a theme makes no demand on playback, so it stays possible even where its preview
      // is disabled.
      EXPECT_TRUE(rig.enabled(QStringLiteral("os-sound-theme-") + wire)) << row.name << " " << wire;
    }
  }
}

TEST_F(SystemSoundsPage, AStoppedTestsLateResultIsDropped) {
  // The late outcome holds the run's answer back until release(), which lets the stop be completed
  // first.
  fake.run = FakeOutcome::late;
  fake.message = QString();
  // The engine is given so that the library button exists and can be seen disabled while the test
  // runs.
  open(fake.record(), true);
  rig.tap("os-sound-test-essential");
  ASSERT_TRUE(waitUntil([&] { return status() == "Essential sound test running. You can stop it at any time."; }));
  EXPECT_TRUE(statusGreen());
  // While it runs only the stop works.
  EXPECT_FALSE(rig.enabled("os-sound-theme-lucid"));
  EXPECT_FALSE(switchEnabled("os-sound-enabled"));
  EXPECT_FALSE(switchEnabled("os-sound-quiet"));
  EXPECT_FALSE(rig.enabled("os-sound-volume"));
  EXPECT_FALSE(rig.enabled("os-sound-library"));
  EXPECT_TRUE(rig.enabled("os-sound-stop-test"));
  EXPECT_TRUE(showsLine("Essential test running"));

  rig.tap("os-sound-stop-test");
  ASSERT_TRUE(waitUntil([&] { return status() == "Essential sound test stopped."; }));
  EXPECT_TRUE(rig.find("os-sound-test-essential"));
  // Taken once the stop has finished, so that any call added afterwards must come from the late
  // answer.
  const qsizetype calls = fake.calls.size();
  fake.release();
  // The run's answer arrives and changes nothing, not even a refresh.
  ASSERT_TRUE(waitUntil([&] { return *fake.lateAnswered == 1; }));
  // Something that must not happen can't be waited for, so the event loop gets twenty turns in
  // which a wrong update would show.
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(status(), "Essential sound test stopped.");
  EXPECT_EQ(fake.calls.size(), calls);
}

// The same stop, with the engine running the test instead of an adapter: here it is the held
// playback that keeps the run open.
TEST_F(SystemSoundsPage, TheEnginesTestStopsAndComesBack) {
  open(OrvoCanonicalProfileAdapters{}, true);
  rig.sounds.playback.hold = true;
  rig.tap("os-sound-test-essential");
  // Both conditions are needed: a sound must be in progress and the stop button present, or the
  // tap would come too early.
  ASSERT_TRUE(waitUntil([&] { return rig.sounds.playback.calls.size() > 0 && rig.find("os-sound-stop-test"); }));
  rig.tap("os-sound-stop-test");
  // The hold is lifted before the release, so that a later sound isn't held in its turn.
  rig.sounds.playback.hold = false;
  rig.sounds.playback.release();
  ASSERT_TRUE(waitUntil([&] { return status() == "Essential sound test stopped."; })) << status().toStdString();
  // The page's sentence and the engine's own running flag are waited for separately, since one may
  // come before the other.
  ASSERT_TRUE(waitUntil([&] { return !rig.sounds.engine->snapshot().essentialTestRunning; }));
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(status(), "Essential sound test stopped.");
  EXPECT_TRUE(rig.enabled("os-sound-test-essential"));
}

// Until a stop succeeds the page must go on treating the test as running: the stop stays usable
// for another try and the themes stay locked.
TEST_F(SystemSoundsPage, AFailedStopLeavesTheTestRunning) {
  fake.run = FakeOutcome::late;
  fake.stop = FakeOutcome::fail;
  fake.message = QString();
  open(fake.record(), false);
  rig.tap("os-sound-test-essential");
  ASSERT_TRUE(waitUntil([&] { return rig.find("os-sound-stop-test"); }));
  rig.tap("os-sound-stop-test");
  ASSERT_TRUE(waitUntil([&] { return status() == "Essential sound test could not be stopped."; }));
  EXPECT_FALSE(statusGreen());
  EXPECT_TRUE(rig.enabled("os-sound-stop-test"));
  EXPECT_FALSE(rig.enabled("os-sound-theme-awake"));

  fake.stop = FakeOutcome::raise;
  rig.tap("os-sound-stop-test");
  // The second failure gives the same sentence as the first, so the status alone would pass at
  // once. Counting the calls makes sure the second stop has been made.
  ASSERT_TRUE(waitUntil([&] { return fake.calls.count("stop") == 2; }));
  ASSERT_TRUE(waitUntil([&] { return status() == "Essential sound test could not be stopped."; }));
  EXPECT_TRUE(rig.find("os-sound-stop-test"));

  fake.stop = FakeOutcome::succeed;
  rig.tap("os-sound-stop-test");
  ASSERT_TRUE(waitUntil([&] { return status() == "Essential sound test stopped."; }));
  EXPECT_TRUE(rig.find("os-sound-test-essential"));
  // Lets the held run answer before the test ends.
  fake.release();
}

TEST_F(SystemSoundsPage, DiagnosticsAreRedactedAndKeepTheNewestTwentyFailures) {
  OrvoOsSoundDiagnosticsSnapshot& d = fake.snapshot;
  d.packagedBytes = 0;
  // The capital letter fails the code filter, which is why the line expected below reads
  // "Essential test unavailable".
  d.essentialTestResult = QStringLiteral("Completed");
  // Times here are in microseconds.
  const qint64 base = 1767225600000000;
  for (int i = 0; i < 21; ++i) {
    // Failures are added oldest first, one minute apart. Odd ones carry an event and even ones
    // none, so code_19 shows primary_press and code_20 shows "general". With 21 of them, code_0 is
    // the one that must drop out.
    d.failures.append(OrvoOsSoundFailure(QStringLiteral("code_%1").arg(i), i % 2 ? std::optional(ev("primary_press")) : std::nullopt,
                                         base + i * 60'000'000LL));
  }
  d.lastSuccess = OrvoOsSoundSuccess{ev("speaker_test"), base};
  // The refresh fails, and the lines expected are still those of the snapshot filled in above.
  fake.refresh = FakeOutcome::fail;
  open(fake.record(), false);
  // Divides microseconds down to the milliseconds Qt takes, and uses local time, so the expected
  // text follows the machine's time zone.
  const auto at = [](qint64 micros) { return canonicalDate(QDateTime::fromMSecsSinceEpoch(micros / 1000).toLocalTime()); };
  // The last line made.
  ASSERT_TRUE(showsLine("• code_1 · primary_press · " + at(base + 60'000'000LL)));
  const QStringList lines = diagnostics();
  EXPECT_TRUE(lines.contains("0 bytes (0.0 MB) · 200,000,000-byte limit · 200,000,000 bytes remaining (200.0 MB)"));
  EXPECT_TRUE(lines.contains("Essential test unavailable"));
  EXPECT_TRUE(lines.contains("Last success: speaker_test · " + at(base)));
  const qsizetype heading = lines.indexOf("Recent safe failure codes");
  ASSERT_GE(heading, 0);
  // The failures close the list, so everything after the heading must be a failure line, newest
  // first.
  const QStringList failures = lines.mid(heading + 1);
  ASSERT_EQ(failures.size(), 20);
  EXPECT_EQ(failures.first(), "• code_20 · general · " + at(base + 20 * 60'000'000LL));
  EXPECT_EQ(failures.at(1), "• code_19 · primary_press · " + at(base + 19 * 60'000'000LL));
  EXPECT_EQ(failures.last(), "• code_1 · primary_press · " + at(base + 60'000'000LL));

  // Above the limit nothing remains.
  FakeSoundAdapters big;
  // 50,000,000 bytes over the limit: the remainder must stop at 0 rather than turn negative.
  big.snapshot.packagedBytes = 250'000'000;
  big.snapshot.essentialTestResult = QStringLiteral("completed");
  open(big.record(), false);
  EXPECT_TRUE(showsLine("250,000,000 bytes (250.0 MB) · 200,000,000-byte limit · 0 bytes remaining (0.0 MB)"));
  EXPECT_TRUE(showsLine("Essential test completed"));
}

TEST_F(SystemSoundsPage, TheSoundLibraryOpensSilentlyOverTheEngine) {
  open(OrvoCanonicalProfileAdapters{}, true);
  rig.tap("os-sound-library");
  // The library is a second route on top of the page, so its settings are read from the
  // navigator's current route.
  ASSERT_TRUE(waitUntil([&] { return rig.depth() == 2; }));
  const std::optional<OrvoOsSoundRouteSettings> settings = OrvoOsSoundRouteSettings::of(rig.navigator->currentRoute());
  ASSERT_TRUE(settings);
  // The route itself must carry the silent flag, so that opening the library makes no sound of its
  // own.
  EXPECT_TRUE(settings->silent);
}

TEST_F(SystemSoundsPage, ANewEngineInTheScopeIsFollowedWhenTheRecordCarriesNoValues) {
  open(OrvoCanonicalProfileAdapters{}, false);
  EXPECT_FALSE(rig.find("os-sound-library"));
  rig.sounds.engine->emit(ev("primary_press"));
  // The page is not reopened; it has to notice the engine appearing in its scope and rebuild what
  // depends on it.
  rig.soundScope->setEngine(rig.sounds.engine.get());
  ASSERT_TRUE(waitUntil([&] { return rig.find("os-sound-library") != nullptr; }));
  EXPECT_TRUE(showsLine("Redacted diagnostics"));
  // Checked after the new heading has appeared, when the lines have been made anew; the waiting
  // line must be gone, not just joined by others.
  EXPECT_FALSE(diagnostics().contains("Diagnostics are waiting for the OS sound controller."));
}

}  // namespace
