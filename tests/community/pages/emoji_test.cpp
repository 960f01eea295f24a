/*
 * Checks emoji animations from their text form to their drawing. The wire functions turn frames
 * into prefixed text and back, and a clock shared per interval moves the views that listen to it.
 * The view tests put a fake clock behind the shared ones, so frames change when a test advances
 * time. Lifecycle, disabled animations, visibility and muting each decide whether a view listens
 * or a timer runs. That clock source and the platform settings are global, so the fixture puts
 * them back after each test.
 */
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <memory>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/community/pages/orvo_animated_emoji.h"
#include "app/community/pages/orvo_emoji_wire.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_ticker.h"
#include "tests/support/orvo_qt_printers.h"

namespace {

TEST(EmojiWireTest, EncodesTwoToFiveFramesAsTheyAre) {
  EXPECT_EQ(OrvoEmojiWire::encode({"😊", "😉", "😊"}), "EMOJI:😊|😉|😊");
  // Spaces around a frame are kept here, although decoding trims them.
  EXPECT_EQ(OrvoEmojiWire::encode({" 😊", "😉 "}), "EMOJI: 😊|😉 ");
  // In order: too few frames, too many, a blank one, one holding the separator that would split it
  // in two, and none.
  const QList<QStringList> refused = {
      {"😊"}, {"😀", "😃", "😄", "😁", "😆", "😅"}, {"😊", " "}, {"😊", "a|b"}, {}};
  for (const QStringList& frames : refused) {
    try {
      OrvoEmojiWire::encode(frames);
      // Reached just when encode() accepts a bad list; without it a missing exception would pass
      // unnoticed.
      ADD_FAILURE() << frames.join(',').toStdString();
    } catch (const OrvoFormatError& error) {
      EXPECT_EQ(error.message(), "Choose two to five emoji frames.");
    }
  }
}

// Decoding is looser than encoding about the frames and strict about the prefix. One frame or
// seven are accepted, and blank pieces are dropped: " 😀 || 😃" splits into three parts and yields
// two. When nothing is left the result is nullopt, not an empty list.
TEST(EmojiWireTest, DecodesOnlyTheExactPrefix) {
  struct Case {
    QString text;
    std::optional<QStringList> frames;
  };
  const QList<Case> cases = {
      {"EMOJI:😊|😉|😊", QStringList{"😊", "😉", "😊"}},
      {" EMOJI:😊|😉", std::nullopt},
      {"emoji:😊|😉", std::nullopt},
      {"EMOJI:😀", QStringList{"😀"}},
      {"EMOJI: 😀 || 😃", QStringList{"😀", "😃"}},
      {"EMOJI:", std::nullopt},
      {"EMOJI: | |", std::nullopt},
      {"EMOJI:1|2|3|4|5|6|7", QStringList{"1", "2", "3", "4", "5", "6", "7"}},
      {"Hello", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(OrvoEmojiWire::decode(c.text), c.frames) << c.text.toStdString();
  EXPECT_EQ(OrvoEmojiWire::preview("EMOJI:🙏|✨|🙏"), "🙏 Animated emoji");
  EXPECT_EQ(OrvoEmojiWire::preview("EMOJI:x"), "x Animated emoji");
  EXPECT_EQ(OrvoEmojiWire::preview("Peace be with you"), "Peace be with you");
}

TEST(EmojiWireTest, PresetsAndFacesHoldTheJoinedSequences) {
  const auto& presets = orvoEmojiPresets();
  ASSERT_EQ(presets.size(), 37);
  EXPECT_EQ(presets.first().id, "happy_bounce");
  EXPECT_EQ(presets[3].frames, (QStringList{"😊", "😉", "😊"}));
  EXPECT_EQ(presets[19].frames[1], QString::fromUtf8("\xF0\x9F\x98\xAE\xE2\x80\x8D\xF0\x9F\x92\xA8"));
  // The joiner U+200D ties several code points into one glyph, so such a sequence has to stay
  // together as a single frame.
  EXPECT_EQ(presets[25].frames[1], QString::fromUcs4(U"\u2764\uFE0F\u200D\U0001F525"));
  for (const OrvoEmojiAnimation& preset : presets) {
    // Both sizes lie within the two to five frames that encode() accepts, so the round trip below
    // cannot throw on the count.
    EXPECT_TRUE(preset.frames.size() == 3 || preset.frames.size() == 5) << preset.id.toStdString();
    // Every preset travels as valid wire text.
    EXPECT_EQ(OrvoEmojiWire::decode(OrvoEmojiWire::encode(preset.frames)), preset.frames);
  }
  const auto& faces = orvoEmojiFaces();
  ASSERT_EQ(faces.size(), 87);
  EXPECT_EQ(faces[32], QString::fromUcs4(U"\U0001F642\u200D\u2195\uFE0F"));
  EXPECT_EQ(faces[85], QString::fromUcs4(U"\U0001F635\u200D\U0001F4AB"));
}

// Clocks are looked up by interval and shared, so the tests use different intervals (1001, 350,
// 351, 352) to keep their listeners and counts apart.
class EmojiClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EmojiClock::useClock(clock);
    OrvoPlatformSettings::instance().setLifecycleState(OrvoLifecycleState::resumed);
    OrvoPlatformSettings::instance().setDisableAnimations(false);
  }
  // The window is destroyed before the clock is swapped, so its views have stopped listening by
  // then. The system clock must come back because the fake one dies with the fixture.
  void TearDown() override {
    window.reset();
    EmojiClock::useClock(OrvoClock::system());
    OrvoPlatformSettings::instance().setLifecycleState(OrvoLifecycleState::resumed);
    OrvoPlatformSettings::instance().setDisableAnimations(false);
  }
  // Creates the window on first use, so a test that needs window.get() has to call this once
  // beforehand.
  OrvoAnimatedEmoji* show(const QStringList& frames, int interval, QWidget* parent = nullptr) {
    if (!window) {
      window = std::make_unique<QWidget>();
      window->resize(400, 300);
      window->show();
    }
    auto* emoji = new OrvoAnimatedEmoji({frames, 58, interval, 120, "Animated emoji", false}, parent ? parent : window.get());
    emoji->show();
    return emoji;
  }
  void tick(int ms) { clock.advanceMillis(ms); }

  OrvoFakeClock clock;
  std::unique_ptr<QWidget> window;
};

// Registrations are counted per call, not per object: two adds for one listener give two callbacks
// and need two removals. One period therefore brings 2 + 1 = 3 ticks.
TEST_F(EmojiClockTest, ListenersCountRegistrationsAndTheTimerRunsOnlyWhileSomeoneListens) {
  EmojiClock& shared = EmojiClock::forInterval(1001);
  EXPECT_EQ(&shared, &EmojiClock::forInterval(1001));
  QObject a, b;
  int ticks = 0;
  shared.removeListener(&a);  // never registered: nothing at all
  EXPECT_EQ(shared.listenerCount(), 0);
  shared.addListener(&a, [&] { ++ticks; });
  shared.addListener(&a, [&] { ++ticks; });
  shared.addListener(&b, [&] { ++ticks; });
  EXPECT_EQ(shared.registrations(&a), 2);
  EXPECT_TRUE(shared.isRunning());
  tick(1001);
  EXPECT_EQ(ticks, 3);
  const qint64 before = shared.count();

  // In the background no timer runs; back in the foreground the count goes on from there.
  OrvoPlatformSettings::instance().setLifecycleState(OrvoLifecycleState::paused);
  EXPECT_FALSE(shared.isRunning());
  // Almost five periods pass while paused and none is made up later, so the next full period adds
  // exactly one.
  tick(5000);
  EXPECT_EQ(shared.count(), before);
  OrvoPlatformSettings::instance().setLifecycleState(OrvoLifecycleState::resumed);
  tick(1001);
  EXPECT_EQ(shared.count(), before + 1);

  shared.removeListener(&a);
  shared.removeListener(&b);
  EXPECT_TRUE(shared.isRunning());
  EXPECT_EQ(shared.registrations(&a), 1);
  shared.removeListener(&a);
  EXPECT_EQ(shared.listenerCount(), 0);
  EXPECT_FALSE(shared.isRunning());
}

// Each view remembers the shared count at which it started. The second joins one period late, so
// after the next tick the two stand at frames 2 and 1, yet they change at the same moment.
TEST_F(EmojiClockTest, ViewsOfOneIntervalStartAtTheirOwnFirstFrameAndSwitchTogether) {
  auto* first = show({"A", "B", "C"}, 350);
  EXPECT_TRUE(first->isAnimating());
  tick(350);
  EXPECT_EQ(first->frameIndex(), 1);
  auto* second = show({"A", "B", "C"}, 350);
  EXPECT_EQ(second->frameIndex(), 0);
  EXPECT_EQ(&first->clock(), &second->clock());
  tick(350);
  EXPECT_EQ(first->frameIndex(), 2);
  EXPECT_EQ(second->frameIndex(), 1);
  // Equal settings keep the place; new frames start over.
  first->setSettings({{"A", "B", "C"}, 58, 350, 120, "Animated emoji", false});
  EXPECT_EQ(first->frameIndex(), 2);
  first->setSettings({{"A", "B"}, 58, 350, 120, "Animated emoji", false});
  EXPECT_EQ(first->frameIndex(), 0);
}

TEST_F(EmojiClockTest, StillViewsDoNotListen) {
  auto* none = show({}, 351);
  // An empty frame list still has something to draw: a fallback face stands in.
  EXPECT_EQ(none->currentFrame(), "😀");
  auto* single = show({"😀"}, 351);
  EXPECT_FALSE(none->isAnimating());
  EXPECT_FALSE(single->isAnimating());
  EXPECT_EQ(EmojiClock::forInterval(351).listenerCount(), 0);

  auto* moving = show({"A", "B"}, 351);
  EXPECT_TRUE(moving->isAnimating());
  OrvoPlatformSettings::instance().setDisableAnimations(true);
  // Disabling animations also drops the registration and returns to the first frame, so the view
  // does not freeze halfway.
  EXPECT_FALSE(moving->isAnimating());
  EXPECT_EQ(moving->frameIndex(), 0);
  EXPECT_FALSE(EmojiClock::forInterval(351).isRunning());
  OrvoPlatformSettings::instance().setDisableAnimations(false);
  EXPECT_TRUE(moving->isAnimating());
}

TEST_F(EmojiClockTest, TheSharedTimerStopsOnAHiddenOrMutedTab) {
  // This still view creates the window used as the tab's parent. It does not listen, so the clock
  // depends on the animated view alone.
  show({"x"}, 352);
  auto* tab = new QWidget(window.get());
  tab->resize(200, 200);
  tab->show();
  auto* emoji = show({"A", "B"}, 352, tab);
  EmojiClock& clock352 = EmojiClock::forInterval(352);
  EXPECT_TRUE(clock352.isRunning());
  tab->hide();
  EXPECT_FALSE(emoji->isAnimating());
  EXPECT_FALSE(clock352.isRunning());
  tab->show();
  EXPECT_TRUE(clock352.isRunning());
  // A retained tab that stays visible but is muted by its owner.
  orvoSetAnimationsEnabled(tab, false);
  EXPECT_FALSE(clock352.isRunning());
  orvoSetAnimationsEnabled(tab, true);
  EXPECT_TRUE(clock352.isRunning());
  // Destroying the tab destroys the view inside it, which must give up its registration or the
  // clock would call into a dead object.
  delete tab;
  EXPECT_FALSE(clock352.isRunning());
}

TEST(EmojiGlyphTest, AGlyphDrawsInColour) {
  QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    // The inner scope ends the painter before the pixels are read.
    QPainter painter(&image);
    orvoDrawEmojiGlyph(painter, QRectF(0, 0, 120, 120), QStringLiteral("❤️"), 80);
  }
  // A red heart: some pixel far from grey, with red well above green and blue.
  int coloured = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // The white background fails on green and a black glyph fails on red, so a heart drawn
      // without colour counts nothing.
      if (c.red() > 150 && c.green() < 100 && c.blue() < 120) ++coloured;
    }
  }
  EXPECT_GT(coloured, 200);
}

}  // namespace
