/*
 * Tests the media surface from the app's side. A call goes over a channel pair within this process
 * to HandleNativeAppsCall, and the surface's states come back over the same channel into events_.
 * A fake backend records its calls and placements in FakeWorld and takes its failures from there,
 * so a test sets the world, acts and reads the record. Player events are injected with report()
 * and reach the surface as messages of the host window. Deliveries are queued, so settle() has to
 * run before results are read. The last fixture uses the Qt Multimedia backend with a generated
 * clip instead.
 */
#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtTest/QTest>
#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/binary_messenger.h"
#include "host/windows/orvo_windows_media_surface.h"
#include "tests/support/orvo_channel_call.h"
#include "tests/support/orvo_fake_media_backend.h"
#include "tests/support/orvo_test_files.h"
#include "tests/support/orvo_wait.h"

using namespace orvo::engine;
using namespace orvo::host;
using Answer = orvo::test::ChannelAnswer;

// The built media module (orvo_test_paths in the CMakeLists).
extern const char kOrvodeskMediaModule[];

namespace {

// Lets queued deliveries and posted events run.
void settle() {
  // What runs in one pass may queue more, such as a state that follows a player event. Several
  // passes let such chains finish without waiting for a fixed time.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

const QString kMediaChannel = QStringLiteral("orvo/native_apps");

using orvo::test::FakeBackend;
using orvo::test::FakeItem;
using orvo::test::FakeWorld;

// Forwards the host window's messages to the surface, as the engine host window does.
class Forwarder : public platform::MessageHandler {
 public:
  // Not owned. It is null before the surface exists and while one is replaced or destroyed, so a
  // message that arrives then is left unhandled instead of reaching a dead object.
  OrvoWindowsMediaSurface* surface = nullptr;
  bool handleMessage(const platform::Message& message) override {
    return surface && surface->HandleWindowMessage(message);
  }
};

using Event = std::pair<std::string, std::string>;

class MediaSurface : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files_.isValid());
    // A readable plain file whose content is no video. That is enough for the open check, and with
    // the fake backend nothing decodes it. The Qt test uses it later as a file that fails to play.
    clip_ = files_.filePath(QStringLiteral("a.mp4")).toStdString();
    QFile file(QString::fromStdString(clip_));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not really a video");
    file.close();

    hostWindow_ = new platform::NativeWindow(&forwarder_);
    // The last callback reads dpi_ at the moment it is called, so a test can change the scaling
    // without building a new surface. States leave through host_, the same channel end that
    // answers the calls.
    surface_ = std::make_unique<OrvoWindowsMediaSurface>(
        hostWindow_, &view_, [this](const std::string& v, const std::string& d) { SendSurfaceState(host_, v, d); },
        backend_ ? backend_ : std::make_shared<FakeBackend>(world_), [this](const QWidget*) { return dpi_; });
    forwarder_.surface = surface_.get();
    host_.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      HandleNativeAppsCall(surface_.get(), call, std::move(result));
    });
    // Plays the app's part. A state message must hold exactly three entries with "kind" first, and
    // its value and detail are kept as one event. The success answer completes the host's call.
    app_.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      const EncodableMap* state = call.arguments.asMap();
      EXPECT_EQ(call.method, "state");
      if (state) {
        EXPECT_EQ(state->size(), 3u);
        EXPECT_EQ(state->entries[0].key, EncodableValue("kind"));
        EXPECT_EQ(*state->find(std::string("kind")), EncodableValue("media"));
        events_.emplace_back(*state->find(std::string("value"))->asString(), *state->find(std::string("detail"))->asString());
      }
      result->success();
    });
  }
  void TearDown() override {
    // The order matters. The forwarder lets go first, so no message reaches a surface being
    // destroyed. The surface goes next because it works on the host window, which is deleted last.
    forwarder_.surface = nullptr;
    surface_.reset();
    delete hostWindow_;
  }

  static EncodableMap args(std::initializer_list<EncodableEntry> entries) { return EncodableMap(entries); }
  // The rectangle is in logical pixels. At the default 96 dpi it is placed unchanged, as 10, 20,
  // 320, 180.
  EncodableMap openArgs(const std::string& owner, const std::string& path) {
    return args({{"owner", owner}, {"path", path}, {"x", 10.0}, {"y", 20.0}, {"width", 320.0}, {"height", 180.0}});
  }
  // Settles after the answer, so the states that the call caused are already in events_ when it
  // returns.
  Answer call(const std::string& method, EncodableMap map) {
    Answer answer = orvo::test::callChannel(app_, method, EncodableValue(std::move(map)));
    settle();
    return answer;
  }
  // The latest player reports an event; it reaches the surface through the host window.
  void report(PlayerEventType type, bool failed = false, std::size_t player = SIZE_MAX) {
    // SIZE_MAX picks the latest player. An index reaches an earlier one, even if its media has
    // been closed since.
    auto& callback = player == SIZE_MAX ? world_.callbacks.back() : world_.callbacks.at(player);
    callback->OnMediaPlayerEvent(type, failed, type == PlayerEventType::MediaItemCreated ? std::make_shared<FakeItem>()
                                                                                       : nullptr);
    settle();
  }
  // Leaves the media ready but not playing. The two reports must come in this order: on the first
  // the surface gives the item to the player, and after the second it accepts play and seek. Both
  // records are then cleared, so a test sees what it causes itself.
  void openReady(const std::string& owner) {
    ASSERT_EQ(call("mediaOpen", openArgs(owner, clip_)).kind, Answer::Success);
    report(PlayerEventType::MediaItemCreated);
    report(PlayerEventType::MediaItemSet);
    events_.clear();
    world_.calls.clear();
  }
  bool called(const std::string& what) const {
    return std::find(world_.calls.begin(), world_.calls.end(), what) != world_.calls.end();
  }

  QTemporaryDir files_;
  std::string clip_;
  FakeWorld world_;
  std::shared_ptr<MediaBackend> backend_;  // the fake one unless a test sets another before SetUp
  int dpi_ = 96;
  // Declared before the two channels that use its ends. Members are destroyed in reverse order, so
  // the channels go before the messenger.
  BinaryMessenger messenger_;
  MethodChannel host_{messenger_.hostEnd(), kMediaChannel};
  MethodChannel app_{messenger_.appEnd(), kMediaChannel};
  Forwarder forwarder_;
  platform::NativeWindow* hostWindow_ = nullptr;
  QWidget view_;
  std::unique_ptr<OrvoWindowsMediaSurface> surface_;
  std::vector<Event> events_;
};

// A toggle before the item is ready is kept, not refused: play is called once MediaItemSet
// arrives. After that a toggle acts at once and goes by the player's state, which is why the test
// sets Playing before it expects a pause.
TEST_F(MediaSurface, OpenThenToggleBeforeAndAfterReady) {
  Answer opened = call("mediaOpen", openArgs("screen-a", clip_));
  ASSERT_EQ(opened.kind, Answer::Success);
  EXPECT_EQ(opened.value, EncodableValue());
  EXPECT_EQ(events_, (std::vector<Event>{{"loading", "Opening video\xE2\x80\xA6"}}));
  EXPECT_TRUE(called("request " + clip_));
  EXPECT_EQ(world_.placements.back(), QRect(10, 20, 320, 180));

  ASSERT_EQ(call("mediaToggle", args({{"owner", "screen-a"}})).kind, Answer::Success);
  EXPECT_FALSE(called("play"));
  report(PlayerEventType::MediaItemCreated);
  EXPECT_TRUE(called("setItem"));
  report(PlayerEventType::MediaItemSet);
  EXPECT_TRUE(called("play"));
  report(PlayerEventType::Play);
  world_.state = PlayerState::Playing;
  ASSERT_EQ(call("mediaToggle", args({{"owner", "screen-a"}})).kind, Answer::Success);
  EXPECT_TRUE(called("pause"));
  report(PlayerEventType::Pause);
  ASSERT_EQ(call("mediaStop", args({{"owner", "screen-a"}})).kind, Answer::Success);
  EXPECT_TRUE(called("stop"));
  report(PlayerEventType::PlaybackEnded);
  report(PlayerEventType::PositionSet);
  // A toggle and the player report that follows it give a single state, not two, and PositionSet
  // gives none.
  EXPECT_EQ(events_, (std::vector<Event>{{"loading", "Opening video\xE2\x80\xA6"},
                                         {"playing", "Playing"},
                                         {"paused", "Paused"},
                                         {"stopped", "Stopped"},
                                         {"ended", "Playback finished."}}));
}

// Each early toggle flips the wish to play: off, on, off again. When the item is set there is
// nothing left to start.
TEST_F(MediaSurface, TwoTogglesBeforeReadyCancelEachOther) {
  ASSERT_EQ(call("mediaOpen", openArgs("a", clip_)).kind, Answer::Success);
  call("mediaToggle", args({{"owner", "a"}}));
  call("mediaToggle", args({{"owner", "a"}}));
  report(PlayerEventType::MediaItemCreated);
  report(PlayerEventType::MediaItemSet);
  EXPECT_FALSE(called("play"));
}

TEST_F(MediaSurface, OpenErrors) {
  QString folder = files_.path();
  // A FIFO and a device can pass a plain permission check, yet reading the first may wait without
  // end and /dev/zero has no end. The path must therefore name a regular file.
  const QString fifo = files_.filePath(QStringLiteral("pipe.mp4"));
  ASSERT_TRUE(orvo::test::makeFifo(fifo));
  struct Row {
    const char* what;
    EncodableMap arguments;
    std::string message;
  } rows[] = {
      {"missing owner", args({{"path", clip_}}), "Media owner unavailable."},
      {"empty owner", openArgs("", clip_), "Media owner unavailable."},
      {"owner not a string", args({{"owner", 7}, {"path", clip_}}), "Media owner unavailable."},
      {"relative path", openArgs("b", "clips/a.mp4"), "Choose a readable local media file."},
      {"web address", openArgs("b", "https://example.org/a.mp4"), "Choose a readable local media file."},
      {"folder", openArgs("b", folder.toStdString()), "Choose a readable local media file."},
      {"missing file", openArgs("b", clip_ + ".gone"), "Choose a readable local media file."},
      {"FIFO", openArgs("b", fifo.toStdString()), "Choose a readable local media file."},
      {"device", openArgs("b", "/dev/zero"), "Choose a readable local media file."},
      {"path with NUL", openArgs("b", clip_ + std::string(1, '\0') + "x"), "Choose a readable local media file."},
      {"path not a string", args({{"owner", "b"}, {"path", 3}}), "Choose a readable local media file."},
  };
  // In the NUL row, a C call would stop at the NUL byte and find the good clip in front of it. The
  // path has to be refused before it is cut short that way.
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    Answer answer = call("mediaOpen", row.arguments);
    ASSERT_EQ(answer.kind, Answer::Error);
    EXPECT_EQ(answer.code, "media");
    EXPECT_EQ(answer.message, row.message);
    EXPECT_TRUE(answer.detailsNull);
  }
  EXPECT_TRUE(world_.callbacks.empty());
  EXPECT_TRUE(events_.empty());
}

// An unusable owner is refused before the current media is touched, so "a" keeps its player and
// can still start it. A bad path with a good owner behaves differently, as
// FailedPathStillTakesTheSurface shows.
TEST_F(MediaSurface, EmptyOwnerLeavesTheCurrentMediaAlone) {
  openReady("a");
  EXPECT_EQ(call("mediaOpen", openArgs("", clip_)).message, "Media owner unavailable.");
  EXPECT_FALSE(called("shutdown"));
  world_.state = PlayerState::Stopped;
  call("mediaToggle", args({{"owner", "a"}}));
  EXPECT_TRUE(called("play"));
}

TEST_F(MediaSurface, BackendFailuresDuringOpen) {
  struct Row {
    const char* what;
    // The switch in FakeWorld that this row flips, so that one step of opening fails.
    bool FakeWorld::*failure;
    std::string message;
  } rows[] = {
      {"media system", &FakeWorld::startUp, "Choose a readable local media file."},
      {"video window", &FakeWorld::failVideoWindow, "Video output is unavailable."},
      {"player", &FakeWorld::failPlayer, "This video could not be opened."},
      {"item request", &FakeWorld::failItemRequest, "This video could not be opened."},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    FakeWorld fresh;
    // Flipping suits both kinds of switch: startUp, whose default lets the media system start, and
    // the fail switches, whose defaults let their steps pass.
    fresh.*row.failure = !(fresh.*row.failure);
    world_ = fresh;
    // Assigning a new surface destroys the old one, so the forwarder is cleared first and pointed
    // at the new surface afterwards.
    forwarder_.surface = nullptr;
    surface_ = std::make_unique<OrvoWindowsMediaSurface>(
        hostWindow_, &view_, [this](const std::string& v, const std::string& d) { SendSurfaceState(host_, v, d); },
        std::make_shared<FakeBackend>(world_));
    forwarder_.surface = surface_.get();
    Answer answer = call("mediaOpen", openArgs("a", clip_));
    EXPECT_EQ(answer.message, row.message);
    EXPECT_EQ(world_.liveVideoWindows, 0);
    // Not even "loading" is sent: a failed open is told through the call's answer alone.
    EXPECT_TRUE(events_.empty());
  }
}

// Opening for "b" closes the media of "a". Later calls from "a" still succeed but do nothing, so a
// late close from a former owner cannot end the video of the new one.
TEST_F(MediaSurface, OnlyTheLatestOpenerOwnsTheSurface) {
  openReady("a");
  ASSERT_EQ(call("mediaOpen", openArgs("b", clip_)).kind, Answer::Success);
  EXPECT_TRUE(called("shutdown"));
  EXPECT_EQ(world_.liveVideoWindows, 1);
  world_.calls.clear();
  std::size_t placements = world_.placements.size();

  for (const char* method : {"mediaToggle", "resize", "nativeSurfaceSetVisible", "mediaStop", "mediaSeek", "close"}) {
    SCOPED_TRACE(method);
    // One map carries the arguments that the six methods read, so the owner is what makes the
    // calls have no effect.
    EncodableMap map = openArgs("a", clip_);
    map.set(EncodableValue("visible"), EncodableValue(false));
    map.set(EncodableValue("seconds"), EncodableValue(1.0));
    EXPECT_EQ(call(method, map).kind, Answer::Success);
    EXPECT_EQ(call(method, args({})).kind, Answer::Success);
  }
  EXPECT_TRUE(world_.calls.empty());
  EXPECT_EQ(world_.placements.size(), placements);
  EXPECT_FALSE(world_.visible.has_value());
  EXPECT_EQ(world_.liveVideoWindows, 1);
  EXPECT_EQ(events_, (std::vector<Event>{{"loading", "Opening video\xE2\x80\xA6"}}));

  EXPECT_EQ(call("close", args({{"owner", "b"}})).kind, Answer::Success);
  EXPECT_EQ(world_.liveVideoWindows, 0);
  EXPECT_TRUE(called("shutdown"));
}

// The owner is good, so the old media is closed even though the path then fails. The surface is
// left without a video window.
TEST_F(MediaSurface, FailedPathStillTakesTheSurface) {
  openReady("a");
  EXPECT_EQ(call("mediaOpen", openArgs("b", "relative.mp4")).message, "Choose a readable local media file.");
  EXPECT_TRUE(called("shutdown"));
  EXPECT_EQ(world_.liveVideoWindows, 0);
}

// Names are matched with their case, so "MediaOpen" is unknown. "state" is a message from the host
// to the app, and the host does not answer it.
TEST_F(MediaSurface, UnknownMethodsAreNotImplemented) {
  openReady("a");
  for (const char* method : {"mediaPick", "mediaFullscreen", "MediaOpen", "state"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(call(method, args({{"owner", "a"}})).kind, Answer::NotImplemented);
  }
  // Arguments that are not a map carry no owner, so the call is ignored with success, like one
  // from a former owner.
  EXPECT_EQ(orvo::test::callChannel(app_, "close", EncodableValue("not a map")).kind, Answer::Success);
}

TEST_F(MediaSurface, ResizePlacementRules) {
  openReady("a");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* what;
    int dpi;
    EncodableMap arguments;
    // Empty when the call must leave the video window where it is. The call still answers success.
    std::optional<QRect> placed;
  } rows[] = {
      {"doubles", 96, args({{"x", 1.5}, {"y", 2.0}, {"width", 100.9}, {"height", 50.0}}), QRect(1, 2, 100, 50)},
      {"int32 and int64", 96, args({{"x", 3}, {"y", int64_t{4}}, {"width", 200}, {"height", int64_t{100}}}),
       QRect(3, 4, 200, 100)},
      {"negative origin", 96, args({{"x", -10.7}, {"y", -1.0}, {"width", 10.0}, {"height", 10.0}}),
       QRect(-10, -1, 10, 10)},
      {"120 dpi", 120, args({{"x", 10.9}, {"y", 0.0}, {"width", 100.0}, {"height", 80.0}}), QRect(13, 0, 125, 100)},
      {"144 dpi", 144, args({{"x", 10}, {"y", 10}, {"width", 1280}, {"height", 720}}), QRect(15, 15, 1920, 1080)},
      {"width 0", 96, args({{"x", 0.0}, {"y", 0.0}, {"width", 0.0}, {"height", 10.0}}), std::nullopt},
      {"height 40000", 96, args({{"x", 0.0}, {"y", 0.0}, {"width", 10.0}, {"height", 40000.0}}), std::nullopt},
      {"width exactly 32768", 96, args({{"x", 0.0}, {"y", 0.0}, {"width", 32768.0}, {"height", 1.0}}),
       QRect(0, 0, 32768, 1)},
      {"NaN x", 96, args({{"x", nan}, {"y", 0.0}, {"width", 10.0}, {"height", 10.0}}), std::nullopt},
      {"infinite y", 96, args({{"x", 0.0}, {"y", inf}, {"width", 10.0}, {"height", 10.0}}), std::nullopt},
      {"x past the integer range", 96, args({{"x", 1e300}, {"y", 0.0}, {"width", 10.0}, {"height", 10.0}}),
       std::nullopt},
      {"width as text reads 0", 96, args({{"x", 0.0}, {"y", 0.0}, {"width", "10"}, {"height", 10.0}}), std::nullopt},
      {"missing keys", 96, args({}), std::nullopt},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    dpi_ = row.dpi;
    world_.placements.clear();
    row.arguments.set(EncodableValue("owner"), EncodableValue("a"));
    ASSERT_EQ(call("resize", row.arguments).kind, Answer::Success);
    if (row.placed) {
      ASSERT_EQ(world_.placements.size(), 1u);
      EXPECT_EQ(world_.placements[0], *row.placed);
    } else {
      EXPECT_TRUE(world_.placements.empty());
    }
  }
}

// Visible is the default, and just a boolean false hides the video. The rows with false between
// the others hide it again, so a row that expects true has to change something.
TEST_F(MediaSurface, VisibleFlagReadsOnlyBooleans) {
  openReady("a");
  struct Row {
    const char* what;
    EncodableMap arguments;
    bool visible;
  } rows[] = {
      {"false hides", args({{"visible", false}}), false},
      {"missing shows", args({}), true},
      {"false again", args({{"visible", false}}), false},
      {"text reads as true", args({{"visible", "false"}}), true},
      {"false", args({{"visible", false}}), false},
      {"number reads as true", args({{"visible", 0}}), true},
  };
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    row.arguments.set(EncodableValue("owner"), EncodableValue("a"));
    ASSERT_EQ(call("nativeSurfaceSetVisible", row.arguments).kind, Answer::Success);
    EXPECT_EQ(world_.visible, row.visible);
  }
}

// Times count 10,000,000 units to the second. A relative seek of 15 s from 10 s gives 25 s, or
// 250000000. One of 200 s would reach 210 s and is cut to the duration of 95 s.
TEST_F(MediaSurface, SeekRules) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ASSERT_EQ(call("mediaOpen", openArgs("a", clip_)).kind, Answer::Success);
  world_.duration = 950000000;  // 95 s
  world_.position = 100000000;  // 10 s
  call("mediaSeek", args({{"owner", "a"}, {"seconds", 15.0}}));
  // The single call in the record is the item request made by opening.
  EXPECT_TRUE(world_.calls.size() == 1) << "before the item is ready nothing happens";
  report(PlayerEventType::MediaItemCreated);
  report(PlayerEventType::MediaItemSet);
  world_.calls.clear();

  struct Row {
    const char* what;
    EncodableMap arguments;
    std::optional<std::string> seek;
  } rows[] = {
      {"relative", args({{"seconds", 15.0}}), "seek 250000000"},
      {"relative as integer", args({{"seconds", 15}}), "seek 250000000"},
      {"absolute", args({{"seconds", 15.0}, {"absolute", true}}), "seek 150000000"},
      {"absolute as number is relative", args({{"seconds", 15.0}, {"absolute", 1}}), "seek 250000000"},
      {"past the end clamps", args({{"seconds", 200.0}}), "seek 950000000"},
      {"zero", args({{"seconds", 0.0}, {"absolute", true}}), "seek 0"},
      {"negative", args({{"seconds", -1.0}}), std::nullopt},
      {"NaN", args({{"seconds", nan}}), std::nullopt},
      {"over a day", args({{"seconds", 90000.0}}), std::nullopt},
      {"missing", args({}), std::nullopt},
      {"text", args({{"seconds", "15"}}), std::nullopt},
  };
  // A negative step is refused even where the result would be valid, as 10 s - 1 s = 9 s is here.
  // 90000 s is more than the 86400 s of a day and is refused too, instead of being cut to the end
  // as 200 s is.
  for (auto& row : rows) {
    SCOPED_TRACE(row.what);
    world_.calls.clear();
    row.arguments.set(EncodableValue("owner"), EncodableValue("a"));
    ASSERT_EQ(call("mediaSeek", row.arguments).kind, Answer::Success);
    if (row.seek) {
      EXPECT_EQ(world_.calls, (std::vector<std::string>{*row.seek}));
    } else {
      EXPECT_TRUE(world_.calls.empty());
    }
  }

  // With no known duration there is no end to limit the seek to, so it is dropped without an
  // error. A refusal by the player, checked last, does come back as one.
  world_.duration = 0;
  world_.calls.clear();
  call("mediaSeek", args({{"owner", "a"}, {"seconds", 1.0}}));
  EXPECT_TRUE(world_.calls.empty()) << "no seek while the duration is unknown";

  world_.duration = 950000000;
  world_.refuseSeek = true;
  EXPECT_EQ(call("mediaSeek", args({{"owner", "a"}, {"seconds", 1.0}})).message, "This video could not be moved.");
}

// The failure is in the flag and not in the event type: a Play event with it set gives "error",
// not "playing". It stops the player and silences the events after it, so the app gets one error.
// A new open clears this state.
TEST_F(MediaSurface, DecodeErrorFailsTheMediaUntilTheNextOpen) {
  openReady("a");
  report(PlayerEventType::Play, /*failed=*/true);
  EXPECT_EQ(events_, (std::vector<Event>{{"error", "This video could not be decoded. Choose another file or format."}}));
  EXPECT_TRUE(called("stop"));
  report(PlayerEventType::Play);
  report(PlayerEventType::Pause);
  report(PlayerEventType::Error);
  EXPECT_EQ(events_.size(), 1u);
  Answer toggled = call("mediaToggle", args({{"owner", "a"}}));
  EXPECT_EQ(toggled.message, "Choose a different video or format.");

  events_.clear();
  openReady("a");
  world_.state = PlayerState::Stopped;
  EXPECT_EQ(call("mediaToggle", args({{"owner", "a"}})).kind, Answer::Success);
  EXPECT_TRUE(called("play"));
}

// Refusals met while the item loads come after mediaOpen was answered, so they are sent as error
// states. A refused toggle on ready media happens within its own call and becomes that call's
// error.
TEST_F(MediaSurface, PlayerRefusals) {
  ASSERT_EQ(call("mediaOpen", openArgs("a", clip_)).kind, Answer::Success);
  world_.refuseItem = true;
  report(PlayerEventType::MediaItemCreated);
  EXPECT_EQ(events_.back(), (Event{"error", "This video could not be opened."}));

  world_.refuseItem = false;
  ASSERT_EQ(call("mediaOpen", openArgs("a", clip_)).kind, Answer::Success);
  // Leaves a wish to play, so the surface tries to start, and is refused, as soon as the item is
  // set.
  call("mediaToggle", args({{"owner", "a"}}));
  world_.refusePlay = true;
  report(PlayerEventType::MediaItemCreated);
  report(PlayerEventType::MediaItemSet);
  EXPECT_EQ(events_.back(), (Event{"error", "This video could not be played."}));

  world_.refusePlay = false;
  openReady("a");
  world_.refusePlay = true;
  EXPECT_EQ(call("mediaToggle", args({{"owner", "a"}})).message, "Playback could not be changed. Try again.");
}

// Player 0 belongs to "a", whose media was closed when "b" opened. Its callback can still be
// called but must neither set an item nor send a state. Player 1 is the live one and shows that
// events do get through.
TEST_F(MediaSurface, EventsOfClosedMediaAreDropped) {
  ASSERT_EQ(call("mediaOpen", openArgs("a", clip_)).kind, Answer::Success);
  ASSERT_EQ(call("mediaOpen", openArgs("b", clip_)).kind, Answer::Success);
  world_.calls.clear();
  events_.clear();
  report(PlayerEventType::MediaItemCreated, false, 0);
  report(PlayerEventType::Play, false, 0);
  EXPECT_TRUE(world_.calls.empty());
  EXPECT_TRUE(events_.empty());
  report(PlayerEventType::MediaItemCreated, false, 1);
  EXPECT_TRUE(called("setItem"));
}

// A report needs a ready item and a known duration. It holds position and duration in seconds with
// six decimals: 32500000 units are 3.250000 and 950000000 are 95.000000.
TEST_F(MediaSurface, PositionReportsWhileReady) {
  ASSERT_EQ(call("mediaOpen", openArgs("a", clip_)).kind, Answer::Success);
  world_.duration = 950000000;
  world_.position = 32500000;
  surface_->ReportPosition();
  settle();
  EXPECT_EQ(events_.size(), 1u) << "no report before the item is ready";

  report(PlayerEventType::MediaItemCreated);
  report(PlayerEventType::MediaItemSet);
  world_.duration = 0;
  surface_->ReportPosition();
  settle();
  EXPECT_EQ(events_.size(), 1u) << "no report while the duration is 0";

  world_.duration = 950000000;
  // The host window's timer drives the reports.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return events_.size() >= 2; }, 2000));
  EXPECT_EQ(events_[1], (Event{"position", "3.250000:95.000000"}));

  call("close", args({{"owner", "a"}}));
  // Counted after close has settled, so a report sent before it is not taken for a wrong one.
  std::size_t count = events_.size();
  QTest::qWait(600);  // time for a wrong report
  EXPECT_EQ(events_.size(), count) << "the timer stops with the media";
}

// The desktop's own backend (Qt Multimedia) on a clip made for the test, offscreen.
class QtMediaSurface : public MediaSurface {
 protected:
  // Skipping here leaves the base fixture unbuilt. TearDown still runs, and then finds a null
  // surface and a null host window.
  void SetUp() override {
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty()) GTEST_SKIP() << "no ffmpeg program to make a clip with";
    // Has to be set before the base SetUp, which falls back to the fake backend when this is null.
    backend_ = makeQtMediaBackend(QString::fromUtf8(kOrvodeskMediaModule));
    MediaSurface::SetUp();
    generated_ = files_.filePath(QStringLiteral("clip.mkv")).toStdString();
    QProcess make;
    // Makes two seconds of a test picture without sound. The length matters: the play test looks
    // for a duration of 2.000000.
    make.start(ffmpeg, {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                        QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=160x120:rate=25"),
                        QStringLiteral("-t"), QStringLiteral("2"), QStringLiteral("-c:v"), QStringLiteral("mpeg4"),
                        QStringLiteral("-an"), QString::fromStdString(generated_)});
    ASSERT_TRUE(make.waitForFinished(30000) && make.exitCode() == 0) << make.readAllStandardError().toStdString();
    view_.resize(640, 360);
    view_.show();
  }
  bool sawEvent(const std::string& value) const {
    return std::any_of(events_.begin(), events_.end(), [&](const Event& e) { return e.first == value; });
  }
  std::string generated_;
};

// Whether Qt Multimedia is mapped into this process.
bool multimediaLoaded() {
  // The list shows the libraries mapped at this moment, including those loaded while the program
  // runs, so it can tell before from after.
  QFile maps(QStringLiteral("/proc/self/maps"));
  return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6Multimedia");
}

TEST_F(QtMediaSurface, PlaysAGeneratedClipToItsEnd) {
  // Nothing in this program links Qt Multimedia: the backend's module brings it when the media
  // system starts, and not before.
  EXPECT_FALSE(multimediaLoaded());
  // Starts the media system directly, as no engine host window is here to do it after a first
  // frame.
  surface_->StartMediaSystem();
  ASSERT_EQ(call("mediaOpen", openArgs("q", generated_)).kind, Answer::Success);
  ASSERT_EQ(call("mediaToggle", args({{"owner", "q"}})).kind, Answer::Success);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return sawEvent("playing"); }, 15000));
  ASSERT_TRUE(orvo::test::waitUntil(
      [&] {
        return std::any_of(events_.begin(), events_.end(), [](const Event& e) {
          // The last nine characters, ":2.000000", are the duration of the clip; the position in
          // front of them depends on timing. The size check demands a position and keeps the start
          // of substr from wrapping below zero.
          return e.first == "position" && e.second.size() > 9 && e.second.substr(e.second.size() - 9) == ":2.000000";
        });
      },
      5000));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return sawEvent("ended"); }, 15000));
  EXPECT_FALSE(sawEvent("error"));
  EXPECT_EQ(events_.front(), (Event{"loading", "Opening video\xE2\x80\xA6"}));

  // A file that is not a video fails through the player's own error, not a call error.
  events_.clear();
  // Opening succeeds because the file is readable. The failure comes later, when the player tries
  // to decode it, so the test waits for a state.
  ASSERT_EQ(call("mediaOpen", openArgs("q", clip_)).kind, Answer::Success);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return sawEvent("error"); }, 15000));
  EXPECT_EQ(call("mediaToggle", args({{"owner", "q"}})).message, "Choose a different video or format.");
  EXPECT_EQ(call("close", args({{"owner", "q"}})).kind, Answer::Success);
  EXPECT_TRUE(multimediaLoaded());
}

// The folder is empty, so there is no module to load. prepare() has no result to report this with;
// startUp() then returns false, and a video window comes back as null.
TEST(QtMediaModule, AMissingModuleLeavesTheMediaSystemUnavailable) {
  QTemporaryDir dir;
  const auto backend = makeQtMediaBackend(dir.filePath(QStringLiteral("orvodesk-media.so")));
  backend->prepare();
  EXPECT_FALSE(backend->startUp());
  QWidget view;
  EXPECT_EQ(backend->createVideoWindow(&view), nullptr);
}

}  // namespace
