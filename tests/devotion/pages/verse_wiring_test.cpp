// Verse memorisation as the home opens it: the page from the registry, the process's preference
// store, the bundled lite Bible and the home's own claim against the functions host.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include "app/account/firebase_session_store.h"
#include "app/account/orvo_auth_controller.h"
#include "app/bible/orvo_bible_repository.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_preferences.h"
#include "app/devotion/pages/orvo_devotion_registration.h"
#include "app/devotion/pages/remember_that_verse_screen.h"
#include "app/shell/orvo_home_accounts.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_fake_session_vault.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_wait.h"

namespace {

using Json = nlohmann::ordered_json;
using orvo::test::FakeFirebaseBackend;
using orvo::test::FunctionCall;
using orvo::test::FunctionReply;

// The process's preference store lives in a home of its own for the whole program.
OrvoPreferences& processPreferences() {
  // The temporary home is constructed on the first call, before instance() is reached, so the
  // store is first asked for while that home is in place. Both then outlast a single test, which
  // is why a test that needs a blank state has to save one itself.
  static orvo::test::TempHome home;
  return OrvoPreferences::instance();
}

// Signs one account in against the fake backend, then drives the real page in a shown window. A
// test sets the function's reply and the stored state first, calls open(), and works the page
// through find, tapAndWait and showTab. Members are declared in order of dependence: backend takes
// clock, and auth is built from backend, vault and clock, so auth is destroyed before them.
class VerseWiringTest : public ::testing::Test {
 protected:
  // The preference home comes first so that nothing later in the set-up can reach the store ahead
  // of it. The session restore is waited for before the sign-in, and uid must be filled because
  // the store scope and the claim are both built from it.
  void SetUp() override {
    processPreferences();
    orvoRegisterDevotion(registry);
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(QUrl(QStringLiteral("https://backend.test")));
    d.store = QuorrelSessionStore::create(vault.appEnd());
    d.http = backend.transport();
    d.clock = &clock;
    auth = OrvoAuthController::create(d);
    orvo::test::waitFor(auth->restore());
    backend.addAccount(QStringLiteral("anna@") + QLatin1String(FakeFirebaseBackend::kDomain), "secret1");
    ASSERT_TRUE(orvo::test::waitFor(auth->signIn(QStringLiteral("anna"), "secret1")));
    uid = auth->uid().value_or(QString());
    ASSERT_FALSE(uid.isEmpty());
  }
  void TearDown() override {
    // The page goes while auth is still alive, because the claim it was given holds a raw pointer
    // to the controller. The events left over from closing are then run before the members are
    // destroyed.
    window.reset();
    settle();
  }

  // What the home hands the page: the store's scope and its claim for the account opened for.
  RememberThatVerseScreenInputs inputs() {
    RememberThatVerseScreenInputs in;
    in.storeScope = orvoVerseStoreScope(uid);
    // The lambda takes the controller as a plain pointer and the account id as a copy, so a claim
    // stays tied to the account the page was opened for.
    OrvoAuthController* controller = auth.get();
    const QString claimant = uid;
    in.claimReward = [controller, claimant](QString verseId, QString level, int repetitions) {
      return orvoClaimRememberThatVerseReward(controller, claimant, std::move(verseId), std::move(level), repetitions);
    };
    return in;
  }
  void open() {
    // Assigning a new messenger destroys any earlier window, so a test can call this again to get
    // a page that starts from the stored state.
    window = std::make_unique<OrvoMessenger>();
    navigator = new OrvoNavigator;
    window->setChild(navigator);
    QWidget* made = registry.pages.make(inputs());
    // The cast gives null if the registry made nothing or a page of another type, and the
    // assertion then stops before the route is pushed.
    page = qobject_cast<RememberThatVerseScreen*>(made);
    ASSERT_TRUE(page);
    navigator->push(new OrvoRoute(page, "faith/remember-that-verse"));
    window->resize(420, 860);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isLoading(); }, 20000));
    settle();
  }
  void settle() {
    // Handling one event can post others, so several passes are made instead of one.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  }
  template <typename T = QWidget>
  T* find(const QString& name) const {
    // Widgets of the same name can exist while hidden, so the first visible one is taken; null
    // means that none is on show.
    for (T* found : window->findChildren<T*>(name)) {
      if (found->isVisible()) return found;
    }
    return nullptr;
  }
  QString text(const QString& name) const {
    OrvoText* label = find<OrvoText>(name);
    return label ? label->text() : QStringLiteral("<none>");
  }
  void tapAndWait(QWidget* widget) {
    ASSERT_TRUE(widget && widget->isVisible());
    // The click goes to the native window at the mapped centre of the widget, so it passes through
    // the window's own hit testing and lands on whatever lies on top there.
    QTest::mouseClick(widget->window()->windowHandle(), Qt::LeftButton, {},
                      widget->mapTo(widget->window(), widget->rect().center()));
    // Events run once before the wait so that the tap can make the page busy; otherwise the wait
    // could end before the work had begun.
    settle();
    ASSERT_TRUE(orvo::test::waitUntil([&] { return !page->isBusy(); }, 20000));
    settle();
  }
  void showTab(int tab) {
    find<OrvoTabBar>("remember-verse-tab-bar")->setCurrentIndex(tab);
    settle();
  }
  // Uses the same scope as inputs(), so a state saved here before open() is the one the page
  // loads, and what the page saves can be read back here.
  RememberThatVerseStore store() { return RememberThatVerseStore(orvoVerseStoreScope(uid)); }

  OrvoFakeClock clock;
  FakeFirebaseBackend backend{clock};
  orvo::test::FakeSessionVault vault;
  std::unique_ptr<OrvoAuthController> auth;
  QString uid;
  OrvoShellRegistry registry;
  std::unique_ptr<OrvoMessenger> window;
  OrvoNavigator* navigator = nullptr;
  QPointer<RememberThatVerseScreen> page;
};

}  // namespace

TEST_F(VerseWiringTest, PickJohn316AndReachVerseNoviceWithACreditedClaim) {
  backend.setFunction(kOrvoVerseRewardFunction, FunctionReply::result({{"ringsEarned", 100000}}));
  // The preference store outlives single tests, so an empty state is written first and the count
  // below starts at zero.
  orvo::test::waitFor(store().save(RememberThatVerseState()));
  open();
  auto* field = find<OrvoSearchField>("remember-verse-search");
  field->setText("John 3:16");
  QTest::keyClick(field->lineEdit(), Qt::Key_Return);
  settle();
  ASSERT_TRUE(page->shownVerses().size() >= 1);
  tapAndWait(find("verse-card-John:3:16"));
  ASSERT_EQ(page->currentTab(), RememberThatVerseScreen::activeVerse);
  // Novice needs 100 repetitions, so the first 99 taps claim nothing and the last one sends the
  // single call counted below.
  for (int i = 0; i < 100; ++i) tapAndWait(find("confirm-spoken-verse"));
  EXPECT_EQ(text("remember-verse-active-notice"), "Verse Novice reached — 100,000 Rings earned!");
  const QList<FunctionCall> calls = backend.callsOf(kOrvoVerseRewardFunction);
  ASSERT_EQ(calls.size(), 1);
  EXPECT_EQ(calls.first().uid, uid);
  // The encoded text is compared, so the order of the members is checked along with their values.
  EXPECT_EQ(orvoJsonEncode(calls.first().data), R"({"verseId":"John:3:16","level":"novice","repetitions":100})");

  // Closing and opening again makes the verse bank come from the saved state and not from what the
  // first page held in memory.
  window.reset();
  settle();
  open();
  showTab(RememberThatVerseScreen::verseBank);
  QStringList groups;
  for (OrvoText* label : window->findChildren<OrvoText*>("verse-bank-group")) {
    if (label->isVisible()) groups << label->text();
  }
  EXPECT_EQ(groups, QStringList({"VERSE NOVICE"}));
  EXPECT_TRUE(find("verse-card-John:3:16"));
}

TEST_F(VerseWiringTest, EveryReceiptOfTheFunctionsHost) {
  struct Row {
    FunctionReply reply;
    QString notice;
    bool claimed;
  };
  const QString offline = QStringLiteral("Verse Novice reached. Connect and tap again to collect the Rings.");
  // A receipt counts as claimed when ringsEarned is a number of zero or more: 12.7 is cut to 12,
  // and 0 means already collected. A negative number, a text, a result that is no object and an
  // error all leave the level open to be collected later.
  const QList<Row> rows = {
      {FunctionReply::result({{"ringsEarned", 100000}}), "Verse Novice reached — 100,000 Rings earned!", true},
      {FunctionReply::result({{"ringsEarned", 0}}), "Verse Novice reward was already collected.", true},
      {FunctionReply::result({{"ringsEarned", -1}}), offline, false},
      {FunctionReply::result({{"ringsEarned", 12.7}}), "Verse Novice reached — 12 Rings earned!", true},
      {FunctionReply::result({{"ringsEarned", "12"}}), offline, false},
      {FunctionReply::result(Json::array({1})), offline, false},
      {FunctionReply::error(QStringLiteral("INTERNAL"), QStringLiteral("boom"), nullptr, 500), offline, false},
  };
  OrvoBibleVerse john;
  {
    OrvoBibleRepository bible;
    orvo::test::waitFor(bible.load());
    // The list is zero-based, so index 15 is verse 16.
    john = bible.verses("John", 3).at(15);
  }
  for (const Row& row : rows) {
    backend.setFunction(kOrvoVerseRewardFunction, row.reply);
    const RememberedVerse verse{QStringLiteral("John"), 3, 16, john.text};
    RememberThatVerseState state = RememberThatVerseState().select(verse);
    VerseMemoryProgress record = *state.progressOf(verse.id());
    // Ninety-nine repetitions are prepared in memory, so the one tap below crosses the threshold
    // of 100.
    for (int i = 0; i < 99; ++i) record = record.confirmSpoken();
    // This replaces what the row before left, including its claimed level, so every row starts
    // with novice unclaimed.
    orvo::test::waitFor(store().save(state.update(record)));
    open();
    showTab(RememberThatVerseScreen::activeVerse);
    tapAndWait(find("confirm-spoken-verse"));
    EXPECT_EQ(text("remember-verse-active-notice"), row.notice) << row.notice.toStdString();
    // A new store object reads the saved state. The hundredth repetition must be kept even when
    // the claim failed; just the claimed mark depends on the receipt.
    const VerseMemoryProgress after = *store().load().progressOf(verse.id());
    EXPECT_EQ(after.repetitions(), 100);
    EXPECT_EQ(after.hasClaimed(VerseMemoryLevel::novice), row.claimed) << row.notice.toStdString();
    window.reset();
    settle();
  }
  // The backend keeps its calls across the rows, so seven rows must give seven calls: a refused
  // claim is not sent again by itself.
  EXPECT_EQ(backend.callsOf(kOrvoVerseRewardFunction).size(), rows.size());
}
