// The remote browser page at the window, against the loopback browser host: what each input
// sends (and when it sends nothing), opening and navigating, the address bar under the user's
// edits, bookmarks, OAuth mode and account changes; then Vovevi with the real corpus program and
// the loopback research backend.
#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QPromise>
#include <QtCore/QTemporaryDir>
#include <QtGui/QAccessibleActionInterface>
#include <QtGui/QWheelEvent>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>
#include <mutex>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_preferences.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_popup_menu.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/trinity/orvo_browser_host_profile.h"
#include "app/trinity/orvo_mac_browser_transport.h"
#include "app/trinity/pages/orvo_remote_browser_frame_area.h"
#include "app/trinity/pages/orvo_remote_browser_page.h"
#include "app/trinity/pages/orvo_trinity_pages_registration.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/trinity/radevu_controller.h"
#include "app/trinity/trinity_browser_controller.h"
#include "tests/support/orvo_browser_host_server.h"
#include "tests/support/orvo_chat_backend_server.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_row_subtitle.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"
#include "tests/trinity/corpus_test_kit.h"

namespace orvo::test {
namespace {

const QString kPassword = QStringLiteral("correct horse battery");
const QString kAccountChanged = QStringLiteral("Account changed. Close the browser and sign in again.");
const QString kStart = QStringLiteral("https://shop.example.com/");

// Debug lines of Vovevi, gathered while a test runs.
QStringList& radevuLines() {
  static QStringList lines;
  return lines;
}
QtMessageHandler& previousHandler() {
  static QtMessageHandler handler = nullptr;
  return handler;
}
void gatherRadevu(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QLatin1String("ORVO_RADEVU "))) radevuLines() << message;
  if (previousHandler()) previousHandler()(type, context, message);
}

// A control message as "type" and its other members, without the session's numbers.
QString described(const OrvoJson& control) {
  OrvoJson rest = control;
  rest.erase("seq");
  rest.erase("type");
  const QString type = QString::fromStdString(control.value("type", std::string()));
  return rest.empty() ? type : type + QLatin1Char(' ') + QString::fromStdString(rest.dump());
}

struct PageSetup {
  std::optional<QUrl> initial = QUrl(kStart);
  std::optional<OrvoBrowserOAuthRedirect> oauth;
  bool paired = true;
  bool holdFrames = false;  // frames decode but never reach the screen
  bool radevu = false;      // with the corpus program and the research backend
  orvo::test::PhoneRig* phone = nullptr;  // shown there instead of in a window of the test's own
};

class RemoteBrowserPageTest : public ::testing::Test {
 public:
  void SetUp() override {
    radevuLines().clear();
    previousHandler() = qInstallMessageHandler(gatherRadevu);
    preferences.load();
    backend.serveOn(server);
    alice = backend.addAccount(email("alice"), kPassword).uid;
    bob = backend.addAccount(email("bob"), kPassword).uid;
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(server);
    d.config.transferTimeout = std::chrono::milliseconds(30000);
    d.clock = &authClock;
    auth = OrvoAuthController::signedOut(std::move(d));
    signIn("alice");
  }
  void TearDown() override {
    window.reset();
    qInstallMessageHandler(previousHandler());
  }

  static QString email(const char* name) { return QLatin1String(name) + u'@' + QLatin1String(FakeFirebaseBackend::kDomain); }
  void signIn(const char* name) { ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QString::fromLatin1(name), kPassword))); }

  // A Phone Setup naming a private address, whose authority is the loopback host's.
  QString phoneSetup() {
    const QSslCertificate authority = host.http().authorityCertificate();
    const OrvoJson setup{{"schema", "orvo.radevu.host.v1"},
                         {"serverId", "0123456789abcdef0123456789abcdef"},
                         {"origin", "https://192.168.1.20:8789"},
                         {"certificateAuthority", authority.toPem().toStdString()},
                         {"fingerprint", QCryptographicHash::hash(authority.toDer(), QCryptographicHash::Sha256).toHex().toStdString()}};
    return QString::fromStdString(setup.dump());
  }
  void pair() {
    orvo::test::waitFor(OrvoBrowserHostPreferences(preferences).save(alice, OrvoBrowserHostProfile::parse(phoneSetup())));
  }

  OrvoRemoteBrowserPageOptions pageOptions(const PageSetup& setup) {
    OrvoRemoteBrowserPageOptions options;
    options.preferences = &preferences;
    options.platform = &platform;
    options.clock = &clock;
    options.searchHost = QStringLiteral("search.example.com");
    // The stored profile names a private address: the session goes to the loopback host, with
    // the pasted authority as its only trust.
    options.target = [this](const OrvoBrowserHostProfile& profile) {
      const QSslConfiguration context = profile.securityContext();
      const QUrl origin = host.origin();
      OrvoClock* sessionClock = &clock;
      return OrvoRemoteBrowserTarget{origin, [origin, context, sessionClock]() -> std::shared_ptr<TrinityBrowserTransport> {
                                       return std::make_shared<OrvoMacBrowserTransport>(origin, context, *sessionClock);
                                     }};
    };
    if (setup.holdFrames) {
      options.frameDecoder = [this](const QByteArray&) {
        held.push_back(std::make_shared<QPromise<QImage>>());
        held.back()->start();
        return held.back()->future();
      };
    }
    if (setup.radevu) {
      options.radevu.baseUrl = research.baseUrl();
      options.radevu.network.ssl = research.clientSslConfiguration();
      options.localContext.environment = home.environment();
      options.environment = home.environment();
    }
    return options;
  }

  void open(const PageSetup& setup = {}) {
    if (setup.paired) pair();
    if (setup.radevu) prepareRadevu();
    OrvoRemoteBrowserPageInputs inputs;
    inputs.auth = auth.get();
    inputs.ownerUid = alice;
    inputs.initialAddress = setup.initial;
    inputs.oauthRedirect = setup.oauth;
    inputs.onOAuthCallback = [this](OrvoBrowserOAuthCallback callback) { callbacks << callback.code().value_or("error"); };
    OrvoRemoteBrowserPageOptions options = pageOptions(setup);
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* messenger = new OrvoMessenger;
    auto* navigator = new OrvoNavigator;
    messenger->setChild(navigator);
    layout->addWidget(messenger);
    page = new OrvoRemoteBrowserPage(std::move(inputs), std::move(options));
    if (setup.phone) {
      // The helpers act in `window`: the phone's, which the test gives back before the phone goes.
      window.reset(&setup.phone->window);
      ASSERT_TRUE(setup.phone->show(page));
      return;
    }
    navigator->push(new OrvoRoute(page, QStringLiteral("remote-browser")));
    window->resize(520, 1000);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  // Open with the start address and a frame of the frame area's size on screen: each frame that
  // changes the header's lines resizes the area, and the host answers the resize with a frame.
  void openShowing(const PageSetup& setup = {}) {
    open(setup);
    ASSERT_TRUE(waitUntil([&] { return page->isReady() && host.stream(); }));
    settle();
  }
  void settle() {
    for (int round = 0; round < 8; ++round) {
      const QSize wanted = OrvoRemoteBrowserPage::clampedViewport(area()->width(), area()->height());
      OrvoJson extras{{"url", kStart.toStdString()}};
      if (page->session()->resizePending()) {
        ASSERT_TRUE(waitUntil([&] { return host.controlTypes().contains("resize"); }));
        extras["controlSeq"] = lastSeqOf("resize");
      }
      const qint64 seq = host.sendImageFrame(wanted, std::move(extras), 0xff3366cc + round);
      ASSERT_TRUE(waitUntil([&] {
        return page->session()->frameSeq() == seq && page->presentedFrame() == page->session()->shownFrameIdentity();
      }));
      // The layout that follows the frame, and any resize it asks for.
      waitUntilSettled([&] { return true; });
      QCoreApplication::processEvents();
      if (!page->session()->resizePending() && page->isInputOpen() &&
          OrvoRemoteBrowserPage::clampedViewport(area()->width(), area()->height()) == wanted) {
        return;
      }
    }
    FAIL() << "the frame area never settled";
  }
  qint64 lastSeqOf(const char* type) const {
    for (qsizetype i = host.controls().size() - 1; i >= 0; --i) {
      if (host.controls().at(i).value("type", std::string()) == type) return host.controls().at(i)["seq"].get<qint64>();
    }
    return 0;
  }
  // A frame of that size (and what else the header says), waited for until the user saw it.
  void frame(QSize size, OrvoJson extras = {{"url", kStart.toStdString()}}, quint32 rgb = 0xff3366cc) {
    const qint64 seq = host.sendImageFrame(size, std::move(extras), rgb);
    ASSERT_TRUE(waitUntil([&] { return page->session() && page->session()->frameSeq() == seq && page->isFrameInputReady(); }));
  }

  OrvoRemoteBrowserFrameArea* area() const { return page->frameArea(); }
  QPoint inWindow(QPointF at) const { return area()->mapTo(window.get(), at.toPoint()); }
  // Control messages after the first `from`, described (barriers left out).
  QStringList controlsFrom(int from) const {
    QStringList out;
    for (int i = from; i < host.controls().size(); ++i) out << described(host.controls().at(i));
    out.removeAll(kBarrier);
    return out;
  }
  // Every control message the page sent before now has reached the host: one stream keeps order.
  void barrier() {
    const qsizetype from = host.controls().size();
    page->session()->control(QStringLiteral("text"), {{"text", "barrier"}});
    ASSERT_TRUE(waitUntil([&] {
      for (qsizetype i = from; i < host.controls().size(); ++i) {
        if (described(host.controls().at(i)) == kBarrier) return true;
      }
      return false;
    }));
  }
  inline static const QString kBarrier = QStringLiteral(R"(text {"text":"barrier"})");
  template <typename T = QWidget>
  T* named(const QString& key) const {
    return window->findChild<T*>(key);
  }
  void click(QWidget* target) {
    ASSERT_TRUE(target);
    // The name is read first: a widget that goes while the test waits cannot be asked afterwards.
    const QString name = target->objectName();
    ASSERT_TRUE(waitClickable(target)) << name.toStdString();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window.get(), target->rect().center()));
    QCoreApplication::processEvents();
  }
  void tapAt(QPointF at) {
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, inWindow(at));
    QCoreApplication::processEvents();
  }
  void wheel(QPointF at, QPoint pixels) {
    const QPointF global = area()->mapToGlobal(at);
    QWheelEvent event(window->windowHandle()->mapFromGlobal(global.toPoint()), global, pixels, pixels * 3,
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(window->windowHandle(), &event);
  }
  QString addressText() const { return named<OrvoTextField>("orvo-remote-address")->text(); }
  void typeAddress(const QString& text) {
    QLineEdit* line = named<OrvoTextField>("orvo-remote-address")->lineEdit();
    line->setFocus();
    line->selectAll();
    QTest::keyClicks(line, text);
  }
  std::optional<std::array<int, 2>> pagePoint(QPointF at) const {
    return TrinityBrowserController::mapPoint(page->session()->width(), page->session()->height(), at.x(), at.y(),
                                              area()->width(), area()->height());
  }
  int sessionsOpened() {
    int count = 0;
    for (const RecordedRequest& request : host.http().requests()) {
      if (request.method == "POST" && request.path.endsWith(QLatin1String("/sessions"))) ++count;
    }
    return count;
  }

  // ---- Vovevi ----
  void prepareRadevu() {
    program = std::make_unique<CorpusProgram>(home.home());
    research.route(QStringLiteral("/api/v1/trinity/radevu"), [this](const ChatRequest& request) {
      if (researchFails) return ChatBackendServer::reply({{"error", "no"}}, 500);
      TestResponse answer = ChatBackendServer::reply({{"protocol", "trinity.radevu.v1"},
                                                      {"requestId", request.body.value("requestId", "")},
                                                      {"sites", sites},
                                                      {"corpusWords", 42}});
      if (researchGate) answer.heldBy = researchGate;
      return answer;
    });
  }
  static OrvoJson site(int i) {
    return {{"url", "https://site" + std::to_string(i) + ".example.com/"},
            {"title", "Site " + std::to_string(i)},
            {"why", "Useful"}};
  }
  static QString suggestionName(int i) {
    return QStringLiteral("radevu-site-") + RadevuSite::fromJson(site(i), QStringLiteral("bad")).urlHash();
  }
  OrvoListRow* suggestion(int i) const { return named<OrvoListRow>(suggestionName(i)); }
  // A suggestion is looked up again at every turn: the panel renders its list anew and replaces
  // the rows.
  void clickSuggestion(int i) {
    QWidget* row = orvo::test::waitClickableNamed(window.get(), suggestionName(i));
    ASSERT_TRUE(row) << suggestionName(i).toStdString();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, row->mapTo(window.get(), row->rect().center()));
    QCoreApplication::processEvents();
  }
  // Suggestions on screen, then a tap on the first: the website opens and waits for its frame.
  void surfFirst() {
    click(named("orvo-remote-surfer"));
    ASSERT_TRUE(waitUntil([&] { return suggestion(1) && !page->isFinding(); }));
    clickSuggestion(1);
    ASSERT_TRUE(waitUntil([&] { return radevuLines().contains("ORVO_RADEVU browser_open_ready"); }));
    ASSERT_TRUE(page->pendingRadevuSite().has_value());
    ASSERT_TRUE(waitUntil([&] { return host.controlTypes().contains("navigate"); })) << "the ready session only navigates";
  }
  // The number of the last navigation, which a frame answers.
  qint64 navigationSeq() const { return lastSeqOf("navigate"); }

  QTemporaryDir dir;
  OrvoPreferences preferences{dir.filePath("preferences.json")};
  OrvoPlatformSettings platform;
  OrvoFakeClock clock;
  OrvoFakeClock authClock;
  TestServer server;
  FakeFirebaseBackend backend{authClock};
  std::unique_ptr<OrvoAuthController> auth;
  QString alice, bob;
  BrowserHostServer host;
  std::vector<std::shared_ptr<QPromise<QImage>>> held;
  QStringList callbacks;
  std::unique_ptr<QWidget> window;
  QPointer<OrvoRemoteBrowserPage> page;

  TempHome home;
  ChatBackendServer research;
  std::unique_ptr<CorpusProgram> program;
  OrvoJson sites = OrvoJson::array({site(1), site(2)});
  bool researchFails = false;
  std::shared_ptr<TestGate> researchGate;
};

// ---- Input ----

struct InputCase {
  const char* name;
  std::function<void(RemoteBrowserPageTest&)> prepare;  // before the page opens
  std::function<void(RemoteBrowserPageTest&)> act;
  QStringList expected;                                 // control messages, with the page point as "P"
  bool focused = false;                                 // the frame area has the focus afterwards
};

void PrintTo(const InputCase& row, std::ostream* out) { *out << row.name; }

class RemoteBrowserInputTest : public RemoteBrowserPageTest, public ::testing::WithParamInterface<InputCase> {
 public:
  // The area's middle, and what it maps to on the page.
  QPointF middle() const { return QPointF(area()->rect().center()); }
  void focusArea() {
    tapAt(middle());
    ASSERT_TRUE(area()->hasFocus());
  }
  // A frame 2.4 times the area's width: every pixel on screen is 2.4 page pixels.
  void wideFrame() { frame(QSize(area()->width() * 12 / 5, area()->height())); }
};

TEST_P(RemoteBrowserInputTest, SendsOnlyWhatTheInputMeans) {
  const InputCase& row = GetParam();
  if (row.prepare) row.prepare(*this);
  openShowing();
  const int before = host.controls().size();
  const auto point = pagePoint(middle());
  ASSERT_TRUE(point);
  row.act(*this);
  QCoreApplication::processEvents();
  clock.advance(20000);  // any gathered scroll is due
  QStringList expected = row.expected;
  if (!expected.isEmpty()) {
    const QSize wanted = OrvoRemoteBrowserPage::clampedViewport(area()->width(), area()->height());
    expected.replaceInStrings("{P}", QStringLiteral(R"({"x":%1,"y":%2})").arg((*point)[0]).arg((*point)[1]));
    expected.replaceInStrings("{R}", QStringLiteral(R"({"width":%1,"height":%2})").arg(wanted.width()).arg(wanted.height()));
    ASSERT_TRUE(waitUntil([&] { return host.controls().size() >= before + expected.size(); }))
        << controlsFrom(before).join(" | ").toStdString();
  }
  // Nothing else follows.
  barrier();
  EXPECT_EQ(controlsFrom(before), expected);
  EXPECT_EQ(area()->hasFocus(), row.focused);
}

const InputCase kInputCases[] = {
    {"Tap", {}, [](RemoteBrowserPageTest& t) { static_cast<RemoteBrowserInputTest&>(t).tapAt(static_cast<RemoteBrowserInputTest&>(t).middle()); },
     {"tap {P}"}, true},
    {"LongPress", {},
     [](RemoteBrowserPageTest& t) {
       auto& self = static_cast<RemoteBrowserInputTest&>(t);
       const QPoint at = self.inWindow(self.middle());
       QTest::mousePress(t.window->windowHandle(), Qt::LeftButton, {}, at);
       t.clock.advance(OrvoRemoteBrowserPage::kLongPressMicros);
       QTest::mouseRelease(t.window->windowHandle(), Qt::LeftButton, {}, at);
     },
     {"press_start {P}", "press_end"}, true},
    {"ReversingDragKeepsItsFraction", {},
     [](RemoteBrowserPageTest& t) {
       auto& self = static_cast<RemoteBrowserInputTest&>(t);
       self.wideFrame();
       const QPoint at = self.inWindow(self.middle());
       QWindow* w = t.window->windowHandle();
       QTest::mousePress(w, Qt::LeftButton, {}, at);
       // 11 pixels down: −26.4 page pixels, sent at once as −26 with −0.4 kept.
       QTest::mouseMove(w, at + QPoint(0, 11));
       // One more down (gathered), then two up: the gathered −2.4 goes, +4.8 and the kept −0.4 make 4.
       QTest::mouseMove(w, at + QPoint(0, 12));
       QTest::mouseMove(w, at + QPoint(0, 10));
       t.clock.advance(OrvoRemoteBrowserPage::kScrollFlushMicros);
       QTest::mouseRelease(w, Qt::LeftButton, {}, at + QPoint(0, 10));
     },
     {R"(scroll {"dx":0,"dy":-26})", R"(scroll {"dx":0,"dy":4})"}},
    {"WheelStepsUnderHalfAPixelAreGathered", {},
     [](RemoteBrowserPageTest& t) {
       auto& self = static_cast<RemoteBrowserInputTest&>(t);
       // A frame a third of the area's size: a wheel pixel is 0.4 page pixels.
       self.frame(QSize(self.area()->width() * 2 / 5, self.area()->height() * 2 / 5));
       self.wheel(self.middle(), QPoint(0, -1));
       t.clock.advance(OrvoRemoteBrowserPage::kScrollFlushMicros);
       ASSERT_TRUE(t.host.controlTypes().filter("scroll").isEmpty()) << "0.4 of a pixel is not sent";
       self.wheel(self.middle(), QPoint(0, -1));
     },
     {R"(scroll {"dx":0,"dy":1})"}},
    {"LetterboxTapSendsNothingAndTakesNoFocus", {},
     [](RemoteBrowserPageTest& t) {
       auto& self = static_cast<RemoteBrowserInputTest&>(t);
       self.frame(QSize(self.area()->width() / 4, self.area()->height()));
       self.tapAt(QPointF(3, self.middle().y()));
     },
     {}},
    {"ControlASwallowedWithoutTheExtendedKeyboard", {},
     [](RemoteBrowserPageTest& t) {
       auto& self = static_cast<RemoteBrowserInputTest&>(t);
       self.focusArea();
       QTest::keyClick(self.area(), Qt::Key_A, Qt::ControlModifier);
     },
     {"tap {P}"}, true},
    {"ControlAWithTheExtendedKeyboard",
     [](RemoteBrowserPageTest& t) { t.host.sessionExtras["keyboard"] = "radevu.keyboard.v1"; },
     [](RemoteBrowserPageTest& t) {
       auto& self = static_cast<RemoteBrowserInputTest&>(t);
       self.focusArea();
       QTest::keyClick(self.area(), Qt::Key_A, Qt::ControlModifier);
     },
     {"tap {P}", R"(key {"key":"Control+A"})"}, true},
    {"SpaceIsTextAndShiftTabIsSwallowedWithoutTheExtendedKeyboard", {},
     [](RemoteBrowserPageTest& t) {
       auto& self = static_cast<RemoteBrowserInputTest&>(t);
       self.focusArea();
       QTest::keyClick(self.area(), Qt::Key_Space);
       QTest::keyClick(self.area(), Qt::Key_Tab, Qt::ShiftModifier);
       QTest::keyClick(self.area(), Qt::Key_PageDown);
       QTest::keyClick(self.area(), Qt::Key_Q);
       QTest::keyClick(self.area(), Qt::Key_Tab);
     },
     {"tap {P}", R"(text {"text":" "})", R"(text {"text":"q"})", R"(key {"key":"Tab"})"}, true},
    {"NothingWhileAResizeWaits", {},
     [](RemoteBrowserPageTest& t) {
       auto& self = static_cast<RemoteBrowserInputTest&>(t);
       self.focusArea();
       t.host.autoAck = false;
       const int before = t.host.controls().size();
       t.window->resize(t.window->width() - 40, t.window->height());
       ASSERT_TRUE(waitUntil([&] { return t.host.controls().size() > before; }));
       ASSERT_TRUE(t.page->session()->resizePending());
       self.tapAt(self.middle());
       self.wheel(self.middle(), QPoint(0, -40));
       QTest::keyClick(self.area(), Qt::Key_Q);
     },
     {"tap {P}", "resize {R}"}, true},
};

INSTANTIATE_TEST_SUITE_P(Inputs, RemoteBrowserInputTest, ::testing::ValuesIn(kInputCases),
                         [](const ::testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

TEST_F(RemoteBrowserPageTest, ControlCIsPassedOnAndControlLFocusesTheAddress) {
  openShowing();
  tapAt(QPointF(area()->rect().center()));
  ASSERT_TRUE(area()->hasFocus());
  struct Heard : QObject {
    QList<int> keys;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() != QEvent::KeyPress) return false;
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key != Qt::Key_Control && key != Qt::Key_Shift && key != Qt::Key_Meta && key != Qt::Key_Alt) keys << key;
      return false;
    }
  } heard;
  page->installEventFilter(&heard);
  QTest::keyClick(area(), Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(area(), Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(heard.keys, QList<int>{Qt::Key_C}) << "Control+C reaches the system, Control+A does not";
  QTest::keyClick(area(), Qt::Key_L, Qt::ControlModifier);
  ASSERT_TRUE(waitUntil([&] { return named<OrvoTextField>("orvo-remote-address")->lineEdit()->hasFocus(); }));
  EXPECT_EQ(named<OrvoTextField>("orvo-remote-address")->lineEdit()->selectedText(), kStart);
}

TEST_F(RemoteBrowserPageTest, NothingGoesOutForAFrameNotYetOnScreen) {
  open({.holdFrames = true});
  ASSERT_TRUE(waitUntil([&] { return page->isReady() && host.stream(); }));
  const qint64 seq = host.sendImageFrame(area()->size(), {{"url", kStart.toStdString()}});
  ASSERT_TRUE(waitUntil([&] { return page->session()->frameSeq() == seq && !held.empty(); }));
  const int before = host.controls().size();
  tapAt(QPointF(area()->rect().center()));
  wheel(QPointF(area()->rect().center()), QPoint(0, -40));
  clock.advance(20000);
  barrier();
  EXPECT_FALSE(page->isFrameInputReady());
  // The area may ask for its size (the header changed), but no input goes out.
  for (const QString& sent : controlsFrom(before)) EXPECT_TRUE(sent.startsWith("resize")) << sent.toStdString();
  EXPECT_FALSE(area()->hasFocus());
}

TEST_F(RemoteBrowserPageTest, TheWebPageNodeScrollsByFourFifthsOfTheViewport) {
  openShowing();
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(named("orvo-remote-scroll-semantics"));
  ASSERT_TRUE(node);
  EXPECT_EQ(node->text(QAccessible::Name), "Web page");
  QAccessibleActionInterface* actions = node->actionInterface();
  ASSERT_TRUE(actions);
  ASSERT_TRUE(page->isInputOpen());
  EXPECT_EQ(actions->actionNames().size(), 4);
  const int before = host.controls().size();
  actions->doAction(QAccessibleActionInterface::scrollDownAction());
  ASSERT_TRUE(waitUntil([&] { return host.controls().size() > before; }));
  const int height = page->session()->height();
  EXPECT_EQ(controlsFrom(before), QStringList{QStringLiteral(R"(scroll {"dx":0,"dy":%1})").arg(qRound(height * 0.8))});
}

// ---- Opening ----

TEST_F(RemoteBrowserPageTest, OpeningWhileReadyOnlyNavigates) {
  openShowing();
  EXPECT_EQ(sessionsOpened(), 1);
  typeAddress("news.example.org");
  click(named("orvo-remote-open"));
  ASSERT_TRUE(waitUntil([&] { return host.controlTypes().contains("navigate"); }));
  EXPECT_EQ(described(host.controls().last()), R"(navigate {"url":"https://news.example.org/"})");
  EXPECT_EQ(sessionsOpened(), 1);
  EXPECT_EQ(host.upgrades(), 1);
}

TEST_F(RemoteBrowserPageTest, OpeningWithoutAPairedHostSaysSo) {
  open({.paired = false});
  ASSERT_TRUE(waitUntil([&] { return page->pageError().has_value() && !page->isOpening(); }));
  EXPECT_EQ(page->pageError(), QStringLiteral("Secure browser service required"));
  EXPECT_EQ(addressText(), kStart) << "the typed address is kept";
  EXPECT_EQ(host.http().requestCount(), 0);
}

TEST_F(RemoteBrowserPageTest, TheAddressBarKeepsWhatTheUserTypes) {
  openShowing();
  ASSERT_EQ(addressText(), kStart);
  typeAddress("half typed");
  frame(area()->size(), {{"url", "https://shop.example.com/elsewhere"}}, 0xff102030);
  EXPECT_EQ(addressText(), "half typed");
  named<OrvoTextField>("orvo-remote-address")->lineEdit()->clearFocus();
  frame(area()->size(), {{"url", "https://shop.example.com/later"}}, 0xff203040);
  EXPECT_EQ(addressText(), "https://shop.example.com/later");
}

TEST_F(RemoteBrowserPageTest, AControlMessageThatCannotBeSentBlocksInputUntilTheNextOpen) {
  openShowing();
  host.stream()->drop();
  ASSERT_TRUE(waitUntil([&] { return page->session()->failureMessage().has_value(); }));
  EXPECT_FALSE(page->isReady());
  // The page keyboard takes no more than the host accepts.
  click(named("orvo-remote-page-keyboard"));
  auto* typed = named<OrvoTextField>("orvo-remote-typed");
  typed->setText(QString(5000, QLatin1Char('x')));
  EXPECT_EQ(typed->text().size(), OrvoRemoteBrowserPage::kMaxTypedText);
}

// ---- Bookmarks ----

// Saves the session's current address through the Bookmarks menu.
void saveBookmark(RemoteBrowserPageTest& t) {
  t.click(t.named("orvo-remote-bookmarks"));
  OrvoPopupMenu* menu = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (menu = t.window->findChild<OrvoPopupMenu*>("orvo-remote-bookmark-menu")) && menu->isOpen(); }));
  Q_EMIT menu->triggered(0);
  menu->close();
}

TEST_F(RemoteBrowserPageTest, BookmarksKeepTheFirstFiftyPublicAddresses) {
  QStringList stored{QStringLiteral("http://plain.example.com/"), QStringLiteral("https://127.0.0.1/")};
  for (int i = 0; i < 51; ++i) stored << QStringLiteral("https://b%1.example.com/").arg(i);
  ASSERT_TRUE(orvo::test::waitFor(preferences.setStringList(OrvoRemoteBrowserPage::bookmarkKey(alice), stored)));
  openShowing();
  ASSERT_EQ(page->bookmarks().size(), 50);
  EXPECT_EQ(page->bookmarks().front(), "https://b0.example.com/");
  EXPECT_EQ(page->bookmarks().back(), "https://b49.example.com/");
  // Full: the list stays as it was, and so it is stored.
  const QStringList kept = page->bookmarks();
  saveBookmark(*this);
  ASSERT_TRUE(waitUntil([&] { return preferences.getStringList(OrvoRemoteBrowserPage::bookmarkKey(alice)) == kept; }));
  EXPECT_EQ(page->bookmarks(), kept);
}

TEST_F(RemoteBrowserPageTest, ABookmarkAlreadyStoredKeepsItsPlaceAndANewOneGoesLast) {
  const QStringList stored{QStringLiteral("https://a.example.com/"), kStart};
  ASSERT_TRUE(orvo::test::waitFor(preferences.setStringList(OrvoRemoteBrowserPage::bookmarkKey(alice), stored)));
  openShowing();
  saveBookmark(*this);
  frame(area()->size(), {{"url", "https://shop.example.com/new"}}, 0xff445566);
  saveBookmark(*this);
  ASSERT_TRUE(waitUntil([&] { return page->bookmarks().size() == 3; }));
  EXPECT_EQ(preferences.getStringList(OrvoRemoteBrowserPage::bookmarkKey(alice)),
            (QStringList{"https://a.example.com/", kStart, "https://shop.example.com/new"}));
}

TEST_F(RemoteBrowserPageTest, AnAddressWithEncodedCharactersIsStoredSoItReadsBackAndOldDecodedOnesAreKept) {
  // As earlier builds stored them (decoded), and as they are stored now.
  const QStringList stored{QStringLiteral("https://shop.example.com/a b?q=red shoes"),
                           QStringLiteral("https://shop.example.com/caf%C3%A9"),
                           QStringLiteral("https://shop.example.com/tea?x=\u00e9")};
  ASSERT_TRUE(orvo::test::waitFor(preferences.setStringList(OrvoRemoteBrowserPage::bookmarkKey(alice), stored)));
  openShowing();
  const QStringList read{"https://shop.example.com/a%20b?q=red%20shoes", "https://shop.example.com/caf%C3%A9",
                         "https://shop.example.com/tea?x=%C3%A9"};
  EXPECT_EQ(page->bookmarks(), read);

  frame(area()->size(), {{"url", "https://shop.example.com/new%20arrivals?size=10%2F11"}}, 0xff445566);
  saveBookmark(*this);
  const QStringList saved = read + QStringList{"https://shop.example.com/new%20arrivals?size=10%2F11"};
  ASSERT_TRUE(waitUntil([&] { return preferences.getStringList(OrvoRemoteBrowserPage::bookmarkKey(alice)) == saved; }));
  // What was stored survives the next page's strict read.
  open();
  EXPECT_EQ(page->bookmarks(), saved);
}

// ---- OAuth mode and accounts ----

TEST_F(RemoteBrowserPageTest, OAuthModeShowsOnlyTheOriginAndHandsTheResultOnOnce) {
  const QString state(40, QLatin1Char('s'));
  open({.initial = QUrl("https://auth.example.com/authorize?client_id=abc&state=" + state),
        .oauth = OrvoBrowserOAuthRedirect(QUrl("http://127.0.0.1:4567/callback"), state)});
  EXPECT_EQ(addressText(), "https://auth.example.com");
  EXPECT_TRUE(named<OrvoTextField>("orvo-remote-address")->lineEdit()->isReadOnly());
  for (const char* key : {"orvo-remote-home", "orvo-remote-bookmarks", "orvo-remote-connection"}) {
    EXPECT_FALSE(named(key)->isEnabled()) << key;
  }
  EXPECT_FALSE(named("orvo-remote-surfer")->isVisible());
  EXPECT_FALSE(named("orvo-remote-surfer")->isVisibleTo(window.get()));
  ASSERT_TRUE(waitUntil([&] { return page->isReady() && host.stream(); }));
  EXPECT_TRUE(QString::fromUtf8(host.http().requests().at(1).body).contains("client_id=abc"));
  QTest::keyClick(named<OrvoTextField>("orvo-remote-address")->lineEdit(), Qt::Key_L, Qt::ControlModifier);
  click(named("orvo-remote-fullscreen"));
  EXPECT_FALSE(named("orvo-remote-surfer-floating")->isVisible());
  click(named("orvo-remote-exit-fullscreen"));

  host.sendText({{"type", "oauth_callback"}, {"state", state.toStdString()}, {"code", "the-code"}});
  ASSERT_TRUE(waitUntil([&] { return !callbacks.isEmpty(); }));
  host.sendImageFrame(area()->size(), {{"url", kStart.toStdString()}});
  waitUntilSettled([] { return true; });
  EXPECT_EQ(callbacks, QStringList{"the-code"});
  EXPECT_FALSE(page->isReady()) << "input ends with the result";
}

TEST_F(RemoteBrowserPageTest, TheRegisteredOpenerClosesTheBrowserWithTheCallbackItCaught) {
  OrvoShellRegistry registry;
  orvoRegisterTrinityPages(registry);
  ASSERT_TRUE(registry.remoteBrowser);
  pair();
  window = std::make_unique<QWidget>();
  auto* layout = new QVBoxLayout(window.get());
  layout->setContentsMargins(0, 0, 0, 0);
  auto* navigator = new OrvoNavigator;
  layout->addWidget(navigator);
  auto* giving = new QWidget;
  navigator->push(new OrvoRoute(giving, QStringLiteral("giving")));
  window->resize(520, 1000);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

  const QString state(40, QLatin1Char('s'));
  OrvoRemoteBrowserOpener opener = orvoRemoteBrowserOpener([this] { return pageOptions({}); });
  auto outcome = std::make_shared<std::optional<QString>>();
  [](OrvoRemoteBrowserOpener open, OrvoRemoteBrowserRequest request, std::shared_ptr<std::optional<QString>> out) -> QCoro::Task<void> {
    auto browsing = open(std::move(request));
    const std::optional<OrvoBrowserOAuthCallback> callback = co_await std::move(browsing);
    *out = callback ? callback->code().value_or("error") : QStringLiteral("none");
  }(opener,
    OrvoRemoteBrowserRequest{giving, auth.get(), alice, QUrl("https://auth.example.com/authorize?state=" + state),
                             OrvoBrowserOAuthRedirect(QUrl("http://127.0.0.1:4567/callback"), state)},
    outcome);
  ASSERT_TRUE(waitUntil([&] { return navigator->routes().size() == 2 && host.stream(); }));
  host.sendText({{"type", "oauth_callback"}, {"state", state.toStdString()}, {"code", "the-code"}});
  ASSERT_TRUE(waitUntil([&] { return outcome->has_value(); }));
  EXPECT_EQ(**outcome, "the-code");
  EXPECT_TRUE(waitUntil([&] { return navigator->routes().size() == 1; })) << "the browser closed";
}

TEST_F(RemoteBrowserPageTest, AnotherAccountEndsTheSessionAndTheSameOneMayOpenAgain) {
  ASSERT_TRUE(orvo::test::waitFor(preferences.setStringList(OrvoRemoteBrowserPage::bookmarkKey(alice), {kStart})));
  openShowing();
  click(named("orvo-remote-page-keyboard"));
  settle();  // the keyboard row took room from the frame area
  ASSERT_EQ(page->bookmarks().size(), 1);
  const int before = host.controls().size();
  signIn("bob");
  EXPECT_EQ(page->pageError(), kAccountChanged);
  EXPECT_EQ(named<OrvoText>("orvo-remote-error")->text(), kAccountChanged);
  EXPECT_EQ(page->session(), nullptr);
  EXPECT_TRUE(addressText().isEmpty());
  EXPECT_TRUE(page->bookmarks().isEmpty());
  EXPECT_FALSE(page->isPageKeyboardShown());
  tapAt(QPointF(area()->rect().center()));
  EXPECT_EQ(controlsFrom(before), QStringList());
  EXPECT_EQ(preferences.getStringList(OrvoRemoteBrowserPage::bookmarkKey(alice)), QStringList{kStart});

  signIn("alice");
  typeAddress("shop.example.com");
  click(named("orvo-remote-open"));
  ASSERT_TRUE(waitUntil([&] { return page->isReady(); }));
  EXPECT_FALSE(page->pageError());
  EXPECT_EQ(sessionsOpened(), 2);
}

TEST_F(RemoteBrowserPageTest, PairingShowsTheFingerprintAndOpensWithTheNewHost) {
  open({.paired = false});
  ASSERT_TRUE(waitUntil([&] { return page->pageError().has_value() && !page->isOpening(); }));
  click(named("orvo-remote-connection"));
  OrvoTextArea* setup = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (setup = window->findChild<OrvoTextArea*>("orvo-remote-host-setup")) && setup->isVisible(); }));
  setup->setText(phoneSetup());
  const auto choose = [&](const QString& label) {
    OrvoButton* chosen = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      for (OrvoButton* button : window->findChildren<OrvoButton*>()) {
        if (button->text() == label && button->isVisible()) chosen = button;
      }
      return chosen != nullptr;
    }));
    click(chosen);
  };
  choose("Use MacBook");
  QWidget* fingerprint = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (fingerprint = window->findChild<QWidget*>("orvo-remote-host-fingerprint")) && fingerprint->isVisible(); }));
  const QString digest = QString::fromLatin1(
      QCryptographicHash::hash(host.http().authorityCertificate().toDer(), QCryptographicHash::Sha256).toHex());
  EXPECT_TRUE(fingerprint->property("text").toString().isEmpty() ||
              fingerprint->property("text").toString().endsWith(digest));
  choose("Connect");
  ASSERT_TRUE(waitUntil([&] { return page->isReady(); }));
  EXPECT_EQ(OrvoBrowserHostPreferences(preferences).load(alice)->fingerprint(), digest);
  EXPECT_FALSE(page->pageError());
}

// ---- Vovevi ----

// On a phone at the largest text size a suggestion gives its whole reason and its host.
TEST_F(RemoteBrowserPageTest, OnAPhoneASuggestionGivesItsWholeReason) {
  sites = OrvoJson::array({{{"url", "https://site1.example.com/"},
                            {"title", "Site 1"},
                            {"why", "Field notes on the birds you read about last week, by a local society."}}});
  orvo::test::PhoneRig phone(1.5);
  const auto giveBack = qScopeGuard([this] { (void)window.release(); });
  openShowing({.radevu = true, .phone = &phone});
  click(named("orvo-remote-surfer"));
  ASSERT_TRUE(waitUntil([&] { return suggestion(1) && !page->isFinding(); }));
  EXPECT_EQ(orvo::test::subtitleShortfall(suggestion(1)), "");
}

TEST_F(RemoteBrowserPageTest, VovevisSecondTapWhileFindingDoesNothing) {
  researchGate = std::make_shared<TestGate>();
  openShowing({.radevu = true});
  click(named("orvo-remote-surfer"));
  ASSERT_TRUE(waitUntil([&] { return research.requestCount() == 1; }));
  EXPECT_TRUE(page->isFinding());
  EXPECT_TRUE(page->isRadevuPanelShown());
  EXPECT_FALSE(named("orvo-remote-surfer")->isEnabled());
  QMetaObject::invokeMethod(named<OrvoButton>("orvo-remote-surfer"), "click");
  researchGate->release();
  ASSERT_TRUE(waitUntil([&] { return suggestion(1) && suggestion(2) && !page->isFinding(); }));
  EXPECT_EQ(research.requestCount(), 1);
  EXPECT_EQ(program->logged("request").size(), 1u);
  EXPECT_EQ(radevuLines().filter("session_start").size(), 1);
  EXPECT_TRUE(radevuLines().contains("ORVO_RADEVU session_ready"));
}

TEST_F(RemoteBrowserPageTest, AnInputWhileAWebsiteIsPendingEndsItsWatch) {
  openShowing({.radevu = true});
  surfFirst();
  EXPECT_FALSE(page->isRadevuPanelShown());
  EXPECT_EQ(addressText(), "https://site1.example.com/");
  // A frame of a page still loading is no ready frame: the website is still awaited.
  frame(area()->size(), {{"url", "https://site1.example.com/"}, {"controlSeq", navigationSeq()}, {"loading", true}}, 0xff556677);
  ASSERT_TRUE(page->pendingRadevuSite().has_value());
  tapAt(QPointF(area()->rect().center()));
  EXPECT_FALSE(page->pendingRadevuSite().has_value());
  clock.advance(OrvoRemoteBrowserPage::kRadevuWatchdogMicros);
  EXPECT_FALSE(page->radevuMessage().has_value());
}

TEST_F(RemoteBrowserPageTest, AWebsiteWithoutAReadyFrameIn75SecondsIsReported) {
  openShowing({.radevu = true});
  surfFirst();
  clock.advance(OrvoRemoteBrowserPage::kRadevuWatchdogMicros - 1000);
  EXPECT_FALSE(page->radevuMessage().has_value());
  clock.advance(1000);
  EXPECT_EQ(page->radevuMessage(), QStringLiteral("Website has not loaded. Tap Vovevi to try again."));
  EXPECT_EQ(named<OrvoText>("orvo-remote-radevu-message")->text(), "Website has not loaded. Tap Vovevi to try again.");
  EXPECT_TRUE(radevuLines().contains("ORVO_RADEVU browser_failure code=page_load_timeout"));
  EXPECT_TRUE(named("orvo-remote-surfer")->isEnabled());
}

TEST_F(RemoteBrowserPageTest, AReadyFrameRecordsTheWebsiteAsOpened) {
  openShowing({.radevu = true});
  surfFirst();
  frame(area()->size(), {{"url", "https://site1.example.com/"}, {"controlSeq", navigationSeq()}}, 0xff667788);
  ASSERT_TRUE(waitUntil([&] { return !page->isMarkingOpened() && !page->pendingRadevuSite(); }));
  EXPECT_TRUE(radevuLines().contains("ORVO_RADEVU browser_first_frame"));
  ASSERT_TRUE(page->radevu());
  bool opened = false;
  for (const RadevuEntry& entry : page->radevu()->entries()) {
    if (entry.site().url() == "https://site1.example.com/") opened = entry.openedAt().has_value();
  }
  EXPECT_TRUE(opened);
  EXPECT_FALSE(page->radevuMessage().has_value());
}

TEST_F(RemoteBrowserPageTest, AfterADiscoveryFailureVovevisNextTapStartsAfresh) {
  researchFails = true;
  openShowing({.radevu = true});
  click(named("orvo-remote-surfer"));
  ASSERT_TRUE(waitUntil([&] { return page->radevuMessage().has_value() && !page->isFinding(); }));
  EXPECT_EQ(page->radevuMessage(), QStringLiteral("Could not find your websites. Tap Vovevi to try again."));
  EXPECT_EQ(page->radevu(), nullptr);
  const qint64 firstChild = program->pid();
  ASSERT_GT(firstChild, 0);
  ASSERT_TRUE(waitUntil([&] { return CorpusProgram::gone(firstChild); })) << "the old corpus program ends";
  researchFails = false;
  click(named("orvo-remote-surfer"));
  ASSERT_TRUE(waitUntil([&] { return suggestion(1) && !page->isFinding(); }));
  EXPECT_EQ(radevuLines().filter("session_start").size(), 2);
  EXPECT_NE(program->pid(), firstChild);
  EXPECT_FALSE(page->radevuMessage().has_value());
}

}  // namespace
}  // namespace orvo::test
