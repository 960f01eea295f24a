/*
 * Tests the app's side of the native apps channel, first against a scripted host and then against
 * the host's real call handler with a fake media backend. Calls go from a lease, which adds its
 * owner, through the bridge and the messenger to the host, and the answer comes back as a normal
 * return or as one of three exceptions. States travel the other way, from the host's channel to
 * the bridge's states signal, where the fixtures collect them. Calls and states pass through a
 * messenger, so tests wait for a result before they check it.
 */
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QWidget>

#include "app/media/orvo_native_apps_bridge.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "host/windows/orvo_windows_media_surface.h"
#include "tests/support/orvo_fake_media_backend.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

using namespace orvo::engine;
using orvo::test::waitUntil;

namespace {

// The bridge is not given this name, so it has to equal the one the bridge uses itself; otherwise
// neither side would hear the other.
const QString kChannel = QStringLiteral("orvo/native_apps");

// How an invoke ended: "ok", "platform <code>: <message>", "not implemented" or "no handler".
std::string outcome(QCoro::Task<void>&& task) {
  // The three exceptions become text so that a test can compare any ending with one string. An
  // exception of another type passes through and fails the test.
  try {
    orvo::test::waitFor(std::move(task));
  } catch (const PlatformError& error) {
    // A platform error may come without a message, which then reads as empty text.
    return "platform " + error.code() + ": " + error.message().value_or("");
  } catch (const NotImplementedError&) {
    return "not implemented";
  } catch (const MissingHandlerError&) {
    return "no handler";
  }
  return "ok";
}

// A call as it reached the host, so after the bridge has checked the name and a lease has set the
// owner.
struct HostCall {
  std::string method;
  EncodableValue arguments;
};

// A bridge over its own messenger, with a host side the test scripts.
class NativeAppsBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    connect();
    host_.setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      // Noted before it is answered, so calls that end in an error are counted as well.
      calls_.push_back({call.method, call.arguments});
      if (call.method == "mediaPick") {
        result->notImplemented();
      } else if (call.method == "mediaStop") {
        result->error("media", std::string("Choose a different video or format."));
      } else {
        // The bridge's invoke returns no value, so this content is dropped and the caller learns
        // just that the call succeeded.
        result->success(EncodableValue("ignored"));
      }
    });
  }
  void connect() {
    QObject::connect(&bridge_, &OrvoNativeAppsStatesPort::states, &bridge_,
                     [this](const OrvoNativeAppsState& state) { states_.push_back(state); });
  }
  // The host sends one call on the channel and waits for its answer.
  void hostSends(const std::string& method, EncodableValue arguments) {
    orvo::test::waitFor(host_.invokeMethod(method, std::move(arguments)));
  }

  // Declared first because host_ and bridge_ take its two ends while they are built. Members are
  // destroyed in reverse order, so it also outlives both.
  BinaryMessenger messenger_;
  MethodChannel host_{messenger_.hostEnd(), kChannel};
  OrvoMethodChannelNativeAppsBridge bridge_{&messenger_.appEnd()};
  std::vector<HostCall> calls_;
  std::vector<OrvoNativeAppsState> states_;
};

TEST_F(NativeAppsBridge, OnlyTheNineNamesAreSent) {
  // Near misses: a wrong case, an empty name, the name the host uses for its own calls, and an
  // unknown one. They must fail inside the bridge, which the empty calls_ below proves.
  for (const char* method : {"openUrl", "mediaopen", "", "state", "browserOpen"}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(outcome(bridge_.invoke(QString::fromLatin1(method), {})),
              "platform remote_required: Open websites in Vovevi with your remote browser session.");
  }
  EXPECT_TRUE(calls_.empty());
  for (const QString& method : OrvoMethodChannelNativeAppsBridge::allowedMethods()) {
    // The returned tasks are not awaited, so the arrival of the nine calls is polled for
    // afterwards. The checks on the first and last call also need them to arrive in the order of
    // the list.
    bridge_.invoke(method, {});
  }
  ASSERT_TRUE(waitUntil([&] { return calls_.size() == 9; }));
  EXPECT_EQ(calls_[0].method, "mediaOpen");
  EXPECT_EQ(calls_[8].method, "mediaFullscreen");
}

TEST_F(NativeAppsBridge, EachFailureKeepsItsKind) {
  EXPECT_EQ(outcome(bridge_.invoke(QStringLiteral("resize"), {})), "ok");
  EXPECT_EQ(outcome(bridge_.invoke(QStringLiteral("mediaStop"), {})), "platform media: Choose a different video or format.");
  EXPECT_EQ(outcome(bridge_.invoke(QStringLiteral("mediaPick"), {})), "not implemented");
  // A messenger whose host end has no handler and a bridge without any messenger must look the
  // same to the caller.
  BinaryMessenger silent;
  OrvoMethodChannelNativeAppsBridge unanswered(&silent.appEnd());
  EXPECT_EQ(outcome(unanswered.invoke(QStringLiteral("close"), {})), "no handler");
  OrvoMethodChannelNativeAppsBridge hostless(nullptr);
  EXPECT_EQ(outcome(hostless.invoke(QStringLiteral("close"), {})), "no handler");
}

TEST_F(NativeAppsBridge, LeasesStampTheirOwnOwner) {
  OrvoNativeSurfaceLease first(bridge_);
  OrvoNativeSurfaceLease second(bridge_);
  ASSERT_TRUE(first.owner().startsWith(QStringLiteral("orvo-media-")));
  // The prefix is 11 characters long, so mid(11) leaves the running number. Just the step of one
  // is compared, so the test holds whatever number the first lease gets.
  EXPECT_EQ(second.owner().mid(11).toLongLong(), first.owner().mid(11).toLongLong() + 1);
  // The caller passes an owner of its own here, and the lease replaces it. One screen can
  // therefore not act in the name of another by way of its arguments.
  const EncodableMap sent = first.arguments({{"x", 1.5}, {"owner", "orvo-media-999999"}, {"visible", false}});
  EXPECT_EQ(sent, (EncodableMap{{"owner", first.owner().toStdString()}, {"x", 1.5}, {"visible", false}}));
  orvo::test::waitFor(second.invoke(QStringLiteral("nativeSurfaceSetVisible"), {{"visible", true}}));
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].arguments, EncodableValue(EncodableMap{{"owner", second.owner().toStdString()}, {"visible", true}}));
  // Even a call without arguments carries the owner, as the host needs it to tell whose surface is
  // meant.
  orvo::test::waitFor(first.invoke(QStringLiteral("close")));
  EXPECT_EQ(calls_[1].arguments, EncodableValue(EncodableMap{{"owner", first.owner().toStdString()}}));
}

TEST_F(NativeAppsBridge, StateCallsBecomeEvents) {
  // Values of other types are turned into text, so 3 arrives as "3" and 2.0 keeps its decimal. A
  // missing kind becomes an empty string, while a detail that is missing or null becomes nullopt.
  hostSends("state", EncodableMap{{"kind", "media"}, {"value", 3}});
  hostSends("state", EncodableMap{{"value", "playing"}, {"detail", "Playing"}});
  hostSends("state", EncodableMap{{"kind", "media"}, {"value", "position"}, {"detail", "1.5:90.25"}});
  hostSends("state", EncodableMap{{"kind", 7}, {"value", 2.0}, {"detail", EncodableValue()}});
  hostSends("state", EncodableMap{{"kind", "x"}, {"value", true}, {"detail", EncodableList{1, "a", 0.5}}});
  hostSends("state", EncodableValue("media"));   // not a map: dropped
  hostSends("activity", EncodableMap{{"kind", "activity"}, {"value", "input"}});  // not "state": dropped
  // Seven calls were sent and two are dropped. hostSends returned normally for those two as well,
  // so the host does not learn that they were ignored.
  ASSERT_EQ(states_.size(), 5u);
  EXPECT_EQ(states_[0].kind, QStringLiteral("media"));
  EXPECT_EQ(states_[0].value, QStringLiteral("3"));
  EXPECT_EQ(states_[0].detail, std::nullopt);
  EXPECT_EQ(states_[1].kind, QString());
  EXPECT_EQ(states_[1].detail, QStringLiteral("Playing"));
  EXPECT_EQ(states_[2].detail, QStringLiteral("1.5:90.25"));
  EXPECT_EQ(states_[3].kind, QStringLiteral("7"));
  EXPECT_EQ(states_[3].value, QStringLiteral("2.0"));
  EXPECT_EQ(states_[3].detail, std::nullopt);
  EXPECT_EQ(states_[4].value, QStringLiteral("true"));
  EXPECT_EQ(states_[4].detail, QStringLiteral("[1, a, 0.5]"));
}

TEST_F(NativeAppsBridge, ALateListenerHearsOnlyLaterEvents) {
  // Sent before the second listener connects. The bridge does not replay its last state, so a
  // screen that opens late has to get the current state in another way.
  hostSends("state", EncodableMap{{"kind", "media"}, {"value", "loading"}});
  std::vector<OrvoNativeAppsState> late;
  QObject::connect(&bridge_, &OrvoNativeAppsStatesPort::states, &bridge_,
                   [&late](const OrvoNativeAppsState& state) { late.push_back(state); });
  hostSends("state", EncodableMap{{"kind", "media"}, {"value", "playing"}});
  EXPECT_EQ(states_.size(), 2u);
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].value, QStringLiteral("playing"));
}

// The bridge against the host's own handler, with the media backend that only notes what it was asked.
class NativeAppsHost : public ::testing::Test {
 protected:
  // Breaks a circle in construction: the window needs its message handler when it is built, and
  // the surface needs the window. Until SetUp fills in the surface, messages are reported as not
  // handled.
  class Forwarder : public orvo::host::platform::MessageHandler {
   public:
    orvo::host::OrvoWindowsMediaSurface* surface = nullptr;
    bool handleMessage(const orvo::host::platform::Message& message) override {
      return surface && surface->HandleWindowMessage(message);
    }
  };

  void SetUp() override {
    ASSERT_TRUE(files_.isValid());
    clip_ = files_.filePath(QStringLiteral("clip.mp4"));
    QFile file(clip_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The content need not be a video, since the fake backend decodes nothing. The file has to be
    // there because the host refuses a path it cannot read.
    file.write("not really a video");
    file.close();
    window_ = std::make_unique<orvo::host::platform::NativeWindow>(&forwarder_);
    MethodChannel* channel = &host_;
    surface_ = std::make_unique<orvo::host::OrvoWindowsMediaSurface>(
        window_.get(), &view_,
        [channel](const std::string& value, const std::string& detail) {
          orvo::host::SendSurfaceState(*channel, value, detail);
        },
        std::make_shared<orvo::test::FakeBackend>(world_), [](const QWidget*) { return 96; });
    forwarder_.surface = surface_.get();
    orvo::host::OrvoWindowsMediaSurface* surface = surface_.get();
    host_.setMethodCallHandler([surface](const MethodCall& call, std::unique_ptr<MethodResult> result) {
      orvo::host::HandleNativeAppsCall(surface, call, std::move(result));
    });
    QObject::connect(&bridge_, &OrvoNativeAppsStatesPort::states, &bridge_,
                     [this](const OrvoNativeAppsState& state) { states_.push_back(state); });
  }
  void TearDown() override {
    // Cleared before the surface is destroyed, so that a window message sent during its
    // destruction finds null and not a half-destroyed object.
    forwarder_.surface = nullptr;
    surface_.reset();
  }
  EncodableMap rectangle(EncodableMap more = {}) {
    EncodableMap map{{"x", 10.0}, {"y", 20.0}, {"width", 320.0}, {"height", 180.0}};
    // Entries are appended and not merged, so a key given again in more would stand in the map
    // twice.
    for (auto& entry : more.entries) map.entries.push_back(entry);
    return map;
  }

  QTemporaryDir files_;
  QString clip_;
  orvo::test::FakeWorld world_;
  BinaryMessenger messenger_;
  MethodChannel host_{messenger_.hostEnd(), kChannel};
  OrvoMethodChannelNativeAppsBridge bridge_{&messenger_.appEnd()};
  Forwarder forwarder_;
  std::unique_ptr<orvo::host::platform::NativeWindow> window_;
  QWidget view_;
  std::unique_ptr<orvo::host::OrvoWindowsMediaSurface> surface_;
  std::vector<OrvoNativeAppsState> states_;
};

TEST_F(NativeAppsHost, APlayerScreenOpensAndStopsItsVideo) {
  OrvoNativeSurfaceLease lease(bridge_);
  EXPECT_EQ(outcome(lease.invoke(QStringLiteral("mediaOpen"), rectangle({{"path", clip_.toStdString()}}))), "ok");
  ASSERT_TRUE(waitUntil([&] { return !states_.empty(); }));
  EXPECT_EQ(states_[0].kind, QStringLiteral("media"));
  EXPECT_EQ(states_[0].value, QStringLiteral("loading"));
  EXPECT_EQ(states_[0].detail, QStringLiteral("Opening video\u2026"));
  // The sent doubles reach the backend as whole numbers and unscaled, with the value of 96 that
  // the fixture's function returns.
  EXPECT_EQ(world_.placements.back(), QRect(10, 20, 320, 180));
  EXPECT_EQ(outcome(lease.invoke(QStringLiteral("mediaStop"), rectangle())), "ok");
  ASSERT_TRUE(waitUntil([&] { return states_.size() == 2; }));
  EXPECT_EQ(states_[1].value, QStringLiteral("stopped"));
  EXPECT_EQ(states_[1].detail, QStringLiteral("Stopped"));
}

TEST_F(NativeAppsHost, TheHostsAnswersReachTheCaller) {
  OrvoNativeSurfaceLease lease(bridge_);
  EXPECT_EQ(outcome(lease.invoke(QStringLiteral("mediaOpen"), rectangle({{"path", "relative.mp4"}}))),
            "platform media: Choose a readable local media file.");
  // The bridge lets both names through; it is the host that answers that it does not implement
  // them.
  EXPECT_EQ(outcome(lease.invoke(QStringLiteral("mediaPick"))), "not implemented");
  EXPECT_EQ(outcome(lease.invoke(QStringLiteral("mediaFullscreen"))), "not implemented");
  // Another screen's calls change nothing.
  EXPECT_EQ(outcome(lease.invoke(QStringLiteral("mediaOpen"), rectangle({{"path", clip_.toStdString()}}))), "ok");
  OrvoNativeSurfaceLease other(bridge_);
  // Closing with a foreign owner is answered as a success and yet leaves the video window alive.
  // It goes when the lease that opened it calls close.
  EXPECT_EQ(outcome(other.invoke(QStringLiteral("close"))), "ok");
  EXPECT_EQ(world_.liveVideoWindows, 1);
  EXPECT_EQ(outcome(lease.invoke(QStringLiteral("close"))), "ok");
  EXPECT_EQ(world_.liveVideoWindows, 0);
}

}  // namespace
