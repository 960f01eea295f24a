// Pages opened the way a person opens them, by clicks on the real window, and left with Escape
// pressed on the window: wherever opening a page left the keyboard focus, Escape takes the page's
// back step, one step a press, until the home shows again.
#include <gtest/gtest.h>

#include <QtGui/QCursor>
#include <cmath>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>

#include "app/account/pages/orvo_account_page.h"
#include "app/chrome/orvo_ring_press.h"
#include "app/shell/orvo_app_main.h"
#include "app/shell/real_orvo_home.h"
#include "app/shell/velmor_os_pinephone_app.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/workspace/tamberlo_suite.h"
#include "app/workspace/tamberlo_workspace.h"
#include "engine/binary_messenger.h"
#include "engine/engine.h"
#include "tests/census/census_checks.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_wait.h"

namespace {

using orvo::test::waitUntil;

class Window {
 public:
  Window() {
    qputenv("HOME", temp.home().toUtf8());
    qputenv("ORVO_TEST_MODE", "true");
    for (const char* name : {"ORVO_IDENTITY_BASE_URL", "ORVO_TOKEN_BASE_URL", "ORVO_FUNCTIONS_BASE_URL"}) {
      qputenv(name, "https://127.0.0.1:1");
    }
  }

  bool start() {
    launch.messenger = &messenger.appEnd();
    window.reset(orvo::shell::orvoAppMain(launch));
    window->resize(1280, 720);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) return false;
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get())) return false;
    QCursor::setPos(window->mapToGlobal(QPoint(-200, -200)));
    return waitUntil([&] {
      root = window->findChild<VelmorOsPinephoneApp*>();
      home = root ? root->findChild<RealOrvoHome*>() : nullptr;
      tabs = root ? root->findChild<OrvoRingPressTabHost*>() : nullptr;
      return home && tabs && home->isMounted();
    });
  }

  bool atHome() const { return !tabs->showsPage(); }

  // The page in front: the current route of the active tab.
  QWidget* page() const {
    const QList<int> ids = tabs->tabIds();
    const int active = tabs->activeIndex();
    if (active < 1 || active >= ids.size()) return nullptr;
    OrvoNavigator* navigator = tabs->navigatorOf(ids[active]);
    OrvoRoute* top = navigator ? navigator->currentRoute() : nullptr;
    return top ? top->widget() : nullptr;
  }

  // A control that shows in the window, by its object name, its text, what it is announced as or
  // its tooltip; in front of the others where several match.
  QWidget* control(const QString& name) const {
    QWidget* found = nullptr;
    for (QWidget* w : census::shownWidgets(window.get())) {
      if (census::shownRect(w, window.get()).isEmpty() || !w->isEnabled()) continue;
      auto* button = qobject_cast<QAbstractButton*>(w);
      auto* control = qobject_cast<OrvoControl*>(w);
      if (!button && !control) continue;
      const OrvoTooltip* tip = OrvoTooltip::of(w);
      if (w->objectName() == name || (button && button->text() == name) || w->accessibleName() == name ||
          (control && control->accessibleLabel() == name) || (tip && tip->message() == name))
        found = w;
    }
    return found;
  }

  // A click in the middle of the control, delivered to the window as the pointer's would be.
  bool click(const QString& name) {
    QWidget* target = nullptr;
    if (!waitUntil([&] { return resting() && (target = control(name)) != nullptr; })) return false;
    const QPoint at = census::shownRect(target, window.get()).center();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    return true;
  }

  // No Rodoze Dizor turning from one category to the next.
  bool resting() const {
    auto* hub = shown<OrvoTamberloTempleHub>();
    return !hub || hub->position() == std::round(hub->position());
  }

  void escape() { QTest::keyClick(window->windowHandle(), Qt::Key_Escape); }

  template <typename T>
  T* shown() const {
    for (T* w : window->findChildren<T*>()) {
      if (w->isVisible() && !census::shownRect(w, window.get()).isEmpty()) return w;
    }
    return nullptr;
  }

  orvo::test::TempHome temp;
  orvo::engine::BinaryMessenger messenger;
  orvo::engine::AppLaunch launch;
  std::unique_ptr<QWidget> window;
  VelmorOsPinephoneApp* root = nullptr;
  RealOrvoHome* home = nullptr;
  OrvoRingPressTabHost* tabs = nullptr;
};

// What shows: a name for messages and the test.
struct State {
  const char* name;
  std::function<bool(Window&)> holds;
};

const State kHome{"the home", [](Window& w) { return w.atHome(); }};
const State kCovers{"the Rodoze Dizor's covers", [](Window& w) {
                      auto* hub = w.shown<OrvoTamberloTempleHub>();
                      return !w.atHome() && hub && !hub->inCategory();
                    }};
const State kCategory{"a Rodoze Dizor category page", [](Window& w) {
                        auto* hub = w.shown<OrvoTamberloTempleHub>();
                        return !w.atHome() && hub && hub->inCategory();
                      }};
const State kAccount{"the account page", [](Window& w) { return !w.atHome() && w.shown<OrvoAccountPage>(); }};
const State kProgram{"a program's page", [](Window& w) { return !w.atHome() && !w.shown<OrvoTamberloTempleHub>(); }};

// The cover of the category the hub shows.
const char* const kCover = "<cover>";
const char* const kNextCategory = "temple-next-category";

struct Case {
  const char* name;
  QStringList clicks;  // in order, each waited for
  State opened;
  QList<State> escapes;  // what shows after each Escape
};

TEST(WindowEscape, LeavesEveryPageOpenedByClicksOneStepAPress) {
  const QList<Case> cases{
      {"the hub from the home's Temple button", {"tamberlo-temple"}, kCovers, {kHome}},
      {"a category page", {"tamberlo-temple", kCover}, kCategory, {kCovers, kHome}},
      {"the account page from the header", {"Software sign in"}, kAccount, {kHome}},
      {"the hub from a page's own Temple button", {"Software sign in", "Temple"}, kCovers, {kHome}},
      {"a program from a category page", {"tamberlo-temple", kCover, "Bible"}, kProgram, {kCategory, kCovers, kHome}},
      {"a program from another category", {"tamberlo-temple", kNextCategory, kNextCategory, kCover, "Journal"},
       kProgram, {kCategory, kCovers, kHome}},
      {"a player from a category page", {"tamberlo-temple", kNextCategory, kCover, "Media Player"}, kProgram,
       {kCategory, kCovers, kHome}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    ASSERT_TRUE(w.start());
    for (const QString& name : c.clicks) {
      QString target = name;
      if (name == kCover) {
        // The cover the covers came to rest on.
        OrvoTamberloTempleHub* hub = nullptr;
        ASSERT_TRUE(waitUntil([&] {
          hub = kCovers.holds(w) ? w.shown<OrvoTamberloTempleHub>() : nullptr;
          return hub && w.resting();
        }));
        target = "temple-group-" + orvoTamberloTempleCategories()[hub->index()].keyword;
      }
      ASSERT_TRUE(waitUntil([&] { return w.resting(); }));
      OrvoTamberloTempleHub* turning = target == kNextCategory ? w.shown<OrvoTamberloTempleHub>() : nullptr;
      const double from = turning ? turning->position() : 0;
      ASSERT_TRUE(w.click(target)) << "no " << target.toStdString() << " to click";
      if (turning) {
        ASSERT_TRUE(waitUntil([&] { return w.resting() && turning->position() == from + 1; }));
      }
    }
    ASSERT_TRUE(waitUntil([&] { return c.opened.holds(w); })) << c.opened.name << " did not open";
    for (int i = 0; i < c.escapes.size(); ++i) {
      w.escape();
      EXPECT_TRUE(waitUntil([&] { return c.escapes[i].holds(w); }))
          << "Escape " << i + 1 << " did not lead to " << c.escapes[i].name << "; focus on "
          << (QApplication::focusWidget() ? census::objectPath(QApplication::focusWidget()).toStdString() : "nothing");
    }
  }
}

}  // namespace
