// File and folder names of one long word, and files holding one, on a phone-wide window: every
// page that shows them keeps its texts inside the window and shows each text whole.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QScrollBar>
#include <functional>
#include <list>

#include "app/account/orvo_auth_controller.h"
#include "app/files/orvo_file_manager_screen.h"
#include "app/files/orvo_file_orb_store.h"
#include "app/files/orvo_file_orbs_services.h"
#include "app/files/orvo_file_viewer_screen.h"
#include "app/files/orvo_orb_dialogs.h"
#include "app/files/orvo_orb_directory_screen.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_appearance.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_view.h"
#include "tests/files/system/files_test_support.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"

using namespace orvo::files;
using orvo::test::waitUntil;

namespace {

// 150 letters without a space leave no place to wrap between words and are far wider than the 420
// pixel window. With a four-letter ending the name has 154 bytes, still under the usual limit of
// 255 for a file name.
const QString kLongWord = QString(150, u'w');
// Also a single word without spaces, 121 characters long, but with slashes and dots inside it.
const QString kLongLink = QStringLiteral("https://example.org/") + QString(40, u'a') + QStringLiteral("/") + QString(60, u'b');

// The pages sit in a navigator inside a messenger inside the appearance scope. The orb page gets a
// plain pointer to auth, so auth has to outlive the window; TearDown sees to that by destroying
// the window first.
class LongNamesTest : public orvo::test::FilesTree {
 protected:
  void SetUp() override {
    FilesTree::SetUp();
    window = std::make_unique<QWidget>();
    // The narrow width is what the test is about. It is set before the scope copies the window's
    // rectangle, because no layout would pass on a later change.
    window->resize(420, 900);
    auto* scope = new OrvoAppearanceScope(&appearance, window.get());
    messenger = new OrvoMessenger;
    scope->setChild(messenger);
    scope->setGeometry(window->rect());
    navigator = new OrvoNavigator;
    messenger->setChild(navigator);
    navigator->push(new OrvoRoute(new QWidget, QStringLiteral("/")));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    services = std::make_shared<OrvoFileOrbServices>();
    store = std::make_unique<OrvoFileOrbStore>(home() + "/.config/orvo/file-orbs.json");
  }
  void TearDown() override {
    window.reset();
    FilesTree::TearDown();
  }
  QWidget* top() const { return navigator->currentRoute()->widget(); }

  OrvoAppearanceController appearance;
  std::unique_ptr<OrvoAuthController> auth = OrvoAuthController::signedOut();
  std::shared_ptr<OrvoFileOrbServices> services;
  std::unique_ptr<OrvoFileOrbStore> store;
  std::unique_ptr<QWidget> window;
  OrvoMessenger* messenger = nullptr;
  OrvoNavigator* navigator = nullptr;
};

TEST_F(LongNamesTest, EveryPageKeepsALongNameInsideThePhoneWidth) {
  // The this-> is needed because the new variable hides the fixture's method of the same name.
  const QString folder = this->folder(kLongWord);
  // This file and the next lie in the long-named folder, which gives the "2 items" the folder page
  // is expected to show. The .odd ending leads to the page for files without a viewer.
  const QString named = file(kLongWord + "/" + kLongWord + ".txt", (kLongWord + " " + kLongLink).toUtf8());
  const QString odd = file(kLongWord + "/" + kLongWord + ".odd");
  struct Case {
    const char* page;
    std::function<void()> open;
    // The text the page shows once it has read the folder or the file.
    QString shows;
  };
  // The dialogs run as tasks, which are kept until the test ends. Their answers are not read, as
  // only the texts on screen matter here.
  std::list<QCoro::Task<bool>> dialogs;
  std::list<QCoro::Task<std::optional<OrbDropAction>>> drops;
  const Case cases[] = {
      {"the folder page", [&] { navigator->push(new OrvoRoute(new OrvoDirectoryScreen(kLongWord, folder, {}))); }, "2 items"},
      {"the text viewer", [&] { navigator->push(new OrvoRoute(new OrvoFileViewerScreen(named, {}, nullptr, {}))); },
       kLongWord + " " + kLongLink},
      {"the viewer of an unknown kind",
       [&] { navigator->push(new OrvoRoute(new OrvoFileViewerScreen(odd, {}, nullptr, {}))); },
       "No lightweight viewer is available for this file."},
      {"the orb folder",
       [&] {
         OrbDirectoryParams params;
         params.title = "File Manager";
         params.path = folder;
         params.root = home();
         params.store = *store;
         params.authController = auth.get();
         params.services = services;
         params.openSharedFiles = [] {};
         navigator->push(new OrvoRoute(new OrbDirectoryScreen(params)));
       },
       folder},
      {"a confirmation",
       [&] { dialogs.push_back(confirmOrbAction(top(), "Merge " + kLongWord, "Merge " + kLongWord + " into " + kLongLink + "?", "Merge")); },
       "Merge " + kLongWord + " into " + kLongLink + "?"},
      {"the drop choice", [&] { drops.push_back(chooseOrbDropAction(top(), kLongWord, kLongLink)); }, kLongWord + " → " + kLongLink},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    c.open();
    // Shown once the page or dialog has arrived and holds the text laid out at its width.
    const auto holding = [&] {
      for (const OrvoText* text : window->findChildren<OrvoText*>()) {
        if (text->isVisible() && text->text() == c.shows) return true;
      }
      for (const OrvoTextView* view : window->findChildren<OrvoTextView*>()) {
        if (view->isVisible() && view->toPlainText() == c.shows) return true;
      }
      return false;
    };
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return holding() && orvo::test::routesSettled(window.get()); }));
    QStringList outside;
    // Texts may still be moving into place, so the list is taken anew on each try. The wait's
    // result is ignored because outside keeps the last list, and the check below prints the texts
    // that stick out.
    waitUntil([&] { return (outside = orvo::test::textsPastTheWindow(window.get(), {.barTitlesFit = true, .textViews = true})).isEmpty(); }, 2000);
    EXPECT_TRUE(outside.isEmpty()) << outside.join(" | ").toStdString();
    // Escape closes pages and dialogs alike, so each row can end in the same way.
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    // The text has to be gone before the next row opens, or what is left of this page could be
    // measured along with the next one.
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return !holding() && orvo::test::routesSettled(window.get()); }));
  }
}

}  // namespace
