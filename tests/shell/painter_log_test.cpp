// The real pages of the shell's wiring under the real root, opened one over the other as a user
// would, in a painted window: none of them may paint into a device that is already being painted.
#include <gtest/gtest.h>

#include <QtCore/QMutex>
#include <QtTest/QTest>

#include "app/account/orvo_auth_controller.h"
#include "app/chrome/orvo_appearance.h"
#include "app/common/orvo_preferences.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/shell/orvo_ring_press_routes.h"
#include "app/shell/orvo_shell_wiring.h"
#include "app/shell/real_orvo_home.h"
#include "app/shell/real_orvo_home_openers.h"
#include "app/shell/velmor_os_pinephone_app.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_navigator.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"

namespace orvo::test {
namespace {

// Every line the painters write while the handler is installed.
QMutex gLock;
QStringList gPainterLines;
QtMessageHandler gPrevious = nullptr;

void gatherPainterLines(QtMsgType type, const QMessageLogContext& context, const QString& line) {
  if (line.contains(QLatin1String("QPainter")) || line.contains(QLatin1String("Painter not active")) ||
      line.contains(QLatin1String("paint device"))) {
    QMutexLocker locker(&gLock);
    gPainterLines << line;
  }
  if (gPrevious) gPrevious(type, context, line);
}

QStringList painterLines() {
  QMutexLocker locker(&gLock);
  return gPainterLines;
}

// Counts the paint events the widgets of a window receive.
class PaintCounter : public QObject {
 public:
  int painted = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++painted;
    return false;
  }
};

class PainterLog : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      QMutexLocker locker(&gLock);
      gPainterLines.clear();
    }
    gPrevious = qInstallMessageHandler(gatherPainterLines);
    preferences = std::make_unique<OrvoPreferences>(temp.path(QStringLiteral("preferences.json")));
    preferences->load();
    orvoWireShell(*registry, nullptr);

    VelmorOsPinephoneApp::Services s;
    s.neighbours = registry->root;
    OrvoPreferences* store = preferences.get();
    s.openPreferences = [store]() -> QCoro::Task<OrvoPreferences*> { co_return store; };
    s.environment = [this] { return temp.environment(); };
    s.homeBuilder = [this](const OrvoHomeShellInputs& inputs) -> QWidget* {
      RealOrvoHomeServices services;
      services.registry = registry;
      services.environment = [this] { return temp.environment(); };
      auto* made = new RealOrvoHome(inputs, std::move(services));
      home = made;
      return made;
    };
    VelmorOsPinephoneApp::Inputs inputs;
    inputs.platform = PinephonePlatformInfo::current();
    inputs.authController = auth.get();
    inputs.textSize = &textSize;
    inputs.appearance = &appearance;
    window = std::make_unique<QWidget>();
    window->resize(1280, 720);
    root = new VelmorOsPinephoneApp(inputs, std::move(s), window.get());
    root->resize(1280, 720);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(waitUntil([&] { return home && home->isVisible(); }));
  }
  void TearDown() override {
    window.reset();
    qInstallMessageHandler(gPrevious);
    gPrevious = nullptr;
  }

  // Routes in every page stack of the window.
  qsizetype routeCount() const {
    qsizetype count = 0;
    for (const OrvoNavigator* stack : window->findChildren<OrvoNavigator*>()) count += stack->routes().size();
    return count;
  }
  // The innermost shown page stack that can go back.
  OrvoNavigator* poppable() const {
    OrvoNavigator* found = nullptr;
    for (OrvoNavigator* stack : window->findChildren<OrvoNavigator*>()) {
      if (stack->isVisibleTo(window.get()) && stack->routes().size() > 1 && (!found || found->isAncestorOf(stack))) found = stack;
    }
    return found;
  }

  // Paints the whole window until its widgets have been painted a few times over.
  bool painted(int times = 3) {
    PaintCounter counter;
    QList<QPointer<QWidget>> watched;
    for (QWidget* child : window->findChildren<QWidget*>()) {
      child->installEventFilter(&counter);
      watched << child;
    }
    const bool done = waitUntil([&] {
      for (QWidget* child : window->findChildren<QWidget*>()) {
        if (child->isVisible()) child->update();
      }
      return counter.painted >= times * 2;
    });
    for (const QPointer<QWidget>& child : watched) {
      if (child) child->removeEventFilter(&counter);
    }
    return done;
  }

  TempHome temp;
  std::unique_ptr<OrvoPreferences> preferences;
  std::shared_ptr<OrvoShellRegistry> registry = std::make_shared<OrvoShellRegistry>();
  std::unique_ptr<OrvoAuthController> auth = OrvoAuthController::signedOut();
  OrvoTextSizeController textSize{QString(), 1.0};
  OrvoAppearanceController appearance;
  std::unique_ptr<QWidget> window;
  VelmorOsPinephoneApp* root = nullptr;
  QPointer<RealOrvoHome> home;
};

// The pages a user had open together when the log filled with painter warnings, each opened over
// the one before as the home opens it (the hub's programs from its own tiles), and each painted
// while it is on top, then again as the stack goes back down.
TEST_F(PainterLog, TheRewardsTheHubMissionariesAndZirazoviPaintWithoutAPainterWarning) {
  ASSERT_TRUE(painted());
  struct Case {
    QString route;  // opened by the home's route layer
    QString tile;   // or by a tile of the page on top
  };
  for (const Case& c : QList<Case>{{"rewards/portal", {}},
                                   {"os/hub", {}},
                                   {{}, "native-os-program-missionary"},
                                   {"os/zirazovi", {}}}) {
    const QString what = c.route.isEmpty() ? c.tile : c.route;
    SCOPED_TRACE(what.toStdString());
    const qsizetype routes = routeCount();
    if (!c.route.isEmpty()) {
      const std::optional<OrvoRingRoute> route = orvoRingRouteFor(c.route);
      ASSERT_TRUE(route);
      ASSERT_TRUE(RealOrvoHomeOpeners(*home).dispatchRingRoute(*route));
    } else {
      QWidget* tile = nullptr;
      ASSERT_TRUE(waitUntil([&] {
        for (QWidget* found : window->findChildren<QWidget*>(c.tile)) {
          if (found->isVisibleTo(window.get())) tile = found;
        }
        return tile != nullptr;
      }));
      ASSERT_TRUE(scrollUntilClickable(tile));
      QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, tile->mapTo(window.get(), tile->rect().center()));
    }
    ASSERT_TRUE(waitUntil([&] { return routeCount() > routes; }));
    ASSERT_TRUE(waitUntilSettled([&] { return routesSettled(window.get()); }));
    ASSERT_TRUE(painted());
    const QStringList lines = painterLines();
    EXPECT_TRUE(lines.isEmpty()) << lines.size() << " painter lines after opening " << what.toStdString() << ", first: "
                                 << lines.value(0).toStdString();
  }
  while (OrvoNavigator* stack = poppable()) {
    stack->pop();
    ASSERT_TRUE(waitUntilSettled([&] { return routesSettled(window.get()); }));
    ASSERT_TRUE(painted());
  }
  const QStringList lines = painterLines();
  EXPECT_TRUE(lines.isEmpty()) << lines.size() << " painter lines after going back, first: " << lines.value(0).toStdString();
}

}  // namespace
}  // namespace orvo::test
