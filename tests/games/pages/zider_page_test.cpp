// Zider on the game page: rounds in the full-screen page and the tablet arcade, keys, taps at the
// window (also in the wide box's margins), the accessible action, saved best and level, the
// details dialog, the chips, and the painters' pixels and paint counts.
#include <QtGui/QAccessible>
#include <QtGui/QAccessibleActionInterface>
#include <QtGui/QPainter>
#include <QtTest/QTest>

#include "app/games/pages/zider_board.h"
#include "app/games/pages/zider_painters.h"
#include "app/games/pages/zider_panels.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_repaint_layer.h"
#include "app/toolkit/orvo_text.h"
#include "tests/games/pages/games_page_support.h"
#include "tests/games/scripted_random.h"
#include "tests/support/orvo_wait.h"

namespace {

using orvo::test::GamesPageTest;
using orvo::test::ScriptedRandom;

// Fixture that plays rounds through the real page. Game time moves only when a test advances the
// clock, and input goes in as window events, so a test sees the state a player would have. Helpers
// end with settle() so that queued work is done before the next check.
class ZiderPageTest : public GamesPageTest {
 protected:
  // The source goes into services before the base set-up runs, so whatever that set-up builds from
  // them already sees the scripted draws.
  void SetUp() override {
    services.random = random;  // every sphere from the left side midpoint, no jitter, radius 18
    GamesPageTest::SetUp();
  }
  // A failed ASSERT inside a helper leaves the helper alone, not the calling test, so later lines
  // of the test still run after a failed start.
  void startAt(const QString& buttonName = QStringLiteral("games-start")) {
    open(GameKind::zider);
    clickButton(buttonName);
    settle();
    ASSERT_TRUE(page->ziderField());
  }
  // Game ticks of 33 ms.
  void tick(int ticks = 1) {
    // The clock moves in separate 33 ms steps, not one long jump, so the game sees each tick; 16
    // ticks are 528 ms. The page settles once, after the last step.
    for (int i = 0; i < ticks; ++i) clock.advanceMillis(33);
    settle();
  }
  // Ticks until a sphere can be deflected (false when the round ends first).
  bool untilActive() {
    // The check comes before the tick, so a sphere that is already active costs no game time. The
    // bound of 400 ticks, 13.2 s of game time, keeps a field that never sends a sphere from
    // hanging the test.
    for (int i = 0; i < 400; ++i) {
      if (!page->live()) return false;
      if (page->ziderField()->nearestActiveSphere()) return true;
      tick();
    }
    return false;
  }
  // The key goes to the native window, not to a widget, so focus and shortcut handling are tested
  // along with the game's answer.
  void key(Qt::Key key) {
    QTest::keyClick(window->windowHandle(), key);
    settle();
  }
  void deflect() {
    ASSERT_TRUE(untilActive());
    key(Qt::Key_Space);
  }
  // Deflects until the round is over.
  void protect() {
    // Completion is tested beside live() because no further sphere can be expected once the level
    // is done, and untilActive() would then fail the test. At level 1 the loop presses Space seven
    // times.
    while (page->live() && !page->zider().completed) {
      ASSERT_TRUE(untilActive());
      key(Qt::Key_Space);
    }
  }
  ZiderBoard* board() const { return page->ziderBoard(); }
  QWidget* named(const QString& name) const { return page->findChild<QWidget*>(name); }
  // An absent overlay, a hidden one and one without a text child all give an empty string, so a
  // test that needs to tell them apart must look the widget up itself.
  QString overlay(const QString& name) const {
    QWidget* shown = named(name);
    if (!shown || !shown->isVisible()) return {};
    auto* text = shown->findChild<OrvoText*>(QStringLiteral("zider-overlay-text"));
    return text ? text->text() : QString();
  }
  QString toggleText() const { return button("games-bar-toggle") ? button("games-bar-toggle")->text() : QString(); }
  // Taps a point given in field coordinates on the arena, through the window.
  void tapField(QPointF point) {
    // The viewport is where the 400-unit field lies in the arena, so one scale serves both axes.
    // With a viewport 400 wide starting at x = 100, the field point (-22, 200) lands at (78, 200):
    // negative coordinates are valid and fall in the margin. Rounding to whole pixels can shift
    // the tap by up to half a pixel.
    QWidget* arena = board()->arena();
    const QRectF viewport = ziderWorldViewport(QSizeF(arena->size()), board()->inputs().fillViewport);
    const QPointF local = viewport.topLeft() + point * (viewport.width() / 400);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, arena->mapTo(window.get(), local.toPoint()));
    settle();
  }
  // Stays empty unless the test connects it to the platform's signal.
  QStringList announced;
  // Shared with services, so draws a test adds here reach the game. It is made with the fixture,
  // before SetUp() hands it over.
  std::shared_ptr<ScriptedRandom> random = std::make_shared<ScriptedRandom>();
};

TEST_F(ZiderPageTest, ARoundStartsWithTheGreetingAndSpaceDeflectsTheNearest) {
  // Connected before the page opens, so that the empty list checked further down also covers the
  // opening and the greeting.
  QObject::connect(&platform, &OrvoPlatformSettings::announced, [this](const QString& text) { announced << text; });
  open(GameKind::zider);
  EXPECT_EQ(button("games-start")->text(), "Start");
  EXPECT_FALSE(button("games-continue"));
  clickButton("games-start");
  ASSERT_TRUE(named("zider-fullscreen")) << "a running Zider round has the whole screen";
  EXPECT_EQ(page->summary(), "Level 1 · Lives 3 · Points 0 · 0/7");
  EXPECT_EQ(overlay("zider-opening-cue"), "Ready…");
  EXPECT_EQ(overlay("zider-live-response"), "Hi, Guardian! I’m Zider. Thank you for protecting me.");
  EXPECT_TRUE(named("zider-live-response")->findChild<OrvoButton*>("zider-dismiss")) << "the greeting can be closed";
  EXPECT_TRUE(named("zider-coach-card"));
  // These 528 ms take the opening cue from its first text to its second while the first sphere is
  // still warning.
  tick(16);
  EXPECT_EQ(overlay("zider-opening-cue"), "Guard!");
  EXPECT_EQ(board()->dangerGuidance(),
            "Watch the warning ring. It is not tappable yet; tap when the file sphere appears.");
  ASSERT_TRUE(untilActive());
  // The scripted source sends spheres from the left, which the guidance gives as a clock position.
  EXPECT_EQ(board()->dangerGuidance(), "Nearest visible threat: 9 o'clock · Tap now");
  key(Qt::Key_Space);
  EXPECT_EQ(page->zider().deflected, 1);
  EXPECT_EQ(page->summary(), "Level 1 · Lives 3 · Points 100 · 1/7");
  EXPECT_EQ(overlay("zider-live-response"), "Nice save · New best!");
  EXPECT_FALSE(named("zider-live-response")->findChild<OrvoButton*>("zider-dismiss"))
      << "only the greeting has a close button";
  EXPECT_EQ(page->records().value("zider_best"), 100);
  EXPECT_TRUE(announced.isEmpty()) << "a plain save is not a priority";
  // Qt has separate codes for the main Return key and the keypad's Enter, so each is tried. The
  // count is compared with the one before the press because earlier saves add up.
  for (Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
    ASSERT_TRUE(untilActive());
    const int before = page->zider().deflected;
    key(enter);
    EXPECT_EQ(page->zider().deflected, before + 1) << enter;
  }
}

// Follows one round through pause, resume, defeat and replay. The sphere is active before the
// pause, so the ignored Space has a real target and the same press works after resuming.
TEST_F(ZiderPageTest, PausedSpaceDoesNothingPResumesAndAnOverRoundIgnoresP) {
  QObject::connect(&platform, &OrvoPlatformSettings::announced, [this](const QString& text) { announced << text; });
  startAt();
  ASSERT_TRUE(untilActive());
  key(Qt::Key_P);
  EXPECT_TRUE(page->paused());
  EXPECT_EQ(named("zider-dim-label")->property("text").toString(), "Paused · Zider is safe");
  EXPECT_EQ(toggleText(), "Resume");
  key(Qt::Key_Space);
  EXPECT_EQ(page->zider().deflected, 0) << "paused: Space does nothing";
  // About one second of clock time, during which a running sphere would travel on; it must still
  // be there to deflect after the pause.
  tick(30);
  EXPECT_TRUE(page->ziderField()->nearestActiveSphere()) << "nothing moves while paused";
  key(Qt::Key_P);
  ASSERT_TRUE(page->live());
  key(Qt::Key_Space);
  EXPECT_EQ(page->zider().deflected, 1);

  // Three spheres left alone end the round.
  while (page->live()) tick(10);
  EXPECT_TRUE(page->over());
  EXPECT_EQ(page->zider().lives, 0);
  EXPECT_EQ(page->message(), "Zider is ready when you are, Guardian.");
  EXPECT_TRUE(announced.contains("Combo reset"));
  // The closing sentence must come after the combo announcement, so that it is the last thing a
  // screen reader is given.
  EXPECT_EQ(announced.last(), "Zider is ready when you are, Guardian.");
  EXPECT_EQ(named("zider-dim-label")->property("text").toString(), "Rest and try again, Guardian");
  EXPECT_TRUE(named("zider-result-card"));
  // The button is looked up and then asked for its visibility, so a lost round must still build it
  // and hide it, not leave it out.
  EXPECT_FALSE(button("zider-next-level")->isVisible());
  EXPECT_EQ(toggleText(), "Replay level");
  key(Qt::Key_P);
  EXPECT_FALSE(page->paused()) << "an over round ignores P";
  EXPECT_TRUE(page->over());
  // One toggle button serves the whole round: it resumes a paused game and replays a finished one,
  // and its label follows the state.
  clickButton("games-bar-toggle");
  EXPECT_TRUE(page->live()) << "Replay level starts the level again";
  EXPECT_EQ(page->zider().lives, 3);
}

// Two saves are followed here, the best score during play and the level at the end, each in the
// page's records and in the file.
TEST_F(ZiderPageTest, ProtectingALevelSavesBothRecordsAndOffersTheNext) {
  startAt();
  protect();
  EXPECT_TRUE(page->over());
  EXPECT_EQ(page->message(), "Level 1 protected");
  // The level is saved asynchronously after the round ends, so the test waits for the record
  // before it reads the full message or the file.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page->records().value("zider_level") == 2; }));
  settle();
  // The feedback is one line joined from parts. The unlock part depends on the saved level, which
  // is why it is read after the wait and not beside the page's own message above.
  EXPECT_EQ(page->ziderController().state().message.value_or(""),
            "Level 1 protected · Nice save · New best! · Level 2 unlocked");
  EXPECT_TRUE(progressFile().contains("\"zider_level\":2"));
  EXPECT_TRUE(progressFile().contains("\"zider_best\":1000"));
  EXPECT_EQ(named("zider-dim-label")->property("text").toString(), "Level protected");
  EXPECT_EQ(named("zider-next-preview")->property("text").toString(), "Next: Level 2 · Deflect 8 · 3 lives");
  clickButton("zider-next-level");
  EXPECT_TRUE(page->live());
  EXPECT_EQ(page->zider().level, 2);
  EXPECT_FALSE(named("zider-coach-card")) << "the coach shows at level 1 only";
}

TEST_F(ZiderPageTest, Level100EndsTheJourneyWithoutANextLevel) {
  QObject::connect(&platform, &OrvoPlatformSettings::announced, [this](const QString& text) { announced << text; });
  // The file has to be in place before the page opens, because the saved level decides which start
  // buttons are offered.
  writeProgress(R"({"version":1,"records":{"zider_level":100}})");
  open(GameKind::zider);
  EXPECT_EQ(button("games-continue")->text(), "Continue at level 100");
  EXPECT_EQ(button("games-start")->text(), "Start from level 1");
  clickButton("games-continue");
  EXPECT_EQ(page->zider().level, 100);
  // value(0) gives an empty string for an empty list, so a missing announcement fails the check
  // instead of stopping the program.
  EXPECT_EQ(announced.value(0), "ETERNAL GUARDIAN unlocked");
  protect();
  EXPECT_EQ(page->message(), "All 100 levels complete · Eternal Guardian");
  // Nothing marks the absence of an unlock, so the test gives a late one time to arrive before it
  // reads the message.
  settle(30);
  EXPECT_EQ(page->ziderController().state().message.value_or(""),
            "All 100 levels complete · Eternal Guardian · Nice save · New best!") << "no unlock follows";
  EXPECT_FALSE(button("zider-next-level")->isVisible());
  EXPECT_FALSE(named("zider-next-preview")->isVisible());
}

// Finishing level 1 would unlock level 2, which is below the saved 5, so neither the record nor
// the file may change and no unlock may be announced.
TEST_F(ZiderPageTest, ReplayingALowerLevelNeverLowersTheSavedLevel) {
  writeProgress(R"({"version":1,"records":{"zider_level":5}})");
  open(GameKind::zider);
  clickButton("games-start");  // "Start from level 1"
  EXPECT_EQ(page->zider().level, 1);
  protect();
  settle(30);
  EXPECT_EQ(page->records().value("zider_level"), 5);
  EXPECT_TRUE(progressFile().contains("\"zider_level\":5"));
  EXPECT_FALSE(page->ziderController().state().message.value_or("").contains("unlocked"));
}

TEST_F(ZiderPageTest, AFailedSaveOfTheLevelIsReportedAndTheNextLevelStillOffered) {
  writeProgress(R"({"version":2})");  // not a progress file: every write is refused
  open(GameKind::zider);
  clickButton("games-start");
  // The first save is a new best and triggers the first refused write. Later failures can replace
  // this message, so it is checked before the round goes on.
  deflect();
  EXPECT_EQ(page->message(), "This score could not be saved.");
  protect();
  // Score saves and the level save all fail on this file, so the test waits for the sentence of
  // the level save in particular.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page->message() == "This level could not be saved."; }))
      << page->message().toStdString();
  settle();
  // The default of 1 stands for a record that does not exist, so the check holds whether the name
  // is absent or still at the first level.
  EXPECT_EQ(page->records().value("zider_level", 1), 1) << "not raised";
  EXPECT_TRUE(shownTexts().contains("This level could not be saved."));
  EXPECT_TRUE(button("zider-next-level")->isVisible());
}

TEST_F(ZiderPageTest, AMissChangesNothingAndRebuildsNothing) {
  startAt();
  ASSERT_TRUE(untilActive());
  // The count is taken once a sphere is active, so rebuilds that belong to the opening are not
  // charged to the ticks or to the miss.
  const int rebuilds = page->rebuilds();
  tick(3);
  EXPECT_EQ(page->rebuilds(), rebuilds) << "ticks repaint through the controller only";
  // The scripted sphere comes in at the middle of the left side, so a point near the top right
  // corner cannot touch it.
  tapField({390, 30});
  EXPECT_EQ(page->zider().score, 0);
  EXPECT_EQ(page->zider().combo, 0);
  EXPECT_EQ(page->rebuilds(), rebuilds);
  while (page->ziderField()->nearestActiveSphere()->position.x() < 30) tick();  // inside the box
  // The offset is about 7.8 units from the centre, inside the radius of 18: a tap need not be
  // exact. Unlike the miss, a hit changes values shown on the page, so a rebuild must follow.
  tapField(page->ziderField()->nearestActiveSphere()->position + QPointF(6, -5));
  EXPECT_EQ(page->zider().deflected, 1) << "a tap through the window deflects";
  EXPECT_GT(page->rebuilds(), rebuilds);
}

TEST_F(ZiderPageTest, TheAccessiblePlayfieldDeflectsByItsCustomAction) {
  startAt();
  ASSERT_TRUE(untilActive());
  // One interface is kept for the whole test, so role, description and actions have to be worked
  // out when asked and must follow the pause without a new query.
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(named("zider-playfield"));
  ASSERT_TRUE(node && node->actionInterface());
  EXPECT_EQ(node->text(QAccessible::Name), "Protect Zider");
  EXPECT_EQ(node->role(), QAccessible::Button);
  EXPECT_EQ(node->text(QAccessible::Description), "Tap a visible sphere after its warning ring.");
  EXPECT_EQ(node->text(QAccessible::Value),
            "Level 1, 3 lives, level score 0, 0 of 7 deflected, multiplier 1, 1 incoming");
  ASSERT_TRUE(node->actionInterface()->actionNames().contains("Deflect nearest visible sphere"));
  // Goes through the action interface that assistive tools use, with no key or pointer event, and
  // must count the same as Space.
  node->actionInterface()->doAction("Deflect nearest visible sphere");
  settle();
  EXPECT_EQ(page->zider().deflected, 1);
  key(Qt::Key_P);
  EXPECT_NE(node->role(), QAccessible::Button);
  EXPECT_EQ(node->text(QAccessible::Description), "Game paused. Resume to protect Zider.");
  EXPECT_TRUE(node->actionInterface()->actionNames().isEmpty());
}

TEST_F(ZiderPageTest, ChipsPulseOnlyWhenTheirValueChangesAndNeverWithReducedMotion) {
  startAt();
  // The pointer is held across the rebuilds that a deflection causes, so this chip has to be kept
  // and updated. A chip made anew would have no old value to compare with and could not know when
  // to pulse.
  auto* points = page->findChild<ZiderPanels::StatusChip*>("zider-score-emphasis");
  ASSERT_TRUE(points);
  EXPECT_FALSE(points->pulsing()) << "the first build does not pulse";
  tick(5);
  EXPECT_FALSE(points->pulsing());
  deflect();
  EXPECT_EQ(points->value(), "Level score 100");
  EXPECT_TRUE(points->pulsing());
  EXPECT_FALSE(page->findChild<ZiderPanels::StatusChip*>("zider-chip-level")->pulsing());
  // Motion is reduced right after a pulse was seen, so the next change must not start one and the
  // chip must be back at its plain size.
  platform.setReduceMotion(true);
  deflect();
  EXPECT_EQ(points->value(), "Level score 200");
  EXPECT_FALSE(points->pulsing());
  EXPECT_DOUBLE_EQ(points->scale(), 1.0);
}

TEST_F(ZiderPageTest, TheEndEffectPlaysOnceJumpsWithReducedMotionAndResetsOnReplay) {
  // The first round ends with reduced motion and the second without, in one page, which also shows
  // that a replay clears the finished effect.
  platform.setReduceMotion(true);
  startAt();
  while (page->live()) tick(10);
  settle();
  EXPECT_DOUBLE_EQ(board()->endEffect(), 1.0) << "its final state at once";
  clickButton("games-bar-toggle");  // Replay level
  ASSERT_TRUE(page->live());
  EXPECT_DOUBLE_EQ(board()->endEffect(), 0.0);
  platform.setReduceMotion(false);
  while (page->live()) tick(10);
  settle();
  EXPECT_LT(board()->endEffect(), 1.0) << "it plays over 900 ms";
  // No tick is given here: the effect runs without the game clock, which matters because the round
  // is already over.
  EXPECT_TRUE(orvo::test::waitUntil([&] { return board()->endEffect() == 1.0; }));
}

// The wide branded screen.
class ZiderArcadeTest : public ZiderPageTest {
 protected:
  // Set in the constructor because GoogleTest calls SetUp() after it, and the base set-up needs
  // the look and size in place.
  ZiderArcadeTest() {
    branded = true;
    windowSize = QSize(1280, 720);
  }
};

TEST_F(ZiderArcadeTest, ATapInTheWideBoxsMarginReachesASphereOutsideTheField) {
  startAt();
  ASSERT_TRUE(named("zider-fullscreen"));
  EXPECT_TRUE(button("games-restart"));
  ASSERT_TRUE(board()->inputs().fillViewport);
  // With the field a centred square, 100 extra pixels leave more than 50 on each side, enough to
  // tap a sphere that has not yet entered the field.
  ASSERT_GT(board()->arena()->width(), board()->arena()->height() + 100) << "a wide box";
  ASSERT_TRUE(untilActive());
  // Copied before the tap, since the deflection changes the sphere that the field returns.
  const QPointF at = page->ziderField()->nearestActiveSphere()->position;
  ASSERT_LT(at.x(), 0) << "still left of the field";
  tapField(at);
  EXPECT_EQ(page->zider().deflected, 1);
  // The deflection point stays in field coordinates and is not moved to the field's edge, so its x
  // is negative too.
  EXPECT_LT(page->ziderController().state().deflectionPoint->x(), 0);
}

TEST_F(ZiderArcadeTest, BelowTheWideWidthTheFullScreenPageTakesOverWithItsOwnReplayLabel) {
  startAt();
  while (page->live()) tick(10);
  EXPECT_EQ(toggleText(), "Replay");
  EXPECT_FALSE(named("zider-fullscreen-bar"));
  // One pixel below the limit and then exactly on it, which pins the limit as 760 inclusive. The
  // finished round has to survive both switches.
  resizeWindow({759, 720});
  EXPECT_TRUE(named("zider-fullscreen-bar"));
  EXPECT_EQ(toggleText(), "Replay level");
  EXPECT_FALSE(board()->inputs().fillViewport);
  resizeWindow({760, 720});
  EXPECT_FALSE(named("zider-fullscreen-bar"));
  EXPECT_TRUE(board()->inputs().fillViewport);
}

// Three rounds of opening and closing: the dialog paused the game itself, the user had paused
// first, and a restart came between. Only the first may resume.
TEST_F(ZiderArcadeTest, GameDetailsOpensOnceAndResumesOnlyWhatItPaused) {
  startAt();
  // The bar is made again on every build of the page: find the button each time.
  auto details = [this] { return button("zider-details-button"); };
  ASSERT_TRUE(details());
  // There is no settling between the two clicks, so the second comes before the page has handled
  // what the first set off.
  details()->click();
  details()->click();
  settle();
  EXPECT_EQ(window->findChildren<QWidget*>("zider-details-dialog").size(), 1);
  EXPECT_TRUE(page->paused());
  EXPECT_TRUE(window->findChild<QWidget*>("zider-coach-card"));
  click(window->findChild<OrvoButton*>("zider-details-done"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return page->live(); }));

  clickButton("games-bar-toggle");  // the user pauses first
  ASSERT_TRUE(page->paused());
  details()->click();
  settle();
  click(window->findChild<OrvoButton*>("zider-details-done"));
  // Staying paused gives nothing to wait for, so a wrongly queued resume is given time to show
  // itself.
  settle(30);
  EXPECT_TRUE(page->paused()) << "a round the user paused stays paused";

  clickButton("games-bar-toggle");
  ASSERT_TRUE(page->live());
  details()->click();
  settle();
  // The button's click() is called directly, since the dialog may lie over it in the window.
  button("games-restart")->click();  // a restart while the dialog shows
  settle();
  // Pauses the restarted round. The dialog's own pause belonged to the round before it, so closing
  // the dialog must leave this one alone.
  button("games-bar-toggle")->click();
  settle();
  ASSERT_TRUE(page->paused());
  click(window->findChild<OrvoButton*>("zider-details-done"));
  settle(30);
  EXPECT_TRUE(page->paused()) << "the restart moved the generation on: nothing resumes";
  EXPECT_FALSE(page->detailsOpen());
}

// The painters, rendered offscreen.
class ZiderPainterTest : public ::testing::Test {
 protected:
  ZiderPainterTest() {
    rules.level = 1;
    rules.begin();
  }
  // The image starts fully transparent, so alpha 0 at a pixel proves that nothing was painted
  // there. The scene points at the fixture's members, so changes to them show in the next render.
  QImage render(QSize box, bool fill, bool reduceMotion = false, bool highContrast = false) {
    ZiderActionScene scene;
    scene.rules = &rules;
    scene.field = &field;
    scene.controller = &controller;
    scene.reduceMotion = reduceMotion;
    scene.highContrast = highContrast;
    scene.fillViewport = fill;
    QImage image(box, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    ZiderActionPainter(scene).paint(painter, QSizeF(box));
    return image;
  }
  static bool whiteish(QColor c) { return c.alpha() > 200 && c.red() > 200 && c.green() > 200 && c.blue() > 200; }
  // The warning lasts 0.7, so age 0 gives a sphere that still warns and age 1 one that is visible
  // and can be deflected.
  ZiderSphere sphereAt(QPointF at, double age) {
    ZiderSphere sphere;
    sphere.position = at;
    sphere.velocity = QPointF(100, 0);
    sphere.radius = 18;
    sphere.warningDelay = 0.7;
    sphere.age = age;
    return sphere;
  }
  ScriptedRandom random;
  ZiderRules rules;
  // Members are initialised in the order they are declared, so the rules and the source must stay
  // above the field that is built from them.
  ZiderField field{rules, random};
  ZiderBoardController controller;
};

TEST_F(ZiderPainterTest, AWarningAtTheEdgeShowsInsideAndTheVisibleSphereAtItsTruePlace) {
  // The centre lies 22 units outside the field, where a ring would be cut off, so the painter
  // moves the ring in to x = 20. Its right edge is then at 38 and its top at y = 182.
  field.mutableSpheres() = {sphereAt({-22, 200}, 0)};
  QImage image = render({400, 400}, false);
  EXPECT_TRUE(whiteish(image.pixelColor(20 + 18, 200))) << "the ring about (20, 200), radius 18";
  EXPECT_TRUE(whiteish(image.pixelColor(20, 200 - 18)));
  EXPECT_EQ(image.pixelColor(20, 200).alpha(), 0) << "no body while it warns";

  field.mutableSpheres() = {sphereAt({-22, 200}, 1)};
  image = render({600, 400}, true);  // the field is the centred square from x = 100
  // The field starts at x = 100, so the centre is at 78. The sample at (86, 208) is about 11 units
  // away, well within the radius of 18.
  const QColor body = image.pixelColor(100 - 22 + 8, 200 + 8);
  EXPECT_GT(body.alpha(), 200) << "drawn in the margin, outside the field";
  EXPECT_GT(body.red(), body.blue()) << "in the chapter's coral";
  EXPECT_FALSE(whiteish(image.pixelColor(100 + 20 + 18, 200))) << "no warning ring once visible";
}

TEST_F(ZiderPainterTest, ReducedMotionAndHighContrastLooks) {
  controller.begin(2);
  QImage moving = render({400, 400}, false);
  QImage still = render({400, 400}, false, true);
  EXPECT_GT(moving.pixelColor(42, 52).alpha(), 0) << "a twinkle";
  EXPECT_EQ(still.pixelColor(42, 52).alpha(), 0) << "no twinkles with reduced motion";
  // Far in the halo's blurred fringe only the blur reaches.
  EXPECT_GT(moving.pixelColor(200, 200 - 50 - 25 - 20).alpha(), 0);
  EXPECT_EQ(still.pixelColor(200, 200 - 50 - 25 - 20).alpha(), 0) << "plain glows";

  // It flies to the right, so its trail lies on the left. The body ends at x = 282 and the sample
  // at 279 is just behind it.
  ZiderSphere flying = sphereAt({300, 200}, 1);
  flying.deflected = true;
  field.mutableSpheres() = {flying};
  moving = render({400, 400}, false);
  still = render({400, 400}, false, true);
  EXPECT_GT(moving.pixelColor(300 - 18 - 3, 200).alpha(), 150) << "the trail behind it";
  EXPECT_LT(still.pixelColor(300 - 18 - 3, 200).alpha(), moving.pixelColor(300 - 18 - 3, 200).alpha())
      << "no trail with reduced motion";

  // Without spheres the ring is alone at the sampled point. Both frames use reduced motion, so
  // contrast is the one difference between them.
  field.mutableSpheres().clear();
  const QColor plain = render({400, 400}, false, true).pixelColor(263, 200);
  const QColor contrast = render({400, 400}, false, true, true).pixelColor(263, 200);
  EXPECT_LT(plain.alpha(), 120) << "a faint collision ring";
  EXPECT_TRUE(whiteish(contrast)) << "white and wider with high contrast";
}

TEST_F(ZiderPainterTest, AProtectedLevelKeepsTheGoldHeartOverZider) {
  // The limit on blue is what tells gold from white, which would pass the other two.
  auto gold = [](QColor c) { return c.red() > 200 && c.green() > 150 && c.blue() < 140; };
  controller.begin(3);
  EXPECT_FALSE(gold(render({400, 400}, false).pixelColor(200, 205)));
  // Completion turns the heart on and dismissing the feedback turns it off, so the gold follows
  // the controller's state and not the passing of time.
  controller.recordCompletion(3);
  EXPECT_TRUE(gold(render({400, 400}, false).pixelColor(200, 205)));
  EXPECT_TRUE(gold(render({400, 400}, false, true).pixelColor(200, 205))) << "still, with reduced motion";
  controller.dismissFeedback();
  EXPECT_FALSE(gold(render({400, 400}, false).pixelColor(200, 205)));
}

TEST_F(ZiderPainterTest, GlowsAreBlurredOnceAndKept) {
  field.mutableSpheres() = {sphereAt({300, 200}, 1)};
  render({400, 400}, false);
  // The counter is shared by all tests in the process, so it is compared with its value after a
  // first frame and not with a fixed number.
  const int made = ZiderGlows::made();
  for (int i = 0; i < 5; ++i) render({400, 400}, false);
  EXPECT_EQ(ZiderGlows::made(), made) << "every frame reuses the sprites";
}

TEST_F(ZiderPageTest, TheStaticLayerRepaintsOnlyForAChapterOrContrast) {
  startAt();
  OrvoRepaintLayer* background = board()->staticLayer();
  OrvoRepaintLayer* action = board()->dynamicLayer();
  // repaint() paints before it returns, so the counters are up to date on the next line; update()
  // would only queue a paint.
  window->repaint();
  const int backgroundPaints = background->paintCount(), actionPaints = action->paintCount();
  ASSERT_EQ(backgroundPaints, 1);
  for (int i = 0; i < 5; ++i) {
    tick();
    window->repaint();
  }
  EXPECT_EQ(background->paintCount(), 1);
  // At least five, because settling may paint the layer as well. The background is held to an
  // exact count, since one extra paint there is the waste this test watches for.
  EXPECT_GE(action->paintCount(), actionPaints + 5) << "the dynamic layer follows every tick";
  platform.setHighContrast(true);
  settle();
  window->repaint();
  EXPECT_EQ(background->paintCount(), 2);
}

}  // namespace
