/*
 * Checks how changes of owner and of pages raise the presence generation, and how such a change
 * makes the engine drop a correction already on its way. The first tests count the changed signal
 * and read the generation directly, with drainEvents() letting a binding settle. The later ones
 * hold a service call, change the owner or pop a page, and only then deliver the answer. Order
 * matters: the call must be held before the change, or there is nothing in flight to drop.
 */
#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>
#include <QtWidgets/QWidget>

#include "app/toolkit/orvo_navigator.h"
#include "app/writing/orvo_vavu_ruvez_presence.h"
#include "tests/writing/writing_test_support.h"

namespace {

using orvo::test::drainEvents;

TEST(Presence, ABindingNotifiesAtOnceAndAgainWhenItSettles) {
  OrvoVavuRuvezPresence presence;
  QSignalSpy changed(&presence, &OrvoVavuRuvezPresence::changed);
  presence.bindOwner(QStringLiteral("uid-1"));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(presence.presenceGeneration(), 1);
  drainEvents();
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(presence.presenceGeneration(), 2);

  presence.bindOwner(QStringLiteral("uid-1"));
  presence.initialize();
  drainEvents();
  EXPECT_EQ(changed.count(), 2) << "the same owner again, and a settle that already ran";

  // No owner is a binding in its own right: ownerBound() is true while owner() is empty. It
  // notifies twice, taking the signals from 2 to 4, yet ownerGeneration() moves once per changed
  // owner, to 2.
  presence.bindOwner(std::nullopt);
  EXPECT_EQ(changed.count(), 3);
  EXPECT_TRUE(presence.ownerBound());
  EXPECT_EQ(presence.owner(), std::nullopt);
  drainEvents();
  EXPECT_EQ(changed.count(), 4);
  EXPECT_EQ(presence.ownerGeneration(), 2);
}

TEST(Presence, ASettleOvertakenByANewerBindingIsIgnored) {
  OrvoVavuRuvezPresence presence;
  QSignalSpy changed(&presence, &OrvoVavuRuvezPresence::changed);
  presence.bindOwner(QStringLiteral("a"));
  presence.bindOwner(QStringLiteral("b"));
  drainEvents();
  EXPECT_EQ(changed.count(), 3) << "two bindings, one settle";
  // One step for "a", one for "b" and one for the settle of "b" make 3; acting on the settle of
  // "a" as well would make 4.
  EXPECT_EQ(presence.presenceGeneration(), 3);
}

TEST(Presence, PoppingOrRemovingAPageInvalidatesIt) {
  OrvoVavuRuvezPresence presence;
  OrvoVavuRuvezNavigationObserver observer(presence);
  OrvoNavigator navigator;
  navigator.addObserver(&observer);
  navigator.push(new OrvoRoute(new QWidget, QStringLiteral("home")));
  navigator.push(new OrvoRoute(new QWidget, QStringLiteral("a")));
  auto* b = new OrvoRoute(new QWidget, QStringLiteral("b"));
  navigator.push(b);
  // Pushing three pages leaves the generation alone; a removal or a pop raises it.
  EXPECT_EQ(presence.presenceGeneration(), 0);
  navigator.removeRoute(navigator.routes().at(1));
  EXPECT_EQ(presence.presenceGeneration(), 1);
  navigator.pop();
  EXPECT_EQ(presence.presenceGeneration(), 2);
}

class PresenceEngineTest : public orvo::test::WritingTest {};

TEST_F(PresenceEngineTest, SigningOutDropsACorrectionInFlight) {
  engine.bindOwner(QStringLiteral("uid-1"));
  presence.bindOwner(QStringLiteral("uid-1"));
  drainEvents();  // the binding has settled
  service.setScript([](const orvo::test::ScriptedCorrectionService::Call&) {
    return orvo::test::ScriptedCorrectionService::Answer::silence();
  });
  auto inFlight = engine.correct(QStringLiteral("teh"), {});
  // The request must have reached the service before the owner changes, or the answer below would
  // not be a late one.
  ASSERT_TRUE(orvo::test::waitUntil([this] { return service.heldCount() == 1; }));
  // The root's order: the engine first, then the presence.
  engine.bindOwner(std::nullopt);
  presence.bindOwner(std::nullopt);
  service.answerHeld(orvo::test::ScriptedCorrectionService::reply(3, {{0, 3, QStringLiteral("the")}}));
  // The late edit of teh to the is gone: the expected result is built from the 3 alone.
  EXPECT_EQ(orvo::test::waitFor(std::move(inFlight)), OrvoVavuRuvezResult::settled(3));
}

TEST_F(PresenceEngineTest, PoppingAPageDropsACorrectionInFlight) {
  OrvoVavuRuvezNavigationObserver observer(presence);
  OrvoNavigator navigator;
  navigator.addObserver(&observer);
  navigator.push(new OrvoRoute(new QWidget, QStringLiteral("home")));
  navigator.push(new OrvoRoute(new QWidget, QStringLiteral("compose")));
  service.setScript([](const orvo::test::ScriptedCorrectionService::Call&) {
    return orvo::test::ScriptedCorrectionService::Answer::silence();
  });
  auto inFlight = engine.correct(QStringLiteral("teh"), {});
  ASSERT_TRUE(orvo::test::waitUntil([this] { return service.heldCount() == 1; }));
  // No owner changes here, so the pop reported to the presence is what must drop the correction.
  navigator.pop();
  service.answerHeld(orvo::test::ScriptedCorrectionService::reply(3, {{0, 3, QStringLiteral("the")}}));
  EXPECT_EQ(orvo::test::waitFor(std::move(inFlight)), OrvoVavuRuvezResult::settled(3));
  navigator.removeObserver(&observer);
}

}  // namespace
