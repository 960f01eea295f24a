/*
 * Drives the wrappers that add sounds to presses, toggles, sliders, route changes and a ringing
 * call, and compares the resulting event names in order. ScopeRig puts a widget under a sound
 * scope whose engine plays into a fake, so a wrapper given that widget reaches the engine by
 * walking up to the scope. The press wrapper runs the caller's action first and then decides
 * whether to add its own sound. The route observer and the ringing owner take plain callbacks
 * instead, so their tests collect events without an engine.
 */
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtWidgets/QPushButton>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <qcoro/qcorotimer.h>

#include "app/common/orvo_error.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/sounds/orvo_os_sound_engine.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "tests/support/orvo_sound_test_support.h"
#include "tests/support/orvo_wait.h"

namespace {

// A screen inside a sound scope whose engine plays into the fake playback.
struct ScopeRig {
  // Declared before scope so that it is destroyed after it: the scope is built on a raw pointer to
  // the engine inside rig.
  EngineRig rig;
  std::unique_ptr<OrvoOsSoundScope> scope;
  QWidget* screen = nullptr;

  // The engine exists once build() has run, so the scope can't be made before it. A test that gets
  // a ScopeRig therefore has an engine with the rig's default settings.
  ScopeRig() {
    rig.build();
    scope = std::make_unique<OrvoOsSoundScope>(rig.engine.get());
    screen = new QWidget;
    scope->setChild(screen);
  }
  // Cuts each played path down to its event name. "/sounds/awake/primary_press_2.wav" becomes
  // "primary_press_2.wav" and then "primary_press". The cut is at the last underscore because
  // event names contain underscores themselves, and dropping the number keeps the result
  // independent of which variation was picked.
  QStringList played() const {
    QStringList events;
    for (const QString& path : rig.playback.paths()) {
      const QString file = path.section('/', -1);
      events.append(file.left(file.lastIndexOf('_')));
    }
    return events;
  }
};

}  // namespace

TEST(SoundControls, ScopeLookupAndChange) {
  ScopeRig s;
  EXPECT_EQ(OrvoOsSoundScope::maybeOf(s.screen), s.rig.engine.get());
  QWidget loose;
  EXPECT_EQ(OrvoOsSoundScope::maybeOf(&loose), nullptr);
  int changes = 0;
  QObject::connect(s.scope.get(), &OrvoScopeWidget::changed, [&] { ++changes; });
  // Setting the engine that is already there must not notify. Setting null does, and lookups below
  // the scope then give null although the scope is still an ancestor.
  s.scope->setEngine(s.rig.engine.get());
  EXPECT_EQ(changes, 0);
  s.scope->setEngine(nullptr);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(OrvoOsSoundScope::maybeOf(s.screen), nullptr);
}

// The press sound is a fallback for actions that stay silent. What counts is whether a sound was
// accepted while the action ran, not whether the action tried to make one, as the third row shows.
TEST(SoundControls, PressSoundsOnlyWhenTheActionMadeNoSound) {
  auto send = [](ScopeRig& s) { s.rig.engine->emit(ev("message_sent")); };
  auto nothing = [](ScopeRig&) {};
  struct Row {
    const char* name;
    std::function<void(ScopeRig&)> before;
    std::function<void(ScopeRig&)> action;
    QStringList expected;
  };
  const Row rows[] = {
      {"silent action", nothing, nothing, {"primary_press"}},
      {"action sends a message", nothing, send, {"message_sent"}},
      {"action's sound still in cooldown",
       [send](ScopeRig& s) {
         // Plays message_sent 10 ms before the press. The action's own message_sent then falls
         // within the cooldown and is refused, so the wrapper adds primary_press and the list
         // holds one sound from each step.
         send(s);
         s.rig.clock.advanceMillis(10);
       },
       send,
       {"message_sent", "primary_press"}},
  };
  for (const Row& row : rows) {
    ScopeRig s;
    row.before(s);
    int runs = 0;
    auto wrapped = OrvoOsSoundControls::press(s.screen, [&] {
      ++runs;
      row.action(s);
    });
    wrapped();
    EXPECT_EQ(runs, 1) << row.name;
    EXPECT_EQ(s.played(), row.expected) << row.name;
  }
}

TEST(SoundControls, PressWithoutEngineOrActionAndFailingAction) {
  QWidget loose;
  int runs = 0;
  // With no scope above the widget the action still runs, just without a sound. An empty action
  // gives an empty wrapper rather than one that does nothing, so callers can test it.
  OrvoOsSoundControls::press(&loose, [&] { ++runs; })();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(OrvoOsSoundControls::press(&loose, {}));

  ScopeRig s;
  // The exception passes through the wrapper to the caller, and no press sound follows an action
  // that failed.
  auto failing = OrvoOsSoundControls::press(s.screen, [] { throw OrvoStateError(QStringLiteral("nope")); });
  EXPECT_THROW(failing(), OrvoStateError);
  EXPECT_TRUE(s.played().isEmpty());

  QPushButton enabled(s.screen);
  orvoConnectPress(&enabled, [&] { ++runs; });
  QPushButton disabled(s.screen);
  // An empty action disables the button, so a control that can't do anything also looks that way.
  orvoConnectPress(&disabled, {});
  EXPECT_FALSE(disabled.isEnabled());
  enabled.click();
  // The counter is shared with the press on the loose widget above, so it goes from 1 to 2 here.
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(s.played(), QStringList{"primary_press"});
}

TEST(SoundControls, PressesThroughTheWindowFindTheLaterScopeAndSurviveAThrowingAction) {
  ScopeRig s;
  // Wired before they have a parent, as widgets usually are.
  auto* send = new QPushButton(QStringLiteral("send"));
  orvoConnectPress(send, [&] { s.rig.engine->emit(ev("message_sent")); });
  int failures = 0;
  auto* failing = new QPushButton(QStringLiteral("fail"));
  // This action throws from inside Qt's event delivery, where exceptions must not travel. The
  // second click below checks that the first one left the button working.
  orvoConnectPress(failing, [&] {
    ++failures;
    throw OrvoStateError(QStringLiteral("nope"));
  });
  send->setParent(s.screen);
  send->setGeometry(0, 0, 100, 40);
  failing->setParent(s.screen);
  failing->setGeometry(0, 50, 100, 40);
  s.scope->resize(200, 100);
  s.scope->show();
  // The native window has to be on screen before a click is sent to its handle, otherwise the
  // event may not be delivered.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(s.scope.get()));
  auto clickOn = [&](QPushButton* button) {
    // The click goes to the window, not to the button, so Qt does its normal hit testing. The
    // position therefore has to be mapped from the button to the scope, which is the window.
    QTest::mouseClick(s.scope->windowHandle(), Qt::LeftButton, {}, button->mapTo(s.scope.get(), button->rect().center()));
  };

  clickOn(send);
  EXPECT_EQ(s.played(), QStringList{"message_sent"});
  clickOn(failing);
  clickOn(failing);
  EXPECT_EQ(failures, 2);
  EXPECT_EQ(s.played(), QStringList{"message_sent"});
}

TEST(SoundControls, AsyncPressSoundsAfterTheActionFinishes) {
  ScopeRig s;
  auto wrapped = OrvoOsSoundControls::pressAsync(s.screen, []() -> QCoro::Task<void> {
    QTimer timer;
    timer.setSingleShot(true);
    // Keeps the action suspended for 50 ms, long enough to look at the playback while it is still
    // unfinished.
    timer.start(50);
    co_await timer;
  });
  // A QCoro task starts running as soon as it is called, so the action is already under way here,
  // and an empty list means that the sound waits for its end.
  auto running = wrapped();
  EXPECT_TRUE(s.played().isEmpty());
  orvo::test::waitFor(std::move(running));
  EXPECT_EQ(s.played(), QStringList{"primary_press"});

  ScopeRig f;
  auto failing = OrvoOsSoundControls::pressAsync(f.screen, []() -> QCoro::Task<void> {
    throw OrvoStateError(QStringLiteral("failed"));
    // Never reached, but it makes the lambda a coroutine. The exception is then stored in the task
    // and rethrown when the task is awaited.
    co_return;
  });
  EXPECT_THROW(orvo::test::waitFor(failing()), OrvoStateError);
  EXPECT_TRUE(f.played().isEmpty());
}

TEST(SoundControls, ToggleCheckboxSliderSelection) {
  ScopeRig s;
  std::optional<bool> seen;
  OrvoOsSoundControls::toggle(s.screen, [](bool) {})(true);
  s.rig.clock.advanceMillis(200);
  // A checkbox without a value sounds like one switched off.
  OrvoOsSoundControls::checkbox(s.screen, [&](std::optional<bool> v) { seen = v; })(std::nullopt);
  OrvoOsSoundControls::slider(s.screen, [](double) {})(0.5);
  // The clock has not moved since the call before, so this tick is refused and slider_tick appears
  // once.
  OrvoOsSoundControls::slider(s.screen, [](double) {})(0.6);  // in cooldown
  OrvoOsSoundControls::selection(s.screen, [](QVariant) {})(QVariant(3));
  EXPECT_EQ(s.played(), (QStringList{"toggle_enabled", "toggle_disabled", "slider_tick", "selection_changed"}));
  EXPECT_FALSE(seen.has_value());
}

// A plain page sounds route_opened, an event in the settings replaces that sound, and a first
// field of true silences the opening. Removing a route still sounds route_closed, even for the
// filters route that opened silently. The dialog adds nothing, and a replacement counts as an
// opening.
TEST(SoundControls, RouteSounds) {
  QList<OrvoOsSoundEvent> emitted;
  OrvoOsSoundNavigatorObserver observer([&](OrvoOsSoundEvent event) { emitted.append(event); });
  OrvoNavigator navigator;
  navigator.resize(400, 300);
  navigator.addObserver(&observer);
  navigator.push(new OrvoRoute(new QWidget, "/home"));
  auto* portal = new OrvoRoute(new QWidget, "/portal");
  OrvoOsSoundRouteSettings{false, ev("portal_entered")}.applyTo(portal);
  navigator.push(portal);
  // Settings passed on unchanged through a page transition travel as the route's arguments.
  auto* temple = new OrvoRoute(new QWidget, "/temple");
  temple->setArguments(QVariant::fromValue(OrvoOsSoundRouteSettings{false, ev("temple_entered")}));
  navigator.push(temple);
  auto* filters = new OrvoRoute(new QWidget, "/settings/sound-filters");
  OrvoOsSoundRouteSettings{true, std::nullopt}.applyTo(filters);
  navigator.push(filters);
  navigator.removeRoute(filters);
  navigator.push(new OrvoRoute(new QWidget, "dialog", OrvoRouteKind::dialog));
  navigator.pop();  // pops are not observed
  navigator.removeRoute(portal);
  auto* next = new OrvoRoute(new QWidget, "/next");
  navigator.replace(navigator.currentRoute(), next);
  QStringList names;
  for (OrvoOsSoundEvent event : emitted) names.append(event.wireName());
  EXPECT_EQ(names, (QStringList{"route_opened", "portal_entered", "temple_entered", "route_closed", "route_closed",
                                "route_opened"}));
  navigator.removeObserver(&observer);
}

// Start and stop come in pairs, driven by changes and not by calls. Repeating "a" starts nothing
// new, changing to "b" stops the old ring before starting the next, and a second false does not
// stop again. Disposing while "c" rings stops it, and the later "d" is ignored.
TEST(SoundControls, IncomingCallRinging) {
  QStringList log;
  OrvoIncomingCallSoundOwner owner([&](const std::optional<QString>& id) { log.append("start " + id.value_or("-")); },
                                   [&] { log.append("stop"); });
  owner.update(true, QString("a"));
  owner.update(true, QString("a"));
  owner.update(true, QString("b"));
  owner.update(false, QString("b"));
  owner.update(false, QString("b"));
  owner.update(true, QString("c"));
  owner.dispose();
  owner.update(true, QString("d"));
  EXPECT_EQ(log, (QStringList{"start a", "stop", "start b", "stop", "start c", "stop"}));
  EXPECT_FALSE(owner.isRinging());
}

// Arguments are checked before the backend: the bad rows fail with an argument error, while valid
// input gets as far as the readiness error. A path with an embedded null is refused although it
// starts with a slash. NaN needs a check of its own kind, since it is neither below zero nor above
// one. A gain of exactly 1.0 is within range.
TEST(SoundControls, PlayOsSoundChecksItsInputs) {
  struct Row {
    QString path;
    double gain;
    const char* argument;
    const char* message;
  };
  const Row rows[] = {
      {"sounds/a.wav", 0.5, "path", "Absolute sound file path required"},
      {QString("/a") + QChar(0) + "b.wav", 0.5, "path", "Absolute sound file path required"},
      {"/a.wav", 1.5, "gain", "Must be between zero and one"},
      {"/a.wav", -0.1, "gain", "Must be between zero and one"},
      {"/a.wav", std::nan(""), "gain", "Must be between zero and one"},
  };
  for (const Row& row : rows) {
    try {
      orvo::test::waitFor(OrvoSoundService::playOsSound(row.path, row.gain));
      ADD_FAILURE() << row.message;
    } catch (const OrvoArgumentError& error) {
      EXPECT_EQ(error.argumentName(), row.argument);
      EXPECT_EQ(error.message(), row.message);
    }
  }
  try {
    orvo::test::waitFor(OrvoSoundService::playOsSound("/a.wav", 1.0));
    ADD_FAILURE();
  } catch (const OrvoStateError& error) {
    EXPECT_EQ(error.message(), "OS audio is not ready");
  }
  EXPECT_FALSE(OrvoSoundService::playbackBackendReady());
}
