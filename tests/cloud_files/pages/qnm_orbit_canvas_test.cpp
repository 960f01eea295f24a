// The Shared sphere driven through its window: orb identities and orbits, dragging one orb onto
// another (the choice sheet, the orb going back), drops elsewhere, taps, holds, the zoom limits
// and what a rebuild by the screen keeps.
#include <gtest/gtest.h>

#include <algorithm>

#include <QtCore/QRegularExpression>
#include <QtGui/QAccessible>
#include <QtTest/QTest>

#include "app/cloud_files/pages/orvo_qnm_orbit_canvas.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_row_subtitle.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"

using orvo::test::waitUntil;

namespace {

// Fills in the id and the name and leaves the other fields at their defaults. Tests that care
// about identity alone pass just the id, so those shares all carry the name "a.txt".
OrvoQnmShare share(const QString& id, const QString& name = QStringLiteral("a.txt")) {
  OrvoQnmShare s;
  s.shareId = id;
  s.fileName = name;
  return s;
}

// A window holds a messenger, which holds a navigator with a plain base route, and show() pushes
// the canvas on top. Mouse input goes to the window's native handle, so hit testing and routing
// run as they do for a user, and points must be given in window coordinates.
class QnmOrbitCanvasTest : public ::testing::Test {
 protected:
  std::unique_ptr<QWidget> window;
  OrvoNavigator* navigator = nullptr;
  OrvoQnmOrbitCanvas* canvas = nullptr;
  // Handed to the canvas by address, so a test can turn the sphere with setValue and see positions
  // change without passing new inputs.
  OrvoQnmRotation rotation{28000};
  // Log of the callbacks as "verb id" entries. Tests compare the whole list, so an unwanted extra
  // callback fails them just as a missing one does.
  QStringList calls;
  // Copied when inputs() runs. After changing it a test must call setInputs again, or the canvas
  // goes on with the earlier selection.
  QSet<QString> selected;

  void SetUp() override {
    window = std::make_unique<QWidget>();
    window->resize(900, 700);
    auto* messenger = new OrvoMessenger(window.get());
    messenger->setGeometry(window->rect());
    navigator = new OrvoNavigator;
    messenger->setChild(navigator);
    // The base route leaves a page under the canvas, which the test that pops its canvas between
    // cases relies on.
    navigator->push(new OrvoRoute(new QWidget, QStringLiteral("/")));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  // With `received` false the select, merge and initiate callbacks stay empty; that absence is how
  // a canvas of sent files is expressed here.
  OrvoQnmOrbitCanvasInputs inputs(QList<OrvoQnmOrb> orbs, bool spinning = false, bool received = true) {
    OrvoQnmOrbitCanvasInputs in;
    in.orbs = std::move(orbs);
    in.rotation = &rotation;
    in.spinning = spinning;
    in.selectedShareIds = selected;
    in.onToggleSpin = [this] { calls << "spin"; };
    in.onOpen = [this](OrvoQnmOrb orb) { calls << "open " + OrvoQnmOrbIdentity::of(orb).id; };
    if (received) {
      in.onSelect = [this](OrvoQnmOrb orb) { calls << "select " + OrvoQnmOrbIdentity::of(orb).id; };
      // QCoro tasks start running at the call, and this body never suspends, so the entry is in
      // the log before the canvas gets the task back.
      in.onMerge = [this](OrvoQnmOrb dragged, OrvoQnmOrb target) -> QCoro::Task<void> {
        calls << "merge " + OrvoQnmOrbIdentity::of(dragged).id + " into " + OrvoQnmOrbIdentity::of(target).id;
        co_return;
      };
      in.onInitiate = [this](OrvoQnmOrb dragged, OrvoQnmOrb target) -> QCoro::Task<void> {
        calls << "initiate " + OrvoQnmOrbIdentity::of(dragged).id + " into " + OrvoQnmOrbIdentity::of(target).id;
        co_return;
      };
    }
    return in;
  }
  void show(OrvoQnmOrbitCanvasInputs in) {
    canvas = new OrvoQnmOrbitCanvas(std::move(in));
    navigator->push(new OrvoRoute(canvas));
    // Waits for layout as well as visibility, because at() reads orb positions and a press aimed
    // before the layout has settled would land beside the orb.
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] {
      // The emptiness check in the condition is needed because all_of is true for an empty list,
      // so a canvas without orbs would count as ready.
      const QList<QWidget*> orbs = canvas->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^qnm-orb-")));
      return orvo::test::clickable(canvas) && !orbs.isEmpty() &&
             std::all_of(orbs.begin(), orbs.end(), [](const QWidget* orb) { return orb->isVisible() && !orb->rect().isEmpty(); });
    })) << "the canvas is laid out with its orbs";
  }
  // Where an orb's sphere centre shows in the window.
  QPoint at(const QString& id) const {
    // Goes from picture coordinates to canvas pixels and then to window pixels, rounding to whole
    // pixels. The result holds for the present scale, rotation and offset, so it has to be asked
    // for again after any of them changes.
    return canvas->mapTo(window.get(), canvas->toCanvas(canvas->positionOf(id)).toPoint());
  }
  QWindow* handle() const { return window->windowHandle(); }
  // Presses, moves in six steps and releases at `to`. With `release` false the button stays down
  // so that the hover state can be examined, and the caller must send the release itself.
  void dragFromTo(QPoint from, QPoint to, bool release = true) {
    QTest::mousePress(handle(), Qt::LeftButton, {}, from);
    for (int step = 1; step <= 6; ++step) {
      // Multiplying before dividing makes the sixth step land exactly on `to`; dividing first
      // would add up rounding errors. A drag of -60 goes through -10, -20 and so on to -60.
      QTest::mouseMove(handle(), from + (to - from) * step / 6);
      QTest::qWait(20);  // a hand's pace: the canvas takes one drag step per frame
    }
    // The last step is taken on the next frame (a release takes it at once).
    if (release) QTest::mouseRelease(handle(), Qt::LeftButton, {}, to);
    else ASSERT_TRUE(waitUntil([&] { return !canvas->dragStepPending(); }));
    QCoreApplication::processEvents();
  }
  // Hidden rows are skipped, so null means that no such row is showing. Tests can therefore poll
  // it both for a sheet that opens and for one that has closed.
  OrvoListRow* row(const char* name) const {
    for (auto* r : window->findChildren<OrvoListRow*>(QString::fromLatin1(name)))
      if (r->isVisible()) return r;
    return nullptr;
  }
};

TEST(QnmOrbIdentityTest, IdsAreSortedAndGiveHueSizeAndLabel) {
  const OrvoQnmOrbIdentity one = OrvoQnmOrbIdentity::of({share("b", "notes.txt")});
  EXPECT_EQ(one.id, "b");
  EXPECT_EQ(one.diameter, 112);
  EXPECT_EQ(one.label, "notes.txt");
  EXPECT_FALSE(one.isGroup);
  EXPECT_EQ(one.hue, 98);  // 'b' = 98
  // Ids are sorted before they are joined with "|", so the order in which shares arrive changes
  // neither the id nor the hue taken from it. Without that a regrouped orb could change colour
  // between loads.
  const OrvoQnmOrbIdentity two = OrvoQnmOrbIdentity::of({share("qnm_b"), share("qnm_a")});
  const OrvoQnmOrbIdentity swapped = OrvoQnmOrbIdentity::of({share("qnm_a"), share("qnm_b")});
  EXPECT_EQ(two.id, "qnm_a|qnm_b");
  EXPECT_EQ(two.id, swapped.id);
  EXPECT_EQ(two.hue, swapped.hue);
  // The diameter grows with the square root of the file count: 112 × √2 is about 158.39, and for
  // three files 112 × √3 is about 193.99.
  EXPECT_NEAR(two.diameter, 158.39, 0.01);
  EXPECT_EQ(two.label, "2 files together");
  EXPECT_TRUE(two.isGroup);
  EXPECT_NEAR(OrvoQnmOrbIdentity::of({share("a"), share("b"), share("c")}).diameter, 193.99, 0.01);
  // Five files would give 112 × √5, about 250.4, so this checks the cap at 220.
  EXPECT_EQ(OrvoQnmOrbIdentity::of({share("a"), share("b"), share("c"), share("d"), share("e")}).diameter, 220);
}

TEST_F(QnmOrbitCanvasTest, OneOrbSitsAboveTheCentreAndTheRebuildKeepsOrForgetsMovedOrbs) {
  show(inputs({{share("a")}}));
  // The y axis points down, so a negative y is above the centre. Comparing QPointF with == is
  // fuzzy in Qt, which lets a tiny rounding error pass.
  EXPECT_EQ(canvas->offsetOf("a"), QPointF(0, -132));
  // Made up as 132 + 56 + 69: the orbit, half of the 112 diameter, and the same remainder that
  // appears in the sum for two orbs below.
  EXPECT_EQ(canvas->extent(), 257);
  EXPECT_NE(canvas->findChild<QWidget*>("qnm-orb-a"), nullptr);
  // A quarter turn carries the orb from above the centre to its right; its orbit stays.
  rotation.setValue(0.25);
  // The picture's centre is at (extent, extent), here (257, 257). A quarter turn takes the offset
  // (0, -132) to (132, 0), hence x = 389 and y = 257, while offsetOf stays as it was because it
  // leaves the rotation out.
  EXPECT_NEAR(canvas->positionOf("a").x(), 257 + 132, 1e-9);
  EXPECT_NEAR(canvas->positionOf("a").y(), 257, 1e-9);
  EXPECT_EQ(canvas->offsetOf("a"), QPointF(0, -132));
  // Turned back so that the drags below start from the unrotated places.
  rotation.setValue(0);

  // Two orbs: the second on a wider orbit, the first unchanged at angle -90°.
  canvas->setInputs(inputs({{share("a")}, {share("b")}}));
  EXPECT_NEAR(canvas->offsetOf("b").x(), 0, 1e-9);
  EXPECT_NEAR(canvas->offsetOf("b").y(), 244, 1e-9);
  EXPECT_EQ(canvas->extent(), 244 + 56 + 69);

  // An orb dropped where no other qualifies stays there, also through a rebuild.
  dragFromTo(at("a"), at("a") + QPoint(-60, 0));
  const QPointF dropped = canvas->offsetOf("a");
  EXPECT_LT(dropped.x(), -20);
  EXPECT_TRUE(calls.isEmpty()) << calls.join(", ").toStdString();
  // The orbs come in the opposite order. If offsets were kept by position in the list instead of
  // by id, a would now take b's place.
  canvas->setInputs(inputs({{share("b")}, {share("a")}}));
  EXPECT_EQ(canvas->offsetOf("a"), dropped);
  // A regrouping: the new orb takes its default place, the old offset is forgotten.
  canvas->setInputs(inputs({{share("a"), share("b")}}));
  EXPECT_EQ(canvas->offsetOf("a|b"), QPointF(0, -132));
  canvas->setInputs(inputs({{share("a")}, {share("b")}}));
  EXPECT_NEAR(canvas->offsetOf("a").y(), -132, 1e-9);
}

TEST_F(QnmOrbitCanvasTest, DroppingOnAnotherOrbOffersMergeAndInitiateAndTheOrbGoesBack) {
  show(inputs({{share("a")}, {share("b")}}));
  const QPointF start = canvas->offsetOf("a");
  // Button still down: target, glows and hint exist during the drag and have to be checked before
  // the release.
  dragFromTo(at("a"), at("b"), false);
  EXPECT_EQ(canvas->draggedId(), "a");
  EXPECT_EQ(canvas->targetId(), "b");
  EXPECT_NE(canvas->findChild<QWidget*>("qnm-combine-glow-b"), nullptr);
  EXPECT_NE(canvas->findChild<QWidget*>("qnm-combine-glow-a"), nullptr);
  ASSERT_NE(canvas->findChild<QWidget*>("qnm-release-to-combine"), nullptr);
  EXPECT_TRUE(canvas->findChild<QWidget*>("qnm-release-to-combine")->isVisible());
  // While dragging the picture neither pans nor zooms.
  const QPointF translation = canvas->translation();
  canvas->zoom(1.25);
  EXPECT_EQ(canvas->translation(), translation);

  QTest::mouseRelease(handle(), Qt::LeftButton, {}, at("b"));
  ASSERT_TRUE(waitUntil([&] { return row("qnm-combine-merge") != nullptr; }));
  EXPECT_EQ(canvas->offsetOf("a"), start) << "back where it was picked up before the sheet";
  EXPECT_FALSE(canvas->draggedId());
  EXPECT_NE(row("qnm-combine-initiate"), nullptr);
  QTest::mouseClick(handle(), Qt::LeftButton, {}, row("qnm-combine-merge")->mapTo(window.get(), row("qnm-combine-merge")->rect().center()));
  ASSERT_TRUE(waitUntil([&] { return !calls.isEmpty(); }));
  // The dragged orb comes first and the target second; the reversed drag below checks that the two
  // are not swapped.
  EXPECT_EQ(calls, QStringList{"merge a into b"});

  // Initiate the other way round; a dismissed sheet does nothing.
  calls.clear();
  dragFromTo(at("b"), at("a"));
  ASSERT_TRUE(waitUntil([&] { return row("qnm-combine-initiate") != nullptr; }));
  QTest::mouseClick(handle(), Qt::LeftButton, {}, row("qnm-combine-initiate")->mapTo(window.get(), row("qnm-combine-initiate")->rect().center()));
  ASSERT_TRUE(waitUntil([&] { return !calls.isEmpty(); }));
  EXPECT_EQ(calls, QStringList{"initiate b into a"});
  calls.clear();
  dragFromTo(at("b"), at("a"));
  ASSERT_TRUE(waitUntil([&] { return row("qnm-combine-merge") != nullptr; }));
  orvoCloseModal(row("qnm-combine-merge"));
  // Waits for the closing transition too. An empty log means something only once the dismissed
  // sheet has finished and queued events have run.
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return row("qnm-combine-merge") == nullptr && orvo::test::routesSettled(window.get()); }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(calls.isEmpty());
}

// On a phone at the largest text size each choice of the sheet says what it does in full.
TEST_F(QnmOrbitCanvasTest, OnAPhoneTheChoicesSayWhatTheyDoInFull) {
  // The rig has a window of its own, so the fixture's at() and dragFromTo(), which use the
  // fixture's window, do not apply; the local `at` and the loop below stand in for them.
  orvo::test::PhoneRig rig(1.5);
  canvas = new OrvoQnmOrbitCanvas(inputs({{share("a")}, {share("b")}}));
  ASSERT_TRUE(rig.show(canvas));
  const auto at = [&](const QString& id) { return canvas->mapTo(&rig.window, canvas->toCanvas(canvas->positionOf(id)).toPoint()); };
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] {
    const QWidget* orb = canvas->findChild<QWidget*>("qnm-orb-b");
    return orb && orb->isVisible() && !orb->rect().isEmpty();
  }));
  QWindow* phone = rig.window.windowHandle();
  const QPoint from = at("a"), to = at("b");
  QTest::mousePress(phone, Qt::LeftButton, {}, from);
  for (int step = 1; step <= 6; ++step) {
    QTest::mouseMove(phone, from + (to - from) * step / 6);
    ASSERT_TRUE(waitUntil([&] { return !canvas->dragStepPending(); }));  // one drag step per frame
  }
  QTest::mouseRelease(phone, Qt::LeftButton, {}, to);
  for (const char* name : {"qnm-combine-merge", "qnm-combine-initiate"}) {
    SCOPED_TRACE(name);
    OrvoListRow* choice = nullptr;
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] {
      choice = rig.window.findChild<OrvoListRow*>(name);
      return choice && choice->isVisible() && orvo::test::routesSettled(&rig.window);
    }));
    EXPECT_EQ(orvo::test::subtitleShortfall(choice), "");
  }
}

TEST_F(QnmOrbitCanvasTest, WhileSpinningOrForSentFilesOrbsDoNotMoveButTapsOpen) {
  struct Case {
    const char* name;
    bool spinning;
    bool received;
  };
  // Each case blocks dragging for one reason alone: the first has all callbacks but spins, the
  // second stands still but has no merge callbacks.
  for (const Case& c : {Case{"spinning", true, true}, Case{"sent", false, false}}) {
    SCOPED_TRACE(c.name);
    calls.clear();
    show(inputs({{share("a")}, {share("b")}}, c.spinning, c.received));
    const QPointF start = canvas->offsetOf("a");
    dragFromTo(at("a"), at("b"));
    EXPECT_EQ(canvas->offsetOf("a"), start);
    EXPECT_FALSE(canvas->targetId());
    EXPECT_EQ(row("qnm-combine-merge"), nullptr);
    QTest::mouseClick(handle(), Qt::LeftButton, {}, at("a"));
    // The result is ignored on purpose: after a timeout the comparison that follows fails and
    // prints the list. That list also covers the drag before it, which must not have counted as a
    // tap.
    waitUntil([&] { return !calls.isEmpty(); });
    EXPECT_EQ(calls, QStringList{"open a"});
    navigator->pop();
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return orvo::test::routesSettled(window.get()); }));
  }
}

TEST_F(QnmOrbitCanvasTest, HoldSelectsAndWithASelectionATapTogglesInsteadOfOpening) {
  show(inputs({{share("a")}, {share("b")}}));
  QTest::mousePress(handle(), Qt::LeftButton, {}, at("a"));
  ASSERT_TRUE(waitUntil([&] { return !calls.isEmpty(); })) << "the hold selects while the finger is down";
  QTest::mouseRelease(handle(), Qt::LeftButton, {}, at("a"));
  QCoreApplication::processEvents();
  // One entry exactly: the release after a hold must not count as a tap and add an "open a" or a
  // second select.
  EXPECT_EQ(calls, QStringList{"select a"});
  calls.clear();
  selected = {QStringLiteral("a")};
  canvas->setInputs(inputs({{share("a")}, {share("b")}}));
  QTest::mouseClick(handle(), Qt::LeftButton, {}, at("b"));
  waitUntil([&] { return !calls.isEmpty(); });
  EXPECT_EQ(calls, QStringList{"select b"});
  // Assistive technology reads a selected button and can select for combining.
  calls.clear();
  QAccessibleInterface* orb = QAccessible::queryAccessibleInterface(canvas->findChild<QWidget*>("qnm-orb-a"));
  ASSERT_NE(orb, nullptr);
  EXPECT_EQ(orb->role(), QAccessible::Button);
  EXPECT_TRUE(orb->state().checked);
  ASSERT_NE(orb->actionInterface(), nullptr);
  EXPECT_TRUE(orb->actionInterface()->actionNames().contains("Select for combining"));
  orb->actionInterface()->doAction(QStringLiteral("Select for combining"));
  EXPECT_EQ(calls, QStringList{"select a"});
  // The spin button.
  calls.clear();
  auto* spin = canvas->findChild<OrvoButton*>("qnm-spin-toggle");
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ(spin->text(), "Spin");
  QTest::mouseClick(handle(), Qt::LeftButton, {}, spin->mapTo(window.get(), spin->rect().center()));
  EXPECT_EQ(calls, QStringList{"spin"});
}

TEST_F(QnmOrbitCanvasTest, ZoomStopsAtItsLimitsAndCentringFitsThePicture) {
  show(inputs({{share("a")}}));
  const double fitted = canvas->scale();
  EXPECT_LE(fitted, 1.0);
  // Twenty steps multiply the scale by 1.25^20, about 87, enough to run into the limit of 3 from
  // any fit above roughly 0.035.
  for (int i = 0; i < 20; ++i) canvas->zoom(1.25);
  EXPECT_EQ(canvas->scale(), 3);
  const QPointF translation = canvas->translation();
  canvas->zoom(1.25);
  // At the limit the whole step is refused. If the translation still changed, zooming on at the
  // limit would slide the picture away.
  EXPECT_EQ(canvas->translation(), translation);
  // 3 × 0.8^80 is about 5 × 10^-8, far below the lower limit of 0.0001.
  for (int i = 0; i < 80; ++i) canvas->zoom(0.8);
  EXPECT_EQ(canvas->scale(), 0.0001);
  canvas->reset();
  EXPECT_EQ(canvas->scale(), fitted);
  // The centre of the picture is the centre of the canvas.
  const QPointF centre = canvas->toCanvas(QPointF(canvas->extent(), canvas->extent()));
  EXPECT_NEAR(centre.x(), canvas->width() / 2.0, 1e-6);
  EXPECT_NEAR(centre.y(), canvas->height() / 2.0, 1e-6);
}

}  // namespace
