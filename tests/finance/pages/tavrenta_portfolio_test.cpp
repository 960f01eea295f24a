// The Portfolio's screens: saving from the list of the Tavrenta page, the panel's lookups and
// removal, the saved summary report page, and the formulas page in its full and basic forms.
// The store is a temporary preference file whose writer a test may hold back.
#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollBar>
#include <memory>
#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_preferences.h"
#include "app/finance/orvo_tavrenta_hooks.h"
#include "app/finance/orvo_tavrenta_saved.h"
#include "app/finance/pages/orvo_tavrenta_actions.h"
#include "app/finance/pages/orvo_tavrenta_formulas_page.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_keyed_list.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text.h"
#include "tests/finance/pages/tavrenta_page_fixture.h"
#include "tests/support/orvo_tavrenta_reports.h"
#include "tests/support/orvo_text_bounds.h"

namespace orvo::test {
namespace {

using Json = nlohmann::ordered_json;

// Hands a coroutine over to waitFor and gives back its result, so that a test body, which is no
// coroutine itself, can use the result in a plain expression. The task is moved in and cannot be
// used again afterwards.
template <typename T>
T wait(QCoro::Task<T>&& task) {
  return orvo::test::waitFor(std::move(task));
}

// Builds the evidence for an asset saved as "active". The result is dereferenced without a check,
// so the asset passed in must be one that tavrentaEvidence accepts; the ones here come from
// tavrentaAssetJson.
Json evidenceOf(const Json& asset) { return *tavrentaEvidence(asset, QStringLiteral("active")); }

// A temporary Portfolio store whose writes a test can hold back, and the widgets' surroundings.
class PortfolioFixture : public TavrentaPageFixture {
 protected:
  // The order matters: the directory must exist before the store is given a path in it, the store
  // is loaded before its writer is replaced, and the hooks come last because they take the address
  // of the finished store.
  void SetUp() override {
    TavrentaPageFixture::SetUp();
    ASSERT_TRUE(dir.isValid());
    preferences = std::make_unique<OrvoPreferences>(dir.filePath(QStringLiteral("preferences.json")));
    preferences->load();
    // Replaces the store's writer with one that counts a write when it starts and again when it
    // has finished. While a write is held, `writes` is ahead of `written` by one. `hold` is read
    // once per write, so clearing it does not release a write that is already waiting; the gate
    // has to be completed for that.
    preferences->setWriterForTests([this](QString path, QByteArray bytes) -> QCoro::Task<void> {
      ++writes;
      if (hold) {
        auto held = gate.wait();
        co_await std::move(held);
      }
      co_await orvoAtomicWriteChained(path, bytes);
      ++written;
    });
    // The hooks are given plain pointers to the store and the clock, which belong to the fixture.
    // TearDown therefore has to empty them before these objects are destroyed.
    tavrentaInstallPortfolio({preferences.get(), &clock});
    auth = OrvoAuthController::signedOut();
  }
  // A test that ends early on a failed assertion may leave a write waiting, so the gate is opened
  // first. The widgets go next, while the store and the controller they use still exist, and the
  // hooks are emptied last.
  void TearDown() override {
    if (hold) gate.complete();
    host.reset();
    TavrentaPageFixture::TearDown();
    tavrentaPortfolioHooks() = {};
  }

  // A handle on "uid-1" while `signedIn`, on the controller the test notifies.
  std::shared_ptr<const TavrentaAccount> handle() {
    // The lambda reads `signedIn` at each call, so a handle made earlier stops being active as
    // soon as the flag turns false: its own id stays "uid-1" while the current one becomes
    // "uid-2". Each call returns a new object, which matters to tests that compare handles by
    // identity. The handle holds plain pointers into the fixture and must not outlive it.
    return std::make_shared<const TavrentaAccount>(
        TavrentaAccount{QStringLiteral("uid-1"), [this] { return signedIn ? QStringLiteral("uid-1") : QStringLiteral("uid-2"); },
                        auth.get()});
  }
  // The flag is set before the signal, so a listener that asks for the current account during the
  // signal gets the new one. Queued reactions run before this returns. Tests that set `signedIn`
  // directly do so to change the account without any notice.
  void switchAccount(bool toOriginal) {
    signedIn = toOriginal;
    Q_EMIT auth->changed();
    QCoreApplication::processEvents();
  }
  // Stores the items as a complete record under the account's key. It goes through the fixture's
  // writer, so the write is counted, and `hold` must be off or the wait here would depend on a
  // gate that nobody opens.
  void seed(const QString& accountId, const Json& items) {
    ASSERT_TRUE(wait(preferences->setString(TavrentaSaved::keyFor(accountId), QString::fromStdString(orvoJsonEncode(tavrentaRecordJson(items))))));
  }
  // Reads the file through a second store object, so the answer is what reached the disk and not
  // what the first store has in memory. Returns a null value when the account has no record.
  Json stored(const QString& accountId) {
    OrvoPreferences fresh(preferences->filePath());
    fresh.load();
    const std::optional<QString> text = fresh.getString(TavrentaSaved::keyFor(accountId));
    return text ? Json::parse(text->toStdString()) : Json();
  }
  // Opens the saved record as it is now. An archive made before a later write does not stand in
  // for a new one, so tests open it after seeding. The default account is the one that handle()
  // names.
  std::shared_ptr<const TavrentaSaved> archive(const QString& accountId = QStringLiteral("uid-1")) {
    return std::make_shared<const TavrentaSaved>(wait(TavrentaSaved::open(accountId, preferences.get(), &clock)));
  }

  // A window with a messenger and a navigator whose first page holds `content`.
  void host_(QWidget* content) {
    // Assigning the new window destroys the former one with its child widgets, so a loop may call
    // this once per case, but pointers into the earlier window are dead afterwards. The messenger
    // wraps the navigator, so the snack bars are found under the host window.
    host = std::make_unique<QWidget>();
    host->resize(460, 1400);
    hostMessenger = new OrvoMessenger(host.get());
    hostMessenger->setGeometry(host->rect());
    hostNavigator = new OrvoNavigator;
    hostMessenger->setChild(hostNavigator);
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(content);
    // The stretch takes up the spare height of the tall window, so the content keeps its natural
    // height at the top.
    layout->addStretch(1);
    hostNavigator->push(new OrvoRoute(page, QStringLiteral("root")));
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
  }
  void press(QWidget* target) {
    ASSERT_TRUE(target) << "nothing to press";
    // The name is copied and the target guarded before the wait, because events run during the
    // wait and may delete the widget. The failure message then still has a name to print.
    const QString name = target->objectName();
    const QPointer<QWidget> guarded(target);
    ASSERT_TRUE(waitClickable(target) && guarded) << name.toStdString();
    QWidget* top = target->window();
    // The click goes to the native window at the target's centre, not straight to the widget. It
    // reaches whatever lies at that point, so a widget covering the target would take it, as it
    // would for a user.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, target->mapTo(top, target->rect().center()));
    QCoreApplication::processEvents();
  }
  // Waits for a clickable widget of that name instead of taking the first match, since the widget
  // may not be built yet or may still be moving with a page transition.
  void pressNamed(QWidget* root, const QString& name) {
    QWidget* target = waitClickableNamed(root, name);
    ASSERT_TRUE(target) << "nothing clickable named " << name.toStdString();
    press(target);
  }
  // Collects the text of every snack bar in the tree, whether or not it is on screen. The same
  // message shown twice therefore appears twice, and tests rely on that to count messages.
  QStringList snacks(QWidget* root) const {
    QStringList texts;
    for (OrvoSnackBar* bar : root->findChildren<OrvoSnackBar*>()) texts << bar->text();
    return texts;
  }
  template <typename T = QWidget>
  T* shown(QWidget* root, const QString& name) const {
    // Several widgets can share one object name, for instance in a hidden tab or a covered page.
    // The first one that is really visible is returned, or null when there is none.
    for (T* widget : root->findChildren<T*>(name)) {
      if (widget->isVisible()) return widget;
    }
    return nullptr;
  }
  OrvoButton* buttonLabelled(QWidget* root, const QString& label) const {
    for (OrvoButton* button : root->findChildren<OrvoButton*>()) {
      if (button->isVisible() && button->text() == label) return button;
    }
    return nullptr;
  }
  // Gives the visible texts of one name in tree order. Comparing the result with a list of one
  // text proves both the wording and that no second such text is on screen.
  QStringList visibleTexts(QWidget* root, const QString& name) const {
    QStringList texts;
    for (OrvoText* text : root->findChildren<OrvoText*>(name)) {
      if (text->isVisible()) texts << text->text();
    }
    return texts;
  }
  QWidget* topPage(OrvoNavigator* on) const {
    return on->routes().isEmpty() ? nullptr : on->routes().last()->widget();
  }

  // Members are destroyed in reverse order: the window before the controller that its handles
  // point to, and the directory after the store whose file lies in it.
  QTemporaryDir dir;
  std::unique_ptr<OrvoPreferences> preferences;
  // What a held write waits on. A completed gate no longer stops anything, so a test that wants to
  // hold another write must first assign a new one.
  OrvoCompletion<void> gate;
  bool hold = false;
  int writes = 0;   // started
  int written = 0;  // finished
  std::unique_ptr<OrvoAuthController> auth;
  bool signedIn = true;
  std::unique_ptr<QWidget> host;
  OrvoMessenger* hostMessenger = nullptr;
  OrvoNavigator* hostNavigator = nullptr;
};

// ---------------------------------------------------------------------------------------------
// From the list.

TEST_F(PortfolioFixture, SaveFromTheListUnderTheLocalIdAndSeeItInThePortfolioTab) {
  // Two rows are listed so that the second can serve as a control: saving a0 must not change the
  // button of a1.
  feed->list = tavrentaListJson(tavrentaEntriesJson(2));
  open();
  ASSERT_TRUE(waitUntil([&] { return settled() && find(QStringLiteral("tavrenta-ranked-a0")); }));
  QWidget* row = find(QStringLiteral("tavrenta-ranked-a0"));
  auto* save = row->findChild<OrvoButton*>(QStringLiteral("tavrenta-save"));
  ASSERT_TRUE(save);
  EXPECT_EQ(save->text(), QStringLiteral("Save to Portfolio"));
  click(save);
  ASSERT_TRUE(waitUntil([&] { return snacks(window.get()).contains(QStringLiteral("Asset saved to Portfolio on this device.")); }));
  // The message has already appeared, so the file is read at once with no further wait. The page
  // runs without a signed-in handle here, and the record is expected under "local".
  const Json record = stored(QStringLiteral("local"));
  ASSERT_EQ(record["entries"].size(), 1u);
  EXPECT_EQ(record["entries"][0]["asset"]["key"], "k0");
  EXPECT_EQ(record["entries"][0]["status"], "active");
  // The page reloads the archive and the row now reads as saved.
  ASSERT_TRUE(waitUntil([&] { return save->text() == QStringLiteral("In Portfolio"); }));
  EXPECT_EQ(find(QStringLiteral("tavrenta-ranked-a1"))->findChild<OrvoButton*>(QStringLiteral("tavrenta-save"))->text(),
            QStringLiteral("Save to Portfolio"));

  auto* tabs = find<OrvoTabBar>(QStringLiteral("tavrenta-tabs"));
  // The tabs are areas drawn by one bar and not widgets of their own, so the click is aimed at the
  // centre of the area with index 2, the Portfolio tab.
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, tabs->mapTo(window.get(), tabs->tabRect(2).center().toPoint()));
  ASSERT_TRUE(waitUntil([&] { return !visibleTexts(window.get(), QStringLiteral("tavrenta-saved-title")).isEmpty(); }));
  EXPECT_EQ(visibleTexts(window.get(), QStringLiteral("tavrenta-saved-title")), QStringList{QStringLiteral("Asset 0 · A0")});
  EXPECT_EQ(visibleTexts(window.get(), QStringLiteral("tavrenta-saved-current")),
            QStringList{QStringLiteral("Current status not checked.")});
}

TEST_F(PortfolioFixture, APortfolioTabOfASeededStoreRefreshesRemovesAndOpensReports) {
  Json asset = tavrentaAssetJson(QStringLiteral("acme"));
  // The lookup goes by the asset's key and not by its id, so a key that differs from the id "acme"
  // shows which of the two was sent.
  asset["key"] = "kacme";
  const Json evidence = evidenceOf(asset);
  seed(QStringLiteral("local"), Json::array({tavrentaSavedItemJson(asset, QStringLiteral("active"),
                                                                   Json::array({tavrentaSummaryReportJson(evidence)}),
                                                                   Json::array({tavrentaSavedFormulaJson(tavrentaFormulaReportJson(evidence))}))}));
  // The feed answers with a later observation and the status "stale", while the saved item says
  // "active". The line expected below can therefore come only from the lookup and not from the
  // snapshot. The time sent as 00:00:00Z is shown with milliseconds, as 00:00:00.000Z.
  Json current = asset;
  current["asOf"] = "2026-02-01T00:00:00Z";
  feed->assets.insert(QStringLiteral("kacme"), Json{{"asset", current}, {"status", "stale"}});
  open();
  auto* tabs = find<OrvoTabBar>(QStringLiteral("tavrenta-tabs"));
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, tabs->mapTo(window.get(), tabs->tabRect(2).center().toPoint()));
  ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("tavrenta-saved-refresh")); }));
  clickNamed(QStringLiteral("tavrenta-saved-refresh"));
  ASSERT_TRUE(waitUntil([&] {
    return visibleTexts(window.get(), QStringLiteral("tavrenta-saved-current")) ==
           QStringList{QStringLiteral("Current status: stale · Observation: 2026-02-01T00:00:00.000Z")};
  }));
  // The list holds exactly one key: the lookup ran once, and opening the Portfolio tab did not ask
  // the feed by itself.
  EXPECT_EQ(feed->askedKeys, QStringList{QStringLiteral("kacme")});

  clickNamed(QStringLiteral("tavrenta-saved-summary"));
  ASSERT_TRUE(waitUntil([&] { return topPage(navigator) && topPage(navigator)->objectName() == QStringLiteral("tavrenta-saved-report"); }));
  navigator->maybePop();
  // The next click is on the page underneath, so the closing page must have finished its
  // transition and the button must be there again.
  ASSERT_TRUE(waitUntil([&] { return routesSettled(window.get()) && find(QStringLiteral("tavrenta-saved-formulas")); }));
  clickNamed(QStringLiteral("tavrenta-saved-formulas"));
  ASSERT_TRUE(waitUntil([&] { return topPage(navigator) && topPage(navigator)->objectName() == QStringLiteral("tavrenta-formulas-page"); }));
  // The cast is sound because the object name of the top page was checked just above. Finding the
  // page is not enough, since it also opens when it can show only an error.
  EXPECT_TRUE(static_cast<TavrentaFormulasPage*>(topPage(navigator))->reportShown());
  navigator->maybePop();
  ASSERT_TRUE(waitUntil([&] { return routesSettled(window.get()) && find(QStringLiteral("tavrenta-saved-remove")); }));

  // Removal is at once, and the page reloads the Portfolio.
  clickNamed(QStringLiteral("tavrenta-saved-remove"));
  // The file is read anew at each try. The condition holds for an empty entry list and also when
  // the whole record is gone.
  ASSERT_TRUE(waitUntil([&] { return stored(QStringLiteral("local"))["entries"].empty(); }));
  ASSERT_TRUE(waitUntil([&] {
    return visibleTexts(window.get(), QStringLiteral("tavrenta-saved-message")) ==
           QStringList{QStringLiteral("Your Portfolio is empty. Save an asset or a report from either Fibonacci list.")};
  }));
}

TEST_F(PortfolioFixture, ABrokenRecordIsShownAsUnreadableAndNeverOverwritten) {
  // Valid JSON of the right outline, but the entry's asset has nothing except an id, so the record
  // cannot be read as a Portfolio.
  const QString broken = QStringLiteral(R"({"schema":1,"entries":[{"asset":{"id":"x"}}]})");
  ASSERT_TRUE(wait(preferences->setString(TavrentaSaved::keyFor(QStringLiteral("local")), broken)));
  feed->list = tavrentaListJson(tavrentaEntriesJson(1));
  open();
  ASSERT_TRUE(waitUntil([&] { return settled() && find(QStringLiteral("tavrenta-ranked-a0")); }));
  click(find(QStringLiteral("tavrenta-ranked-a0"))->findChild<OrvoButton*>(QStringLiteral("tavrenta-save")));
  ASSERT_TRUE(waitUntil(
      [&] { return snacks(window.get()).contains(QStringLiteral("Unable to save this asset. Your existing Portfolio is retained.")); }));
  // The text on disk must be the same to the last character. A save that treated an unreadable
  // record as an empty one would have replaced it here and lost the user's data.
  OrvoPreferences fresh(preferences->filePath());
  fresh.load();
  EXPECT_EQ(fresh.getString(TavrentaSaved::keyFor(QStringLiteral("local"))), broken);
  auto* tabs = find<OrvoTabBar>(QStringLiteral("tavrenta-tabs"));
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, tabs->mapTo(window.get(), tabs->tabRect(2).center().toPoint()));
  // The retry button is the sign of the unreadable state; an empty Portfolio would show its own
  // sentence instead.
  ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("tavrenta-saved-retry")); }));
}

// ---------------------------------------------------------------------------------------------
// The asset actions.

TEST_F(PortfolioFixture, ADoublePressStartsOneSaveAndSavingAgainKeepsTheFirstSnapshot) {
  int reloads = 0;
  Json asset = tavrentaAssetJson(QStringLiteral("acme"));
  auto* actions = new TavrentaAssetActions({TavrentaAsset::fromMap(asset), QStringLiteral("active"), handle(), false, [&] { ++reloads; }});
  host_(actions);
  // Held before the first press, so the save is still under way when the second press comes and
  // the button stays in its "Saving…" state long enough to be checked.
  hold = true;
  press(actions->button());
  EXPECT_EQ(actions->button()->text(), QStringLiteral("Saving…"));
  EXPECT_FALSE(actions->button()->isEnabled());
  // Sent directly and not through press(), which waits until its target is clickable; a disabled
  // button would fail that wait, and this click has to land on one.
  QTest::mouseClick(host->windowHandle(), Qt::LeftButton, {}, actions->button()->mapTo(host.get(), actions->button()->rect().center()));
  ASSERT_TRUE(waitUntil([&] { return writes == 1; }));
  // The hold is lifted before the gate opens, so that the second save further down is written
  // without waiting.
  hold = false;
  gate.complete();
  ASSERT_TRUE(waitUntil([&] { return !actions->isSaving(); }));
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(snacks(host.get()), QStringList{QStringLiteral("Asset saved to Portfolio on this device.")});

  // Again with another snapshot and status: the message again, the item as first saved.
  Json changed = asset;
  // The price and the status both differ from the first save, 101.25 and "active", so either one
  // would show up below if the second save replaced the item.
  changed["price"] = 1;
  // The fourth input tells the widget that the asset is saved already. This changes the label, but
  // the button stays usable and a press still runs a save and a reload.
  actions->setInputs({TavrentaAsset::fromMap(changed), QStringLiteral("stale"), handle(), true, [&] { ++reloads; }});
  EXPECT_EQ(actions->button()->text(), QStringLiteral("In Portfolio"));
  press(actions->button());
  ASSERT_TRUE(waitUntil([&] { return reloads == 2; }));
  const Json record = stored(QStringLiteral("uid-1"));
  ASSERT_EQ(record["entries"].size(), 1u);
  EXPECT_EQ(record["entries"][0]["status"], "active");
  EXPECT_EQ(record["entries"][0]["asset"]["price"], 101.25);
  EXPECT_EQ(snacks(host.get()).count(QStringLiteral("Asset saved to Portfolio on this device.")), 2);
}

TEST_F(PortfolioFixture, ARowRebuiltDuringASaveShowsNoMessage) {
  const Json asset = tavrentaAssetJson(QStringLiteral("acme"));
  const TavrentaAsset first = TavrentaAsset::fromMap(asset);
  // One handle object serves the cases that do not test the handle, because a second call of
  // handle() would by itself count as a change.
  const auto account = handle();
  int reloads = 0;
  const auto reload = [&reloads] { ++reloads; };
  auto* actions = new TavrentaAssetActions({first, QStringLiteral("active"), account, false, reload});
  host_(actions);
  struct Case {
    const char* name;
    TavrentaAssetActionsInputs rebuilt;
  };
  // Each case changes one input and leaves the others alone. The second parses the same map again:
  // its content is equal, yet it counts as another asset. What matters is whether the row still
  // stands for the same objects, not whether they look alike.
  const Case cases[] = {
      {"another status", {first, QStringLiteral("stale"), account, false, reload}},
      {"another asset object", {TavrentaAsset::fromMap(asset), QStringLiteral("active"), account, false, reload}},
      {"another handle object", {first, QStringLiteral("active"), handle(), false, reload}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the original inputs back, so that each case starts its save from the same state
    // whatever the case before it left.
    actions->setInputs({first, QStringLiteral("active"), account, false, reload});
    const int before = written;
    hold = true;
    // The gate of the previous case is completed and would let this write straight through, so
    // each case needs a new one.
    gate = OrvoCompletion<void>();
    press(actions->button());
    // `before` was taken from the finished writes but is compared with the started ones. That
    // works because no write is under way when a case begins, so the two counters are equal then.
    ASSERT_TRUE(waitUntil([&] { return writes == before + 1; }));
    actions->setInputs(c.rebuilt);
    // The rebuilt row is usable at once, although the old save is still held in the writer. The
    // state of that save does not carry over to the new inputs.
    EXPECT_EQ(actions->button()->text(), QStringLiteral("Save to Portfolio"));
    EXPECT_TRUE(actions->button()->isEnabled());
    hold = false;
    gate.complete();
    ASSERT_TRUE(waitUntil([&] { return written == before + 1; }));
    // An open queues behind the write, so the save has ended when it returns.
    (void)archive();
    QCoreApplication::processEvents();
  }
  // The rebuild silences the row but does not cancel the write: the asset is stored, and three
  // saves of it still make one entry. The reload callback stays silent along with the message.
  EXPECT_EQ(stored(QStringLiteral("uid-1"))["entries"].size(), 1u);
  EXPECT_EQ(reloads, 0);
  EXPECT_TRUE(snacks(host.get()).isEmpty()) << snacks(host.get()).join(QLatin1Char('|')).toStdString();
}

TEST_F(PortfolioFixture, SavingWithAHandleNoLongerActiveAsksToSignIn) {
  auto* actions = new TavrentaAssetActions({TavrentaAsset::fromMap(tavrentaAssetJson(QStringLiteral("acme"))), QStringLiteral("active"),
                                            handle(), false, {}});
  host_(actions);
  // Only the flag changes and no signal is sent, so the refusal has to come from a check of the
  // handle at the moment of the press.
  signedIn = false;
  press(actions->button());
  // Read without waiting, as the refusal happens within the press itself, before any write is
  // started.
  EXPECT_EQ(snacks(host.get()), QStringList{QStringLiteral("Sign in and reopen Tavrenta to save or request an assessment.")});
  EXPECT_EQ(writes, 0);
  EXPECT_FALSE(actions->isSaving());
}

// ---------------------------------------------------------------------------------------------
// The panel.

class PanelFixture : public PortfolioFixture {
 protected:
  // Seeds the record before opening the archive, so that the panel starts with these items. The
  // callbacks only record what they are given, except the lookup, whose end is decided by the
  // test.
  void make(const Json& items) {
    seed(QStringLiteral("uid-1"), items);
    account = handle();
    TavrentaSavedPanelInputs inputs;
    inputs.account = account;
    inputs.saved = archive();
    inputs.onReload = [this] { ++reloads; };
    inputs.onOpenSnapshot = [this](std::shared_ptr<const OrvoJson> asset, QString status) -> QCoro::Task<void> {
      snapshots << std::make_pair(*asset, status);
      co_return;
    };
    // Notes the key, then waits for the oldest queued reply. A reply must be in the queue before a
    // lookup starts, since takeFirst needs a list that is not empty; refresh() sees to that.
    inputs.loadCurrent = [this](QString key) -> QCoro::Task<TavrentaRanked> {
      keys << key;
      OrvoCompletion<TavrentaRanked> reply = replies.takeFirst();
      co_return co_await reply.wait();
    };
    inputs.openSource = [this](QString address) -> QCoro::Task<void> {
      opened << address;
      co_return;
    };
    // A copy is kept because the panel takes the original by move. Tests pass it back to
    // setInputs, unchanged or with one field altered, and it still holds the same handle and
    // archive.
    panelInputs = inputs;
    panel = new TavrentaSavedPanel(std::move(inputs));
    host_(panel);
  }
  // Gives an empty string when no such line is visible, so it can be polled while the panel shows
  // a message and no card.
  QString currentLine() { return visibleTexts(panel, QStringLiteral("tavrenta-saved-current")).value(0); }
  // Ends the latest lookup. The copy in `replies` and `pending` share one state, so completing
  // `pending` wakes the coroutine that took the copy.
  void answer(const Json& asset, const QString& status) {
    pending.complete(TavrentaRanked{TavrentaAsset::fromMap(asset), status});
  }
  // The reply is queued before the click, because the press may already start the lookup.
  // `pending` is replaced each time, so answer() reaches only the most recent refresh.
  void refresh() {
    pending = OrvoCompletion<TavrentaRanked>();
    replies << pending;
    pressNamed(panel, QStringLiteral("tavrenta-saved-refresh"));
  }

  std::shared_ptr<const TavrentaAccount> account;
  TavrentaSavedPanelInputs panelInputs;
  TavrentaSavedPanel* panel = nullptr;
  int reloads = 0;
  QList<std::pair<Json, QString>> snapshots;
  QStringList keys;
  QList<OrvoCompletion<TavrentaRanked>> replies;
  OrvoCompletion<TavrentaRanked> pending;
};

TEST_F(PanelFixture, LookupsOfAnotherIdentityFailAndAnEarlierRecordStays) {
  Json asset = tavrentaAssetJson(QStringLiteral("acme"));
  // Without a key the lookup still takes place, with an empty string. The answer is accepted
  // because it belongs to the same asset.
  asset.erase("key");  // looked up with the empty key
  make(Json::array({tavrentaSavedItemJson(asset)}));
  EXPECT_EQ(currentLine(), QStringLiteral("Current status not checked."));
  refresh();
  EXPECT_EQ(shown<OrvoButton>(panel, QStringLiteral("tavrenta-saved-refresh"))->text(), QStringLiteral("Checking…"));
  EXPECT_FALSE(shown<OrvoButton>(panel, QStringLiteral("tavrenta-saved-refresh"))->isEnabled());
  Json current = asset;
  current["asOf"] = "2026-02-01";
  answer(current, QStringLiteral("stale"));
  ASSERT_TRUE(waitUntil([&] { return currentLine().startsWith(QStringLiteral("Current status: stale")); }));
  EXPECT_EQ(keys, QStringList{QString()});

  // An answer for another asset counts as a failed lookup. The line says so, but the evidence
  // button must still open the record of the earlier, successful lookup, with the date 2026-02-01
  // and the status "stale".
  Json other = tavrentaAssetJson(QStringLiteral("other"));
  refresh();
  answer(other, QStringLiteral("active"));
  ASSERT_TRUE(waitUntil([&] { return currentLine() == QStringLiteral("Current status unavailable. Saved snapshot retained."); }));
  pressNamed(panel, QStringLiteral("tavrenta-current-evidence"));
  ASSERT_EQ(snapshots.size(), 1);
  EXPECT_EQ(snapshots[0].first["asOf"], "2026-02-01");
  EXPECT_EQ(snapshots[0].second, QStringLiteral("stale"));

  refresh();
  pending.fail(std::make_exception_ptr(OrvoStateError(QStringLiteral("offline"))));
  // The line already read "unavailable" before this lookup, so its text cannot tell when the
  // lookup ends. The button becoming enabled again can.
  ASSERT_TRUE(waitUntil([&] { return shown(panel, QStringLiteral("tavrenta-saved-refresh")) &&
                                     shown<OrvoButton>(panel, QStringLiteral("tavrenta-saved-refresh"))->isEnabled(); }));
  EXPECT_EQ(currentLine(), QStringLiteral("Current status unavailable. Saved snapshot retained."));
  // Two failures in a row must not block the panel: a good answer replaces the sentence again.
  refresh();
  answer(current, QStringLiteral("active"));
  ASSERT_TRUE(waitUntil([&] { return currentLine().startsWith(QStringLiteral("Current status: active")); }));
}

TEST_F(PanelFixture, ARefreshThatEndsAfterAnAccountChangeChangesNothing) {
  const Json asset = tavrentaAssetJson(QStringLiteral("acme"));
  make(Json::array({tavrentaSavedItemJson(asset)}));
  refresh();
  signedIn = false;
  answer(asset, QStringLiteral("stale"));
  // The lookup ends: no card while the handle is not active.
  ASSERT_TRUE(waitUntil([&] {
    return visibleTexts(panel, QStringLiteral("tavrenta-saved-message")) ==
           QStringList{QStringLiteral("Sign in and reopen Tavrenta to view your Portfolio.")};
  }));
  signedIn = true;
  // The flag was changed without a signal, so the panel is given its inputs again to make it look
  // at the handle anew. They are the same inputs, so a result kept from the earlier lookup would
  // still apply and be shown.
  panel->setInputs(panelInputs);
  // A stored result would read "Current status: stale".
  ASSERT_TRUE(waitUntil([&] { return !currentLine().isEmpty(); }));
  EXPECT_EQ(currentLine(), QStringLiteral("Current status not checked."));
}

TEST_F(PanelFixture, WhatThePanelShowsAndARefusedRemoval) {
  const Json asset = tavrentaAssetJson(QStringLiteral("acme"));
  make(Json::array({tavrentaSavedItemJson(asset)}));
  EXPECT_EQ(visibleTexts(panel, QStringLiteral("tavrenta-saved-line")),
            QStringList{QStringLiteral("Saved: 2026-01-01T00:00:00.000Z · Saved status: active")});
  // Removal fails when the stored record broke after the panel read it.
  ASSERT_TRUE(wait(preferences->setString(TavrentaSaved::keyFor(QStringLiteral("uid-1")), QStringLiteral("[]"))));
  pressNamed(panel, QStringLiteral("tavrenta-saved-remove"));
  ASSERT_TRUE(waitUntil(
      [&] { return snacks(host.get()).contains(QStringLiteral("Unable to remove this saved asset. Existing material is retained.")); }));
  // A refused removal must not ask the page to reload, since nothing was changed.
  EXPECT_EQ(reloads, 0);

  struct Case {
    const char* name;
    std::function<void(TavrentaSavedPanelInputs&)> change;
    const char* sentence;
  };
  // Each case makes one change to inputs that work. The archive of "uid-9" has no items, yet the
  // sentence about the changed account is expected, so the account is compared before emptiness is
  // considered. A missing archive reads the same as an empty Portfolio.
  const std::vector<Case> cases = {
      {"inactive handle", [&](TavrentaSavedPanelInputs&) { signedIn = false; }, "Sign in and reopen Tavrenta to view your Portfolio."},
      {"an error", [](TavrentaSavedPanelInputs& i) { i.error = QStringLiteral("Unable to read Portfolio."); }, "Unable to read Portfolio."},
      {"another account's archive", [&](TavrentaSavedPanelInputs& i) { i.saved = archive(QStringLiteral("uid-9")); },
       "Portfolio account changed. Reopen Tavrenta."},
      {"no archive", [](TavrentaSavedPanelInputs& i) { i.saved.reset(); },
       "Your Portfolio is empty. Save an asset or a report from either Fibonacci list."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case turns the flag off, so it is turned on again for the others; otherwise each
    // of them would show the sign-in sentence.
    signedIn = true;
    TavrentaSavedPanelInputs inputs = panelInputs;
    c.change(inputs);
    panel->setInputs(inputs);
    EXPECT_EQ(visibleTexts(panel, QStringLiteral("tavrenta-saved-message")), QStringList{QString::fromLatin1(c.sentence)});
    // The sentence replaces the cards and does not stand beside them: no title of a saved item may
    // remain visible.
    EXPECT_TRUE(visibleTexts(panel, QStringLiteral("tavrenta-saved-title")).isEmpty());
  }
}

TEST_F(PanelFixture, AFormulasReportThePageSideRefusesIsNotOpened) {
  const Json asset = tavrentaAssetJson(QStringLiteral("acme"));
  Json report = tavrentaFormulaReportJson(evidenceOf(asset));
  report["formulas"][40]["value"] = Json::array({0.1});  // formula 41: kept by the Portfolio, refused by the page
  make(Json::array({tavrentaSavedItemJson(asset, QStringLiteral("active"), Json::array(), Json::array({tavrentaSavedFormulaJson(report)}))}));
  EXPECT_EQ(shown<OrvoButton>(panel, QStringLiteral("tavrenta-saved-formulas"))->text(),
            QStringLiteral("Saved Formulas · 2026-01-02T00:00:00.000Z"));
  pressNamed(panel, QStringLiteral("tavrenta-saved-formulas"));
  EXPECT_EQ(snacks(host.get()), QStringList{QStringLiteral("This saved Formulas report could not be opened. Your Portfolio is retained.")});
  // Only the first page is on the navigator. The report is checked before a page is pushed, so a
  // refused one leaves the user where they were.
  EXPECT_EQ(hostNavigator->routes().size(), 1);
}

// ---------------------------------------------------------------------------------------------
// The saved summary report.

TEST_F(PanelFixture, TheSavedReportPageTurnsToTheAccountSentence) {
  const Json asset = tavrentaAssetJson(QStringLiteral("acme"));
  make(Json::array({tavrentaSavedItemJson(asset, QStringLiteral("active"), Json::array({tavrentaSummaryReportJson(evidenceOf(asset))}))}));
  pressNamed(panel, QStringLiteral("tavrenta-saved-summary"));
  ASSERT_TRUE(waitUntil([&] { return routesSettled(host.get()) && topPage(hostNavigator)->objectName() == QStringLiteral("tavrenta-saved-report"); }));
  QWidget* page = topPage(hostNavigator);
  EXPECT_EQ(visibleTexts(page, QStringLiteral("tavrenta-saved-report-title")), QStringList{QStringLiteral("Saved Tavrenta Summary · Asset")});
  EXPECT_EQ(visibleTexts(page, QStringLiteral("tavrenta-report-reference")),
            QStringList{QStringLiteral("Projected reference: 12.5% · Historical hits: 3 / 5")});
  // The page gets its opener from the panel's inputs, so the press ends in the recording callback
  // and no browser is started.
  pressNamed(page, QStringLiteral("tavrenta-report-source"));
  ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
  // The page is already open and has to react to the signal by itself. It stays on the navigator
  // with its content replaced, so `page` is still valid for the checks that follow.
  switchAccount(false);
  EXPECT_TRUE(visibleTexts(page, QStringLiteral("tavrenta-saved-report-title")).isEmpty());
  EXPECT_EQ(visibleTexts(page, QStringLiteral("tavrenta-saved-report-account")),
            QStringList{QStringLiteral("The signed-in account changed. Reopen Tavrenta.")});
}

TEST_F(PortfolioFixture, TheReportBodyWritesFiguresAsStoredAndOpensOnlyHttps) {
  struct Case {
    const char* name;
    std::function<void(Json& asset)> change;
    const char* reference;
    const char* dates;
  };
  // The stored JSON type decides the text: the real 45.0 gives "45.0%", the integer 45 gives
  // "45%", and the string "45" is not converted but reads "Not supplied". A null expectation means
  // that the case does not check that text.
  const std::vector<Case> cases = {
      {"a real keeps its point", [](Json& a) { a["study"]["projectedGainPct"] = 45.0; }, "Projected reference: 45.0% · Historical hits: 3 / 5",
       nullptr},
      {"an integer has none", [](Json& a) { a["study"]["projectedGainPct"] = 45; }, "Projected reference: 45% · Historical hits: 3 / 5", nullptr},
      {"a text is no number", [](Json& a) { a["study"]["projectedGainPct"] = "45"; },
       "Projected reference: Not supplied · Historical hits: 3 / 5", nullptr},
      {"dates that do not parse",
       [](Json& a) {
         a["asOf"] = "soon";
         a["scoredAt"] = "2026-01-05";
       },
       nullptr, "Generated: 2026-01-03T00:00:00.000Z\nInput observation: Not supplied\nFibonacci assessment: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json asset = tavrentaAssetJson(QStringLiteral("acme"));
    c.change(asset);
    auto* body = new TavrentaReportBody(TavrentaReport::fromMap(tavrentaSummaryReportJson(evidenceOf(asset)), evidenceOf(asset)), {});
    body->show();
    if (c.reference) {
      EXPECT_EQ(body->findChild<OrvoText*>(QStringLiteral("tavrenta-report-reference"))->text(), QString::fromUtf8(c.reference));
    }
    // Only the beginning is compared. The expected text stops after "Fibonacci assessment: ", so
    // the way that date is written is left out of the check.
    if (c.dates) {
      EXPECT_TRUE(body->findChild<OrvoText*>(QStringLiteral("tavrenta-report-dates"))->text().startsWith(QString::fromUtf8(c.dates)));
    }
    // The body has no parent in these cases, so nothing else would delete it.
    delete body;
  }
  // Addresses: only https with a host and no user information is opened.
  const char* addresses[] = {"https://quotes.example/acme", "http://quotes.example/acme", "https://user@quotes.example/acme",
                             "javascript:alert(1)"};
  for (const char* address : addresses) {
    SCOPED_TRACE(address);
    Json asset = tavrentaAssetJson(QStringLiteral("acme"));
    asset["sourceUrl"] = address;
    QStringList seen;
    auto* body = new TavrentaReportBody(TavrentaReport::fromMap(tavrentaSummaryReportJson(evidenceOf(asset)), evidenceOf(asset)),
                                        [&seen](QString url) -> QCoro::Task<void> {
                                          seen << url;
                                          co_return;
                                        });
    host_(body);
    // The button is there and can be pressed for all four addresses. A refused address is dropped
    // at the press, and the opener is not called at all.
    press(body->findChild<OrvoButton*>(QStringLiteral("tavrenta-report-source")));
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, std::string(address) == "https://quotes.example/acme" ? QStringList{QString::fromLatin1(address)} : QStringList());
  }
}

// ---------------------------------------------------------------------------------------------
// The formulas page.

class FormulasFixture : public PortfolioFixture {
 protected:
  // The change is made to the report's JSON before it is parsed, and the evidence handed to the
  // parser is taken from that same report. Altered evidence thus agrees with its report but not
  // with `asset`, and the disagreement is left for the page to find.
  TavrentaFormulasPage* openPage(bool basic, const std::function<void(Json&)>& change = {}) {
    asset = tavrentaAssetJson(QStringLiteral("acme"));
    Json report = tavrentaFormulaReportJson(evidenceOf(asset), basic);
    if (change) change(report);
    auto* page = new TavrentaFormulasPage({std::make_shared<const Json>(asset), QStringLiteral("active"), handle(),
                                           TavrentaFormulaReport::fromMap(report, report["evidence"]), QStringLiteral("2026-01-02T03:04:05Z"),
                                           [this](QString url) -> QCoro::Task<void> {
                                             opened << url;
                                             co_return;
                                           }});
    // Replaces the window of an earlier call, and the page in it goes too. With no margins the
    // page has the full width of the window, which the test of long words depends on.
    host = std::make_unique<QWidget>();
    host->resize(460, 900);
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);
    host->show();
    // A fatal assertion cannot be used in a function that returns a value, so a window that does
    // not appear is reported and the test goes on.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    return page;
  }
  // The card of the list's row, made by scrolling to it.
  OrvoExpandableRow* card(TavrentaFormulasPage* page, int index) {
    // The list builds its rows only near the visible part, so a row has to be scrolled to before
    // it has a widget. The result is null if there is still none.
    page->list()->scrollToIndex(index);
    QCoreApplication::processEvents();
    return qobject_cast<OrvoExpandableRow*>(page->list()->rowWidget(index));
  }
  Json asset;
};

TEST_F(FormulasFixture, AFullReportShowsRatingsAndAllFormulasLazilyWithOwnerLinesOn101To105) {
  TavrentaFormulasPage* page = openPage(false);
  ASSERT_TRUE(page->reportShown());
  EXPECT_EQ(visibleTexts(page, QStringLiteral("tavrenta-formulas-title")), QStringList{QStringLiteral("Saved Formulas & Ratings")});
  EXPECT_EQ(page->findChildren<QWidget*>(QStringLiteral("tavrenta-rating")).size(), 4);
  EXPECT_EQ(page->list()->count(), 130);
  // Fewer rows are built than the list counts, which shows that opening the page does not create
  // all 130 cards.
  EXPECT_LT(page->list()->builtRowCount(), 130);
  // Index n holds formula n + 1, so the owner's line belongs on 100 to 104, the formulas 101 to
  // 105. The values 99 and 105 lie just outside that range, and 0 and 129 are the two ends of the
  // list.
  for (int index : {0, 99, 100, 104, 105, 129}) {
    SCOPED_TRACE(index);
    OrvoExpandableRow* row = card(page, index);
    ASSERT_TRUE(row);
    const bool owner = index >= 100 && index <= 104;
    EXPECT_EQ(row->body()->findChild<OrvoText*>(QStringLiteral("tavrenta-formula-owner")) != nullptr, owner);
  }
  // Formula 2 has no operands; 41's note is its explanation.
  OrvoExpandableRow* second = card(page, 1);
  EXPECT_TRUE(second->body()->findChild<OrvoText*>(QStringLiteral("tavrenta-formula-no-inputs")));
  EXPECT_EQ(visibleTexts(page, QStringLiteral("tavrenta-rating-note")), QStringList{QStringLiteral("Swing trading: Swing note.")});
  // Gathers the criteria without asking whether they are visible, unlike visibleTexts. One
  // criterion below has no detail, and its text ends right after the separator.
  const QStringList criteria = [&] {
    QStringList texts;
    for (OrvoText* text : page->findChildren<OrvoText*>(QStringLiteral("tavrenta-rating-criterion"))) texts << text->text();
    return texts;
  }();
  EXPECT_TRUE(criteria.contains(QStringLiteral("Debt: Data not found · ")));
  EXPECT_TRUE(criteria.contains(QStringLiteral("Margin: Met · Above 10%")));
}

TEST_F(FormulasFixture, ABasicReportShowsFiveRatiosAndOnlyItsLimits) {
  TavrentaFormulasPage* page = openPage(true);
  ASSERT_TRUE(page->reportShown());
  EXPECT_EQ(visibleTexts(page, QStringLiteral("tavrenta-formulas-title")), QStringList{QStringLiteral("Basic financial ratios")});
  EXPECT_TRUE(page->findChildren<QWidget*>(QStringLiteral("tavrenta-rating")).isEmpty());
  ASSERT_EQ(page->list()->count(), 5);
  QStringList titles, subtitles;
  for (int i = 0; i < 5; ++i) {
    OrvoExpandableRow* row = card(page, i);
    ASSERT_TRUE(row);
    // The object name carries the formula's own number, not its place in the list: the five rows
    // are 41, 42, 43, 50 and 51.
    titles << row->objectName();
    subtitles << row->header()->subtitle();
  }
  EXPECT_EQ(titles, (QStringList{QStringLiteral("tavrenta-formula-41"), QStringLiteral("tavrenta-formula-42"),
                                 QStringLiteral("tavrenta-formula-43"), QStringLiteral("tavrenta-formula-50"),
                                 QStringLiteral("tavrenta-formula-51")}));
  EXPECT_EQ(subtitles[0], QStringLiteral("12.50% · Calculated"));
  EXPECT_EQ(subtitles[1], QStringLiteral("1.50× · Calculated"));
  EXPECT_EQ(visibleTexts(page, QStringLiteral("tavrenta-formulas-closing")), QStringList{QStringLiteral("Limits")});
  EXPECT_TRUE(visibleTexts(page, QStringLiteral("tavrenta-rating-note")).isEmpty());
  EXPECT_EQ(visibleTexts(page, QStringLiteral("tavrenta-limitation")), QStringList{QStringLiteral("• Statements are a year old.")});
}

TEST_F(FormulasFixture, AnAccountChangeHidesTheReportAndEvidenceOfAnotherAssetIsRefused) {
  TavrentaFormulasPage* page = openPage(false);
  ASSERT_TRUE(page->reportShown());
  const quint64 generation = page->generation();
  switchAccount(false);
  EXPECT_FALSE(page->reportShown());
  // The generation rises whenever the page drops or reloads its content, so a larger number shows
  // that the change was handled even where the texts might look alike.
  EXPECT_GT(page->generation(), generation);
  EXPECT_EQ(page->list()->count(), 0);
  EXPECT_EQ(visibleTexts(page, QStringLiteral("tavrenta-formulas-error")),
            QStringList{QStringLiteral("The signed-in account changed. Reopen Tavrenta.")});
  // Retry is disabled after an account change, while a report that was refused for its content
  // leaves it enabled.
  EXPECT_FALSE(shown<OrvoButton>(page, QStringLiteral("tavrenta-formulas-retry"))->isEnabled());

  // A report whose evidence names another source than the item's asset.
  switchAccount(true);
  TavrentaFormulasPage* other = openPage(false, [](Json& report) { report["evidence"]["source"] = "elsewhere"; });
  EXPECT_FALSE(other->reportShown());
  EXPECT_EQ(visibleTexts(other, QStringLiteral("tavrenta-formulas-error")),
            QStringList{QStringLiteral("This saved Formulas report could not be opened. Your Portfolio is retained.")});
  EXPECT_TRUE(shown<OrvoButton>(other, QStringLiteral("tavrenta-formulas-retry"))->isEnabled());
  // A second attempt ends in the same sentence as the first, so the generation is what tells that
  // the retry has run. The report is still refused afterwards.
  const quint64 before = other->generation();
  pressNamed(other, QStringLiteral("tavrenta-formulas-retry"));
  ASSERT_TRUE(waitUntil([&] { return other->generation() > before; }));
  EXPECT_FALSE(other->reportShown());
}

TEST_F(FormulasFixture, ProvenanceDatesAndSourceLinks) {
  TavrentaFormulasPage* page = openPage(false, [](Json& report) {
    // An empty date has to read "Data not found", the same as a missing one, and not leave the
    // line blank.
    report["data"]["asOf"] = "";
    report["data"]["sources"] = Json::array({{{"title", "Filing"}, {"url", "https://filings.example/a"}}});
  });
  ASSERT_TRUE(page->reportShown());
  const QString dates = visibleTexts(page, QStringLiteral("tavrenta-provenance-dates")).value(0);
  EXPECT_EQ(dates, QStringLiteral("Generated: 2026-01-02T00:00:00.000Z\nSelected asset observation: Data not found\n"
                                  "Researched inputs as of: Data not found\nData status: available"));
  const QList<OrvoButton*> sources = page->findChildren<OrvoButton*>(QStringLiteral("tavrenta-provenance-source"));
  ASSERT_EQ(sources.size(), 1);
  // Far down the head, below the window's height: pressed directly.
  sources[0]->click();
  ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
  // Lets further events run before the comparison, so that an address opened twice would show up
  // in the list.
  QCoreApplication::processEvents();
  EXPECT_EQ(opened, QStringList{QStringLiteral("https://filings.example/a")});
}

// The model's and the evidence's texts, one long word or a link, stay inside a phone-wide window:
// the head of the report breaks them where the line ends, and a long source title is cut.
TEST_F(FormulasFixture, ALongWordOfTheReportStaysInsideAPhoneWideWindow) {
  // The path is a JSON pointer into the report. Each case replaces one text with something that
  // has no ordinary place to break and leaves the rest of the report as it was.
  struct Case {
    const char* name;
    const char* path;
    QString value;
  };
  const Case cases[] = {
      {"a methodology", "/methodology", orvo::test::longWord()},
      {"a rating's reason", "/ratings/0/reason", orvo::test::longLink()},
      {"a criterion's detail", "/ratings/0/criteria/0/detail", orvo::test::longWord()},
      {"a source's title", "/data/sources/0/title", orvo::test::longWord()},
      {"a source's address", "/data/sources/0/url", orvo::test::longLink()},
      {"a data reason", "/data/reason", orvo::test::longWord()},
      {"a limitation", "/explanation/limitations/0", orvo::test::longLink()},
  };
  constexpr int kWidth = 420;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TavrentaFormulasPage* page = openPage(false, [&](Json& report) { report[Json::json_pointer(c.path)] = c.value.toStdString(); });
    ASSERT_TRUE(page->reportShown());
    // The window is opened at 460 and narrowed to 420 afterwards, so the texts must also be laid
    // out again when the width changes.
    host->resize(kWidth, 900);
    // The text is looked for by its last 30 characters, and an empty list means that none of the
    // matching texts reaches beyond the width.
    EXPECT_EQ(orvo::test::textsOutside(host.get(), c.value.right(30), kWidth), QStringList());
  }
}

TEST(TavrentaFormulasText, JsonAndBasicValues) {
  // The keys keep the order of the source because Json is an ordered type. The real 5.0 keeps its
  // point, nested levels are indented by two spaces, and an empty object or list stays on one
  // line.
  const Json value = Json::parse(R"({"a":5.0,"b":[1,{"c":null}],"d":{},"e":[]})");
  EXPECT_EQ(tavrenta::_json(value), QStringLiteral("{\n  \"a\": 5.0,\n  \"b\": [\n    1,\n    {\n      \"c\": null\n    }\n  ],\n"
                                                   "  \"d\": {},\n  \"e\": []\n}"));
  struct Case {
    Json formula;
    const char* shown;
  };
  // A fraction is multiplied by 100 and written with two decimals: 0.125 gives 12.50% and 0.0005
  // gives 0.05%. A ratio is written as it is with two decimals, so the integer 2 becomes 2.00×,
  // and an empty unit is treated like "x".
  const Case cases[] = {
      {{{"value", 0.125}, {"unit", "fraction"}}, "12.50%"},
      {{{"value", 1.5}, {"unit", "x"}}, "1.50×"},
      {{{"value", 2}, {"unit", ""}}, "2.00×"},
      {{{"value", 0.0005}, {"unit", "fraction"}}, "0.05%"},
  };
  for (const Case& c : cases) EXPECT_EQ(tavrenta::_basicValue(c.formula), QString::fromUtf8(c.shown));
}

}  // namespace
}  // namespace orvo::test
