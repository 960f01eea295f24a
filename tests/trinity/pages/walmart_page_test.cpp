// The Walmart workspace at the window: the local draft per account scope, the sections without a
// session, simulated tracking across reopening, sign-in fields that leave with the foreground, and
// with a test session the verified cart quantity and the checked sign-in code.
#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_preferences.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/trinity/pages/orvo_walmart_page.h"
#include "app/trinity/pages/trinity_review_sheets.h"
#include "app/trinity/trinity_browser_controller.h"
#include "app/trinity/walmart_session.h"
#include "app/writing/orvo_vavu_ruvez_field_policy.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"
#include "tests/trinity/walmart_test_kit.h"

namespace orvo::test {
namespace {

// Opens a real page in a window over a preference file in a temporary folder. The members are
// declared in order of need: the folder before the preferences kept in it, the clock and backend
// before the auth controller that uses them, so destruction in reverse order never leaves a user
// without what it points to.
class WalmartPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    preferences.load();
    OrvoAuthController::Dependencies dependencies;
    dependencies.config = FakeFirebaseBackend::config(QUrl("https://127.0.0.1:1"));
    dependencies.http = backend.transport();
    dependencies.clock = &backendClock;
    auth = OrvoAuthController::signedOut(std::move(dependencies));
  }
  void TearDown() override {
    // The page goes first, so it can start no further draft write while the wait below runs.
    window.reset();
    // Draft writes still on their way finish before the preference file goes.
    ASSERT_TRUE(waitUntil([&] { return !WalmartStore(scope, &preferences).isBusy(); }));
  }

  // Calling this a second time in a test stands for leaving and reopening the page: the old window
  // is destroyed, and the new page has only the preferences to restore its state from.
  void open(WalmartSession* session = nullptr, int width = 640, double textScale = 1.0) {
    window.reset();
    window = std::make_unique<QWidget>();
    auto* media = new OrvoMediaScope(window.get());
    media->setTextScale(textScale);
    auto* navigator = new OrvoNavigator;
    media->setChild(navigator);
    OrvoWalmartPageOptions options;
    options.session = session;
    options.preferences = &preferences;
    options.platform = &platform;
    // The page gets the scope as a fixed value but the current account as a function. That
    // difference lets an open page notice that it no longer belongs to the account in use.
    page = new OrvoWalmartPage(OrvoWalmartPageInputs{scope, [this] { return current; }, auth.get()}, options);
    navigator->push(new OrvoRoute(page));
    window->resize(width, 1000);
    // The window has no layout, so its child does not follow its size. The geometry must be set by
    // hand after the resize.
    media->setGeometry(window->rect());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // A failed ASSERT leaves only this helper, not the test that called it. The page pointer is a
    // QPointer, which turns null if the page is deleted during the wait, hence the check before it
    // is used.
    ASSERT_TRUE(waitUntil([&] { return page && !page->isLoading(); }));
  }
  // The new account must be in place before the signal goes out, because a listener that asks for
  // the current account while handling it would otherwise still get the old one. The scope is left
  // alone, so storedDraft keeps reading the first account's draft.
  void switchAccount(const QString& to) {
    current = to;
    Q_EMIT auth->changed();
  }

  template <typename T = QWidget>
  T* named(const QString& key) const {
    // The search covers all descendants, hidden ones too, and gives null when the key is missing
    // or belongs to a widget of another type.
    return window->findChild<T*>(key);
  }
  // Finds a button by its exact label, visible or not, and returns the first match or null.
  OrvoButton* buttonLabelled(const QString& label) const {
    for (OrvoButton* button : window->findChildren<OrvoButton*>()) {
      if (button->text() == label) return button;
    }
    return nullptr;
  }
  bool showsText(const QString& text) const {
    for (OrvoText* shown : window->findChildren<OrvoText*>()) {
      // Both conditions matter: a label inside a hidden section still exists and keeps its text,
      // but isVisible is false for it because an ancestor is hidden.
      if (shown->isVisible() && shown->text() == text) return true;
    }
    return false;
  }
  // Scrolls the widget into view on the page and clicks its middle through the window.
  void click(QWidget* target) {
    ASSERT_TRUE(target);
    // Only targets inside the workspace list are scrolled. The buttons of a sheet lie outside it
    // and are clicked where they are.
    if (auto* list = named<QScrollArea>("walmart-workspace"); list && list->isAncestorOf(target)) {
      list->ensureWidgetVisible(target, 0, 40);
    }
    ASSERT_TRUE(waitClickable(target)) << target->objectName().toStdString();
    // The click goes to the native window rather than to the widget, so Qt picks the receiver by
    // position. A widget lying over the target would take the click, as it would for a user.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window.get(), target->rect().center()));
    QCoreApplication::processEvents();
  }
  // Replaces the field's content by real key presses, so the page sees one change per character,
  // as with a person typing.
  void type(const QString& key, const QString& text) {
    QLineEdit* line = named<OrvoTextField>(key)->lineEdit();
    line->setFocus();
    line->clear();
    QTest::keyClicks(line, text);
  }
  // The store is made only to work out the key for the scope; the text itself is read straight
  // from the preferences, so a test sees exactly what was written. No stored draft gives an empty
  // string.
  QString storedDraft() { return preferences.getString(WalmartStore(scope, &preferences).storageKey()).value_or(""); }
  QStringList parcels() const {
    QStringList shown;
    for (OrvoListRow* row : window->findChildren<OrvoListRow*>("walmart-parcel")) {
      if (row->isVisible()) shown << row->title() + ": " + row->subtitle();
    }
    return shown;
  }
  // No status and an empty status both come out as an empty string here.
  QString status() const { return page->status().value_or(QString()); }

  QTemporaryDir dir;
  OrvoPreferences preferences{dir.filePath("preferences.json")};
  OrvoPlatformSettings platform;
  OrvoFakeClock backendClock;
  FakeFirebaseBackend backend{backendClock};
  std::unique_ptr<OrvoAuthController> auth;
  // The scope is the account the page was opened for, and current is the account in use now. They
  // start equal, and switchAccount makes them differ.
  QString scope = "signed-out-local";
  QString current = "signed-out-local";
  std::unique_ptr<QWidget> window;
  QPointer<OrvoWalmartPage> page;
};

TEST_F(WalmartPageTest, ASignedOutDraftAndThenTheAccountSentence) {
  open();
  type("walmart-query", "oat milk");
  ASSERT_TRUE(waitUntil([&] { return storedDraft().contains("oat milk"); }));
  // The comparison is on the exact text, so the order of the members and the version number count
  // as part of the stored format.
  EXPECT_EQ(storedDraft(), R"({"version":1,"query":"oat milk","tab":"shop","demoStep":0})");
  switchAccount("uid-1");
  EXPECT_FALSE(page->isOwned());
  EXPECT_TRUE(showsText("Account changed. Reopen Walmart for your current account."));
  EXPECT_FALSE(named("walmart-workspace")->isVisible());
  // The typed query leaves the screen with the old account, not just the workspace around it.
  EXPECT_TRUE(named<OrvoTextField>("walmart-query")->text().isEmpty());
  EXPECT_TRUE(storedDraft().contains("oat milk")) << "the stored draft stays for its account";
}

// At the largest text size on a phone the section chips and buttons wrap: the search field and
// every row stay inside the window.
TEST_F(WalmartPageTest, APhoneAtTheLargestTextSizeKeepsTheShopInsideTheWindow) {
  constexpr int kWidth = 420;
  open(nullptr, kWidth, 1.5);
  const QString keys[] = {"walmart-query", "walmart-search", "walmart-tab-account", "walmart-suggestion-electronics"};
  const auto right = [&](const QString& key) {
    QWidget* widget = page->findChild<QWidget*>(key);
    // A missing widget counts as ending at 1,048,576, far beyond the 420 pixels allowed, so it
    // fails the check below instead of being read through a null pointer.
    return widget ? widget->mapTo(window.get(), QPoint(widget->width(), 0)).x() : 1 << 20;
  };
  for (const QString& key : keys) {
    SCOPED_TRACE(key.toStdString());
    // The edge is polled rather than read once, so a layout that settles a little later still
    // passes. Only the horizontal position is checked.
    EXPECT_TRUE(waitUntil([&] { return right(key) <= kWidth; })) << "ends at " << right(key);
  }
}

TEST_F(WalmartPageTest, WithoutASessionOnlyTheLocalControlsWork) {
  open();
  EXPECT_TRUE(showsText("Your shopping controls are ready. Sign in to Velmor OS and reopen Walmart to connect the live shop."));
  // A suggestion does its local half even without a session: it fills the query and the draft is
  // saved, while the status says why nothing was searched.
  click(named("walmart-suggestion-groceries"));
  EXPECT_EQ(status(), "Sign in to Velmor OS to connect Walmart.");
  EXPECT_EQ(named<OrvoTextField>("walmart-query")->text(), "Groceries");
  ASSERT_TRUE(waitUntil([&] { return storedDraft().contains("Groceries"); }));
  for (const char* label : {"Description", "Choose quantity"}) EXPECT_FALSE(buttonLabelled(label)->isEnabled()) << label;
  click(named("walmart-tab-cart"));
  EXPECT_TRUE(status().isEmpty()) << "a new section clears the status";
  for (const char* label : {"Review cart", "Prepare checkout"}) EXPECT_FALSE(buttonLabelled(label)->isEnabled()) << label;
  click(named("walmart-tab-account"));
  for (const char* label : {"Remember this Walmart session", "Forget Walmart session", "Check Walmart sign-in"}) {
    EXPECT_FALSE(buttonLabelled(label)->isEnabled()) << label;
  }
  // Resetting the draft touches only local preferences, so it stays enabled while the session
  // buttons around it are not.
  EXPECT_TRUE(buttonLabelled("Reset saved shopping draft")->isEnabled());
}

TEST_F(WalmartPageTest, SimulatedDeliveryAdvancesAndItsStepSurvivesReopening) {
  open();
  click(named("walmart-tab-orders"));
  EXPECT_TRUE(page->isLiveAreaVisible());
  click(named("walmart-demo"));
  EXPECT_TRUE(page->demoTracking());
  EXPECT_FALSE(page->isLiveAreaVisible());
  EXPECT_FALSE(named("walmart-live-placeholder")->isVisible()) << "the simulation takes the live area's place";
  // The second parcel runs one stage behind the first and stays at Placed until the first has
  // passed Preparing. At step 3, for example, the first is out for delivery and the second has
  // just shipped.
  const QStringList steps[] = {
      {"Simulated package 1: Placed · Simulated order", "Simulated package 2: Placed · Simulated order"},
      {"Simulated package 1: Preparing · Simulated order", "Simulated package 2: Placed · Simulated order"},
      {"Simulated package 1: Shipped · Simulated order", "Simulated package 2: Preparing · Simulated order"},
      {"Simulated package 1: Out for delivery · Simulated order", "Simulated package 2: Shipped · Simulated order"},
      {"Simulated package 1: Delivered · Simulated order", "Simulated package 2: Out for delivery · Simulated order"},
  };
  // Six rounds for five steps: the round with advance 5 must show steps[0] again, which proves the
  // wrap. Each round also clicks after its check, so six clicks in all leave the step at 6 % 5 =
  // 1.
  for (int advance = 0; advance <= 5; ++advance) {
    EXPECT_EQ(parcels(), steps[advance % 5]) << advance;
    click(named("walmart-demo-advance"));
  }
  ASSERT_EQ(page->currentWorkspace().demoStep(), 1);
  // The write must have landed before the page is reopened, or the new page could load an older
  // step.
  ASSERT_TRUE(waitUntil([&] { return storedDraft().contains(R"("demoStep":1)"); }));
  open();
  EXPECT_EQ(page->currentWorkspace().demoStep(), 1);
  EXPECT_EQ(page->currentWorkspace().tab(), WalmartTab::orders);
  // The draft holds the step and the section but not whether the simulation was on, so it has to
  // be started again before the parcels can be compared.
  click(named("walmart-demo"));
  EXPECT_EQ(parcels(), steps[1]);
  // Another section ends the simulation.
  click(named("walmart-tab-help"));
  EXPECT_FALSE(page->demoTracking());
  EXPECT_TRUE(page->isLiveAreaVisible());
  EXPECT_TRUE(named("walmart-live-placeholder")->isVisible());
}

TEST_F(WalmartPageTest, LeavingTheForegroundClearsTheSignInFieldsButNotTheQuery) {
  open();
  type("walmart-query", "bread");
  // The text is set directly, because these fields are filled while the page is still on its shop
  // section.
  for (const char* key : {"walmart-identifier", "walmart-password", "walmart-code"}) {
    named<OrvoTextField>(key)->setText("typed");
  }
  QLineEdit* password = named<OrvoTextField>("walmart-password")->lineEdit();
  // Any masked echo mode satisfies this; the test does not insist on a particular one.
  EXPECT_NE(password->echoMode(), QLineEdit::Normal);
  // All three hints must be set together. They ask an on-screen keyboard not to show, learn or
  // suggest the password.
  EXPECT_TRUE(password->inputMethodHints().testFlags(Qt::ImhSensitiveData | Qt::ImhHiddenText | Qt::ImhNoPredictiveText));
  // A property that was never set would be an invalid QVariant, which is not equal to false, so
  // this proves that autocorrect was switched off explicitly.
  EXPECT_EQ(password->property(OrvoVavuRuvezFieldPolicy::kAutocorrectProperty), QVariant(false));
  platform.setLifecycleState(OrvoLifecycleState::hidden);
  EXPECT_FALSE(page->isForeground());
  for (const char* key : {"walmart-identifier", "walmart-password", "walmart-code"}) {
    EXPECT_TRUE(named<OrvoTextField>(key)->text().isEmpty()) << key;
  }
  EXPECT_EQ(named<OrvoTextField>("walmart-query")->text(), "bread");
  platform.setLifecycleState(OrvoLifecycleState::resumed);
  EXPECT_TRUE(page->isForeground());
  // The word "typed" was put only in the sign-in fields, so finding it in the draft would mean
  // that one of them had been saved.
  EXPECT_FALSE(storedDraft().contains("typed"));
}

TEST_F(WalmartPageTest, AnUnreadableDraftIsReportedAndSavesWaitForAReset) {
  const QString damaged = R"({"version":2,"query":"old","tab":"shop","demoStep":0})";
  // The damaged draft must be stored before the page opens, since the page reads it while loading.
  ASSERT_TRUE(orvo::test::waitFor(preferences.setString(WalmartStore(scope, &preferences).storageKey(), damaged)));
  open();
  EXPECT_EQ(status(), "Saved draft could not be read. Reset it to save new changes.");
  type("walmart-query", "new");
  ASSERT_TRUE(waitUntil([&] { return status() == "Draft could not be saved."; }));
  // The failed save left the old text exactly as it was, so an unreadable draft is not overwritten
  // until the user asks for it.
  EXPECT_EQ(storedDraft(), damaged);
  click(named("walmart-tab-account"));
  click(named("walmart-reset-draft"));
  ASSERT_TRUE(waitUntil([&] { return storedDraft().contains(R"("tab":"account")"); }));
  EXPECT_TRUE(status().isEmpty());
  // The reset replaces the unreadable text with the page's present state, not with an empty draft:
  // the query typed while saving was blocked and the section opened last are both in it.
  EXPECT_EQ(storedDraft(), R"({"version":1,"query":"new","tab":"account","demoStep":0})");
}

// The page over a live test session of "uid-1".
class WalmartSessionPageTest : public WalmartPageTest {
 protected:
  void SetUp() override {
    WalmartPageTest::SetUp();
    scope = current = "uid-1";
    // The host looks up the answer for each request when it arrives, so a test can add one to
    // replies before connecting. Kinds without an entry get a plain browsing stage with no
    // observation.
    shop.host.walmartReply = [this](const QString& kind, const OrvoJson&) {
      return replies.value(kind, OrvoJson{{"stage", "browsing"}, {"observation", nullptr}});
    };
    session = new WalmartSession("uid-1", [this] { return current; },
                                 std::make_unique<TrinityWalmartApi>(shop.controller.get()));
  }
  void TearDown() override {
    // The order matters: the base class destroys the page, which holds the session pointer, before
    // the session is deleted. The session in turn must go before the shop member, whose controller
    // its API points to.
    WalmartPageTest::TearDown();
    delete session;
  }
  void openConnected() {
    open(session);
    // Both parts are needed. The first shows that the opening observation was sent, the second
    // that its answer has been handled, so the page is ready for clicks.
    ASSERT_TRUE(waitUntil([&] { return shop.host.walmartKinds().contains("observe") && !session->isBusy(); }));
  }
  // Gives the payloads of one kind in the order they reached the host.
  QList<OrvoJson> payloadsOf(const QString& kind) const {
    QList<OrvoJson> payloads;
    for (const auto& [sent, payload] : shop.host.walmartActions()) {
      if (sent == kind) payloads << payload;
    }
    return payloads;
  }

  WalmartShop shop;
  QHash<QString, OrvoJson> replies;
  WalmartSession* session = nullptr;
};

TEST_F(WalmartSessionPageTest, ACartQuantityIsConfirmedByTheRetailer) {
  openConnected();
  click(buttonLabelled("Choose quantity"));
  TrinityProductSheet* sheet = nullptr;
  // The pointer is assigned inside the condition, because the sheet appears some time after the
  // click. The wait goes on until the sheet is also active.
  ASSERT_TRUE(waitUntil([&] { return (sheet = window->findChild<TrinityProductSheet*>()) && sheet->isActive(); }));
  click(sheet->findChild<QWidget*>("product-quantity-increase"));
  EXPECT_EQ(sheet->quantity(), 2);
  click(sheet->findChild<QWidget*>("product-prepare-cart"));
  ASSERT_TRUE(waitUntil([&] { return status() == "Cart quantity confirmed by Walmart."; }));
  // The status alone would prove little, so the host's own cart is checked as well: one item, with
  // the quantity 2 chosen in the sheet.
  ASSERT_EQ(shop.host.cartItems.size(), 1);
  EXPECT_EQ(shop.host.cartItems.front().second, 2);
  // The retailer's cart follows, as it now stands.
  TrinityCartSheet* cart = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (cart = window->findChild<TrinityCartSheet*>()) && cart->isVisible(); }));
  EXPECT_FALSE(cart->isPending());
  EXPECT_TRUE(cart->findChild<QWidget*>("cart-item-123456"));
}

TEST_F(WalmartSessionPageTest, ASignInCodeMustBeSixDigitsAndIsClearedEitherWay) {
  // This must be set before connecting, as the first observation is what puts the page into its
  // code step.
  replies.insert("observe", {{"stage", "signInNeeded"},
                             {"checkpoint", "code"},
                             {"observation", {{"kind", "code"}, {"challengeId", "ch-9"}}}});
  openConnected();
  ASSERT_TRUE(named("walmart-code")->isVisible());
  for (const QString& refused : {QStringLiteral("12a45"), QStringLiteral("12345")}) {
    type("walmart-code", refused);
    click(named("walmart-submit-code"));
    EXPECT_EQ(status(), "Enter the six-digit code from Walmart.");
    EXPECT_TRUE(named<OrvoTextField>("walmart-code")->text().isEmpty());
  }
  // Both refusals happened on the page itself; nothing was sent to the host.
  EXPECT_TRUE(payloadsOf("loginCode").isEmpty());
  type("walmart-code", "123456");
  click(named("walmart-submit-code"));
  // The field is already empty right after the click, before the test has waited for the request
  // to arrive.
  EXPECT_TRUE(named<OrvoTextField>("walmart-code")->text().isEmpty());
  ASSERT_TRUE(waitUntil([&] { return !payloadsOf("loginCode").isEmpty(); }));
  // The challenge id comes from the observation and not from the user, so the code is tied to the
  // challenge the page was shown.
  EXPECT_EQ(payloadsOf("loginCode").front(), (OrvoJson{{"challengeId", "ch-9"}, {"code", "123456"}}));
  EXPECT_FALSE(storedDraft().contains("123456"));
}

TEST_F(WalmartSessionPageTest, ATapSelectsOnTheFrameSeenAndADragScrollsRoundedAwayFromZero) {
  openConnected();
  // 1,100 pixels high in a 440-pixel area: every pixel on screen is 2.5 on the page.
  const qint64 seq = shop.host.sendImageFrame(QSize(400, 1100));
  // The controller must hold this frame before the click, because the selection is sent with the
  // digest of the frame on screen.
  ASSERT_TRUE(waitUntil([&] { return shop.controller->frameSeq() == seq; }));
  QWidget* live = named("walmart-live-area");
  ASSERT_TRUE(live);
  click(live);
  ASSERT_TRUE(waitUntil([&] { return !payloadsOf("select").isEmpty(); }));
  const QPoint middle = live->rect().center();
  // The expected point is computed by the controller's own mapping from the same click position
  // and area size. It comes as an optional, so it is checked before it is read.
  const auto point = TrinityBrowserController::mapPoint(400, 1100, middle.x(), middle.y(), live->width(), live->height());
  ASSERT_TRUE(point);
  // The digest is the SHA-256 of the JPEG bytes in lower-case hex. The host's picture for a given
  // size is made again here to get the same bytes.
  const QString digest = QString::fromLatin1(
      QCryptographicHash::hash(BrowserHostServer::jpeg(QSize(400, 1100)), QCryptographicHash::Sha256).toHex());
  EXPECT_EQ(payloadsOf("select").front(),
            (OrvoJson{{"x", (*point)[0]}, {"y", (*point)[1]}, {"frameDigest", digest.toStdString()}}));

  // A drag of 13 pixels down scrolls the page up by 32.5 pixels: 33, never 32.
  ASSERT_TRUE(waitUntil([&] { return page->isWorkEnabled(); })) << "the selection has its answer";
  // The answer's status line can still move the area for a few frames; the drag starts once it
  // stands still, or its press and release would be measured from two places.
  ASSERT_TRUE(orvo::test::waitStill(live, 5));
  // The middle was taken before the status line could move the area, but it is relative to the
  // area, so mapping it to the window now gives the present position.
  const QPoint start = live->mapTo(window.get(), middle);
  QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, start);
  QTest::mouseMove(window->windowHandle(), start + QPoint(0, 13));
  QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, start + QPoint(0, 13));
  ASSERT_TRUE(waitUntil([&] { return shop.host.controlTypes().contains("scroll"); }));
  // The list of types and the list of controls run in step, so the index found in one is valid in
  // the other.
  const OrvoJson scroll = shop.host.controls().at(shop.host.controlTypes().indexOf("scroll"));
  EXPECT_EQ(scroll["dx"], 0);
  EXPECT_EQ(scroll["dy"], -33);
}

}  // namespace
}  // namespace orvo::test
