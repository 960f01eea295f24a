// The seven-game page as the shell shows it: a window with the app's appearance scope and a
// navigator, an injected clock, lifecycle, word list and random seed, and a progress store in a
// folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <memory>

#include "app/common/orvo_clock.h"
#include "app/games/pages/seven_game_controls.h"
#include "app/games/pages/seven_game_page.h"
#include "app/games/pages/zider_board.h"
#include "app/chrome/orvo_appearance.h"
#include "app/toolkit/orvo_platform_settings.h"

class OrvoButton;
class OrvoNavigator;

namespace orvo::test {

class GamesPageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens the page of `kind` on the navigator.
  SevenGamePage* open(GameKind kind);
  // Runs the event loop until rebuilds and worker answers have landed.
  void settle(int ms = 0);
  // The route pushed or popped a moment ago has arrived or gone, and the page has rebuilt.
  void arrive();
  // Moves the injected clock on and lets the page rebuild.
  void advance(int ms);
  OrvoButton* button(const QString& name) const;
  // Clicks the widget at its centre through the window, as a finger or mouse would.
  void click(QWidget* target);
  void clickButton(const QString& name);
  QStringList shownTexts() const;
  QPoint inWindow(QWidget* widget, QPointF local) const;
  // A mouse drag through the window over `widget` from `from` by `by`, in `moves` moves of `ms` each.
  void drag(QWidget* widget, QPointF from, QPointF by, int moves, int ms);
  // Sends a key to the window as the keyboard would; true when the game let it travel on to the page.
  bool sendKey(QEvent::Type type, int code, bool repeat = false);
  // Resizes the window and what fills it, and lets the page rebuild.
  void resizeWindow(QSize size);
  void writeProgress(const QByteArray& bytes);
  QByteArray progressFile() const;

  // Set before SetUp: the window's size and whether the page sits in a branded presentation.
  QSize windowSize{700, 1400};
  bool branded = false;

  QTemporaryDir dir;
  std::unique_ptr<GameProgressStore> store;
  OrvoFakeClock clock;
  OrvoPlatformSettings platform;
  SevenGamePageServices services;
  OrvoAppearanceController appearance;
  std::unique_ptr<QWidget> window;
  OrvoNavigator* navigator = nullptr;
  QWidget* scope = nullptr;
  QPointer<SevenGamePage> page;
};

}  // namespace orvo::test
