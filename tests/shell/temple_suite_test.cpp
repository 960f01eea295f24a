// The Rodoze Dizor page over a usage record of its own (a preference file and a fake clock), and the
// home's catalogue and opener.
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollBar>

#include "app/common/orvo_preferences.h"
#include "app/shell/orvo_suite_paint.h"
#include "app/shell/orvo_temple_usage.h"
#include "app/shell/real_home.h"
#include "app/shell/real_orvo_home_openers.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/toolkit/orvo_choices.h"
#include "app/workspace/tamberlo_page_view.h"
#include "app/workspace/tamberlo_suite.h"
#include "app/theme/tamberlo_presentation.h"
#include "tests/shell/home_rig.h"

using namespace homerig;

namespace {

// Records what the page asks of eye tracking; its glow target is a plain box around the tile.
struct RecordingEyes : OrvoEyeTrackingPort {
  // Writes to its owner's log by reference, so the calls of worker and port form one ordered list.
  // The port must outlive the workers it makes.
  struct Worker : OrvoEyeTrackingWorkerPort {
    QStringList& log;
    explicit Worker(QStringList& log) : log(log) {}
    QCoro::Task<void> stop() override {
      log << "stop";
      co_return;
    }
    QCoro::Task<void> dispose() override {
      log << "dispose";
      co_return;
    }
  };
  QStringList log;
  // A later wrap of the same tile overwrites its key, so after a rebuild this holds the newest
  // one.
  QHash<QString, OrvoEyeKey> keys;  // tile object name → the key it was wrapped with
  void suspend() override { log << "suspend"; }
  std::unique_ptr<OrvoEyeTrackingWorkerPort> makeWorker() override {
    log << "worker";
    return std::make_unique<Worker>(log);
  }
  // Adding the child to the layout makes the box its parent. That extra level is what tells a
  // wrapped tile from a bare one, and the zero margins keep the tile's room unchanged.
  QWidget* glowTarget(QWidget* child, OrvoEyeKey key) override {
    keys.insert(child->objectName(), key);
    auto* box = new QWidget;
    box->setObjectName("glow-" + child->objectName());
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    return box;
  }
};

struct Apps : OrvoAppsControllerPort {
  QList<OrvoLinuxApp> apps;
  QList<OrvoLinuxApp> nativeApps() const override { return apps; }
  std::optional<QString> inventoryError() const override { return std::nullopt; }
  void dispose() override {}
};

// A usage key replaces the title in the usage record: the tile "Lights" is counted as
// "Flashlight". Without one the title is used.
SuiteEntry entry(const QString& title, QString key = {}, std::optional<QString> usageKey = std::nullopt, bool enabled = true) {
  SuiteEntry e;
  e.title = title;
  e.icon = QStringLiteral("apps");
  e.key = std::move(key);
  e.usageKey = std::move(usageKey);
  e.enabled = enabled;
  return e;
}

// A small catalogue with the special cases built in: a section whose only entry is disabled, a
// disabled entry among enabled ones, and entries with a usage key of their own. With a list given,
// each tap adds the entry's title to it.
QList<SuiteSection> catalogue(QStringList* opened = nullptr) {
  QList<SuiteSection> sections{
      {"Faith & Worship", {entry("Didedevad"), entry("Meditation"), entry("Bible")}},
      {"World Giving", {entry("Soravel", "temple-suite-soravel", std::nullopt, false)}},
      {"Productivity", {entry("Calendar"), entry("Journal"), entry("Calculator", "temple-suite-calculator")}},
      {"Tools & Media",
       {entry("Science Center"), entry("Paint"), entry("Devu", {}, std::nullopt, false),
        entry("Lights", "temple-suite-flashlight", QStringLiteral("Flashlight"))}},
      {"System & Apps", {entry("Terminal")}},
      {"Quenmar", {entry("Dropbox", {}, QStringLiteral("Quenmar Dropbox"))}},
  };
  // Goes by position: section 3 is Tools & Media and its entry 0 is Science Center. Reordering the
  // catalogue would move the description to another tile.
  sections[3].entries[0].about = QStringLiteral("Explore Dovoz 3I and its growing Brain of saved experiences.");
  if (opened) {
    for (SuiteSection& section : sections) {
      for (SuiteEntry& e : section.entries) {
        // The title is copied into the callback, because the entry it comes from is only a loop
        // reference. The list is held by pointer and must outlive the entries.
        const QString title = e.title;
        e.onTap = [opened, title] { *opened << title; };
      }
    }
  }
  return sections;
}

QStringList titles(const QList<SuiteEntry>& entries) {
  QStringList out;
  for (const SuiteEntry& e : entries) out << e.title;
  return out;
}
QStringList titles(const QList<SuiteSection>& sections) {
  QStringList out;
  for (const SuiteSection& s : sections) out << s.title;
  return out;
}

// Gives each test a usage record of its own, stored in a temporary folder and timed by the fake
// clock. Pages get pointers to the record and to the other fixture members, so the window holding
// them is taken down first.
struct SuiteRig : ::testing::Test {
  QTemporaryDir folder;
  OrvoFakeClock clock;
  std::unique_ptr<OrvoPreferences> store;
  std::unique_ptr<OrvoTempleUsage> usage;
  OrvoPlatformSettings platform;
  RecordingEyes eyes;
  Apps apps;
  QStringList opened;
  std::unique_ptr<QWidget> window;
  OrvoMediaScope* media = nullptr;

  void SetUp() override {
    store = std::make_unique<OrvoPreferences>(folder.filePath("preferences.json"));
    // The store is read before the usage record, which loads its counts through it.
    store->load();
    OrvoTempleUsage::Inputs inputs;
    inputs.clock = &clock;
    OrvoPreferences* prefs = store.get();
    inputs.preferences = [prefs] { return prefs; };
    usage = std::make_unique<OrvoTempleUsage>(inputs);
    test::waitFor(usage->load());
  }
  void TearDown() override {
    // The record outlives every save the pages started.
    window.reset();
    settle();
    test::waitFor(usage->saved());
  }
  // Each call builds a fresh catalogue, while the usage record, platform settings, apps and list
  // of openings are shared. Pages made from separate calls therefore see each other's openings.
  SimpleSuitePage::Fields fields(std::optional<QString> category = std::nullopt, bool withEyes = false) {
    SimpleSuitePage::Fields f;
    f.sections = catalogue(&opened);
    f.category = std::move(category);
    f.usage = usage.get();
    f.platform = &platform;
    f.apps = &apps;
    if (withEyes) f.eyeTracking = &eyes;
    return f;
  }
  // The page shown in a window (optionally under the branded presentation).
  SimpleSuitePage* show(SimpleSuitePage::Fields f, double textScale = 1.0, bool branded = false) {
    // Replaces an earlier window and destroys the pages in it, so a page pointer from a previous
    // show() must not be used after this.
    window = std::make_unique<QWidget>();
    window->resize(1280, 720);
    media = new OrvoMediaScope(&platform, window.get());
    media->setTextScale(textScale);
    auto* page = new SimpleSuitePage(std::move(f));
    // The presentation goes between the media scope and the page; with it the page shows its hub
    // in place of the plain scrolling list.
    if (branded) {
      auto* presentation = new OrvoTamberloPresentation({});
      presentation->setChild(page);
      media->setChild(presentation);
    } else {
      media->setChild(page);
    }
    // The window has no layout, so the scope has to be given its size by hand.
    media->setGeometry(window->rect());
    window->show();
    settle();
    return page;
  }
  static void settle() {
    // Several rounds, because handling one event may queue another. This does not let real time
    // pass, so animations need waitUntil instead.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  // Opens an entry by calling the page directly, with no mouse or focus involved. The search
  // covers what the page displays at that moment, so "Faves" works as a section once that view is
  // on. A title that is not displayed opens nothing and reports nothing; the callers' checks on
  // counts have to catch it.
  void open(SimpleSuitePage* page, const QString& sectionTitle, const QString& title, int times = 1) {
    for (const SuiteSection& section : page->displaySections()) {
      if (section.title != sectionTitle) continue;
      for (const SuiteEntry& e : section.entries) {
        if (e.title != title) continue;
        for (int i = 0; i < times; ++i) {
          page->activateEntry(section, e);
          // Each opening gets a time of its own, one second after the last, so the order by recent
          // use has no ties.
          clock.advanceMillis(1000);
        }
      }
    }
    // Saving is asynchronous. Waiting here lets a test read the counts or the file straight after
    // the call.
    test::waitFor(usage->saved());
    settle();
  }
  void faves(bool on) {
    test::waitFor(usage->setFavesEnabled(on));
    settle();
  }
};

}  // namespace

TEST_F(SuiteRig, DisabledEntriesAndEmptySectionsAreHidden) {
  // This page is never shown: the section lists can be asked of it without a window.
  SimpleSuitePage page(fields());
  // World Giving disappears because its single entry is disabled. Later sections move up by one,
  // so Tools & Media is at index 2 here, not 3 as in the catalogue.
  EXPECT_EQ(titles(page.visibleSections()),
            (QStringList{"Faith & Worship", "Productivity", "Tools & Media", "System & Apps", "Quenmar"}));
  EXPECT_EQ(titles(page.visibleSections()[2].entries), (QStringList{"Science Center", "Paint", "Lights"}));
  // A category shows alone, also with the FAVES view on; an unknown one shows nothing.
  faves(true);
  EXPECT_EQ(titles(SimpleSuitePage(fields("Productivity")).displaySections()), QStringList{"Productivity"});
  EXPECT_TRUE(SimpleSuitePage(fields("Markets")).displaySections().isEmpty());
  // World Giving does exist in the catalogue, but with nothing enabled in it the result is as
  // empty as for an unknown name.
  EXPECT_TRUE(SimpleSuitePage(fields("World Giving")).displaySections().isEmpty());
}

TEST_F(SuiteRig, FavesWithNothingOpenedShowsTheTwoHeadingsAndTheirHints) {
  faves(true);
  // The view is switched on before the page exists, so this also covers a page that starts in it.
  SimpleSuitePage* page = show(fields());
  EXPECT_EQ(titles(page->displaySections()), (QStringList{"Faves", "Used in past 3 days"}));
  auto* faveHeading = page->findChild<OrvoText*>("temple-heading-Faves");
  auto* recentHeading = page->findChild<OrvoText*>("temple-heading-Used in past 3 days");
  ASSERT_TRUE(faveHeading && recentHeading);
  EXPECT_EQ(faveHeading->text(), "FAVES");
  EXPECT_EQ(recentHeading->text(), "USED IN PAST 3 DAYS");
  EXPECT_EQ(faveHeading->effectiveStyle().color, OrvoSuitePaint::forDestination("Faves").accent);
  EXPECT_EQ(page->findChild<OrvoText*>("temple-hint-Faves")->text(), "Your most-used destinations will appear here.");
  EXPECT_EQ(page->findChild<OrvoText*>("temple-hint-Used in past 3 days")->text(),
            "Open something from your regular tabs to see it here.");
  // The ordinary sections give way to the two headings; they are not listed below them.
  EXPECT_FALSE(page->findChild<QWidget*>("temple-heading-Productivity"));
}

TEST_F(SuiteRig, FavesRankByCountAndRecentByTime) {
  SimpleSuitePage* page = show(fields());
  // Calculator is opened three times and Paint once afterwards, so the two orders must differ:
  // Calculator leads by count, Paint by time.
  open(page, "Productivity", "Calculator", 3);
  open(page, "Tools & Media", "Paint");
  EXPECT_EQ(opened, (QStringList{"Calculator", "Calculator", "Calculator", "Paint"}));
  faves(true);
  const QList<SuiteSection> shown = page->displaySections();
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(titles(shown[0].entries), (QStringList{"Calculator", "Paint"}));
  EXPECT_EQ(titles(shown[1].entries), (QStringList{"Paint", "Calculator"}));
  // The key of a copy is a prefix for its shelf followed by the source section and the name it is
  // counted under. The same entry can thus stand on both shelves, and beside its original, under
  // different keys.
  EXPECT_EQ(shown[0].entries[0].key, "temple-favorite-Productivity:Calculator");
  EXPECT_EQ(shown[1].entries[0].key, "temple-used-Tools & Media:Paint");
  EXPECT_EQ(shown[0].entries[1].sourceSection, "Tools & Media");
  // The copies are what the list shows, and tapping one counts it under its own section.
  EXPECT_TRUE(page->findChild<QWidget*>("temple-favorite-Productivity:Calculator"));
  // The copy is opened from the Faves shelf, yet Paint's count in Tools & Media goes from 1 to 2
  // and nothing is counted under "Faves".
  open(page, "Faves", "Paint");
  EXPECT_EQ(usage->destinationCount("Tools & Media", "Paint"), 2);
  // 72 hours later the recent section is empty again, without any tap.
  clock.advanceMillis(OrvoTempleUsage::kRecentMillis);
  settle();
  // Paint's last opening was followed by one second of its own, so it is now 72 hours and one
  // second old. The counts do not expire: Calculator still has 3 and Paint 2, so the upper shelf
  // stays as it was.
  EXPECT_TRUE(page->displaySections()[1].entries.isEmpty());
  EXPECT_EQ(titles(page->displaySections()[0].entries), (QStringList{"Calculator", "Paint"}));
}

// Six entries with one opening each compete for five places. Dropbox, last both in the catalogue
// and in the order of opening, is the one left out.
TEST_F(SuiteRig, ASixthTieIsLeftOutAndUsageKeysNameTheCopies) {
  SimpleSuitePage* page = show(fields());
  for (const auto& [section, title] : QList<std::pair<QString, QString>>{{"Faith & Worship", "Didedevad"},
                                                                        {"Faith & Worship", "Meditation"},
                                                                        {"Productivity", "Calendar"},
                                                                        {"Productivity", "Journal"},
                                                                        {"Tools & Media", "Lights"},
                                                                        {"Quenmar", "Dropbox"}}) {
    open(page, section, title);
  }
  faves(true);
  const QList<SuiteSection> shown = page->displaySections();
  EXPECT_EQ(titles(shown[0].entries), (QStringList{"Didedevad", "Meditation", "Calendar", "Journal", "Lights"}));
  // The copy's key has "Flashlight", the usage key, while its title on the shelf is still
  // "Lights".
  EXPECT_EQ(shown[0].entries[4].key, "temple-favorite-Tools & Media:Flashlight");
  EXPECT_EQ(usage->destinationCount("Tools & Media", "Flashlight"), 1);
  // Being left off the shelf does not affect the record: Dropbox is counted all the same, and as
  // the latest opening it leads the recent shelf.
  EXPECT_EQ(usage->destinationCount("Quenmar", "Quenmar Dropbox"), 1);
  EXPECT_EQ(titles(shown[1].entries).first(), "Dropbox");
}

// Sections with colours of their own keep them, and World Giving shares its well with Markets.
// Other names, the two shelves among them, get the gold tile of Faith & Worship, here even with a
// second argument given.
TEST_F(SuiteRig, PaintsFollowTheSourceSection) {
  const OrvoSuitePaint gold = OrvoSuitePaint::forDestination("Faith & Worship");
  EXPECT_EQ(gold.accent, QColor::fromRgba(0xFFE8C58F));
  for (const char* other : {"Faves", "Used in past 3 days", "Your Rewards", "Anything"}) {
    EXPECT_EQ(OrvoSuitePaint::forDestination(other, "Calculator").tile, gold.tile) << other;
  }
  EXPECT_EQ(OrvoSuitePaint::forDestination("Quenmar").accent, QColor::fromRgba(0xFF9FD8DB));
  EXPECT_EQ(OrvoSuitePaint::forDestination("World Giving").well, OrvoSuitePaint::forDestination("Markets").well);
  EXPECT_EQ(OrvoSuitePaint::forDestination("System & Apps").outline, QColor::fromRgba(0xFF45546B));
}

TEST_F(SuiteRig, TheBarFollowsTheTextScale) {
  // The height does not grow in proportion: text at 1.5 gives 84, not 108. At that scale the word
  // beside the switch is dropped while the switch itself stays.
  for (const auto& [scale, height, word] : {std::tuple{1.0, 72, true}, std::tuple{1.5, 84, false}}) {
    SimpleSuitePage* page = show(fields(), scale);
    EXPECT_EQ(page->toolbarHeight(), height) << scale;
    EXPECT_EQ(page->findChild<OrvoAppBar*>()->toolbarHeight(), height) << scale;
    EXPECT_EQ(page->findChild<QWidget*>("temple-faves-word") != nullptr, word) << scale;
    EXPECT_TRUE(page->findChild<OrvoSwitch*>("temple-faves-toggle"));
  }
}

TEST_F(SuiteRig, TheSwitchTurnsTheFavesViewOn) {
  SimpleSuitePage* page = show(fields());
  auto* toggle = page->findChild<OrvoSwitch*>("temple-faves-toggle");
  ASSERT_TRUE(toggle);
  EXPECT_FALSE(toggle->isChecked());
  // The key press is sent to the switch itself, so this also covers working it from the keyboard.
  toggle->setFocus();
  QTest::keyClick(toggle, Qt::Key_Space);
  ASSERT_TRUE(waitUntil([&] { return page->findChild<QWidget*>("temple-heading-Faves") != nullptr; }));
  EXPECT_TRUE(usage->favesEnabled());
  // The switch is looked up again, because the page may have built a new one when the view
  // changed.
  EXPECT_TRUE(page->findChild<OrvoSwitch*>("temple-faves-toggle")->isChecked());
}

TEST_F(SuiteRig, OnlyEntriesWithADescriptionHaveAnAboutButton) {
  SimpleSuitePage* page = show(fields());
  // The button's name comes from the title in lower case with hyphens. Science Center is the one
  // catalogue entry with a description, so Paint must have no such button.
  QWidget* about = page->findChild<QWidget*>("trinity-info-science-center");
  ASSERT_TRUE(about);
  EXPECT_EQ(about->accessibleName(), "About Science Center");
  EXPECT_FALSE(page->findChild<QWidget*>("trinity-info-paint"));
  // A tap on the tile opens its destination.
  QWidget* tile = page->findChild<QWidget*>("temple-suite-calculator");
  ASSERT_TRUE(tile);
  // The click goes to the window at a point near the tile's left edge, halfway down. It reaches
  // the tile only if nothing else covers that point.
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, tile->mapTo(window.get(), QPoint(30, tile->height() / 2)));
  settle();
  EXPECT_EQ(opened, QStringList{"Calculator"});
}

// A tile's eye key depends on the section it is shown in as well as on its destination, and it
// stays the same through rebuilds. Opening an entry or hiding the app pauses tracking through a
// single worker, which the page keeps until it is destroyed.
TEST_F(SuiteRig, EyeKeysLastForThePageAndActivationPausesTracking) {
  SimpleSuitePage* page = show(fields(std::nullopt, true));
  ASSERT_TRUE(page->findChild<QWidget*>("glow-temple-suite-calculator"));
  const OrvoEyeKey calculator = eyes.keys.value("temple-suite-calculator");
  // A missing tile would also yield 0 from the lookup, so this rules that case out before the key
  // is compared.
  EXPECT_NE(calculator, 0u);
  EXPECT_EQ(page->eyeKey("Productivity", "Productivity:Calculator"), calculator);
  // The same destination on the Faves shelf is a separate tile and needs a separate key.
  EXPECT_NE(page->eyeKey("Faves", "Productivity:Calculator"), calculator);
  open(page, "Productivity", "Calculator");
  // The worker is made on first need, between the suspend and the stop. When the app is hidden
  // further down, the log has no second "worker": the first one is used again.
  EXPECT_EQ(eyes.log, (QStringList{"suspend", "worker", "stop"}));
  // The rebuild after the opening wraps the tile with the same key.
  EXPECT_EQ(eyes.keys.value("temple-suite-calculator"), calculator);
  eyes.log.clear();
  platform.setLifecycleState(OrvoLifecycleState::hidden);
  EXPECT_EQ(eyes.log, (QStringList{"suspend", "stop"}));
  platform.setLifecycleState(OrvoLifecycleState::resumed);
  // Drops whatever the resume logged, so the last check sees only what closing the page does.
  eyes.log.clear();
  window.reset();
  settle();
  EXPECT_EQ(eyes.log, QStringList{"dispose"});
}

TEST_F(SuiteRig, WithoutEyeTrackingTilesAreBare) {
  SimpleSuitePage* page = show(fields());
  QWidget* tile = page->findChild<QWidget*>("temple-suite-calculator");
  ASSERT_TRUE(tile);
  // The path from the tile must be its list and then the scroll area's viewport, which Qt names
  // "qt_scrollarea_viewport". A glow box would add a level and break the match.
  EXPECT_EQ(tile->parentWidget()->parentWidget(), page->findChild<QWidget*>("temple-suite-scroll")->findChild<QWidget*>("qt_scrollarea_viewport"));
}

TEST_F(SuiteRig, DesktopAppsFollowTheSystemSection) {
  // Set before the page is built. The three fields are the id, the name and the description of an
  // installed app.
  apps.apps = {{"gimp", "GIMP", "Image editor"}};
  SimpleSuitePage page(fields());
  // Index 3 is System & Apps, since World Giving is hidden. The installed apps come after the
  // section's own entries.
  const QList<SuiteEntry> system = page.orderedEntries(page.visibleSections()[3]);
  EXPECT_EQ(titles(system), (QStringList{"Terminal", "GIMP"}));
  // Apps are counted by id with the prefix "app:" and not by name, and the tile id puts the
  // section in front of that.
  EXPECT_EQ(system[1].usageKey, "app:gimp");
  EXPECT_EQ(SimpleSuitePage::tileId(page.visibleSections()[3], system[1]), "System & Apps:app:gimp");
}

// Both pages write to the same record. Had each kept counts of its own, the second save would
// overwrite the first and leave 1 in the file.
TEST_F(SuiteRig, TwoPagesOnOneRecordCountEveryOpening) {
  SimpleSuitePage* first = show(fields());
  SimpleSuitePage second(fields());
  open(first, "Productivity", "Calculator");
  open(&second, "Productivity", "Calculator");
  EXPECT_EQ(usage->destinationCount("Productivity", "Calculator"), 2);
  // What reached the store holds both.
  OrvoPreferences reread(folder.filePath("preferences.json"));
  reread.load();
  EXPECT_EQ(reread.getString(OrvoTempleUsage::kClicksKey).value_or(""), R"({"Productivity":{"Calculator":2}})");
}

TEST_F(SuiteRig, UnderThePresentationTheHubShowsTheSections) {
  SimpleSuitePage* page = show(fields(), 1.0, true);
  OrvoTamberloTempleHub* hub = page->hub();
  ASSERT_TRUE(hub);
  EXPECT_FALSE(page->findChild<QWidget*>("temple-suite-scroll"));
  open(page, "Productivity", "Calculator");
  faves(true);
  settle();
  // The hub must survive both changes, or the user would lose the place they had reached in it.
  ASSERT_EQ(page->hub(), hub);  // the same hub, with new sections
  // Category 2 ("Life & Tools") gets a Faves shelf with the calculator.
  hub->move(+2);
  // The move is animated in real time, so settle() alone could go on while the covers are still
  // travelling.
  ASSERT_TRUE(waitUntil([&] { return !hub->pages()->isAnimating(); }));
  QWidget* cover = page->findChild<QWidget*>("temple-group-life");
  ASSERT_TRUE(cover);
  // The cover and then the card are worked with focus and the Space key, which covers use without
  // a mouse.
  cover->setFocus();
  QTest::keyClick(cover, Qt::Key_Space);
  settle();
  EXPECT_TRUE(page->findChild<QWidget*>("temple-heading-Faves"));
  QWidget* card = page->findChild<QWidget*>("temple-favorite-Productivity:Calculator");
  ASSERT_TRUE(card);
  card->setFocus();
  QTest::keyClick(card, Qt::Key_Space);
  test::waitFor(usage->saved());
  // One opening came from the page and one from the card on the Faves shelf; both belong to
  // Productivity.
  EXPECT_EQ(usage->destinationCount("Productivity", "Calculator"), 2);
  EXPECT_EQ(opened, (QStringList{"Calculator", "Calculator"}));
}

// The home's catalogue and opener.

struct TempleHomeRig : HomeRig {
  void SetUp() override {
    HomeRig::SetUp();
    registry->pages.set<OrvoLiteBibleInputs>([](const OrvoLiteBibleInputs&) { return new QWidget; });
    // Keeps a copy of the inputs of each opening, so a test can check both how often the page was
    // asked for and with what.
    registry->pages.set<OrvoGlowPageInputs>([this](const OrvoGlowPageInputs& inputs) {
      glowPages << inputs;
      return new QWidget;
    });
    build();
    ASSERT_TRUE(waitUntil([&] { return home->soundStartResult().has_value(); }));
    settle();
  }
  void TearDown() override {
    // The home's openings go to the process's shared record: its saves land in this test's home.
    test::waitFor(OrvoTempleUsage::shared().saved());
  }
  // Null when there is no route, when the top route's widget is not the usual frame, or when the
  // frame holds another page. A test that gets a page therefore knows that the temple is on top.
  SimpleSuitePage* suite() const {
    OrvoRoute* top = navigator->currentRoute();
    auto* frame = top ? qobject_cast<OrvoTamberloRouteFrame*>(top->widget()) : nullptr;
    return frame ? qobject_cast<SimpleSuitePage*>(frame->page()) : nullptr;
  }
  QList<OrvoGlowPageInputs> glowPages;
};

// Being disabled only keeps the entry off the temple page. It is still in the catalogue, and its
// callback works when called directly, as is done here.
TEST_F(TempleHomeRig, TheHiddenDevuEntryOpensTheDevuPageWithTheHomesController) {
  RealOrvoHomeOpeners openers(*home);
  std::optional<SuiteEntry> devu;
  for (const SuiteSection& section : openers.templeSections()) {
    for (const SuiteEntry& entry : section.entries) {
      if (entry.title == "Devu") devu = entry;
    }
  }
  ASSERT_TRUE(devu);
  EXPECT_FALSE(devu->enabled);
  // Compared as a difference, so the test does not depend on how many routes the home starts with.
  const int routes = int(navigator->routes().size());
  devu->onTap();
  settle();
  ASSERT_EQ(glowPages.size(), 1);
  // Nobody has signed in here, so the page gets the signed-out profile.
  EXPECT_EQ(glowPages.first().profileId, "signed-out");
  EXPECT_EQ(glowPages.first().controller, home->glow());
  EXPECT_NE(glowPages.first().controller, nullptr);
  EXPECT_EQ(int(navigator->routes().size()), routes + 1);
}

TEST_F(TempleHomeRig, TheTempleOpensTheNineSectionsOnItsOwnRoute) {
  home->openTempleSuite();
  settle();
  SimpleSuitePage* page = suite();
  ASSERT_TRUE(page);
  EXPECT_EQ(navigator->currentRoute()->name(), "/temple");
  const std::optional<OrvoOsSoundRouteSettings> settings = OrvoOsSoundRouteSettings::of(navigator->currentRoute());
  ASSERT_TRUE(settings && settings->event);
  EXPECT_EQ(settings->event->wireName(), "temple_entered");
  EXPECT_FALSE(settings->silent);
  EXPECT_EQ(titles(page->visibleSections()),
            (QStringList{"Faith & Worship", "Markets", "Personal", "Local discovery", "Productivity", "Tools & Media",
                         "System & Apps", "Quenmar", "Your Rewards"}));
  // The indexes below count visible sections and visible entries, from 0. Disabled ones are
  // already gone, so enabling an entry can shift the positions after it.
  const QList<SuiteSection> sections = page->visibleSections();
  EXPECT_EQ(titles(sections[3].entries), (QStringList{"Veradi", "Craigslist"}));
  EXPECT_FALSE(titles(sections[5].entries).contains("Devu"));
  // Personal and Quenmar both have an entry titled Profile, so a title alone does not identify an
  // entry; the section is needed too.
  EXPECT_TRUE(titles(sections[2].entries).contains("Profile"));
  EXPECT_TRUE(titles(sections[7].entries).contains("Profile"));
  EXPECT_EQ(sections[5].entries[2].title, "Lights");
  EXPECT_EQ(sections[5].entries[2].usageKey, "Flashlight");
  EXPECT_EQ(titles(sections[8].entries), (QStringList{"Rewards", "Store", "Inventory", "Offer to God"}));
  EXPECT_EQ(sections[8].entries[0].key, "open-rewards");
  // The description of the sounds library cites its sources.
  EXPECT_TRUE(sections[0].entries[2].about->contains("Oster, G. (1973)"));
  // A label that is not registered leaves the plain title.
  EXPECT_FALSE(sections[4].entries[2].label);
  EXPECT_TRUE(sections[1].entries[0].label && sections[1].entries[0].label->isPlainText());
}

TEST_F(TempleHomeRig, EntriesOpenThroughTheHomeOrOnlyCount) {
  home->openTempleSuite();
  settle();
  SimpleSuitePage* page = suite();
  ASSERT_TRUE(page);
  // Returns copies, which stay valid when the page rebuilds its sections. The throw stands in for
  // an ASSERT, which cannot be used in a lambda that returns a value; GoogleTest reports the
  // exception as a failure.
  const auto find = [&](const QString& section, const QString& title) {
    for (const SuiteSection& s : page->visibleSections()) {
      for (const SuiteEntry& e : s.entries) {
        if (s.title == section && e.title == title) return std::pair{s, e};
      }
    }
    throw std::runtime_error("no such entry");
  };
  // The Bible opens on its own route with its own sound.
  const auto [faith, bible] = find("Faith & Worship", "Bible");
  page->activateEntry(faith, bible);
  settle();
  EXPECT_EQ(navigator->currentRoute()->name(), "/temple/bible");
  EXPECT_EQ(OrvoOsSoundRouteSettings::of(navigator->currentRoute())->event->wireName(), "bible_opened");
  // Goes back to the temple, so that the route count taken next starts from there.
  navigator->pop();
  settle();
  // An entry whose page is not registered counts the opening and opens nothing.
  const int routes = int(navigator->routes().size());
  const auto [productivity, calculator] = find("Productivity", "Calculator");
  // The home's record is shared by the whole process and may already hold openings, so the check
  // is for one more and not for a total of 1.
  const int before = page->usage().destinationCount("Productivity", "Calculator");
  page->activateEntry(productivity, calculator);
  test::waitFor(page->usage().saved());
  settle();
  EXPECT_EQ(int(navigator->routes().size()), routes);
  EXPECT_EQ(page->usage().destinationCount("Productivity", "Calculator"), before + 1);
  // Rozezorir asks to sign in first.
  const SuiteEntry rozezorir = find("Productivity", "Rozezorir").second;
  // The check is on the notice: nobody is signed in, so the user is told to do so first.
  page->activateEntry(productivity, rozezorir);
  settle();
  EXPECT_EQ(snack(), "Sign in to open Rozezorir.");
  // Settings & Diagnostics opens the native program of that name (here without its builder, so
  // the home says that program is not connected yet).
  const auto [system, settings] = find("System & Apps", "Settings & Diagnostics");
  page->activateEntry(system, settings);
  // Its notice follows the one above.
  EXPECT_TRUE(waitUntil([&] { return snack() == "Diagnostics & Settings is ready for its account data adapter."; }, 15000));
}
