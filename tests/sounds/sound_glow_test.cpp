/*
 * Tests the sound glow from the level stream to the pixels: colours, controller, meter, preference
 * file and the widget that draws it. The controller tests swap its operations for the fakes in
 * ControllerRig, push levels in by hand and read back the snapshot, a change count and a call log.
 * The meter tests hold a fake capture operation behind a Gate, so that overlapping calls queue up
 * in a known order. The preference tests use real files in a temporary home, and the root test
 * joins a rig to a shown window. A controller shows published levels only once initialize() has
 * succeeded.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <sys/stat.h>

#include <qcoro/qcorosignal.h>

#include "app/common/orvo_error.h"
#include "app/sounds/orvo_sound_glow_controller.h"
#include "app/sounds/orvo_sound_glow_meter.h"
#include "app/sounds/orvo_sound_glow_preferences.h"
#include "app/sounds/orvo_sound_glow_root.h"
#include "tests/support/orvo_sound_test_support.h"
#include "tests/support/orvo_failure.h"
#include "tests/support/orvo_wait.h"

namespace {

using orvo::test::failureOf;
// Qualified: ADL would also find QCoro::waitFor.
using orvo::test::waitFor;

// A gate a fake operation waits on until the test opens it.
class Gate : public QObject {
  Q_OBJECT
 public:
  bool open = false;
  // A call after release() returns without suspending because the flag is tested first. Waiting on
  // the signal alone would hang a latecomer, since the signal is not repeated.
  QCoro::Task<void> pass() {
    if (!open) co_await qCoro(this, &Gate::opened);
  }
  // The flag is set before the signal goes out, so a waiter that resumes during the emit and calls
  // pass() again goes straight through.
  void release() {
    open = true;
    Q_EMIT opened();
  }
 Q_SIGNALS:
  // A class with signals that is declared in a .cpp needs its moc output included by hand, which
  // is what the last include of the file is for.
  void opened();
};

// The controller's six operations as fakes, with a log of the calls.
struct ControllerRig {
  bool eligible = true;
  bool enabled = true;
  bool loadFails = false;
  QStringList calls;
  OrvoSoundGlowLevels levels;
  // Declared after levels and calls so that it is destroyed before them: it holds a pointer to
  // levels and its callbacks write to calls. Those callbacks capture this, so a rig has to stay
  // where it was constructed; a moved rig would leave them pointing at the old object.
  std::unique_ptr<OrvoSoundGlowController> controller;
  int changes = 0;

  ControllerRig() {
    controller = std::make_unique<OrvoSoundGlowController>(OrvoSoundGlowController::Inputs{
        .isEligible = [this] { return eligible; },
        .levels = &levels,
        .loadEnabled = [this]() -> QCoro::Task<bool> {
          calls << "load";
          // The co_return below makes this lambda a coroutine, so the exception is stored in the
          // task and surfaces where the task is awaited, not at the call.
          if (loadFails) throw OrvoFormatError(QStringLiteral("Invalid Sound Devu preferences"));
          co_return std::as_const(enabled);
        },
        .saveEnabled = [this](bool) -> QCoro::Task<void> {
          calls << "save";
          co_return;
        },
        .refreshSink = [this]() -> QCoro::Task<void> {
          calls << "refresh";
          co_return;
        },
        .stopMeter = [this]() -> QCoro::Task<void> {
          calls << "stop";
          co_return;
        }});
    // Connected after construction, so changes counts only what happens from here on. There is no
    // context object; the connection ends with the controller, which the rig owns.
    QObject::connect(controller.get(), &OrvoSoundGlowController::changed, [this] { ++changes; });
  }
  const OrvoSoundGlowSnapshot& snapshot() const { return controller->snapshot(); }
};

QString glowFile(const QString& home) { return home + "/.local/share/orvo/sound-glow.json"; }

// Masks off the file type and keeps the permission bits. The struct starts zeroed so that a
// missing file gives 0, which matches neither of the modes the tests expect.
mode_t glowFileMode(const QString& path) {
  struct stat info {};
  ::stat(QFile::encodeName(path).constData(), &info);
  return info.st_mode & 0777;
}

}  // namespace

// The stops sit at 0, 0.25, 0.5 and 1, and levels outside that range take the nearest end: 7 looks
// like 1, and -1 like 0. Between stops each channel is mixed separately. 0.75 is halfway from
// 2457FF to 8B35D1: red (36 + 139) / 2 = 87.5 rounds to 88 = 58, green (87 + 53) / 2 = 70 = 46,
// blue (255 + 209) / 2 = 232 = E8.
TEST(SoundGlowPalette, RedAmberBlueViolet) {
  struct Row {
    double level;
    QRgb colour;
  };
  for (const Row& row : {Row{0, 0xFFD3202F}, Row{0.25, 0xFFFFC400}, Row{0.5, 0xFF2457FF}, Row{1, 0xFF8B35D1},
                         Row{7, 0xFF8B35D1}, Row{-1, 0xFFD3202F}, Row{0.75, 0xFF5846E8}}) {
    EXPECT_EQ(OrvoSoundGlowPalette::at(row.level).rgba(), row.colour) << row.level;
  }
}

// The stored switch is on in the rig, yet the snapshot is off until the load finishes.
// Initialising then loads before it refreshes the sink and tells listeners once, not once for each
// step.
TEST(SoundGlowController, StartsDarkAndFollowsTheSwitch) {
  ControllerRig rig;
  EXPECT_FALSE(rig.snapshot().enabled);
  EXPECT_FALSE(rig.snapshot().active);
  EXPECT_EQ(rig.snapshot().level, 0);
  EXPECT_EQ(rig.snapshot().color, QColor(0xFFD3202F));
  orvo::test::waitFor(rig.controller->initialize());
  EXPECT_TRUE(rig.snapshot().enabled);
  EXPECT_FALSE(rig.snapshot().active);
  EXPECT_EQ(rig.changes, 1);
  EXPECT_EQ(rig.calls, QStringList({"load", "refresh"}));

  ControllerRig failing;
  failing.loadFails = true;
  EXPECT_EQ(failureOf(failing.controller->initialize()), "Invalid Sound Devu preferences");
  failing.levels.publish(1);
  EXPECT_FALSE(failing.snapshot().active) << "a failed initialise leaves the first snapshot and no subscription";
}

// A rising level covers 65% of the gap to the input, a falling one 22%. From 0, input 1 gives
// 0.65; a second 1 adds 0.35 * 0.65 and gives 0.8775; input 0 then leaves 0.8775 * 0.78 = 0.68445.
// The rows depend on each other, so their order matters.
TEST(SoundGlowController, SmoothsRisingAndFallingAndSnapsToZero) {
  ControllerRig rig;
  orvo::test::waitFor(rig.controller->initialize());
  struct Step {
    double input;
    double shown;
  };
  for (const Step& step : {Step{1, 0.65}, Step{1, 0.8775}, Step{0, 0.68445}}) {
    rig.levels.publish(step.input);
    EXPECT_NEAR(rig.snapshot().level, step.shown, 1e-12) << step.input;
    EXPECT_TRUE(rig.snapshot().active);
    EXPECT_EQ(rig.snapshot().color, OrvoSoundGlowPalette::at(step.shown));
  }
  // From 0.015 a silent input snaps to 0: the controller gets there by falling.
  while (rig.snapshot().level >= 0.02) rig.levels.publish(0);
  // Fifteen silent inputs take 0.68445 down to about 0.0165, the first value under 0.02. The next
  // would be about 0.0128, below the snap point, so one more silent input must land on exactly 0
  // and switch the glow off.
  const double below = rig.snapshot().level;
  ASSERT_LT(below, 0.02);
  const int changes = rig.changes;
  rig.levels.publish(0);
  EXPECT_EQ(rig.snapshot().level, 0);
  EXPECT_FALSE(rig.snapshot().active);
  EXPECT_EQ(rig.changes, changes + 1);
  rig.levels.publish(0);
  EXPECT_EQ(rig.changes, changes + 1) << "an unchanged look tells nobody";
  // A stream error counts as level 0.
  rig.levels.publish(1);
  rig.levels.fail();
  // Counts as one falling step: the publish above rises from 0 to 0.65, and the error takes off
  // 22% of that, leaving 0.507. The glow fades after an error instead of vanishing at once.
  EXPECT_NEAR(rig.snapshot().level, 0.65 - 0.65 * 0.22, 1e-12);
}

// Three separate conditions keep the glow dark: eligibility, the stored switch and suppression.
// The first two are set before initialize(), so the sink is never refreshed; suppression arrives
// while the glow is lit, so the meter has to be stopped as well.
TEST(SoundGlowController, IneligibleDisabledOrSuppressedShowsNothing) {
  {
    ControllerRig rig;
    rig.eligible = false;
    orvo::test::waitFor(rig.controller->initialize());
    rig.levels.publish(1);
    EXPECT_FALSE(rig.snapshot().active);
    EXPECT_EQ(rig.calls, QStringList({"load"})) << "no refresh while ineligible";
  }
  {
    ControllerRig rig;
    rig.enabled = false;
    orvo::test::waitFor(rig.controller->initialize());
    rig.levels.publish(1);
    EXPECT_FALSE(rig.snapshot().active);
    orvo::test::waitFor(rig.controller->refreshEligibility());
    // The log covers both initialize() and refreshEligibility(): with the switch off, neither of
    // them reaches the sink or the meter.
    EXPECT_EQ(rig.calls, QStringList({"load"})) << "a disabled glow does not refresh";
  }
  ControllerRig rig;
  orvo::test::waitFor(rig.controller->initialize());
  rig.levels.publish(1);
  ASSERT_TRUE(rig.snapshot().active);
  orvo::test::waitFor(rig.controller->setSuppressed(true));
  EXPECT_FALSE(rig.snapshot().active);
  EXPECT_EQ(rig.calls.last(), "stop");
  // Published while suppressed, to show that the controller ignores the level itself and does not
  // merely rely on the meter being quiet.
  rig.levels.publish(1);
  EXPECT_FALSE(rig.snapshot().active);
  const int changes = rig.changes;
  orvo::test::waitFor(rig.controller->setSuppressed(true));
  EXPECT_EQ(rig.changes, changes) << "the same value changes nothing";
  orvo::test::waitFor(rig.controller->setSuppressed(false));
  EXPECT_EQ(rig.calls.last(), "refresh");
  rig.levels.publish(1);
  EXPECT_TRUE(rig.snapshot().active);
  // Eligibility refresh: stops the meter and starts again from 0.
  rig.calls.clear();
  // The glow is lit at this point, so the 0 below shows a real reset and not a level that was
  // never raised.
  orvo::test::waitFor(rig.controller->refreshEligibility());
  EXPECT_EQ(rig.calls, QStringList({"stop", "refresh"}));
  EXPECT_EQ(rig.snapshot().level, 0);
}

// The second dispose() must not stop the meter again. The stop is already in the log when
// dispose() returns, because a QCoro task runs at once up to its first suspension. Calls made
// afterwards have to finish normally and change nothing.
TEST(SoundGlowController, DisposeStopsTheMeterOnceAndSilencesEverything) {
  ControllerRig rig;
  orvo::test::waitFor(rig.controller->initialize());
  rig.controller->dispose();
  rig.controller->dispose();
  EXPECT_EQ(rig.calls.count("stop"), 1);
  const int changes = rig.changes;
  rig.levels.publish(1);
  orvo::test::waitFor(rig.controller->setSuppressed(true));
  orvo::test::waitFor(rig.controller->refreshEligibility());
  EXPECT_EQ(rig.changes, changes);
  EXPECT_FALSE(rig.snapshot().active);
}

// Two refreshes that overlap share one step: the handles compare equal and the generation rises
// once. The zero is published when that step ends, so listeners get one 0.0 for the two calls. A
// refresh asked for after that is new work and raises the generation to 2.
TEST(SoundGlowMeter, RefreshJoinsTheOneInFlightAndPublishesZero) {
  OrvoSoundGlowMeter meter([] { return false; });
  QList<double> published;
  QObject::connect(meter.levels(), &OrvoSoundGlowLevels::level, [&](double v) { published << v; });
  Gate slow;
  // Stands in for the capture operation. While the gate is shut the first refresh stays in flight,
  // which is what gives the second one something to join.
  meter.setCaptureInputForTests([&]() -> QCoro::Task<void> { co_await slow.pass(); });
  const OrvoSoundGlowStep first = meter.refreshSink();
  const OrvoSoundGlowStep second = meter.refreshSink();
  EXPECT_TRUE(first == second);
  EXPECT_FALSE(first.isDone());
  EXPECT_EQ(meter.generation(), 1);
  slow.release();
  orvo::test::waitFor(first.wait());
  EXPECT_EQ(published, QList<double>({0.0}));
  const OrvoSoundGlowStep third = meter.refreshSink();
  EXPECT_FALSE(third == first) << "a finished refresh is not joined";
  orvo::test::waitFor(third.wait());
  EXPECT_EQ(meter.generation(), 2);
}

// The first stop is held at the gate while a refresh and another stop line up behind it. When the
// gate opens, the first fails, and its error reaches only its own handle; the steps behind it
// still run to their end. A chain that passed the error on would fail the two waits below.
TEST(SoundGlowMeter, AStopOvertakesAWaitingRefreshAndFailuresDoNotBreakTheChain) {
  OrvoSoundGlowMeter meter([] { return false; });
  QList<double> published;
  QObject::connect(meter.levels(), &OrvoSoundGlowLevels::level, [&](double v) { published << v; });
  Gate slow;
  meter.setCaptureInputForTests([&]() -> QCoro::Task<void> {
    co_await slow.pass();
    throw OrvoStateError(QStringLiteral("capture stuck"));
  });
  const OrvoSoundGlowStep stopping = meter.stop();
  const OrvoSoundGlowStep refresh = meter.refreshSink();
  const OrvoSoundGlowStep stopAgain = meter.stop();
  slow.release();
  EXPECT_EQ(failureOf(stopping.wait()), "capture stuck");
  orvo::test::waitFor(refresh.wait());
  orvo::test::waitFor(stopAgain.wait());
  // The failed stop published nothing; the overtaken refresh was skipped; the last stop published.
  EXPECT_EQ(published, QList<double>({0.0}));
}

TEST(SoundGlowMeter, DisposeClosesTheStreamEvenWhenStoppingFails) {
  for (bool stopFails : {false, true}) {
    SCOPED_TRACE(stopFails);
    OrvoSoundGlowMeter meter([] { return false; });
    if (stopFails) {
      meter.setCaptureInputForTests([]() -> QCoro::Task<void> {
        throw OrvoStateError(QStringLiteral("capture stuck"));
        // Never reached, but without it the lambda would not be a coroutine, and the exception
        // would leave the call directly instead of travelling in the task.
        co_return;
      });
    }
    bool closed = false;
    QObject::connect(meter.levels(), &OrvoSoundGlowLevels::closed, [&] { closed = true; });
    const OrvoSoundGlowStep disposal = meter.dispose();
    EXPECT_TRUE(disposal == meter.dispose()) << "later calls return the first call's result";
    // failureOf gives an empty string for a step that succeeds, so one line covers both rounds.
    // The stream has to be closed in either case, or listeners would wait on a meter that is gone.
    EXPECT_EQ(failureOf(disposal.wait()), stopFails ? "capture stuck" : "");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(meter.levels()->isClosed());
    const OrvoSoundGlowStep after = meter.refreshSink();
    EXPECT_TRUE(after.isDone()) << "after dispose a refresh returns at once";
  }
}

// Each row loads a file and then saves true. A missing file is a normal first start: it reads as
// off and allows saving. Content that cannot be accepted makes load() throw and leaves the store
// unloaded, and then save() is refused, so the user's file survives for inspection.
TEST(SoundGlowPreferences, FileRows) {
  struct Row {
    const char* name;
    std::optional<QByteArray> content;  // none: no file
    bool expected;
    const char* failure;                // "" when load succeeds
  };
  const Row rows[] = {
      {"missing", std::nullopt, false, ""},
      {"enabled", QByteArray(R"({"version":1,"enabled":true})"), true, ""},
      {"disabled", QByteArray(R"({"version":1,"enabled":false})"), false, ""},
      {"version 2", QByteArray(R"({"version":2,"enabled":true})"), false, "Invalid Sound Devu preferences"},
      {"version as a double", QByteArray(R"({"version":1.5,"enabled":true})"), false, "Invalid Sound Devu preferences"},
      {"enabled not a bool", QByteArray(R"({"version":1,"enabled":"yes"})"), false, "Invalid Sound Devu preferences"},
      {"an array", QByteArray("[1,true]"), false, "Invalid Sound Devu preferences"},
      {"not JSON", QByteArray("{version"), false, "Invalid Sound Devu preferences"},
      {"a number beyond a double", QByteArray(R"({"version":1e400,"enabled":true})"), false,
       "Invalid Sound Devu preferences"},
      {"bad UTF-8", QByteArray("{\"version\":1,\"enabled\":true,\"x\":\"\xff\"}"), false,
       "Invalid Sound Devu preferences"},
      {"huge", QByteArray(100000, ' '), false, "Invalid Sound Devu preferences"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QTemporaryDir home;
    const QString path = glowFile(home.path());
    if (row.content) writeFile(path, *row.content);
    OrvoSoundGlowPreferences store(path);
    try {
      // Both outcomes are checked: a load that returns must belong to a row without a failure
      // text, and one that throws must carry exactly the row's text. An unexpected throw is
      // compared with "" and fails.
      EXPECT_EQ(orvo::test::waitFor(store.load()), row.expected);
      EXPECT_STREQ(row.failure, "");
    } catch (const OrvoError& error) {
      EXPECT_EQ(error.message(), QString::fromUtf8(row.failure));
    }
    EXPECT_EQ(store.loaded(), *row.failure == 0);
    const QString saveFailure = failureOf(store.save(true));
    if (*row.failure) {
      EXPECT_EQ(saveFailure, "Preferences must be successfully loaded first");
      EXPECT_EQ(readFile(path), *row.content) << "a bad file is never overwritten";
    } else {
      EXPECT_EQ(saveFailure, "");
      EXPECT_EQ(readFile(path), QByteArray(R"({"version":1,"enabled":true})"));
    }
  }
}

TEST(SoundGlowPreferences, SavesPrivatelyOnceAndInOrder) {
  QTemporaryDir home;
  const QString path = glowFile(home.path());
  OrvoSoundGlowPreferences store(path);
  EXPECT_FALSE(orvo::test::waitFor(store.load()));
  orvo::test::waitFor(store.save(false));
  // The file is written although load() had already answered false. A missing file only reads as
  // off; it does not count as a stored false that could be skipped.
  EXPECT_EQ(readFile(path), QByteArray(R"({"version":1,"enabled":false})"));
  // The store creates the directories on the way as well, so they are checked up to .local: owner
  // only, with 0700 for directories and 0600 for the file.
  EXPECT_EQ(glowFileMode(path), 0600u);
  EXPECT_EQ(glowFileMode(QFileInfo(path).absolutePath()), 0700u);
  EXPECT_EQ(glowFileMode(home.path() + "/.local"), 0700u);
  // The same value again is not written: the file keeps its inode and time.
  const QFileInfo before(path);
  const auto inode = [](const QString& p) {
    struct stat info {};
    ::stat(QFile::encodeName(p).constData(), &info);
    return info.st_ino;
  };
  // Replacing a file through a rename gives the path a new inode, so an equal number means that no
  // replacement took place.
  const auto first = inode(path);
  orvo::test::waitFor(store.save(false));
  EXPECT_EQ(inode(path), first);
  // Two quick saves land one after the other: the last one stays.
  auto a = store.save(true);
  auto b = store.save(false);
  orvo::test::waitFor(std::move(a));
  // Read between the two waits, so that true has to reach the disk before false does. A store that
  // merged the two saves into the last one would already show false here.
  EXPECT_EQ(readFile(path), QByteArray(R"({"version":1,"enabled":true})"));
  orvo::test::waitFor(std::move(b));
  EXPECT_EQ(readFile(path), QByteArray(R"({"version":1,"enabled":false})"));
  EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files), QStringList({"sound-glow.json"}))
      << "no temporary file is left behind";
}

// An empty HOME counts as unset and falls through to USERPROFILE. With neither there is no path at
// all; such a store loads as off and accepts saves without an error. XDG_DATA_HOME is set in the
// first row to show that it has no influence.
TEST(SoundGlowPreferences, PathFollowsHomeThenUserProfileAndNeverXdg) {
  struct Row {
    OrvoEnvironmentMap environment;
    std::optional<QString> path;
  };
  const Row rows[] = {
      {{{"HOME", "/home/ada"}, {"XDG_DATA_HOME", "/elsewhere"}}, "/home/ada/.local/share/orvo/sound-glow.json"},
      {{{"HOME", ""}, {"USERPROFILE", "/home/bea"}}, "/home/bea/.local/share/orvo/sound-glow.json"},
      {{{"USERPROFILE", "/home/cy"}}, "/home/cy/.local/share/orvo/sound-glow.json"},
      {{{"HOME", ""}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(OrvoSoundGlowPreferences::filePathFor(row.environment), row.path);
  OrvoSoundGlowPreferences none(std::nullopt);
  EXPECT_FALSE(orvo::test::waitFor(none.load()));
  EXPECT_EQ(failureOf(none.save(true)), "") << "without a home, saving does nothing";
}

TEST(SoundGlowRoot, ShowsTheLayerOnlyWhileActiveAndNeverTakesInput) {
  OrvoSoundGlowControllerHolder holder;
  auto* child = new QWidget;
  int clicks = 0;
  // Overrides an ordinary virtual and adds no signals, so it needs no Q_OBJECT, which a local
  // class could not have anyway. The counter lives in the test, declared ahead of the widgets so
  // that it outlives them.
  struct Clickable : QWidget {
    int* clicks;
    explicit Clickable(int* c) : clicks(c) {}
    void mousePressEvent(QMouseEvent*) override { ++*clicks; }
  };
  auto* target = new Clickable(&clicks);
  target->setParent(child);
  target->setGeometry(0, 0, 400, 300);
  OrvoSoundGlowRoot root(&holder, child);
  root.resize(400, 300);
  root.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
  EXPECT_EQ(root.overlay(), nullptr) << "no controller: the child alone";
  EXPECT_EQ(root.findChild<QWidget*>("orvo-sound-glow"), nullptr);

  ControllerRig rig;
  holder.setController(rig.controller.get());
  ASSERT_NE(root.overlay(), nullptr);
  orvo::test::waitFor(rig.controller->initialize());
  EXPECT_FALSE(root.overlay()->isVisible()) << "inactive: nothing drawn";
  rig.levels.publish(1);
  ASSERT_TRUE(root.overlay()->isVisible());
  EXPECT_EQ(root.overlay()->objectName(), "orvo-sound-glow");
  EXPECT_EQ(root.overlay()->geometry(), root.rect());
  // The glow's edge is painted, the middle stays clear.
  const QImage frame = root.grab().toImage();
  // (200, 5) lies 5 pixels below the top edge and (200, 150) is the centre of the 400 by 300
  // window. The application behind is plain at both points, so a difference comes from the glow.
  EXPECT_NE(frame.pixelColor(200, 5), frame.pixelColor(200, 150));
  // A click through the glow reaches the application.
  QTest::mouseClick(root.windowHandle(), Qt::LeftButton, {}, QPoint(200, 6));
  // The click went to the window and not to the target widget, so Qt had to find the receiver
  // itself. A layer that took mouse input would have caught it.
  EXPECT_EQ(clicks, 1);

  rig.controller.reset();
  QCoreApplication::processEvents();
  // The holder was never told to let go: the controller was simply destroyed. Events are processed
  // first so that a removal that is queued has happened by now.
  EXPECT_EQ(root.overlay(), nullptr) << "a deleted controller takes its layer along";
}

#include "sound_glow_test.moc"
