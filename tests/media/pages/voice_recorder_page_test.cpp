/*
 * Runs the voice recorder page in a real window and follows a recording from the button press to
 * the file in the folder and the row in the list. Recorder and player are processes of one fake
 * tool, steered by settings and observed through its log. The page and the sound engine share a
 * fake clock that tests move by hand, while process starts and exits take real time and have to be
 * waited for. Mixing is replaced by a callback that notes the file and the sound effects it was
 * given. Settings for the tool must be in place before the tap that starts it.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/media/pages/orvo_voice_recorder_page.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "app/theme/tamberlo_presentation.h"
#include "tests/support/orvo_sound_test_support.h"
#include "tests/support/orvo_media_tool_kit.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_test_wav.h"
#include "tests/support/orvo_wait.h"

using orvo::test::FakeToolSettings;
using orvo::test::waitUntil;

namespace {

// The page in a window under a sound scope with a real engine over fake playback, on the engine's
// fake clock; the recorder and the player are the fake tool.
class VoiceRecorderPage : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tool logs its runs to this path, and tool_.runs() reads them back. A playback lasts a
    // minute, so a second tap finds it still playing.
    settings_.set("ORVO_FAKE_LOG", tool_.logPath().toUtf8()).set("ORVO_FAKE_PLAY_MS", "60000");
    // Must come before open(), which hands the engine to the sound scope.
    sounds_.build();
    folder_ = home_.path(QStringLiteral("Music/Voice Recordings"));
  }
  void TearDown() override {
    // The page holds pointers to the clock and the lifecycle, so the window goes while those
    // members still exist. Events left behind then get a moment to run.
    window_.reset();
    orvo::test::settle(20);
  }

  // Opens the page in a fresh window and returns once its list has loaded. The recorder program,
  // mixer, player program, clock and lifecycle are overwritten whatever the caller put in the
  // options; other fields, such as the recordings directory or the recorder's own clock, pass
  // through.
  OrvoVoiceRecorderPage* open(OrvoVoiceRecorderPage::Options options = {},
                               QString recorderProgram = orvo::test::fakeMediaTool(), bool branded = false,
                               int width = 480) {
    options.recorder.recorderProgram = recorderProgram;
    // Finishes at once and leaves the file alone, so a test can check exactly what was to be
    // mixed.
    options.recorder.mixer = [this](QString path, QList<OrvoPodcastSoundEffect> effects) -> QCoro::Task<void> {
      mixes_.emplace_back(path, effects);
      co_return;
    };
    options.player.playerProgram = orvo::test::fakeMediaTool();
    options.clock = &sounds_.clock;
    options.lifecycle = &lifecycle_;
    // Drops an earlier window before the new one is made. Assignment alone would keep both for a
    // moment, with two pages on the same clock and lifecycle.
    window_.reset();
    window_ = std::make_unique<QWidget>();
    window_->resize(width, 720);
    auto* column = new QVBoxLayout(window_.get());
    // Without margins the page is as wide as the window, so the width argument alone decides which
    // layout it picks.
    column->setContentsMargins(0, 0, 0, 0);
    auto* scope = new OrvoOsSoundScope(sounds_.engine.get());
    page_ = new OrvoVoiceRecorderPage(std::move(options));
    scope->setChild(page_);
    if (branded) {
      auto* presentation = new OrvoTamberloPresentation({});
      presentation->setChild(scope);
      column->addWidget(presentation);
    } else {
      column->addWidget(scope);
    }
    window_->show();
    // EXPECT and not ASSERT, because the fatal form needs a function that returns void.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    EXPECT_TRUE(waitUntil([&] { return !page_->isLoading(); }));
    return page_;
  }
  // A tap on the window where the widget lies.
  void tap(QWidget* widget) {
    // The click goes to the native window and Qt finds the target from the position, as with a
    // real tap. Calling click() on the button would pass over whatever lies above it.
    const QPoint at = widget->mapTo(window_.get(), widget->rect().center());
    QTest::mouseClick(window_->windowHandle(), Qt::LeftButton, {}, at);
  }
  OrvoButton* recordButton() { return page_->findChild<OrvoButton*>(QStringLiteral("voice-recorder-button")); }
  QString recordTip() { return OrvoTooltip::of(recordButton())->message(); }
  bool settled() { return !page_->isBusy(); }
  // The player is the same program and writes to the same log, so recorder runs are told apart by
  // their file format argument.
  std::vector<QStringList> recorderRuns() const {
    std::vector<QStringList> runs;
    for (const QStringList& run : tool_.runs()) {
      if (run.contains(QStringLiteral("--file-format=wav"))) runs.push_back(run);
    }
    return runs;
  }
  // A folder that does not exist gives an empty list, the same as one without files.
  QStringList filesInFolder() const { return QDir(folder_).entryList(QDir::Files); }

  orvo::test::TempHome home_;
  FakeToolSettings settings_;
  orvo::test::ToolFolder tool_;
  EngineRig sounds_;
  OrvoPlatformSettings lifecycle_;
  QString folder_;
  std::unique_ptr<QWidget> window_;
  // Owned by window_ and valid until the next open() or the teardown.
  OrvoVoiceRecorderPage* page_ = nullptr;
  std::vector<std::pair<QString, QList<OrvoPodcastSoundEffect>>> mixes_;
};

TEST(VoiceRecordingName, IsTheLocalTimeToTheMicrosecond) {
  const QDateTime local(QDate(2026, 12, 13), QTime(23, 5, 9, 7));
  // The 7 ms of the time and the 42 extra microseconds form the six digits at the end: 007 and 042
  // give 007042.
  const qint64 micros = local.toMSecsSinceEpoch() * 1000 + 42;
  EXPECT_EQ(OrvoVoiceRecorderPage::recordingName(micros), QStringLiteral("Telvaris Voice 2026-12-13 23-05-09-007042.wav"));
  const QDateTime morning(QDate(2027, 1, 2), QTime(4, 0, 0, 999));
  // 999 ms and 999 µs give 999999, the largest fraction, which must not round up into the next
  // second. Month, day and hour show the padding with zeros.
  EXPECT_EQ(OrvoVoiceRecorderPage::recordingName(morning.toMSecsSinceEpoch() * 1000 + 999),
            QStringLiteral("Telvaris Voice 2027-01-02 04-00-00-999999.wav"));
}

TEST_F(VoiceRecorderPage, RecordsAPodcastWithTheSoundsPlayedMeanwhile) {
  open();
  EXPECT_EQ(page_->statusText(), QStringLiteral("Ready to record."));
  EXPECT_TRUE(page_->findChild<OrvoText*>(QStringLiteral("voice-recordings-empty"))->isVisible());
  EXPECT_EQ(recordTip(), QStringLiteral("Start recording"));
  // Read before the tap, because the file is named after the moment the recording starts. The fake
  // clock stands still until the test moves it, so the name can be foretold to the microsecond.
  const qint64 startedAt = sounds_.clock.nowMicros();

  // Two presses in a row start one recording: the second finds the page busy.
  tap(recordButton());
  tap(recordButton());
  ASSERT_TRUE(waitUntil([&] { return page_->isRecording() && settled(); }));
  EXPECT_EQ(page_->statusText(), QStringLiteral("Recording"));
  EXPECT_EQ(recordTip(), QStringLiteral("Stop recording"));
  // The recorder writes down its run once the process is up, a moment after the page says so.
  ASSERT_TRUE(waitUntil([&] { return !recorderRuns().empty(); }));
  ASSERT_EQ(recorderRuns().size(), 1u);
  const QString name = OrvoVoiceRecorderPage::recordingName(startedAt);
  // The path of the new file is the last argument of the recorder's command line.
  EXPECT_EQ(recorderRuns()[0].back(), folder_ + QLatin1Char('/') + name);

  // Two seconds into the recording, which the mixer must receive as an offset of 2,000,000 µs.
  sounds_.clock.advanceSeconds(2);
  sounds_.engine->emit(ev("notification_arrived"));
  // The sound reaches the recorder through queued events, so they are drained before the effects
  // are counted.
  drainEvents();
  ASSERT_EQ(page_->recorder().soundEffectCount(), 1);

  tap(recordButton());
  ASSERT_TRUE(waitUntil([&] { return !page_->isRecording() && settled(); }));
  EXPECT_EQ(page_->statusText(), QStringLiteral("Podcast saved with sound effects."));
  // One stop mixes once, and the mixer gets the very file the recorder was told to write.
  ASSERT_EQ(mixes_.size(), 1u);
  EXPECT_EQ(mixes_[0].first, folder_ + QLatin1Char('/') + name);
  ASSERT_GE(mixes_[0].second.size(), 1);
  const OrvoPodcastSoundEffect effect = mixes_[0].second[0];
  EXPECT_EQ(effect.offsetMicros, 2000000);
  // The path to mix is one that the engine also handed to playback, so the podcast gets the sound
  // the user heard.
  EXPECT_TRUE(sounds_.playback.paths().contains(effect.path));
  EXPECT_GT(effect.gain, 0);
  ASSERT_EQ(page_->recordings().size(), 1);
  EXPECT_EQ(page_->recordings()[0].name, name);
  EXPECT_TRUE(page_->findChild<OrvoScrollView*>(QStringLiteral("voice-recordings-list"))->isVisible());
}

TEST_F(VoiceRecorderPage, LeavingTheForegroundStopsTheRecordingSafely) {
  open();
  tap(recordButton());
  ASSERT_TRUE(waitUntil([&] { return page_->isRecording() && settled(); }));
  // Nobody presses the button here: the change of lifecycle alone has to end the recording.
  lifecycle_.setLifecycleState(OrvoLifecycleState::paused);
  ASSERT_TRUE(waitUntil([&] { return page_->statusText() == QStringLiteral("Recording stopped safely."); }));
  EXPECT_FALSE(page_->isRecording());
  EXPECT_FALSE(page_->recorder().isRecording());
  // What was recorded up to then stays on disk.
  EXPECT_EQ(filesInFolder().size(), 1);
  EXPECT_TRUE(page_->recordings().isEmpty());  // the list waits for the next load
  EXPECT_TRUE(recordButton()->isEnabled());
}

TEST_F(VoiceRecorderPage, NoticesARecorderThatDiesWithinHalfASecond) {
  // With these settings the tool starts as a recorder and later quits by itself, which lets the
  // page first get through a normal start.
  settings_.set("ORVO_FAKE_RECORD", "die").set("ORVO_FAKE_RECORD_MS", "1000");
  open();
  tap(recordButton());
  ASSERT_TRUE(waitUntil([&] { return page_->isRecording() && settled(); }));
  ASSERT_TRUE(waitUntil([&] { return !page_->recorder().isRecording(); }));
  // The process is gone, but the page looks after it at intervals of its own clock, and that clock
  // has not moved yet.
  EXPECT_TRUE(page_->isRecording());
  // One watch interval is enough for the page to notice, with no further wait on the event loop.
  sounds_.clock.advance(OrvoVoiceRecorderPage::kWatchMicros);
  EXPECT_FALSE(page_->isRecording());
  EXPECT_EQ(page_->statusText(), QStringLiteral("Recording stopped unexpectedly. Check the microphone and try again."));
  // The file left by the dead recorder is listed, so the user keeps what was captured.
  ASSERT_TRUE(waitUntil([&] { return page_->recordings().size() == 1; }));
}

TEST_F(VoiceRecorderPage, WithoutARecorderItSaysSoAndLeavesNoFile) {
  // A recorder program that is not there, and one that exits at once (no sound server).
  for (const char* mode : {"missing", "exit"}) {
    SCOPED_TRACE(mode);
    const bool missing = QByteArray(mode) == "missing";
    // A missing program is never run, so the setting matters for the second round alone.
    if (!missing) settings_.set("ORVO_FAKE_RECORD", "exit");
    // On the fake clock the start check waits for the exit however slow the machine.
    OrvoVoiceRecorderPage::Options options;
    options.recorder.clock = &sounds_.clock;
    open(options, missing ? home_.path(QStringLiteral("no-recorder")) : orvo::test::fakeMediaTool());
    tap(recordButton());
    // Gives the tap time to take effect. Asking settled() at once could find a page that has not
    // yet become busy.
    orvo::test::settle(20);
    ASSERT_TRUE(waitUntil([&] { return settled(); }));
    EXPECT_EQ(page_->statusText(), QStringLiteral("Voice recording is unavailable. Please try again."));
    EXPECT_FALSE(page_->isRecording());
    EXPECT_EQ(recordTip(), QStringLiteral("Start recording"));
    // A failed start must clean up after itself, or an empty file would turn up in the list at the
    // next load.
    EXPECT_TRUE(filesInFolder().isEmpty());
  }
}

TEST_F(VoiceRecorderPage, AFolderThatCannotBeOpenedDisablesRecording) {
  OrvoVoiceRecorderPage::Options options;
  options.recordingsDirectory = []() -> QCoro::Task<QString> {
    throw OrvoIoError(QStringLiteral("Recordings directory is unsafe."), 0);
    // Not reached, but the co_return makes the lambda a coroutine. The exception is then kept in
    // the task and comes out where the page awaits it, not where it calls the function.
    co_return QString();
  };
  open(options);
  EXPECT_TRUE(page_->findChild<OrvoText*>(QStringLiteral("voice-recordings-error"))->isVisible());
  EXPECT_FALSE(recordButton()->isEnabled());
  // Tapped although disabled: the press must be ignored, and the pause after it leaves time for a
  // wrongly started recorder to show in the log.
  tap(recordButton());
  orvo::test::settle(50);
  EXPECT_TRUE(recorderRuns().empty());
}

TEST_F(VoiceRecorderPage, PlaysRecordingsWithAudioAndStopsOnASecondTap) {
  ASSERT_TRUE(QDir().mkpath(folder_));
  // 44 bytes is the length of a plain WAV header, so the file holds no samples and the page treats
  // it as a recording without audio.
  writeFile(folder_ + QStringLiteral("/empty.wav"), QByteArray(44, '\0'));
  ASSERT_TRUE(orvo::test::writeTestWav(folder_ + QStringLiteral("/voice.wav"), {}));
  open();
  ASSERT_EQ(page_->recordings().size(), 2);
  const QList<OrvoListRow*> rows = page_->findChildren<OrvoListRow*>(QStringLiteral("voice-recording"));
  ASSERT_EQ(rows.size(), 2);
  // The rows are told apart by title, so the test does not depend on how the list is sorted.
  OrvoListRow* empty = rows[0]->title() == QStringLiteral("empty.wav") ? rows[0] : rows[1];
  OrvoListRow* voice = empty == rows[0] ? rows[1] : rows[0];
  EXPECT_EQ(empty->subtitle(), QStringLiteral("No audio captured"));
  EXPECT_FALSE(empty->isEnabled());
  EXPECT_EQ(voice->subtitle(), QString());
  auto* play = qobject_cast<OrvoButton*>(voice->trailingWidget());
  ASSERT_TRUE(play);
  EXPECT_EQ(OrvoTooltip::of(play)->message(), QStringLiteral("Listen to voice.wav"));

  // The disabled row is tapped first. The single run counted below shows that this tap started
  // nothing.
  tap(empty);
  tap(play);
  // Waits out the start as well, so the second tap meets a playback that is fully under way.
  ASSERT_TRUE(waitUntil([&] { return page_->player().isPlaying() && !page_->player().isStarting(); }));
  EXPECT_EQ(page_->player().playingPath().value_or(QString()), folder_ + QStringLiteral("/voice.wav"));
  EXPECT_EQ(page_->statusText(), QStringLiteral("Playing recording."));
  EXPECT_EQ(OrvoTooltip::of(play)->message(), QStringLiteral("Stop playback"));
  ASSERT_TRUE(waitUntil([&] { return tool_.runs().size() == 1; }));

  // A tap on the playing recording only stops it.
  tap(play);
  ASSERT_TRUE(waitUntil([&] { return !page_->player().isPlaying() && !page_->player().isStopping(); }));
  // Leaves time for a second run to appear in the log, in case the tap had started the recording
  // again.
  orvo::test::settle(50);
  EXPECT_EQ(tool_.runs().size(), 1u);
  EXPECT_EQ(page_->statusText(), QStringLiteral("Ready to record."));
}

TEST_F(VoiceRecorderPage, OnAWideBrandedScreenTheListSitsOnASurfaceUnderItsHeading) {
  ASSERT_TRUE(QDir().mkpath(folder_));
  ASSERT_TRUE(orvo::test::writeTestWav(folder_ + QStringLiteral("/voice.wav"), {}));
  // The heading needs the width as well as the branding: at 480 further down it is gone, although
  // the presentation is still there.
  open({}, orvo::test::fakeMediaTool(), true, 1100);
  auto* heading = page_->findChild<OrvoText*>(QStringLiteral("voice-recordings-heading"));
  ASSERT_TRUE(waitUntil([&] { return heading->isVisible(); }));
  EXPECT_EQ(heading->effectiveStyle().family.value_or(QString()), QStringLiteral("Libre Caslon Display"));
  auto* play = page_->findChild<OrvoButton*>(QStringLiteral("voice-recording-play"));
  ASSERT_TRUE(play);
  ASSERT_TRUE(play->styleOverride() && play->styleOverride()->shape);
  EXPECT_EQ((*play->styleOverride()->shape)({}).radii, OrvoCornerRadii::all(14));
  // The window is 1100 wide but the list stops at 1040, so rows do not stretch with the screen
  // without end.
  EXPECT_LE(page_->findChild<OrvoScrollView*>(QStringLiteral("voice-recordings-list"))->width(), 1040);

  // Narrow again: no heading, the toolkit's own button look.
  window_->resize(480, 720);
  ASSERT_TRUE(waitUntil([&] { return !heading->isVisible(); }));
  // The pointer is still the button found before the resize: narrowing takes the shape off the
  // same widget and does not build a new row.
  EXPECT_FALSE(play->styleOverride() && play->styleOverride()->shape);
}

}  // namespace
