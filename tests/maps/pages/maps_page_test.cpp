// The Velmor Maps page over a real store in a temporary folder and a scripted location service:
// finding destinations, the query cache, location results from the watch and the locate button,
// starting places, saving and deleting places, and saved directions.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSemaphore>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThreadPool>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include "app/common/orvo_worker_pool.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/maps/pages/orvo_map_tiles.h"
#include "app/maps/pages/orvo_maps_page.h"
#include "app/maps/pages/orvo_missionaries_map.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/maps/pages/scripted_location.h"
#include "tests/native/kit/native_test_rig.h"
#include "tests/support/orvo_row_subtitle.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_wait.h"

using orvo::test::NativeRig;
using orvo::test::ScriptedLocationPort;
using orvo::test::waitUntil;

namespace {

// "Home" is part of both saved names, so list order decides which one a search for "home" picks.
// Home office is the one place of the two with an address, which lets a test see whether addresses
// are searched or kept.
const OrvoMapPlace kHomeOffice{"Home office", "1 Office Way", {21.30, -157.85}};
const OrvoMapPlace kHome{"Home", "", {21.31, -157.86}};
const OrvoMapPlace kNewYork{"New York", "Manhattan", {40.7128, -74.006}};

// The size of the cache and what it drops are read through keys(), which holds the queries as they
// were typed, while normalizeQuery() returns the trimmed, lower-case form with runs of white space
// made one space.
TEST(MapsQueryCache, NormalisesAndForgetsTheLeastRecentlyUsed) {
  OrvoMapsRuntimeCache cache;
  EXPECT_EQ(cache.normalizeQuery("  New\t York \n"), "new york");
  EXPECT_EQ(cache.normalizeQuery("HOME"), "home");
  // These 63 queries and the two above make 65 distinct ones, so 64 keys afterwards means one has
  // already been dropped.
  for (int i = 0; i < 63; ++i) cache.normalizeQuery("query " + QString::number(i));
  ASSERT_EQ(cache.keys().size(), 64);
  // Asking again makes the first the newest, so the second goes when a 65th arrives.
  cache.normalizeQuery("  New\t York \n");
  cache.normalizeQuery("one more");
  EXPECT_EQ(cache.keys().size(), 64);
  // The raw spelling matters here: the entry is filed under "HOME", not under the "home" it
  // normalises to.
  EXPECT_FALSE(cache.keys().contains("HOME"));
  EXPECT_TRUE(cache.keys().contains("  New\t York \n"));
  // keys() lists the most recently used query last.
  EXPECT_EQ(cache.keys().last(), "one more");
}

TEST(MapsPlaceIndex, FindsTheFirstNameHoldingTheQuery) {
  // Two spaces between the words, unlike kNewYork, to tell a normalised query from a stored name
  // that is left as it is.
  const OrvoMapPlace doubled{"New  York", "", {40.0, -74.0}};
  const OrvoMapPlaceIndex index({kHomeOffice, kHome, kNewYork});
  struct Case {
    const char* query;
    std::optional<QString> found;
  };
  // A name matches when it contains the normalised query, and the first in list order wins: "
  // HOME " becomes "home", which Home office holds before Home is reached. "1 office way" finds
  // nothing because addresses are not searched.
  for (const Case& c : {Case{"home", "Home office"}, Case{"  HOME ", "Home office"}, Case{"office", "Home office"},
                        Case{"new york", "New York"}, Case{"1 office way", std::nullopt}, Case{"paris", std::nullopt}}) {
    const std::optional<OrvoMapPlace> place = index.find(c.query);
    // Turning the result into an optional name lets a miss compare equal to std::nullopt, so hits
    // and misses share one check.
    EXPECT_EQ(place ? std::optional<QString>(place->name) : std::nullopt, c.found) << c.query;
  }
  // Stored names keep their white space.
  EXPECT_FALSE(OrvoMapPlaceIndex({doubled}).find("new york"));
}

// Keeps the worker pool busy, so the store's reads queue behind it until the hold ends.
struct PoolHold {
  QThreadPool* pool = orvoWorkerPool();
  // Shared with the blocking task, which keeps its own copy, so the semaphore outlives this object
  // if the task is still finishing when the hold ends.
  std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>();
  // Read before the constructor body lowers the limit, since member initialisers run first. The
  // destructor puts this value back.
  int before = pool->maxThreadCount();
  PoolHold() {
    pool->setMaxThreadCount(1);
    // The semaphore starts with no permits, so acquire() blocks and the task occupies the single
    // thread the pool may now use.
    pool->start([gate = gate] { gate->acquire(); });
  }
  ~PoolHold() {
    // The permit lets the blocking task return, after which the queued reads can run. Were the
    // task not yet started, the permit would wait for it and it would pass straight through.
    gate->release();
    pool->setMaxThreadCount(before);
  }
};

// Each test gets its own folder, location port and store. Members are destroyed in reverse order,
// so the rig goes before the store and the port that its page was given. The page pointer does not
// own the page.
class MapsPageTest : public ::testing::Test {
 protected:
  QTemporaryDir folder;
  ScriptedLocationPort location;
  std::shared_ptr<OrvoMapsStore> store;
  NativeRig rig;
  OrvoMapsPage* page = nullptr;

  void SetUp() override {
    // The tile configuration is set through a free function rather than on the page, so it goes
    // back to the default before each test instead of carrying over from the last one.
    orvoSetMapTileConfig(OrvoMapTileConfig{});
    store = std::make_shared<OrvoMapsStore>(root());
  }
  QString root() const { return folder.path() + "/velmor-maps"; }
  void seed(const QList<OrvoMapPlace>& places) {
    // A second store on the same folder writes the file, which leaves the fixture's own store
    // untouched, with its first load still to come when the page opens.
    OrvoMapsStore seeding(root());
    ASSERT_TRUE(orvo::test::waitFor(seeding.load()).ok);
    ASSERT_TRUE(orvo::test::waitFor(seeding.save(places)).ok);
  }
  QList<OrvoMapPlace> onDisk() const {
    // A fresh store has to read the file, so the answer shows what was really written and not what
    // the page's store holds in memory.
    OrvoMapsStore reading(root());
    return orvo::test::waitFor(reading.load()).places;
  }
  // An ASSERT that fails inside this helper, or in the others like it, returns from the helper
  // alone; the test body then carries on.
  void open(bool waitForLoad = true, int width = 480, bool branded = false, int height = 900) {
    page = new OrvoMapsPage(&location, store, [] {}, [] {});
    rig.open(page, width, branded, height);
    if (waitForLoad) {
      ASSERT_TRUE(waitUntil([&] { return page->loaded(); }));
    }
  }
  template <typename T = QWidget>
  T* find(const QString& name) const {
    if (!rig.window) return nullptr;
    for (T* found : rig.window->findChildren<T*>(name)) {
      // Several widgets can carry one name, for instance while a route or button is being
      // replaced, so hidden ones are passed over and null means that none is showing.
      if (found->isVisible()) return found;
    }
    return nullptr;
  }
  QString text(const QString& name) const {
    auto* label = find<OrvoText>(name);
    return label ? label->text() : QString();
  }
  void click(QWidget* target) {
    ASSERT_TRUE(target);
    ASSERT_TRUE(orvo::test::waitClickable(target));
    // The rig's cooldowns are passed first, so a click soon after another one is not swallowed or
    // left silent by them.
    rig.pastCooldowns();
    // The event goes to the window at the target's centre rather than to the widget itself.
    // Anything lying over the target would therefore receive the click, as it would for a user.
    QTest::mouseClick(rig.window->windowHandle(), Qt::LeftButton, {}, target->mapTo(rig.window.get(), target->rect().center()));
    QCoreApplication::processEvents();
  }
  void press(const QString& name) {
    QWidget* target = nullptr;
    // Buttons may appear a little after the action that brings them, so the lookup is repeated
    // until a visible one turns up.
    ASSERT_TRUE(waitUntil([&] { return (target = find(name)) != nullptr; })) << name.toStdString();
    click(target);
  }
  void search(const QString& query) {
    // Setting the text counts as typing: it clears the present destination before the button runs
    // the new search.
    page->searchField()->setText(query);
    press("velmor-maps-search-button");
  }
  // Answers the naming dialog with `name` through its field and its second button.
  void answerName(const QString& fieldKey, const QString& name) {
    OrvoTextField* field = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (field = find<OrvoTextField>(fieldKey)) != nullptr; })) << fieldKey.toStdString();
    field->setText(name);
    // The dialog's buttons take their names from the field's key, with "-confirm" or "-cancel"
    // added.
    press(fieldKey + "-confirm");
  }
};

// The field's label and its hint say the same words: the hint shows only once the label has
// floated out of the line, never under the resting label.
TEST_F(MapsPageTest, TheSearchFieldShowsItsWordsOnce) {
  open();
  OrvoTextField* field = page->searchField();
  const QString words = QStringLiteral("Search an address or destination");
  EXPECT_EQ(field->label(), words);
  EXPECT_EQ(field->hint(), words);
  EXPECT_EQ(field->lineEdit()->placeholderText(), QString()) << "resting label";
  click(field->lineEdit());
  // Focus moves the label out of the line, so the placeholder is read only after the field has it.
  ASSERT_TRUE(waitUntil([&] { return field->lineEdit()->hasFocus(); }));
  EXPECT_EQ(field->lineEdit()->placeholderText(), words) << "floating label";
}

// Goes through the kinds of query in turn: valid coordinates, numbers out of range, a saved name,
// and an edit after a result. Text that parses as coordinates gives an unnamed pin; other text is
// looked up among the saved places.
TEST_F(MapsPageTest, TypedCoordinatesAndSavedNamesPickTheDestination) {
  seed({kHomeOffice, kHome});
  open();
  // The centre used until a search, a chip or a location result moves the map.
  EXPECT_EQ(page->center(), (OrvoMapCoordinate{21.3069, -157.8583}));
  EXPECT_EQ(text("velmor-maps-status"), "Search for a destination or move around the map.");
  search("21.3069,-157.8583");
  ASSERT_TRUE(page->destination());
  EXPECT_EQ(page->destination()->name, "Pinned destination");
  EXPECT_EQ(page->destination()->coordinate, (OrvoMapCoordinate{21.3069, -157.8583}));
  EXPECT_EQ(text("velmor-maps-status"), "May your time at this destination be blessed.");
  EXPECT_EQ(page->map()->fields().destinationLatitude, 21.3069);
  // A latitude of 95 is past the limit of 90, so this is not a coordinate, and no saved name
  // contains it either.
  search("95,10");
  EXPECT_EQ(text("velmor-maps-status"), "Enter coordinates or a saved place name.");
  EXPECT_FALSE(page->destination());  // typing already cleared it
  search(" HOME ");
  ASSERT_TRUE(page->destination());
  EXPECT_EQ(page->destination()->name, "Home office");
  EXPECT_EQ(page->center(), kHomeOffice.coordinate);
  EXPECT_EQ(text("velmor-maps-status"), "May your time at Home office be blessed.");
  auto* navigate = find<OrvoButton>("velmor-maps-navigate");
  ASSERT_TRUE(navigate);
  // No starting place is chosen and the watch has delivered nothing so far; the button is shown
  // for the destination but cannot be pressed.
  EXPECT_FALSE(navigate->isEnabled());
  // One more character removes the destination and its buttons.
  page->searchField()->setText(" HOME x");
  // The destination is gone as soon as the text changes, so it is checked without waiting. The
  // buttons leave the window later, hence the wait below.
  EXPECT_FALSE(page->destination());
  ASSERT_TRUE(waitUntil([&] { return !find("velmor-maps-save") && !find("velmor-maps-navigate"); }));
}

TEST_F(MapsPageTest, AChipMakesTheStartingPlaceAndFreezesTheWatch) {
  seed({kHomeOffice, kHome});
  open();
  // Opening the page has already started this watch; the test then plays the device by handing
  // results to it.
  auto* watch = location.lastWatch();
  ASSERT_TRUE(watch && watch->listening);
  // A first ready result centres; later ones move only the marker.
  watch->deliver(orvo::test::readyAt(21.0, -157.0, 24.5));
  EXPECT_EQ(page->center(), (OrvoMapCoordinate{21.0, -157.0}));
  // The accuracy is rounded to whole meters, 24.5 becoming 25.
  EXPECT_EQ(text("velmor-maps-status"), "GPS accuracy: about 25 meters.");
  EXPECT_TRUE(page->map()->fields().showUser);
  watch->deliver(orvo::test::readyAt(21.1, -157.1, 800, OrvoLocationSource::cellTower));
  // The fix moves to 21.1 but the map stays at 21.0, so a user who is looking around is not pulled
  // back by every result.
  EXPECT_EQ(page->center(), (OrvoMapCoordinate{21.0, -157.0}));
  EXPECT_EQ(page->locationFix()->latitude, 21.1);
  EXPECT_EQ(text("velmor-maps-status"), "Cell-tower accuracy: about 800 meters.");
  EXPECT_EQ(page->map()->fields().userLabel, "Your estimated cell-tower location");

  // Chips are numbered from zero in saved order, so chip 1 is Home.
  press("velmor-maps-chip-1");
  ASSERT_TRUE(page->startingPlace());
  EXPECT_EQ(page->startingPlace()->name, "Home");
  EXPECT_EQ(text("maps-starting-place"), "From: Home");
  EXPECT_EQ(text("velmor-maps-status"), "Starting from Home. Search for your destination.");
  EXPECT_EQ(page->center(), kHome.coordinate);
  search("office");
  ASSERT_TRUE(waitUntil([&] { return find<OrvoButton>("velmor-maps-navigate") != nullptr; }));
  EXPECT_EQ(find<OrvoButton>("velmor-maps-navigate")->text(), "Directions from Home");
  // Watched results now change nothing, the marker included.
  watch->deliver(orvo::test::readyAt(22.0, -158.0, 5));
  // The result above carried 22.0; the old 21.1 shows that it was dropped, not just left undrawn.
  EXPECT_EQ(page->locationFix()->latitude, 21.1);
  EXPECT_EQ(text("velmor-maps-status"), "May your time at Home office be blessed.");
  // The locate button still recentres (with the panel closed, it stands clear of it).
  press("velmor-maps-close-panel");
  EXPECT_FALSE(page->panelOpen());
  ASSERT_TRUE(waitUntil([&] { return find<OrvoButton>("velmor-maps-open-panel") != nullptr; }));
  EXPECT_EQ(find<OrvoButton>("velmor-maps-open-panel")->text(), "Map details");
  // The locate button makes its own read, answered from this list and not by the watch.
  location.next = {orvo::test::readyAt(22.0, -158.0, 5)};
  press("velmor-maps-locate");
  ASSERT_TRUE(waitUntil([&] { return page->center() == OrvoMapCoordinate{22.0, -158.0}; }));
  // One entry shows that a single one-off read was made, by the button; opening the page relied on
  // the watch alone.
  EXPECT_EQ(location.reads, QStringList({"velmor-maps"}));
}

TEST_F(MapsPageTest, ARunOfDenialsSoundsOnce) {
  open();
  auto* watch = location.lastWatch();
  const auto denials = [&] { return rig.played().count("permission_denied"); };
  // Every result comes after the sound's cooldown, so only the page decides what is heard.
  const auto deliver = [&](const OrvoLocationResult& result) {
    rig.pastCooldowns();
    watch->deliver(result);
  };
  deliver(orvo::test::denied());
  deliver(orvo::test::denied());
  EXPECT_EQ(denials(), 1);
  EXPECT_EQ(text("velmor-maps-status"), "Location permission is unavailable.");
  // A different failure ends the run of denials, so the next denial is heard again and the count
  // goes from 1 to 2.
  deliver(OrvoLocationResult::withoutHardware());
  EXPECT_EQ(text("velmor-maps-status"), "Location unavailable. GPS has no fix and cell-tower positioning could not resolve this area.");
  // With no fix yet, a failure leaves the map at its default centre.
  EXPECT_EQ(page->center(), (OrvoMapCoordinate{21.3069, -157.8583}));
  deliver(orvo::test::denied());
  EXPECT_EQ(denials(), 2);
  // Once a fix is held, failures change nothing.
  deliver(orvo::test::readyAt(21.0, -157.0, 10));
  deliver(OrvoLocationResult::withoutHardware());
  EXPECT_EQ(text("velmor-maps-status"), "GPS accuracy: about 10 meters.");
}

TEST_F(MapsPageTest, SavesWaitForTheFirstLoad) {
  seed({kHomeOffice, kHome});
  // A plain widget opens the window first, so that the page can be pushed as a route while the
  // pool is blocked.
  rig.open(new QWidget, 480, false, 900);
  {
    // The page is made and used while its first load cannot run.
    PoolHold hold;
    page = new OrvoMapsPage(&location, store, [] {}, [] {});
    rig.navigator->push(new OrvoRoute(page, QStringLiteral("maps")));
    ASSERT_FALSE(page->loaded());
    EXPECT_TRUE(page->isBusy());
    // A typed coordinate offers Save place at once.
    page->searchField()->setText("21.5,-157.9");
    // Called directly, as is save() below, so that nothing depends on the new route having become
    // visible and clickable.
    page->find();
    ASSERT_TRUE(page->destination());
    // findChild() is used in place of the fixture's find(), which would skip a button that is not
    // visible yet.
    auto* saveButton = rig.window->findChild<OrvoButton*>("velmor-maps-save");
    ASSERT_TRUE(saveButton);
    EXPECT_FALSE(saveButton->isEnabled());
    // The call goes round the disabled button, which shows that save() itself refuses before the
    // load and opens no naming dialog. A save at this point could overwrite the two seeded places
    // with a list that lacks them.
    page->save();
    EXPECT_FALSE(rig.window->findChild<OrvoTextField*>("maps-place-name"));
  }
  ASSERT_TRUE(waitUntil([&] { return page->loaded(); }));
  EXPECT_EQ(onDisk(), (QList<OrvoMapPlace>{kHomeOffice, kHome}));
  press("velmor-maps-save");
  // The outer spaces are trimmed before saving, which the "Lookout" expected below confirms.
  answerName("maps-place-name", "  Lookout  ");
  ASSERT_TRUE(waitUntil([&] { return page->status() == "Saved on this device."; }));
  const OrvoMapPlace lookout{"Lookout", "", {21.5, -157.9}};
  EXPECT_EQ(onDisk(), (QList<OrvoMapPlace>{kHomeOffice, kHome, lookout}));
  // The unnamed pin takes on the saved name, so the destination equals the stored place.
  EXPECT_EQ(page->destination(), lookout);
  // Saving at a saved coordinate replaces that place, which moves to the end.
  search("home office");
  press("velmor-maps-save");
  answerName("maps-place-name", "Desk");
  ASSERT_TRUE(waitUntil([&] { return page->favorites().size() == 3 && page->favorites().last().name == "Desk"; }));
  // Only the name changes for the replaced place: its address and coordinate carry over to Desk,
  // and the list stays at three.
  EXPECT_EQ(onDisk(), (QList<OrvoMapPlace>{kHome, lookout, OrvoMapPlace{"Desk", "1 Office Way", kHomeOffice.coordinate}}));
}

// On a phone at the largest text size a saved place shows its whole address.
TEST_F(MapsPageTest, OnAPhoneASavedPlaceShowsItsWholeAddress) {
  // Whether the address fits depends on measured text, so the fonts are loaded before the page is
  // laid out.
  orvoLoadFonts();
  seed({OrvoMapPlace{"Studio", "2500 Kalakaua Avenue, Suite 1200, Honolulu, Hawaii 96815", {21.27, -157.82}}});
  // Set before the window opens, because the text scale is changed through rig.media afterwards.
  rig.withMediaScope = true;
  page = new OrvoMapsPage(&location, store, [] {}, [] {});
  rig.open(page, 420, true, 900);
  rig.media->setTextScale(1.5);
  ASSERT_TRUE(waitUntil([&] { return page->loaded(); }));
  press("maps-saved-list");
  OrvoListRow* row = nullptr;
  // The row must exist and the sheet's route must have come to rest before its size means
  // anything.
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] {
    row = find<OrvoListRow>("maps-saved-place-0");
    return row && orvo::test::routesSettled(rig.window.get());
  }));
  EXPECT_EQ(orvo::test::subtitleShortfall(row), "");
}

TEST_F(MapsPageTest, ABlankNameSavesNothing) {
  open();
  search("21.5,-157.9");
  press("velmor-maps-save");
  answerName("maps-place-name", "   ");
  // Three spaces trim to nothing, so confirming is refused and the dialog has to be closed with
  // its cancel button.
  EXPECT_TRUE(find<OrvoTextField>("maps-place-name"));  // the dialog stays
  press("maps-place-name-cancel");
  ASSERT_TRUE(waitUntil([&] { return !find<OrvoTextField>("maps-place-name"); }));
  EXPECT_TRUE(onDisk().isEmpty());
  EXPECT_TRUE(page->favorites().isEmpty());
}

TEST_F(MapsPageTest, AnUnreadableListSaysSoAndStaysLocked) {
  // Nothing has been seeded, so the folder must be made by hand before the broken files are
  // written into it.
  ASSERT_TRUE(QDir().mkpath(root()));
  QFile broken(root() + "/places.json");
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("{not json");
  broken.close();
  QFile brokenDirections(root() + "/directions.json");
  ASSERT_TRUE(brokenDirections.open(QIODevice::WriteOnly));
  brokenDirections.write("[");
  brokenDirections.close();
  open();
  EXPECT_EQ(text("velmor-maps-status"), "Saved places could not be read. Existing data is preserved.");
  search("21.5,-157.9");
  press("velmor-maps-save");
  // The dialog still opens with an unreadable list; the refusal comes when the name is confirmed.
  answerName("maps-place-name", "Lookout");
  ASSERT_TRUE(waitUntil([&] { return page->status() == "Saved places are locked because existing data could not be read."; }));
  QFile kept(root() + "/places.json");
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  // The raw bytes are compared because a store could not parse them. A save that replaced the file
  // would lose whatever the user might still recover from it.
  EXPECT_EQ(kept.readAll(), "{not json");
}

// Covers both sides of the rule: deleting another place keeps the starting place, deleting the
// starting place itself clears it.
TEST_F(MapsPageTest, DeletingTheStartingPlaceClearsIt) {
  seed({kHomeOffice, kHome});
  open();
  press("velmor-maps-chip-1");
  ASSERT_TRUE(page->startingPlace());
  press("maps-saved-list");
  // The other place first: the starting place stays.
  press("maps-delete-place-0");
  ASSERT_TRUE(waitUntil([&] { return find("maps-delete-place-0") != nullptr && !page->isBusy(); }));
  QWidget* dialogDelete = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (auto* button : rig.window->findChildren<OrvoButton*>()) {
      // The confirming button is found by its text and by being visible, as the rows' own delete
      // buttons are addressed by name.
      if (button->isVisible() && button->text() == "Delete") dialogDelete = button;
    }
    return dialogDelete != nullptr;
  }));
  click(dialogDelete);
  ASSERT_TRUE(waitUntil([&] { return page->favorites() == QList<OrvoMapPlace>{kHome}; }));
  EXPECT_TRUE(page->startingPlace());
  // Rows are numbered by position, so once Home office is gone, Home has moved up to row 0.
  press("maps-delete-place-0");
  // Cleared so that the wait has to find the second dialog's button and cannot succeed on the
  // pointer left from the first.
  dialogDelete = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (auto* button : rig.window->findChildren<OrvoButton*>()) {
      if (button->isVisible() && button->text() == "Delete") dialogDelete = button;
    }
    return dialogDelete != nullptr;
  }));
  click(dialogDelete);
  ASSERT_TRUE(waitUntil([&] { return page->favorites().isEmpty(); }));
  EXPECT_FALSE(page->startingPlace());
  EXPECT_TRUE(onDisk().isEmpty());
  ASSERT_TRUE(waitUntil([&] { return find("maps-saved-places-empty") != nullptr; }));
}

TEST_F(MapsPageTest, SavedDirectionsOpenAndSaveUnderTheirName) {
  OrvoSavedDirections walk;
  walk.id = "1767225600000001";
  walk.name = "Morning walk";
  walk.origin = kHome;
  walk.destination = kHomeOffice;
  // 3218.688 meters are exactly 2 miles, and 1530 seconds are 25.5 minutes, shown as "2.0 mi • 26
  // min".
  walk.route = OrvoNavigationRoute{3218.688, 1530, {{21.31, -157.86}, {21.305, -157.855}, {21.30, -157.85}},
                                   {{"Head south", 1200.4}, {"Turn left", 2018.5}}};
  {
    // No places are seeded, only directions, so the starting place and destination seen later must
    // come from the saved entry itself.
    OrvoMapsStore seeding(root());
    ASSERT_TRUE(orvo::test::waitFor(seeding.loadDirections()).ok);
    ASSERT_TRUE(orvo::test::waitFor(seeding.saveDirections({walk})).ok);
  }
  open();
  press("maps-saved-directions");
  press("maps-saved-directions-0");
  ASSERT_TRUE(waitUntil([&] { return page->route().has_value(); }));
  EXPECT_EQ(text("velmor-maps-status"), "Saved directions opened.");
  EXPECT_EQ(text("maps-starting-place"), "From: Home");
  EXPECT_EQ(text("velmor-maps-route-summary"), "2.0 mi • 26 min");
  // Steps are numbered from 1 on screen, and 2018.5 meters are rounded up to 2019.
  EXPECT_EQ(text("velmor-maps-route-step-2"), "2. Turn left · 2019 m");
  // One projected point for each of the three coordinates of the route.
  EXPECT_EQ(page->map()->projectedRoute().size(), 3);
  EXPECT_EQ(page->destination(), kHomeOffice);
  // Saving under the same name replaces the entry, the newest first.
  press("velmor-maps-save-directions");
  OrvoTextField* field = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (field = find<OrvoTextField>("maps-directions-name")) != nullptr; }));
  // The suggested name joins the names of the two ends, "Home" and "Home office".
  EXPECT_EQ(field->text(), "Home to Home office");
  answerName("maps-directions-name", "Morning walk");
  ASSERT_TRUE(waitUntil([&] { return page->status() == "Directions saved on this device."; }));
  ASSERT_EQ(page->savedDirections().size(), 1);
  // The name decides which entry is replaced; the new one gets an id of its own while the route is
  // kept unchanged.
  EXPECT_NE(page->savedDirections()[0].id, walk.id);
  EXPECT_EQ(page->savedDirections()[0].route, walk.route);
}

// The panel's buttons stay whole inside it at a phone's width and a desktop's, with a long starting
// place's name in the Directions label, and the locate button stays clear of the panel.
TEST_F(MapsPageTest, ThePanelsButtonsStayWholeAtEveryWidth) {
  const OrvoMapPlace farAway{"Grandmother's house on the far side of the island", "", {21.4, -157.9}};
  seed({farAway, kHomeOffice});
  struct Case {
    const char* name;
    QSize size;
    bool branded;
  };
  const Case cases[] = {
      {"420 x 900", {420, 900}, true},
      {"420 x 900 without a presentation", {420, 900}, false},
      {"360 x 640", {360, 640}, true},
      {"1280 x 720", {1280, 720}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(true, c.size.width(), c.branded, c.size.height());
    // Choosing the long-named place puts its name into the Directions label, the hardest text to
    // fit.
    press("velmor-maps-chip-0");
    search("office");
    ASSERT_TRUE(waitUntil([&] { return find<OrvoButton>("velmor-maps-navigate") != nullptr; }));
    auto* panel = find<QScrollArea>("velmor-maps-panel");
    ASSERT_TRUE(panel);
    // The panel scrolls, so its viewport is the part that can be seen. Both it and the buttons are
    // mapped to window coordinates to be comparable.
    const QRect shown(panel->viewport()->mapTo(rig.window.get(), QPoint()), panel->viewport()->size());
    for (const char* key : {"maps-saved-directions", "maps-saved-list", "velmor-maps-save", "velmor-maps-navigate",
                            "velmor-maps-close-panel"}) {
      SCOPED_TRACE(key);
      auto* button = find<OrvoButton>(key);
      ASSERT_TRUE(button);
      const QRect at(button->mapTo(rig.window.get(), QPoint()), button->size());
      EXPECT_GE(at.left(), shown.left());
      EXPECT_LE(at.right(), shown.right());
      // A button narrower than its minimum hint would lie inside the panel and still have its
      // content squeezed.
      EXPECT_GE(button->width(), button->minimumSizeHint().width());
    }
    // A chip is never wider than its row: a long name ends in an ellipsis, not at the row's edge.
    auto* chips = find<QScrollArea>("velmor-maps-chips");
    auto* chip = find<QWidget>("velmor-maps-chip-0");
    ASSERT_TRUE(chips && chip);
    EXPECT_LE(chip->width(), chips->viewport()->width());
    auto* locate = find<QWidget>("velmor-maps-locate");
    ASSERT_TRUE(locate);
    EXPECT_FALSE(panel->geometry().intersects(locate->geometry()));
    // The window takes its page with it, so the pointer is cleared too and the next round opens a
    // fresh page at its own size.
    rig.window.reset();
    page = nullptr;
  }
}

TEST_F(MapsPageTest, ALongPlaceNameOrAddressStaysInsideThePanelAtAPhonesWidth) {
  // As long as the store keeps a name (100 units) and an address (200).
  const QString word(100, u'w');
  const QString link = QStringLiteral("https://example.org/") + QString(60, u'a') + u'/' + QString(60, u'b');
  // 20 characters and 75 more make 95, within the 100 allowed for a name.
  const QString shortLink = QStringLiteral("https://example.org/") + QString(75, u'a');
  struct Case {
    const char* what;
    OrvoMapPlace place;
  };
  const Case cases[] = {
      {"a long name", {word, QStringLiteral("1 Main Street"), {21.4, -157.9}}},
      {"a long address", {QStringLiteral("Chapel"), link, {21.4, -157.9}}},
      {"a link for a name", {shortLink, word + word, {21.4, -157.9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Seeded again in each round, so that chip 0 is the place under test.
    seed({c.place});
    open(true, 420, true, 900);
    // The place is both where the route starts and where it goes.
    press("velmor-maps-chip-0");
    search(c.place.name);
    ASSERT_TRUE(waitUntil([&] { return text("velmor-maps-destination") == c.place.name; }));
    auto* panel = find<QScrollArea>("velmor-maps-panel");
    ASSERT_TRUE(panel);
    QStringList outside;
    // The wait gives the layout up to two seconds to settle and its result is not used; the list
    // filled by the last look is what the check below reports.
    waitUntil([&] { return (outside = orvo::test::textsPastTheWindow(panel->viewport())).isEmpty(); }, 2000);
    EXPECT_TRUE(outside.isEmpty()) << outside.join(" | ").toStdString();
    rig.window.reset();
    page = nullptr;
  }
}

// On a phone both sheets keep their heading, texts and rows as far inside their sides as the panel
// keeps its own content.
TEST_F(MapsPageTest, TheSheetsKeepThePanelsSideMarginsAtAPhonesWidth) {
  struct Case {
    const char* opener;
    const char* sheet;
  };
  const Case cases[] = {
      {"maps-saved-list", "maps-saved-places-sheet"},
      {"maps-saved-directions", "maps-saved-directions-sheet"},
  };
  seed({OrvoMapPlace{"Studio", "2500 Kalakaua Avenue, Suite 1200, Honolulu, Hawaii 96815", {21.27, -157.82}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheet);
    open(true, 420, true, 900);
    auto* panel = find<QScrollArea>("velmor-maps-panel");
    ASSERT_TRUE(panel && panel->widget() && panel->widget()->layout());
    // Taken from the panel's own layout rather than written as numbers, so the sheets are held to
    // whatever margins the panel has.
    const QMargins margins = panel->widget()->layout()->contentsMargins();
    press(c.opener);
    QWidget* sheet = nullptr;
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] {
      sheet = find(c.sheet);
      return sheet && orvo::test::routesSettled(rig.window.get());
    }));
    QStringList outside;
    for (QWidget* child : sheet->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (!child->isVisibleTo(sheet)) continue;
      const QRect box = child->geometry();
      // QRect::right() is the last column inside the box, hence the extra 1. In a sheet 420 wide
      // with a right margin of 16, a child may reach 403 at most.
      if (box.left() < margins.left() || box.right() > sheet->width() - 1 - margins.right())
        outside << child->metaObject()->className() + QStringLiteral(" from %1 to %2 of %3").arg(box.left()).arg(box.right()).arg(sheet->width());
    }
    EXPECT_TRUE(outside.isEmpty()) << outside.join(" | ").toStdString();
    rig.window.reset();
    page = nullptr;
  }
}

// The watch refreshes the page every two seconds: the panel and its row of chips stay where the
// user scrolled them, so their far rows can be read and tapped on a phone.
TEST_F(MapsPageTest, TheWatchLeavesThePanelWhereItWasScrolled) {
  QList<OrvoMapPlace> places;
  // Six long names make the row of chips wider than a phone, so it has something to scroll.
  for (int i = 0; i < 6; ++i) {
    places << OrvoMapPlace{QStringLiteral("Grandmother's house on the far side of the island, number %1").arg(i), "",
                           {21.3 + i * 0.01, -157.8}};
  }
  seed(places);
  open(true, 420, true, 640);
  search("21.3069,-157.8583");
  ASSERT_TRUE(waitUntil([&] { return find<OrvoButton>("velmor-maps-navigate") != nullptr; }));
  auto* panel = find<QScrollArea>("velmor-maps-panel");
  ASSERT_TRUE(panel);
  QScrollBar* down = panel->verticalScrollBar();
  // The scroll range stays at zero until the layout has run, and setting a value before that would
  // do nothing.
  ASSERT_TRUE(waitUntil([&] { return down->maximum() > 0; })) << "the panel is taller than its room";
  down->setValue(down->maximum());
  auto* chips = find<QScrollArea>("velmor-maps-chips");
  ASSERT_TRUE(chips);
  QScrollBar* across = chips->horizontalScrollBar();
  ASSERT_TRUE(waitUntil([&] { return across->maximum() > 0; }));
  // Half way along, so that a jump to either end would be noticed.
  across->setValue(across->maximum() / 2);
  const int top = down->value(), side = across->value();
  // At zero, a panel thrown back to its top would look the same as one left alone.
  ASSERT_GT(top, 0);
  ASSERT_GT(side, 0);
  auto* watch = location.lastWatch();
  ASSERT_TRUE(watch && watch->listening);
  for (int tick = 0; tick < 3; ++tick) {
    // The accuracy differs at each tick, 24.5, 25.5 and then 26.5, so no result repeats the one
    // before. No starting place is set, so the watch is not frozen.
    watch->deliver(orvo::test::readyAt(21.0, -157.0, 24.5 + tick));
    QCoreApplication::processEvents();
    // Looked up again after each result, so the check follows the widgets now on screen even if
    // the refresh has replaced them.
    panel = find<QScrollArea>("velmor-maps-panel");
    chips = find<QScrollArea>("velmor-maps-chips");
    ASSERT_TRUE(panel && chips);
    EXPECT_EQ(panel->verticalScrollBar()->value(), top) << tick;
    EXPECT_EQ(chips->horizontalScrollBar()->value(), side) << tick;
  }
}

}  // namespace
