// The Rozezorir page in a window over a real store in a temporary HOME, a real job and client
// against the scripted report backend, and an account controller whose account can switch. Input
// goes to the window; the delayed save runs on a fake clock.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_selectable_text.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/trinity/orvo_rozezorir_client.h"
#include "app/trinity/orvo_rozezorir_job.h"
#include "app/trinity/pages/orvo_rozezorir_opener.h"
#include "app/trinity/pages/orvo_rozezorir_page.h"
#include "app/ports/orvo_shell_registry.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_row_subtitle.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_rozezorir_backend.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"

namespace rozezorir_page_test {
namespace {

using Json = nlohmann::ordered_json;
using orvo::test::FakeFirebaseBackend;
using orvo::test::RozezorirBackend;
using orvo::test::waitUntil;

const QString kPassword = QStringLiteral("correct horse");
const QString kPrayerInput = QStringLiteral(R"({"theme":"peace","keywords":["rest"]})");

// The parameters come in another order than the fields they fill: in the report, topics stand
// before recommendations. Recommendations are the text of a JSON array, and topics are set apart
// by blank lines, so Sleep, a blank line and Rest make two.
RozezorirReport reportOf(const QString& id, const QString& recommendations = {}, const QString& topics = {}) {
  return {id, QStringLiteral("Report ") + id, QStringLiteral("2026-01-02T09:30:00.000"), topics,
          QStringLiteral("complete"), recommendations, QStringLiteral("{}")};
}

// Alice is signed in before each test. A test first writes her file with seed() and then calls
// open(), which builds store, client, job and page over that file; gate, windowHeight and the
// backend's plan have to be set before the step that reads them.
class RozezorirPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend.serveOn(server);
    alice = backend.addAccount(email("alice"), kPassword, QStringLiteral("Alice")).uid;
    backend.addAccount(email("bob"), kPassword, QStringLiteral("Bob"));
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(server);
    d.config.transferTimeout = std::chrono::milliseconds(30000);
    d.clock = &authClock;
    auth = OrvoAuthController::signedOut(std::move(d));
    signIn("alice");
    reports.plan = RozezorirBackend::planOf({"A"}, {{"op1", "local.prayer", kPrayerInput}});
  }
  void TearDown() override {
    // The page goes first because it holds a bare pointer to the job.
    window.reset();
    job.reset();
    // The switch is static, so a test that stops while it is on would otherwise make the next
    // tests' saves fail.
    RozezorirStore::failPermissionsForTests(false);
    // A closed page saves without waiting; a load of the same file queues behind that write, so
    // nothing of it is left to run on this test's clock.
    const RozezorirStore last = storeOf();
    try {
      // Only the waiting counts here. A load that fails has still had its turn after the write, so
      // its error is not held against the test.
      orvo::test::waitFor(last.load());
    } catch (const OrvoError&) {
    }
  }

  static QString email(const char* name) { return QLatin1String(name) + u'@' + QLatin1String(FakeFirebaseBackend::kDomain); }
  void signIn(const char* name) { ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QString::fromLatin1(name), kPassword))); }

  // Each call makes a store of its own over Alice's file, whoever is signed in, so a test can read
  // what reached the disk instead of what the page has in memory.
  RozezorirStore storeOf() { return RozezorirStore::onDevice(alice, home.environment(), &clock); }
  // Writes the file the page will read, through a store of its own.
  void seed(const QString& draft, const QList<RozezorirReport>& saved, const std::optional<QString>& pending,
            const QList<std::pair<QString, QString>>& entries = {}) {
    // Load, checkpoints and save are awaited one by one, so the file is complete when open() reads
    // it. Entries are keyed by report id and operation, as in r1/op1; a pending id makes the page
    // offer to continue that report.
    const RozezorirStore seeded = storeOf();
    orvo::test::waitFor(seeded.load());
    for (const auto& [key, value] : entries) orvo::test::waitFor(seeded.checkpoint(key, value));
    orvo::test::waitFor(seeded.save(draft, saved, pending));
  }

  // In the test's own window, or shown on `phone`.
  void open(orvo::test::PhoneRig* phone = nullptr) {
    const RozezorirStore store = storeOf();
    OrvoAuthController* controller = auth.get();
    // Asks the controller anew at each call, so a switch to Bob shows at once, while in.owner
    // stays Alice's id. The client can thus tell the two apart in the middle of a run.
    const auto currentUid = [controller] { return controller->uid(); };
    RozezorirClientInputs in;
    in.operations = store.operations();
    in.currentUid = currentUid;
    in.resources.emplace_back(QStringLiteral("local.prayer"), [this](QString, RozezorirCallContext) -> QCoro::Task<QString> {
      // With no gate the prayer is answered at once; with one, the run stays in this handler until
      // the test completes it.
      if (gate) {
        const OrvoCompletion<void> waiting = *gate;
        co_await waiting.wait();
      }
      co_return QStringLiteral("Prayer result");
    });
    in.osContext = []() -> QCoro::Task<std::optional<Json>> { co_return Json{{"nativeApps", Json::array()}}; };
    in.owner = alice;
    in.checkpoint = [store](QString key, QString value) { return store.checkpoint(key, value); };
    in.requireIdToken = []() -> QCoro::Task<QString> { co_return QStringLiteral("token-alice"); };
    RozezorirClientOptions options;
    options.baseUrl = reports.baseUrl();
    options.network.ssl = reports.clientSslConfiguration();
    options.clock = &clock;
    job = std::make_unique<RozezorirJob>(auth.get(), std::make_shared<RozezorirClient>(std::move(in), std::move(options)),
                                         currentUid, [] {}, store, &clock);
    RozezorirPage::Inputs inputs{store};
    inputs.currentUid = currentUid;
    inputs.auth = controller;
    inputs.job = job.get();
    inputs.openApp = [this](QString id) { opened << QStringLiteral("app:") + id; };
    inputs.learnTopic = [this](QString topic) { opened << QStringLiteral("learn:") + topic; };
    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* navigator = new OrvoNavigator;
    layout->addWidget(navigator);
    page = new RozezorirPage(std::move(inputs), &clock);
    // On a phone the rig shows the page and the window is never shown, so such a test must search
    // from page; the helpers that search the window would not find it there.
    if (phone) {
      ASSERT_TRUE(phone->show(page));
      return;
    }
    navigator->push(new OrvoRoute(page, QStringLiteral("rozezorir")));
    window->resize(480, windowHeight);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // The route may still be settling when the window appears, so the clicks and positions that
    // follow wait for it to come to rest.
    ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return orvo::test::routesSettled(window.get()) && page->isVisible(); }));
  }

  template <typename T = QWidget>
  T* named(const QString& name) {
    // Skips hidden widgets of the same name, so a null result means not shown, and the tests use
    // it that way.
    for (T* widget : window->findChildren<T*>(name)) {
      if (widget->isVisible()) return widget;
    }
    return nullptr;
  }
  void click(QWidget* target) {
    ASSERT_TRUE(target);
    ASSERT_TRUE(orvo::test::waitClickable(target));
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window.get(), target->rect().center()));
  }
  void type(const QString& text) {
    auto* journal = named<OrvoTextArea>(QStringLiteral("rozezorir-journal"));
    ASSERT_TRUE(journal);
    click(journal->textEdit());
    ASSERT_TRUE(waitUntil([&] { return journal->textEdit()->hasFocus(); }));
    QTest::keyClicks(QApplication::focusWidget(), text);  // the keys go where the click put the focus
  }
  QString mainButton() {
    auto* button = named<OrvoButton>(QStringLiteral("rozezorir-generate"));
    return button ? button->text() : QString();
  }
  QString errorShown() {
    auto* text = named<OrvoText>(QStringLiteral("rozezorir-error"));
    return text ? text->text() : QString();
  }
  QStringList tileLabels() {
    QStringList labels;
    for (auto* row : window->findChildren<OrvoExpandableRow*>(QStringLiteral("rozezorir-tile"))) labels << row->header()->title();
    return labels;
  }

  // Members are destroyed from the bottom up, so the home, the clocks and the servers outlive the
  // controller, the job and the page that use them.
  orvo::test::TempHome home;
  // Kept apart from clock so that moving the save timer does not also move the time of the
  // sign-in. It must be declared before backend, which takes it in its initializer.
  OrvoFakeClock authClock;
  OrvoFakeClock clock;
  FakeFirebaseBackend backend{authClock};
  orvo::test::TestServer server;
  RozezorirBackend reports;
  std::unique_ptr<OrvoAuthController> auth;
  QString alice;
  std::optional<OrvoCompletion<void>> gate;
  std::unique_ptr<RozezorirJob> job;
  std::unique_ptr<QWidget> window;
  RozezorirPage* page = nullptr;
  QStringList opened;
  int windowHeight = 1400;
};

// The wait counts from the last key: A is typed at 0 ms and B at 300, so at 649 only 349 have
// passed since B and the file still has the old draft. One more millisecond brings the save.
TEST_F(RozezorirPageTest, SavesTheJournal350msAfterTheLastKey) {
  seed(QStringLiteral("Earlier."), {}, std::nullopt);
  open();
  ASSERT_TRUE(waitUntil([&] { return page->loaded(); }));
  EXPECT_EQ(named<OrvoTextArea>(QStringLiteral("rozezorir-journal"))->text(), "Earlier.");
  EXPECT_FALSE(named(QStringLiteral("rozezorir-loading")));
  type(QStringLiteral(" A"));
  clock.advanceMillis(300);
  type(QStringLiteral("B"));  // starts the wait again
  clock.advanceMillis(349);
  QCoreApplication::processEvents();
  const RozezorirStore reader = storeOf();
  orvo::test::waitFor(reader.load());
  EXPECT_EQ(reader.draft(), "Earlier.");
  clock.advanceMillis(1);
  ASSERT_TRUE(waitUntil([&] { return page->store().draft() == "Earlier. AB"; }));
  const RozezorirStore again = storeOf();
  orvo::test::waitFor(again.load());
  EXPECT_EQ(again.draft(), "Earlier. AB");
}

// A pending run belongs to the text it was started with. One key press must drop it in memory at
// once, and a save that then fails must not bring it back.
TEST_F(RozezorirPageTest, AnEditDropsThePendingRunEvenWhenItsSaveFails) {
  seed(QStringLiteral("Draft"), {}, QStringLiteral("r-old"));
  open();
  ASSERT_TRUE(waitUntil([&] { return page->loaded(); }));
  EXPECT_EQ(mainButton(), "Continue saved report");
  EXPECT_TRUE(named(QStringLiteral("rozezorir-new-run")));
  RozezorirStore::failPermissionsForTests(true);
  type(QStringLiteral("!"));
  // Checked before the clock moves: the run is dropped by the key press, not by the delayed save.
  EXPECT_EQ(page->store().pendingId(), std::nullopt);
  EXPECT_EQ(mainButton(), "Take it from here");
  EXPECT_FALSE(named(QStringLiteral("rozezorir-new-run")));
  clock.advanceMillis(350);
  ASSERT_TRUE(waitUntil([&] { return errorShown() == "Your latest changes could not be saved. Keep this page open."; }));
  EXPECT_EQ(page->store().pendingId(), std::nullopt);
  EXPECT_EQ(mainButton(), "Take it from here");

  // The next run takes a new id, and its report comes back to the page.
  RozezorirStore::failPermissionsForTests(false);
  click(named(QStringLiteral("rozezorir-generate")));
  ASSERT_TRUE(waitUntil([&] { return page->reports().size() == 1; }));
  EXPECT_NE(page->reports().first().id, "r-old");
  EXPECT_EQ(page->reports().first().id.size(), 36);
  ASSERT_TRUE(waitUntil([&] { return named(QStringLiteral("rozezorir-report")) != nullptr; }));
  EXPECT_EQ(named<OrvoSelectableText>(QStringLiteral("rozezorir-report-text"))->text(), "Your personal report.");
  EXPECT_EQ(mainButton(), "Take it from here");
  EXPECT_FALSE(page->generating());
}

TEST_F(RozezorirPageTest, AnotherAccountMidRunEndsThePage) {
  seed(QStringLiteral("Work keeps me awake."), {}, std::nullopt);
  gate = OrvoCompletion<void>();
  open();
  ASSERT_TRUE(waitUntil([&] { return page->loaded(); }));
  click(named(QStringLiteral("rozezorir-generate")));
  ASSERT_TRUE(waitUntil([&] { return page->progress() && *page->progress() != "Saving your journal…"; }));
  EXPECT_EQ(mainButton(), "Working on your report…");
  EXPECT_TRUE(named<OrvoTextArea>(QStringLiteral("rozezorir-journal"))->textEdit()->isReadOnly());
  signIn("bob");
  ASSERT_TRUE(waitUntil([&] { return page->ended(); }));
  EXPECT_EQ(errorShown(), "Sign in again to reopen your journal.");
  EXPECT_TRUE(job->isClosed());
  EXPECT_EQ(named<OrvoTextArea>(QStringLiteral("rozezorir-journal"))->text(), "");
  EXPECT_FALSE(named<OrvoTextArea>(QStringLiteral("rozezorir-journal"))->isEnabled());
  // The handler is let go only after the page has ended, to give the old run a late result. Once
  // the job has stopped, that result must have left no report and not changed the sign-in
  // sentence.
  gate->complete();
  ASSERT_TRUE(waitUntil([&] { return !job->isRunning(); }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(page->reports().isEmpty());
  EXPECT_FALSE(named(QStringLiteral("rozezorir-report")));
  EXPECT_EQ(errorShown(), "Sign in again to reopen your journal.");
}

// On a phone at the largest text size a recommendation gives its whole reason.
TEST_F(RozezorirPageTest, OnAPhoneARecommendationGivesItsWholeReason) {
  seed(QStringLiteral("Draft"),
       {reportOf("r1", R"([{"appId":"fitness","action":"Move","reason":"A short walk after lunch steadies the afternoon's energy."}])",
                 "Rest")},
       std::nullopt);
  orvo::test::PhoneRig phone(1.5);
  open(&phone);
  OrvoListRow* row = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (row = page->findChild<OrvoListRow*>(QStringLiteral("rozezorir-recommendation"))); }));
  EXPECT_EQ(orvo::test::subtitleShortfall(row), "");
}

TEST_F(RozezorirPageTest, ReportCardsShowTilesRecommendationsAndTopics) {
  const QString metadata = QStringLiteral(R"({"capability":"local.prayer","issueIds":["A","B"]})");
  // In r1, op1 is done and takes its label from its metadata, and op1/rivuzo shares that label
  // though its text is empty. op2 has only started, so it gives no tile. op3's metadata has no
  // capability, and a string where op1 has a list, so its label falls back to the one with its id.
  // r2x/op4 shows that the report id must match up to the slash: it gives r2 no tile.
  seed(QStringLiteral("Draft"),
       {reportOf("r1", R"([{"appId":"fitness","action":"Move","reason":"Energy"},{"appId":"x","action":"y"},3])",
                 "Sleep\n\nRest"),
        reportOf("r2", "not json")},
       std::nullopt,
       {{"r1/op1", "done:Prayer text"}, {"r1/op1/rivuzo", "done:"}, {"r1/op2", "started"},
        {"r1/@metadata/op1", metadata}, {"r1/op3", "done:Kept"}, {"r1/@metadata/op3", R"({"issueIds":"A"})"},
        {"r2x/op4", "done:Other report"}});
  open();
  ASSERT_TRUE(waitUntil([&] { return window->findChildren<QWidget*>(QStringLiteral("rozezorir-report")).size() == 2; }));
  EXPECT_EQ(tileLabels(), (QStringList{"local.prayer • A, B", "local.prayer • A, B",
                                       "Original resource contribution (op3)"}));
  QStringList bodies;
  for (auto* text : window->findChildren<OrvoSelectableText*>(QStringLiteral("rozezorir-tile-text"))) bodies << text->text();
  EXPECT_EQ(bodies, (QStringList{"Prayer text", "", "Kept"}));
  ASSERT_TRUE(waitUntil([&] { return named<OrvoText>(QStringLiteral("rozezorir-report-date")) != nullptr; }));
  EXPECT_EQ(named<OrvoText>(QStringLiteral("rozezorir-report-date"))->text(), "2026-01-02");

  const auto rows = window->findChildren<OrvoListRow*>(QStringLiteral("rozezorir-recommendation"));
  ASSERT_EQ(rows.size(), 1);  // r2's text is no JSON, the second element lacks a reason
  EXPECT_EQ(rows[0]->title(), "Move");
  EXPECT_EQ(rows[0]->subtitle(), "Energy");
  QStringList learn;
  for (auto* button : window->findChildren<OrvoButton*>(QStringLiteral("rozezorir-learn"))) learn << button->text();
  EXPECT_EQ(learn, (QStringList{"Learn: Sleep", "Learn: Rest"}));
  // The click must pass on the recommendation's appId, not its title: fitness and not Move.
  click(window->findChild<OrvoButton*>(QStringLiteral("rozezorir-open-app")));
  click(window->findChildren<OrvoButton*>(QStringLiteral("rozezorir-learn")).first());
  ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
  EXPECT_EQ(opened, (QStringList{"app:fitness", "learn:Sleep"}));

  // A tile stays open while its entry stays; the page's refresh on the job's news rebuilds nothing.
  OrvoExpandableRow* first = window->findChildren<OrvoExpandableRow*>(QStringLiteral("rozezorir-tile")).first();
  first->setExpanded(true);
  // A QPointer turns null when its row is deleted, so it tells a kept tile from a new one that
  // merely looks the same.
  const QPointer<OrvoExpandableRow> kept(first);
  // The signal is sent by hand with nothing changed in the store, so the page has news to react to
  // but no new entries to show.
  Q_EMIT job->changed();
  QCoreApplication::processEvents();
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->isExpanded());
}


// A topic of one long word or a link stays inside a phone-wide window: its button cuts it with
// an ellipsis.
TEST_F(RozezorirPageTest, ALongTopicStaysInsideAPhoneWideWindow) {
  constexpr int kWidth = 420;
  for (const QString& topic : {orvo::test::longWord(), orvo::test::longLink()}) {
    SCOPED_TRACE(topic.left(24).toStdString());
    // Each round writes over the file of the last one, and open() then puts up a new window with a
    // new page.
    seed(QStringLiteral("Draft"), {reportOf("r1", "[]", topic)}, std::nullopt, {});
    open();
    window->resize(kWidth, 900);
    ASSERT_TRUE(waitUntil([&] { return named<OrvoButton>(QStringLiteral("rozezorir-learn")) != nullptr; }));
    EXPECT_EQ(orvo::test::textsOutside(window.get(), topic.right(30), kWidth), QStringList());
  }
}

// In a window too short for the whole page, what a run ends with (its failure's sentence or the new
// report) shows below the button, out of sight: the page scrolls it into view.
TEST_F(RozezorirPageTest, ARunsOutcomeScrollsIntoView) {
  struct Case {
    const char* name;
    bool fails;
    const char* shown;
  };
  const Case cases[] = {{"failed", true, "rozezorir-error"}, {"finished", false, "rozezorir-report-date"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The empty list and the absent pending id replace what the round before left in the file, so
    // the second case starts a fresh run.
    seed(QStringLiteral("Work keeps me awake."), {}, std::nullopt);
    if (c.fails) reports.answer("report//", orvo::test::TestResponse::json(404, QByteArray()), 1);
    windowHeight = 520;
    open();
    ASSERT_TRUE(waitUntil([&] { return page->loaded(); }));
    auto* scroll = page->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    // The user scrolls just far enough to reach the button.
    QWidget* button = named(QStringLiteral("rozezorir-generate"));
    // Margins of 0 stop the scroll as soon as the button is in view, so what appears below it
    // starts out of sight.
    scroll->ensureWidgetVisible(button, 0, 0);
    click(button);
    ASSERT_TRUE(waitUntil([&] { return !page->generating() && named(QString::fromLatin1(c.shown)); }));
    QWidget* outcome = named(QString::fromLatin1(c.shown));
    // Worked out afresh at each poll, since scrolling moves the outcome. The whole rectangle has
    // to fit in the viewport; a part of it is not enough.
    const auto inSight = [&] {
      const QRect at(outcome->mapTo(scroll->viewport(), QPoint(0, 0)), outcome->size());
      return scroll->viewport()->rect().contains(at);
    };
    EXPECT_TRUE(waitUntil(inSight)) << "at " << outcome->mapTo(scroll->viewport(), QPoint(0, 0)).y() << " of "
                                    << scroll->viewport()->height();
    window.reset();
    job.reset();
  }
}

// The opener over a host that holds the job as the home does.
class RozezorirOpenerTest : public RozezorirPageTest {
 protected:
  // Plays the host's part: the opener reads the current job from here and hands over a new one,
  // and assigning it destroys the one before.
  std::unique_ptr<OrvoRozezorirJobPort> held;
  QStringList snacks;
  OrvoShellRegistry registry;
  // Must be set before a run asks for the study, because loadStudy dereferences it. Left open it
  // holds the run; completing it lets the run end.
  std::optional<OrvoCompletion<StudyRepository::Shared>> study;
  int studyLoads = 0;
  std::vector<std::unique_ptr<QWidget>> pages;

  RozezorirOpenerOptions options(OrvoEnvironmentMap environment) {
    RozezorirOpenerOptions o;
    o.environment = environment;
    o.client.baseUrl = reports.baseUrl();
    o.client.network.ssl = reports.clientSslConfiguration();
    o.client.clock = &clock;
    o.clock = &clock;
    o.loadStudy = [this]() -> QCoro::Task<StudyRepository::Shared> {
      ++studyLoads;
      const OrvoCompletion<StudyRepository::Shared> waiting = *study;
      StudyRepository::Shared repository = co_await waiting.wait();
      co_return repository;
    };
    return o;
  }
  // Returns null when the opener gives no page. The pages are kept until TearDown, so an earlier
  // one lives on when the next is opened and each returned pointer stays usable.
  RozezorirPage* openWith(OrvoEnvironmentMap environment) {
    OrvoRozezorirPageInputs inputs;
    inputs.uid = alice;
    inputs.auth = auth.get();
    inputs.host.job = [this] { return held.get(); };
    inputs.host.holdJob = [this](std::unique_ptr<OrvoRozezorirJobPort> job) { held = std::move(job); };
    inputs.host.showSnack = [this](QString text, int ms) { snacks << text + QStringLiteral(" (%1 ms)").arg(ms); };
    inputs.host.osContext = [] {
      return OrvoRozezorirOsContext{{{"terminal", "Terminal", "A shell"}}, QStringLiteral("Could not read installed Linux apps.")};
    };
    QWidget* made = RozezorirOpener(&registry, options(environment)).open(inputs);
    if (made) pages.emplace_back(made);
    return qobject_cast<RozezorirPage*>(made);
  }
  RozezorirJob* heldJob() const { return dynamic_cast<RozezorirJob*>(held.get()); }
  // Pages first, then the job they were opened on, then the base part, which waits for the last
  // write.
  void TearDown() override {
    pages.clear();
    held.reset();
    RozezorirPageTest::TearDown();
  }
};

// Three pages are opened in turn. The first job is idle, so the second open closes and replaces
// it; the second job is running, so the third open has to take it over as it is.
TEST_F(RozezorirOpenerTest, IdleJobsAreReplacedAndARunningOneIsShownAgain) {
  study = OrvoCompletion<StudyRepository::Shared>();
  RozezorirPage* first = openWith(home.environment());
  ASSERT_TRUE(first);
  const QPointer<RozezorirJob> firstJob(heldJob());
  ASSERT_TRUE(firstJob);
  RozezorirPage* second = openWith(home.environment());
  ASSERT_TRUE(second);
  EXPECT_TRUE(firstJob.isNull() || firstJob->isClosed());  // closed, then let go by the host
  RozezorirJob* job = heldJob();
  ASSERT_TRUE(job && job->isOpen());

  // A run that waits on the study repository stays in flight.
  reports.plan = RozezorirBackend::planOf({"A"}, {{"op1", "local.scripture", "rest"}});
  ASSERT_TRUE(waitUntil([&] { return second->loaded(); }));
  // The task is kept and awaited only at the end. Until then the count of study loads tells that
  // the run has reached the point where it waits.
  auto running = job->run(QStringLiteral("r1"), QStringLiteral("I cannot rest."), {});
  ASSERT_TRUE(waitUntil([&] { return studyLoads == 1; }));
  RozezorirPage* third = openWith(home.environment());
  ASSERT_TRUE(third);
  EXPECT_EQ(heldJob(), job);
  EXPECT_TRUE(job->isOpen());
  ASSERT_TRUE(waitUntil([&] { return third->loaded(); }));
  // A page opened in the middle of a run takes up the progress of a run it did not start, and
  // later gets its report.
  EXPECT_TRUE(third->progress().has_value());
  EXPECT_TRUE(third->reports().isEmpty());

  const QList<OrxVerse> verses{{OrxReference(19, 4, 8), QStringLiteral("In peace I will lie down and rest.")}};
  QHash<int, QList<OrxVerse>> chapters;
  chapters.insert(4, verses);
  // Book 19, chapter 4, verse 8 is the one verse in this Bible. It contains the operation's input,
  // rest, and the entry for op1 must quote it as 19:4:8.
  study->complete(std::make_shared<StudyRepository>(
      std::make_shared<OrxBible>(QList<OrxBook>{OrxBook(19, QStringLiteral("Psalm"), {4}, chapters)}, verses),
      QList<StudyModule>{}));
  EXPECT_EQ(orvo::test::waitFor(std::move(running)), "Your personal report.");
  ASSERT_TRUE(waitUntil([&] { return third->reports().size() == 1; }));
  EXPECT_EQ(job->store().operations()->value("r1/op1"), "done:ORX 19:4:8: In peace I will lie down and rest.");
  EXPECT_EQ(job->store().operations()->value("r1/@osContext"),
            R"({"nativeApps":[{"id":"terminal","title":"Terminal","description":"A shell"}],"inventoryError":"Could not read installed Linux apps."})");
  EXPECT_TRUE(snacks.isEmpty());
}

// A relative HOME gives no store, so no page is made and the user gets a message. The old job has
// by then been closed but not replaced, so the host still holds it and the pointer remains valid.
TEST_F(RozezorirOpenerTest, AStoreWithoutAHomeOpensNothingAndLeavesTheOldJobClosed) {
  ASSERT_TRUE(openWith(home.environment()));
  RozezorirJob* old = heldJob();
  ASSERT_TRUE(old);
  EXPECT_FALSE(openWith({{QStringLiteral("HOME"), QStringLiteral("relative/home")}}));
  EXPECT_EQ(snacks, QStringList{"Rozezorir storage is unavailable on this device. (4000 ms)"});
  EXPECT_EQ(heldJob(), old);
  EXPECT_TRUE(old->isClosed());
}

}  // namespace
}  // namespace rozezorir_page_test
