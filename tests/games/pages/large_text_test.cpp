// The games at the largest text size: a game's name too long for the bar ends with an ellipsis,
// and Doruzur's header, gauges and status line show their texts whole, on a phone and on a wide
// screen.
#include <gtest/gtest.h>

#include <QtGui/QFontMetrics>
#include <functional>
#include <optional>

#include "app/common/orvo_preferences.h"
#include "app/games/pages/doruzur_game.h"
#include "app/games/pages/seven_game_page.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text.h"
#include "tests/games/pages/games_page_support.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_text_bounds.h"

namespace orvo::test {
namespace {

// The texts of `page` holding `probe` that are cut (see textsOutside), or lower than one line of
// their face.
QStringList cutTexts(QWidget* page, const QString& probe, int width) {
  QStringList cut = textsOutside(page, probe, width);
  for (QWidget* holder : textsHolding(page, probe)) {
    const auto* text = qobject_cast<const OrvoText*>(holder);
    if (!text || text->wordWrap()) continue;
    const QFontMetrics metrics = text->fontMetrics();
    if (text->contentsRect().height() + 2 < metrics.ascent() + metrics.descent()) {
      cut << text->objectName() + QStringLiteral(": %1 high for a line of %2").arg(text->height()).arg(metrics.ascent() + metrics.descent());
    }
  }
  return cut;
}

// The games' pages, with Doruzur made over the fixture's clock, platform and a preferences file.
class GamesAtLargeText : public GamesPageTest {
 protected:
  DoruzurGame* doruzur() {
    if (!preferences) {
      preferences.emplace(dir.filePath(QStringLiteral("preferences.json")));
      preferences->load();
    }
    DoruzurGameServices game;
    game.clock = &clock;
    game.platform = &platform;
    game.preferences = &*preferences;
    return new DoruzurGame(game);
  }
  std::optional<OrvoPreferences> preferences;
};

TEST_F(GamesAtLargeText, AtTheLargestTextSizeTheGamesShowTheirTextsWhole) {
  const auto makeDoruzur = [this]() -> QWidget* { return doruzur(); };
  struct Case {
    const char* page;
    QSize size;
    std::function<QWidget*()> make;
    QStringList texts;
  };
  const Case cases[] = {
      {"Words and Weapons on a phone", {420, 900}, [&] { return new SevenGamePage(GameKind::weapons, services); },
       {QStringLiteral("Words and W")}},
      {"Doruzur on a phone", {420, 900}, makeDoruzur,
       {QStringLiteral("DORUZUR"), QStringLiteral("LEVEL 1/100"), QStringLiteral("SAFE 0%")}},
      {"Doruzur on a wide screen", {1280, 720}, makeDoruzur,
       {QStringLiteral("WATER"), QStringLiteral("BILLIONS"), QStringLiteral("0%"), QStringLiteral("MOUSE AIM • SPACE SPIT")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    PhoneRig phone(1.5, c.size);
    QWidget* page = c.make();
    ASSERT_TRUE(phone.show(page));
    for (const QString& text : c.texts) {
      QStringList cut;
      waitUntil([&] { return (cut = cutTexts(page, text, phone.window.width())).isEmpty(); }, 2000);
      EXPECT_EQ(cut, QStringList()) << text.toStdString();
    }
  }
}

// Doruzur's chips are sized for the most they will say: a level's safety and number grow as it is
// played, without the header being laid out again, and the larger numbers still show whole.
TEST_F(GamesAtLargeText, AtTheLargestTextSizeDoruzursChipsHoldTheirLargestNumbers) {
  PhoneRig phone(1.5, {420, 730});
  DoruzurGame* page = doruzur();
  ASSERT_TRUE(phone.show(page));
  ASSERT_TRUE(waitUntil([&] { return !textsHolding(page, QStringLiteral("SAFE 0%")).isEmpty(); }));
  // As a frame of play sets them.
  page->findChild<OrvoText*>("doruzur-safe")->setText(QStringLiteral("SAFE 100%"));
  page->findChild<OrvoText*>("doruzur-level")->setText(QStringLiteral("LEVEL 100/100"));
  for (const QString& text : {QStringLiteral("SAFE 100%"), QStringLiteral("LEVEL 100/100")}) {
    EXPECT_EQ(cutTexts(page, text, phone.window.width()), QStringList()) << text.toStdString();
  }
}

// Doruzur's story on a phone's window at the largest text size: its heading keeps its words whole,
// its paragraphs their lines, and the way back to the fire is within reach (the story scrolls).
TEST_F(GamesAtLargeText, AtTheLargestTextSizeDoruzursStoryShowsWholeOnAPhone) {
  PhoneRig phone(1.5, {420, 730});
  DoruzurGame* page = doruzur();
  ASSERT_TRUE(phone.show(page));
  page->findChild<OrvoButton*>("doruzur-info")->click();
  for (const QString& text : {QStringLiteral("INTRODUCING DORUZUR"), QStringLiteral("Doruzur is the orb"),
                              QStringLiteral("A fire is raging"), QStringLiteral("MOVE THE MOUSE")}) {
    QStringList cut;
    waitUntil([&] { return (cut = cutTexts(page, text, phone.window.width())).isEmpty(); }, 2000);
    EXPECT_EQ(cut, QStringList()) << text.toStdString();
  }
  EXPECT_EQ(buttonsCutOff(&phone.window), QStringList());
}

// At the largest text size on a phone a game's information dialog shows its help whole, without
// scrolling, where the window has the room for it.
TEST_F(GamesPageTest, AtTheLargestTextSizeTheInformationDialogShowsTheWholeHelp) {
  for (const GameKind kind : {GameKind::memory, GameKind::alphabet, GameKind::weapons, GameKind::chess}) {
    SCOPED_TRACE(SevenGamePage::title(kind).toStdString());
    PhoneRig phone(1.5, {420, 730});
    auto* game = new SevenGamePage(kind, services);
    ASSERT_TRUE(phone.show(game));
    OrvoButton* info = nullptr;
    for (OrvoButton* b : game->findChildren<OrvoButton*>(QStringLiteral("games-information"))) {
      if (b->isVisible()) info = b;
    }
    ASSERT_NE(info, nullptr);
    info->click();
    OrvoText* help = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      for (OrvoText* text : phone.window.findChildren<OrvoText*>()) {
        if (text != nullptr && text->isVisible() && text->text() == SevenGamePage::help(kind) &&
            qobject_cast<OrvoScrollView*>(text->parentWidget() ? text->parentWidget()->parentWidget() : nullptr))
          help = text;
      }
      return help != nullptr;
    }));
    auto* scroller = qobject_cast<OrvoScrollView*>(help->parentWidget()->parentWidget());
    waitUntil([&] { return scroller->viewport()->height() >= help->heightForWidth(help->width()); }, 2000);
    EXPECT_GE(scroller->viewport()->height(), help->heightForWidth(help->width()));
    EXPECT_EQ(scroller->verticalScrollBar()->maximum(), 0);
  }
}

}  // namespace
}  // namespace orvo::test
