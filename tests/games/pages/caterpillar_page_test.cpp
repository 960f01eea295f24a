// Caterpillar: the garden's sizing and pixels (leaf, body, wings, departure, butterflies), and the
// game page: the windowed and arcade boards, steps and meals, the saved best, keys, swipes and the
// pad driven through the window, and the departure with animations off.
#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include "app/games/pages/caterpillar_art.h"
#include "app/games/pages/caterpillar_garden.h"
#include "app/toolkit/orvo_button.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_repaint_layer.h"
#include "app/toolkit/orvo_text.h"
#include "tests/games/pages/games_page_support.h"
#include "tests/games/scripted_random.h"
#include "tests/support/orvo_wait.h"

namespace {

using orvo::test::GamesPageTest;
using orvo::test::ScriptedRandom;

QImage paintWith(const OrvoRepaintPainter& painter, QSize size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  painter.paint(p, QSizeF(size));
  return image;
}

// A 20 x 12 garden whose caterpillar lies along row 6 with its head at column 10.
struct Scene {
  ScriptedRandom random;
  CaterpillarRules rules{random, 20, 12};
  Scene() {
    rules.body = {{10, 6}, {9, 6}, {8, 6}, {7, 6}, {6, 6}};
    rules.food = CaterpillarCell{2, 2};
  }
};

TEST(CaterpillarArt, TheFullScreenGardenHasTenPixelCellsWithinItsBounds) {
  const struct {
    QSizeF viewport;
    int columns, rows;
  } cases[] = {
      {{1280, 720}, 123, 67}, {{200, 100}, 15, 12}, {{3000, 2500}, 256, 192}, {{0, 0}, 12, 12}, {{100, 5000}, 12, 192},
  };
  for (const auto& c : cases) {
    const CaterpillarGridDimensions grid = CaterpillarGridDimensions::forViewport(c.viewport);
    EXPECT_EQ(grid.columns, c.columns) << c.viewport.width();
    EXPECT_EQ(grid.rows, c.rows) << c.viewport.height();
  }
  EXPECT_EQ(CaterpillarGridDimensions::gardenRect({1278, 718}, 123, 67), QRectF(24, 24, 1230, 670));
  EXPECT_EQ(CaterpillarGridDimensions::gardenRect({40, 40}, 12, 12).width(), 0) << "smaller than the margins";
}

TEST(CaterpillarArt, ATinyCanvasShowsOnlyTheBackdrop) {
  Scene scene;
  const QImage image = paintWith(CaterpillarDominionPainter(&scene.rules, std::nullopt), {40, 40});
  for (int y = 0; y < 40; y += 3) {
    for (int x = 0; x < 40; x += 3) ASSERT_EQ(image.pixel(x, y), 0xFF071A20u) << x << "," << y;
  }
}

TEST(CaterpillarArt, TheBodyThickensAndGrowsWingsFromTheSecondStage) {
  // Cells of 20 x 20 on a 400 x 240 windowed canvas: the head's centre is (210, 130), the second
  // cell's (190, 130).
  Scene scene;
  const QSize size(400, 240);
  auto at = [&](int meals) {
    scene.rules.meals = meals;
    return paintWith(CaterpillarGardenPainter(&scene.rules, std::nullopt), size);
  };
  const QImage garden = [&] {
    CaterpillarRules empty = scene.rules;
    empty.body.clear();
    return paintWith(CaterpillarGardenPainter(&empty, std::nullopt), size);
  }();
  const QImage stageOne = at(0);
  EXPECT_EQ(stageOne.pixel(210, 130), 0xFFFFDC83u) << "the gold head";
  EXPECT_EQ(stageOne.pixel(150, 130), 0xFF72C99C) << "a green segment";
  // Stage 1 is 0.9 cells thick and has no wings.
  EXPECT_EQ(stageOne.pixel(150, 110), garden.pixel(150, 110));
  EXPECT_EQ(stageOne.pixel(200, 105), garden.pixel(200, 105));
  // Stage 2 (10 meals) is 1.9 cells thick, with glass wings beside the second cell.
  const QImage stageTwo = at(10);
  EXPECT_EQ(stageTwo.pixel(150, 112), 0xFF72C99C);
  EXPECT_NE(stageTwo.pixel(200, 105), garden.pixel(200, 105));
  // Stage 10 (450 meals) is 9.9 cells thick: the segments cover the garden from top to bottom.
  const QImage stageTen = at(450);
  EXPECT_EQ(stageTen.pixel(150, 40), 0xFF72C99C);
}

TEST(CaterpillarArt, TheDepartureFadesTheBodyThenTheButterflyRisesAndLeaves) {
  Scene scene;
  const QSize size(400, 240);
  const QPoint tail(130, 130);  // the last segment's centre, far from the butterfly
  const QImage garden = [&] {
    CaterpillarRules empty = scene.rules;
    empty.body.clear();
    return paintWith(CaterpillarGardenPainter(&empty, std::nullopt), size);
  }();
  const QImage atRest = paintWith(CaterpillarGardenPainter(&scene.rules, std::nullopt), size);
  ASSERT_EQ(atRest.pixel(tail), 0xFF72C99C);

  // t = 0.1: the body at a third of its opacity over the garden; the butterfly still on the head.
  const QImage third = paintWith(CaterpillarGardenPainter(&scene.rules, 0.1), size);
  const QColor blend = QColor::fromRgb(third.pixel(tail));
  const QColor under = QColor::fromRgb(garden.pixel(tail));
  EXPECT_NEAR(blend.green(), under.green() + (0xC9 - under.green()) / 3.0, 2);
  EXPECT_EQ(third.pixel(210, 130), 0xFFFFDC83u) << "the butterfly's gold body on the head";

  // t = 0.18: the body is gone and the butterfly has not moved yet.
  const QImage gone = paintWith(CaterpillarGardenPainter(&scene.rules, 0.18), size);
  EXPECT_EQ(gone.pixel(tail), garden.pixel(tail));
  EXPECT_EQ(gone.pixel(210, 130), 0xFFFFDC83u);
  // Later it has risen off the head.
  EXPECT_NE(paintWith(CaterpillarGardenPainter(&scene.rules, 0.6), size).pixel(210, 130), 0xFFFFDC83u);

  // t = 1: only the garden and the leaf; the ambient butterflies are gone as well.
  EXPECT_EQ(paintWith(CaterpillarGardenPainter(&scene.rules, 1.0), size), garden);
  const QImage none = paintWith(CaterpillarButterflyPainter(&scene.rules, 0.3, 1.0), {600, 400});
  EXPECT_EQ(none, [] {
    QImage blank(600, 400, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    return blank;
  }());
}

TEST(CaterpillarArt, AmbientButterfliesDriftAlongTheEdgesAndGatherAtTheHead) {
  Scene scene;
  const QSizeF size(600, 400);
  const QList<QPointF> edge = CaterpillarButterflyPainter(&scene.rules, 0, std::nullopt).centers(size);
  ASSERT_EQ(edge.size(), 6);
  EXPECT_NEAR(edge[0].x(), 24 + 552 * 0.12, 1e-9);
  EXPECT_EQ(edge[0].y(), 12);
  EXPECT_EQ(edge[1].y(), 388);
  EXPECT_EQ(edge[2].x(), 12);
  EXPECT_EQ(edge[3].x(), 588);
  // A third of the way through the flight the first butterfly has reached the head (and circles
  // it closely: the orbit is at most 44 pixels).
  const QRectF garden = CaterpillarGridDimensions::gardenRect(size, 20, 12);
  const double a = garden.width() / 20;
  const QPointF head(garden.left() + 10.5 * a, garden.top() + 6.5 * a);
  const QPointF near = CaterpillarButterflyPainter(&scene.rules, 0, 0.3).centers(size)[0];
  EXPECT_LE(QLineF(near, head).length(), 44.5);
  // Near the end all six have left the canvas upwards.
  for (const QPointF& p : CaterpillarButterflyPainter(&scene.rules, 0, 0.99).centers(size)) EXPECT_LT(p.y(), 0);
  // The painter repaints for another frame of the cycle, not for the same one.
  const CaterpillarButterflyPainter first(&scene.rules, 0.2, std::nullopt);
  EXPECT_FALSE(CaterpillarButterflyPainter(&scene.rules, 0.2, std::nullopt).shouldRepaint(first));
  EXPECT_TRUE(CaterpillarButterflyPainter(&scene.rules, 0.25, std::nullopt).shouldRepaint(first));
  EXPECT_TRUE(CaterpillarButterflyPainter(&scene.rules, 0.2, 0.0).shouldRepaint(first));
}

TEST(CaterpillarControls, SwipesNeed120PixelsASecondAndTheLargerAxisDecides) {
  const struct {
    QPointF velocity;
    std::optional<CaterpillarDirection> expected;
  } cases[] = {
      {{0, 100}, std::nullopt},
      {{30, 150}, CaterpillarDirection::down},
      {{-150, 40}, CaterpillarDirection::left},
      {{200, -10}, CaterpillarDirection::right},
      {{100, -100}, CaterpillarDirection::up},  // a tie goes to the vertical
  };
  for (const auto& c : cases) EXPECT_EQ(caterpillarSwipeDirection(c.velocity), c.expected) << c.velocity.x();
}

class CaterpillarPageTest : public GamesPageTest {
 protected:
  void SetUp() override {
    services.random = random;
    if (!branded) windowSize = QSize(700, 1700);  // the whole windowed board in view
    GamesPageTest::SetUp();
  }
  void startRound() {
    open(GameKind::caterpillar);
    clickButton("games-start");
    settle();
    ASSERT_TRUE(page->caterpillar());
  }
  // The page's rules, for arranging a scene.
  CaterpillarRules& rules() const { return const_cast<CaterpillarRules&>(*page->caterpillar()); }
  void step() { advance(rules().stepInterval(page->caterpillarFullscreen())); }
  QWidget* named(const QString& name) const { return page->findChild<QWidget*>(name); }
  CaterpillarDominionGarden* garden() const { return page->findChild<CaterpillarDominionGarden*>(); }
  std::shared_ptr<ScriptedRandom> random = std::make_shared<ScriptedRandom>();
};

TEST_F(CaterpillarPageTest, AFreshWindowedRoundSpeaksItsGardenAndStepsAtTheWindowedPace) {
  startRound();
  QWidget* field = named("caterpillar-playfield");
  ASSERT_TRUE(field);
  const CaterpillarCell leaf = *rules().food;
  EXPECT_EQ(field->accessibleName(),
            QStringLiteral("Caterpillar stage 1 of 10, 1 boxes thick, food at row %1, column %2, garden 18 columns by "
                           "24 rows, moving right, head at row 13, column 10")
                .arg(leaf.row + 1)
                .arg(leaf.column + 1));
  EXPECT_FALSE(page->caterpillarFullscreen());
  EXPECT_EQ(page->summary(), "Stage 1/10 · Meals 0 · Best 0");
  EXPECT_TRUE(named("caterpillar-hint")->isVisible());
  // The garden box keeps the 18 x 24 garden's shape.
  EXPECT_NEAR(double(garden()->width()) / garden()->height(), 0.75, 0.01);
  EXPECT_FALSE(garden()->butterflyLayer()) << "the windowed garden has no ambient butterflies";

  const CaterpillarCell head = rules().body.first();
  advance(209);
  EXPECT_EQ(rules().body.first(), head) << "the first step waits 210 ms";
  advance(1);
  EXPECT_EQ(rules().body.first(), (CaterpillarCell{head.column + 1, head.row}));
  EXPECT_TRUE(field->accessibleName().endsWith("head at row 13, column 11"));
}

TEST_F(CaterpillarPageTest, AMealIsSavedAsTheBestAndACrashLetsTheButterflyFlyFree) {
  startRound();
  CaterpillarCell head = rules().body.first();
  rules().food = CaterpillarCell{head.column + 1, head.row};
  step();
  EXPECT_EQ(rules().meals, 1);
  EXPECT_TRUE(rules().food);
  EXPECT_EQ(page->records().value("caterpillar_best"), 1);
  EXPECT_EQ(page->summary(), "Stage 1/10 · Meals 1 · Best 1");
  EXPECT_TRUE(orvo::test::waitUntil([&] { return progressFile().contains("\"caterpillar_best\":1"); }));

  // Steer into the top edge.
  rules().food = CaterpillarCell{0, 23};
  rules().turn(CaterpillarDirection::up, false);
  for (int i = 0; i < 30 && page->live(); ++i) step();
  EXPECT_TRUE(page->over());
  EXPECT_EQ(page->message(), "Your butterfly is flying free");
  EXPECT_TRUE(garden()->flight()->departing());
  EXPECT_EQ(garden()->flight()->animation()->duration(), 3200);
}

TEST_F(CaterpillarPageTest, ArrowKeysTurnOnKeyDownOnlyAndOtherKeysPassOn) {
  startRound();

  EXPECT_FALSE(sendKey(QEvent::KeyPress, Qt::Key_Up));
  EXPECT_EQ(rules().direction, CaterpillarDirection::up);
  // Holding Up: repeats and the release are consumed without queueing anything.
  EXPECT_FALSE(sendKey(QEvent::KeyPress, Qt::Key_Up, true));
  EXPECT_FALSE(sendKey(QEvent::KeyRelease, Qt::Key_Up));
  EXPECT_FALSE(rules().queuedTurn);
  // Right is a reversal of nothing here: heading is still right until the step.
  EXPECT_FALSE(sendKey(QEvent::KeyPress, Qt::Key_A));
  EXPECT_EQ(rules().queuedTurn, CaterpillarDirection::left) << "buffered behind the pending turn";
  EXPECT_TRUE(sendKey(QEvent::KeyPress, Qt::Key_Q)) << "other keys are not the game's";

  clickButton("games-pause");
  ASSERT_TRUE(page->paused());
  const CaterpillarDirection before = rules().direction;
  EXPECT_FALSE(sendKey(QEvent::KeyPress, Qt::Key_Down)) << "a paused board still consumes its keys";
  EXPECT_EQ(rules().direction, before);
}

TEST_F(CaterpillarPageTest, SwipesThroughTheWindowTurnAboveTheirSpeed) {
  startRound();
  QWidget* field = named("caterpillar-playfield");
  const QPointF middle(field->width() / 2.0, field->height() / 2.0);
  // 100 px/s downwards: 10 pixels per 100 ms.
  drag(field, middle, {0, 10}, 5, 20);
  EXPECT_EQ(rules().direction, CaterpillarDirection::right);
  // 150 px/s, mostly downwards.
  drag(field, middle, {3, 15}, 5, 20);
  EXPECT_EQ(rules().direction, CaterpillarDirection::down);
  // A fast swipe up; left would reverse the heading and is refused by the rules.
  drag(field, middle, {4, -60}, 6, 10);
  EXPECT_EQ(rules().direction, CaterpillarDirection::up);
  drag(field, middle, {-60, 4}, 6, 10);
  EXPECT_EQ(rules().direction, CaterpillarDirection::up);
}

TEST(CaterpillarPad, AimsOutsideItsDeadZoneAskingOnlyForANewDirection) {
  QWidget window;
  window.resize(200, 200);
  QList<CaterpillarDirection> asked;
  CaterpillarPadInputs inputs;
  inputs.enabled = true;
  inputs.onTurn = [&](CaterpillarDirection direction) { asked << direction; };
  auto* pad = new CaterpillarDirectionPad(inputs, &window);
  pad->move(40, 40);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QWindow* handle = window.windowHandle();
  auto to = [&](QPointF local) { return pad->mapTo(&window, local.toPoint()); };

  QTest::mousePress(handle, Qt::LeftButton, {}, to({60, 60}));
  EXPECT_TRUE(asked.isEmpty()) << "within 14 pixels of the centre";
  ASSERT_TRUE(pad->trackedPointer());
  QTest::mouseMove(handle, to({40, 58}), 10);
  QTest::mouseMove(handle, to({20, 56}), 10);
  EXPECT_EQ(asked, (QList<CaterpillarDirection>{CaterpillarDirection::left, CaterpillarDirection::left}))
      << "the pad still shows right, so each movement asks again";
  inputs.direction = CaterpillarDirection::left;
  pad->setInputs(inputs);
  QTest::mouseMove(handle, to({10, 56}), 10);
  EXPECT_EQ(asked.size(), 2) << "once the pad shows left, moving further left asks nothing";
  QTest::mouseMove(handle, to({56, 100}), 10);
  EXPECT_EQ(asked.last(), CaterpillarDirection::down);
  QTest::mouseMove(handle, to({150, 56}), 10);
  EXPECT_EQ(asked.size(), 3) << "outside the square nothing is aimed";
  QTest::mouseRelease(handle, Qt::LeftButton, {}, to({150, 56}), 1);
  EXPECT_FALSE(pad->trackedPointer());

  // The buttons ask too; a disabled pad forgets its pointer and asks nothing.
  QTest::mouseClick(handle, Qt::LeftButton, {}, to({56, 22}));
  EXPECT_EQ(asked.last(), CaterpillarDirection::up);
  QTest::mousePress(handle, Qt::LeftButton, {}, to({56, 100}));
  ASSERT_TRUE(pad->trackedPointer());
  inputs.enabled = false;
  pad->setInputs(inputs);
  EXPECT_FALSE(pad->trackedPointer());
  const qsizetype before = asked.size();
  QTest::mouseMove(handle, to({56, 5}), 10);
  QTest::mouseRelease(handle, Qt::LeftButton, {}, to({56, 5}), 1);
  EXPECT_EQ(asked.size(), before);
  EXPECT_FALSE(pad->button(CaterpillarDirection::up)->isEnabled());
}

TEST_F(CaterpillarPageTest, ThePadTurnsTheRoundAndRepaintsOnlyTheBoard) {
  startRound();
  auto* pad = page->findChild<CaterpillarDirectionPad*>();
  ASSERT_TRUE(pad);
  const int rebuilds = page->rebuilds();
  click(pad->button(CaterpillarDirection::down));
  EXPECT_EQ(rules().direction, CaterpillarDirection::down);
  EXPECT_EQ(page->rebuilds(), rebuilds) << "a turn repaints the board, not the page";
  EXPECT_EQ(QApplication::focusWidget(), page->findChild<QWidget*>("game controls")) << "keys work after the pad";
  clickButton("games-pause");
  EXPECT_FALSE(page->findChild<CaterpillarDirectionPad*>()->button(CaterpillarDirection::up)->isEnabled());
}

TEST_F(CaterpillarPageTest, WithAnimationsOffTheEndShowsTheEmptyGardenAtOnce) {
  platform.setReduceMotion(true);
  startRound();
  rules().turn(CaterpillarDirection::up, false);
  for (int i = 0; i < 30 && page->live(); ++i) step();
  ASSERT_TRUE(page->over());
  EXPECT_EQ(garden()->flight()->progress(), 1.0);
  CaterpillarRules empty = rules();
  empty.body.clear();
  const QSize size = garden()->gardenLayer()->size();
  EXPECT_EQ(garden()->gardenLayer()->snapshot().convertToFormat(QImage::Format_ARGB32_Premultiplied),
            paintWith(CaterpillarGardenPainter(&empty, std::nullopt), size).convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

// The wide branded screen: the tablet arcade with its full-screen garden.
class CaterpillarArcadeTest : public CaterpillarPageTest {
 protected:
  void SetUp() override {
    branded = true;
    windowSize = QSize(1280, 720);
    CaterpillarPageTest::SetUp();
  }
};

TEST_F(CaterpillarArcadeTest, TheArcadeGardenIsSizedToThePlayfieldBeforeTheFirstStep) {
  startRound();
  ASSERT_TRUE(named("caterpillar-fullscreen"));
  QWidget* field = named("caterpillar-playfield");
  ASSERT_TRUE(field && field->isVisible());
  const CaterpillarGridDimensions expected = CaterpillarGridDimensions::forViewport(QSizeF(field->size()));
  EXPECT_TRUE(page->caterpillarFullscreen());
  EXPECT_EQ(rules().columns(), expected.columns);
  EXPECT_EQ(rules().rows(), expected.rows);
  EXPECT_EQ(rules().stepInterval(true), 110);
  EXPECT_TRUE(field->accessibleName().contains(QStringLiteral("garden %1 columns by %2 rows").arg(expected.columns).arg(expected.rows)));
  const CaterpillarCell head = rules().body.first();
  advance(109);
  EXPECT_EQ(rules().body.first(), head);
  advance(1);
  EXPECT_NE(rules().body.first(), head) << "the first step comes after the full-screen 110 ms";
  ASSERT_TRUE(garden()->butterflyLayer());
  EXPECT_EQ(garden()->ambient()->state(), QAbstractAnimation::Running) << "butterflies drift while live";
  // A frame of the butterflies repaints their layer only, never the garden under it.
  settle();
  garden()->gardenLayer()->snapshot();
  ASSERT_FALSE(garden()->gardenLayer()->needsPaint());
  garden()->ambient()->setCurrentTime(garden()->ambient()->currentTime() + 500);
  EXPECT_TRUE(garden()->butterflyLayer()->needsPaint());
  EXPECT_FALSE(garden()->gardenLayer()->needsPaint());

  // The round keeps its garden when the window narrows; the windowed box draws it square-celled.
  const int columns = rules().columns();
  resizeWindow({700, 900});
  EXPECT_FALSE(named("caterpillar-fullscreen"));
  EXPECT_EQ(rules().columns(), columns);
  ASSERT_TRUE(garden());
  EXPECT_TRUE(garden()->butterflyLayer());
  EXPECT_EQ(rules().stepInterval(page->caterpillarFullscreen()), 110);

  clickButton("games-pause");
  EXPECT_NE(garden()->ambient()->state(), QAbstractAnimation::Running) << "paused: the butterflies stop";
}

// A round's board is kept across the page's rebuilds; a new look still reaches its hint texts and
// its pad in both forms, mid-round.
class CaterpillarLookTest : public CaterpillarPageTest {
 protected:
  void SetUp() override {
    branded = true;
    CaterpillarPageTest::SetUp();
  }
};

TEST_F(CaterpillarLookTest, ABoardKeptThroughTheRoundTakesANewLook) {
  const struct {
    const char* form;
    QSize size;
    QStringList muted;
  } forms[] = {
      {"windowed", {700, 1700}, {"Swipe, drag the pad, or use arrow keys / W A S D"}},
      {"full screen", {1280, 720}, {"YOUR GARDEN", "TAP OR DRAG\nARROWS / W A S D"}},
  };
  for (const auto& f : forms) {
    resizeWindow(f.size);
    startRound();
    auto* presentation = window->findChild<OrvoTamberloPresentation*>();
    ASSERT_TRUE(presentation);
    OrvoTamberloPresentation::Values values = presentation->values();
    values.visualStyle = OrvoTamberloVisualStyle::cloudWhite;
    values.night = true;
    presentation->setValues(values);
    settle();
    const OrvoTamberloPalette& palette = OrvoTamberloPalette::of(OrvoTamberloVisualStyle::cloudWhite, true);
    for (const QString& words : f.muted) {
      OrvoText* shown = nullptr;
      for (OrvoText* t : page->findChildren<OrvoText*>()) {
        if (t->text() == words && t->isVisible()) shown = t;
      }
      ASSERT_TRUE(shown) << f.form << ": " << words.toStdString();
      EXPECT_EQ(shown->effectiveStyle().color, palette.muted) << f.form << ": " << words.toStdString();
    }
    const auto* pad = page->findChild<CaterpillarDirectionPad*>();
    ASSERT_TRUE(pad);
    for (CaterpillarDirection d : {CaterpillarDirection::up, CaterpillarDirection::right}) {
      const OrvoButtonStyle& style = *pad->button(d)->styleOverride();
      EXPECT_EQ((*style.iconColor)({}), palette.action) << f.form;
      QColor fill = palette.action;
      fill.setAlphaF(0.16f);
      EXPECT_EQ((*style.backgroundColor)({}), d == rules().direction ? fill : palette.panel) << f.form;
    }
    clickButton(f.size.width() >= 760 ? "games-bar-toggle" : "games-pause");
    values.visualStyle = OrvoTamberloVisualStyle::royalLinen;
    values.night = false;
    presentation->setValues(values);
  }
}

}  // namespace
