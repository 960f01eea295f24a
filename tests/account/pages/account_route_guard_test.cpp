/*
 * Checks that the account route guard reports each change of user at once and returns the
 * navigator to its first page after the current frame. The tests set `uid`, which the guard reads
 * through a callback, and then emit the controller's signal; endFrame() runs the deferred pop.
 */
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include "app/account/orvo_auth_controller.h"
#include "app/account/pages/orvo_account_route_guard.h"
#include "app/toolkit/orvo_navigator.h"

namespace {

void endFrame() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

class AccountRouteGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callbacks read and write the fixture's own members, so a test changes the user by
    // assigning `uid` before it notifies.
    guard = new OrvoAccountRouteGuard(auth.get(), [this] { return uid; }, [this] { ++changes; }, new QWidget);
    navigator.push(new OrvoRoute(guard, "home"));
    navigator.push(new OrvoRoute(new QWidget, "first"));
    navigator.push(new OrvoRoute(new QWidget, "second"));
  }
  // The account controller tells its listeners that something changed.
  void notify(OrvoAuthController* controller) { Q_EMIT controller->changed(); }

  std::unique_ptr<OrvoAuthController> auth = OrvoAuthController::signedOut();
  std::optional<QString> uid;
  int changes = 0;
  OrvoNavigator navigator;
  OrvoAccountRouteGuard* guard = nullptr;
};

TEST_F(AccountRouteGuardTest, AStatusChangeWithTheSameUidIsNoChange) {
  uid = "u1";
  guard->setController(nullptr);
  guard->setController(auth.get());  // takes u1 as the change from none
  endFrame();
  changes = 0;
  for (int i = 0; i < 3; ++i) navigator.push(new OrvoRoute(new QWidget, "page"));
  notify(auth.get());
  endFrame();
  EXPECT_EQ(changes, 0);
  // The first change popped the stack down to home, so home and the three new pages make four, and
  // the repeated uid pops none of them.
  EXPECT_EQ(navigator.routes().size(), 4);
}

TEST_F(AccountRouteGuardTest, AFirstSignInCallsBackAtOnceAndPopsToTheFirstPageAfterTheFrame) {
  uid = "u1";
  notify(auth.get());
  EXPECT_EQ(changes, 1);
  // The pop is deferred, so all three pages are still there until endFrame().
  EXPECT_EQ(navigator.routes().size(), 3);
  endFrame();
  ASSERT_EQ(navigator.routes().size(), 1);
  EXPECT_EQ(navigator.currentRoute()->name(), "home");
  EXPECT_EQ(guard->lastUid(), "u1");
}

TEST_F(AccountRouteGuardTest, TwoChangesInOneFrameCallBackTwiceAndPopOnce) {
  uid = "u1";
  notify(auth.get());
  uid = std::nullopt;
  notify(auth.get());
  EXPECT_EQ(changes, 2);
  endFrame();
  EXPECT_EQ(navigator.routes().size(), 1);
}

TEST_F(AccountRouteGuardTest, AGuardRemovedBeforeTheFrameEndsPopsNothing) {
  uid = "u2";
  notify(auth.get());
  EXPECT_EQ(changes, 1);
  // The deferred pop must die with the guard and not touch the navigator.
  delete guard;
  endFrame();
  EXPECT_EQ(navigator.routes().size(), 3);
}

TEST_F(AccountRouteGuardTest, AnotherControllerMovesTheListenerAndChecksOnce) {
  auto other = OrvoAuthController::signedOut();
  uid = "u3";
  guard->setController(other.get());
  // Setting the controller runs a check by itself, without a signal.
  EXPECT_EQ(changes, 1);
  uid = "u4";
  notify(auth.get());
  EXPECT_EQ(changes, 1);
  notify(other.get());
  EXPECT_EQ(changes, 2);
}

}  // namespace
