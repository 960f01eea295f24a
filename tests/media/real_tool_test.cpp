// The player over the built tamberlo-media, on WAV files made here, in real time (the tool plays
// into its null sink: no sound server answers).
#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

#include "app/media/zul_audio_player.h"
#include "tests/support/orvo_media_tool_kit.h"
#include "tests/support/orvo_test_wav.h"
#include "tests/support/orvo_wait.h"
#include "tests/tools/media/test_media_files.h"

using orvo::test::FakeToolSettings;
using orvo::test::PlayerEvents;
using orvo::test::waitUntil;

// The build's program folder (orvo_test_paths in the CMakeLists).
extern const char kOrvoBinDir[];

namespace {

class RealTool : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files_.isValid());
    // Set before a tool starts, so that a machine with a working sound server gives the same run
    // as one without.
    settings_.set("PULSE_SERVER", orvo::test::kNoSoundServer);
  }
  // The frames follow from the length: 1.0 second at 8000 per second makes 8000, which the player
  // must report as 1000 ms.
  QString wav(double seconds) {
    const QString path = files_.filePath(QStringLiteral("tone-%1.wav").arg(seconds));
    orvo::test::TestWav wav;
    wav.rate = 8000;
    wav.frames = static_cast<qint64>(seconds * wav.rate);
    EXPECT_TRUE(orvo::test::writeTestWav(path, wav));
    return path;
  }
  // The build's own layout: bin/media-tools/tamberlo-media.exe beside the programs.
  OrvoMediaToolContext context() const { return {QString::fromUtf8(kOrvoBinDir) + QStringLiteral("/app"), nullptr}; }

  QTemporaryDir files_;
  FakeToolSettings settings_;
};

TEST_F(RealTool, TheBuildPutsTheToolWhereItIsLookedFor) {
  // Only the folder of the executable matters: the lookup goes from it to media-tools, and
  // "ffplay" leads to our own tool.
  EXPECT_EQ(orvo::test::waitFor(resolveOrvoMediaTool(QStringLiteral("ffplay"), context().executable)),
            QString::fromUtf8(kOrvoBinDir) + QStringLiteral("/media-tools/tamberlo-media.exe"));
}

TEST_F(RealTool, ProbesAndPlaysToTheEnd) {
  ZulAudioPlayer player({{}, {}, context()});
  // Attached before the file is set, so that no early event is missed.
  PlayerEvents events(player);
  EXPECT_EQ(orvo::test::waitFor(player.setFilePath(wav(1.0))), 1000);
  orvo::test::waitFor(player.play());
  orvo::test::waitFor(player.ready());
  ASSERT_TRUE(waitUntil([&] { return events.saw("completed"); }, 10000));
  EXPECT_EQ(events.states, (std::vector<QString>{"ready", "completed"}));
  EXPECT_EQ(events.lastPosition(), 1000);
  EXPECT_FALSE(player.playing());
}

TEST_F(RealTool, PauseThenPlayGoesOnFromTheKeptPosition) {
  // Shared with the launch wrapper, which notes the arguments and then passes them to the default
  // launch.
  auto runs = std::make_shared<std::vector<QStringList>>();
  ZulAudioPlayer::Options options{{}, {}, context()};
  options.launch = [runs, launch = ZulAudioPlayer::defaultLaunch(context())](QStringList arguments) {
    runs->push_back(arguments);
    return launch(arguments);
  };
  ZulAudioPlayer player(std::move(options));
  PlayerEvents events(player);
  EXPECT_EQ(orvo::test::waitFor(player.setFilePath(wav(4.0))), 4000);
  orvo::test::waitFor(player.play());
  ASSERT_TRUE(waitUntil([&] { return events.lastPosition() >= 1000; }, 10000));
  orvo::test::waitFor(player.pause());
  // Drops the positions from before the pause, so that front() below is the first one of the
  // resumed run.
  events.positions.clear();
  orvo::test::waitFor(player.play());
  orvo::test::waitFor(player.ready());
  // Playing on starts a second tool instead of waking the first; argument 8 of its run is the kept
  // position in seconds.
  ASSERT_EQ(runs->size(), 2u);
  const double kept = runs->at(1).at(8).toDouble();
  EXPECT_GE(kept, 1.0);
  EXPECT_LT(kept, 3.0);
  ASSERT_TRUE(waitUntil([&] { return events.saw("completed"); }, 10000));
  ASSERT_FALSE(events.positions.empty());
  // With 1.25 kept, for example, the first new position must lie between 1250 and 2250.
  EXPECT_GE(events.positions.front(), static_cast<qint64>(kept * 1000));
  EXPECT_LE(events.positions.front(), static_cast<qint64>(kept * 1000) + 1000);
  EXPECT_EQ(events.lastPosition(), 4000);
}

}  // namespace
