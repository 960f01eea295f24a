#include <gtest/gtest.h>

#include <QtWidgets/QScrollBar>
#include <algorithm>

#include <QtWidgets/QScrollArea>

#include <QtCore/QDir>
#include <QtCore/QPromise>
#include <QtCore/QTemporaryDir>
#include <QtGui/qpa/qwindowsysteminterface.h>
#include <QtWidgets/QStyleOptionSlider>
#include <qcoro/qcorofuture.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

#include "app/common/orvo_preferences.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/workspace/tamberlo_controls.h"
#include "app/workspace/tamberlo_favorites.h"
#include "tests/support/orvo_failure.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_wait.h"

using orvo::test::waitUntil;
namespace test = orvo::test;

namespace {

OrvoRingPressDestination destination(const QString& id, const QString& title, const QString& group = "Faith",
                                     QString blurb = {}, QStringList keywords = {}, bool enabled = true) {
  OrvoRingPressDestination d;
  d.id = id;
  d.title = title;
  d.groupLabel = group;
  d.icon = "star";
  d.blurb = std::move(blurb);
  d.keywords = std::move(keywords);
  d.enabled = enabled;
  return d;
}

QList<OrvoRingPressDestination> catalog() {
  return {destination("faith/remember-that-verse", "Remember That Verse", "Faith", "Memorise scripture", {"memory"}),
          destination("faith/bible", "Bible", "Faith", "Read the lite Bible", {"scripture", "reader"}),
          destination("os/files", "Files", "OS", "Files on this computer", {"folders"}),
          destination("social/section/more", "More", "Social"),
          destination("group/faith", "Faith", "Group", {}, {}, false),
          destination("", "Nameless", "OS")};
}

// Preferences in a temporary folder; writes go through a recording writer that may be told to fail.
struct Prefs {
  QTemporaryDir dir;
  QString file = dir.path() + "/preferences.json";
  std::unique_ptr<OrvoPreferences> preferences = std::make_unique<OrvoPreferences>(file);
  QList<QStringList> written;
  bool failWrites = false;

  Prefs() {
    preferences->setWriterForTests([this](QString path, QByteArray bytes) -> QCoro::Task<void> {
      if (failWrites) throw std::runtime_error("disk full");
      QFile out(path);
      if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write");
      out.write(bytes);
      const std::optional<QStringList> slots = preferences->getStringList(OrvoTamberloFavoritesStore::kKey);
      written.append(slots.value_or(QStringList{"<none>"}));
      co_return;
    });
  }
  void store(const QByteArray& json) {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(json);
    out.close();
    preferences->load();
  }
  OrvoTamberloFavoritesStore favorites() {
    OrvoPreferences* p = preferences.get();
    return OrvoTamberloFavoritesStore([p]() -> QCoro::Task<OrvoPreferences*> { co_return p; });
  }
};

// The bar inside a messenger, shown, so its messages can be read.
struct Shown {
  OrvoMessenger messenger;
  OrvoTamberloFavoritesBar* bar;
  Shown(QList<OrvoRingPressDestination> destinations, OrvoTamberloFavoritesStore store,
        OrvoTamberloFavoritesBar::OnOpen onOpen = {}) {
    bar = new OrvoTamberloFavoritesBar(std::move(destinations), std::move(onOpen), std::move(store));
    messenger.setChild(bar);
    messenger.resize(900, 200);
    messenger.show();
  }
  QString message() const { return messenger.currentSnackBar() ? messenger.currentSnackBar()->text() : QString(); }
};

}  // namespace

TEST(FavoritesStore, ReadsOnlyEightAllowedEntriesAndSavesEight) {
  Prefs prefs;
  const QSet<QString> allowed{"faith/bible", "os/files"};
  struct Row {
    QByteArray stored;
    OrvoFavoriteSlots expected;
  };
  const OrvoFavoriteSlots empty(8);
  OrvoFavoriteSlots mixed(8);
  mixed[1] = "faith/bible";
  mixed[7] = "os/files";
  const Row rows[] = {
      {R"({})", empty},
      {R"({"orvo.tamberlo.favorites.v1":"faith/bible"})", empty},
      {R"({"orvo.tamberlo.favorites.v1":["faith/bible","","","","","","os/files"]})", empty},  // seven entries
      {R"({"orvo.tamberlo.favorites.v1":["gone","faith/bible","","","","","","os/files"]})", mixed},
  };
  for (const Row& row : rows) {
    prefs.store(row.stored);
    EXPECT_EQ(test::waitFor(prefs.favorites().load(allowed)), row.expected) << row.stored.toStdString();
  }
  EXPECT_EQ(orvo::test::failureOf(prefs.favorites().save(OrvoFavoriteSlots(7))), "Requires eight slots");
  prefs.failWrites = true;
  EXPECT_EQ(orvo::test::failureOf(prefs.favorites().save(mixed)), "Favorites could not be saved");
}

TEST(FavoritesBar, SevenStoredEntriesThenOneAssignmentWritesEight) {
  Prefs prefs;
  prefs.store(R"({"orvo.tamberlo.favorites.v1":["os/files","","","","","",""]})");
  Shown shown(catalog(), prefs.favorites());
  ASSERT_TRUE(waitUntil([&] { return shown.bar->isLoaded(); }));
  EXPECT_EQ(shown.bar->slots(), OrvoFavoriteSlots(8));
  EXPECT_TRUE(shown.bar->slotButtons().isEmpty());  // only the Faves button shows
  EXPECT_TRUE(test::waitFor(shown.bar->assign(2, QString("faith/bible"))));
  ASSERT_EQ(prefs.written.size(), 1);
  EXPECT_EQ(prefs.written.last(), (QStringList{"", "", "faith/bible", "", "", "", "", ""}));
  ASSERT_EQ(shown.bar->slotButtons().size(), 1);
  EXPECT_EQ(shown.bar->slotButtons().first()->objectName(), "tamberlo-favorite-slot-2");
}

TEST(FavoritesBar, AStaleIdStaysStoredUntilASave) {
  Prefs prefs;
  prefs.store(R"({"orvo.tamberlo.favorites.v1":["retired/program","os/files","","","","","",""]})");
  Shown shown(catalog(), prefs.favorites());
  ASSERT_TRUE(waitUntil([&] { return shown.bar->isLoaded(); }));
  EXPECT_FALSE(shown.bar->slots()[0].has_value());
  EXPECT_EQ(prefs.preferences->getStringList(OrvoTamberloFavoritesStore::kKey)->first(), "retired/program");
  // Ids are checked at assignment too; the same destination may fill two slots.
  EXPECT_FALSE(test::waitFor(shown.bar->assign(3, QString("social/section/more"))));
  EXPECT_TRUE(test::waitFor(shown.bar->assign(5, QString("os/files"))));
  EXPECT_EQ(prefs.written.last(), (QStringList{"", "os/files", "", "", "", "os/files", "", ""}));
  EXPECT_EQ(shown.bar->slotButtons().size(), 2);
  // A new destination list without "os/files" empties both slots without writing.
  shown.bar->setDestinations({destination("faith/bible", "Bible")});
  EXPECT_TRUE(shown.bar->slotButtons().isEmpty());
  EXPECT_EQ(prefs.written.size(), 1);
}

TEST(FavoritesBar, AFailedReadWritesNothingUntilAReadSucceeds) {
  Prefs prefs;
  // A folder where the file should be: the store cannot be read.
  ASSERT_TRUE(QDir().mkpath(prefs.file));
  prefs.preferences->load();
  Shown shown(catalog(), prefs.favorites());
  ASSERT_TRUE(waitUntil([&] { return shown.bar->isLoaded(); }));
  EXPECT_EQ(shown.message(), "Favorites could not be loaded. Try again later.");
  EXPECT_TRUE(shown.bar->favesButton()->isEnabled());
  shown.messenger.hideCurrentSnackBar();
  EXPECT_FALSE(test::waitFor(shown.bar->assign(0, QString("faith/bible"))));
  EXPECT_TRUE(prefs.written.isEmpty());
  ASSERT_TRUE(waitUntil([&] { return shown.message() == "Favorite could not be saved. Please try again."; }));
  // Once the store reads again, the assignment reloads first and then saves.
  ASSERT_TRUE(QDir(prefs.file).removeRecursively());
  prefs.store(R"({"orvo.tamberlo.favorites.v1":["","os/files","","","","","",""]})");
  EXPECT_TRUE(test::waitFor(shown.bar->assign(0, QString("faith/bible"))));
  ASSERT_EQ(prefs.written.size(), 1);
  EXPECT_EQ(prefs.written.last(), (QStringList{"faith/bible", "os/files", "", "", "", "", "", ""}));
}

TEST(FavoritesBar, AFailedSaveKeepsTheSlotsAndAFailedOpenSaysWhich) {
  Prefs prefs;
  prefs.store(R"({"orvo.tamberlo.favorites.v1":["faith/bible","","","","","","",""]})");
  QStringList opened;
  Shown shown(catalog(), prefs.favorites(), [&](QString id) -> QCoro::Task<void> {
    opened.append(id);
    throw std::runtime_error("no route");
    co_return;
  });
  ASSERT_TRUE(waitUntil([&] { return shown.bar->isLoaded(); }));
  prefs.failWrites = true;
  EXPECT_FALSE(test::waitFor(shown.bar->assign(0, std::nullopt)));
  EXPECT_EQ(shown.bar->slots()[0], QString("faith/bible"));
  EXPECT_EQ(shown.message(), "Favorite could not be saved. Please try again.");
  shown.messenger.hideCurrentSnackBar();
  test::waitFor(shown.bar->activate(0));
  EXPECT_EQ(opened, QStringList{"faith/bible"});
  ASSERT_TRUE(waitUntil([&] { return shown.message() == "Bible could not be opened. Please try again."; }));
  EXPECT_FALSE(shown.bar->isOpening());
  EXPECT_TRUE(shown.bar->slotButtons().first()->isEnabled());
}

TEST(FavoritesBar, SlotWidthsAndEligibility) {
  EXPECT_EQ(OrvoTamberloFavoritesBar::slotWidth(600, 3), 160);
  EXPECT_EQ(OrvoTamberloFavoritesBar::slotWidth(600, 8), 94);
  EXPECT_EQ(OrvoTamberloFavoritesBar::slotWidth(600, 5), 120);
  Prefs prefs;
  QStringList stored(8, "os/files");
  ASSERT_TRUE(test::waitFor(prefs.preferences->setStringList(OrvoTamberloFavoritesStore::kKey, stored)));
  OrvoMessenger messenger;
  auto* bar = new OrvoTamberloFavoritesBar(catalog(), {}, prefs.favorites());
  messenger.setChild(bar);
  // 600 between the Faves button and the end space: 8 + 76 + 4 + 600 + 80 + 8.
  messenger.resize(776, 100);
  messenger.show();
  ASSERT_TRUE(waitUntil([&] { return bar->slotButtons().size() == 8; }));
  EXPECT_EQ(bar->slotButtons().first()->width(), 94);
  QStringList ids;
  for (const OrvoRingPressDestination& d : bar->eligible()) ids.append(d.id);
  EXPECT_EQ(ids, (QStringList{"faith/remember-that-verse", "faith/bible", "os/files"}));
}

// Eight slots in the room of three and a half: the view holds whole slots, at rest and after each
// step sideways, so no title stands cut at its end.
TEST(FavoritesBar, ScrolledSlotsShowWhole) {
  Prefs prefs;
  QStringList stored(8, "os/files");
  ASSERT_TRUE(test::waitFor(prefs.preferences->setStringList(OrvoTamberloFavoritesStore::kKey, stored)));
  OrvoMessenger messenger;
  auto* bar = new OrvoTamberloFavoritesBar(catalog(), {}, prefs.favorites());
  messenger.setChild(bar);
  for (const int room : {340, 420, 600, 95}) {
    messenger.resize(8 + 76 + 4 + room + 80 + 8, 100);
    messenger.show();
    ASSERT_TRUE(waitUntil([&] { return bar->slotButtons().size() == 8; }));
    QCoreApplication::processEvents();
    auto* view = bar->findChild<QScrollArea*>();
    ASSERT_NE(view, nullptr);
    QScrollBar* sideways = view->horizontalScrollBar();
    sideways->setValue(0);
    for (int step = 0; step < 8; ++step) {
      const QRect sight = view->viewport()->rect();
      int whole = 0;
      for (OrvoButton* slot : bar->slotButtons()) {
        const QRect at(slot->mapTo(view->viewport(), QPoint(0, 0)), slot->size());
        if (!at.intersects(sight)) continue;
        EXPECT_TRUE(at.left() >= sight.left() && at.right() <= sight.right()) << "room " << room << ", step " << step << ": a slot at " << at.x() << " to "
                                        << at.right() << " in a view to " << sight.right();
        ++whole;
      }
      EXPECT_GE(whole, 1) << "room " << room << ", step " << step;
      sideways->triggerAction(QAbstractSlider::SliderSingleStepAdd);
      QCoreApplication::processEvents();
    }
  }
}

// The home at its narrow width: eight slots, of which two fit.
struct Narrow {
  static constexpr int kWidth = 420;
  Prefs prefs;
  OrvoMessenger messenger;
  OrvoTamberloFavoritesBar* bar = nullptr;
  QScrollArea* view = nullptr;
  explicit Narrow(OrvoTamberloFavoritesBar::OnOpen onOpen = {}) {
    QStringList stored{"faith/remember-that-verse", "faith/bible", "os/files", "faith/bible",
                       "os/files", "faith/remember-that-verse", "faith/bible", "os/files"};
    EXPECT_TRUE(test::waitFor(prefs.preferences->setStringList(OrvoTamberloFavoritesStore::kKey, stored)));
    bar = new OrvoTamberloFavoritesBar(catalog(), std::move(onOpen), prefs.favorites());
    messenger.setChild(bar);
    messenger.resize(kWidth, 200);
    messenger.show();
    EXPECT_TRUE(waitUntil([&] { return bar->isLoaded() && bar->slotButtons().size() == 8; }));
    view = bar->findChild<QScrollArea*>();
    EXPECT_TRUE(waitUntil([&] { return view && view->horizontalScrollBar()->maximum() > 0; }));
  }
  // The slots in sight, by slot; each must stand whole and at full height in the view.
  QList<int> inSight() const {
    QList<int> slots;
    const QRect sight = view->viewport()->rect();
    for (OrvoButton* slot : bar->slotButtons()) {
      const QRect at(slot->mapTo(view->viewport(), QPoint(0, 0)), slot->size());
      if (!at.intersects(sight)) continue;
      EXPECT_TRUE(sight.contains(at)) << "slot " << slot->property("slot").toInt() << " at " << at.x() << ","
                                      << at.y() << " " << at.width() << "x" << at.height() << " in a view of "
                                      << sight.width() << "x" << sight.height();
      slots.append(slot->property("slot").toInt());
    }
    return slots;
  }
};

// A notch of the wheel over a widget, as the windowing system gives it (so it passes to the parents
// of a widget that ignores it).
void turnWheel(QWidget* over, QPoint angle) {
  QWidget* window = over->window();
  const QPointF at = over->mapTo(window, QPointF(over->rect().center()));
  QWindowSystemInterface::handleWheelEvent(window->windowHandle(), at, window->mapToGlobal(at), QPoint(), angle);
  QWindowSystemInterface::flushWindowSystemEvents();
}

// Drags the bar's thumb by a distance, as a mouse does.
void dragThumb(QScrollBar* bar, int by) {
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.subControls = QStyle::SC_All;
  option.orientation = bar->orientation();
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.sliderPosition = option.sliderValue = bar->value();
  option.pageStep = bar->pageStep();
  option.singleStep = bar->singleStep();
  option.upsideDown = false;
  if (bar->orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
  const QPoint from = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar).center();
  QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, from);
  for (int moved = 1; moved <= by; moved += 4) QTest::mouseMove(bar, from + QPoint(moved, 0));
  QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, from + QPoint(by, 0));
}

// Every way of moving the slots sideways reaches the last one, showing whole slots at full height at
// every place on the way.
TEST(FavoritesBar, EveryWayOfScrollingReachesTheLastSlotWhole) {
  struct Way {
    const char* name;
    std::function<void(Narrow&)> step;
  };
  const Way ways[] = {
      {"wheel turned down over a slot",
       [](Narrow& n) { turnWheel(n.view->viewport()->childAt(n.view->viewport()->rect().center()), {0, -120}); }},
      {"wheel turned down over the Faves button", [](Narrow& n) { turnWheel(n.bar->favesButton(), {0, -120}); }},
      {"wheel turned sideways over a slot",
       [](Narrow& n) { turnWheel(n.view->viewport()->childAt(n.view->viewport()->rect().center()), {-120, 0}); }},
      {"thumb dragged", [](Narrow& n) { dragThumb(n.bar->sidewaysBar(), 30); }},
      {"Tab from slot to slot",
       [](Narrow& n) {
         QWidget* focused = n.bar->window()->focusWidget();
         if (!n.bar->slotButtons().contains(focused)) {
           n.bar->slotButtons().first()->setFocus(Qt::TabFocusReason);
           return;
         }
         QTest::keyClick(focused, Qt::Key_Tab);
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    Narrow narrow;
    EXPECT_EQ(narrow.inSight(), (QList<int>{0, 1}));
    ASSERT_TRUE(narrow.bar->sidewaysBar()->isVisible());
    QList<int> sight;
    for (int step = 0; step < 16 && !sight.contains(7); ++step) {
      way.step(narrow);
      QCoreApplication::processEvents();
      sight = narrow.inSight();
      ASSERT_FALSE(sight.isEmpty()) << "step " << step;
      if (auto* focused = narrow.bar->window()->focusWidget(); narrow.bar->slotButtons().contains(focused)) {
        EXPECT_TRUE(sight.contains(focused->property("slot").toInt())) << "the focused slot is out of sight";
      }
    }
    EXPECT_TRUE(sight.contains(7)) << "the last slot was never reached";
    EXPECT_EQ(narrow.bar->sidewaysBar()->value(), narrow.view->horizontalScrollBar()->value());
  }
}

// The slots seen when the home is left for an opened page are the ones seen on coming back, and the
// pressed slot has the focus again, whatever happened while the home was away.
TEST(FavoritesBar, KeepsItsPlaceAcrossALeaveAndAReturn) {
  struct Away {
    const char* name;
    std::function<void(Narrow&)> happen;
  };
  const Away aways[] = {
      {"nothing", [](Narrow&) {}},
      {"the home passes its destinations again", [](Narrow& n) { n.bar->setDestinations(catalog()); }},
  };
  for (const Away& away : aways) {
    SCOPED_TRACE(away.name);
    QPromise<void> opening;
    Narrow narrow([&](QString) -> QCoro::Task<void> { co_await opening.future(); });
    narrow.bar->sidewaysBar()->setValue(narrow.bar->slotButtons().first()->width() * 2);
    QCoreApplication::processEvents();
    const QList<int> before = narrow.inSight();
    ASSERT_EQ(before, (QList<int>{2, 3}));
    opening.start();
    OrvoButton* pressed = narrow.bar->slotButtons()[3];
    QTest::mouseClick(pressed, Qt::LeftButton);
    ASSERT_TRUE(narrow.bar->isOpening());
    EXPECT_EQ(narrow.inSight(), before) << "pressing moved the slots";
    narrow.bar->hide();
    away.happen(narrow);
    opening.finish();
    ASSERT_TRUE(waitUntil([&] { return !narrow.bar->isOpening(); }));
    narrow.bar->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(narrow.inSight(), before);
    QWidget* focused = narrow.bar->window()->focusWidget();
    ASSERT_TRUE(narrow.bar->slotButtons().contains(focused));
    EXPECT_EQ(focused->property("slot").toInt(), 3);
  }
}

// On a phone at the largest text size the management dialog's rows say whole what each slot holds,
// an empty one's "Empty — choose a module" too, on at most two lines.
TEST(FavoritesBar, OnAPhoneAtTheLargestTextSizeTheManagedSlotsSayWhatTheyHold) {
  orvo::test::PhoneRig phone(1.5);
  Prefs prefs;
  prefs.store(R"({"orvo.tamberlo.favorites.v1":["faith/bible","","","","","","",""]})");
  auto* bar = new OrvoTamberloFavoritesBar(catalog(), {}, prefs.favorites());
  ASSERT_TRUE(phone.show(bar));
  ASSERT_TRUE(waitUntil([&] { return bar->isLoaded(); }));
  auto managing = bar->manage();
  QList<OrvoListRow*> rows;
  ASSERT_TRUE(test::waitUntilSettled([&] {
    rows.clear();
    for (int i = 0; i < 2; ++i) {
      if (auto* row = phone.window.findChild<OrvoListRow*>(QStringLiteral("tamberlo-favorite-edit-%1").arg(i)); row && row->isVisible()) rows << row;
    }
    return rows.size() == 2 && test::routesSettled(&phone.window);
  }));
  for (const OrvoListRow* row : rows) {
    EXPECT_EQ(row->subtitleLines().join(' ').toStdString(), row->subtitle().toStdString()) << row->title().toStdString();
    EXPECT_LE(row->subtitleLines().size(), 2);
  }
  QTest::keyClick(phone.window.windowHandle(), Qt::Key_Escape);
  EXPECT_TRUE(waitUntil([&] { return managing.isReady(); }));
}

TEST(FavoritesPicker, Matches) {
  const QList<OrvoRingPressDestination> all = catalog().mid(0, 3);
  struct Row {
    QString query;
    QStringList ids;
  };
  const Row rows[] = {
      {"", {"faith/remember-that-verse", "faith/bible", "os/files"}},
      {"   ", {"faith/remember-that-verse", "faith/bible", "os/files"}},
      {"faith  reader", {"faith/bible"}},        // two words, two spaces: both needed
      {"scripture", {"faith/remember-that-verse", "faith/bible"}},
      {"folders computer", {"os/files"}},
      {"bible folders", {}},
  };
  for (const Row& row : rows) {
    QStringList ids;
    for (const OrvoRingPressDestination& d : OrvoTamberloFavoritesBar::matches(all, row.query)) ids.append(d.id);
    EXPECT_EQ(ids, row.ids) << row.query.toStdString();
  }
}

// The picker opened from the home of a short window: it fits, its field has the keys, Escape
// closes it, all through the window.
TEST(FavoritesPicker, FitsAShortWindowTakesTheKeysAndClosesOnEscape) {
  QWidget window;
  window.resize(1280, 480);
  auto* theme = new OrvoThemeScope(OrvoTamberloPresentation::themeFor(OrvoTamberloVisualStyle::royalLinen, true), &window);
  theme->setAnimationDuration(0);
  theme->resize(window.size());
  auto* navigator = new OrvoNavigator;
  theme->setChild(navigator);
  auto* home = new QWidget;
  navigator->push(new OrvoRoute(home, "/"));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QWindow* handle = window.windowHandle();

  struct Pick {
    bool done = false;
    std::optional<QString> id;
  };
  const auto pick = [&](Pick& out) -> QCoro::Task<void> {
    out.id = co_await orvoPickFavorite(home, 0, catalog());
    out.done = true;
  };
  const auto openBox = [&]() -> QWidget* {
    for (OrvoRoute* route : navigator->routes())
      if (route->name() == "tamberlo-favorite-picker") return route->widget();
    return nullptr;
  };

  Pick first;
  auto running = pick(first);
  QWidget* box = openBox();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(waitUntil([&] { return box->isVisible(); }));
  const QRect boxArea(box->mapTo(&window, QPoint(0, 0)), box->size());
  EXPECT_TRUE(window.rect().contains(boxArea)) << boxArea.y() << " " << boxArea.height();
  OrvoButton* cancel = nullptr;
  for (OrvoButton* button : box->findChildren<OrvoButton*>())
    if (button->text() == "Cancel") cancel = button;
  auto* list = box->findChild<OrvoScrollView*>();
  ASSERT_NE(cancel, nullptr);
  ASSERT_NE(list, nullptr);
  // The list ends above "Cancel" instead of running under it.
  const int listBottom = list->mapTo(&window, QPoint(0, list->height())).y();
  EXPECT_LE(listBottom, cancel->mapTo(&window, QPoint(0, 0)).y());
  EXPECT_LE(list->height(), int(480 * 0.55));
  auto* field = box->findChild<OrvoSearchField*>();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(field->lineEdit()));
  // What is typed shows in the night ink, not the dark ink of the defaults.
  EXPECT_EQ(field->lineEdit()->palette().color(QPalette::Text), theme->theme()->colorScheme.onSurface);
  QTest::keyClick(handle, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return first.done; }));
  EXPECT_EQ(first.id, std::nullopt);
  EXPECT_EQ(openBox(), nullptr);

  // Typed straight away, the search reaches the field; Enter takes the first match.
  Pick second;
  auto again = pick(second);
  ASSERT_NE(openBox(), nullptr);
  for (const char key : std::string("folders")) QTest::keyClick(handle, key);
  QTest::keyClick(handle, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return second.done; }));
  EXPECT_EQ(second.id, "os/files");

  // With a search typed, the first Escape empties the field and the second closes the picker.
  Pick third;
  auto last = pick(third);
  ASSERT_NE(openBox(), nullptr);
  for (const char key : std::string("folders")) QTest::keyClick(handle, key);
  const QPointer<OrvoSearchField> typed = openBox()->findChild<OrvoSearchField*>();
  ASSERT_EQ(typed->text(), "folders");
  QTest::keyClick(handle, Qt::Key_Escape);
  ASSERT_NE(openBox(), nullptr) << "the first Escape only empties the field";
  ASSERT_TRUE(typed);
  EXPECT_EQ(typed->text(), "");
  EXPECT_FALSE(third.done);
  QTest::keyClick(handle, Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return third.done; }));
  EXPECT_EQ(third.id, std::nullopt);
}

// On a phone at the largest text size the title is wider than the list would be: the box grows to
// hold it and the list takes the box's whole width, not the width the title left it.
TEST(FavoritesPicker, OnAPhoneAtTheLargestTextSizeTheListFillsTheBoxUnderItsTitle) {
  orvo::test::PhoneRig phone(1.5);
  auto* home = new QWidget;
  ASSERT_TRUE(phone.show(home));
  bool done = false;
  const auto pick = [&]() -> QCoro::Task<void> {
    co_await orvoPickFavorite(home, 1, catalog());
    done = true;
  };
  auto running = pick();
  QWidget* box = nullptr;
  for (OrvoRoute* route : phone.navigator->routes())
    if (route->name() == "tamberlo-favorite-picker") box = route->widget();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(test::waitUntilSettled([&] { return test::routesSettled(&phone.window); }));
  auto* field = box->findChild<OrvoSearchField*>();
  ASSERT_NE(field, nullptr);
  const QMargins margins = box->layout()->contentsMargins();
  EXPECT_EQ(field->width(), box->width() - margins.left() - margins.right()) << "the box is " << box->width() << " wide";
  EXPECT_EQ(test::textsPastTheWindow(&phone.window), QStringList());
  QTest::keyClick(phone.window.windowHandle(), Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return done; }));
}

// On a phone at the largest text size a title too long for its row's line goes on to a second one;
// only past two lines is it cut with an ellipsis, and each row is as tall as its own lines.
TEST(FavoritesPicker, OnAPhoneAtTheLargestTextSizeTitlesTakeUpToTwoLines) {
  orvo::test::PhoneRig phone(1.5);
  auto* home = new QWidget;
  ASSERT_TRUE(phone.show(home));
  const QString endless = "Living Waters Prayer Journal and Daily Scripture Memory Companion for the Whole Family";
  QList<OrvoRingPressDestination> destinations = catalog().mid(0, 3);
  destinations.append(destination("faith/endless", endless));
  bool done = false;
  const auto pick = [&]() -> QCoro::Task<void> {
    co_await orvoPickFavorite(home, 0, destinations);
    done = true;
  };
  auto running = pick();
  QWidget* box = nullptr;
  for (OrvoRoute* route : phone.navigator->routes())
    if (route->name() == "tamberlo-favorite-picker") box = route->widget();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(test::waitUntilSettled([&] { return test::routesSettled(&phone.window); }));
  struct Case {
    QString id;
    int lines;   // at this width and size
    bool whole;  // or cut with an ellipsis at the end of its second line
  };
  const Case cases[] = {
      {"faith/bible", 1, true},
      {"faith/remember-that-verse", 2, true},
      {"faith/endless", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.toStdString());
    OrvoListRow* row = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      row = box->findChild<OrvoListRow*>("tamberlo-favorite-choice-" + c.id);
      return row && row->isVisible() && row->height() == row->heightForWidth(row->width());
    }));
    const QStringList lines = row->titleLines();
    EXPECT_EQ(lines.size(), c.lines) << lines.join('|').toStdString();
    if (c.whole) {
      EXPECT_EQ(lines.join(' '), row->title());
    } else {
      ASSERT_FALSE(lines.isEmpty());
      EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.join('|').toStdString();
      EXPECT_TRUE(row->title().startsWith(lines.first())) << lines.join('|').toStdString();
    }
  }
  EXPECT_EQ(test::textsPastTheWindow(&phone.window), QStringList());
  QTest::keyClick(phone.window.windowHandle(), Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return done; }));
}

// Whatever is typed, taken back or typed again, the picker shows exactly the destinations that
// match, in catalog order from the top, or its sentence when none does; Enter takes the first.
TEST(FavoritesPicker, ShowsExactlyTheMatchesInOrderAfterEveryKeystroke) {
  QWidget window;
  window.resize(1280, 720);
  auto* theme = new OrvoThemeScope(OrvoTamberloPresentation::themeFor(OrvoTamberloVisualStyle::royalLinen, false), &window);
  theme->setAnimationDuration(0);
  theme->resize(window.size());
  auto* navigator = new OrvoNavigator;
  theme->setChild(navigator);
  auto* home = new QWidget;
  navigator->push(new OrvoRoute(home, "/"));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  bool done = false;
  std::optional<QString> chosen;
  const auto pick = [&]() -> QCoro::Task<void> {
    chosen = co_await orvoPickFavorite(home, 0, catalog());
    done = true;
  };
  auto running = pick();
  QWidget* box = nullptr;
  for (OrvoRoute* route : navigator->routes())
    if (route->name() == "tamberlo-favorite-picker") box = route->widget();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(waitUntil([&] { return box->isVisible(); }));
  auto* field = box->findChild<OrvoSearchField*>();
  ASSERT_NE(field, nullptr);
  // The search is focused as the picker opens, so a person types straight away.
  EXPECT_TRUE(waitUntil([&] { return field->lineEdit()->hasFocus(); }));
  OrvoText* none = nullptr;
  for (OrvoText* text : box->findChildren<OrvoText*>())
    if (text->text() == "No matching modules or pages") none = text;
  ASSERT_NE(none, nullptr);

  auto* scroll = box->findChild<OrvoScrollView*>();
  auto* rows = box->findChild<OrvoTamberloPickerRows*>();
  ASSERT_TRUE(scroll && rows);
  const QString prefix = "tamberlo-favorite-choice-";
  // The rows a person sees in the list, top to bottom.
  const auto shown = [&] {
    QWidget* viewport = scroll->viewport();
    QList<std::pair<int, QString>> seen;
    for (OrvoListRow* row : rows->findChildren<OrvoListRow*>(Qt::FindDirectChildrenOnly)) {
      const QRect at(row->mapTo(viewport, QPoint(0, 0)), row->size());
      if (row->isVisibleTo(box) && at.intersects(viewport->rect())) seen.append({at.y(), row->objectName().mid(prefix.size())});
    }
    std::sort(seen.begin(), seen.end());
    QStringList ids;
    for (const auto& row : seen) ids.append(row.second);
    return ids;
  };
  const QStringList typed = {"s", "sc", "scr", "scrx", "scr", "sc", "", "F", "fi", "files", "", "  Faith  reader ",
                             "faith", "bible"};
  for (const QString& text : typed) {
    field->lineEdit()->setText(text);
    QStringList wanted;
    for (const OrvoRingPressDestination& d : OrvoTamberloFavoritesBar::matches(catalog(), text.trimmed().toLower()))
      wanted.append(d.id);
    // The list holds every match; from its top, as many as fit in sight show.
    EXPECT_EQ(rows->matchIds(), wanted) << "typed \"" << text.toStdString() << "\"";
    const int rowHeight = rows->rowAt(0) ? rows->rowAt(0)->height() : 1;
    const int fit = (scroll->viewport()->height() + rowHeight - 1) / rowHeight;
    waitUntil([&] { return shown() == wanted.mid(0, fit); });
    EXPECT_EQ(shown(), wanted.mid(0, fit)) << "typed \"" << text.toStdString() << "\"";
    EXPECT_EQ(none->isVisibleTo(box), wanted.isEmpty()) << text.toStdString();
  }
  ASSERT_EQ(shown(), QStringList{"faith/bible"});
  QTest::keyClick(window.windowHandle(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(chosen, "faith/bible");
}

// The picker's rows stand one below the other from the list's top, each as tall as it asks, with
// the list as long as they are, after every keystroke and after a theme that makes rows taller.
TEST(FavoritesPicker, RowsStackWithoutGapsAtTheirOwnHeights) {
  QWidget window;
  window.resize(1280, 720);
  const OrvoTheme linen = OrvoTamberloPresentation::themeFor(OrvoTamberloVisualStyle::royalLinen, false);
  auto* theme = new OrvoThemeScope(linen, &window);
  theme->setAnimationDuration(0);
  theme->resize(window.size());
  auto* navigator = new OrvoNavigator;
  theme->setChild(navigator);
  auto* home = new QWidget;
  navigator->push(new OrvoRoute(home, "/"));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  const auto pick = [&]() -> QCoro::Task<void> { co_await orvoPickFavorite(home, 0, catalog()); };
  auto running = pick();
  QWidget* box = nullptr;
  for (OrvoRoute* route : navigator->routes())
    if (route->name() == "tamberlo-favorite-picker") box = route->widget();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(waitUntil([&] { return box->isVisible(); }));
  auto* field = box->findChild<OrvoSearchField*>();
  auto* scroll = box->findChild<OrvoScrollView*>();
  ASSERT_TRUE(field && scroll && scroll->widget());

  auto* rows = qobject_cast<OrvoTamberloPickerRows*>(scroll->widget());
  ASSERT_NE(rows, nullptr);

  // Every match has its place below the one before; a row made for a match stands there, shown,
  // and every place in sight has its row.
  const auto checkStack = [&](const std::string& when) {
    const int count = int(rows->matchIds().size());
    const QRect sight(0, -rows->y(), rows->width(), scroll->viewport()->height());
    int y = 0;
    for (int place = 0; place < count; ++place) {
      const QRect area = rows->placeRect(place);
      EXPECT_EQ(area.y(), y) << when << " place " << place;
      EXPECT_EQ(area.width(), scroll->viewport()->width()) << when;
      OrvoListRow* row = rows->rowAt(place);
      if (area.intersects(sight)) {
        EXPECT_NE(row, nullptr) << when << " place " << place << " is in sight";
      }
      if (row) {
        EXPECT_FALSE(row->isHidden()) << when << " " << row->objectName().toStdString();
        EXPECT_EQ(static_cast<QWidget*>(row)->geometry(), area) << when << " " << row->objectName().toStdString();
        EXPECT_EQ(row->height(), row->sizeHint().height()) << when << " " << row->objectName().toStdString();
      }
      y += area.height();
    }
    EXPECT_EQ(rows->height(), std::max(y, scroll->viewport()->height())) << when;
  };
  for (const QString text : {"f", "fa", "zzz", "", "bible"}) {
    field->lineEdit()->setText(text);
    QCoreApplication::processEvents();
    checkStack("typed \"" + text.toStdString() + "\"");
  }
  field->lineEdit()->setText("");
  QCoreApplication::processEvents();
  ASSERT_NE(rows->rowAt(0), nullptr);
  const int before = rows->rowAt(0)->height();
  auto taller = std::make_shared<OrvoThemeData>(*linen);
  taller->listTile.minTileHeight = before + 30;
  theme->setTheme(taller);
  ASSERT_TRUE(waitUntil([&] { return rows->rowAt(0) && rows->rowAt(0)->height() == before + 30; }));
  checkStack("taller rows");
  orvoCloseModal(box);
}

// Sixty destinations, every seventh with a two-line subtitle: scrolled or filtered, the list shows
// in sight a run of its matches in order, each row with its own texts and right below the one
// before, from the first match at the top to the last at the end; Tab and Shift+Tab walk every
// match, scrolling to it, and Enter takes the one with the focus.
TEST(FavoritesPicker, ALongListShowsItsMatchesWhereverItScrollsAndTabWalksThemAll) {
  QWidget window;
  window.resize(1280, 720);
  auto* theme = new OrvoThemeScope(OrvoTamberloPresentation::themeFor(OrvoTamberloVisualStyle::cloudWhite, true), &window);
  theme->setAnimationDuration(0);
  theme->resize(window.size());
  auto* navigator = new OrvoNavigator;
  theme->setChild(navigator);
  auto* home = new QWidget;
  navigator->push(new OrvoRoute(home, "/"));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QWindow* handle = window.windowHandle();

  QList<OrvoRingPressDestination> many;
  for (int i = 0; i < 60; ++i) {
    many.append(destination(QString("p/%1").arg(i), QString("Program %1").arg(i), i % 7 == 3 ? "Group\nSecond line" : "Group",
                            {}, {i % 2 ? "odd" : "even", i % 10 == 9 ? "nines" : ""}));
  }
  bool done = false;
  std::optional<QString> chosen;
  const auto pick = [&]() -> QCoro::Task<void> {
    chosen = co_await orvoPickFavorite(home, 0, many);
    done = true;
  };
  auto running = pick();
  QWidget* box = nullptr;
  for (OrvoRoute* route : navigator->routes())
    if (route->name() == "tamberlo-favorite-picker") box = route->widget();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(waitUntil([&] { return box->isVisible(); }));
  auto* field = box->findChild<OrvoSearchField*>();
  auto* scroll = box->findChild<OrvoScrollView*>();
  auto* rows = box->findChild<OrvoTamberloPickerRows*>();
  ASSERT_TRUE(field && scroll && rows);
  QWidget* viewport = scroll->viewport();
  QScrollBar* bar = scroll->verticalScrollBar();
  const QString prefix = "tamberlo-favorite-choice-";

  // The rows in sight, top to bottom, each checked against its destination and the row above.
  const auto inSight = [&](const std::string& when) {
    QList<std::pair<int, OrvoListRow*>> seen;
    for (OrvoListRow* row : rows->findChildren<OrvoListRow*>(Qt::FindDirectChildrenOnly)) {
      const QRect at(row->mapTo(viewport, QPoint(0, 0)), row->size());
      if (row->isVisibleTo(box) && at.intersects(viewport->rect())) seen.append({at.y(), row});
    }
    std::sort(seen.begin(), seen.end());
    QStringList ids;
    for (qsizetype i = 0; i < seen.size(); ++i) {
      OrvoListRow* row = seen[i].second;
      const QString id = row->objectName().mid(prefix.size());
      const int n = id.mid(2).toInt();
      EXPECT_EQ(row->title(), many[n].title) << when << " " << id.toStdString();
      EXPECT_EQ(row->subtitle(), many[n].groupLabel) << when << " " << id.toStdString();
      EXPECT_EQ(row->height(), row->sizeHint().height()) << when << " " << id.toStdString();
      if (i > 0) {
        EXPECT_EQ(seen[i].first, seen[i - 1].first + seen[i - 1].second->height()) << when << " " << id.toStdString();
      }
      ids.append(id);
    }
    // Nothing uncovered at either edge of the view.
    if (!seen.isEmpty()) {
      EXPECT_LE(seen.first().first, 0) << when;
      EXPECT_GE(seen.last().first + seen.last().second->height(), viewport->height()) << when;
    }
    return ids;
  };

  enum class At { top, end, stay };
  struct Case {
    QString query;
    At at;
  };
  const Case cases[] = {
      {"", At::top}, {"", At::end}, {"odd", At::stay}, {"even", At::stay}, {"", At::stay},
      {"odd", At::top}, {"nines", At::stay}, {"", At::end}, {"even", At::end}, {"", At::top},
  };
  for (const Case& c : cases) {
    field->lineEdit()->setText(c.query);
    if (c.at == At::top) bar->setValue(0);
    if (c.at == At::end) bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    const std::string when = "\"" + c.query.toStdString() + "\" at " + std::to_string(bar->value()) + " of " + std::to_string(bar->maximum());
    QStringList wanted;
    for (const OrvoRingPressDestination& d : OrvoTamberloFavoritesBar::matches(many, c.query)) wanted.append(d.id);
    ASSERT_EQ(rows->matchIds(), wanted) << when;
    const QStringList seen = inSight(when);
    ASSERT_FALSE(seen.isEmpty()) << when;
    const qsizetype from = wanted.indexOf(seen.first());
    EXPECT_EQ(seen, wanted.mid(from, seen.size())) << when;
    EXPECT_EQ(bar->maximum(), std::max(0, rows->height() - viewport->height())) << when;
    if (bar->value() == 0) {
      EXPECT_EQ(seen.first(), wanted.first()) << when;
    }
    if (bar->value() == bar->maximum()) {
      EXPECT_EQ(seen.last(), wanted.last()) << when;
    }
  }

  // A taller window gives the list more room, and what comes into sight has its rows.
  field->lineEdit()->setText("");
  bar->setValue(0);
  const int shorter = viewport->height();
  window.resize(1280, 1000);
  theme->resize(window.size());
  ASSERT_TRUE(waitUntil([&] { return viewport->height() > shorter; }));
  QCoreApplication::processEvents();
  const QStringList taller = inSight("in a taller window");
  EXPECT_EQ(taller, rows->matchIds().mid(0, taller.size()));

  // Tab from the field: the list's view, then every match in turn, each scrolled into sight.
  field->lineEdit()->setFocus();
  const auto focusedId = [&] {
    QWidget* focused = QApplication::focusWidget();
    return focused && focused->objectName().startsWith(prefix) ? focused->objectName().mid(prefix.size()) : QString();
  };
  const auto focusInSight = [&] {
    QWidget* focused = QApplication::focusWidget();
    return focused && viewport->rect().contains(QRect(focused->mapTo(viewport, QPoint(0, 0)), focused->size()));
  };
  QTest::keyClick(handle, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(scroll));
  for (int i = 0; i < 60; ++i) {
    QTest::keyClick(handle, Qt::Key_Tab);
    ASSERT_EQ(focusedId(), many[i].id) << "Tab " << i;
    EXPECT_TRUE(focusInSight()) << "Tab " << i << " at " << bar->value();
  }
  QTest::keyClick(handle, Qt::Key_Tab);
  auto* cancel = qobject_cast<OrvoButton*>(QApplication::focusWidget());
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->text(), "Cancel");
  // Back from "Cancel" to the last match, then up the list.
  bar->setValue(0);
  QTest::keyClick(handle, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focusedId(), "p/59");
  for (int i = 58; i >= 50; --i) {
    QTest::keyClick(handle, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(focusedId(), many[i].id) << "Shift+Tab to " << i;
    EXPECT_TRUE(focusInSight()) << "Shift+Tab to " << i;
  }
  // The row with the focus, scrolled far out of sight, still steps to its neighbour.
  bar->setValue(0);
  QCoreApplication::processEvents();
  EXPECT_EQ(focusedId(), "p/50");
  QTest::keyClick(handle, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focusedId(), "p/49");
  EXPECT_TRUE(focusInSight());
  QTest::keyClick(handle, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(chosen, "p/49");
}
