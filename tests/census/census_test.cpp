// The page census: every page the home can open, opened through the real wiring, signed out, in
// the real window one after another; at two sizes and in the four looks each painted page is
// read as a person would read it. A text too faint to read, a text cut or covered, a control
// a page cannot scroll to, a page its own back step cannot leave, a Qt warning and a stock
// control fail the case, naming the page, the size, the look, the widget and the figure, and the
// grab is saved with the offending box outlined.
#include <gtest/gtest.h>

#include <QtCore/QAbstractAnimation>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QRegularExpression>
#include <QtCore/QThreadPool>
#include <QtGui/QCursor>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTextEdit>

#include <iostream>
#include <optional>

#include "app/chrome/orvo_ring_press.h"
#include "app/shell/orvo_app_main.h"
#include "app/shell/orvo_native_os_hub.h"
#include "app/shell/orvo_service_settings.h"
#include "app/ports/orvo_route_ids.h"
#include "app/shell/orvo_ring_press_catalog.h"
#include "app/shell/orvo_ring_press_routes.h"
#include "app/shell/real_home.h"
#include "app/shell/real_orvo_home.h"
#include "app/shell/real_orvo_home_openers.h"
#include "app/shell/velmor_os_pinephone_app.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_painted_text.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/workspace/tamberlo_suite.h"
#include "app/workspace/tamberlo_workspace.h"
#include "engine/binary_messenger.h"
#include "engine/engine.h"
#include "tests/census/census_checks.h"
#include "tests/census/census_pages.h"
#include "tests/support/orvo_failure.h"
#include "tests/support/orvo_icon_bounds.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_wait.h"

namespace {

using namespace census;
using orvo::test::waitUntil;
using Openers = RealOrvoHomeOpeners;
using Style = OrvoTamberloVisualStyle;

// ---------------------------------------------------------------------------------------------
// The pages.

Opener route(const QString& id) {
  return [id](Openers& o, RealOrvoHome&) { return orvo::test::failureOf(o.openRingPressDestination(id)).isEmpty(); };
}
// Ids the dispatcher knows although no launcher entry offers them.
Opener dispatched(const QString& id) {
  return [id](Openers& o, RealOrvoHome&) {
    const std::optional<OrvoRingRoute> r = orvoRingRouteFor(id);
    return r && o.dispatchRingRoute(*r);
  };
}
Opener hubProgram(OrvoNativeProgram program) {
  return [program](Openers& o, RealOrvoHome& home) {
    home.open(o.buildNativeOsHub());
    OrvoNativeOsHub* hub = nullptr;
    if (!waitUntil([&] {
          for (OrvoNativeOsHub* h : home.window()->findChildren<OrvoNativeOsHub*>())
            if (h->isVisible()) hub = h;
          return hub != nullptr;
        }, 5000))
      return false;
    QWidget* tile = hub->findChild<QWidget*>("native-os-program-" + orvoNativeProgramInfo(program).slug);
    if (!tile) return false;
    hub->openProgram(tile, program);
    return true;
  };
}

// Every launcher id that opens a page (the launcher's other ids are the home itself and the ids
// that open nothing, below), then what the home's openers build although no launcher entry shows
// it. The Rodoze Dizor's entries follow at run time, from its own sections.
const QStringList kRouteIds{
    "navigation/temple", "games/menu", "utility/messages",
    "os/profile", "os/mail", "os/quenmar", "os/velmor-maps", "os/university", "os/calendar", "os/paint", "os/news",
    "os/journal",
    "trinity/boost", "trinity/tube", "trinity/friend/chef",
    "boost/stress-management", "boost/vozoz", "boost/larkquill", "boost/action", "boost/simulator",
    "boost/problem-solving", "boost/truth-detector", "boost/deep-thinking", "boost/priority", "boost/boost-3d",
    "boost/ministry", "boost/vaderez",
    "codex", "faith/navigator", "faith/meditation", "faith/bible", "faith/zurev", "faith/church",
    "church/sacraments", "church/stories", "church/sermons",
    "social/section/home", "social/section/conversations", "social/section/rooms", "social/section/mail",
    "social/section/more",
    "social/world", "social/trending", "social/recent", "social/zezed", "social/profile",
    "games/memory", "games/alphabet", "games/weapons", "games/vuvidur", "games/caterpillar", "games/zider",
    "rewards/portal", "rewards/store", "rewards/inventory", "rewards/offer",
    "utility/voice-recorder", "faith/remember-that-verse", "games/living-bible", "system/sound", "system/system-sounds",
    "media/devidivi", "markets/tavrenta", "media/radio", "utility/phone", "utility/flashlight", "utility/trinity-snap",
    "utility/video", "utility/fitness", "utility/files", "utility/orbs", "utility/apps", "utility/calculator",
    "utility/terminal", "utility/media-player", "utility/youtube",
};
const QStringList kHomeIds{"home", "home/jesus", "home/word", "home/god"};
const QStringList kOpensNothing{
    "utility/orvo-browser", "trinity/portal", "trinity/chat/device", "trinity/chat/assistant", "trinity/chat/internet",
    "trinity/chat/conqueror", "trinity/friend/redovariv", "trinity/friend/vivor", "trinity/friend/razud",
    "trinity/friend/dizid", "trinity/friend/bible", "system/settings",
};

QList<Page> explicitPages() {
  QList<Page> pages{{"home", {}}};
  for (const QString& id : kRouteIds) pages.append({id, route(id)});
  pages.append({"os/hub", [](Openers& o, RealOrvoHome& home) {
                  home.open(o.buildNativeOsHub());
                  return true;
                }});
  for (const OrvoNativeProgram p : orvoNativePrograms()) pages.append({"os/hub/" + orvoNativeProgramInfo(p).slug, hubProgram(p)});
  for (const OrvoNativeTrinityRoute r : orvoNativeTrinityRoutes()) {
    pages.append({"trinity/system/" + orvoNativeTrinityRouteName(r),
                  [r](Openers& o, RealOrvoHome&) { return o.openNativeTrinitySystemRoute(r); }});
  }
  pages.append({"trinity/shop/products", [](Openers& o, RealOrvoHome&) { return o.openTrinityShop(TrinityShopTab::products); }});
  pages.append({"trinity/shop/recommendations",
                [](Openers& o, RealOrvoHome&) { return o.openTrinityShop(TrinityShopTab::recommendations); }});
  pages.append({"trinity/shop/walmart", [](Openers& o, RealOrvoHome&) { return o.openTrinityShop(TrinityShopTab::walmart); }});
  pages.append({"walmart", [](Openers& o, RealOrvoHome&) { return o.openWalmart(); }});
  pages.append({"world-giving", [](Openers& o, RealOrvoHome&) { return o.openSoravel(); }});
  pages.append({"faith/throne-room", [](Openers& o, RealOrvoHome&) { return o.openThroneRoom(); }});
  pages.append({"utility/desktop", [](Openers& o, RealOrvoHome&) { return o.openDesktop(); }});
  // The hub's category pages, as its covers' Explore opens them.
  for (const OrvoTamberloTempleCategory& category : orvoTamberloTempleCategories()) {
    const QString name = category.name;
    pages.append({"navigation/temple/" + name, [name](Openers& o, RealOrvoHome&) {
                    o.openTempleSuite(name);
                    return true;
                  }});
  }
  for (const char* id : {"faith/altar", "faith/peaks", "faith/prayer", "games/chess", "boost/app-3d"}) {
    pages.append({QString::fromLatin1(id), dispatched(QString::fromLatin1(id))});
  }
  return pages;
}

// The Rodoze Dizor's entries, each opened by its own tap as the suite binds it.
QList<Page> templePages(RealOrvoHome& home) {
  QList<Page> pages;
  QSet<QString> seen;
  for (const SuiteSection& section : Openers(home).templeSections()) {
    for (const SuiteEntry& entry : section.entries) {
      if (!entry.enabled) continue;
      QString name = "temple/" + section.title + "/" + entry.title;
      if (seen.contains(name)) continue;
      seen.insert(name);
      const QString section_ = section.title, title = entry.title;
      pages.append({name, [section_, title](Openers& o, RealOrvoHome&) {
                      for (const SuiteSection& s : o.templeSections()) {
                        if (s.title != section_) continue;
                        for (const SuiteEntry& e : s.entries) {
                          if (e.title == title && e.onTap) {
                            e.onTap();
                            return true;
                          }
                        }
                      }
                      return false;
                    }});
    }
  }
  return pages;
}

// ---------------------------------------------------------------------------------------------
// What the census lets pass.

// Texts and states the system draws so on purpose: page, check, what the finding names (a part
// of its widget path, text or figure), and why.
struct Waiver {
  QString page;
  Check check;
  QString match;
  QString why;
  // What the waiver lets pass lasts only a while (a notice's few seconds): on a slow machine it may
  // be gone before the checks look, so its absence proves nothing.
  bool passing = false;
};
const QList<Waiver> kWaivers{
    {"temple/Local discovery/Veradi", Check::whole, "Sign in to open Veradi.",
     "signed out, the tap answers with a notice, which lies over the home's favourites bar for its few seconds as every notice does",
     true},
    {"temple/Productivity/Rozezorir", Check::whole, "Sign in to open Rozezorir.",
     "signed out, the tap answers with a notice, which lies over the home's favourites bar for its few seconds as every notice does",
     true},
};

// Faults the census found that are still open on this branch: each row makes its case expected to
// fail, and fails the case once the fault no longer shows, so that the row is removed with the
// mend. `elsewhere` names the mend under way on another branch, empty when the fault is ours.
struct OpenFault {
  QString page;
  Check check;
  QString match;
  QString fault;
  QString elsewhere;
  // The fault shows only when the page's reply comes before the grab: its absence proves nothing.
  bool sometimes = false;
  // The text size the fault shows at (the large-text run's, or the ordinary one).
  double textSize = 1.0;
};
const QList<OpenFault> kOpenFaults{
};

double textSize();

// The open faults that stand at this run's text size.
QList<OpenFault> openFaults() {
  QList<OpenFault> rows;
  for (const OpenFault& o : kOpenFaults) {
    if (o.textSize == textSize()) rows << o;
  }
  return rows;
}

bool matches(const QString& page, Check check, const QString& match, const QString& findingPage, const Finding& f) {
  return page == findingPage && check == f.check && !match.isEmpty() &&
         (f.path + " " + f.kind + " '" + f.text + "' " + f.figure).contains(match);
}

// Messages the offscreen platform and font configuration print on their own.
bool platformNoise(const QString& message) {
  static const QRegularExpression kNoise(QStringLiteral(
      "^(This plugin does not support|QFont::|Fontconfig|fontconfig|QStandardPaths: |"
      "QFontDatabase: |qt\\.qpa\\.|propagateSizeHints|Populating font family aliases)"));
  return kNoise.match(message).hasMatch();
}

QStringList* gHeard = nullptr;
QtMessageHandler gPrevious = nullptr;
void hear(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (gHeard && (type == QtWarningMsg || type == QtCriticalMsg) && !platformNoise(message)) gHeard->append(message);
  if (type != QtDebugMsg && type != QtInfoMsg && gPrevious) gPrevious(type, context, message);
}

// ---------------------------------------------------------------------------------------------
// The census.

struct Look {
  Style style;
  bool night;
};
QString lookName(const Look& look) {
  return orvoTamberloVisualStyleLabel(look.style) + (look.night ? QStringLiteral(" night") : QStringLiteral(" day"));
}
const QList<Look> kLooks{{Style::royalLinen, false}, {Style::royalLinen, true}, {Style::cloudWhite, true}, {Style::cloudWhite, false}};
const QList<QSize> kSizes{{1280, 720}, {420, 900}};

// The largest text a person can ask for (read from a file at start, 1.0 to 1.5): the census's
// large-text run reads every page at both sizes under it, in one look (the looks were read at the
// ordinary size; what large text breaks is room, not colour).
double textSize() {
  bool ok = false;
  const double size = qEnvironmentVariable("ORVO_CENSUS_TEXT_SIZE").toDouble(&ok);
  return ok ? size : 1.0;
}
QList<Look> looksRead() { return textSize() == 1.0 ? kLooks : QList<Look>{kLooks[0]}; }

QString sizeName(const QSize& s) { return QStringLiteral("%1\u00d7%2").arg(s.width()).arg(s.height()); }

constexpr int kMaxBackSteps = 8;

// One finding of one page, with where it was seen first and how often.
struct Seen {
  Finding finding;
  QString where;  // "1280×720 Blue Linen night"
  QImage shot;
  int times = 1;
};

// What each widget painted when the census last read it, and which widgets have painted since:
// one a scroll only moved paints as it did, so a reading after the scroll renders only those the
// scroll exposed or that changed.
class KeptMarks : public QObject {
 public:
  KeptMarks() { QCoreApplication::instance()->installEventFilter(this); }
  // A new state of the page: every widget is rendered again.
  void forget() {
    kept_.clear();
    painted_.clear();
  }
  // The census's own rendering is over: what paints from now on, the page painted.
  void readingDone() { painted_.clear(); }
  // The marks of a widget, kept or rendered and kept.
  std::function<OrvoPaintedMarks(QWidget*)> reader() {
    return [this](QWidget* w) {
      auto it = kept_.constFind(w);
      if (it != kept_.cend() && it->first == w && !painted_.contains(w)) return it->second;
      OrvoPaintedMarks marks = orvoPaintedMarks(w);
      kept_.insert(w, {w, marks});
      return marks;
    };
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted_.insert(watched);
    return false;
  }

 private:
  QHash<const QObject*, QPair<QPointer<QWidget>, OrvoPaintedMarks>> kept_;
  QSet<const QObject*> painted_;
};

// Each scroll view under `window` that can move is taken to its middle, where more than a view
// lies between where it stands and its end, then to its end; `read` is called at each with "the
// middle" or "the end"; then the views go back where they were.
void scrollThrough(QWidget* window, const std::function<void(const QString& at)>& read) {
  // A page may build its rows anew as they scroll into view: a view can go while another moves.
  QList<QPointer<QScrollBar>> bars;
  for (QWidget* w : shownWidgets(window)) {
    auto* area = qobject_cast<QAbstractScrollArea*>(w);
    if (!area || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w)) continue;
    if (area->verticalScrollBar()->maximum() > area->verticalScrollBar()->value()) bars << area->verticalScrollBar();
  }
  QList<QPair<QPointer<QScrollBar>, int>> moved;
  bool middle = false;
  for (const QPointer<QScrollBar>& bar : bars) {
    if (!bar) continue;
    moved.append({bar, bar->value()});
    middle = middle || bar->maximum() - bar->value() > bar->pageStep();
  }
  if (moved.isEmpty()) return;
  if (middle) {
    for (const auto& [bar, value] : moved) {
      if (bar) bar->setValue(value + (bar->maximum() - value) / 2);
    }
    read(QStringLiteral("the middle"));
  }
  for (const auto& [bar, value] : moved) {
    if (bar) bar->setValue(bar->maximum());
  }
  read(QStringLiteral("the end"));
  for (const auto& [bar, value] : moved) {
    if (bar) bar->setValue(value);
  }
}

// What the checks that need no grab find in the window as a scroll left it: texts cut, and texts
// under an icon. The repaints the scroll asked for land first, so the kept marks know what changed.
QList<Finding> scrolledFindings(QWidget* window, KeptMarks& kept, const QList<QWidget*>& now, const QList<ShownText>& texts) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  QList<PaintedRun> icons, surfaces;
  const QList<PaintedRun> runs = paintedRuns(window, now, &icons, &surfaces, kept.reader());
  return wholeness(window, now, texts) + paintedWholeness(window, runs, texts) + iconsOverTexts(icons, runs, surfaces);
}

class Census {
 public:
  Census() {
    qputenv("HOME", temp.home().toUtf8());
    qputenv("ORVO_TEST_MODE", "true");
    if (textSize() != 1.0) {
      const QString folder = temp.home() + QStringLiteral("/.local/share/orvo");
      QDir().mkpath(folder);
      QFile file(folder + QStringLiteral("/text-size"));
      if (file.open(QIODevice::WriteOnly)) file.write(QByteArray::number(textSize()));
    }
    for (const char* name : {"ORVO_IDENTITY_BASE_URL", "ORVO_TOKEN_BASE_URL", "ORVO_FUNCTIONS_BASE_URL"}) {
      qputenv(name, "https://127.0.0.1:1");
    }
    gHeard = &heard;
    gPrevious = qInstallMessageHandler(hear);
  }
  ~Census() {
    window.reset();
    qInstallMessageHandler(gPrevious);
    gHeard = nullptr;
  }

  void start() {
    // The raster engine hands each large fill of a paint to the global pool in slices when it has
    // more than one thread: for one offscreen window that only adds waking and waiting (a fifth of
    // the census's time). With one thread it paints in place; the app's own background work still
    // runs there, one task after another.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    launch.messenger = &messenger.appEnd();
    window.reset(orvo::shell::orvoAppMain(launch, servedController(), servedSettings()));
    window->resize(kSizes[0]);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    // The pointer rests outside the window, so no hover tooltip comes and goes between grabs.
    QCursor::setPos(window->mapToGlobal(QPoint(-200, -200)));
    ASSERT_TRUE(waitUntil([&] {
      root = window->findChild<VelmorOsPinephoneApp*>();
      home = root ? root->findChild<RealOrvoHome*>() : nullptr;
      return home && home->soundStartResult().has_value() && home->isMounted();
    }));
    tabs = root->findChild<OrvoRingPressTabHost*>();
    presentation = root->findChild<OrvoTamberloPresentation*>();
    ASSERT_NE(tabs, nullptr);
    ASSERT_NE(presentation, nullptr);
    ASSERT_EQ(OrvoMediaScope::textScaleOf(home), textSize()) << "the text size was not read";
    if (served()) {
      ASSERT_TRUE(signInServed(window.get())) << "the served account did not sign in";
    }
    settle();
  }

  // Theme changes switch at once, and the census waits for the moves that end by themselves.
  void settle() {
    for (OrvoThemeScope* scope : window->findChildren<OrvoThemeScope*>()) scope->setAnimationDuration(0);
    waitUntil([&] {
      for (QAbstractAnimation* a : window->findChildren<QAbstractAnimation*>()) {
        if (a->state() == QAbstractAnimation::Running && a->loopCount() != -1 && a->totalDuration() > 0) return false;
      }
      return true;
    }, 3000);
    for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
    // A window paints only after the layouts it has been asked for (its paint is a posted event
    // of low priority): read before them, a page whose content arrived in the last turn shows its
    // rows crushed into slivers no paint ever shows.
    for (int i = 0; i < 4; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  }

  void setLook(const Look& look) {
    if (presentation->visualStyle() != look.style) presentation->values().onVisualStyleChanged(look.style);
    if (presentation->night() != look.night) presentation->values().onNightChanged(look.night);
    settle();
  }

  // The home with nothing over it: a dialog a page left open is still the page's.
  bool atHome() const { return !tabs->showsPage() && !topModal(window.get()); }

  QWidget* currentPage() const {
    const QList<int> ids = tabs->tabIds();
    const int active = tabs->activeIndex();
    if (active < 0 || active >= ids.size()) return nullptr;
    OrvoNavigator* navigator = tabs->navigatorOf(ids[active]);
    OrvoRoute* top = navigator ? navigator->currentRoute() : nullptr;
    return top ? top->widget() : nullptr;
  }

  // The page's own back control: a shown, enabled button that says it goes back; none when the
  // page has none (the route frame's home and temple buttons are the frame's, not the page's).
  QAbstractButton* backControl() const {
    QWidget* page = currentPage();
    if (!page) return nullptr;
    static const QRegularExpression kBackName(QStringLiteral("(^|[-_])back($|[-_])"));
    QSet<QWidget*> frame;
    for (auto* f : page->findChildren<OrvoTamberloRouteFrame*>()) frame << f->homeButton() << f->templeButton() << f->signInButton();
    if (auto* f = qobject_cast<OrvoTamberloRouteFrame*>(page)) frame << f->homeButton() << f->templeButton() << f->signInButton();
    for (QWidget* w : shownWidgets(page)) {
      auto* button = qobject_cast<QAbstractButton*>(w);
      if (!button || !button->isEnabled() || frame.contains(button) || !pressable(window.get(), button)) continue;
      const OrvoTooltip* tip = OrvoTooltip::of(button);
      if (button->accessibleName().startsWith(QLatin1String("Back"), Qt::CaseInsensitive) ||
          button->toolTip().startsWith(QLatin1String("Back"), Qt::CaseInsensitive) ||
          (tip && tip->message().startsWith(QLatin1String("Back"), Qt::CaseInsensitive)) ||
          kBackName.match(button->objectName()).hasMatch())
        return button;
    }
    return nullptr;
  }

  // How a person leaves a page: by its back control where it shows one (Escape where it does
  // not), or by Escape alone, pressed on the window wherever the focus was left.
  enum class Way { back, escape };

  // The way, repeated, reaches the home: an empty answer, else what happened. `usedBack` tells
  // whether a back control was pressed on the way.
  QString leave(Way way, bool* usedBack = nullptr) {
    QStringList steps;
    for (int step = 0; step < kMaxBackSteps; ++step) {
      if (atHome()) return {};
      QAbstractButton* back = way == Way::back ? backControl() : nullptr;
      if (back) {
        steps << "back '" + (back->accessibleName().isEmpty() ? back->objectName() : back->accessibleName()) + "'";
        if (usedBack) *usedBack = true;
        back->click();
      } else {
        QWidget* focused = QApplication::focusWidget();
        steps << QStringLiteral("Escape (focus on %1)").arg(focused ? objectPath(focused) : QStringLiteral("nothing"));
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
      }
      settle();
      waitUntil([&] { return atHome(); }, 300);
    }
    if (atHome()) return {};
    QWidget* page = currentPage();
    return QStringLiteral("still on %1 after %2").arg(page ? objectPath(page) : QStringLiteral("a page"), steps.join(", "));
  }

  // Whatever the page did, the home again.
  void forceHome() {
    closeModals(window.get());
    if (atHome()) return;
    for (int i = 0; i < 4 && !atHome(); ++i) {
      for (OrvoTamberloRouteFrame* frame : window->findChildren<OrvoTamberloRouteFrame*>()) {
        if (frame->isVisible() && frame->homeButton()) {
          frame->homeButton()->click();
          break;
        }
      }
      settle();
    }
    if (!atHome()) tabs->showHome();
    settle();
  }

  // Looks at the window as it is painted now.
  void look(const QString& where, bool homePage) {
    const QImage shot = grabOf(window.get());
    const QList<QWidget*> shown = readable(window.get(), shownWidgets(window.get()));
    const QList<ShownText> texts = shownTexts(window.get(), shown);
    QList<Finding> found = legibility(shot, texts);
    found += wholeness(window.get(), shown, texts);
    found += branding(window.get(), shown);
    found += tabOrder(window.get(), currentPage());
    QList<PaintedRun> icons, surfaces;
    kept.forget();
    const QList<PaintedRun> runs = paintedRuns(window.get(), shown, &icons, &surfaces, kept.reader());
    kept.readingDone();
    found += exposure(window.get(), runs);
    found += paintedWholeness(window.get(), runs, texts);
    found += iconsOverTexts(icons, runs, surfaces);
    for (const Finding& f : found) note(f, where, shot);
    tooltip(where, shown, homePage);
    heardAt(where);
    if (!homePage) lookBelowTheFold(where);
  }

  // What a person reaches by scrolling, read at the middle of a long view and at the end: what is
  // cut or under an icon, and at the end what is too faint (the one check that needs a grab; at the
  // middle one is taken only to show a finding).
  void lookBelowTheFold(const QString& where) {
    scrollThrough(window.get(), [&](const QString& at) {
      settle();
      const QString there = where + " scrolled to " + at;
      const bool legible = at == QLatin1String("the end");
      const QList<QWidget*> now = readable(window.get(), shownWidgets(window.get()));
      const QList<ShownText> texts = shownTexts(window.get(), now);
      QList<Finding> found = scrolledFindings(window.get(), kept, now, texts);
      QImage shot;
      if (legible || !found.isEmpty()) shot = grabOf(window.get());
      if (legible) found = legibility(shot, texts) + found;
      kept.readingDone();
      for (const Finding& f : found) note(f, there, shot);
      heardAt(there);
    });
    settle();
  }

  // The first tooltip of the page, shown: whole on every page, and legible on the home (every
  // page shows the toolkit's one bubble in the colours of the look).
  void tooltip(const QString& where, const QList<QWidget*>& shown, bool legible) {
    for (QWidget* w : shown) {
      OrvoTooltip* tip = OrvoTooltip::of(w);
      if (!tip || shownRect(w, window.get()).isEmpty()) continue;
      tip->showNow();
      settle();
      // Only what came with the bubble is its text; the page's own were read already.
      const QList<QWidget*> now = shownWidgets(window.get());
      const QSet<QWidget*> before(shown.cbegin(), shown.cend());
      QList<QWidget*> fresh;
      for (QWidget* n : now) {
        if (!before.contains(n)) fresh << n;
      }
      QList<ShownText> texts;
      for (const ShownText& t : shownTexts(window.get(), fresh)) {
        if (t.text == tip->message()) texts << t;
      }
      // Its wholeness is read from the widgets; the grab is taken where its ink is read, or to
      // show what was found.
      QList<Finding> found = wholeness(window.get(), now, texts);
      QImage shot;
      if (legible || !found.isEmpty()) shot = grabOf(window.get());
      if (legible) found = legibility(shot, texts) + found;
      for (Finding f : found) {
        f.path = "tooltip of " + objectPath(w);
        note(f, where, shot);
      }
      tip->hideNow();
      waitUntil([&] { return !tip->isShowing(); }, 3000);
      settle();
      return;
    }
  }

  void note(const Finding& f, const QString& where, const QImage& shot) {
    const QString key = checkName(f.check) + '|' + f.path + '|' + f.text + '|' + f.figure.section(QRegularExpression("[0-9]"), 0, 0);
    auto it = seen.find(key);
    if (it != seen.end()) {
      ++it->times;
      return;
    }
    seen.insert(key, Seen{f, where, shot, 1});
    order << key;
  }

  void heardAt(const QString& where) {
    for (const QString& message : heard) note({Check::quiet, QString(), QString(), message.left(200), QStringLiteral("Qt warning"), {}}, where, {});
    heard.clear();
  }

  // Runs one page through every size and look and out again; answers whether it opened.
  bool run(const Page& page) {
    seen.clear();
    order.clear();
    heard.clear();
    window->resize(kSizes[0]);
    // A page before may have taken the activation (a window of its own): keys go where a person's would.
    if (QApplication::activeWindow() != window.get()) {
      window->activateWindow();
      waitUntil([&] { return QApplication::activeWindow() == window.get(); }, 3000);
    }
    setLook(kLooks[0]);
    heardAt(QStringLiteral("before opening"));
    seen.clear();
    order.clear();
    clearNotices();
    if (page.open) {
      Openers openers(*home);
      const bool opened = page.open(openers, *home);
      settle();
      if (!opened || !waitUntil([&] { return !atHome(); }, 3000)) {
        // Where the tap answers with a notice instead of a page, the notice is what is read.
        OrvoMessenger* messenger = root->findChild<OrvoMessenger*>();
        if (messenger && messenger->currentSnackBar()) look(sizeName(kSizes[0]) + ' ' + lookName(kLooks[0]), false);
        heardAt(QStringLiteral("opening"));
        if (!opened) note({Check::leavable, QString(), QString(), QString(), QStringLiteral("its opener refused it"), {}}, "opening", {});
        // An opener may fail after its page opened (a state it could not reach): the next page starts at the home.
        forceHome();
        return false;
      }
      settle();
    }
    heardAt(QStringLiteral("opening"));
    for (int s = 0; s < kSizes.size(); ++s) {
      window->resize(kSizes[s]);
      settle();
      heardAt(sizeName(kSizes[s]) + " resizing");
      const QList<Look> looks = looksRead();
      for (int l = 0; l < looks.size(); ++l) {
        const Look& lk = looks[s % 2 == 0 ? l : looks.size() - 1 - l];
        setLook(lk);
        look(sizeName(kSizes[s]) + ' ' + lookName(lk), !page.open);
      }
    }
    if (page.open) {
      bool usedBack = false;
      const QString stuck = leave(Way::back, &usedBack);
      if (!stuck.isEmpty()) note({Check::leavable, objectPath(currentPage()), QString(), QString(), stuck, {}}, sizeName(kSizes.last()), {});
      forceHome();
      heardAt(QStringLiteral("closing"));
      // Opened again and left by Escape alone, unless Escape was all the first way out used.
      if (usedBack) {
        if (!open(page)) {
          note({Check::leavable, QString(), QString(), QString(), QStringLiteral("it did not open a second time"), {}}, "reopening", {});
        } else {
          const QString stuckByEscape = leave(Way::escape);
          if (!stuckByEscape.isEmpty())
            note({Check::leavable, objectPath(currentPage()), QString(), QString(), stuckByEscape, {}}, sizeName(kSizes.last()) + " by Escape", {});
          forceHome();
        }
        heardAt(QStringLiteral("closing again"));
      }
    }
    return true;
  }

  // Opens the page again as it was first opened, and waits until it shows.
  bool open(const Page& page) {
    clearNotices();
    Openers openers(*home);
    const bool opened = page.open(openers, *home);
    settle();
    if (!opened || !waitUntil([&] { return !atHome(); }, 3000)) return false;
    settle();
    return true;
  }

  // A notice the last page left goes first: it belongs to that page.
  void clearNotices() {
    if (OrvoMessenger* messenger = root->findChild<OrvoMessenger*>()) {
      while (messenger->currentSnackBar()) {
        messenger->hideCurrentSnackBar();
        settle();
      }
    }
  }

  orvo::test::TempHome temp;
  orvo::engine::BinaryMessenger messenger;
  orvo::engine::AppLaunch launch;
  std::unique_ptr<QWidget> window;
  VelmorOsPinephoneApp* root = nullptr;
  QPointer<RealOrvoHome> home;
  OrvoRingPressTabHost* tabs = nullptr;
  OrvoTamberloPresentation* presentation = nullptr;
  QStringList heard;
  KeptMarks kept;
  QHash<QString, Seen> seen;
  QStringList order;
};

QString outputFolder() {
  const QString base = qEnvironmentVariable("ORVO_TEST_OUTPUT_DIR", QDir::tempPath());
  const QString folder = base + QStringLiteral("/census");
  QDir().mkpath(folder);
  return folder;
}

// Saves the grab with the box outlined; answers the file.
QString save(const QString& page, int n, const Seen& s) {
  if (s.shot.isNull()) return {};
  QImage marked = s.shot.copy();
  if (!s.finding.box.isEmpty()) {
    QPainter painter(&marked);
    painter.setPen(QPen(Qt::red, 2));
    painter.drawRect(s.finding.box.adjusted(-2, -2, 1, 1));
  }
  QString safe = page;
  safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]+")), QStringLiteral("_"));
  const QString file = QStringLiteral("%1/%2-%3-%4.png").arg(outputFolder(), safe).arg(n).arg(checkName(s.finding.check));
  marked.save(file);
  return file;
}

std::pair<int, int> share() {
  const QStringList parts = qEnvironmentVariable("ORVO_CENSUS_SHARE", QStringLiteral("0/1")).split('/');
  if (parts.size() != 2) return {0, 1};
  return {parts[0].toInt(), std::max(1, parts[1].toInt())};
}

}  // namespace

// Every id the launcher offers is in the census, or is the home, or opens nothing.
TEST(CensusTable, EveryLauncherIdIsCounted) {
  QSet<QString> listed(kRouteIds.cbegin(), kRouteIds.cend());
  for (const QString& id : kHomeIds + kOpensNothing) listed.insert(id);
  for (const OrvoRingPressDestination& d : Openers::ringDestinations()) {
    EXPECT_TRUE(listed.contains(d.id)) << "the census does not open " << d.id.toStdString();
  }
  for (const QString& id : kRouteIds) EXPECT_TRUE(orvoRealHomeSupportsRingDestination(id)) << id.toStdString();
}

// A faint text in a scrolling list is a finding as soon as more than half of it shows; scrolled
// mostly away it waits until it is scrolled into view.
TEST(CensusChecks, AFaintTextCountsOnceMoreThanHalfOfItShows) {
  QWidget window;
  window.resize(200, 200);
  window.setStyleSheet(QStringLiteral("background: #ffffff;"));
  auto* list = new QScrollArea(&window);
  list->setGeometry(0, 0, 200, 200);
  list->setFrameShape(QFrame::NoFrame);
  auto* column = new QWidget;
  column->setFixedSize(180, 600);
  auto* faint = new QLabel(QStringLiteral("Faint words"), column);
  faint->setStyleSheet(QStringLiteral("color: #f4f4f4; font-size: 20px;"));
  faint->setGeometry(0, 300, 180, 40);
  list->setWidget(column);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const struct {
    int shownHeight;
    bool found;
  } cases[] = {{40, true}, {28, true}, {12, false}};
  for (const auto& c : cases) {
    // The label's top at the viewport's bottom edge less the height that shows.
    list->verticalScrollBar()->setValue(300 - (200 - c.shownHeight));
    waitUntil([&] { return faint->mapTo(&window, QPoint(0, 0)).y() == 200 - c.shownHeight; });
    const QImage shot = grabOf(&window);
    bool found = false;
    for (const Finding& f : legibility(shot, shownTexts(&window, shownWidgets(&window)))) found = found || f.text == faint->text();
    EXPECT_EQ(found, c.found) << c.shownHeight << " of 40 px shown";
  }
}

// Tab goes down a column: a control Tab reaches after one below it in the same column is found,
// the step from one column's foot to the next one's head is not.
TEST(CensusChecks, ATabStopReachedAfterOneBelowItIsFound) {
  const struct {
    const char* name;
    bool sideBySide;  // the two stand in columns of their own
    bool upwards;     // Tab reaches the upper one second
    bool found;
  } cases[] = {{"down the column", false, false, false},
               {"back up the column", false, true, true},
               {"from one column to the head of the next", true, true, false}};
  for (const auto& c : cases) {
    QWidget window;
    window.resize(400, 300);
    auto* page = new QWidget(&window);
    page->setGeometry(window.rect());
    // Tab walks the controls in the order they joined the page.
    QLineEdit* first = new QLineEdit(page);
    QLineEdit* second = new QLineEdit(page);
    QLineEdit* upper = c.upwards ? second : first;
    QLineEdit* lower = c.upwards ? first : second;
    upper->setObjectName("upper");
    lower->setObjectName("lower");
    upper->setGeometry(c.sideBySide ? 200 : 10, 10, 150, 30);
    lower->setGeometry(10, 100, 150, 30);
    window.show();
    const QList<Finding> found = tabOrder(&window, page);
    QStringList said;
    for (const Finding& f : found) said << f.path + ": " + f.figure;
    EXPECT_EQ(!found.isEmpty(), c.found) << c.name << ": " << said.join("; ").toStdString();
  }
}

// A control scrolled out of its view stands, for the order Tab takes, at the edge of the view it
// lies past: Tab from a long list's last row to a button below the view goes down the page, Tab
// from that button into the list goes back up it.
TEST(CensusChecks, AStopScrolledOutOfViewStandsAtTheViewsEdge) {
  const struct {
    const char* name;
    bool buttonFirst;  // Tab reaches the button before the list's rows
    bool found;
  } cases[] = {{"from the list to the button below it", false, false}, {"from the button back into the list", true, true}};
  for (const auto& c : cases) {
    QWidget window;
    window.resize(400, 300);
    auto* page = new QWidget(&window);
    page->setGeometry(window.rect());
    auto* button = c.buttonFirst ? new QLineEdit(page) : nullptr;
    auto* scroll = new QScrollArea(page);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setGeometry(10, 10, 380, 200);
    auto* list = new QWidget;
    list->resize(360, 1000);
    for (int i = 0; i < 10; ++i) (new QLineEdit(list))->setGeometry(10, i * 100, 150, 30);
    scroll->setWidget(list);
    if (!button) button = new QLineEdit(page);
    button->setObjectName("below");
    button->setGeometry(10, 240, 150, 30);
    window.show();
    const QList<Finding> found = tabOrder(&window, page);
    QStringList said;
    for (const Finding& f : found) said << f.path + ": " + f.figure;
    EXPECT_EQ(!found.isEmpty(), c.found) << c.name << ": " << said.join("; ").toStdString();
  }
}

// A round icon-only button is read on its own fill: the page showing at its corners is not the
// icon's ground, however much it stands out from the fill.
TEST(CensusChecks, ARoundIconButtonIsReadOnItsFill) {
  const struct {
    const char* name;
    QColor icon;
    bool found;
  } cases[] = {{"a light icon on a pale fill", QColor(0xf3eedf), true}, {"a dark icon on the pale fill", QColor(0x101a16), false}};
  for (const auto& c : cases) {
    QWidget window;
    window.resize(120, 120);
    window.setStyleSheet(QStringLiteral("background: #101a16;"));
    auto* button = new OrvoButton(OrvoButtonKind::icon, QString(), &window);
    button->setIconName(QStringLiteral("refresh"));
    button->setAccessibleName(QStringLiteral("Refresh"));
    OrvoButtonStyle style;
    style.backgroundColor = orvoAllStates(QColor(0xd1b783));
    style.iconColor = orvoAllStates(c.icon);
    button->setStyleOverride(style);
    button->setGeometry(40, 40, 40, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage shot = grabOf(&window);
    const QList<Finding> found = legibility(shot, shownTexts(&window, shownWidgets(&window)));
    QStringList said;
    for (const Finding& f : found) said << "'" + f.text + "' " + f.figure;
    EXPECT_EQ(!found.isEmpty(), c.found) << c.name << ": " << said.join("; ").toStdString();
  }
}

// A widget painting one text itself, in a given ink, inside a given box, where the alignment puts
// it (a text taller than its box is clipped to it).
class PaintsText : public QWidget {
 public:
  PaintsText(QString text, QColor ink, QRect box, QWidget* parent, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
      : QWidget(parent), text_(std::move(text)), ink_(ink), box_(box), align_(align) {
    setGeometry(0, 0, 300, 60);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QFont font = painter.font();
    font.setPixelSize(18);
    painter.setFont(font);
    painter.setPen(ink_);
    painter.drawText(box_, int(align_), text_);
  }

 private:
  QString text_;
  QColor ink_;
  QRect box_;
  Qt::Alignment align_;
};

// The font PaintsText draws in.
QFontMetricsF paintedMetrics() {
  QFont font = QApplication::font();
  font.setPixelSize(18);
  return QFontMetricsF(font);
}

// A small white window holding what a check's case builds, shown.
bool showFixture(QWidget& window, const std::function<void(QWidget&)>& build) {
  window.resize(300, 120);
  window.setStyleSheet(QStringLiteral("background: #ffffff; color: #000000;"));
  build(window);
  window.show();
  return QTest::qWaitForWindowExposed(&window);
}

// A view with no sideways bar holding a column whose least width is wider than the view.
void columnIn(QWidget& window, Qt::ScrollBarPolicy upAndDown) {
  auto* content = new QWidget;
  content->setMinimumWidth(360);
  auto* area = new QScrollArea(&window);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(upAndDown);
  area->setWidget(content);
  area->setGeometry(10, 10, 280, 100);
}

// Texts a widget paints itself are heard by a screen reader, legible and whole; a field's label
// does not lie over its placeholder; a column fits the view that scrolls it.
TEST(CensusChecks, PaintedTextsAreExposedLegibleAndWhole) {
  const QString words = QStringLiteral("Painted words");
  const struct {
    const char* name;
    std::function<void(QWidget&)> build;
    std::optional<Check> check;
    QString figure;
  } cases[] = {
      {"painted, not exposed", [&](QWidget& w) { new PaintsText(words, Qt::black, QRect(10, 10, 220, 40), &w); },
       Check::legible, QStringLiteral("painted text not exposed to accessibility")},
      {"painted and exposed",
       [&](QWidget& w) { orvoExposePaintedTexts(new PaintsText(words, Qt::black, QRect(10, 10, 220, 40), &w)); },
       std::nullopt, QString()},
      {"exposed, ink as the background",
       [&](QWidget& w) { orvoExposePaintedTexts(new PaintsText(words, Qt::white, QRect(10, 10, 220, 40), &w)); },
       Check::legible, QStringLiteral("contrast 1.00 < 3.0")},
      {"exposed, cut by its box",
       [&](QWidget& w) { orvoExposePaintedTexts(new PaintsText(words, Qt::black, QRect(10, 10, 50, 40), &w)); },
       Check::whole, QStringLiteral("cut: drawn")},
      // Its box ends a pixel below the baseline: the line's descent is mostly gone, and with it
      // the tails of the letters that have them, but no letter of a text without any.
      {"exposed, its descenders cut by its box",
       [&](QWidget& w) {
         const int high = int(std::ceil(paintedMetrics().ascent())) + 1;
         orvoExposePaintedTexts(new PaintsText(QStringLiteral("Jumping gypsy"), Qt::black, QRect(10, 10, 260, high), &w, Qt::AlignLeft | Qt::AlignTop));
       },
       Check::whole, QStringLiteral("of its ink's height lost")},
      {"exposed, a text without descenders whose box ends below its baseline",
       [&](QWidget& w) {
         const int high = int(std::ceil(paintedMetrics().ascent())) + 1;
         orvoExposePaintedTexts(new PaintsText(words, Qt::black, QRect(10, 10, 260, high), &w, Qt::AlignLeft | Qt::AlignTop));
       },
       std::nullopt, QString()},
      // Its box starts a pixel above its tallest letter: the room above the letters is gone.
      {"exposed, a text whose box starts just above its letters",
       [&](QWidget& w) {
         const QFontMetricsF metrics = paintedMetrics();
         const int high = int(std::ceil(metrics.descent() - metrics.boundingRect(words).top())) + 1;
         orvoExposePaintedTexts(new PaintsText(words, Qt::black, QRect(10, 10, 260, high), &w, Qt::AlignLeft | Qt::AlignBottom));
       },
       std::nullopt, QString()},
      {"a label drawn over a field's placeholder",
       [&](QWidget& w) {
         auto* frame = new PaintsText(QStringLiteral("Your name"), Qt::black, QRect(12, 10, 200, 40), &w);
         orvoExposePaintedTexts(frame);
         auto* edit = new QLineEdit(frame);
         edit->setFrame(false);
         edit->setPlaceholderText(QStringLiteral("First and last name"));
         edit->setGeometry(10, 10, 280, 40);
       },
       Check::whole, QStringLiteral("is drawn over it")},
      {"an icon squeezed by its layout",
       [&](QWidget& w) { (new OrvoIcon(QStringLiteral("checklist"), 28, &w))->setGeometry(10, 10, 138, 11); },
       Check::whole, QStringLiteral("squeezed: 138x11 for an icon of 28x28")},
      {"an icon squeezed to nothing by its layout",
       [&](QWidget& w) { (new OrvoIcon(QStringLiteral("arrow_forward"), 18, &w))->setGeometry(10, 10, 0, 50); },
       Check::whole, QStringLiteral("squeezed: 0x50 for an icon of 18x18")},
      {"an icon its page sized smaller on purpose",
       [&](QWidget& w) {
         auto* icon = new OrvoIcon(QStringLiteral("radio"), 104, &w);
         icon->setFixedSize(80, 80);
         icon->move(10, 10);
       },
       std::nullopt, QString()},
      {"a placeholder wider than its field",
       [&](QWidget& w) {
         auto* edit = new QLineEdit(&w);
         edit->setPlaceholderText(QStringLiteral("A placeholder far too long for the narrow field it sits in"));
         edit->setGeometry(10, 10, 120, 30);
       },
       std::nullopt, QString()},
      // A column held wider than its view by what it holds, in a view that never scrolls sideways.
      {"a column wider than the view that scrolls it up and down",
       [&](QWidget& w) { columnIn(w, Qt::ScrollBarAsNeeded); }, Check::whole, QStringLiteral("does not scroll sideways")},
      {"a strip of chips wider than its view, dragged sideways", [&](QWidget& w) { columnIn(w, Qt::ScrollBarAlwaysOff); },
       std::nullopt, QString()},
  };
  for (const auto& c : cases) {
    QWidget window;
    ASSERT_TRUE(showFixture(window, c.build));
    const QImage shot = grabOf(&window);
    const QList<QWidget*> shown = shownWidgets(&window);
    const QList<ShownText> texts = shownTexts(&window, shown);
    const QList<PaintedRun> runs = paintedRuns(&window, shown);
    QList<Finding> found = legibility(shot, texts) + wholeness(&window, shown, texts) + exposure(&window, runs) +
                           paintedWholeness(&window, runs, texts);
    QStringList said;
    for (const Finding& f : found) said << checkName(f.check) + ": '" + f.text + "' " + f.figure;
    if (!c.check) {
      EXPECT_TRUE(found.isEmpty()) << c.name << ": " << said.join("; ").toStdString();
      continue;
    }
    const bool named = std::any_of(found.cbegin(), found.cend(), [&](const Finding& f) {
      return f.check == *c.check && f.figure.contains(c.figure);
    });
    EXPECT_TRUE(named) << c.name << ": " << said.join("; ").toStdString();
  }
}

// A widget that paints a name and then an icon over its first letters, or the tile an icon stands
// on over them, as a cover whose tile has too little room above a wrapped name.
class PaintsIconOverText : public QWidget {
 public:
  PaintsIconOverText(bool tile, QWidget* parent) : QWidget(parent), tile_(tile) { setGeometry(10, 10, 280, 100); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QFont font = painter.font();
    font.setPixelSize(18);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 60, 260, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Covered name"));
    // The glyph alone keeps clear of the name; its tile does not.
    const QRectF box = tile_ ? QRectF(0, 0, 72, 72) : QRectF(0, 50, 40, 40);
    if (tile_) {
      QPainterPath path;
      path.addRoundedRect(box, 16, 16);
      painter.fillPath(path, QColor(0xe8dcc0));
    }
    orvoDrawIcon(painter, box, QStringLiteral("church"), 36);
  }

 private:
  bool tile_;
};

// An icon, or the tile it stands on, lying over a text is found, naming both; an icon beside its
// label in one button, a count set on an icon's corner, a text hidden under a floating control's
// fill (a map's zoom button), an icon on a hidden layer of a stack and the part of an icon its
// holder clips away are not.
TEST(CensusChecks, AnIconLyingOverATextIsFound) {
  orvoLoadFonts();  // the icon glyphs come from the bundled icon font
  const auto text = [](QWidget* parent, const QRect& box) {
    auto* t = new OrvoText(QStringLiteral("Category name"), parent);
    t->setObjectName(QStringLiteral("name"));
    t->setGeometry(box);
    return t;
  };
  const auto icon = [](QWidget* parent, const QPoint& at) {
    auto* i = new OrvoIcon(QStringLiteral("menu_book"), 24, parent);
    i->setGeometry(QRect(at, QSize(24, 24)));
    return i;
  };
  const struct {
    const char* name;
    std::function<void(QWidget&)> build;
    QString icon;  // the icon named as lying over a text, or empty for none
  } cases[] = {
      {"an icon over a text", [&](QWidget& w) {
         text(&w, QRect(10, 10, 200, 30));
         icon(&w, QPoint(40, 13));
       },
       QStringLiteral("menu_book")},
      {"an icon beside a text", [&](QWidget& w) {
         text(&w, QRect(10, 10, 200, 30));
         icon(&w, QPoint(230, 13));
       },
       QString()},
      {"a widget painting an icon over its own text", [](QWidget& w) { new PaintsIconOverText(false, &w); },
       QStringLiteral("church")},
      {"a widget painting an icon's tile over its own text", [](QWidget& w) { new PaintsIconOverText(true, &w); },
       QStringLiteral("church")},
      {"a button's icon beside its label",
       [](QWidget& w) {
         auto* button = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Open the book"), &w);
         button->setIconName(QStringLiteral("menu_book"));
         button->setGeometry(10, 10, 220, 40);
       },
       QString()},
      {"a count on an icon button's corner",
       [](QWidget& w) {
         OrvoButton* mail = orvoIconButton(QStringLiteral("mail"), QStringLiteral("Mail"));
         mail->setParent(&w);
         mail->setGeometry(20, 30, 40, 40);
         // Over the corner of the envelope itself, not only of the button.
         auto* badge = new OrvoBadge(&w);
         badge->setCount(7);
         badge->move(42, 36);
       },
       QString()},
      {"a floating control's own fill over a text",
       [&](QWidget& w) {
         text(&w, QRect(10, 10, 200, 30));
         OrvoButton* zoom = orvoIconButton(QStringLiteral("add"), QStringLiteral("Zoom in"));
         OrvoButtonStyle round;
         round.backgroundColor = orvoAllStates(QColor(255, 255, 255, 230));
         zoom->setStyleOverride(round);
         zoom->setParent(&w);
         zoom->setGeometry(40, 5, 40, 40);
       },
       QString()},
      {"an icon on the hidden layer of a stack",
       [&](QWidget& w) {
         auto* stack = new QStackedWidget(&w);
         stack->setGeometry(0, 0, 300, 60);
         auto* shownLayer = new QWidget;
         text(shownLayer, QRect(10, 10, 200, 30));
         auto* hiddenLayer = new QWidget;
         icon(hiddenLayer, QPoint(40, 13));
         stack->addWidget(shownLayer);
         stack->addWidget(hiddenLayer);
         stack->setCurrentWidget(shownLayer);
       },
       QString()},
      {"an icon its holder clips before the text",
       [&](QWidget& w) {
         text(&w, QRect(100, 10, 180, 30));
         auto* holder = new QWidget(&w);
         holder->setGeometry(10, 0, 90, 60);
         icon(holder, QPoint(80, 13));
       },
       QString()},
  };
  for (const auto& c : cases) {
    QWidget window;
    ASSERT_TRUE(showFixture(window, c.build));
    const QList<QWidget*> shown = shownWidgets(&window);
    QList<PaintedRun> icons, surfaces;
    const QList<PaintedRun> runs = paintedRuns(&window, shown, &icons, &surfaces);
    const QList<Finding> found = iconsOverTexts(icons, runs, surfaces);
    QStringList said;
    for (const Finding& f : found) said << f.path + " '" + f.text + "' " + f.figure;
    const QStringList kit = orvo::test::iconsOverTexts(&window);
    if (c.icon.isEmpty()) {
      EXPECT_TRUE(found.isEmpty()) << c.name << ": " << said.join("; ").toStdString();
      EXPECT_TRUE(kit.isEmpty()) << c.name << ": " << kit.join("; ").toStdString();
      continue;
    }
    ASSERT_EQ(found.size(), 1) << c.name << ": " << said.join("; ").toStdString();
    EXPECT_TRUE(found[0].figure.startsWith("icon '" + c.icon + "'")) << c.name << ": " << said.join("; ").toStdString();
    ASSERT_EQ(kit.size(), 1) << c.name;
    EXPECT_TRUE(kit[0].startsWith("icon '" + c.icon + "'")) << c.name << ": " << kit[0].toStdString();
  }
}

// A header that paints its title and an icon to the title's right; the title grows as the list
// under it scrolls, until it runs under the icon.
class ScrollFollowingHeader : public QWidget {
 public:
  explicit ScrollFollowingHeader(QWidget* parent) : QWidget(parent) { setGeometry(0, 0, 300, 40); }
  void follow(QScrollBar* bar) {
    connect(bar, &QScrollBar::valueChanged, this, [this](int value) {
      title_ = value > 0 ? QStringLiteral("Photographs of the walk") : QStringLiteral("Top");
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QFont font = painter.font();
    font.setPixelSize(18);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(10, 5, 280, 30), Qt::AlignLeft | Qt::AlignVCenter, title_);
    orvoDrawIcon(painter, QRectF(120, 5, 30, 30), QStringLiteral("church"), 24);
  }

 private:
  QString title_ = QStringLiteral("Top");
};

// A long list is read at its middle and at its end as well: an icon over a text there is found
// where it shows, and a widget that paints anew as the list moves is read anew, not as it was.
TEST(CensusChecks, AScrolledListIsReadAtItsMiddleAndItsEnd) {
  orvoLoadFonts();
  const auto text = [](QWidget* parent, int y) {
    auto* t = new OrvoText(QStringLiteral("Category name"), parent);
    t->setObjectName(QStringLiteral("name"));
    t->setGeometry(10, y, 200, 30);
  };
  const auto icon = [](QWidget* parent, QPoint at) {
    auto* i = new OrvoIcon(QStringLiteral("menu_book"), 24, parent);
    i->setGeometry(QRect(at, QSize(24, 24)));
  };
  const struct {
    const char* name;
    std::function<void(QWidget& list, ScrollFollowingHeader& header, QScrollBar* bar)> build;
    QStringList at;  // where an icon over a text shows
  } cases[] = {
      {"an icon over a text in the middle", [&](QWidget& list, ScrollFollowingHeader&, QScrollBar*) {
         text(&list, 480);
         icon(&list, QPoint(40, 483));
       },
       {QStringLiteral("the middle")}},
      {"an icon over a text at the end", [&](QWidget& list, ScrollFollowingHeader&, QScrollBar*) {
         text(&list, 940);
         icon(&list, QPoint(40, 943));
       },
       {QStringLiteral("the end")}},
      {"icons beside their texts all the way down", [&](QWidget& list, ScrollFollowingHeader&, QScrollBar*) {
         text(&list, 480);
         icon(&list, QPoint(230, 483));
         text(&list, 940);
         icon(&list, QPoint(230, 943));
       },
       {}},
      {"a header whose title runs under its icon once the list moves",
       [](QWidget&, ScrollFollowingHeader& header, QScrollBar* bar) { header.follow(bar); },
       {QStringLiteral("the middle"), QStringLiteral("the end")}},
  };
  for (const auto& c : cases) {
    QWidget window;
    window.resize(300, 240);
    window.setStyleSheet(QStringLiteral("background: #ffffff; color: #000000;"));
    auto* header = new ScrollFollowingHeader(&window);
    auto* scroll = new QScrollArea(&window);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setGeometry(0, 40, 300, 200);
    auto* list = new QWidget;
    list->setFixedSize(280, 1000);
    c.build(*list, *header, scroll->verticalScrollBar());
    scroll->setWidget(list);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The census's first reading, at the top, keeps what each widget painted.
    KeptMarks kept;
    kept.forget();
    QList<PaintedRun> icons, surfaces;
    const QList<PaintedRun> runs = paintedRuns(&window, shownWidgets(&window), &icons, &surfaces, kept.reader());
    kept.readingDone();
    ASSERT_TRUE(iconsOverTexts(icons, runs, surfaces).isEmpty()) << c.name << ": at the top";
    QStringList said, where;
    scrollThrough(&window, [&](const QString& at) {
      const QList<QWidget*> now = shownWidgets(&window);
      for (const Finding& f : scrolledFindings(&window, kept, now, shownTexts(&window, now))) {
        said << at + ": " + f.figure;
        if (f.figure.startsWith(QLatin1String("icon '"))) where << at;
      }
      kept.readingDone();
    });
    EXPECT_EQ(where, c.at) << c.name << ": " << said.join("; ").toStdString();
    EXPECT_EQ(said.size(), where.size()) << c.name << ": " << said.join("; ").toStdString();
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0) << c.name << ": the list goes back where it was";
  }
}

// A faint painted text is a finding once it shows; clipped mostly away by its painter, or drawn in
// a font too small to have strokes (a letter tile a few pixels wide), it waits, like a text
// scrolled mostly out of view.
TEST(CensusChecks, AFaintPaintedTextCountsOnceItShowsAtAReadableSize) {
  class ClippedText : public QWidget {
   public:
    ClippedText(int pixels, double shown, QWidget* parent) : QWidget(parent), pixels_(pixels), shown_(shown) {
      setGeometry(0, 0, 300, 100);
    }

   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter painter(this);
      QFont font = painter.font();
      font.setPixelSize(pixels_);
      painter.setFont(font);
      painter.setPen(QColor(0xd8d8d8));
      const QFontMetricsF metrics(font);
      const QRectF run(10.3, 40.6, metrics.horizontalAdvance(QStringLiteral("Faint words")), metrics.height());
      // The clip's top edge leaves the bottom `shown` part of the run.
      painter.setClipRect(QRectF(0, run.bottom() - shown_ * run.height(), width(), height()));
      painter.drawText(run, Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Faint words"));
    }

   private:
    int pixels_;
    double shown_;
  };
  const struct {
    int pixels;
    double shown;
    bool found;
  } cases[] = {{20, 1.0, true}, {20, 0.7, true}, {20, 0.3, false}, {2, 1.0, false}};
  for (const auto& c : cases) {
    QWidget window;
    window.resize(300, 120);
    window.setStyleSheet(QStringLiteral("background: #ffffff;"));
    orvoExposePaintedTexts(new ClippedText(c.pixels, c.shown, &window));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage shot = grabOf(&window);
    bool found = false;
    for (const Finding& f : legibility(shot, shownTexts(&window, shownWidgets(&window)))) found = found || f.text == "Faint words";
    EXPECT_EQ(found, c.found) << c.pixels << " px, " << c.shown << " of it shown";
  }
}

TEST(Census, PagesAreLegibleWholeLeavableQuietAndBranded) {
  Census census;
  census.start();
  ASSERT_FALSE(HasFatalFailure());
  QList<Page> pages = explicitPages() + templePages(*census.home);
  pages = withCompanions(pages);
  const auto [mine, of] = share();
  // ORVO_CENSUS_PAGES narrows the run to the pages it matches, for looking at one page.
  const QRegularExpression only(qEnvironmentVariable("ORVO_CENSUS_PAGES"));
  std::cout << "census: " << pages.size() << " pages, share " << mine << "/" << of << std::endl;
  QElapsedTimer timer;
  timer.start();
  QSet<QString> ran;
  for (int i = 0; i < pages.size(); ++i) {
    if (i % of != mine) continue;
    const Page& page = pages[i];
    if (!only.pattern().isEmpty() && !only.match(page.name).hasMatch()) continue;
    ran.insert(page.name);
    std::cout << "census: " << page.name.toStdString() << std::endl;  // a crash's log names its page
    const bool opened = census.run(page);
    const bool temple = page.name.startsWith(QLatin1String("temple/"));
    int n = 0;
    for (const QString& key : census.order) {
      const Seen& s = census.seen[key];
      const Finding& f = s.finding;
      // A Rodoze Dizor entry may open nothing at all: its tap only counts.
      if (temple && !opened && f.figure == QLatin1String("its opener refused it")) continue;
      bool passed = false;
      for (const Waiver& w : kWaivers) passed = passed || matches(w.page, w.check, w.match, page.name, f);
      for (const OpenFault& o : openFaults()) passed = passed || matches(o.page, o.check, o.match, page.name, f);
      if (passed) continue;
      const QString file = save(page.name, ++n, s);
      ADD_FAILURE() << (page.name + ' ' + s.where + ": " + checkName(f.check) + ": " + (f.path.isEmpty() ? "" : f.path + " (" + f.kind + ") ") +
                        (f.text.isEmpty() ? "" : "'" + f.text + "' ") + f.figure +
                        (s.times > 1 ? QStringLiteral(" (seen %1 times)").arg(s.times) : QString()) +
                        (file.isEmpty() ? "" : " [" + file + "]"))
                           .toStdString();
    }
    // A listed fault that no longer shows is mended: its row goes.
    const auto reproduces = [&](const QString& p, Check c, const QString& m) {
      for (const QString& key : census.order) {
        if (matches(p, c, m, page.name, census.seen[key].finding)) return true;
      }
      return false;
    };
    for (const OpenFault& o : openFaults()) {
      if (o.page == page.name && !o.sometimes && !reproduces(o.page, o.check, o.match)) {
        ADD_FAILURE() << (o.page + ": " + checkName(o.check) + ": the listed fault '" + o.fault +
                          "' no longer shows; remove its kOpenFaults row")
                             .toStdString();
      }
    }
    for (const Waiver& w : kWaivers) {
      if (w.page == page.name && !w.passing && !reproduces(w.page, w.check, w.match)) {
        ADD_FAILURE() << (w.page + ": " + checkName(w.check) + ": the waiver for '" + w.match + "' matches nothing; remove it").toStdString();
      }
    }
  }
  std::cout << "census: " << ran.size() << " pages in " << timer.elapsed() << " ms" << std::endl;
}
