// Doruzur's full screen at the window: the spit button's and the Space key's one press model, the
// status line, a won level's record and its Rings against the loopback document store, the
// overlays that hold the player until the Rings are settled, and the per-account progress keys.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <numbers>

#include "app/common/orvo_preferences.h"
#include "app/games/doruzur_progress.h"
#include "app/games/pages/doruzur_game.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "tests/games/doruzur_engine_probe.h"
#include "tests/games/pages/doruzur_game_probe.h"
#include "tests/games/pages/games_page_support.h"
#include "tests/support/orvo_document_store_server.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {
namespace {

using EngineProbe = DoruzurEngineProbe;
namespace keys = doruzur_keys;

// Opens the real game page in a window, with preferences in a file and a rewards backend that
// talks to the loopback document store. Tests may change signedIn, the store or the preferences
// before open(), and signedIn afterwards as well.
class DoruzurScreenTest : public GamesPageTest {
 protected:
  void SetUp() override {
    windowSize = QSize(700, 900);
    GamesPageTest::SetUp();
    preferences = std::make_unique<OrvoPreferences>(dir.filePath(QStringLiteral("preferences.json")));
    preferences->load();
    DoruzurRewardsBackend backend;
    // Clearing the path leaves scheme, host and port of the loopback store, which is the form the
    // backend takes as its base.
    QUrl base = store.documentsRoot();
    base.setPath(QString());
    backend.documentStoreBase = base;
    backend.projectId = QString::fromLatin1(DocumentStoreServer::kProjectId);
    backend.ssl = store.clientSslConfiguration();
    backend.clock = &clock;
    // The user is read from signedIn at the moment of the call, so a test can sign in or out while
    // the page is open. The token is simply "token-" and the uid, such as "token-alice".
    rewards = std::make_unique<DoruzurRewards>(
        [this] { return signedIn; }, [](QString uid) -> QCoro::Task<QString> { co_return QStringLiteral("token-") + uid; },
        backend);
    // Starting at 0 makes the balance countable: 10000 afterwards means exactly one reward was
    // added, 20000 would mean it was paid twice.
    store.put(QStringLiteral("users/alice"), {{"ringCount", 0}});
  }

  // Builds the page and waits until it has the focus, since Space presses reach the widget that
  // holds it. The services are passed as plain pointers, so the fixture's objects have to outlive
  // the page. A failed ASSERT here only leaves this helper; the test that called it goes on.
  void open() {
    DoruzurGameServices services;
    services.clock = &clock;
    services.platform = &platform;
    services.preferences = preferences.get();
    DoruzurGameInputs inputs;
    // Counts the call and passes it on unchanged to the real rewards, so a test can tell how often
    // the page asked apart from what reached the store.
    inputs.claimReward = [this](std::optional<QString> uid, QString game, QString event, int rings) {
      ++claims;
      return rewards->claim(std::move(uid), std::move(game), std::move(event), rings);
    };
    inputs.currentUserId = [this] { return signedIn; };
    game = new DoruzurGame(services, inputs);
    navigator->push(new OrvoRoute(game));
    arrive();
    ASSERT_TRUE(game->isVisible());
    ASSERT_TRUE(waitUntil([&] {
      settle();
      return game->hasFocus();
    }));
  }
  // The current level again, with a budget of the test's choosing.
  void restart(double budget) {
    // The budget is in seconds of automatic spray. One tick of 17 ms follows, so the state read
    // afterwards belongs to the new level.
    DoruzurGameProbe::startLevel(*game, game->level(), budget);
    advance(17);
  }

  // Ends the current level with a win on its next tick.
  void win() {
    // Sets the travelled angle to a full turn, 2 pi, and lets the next ticks find the level
    // finished. The const_cast is needed because the page hands its engine out as const.
    EngineProbe::setTravel(const_cast<DoruzurEngine&>(game->engine()), 2 * std::numbers::pi);
    advance(17);
    advance(17);
    ASSERT_NE(game->state()->outcome, DoruzurOutcome::playing);
  }
  // Runs until no reward claim is in flight.
  void settleReward() {
    // Waits for both signs to clear, the busy flag and the banking text. The last settle() lets
    // the overlay take over the final status before a test reads it.
    ASSERT_TRUE(waitUntil([&] {
      settle();
      return !game->rewardBusy() && game->rewardStatus() != doruzur_texts::kBanking;
    }));
    settle();
  }
  // Valid only while the result overlay holds its action button, because the pointer found is used
  // without a check.
  QString resultAction() const { return game->resultOverlay()->findChild<OrvoButton*>("doruzur-result-action")->text(); }
  QStringList overlayTexts(QWidget* overlay) const {
    QStringList texts;
    for (const OrvoText* text : overlay->findChildren<OrvoText*>()) texts << text->text();
    return texts;
  }
  // Sends the mouse event to the window at the target's centre instead of calling the button, so
  // an overlay lying on top would catch it as it does for a player.
  void pointer(bool down, QWidget* target) {
    const QPoint at = target->mapTo(window.get(), target->rect().center());
    if (down) {
      QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at);
    } else {
      QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at);
    }
    settle();
  }
  // Goes to the window, which passes the key on to the focused widget. A test that moves the focus
  // between press and release therefore sends the two to different widgets.
  void space(QEvent::Type type) {
    QKeyEvent event(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(window->windowHandle(), &event);
    settle();
  }
  std::optional<qint64> storedInt(const QString& key) const { return preferences->getInt(key); }

  DocumentStoreServer store{clock};
  std::unique_ptr<OrvoPreferences> preferences;
  std::unique_ptr<DoruzurRewards> rewards;
  // No value means signed out.
  std::optional<QString> signedIn = QStringLiteral("alice");
  int claims = 0;
  // Turns null by itself when the page is deleted, so it does not dangle after the route is gone.
  QPointer<DoruzurGame> game;
};

TEST_F(DoruzurScreenTest, OnePressModelForTheButtonAndTheSpaceKey) {
  open();
  struct Case {
    const char* name;
    double budget;
    bool key;
    int holdMs;
    bool sprayedWhileHeld;
    bool automaticWhileHeld;
    int shots;  // droplets right after the release, for a press too short to drain the well
  };
  // With no budget there is nothing to tell a tap from a long press, so spraying starts with the
  // press. With a budget the page has to wait: a release after 100 ms fires one shot, and at 520
  // ms the automatic spray is running. The button and Space must behave the same. Where shots is
  // -1 the number of droplets is not checked.
  const Case cases[] = {
      {"no budget: a hold sprays at once", 0, false, 200, true, false, -1},
      {"budget: a tap fires one shot", 4, false, 100, false, false, 1},
      {"budget: a long press starts the automatic spray", 4, false, 520, true, true, -1},
      {"Space tap with a budget", 4, true, 100, false, false, 1},
      {"Space held 500 ms", 4, true, 520, true, true, -1},
      {"Space held without a budget", 0, true, 200, true, false, -1},
  };
  for (const Case& c : cases) {
    restart(c.budget);
    if (c.key) {
      space(QEvent::KeyPress);
    } else {
      pointer(true, game->spitButton());
    }
    // Time moves in steps of 20 ms, so 520 ms are 26 steps and end just past the 500 ms mark,
    // while 100 ms stay well short of it.
    for (int ms = 0; ms < c.holdMs; ms += 20) advance(20);
    EXPECT_EQ(game->state()->firing, c.sprayedWhileHeld) << c.name;
    EXPECT_EQ(game->state()->automaticFiring, c.automaticWhileHeld) << c.name;
    if (c.automaticWhileHeld) {
      EXPECT_TRUE(game->statusText().startsWith("AUTOMATIC • ")) << c.name;
    }
    if (c.key) {
      space(QEvent::KeyRelease);
    } else {
      pointer(false, game->spitButton());
    }
    EXPECT_FALSE(game->state()->firing) << c.name << ": the release stops every spray";
    if (c.shots >= 0) {
      // Counted before time moves on, so the single shot is still in flight.
      EXPECT_EQ(game->state()->droplets.size(), c.shots) << c.name;
    }
    if (c.automaticWhileHeld) {
      // Only the automatic spray uses up the budget, so less than the 4 seconds given must be
      // left.
      EXPECT_LT(game->state()->automaticSeconds, c.budget) << c.name;
    }
  }
}

TEST_F(DoruzurScreenTest, CancelledPressesFireNothing) {
  open();
  restart(4);
  // Focus taken away in the middle of a Space press.
  space(QEvent::KeyPress);
  // Long enough to be a press, too short for the automatic spray: a release now would normally
  // fire one shot.
  advance(100);
  auto* elsewhere = new QWidget(window.get());
  elsewhere->setFocusPolicy(Qt::StrongFocus);
  elsewhere->show();
  elsewhere->setFocus();
  settle();
  // The release goes to the other widget. The page must already have dropped the press when it
  // lost the focus, or the shot would stay pending.
  space(QEvent::KeyRelease);
  EXPECT_EQ(game->state()->water, 100) << "no shot left";
  // 600 ms pass the 500 ms mark, so a hold timer left running would have started the automatic
  // spray by now.
  advance(600);
  EXPECT_TRUE(game->state()->droplets.isEmpty());
  EXPECT_FALSE(game->state()->automaticFiring);

  // A pointer press the application's pause cancels.
  game->setFocus();
  settle();
  pointer(true, game->spitButton());
  platform.setLifecycleState(OrvoLifecycleState::hidden);
  settle();
  EXPECT_TRUE(game->pausedOverlay()->isVisible());
  platform.setLifecycleState(OrvoLifecycleState::resumed);
  settle();
  // The release comes after the pause has ended. It belongs to a press that was cancelled and must
  // not count as a tap.
  pointer(false, game->spitButton());
  advance(600);
  EXPECT_TRUE(game->state()->droplets.isEmpty());
  EXPECT_FALSE(game->state()->firing);

  // The well refuses spit input while it is held.
  EngineProbe::setWater(const_cast<DoruzurEngine&>(game->engine()), 50);
  pointer(true, game->wellButton());
  EXPECT_TRUE(game->state()->refilling);
  EXPECT_EQ(game->statusText(), "REFILLING • AIM LOCKED");
  EXPECT_EQ(game->wellButton()->accessibleName(), "Refill, active");
  space(QEvent::KeyPress);
  advance(100);
  EXPECT_FALSE(game->state()->firing);
  EXPECT_GT(game->state()->water, 50);
  space(QEvent::KeyRelease);
  pointer(false, game->wellButton());
  EXPECT_FALSE(game->state()->refilling);
  EXPECT_TRUE(game->state()->droplets.isEmpty());
}

TEST_F(DoruzurScreenTest, AWinBanksItsRingsOnceAndUnlocksTheNextLevel) {
  open();
  EXPECT_EQ(game->level(), 1);
  win();
  settleReward();
  EXPECT_TRUE(game->resultOverlay()->isVisible());
  EXPECT_TRUE(overlayTexts(game->resultOverlay()).contains("BILLIONS SAVED"));
  EXPECT_EQ(game->rewardStatus(), "+10,000 RINGS SAVED");
  EXPECT_TRUE(overlayTexts(game->resultOverlay()).contains("+10,000 RINGS SAVED"));
  EXPECT_EQ(resultAction(), "NEXT LEVEL");
  // One win, one claim. The balance, the rewarded level and the missing pending entry below show
  // that the claim was also settled completely.
  EXPECT_EQ(claims, 1);
  EXPECT_EQ(firestorePlain(store.find(QStringLiteral("users/alice"))->fields["ringCount"]), 10000);
  const std::optional<QString> alice = QStringLiteral("alice");
  EXPECT_EQ(preferences->getStringList(_doruzurProgressKey(keys::kRewardedLevels, alice)), QStringList{"1"});
  EXPECT_EQ(preferences->getStringList(_doruzurProgressKey(keys::kCompletedLevels, alice)), QStringList{"1"});
  EXPECT_EQ(storedInt(_doruzurProgressKey(keys::kHighestLevel, alice)), 2);
  EXPECT_FALSE(preferences->contains(_doruzurProgressKey(keys::kPendingRewardLevel, alice)));
  // The automatic seconds are stored under the bare key, without the account, unlike the level
  // lists above.
  EXPECT_EQ(preferences->getDouble(keys::kAutomaticSeconds), 10.0);

  click(game->resultOverlay()->findChild<OrvoButton*>("doruzur-result-action"));
  EXPECT_EQ(game->level(), 2);
  EXPECT_EQ(game->state()->automaticSeconds, 10) << "a win earns a full automatic budget";
  EXPECT_FALSE(game->resultOverlay()->isVisible());
  EXPECT_TRUE(game->tickerRunning());

  // Leaving right after a win keeps the 10 s it earned.
  win();
  settleReward();
  QMetaObject::invokeMethod(game->findChild<OrvoButton*>("doruzur-back"), "click");
  settle();
  EXPECT_EQ(preferences->getDouble(keys::kAutomaticSeconds), 10.0);
}

TEST_F(DoruzurScreenTest, ALostAnswerIsRetriedToAlreadySaved) {
  DocumentFault lost;
  // The commit takes effect in the store, but the answer is a 503, once. The page sees a failure
  // although the Rings are already there, which is why the level stays pending.
  lost.afterEffect = true;
  lost.status = 503;
  lost.times = 1;
  store.setFault(QStringLiteral(":commit"), lost);
  open();
  win();
  settleReward();
  EXPECT_EQ(game->rewardStatus(), "10,000 RINGS PENDING • TAP RETRY");
  EXPECT_EQ(resultAction(), "RETRY REWARD") << "the only way on while the Rings are unsettled";
  EXPECT_EQ(storedInt(_doruzurProgressKey(keys::kPendingRewardLevel, QStringLiteral("alice"))), 1);
  click(game->resultOverlay()->findChild<OrvoButton*>("doruzur-result-action"));
  settleReward();
  EXPECT_EQ(game->rewardStatus(), "REWARD ALREADY SAVED");
  EXPECT_EQ(resultAction(), "NEXT LEVEL");
  // Still 10000 after two claims: the retry found the first one's reward and did not add it again.
  EXPECT_EQ(firestorePlain(store.find(QStringLiteral("users/alice"))->fields["ringCount"]), 10000);
  EXPECT_FALSE(preferences->contains(_doruzurProgressKey(keys::kPendingRewardLevel, QStringLiteral("alice"))));
}

TEST_F(DoruzurScreenTest, TheLastLevelIsSavedThenPlayedAgain) {
  (void)preferences->setInt(_doruzurProgressKey(keys::kHighestLevel, QStringLiteral("alice")), 100);
  open();
  EXPECT_EQ(game->level(), 1) << "every visit starts at level 1";
  // Jumps straight to the last level with no automatic budget, as the stored progress does not
  // choose the level at the start.
  DoruzurGameProbe::startLevel(*game, 100, 0);
  EXPECT_EQ(game->level(), 100);
  win();
  settleReward();
  EXPECT_TRUE(overlayTexts(game->resultOverlay()).contains("TREASURY SAVED"));
  EXPECT_EQ(resultAction(), "TRY AGAIN");
  // Another win would normally store the level after it; at 100 the stored value has to stay 100.
  EXPECT_EQ(storedInt(_doruzurProgressKey(keys::kHighestLevel, QStringLiteral("alice"))), 100);
  click(game->resultOverlay()->findChild<OrvoButton*>("doruzur-result-action"));
  EXPECT_EQ(game->level(), 100);
}

TEST_F(DoruzurScreenTest, ASignedOutWinIsAdoptedByTheRetryAfterSignIn) {
  signedIn.reset();
  open();
  win();
  settleReward();
  EXPECT_EQ(game->rewardStatus(), "SIGN IN TO CLAIM 10,000 RINGS • TAP RETRY");
  // With nobody signed in the win is kept under the bare key, and no commit is sent to the store.
  EXPECT_EQ(storedInt(keys::kPendingRewardLevel), 1);
  EXPECT_EQ(resultAction(), "RETRY REWARD");
  EXPECT_EQ(store.count(QStringLiteral(":commit")), 0);

  signedIn = QStringLiteral("alice");
  click(game->resultOverlay()->findChild<OrvoButton*>("doruzur-result-action"));
  // The adoption's writes come first, then the claim.
  ASSERT_TRUE(waitUntil([&] {
    settle();
    return game->rewardStatus() == "+10,000 RINGS SAVED";
  }));
  // Adoption moves the entry: the bare key has to go, or the next account to sign in could claim
  // the same win.
  EXPECT_FALSE(preferences->contains(keys::kPendingRewardLevel));
  const std::optional<QString> alice = QStringLiteral("alice");
  EXPECT_GE(storedInt(_doruzurProgressKey(keys::kHighestLevel, alice)).value_or(0), 2);
  EXPECT_TRUE(preferences->getStringList(_doruzurProgressKey(keys::kCompletedLevels, alice)).value_or(QStringList()).contains("1"));
  EXPECT_EQ(preferences->getStringList(_doruzurProgressKey(keys::kRewardedLevels, alice)), QStringList{"1"});
  EXPECT_EQ(resultAction(), "NEXT LEVEL");
}

TEST_F(DoruzurScreenTest, OpeningKeepsTheAccountsOwnPendingLevel) {
  const std::optional<QString> alice = QStringLiteral("alice");
  (void)preferences->setInt(keys::kPendingRewardLevel, 5);
  (void)preferences->setInt(_doruzurProgressKey(keys::kPendingRewardLevel, alice), 3);
  open();
  // Both a bare entry, level 5, and the account's own, level 3, are stored. The account's own
  // comes first, and the other is left untouched.
  EXPECT_EQ(game->pendingRewardLevel(), 3);
  EXPECT_EQ(storedInt(keys::kPendingRewardLevel), 5) << "level 5 is not adopted";
  EXPECT_TRUE(game->pendingOverlay()->isVisible());
  EXPECT_TRUE(overlayTexts(game->pendingOverlay()).contains("10,000 RINGS PENDING • TAP RETRY"));
  EXPECT_FALSE(game->tickerRunning()) << "play is blocked until the Rings are settled";
  click(game->pendingOverlay()->findChild<OrvoButton*>("doruzur-retry"));
  settleReward();
  EXPECT_FALSE(game->pendingOverlay()->isVisible());
  EXPECT_TRUE(game->tickerRunning());
  // Only level 3 is marked as rewarded, neither the open level 1 nor the bare entry's level 5.
  EXPECT_EQ(preferences->getStringList(_doruzurProgressKey(keys::kRewardedLevels, alice)), QStringList{"3"});
}

TEST_F(DoruzurScreenTest, KeysCarryTheAccountAsOneEncodedSegment) {
  // The slash becomes %2F, and in the next check the space %20, é its two UTF-8 bytes %C3%A9 and
  // the colon %3A. Encoding the colon matters because it separates the key's name from the
  // account. A missing and an empty uid both give the bare key.
  EXPECT_EQ(_doruzurProgressKey(keys::kHighestLevel, QStringLiteral("a/b")), "doruzur_highest_level:a%2Fb");
  EXPECT_EQ(_doruzurProgressKey(keys::kHighestLevel, QStringLiteral("A-z_0.!~*'() é:")),
            "doruzur_highest_level:A-z_0.!~*'()%20%C3%A9%3A");
  EXPECT_EQ(_doruzurProgressKey(keys::kHighestLevel, std::nullopt), "doruzur_highest_level");
  EXPECT_EQ(_doruzurProgressKey(keys::kHighestLevel, QString()), "doruzur_highest_level");
  (void)preferences->setStringList(keys::kCompletedLevels, {"x", "0", "7", "101", "7"});
  // "x" is no number, 0 and 101 lie outside levels 1 to 100, and the second 7 vanishes in the set,
  // which leaves only 7.
  EXPECT_EQ(_doruzurStoredLevels(*preferences, keys::kCompletedLevels, std::nullopt), (std::set<int>{7}));

  // A uid the claim refuses: the win stays pending under the encoded key.
  signedIn = QStringLiteral("a/b");
  open();
  win();
  settleReward();
  EXPECT_EQ(storedInt("doruzur_pending_reward_level:a%2Fb"), 1);
  // The level is unlocked all the same: progress is stored on the device and does not depend on
  // the reward being settled.
  EXPECT_EQ(storedInt("doruzur_highest_level:a%2Fb"), 2);
  EXPECT_EQ(game->rewardStatus(), "10,000 RINGS PENDING • TAP RETRY");
  EXPECT_TRUE(store.requests().isEmpty()) << "nothing leaves for an id of the wrong shape";
}

}  // namespace
}  // namespace orvo::test
