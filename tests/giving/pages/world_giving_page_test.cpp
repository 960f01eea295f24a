/*
 * Exercises the world giving page: loading its two documents, listing, searching and picking
 * countries by row or map, following who is signed in, and recovering from a failed load. The
 * fixture replaces the asset reader with one that serves `assets` and counts reads, and loads are
 * remembered outside the page, so a test that changes a document calls
 * soravelForgetLoadsForTests() before opening a new page. The page gets its owner once, at build,
 * but asks for the current user through a callback on `now`, which signedIn() changes before
 * announcing it. open() must precede the lookup helpers and returns once either the world or the
 * failure is shown.
 */
#include <gtest/gtest.h>

#include <QtCore/QMutex>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>

#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/giving/pages/orvo_soravel_page.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/giving/giving_test_kit.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_row_subtitle.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_ui_wait.h"

namespace {

using namespace giving_test;

Json country(const char* code, const char* name, double longitude = 0, double latitude = 0) {
  return Json{{"code", code},
              {"name", name},
              {"coordinates", Json::array({longitude, latitude})},
              {"organization",
               {{"name", std::string(name) + " Relief"},
                {"email", "contact@" + QString::fromLatin1(code).toLower().toStdString() + ".aid.test"},
                {"sourceUrl", "https://aid.test/contacts"},
                {"acceptanceStatus", "unconfirmed"},
                {"website", "https://aid.test"},
                {"notes", "Runs the national food bank."},
                {"contactCheckedOn", "March 2026"}}}};
}

// The nesting is a list of polygons, each a list of rings, each a list of longitude and latitude
// points. The ring has four corners and doesn't repeat the first one at its end.
Json square(double west, double south, double east, double north) {
  return Json::array({Json::array({Json::array({Json::array({west, south}), Json::array({east, south}), Json::array({east, north}),
                                                Json::array({west, north})})})});
}

// Nine countries in no order; Kiribati has no outline; ZZ is land nobody lists.
QByteArray directoryDocument() {
  return orvoJsonEncodeBytes(Json{{"countries", Json::array({country("TR", "Turkey", 35, 39), country("KE", "Kenya", 37, 0),
                                                             country("AL", "Albania", 20, 41), country("NP", "Nepal", 84, 28),
                                                             country("BR", "Brazil", -52, -10), country("KI", "Kiribati", -157, 2),
                                                             country("CL", "Chile", -71, -35), country("DK", "Denmark", 10, 56),
                                                             country("EG", "Egypt", 30, 27)})}});
}

QByteArray worldDocument() {
  // Of the listed countries only Kenya has an outline, 30 to 42 east and 5 south to 5 north, so a
  // tap on another one has to be matched by its coordinates.
  return orvoJsonEncodeBytes(Json{{"shapes", Json::array({Json{{"code", "KE"}, {"polygons", square(30, -5, 42, 5)}},
                                                          Json{{"code", "ZZ"}, {"polygons", square(100, 0, 140, 40)}}})}});
}

class WorldGivingPage : public GivingTest {
 public:
  std::unique_ptr<QWidget> window;
  OrvoNavigator* navigator = nullptr;
  // Becomes null when the page is destroyed, which lets a test wait for the page to be gone.
  QPointer<OrvoSoravelPage> page;
  // The signed-in user as the page sees it; nullopt means nobody. The page reads it through a
  // callback, so a change has no effect on the page until changed() is emitted.
  std::optional<QString> now;
  // Guards `reads` and `assets`, which the reader uses on whatever thread a load runs while the
  // test changes or inspects them.
  QMutex lock;
  QHash<QString, int> reads;
  QHash<QString, QByteArray> assets;
  const QString directoryKey = QLatin1String(kSoravelDirectoryAsset);
  const QString worldKey = QLatin1String(kSoravelWorldAsset);

  void SetUp() override {
    GivingTest::SetUp();
    now = ann;
    assets[directoryKey] = directoryDocument();
    assets[worldKey] = worldDocument();
    // Results remembered from an earlier test would otherwise be used instead of the documents set
    // above.
    soravelForgetLoadsForTests();
    soravelSetAssetReaderForTests([this](const QString& key) {
      QMutexLocker locked(&lock);
      // Counted before the lookup can throw, so failed reads show up in readsOf() too.
      reads[key] += 1;
      if (!assets.contains(key)) throw OrvoIoError(QStringLiteral("missing"), 2);
      return assets.value(key);
    });
  }
  // The reader captures this fixture, so it has to be removed before the fixture dies, and only
  // after the window that may ask for loads. Forgetting the loads keeps these documents out of the
  // next test, and auth outlives the page that points to it.
  void TearDown() override {
    window.reset();
    QCoreApplication::processEvents();
    soravelSetAssetReaderForTests({});
    soravelForgetLoadsForTests();
    auth.reset();
    QCoreApplication::processEvents();
  }
  // Nullopt removes the document, and the next read of it then throws.
  void setAsset(const QString& key, std::optional<QByteArray> bytes) {
    QMutexLocker locked(&lock);
    if (bytes) assets[key] = *bytes;
    else assets.remove(key);
  }
  int readsOf(const QString& key) {
    QMutexLocker locked(&lock);
    return reads.value(key);
  }

  SoravelAccountPageOptions options() {
    SoravelAccountPageOptions o;
    o.session = sessionOptions();
    o.providerWebHost = QStringLiteral("bitrefill.com");
    o.custodianAddress = QStringLiteral("forwarding@custodian.test");
    return o;
  }

  // The messenger encloses the navigator, so a snack bar can be looked for after the page has been
  // popped. Calling this again in one test replaces the window, and with it the previous page.
  void open(const QString& owner, QSize size = {900, 2400}) {
    auto* messenger = new OrvoMessenger;
    navigator = new OrvoNavigator;
    messenger->setChild(navigator);
    window.reset(messenger);
    window->resize(size);
    window->show();
    navigator->push(new OrvoRoute(new QWidget, QStringLiteral("home")));
    OrvoSoravelPageInputs inputs{owner, [this] { return now; }, auth.get(), auth.get(), {}};
    page = new OrvoSoravelPage(inputs, options());
    navigator->push(new OrvoRoute(page, QStringLiteral("giving/world")));
    // Accepts either outcome, so the same helper serves the tests of failed loads; a test has to
    // check which one it got.
    ASSERT_TRUE(orvo::test::waitUntilSettled([this] { return shown("soravel-world") || shown("soravel-load-failed"); }));
  }
  // Who is signed in changes: the controller tells its listeners.
  void signedIn(std::optional<QString> uid) {
    // Must be set before the signal, because listeners ask for the current user while the signal
    // is being delivered.
    now = std::move(uid);
    Q_EMIT auth->changed();
  }

  template <typename T = QWidget>
  T* find(const QString& name) const {
    for (T* widget : window->findChildren<T*>(name)) {
      if (widget->isVisibleTo(window.get())) return widget;
    }
    return nullptr;
  }
  QString text(const QString& name) const {
    const OrvoText* label = find<OrvoText>(name);
    return label ? label->text() : QStringLiteral("(hidden)");
  }
  bool shown(const QString& name) const { return find(name) != nullptr; }
  // False for a widget that is absent as well as for a disabled one, so a test that means "shown
  // but disabled" checks shown() too.
  bool enabled(const QString& name) const {
    const QWidget* widget = find(name);
    return widget && widget->isEnabled();
  }
  void clickAt(QWidget* target, QPoint local) {
    QWidget* top = target->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, target->mapTo(top, local));
  }
  void click(const QString& name) {
    QWidget* target = nullptr;
    // Looks the widget up again on each try, since the page may rebuild it during the wait.
    // Nothing is scrolled here.
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] {
      target = find(name);
      return target && orvo::test::clickable(target);
    })) << name.toStdString();
    clickAt(target, target->rect().center());
  }
  // The codes of the listed rows, in order.
  QStringList rows() const {
    QStringList codes;
    for (const OrvoListRow* row : window->findChildren<OrvoListRow*>()) {
      if (row->objectName().startsWith(QLatin1String("soravel-country-")) && row->isVisibleTo(window.get())) {
        // The prefix "soravel-country-" is 16 characters long, so "soravel-country-AL" leaves
        // "AL". The search field and the count chip share the prefix but are not list rows.
        codes << row->objectName().mid(16);
      }
    }
    return codes;
  }
  // The filter runs within setText(), so callers read rows() straight afterwards without waiting.
  void search(const QString& query) { find<OrvoTextField>(QStringLiteral("soravel-country-search"))->setText(query); }
  QString query() const { return find<OrvoTextField>(QStringLiteral("soravel-country-search"))->text(); }
  // Empty when no country is selected.
  QString selectedCode() const { return page->selected() ? page->selected()->code : QString(); }
  // A tap on the map at a longitude and latitude.
  void tapMap(double longitude, double latitude) {
    auto* map = find<SoravelMap>(QStringLiteral("soravel-map"));
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(orvo::test::waitClickable(map));
    // Longitude and latitude map linearly onto the unzoomed map. On one 720 by 360, longitude 36
    // and latitude 1 give x = 216 / 360 * 720 = 432 and y = 89 / 180 * 360 = 178. The view
    // transform then applies the map's current zoom and position.
    const QPointF at((longitude + 180) / 360 * map->width(), (90 - latitude) / 180 * map->height());
    clickAt(map, map->viewTransform().map(at).toPoint());
  }
  QWidget* topPage() const { return navigator->currentRoute() ? navigator->currentRoute()->widget() : nullptr; }
};

TEST_F(WorldGivingPage, TheOwnerIsFixedWhenThePageIsBuilt) {
  // Opened signed out: browsing works, card browsing stays off even after someone signs in.
  now.reset();
  open(QString());
  click(QStringLiteral("soravel-country-AL"));
  EXPECT_TRUE(shown("soravel-browse"));
  EXPECT_FALSE(enabled("soravel-browse"));
  signedIn(ann);
  // The page was built with an empty owner, which no later user can match.
  EXPECT_FALSE(enabled("soravel-browse")) << "the owner was fixed at build";
  click(QStringLiteral("soravel-tab-gifts"));
  EXPECT_EQ(text("soravel-history-title"), QStringLiteral("Sign in to view your gifts"));
  EXPECT_FALSE(shown("soravel-map"));
  click(QStringLiteral("soravel-bitrefill-account"));
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return qobject_cast<SoravelAccountPage*>(topPage()) != nullptr; }));
  navigator->pop();
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return topPage() == page; }));

  // Opened signed in: it follows sign-in changes at once.
  open(ann);
  click(QStringLiteral("soravel-country-AL"));
  EXPECT_TRUE(enabled("soravel-browse"));
  // Card browsing needs the current user to equal the owner, not just somebody signed in. The
  // checks follow without a wait because the signal reaches the page within signedIn().
  signedIn(bob);
  EXPECT_FALSE(enabled("soravel-browse")) << "another account";
  signedIn(std::nullopt);
  EXPECT_FALSE(enabled("soravel-browse")) << "nobody";
  signedIn(ann);
  EXPECT_TRUE(enabled("soravel-browse"));
  click(QStringLiteral("soravel-browse"));
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return qobject_cast<SoravelAccountPage*>(topPage()) != nullptr; }));
  navigator->pop();
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return topPage() == page; }));
  click(QStringLiteral("soravel-tab-gifts"));
  EXPECT_EQ(text("soravel-history-title"), QStringLiteral("Your private gift history"));
  // The gifts tab is open at this moment, so its title has to change in place and not merely on
  // the next visit.
  signedIn(bob);
  EXPECT_EQ(text("soravel-history-title"), QStringLiteral("Sign in to view your gifts"));
}

TEST_F(WorldGivingPage, ListsSearchesAndSelects) {
  open(ann);
  // The directory is stored unsorted, and only five of its nine countries are listed while there
  // is no query.
  EXPECT_EQ(rows(), (QStringList{"AL", "BR", "CL", "DK", "EG"})) << "the first five by name";
  EXPECT_TRUE(shown("soravel-prompt"));
  EXPECT_FALSE(shown("soravel-no-match"));
  const auto countChip = [&] { return find<OrvoChip>(QStringLiteral("soravel-country-count"))->label(); };
  EXPECT_EQ(countChip(), QStringLiteral("9 countries"));

  // An exact code wins over names, otherwise the text is looked for inside names without regard to
  // case. "e" returns six rows, so the limit of five applies only without a query, and a query of
  // blanks counts as none.
  const struct {
    const char* query;
    QStringList rows;
  } searches[] = {
      {" kE ", {"KE"}},  // a code in any case, though "Turkey" holds "ke" too
      {"KEN", {"KE"}},
      {"an", {"AL"}},
      {"e", {"CL", "DK", "EG", "KE", "NP", "TR"}},
      {"   ", {"AL", "BR", "CL", "DK", "EG"}},
  };
  for (const auto& s : searches) {
    search(QString::fromLatin1(s.query));
    EXPECT_EQ(rows(), s.rows) << s.query;
    EXPECT_FALSE(shown("soravel-no-match")) << s.query;
  }
  search(QStringLiteral("zzz"));
  EXPECT_TRUE(rows().isEmpty());
  EXPECT_TRUE(shown("soravel-no-match"));
  EXPECT_TRUE(shown("soravel-prompt")) << "nothing selected";
  EXPECT_EQ(countChip(), QStringLiteral("9 countries")) << "the whole directory";

  search(QStringLiteral("ken"));
  click(QStringLiteral("soravel-country-KE"));
  EXPECT_EQ(selectedCode(), QStringLiteral("KE"));
  EXPECT_EQ(query(), QString()) << "selecting clears the search";
  // With a country selected and no query the list is empty, not back to the first five, and that
  // must not be reported as a search without matches.
  EXPECT_TRUE(rows().isEmpty());
  EXPECT_FALSE(shown("soravel-no-match"));
  EXPECT_FALSE(shown("soravel-prompt"));
  EXPECT_EQ(text("soravel-recipient-country"), QStringLiteral("KE · Kenya"));
  EXPECT_EQ(text("soravel-organization-name"), QStringLiteral("Kenya Relief"));
  EXPECT_EQ(text("soravel-email"), QStringLiteral("contact@ke.aid.test"));
  search(QStringLiteral("chi"));
  EXPECT_EQ(rows(), QStringList{"CL"});
  EXPECT_EQ(text("soravel-organization-name"), QStringLiteral("Kenya Relief")) << "the card stays below the matches";

  // The map: the sea changes nothing, an outline and an outline-less marker select like a row.
  click(QStringLiteral("soravel-country-CL"));
  // A point outside both outlines; the selection made by the row must survive it.
  tapMap(-30, -50);
  EXPECT_EQ(selectedCode(), QStringLiteral("CL"));
  // Inside the ZZ outline, which is drawn but has no directory entry to select.
  tapMap(120, 20);
  EXPECT_EQ(selectedCode(), QStringLiteral("CL")) << "land nobody lists";
  // Typed so that the tap has a query to clear; the point tapped lies inside Kenya's outline.
  search(QStringLiteral("al"));
  tapMap(36, 1);
  EXPECT_EQ(selectedCode(), QStringLiteral("KE"));
  EXPECT_EQ(query(), QString());
  // Exactly Kiribati's coordinates from the directory, since it has no outline to hit.
  tapMap(-157, 2);
  EXPECT_EQ(selectedCode(), QStringLiteral("KI"));
  EXPECT_EQ(find<SoravelMap>(QStringLiteral("soravel-map"))->worldPainter().selectedCode, QStringLiteral("KI"));

  // Purchasing never reacts.
  const int routes = int(navigator->routes().size());
  EXPECT_FALSE(enabled("soravel-purchase"));
  // Clicked directly, because click() would wait for this disabled button to become clickable.
  clickAt(find(QStringLiteral("soravel-purchase")), find(QStringLiteral("soravel-purchase"))->rect().center());
  QCoreApplication::processEvents();
  EXPECT_EQ(int(navigator->routes().size()), routes);

  // Leaving the tab drops the map; coming back brings a new one at zoom 1, with the selection.
  const QPointer<SoravelMap> before = find<SoravelMap>(QStringLiteral("soravel-map"));
  click(QStringLiteral("soravel-tab-gifts"));
  EXPECT_FALSE(shown("soravel-map"));
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return !before; })) << "the map went with the tab";
  click(QStringLiteral("soravel-tab-world"));
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return shown("soravel-map"); }));
  EXPECT_EQ(find<SoravelMap>(QStringLiteral("soravel-map"))->zoom(), 1);
  // The selection survives the new map because the page holds it, not the map.
  EXPECT_EQ(text("soravel-organization-name"), QStringLiteral("Kiribati Relief"));
}

// The failure's sentence gets the height its wrapped lines need, inside its panel, at every width.
// What the directory says of an organization, one long word or a link, stays inside a phone-wide
// window on the recipient's card: the text breaks where the line ends.
TEST_F(WorldGivingPage, ALongWordOfTheDirectoryStaysInsideAPhoneWideWindow) {
  struct Case {
    const char* name;
    // A JSON pointer, so one loop can replace a field at the top of the entry or inside its
    // organization.
    const char* path;  // in Albania's entry
    QString value;
  };
  const Case cases[] = {
      {"a country's name", "/name", orvo::test::longWord()},
      {"an organization's name", "/organization/name", orvo::test::longWord()},
      {"an email", "/organization/email", orvo::test::longWord() + QStringLiteral("@aid.test")},
      {"notes", "/organization/notes", orvo::test::longLink()},
      {"a contact source", "/organization/sourceUrl", orvo::test::longLink()},
      {"a website", "/organization/website", orvo::test::longLink()},
  };
  constexpr int kWidth = 420;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json albania = country("AL", "Albania", 20, 41);
    albania[Json::json_pointer(c.path)] = c.value.toStdString();
    setAsset(directoryKey, orvoJsonEncodeBytes(Json{{"countries", Json::array({albania, country("KE", "Kenya", 37, 0)})}}));
    // Without this the page would be built from the directory of the previous case.
    soravelForgetLoadsForTests();
    open(ann, {kWidth, 900});
    click(QStringLiteral("soravel-country-AL"));
    ASSERT_TRUE(orvo::test::waitUntil([&] { return selectedCode() == QStringLiteral("AL"); }));
    // The contact source sits in a collapsible row, which has to be open for its text to be laid
    // out and measured.
    if (auto* source = find<OrvoExpandableRow>(QStringLiteral("soravel-source"))) source->setExpanded(true);
    // Only the last 30 characters are searched for, the part that would run past the edge if the
    // text did not break.
    EXPECT_EQ(orvo::test::textsOutside(window.get(), c.value.right(30), kWidth), QStringList());
  }
}

// On a phone at the largest text size a country's row names its organisation in full.
TEST_F(WorldGivingPage, OnAPhoneACountryNamesItsWholeOrganization) {
  Json albania = country("AL", "Albania", 20, 41);
  albania["organization"]["name"] = "Albanian Red Cross Society of Tirana";
  setAsset(directoryKey, orvoJsonEncodeBytes(Json{{"countries", Json::array({albania, country("KE", "Kenya", 37, 0)})}}));
  // Drops loads already remembered, so the page reads the longer name set above.
  soravelForgetLoadsForTests();
  orvo::test::PhoneRig phone(1.5);
  // Shown by the phone rig and not by open(), so `window` stays null and the row is looked up on
  // the page itself.
  page = new OrvoSoravelPage(OrvoSoravelPageInputs{ann, [this] { return now; }, auth.get(), auth.get(), {}}, options());
  ASSERT_TRUE(phone.show(page));
  OrvoListRow* row = nullptr;
  ASSERT_TRUE(orvo::test::waitUntil([&] {
    row = page->findChild<OrvoListRow*>(QStringLiteral("soravel-country-AL"));
    return row && row->isVisibleTo(page);
  }));
  EXPECT_EQ(orvo::test::subtitleShortfall(row), "");
}

TEST_F(WorldGivingPage, TheFailureSentenceIsNeverCut) {
  setAsset(directoryKey, std::nullopt);
  // From a desktop window down to 280 pixels, where the sentence has to wrap onto more lines.
  for (const QSize size : {QSize(1280, 720), QSize(420, 900), QSize(320, 900), QSize(280, 900)}) {
    open(ann, size);
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return shown("soravel-load-failed-text"); })) << size.width();
    auto* sentence = find<OrvoText>(QStringLiteral("soravel-load-failed-text"));
    QWidget* panel = find(QStringLiteral("soravel-load-failed"));
    ASSERT_TRUE(sentence && panel);
    // Asks for the height at the width the label really received, so the check holds whatever
    // margins the panel takes.
    const int needed = sentence->heightForWidth(sentence->width());
    EXPECT_GE(sentence->height(), needed) << "at " << size.width() << " wide, " << sentence->width() << " for the text";
    // Converted to the panel's coordinates: a label can have its full height and still stick out
    // of the panel.
    const QRect inPanel(sentence->mapTo(panel, QPoint(0, 0)), sentence->size());
    EXPECT_TRUE(panel->rect().contains(inPanel)) << "at " << size.width() << " wide";
    // The old window goes before the next size is opened, so each round measures a page laid out
    // from the start.
    window.reset();
    QCoreApplication::processEvents();
  }
}

TEST_F(WorldGivingPage, ARetryReadsOnlyTheDocumentThatFailed) {
  setAsset(directoryKey, std::nullopt);
  open(ann);
  EXPECT_EQ(text("soravel-load-failed-text"), QStringLiteral("Country directory could not be loaded."));
  EXPECT_FALSE(shown("soravel-world"));
  click(QStringLiteral("soravel-retry"));
  // Checked right after the click with no wait, while the retry has only just begun.
  EXPECT_TRUE(shown("soravel-load-failed")) << "the failure stays while the retry runs";
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return !page->loading(); }));
  // The first attempt and the retry, both failed.
  EXPECT_EQ(readsOf(directoryKey), 2);
  EXPECT_TRUE(shown("soravel-load-failed"));
  EXPECT_FALSE(shown("soravel-world"));

  setAsset(directoryKey, directoryDocument());
  click(QStringLiteral("soravel-retry"));
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return shown("soravel-world"); }));
  EXPECT_FALSE(shown("soravel-load-failed"));
  EXPECT_EQ(readsOf(directoryKey), 3);
  // Two retries later the outlines have still been read once: a document that loaded is kept while
  // the other one is tried again.
  EXPECT_EQ(readsOf(worldKey), 1) << "the outlines loaded the first time";

  // A bad outline document fails the page alike.
  soravelForgetLoadsForTests();
  // Valid JSON, but a coordinate is the string "x". The directory is intact here, so the failure
  // can only come from the outlines.
  setAsset(worldKey, QByteArray(R"({"shapes":[{"code":"KE","polygons":[[[["x",1]]]]}]})"));
  open(ann);
  EXPECT_TRUE(shown("soravel-load-failed"));
}

TEST_F(WorldGivingPage, CopyingTellsOnlyAShownPage) {
  open(ann);
  click(QStringLiteral("soravel-country-AL"));
  // open() makes the messenger the top-level window, so this cast is exact.
  auto* messenger = static_cast<OrvoMessenger*>(window.get());
  click(QStringLiteral("soravel-copy"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("contact@al.aid.test"));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return messenger->currentSnackBar() != nullptr; }));
  EXPECT_EQ(messenger->currentSnackBar()->text(), QStringLiteral("Contact email copied"));
  EXPECT_EQ(messenger->currentSnackBar()->durationMs(), 4000);
  // Removed so that the later check for no snack bar can't see this one.
  messenger->hideCurrentSnackBar();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return messenger->currentSnackBar() == nullptr; }));

  // Emptied so that the last check can't pass on the text of the first copy.
  QGuiApplication::clipboard()->clear();
  // Pressed and left in one turn of the loop, before the copy is told.
  find<OrvoButton>(QStringLiteral("soravel-copy"))->click();
  // The page leaves before the event loop turns. The address must still reach the clipboard, while
  // the notice, which belongs to a shown page, must not appear.
  navigator->pop();
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return !page; }));
  EXPECT_EQ(messenger->currentSnackBar(), nullptr);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("contact@al.aid.test"));
}

}  // namespace
