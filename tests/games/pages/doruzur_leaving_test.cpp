// Doruzur at the window: the back arrow and Escape lead off the screen in every state and from
// wherever it is hosted, Return presses the overlay's button, a win while signed out waits under
// its key for an account without keeping the player from playing on, and the aiming pad's label
// is not covered by its handle.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <numbers>

#include "app/chrome/orvo_ring_press.h"
#include "app/common/orvo_preferences.h"
#include "app/games/doruzur_progress.h"
#include "app/games/pages/doruzur_game.h"
#include "app/games/pages/doruzur_painters.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_scope.h"
#include "app/toolkit/orvo_text.h"
#include "tests/games/doruzur_engine_probe.h"
#include "tests/games/pages/doruzur_game_probe.h"
#include "tests/games/pages/games_page_support.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {
namespace {

namespace keys = doruzur_keys;
using EngineProbe = DoruzurEngineProbe;

// Where the screen lives: above another page of a plain stack, as the only page of a stack of its
// own that an outer stack holds (nothing in its own stack to pop), or as the first page of a
// retained tab that another tab opened.
enum class Host { abovePage, ownStackRoot, tabRoot };
enum class Way { backArrow, escape };
// What the game is doing when the player leaves. Its ticker runs only in playing; in the other
// states an overlay is up, and the way out has to work over it.
enum class Hold { playing, paused, story, signedOutResult, lostResult, pendingReward };

const char* nameOf(Host host) {
  switch (host) {
    case Host::abovePage: return "above a page";
    case Host::ownStackRoot: return "only page of its own stack";
    case Host::tabRoot: return "first page of a tab";
  }
  return "";
}
const char* nameOf(Way way) { return way == Way::backArrow ? "back arrow" : "Escape"; }
const char* nameOf(Hold hold) {
  switch (hold) {
    case Hold::playing: return "playing";
    case Hold::paused: return "paused";
    case Hold::story: return "story";
    case Hold::signedOutResult: return "signed-out result";
    case Hold::lostResult: return "lost result";
    case Hold::pendingReward: return "pending reward";
  }
  return "";
}

// Plays whole visits through a window: open() builds a new game in the chosen host, win() and
// lose() bring a level to its end, and left() tells whether the player got out. The preferences
// belong to the fixture and outlive each game, so what one visit stores is there for the next.
class DoruzurLeavingTest : public GamesPageTest {
 protected:
  void SetUp() override {
    windowSize = QSize(700, 900);
    GamesPageTest::SetUp();
    preferences = std::make_unique<OrvoPreferences>(dir.filePath(QStringLiteral("preferences.json")));
    preferences->load();
  }

  // Puts a retained-tab host where the plain stack was, with one tab showing the opener.
  void hostInTabs() {
    OrvoRingPressTabHost::Inputs inputs;
    inputs.homeBuilder = [] { return new QWidget; };
    inputs.clock = &clock;
    tabs = new OrvoRingPressTabHost(std::move(inputs));
    static_cast<OrvoScopeWidget*>(scope)->setChild(tabs);  // the plain stack goes
    // The stack this pointer named has just been replaced, so from here on only the tab host can
    // take a game; nothing brings the plain stack back within the same test.
    navigator = nullptr;
    opener = new QWidget;
    tabs->openDesktopRoute(new OrvoRoute(opener, QStringLiteral("opener")));
    ASSERT_TRUE(waitUntilSettled([&] {
      settle();
      return opener && opener->isVisible() && routesSettled(window.get());
    }));
    // left() compares against this index to tell that the player is back on the tab the game was
    // opened from.
    openerTab = tabs->activeIndex();
  }

  void open(Host host) {
    if (host == Host::tabRoot && !tabs) hostInTabs();
    DoruzurGameServices services;
    services.clock = &clock;
    services.platform = &platform;
    services.preferences = preferences.get();
    DoruzurGameInputs inputs;
    inputs.claimReward = [this](std::optional<QString> uid, QString, QString, int) -> QCoro::Task<DoruzurRewardDisposition> {
      // Counted before the account is looked at, so a claim turned down for want of an account
      // counts as well.
      ++claims;
      co_return uid ? DoruzurRewardDisposition::awarded : DoruzurRewardDisposition::signedOut;
    };
    // Reads the fixture's field at each call, so a test signs in or out just by assigning
    // signedIn.
    inputs.currentUserId = [this] { return signedIn; };
    game = new DoruzurGame(services, inputs);
    OrvoNavigator* stack = host == Host::tabRoot ? OrvoNavigator::maybeOf(opener) : navigator;
    // The inner stack holds the game alone, so popping there leads nowhere; the way out has to
    // take the "frame" route off the outer stack.
    if (host == Host::ownStackRoot) {
      stack = new OrvoNavigator;
      navigator->push(new OrvoRoute(stack, QStringLiteral("frame")));
    }
    stack->push(new OrvoRoute(game, QStringLiteral("doruzur")));  // a tab's stack opens a new tab
    // Focus is part of the condition because key() relies on it: an Escape or Return sent before
    // the game has the focus would go to another widget.
    const bool arrived = waitUntilSettled([&] {
      settle();
      return game && game->isVisible() && game->hasFocus() && routesSettled(window.get());
    });
    ASSERT_TRUE(arrived) << "shown " << (game && game->isVisible()) << " focus " << (game && game->hasFocus())
                         << " focused " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none")
                         << " settled " << routesSettled(window.get());
    settle();
  }

  // In a tab the game lives on after the player leaves, so only the opener's return is checked. In
  // the other hosts the outer stack must be down to its root page and the game deleted, which
  // clears the QPointer.
  bool left(Host host) {
    return waitUntilSettled([&] {
      settle();
      if (host == Host::tabRoot) return tabs->activeIndex() == openerTab && opener->isVisible();
      return navigator->routes().size() == 1 && navigator->currentRoute()->name() == "/" && !game;
    });
  }

  void win() {
    EngineProbe::setTravel(DoruzurGameProbe::engine(*game), 2 * std::numbers::pi);
    // Two frames are needed: the first after a start only notes its time, and the second runs the
    // engine ticks in which the level ends.
    advance(17);
    advance(17);
    ASSERT_EQ(game->state()->outcome, DoruzurOutcome::won);
  }
  void lose() {
    EngineProbe::finishOnTick(DoruzurGameProbe::engine(*game), 1, DoruzurOutcome::lost);
    advance(17);
    advance(17);
    ASSERT_EQ(game->state()->outcome, DoruzurOutcome::lost);
  }
  // No win of an earlier round left waiting.
  void forgetPending() {
    // The results of remove() are dropped, so the wait below is what makes sure the store is empty
    // before another game reads it.
    for (const QString& key : preferences->keys()) (void)preferences->remove(key);
    ASSERT_TRUE(waitUntil([&] {
      settle();
      return preferences->keys().isEmpty();
    }));
  }
  void settleReward() {
    ASSERT_TRUE(waitUntil([&] {
      // The claim is a coroutine, so the level can be won while its reward is still being settled.
      // Both the busy flag and the banking text must be gone before a test reads the status or the
      // result button.
      settle();
      return !game->rewardBusy() && game->rewardStatus() != doruzur_texts::kBanking;
    }));
    settle();
  }
  void key(int code) {
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent event(type, code, Qt::NoModifier);
      // Sent to the native window rather than to the game, so Qt passes the key to whichever
      // widget holds the focus, as it would for a real key press.
      QCoreApplication::sendEvent(window->windowHandle(), &event);
    }
    settle();
  }
  // Searches below the game only, so open() comes first; a name that is not found gives null.
  OrvoButton* control(const char* name) const { return game->findChild<OrvoButton*>(QString::fromLatin1(name)); }
  QString resultAction() const { return control("doruzur-result-action")->text(); }

  std::unique_ptr<OrvoPreferences> preferences;
  // Empty means signed out. It also decides under which preference key a pending win is looked
  // for.
  std::optional<QString> signedIn = QStringLiteral("alice");
  // Runs on across visits, so a test that checks it sets it back to zero first.
  int claims = 0;
  // Clears itself when a popped route deletes the game, which is how left() and the waits for
  // !game notice that it is gone.
  QPointer<DoruzurGame> game;
  OrvoRingPressTabHost* tabs = nullptr;
  QPointer<QWidget> opener;
  int openerTab = -1;
};

TEST_F(DoruzurLeavingTest, BackArrowAndEscapeLeaveFromEveryStateAndHost) {
  // tabRoot has to come last: hostInTabs() discards the plain stack that the other two hosts push
  // onto.
  for (Host host : {Host::abovePage, Host::ownStackRoot, Host::tabRoot}) {
    for (Way way : {Way::backArrow, Way::escape}) {
      for (Hold hold : {Hold::playing, Hold::paused, Hold::story, Hold::signedOutResult, Hold::lostResult,
                        Hold::pendingReward}) {
        SCOPED_TRACE(testing::Message() << nameOf(host) << ", " << nameOf(way) << ", " << nameOf(hold));
        // A signed-out win from an earlier round would otherwise be taken over by alice at her
        // next visit, and the pending overlay would hold a game that is meant to be playing.
        forgetPending();
        // The paused round leaves the application inactive, and the next game must start in the
        // foreground.
        platform.setLifecycleState(OrvoLifecycleState::resumed);
        signedIn = hold == Hold::signedOutResult ? std::nullopt : std::optional<QString>(QStringLiteral("alice"));
        // Stored before open(), so that the new game finds the reward waiting and holds itself; no
        // level is won in this round.
        if (hold == Hold::pendingReward) {
          (void)preferences->setInt(_doruzurProgressKey(keys::kPendingRewardLevel, signedIn), 3);
        }
        open(host);
        switch (hold) {
          case Hold::playing: ASSERT_TRUE(game->tickerRunning()); break;
          case Hold::paused:
            platform.setLifecycleState(OrvoLifecycleState::inactive);
            settle();
            ASSERT_TRUE(game->pausedOverlay()->isVisible());
            break;
          case Hold::story:
            click(control("doruzur-info"));
            ASSERT_TRUE(game->infoOverlay()->isVisible());
            break;
          case Hold::signedOutResult:
            win();
            settleReward();
            ASSERT_TRUE(game->resultOverlay()->isVisible());
            ASSERT_EQ(resultAction(), "RETRY REWARD");
            break;
          case Hold::lostResult:
            lose();
            ASSERT_TRUE(game->resultOverlay()->isVisible());
            break;
          case Hold::pendingReward:
            ASSERT_TRUE(waitUntil([&] {
              settle();
              return game->pendingOverlay()->isVisible();
            }));
            break;
        }
        if (way == Way::backArrow) {
          click(control("doruzur-back"));  // reached through the window: nothing may cover it
        } else {
          key(Qt::Key_Escape);
        }
        EXPECT_TRUE(left(host));
        // Only the tab host still has a game here; in the others left() has already waited for its
        // deletion.
        if (game) {
          EXPECT_FALSE(game->tickerRunning()) << "left behind in a retained tab, it is frozen";
        }
      }
    }
  }
}

TEST_F(DoruzurLeavingTest, ALeftTabShownAgainPlaysOn) {
  open(Host::tabRoot);
  click(control("doruzur-back"));
  ASSERT_TRUE(left(Host::tabRoot));
  ASSERT_TRUE(game);
  EXPECT_FALSE(game->tickerRunning());
  // The back arrow left the game's tab in place, so going forward shows the same game again and
  // the pointer from open() still holds.
  tabs->desktopForward();
  ASSERT_TRUE(waitUntilSettled([&] {
    settle();
    return game->isVisible();
  }));
  EXPECT_TRUE(game->tickerRunning()) << "not left frozen with nothing to thaw it";
  // Leaves by the tab host instead of the game's own back arrow, so the ticker has to stop because
  // the tab is hidden.
  tabs->showHome();
  settle();
  EXPECT_FALSE(game->tickerRunning()) << "a tab out of sight does not play on unseen";
}

TEST_F(DoruzurLeavingTest, ReturnPressesTheButtonOfTheOverlayShown) {
  enum class Shown { story, settledWin, signedOutWin };
  struct Case {
    const char* name;
    Shown shown;
  };
  for (const Case& c : {Case{"the story closes", Shown::story}, Case{"a settled win goes on", Shown::settledWin},
                        Case{"a signed-out win retries its reward", Shown::signedOutWin}}) {
    SCOPED_TRACE(c.name);
    forgetPending();
    // The settled win before this case made a claim too; without the reset the signed-out case
    // would not count exactly 2.
    claims = 0;
    signedIn = c.shown == Shown::signedOutWin ? std::nullopt : std::optional<QString>(QStringLiteral("alice"));
    open(Host::abovePage);
    if (c.shown == Shown::story) {
      click(control("doruzur-info"));
      ASSERT_TRUE(game->infoOverlay()->isVisible());
    } else {
      win();
      settleReward();
      ASSERT_TRUE(game->resultOverlay()->isVisible());
    }
    key(Qt::Key_Return);
    switch (c.shown) {
      case Shown::story:
        EXPECT_FALSE(game->infoOverlay()->isVisible());
        EXPECT_TRUE(game->tickerRunning());
        break;
      case Shown::settledWin:
        EXPECT_EQ(game->level(), 2);
        EXPECT_FALSE(game->resultOverlay()->isVisible());
        break;
      case Shown::signedOutWin:
        // The retry starts another claim, which again finds no account, so the count and the
        // status are read only once it has finished.
        settleReward();
        EXPECT_EQ(claims, 2) << "the win's own claim, then the retry's";
        EXPECT_EQ(game->rewardStatus(), doruzur_texts::kSignIn);
        break;
    }
    // Each case must open above the root page alone, and the old game has to be deleted before
    // open() points the field at a new one.
    navigator->popUntil([](OrvoRoute* route) { return route->name() == "/"; });
    ASSERT_TRUE(waitUntilSettled([&] { return !game; }));
  }
}

TEST_F(DoruzurLeavingTest, ASignedOutWinWaitsForAnAccountWhileThePlayerPlaysOn) {
  signedIn.reset();
  open(Host::abovePage);
  win();
  settleReward();
  EXPECT_EQ(game->rewardStatus(), "SIGN IN TO CLAIM 10,000 RINGS • TAP RETRY");
  EXPECT_EQ(resultAction(), "RETRY REWARD");
  ASSERT_TRUE(game->resultPlayOn()->isVisible());
  EXPECT_EQ(game->resultPlayOn()->text(), "NEXT LEVEL");
  click(game->resultPlayOn());
  EXPECT_EQ(game->level(), 2);
  EXPECT_TRUE(game->tickerRunning());
  EXPECT_FALSE(game->resultOverlay()->isVisible());
  // With nobody signed in, the win is stored under the plain key, which names no account.
  EXPECT_EQ(preferences->getInt(keys::kPendingRewardLevel), 1) << "the win still waits for an account";

  // A later visit, still signed out, plays at once and leaves the stored win alone.
  click(control("doruzur-back"));
  ASSERT_TRUE(left(Host::abovePage));
  open(Host::abovePage);
  // One frame gives the new game the chance to show the pending overlay if it wrongly treated the
  // stored win as its own.
  advance(17);
  EXPECT_FALSE(game->pendingOverlay()->isVisible());
  EXPECT_TRUE(game->tickerRunning());
  EXPECT_FALSE(game->rewardStatus());
  EXPECT_EQ(preferences->getInt(keys::kPendingRewardLevel), 1);

  // The first account that opens the game takes it over, and is held until it is claimed.
  key(Qt::Key_Escape);
  ASSERT_TRUE(left(Host::abovePage));
  signedIn = QStringLiteral("alice");
  open(Host::abovePage);
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return game->pendingOverlay()->isVisible();
  }));
  EXPECT_EQ(game->pendingRewardLevel(), 1);
  EXPECT_FALSE(game->tickerRunning());
  // Taking over moves the win: the plain key is gone and alice's key holds level 1, so a second
  // account opening the game later would not find it.
  EXPECT_FALSE(preferences->contains(keys::kPendingRewardLevel));
  EXPECT_EQ(preferences->getInt(_doruzurProgressKey(keys::kPendingRewardLevel, signedIn)), 1);
}

// The pad's label never sits under the aim handle (the line from the centre and its knob), at the
// sizes the screen gives the pad and at every aim.
TEST_F(DoruzurLeavingTest, TheAimLabelStaysClearOfTheHandle) {
  const auto distanceToSegment = [](const QRectF& box, QPointF a, QPointF b) {
    // The least distance from the segment to the box, sampled finely along the segment.
    double least = 1e9;
    // Sampling can overstate the distance by half a step at most. On the 154 pad the handle is
    // 0.72 * 70 = 50.4 long, so a step is about 0.25 and the error stays below 0.13.
    for (int i = 0; i <= 200; ++i) {
      const QPointF p = a + (b - a) * (i / 200.0);
      // Zero while the point lies between the left and right edges, otherwise the gap to the
      // nearer one: for a box from 10 to 30, x = 4 gives 6 and x = 20 gives 0. A point inside the
      // box gets zero on both axes.
      const double dx = std::max({box.left() - p.x(), 0.0, p.x() - box.right()});
      const double dy = std::max({box.top() - p.y(), 0.0, p.y() - box.bottom()});
      least = std::min(least, std::hypot(dx, dy));
    }
    return least;
  };
  QList<QSizeF> pads;
  for (QSize window : {QSize(1280, 720), QSize(420, 900)}) {
    resizeWindow(window);
    open(Host::abovePage);
    // The size comes from the laid-out screen, once in a wide window and once in a tall narrow
    // one, so a change of layout is tested with the pads it really produces.
    pads << QSizeF(game->trackpadLayer()->size());
    navigator->popUntil([](OrvoRoute* route) { return route->name() == "/"; });
    ASSERT_TRUE(waitUntilSettled([&] { return !game; }));
  }
  pads << QSizeF(154, 154);
  for (const QSizeF& pad : pads) {
    const QPointF c(pad.width() / 2, pad.height() / 2);
    // The pad's radius and the knob's place at 0.72 of it are restated here, not asked of the
    // painter, so new geometry there needs the same numbers here. For 154 by 154, r is 77 - 7 =
    // 70, and at 0 degrees the knob is at (127.4, 77).
    const double r = std::min(pad.width(), pad.height()) / 2 - 7;
    for (int degrees = 0; degrees < 360; degrees += 5) {
      SCOPED_TRACE(testing::Message() << pad.width() << "x" << pad.height() << " at " << degrees << "°");
      const double aim = degrees * std::numbers::pi / 180;
      const QRectF label = DoruzurTrackpadPainter::labelRect(pad, aim);
      // An empty rectangle at the origin would lie far from the handle and pass both distance
      // checks without any label being shown.
      ASSERT_FALSE(label.isEmpty()) << "the screen's pads hold the label";
      const QPointF knob = c + 0.72 * r * QPointF(std::cos(aim), std::sin(aim));
      EXPECT_GT(distanceToSegment(label, c, knob), 2.5) << "the handle's line (5 wide) crosses the label";
      // With both ends the same, the segment shrinks to a point and the result is the distance
      // from the knob's centre.
      EXPECT_GT(distanceToSegment(label, knob, knob), 9) << "the knob (radius 9) covers the label";
      // A circle is convex, so once the four corners are within r the whole label is.
      for (QPointF corner : {label.topLeft(), label.topRight(), label.bottomLeft(), label.bottomRight()}) {
        EXPECT_LE(std::hypot(corner.x() - c.x(), corner.y() - c.y()), r) << "the label leaves the pad";
      }
    }
  }
}

}  // namespace
}  // namespace orvo::test
