#include <gtest/gtest.h>

#include <QtWidgets/QScrollBar>
#include <algorithm>

#include <QtWidgets/QScrollArea>

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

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
  OrvoText* none = nullptr;
  for (OrvoText* text : box->findChildren<OrvoText*>())
    if (text->text() == "No matching modules or pages") none = text;
  ASSERT_NE(none, nullptr);

  const QString prefix = "tamberlo-favorite-choice-";
  // The rows a person sees, top to bottom.
  const auto shown = [&] {
    QList<std::pair<int, QString>> rows;
    for (OrvoListRow* row : box->findChildren<OrvoListRow*>()) {
      if (row->objectName().startsWith(prefix) && row->isVisibleTo(box))
        rows.append({row->mapTo(box, QPoint(0, 0)).y(), row->objectName().mid(prefix.size())});
    }
    std::sort(rows.begin(), rows.end());
    QStringList ids;
    for (const auto& row : rows) ids.append(row.second);
    return ids;
  };
  const QStringList typed = {"s", "sc", "scr", "scrx", "scr", "sc", "", "F", "fi", "files", "", "  Faith  reader ",
                             "faith", "bible"};
  for (const QString& text : typed) {
    field->lineEdit()->setText(text);
    QStringList wanted;
    for (const OrvoRingPressDestination& d : OrvoTamberloFavoritesBar::matches(catalog(), text.trimmed().toLower()))
      wanted.append(d.id);
    waitUntil([&] { return shown() == wanted; });
    EXPECT_EQ(shown(), wanted) << "typed \"" << text.toStdString() << "\"";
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

  const auto checkStack = [&](const std::string& when) {
    QList<OrvoListRow*> rows;
    for (OrvoListRow* row : scroll->widget()->findChildren<OrvoListRow*>(Qt::FindDirectChildrenOnly))
      if (!row->isHidden()) rows.append(row);
    std::sort(rows.begin(), rows.end(), [](OrvoListRow* a, OrvoListRow* b) { return a->y() < b->y(); });
    int y = 0;
    for (OrvoListRow* row : rows) {
      EXPECT_EQ(row->y(), y) << when << " " << row->objectName().toStdString();
      EXPECT_EQ(row->height(), row->sizeHint().height()) << when << " " << row->objectName().toStdString();
      EXPECT_EQ(row->width(), scroll->viewport()->width()) << when;
      y += row->height();
    }
    EXPECT_EQ(scroll->widget()->height(), std::max(y, scroll->viewport()->height())) << when;
  };
  for (const QString text : {"f", "fa", "zzz", "", "bible"}) {
    field->lineEdit()->setText(text);
    QCoreApplication::processEvents();
    checkStack("typed \"" + text.toStdString() + "\"");
  }
  field->lineEdit()->setText("");
  QCoreApplication::processEvents();
  const int before = scroll->widget()->findChild<OrvoListRow*>()->height();
  auto taller = std::make_shared<OrvoThemeData>(*linen);
  taller->listTile.minTileHeight = before + 30;
  theme->setTheme(taller);
  ASSERT_TRUE(waitUntil([&] { return scroll->widget()->findChild<OrvoListRow*>()->height() == before + 30; }));
  checkStack("taller rows");
  orvoCloseModal(box);
}
