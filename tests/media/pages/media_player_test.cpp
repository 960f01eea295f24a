/*
 * Drives the media player page through its three ways of playing: an audio file through a fake
 * command-line tool, a video through method calls to a scripted host, and a stream through a
 * playback the test controls. The fixture logs the calls the host receives and reads the tool's
 * runs back from its folder, and the tests compare both with the status, position and buttons on
 * the page. Work finishes asynchronously, so tests wait for a status or a call before checking
 * further. Time limits run on a fake clock moved by hand, and the window must be deleted before
 * that clock goes.
 */
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtTest/QTest>
#include <fcntl.h>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/media/orvo_native_apps_bridge.h"
#include "app/media/orvo_radio_playback.h"
#include "app/media/pages/orvo_media_pages_registration.h"
#include "app/media/pages/orvo_native_media_player_screen.h"
#include "app/media/zul_audio_player.h"
#include "app/chrome/orvo_ring_press.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "tests/support/orvo_media_tool_kit.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_wait.h"

using namespace orvo::engine;
using orvo::test::FakeToolSettings;
using orvo::test::ToolFolder;
using orvo::test::waitUntil;

namespace {

// Seen both after a Stop that fails and after an open refused because of it.
const QString kStuckSentence = QStringLiteral("Playback could not be stopped. Try Stop again before playing.");

struct HostCall {
  std::string method;
  EncodableMap arguments;
};

// A player whose ending fails while stuck is set.
class StuckPlayer : public ZulAudioPlayer {
 public:
  using ZulAudioPlayer::ZulAudioPlayer;
  // Set by a test once playback runs and cleared again to let a later Stop succeed.
  bool stuck = false;
  QCoro::Task<void> stop() override {
    // This override is a plain function, not a coroutine, so the exception leaves the call itself
    // before there is a task to await.
    if (stuck) throw OrvoStateError(QStringLiteral("Audio process termination could not be confirmed."));
    return ZulAudioPlayer::stop();
  }
  QCoro::Task<void> dispose() override {
    // Failing here as well leaves the page no second way to end the player while stuck is set.
    if (stuck) throw OrvoStateError(QStringLiteral("Audio process termination could not be confirmed."));
    return ZulAudioPlayer::dispose();
  }
};

// A running stream playback the test ends, fails or pauses.
class FakeRadioPlayback : public OrvoRadioPlayback {
 public:
  // The test settles these two by hand: ready() returns or throws as started is completed or
  // failed, and ended() returns once exited has its code.
  OrvoCompletion<void> started;
  OrvoCompletion<int> exited;
  QStringList log;
  QCoro::Task<void> ready() override { return started.wait(); }
  QCoro::Task<int> ended() override { return exited.wait(); }
  QCoro::Task<void> setPaused(bool paused) override {
    log << (paused ? "pause" : "resume");
    co_return;
  }
  QCoro::Task<void> stop() override {
    log << "stop";
    // Stopping also ends the stream, so whoever awaits ended() is released with code 0.
    exited.complete(0);
    co_return;
  }
};

// The player on a page stack, over a host the test scripts, the fake media tool and a fake clock.
class MediaPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.installFake();
    // The probe's answer is the length in seconds, which the page later reports as a duration of
    // 300.
    tool_.set("ORVO_FAKE_LOG", folder_.logPath().toUtf8()).set("ORVO_FAKE_PROBE", "300.000000\n");
    song_ = touch(QStringLiteral("song.MP3"));
    clip_ = touch(QStringLiteral("clip.mkv"));
    host_.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      // Arguments that are not a map are logged as an empty one, so the lookups below need no
      // special case.
      const EncodableMap* map = std::get_if<EncodableMap>(&call.arguments);
      calls_.push_back({call.method, map ? *map : EncodableMap{}});
      if (silent_) {
        // Keeping the result without answering leaves the caller waiting, which is how a silent
        // host is played.
        held_.push_back(std::move(result));
      } else {
        result->success();
      }
    });
  }
  void TearDown() override {
    // top_ is null when a test used a rig or navigators of its own, or has deleted the window
    // itself; deleting null does nothing.
    delete top_;
    // Ending a player waits for its tool process on this clock; the wait must end before the
    // clock does, or it would fire into the next test.
    EXPECT_TRUE(orvo::test::waitUntil([&] { return clock_.pendingTimers() == 0; }, 10000))
        << "a process wait outlived the test";
    orvo::test::settle(20);
  }

  QString touch(const QString& name) {
    QFile file(folder_.path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("media");
    return file.fileName();
  }
  OrvoNativeMediaPlayerInputs inputs() {
    OrvoNativeMediaPlayerInputs in;
    // One bridge serves both directions: commands go out through bridge and the host's state
    // events come in through states.
    in.bridge = &bridge_;
    in.states = &bridge_;
    in.clock = &clock_;
    in.lifecycle = &lifecycle_;
    in.audioPlayerFactory = [this] {
      ZulAudioPlayer::Options options;
      // The tool's process waits are timed on the fake clock, which is why TearDown can count
      // them.
      options.context = folder_.context(&clock_);
      auto player = std::make_shared<StuckPlayer>(options);
      // Sharing each player with the fixture lets a test set stuck on the running one and count
      // how many were made.
      players_.push_back(player);
      return player;
    };
    return in;
  }
  // Shows the screen in a page stack, inside a tab host's scope when given one.
  OrvoNativeMediaPlayerScreen* show(OrvoNativeMediaPlayerInputs in, OrvoRingPressScope* scope = nullptr) {
    navigator_ = new OrvoNavigator;
    if (scope) {
      scope->setChild(navigator_);
      // Whichever widget is outermost becomes top_: it is the one sized, clicked through and
      // deleted at the end.
      top_ = scope;
    } else {
      top_ = navigator_;
    }
    top_->resize(1000, 700);
    top_->show();
    screen_ = new OrvoNativeMediaPlayerScreen(std::move(in));
    navigator_->push(new OrvoRoute(screen_));
    // Gives the pushed page a few turns of the event loop to be laid out before the test touches
    // it.
    orvo::test::settle(20);
    return screen_;
  }
  OrvoNativeMediaPlayerScreen* show() { return show(inputs()); }

  bool statusIs(const QString& status, int timeoutMs = 5000) {
    const bool reached = waitUntil([&] { return screen_->status() == status; }, timeoutMs);
    // Names the status actually reached, since the caller's ASSERT_TRUE would only print false.
    if (!reached) ADD_FAILURE() << "status is " << screen_->status().toStdString();
    return reached;
  }
  std::vector<std::string> methods() const {
    std::vector<std::string> names;
    for (const HostCall& call : calls_) names.push_back(call.method);
    return names;
  }
  int count(const std::string& method) const {
    const std::vector<std::string> sent = methods();
    return int(std::count(sent.begin(), sent.end(), method));
  }
  // Searches from the newest call back and gives null when there is none. The pointer reaches into
  // calls_, so it must not be used after another call has been logged.
  const HostCall* last(const std::string& method) const {
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
      if (it->method == method) return &*it;
    }
    return nullptr;
  }
  // The surface was last placed (opened or resized) over the viewport as it stands now.
  bool placedOverViewport() const {
    const HostCall* placed = nullptr;
    // The newest opening or resize decides; an older one with the right numbers does not count.
    for (auto it = calls_.rbegin(); it != calls_.rend() && !placed; ++it) {
      if (it->method == "mediaOpen" || it->method == "resize") placed = &*it;
    }
    const QRect rect = screen_->viewportRect();
    const auto is = [&](const char* key, int value) {
      const EncodableValue* given = argument(placed, key);
      // The host is sent doubles, so the integer is converted before comparing: 640 is looked for
      // as 640.0.
      return given && *given == EncodableValue(double(value));
    };
    return is("x", rect.x()) && is("y", rect.y()) && is("width", rect.width()) && is("height", rect.height());
  }
  static const EncodableValue* argument(const HostCall* call, const char* key) {
    // Accepting a null call lets argument(last("resize"), "width") be polled before the first
    // resize has been sent.
    if (!call) return nullptr;
    for (const auto& entry : call->arguments.entries) {
      if (entry.key == EncodableValue(key)) return &entry.value;
    }
    return nullptr;
  }
  void hostSends(const char* value, std::optional<const char*> detail = std::nullopt) {
    EncodableMap event{{"kind", "media"}, {"value", value}};
    // Without a detail the entry is left out altogether, which differs from sending an empty one;
    // the tests use both.
    if (detail) event.entries.push_back({EncodableValue("detail"), EncodableValue(*detail)});
    host_.sendMethod("state", event);
    orvo::test::settle(10);
  }
  OrvoButton* button(const char* name) const { return screen_->findChild<OrvoButton*>(QLatin1String(name)); }
  // The play form's runs of the fake tool, and the "-ss" value of the latest.
  std::vector<QStringList> playRuns() const {
    std::vector<QStringList> runs;
    for (const QStringList& run : folder_.runs()) {
      // Runs with -show_entries only ask for the file's length, so they are not counted as
      // playing.
      if (!run.contains(QStringLiteral("-show_entries"))) runs.push_back(run);
    }
    return runs;
  }
  double lastOffset() const {
    const std::vector<QStringList> runs = playRuns();
    // -1 stands for no run yet, as 0 is a real offset: that of a file played from its start.
    if (runs.empty()) return -1;
    return runs.back().at(runs.back().indexOf(QStringLiteral("-ss")) + 1).toDouble();
  }
  // Waits up to five seconds for the status, unlike the page's isPlaying(), which tells the
  // present state.
  bool playing() {
    return statusIs(QStringLiteral("Playing"));
  }

  ToolFolder folder_;
  FakeToolSettings tool_;
  OrvoFakeClock clock_;
  OrvoPlatformSettings lifecycle_;
  // Must come before host_ and bridge_, which are built on its two ends.
  BinaryMessenger messenger_;
  MethodChannel host_{messenger_.hostEnd(), QStringLiteral("orvo/native_apps")};
  OrvoMethodChannelNativeAppsBridge bridge_{&messenger_.appEnd()};
  OrvoMethodChannelNativeAppsBridge nobody_{nullptr};  // a run without a host
  std::vector<HostCall> calls_;
  bool silent_ = false;
  std::vector<std::unique_ptr<MethodResult>> held_;
  std::vector<std::shared_ptr<StuckPlayer>> players_;
  QString song_, clip_;
  // TearDown deletes only top_; navigator_ and screen_ are plain pointers for the tests to reach
  // in and are not deleted through them.
  QWidget* top_ = nullptr;
  OrvoNavigator* navigator_ = nullptr;
  OrvoNativeMediaPlayerScreen* screen_ = nullptr;
};

TEST_F(MediaPlayer, AnAudioFilePlaysPausesSeeksAndSkipsThroughTheTool) {
  show();
  EXPECT_EQ(screen_->status(), QStringLiteral("Open media to play audio or video."));
  EXPECT_FALSE(button("media-play-pause")->isEnabled());
  screen_->openPath(song_);
  // Checked without a wait: the page must say it is opening, and be busy, by the time openPath
  // returns.
  EXPECT_EQ(screen_->status(), QStringLiteral("Opening song.MP3…"));
  EXPECT_TRUE(screen_->isBusy());
  ASSERT_TRUE(playing());
  EXPECT_TRUE(screen_->fileAudioMode());
  EXPECT_TRUE(screen_->isPlaying());
  EXPECT_EQ(screen_->duration(), 300);
  EXPECT_EQ(count("mediaOpen"), 0);
  EXPECT_EQ(count("close"), 1);  // the surface is given up for audio
  EXPECT_EQ(button("media-play-pause")->text(), QStringLiteral("Pause"));
  EXPECT_EQ(lastOffset(), 0);

  button("media-play-pause")->click();
  ASSERT_TRUE(statusIs(QStringLiteral("Paused")));
  EXPECT_FALSE(screen_->isPlaying());
  EXPECT_EQ(button("media-play-pause")->text(), QStringLiteral("Play"));

  // A click at the slider's middle seeks there; paused, nothing plays.
  OrvoSlider* slider = screen_->slider();
  ASSERT_TRUE(waitUntil([&] { return slider->isEnabled(); }));
  // The count is taken while paused so that the seek can be shown to start no new run; the offset
  // is used only by the next Play.
  const size_t runsBefore = playRuns().size();
  // positionOf(150) is the pixel for half of the 300 seconds. The click goes to the window, so the
  // point is mapped into top_, and whole pixels are coarser than seconds, hence the tolerance of
  // 3.
  const QPoint middle = slider->mapTo(top_, QPoint(int(slider->positionOf(150)), slider->height() / 2));
  QTest::mouseClick(top_->windowHandle(), Qt::LeftButton, {}, middle);
  ASSERT_TRUE(waitUntil([&] { return !screen_->isBusy(); }));
  EXPECT_NEAR(screen_->position(), 150, 3);
  EXPECT_EQ(playRuns().size(), runsBefore);

  button("media-play-pause")->click();
  ASSERT_TRUE(playing());
  EXPECT_NEAR(lastOffset(), 150, 3);
  const double before = lastOffset();

  button("media-forward")->click();
  // A skip shows up as a new run of the tool with a later offset: from about 150 to about 165. The
  // margin of one second keeps the wait from hanging on rounding.
  ASSERT_TRUE(waitUntil([&] { return lastOffset() > before + 14; }));
  EXPECT_NEAR(lastOffset(), before + 15, 2);
  ASSERT_TRUE(waitUntil([&] { return !screen_->isBusy(); }));
  EXPECT_TRUE(screen_->isPlaying());
  EXPECT_NEAR(screen_->position(), before + 15, 2);

  button("media-stop")->click();
  EXPECT_EQ(screen_->status(), QStringLiteral("Stopping…"));
  ASSERT_TRUE(statusIs(QStringLiteral("Stopped")));
  EXPECT_EQ(screen_->position(), 0);
}

TEST_F(MediaPlayer, AnUnreadableAudioFileIsReported) {
  // Makes the fake's probe exit with 1, so the file counts as unreadable although it exists.
  tool_.set("ORVO_FAKE_PROBE_EXIT", "1");
  show();
  screen_->openPath(song_);
  ASSERT_TRUE(statusIs(QStringLiteral("This recording could not be played. Choose a readable audio file and try again.")));
  EXPECT_FALSE(screen_->isBusy());
  EXPECT_FALSE(screen_->isPlaying());
}

// In the room a phone's window leaves a page under the home's header (420 × 730 less 70), at the
// largest text size, the stacked buttons stay within reach (the column scrolls), idle and with the
// longest status shown after a failure alike.
TEST_F(MediaPlayer, OnAPhoneAtTheLargestTextSizeNoButtonIsCutOff) {
  tool_.set("ORVO_FAKE_PROBE_EXIT", "1");
  orvo::test::PhoneRig phone(1.5, QSize(420, 660));
  // Assigned to screen_ although show() is not used, because statusIs() reads the status from
  // there.
  screen_ = new OrvoNativeMediaPlayerScreen(inputs());
  ASSERT_TRUE(phone.show(screen_));
  QStringList cut;
  // Each try rewrites cut, so a failure prints the buttons still cut off at the last one.
  EXPECT_TRUE(waitUntil([&] { return (cut = orvo::test::buttonsCutOff(&phone.window)).isEmpty(); }, 2000)) << cut.join("; ").toStdString();
  screen_->openPath(song_);
  ASSERT_TRUE(statusIs(QStringLiteral("This recording could not be played. Choose a readable audio file and try again.")));
  EXPECT_TRUE(waitUntil([&] { return (cut = orvo::test::buttonsCutOff(&phone.window)).isEmpty(); }, 2000)) << cut.join("; ").toStdString();
}

// A name that is not UTF-8, as a file page hands it over: shown with U+FFFD, played from its own
// bytes, and the link the tool was given is gone once the page closes.
TEST_F(MediaPlayer, AFileNamedWithABadBytePlaysAndShowsTheByteAsReplaced) {
  // The bytes are joined by hand because 0xFF cannot occur in UTF-8, so no ordinary string would
  // encode to this name.
  const QByteArray native = QFile::encodeName(folder_.path(QStringLiteral("bad"))) + "\xFF.mp3";
  // The temporary folder's removal decodes names as UTF-8 and cannot remove this one.
  const std::unique_ptr<const char, void (*)(const char*)> removal(native.constData(), [](const char* name) { ::unlink(name); });
  QFile file;
  // The file is created from its raw bytes by the system call and only then given to QFile, whose
  // close() also closes the descriptor because of AutoCloseHandle.
  ASSERT_TRUE(file.open(::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600), QIODevice::WriteOnly,
                        QFileDevice::AutoCloseHandle));
  file.write("its own bytes");
  file.close();
  show();
  // The bad byte travels as a lone surrogate, 0xDC00 + 0xFF = 0xDCFF, from which the page can get
  // the byte back. U+FFFD, shown in the status, has lost it.
  screen_->openPath(folder_.path(QString::fromUtf16(u"bad\xDCFF.mp3")));
  EXPECT_EQ(screen_->status(), QString::fromUtf16(u"Opening bad\xFFFD.mp3…"));
  ASSERT_TRUE(playing());
  EXPECT_EQ(folder_.reads(), QStringList(2, QStringLiteral("its own bytes")));
  // The file comes last among the tool's arguments, and here that is a link with a name of its
  // own.
  const QString link = playRuns().back().last();
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  delete top_;
  // Cleared so that TearDown does not delete the window a second time.
  top_ = nullptr;
  // Looks at the folder that held the link, so an emptied folder left behind fails too.
  EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(QFileInfo(link).path()); }));
}

TEST_F(MediaPlayer, AVideoOpensOnTheHostSurfaceAndFollowsItsEvents) {
  show();
  screen_->openPath(clip_);
  ASSERT_TRUE(waitUntil([&] { return !screen_->isBusy(); }));
  EXPECT_TRUE(screen_->nativeVideoMode());
  const std::vector<std::string> sent = methods();
  const auto open = std::find(sent.begin(), sent.end(), "mediaOpen");
  // Both checks guard the dereference below: there must be an opening and a call after it. That
  // call has to be the very next one, since the video starts through a toggle.
  ASSERT_NE(open, sent.end());
  ASSERT_NE(open + 1, sent.end());
  EXPECT_EQ(*(open + 1), "mediaToggle");
  const HostCall* opened = last("mediaOpen");
  EXPECT_EQ(*argument(opened, "owner"), EncodableValue(screen_->owner().toStdString()));
  EXPECT_EQ(*argument(opened, "path"), EncodableValue(clip_.toStdString()));
  const QRect rect = screen_->viewportRect();
  EXPECT_GT(rect.width(), 0);
  EXPECT_EQ(*argument(opened, "x"), EncodableValue(double(rect.x())));
  EXPECT_EQ(*argument(opened, "width"), EncodableValue(double(rect.width())));
  // The host has accepted the commands but reported nothing yet, so the page does not claim to be
  // playing.
  EXPECT_EQ(screen_->status(), QStringLiteral("Starting playback…"));

  hostSends("playing", "Playing");
  EXPECT_TRUE(screen_->isPlaying());
  EXPECT_EQ(screen_->status(), QStringLiteral("Playing"));
  // With no detail sent, the bare value becomes the status, in lower case as it came.
  hostSends("paused");
  EXPECT_FALSE(screen_->isPlaying());
  EXPECT_EQ(screen_->status(), QStringLiteral("paused"));
  hostSends("loading", "Opening video…");
  EXPECT_EQ(screen_->status(), QStringLiteral("Opening video…"));

  button("media-play-pause")->click();
  EXPECT_EQ(screen_->status(), QStringLiteral("Starting playback…"));
  ASSERT_TRUE(waitUntil([&] { return !screen_->isBusy(); }));
  // One toggle came from the opening, the second from this click.
  EXPECT_EQ(count("mediaToggle"), 2);
  button("media-forward")->click();
  ASSERT_TRUE(waitUntil([&] { return count("mediaSeek") == 1; }));
  // The host is given a step from where it stands, not a target: 15 seconds with absolute false.
  EXPECT_EQ(*argument(last("mediaSeek"), "seconds"), EncodableValue(15));
  EXPECT_EQ(*argument(last("mediaSeek"), "absolute"), EncodableValue(false));
  button("media-stop")->click();
  EXPECT_EQ(screen_->status(), QStringLiteral("Stopping playback…"));
  ASSERT_TRUE(waitUntil([&] { return count("mediaStop") == 1; }));
}

TEST_F(MediaPlayer, PositionEventsMoveTheSliderOnlyWhenWellFormed) {
  show();
  screen_->openPath(clip_);
  ASSERT_TRUE(waitUntil([&] { return !screen_->isBusy(); }));
  // The detail is position and length in seconds with a colon between.
  hostSends("position", "12.5:300");
  EXPECT_EQ(screen_->position(), 12.5);
  EXPECT_EQ(screen_->duration(), 300);
  EXPECT_EQ(screen_->slider()->value(), 12.5);
  EXPECT_EQ(screen_->slider()->maximum(), 300);
  // Each of these must be dropped whole: a zero length, a word, three parts, an infinite position,
  // a length that is no number, and nothing. For 40:0 the valid 40 is not taken over either.
  for (const char* detail : {"40:0", "x:300", "1:2:3", "inf:300", "7:nan", ""}) {
    SCOPED_TRACE(detail);
    hostSends("position", detail);
    EXPECT_EQ(screen_->position(), 12.5);
    EXPECT_EQ(screen_->duration(), 300);
  }
  hostSends("position", "400:300");  // clamped to the length
  EXPECT_EQ(screen_->position(), 300);
}

TEST_F(MediaPlayer, WithoutAHostAVideoIsUnavailable) {
  OrvoNativeMediaPlayerInputs in = inputs();
  // Commands and events both go to the bridge without a messenger, as in a run with no host.
  in.bridge = &nobody_;
  in.states = &nobody_;
  show(std::move(in));
  screen_->openPath(clip_);
  ASSERT_TRUE(statusIs(QStringLiteral("Media playback is unavailable. Please try again.")));
  ASSERT_TRUE(waitUntil([&] { return !screen_->isBusy(); }));
  EXPECT_FALSE(screen_->isPlaying());
}

TEST_F(MediaPlayer, AHostSilentForEightSecondsTookTooLong) {
  show();
  // Set only after the page is shown, so the calls made while it appeared were answered.
  silent_ = true;
  screen_->openPath(clip_);
  ASSERT_TRUE(waitUntil([&] { return count("mediaOpen") == 1; }));
  // The clock counts microseconds: 7.9 seconds leave the page waiting, and another 0.1 reaches the
  // limit of 8 exactly.
  clock_.advance(7'900'000);
  orvo::test::settle(10);
  EXPECT_TRUE(screen_->isBusy());
  clock_.advance(100'000);
  ASSERT_TRUE(statusIs(QStringLiteral("Media playback took too long. Please try again.")));
  EXPECT_FALSE(screen_->isBusy());
  EXPECT_EQ(count("mediaToggle"), 0);

  // A command gets the same limit.
  button("media-play-pause")->click();
  EXPECT_TRUE(screen_->isBusy());
  // The call must have reached the host before the clock moves, or the eight seconds could pass
  // before the wait for it began.
  ASSERT_TRUE(waitUntil([&] { return count("mediaToggle") == 1; }));
  clock_.advance(8'000'000);
  ASSERT_TRUE(statusIs(QStringLiteral("Media playback took too long. Please try again.")));
  EXPECT_FALSE(screen_->isBusy());
  EXPECT_FALSE(screen_->isPlaying());
}

TEST_F(MediaPlayer, LeavingTheResumedStateStopsEveryEngine) {
  show();
  screen_->openPath(song_);
  ASSERT_TRUE(playing());
  // Kept to show that the tool's process itself has ended, beyond what the status says.
  const qint64 pid = folder_.pids().back();
  lifecycle_.setLifecycleState(OrvoLifecycleState::paused);
  ASSERT_TRUE(statusIs(QStringLiteral("Stopped")));
  EXPECT_FALSE(orvo::test::processRuns(pid));
  const size_t runs = playRuns().size();
  lifecycle_.setLifecycleState(OrvoLifecycleState::resumed);
  // Leaves time for an unwanted restart to show itself before the runs are counted.
  orvo::test::settle(50);
  EXPECT_EQ(playRuns().size(), runs);  // nothing restarts

  screen_->openPath(clip_);
  ASSERT_TRUE(waitUntil([&] { return !screen_->isBusy(); }));
  hostSends("playing", "Playing");
  // A state other than paused, to show that leaving resumed is what counts, and this time with a
  // video on the host.
  lifecycle_.setLifecycleState(OrvoLifecycleState::hidden);
  ASSERT_TRUE(waitUntil([&] { return count("mediaStop") == 1; }));
  EXPECT_FALSE(screen_->isPlaying());
}

TEST_F(MediaPlayer, AnotherTabStopsAndTheTabHostNarrowsTheSurface) {
  OrvoRingPressController controller;
  OrvoRingPressBinding binding;
  OrvoObservableBool covered(false);
  // The last argument tells whether this tab is the one in front; update() changes it later in the
  // test.
  auto* scope = new OrvoRingPressScope(&controller, &binding, &covered, true);
  show(inputs(), scope);
  // Nothing open still counts as video: the surface is marked active for the tab host.
  ASSERT_TRUE(waitUntil([&] { return binding.activeSurfaces().contains(screen_); }));
  EXPECT_GE(count("nativeSurfaceSetVisible"), 1);
  screen_->openPath(clip_);
  ASSERT_TRUE(waitUntil([&] { return !screen_->isBusy(); }));
  const HostCall* opened = last("mediaOpen");
  ASSERT_TRUE(opened);
  // The surface is opened 56 narrower than the viewport widget: a widget 956 wide would give 900.
  EXPECT_EQ(*argument(opened, "width"), EncodableValue(double(screen_->findChild<QWidget*>("media-viewport")->width() - 56)));

  // Being covered only hides the surface, and uncovering shows it again; the video is stopped
  // further down, when the tab loses the front.
  covered.setValue(true);
  orvo::test::settle(10);
  EXPECT_EQ(*argument(last("nativeSurfaceSetVisible"), "visible"), EncodableValue(false));
  covered.setValue(false);
  orvo::test::settle(10);
  EXPECT_EQ(*argument(last("nativeSurfaceSetVisible"), "visible"), EncodableValue(true));

  scope->update(&controller, &binding, &covered, false);
  ASSERT_TRUE(waitUntil([&] { return count("mediaStop") == 1; }));
  EXPECT_FALSE(screen_->isForeground());
  ASSERT_TRUE(waitUntil([&] { return !binding.activeSurfaces().contains(screen_); }));
  // Reports that arrive meanwhile are not applied.
  hostSends("playing", "Playing");
  EXPECT_FALSE(screen_->isPlaying());

  // Coming back to the front must allow a new open, this time of an audio file, which a tab change
  // stops in the same way.
  scope->update(&controller, &binding, &covered, true);
  screen_->openPath(song_);
  ASSERT_TRUE(playing());
  scope->update(&controller, &binding, &covered, false);
  ASSERT_TRUE(statusIs(QStringLiteral("Stopped")));
  scope->update(&controller, &binding, &covered, true);
  orvo::test::settle(30);
  EXPECT_EQ(screen_->status(), QStringLiteral("Stopped"));  // restarts only on Play
  EXPECT_FALSE(screen_->isPlaying());
}

// A file page pushes the player with its file into a tab host that shows the layer only after the
// first frame: the file opens once the screen is in the foreground, not never.
TEST_F(MediaPlayer, TheFileItWasOpenedWithWaitsForTheForeground) {
  OrvoRingPressController controller;
  OrvoRingPressBinding binding;
  OrvoObservableBool covered(false);
  // Starts out behind another tab, so the initial path must be held back: neither a media path nor
  // a tool run may show.
  auto* scope = new OrvoRingPressScope(&controller, &binding, &covered, false);
  OrvoNativeMediaPlayerInputs in = inputs();
  in.initialPath = song_;
  show(std::move(in), scope);
  orvo::test::settle(30);
  EXPECT_FALSE(screen_->mediaPath());
  EXPECT_TRUE(folder_.runs().empty());
  scope->update(&controller, &binding, &covered, true);
  ASSERT_TRUE(playing());
  EXPECT_EQ(screen_->mediaPath(), song_);
  // Exactly one run: the held file is opened once when the tab comes to the front, not again by a
  // later frame.
  EXPECT_EQ(playRuns().size(), 1u);
}

TEST_F(MediaPlayer, APlayerThatCannotBeEndedBlocksOpensUntilStopSucceeds) {
  show();
  screen_->openPath(song_);
  ASSERT_TRUE(playing());
  // The player refuses to end only from here on, so the opening itself went through normally.
  players_.back()->stuck = true;
  button("media-stop")->click();
  ASSERT_TRUE(statusIs(kStuckSentence));
  // The player that would not end is kept and counted, so that a later Stop can try it again.
  EXPECT_EQ(screen_->retiringPlayerCount(), 1);

  // A video is refused too, although it would use the host and no second player: the old sound
  // might still be running.
  screen_->openPath(clip_);
  ASSERT_TRUE(statusIs(kStuckSentence));
  EXPECT_FALSE(screen_->isBusy());
  EXPECT_EQ(count("mediaOpen"), 0);
  screen_->openPath(song_);
  ASSERT_TRUE(waitUntil([&] { return !screen_->isBusy(); }));
  EXPECT_EQ(screen_->status(), kStuckSentence);
  EXPECT_EQ(players_.size(), 1u);  // no second player was made

  players_.back()->stuck = false;
  // The same Stop button now ends the kept player, which brings the count to 0 and unblocks
  // opening.
  button("media-stop")->click();
  ASSERT_TRUE(statusIs(QStringLiteral("Stopped")));
  EXPECT_EQ(screen_->retiringPlayerCount(), 0);
  screen_->openPath(song_);
  ASSERT_TRUE(playing());
}

TEST_F(MediaPlayer, SteadyFramesSendNothingAndAMovedViewportSendsOneResize) {
  show();
  screen_->openPath(clip_);
  ASSERT_TRUE(waitUntil([&] { return !screen_->isBusy(); }));
  // The layout may still move the viewport once after the opening.
  ASSERT_TRUE(waitUntil([&] { return placedOverViewport(); }));
  orvo::test::settle(30);
  // Counts calls of every kind, so a frame that sent anything at all to the host would be noticed.
  const size_t sent = calls_.size();
  for (int frame = 0; frame < 5; ++frame) {
    screen_->repaint();
    top_->update();
    orvo::test::settle(5);
  }
  EXPECT_EQ(calls_.size(), sent);

  top_->resize(1100, 640);
  // Polls until the newest resize matches the present viewport; before the first one, width is
  // null and the wait goes on.
  ASSERT_TRUE(waitUntil([&] {
    const EncodableValue* width = argument(last("resize"), "width");
    return width && *width == EncodableValue(double(screen_->viewportRect().width()));
  }));
  orvo::test::settle(200);
  // The layout may settle in more than one pass; once settled, frames are steady again.
  const int resizes = count("resize");
  for (int frame = 0; frame < 5; ++frame) {
    screen_->repaint();
    orvo::test::settle(5);
  }
  EXPECT_EQ(count("resize"), resizes);
  EXPECT_EQ(*argument(last("resize"), "width"), EncodableValue(double(screen_->viewportRect().width())));
  EXPECT_EQ(*argument(last("resize"), "owner"), EncodableValue(screen_->owner().toStdString()));
}

TEST_F(MediaPlayer, AStreamPlaysPausesAndStopsItsPlayback) {
  auto playback = std::make_shared<FakeRadioPlayback>();
  int opened = 0;
  OrvoNativeMediaPlayerInputs in = inputs();
  in.title = QStringLiteral("DeviDivi recording 1");
  in.openPlayback = [&]() -> QCoro::Task<std::shared_ptr<OrvoRadioPlayback>> {
    ++opened;
    std::shared_ptr<OrvoRadioPlayback> running = playback;  // a copy: co_return moves from a named lvalue
    co_return running;
  };
  show(std::move(in));
  EXPECT_TRUE(screen_->streamMode());
  // A stream is given by its opener, so the page has no button to choose a file, and none to skip
  // forward.
  EXPECT_FALSE(screen_->findChild<OrvoButton*>("media-choose"));
  EXPECT_FALSE(screen_->findChild<OrvoButton*>("media-forward"));
  // The playback has been handed over but ready() is still pending, so the page stays at loading
  // until started is completed.
  ASSERT_TRUE(statusIs(QStringLiteral("Loading…")));
  playback->started.complete();
  ASSERT_TRUE(playing());
  EXPECT_EQ(opened, 1);
  button("media-play-pause")->click();
  ASSERT_TRUE(statusIs(QStringLiteral("Paused")));
  button("media-play-pause")->click();
  ASSERT_TRUE(playing());
  button("media-stop")->click();
  ASSERT_TRUE(statusIs(QStringLiteral("Stopped")));
  // The one playback is paused, resumed and stopped; together with opened being 1 this shows that
  // resuming does not open the stream again.
  EXPECT_EQ(playback->log, (QStringList{"pause", "resume", "stop"}));
  EXPECT_TRUE(calls_.empty());  // a stream never uses the surface
}

TEST_F(MediaPlayer, AStreamThatDoesNotStartIsRetired) {
  auto playback = std::make_shared<FakeRadioPlayback>();
  OrvoNativeMediaPlayerInputs in = inputs();
  in.openPlayback = [&]() -> QCoro::Task<std::shared_ptr<OrvoRadioPlayback>> {
    std::shared_ptr<OrvoRadioPlayback> running = playback;
    co_return running;
  };
  show(std::move(in));
  playback->started.fail(std::make_exception_ptr(OrvoStateError(QStringLiteral("Audio did not start."))));
  ASSERT_TRUE(statusIs(QStringLiteral("This recording could not be played. Try again.")));
  EXPECT_FALSE(screen_->isBusy());
  // A playback that failed to start must still be told to stop, and the wait allows for that
  // coming after the status.
  ASSERT_TRUE(waitUntil([&] { return playback->log.contains("stop"); }));
}

// The account the screen belongs to changes.
class MediaPlayerAccount : public MediaPlayer {
 protected:
  void SetUp() override {
    MediaPlayer::SetUp();
    // Registering an account calls this function, so it needs a scripted reply before the first
    // account is made.
    backend_.setFunction(QStringLiteral("setOrvoRecoveryQuestions"), orvo::test::FunctionReply::result({{"ok", true}}));
    OrvoAuthController::Dependencies d;
    d.config = orvo::test::FakeFirebaseBackend::config(QUrl("https://127.0.0.1:1"));
    d.http = backend_.transport();
    // The account runs on a clock of its own, so its timers do not enter the count TearDown waits
    // on.
    d.clock = &backendClock_;
    auth_ = OrvoAuthController::signedOut(d);
    ASSERT_TRUE(orvo::test::waitFor(auth_->registerAccount("Ada", "ada", "secret1", "Rex", "Baker")));
    ASSERT_TRUE(auth_->uid().has_value());
  }

  orvo::test::TempHome home_;
  OrvoFakeClock backendClock_;
  orvo::test::FakeFirebaseBackend backend_{backendClock_};
  // Declared last and so destroyed first, while the backend and the clock it uses still exist.
  std::unique_ptr<OrvoAuthController> auth_;
};

TEST_F(MediaPlayerAccount, AnAccountChangeStopsEverythingAndDisablesPlay) {
  OrvoNativeMediaPlayerInputs in = inputs();
  in.auth = auth_.get();
  show(std::move(in));
  screen_->openPath(song_);
  ASSERT_TRUE(playing());
  const qint64 pid = folder_.pids().back();
  // Registering a second account switches the controller to it while the first one's file is
  // playing.
  ASSERT_TRUE(orvo::test::waitFor(auth_->registerAccount("Bea", "bea", "secret2", "Tom", "Cook")));
  ASSERT_TRUE(statusIs(QStringLiteral("The listening account changed. Reopen the player.")));
  ASSERT_TRUE(waitUntil([&] { return !orvo::test::processRuns(pid); }));
  // Ending the tool must not replace the message with Stopped, so the status is read once more
  // after a pause.
  orvo::test::settle(30);
  EXPECT_EQ(screen_->status(), QStringLiteral("The listening account changed. Reopen the player."));
  EXPECT_FALSE(button("media-play-pause")->isEnabled());
  // From here an open must be ignored entirely: no new call of any kind may reach the host, a
  // close included.
  const size_t sent = calls_.size();
  screen_->openPath(clip_);
  orvo::test::settle(30);
  EXPECT_EQ(count("mediaOpen"), 0);
  EXPECT_EQ(calls_.size(), sent);
}

}  // namespace

namespace {

TEST_F(MediaPlayer, TheRegistryOpensThePlayerAndHandsTheFilePagesTheirHooks) {
  OrvoShellRegistry registry;
  orvoRegisterMediaPages(registry);
  std::unique_ptr<QWidget> page(
      registry.pages.make(OrvoNativeMediaPlayerScreenInputs{&bridge_, nullptr, QStringLiteral("ORVO Media Player")}));
  // The registry returns a plain widget; the cast proves that it made the player page.
  auto* player = qobject_cast<OrvoNativeMediaPlayerScreen*>(page.get());
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->findChild<OrvoText*>("media-title")->text(), QStringLiteral("ORVO Media Player"));
  EXPECT_FALSE(player->mediaPath());
  OrvoNavigator shown;
  shown.resize(800, 600);
  shown.show();
  // The route takes over the page, so the unique_ptr has to let go of it or it would be deleted
  // twice.
  shown.push(new OrvoRoute(page.release()));
  ASSERT_TRUE(waitUntil([&] { return count("nativeSurfaceSetVisible") >= 1; }));  // over the bridge it was given

  ASSERT_TRUE(registry.fileMedia.isPlayableMedia && registry.fileMedia.openMedia);
  EXPECT_TRUE(registry.fileMedia.isPlayableMedia(QStringLiteral("film.mkv")));
  EXPECT_FALSE(registry.fileMedia.isPlayableMedia(QStringLiteral("notes.txt")));
  OrvoNavigator navigator;
  auto* filePage = new QWidget;
  navigator.push(new OrvoRoute(filePage));
  // The hook is given only the page it was called from, and must put the player on the stack that
  // page stands in, where it becomes the current route.
  registry.fileMedia.openMedia(filePage, song_, nullptr);
  auto* opened = qobject_cast<OrvoNativeMediaPlayerScreen*>(navigator.currentRoute()->widget());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->findChild<OrvoText*>("media-title")->text(), QStringLiteral("ORVO Media Player"));
}

}  // namespace
