// The orb canvas and Zider, driven through the window as the window system delivers input: mouse
// drags, two-finger pinches and cancelled touches onto orbs, the parent target and empty space.
#include <gtest/gtest.h>

#include <QtCore/QElapsedTimer>
#include <QtGui/QPointingDevice>
#include <QtGui/QTouchEvent>
#include <QtTest/QTest>
#include <cmath>

#include "app/common/orvo_error.h"
#include "app/files/orvo_orb_canvas.h"
#include "app/files/orvo_zider_center.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "tests/support/orvo_wait.h"

using orvo::files::OrbCanvas;
using orvo::files::OrbCanvasConfig;
using orvo::test::waitUntil;

namespace {

// Drives an OrbCanvas in a shown window with synthetic mouse and touch events and checks the
// places, zoom and callbacks that follow. Each callback of the config adds a line to `calls`, and
// a layout save also puts the layout into `saved`, so a test acts, waits for `calls` to fill and
// compares. Input goes to the native window handle, at points read from the spheres as shown at
// that moment. Tests therefore set the rotation first, since a turning canvas moves its spheres.
// The `layouts` pointer tells the canvas whether saved layouts are new.
OrvoDirectoryEntry folder(const QString& path) { return {path, OrvoEntryKind::directory}; }
OrvoDirectoryEntry plain(const QString& path) { return {path, OrvoEntryKind::file}; }

// The co_return makes this a coroutine. It never suspends, so the task is finished when the call
// returns and a callback built on it adds no wait.
QCoro::Task<void> done() { co_return; }
QCoro::Task<void> failing() {
  throw OrvoStateError(QStringLiteral("disk full"));
  // Never reached, but it makes the function a coroutine: the exception is kept in the task and
  // rises where the task is awaited, not out of the call itself.
  co_return;
}

class OrbCanvasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<QWidget>();
    window->resize(800, 600);
    messenger = new OrvoMessenger(window.get());
    // Sized by hand to fill the window from its origin. center() uses canvas coordinates as window
    // coordinates, which holds only while the canvas starts at that same corner.
    messenger->setGeometry(window->rect());
    canvas = new OrbCanvas(config());
    messenger->setChild(canvas);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QCoreApplication::processEvents();
  }

  // Each call builds a new config but hands over the current `layouts` pointer. Passing the same
  // pointer again keeps the places orbs were dragged to; a test that wants them forgotten replaces
  // `layouts` first.
  OrbCanvasConfig config(bool organizing = true) {
    OrbCanvasConfig c;
    c.scopePath = QStringLiteral("/r");
    c.grouping = groupOrvoOrbDirectory({folder("/r/Gamma"), folder("/r/Alpha"), folder("/r/beta"), plain("/r/note.txt")});
    c.layouts = layouts;
    c.onOpenFolder = [this](OrvoDirectoryEntry entry) { calls << "open " + entry.path; return done(); };
    c.onFolderActions = [this](OrvoDirectoryEntry entry) { calls << "actions " + entry.path; return done(); };
    c.onOpenMiscellaneous = [this] { calls << "misc"; return done(); };
    // The call is recorded before the outcome is chosen, so a failing save leaves its entries too.
    // The key is the scope path, two colons and the orb's path, "/r::/r/Alpha" for Alpha, the same
    // form the layouts map is read with.
    c.onSaveLayout = [this](QString path, OrvoOrbLayout layout) {
      calls << "save " + path;
      saved.insert("/r::" + path, layout);
      return failSave ? failing() : done();
    };
    c.onCombine = [this](QString source, QString target) { calls << "combine " + source + " " + target; return done(); };
    c.onMoveToParent = [this](QString path) { calls << "parent " + path; return done(); };
    c.onOpenCenter = [this] { calls << "center"; };
    c.organizing = organizing;
    return c;
  }

  QWindow* handle() const { return window->windowHandle(); }
  // An orb that is not built has no rectangle. The expectation then reports the path, and the
  // empty point keeps the test from reading an empty optional.
  QPoint center(const QString& path) const {
    const auto rect = canvas->sphereRect(path);
    EXPECT_TRUE(rect) << path.toStdString();
    return rect ? rect->center().toPoint() : QPoint();
  }
  // A mouse drag in small steps, as a hand moves.
  void drag(QPoint from, QPoint to) {
    QTest::mousePress(handle(), Qt::LeftButton, {}, from);
    // The offset is multiplied before it is divided, so the last step lands exactly on `to`: over
    // 60 pixels the fourth move is at 30 and the eighth at 60.
    for (int i = 1; i <= 8; ++i) QTest::mouseMove(handle(), from + (to - from) * i / 8);
    QTest::mouseRelease(handle(), Qt::LeftButton, {}, to);
    QCoreApplication::processEvents();
  }
  // One device serves the whole process and is made at first use, when the application object
  // exists. Presses, moves and the cancel must name the same device to belong to one touch.
  static QPointingDevice* screen() {
    static QPointingDevice* device = QTest::createTouchDevice();
    return device;
  }

  // The identity of this pointer matters, not only its contents: a new map, even an empty one,
  // makes the canvas drop its live places.
  std::shared_ptr<OrvoOrbLayoutMap> layouts = std::make_shared<OrvoOrbLayoutMap>();
  // Keyed like `layouts`, so it can be copied into a new map and handed back as the stored state.
  OrvoOrbLayoutMap saved;
  QStringList calls;
  bool failSave = false;
  std::unique_ptr<QWidget> window;
  OrvoMessenger* messenger = nullptr;
  OrbCanvas* canvas = nullptr;
};

TEST(OrbGrouping, FoldersAndTheRestSortedWithoutCaseAndColoursBySum) {
  const auto grouping = groupOrvoOrbDirectory(
      {plain("/d/b.txt"), folder("/d/Zeta"), OrvoDirectoryEntry{"/d/link", OrvoEntryKind::link}, folder("/d/alpha"),
       plain("/d/A.txt")});
  QStringList folders, loose;
  for (const auto& e : grouping.folders) folders << e.path;
  for (const auto& e : grouping.looseFiles) loose << e.path;
  // Plain character order would put Zeta first, as "Z" is 90 and "a" is 97, so this order shows
  // that case is ignored.
  EXPECT_EQ(folders, QStringList({"/d/alpha", "/d/Zeta"}));
  EXPECT_EQ(loose, QStringList({"/d/A.txt", "/d/b.txt", "/d/link"}));
  // "a" is 97: 97 % 4 = 1, blue; "ab" is 195 % 4 = 3, red; "" is purple.
  EXPECT_EQ(orvo::files::orbColor("a"), QColor::fromRgba(0xFF1565C0));
  EXPECT_EQ(orvo::files::orbColor("ab"), QColor::fromRgba(0xFFC62828));
  EXPECT_EQ(orvo::files::orbColor(""), QColor::fromRgba(0xFF6C2BD9));
  // The one remainder not covered above: "b" is 98, and 98 % 4 = 2.
  EXPECT_EQ(orvo::files::orbColor("b"), QColor::fromRgba(0xFFD39B00));
}

// The configs are applied to one canvas in turn, so the orb count goes from 4 to 0 to 1 and each
// change has to fit the view afresh.
TEST_F(OrbCanvasTest, DefaultSlotsFitTheViewAndMiscellaneousComesLast) {
  EXPECT_EQ(canvas->orbPaths(), QStringList({"/r/Alpha", "/r/beta", "/r/Gamma", "/r/.orvo-virtual-miscellaneous"}));
  EXPECT_EQ(canvas->labelOf("/r/.orvo-virtual-miscellaneous"), "Miscellaneous");
  // n = 4: the first straight above the centre at 132, the second 112 further out, a quarter on.
  const auto first = *canvas->layoutOf("/r/Alpha");
  EXPECT_NEAR(first.dx, 0, 1e-9);
  EXPECT_NEAR(first.dy, -132, 1e-9);
  const auto second = *canvas->layoutOf("/r/beta");
  EXPECT_NEAR(second.dx, 244, 1e-9);
  EXPECT_NEAR(second.dy, 0, 1e-9);
  EXPECT_EQ(second.diameter, 88);
  // Extent 2·(468 + 44 + 48) = 1120 fits the 600-high view.
  EXPECT_NEAR(canvas->zoom(), 600.0 / 1120, 1e-9);
  EXPECT_EQ(canvas->builtOrbs().size(), 4);
  EXPECT_FALSE(canvas->isTurning()) << "organizing: standing still";
  EXPECT_EQ(canvas->hintText(), "Drag together to combine · Pinch a sphere to resize");

  canvas->setConfig(config(false));
  EXPECT_TRUE(canvas->isTurning());
  EXPECT_TRUE(canvas->parentTargetRect().isEmpty());
  EXPECT_EQ(canvas->hintText(), "Tap a sphere to open · Stop to organize");

  OrbCanvasConfig empty = config(false);
  empty.grouping = {};
  canvas->setConfig(empty);
  EXPECT_FALSE(canvas->isTurning()) << "nothing to turn";
  EXPECT_EQ(canvas->canvasSize(), QSizeF(800, 600)) << "extent 404 is smaller than the view";
  EXPECT_NEAR(canvas->zoom(), 1, 1e-9) << "a new number of folders fits again";

  OrbCanvasConfig onlyLoose = config(false);
  // Loose files alone still give the miscellaneous orb. With no folder before it, it takes the
  // first slot, straight above the centre.
  onlyLoose.grouping = groupOrvoOrbDirectory({plain("/r/a.txt")});
  canvas->setConfig(onlyLoose);
  ASSERT_EQ(canvas->orbCount(), 1);
  EXPECT_NEAR(canvas->layoutOf("/r/.orvo-virtual-miscellaneous")->dy, -132, 1e-9);
}

TEST_F(OrbCanvasTest, DropsOnTurnedOrbsAndTheParentTarget) {
  struct Case {
    const char* name;
    QString dragged;
    // A function and not a point, because it is called after the canvas has been turned, when the
    // target's shown centre is known.
    std::function<QPoint()> to;
    // The first entry also picks the layout check at the end of the round: a "save" means the orb
    // moved, anything else that it went back.
    QStringList expected;
  };
  const QString misc = "/r/.orvo-virtual-miscellaneous";
  const Case cases[] = {
      {"onto another orb", "/r/Alpha", [&] { return center("/r/Gamma"); }, {"combine /r/Alpha /r/Gamma"}},
      {"miscellaneous onto a folder", misc, [&] { return center("/r/beta"); }, {"combine " + misc + " /r/beta"}},
      {"onto the parent target", "/r/beta", [&] { return QPoint(150, 40); }, {"parent /r/beta"}},
      {"miscellaneous never goes to the parent", misc, [&] { return QPoint(150, 40); }, {"save " + misc}},
      {"into empty space", "/r/Alpha", [&] { return QPoint(60, 560); }, {"save /r/Alpha"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    saved.clear();
    canvas->setConfig(config());  // the same layouts object: live layouts stay
    // Turned a quarter: the drop search must use the positions as shown.
    canvas->setRotation(0.25);
    // Read anew in each round, because earlier places stay live: by the last case miscellaneous no
    // longer stands where the second case found it.
    const OrvoOrbLayout before = *canvas->layoutOf(c.dragged);
    drag(center(c.dragged), c.to());
    ASSERT_TRUE(waitUntil([&] { return !calls.isEmpty(); }));
    EXPECT_EQ(calls, c.expected);
    EXPECT_FALSE(canvas->activeOrb());
    EXPECT_FALSE(canvas->dropTarget());
    if (c.expected.first().startsWith("save")) {
      EXPECT_NE(saved.value("/r::" + c.dragged), before);
      EXPECT_EQ(*canvas->layoutOf(c.dragged), saved.value("/r::" + c.dragged)) << "the new place stays";
    } else {
      EXPECT_EQ(*canvas->layoutOf(c.dragged), before) << "a dropped orb springs back and saves nothing";
    }
  }
}

TEST_F(OrbCanvasTest, ADraggedOrbFollowsTheFingerAtAnyZoomAndStaysAfterReopening) {
  canvas->setRotation(0);
  // The canvas measures 1120 each way, so 560 at zoom 0.5, and (800 - 560) / 2 = 120 and (600 -
  // 560) / 2 = 20 put it in the middle.
  canvas->setViewport(QPointF(120, 20), 0.5);  // the centre stays in the middle of the view
  const QPoint from = center("/r/Alpha");
  const OrvoOrbLayout before = *canvas->layoutOf("/r/Alpha");
  drag(from, from + QPoint(60, 40));
  ASSERT_TRUE(waitUntil([&] { return calls.contains("save /r/Alpha"); }));
  const OrvoOrbLayout after = saved.value("/r::/r/Alpha");
  // Layouts are in canvas units, so the screen distance is divided by the zoom: 60 / 0.5 = 120 and
  // 40 / 0.5 = 80. At rotation 0 no turn has to be undone.
  EXPECT_NEAR(after.dx - before.dx, 120, 1e-6);
  EXPECT_NEAR(after.dy - before.dy, 80, 1e-6);
  EXPECT_NEAR(canvas->sphereRect("/r/Alpha")->center().x(), from.x() + 60, 1.0) << "the sphere is under the finger";

  // The host hands the saved layouts back in a new map: a new canvas places the orb there.
  layouts = std::make_shared<OrvoOrbLayoutMap>(saved);
  auto* reopened = new OrbCanvas(config());
  messenger->setChild(reopened);
  // The helpers read this pointer, so it must name the new canvas before anything asks for a
  // place.
  canvas = reopened;
  QCoreApplication::processEvents();
  EXPECT_EQ(*canvas->layoutOf("/r/Alpha"), after);
  EXPECT_EQ(canvas->layoutOf("/r/beta")->diameter, 88) << "the others keep their default slots";
}

TEST_F(OrbCanvasTest, NewSavedLayoutsDropLivePlacesAndAFailedSaveSaysSo) {
  canvas->setRotation(0);
  // Read when the canvas calls onSaveLayout, so it has to be set before the drag ends.
  failSave = true;
  const OrvoOrbLayout before = *canvas->layoutOf("/r/Alpha");
  drag(center("/r/Alpha"), QPoint(60, 560));
  ASSERT_TRUE(waitUntil([&] { return messenger->currentSnackBar() != nullptr; }));
  EXPECT_EQ(messenger->currentSnackBar()->text(), "Orb placement could not be saved.");
  EXPECT_NE(*canvas->layoutOf("/r/Alpha"), before) << "the orb keeps its live place on screen";
  // An empty map behind a new pointer: the live place is dropped and, with nothing stored for
  // Alpha, the default slot counts again.
  layouts = std::make_shared<OrvoOrbLayoutMap>();
  canvas->setConfig(config());
  EXPECT_EQ(*canvas->layoutOf("/r/Alpha"), before);
}

TEST_F(OrbCanvasTest, PinchesResizeWithinTheirLimitsAndASecondFingerEndsDropping) {
  canvas->setConfig(config(false));  // turning: a pinch still resizes
  struct Case {
    double spread;
    double diameter;
  };
  // From a diameter of 88, a spread of 2 gives 176; 4 would give 352 and stops at 220; 0.5 would
  // give 44 and stops at 64.
  for (const Case c : {Case{2, 176}, Case{4, 220}, Case{0.5, 64}}) {
    SCOPED_TRACE(c.spread);
    calls.clear();
    // The canvas is turning here, so the rotation is set just before the centre is read.
    canvas->setRotation(0);
    const QPoint mid = center("/r/Alpha");
    auto touch = QTest::touchEvent(handle(), screen());
    // A named sequence is sent by commit(). The temporary ones below send themselves at the end of
    // their statement, so each of those is one event.
    touch.press(0, mid - QPoint(8, 0)).press(1, mid + QPoint(8, 0)).commit();
    for (int i = 1; i <= 4; ++i) {
      // Half the finger distance grows evenly from 8: for a spread of 2 it is 10, 12, 14, 16. The
      // last step has the exact ratio, 16 / 8, which the tight tolerance on the diameter needs.
      const int half = int(std::lround(8 * (1 + (c.spread - 1) * i / 4.0)));
      QTest::touchEvent(handle(), screen()).move(0, mid - QPoint(half, 0)).move(1, mid + QPoint(half, 0));
    }
    // Both fingers lift at the same point, yet the expected diameter is that of the last move: the
    // release positions do not count as a pinch to nothing.
    QTest::touchEvent(handle(), screen()).release(0, mid).release(1, mid);
    ASSERT_TRUE(waitUntil([&] { return calls.contains("save /r/Alpha"); }));
    EXPECT_NEAR(saved.value("/r::/r/Alpha").diameter, c.diameter, 1e-6);
    // Forgets the size just set, so the next round starts from 88 again.
    layouts = std::make_shared<OrvoOrbLayoutMap>();
    canvas->setConfig(config(false));
  }

  // Organizing: one finger drags Alpha, a second joins; over Gamma at release nothing combines.
  canvas->setConfig(config());
  canvas->setRotation(0);
  calls.clear();
  const QPoint from = center("/r/Alpha");
  const QPoint to = center("/r/Gamma");
  QTest::touchEvent(handle(), screen()).press(0, from);
  // This first move makes it a one-finger drag before the second finger comes down.
  QTest::touchEvent(handle(), screen()).move(0, from + QPoint(0, 25));
  // The resting finger is listed too, so the event describes both points on the screen.
  QTest::touchEvent(handle(), screen()).stationary(0).press(1, from + QPoint(4, 25));
  for (int i = 1; i <= 6; ++i) {
    // Starts where the first finger already is, 25 below the centre, and spreads the rest of the
    // way over six steps, so the last one is exactly on Gamma.
    const QPoint at = from + QPoint(0, 25) + (to - from - QPoint(0, 25)) * i / 6;
    QTest::touchEvent(handle(), screen()).move(0, at).move(1, at + QPoint(4, 0));
  }
  EXPECT_FALSE(canvas->dropTarget());
  QTest::touchEvent(handle(), screen()).release(0, to).release(1, to + QPoint(4, 0));
  ASSERT_TRUE(waitUntil([&] { return !calls.isEmpty(); }));
  EXPECT_EQ(calls, QStringList({"save /r/Alpha"}));
}

TEST_F(OrbCanvasTest, ACancelledTouchPutsTheOrbBackAndSavesNothing) {
  canvas->setRotation(0);
  const OrvoOrbLayout before = *canvas->layoutOf("/r/beta");
  const QPoint from = center("/r/beta");
  QTest::touchEvent(handle(), screen()).press(0, from);
  for (int i = 1; i <= 4; ++i) QTest::touchEvent(handle(), screen()).move(0, from + QPoint(-30 * i, 0));
  // Shows that the drag did move the orb; without it, finding the old place after the cancel would
  // prove nothing.
  EXPECT_NE(*canvas->layoutOf("/r/beta"), before);
  // Qt Test has no cancel: the window gets the cancel the window system would send.
  QTouchEvent cancel(QEvent::TouchCancel, screen());
  QCoreApplication::sendEvent(handle(), &cancel);
  QCoreApplication::processEvents();
  QTest::qWait(20);  // time for a wrong save
  EXPECT_EQ(*canvas->layoutOf("/r/beta"), before);
  EXPECT_TRUE(calls.isEmpty()) << calls.join(", ").toStdString();
  EXPECT_FALSE(canvas->activeOrb());
}

TEST_F(OrbCanvasTest, TapsOpenLongPressesAskAndDragsOutsideOrganizingMoveNothing) {
  canvas->setConfig(config(false));
  canvas->setRotation(0);
  // The centre is worked out right before each click, since the canvas may turn between the two.
  QTest::mouseClick(handle(), Qt::LeftButton, {}, center("/r/Gamma"));
  QTest::mouseClick(handle(), Qt::LeftButton, {}, center("/r/.orvo-virtual-miscellaneous"));
  ASSERT_TRUE(waitUntil([&] { return calls.size() == 2; }));
  EXPECT_EQ(calls, QStringList({"open /r/Gamma", "misc"}));

  calls.clear();
  canvas->setRotation(0);
  QTest::mousePress(handle(), Qt::LeftButton, {}, center("/r/beta"));
  ASSERT_TRUE(waitUntil([&] { return !calls.isEmpty(); })) << "the long press asks while the button is down";
  QTest::mouseRelease(handle(), Qt::LeftButton, {}, center("/r/beta"));
  QCoreApplication::processEvents();
  // Comparing the whole list also rules out an "open" caused by the release after the hold.
  EXPECT_EQ(calls, QStringList({"actions /r/beta"}));

  // The turn is stopped for the check; a one-finger drag then hands the untouched place on.
  calls.clear();
  canvas->setRotation(0);
  const OrvoOrbLayout before = *canvas->layoutOf("/r/Alpha");
  const QPoint from = center("/r/Alpha");
  QTest::mousePress(handle(), Qt::LeftButton, {}, from);
  for (int i = 1; i <= 4; ++i) QTest::mouseMove(handle(), from + QPoint(0, 20 * i));
  // Checked while the button is still down: outside organizing the orb must not follow the pointer
  // even for a moment.
  EXPECT_EQ(*canvas->layoutOf("/r/Alpha"), before);
  QTest::mouseRelease(handle(), Qt::LeftButton, {}, from + QPoint(0, 80));
  ASSERT_TRUE(waitUntil([&] { return !calls.isEmpty(); }));
  EXPECT_EQ(calls, QStringList({"save /r/Alpha"}));
  EXPECT_EQ(saved.value("/r::/r/Alpha"), before);
}

TEST_F(OrbCanvasTest, OrbsOutsideTheViewAreNotBuiltAndPanningBringsThemIn) {
  OrbCanvasConfig many = config(false);
  QList<OrvoDirectoryEntry> entries;
  // Two digits with a leading zero make the sorted order the numeric one, so f00 gets the first
  // slot and f39 the last, furthest out.
  for (int i = 0; i < 40; ++i) entries << folder(QStringLiteral("/r/f%1").arg(i, 2, 10, QChar('0')));
  many.grouping = groupOrvoOrbDirectory(entries);
  canvas->setConfig(many);
  EXPECT_EQ(canvas->builtOrbs().size(), 40) << "fitted: everything is in view";
  canvas->setRotation(0);
  // Zoomed in on the centre: only the inner orbs are built.
  const QSizeF size = canvas->canvasSize();
  // A canvas point p is shown at p · zoom + pan, so this pan puts the canvas centre on (400, 300),
  // the middle of the view.
  canvas->setViewport(QPointF(400, 300) - QPointF(size.width() / 2, size.height() / 2) * 2.0, 2.0);
  const QStringList inner = canvas->builtOrbs();
  EXPECT_LT(inner.size(), 10);
  EXPECT_TRUE(inner.contains("/r/f00"));
  // An orb that is not built has no rectangle, even though its layout exists.
  EXPECT_FALSE(canvas->sphereRect("/r/f39"));
  // A background drag pans the view.
  const QPointF pan = canvas->pan();
  drag(QPoint(780, 580), QPoint(700, 500));
  // The pan is in screen pixels: at zoom 2 a drag of 80 to the left changes it by 80, not by 40.
  EXPECT_NEAR(canvas->pan().x() - pan.x(), -80, 1e-6);
  EXPECT_TRUE(calls.isEmpty());
}

TEST_F(OrbCanvasTest, ZiderOpensSharedFilesAfterItsWiggleAndGigglesOnADoubleTap) {
  auto* zider = canvas->zider();
  ASSERT_TRUE(zider->isVisible());
  EXPECT_EQ(zider->objectName(), "orbs-intelligence");
  EXPECT_EQ(zider->accessibleName(), "Open Shared Files");
  const QPoint at = zider->geometry().center();
  QElapsedTimer sinceTap;
  // Started before the click, so the measured time can only be longer than the wait from tap to
  // opening.
  sinceTap.start();
  QTest::mouseClick(handle(), Qt::LeftButton, {}, at);
  ASSERT_TRUE(waitUntil([&] { return calls == QStringList({"center"}); }));
  // A lower bound only: a slow machine makes it later, never earlier.
  EXPECT_GE(sinceTap.elapsed(), orvo::files::ZiderCenter::kSmallMs) << "not before the wiggle has run";
  EXPECT_TRUE(canvas->sphereRect("/r/Alpha")) << "the tap reached no orb";

  calls.clear();
  // Its first click alone would be a tap that opens Shared Files, so the double tap has to call
  // that off.
  QTest::mouseDClick(handle(), Qt::LeftButton, {}, at);
  ASSERT_TRUE(waitUntil([&] { return zider->giggling(); }));
  // The giggle must first be seen running; waiting only for its end would succeed before it had
  // begun.
  ASSERT_TRUE(waitUntil([&] { return !zider->giggling(); }));
  QTest::qWait(300);  // time for a wrong open after the giggle
  EXPECT_TRUE(calls.isEmpty());
}

}  // namespace
