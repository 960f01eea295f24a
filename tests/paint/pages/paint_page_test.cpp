// Zizerod Paint: pointer rules (touch, mouse and pen, taken at the window), stroke building, the
// history, autosave and restore, the canvas layer, and the bars, menus and sheets.
#include <gtest/gtest.h>

#include <QtCore/QScopeGuard>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QAccessible>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>
#include <array>
#include <cmath>
#include <functional>

#include "app/chrome/orvo_appearance.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_preferences.h"
#include "app/paint/orvo_freehand_canvas_painter.h"
#include "app/paint/orvo_paint_slot_storage.h"
#include "app/paint/orvo_trinity_paint_store.h"
#include "app/paint/pages/orvo_paint_canvas_layer.h"
#include "app/paint/pages/orvo_trinity_paint_page.h"
#include "app/paint/pages/orvo_trinity_paint_sheets.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_popup_menu.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_row_subtitle.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_test_tablet.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_wait.h"

namespace {

using orvo::test::waitUntil;

// Slots in memory whose reads and writes can be held until released, or fail.
class HeldSlots : public OrvoPaintSlotStorage {
 public:
  QHash<QString, QByteArray> values;
  // Counts calls to write(), held and refused ones included, so zero proves that no save was
  // attempted.
  int writes = 0;
  bool holdReads = false;
  bool holdWrites = false;
  bool failReads = false;
  bool refuseWrites = false;
  // Gates in the order the calls arrived. A test completes one to let that call go on.
  QList<OrvoCompletion<void>> heldReads;
  QList<OrvoCompletion<void>> heldWrites;

  // With holdReads set, the call parks on a gate that it first puts in the list, where the test
  // can reach it. The values are looked up after the gate opens, so the read returns what the slot
  // holds at that moment, and a key that is absent gives nullopt.
  QCoro::Task<std::optional<QByteArray>> read(QString key) override {
    if (holdReads) {
      OrvoCompletion<void> gate;
      heldReads.append(gate);
      auto waiting = gate.wait();
      co_await std::move(waiting);
    }
    if (failReads) throw OrvoIoError(QStringLiteral("The disk is gone."), 5);
    if (!values.contains(key)) co_return std::nullopt;
    co_return values.value(key);
  }
  // The call is counted first, then held, then refused or stored. refuseWrites is therefore read
  // when the gate opens, and nothing appears in values while a write is held.
  QCoro::Task<bool> write(QString key, QByteArray bytes) override {
    ++writes;
    if (holdWrites) {
      OrvoCompletion<void> gate;
      heldWrites.append(gate);
      auto waiting = gate.wait();
      co_await std::move(waiting);
    }
    if (refuseWrites) co_return false;
    values.insert(key, bytes);
    co_return true;
  }
  QCoro::Task<bool> setAside(QString key) override {
    values.remove(key);
    co_return true;
  }
  // Decodes what the user "ada" has in a slot. An absent key yields empty bytes and so nullopt,
  // which lets a test wait for has_value() to learn that a write has landed.
  std::optional<OrvoPaintDocument> stored(const QString& slot) const {
    const QByteArray bytes = values.value(OrvoTrinityPaintStore::keyFor(QStringLiteral("ada"), slot));
    if (bytes.isEmpty()) return std::nullopt;
    return OrvoTrinityPaintStore::decode(bytes);
  }
};

const QString kAutosave = QString::fromLatin1(OrvoTrinityPaintStore::kAutosaveSlot);

// A diagonal segment from (x, 10) to (x + 20, 30), opaque and 6 wide.
PaintStroke stroke(double x, QRgb color = 0xFF2F77B4) {
  PaintStroke s;
  s.start = QPointF(x, 10);
  s.end = QPointF(x + 20, 30);
  s.color = QColor::fromRgba(color);
  s.size = 6;
  s.opacity = 1;
  return s;
}

// The last stroke has its own colour, so a test can tell whether a restore takes the colour of the
// last stroke or of an earlier one. Size 400 by 300 at pixel ratio 1 also fixes the size of an
// exported PNG.
OrvoPaintDocument painting(const QString& title, int strokes, const QString& palette = QStringLiteral("Woodblock Sea")) {
  OrvoPaintDocument d;
  d.title = title;
  d.paletteName = palette;
  for (int i = 0; i < strokes; ++i) d.strokes.append(stroke(i * 10.0, i == strokes - 1 ? 0xFFAA3300 : 0xFF2F77B4));
  d.canvasColor = QColor::fromRgba(0xFFFDFBF5);
  d.canvasSize = QSizeF(400, 300);
  d.pixelRatio = 1;
  d.glossyBrush = false;
  d.canvasFrame = true;
  return d;
}

class PaintPage : public ::testing::Test {
 public:
  // Builds the tree from the outside in: window, appearance scope, the presentation if asked for,
  // navigator. The root route "/" goes in first so that pages can be popped off it, and the window
  // must be exposed before a test sends events to its native handle.
  void SetUp() override {
    preferences = std::make_unique<OrvoPreferences>(home.path(QStringLiteral("preferences.json")));
    window = std::make_unique<QWidget>();
    auto* scope = new OrvoAppearanceScope(&appearance, window.get());
    navigator = new OrvoNavigator;
    if (presented) {
      auto* presentation = new OrvoTamberloPresentation({});
      presentation->setChild(navigator);
      scope->setChild(presentation);
    } else {
      scope->setChild(navigator);
    }
    navigator->push(new OrvoRoute(new QWidget, QStringLiteral("/")));
    window->resize(800, 600);
    // No layout ties the scope to the window, so its geometry is set by hand here and again in
    // tests that resize the window.
    scope->setGeometry(window->rect());
    QObject::connect(&platform, &OrvoPlatformSettings::announced, [this](const QString& text) { announced << text; });
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  // The page has pointers to the fixture's clock and platform, so the window and everything in it
  // is destroyed while those still exist.
  void TearDown() override { window.reset(); }

  // Store and page share one fake clock, so advancing it drives both. The documents folder lies in
  // the temporary home, where the export test looks for its PNG. picker and devicePixelRatio are
  // copied here, so a test sets them before open().
  OrvoTrinityPaintPageSeams seams() {
    OrvoTrinityPaintPageSeams s;
    s.store.storage = slots;
    s.store.clock = &clock;
    s.store.documents = [this]() -> QCoro::Task<QString> { co_return home.path(QStringLiteral("Documents")); };
    s.clock = &clock;
    s.preferences = [this] { return preferences.get(); };
    s.makePicker = picker;
    s.platform = &platform;
    s.devicePixelRatio = devicePixelRatio;
    return s;
  }
  // framed: the route holds a frame around the page, as the shell's routes do, and the page stack
  // gives that frame the focus when it pushes it.
  void open(bool waitRestored = true, bool framed = false) {
    OrvoTrinityPaintPageInputs inputs{QStringLiteral("ada"), [this] { ++backs; }, [this] { ++homes; }};
    page = new OrvoTrinityPaintPage(inputs, seams());
    QWidget* routed = page;
    if (framed) {
      routed = new QWidget;
      routed->setObjectName(QStringLiteral("route-frame"));
      auto* column = new QVBoxLayout(routed);
      column->setContentsMargins(0, 0, 0, 0);
      column->addWidget(page);
    }
    navigator->push(new OrvoRoute(routed));
    // Events are sent to window coordinates, so a page still sliding in would receive them in the
    // wrong place.
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return orvo::test::routesSettled(window.get()) && page->isVisible(); }));
    // Strokes are ignored until the restore has finished. Passing false is for tests that hold the
    // restore back, where this wait would run out. A failed ASSERT leaves open() but not the test
    // that called it.
    if (waitRestored) {
      ASSERT_TRUE(waitUntil([&] { return page->restoreFinished(); }));
    }
  }
  // Leaves the page (the route is popped and the page goes).
  void leave() {
    QPointer<OrvoTrinityPaintPage> gone(page);
    navigator->pop();
    ASSERT_TRUE(gone_(gone));
    page = nullptr;
  }
  // The route is deleted later, once its transition ends.
  static bool gone_(const QPointer<OrvoTrinityPaintPage>& gone) {
    return waitUntil([&] {
      // Deferred deletions are not delivered by merely processing events in a loop like this one,
      // so they are sent explicitly on each try.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return gone.isNull();
    });
  }
  QWindow* handle() const { return window->windowHandle(); }
  // A point of the page in window coordinates.
  QPoint at(QPointF p) const { return page->mapTo(window.get(), p.toPoint()); }
  // Keeps the fractions for touch and pen. The difference between a finger moved 8 and 8.1 units
  // would be lost in at().
  QPointF atF(QPointF p) const { return QPointF(page->mapTo(window.get(), QPoint(0, 0))) + p; }

  // Moves to the first point, presses, visits the others and releases at the last. The page adds a
  // segment for each move and one for the release, so a drag through n points leaves n segments:
  // two points give 2, three give 3.
  void mouseDrag(QList<QPointF> points, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseMove(handle(), at(points.first()));
    QTest::mousePress(handle(), button, {}, at(points.first()));
    for (int i = 1; i < points.size(); ++i) QTest::mouseMove(handle(), at(points[i]));
    QTest::mouseRelease(handle(), button, {}, at(points.last()));
    QCoreApplication::processEvents();
  }
  // Each event comes 10 ms after the one before. The time is passed by reference, so several drags
  // and single touches in a test keep one rising clock. As with the mouse, n points leave n
  // segments, and a single point leaves a dot.
  void touchDrag(int finger, QList<QPointF> points, unsigned long& ms) {
    touch.press(handle(), finger, atF(points.first()), ms += 10);
    for (int i = 1; i < points.size(); ++i) touch.move(handle(), finger, atF(points[i]), ms += 10);
    touch.release(handle(), finger, ms += 10);
  }
  template <typename T = QWidget>
  T* find(const QString& key) const {
    // Hidden widgets of the same name are passed over, so a null result means that nothing of that
    // name shows. Tests use it to check that bars and views are gone.
    for (T* w : window->findChildren<T*>(key)) {
      if (w->isVisible()) return w;
    }
    return nullptr;
  }
  // Scrolls the target into view in every scroll area around it and waits until it can be clicked.
  // The click then goes to the window at the target's centre, not to the widget itself, so it
  // takes the same path as a user's.
  void click(QWidget* target) {
    ASSERT_TRUE(target);
    for (QWidget* w = target->parentWidget(); w; w = w->parentWidget()) {
      if (auto* scroll = qobject_cast<QScrollArea*>(w)) scroll->ensureWidgetVisible(target);
    }
    ASSERT_TRUE(orvo::test::waitClickable(target)) << target->objectName().toStdString();
    QTest::mouseClick(handle(), Qt::LeftButton, {}, target->mapTo(window.get(), target->rect().center()));
    QCoreApplication::processEvents();
  }
  // Waits for the widget to be visible and the routes at rest, since a click during the transition
  // could miss. The key may name the sheet or any widget inside it.
  bool sheetShows(const QString& key) const {
    return waitUntil([&] {
      QWidget* w = window->findChild<QWidget*>(key);
      return w && w->isVisible() && orvo::test::routesSettled(window.get());
    });
  }
  // Uses the close button if one shows and otherwise the return button of the palettes, then waits
  // until the sheet has gone and the routes are at rest.
  void closeSheet() {
    QWidget* close = find(QStringLiteral("paint-sheet-close"));
    if (!close) close = find(QStringLiteral("paint-palette-return"));
    click(close);
    ASSERT_TRUE(waitUntil([&] { return !page->sheetOpen() && orvo::test::routesSettled(window.get()); }));
  }

  orvo::test::TempHome home;
  OrvoFakeClock clock;
  // Shared with the store of each page opened in the test, so what one page saves the next one
  // restores. Tests that need an empty painting clear the values first.
  std::shared_ptr<HeldSlots> slots = std::make_shared<HeldSlots>();
  std::unique_ptr<OrvoPreferences> preferences;
  OrvoPlatformSettings platform;
  QStringList announced;
  OrvoAppearanceController appearance;
  std::unique_ptr<QWidget> window;
  OrvoNavigator* navigator = nullptr;
  OrvoTrinityPaintPage* page = nullptr;
  orvo::test::TestTouchScreen touch;
  // Left empty, it makes the tools sheet show its text about unavailable colours instead of a
  // picker.
  std::function<QWidget*(const OrvoTrinityColorPickerInputs&)> picker;
  std::optional<double> devicePixelRatio;
  int backs = 0;
  int homes = 0;
  bool presented = false;  // under a presentation scope: the tablet layout on a wide window
};

// Pointers.

TEST_F(PaintPage, PointerGesturesFollowTheirRules) {
  struct Case {
    const char* name;
    std::function<void(PaintPage&, unsigned long& ms)> drive;
    // Segments are single pieces of a line; undoEntries counts whole gestures. One drag with three
    // segments is one undo entry.
    int segments;
    int undoEntries;
    bool toolsOpen;
  };
  const QPointF a(100, 100), b(300, 100);
  const QList<Case> cases = {
      {"a touch without movement leaves a dot",
       [a](PaintPage& t, unsigned long& ms) { t.touchDrag(1, {a}, ms); }, 1, 1, false},
      {"every move adds a segment, the lift one more",
       [a](PaintPage& t, unsigned long& ms) { t.touchDrag(1, {a, a + QPointF(1, 0), a + QPointF(2, 0), a + QPointF(40, 3)}, ms); }, 4, 1, false},
      // The two fingers then lift without moving: a tap.
      {"a second finger removes the stroke being drawn",
       [a, b](PaintPage& t, unsigned long& ms) {
         // Finger 1 leaves two segments and one undo entry. Finger 2 adds a third segment, which
         // goes again when finger 3 lands, so 2 and 1 remain. The last two fingers lift within 20
         // ms and unmoved, which opens the tools.
         t.touchDrag(1, {a, a + QPointF(10, 0)}, ms);
         t.touch.press(t.handle(), 2, t.atF(a + QPointF(0, 50)), ms += 10);
         t.touch.move(t.handle(), 2, t.atF(a + QPointF(30, 50)), ms += 10);
         t.touch.press(t.handle(), 3, t.atF(b), ms += 10);
         t.touch.release(t.handle(), 2, ms += 10);
         t.touch.release(t.handle(), 3, ms += 10);
       }, 2, 1, true},
      {"two fingers lifted at 649 ms are a tap",
       [a, b](PaintPage& t, unsigned long& ms) {
         t.touch.press(t.handle(), 1, t.atF(a), ms += 10);
         // The limit runs from the landing of the second finger, here 10 ms after the first. The
         // last lift comes 659 ms after the first press and still counts, so measuring from the
         // first finger would fail this case.
         const unsigned long second = ms += 10;
         t.touch.press(t.handle(), 2, t.atF(b), second);
         t.touch.release(t.handle(), 1, second + 300);
         t.touch.release(t.handle(), 2, second + 649);
       }, 0, 0, true},
      {"two fingers lifted at 650 ms are no tap",
       [a, b](PaintPage& t, unsigned long& ms) {
         t.touch.press(t.handle(), 1, t.atF(a), ms += 10);
         const unsigned long second = ms += 10;
         t.touch.press(t.handle(), 2, t.atF(b), second);
         t.touch.release(t.handle(), 1, second + 300);
         // One millisecond later than the case above: 650 ms is already too long for a tap.
         t.touch.release(t.handle(), 2, second + 650);
       }, 0, 0, false},
      {"a finger moved 8 units still taps",
       [a, b](PaintPage& t, unsigned long& ms) {
         t.touch.press(t.handle(), 1, t.atF(a), ms += 10);
         t.touch.press(t.handle(), 2, t.atF(b), ms += 10);
         // Exactly 8 units is still within the tolerance of a tap.
         t.touch.move(t.handle(), 2, t.atF(b + QPointF(8, 0)), ms += 10);
         t.touch.release(t.handle(), 1, ms += 10);
         t.touch.release(t.handle(), 2, ms += 10);
       }, 0, 0, true},
      {"a finger moved 8.1 units pinches instead",
       [a, b](PaintPage& t, unsigned long& ms) {
         t.touch.press(t.handle(), 1, t.atF(a), ms += 10);
         t.touch.press(t.handle(), 2, t.atF(b), ms += 10);
         // A tenth of a unit over the tolerance turns the gesture into a pinch, so lifting the
         // fingers opens nothing.
         t.touch.move(t.handle(), 2, t.atF(b + QPointF(8.1, 0)), ms += 10);
         t.touch.release(t.handle(), 1, ms += 10);
         t.touch.release(t.handle(), 2, ms += 10);
       }, 0, 0, false},
      {"a third finger makes no tap",
       [a, b](PaintPage& t, unsigned long& ms) {
         t.touch.press(t.handle(), 1, t.atF(a), ms += 10);
         t.touch.press(t.handle(), 2, t.atF(b), ms += 10);
         t.touch.press(t.handle(), 3, t.atF(b + QPointF(0, 100)), ms += 10);
         t.touch.release(t.handle(), 1, ms += 10);
         t.touch.release(t.handle(), 2, ms += 10);
         t.touch.release(t.handle(), 3, ms += 10);
       }, 0, 0, false},
      {"a cancelled touch leaves nothing and opens nothing",
       [a](PaintPage& t, unsigned long& ms) {
         t.touch.press(t.handle(), 1, t.atF(a), ms += 10);
         t.touch.move(t.handle(), 1, t.atF(a + QPointF(20, 0)), ms += 10);
         // The move had already added a segment. A cancel takes it back without an undo entry, so
         // the page looks as if it had not been touched.
         t.touch.cancel(t.handle(), ms += 10);
       }, 0, 0, false},
      {"the mouse draws with its primary button",
       [a](PaintPage& t, unsigned long&) { t.mouseDrag({a, a + QPointF(20, 0), a + QPointF(40, 0)}); }, 3, 1, false},
      {"the secondary button alone draws nothing",
       [a](PaintPage& t, unsigned long&) { t.mouseDrag({a, a + QPointF(20, 0)}, Qt::RightButton); }, 0, 0, false},
      {"one pen drag is one stroke, its mouse echo is not drawn",
       [a](PaintPage& t, unsigned long&) {
         // Were the mouse events that accompany the pen drawn as well, there would be a second
         // undo entry and more than three segments.
         orvo::test::TestPen pen;
         pen.press(t.handle(), t.atF(a), 1);
         pen.move(t.handle(), t.atF(a + QPointF(20, 0)), 1);
         pen.move(t.handle(), t.atF(a + QPointF(40, 0)), 1);
         pen.release(t.handle(), t.atF(a + QPointF(40, 0)));
       }, 3, 1, false},
  };
  for (const Case& c : cases) {
    slots->values.clear();  // each case starts on an empty painting
    open();
    unsigned long ms = 1000;
    c.drive(*this, ms);
    EXPECT_EQ(page->strokes().size(), c.segments) << c.name;
    EXPECT_EQ(page->undoStack().size(), c.undoEntries) << c.name;
    if (c.toolsOpen) {
      // Waits for the sheet, because it opens with a transition after the fingers have lifted.
      EXPECT_TRUE(sheetShows(QStringLiteral("paint-tools-sheet"))) << c.name;
      EXPECT_TRUE(page->sheetOpen()) << c.name;
    } else {
      // Gives a sheet opened by mistake the chance to appear before the check.
      QCoreApplication::processEvents();
      EXPECT_FALSE(page->sheetOpen()) << c.name;
    }
    // After a tap the tools sheet lies above the page, so a single pop as in leave() would remove
    // the sheet only. Popping down to the root takes both.
    navigator->popUntil([](OrvoRoute* r) { return r->name() == QStringLiteral("/"); });
    QPointer<OrvoTrinityPaintPage> gone(page);
    ASSERT_TRUE(gone_(gone)) << c.name;
  }
}

// The first drag leaves 2 segments, and finger 2 begins another stroke that finger 3 interrupts.
// The interrupted stroke must leave no undo entry either; otherwise the undo below would use up
// that entry and the first stroke would stay.
TEST_F(PaintPage, TheSecondFingerDiscardsOnlyTheStrokeInProgress) {
  open();
  unsigned long ms = 1000;
  touchDrag(1, {{100, 100}, {150, 100}}, ms);
  touch.press(handle(), 2, atF({100, 200}), ms += 10);
  touch.move(handle(), 2, atF({140, 200}), ms += 10);
  touch.press(handle(), 3, atF({300, 300}), ms += 10);
  touch.release(handle(), 2, ms += 10);
  touch.release(handle(), 3, ms += 10);
  ASSERT_EQ(page->strokes().size(), 2);
  page->undo();
  EXPECT_TRUE(page->strokes().isEmpty()) << "undo takes the stroke before the discarded one";
}

TEST_F(PaintPage, PinchingZoomsWithinItsBoundsAndPansWithTheFingers) {
  struct Case {
    const char* name;
    QPointF firstTo, secondTo;
    double zoom;
    QPointF pan;
  };
  // The fingers start at (300, 300) and (400, 300), 100 apart, centred at (350, 300).
  const QList<Case> cases = {
      {"spread to twice the distance", {250, 300}, {450, 300}, 2, {0, 0}},
      {"far beyond 16 times", {-1000, 300}, {2000, 300}, 16, {150, 0}},
      {"pinched below a quarter", {349, 300}, {351, 300}, 0.25, {0, 0}},
      {"moved together", {320, 340}, {420, 340}, 1, {20, 40}},
  };
  for (const Case& c : cases) {
    slots->values.clear();  // each case starts on an empty painting
    open();
    unsigned long ms = 1000;
    touch.press(handle(), 1, atF({300, 300}), ms += 10);
    touch.press(handle(), 2, atF({400, 300}), ms += 10);
    touch.move(handle(), 1, atF(c.firstTo), ms += 10);
    touch.move(handle(), 2, atF(c.secondTo), ms += 10);
    // Read while both fingers are still down, so the view must follow the moves and not wait for
    // the lift.
    EXPECT_NEAR(page->zoom(), c.zoom, 1e-9) << c.name;
    EXPECT_NEAR(page->pan().x(), c.pan.x(), 1e-9) << c.name;
    EXPECT_NEAR(page->pan().y(), c.pan.y(), 1e-9) << c.name;
    touch.release(handle(), 1, ms += 10);
    touch.release(handle(), 2, ms += 10);
    // The first finger landed alone and could have begun a stroke. The second must take that back,
    // or each pinch would leave a dot.
    EXPECT_TRUE(page->strokes().isEmpty()) << c.name;
    leave();
  }
}

TEST_F(PaintPage, SegmentsTakeWidthOpacityAndErasingFromToolDeviceAndPressure) {
  struct Case {
    const char* name;
    TrinityPaintTool tool;
    bool pressureOn;
    std::function<void(PaintPage&)> drive;
    double size;
    double opacity;
    bool eraser;
    bool glossy;
    PaintStrokeFinish finish;
  };
  const QPointF a(200, 200);
  // Returns a gesture for the table. The values are captured by copy because the gesture runs
  // later, in the loop. eraserEnd makes the pen report its eraser tip, which has to erase without
  // a change of tool.
  const auto pen = [a](bool eraserEnd, double pressure) {
    return [a, eraserEnd, pressure](PaintPage& t) {
      orvo::test::TestPen stylus(eraserEnd);
      stylus.press(t.handle(), t.atF(a), pressure);
      stylus.move(t.handle(), t.atF(a + QPointF(30, 0)), pressure);
      stylus.release(t.handle(), t.atF(a + QPointF(30, 0)));
    };
  };
  const auto mouse = [a](PaintPage& t) { t.mouseDrag({a, a + QPointF(30, 0)}); };
  const auto finger = [a](PaintPage& t) {
    unsigned long ms = 5000;
    t.touchDrag(1, {a, a + QPointF(30, 0)}, ms);
  };
  // The brush is 8 wide, and pressure 0 still leaves a quarter of that, 2. Only a pen with
  // pressure switched on thins the line; mouse and finger draw at full width. Gloss belongs to the
  // brush, even where the pen's other end erases with it.
  const QList<Case> cases = {
      {"pen pressure 0 draws a quarter of the width", TrinityPaintTool::brush, true, pen(false, 0), 2, 1, false, true, PaintStrokeFinish::ink},
      {"pen pressure 1 draws the full width", TrinityPaintTool::brush, true, pen(false, 1), 8, 1, false, true, PaintStrokeFinish::ink},
      {"pressure off draws the full width", TrinityPaintTool::brush, false, pen(false, 0), 8, 1, false, true, PaintStrokeFinish::ink},
      {"the mouse draws the full width", TrinityPaintTool::marker, true, mouse, 8, 1, false, false, PaintStrokeFinish::marker},
      {"a finger draws the full width", TrinityPaintTool::crayon, true, finger, 3, 1, false, false, PaintStrokeFinish::crayon},
      {"the pen's eraser end erases with the brush chosen", TrinityPaintTool::brush, true, pen(true, 1), 8, 1, true, true, PaintStrokeFinish::ink},
      {"the pencil is 1 wide at 70 % opacity whatever the pressure", TrinityPaintTool::pencil, true, pen(false, 0.5), 1, 0.7, false, false, PaintStrokeFinish::pencil},
      {"the eraser erases", TrinityPaintTool::eraser, true, mouse, 18, 1, true, false, PaintStrokeFinish::ink},
      {"the pen inks", TrinityPaintTool::pen, true, mouse, 2, 1, false, false, PaintStrokeFinish::ink},
  };
  for (const Case& c : cases) {
    slots->values.clear();  // each case starts on an empty painting
    open();
    // Set after open(), since each case gets a new page that starts with its own tool and
    // settings.
    page->chooseTool(c.tool);
    page->setStylusPressure(c.pressureOn);
    c.drive(*this);
    ASSERT_FALSE(page->strokes().isEmpty()) << c.name;
    const PaintStroke& s = page->strokes().first();
    EXPECT_NEAR(s.size, c.size, 1e-9) << c.name;
    EXPECT_NEAR(s.opacity, c.opacity, 1e-9) << c.name;
    EXPECT_EQ(s.isEraser, c.eraser) << c.name;
    EXPECT_EQ(s.glossy, c.glossy) << c.name;
    EXPECT_EQ(s.finish, c.finish) << c.name;
    // The starting colour is stored in each segment, including those that erase.
    EXPECT_EQ(s.color, QColor::fromRgba(0xFF800080)) << c.name;
    leave();
  }
}

TEST_F(PaintPage, SmoothStrokesLagBehindButEndWhereThePointerLifts) {
  open();
  page->setSmoothStrokes(true);
  mouseDrag({{100, 100}, {200, 100}, {300, 100}});
  ASSERT_EQ(page->strokes().size(), 3);
  // Each move covers 65 % of the way from the last drawn point to the pointer: from 100 towards
  // 200 gives 165, then 165 + 135 * 0.65 = 252.75. The release draws the remaining piece, so the
  // line ends at exactly 300.
  EXPECT_NEAR(page->strokes()[0].end.x(), 165, 1e-6);
  EXPECT_NEAR(page->strokes()[1].end.x(), 165 + (300 - 165) * 0.65, 1e-6);
  EXPECT_EQ(page->strokes()[2].end, QPointF(300, 100));
}

TEST_F(PaintPage, TheFirstStrokeFixesThePaintingSize) {
  devicePixelRatio = 3;
  open();
  // An untouched page has no painting size yet; the first stroke takes it from the page.
  EXPECT_FALSE(page->canvasSize().has_value());
  mouseDrag({{100, 100}, {120, 100}});
  ASSERT_TRUE(page->canvasSize().has_value());
  const QSizeF fixed = *page->canvasSize();
  EXPECT_EQ(fixed, QSizeF(page->size()));
  // The longer side may have at most 4096 pixels. For a page 800 wide that would allow a ratio of
  // 5.12, so the device's 3 stands.
  EXPECT_NEAR(page->pixelRatio(), std::min(3.0, 4096 / std::max(fixed.width(), fixed.height())), 1e-9);
  window->resize(1000, 800);
  window->findChild<OrvoAppearanceScope*>()->setGeometry(window->rect());
  ASSERT_TRUE(waitUntil([&] { return page->width() == 1000; }));
  EXPECT_EQ(*page->canvasSize(), fixed) << "a larger window shows the same painting larger";

  // A painting of 2000 × 1000 at pixel ratio 3 renders at 4096 / 2000.
  leave();
  // The first page's painting has its size fixed already. If it were restored here, the next
  // stroke could not set a new one.
  slots->values.clear();
  window->resize(2000, 1000);
  window->findChild<OrvoAppearanceScope*>()->setGeometry(window->rect());
  open();
  ASSERT_TRUE(waitUntil([&] { return page->width() == 2000; }));
  mouseDrag({{100, 100}, {120, 100}});
  // At ratio 3 the long side would need 6000 pixels, so the limit decides: 4096 / 2000 = 2.048.
  EXPECT_NEAR(page->pixelRatio(), 2.048, 1e-9);
}

// History.

TEST_F(PaintPage, UndoRedoAndClearAllKeepTheHistory) {
  open();
  // With nothing to clear there must be no undo entry and no message, or the next undo would seem
  // to do nothing.
  page->clearAll();
  EXPECT_TRUE(page->undoStack().isEmpty()) << "clear all on an empty painting";
  EXPECT_FALSE(page->status().has_value());

  mouseDrag({{100, 100}, {150, 100}});
  mouseDrag({{100, 200}, {150, 200}, {200, 200}});
  // Two points and three points: 2 + 3 segments in two undo entries.
  ASSERT_EQ(page->strokes().size(), 5);
  page->clearAll();
  EXPECT_TRUE(page->strokes().isEmpty());
  EXPECT_EQ(page->status(), QStringLiteral("Canvas cleared. Undo restores your drawing."));
  page->undo();
  EXPECT_EQ(page->strokes().size(), 5) << "undo brings every segment back";
  page->redo();
  EXPECT_TRUE(page->strokes().isEmpty()) << "redo clears again";
  // The first undo takes back the clearing and returns to 5 segments; the second removes the
  // stroke of three. The clearing and that stroke now wait on the redo stack.
  page->undo();
  page->undo();
  EXPECT_EQ(page->strokes().size(), 2);
  EXPECT_EQ(page->redoStack().size(), 2);

  // While a stroke is being drawn, undo and redo wait.
  QTest::mouseMove(handle(), at({300, 300}));
  QTest::mousePress(handle(), Qt::LeftButton, {}, at({300, 300}));
  // Press and one move add a single segment to the 2 already there. An undo or redo carried out
  // now would change the count of 3.
  QTest::mouseMove(handle(), at({320, 300}));
  page->undo();
  page->redo();
  EXPECT_EQ(page->strokes().size(), 3);
  // The lift adds the last segment, and completing the stroke drops what could still be redone.
  QTest::mouseRelease(handle(), Qt::LeftButton, {}, at({320, 300}));
  EXPECT_TRUE(page->redoStack().isEmpty()) << "a new stroke empties the redo stack";
  EXPECT_EQ(page->strokes().size(), 4);
}

TEST_F(PaintPage, ShortcutsActOnlyWhileNoSheetIsOpen) {
  open();
  mouseDrag({{100, 100}, {150, 100}});
  page->setFocus();
  struct Case {
    QKeySequence keys;
    TrinityPaintTool tool;
  };
  // The brush comes last and so stays chosen.
  for (const Case& c : QList<Case>{{Qt::Key_P, TrinityPaintTool::pencil},
                                   {Qt::Key_I, TrinityPaintTool::pen},
                                   {Qt::Key_E, TrinityPaintTool::eraser},
                                   {Qt::Key_B, TrinityPaintTool::brush}}) {
    QTest::keySequence(handle(), c.keys);
    EXPECT_EQ(page->tool(), c.tool) << c.keys.toString().toStdString();
  }
  QTest::keySequence(handle(), QKeySequence(Qt::CTRL | Qt::Key_Z));
  // One undo removes both segments of the drag, since they belong to one stroke.
  EXPECT_TRUE(page->strokes().isEmpty());
  QTest::keySequence(handle(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  EXPECT_EQ(page->strokes().size(), 2);
  QTest::keySequence(handle(), QKeySequence(Qt::CTRL | Qt::Key_Space));
  ASSERT_TRUE(sheetShows(QStringLiteral("paint-tools-sheet")));
  // Were the shortcut still active, the two segments redone above would vanish again.
  QTest::keySequence(handle(), QKeySequence(Qt::CTRL | Qt::Key_Z));
  EXPECT_EQ(page->strokes().size(), 2) << "no shortcut while a sheet is open";
}

// The menu open over the window now.
OrvoPopupMenu* openMenu(QWidget* window) {
  for (OrvoPopupMenu* menu : window->findChildren<OrvoPopupMenu*>()) {
    if (menu->isOpen()) return menu;
  }
  return nullptr;
}

// Keys reach the page from the window wherever the focus is: on the frame the page stack focused
// when it pushed the page, or wherever a closed sheet left it.
TEST_F(PaintPage, ShortcutsWorkFromTheWindowWhereverTheFocusIs) {
  // The second argument puts a plain frame around the page. Giving the focus to this frame leaves
  // the page itself without it, so keys reach the page only if it listens beyond its own focus.
  open(true, true);
  mouseDrag({{100, 100}, {150, 100}});
  QWidget* frame = find(QStringLiteral("route-frame"));
  ASSERT_TRUE(frame);
  frame->setFocus();
  struct Case {
    QKeySequence keys;
    TrinityPaintTool tool;
  };
  for (const Case& c : QList<Case>{{Qt::Key_P, TrinityPaintTool::pencil}, {Qt::Key_E, TrinityPaintTool::eraser},
                                   {Qt::Key_I, TrinityPaintTool::pen}, {Qt::Key_B, TrinityPaintTool::brush}}) {
    QTest::keySequence(handle(), c.keys);
    EXPECT_EQ(page->tool(), c.tool) << c.keys.toString().toStdString();
  }
  QTest::keySequence(handle(), QKeySequence(Qt::CTRL | Qt::Key_Z));
  EXPECT_TRUE(page->strokes().isEmpty());
  QTest::keySequence(handle(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
  EXPECT_FALSE(page->strokes().isEmpty());
  // While the tools menu is open, its entries keep the keys.
  click(find(QStringLiteral("paint-tools-menu")));
  // The menu goes once it closes.
  const QPointer<OrvoPopupMenu> menu = openMenu(window.get());
  ASSERT_TRUE(menu);
  // The loop above ended on the brush. E would switch to the eraser if the page still took the
  // key.
  QTest::keySequence(handle(), QKeySequence(Qt::Key_E));
  EXPECT_EQ(page->tool(), TrinityPaintTool::brush) << "no tool changes under an open menu";
  QTest::keyClick(handle(), Qt::Key_Escape);
  // The menu may be deleted as soon as it closes, so the guarded pointer is tested for null before
  // it is asked.
  ASSERT_TRUE(waitUntil([&] { return !menu || !menu->isOpen(); }));
  ASSERT_FALSE(page->bottomMenuOpen());
  EXPECT_EQ(backs, 0) << "Escape closed the menu only";
  // Each sheet is closed once by its button and once by Escape, which leaves the page open.
  for (const bool byEscape : {false, true}) {
    SCOPED_TRACE(byEscape);
    QTest::keySequence(handle(), QKeySequence(Qt::CTRL | Qt::Key_Space));
    ASSERT_TRUE(sheetShows(QStringLiteral("paint-tools-sheet")));
    // Checked on both rounds: the sheet must open on Colors again after an earlier visit.
    EXPECT_TRUE(find(QStringLiteral("paint-colors-view"))) << "the tools sheet opens on Colors";
    if (byEscape) {
      QTest::keyClick(handle(), Qt::Key_Escape);
      ASSERT_TRUE(waitUntil([&] { return !page->sheetOpen() && orvo::test::routesSettled(window.get()); }));
    } else {
      closeSheet();
    }
    // The Escape that closes a sheet must not reach the page as well, where it would mean going
    // back.
    EXPECT_EQ(backs, 0);
  }
  // With nothing open, Escape leaves the page as its back button does.
  frame->setFocus();
  QTest::keyClick(handle(), Qt::Key_Escape);
  // The count was still 0 until here, so exactly this key press called the back handler.
  EXPECT_EQ(backs, 1);
}

// Autosave and restore.
// Autosave and restore.

TEST_F(PaintPage, AutosaveWaitsForHalfASecondOfQuiet) {
  open();
  // Each drag comes 100 ms after the one before, well inside the half second, so each change must
  // start the wait anew. A timer that ran on from the first change would have fired during this
  // loop.
  for (int i = 0; i < 10; ++i) {
    mouseDrag({{100.0 + i * 10, 100}, {100.0 + i * 10, 150}});
    clock.advanceMillis(100);
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(slots->writes, 0);
  // The last drag was followed by 100 ms in the loop, so this makes 499 ms of quiet. The single
  // millisecond below completes 500 and starts the write.
  clock.advanceMillis(399);
  QCoreApplication::processEvents();
  EXPECT_EQ(slots->writes, 0);
  clock.advanceMillis(1);
  ASSERT_TRUE(waitUntil([&] { return slots->writes == 1 && slots->stored(kAutosave).has_value(); }));
  // Ten drags of two points each, saved in one write.
  EXPECT_EQ(slots->stored(kAutosave)->strokes.size(), 20);
  EXPECT_EQ(slots->stored(kAutosave)->paletteName, QStringLiteral("Zizerod RGB"));
  EXPECT_EQ(slots->stored(kAutosave)->title, QStringLiteral("Untitled painting"));
}

TEST_F(PaintPage, LeavingWritesOnlyWhatChanged) {
  open();
  leave();
  QCoreApplication::processEvents();
  EXPECT_EQ(slots->writes, 0) << "a visit without a change writes nothing";

  open();
  mouseDrag({{100, 100}, {150, 100}});
  clock.advanceMillis(100);
  // Only 100 of the 500 ms have passed, so the write seen below cannot come from the timer;
  // leaving the page must cause it.
  leave();
  ASSERT_TRUE(waitUntil([&] { return slots->stored(kAutosave).has_value(); })) << "written at once on leaving";
  EXPECT_EQ(slots->stored(kAutosave)->strokes.size(), 2);
  // The wait begun by the drag must end with the page, or it would fire later for a page that no
  // longer exists.
  EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(PaintPage, AWriteHeldWhileThePageClosesStillLands) {
  open();
  slots->holdWrites = true;
  mouseDrag({{100, 100}, {150, 100}});
  leave();
  // leave() has returned, so the page is already destroyed while its write still waits at the
  // gate. The write must therefore carry its own copy of what it needs and not reach back into the
  // page.
  ASSERT_TRUE(waitUntil([&] { return slots->heldWrites.size() == 1; }));
  slots->heldWrites.first().complete();
  ASSERT_TRUE(waitUntil([&] { return slots->stored(kAutosave).has_value(); }));
  EXPECT_EQ(slots->stored(kAutosave)->strokes.size(), 2);
}

TEST_F(PaintPage, AFailedAutosaveSaysSoAndTheNextOneTriesAgain) {
  open();
  // A refused write returns false instead of throwing; the page has to turn that into its message.
  slots->refuseWrites = true;
  mouseDrag({{100, 100}, {150, 100}});
  clock.advanceMillis(500);
  ASSERT_TRUE(waitUntil([&] { return page->status() == QStringLiteral("This painting could not be saved."); }));
  EXPECT_TRUE(announced.contains(QStringLiteral("This painting could not be saved."))) << "the status is a live region";
  slots->refuseWrites = false;
  mouseDrag({{100, 200}, {150, 200}});
  clock.advanceMillis(500);
  ASSERT_TRUE(waitUntil([&] { return slots->stored(kAutosave).has_value(); }));
  // The second save holds the segments of both drags, so the strokes of the failed save were not
  // lost.
  EXPECT_EQ(slots->stored(kAutosave)->strokes.size(), 4);
}

TEST_F(PaintPage, TheRestoreReopensThePaintingAndThePickedColour) {
  struct Case {
    const char* name;
    std::optional<qint64> picked;
    QColor color;
  };
  const QList<Case> cases = {
      {"no picked colour: the last stroke's", std::nullopt, QColor::fromRgba(0xFFAA3300)},
      {"a picked colour wins", 65280, QColor::fromRgba(0xFF00FF00)},
      {"a picked colour out of range is ignored", 0x1000000, QColor::fromRgba(0xFFAA3300)},
  };
  for (const Case& c : cases) {
    // Written again for each case, so that each starts from the same painting whatever the page
    // before it saved.
    slots->values.insert(OrvoTrinityPaintStore::keyFor(QStringLiteral("ada"), kAutosave),
                         OrvoTrinityPaintStore::encode(painting(QStringLiteral("Harbor"), 3)));
    const QString key = QStringLiteral("orvo.glow.color.ada.paint");
    if (c.picked) {
      auto setting = preferences->setInt(key, *c.picked);
      Q_UNUSED(setting);
      // The setting is written asynchronously. The page reads it while opening, so the test waits
      // until the value can be read back.
      ASSERT_TRUE(waitUntil([&] { return preferences->getInt(key) == c.picked; }));
    } else {
      auto removing = preferences->remove(key);
      Q_UNUSED(removing);
    }
    open();
    // Three saved segments come back with title, size and canvas colour. The third one carries the
    // colour expected when no valid pick is stored; 65280 is 0x00FF00 and 0x1000000 is one above
    // the largest colour.
    EXPECT_EQ(page->strokes().size(), 3) << c.name;
    EXPECT_EQ(page->title(), QStringLiteral("Harbor")) << c.name;
    EXPECT_EQ(page->canvasSize(), QSizeF(400, 300)) << c.name;
    EXPECT_EQ(page->canvasColor(), QColor::fromRgba(0xFFFDFBF5)) << c.name;
    EXPECT_TRUE(page->paletteActive()) << c.name;
    EXPECT_EQ(page->color(), c.color) << c.name;
    // The restored painting is one undo entry, however many strokes it has.
    EXPECT_EQ(page->undoStack().size(), 1) << c.name;
    EXPECT_TRUE(page->strokes().first().glossy == false) << c.name;
    leave();
  }
}

TEST_F(PaintPage, ARestoreThatFailsOrComesLateLeavesTheCanvasUsable) {
  // Bytes that are no painting the store can open. The restore must still count as finished, or
  // open() would wait in vain and no stroke could be drawn.
  slots->values.insert(OrvoTrinityPaintStore::keyFor(QStringLiteral("ada"), kAutosave), QByteArray("{\"version\":2}"));
  open();
  EXPECT_EQ(page->status(), QStringLiteral("The last painting could not be opened."));
  mouseDrag({{100, 100}, {150, 100}});
  EXPECT_EQ(page->strokes().size(), 2) << "the page starts empty and usable";
  leave();

  // A restore that finishes after the user changed something is dropped.
  slots->values.insert(OrvoTrinityPaintStore::keyFor(QStringLiteral("ada"), kAutosave),
                       OrvoTrinityPaintStore::encode(painting(QStringLiteral("Harbor"), 3)));
  slots->holdReads = true;
  // Does not wait for the restore, because its read is held at the gate.
  open(false);
  ASSERT_TRUE(waitUntil([&] { return slots->heldReads.size() == 1; }));
  mouseDrag({{100, 100}, {150, 100}});
  EXPECT_TRUE(page->strokes().isEmpty()) << "no stroke before the restore has finished";
  // A change made while the restore is pending. From here on the user's choice counts, and the
  // painting that arrives late must not replace it.
  page->pickColor(0x123456);
  slots->heldReads.first().complete();
  ASSERT_TRUE(waitUntil([&] { return page->restoreFinished(); }));
  EXPECT_TRUE(page->strokes().isEmpty()) << "the late painting was dropped";
  EXPECT_EQ(page->color(), QColor::fromRgba(0xFF123456));
  // After the late restore was dropped, the canvas takes strokes again and starts from an empty
  // painting.
  mouseDrag({{100, 100}, {150, 100}});
  EXPECT_EQ(page->strokes().size(), 2);
}

// Bars, menus and sheets.

QStringList menuLabels(OrvoPopupMenu* menu) {
  // Includes whatever stands between the groups of the menu, so positions in this list equal
  // positions in items().
  QStringList out;
  for (const OrvoMenuItem& item : menu->items()) out << item.label;
  return out;
}

TEST_F(PaintPage, SheetsOpenOneAtATimeAndTheToolsSheetOpensOnColors) {
  open();
  click(find(QStringLiteral("paint-colors")));
  ASSERT_TRUE(sheetShows(QStringLiteral("paint-tools-sheet")));
  EXPECT_TRUE(find(QStringLiteral("paint-colors-view")));
  EXPECT_FALSE(find(QStringLiteral("paint-tools-view")));
  auto* missing = find<OrvoText>(QStringLiteral("paint-colors-unavailable"));
  ASSERT_TRUE(missing) << "no picker is registered";
  EXPECT_EQ(missing->text(), QStringLiteral("Colors could not be opened. Your light controls still work."));
  EXPECT_FALSE(find(QStringLiteral("paint-top-bar"))) << "the bars are gone while a sheet shows";
  // Two more sheets are asked for while the tools sheet is open. The returned tasks are kept in
  // variables, and after one round of events neither sheet may exist, not even hidden.
  auto palettes = page->artworkPalettes();
  auto gallery = page->myPaintings();
  QCoreApplication::processEvents();
  EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("paint-palettes-sheet")));
  EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("paint-gallery-sheet")));
  closeSheet();
  EXPECT_TRUE(find(QStringLiteral("paint-top-bar")));

  // The canvas's accessibility action opens the same sheet.
  QAccessibleInterface* canvas = QAccessible::queryAccessibleInterface(page->canvasLayer());
  ASSERT_TRUE(canvas && canvas->actionInterface());
  EXPECT_EQ(canvas->text(QAccessible::Name), QStringLiteral("Zizerod Paint canvas"));
  EXPECT_EQ(canvas->actionInterface()->actionNames(), QStringList{QStringLiteral("Open painting tools")});
  // Triggers the action by its name, as assistive software does, and has to end in the same sheet
  // as the Colors button.
  canvas->actionInterface()->doAction(QStringLiteral("Open painting tools"));
  ASSERT_TRUE(sheetShows(QStringLiteral("paint-colors-view")));
  closeSheet();

  // The gallery refuses while a top-bar save runs.
  slots->holdWrites = true;
  // The write is held, so the page stays in its saving state until the gate is opened below.
  click(find(QStringLiteral("paint-save")));
  ASSERT_TRUE(waitUntil([&] { return slots->heldWrites.size() == 1; }));
  EXPECT_TRUE(page->saving());
  auto refused = page->myPaintings();
  QCoreApplication::processEvents();
  EXPECT_FALSE(page->sheetOpen());
  slots->heldWrites.first().complete();
  ASSERT_TRUE(waitUntil([&] { return !page->saving(); }));
  // Slots are numbered from 0 in the code and from 1 in the texts: the first slot, index 0, is
  // "slot 1".
  EXPECT_EQ(page->status(), QStringLiteral("Painting saved to slot 1."));
}

TEST_F(PaintPage, ThePickerSetsTheColourAndItsListedColoursCloseTheSheet) {
  QList<OrvoTrinityColorPickerInputs> asked;
  // Keeps the inputs that the page passes to its picker, so the test can call the callbacks
  // itself, and returns an empty widget in place of a real picker. It must be set before open(),
  // which copies it.
  picker = [&](const OrvoTrinityColorPickerInputs& inputs) -> QWidget* {
    asked.append(inputs);
    return new QWidget;
  };
  open();
  click(find(QStringLiteral("paint-colors")));
  ASSERT_TRUE(sheetShows(QStringLiteral("paint-colors-view")));
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0].scope, QStringLiteral("ada"));
  EXPECT_EQ(asked[0].purpose, QStringLiteral("paint"));
  EXPECT_EQ(asked[0].caption, QStringLiteral("16,777,216 colors"));
  EXPECT_EQ(asked[0].initialRgb, 0x800080);
  // The picker may report that it has no colour; the current one then stays.
  asked[0].onChanged(std::nullopt);
  EXPECT_EQ(page->color(), QColor::fromRgba(0xFF800080)) << "no colour is ignored";
  asked[0].onChanged(0x00FF00);
  EXPECT_EQ(page->color(), QColor::fromRgba(0xFF00FF00));
  EXPECT_TRUE(page->sheetOpen()) << "a slider colour leaves the sheet open";
  // Choosing from the list is reported through onDone, and this closes the sheet. A change through
  // onChanged alone does not.
  asked[0].onDone();
  ASSERT_TRUE(waitUntil([&] { return !page->sheetOpen(); }));
}

TEST_F(PaintPage, TheToolsMenuOffersEachToolsWidths) {
  struct Case {
    TrinityPaintTool tool;
    QStringList widths;
  };
  const QList<Case> cases = {
      {TrinityPaintTool::pencil, {QStringLiteral("Fixed fine pencil")}},
      {TrinityPaintTool::crayon, {QStringLiteral("Thin crayon"), QStringLiteral("Thick crayon")}},
      {TrinityPaintTool::marker, {QStringLiteral("Marker · 4 px"), QStringLiteral("Marker · 8 px"), QStringLiteral("Marker · 12 px"), QStringLiteral("Marker · 18 px")}},
      {TrinityPaintTool::eraser, {QStringLiteral("Eraser · 8 px"), QStringLiteral("Eraser · 18 px"), QStringLiteral("Eraser · 32 px")}},
  };
  open();
  for (const Case& c : cases) {
    page->chooseTool(c.tool);
    click(find(QStringLiteral("paint-tools-menu")));
    OrvoPopupMenu* menu = openMenu(window.get());
    ASSERT_TRUE(menu);
    EXPECT_TRUE(page->bottomMenuOpen());
    const QStringList labels = menuLabels(menu);
    // Items 0 to 5 are the tools and the widths begin at 7; the item between the two groups is not
    // compared.
    EXPECT_EQ(labels.mid(0, 6), (QStringList{QStringLiteral("Colored pencil"), QStringLiteral("Crayon"), QStringLiteral("Pen"),
                                             QStringLiteral("Marker"), QStringLiteral("Paint brush"), QStringLiteral("Eraser")}));
    EXPECT_EQ(labels.mid(7), c.widths);
    // The tool's number is used as its position in the menu, so the enum and the menu must keep
    // the same order.
    EXPECT_TRUE(menu->items()[int(c.tool)].checked);
    menu->close();
    // The next round clicks the same button, which the open menu would still cover.
    ASSERT_TRUE(waitUntil([&] { return !page->bottomMenuOpen(); }));
  }
}

TEST_F(PaintPage, TheEraserToggleReturnsToTheToolAndWidthInUse) {
  open();
  page->chooseTool(TrinityPaintTool::marker);
  page->setStrokeWidth(3.5);
  page->chooseTool(TrinityPaintTool::brush);
  EXPECT_EQ(page->strokeWidth(), 8) << "choosing a tool resets the width, even after a change by hand";
  page->setStrokeWidth(24);
  click(find(QStringLiteral("paint-tools-menu")));
  OrvoPopupMenu* menu = openMenu(window.get());
  ASSERT_TRUE(menu);
  // Sends the menu's signal with the position of the eraser instead of clicking the entry, so the
  // handler is tested without depending on where the entry is drawn.
  Q_EMIT menu->triggered(5);  // Eraser
  menu->close();
  EXPECT_EQ(page->tool(), TrinityPaintTool::eraser);
  EXPECT_EQ(page->strokeWidth(), 18);
  auto* toggle = find<OrvoButton>(QStringLiteral("paint-eraser"));
  ASSERT_TRUE(toggle);
  // The button's label follows the tool: while the eraser is in use it offers the way back.
  ASSERT_TRUE(waitUntil([&] { return toggle->text() == QStringLiteral("Paint"); }));
  click(toggle);
  EXPECT_EQ(page->tool(), TrinityPaintTool::brush);
  // The width comes back as 24, the one set by hand, not as the brush's standard 8. Choosing the
  // brush as a tool would have reset it, so the toggle has to remember the width as well as the
  // tool.
  EXPECT_EQ(page->strokeWidth(), 24);
  EXPECT_EQ(toggle->text(), QStringLiteral("Eraser"));
}

TEST_F(PaintPage, PalettesAndModesNameThePaintingsPalette) {
  open();
  // Starts with the eraser so that picking a swatch has something to change: a new colour is of no
  // use while erasing, and the page is expected to go back to the brush at its standard width of
  // 8.
  page->chooseTool(TrinityPaintTool::eraser);
  click(find(QStringLiteral("paint-palette")));
  ASSERT_TRUE(sheetShows(QStringLiteral("paint-palettes-sheet")));
  page->choosePalette(17);
  ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("paint-artwork-color-3")); }));
  auto* credit = find<OrvoText>(QStringLiteral("paint-palette-credit"));
  ASSERT_TRUE(credit);
  EXPECT_TRUE(credit->text().endsWith(QStringLiteral(" · Ukiyo-e")));
  QWidget* swatch = find(QStringLiteral("paint-artwork-color-3"));
  // The keys count swatches from 0 and the spoken labels from 1, so key 3 is read out as color 4.
  EXPECT_EQ(static_cast<OrvoControl*>(swatch)->accessibleLabel(), QStringLiteral("Woodblock Sea color 4"));
  click(swatch);
  ASSERT_TRUE(waitUntil([&] { return !page->sheetOpen(); }));
  EXPECT_EQ(page->tool(), TrinityPaintTool::brush);
  EXPECT_EQ(page->strokeWidth(), 8);
  EXPECT_EQ(page->color(), QColor::fromRgb(0x165A9F));
  EXPECT_EQ(page->document().paletteName, QStringLiteral("Woodblock Sea"));

  // "Drawing" keeps the colour and names the palette as RGB; "Painting" opens the palettes again.
  click(find(QStringLiteral("paint-mode-menu")));
  OrvoPopupMenu* menu = openMenu(window.get());
  ASSERT_TRUE(menu);
  EXPECT_EQ(menuLabels(menu), (QStringList{QStringLiteral("Drawing"), QStringLiteral("Painting")}));
  Q_EMIT menu->triggered(0);
  menu->close();
  // Only the name of the palette changes; the colour taken from it stays, as the next check shows.
  EXPECT_EQ(page->document().paletteName, QStringLiteral("Zizerod RGB"));
  EXPECT_EQ(page->color(), QColor::fromRgb(0x165A9F));
  click(find(QStringLiteral("paint-mode-menu")));
  menu = openMenu(window.get());
  ASSERT_TRUE(menu);
  Q_EMIT menu->triggered(1);
  menu->close();
  ASSERT_TRUE(sheetShows(QStringLiteral("paint-palettes-sheet")));
  auto* choice = find<OrvoDropdown>(QStringLiteral("paint-artwork-palette"));
  ASSERT_TRUE(choice);
  // Switching to "Drawing" did not forget the choice, so the dropdown starts on the palette picked
  // before.
  EXPECT_EQ(choice->currentText(), QStringLiteral("Woodblock Sea")) << "on the last used palette";
}

TEST_F(PaintPage, TheToolsSheetSavesLoadsAndExports) {
  open();
  mouseDrag({{100, 100}, {150, 100}});
  click(find(QStringLiteral("paint-colors")));
  ASSERT_TRUE(sheetShows(QStringLiteral("paint-tools-sheet")));
  auto* views = find<OrvoSegmentedButton>(QStringLiteral("paint-sheet-view"));
  ASSERT_TRUE(views);
  // The segments are painted parts of one control and not widgets of their own, so the click is
  // aimed at the centre of segment 0. This switches the sheet from Colors to the tools.
  QTest::mouseClick(handle(), Qt::LeftButton, {}, views->mapTo(window.get(), views->segmentRect(0).center().toPoint()));
  ASSERT_TRUE(sheetShows(QStringLiteral("paint-tools-view")));
  const auto press = [&](const char* key) {
    QWidget* button = find(QLatin1String(key));
    ASSERT_TRUE(button) << key;
    click(button);
  };
  const auto waitStatus = [&](const QString& text) {
    // Waits for the Save button to be enabled as well as for the text, so that the next press does
    // not fall into an action that is still running.
    return waitUntil([&] { return page->status() == text && find(QStringLiteral("paint-sheet-save"))->isEnabled(); });
  };

  // Load on a slot never saved leaves the canvas as it was.
  page->setSaveSlot(4);
  press("paint-sheet-load");
  // An empty slot is reported in its own words and not as a failure.
  ASSERT_TRUE(waitStatus(QStringLiteral("That slot is empty.")));
  EXPECT_EQ(page->strokes().size(), 2);

  press("paint-sheet-save");
  // The sheet words this differently from the top bar, which also names the slot.
  ASSERT_TRUE(waitStatus(QStringLiteral("Painting saved.")));
  ASSERT_TRUE(slots->stored(OrvoTrinityPaintStore::slotName(4)).has_value());
  EXPECT_EQ(find<OrvoText>(QStringLiteral("paint-sheet-status"))->text(), QStringLiteral("Painting saved."));
  slots->refuseWrites = true;
  press("paint-sheet-save");
  ASSERT_TRUE(waitStatus(QStringLiteral("Painting was not saved.")));
  slots->refuseWrites = false;

  // Load of a painting resets zoom and pan, and one undo takes the whole painting away.
  slots->values.insert(OrvoTrinityPaintStore::keyFor(QStringLiteral("ada"), OrvoTrinityPaintStore::slotName(6)),
                       OrvoTrinityPaintStore::encode(painting(QStringLiteral("Harbor"), 4)));
  page->setSaveSlot(6);
  press("paint-sheet-load");
  ASSERT_TRUE(waitStatus(QStringLiteral("Painting loaded.")));
  EXPECT_EQ(page->strokes().size(), 4);
  // A painting that is opened is shown whole, whatever the view was before.
  EXPECT_EQ(page->zoom(), 1);
  page->undo();
  EXPECT_TRUE(page->strokes().isEmpty());
  // Brings the four strokes back, so the failed load and the export below have a painting to work
  // on.
  page->redo();

  // A slot that cannot be read fails the action and leaves the painting.
  slots->values.insert(OrvoTrinityPaintStore::keyFor(QStringLiteral("ada"), OrvoTrinityPaintStore::slotName(7)), QByteArray("{"));
  page->setSaveSlot(7);
  press("paint-sheet-load");
  ASSERT_TRUE(waitStatus(QStringLiteral("That action could not be completed.")));
  // The load must have failed before anything was replaced.
  EXPECT_EQ(page->strokes().size(), 4);

  press("paint-sheet-export");
  ASSERT_TRUE(waitStatus(QStringLiteral("PNG saved in your Zizerod Paint gallery.")));
  const QStringList pngs = QDir(home.path(QStringLiteral("Documents/Zizerod Paint"))).entryList({QStringLiteral("*.png")});
  ASSERT_EQ(pngs.size(), 1);
  EXPECT_TRUE(pngs.first().startsWith(QStringLiteral("trinity-")));
  // The loaded painting is 400 by 300 at pixel ratio 1. The PNG takes this size and not that of
  // the page, which fills a window of 800 by 600.
  EXPECT_EQ(QImage(home.path(QStringLiteral("Documents/Zizerod Paint/")) + pngs.first()).size(), QSize(400, 300));

  press("paint-sheet-home");
  // The Home button has to close the sheet as well as report to the shell, and to report just
  // once.
  ASSERT_TRUE(waitUntil([&] { return homes == 1 && !page->sheetOpen(); }));
}

TEST_F(PaintPage, TheTopBarSavesToTheChosenSlot) {
  open();
  mouseDrag({{100, 100}, {150, 100}});
  page->setSaveSlot(9);
  click(find(QStringLiteral("paint-save")));
  // Index 9 is the last of the ten slots and is shown as slot 10.
  ASSERT_TRUE(waitUntil([&] { return page->status() == QStringLiteral("Painting saved to slot 10."); }));
  slots->refuseWrites = true;
  click(find(QStringLiteral("paint-save")));
  ASSERT_TRUE(waitUntil([&] { return page->status() == QStringLiteral("Painting was not saved. Please try again."); }));
  // The refused write must end the saving state, or the button would stay blocked after one
  // failure.
  EXPECT_FALSE(page->saving()) << "Save can be pressed again";
  EXPECT_EQ(page->strokes().size(), 2) << "a press on a bar button is no stroke on the canvas below";
  click(find(QStringLiteral("paint-back")));
  EXPECT_EQ(backs, 1);
}

// On a phone at the largest text size a slot names its whole palette beside the thumbnail.
TEST_F(PaintPage, OnAPhoneASlotNamesItsWholePalette) {
  orvo::test::PhoneRig phone(1.5);
  // The helpers act in the window: the phone's, given back before the phone goes.
  window.reset(&phone.window);
  // Locals go in reverse order, so this runs before the rig is destroyed. Without it the
  // unique_ptr and the rig would both destroy the same window. TearDown() then finds a null
  // pointer and has nothing to do.
  const auto giveBack = qScopeGuard([this] { (void)window.release(); });
  // open() pushes on the fixture's navigator, so this one must be the phone's; the first one went
  // with the window that the reset destroyed.
  navigator = phone.navigator;
  open();
  mouseDrag({{100, 200}, {150, 200}});
  page->choosePalette(2);  // Swirling Night Blues
  page->setSaveSlot(9);
  click(find(QStringLiteral("paint-save")));
  ASSERT_TRUE(waitUntil([&] { return page->status() == QStringLiteral("Painting saved to slot 10."); }));
  click(find(QStringLiteral("paint-my-paintings")));
  ASSERT_TRUE(sheetShows(QStringLiteral("paint-gallery-sheet")));
  auto* ten = find<OrvoListRow>(QStringLiteral("paint-gallery-slot-9"));
  ASSERT_NE(ten, nullptr);
  EXPECT_EQ(ten->subtitle(), QStringLiteral("Slot 10 · Swirling Night Blues"));
  // An empty result means that the whole subtitle has room.
  EXPECT_EQ(orvo::test::subtitleShortfall(ten), "");
}

TEST_F(PaintPage, TheGalleryListsTheTenSlots) {
  open();
  mouseDrag({{100, 100}, {150, 100}});
  page->choosePalette(17);
  page->setTitle(QStringLiteral("Waves"));
  page->setSaveSlot(2);
  click(find(QStringLiteral("paint-save")));
  ASSERT_TRUE(waitUntil([&] { return page->status() == QStringLiteral("Painting saved to slot 3."); }));
  // Damages index 4, shown as slot 5. One unreadable slot must not keep the gallery from listing
  // the others.
  slots->values.insert(OrvoTrinityPaintStore::keyFor(QStringLiteral("ada"), OrvoTrinityPaintStore::slotName(4)), QByteArray("[]"));
  click(find(QStringLiteral("paint-my-paintings")));
  ASSERT_TRUE(sheetShows(QStringLiteral("paint-gallery-sheet")));
  auto* three = find<OrvoListRow>(QStringLiteral("paint-gallery-slot-2"));
  auto* four = find<OrvoListRow>(QStringLiteral("paint-gallery-slot-3"));
  auto* five = find<OrvoListRow>(QStringLiteral("paint-gallery-slot-4"));
  ASSERT_TRUE(three && four && five);
  EXPECT_EQ(three->title(), QStringLiteral("Waves"));
  EXPECT_EQ(three->subtitle(), QStringLiteral("Slot 3 · Woodblock Sea"));
  // The row of the slot that the next save would use is marked.
  EXPECT_TRUE(three->isSelected());
  // The thumbnail stands before the title and subtitle: without it, the row's first ink lies
  // after the thumbnail's place.
  QWidget* thumbnail = nullptr;
  // Takes the last visible direct child of the row as the thumbnail; the size check below confirms
  // that it is the right one.
  for (QWidget* child : three->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isVisible()) thumbnail = child;
  }
  ASSERT_TRUE(thumbnail);
  EXPECT_EQ(thumbnail->size(), QSize(64, 48));
  const QRect thumbnailArea = thumbnail->geometry();
  thumbnail->hide();
  const QImage row = three->grab().toImage();
  thumbnail->show();
  // Taken near the right edge at half height as the background against which the text is found.
  const QColor ground = row.pixelColor(row.width() - 4, row.height() / 2);
  int firstInk = row.width();
  // Goes through the columns from the left and stops at the first pixel whose three channels
  // differ from the background by more than 120 in sum, so faint tints do not count as text. Four
  // lines at the top and bottom are left out. If nothing is found, firstInk keeps the row's width,
  // and the second check below fails.
  for (int x = 0; x < row.width() && firstInk == row.width(); ++x) {
    for (int y = 4; y < row.height() - 4; ++y) {
      const QColor c = row.pixelColor(x, y);
      if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue()) > 120) {
        firstInk = x;
        break;
      }
    }
  }
  EXPECT_GT(firstInk, thumbnailArea.right()) << "the text starts under the thumbnail";
  EXPECT_LT(firstInk, row.width()) << "the row shows its text";
  EXPECT_EQ(four->title(), QStringLiteral("Empty slot 4"));
  EXPECT_EQ(four->subtitle(), QStringLiteral("Slot 4"));
  EXPECT_EQ(five->title(), QStringLiteral("Slot 5 could not be opened"));
  EXPECT_FALSE(five->isEnabled());
  // The clock was not advanced, so this save did not come from the half-second wait; opening the
  // gallery made it.
  EXPECT_TRUE(slots->stored(kAutosave).has_value()) << "the autosave was written before the slots were read";
  click(four);
  ASSERT_TRUE(waitUntil([&] { return !page->sheetOpen(); }));
  EXPECT_EQ(page->status(), QStringLiteral("Next Save uses slot 4."));
  // Choosing an empty slot makes it the target of the next save and leaves the gallery: index 3
  // for slot 4.
  EXPECT_EQ(page->saveSlot(), 3);

  // Opening a saved painting from its row.
  click(find(QStringLiteral("paint-my-paintings")));
  ASSERT_TRUE(sheetShows(QStringLiteral("paint-gallery-sheet")));
  click(find(QStringLiteral("paint-gallery-slot-2")));
  ASSERT_TRUE(waitUntil([&] { return !page->sheetOpen(); }));
  EXPECT_EQ(page->status(), QStringLiteral("Opened Waves."));
  // Opening a painting also moves the save slot to the one it came from, so the next save goes
  // back to the same place.
  EXPECT_EQ(page->saveSlot(), 2);
  // The opened painting is a single undo entry and replaces the history from before.
  EXPECT_EQ(page->undoStack().size(), 1);
}

// A painting titled with a long unbroken word or a link, opened from the gallery, is named in the
// status of the phone-wide page and of its tools sheet, inside both.
TEST_F(PaintPage, ALongTitleInTheStatusStaysInsideThePage) {
  const QString link = QStringLiteral("https://example.org/") + QString(120, u'a') + QStringLiteral("/index.html");
  const struct {
    const char* place;
    QString title;
    bool sheet;
  } cases[] = {
      {"a long word on the page", QString(150, u'w'), false},
      {"a link in the tools sheet", link, true},
  };
  // Set before the loop, so both pages open at the width of a phone.
  window->resize(420, 900);
  window->findChild<OrvoAppearanceScope*>()->setGeometry(window->rect());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    open();
    mouseDrag({{100, 100}, {150, 100}});
    page->setTitle(c.title);
    page->setSaveSlot(2);
    click(find(QStringLiteral("paint-save")));
    ASSERT_TRUE(waitUntil([&] { return page->status() == QStringLiteral("Painting saved to slot 3."); }));
    click(find(QStringLiteral("paint-my-paintings")));
    ASSERT_TRUE(sheetShows(QStringLiteral("paint-gallery-sheet")));
    click(find(QStringLiteral("paint-gallery-slot-2")));
    ASSERT_TRUE(waitUntil([&] { return !page->sheetOpen(); }));
    // The title must stand in the status uncut. The layout has to cope with it by wrapping, since
    // shortening it would fail here.
    ASSERT_EQ(page->status(), QStringLiteral("Opened ") + c.title + u'.');
    if (c.sheet) {
      click(find(QStringLiteral("paint-colors")));
      ASSERT_TRUE(sheetShows(QStringLiteral("paint-sheet-status")));
    }
    // Waits, because the text is laid out after the status changes. On failure the message lists
    // the texts that stick out.
    EXPECT_TRUE(waitUntil([&] { return orvo::test::textsOutside(window.get()).isEmpty(); }))
        << orvo::test::textsOutside(window.get()).join(u'\n').toStdString();
    // leave() pops the top route, which would be the sheet if it were still open.
    if (c.sheet) closeSheet();
    leave();
  }
}

TEST_F(PaintPage, TheBottomBarKeepsClearOfTheStatus) {
  open();
  QWidget* bar = find(QStringLiteral("paint-bottom-bar"));
  ASSERT_TRUE(bar);
  // QRect::bottom() is the last row inside the bar, one less than its top plus its height, hence
  // the extra 1. On a page 600 high a last row of 591 leaves 600 - 591 - 1 = 8.
  EXPECT_EQ(page->height() - bar->geometry().bottom() - 1, 8);
  mouseDrag({{100, 100}, {150, 100}});
  page->clearAll();
  // The status needs room below the bar, so the gap grows from 8 to 88. The bar is moved at once,
  // with no wait between the call and this check.
  EXPECT_EQ(page->height() - bar->geometry().bottom() - 1, 88);
  auto* status = find<OrvoText>(QStringLiteral("paint-status-text"));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->text(), QStringLiteral("Canvas cleared. Undo restores your drawing."));
  EXPECT_TRUE(announced.contains(status->text()));
}

class PaintPageTablet : public PaintPage {
 public:
  // Set in the constructor because SetUp(), which runs after it, reads the flag to decide whether
  // to build the presentation scope.
  PaintPageTablet() { presented = true; }
};

TEST_F(PaintPageTablet, TheBarsShowWhileTheMouseIsOverTheirEdge) {
  window->resize(1000, 700);
  window->findChild<OrvoAppearanceScope*>()->setGeometry(window->rect());
  open();
  ASSERT_TRUE(page->tabletLayout());
  // With no pointer near an edge both bars are hidden. On the plain layout they show from the
  // start.
  EXPECT_FALSE(find(QStringLiteral("paint-top-bar")));
  EXPECT_FALSE(find(QStringLiteral("paint-bottom-bar")));
  struct Step {
    const char* name;
    QPointF at;
    bool top, bottom;
  };
  // The page is 700 high. Heights 30 and 2 lie in the top strip, 680 in the bottom one and 350 in
  // neither, and the steps go from one to the next so that bars must hide as well as appear.
  const QList<Step> steps = {
      {"the top strip", {500, 30}, true, false},
      {"the middle", {500, 350}, false, false},
      {"the bottom strip", {500, 680}, false, true},
      {"the top edge again", {500, 2}, true, false},
  };
  for (const Step& s : steps) {
    QTest::mouseMove(handle(), at(s.at));
    ASSERT_TRUE(waitUntil([&] { return page->topChromeShown() == s.top && page->bottomChromeShown() == s.bottom; })) << s.name;
    // The state alone is not enough: the widget itself has to be visible or gone.
    EXPECT_EQ(bool(find(QStringLiteral("paint-top-bar"))), s.top) << s.name;
    EXPECT_EQ(bool(find(QStringLiteral("paint-bottom-bar"))), s.bottom) << s.name;
  }
  // The bottom bar stays while its menu is open.
  QTest::mouseMove(handle(), at({500, 680}));
  ASSERT_TRUE(waitUntil([&] { return page->bottomChromeShown(); }));
  click(find(QStringLiteral("paint-tools-menu")));
  ASSERT_TRUE(openMenu(window.get()));
  // Asks the page to hide its bars while the menu is open. The bottom bar must stay, since the
  // menu belongs to it, and it goes as soon as the menu has closed.
  page->hideEdgeControls();
  EXPECT_TRUE(find(QStringLiteral("paint-bottom-bar")));
  openMenu(window.get())->close();
  ASSERT_TRUE(waitUntil([&] { return !find(QStringLiteral("paint-bottom-bar")); }));

  // A touch on the canvas hides both; hovering with a finger down reveals nothing.
  QTest::mouseMove(handle(), at({500, 30}));
  ASSERT_TRUE(waitUntil([&] { return page->topChromeShown(); }));
  unsigned long ms = 1000;
  touch.press(handle(), 1, atF({500, 400}), ms += 10);
  // Checked without waiting: the touch itself hides the bar, before the finger moves or lifts.
  EXPECT_FALSE(page->topChromeShown());
  touch.release(handle(), 1, ms += 10);
}

// The canvas layer.

TEST(PaintCanvasLayer, AddingSegmentsPaintsTheSamePixelsAsARebuild) {
  auto strokes = std::make_shared<QList<PaintStroke>>();
  // The layer reads the same list that the test goes on to change. It does not watch the list, so
  // each change has to be announced through strokesAdded() or invalidate().
  OrvoPaintCanvasLayer layer(strokes);
  layer.resize(300, 200);
  // The painting of 150 by 100 is scaled by 1.8 and moved by (10, 5). It covers x from 10 to 280
  // and y from 5 to 185 in a layer of 300 by 200, which leaves a band on every side.
  layer.setView({QColor::fromRgba(0xFF1C1814), true, QSizeF(150, 100), QPointF(10, 5), 1.8});
  for (int i = 0; i < 5; ++i) strokes->append(stroke(i * 12.0));
  // Draws the first five segments, so that the later ones are added to a finished image.
  layer.snapshot();
  const int rebuilds = layer.rebuildCount();
  PaintStroke crayon = stroke(40);
  crayon.finish = PaintStrokeFinish::crayon;
  crayon.size = 14;
  strokes->append(crayon);
  // Runs from x = 140 to 160 and so leaves the painting, which ends at 150. The frame is drawn on
  // top of the strokes, and adding a segment here must not paint over it.
  PaintStroke edge = stroke(140);  // over the frame at the painting's right edge
  edge.size = 10;
  strokes->append(edge);
  layer.strokesAdded();
  const QImage added = layer.snapshot();
  EXPECT_EQ(layer.rebuildCount(), rebuilds) << "new segments paint only themselves";
  // Forces a rebuild from the whole list, to be compared with the image grown step by step.
  layer.invalidate();
  const QImage rebuilt = layer.snapshot();
  EXPECT_EQ(layer.rebuildCount(), rebuilds + 1);
  // The images must agree in every pixel. A soft edge blended twice would be enough to make them
  // differ.
  EXPECT_EQ(added, rebuilt);

  // The bands around the painting take the canvas colour; the frame sits on top.
  EXPECT_EQ(rebuilt.pixelColor(2, 2), QColor::fromRgba(0xFF1C1814));
  // The painting's right edge lies at 10 + 270 = 280, so 279 is its last column, where the frame
  // is.
  EXPECT_EQ(rebuilt.pixelColor(int(10 + 150 * 1.8) - 1, 100), QColor::fromRgba(kOrvoPaintFrameColor));
}

// A painting too large to rebuild on the UI thread: each change shows the same pixels as the whole
// list drawn afresh, whether it came from the workers, a kept image or the segments added on top.
TEST(PaintCanvasLayer, EveryChangeToALargePaintingShowsTheWholeListDrawnAfresh) {
  // Spreads the segments over the painting and mixes their kinds: the four finishes in turn, gloss
  // on every fifth and an eraser on every 97th. Segment 3 begins at (21, 39) as a plain marker. As
  // erasers and overlaps depend on the order, a segment drawn out of turn can change the picture.
  const auto segment = [](int i, QRgb color) {
    PaintStroke s = stroke((i * 7) % 140, color);
    s.start.ry() = (i * 13) % 90;
    s.end = s.start + QPointF(4.5, 3);
    s.finish = std::array{PaintStrokeFinish::ink, PaintStrokeFinish::pencil, PaintStrokeFinish::crayon,
                          PaintStrokeFinish::marker}[i % 4];
    s.glossy = i % 5 == 0;
    s.isEraser = i % 97 == 0;
    return s;
  };
  auto strokes = std::make_shared<QList<PaintStroke>>();
  // More than the layer draws at once on the UI thread, by one and a half times the distance
  // between kept images. A whole rebuild therefore goes to the workers, and an undo near the end
  // can start from a kept image.
  const qsizetype count = OrvoPaintCanvasLayer::kDrawnAtOnce + 3 * OrvoPaintCanvasLayer::kKeptEvery / 2;
  for (int i = 0; i < count; ++i) strokes->append(segment(i, 0xFF2F77B4));
  OrvoPaintCanvasLayer layer(strokes);
  layer.resize(300, 200);
  OrvoPaintCanvasLayer::View view{QColor::fromRgba(0xFF1C1814), false, QSizeF(150, 100), QPointF(10, 5), 1.8};
  layer.setView(view);
  layer.bake(layer.size(), 1);
  // A copy of the last 40 segments, which the undo below cuts off and the redo puts back.
  const QList<PaintStroke> last = strokes->mid(count - 40);

  struct Change {
    const char* what;
    std::function<void()> apply;
    // The two flags are separate: clearing starts again from the whole list, but that list is
    // empty and needs no workers. An undo or a redo near the end needs neither.
    bool onWorkers;   // the rebuild is drawn off the UI thread
    bool fromWhole;   // the image is rebuilt from the whole list
  };
  // The order matters, because each change works on the list and the view that the one before it
  // left behind.
  const Change changes[] = {
      {"zoom", [&] { layer.setView(view = {view.canvasColor, false, view.canvasSize, view.origin, 1.5}); }, true, true},
      {"undo of the last stroke", [&] { strokes->resize(count - 40), layer.invalidate(); }, false, false},
      {"redo", [&] { strokes->append(last), layer.invalidate(); }, false, false},
      {"segments added while the workers draw",
       [&] {
         view.origin = QPointF(4, 9);
         layer.setView(view);
         // Starts the workers before the 30 segments are appended, so the image under way does not
         // contain them. They have to be drawn on top once it arrives.
         layer.prepare(layer.size(), 1);
         for (int i = 0; i < 30; ++i) strokes->append(segment(i, 0xFFE0505A));
         layer.strokesAdded();
       },
       true, true},
      {"an early segment changed, the length the same",
       [&] {
         (*strokes)[3] = segment(3, 0xFF50E070);
         // The length of the list is the same as before, so a layer that compared only lengths
         // would keep showing the old segment.
         layer.invalidate();
       },
       true, true},
      {"undo after the workers' rebuild", [&] { strokes->resize(strokes->size() - 70), layer.invalidate(); }, false, false},
      {"resize", [&] { layer.resize(320, 180); }, true, true},
      {"clear", [&] { strokes->clear(), layer.invalidate(); }, false, true},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    const int rebuilds = layer.rebuildCount();
    change.apply();
    layer.prepare(layer.size(), 1);
    // Asked right after prepare(), before any events are processed, so a rebuild by the workers
    // cannot have been taken over yet.
    EXPECT_EQ(layer.rebuilding(), change.onWorkers);
    ASSERT_TRUE(waitUntil([&] { return !layer.rebuilding(); }));
    // Once the workers are done, this call brings the shown image up to date, including segments
    // that came in meanwhile. The rebuild is counted after it, and one change may count at most
    // once.
    layer.prepare(layer.size(), 1);
    EXPECT_EQ(layer.rebuildCount(), rebuilds + (change.fromWhole ? 1 : 0));
    QImage afresh(layer.size(), QImage::Format_ARGB32_Premultiplied);
    {
      QPainter painter(&afresh);
      // The reference is painted in one pass from the whole list, without kept images or workers,
      // with the view as the change left it.
      OrvoPaintCanvasLayer::paintCanvas(painter, QSizeF(layer.size()), view, *strokes);
    }
    EXPECT_TRUE(layer.shownImage() == afresh);
  }
}

}  // namespace
