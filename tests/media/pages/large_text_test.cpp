// The media pages at the largest text size on a phone: a wrapped note is as tall as its lines, a
// button as wide as its words, and a bar's title longer than its room ends with an ellipsis
// instead of being cut.
#include <gtest/gtest.h>

#include <functional>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/media/orvo_native_apps_bridge.h"
#include "app/media/orvo_radio_controller.h"
#include "app/media/pages/orvo_native_media_player_screen.h"
#include "app/media/pages/orvo_radio_screen.h"
#include "app/toolkit/orvo_text.h"
#include "tests/support/orvo_media_tool_kit.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_wait.h"

namespace {

using Playback = std::shared_ptr<OrvoRadioPlayback>;

const QString kPlayerTitle = QStringLiteral("ORVO Media Player");

// The file player without a host.
struct Player {
  OrvoNativeMediaPlayerScreen* make() {
    OrvoNativeMediaPlayerInputs in;
    in.bridge = &nobody;
    in.states = &nobody;
    in.clock = &clock;
    in.lifecycle = &lifecycle;
    in.title = kPlayerTitle;
    return new OrvoNativeMediaPlayerScreen(std::move(in));
  }
  OrvoFakeClock clock;
  OrvoMethodChannelNativeAppsBridge nobody{nullptr};
  OrvoPlatformSettings lifecycle;
};

TEST(MediaLargeText, APhonesPagesShowTheirTextsWholeAtTheLargestSize) {
  // A radio whose playback fails to start, so it reconnects and shows its note.
  OrvoFakeClock clock;
  std::vector<std::shared_ptr<orvo::test::StubRadioPlayback>> made;
  OrvoRadioController radio(
      [&]() -> QCoro::Task<OrvoRadioStation> {
        OrvoRadioStation station;
        station.audioUrl = QUrl(QStringLiteral("https://audio.orvo.test/7.mp3"));
        station.sequence = QStringLiteral("7");
        station.startedAtMicros = clock.nowMicros() - 30'000'000;
        station.durationMs = 240000;
        co_return station;
      },
      [&](OrvoRadioStation, qint64) -> QCoro::Task<Playback> {
        auto playback = std::make_shared<orvo::test::StubRadioPlayback>();
        made.push_back(playback);
        co_return playback;
      },
      clock);
  Player player;

  struct Case {
    const char* page;
    std::function<QWidget*()> make;
    std::function<bool()> ready;  // the state that shows the texts
    QStringList texts;
  };
  const Case cases[] = {
      {"the radio, reconnecting", [&] { return new OrvoRadioScreen(&radio); },
       [&, failed = false]() mutable {
         if (made.empty()) return false;
         if (!std::exchange(failed, true)) {
           made[0]->readyGate.fail(std::make_exception_ptr(OrvoStateError(QStringLiteral("Audio did not start."))));
         }
         return radio.status() == QStringLiteral("Reconnecting…");
       },
       {QStringLiteral("The station is reconnecting automatically.")}},
      {"the media player", [&] { return player.make(); }, [] { return true; },
       {QStringLiteral("ORVO Media"), QStringLiteral("Play"), QStringLiteral("Stop"), QStringLiteral("Forward 15s")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    orvo::test::PhoneRig phone(1.5);
    QWidget* page = c.make();
    ASSERT_TRUE(phone.show(page));
    ASSERT_TRUE(orvo::test::waitUntil(c.ready));
    for (const QString& text : c.texts) {
      // The page may lay itself out once more for the text size: what counts is where it comes to rest.
      QStringList cut;
      orvo::test::waitUntil([&] { return (cut = orvo::test::textsOutside(page, text, phone.window.width())).isEmpty(); }, 2000);
      EXPECT_EQ(cut, QStringList()) << text.toStdString();
    }
  }
}

TEST(MediaLargeText, ABarsTitleLongerThanItsRoomEndsWithAnEllipsisAndIsSpokenWhole) {
  Player player;
  for (const double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    orvo::test::PhoneRig phone(scale);
    QWidget* page = player.make();
    ASSERT_TRUE(phone.show(page));
    auto* shown = page->findChild<OrvoText*>(QStringLiteral("media-title"));
    ASSERT_TRUE(shown);
    ASSERT_TRUE(orvo::test::waitUntil([&] { return shown->width() > 0; }));
    EXPECT_GE(shown->width(), shown->minimumSizeHint().width()) << shown->text().toStdString();
    if (scale == 1.0) {
      EXPECT_EQ(shown->text(), kPlayerTitle);  // room enough: whole
    } else {
      ASSERT_TRUE(shown->text().endsWith(QChar(0x2026))) << shown->text().toStdString();
      EXPECT_TRUE(kPlayerTitle.startsWith(shown->text().chopped(1))) << shown->text().toStdString();
    }
    EXPECT_EQ(shown->accessibleName(), kPlayerTitle);
  }
}

}  // namespace
