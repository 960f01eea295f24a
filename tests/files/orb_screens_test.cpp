// The Doda manager's pages as the shell shows them: the Orbit home and its shelves, the folder
// screen with its actions and folder operations, the saved Orbits, and the rewriting of saved
// paths after moves.
#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/files/orvo_file_orbs_screen.h"
#include "app/files/orvo_orb_dialogs.h"
#include "app/files/orvo_files_registration.h"
#include "app/files/orvo_orb_directory_screen.h"
#include "app/files/orvo_orb_path_rebase.h"
#include "app/files/orvo_saved_orbits_screen.h"
#include "app/ports/orvo_root_ports.h"  // before the program pages, which use its ports
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/files/system/files_test_support.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_row_subtitle.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"

using namespace orvo::files;
using orvo::test::waitUntil;

namespace {

// Checks the rewriting of saved paths with plain data, then opens the manager's screens in a
// window with a messenger and a navigator, over a folder tree and a store file below home(). A
// test prepares folders, saved preferences and the shared `services` first, because the screens
// read them when they open. It then clicks controls by object name and reads the outcome from the
// snack bar, the route on top or the store. Each snack bar read is hidden again, so the sentences
// have to be fetched in the order in which they appear.
OrvoOrbitRecord savedOrbit(const QString& id, const QString& path, OrvoOrbitLocation location = OrvoOrbitLocation::local) {
  // When the path yields no file name, the id stands in for it.
  return {id, orvoFileName(path).isEmpty() ? id : orvoFileName(path), location, path};
}

TEST(OrbPathRebase, SavedOrbitsAndLayoutsFollowTheMovedFolders) {
  OrvoFileOrbPreferences before;
  // Each record tests one rule. "/r/A/B" becomes "/r/C/A/B", the path local-3 already has, so
  // local-3 goes. "/r/AB" only begins with the same letters as "/r/A" and stays. The SD record has
  // a path that would match, but belongs to another location.
  before.orbits = {savedOrbit("local-1", "/r/A/B"), savedOrbit("local-2", "/r/AB"), savedOrbit("sd-1", "/r/A/B", OrvoOrbitLocation::sd),
                   savedOrbit("local-3", "/r/C/A/B"), savedOrbit("local-4", "/r/A")};
  before.layouts = {{"/r::/r/A", {1, 2, 90}},       {"/r/A::/r/A/x", {3, 4, 90}}, {"/r::/r/AB", {5, 6, 90}},
                    {"/r/C::/r/C/D", {7, 8, 90}}, {"plain", {9, 9, 90}}};
  const QMap<QString, QString> moves{{"/r/A", "/r/C/A"}};
  const OrvoFileOrbPreferences after =
      orvoRebaseOrbPreferences(before, moves, "/r", "/r", OrvoOrbitLocation::local, {{"/r/C::/r/C/D", {0, -130, 120}}});
  QStringList orbits;
  for (const auto& o : after.orbits) orbits << o.id + " " + o.name + " " + o.path;
  EXPECT_EQ(orbits, QStringList({"local-1 B /r/C/A/B", "local-2 AB /r/AB", "sd-1 B /r/A/B", "local-4 A /r/C/A"}))
      << "the first of two orbits on one path stays; another location is never rewritten";
  QStringList keys;
  for (const auto& [key, layout] : after.layouts) keys << key;
  // The two keys that name the moved folder are gone, and no key for its new path replaces them. A
  // key without a separator, "plain", passes through untouched.
  EXPECT_EQ(keys, QStringList({"/r::/r/AB", "/r/C::/r/C/D", "plain"}));
  EXPECT_EQ(after.layout("/r/C::/r/C/D")->diameter, 120) << "the update replaces the old value";

  // A storage root reached through a link: moves reported under the resolved root.
  OrvoFileOrbPreferences linked;
  linked.orbits = {savedOrbit("local-1", "/link/A/x")};
  // The saved "/link/A/x" is matched as "/real/A/x", moved to "/real/C/A/x" and written back under
  // the root it was saved with.
  const auto through = orvoRebaseOrbPreferences(linked, {{"/real/A", "/real/C/A"}}, "/link", "/real", OrvoOrbitLocation::local);
  EXPECT_EQ(through.orbits.first().path, "/link/C/A/x");
}

TEST(OrbPathRebase, LayoutKeysWithSeparatorsInsidePaths) {
  struct Case {
    const char* key;
    std::optional<std::pair<QString, QString>> parts;
  };
  // The right separator is not simply the first or the last one. In the first key, splitting after
  // "/r/a" would leave "b::/r/a::b/c", so the split is where the second path lies under the first.
  // "/r/a::/s::/t" has no such place and gives nothing, while the scope "shelf", which is no path,
  // is split off at the first separator.
  const Case cases[] = {
      {"/r/a::b::/r/a::b/c", std::pair<QString, QString>("/r/a::b", "/r/a::b/c")},
      {"/r::/r/x", std::pair<QString, QString>("/r", "/r/x")},
      {"shelf::/cloud/a::b", std::pair<QString, QString>("shelf", "/cloud/a::b")},
      {"/r/a::/s::/t", std::nullopt},
      {"no separator", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(orvoOrbLayoutKeyParts(c.key), c.parts) << c.key;
}

class OrbScreensTest : public orvo::test::FilesTree {
 protected:
  void SetUp() override {
    // The base class goes first, because the store's path below is built from home().
    FilesTree::SetUp();
    window = std::make_unique<QWidget>();
    window->resize(1000, 760);
    messenger = new OrvoMessenger(window.get());
    messenger->setGeometry(window->rect());
    navigator = new OrvoNavigator;
    messenger->setChild(navigator);
    // An empty page at the bottom, so popping a screen leaves a route to return to. It also counts
    // when a test checks the number of routes.
    navigator->push(new OrvoRoute(new QWidget, QStringLiteral("/")));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    services = std::make_shared<OrvoFileOrbServices>();
    store = std::make_unique<OrvoFileOrbStore>(home() + "/.config/orvo/file-orbs.json");
  }
  void TearDown() override {
    // The window is destroyed first, so no screen is still open on the folder tree when the base
    // class tears down.
    window.reset();
    FilesTree::TearDown();
  }

  // The starting folder and the root are both home(), so the screen opens at its topmost folder.
  // Tests change single fields of the result to start elsewhere.
  OrbDirectoryParams fileManager() {
    OrbDirectoryParams params;
    params.title = "File Manager";
    params.path = home();
    params.root = home();
    params.store = *store;
    params.authController = auth.get();
    params.openSharedFiles = [this] { shared++; };
    params.services = services;
    return params;
  }
  template <typename Page>
  Page* open(Page* page) {
    // The navigator shows the page from here on; the returned pointer is for use only while its
    // route exists.
    navigator->push(new OrvoRoute(page));
    return page;
  }
  // The routes popped a moment ago are gone.
  bool settled() const { return orvo::test::waitUntilSettled([&] { return orvo::test::routesSettled(window.get()); }); }
  QWidget* top() const { return navigator->currentRoute()->widget(); }
  // The click is sent to the window, not to the widget, so it reaches whatever lies on top at that
  // point. That is why the target must first be clickable. A failed assertion ends only this
  // helper, and the calling test goes on.
  void click(QWidget* target) {
    ASSERT_TRUE(target) << "nothing to click";
    ASSERT_TRUE(orvo::test::waitClickable(target)) << target->objectName().toStdString();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window.get(), target->rect().center()));
    QCoreApplication::processEvents();
  }
  // The shown widget of that name (pages replaced a moment ago may still linger, hidden).
  template <typename T = QWidget>
  T* find(const QString& name) const {
    for (T* widget : window->findChildren<T*>(name)) {
      if (widget->isVisible()) return widget;
    }
    return nullptr;
  }
  // Clicks a control of a dialog or sheet once it is shown and has finished arriving.
  void clickShown(const QString& name) {
    // The control is looked up again at every try, because a page may replace it while the test
    // waits.
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return orvo::test::clickable(find(name)); })) << name.toStdString();
    click(find(name));
  }
  // The sentence of the snack bar shown next; it is dismissed so the next one shows at once.
  QString snack() {
    // A missing snack bar gives a text instead of a failure here, so the caller's comparison shows
    // it beside the expected sentence.
    if (!waitUntil([&] { return messenger->currentSnackBar() != nullptr; })) return "(no snack bar)";
    // The text is taken before the bar is hidden, as the bar may not exist afterwards.
    const QString text = messenger->currentSnackBar()->text();
    messenger->hideCurrentSnackBar();
    QCoreApplication::processEvents();
    return text;
  }
  // Loads through the store on every call, so it shows what was really saved, not what a screen
  // holds in memory.
  OrvoFileOrbPreferences stored() const { return orvo::test::waitFor(store->load()); }

  // Signed out by default; the tests that need an account build a controller of their own.
  std::unique_ptr<OrvoAuthController> auth = OrvoAuthController::signedOut();
  std::shared_ptr<OrvoFileOrbServices> services;
  std::unique_ptr<OrvoFileOrbStore> store;
  std::unique_ptr<QWidget> window;
  OrvoMessenger* messenger = nullptr;
  OrvoNavigator* navigator = nullptr;
  int shared = 0;
};

TEST_F(OrbScreensTest, TheFolderScreenSavesOrbitsTheDefaultViewAndOrbPlacesAcrossReopening) {
  folder("Alpha");
  folder("beta");
  file("note.txt");
  auto* screen = open(new OrbDirectoryScreen(fileManager()));
  // There is no canvas until the folder has been read, so its appearance marks the end of loading.
  ASSERT_TRUE(waitUntil([&] { return screen->canvas() != nullptr; }));
  // ("tmp" is the test's own temporary folder.)
  EXPECT_EQ(screen->canvas()->orbPaths(),
            QStringList({home() + "/Alpha", home() + "/beta", home() + "/tmp", home() + "/.orvo-virtual-miscellaneous"}));
  EXPECT_EQ(find<OrvoText>("orbs-location")->text(), "Main screen");

  clickShown("orbs-add-orbit");
  EXPECT_EQ(snack(), "Added to your Orbits.");
  // The second try finds the same path and adds nothing, which is why one record is expected
  // below.
  clickShown("orbs-add-orbit");
  EXPECT_EQ(snack(), "Already in your Orbits.");
  ASSERT_EQ(stored().orbits.size(), 1);
  EXPECT_EQ(stored().orbits.first().path, home());
  EXPECT_TRUE(stored().orbits.first().id.startsWith("local-"));

  // A one-finger drag while stopped puts Alpha somewhere else; the place is in the file.
  clickShown("orbs-stop-spin");
  // The drag below counts on this: an orb follows the pointer only while organizing.
  ASSERT_TRUE(screen->stopped());
  OrbCanvas* canvas = screen->canvas();
  canvas->setRotation(0);
  // This canvas lies below the screen's controls and not at the window's corner, so its
  // coordinates have to be mapped.
  const QPoint from = canvas->mapTo(window.get(), canvas->sphereRect(home() + "/Alpha")->center().toPoint());
  QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, from);
  for (int i = 1; i <= 6; ++i) QTest::mouseMove(window->windowHandle(), from + QPoint(-15 * i, 10 * i));
  QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, from + QPoint(-90, 60));
  const QString key = home() + "::" + home() + "/Alpha";
  // The save runs after the release, so the store is polled until the key appears.
  ASSERT_TRUE(waitUntil([&] { return stored().layout(key).has_value(); }));
  const OrvoOrbLayout placed = *stored().layout(key);

  screen->setPresentation(OrvoFilePresentation::directory);
  clickShown("orbs-make-default");
  EXPECT_EQ(snack(), "Default view saved.");
  EXPECT_EQ(stored().defaultPresentation, OrvoFilePresentation::directory);
  navigator->pop();
  ASSERT_TRUE(settled());

  // Reopened: the stored view, and Alpha where it was left.
  auto* again = open(new OrbDirectoryScreen(fileManager()));
  ASSERT_TRUE(waitUntil([&] { return again->list() != nullptr; }));
  // Nothing has chosen a view on this new screen, so the directory view can only come from the
  // store.
  EXPECT_EQ(again->presentation(), OrvoFilePresentation::directory);
  again->setPresentation(OrvoFilePresentation::orbs);
  ASSERT_TRUE(again->canvas());
  // Compared exactly: a layout must come through saving and loading without any change to its
  // numbers.
  EXPECT_EQ(*again->canvas()->layoutOf(home() + "/Alpha"), placed);
}

// The choice of view and the folder's tools, on a phone and on a wide screen: the segments and
// every tool's label show whole and apart, the controls moving onto further lines where a line
// cannot hold them; where it can, the tools stay on one line at the window's right.
TEST_F(OrbScreensTest, TheViewChoiceAndTheToolsShowWholeAtEveryWidth) {
  // On 420 pixels the tools may wrap, so only edges, labels and overlaps are checked. On 1280 they
  // must also share one line, even with text at 1.5.
  const struct {
    double scale;
    QSize size;
    bool toolsOnOneLine;
  } cases[] = {{1.0, {420, 900}, false}, {1.5, {420, 900}, false}, {1.0, {1280, 720}, true}, {1.5, {1280, 720}, true}};
  const QStringList tools{"orbs-new-folder", "orbs-refresh", "orbs-search", "orbs-stop-spin"};
  for (const auto& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 at %2 wide").arg(c.scale).arg(c.size.width()).toStdString());
    orvo::test::PhoneRig rig(c.scale, c.size);
    ASSERT_TRUE(rig.show(new OrbDirectoryScreen(fileManager())));
    QList<QWidget*> controls;
    ASSERT_TRUE(waitUntil([&] {
      // Emptied at every try, so the controls of an unfinished try do not pile up. The order
      // matters later: the first two belong to the view choice, and the tools start at index 2.
      controls.clear();
      for (const QString& name : QStringList{"orbs-view-directory", "orbs-make-default"} + tools) {
        QWidget* control = rig.window.findChild<QWidget*>(name);
        if (control && control->isVisible()) controls << control;
      }
      return controls.size() == 6;
    }));
    QStringList past;
    // The list is assigned inside the condition, so a failure prints what was still outside the
    // window at the last try.
    EXPECT_TRUE(waitUntil([&] { return (past = orvo::test::choicesPastTheWindow(&rig.window)).isEmpty(); }))
        << past.join(" | ").toStdString();
    // The controls can have different parents, so their rectangles are compared in window
    // coordinates.
    const auto box = [&](const QWidget* w) { return QRect(w->mapTo(&rig.window, QPoint()), w->size()); };
    for (int i = 0; i < controls.size(); ++i) {
      const QString name = controls[i]->objectName();
      // QRect::right() is the last pixel inside the rectangle, so a control that ends exactly at a
      // 420 wide window has 419 here.
      EXPECT_LT(box(controls[i]).right(), rig.window.width()) << name.toStdString();
      if (auto* button = qobject_cast<OrvoButton*>(controls[i])) {
        EXPECT_GE(button->width(), button->sizeHint().width()) << name.toStdString() << " cuts its label";
      }
      // Starts behind i, so each pair is compared once and no control with itself.
      for (int j = i + 1; j < controls.size(); ++j) {
        EXPECT_FALSE(box(controls[i]).intersects(box(controls[j])))
            << name.toStdString() << " lies over " << controls[j]->objectName().toStdString();
      }
    }
    // The location neither breaks inside its words nor lies over a tool.
    auto* location = rig.window.findChild<OrvoText*>("orbs-location");
    ASSERT_TRUE(location);
    EXPECT_EQ(location->text(), "Main screen");
    const QFontMetricsF metrics(location->font());
    // The wider of the two words, rounded up to whole pixels: with less room than that, a word
    // would have to break.
    const double word = std::ceil(std::max(metrics.horizontalAdvance("Main"), metrics.horizontalAdvance("screen")));
    EXPECT_TRUE(waitUntil([&] { return location->width() >= word; })) << location->width() << " for a word of " << word;
    for (QWidget* control : controls) {
      EXPECT_FALSE(box(location).intersects(box(control))) << "the location lies over " << control->objectName().toStdString();
    }
    if (c.toolsOnOneLine) {
      EXPECT_EQ(box(location).top(), box(controls[2]).top()) << "the location stands beside the tools";
      for (QWidget* control : controls.mid(2)) EXPECT_EQ(box(control).top(), box(controls[2]).top()) << control->objectName().toStdString();
      // The last tool has to end within 48 pixels of the window's right edge, which shows that the
      // line is set to the right.
      EXPECT_GT(box(controls.last()).right(), rig.window.width() - 48);
    }
  }
}

TEST_F(OrbScreensTest, HoldingAFolderRowOpensItsActionsInsteadOfTheFolder) {
  folder("Alpha");
  file("note.txt");
  auto* screen = open(new OrbDirectoryScreen(fileManager()));
  ASSERT_TRUE(waitUntil([&] { return screen->canvas() != nullptr; }));
  // Rows exist only in the directory view, and the screen has opened with the orbs.
  screen->setPresentation(OrvoFilePresentation::directory);
  const QString alpha = home() + "/Alpha";
  ASSERT_TRUE(waitUntil([&] { return find("orbs-entry-" + alpha) != nullptr; }));
  const QPoint at = find("orbs-entry-" + alpha)->mapTo(window.get(), find("orbs-entry-" + alpha)->rect().center());
  // The button stays down while the test waits, since the actions must come from the hold itself
  // and not from the release.
  QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at);
  ASSERT_TRUE(waitUntil([&] { return find("orbs-open-folder") != nullptr; })) << "the hold opens the folder actions";
  QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at);
  QCoreApplication::processEvents();
  EXPECT_EQ(screen->path(), home()) << "the release after the hold is no tap";
  EXPECT_NE(find("orbs-promote-folder"), nullptr);
}

TEST_F(OrbScreensTest, FolderOperationsEndWithTheSafeFolderSentence) {
  folder("Alpha");
  folder("beta");
  auto* screen = open(new OrbDirectoryScreen(fileManager()));
  ASSERT_TRUE(waitUntil([&] { return screen->canvas() != nullptr; }));

  clickShown("orbs-new-folder");
  OrvoTextField* field = nullptr;
  // The pointer is set inside the condition, so it is valid once the wait has succeeded.
  ASSERT_TRUE(waitUntil([&] { return (field = find<OrvoTextField>("orbs-folder-name")) != nullptr; }));
  field->lineEdit()->setText("Gamma");
  clickShown("orbs-create-folder");
  // The services have no executor of the test's own here, so the operation is refused. The screen
  // must say so, become free again and leave the disk as it was.
  EXPECT_EQ(snack(), "Safe folder moves are unavailable on this platform.");
  ASSERT_TRUE(waitUntil([&] { return !screen->busy(); }));
  EXPECT_FALSE(QFileInfo::exists(home() + "/Gamma"));

  // A drop of Alpha on beta: merge, confirmed.
  clickShown("orbs-stop-spin");
  OrbCanvas* canvas = screen->canvas();
  canvas->setRotation(0);
  const QPoint from = canvas->mapTo(window.get(), canvas->sphereRect(home() + "/Alpha")->center().toPoint());
  const QPoint to = canvas->mapTo(window.get(), canvas->sphereRect(home() + "/beta")->center().toPoint());
  QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, from);
  for (int i = 1; i <= 8; ++i) QTest::mouseMove(window->windowHandle(), from + (to - from) * i / 8);
  QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, to);
  clickShown("orbs-drop-merge");
  ASSERT_TRUE(waitUntil([&] { return find("orbs-confirm-operation") != nullptr; }));
  // The three are the empty bottom page, the folder screen and the confirmation. The drop choice
  // has closed, and no further folder was opened.
  EXPECT_EQ(navigator->routes().size(), 3) << "the tap on the dialog reached no orb below it";
  EXPECT_TRUE(waitUntil([&] {
    for (auto* text : window->findChildren<OrvoText*>()) {
      if (text->text() == "Alpha contents will move into beta. Matching subfolders combine. Duplicate filenames keep both copies.")
        return true;
    }
    return false;
  }));
  clickShown("orbs-confirm-operation");
  EXPECT_EQ(snack(), "Safe folder moves are unavailable on this platform.");
  // The confirmed merge was refused too, so the source folder must still be there.
  EXPECT_TRUE(QFileInfo::exists(home() + "/Alpha"));
}

// An executor that reports the planned moves as done, so the rewrite of saved paths runs.
class MovingExecutor : public OrvoOrbPlanExecutor {
 public:
  // Touches no file: the changes of the plan come straight back as if carried out, which is all
  // the screen needs to go on and rewrite the saved paths.
  OrvoOrbFileChange execute(const OrvoOrbFilePlan& plan) override { return {plan.changes}; }
  void createFolder(const QString&) override {}
};

TEST_F(OrbScreensTest, AMoveUpRewritesTheSavedOrbitsUnderTheMovedFolder) {
  folder("Outer/Inner/Deep");
  services->executor = std::make_shared<MovingExecutor>();
  OrvoFileOrbPreferences saved;
  saved.orbits = {savedOrbit("local-1", home() + "/Outer/Inner/Deep")};
  // Saved before the screen opens, so the record is there when the move rewrites the preferences.
  orvo::test::waitFor(store->save(saved));
  OrbDirectoryParams params = fileManager();
  // Opened one level below the root, so that there is a parent to move into.
  params.path = home() + "/Outer";
  params.card = false;
  auto* screen = open(new OrbDirectoryScreen(params));
  ASSERT_TRUE(waitUntil([&] { return screen->canvas() != nullptr; }));
  EXPECT_FALSE(screen->canvas()->parentTargetRect().isValid()) << "shown only while organizing";
  // Inner leaves Outer for home(), so the saved "Outer/Inner/Deep" has to become "Inner/Deep".
  screen->moveUp(home() + "/Outer/Inner");
  clickShown("orbs-confirm-operation");
  EXPECT_EQ(snack(), "Folder moved up.");
  EXPECT_EQ(stored().orbits.first().path, home() + "/Inner/Deep");
}

TEST_F(OrbScreensTest, TheOrbitHomeShowsItsCardsAndTheSdShelfItsMounts) {
  OrvoFileOrbPreferences saved;
  // The first record lies on the path of the one mounted card; the second is on a card that is not
  // mounted.
  saved.orbits = {savedOrbit("sd-1", "/run/media/u/CARD", OrvoOrbitLocation::sd), savedOrbit("sd-2", "/run/media/u/OLD/Photos", OrvoOrbitLocation::sd)};
  orvo::test::waitFor(store->save(saved));
  // Refuses every path, so each action that asks for the card, adding an Orbit or opening one,
  // ends in the sentence about an unavailable card.
  services->captureSdGuard = [](QString) -> QCoro::Task<std::shared_ptr<OrvoOrbSdGuard>> {
    throw OrvoStateError(kOrvoSdUnavailable);
    // Never reached; it makes the lambda a coroutine, so the error comes out where the guard is
    // awaited.
    co_return std::shared_ptr<OrvoOrbSdGuard>();
  };
  FileOrbsInputs inputs;
  inputs.authController = auth.get();
  inputs.store = *store;
  inputs.services = services;
  inputs.discoverMounts = []() -> QCoro::Task<QStringList> { co_return QStringList{"/run/media/u/CARD"}; };
  auto* homeScreen = open(new FileOrbsScreen(inputs));
  ASSERT_TRUE(waitUntil([&] { return homeScreen->state() == FileOrbsScreen::State::ready; }));
  QStringList cards;
  for (const OrvoListRow* card : homeScreen->cards()) cards << card->title() + " | " + card->subtitle();
  EXPECT_EQ(cards, QStringList({"File Manager | Home files and saved folder Orbits", "Cloud Service | Your Firebase Doda",
                                "SD File Manager | 1 mounted storage home", "Shared Files | Files you send and receive",
                                "Helix | Your protected cloud files"}));
  QStringList sd;
  for (const auto& record : homeScreen->sdOrbits()) sd << record.id + " " + record.name;
  // Only one entry remains for the path of the mounted card, and it has the mount's id and not the
  // saved one.
  EXPECT_EQ(sd, QStringList({"mount-0 CARD", "sd-2 Photos"})) << "the saved orbit on the mount's path is the mount";

  clickShown("orbits-home-shared");
  EXPECT_EQ(snack(), "Sign in to see your Shared Files.");
  clickShown("orbits-home-helix");
  EXPECT_EQ(snack(), "Sign in to open your Helix cloud orbit.");

  clickShown("orbits-home-sd");
  OrbitShelfScreen* shelf = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (shelf = qobject_cast<OrbitShelfScreen*>(top())) != nullptr; }));
  // The count covers the mount and the saved Orbit of the missing card. Waiting for the shelf to
  // be free matters as well, because a busy shelf ignores input.
  ASSERT_TRUE(waitUntil([&] { return !shelf->busy() && find<OrvoText>("orbits-count")->text() == "2 Orbits"; }));
  ASSERT_TRUE(shelf->canvas());
  EXPECT_EQ(shelf->canvas()->labelOf("/run/media/u/OLD/Photos"), "Photos");
  clickShown("orbits-add");
  EXPECT_EQ(snack(), "This SD card is unavailable or changed. Reopen it after mounting.");
  // The snack shows while the refused add still holds the shelf, which ignores a toggle until then.
  ASSERT_TRUE(waitUntil([&] { return !shelf->busy(); }));
  shelf->toggleMode();
  ASSERT_TRUE(waitUntil([&] { return !shelf->busy() && find("orbit-sd-mount-0") != nullptr; }));
  clickShown("orbit-sd-sd-2");
  EXPECT_EQ(snack(), "This SD card is unavailable or changed. Reopen it after mounting.");

  // The cloud shelf without an account.
  navigator->pop();
  // The popped shelf must be gone first, or its controls could still lie over the home's cards.
  ASSERT_TRUE(settled());
  clickShown("orbits-home-cloud");
  ASSERT_TRUE(waitUntil([&] { return find<OrvoText>("orbits-empty") != nullptr; }));
  EXPECT_EQ(find<OrvoText>("orbits-empty")->text(), "Connect your account to see Cloud Orbits.");
  clickShown("orbits-add");
  EXPECT_EQ(snack(), "Cloud Orbits are unavailable until your account is connected.");
}

TEST_F(OrbScreensTest, TheOrbitHomesSubtitlesShowWholeOnAPhoneAtEveryTextSize) {
  for (const double scale : {1.0, 1.5}) {
    SCOPED_TRACE(scale);
    orvo::test::PhoneRig rig(scale);
    FileOrbsInputs inputs;
    inputs.authController = auth.get();
    inputs.store = *store;
    inputs.services = services;
    inputs.discoverMounts = []() -> QCoro::Task<QStringList> { co_return QStringList{"/run/media/u/CARD"}; };
    auto* homeScreen = new FileOrbsScreen(inputs);
    ASSERT_TRUE(rig.show(homeScreen));
    // All five cards are awaited, because the loop below would pass without checking anything on
    // an empty list.
    ASSERT_TRUE(waitUntil([&] { return homeScreen->state() == FileOrbsScreen::State::ready && homeScreen->cards().size() == 5; }));
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return homeScreen->cards().last()->isVisible(); }));
    for (const OrvoListRow* card : homeScreen->cards()) {
      // The shown lines joined by blanks must give the full subtitle again; a line cut short or
      // ended by an ellipsis would differ.
      EXPECT_EQ(card->subtitleLines().join(' '), card->subtitle()) << card->title().toStdString();
    }
  }
}

// On a phone at the largest text size, the rows that explain a choice and a saved orbit's path
// show their whole subtitle instead of ending it in an ellipsis.
TEST_F(OrbScreensTest, OnAPhoneTheChoicesAndSavedOrbitsShowTheirWholeSubtitles) {
  folder("Alpha");
  folder("Trips");
  folder("Trips/Summer");
  OrvoFileOrbPreferences saved;
  saved.orbits = {savedOrbit("local-1", home() + "/Trips/Summer")};
  orvo::test::waitFor(store->save(saved));
  // Kept outside the lambda, so the task outlives the call that opened the choice. The second case
  // replaces it with its own.
  std::optional<QCoro::Task<std::optional<OrbDropAction>>> asked;
  const auto drop = [&](orvo::test::PhoneRig& rig) {
    asked.emplace(chooseOrbDropAction(rig.navigator->currentRoute()->widget(), "Trips", "Archive"));
  };
  const auto folderActions = [&](orvo::test::PhoneRig& rig) {
    auto* screen = new OrbDirectoryScreen(fileManager());
    ASSERT_TRUE(rig.show(screen));
    ASSERT_TRUE(waitUntil([&] { return screen->canvas() != nullptr; }));
    screen->setPresentation(OrvoFilePresentation::directory);
    QWidget* more = nullptr;
    // Found again at every try, since the rows are built only after the switch to the directory
    // view.
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] {
      more = rig.window.findChild<QWidget*>("orbs-folder-actions-" + home() + "/Alpha");
      return !screen->busy() && orvo::test::clickable(more);
    }));
    // Sent to the widget itself, in its own coordinates, so no mapping to the window is needed.
    QTest::mouseClick(more, Qt::LeftButton, {}, more->rect().center());
  };
  const auto savedOrbits = [&](orvo::test::PhoneRig& rig) {
    SavedOrbitsParams params;
    params.store = *store;
    params.root = home();
    params.services = services;
    ASSERT_TRUE(rig.show(new SavedOrbitsScreen(params)));
  };
  struct Case {
    QString row;
    std::function<void(orvo::test::PhoneRig&)> open;
  };
  // Each entry pairs the row to look for with the way to open the page or sheet that shows it. The
  // first two rows are in the same sheet, which is opened anew for each.
  const Case cases[] = {
      {"orbs-drop-merge", drop},
      {"orbs-drop-initiate", drop},
      {"orbs-promote-folder", folderActions},
      {"orbs-saved-" + home() + "/Trips/Summer", savedOrbits},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row.toStdString());
    orvo::test::PhoneRig rig(1.5);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rig.window));
    // An assertion that fails in there ends only the lambda; the wait for the row below then fails
    // the test.
    c.open(rig);
    OrvoListRow* row = nullptr;
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] {
      row = rig.window.findChild<OrvoListRow*>(c.row);
      return row && row->isVisible() && orvo::test::routesSettled(&rig.window);
    }));
    // An empty answer means that nothing of the subtitle is missing; otherwise the text says what
    // is.
    EXPECT_EQ(orvo::test::subtitleShortfall(row), "") << row->subtitle().toStdString();
  }
}

TEST_F(OrbScreensTest, WithoutMountsTheSdShelfSaysHowToGetOne) {
  FileOrbsInputs inputs;
  inputs.authController = auth.get();
  inputs.store = *store;
  inputs.services = services;
  inputs.discoverMounts = []() -> QCoro::Task<QStringList> { co_return QStringList{}; };
  auto* homeScreen = open(new FileOrbsScreen(inputs));
  ASSERT_TRUE(waitUntil([&] { return homeScreen->state() == FileOrbsScreen::State::ready; }));
  // The SD file manager is the third card, so index 2.
  EXPECT_EQ(homeScreen->cards()[2]->subtitle(), "No SD card is mounted");
  clickShown("orbits-home-sd");
  ASSERT_TRUE(waitUntil([&] { return find<OrvoText>("orbits-empty") != nullptr; }));
  EXPECT_EQ(find<OrvoText>("orbits-empty")->text(), "Insert or mount an SD card to see SD Orbits.");
  clickShown("orbits-add");
  // Without any mount the add is refused for that reason, not with the sentence about a changed
  // card.
  EXPECT_EQ(snack(), "Insert or mount an SD card before creating an SD Orbit.");

  // A failed load replaces the home.
  inputs.discoverMounts = []() -> QCoro::Task<QStringList> {
    throw OrvoFormatError("bad table");
    co_return QStringList{};
  };
  auto* failed = open(new FileOrbsScreen(inputs));
  ASSERT_TRUE(waitUntil([&] { return failed->state() == FileOrbsScreen::State::failed; }));
  // find() takes visible widgets only, so this is the message on the new screen, on top of the
  // first home.
  EXPECT_TRUE(waitUntil([&] { return find<OrvoText>("orbits-failed") != nullptr; }));
}

TEST_F(OrbScreensTest, TheSavedOrbitsPageBringsOrbitsBackToTheFileManager) {
  folder("Keep");
  OrvoFileOrbPreferences saved;
  // The SD record must neither be listed on this page nor be removed together with the local one.
  saved.orbits = {savedOrbit("local-1", home() + "/Keep"), savedOrbit("sd-1", "/run/media/u/CARD", OrvoOrbitLocation::sd)};
  orvo::test::waitFor(store->save(saved));
  SavedOrbitsParams params;
  params.store = *store;
  params.root = home();
  params.services = services;
  auto* page = open(new SavedOrbitsScreen(params));
  ASSERT_TRUE(waitUntil([&] { return page->loaded(); }));
  ASSERT_EQ(page->orbits().size(), 1) << "only this location's orbits";
  clickShown("orbs-remove-" + home() + "/Keep");
  ASSERT_TRUE(waitUntil([&] { return find<OrvoText>("orbs-saved-empty") != nullptr; }));
  EXPECT_EQ(find<OrvoText>("orbs-saved-empty")->text(), "No additional Orbits yet. Make any folder an Orbit for quick access.");
  // What is left is the SD record: removing one Orbit must not touch the others.
  EXPECT_EQ(stored().orbits.size(), 1);
  EXPECT_TRUE(QFileInfo::exists(home() + "/Keep")) << "the folder stays";
}

TEST_F(OrbScreensTest, TheDodaPageIsRegisteredWithTheNeighboursOfTheRegistry) {
  OrvoShellRegistry registry;
  orvoRegisterFiles(registry);
  int made = 0;
  // Counts its calls and hands out no gateway, so the count tells whether the page asked for one.
  registry.fileOrbs.makeCloudGateway = [&](OrvoAuthController*, const QString&) {
    ++made;
    return std::shared_ptr<OrvoCloudOrbitGateway>();
  };
  QWidget* page = registry.pages.make(OrvoFileOrbsScreenInputs{auth.get()});
  ASSERT_TRUE(page);
  // findChild looks only at descendants, so the registered page is a widget around the screen.
  EXPECT_TRUE(page->findChild<FileOrbsScreen*>());
  EXPECT_EQ(made, 0) << "nobody is signed in: no gateway";
  // The page was never pushed on the navigator, so the test has to delete it.
  delete page;
}

// Cloud Orbits of a signed-in account, listed afresh on every call.
class ListedCloudOrbits : public OrvoCloudOrbitGateway {
 public:
  // Raised as soon as a listing starts, so one that still waits at the gate is counted as well.
  int lists = 0;
  std::optional<OrvoCompletion<void>> hold;  // listings wait for it while set
  QCoro::Task<QList<OrvoOrbitRecord>> listOrbits() override {
    ++lists;
    if (hold) {
      // The coroutine waits on its own copy, which does not depend on `hold` while it is
      // suspended. Completing the test's one still lets it go on, as both refer to the same
      // completion.
      const OrvoCompletion<void> gate = *hold;
      co_await gate.wait();
    }
    co_return QList<OrvoOrbitRecord>{{"c1", "Psalms", OrvoOrbitLocation::cloud, {}}};
  }
  QCoro::Task<void> openOrbit(QWidget*, OrvoOrbitRecord) override { co_return; }
  QCoro::Task<OrvoOrbitRecord> createOrbit(QString name) override {
    co_return OrvoOrbitRecord{"c2", name, OrvoOrbitLocation::cloud, {}};
  }
};

// An account just made opens Shared Files and its Helix vault from the Orbit home, even when its
// recovery answers could not be saved: it is the signed-in account, as the cloud orbits see it.
TEST_F(OrbScreensTest, AnAccountJustMadeOpensSharedFilesAndHelix) {
  OrvoFakeClock clock;
  orvo::test::FakeFirebaseBackend backend{clock};
  // Only the saving of the recovery answers fails; registering must still succeed and leave the
  // account signed in.
  backend.setFunction(QStringLiteral("setOrvoRecoveryQuestions"),
                      orvo::test::FunctionReply::error(QStringLiteral("UNAVAILABLE"), QStringLiteral("Try again later.")));
  OrvoAuthController::Dependencies d;
  d.config = orvo::test::FakeFirebaseBackend::config(QUrl(QStringLiteral("https://backend.test")));
  d.http = backend.transport();
  // The controller works with this pointer, so the clock is declared before it and is destroyed
  // after it.
  d.clock = &clock;
  auto account = OrvoAuthController::signedOut(d);
  ASSERT_TRUE(orvo::test::waitFor(account->registerAccount("Ann", "ann", "secret1", "Rex", "Baker")));
  QStringList opened;
  services->makeSharedFiles = [&opened](const OrvoSharedFilesPageInputs& in) -> QWidget* {
    opened << QStringLiteral("shared ") + in.authController->uid().value_or(QString());
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("opened-shared"));
    return page;
  };
  services->makeHelixVault = [&opened](const OrvoHelixVaultPageInputs& in) -> QWidget* {
    opened << QStringLiteral("helix ") + in.authController->uid().value_or(QString());
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("opened-helix"));
    return page;
  };
  FileOrbsInputs inputs;
  inputs.authController = account.get();
  inputs.store = *store;
  inputs.services = services;
  inputs.discoverMounts = []() -> QCoro::Task<QStringList> { co_return QStringList{}; };
  auto* homeScreen = open(new FileOrbsScreen(inputs));
  ASSERT_TRUE(waitUntil([&] { return homeScreen->state() == FileOrbsScreen::State::ready; }));
  const QString uid = account->uid().value_or(QString());
  clickShown("orbits-home-shared");
  ASSERT_TRUE(waitUntil([&] { return top() && top()->objectName() == "opened-shared"; }));
  navigator->pop();
  // The home must be on top again before its next card is clicked.
  ASSERT_TRUE(waitUntil([&] { return top() == homeScreen; }));
  clickShown("orbits-home-helix");
  ASSERT_TRUE(waitUntil([&] { return top() && top()->objectName() == "opened-helix"; }))
      << (messenger->currentSnackBar() ? messenger->currentSnackBar()->text().toStdString() : std::string());
  EXPECT_EQ(opened, QStringList({"shared " + uid, "helix " + uid}));
}

TEST_F(OrbScreensTest, TheCloudOrbitsOutliveARefreshOfTheirShelf) {
  OrvoFakeClock clock;
  orvo::test::FakeFirebaseBackend backend{clock};
  backend.addAccount(QStringLiteral("ann@") + QLatin1String(orvo::test::FakeFirebaseBackend::kDomain), "secret1");
  OrvoAuthController::Dependencies d;
  d.config = orvo::test::FakeFirebaseBackend::config(QUrl(QStringLiteral("https://backend.test")));
  d.http = backend.transport();
  d.clock = &clock;
  auto account = OrvoAuthController::signedOut(d);
  ASSERT_TRUE(orvo::test::waitFor(account->signIn("ann", "secret1")));
  auto gateway = std::make_shared<ListedCloudOrbits>();
  // Every request gets the same gateway, so the test can read its counter and hold its listings
  // back whichever screen asks.
  services->neighbours.makeCloudGateway = [gateway](OrvoAuthController*, const QString&) { return gateway; };
  FileOrbsInputs inputs;
  inputs.authController = account.get();
  inputs.store = *store;
  inputs.services = services;
  inputs.discoverMounts = []() -> QCoro::Task<QStringList> { co_return QStringList{}; };
  auto* homeScreen = open(new FileOrbsScreen(inputs));
  ASSERT_TRUE(waitUntil([&] {
    return homeScreen->state() == FileOrbsScreen::State::ready && find("orbits-home-cloud") != nullptr;
  }));

  click(find("orbits-home-cloud"));
  // Read straight after the click, with no wait: the shelf's route is pushed while the click is
  // handled.
  auto* shelf = qobject_cast<OrbitShelfScreen*>(top());
  ASSERT_TRUE(shelf);
  // Watched, not compared by address: a new shelf may be made where the popped one was.
  const QPointer<OrbitShelfScreen> first(shelf);
  ASSERT_TRUE(waitUntil([&] { return !shelf->busy() && shelf->visible().size() == 1; }));
  // Taken once the first listing is over, so a higher count later can only come from the refresh.
  const int before = gateway->lists;
  // Nothing is handed in to do, yet the shelf lists its Orbits again afterwards, and that is the
  // refresh under test.
  shelf->run({});
  ASSERT_TRUE(waitUntil([&] { return gateway->lists > before && !shelf->busy(); }));
  EXPECT_EQ(shelf->visible().size(), 1);

  // Reopened while its own listing still waits, the shelf shows what the home holds.
  navigator->pop();
  ASSERT_TRUE(waitUntil([&] { return top() == homeScreen && find("orbits-home-cloud") != nullptr; }));
  // Set before the shelf is opened again, so its own listing stops at the gate and the one Orbit
  // seen can come only from the home.
  gateway->hold.emplace();
  click(find("orbits-home-cloud"));
  auto* again = qobject_cast<OrbitShelfScreen*>(top());
  ASSERT_TRUE(again);
  ASSERT_NE(again, first.data());
  EXPECT_EQ(again->visible().size(), 1) << "the refresh took the home's Cloud Orbits away";
  // Lets the waiting listing finish; the Orbit must still be there once, not doubled by the home's
  // copy.
  gateway->hold->complete();
  ASSERT_TRUE(waitUntil([&] { return !again->busy(); }));
  EXPECT_EQ(again->visible().size(), 1);
}

}  // namespace
