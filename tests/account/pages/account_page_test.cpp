/*
 * Drives the account page as a user would, by filling its fields, switching modes and submitting,
 * and then reads what the page shows and what the controller holds. The first tests place the page
 * in a PageRig with a controller that is signed out or held in its restore, so no service has to
 * answer. The later ones use a fixture whose controller talks to the fake backend through the
 * loopback HTTPS server, with the page pushed on a navigator so that closing it yields a result.
 * Submits are awaited to their end, and settle() then lets the posted widget events run before
 * visible state is read.
 */
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStyle>
#include <qcoro/qcorotimer.h>

#include "app/chrome/orvo_app_bar.h"
#include "app/account/firebase_session_store.h"
#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/account/pages/orvo_account_page.h"
#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_navigator.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_wait.h"

namespace {

// Handling one posted event can post another, as a layout pass does, so a single round may leave
// work behind. This does not wait for network replies or for timers that are not yet due; waitFor
// and waitUntil serve for those.
void settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// A store whose load answers only when released, so the start-up restore stays in progress. The
// test releases it before it ends: a restore still waiting would be left suspended at exit.
class StalledStore : public FirebaseSessionStore {
 public:
  // Suspends until the timer fires and then reports that no session is saved. The timer is started
  // before it is awaited because QCoro takes an inactive timer as already timed out and would not
  // suspend.
  QCoro::Task<std::optional<FirebaseSession>> load() override {
    hold_.setSingleShot(true);
    hold_.start(std::chrono::hours(1));
    co_await qCoro(hold_).waitForTimeout();
    co_return std::nullopt;
  }
  // Restarts the running timer with no delay. The load resumes from the event loop and not inside
  // this call, so the caller has to keep the loop running afterwards. A load begun after the
  // release would start its own hour.
  void release() { hold_.start(0); }
  QCoro::Task<void> save(FirebaseSession) override { co_return; }
  QCoro::Task<void> clear() override { co_return; }

 private:
  QTimer hold_;
};

// Every field is filled in so that the controller has a complete configuration to start a restore
// with. The restore test's store ends with no saved session, so these addresses need no server
// behind them.
FirebaseProjectConfig connectedConfig() {
  FirebaseProjectConfig config;
  config.projectId = "orvo-test";
  config.projectNumber = "123456789012";
  config.webApiKey = "AIzaTestKeyTestKeyTestKeyTestKeyTestKe";
  config.appId = "1:123456789012:web:abc";
  config.accountEmailDomain = "accounts.orvo.test";
  config.identityBaseUrl = QUrl("https://127.0.0.1:9");
  config.tokenBaseUrl = QUrl("https://127.0.0.1:9");
  config.functionsBaseUrl = QUrl("https://127.0.0.1:9");
  return config;
}

// The page inside the branded presentation and a messenger, in a window of the given width.
struct PageRig {
  // Builds window, presentation, messenger and page from the outside in, or leaves the
  // presentation out when `branded` is false; the `presentation` member is then null. No layout
  // manages the window, so the outermost child is given the window's size by hand.
  explicit PageRig(OrvoAuthController* controller, int width = 900, bool branded = true) {
    window.resize(width, 800);
    auto* messenger = new OrvoMessenger;
    page = new OrvoAccountPage(controller);
    if (branded) {
      presentation = new OrvoTamberloPresentation({}, &window);
      presentation->setChild(messenger);
      presentation->resize(window.size());
    } else {
      messenger->setParent(&window);
      messenger->resize(window.size());
    }
    messenger->setChild(page);
    // The window is shown only after the tree is complete, because Qt shows existing children
    // along with their parent but leaves a child added later hidden. The isVisible() checks in the
    // tests depend on this.
    window.show();
    settle();
    messengerWidget = messenger;
  }
  // An empty string means that no snack bar is showing, so comparing with "" checks that the page
  // stayed silent.
  QString snack() const {
    return messengerWidget->currentSnackBar() ? messengerWidget->currentSnackBar()->text() : QString();
  }
  QWidget window;
  OrvoTamberloPresentation* presentation = nullptr;
  OrvoMessenger* messengerWidget = nullptr;
  OrvoAccountPage* page = nullptr;
};

// Each row breaks one check, and the sentence shown must belong to that check. The rows also show
// which checks a mode skips: recover with an empty name gets as far as the password comparison and
// the recovery answers.
TEST(AccountPageTest, ChecksStopAtTheFirstFailureWithItsSentence) {
  auto auth = OrvoAuthController::signedOut();
  struct Row {
    const char* name;
    OrvoAccountPage::Mode mode;
    QString username, password, confirm, fullName, pet, job;
    QString sentence;
  };
  const QString enter = "Enter a username and a password of at least 6 characters.";
  // Blank means more than ASCII spaces: QString::trimmed() strips U+3000 but keeps U+FEFF, so a
  // plain trim would let the second row's username through. Lengths are taken after trimming, so "
  // j " is three characters typed but counts as one, too short for an answer.
  const Row rows[] = {
      {"five-character password", OrvoAccountPage::Mode::signIn, "ada", "12345", "", "", "", "", enter},
      {"blank username", OrvoAccountPage::Mode::signIn, " \u3000\ufeff", "123456", "", "", "", "", enter},
      {"passwords differ", OrvoAccountPage::Mode::recover, "ada", "123456", "123457", "", "Rex", "Baker",
       "The two passwords do not match."},
      {"no name", OrvoAccountPage::Mode::create, "ada", "123456", "123456", "  ", "Rex", "Baker", "Enter your name."},
      {"one-character answer", OrvoAccountPage::Mode::create, "ada", "123456", "123456", "Ada", "R", "Baker",
       "Answer both recovery questions."},
      {"blank answer in recover", OrvoAccountPage::Mode::recover, "ada", "123456", "123456", "", "Rex", " j ",
       "Answer both recovery questions."},
  };
  for (const Row& row : rows) {
    // A new page and messenger for each row, so a snack bar left by the row before cannot satisfy
    // this one. The controller is shared, which is why its status is checked every time.
    PageRig rig(auth.get());
    rig.page->setMode(row.mode);
    rig.page->usernameField()->setText(row.username);
    rig.page->passwordField()->setText(row.password);
    rig.page->confirmField()->setText(row.confirm);
    rig.page->nameField()->setText(row.fullName);
    rig.page->firstPetField()->setText(row.pet);
    rig.page->firstJobField()->setText(row.job);
    orvo::test::waitFor(rig.page->submit());
    EXPECT_EQ(rig.snack(), row.sentence) << row.name;
    EXPECT_EQ(auth->status(), OrvoAuthStatus::signedOut) << row.name;
  }
}

// Walks from sign in to create, to recover and back using the two mode buttons, whose texts and
// visibility change with the mode. The username and password are typed once at the start and must
// survive the whole trip.
TEST(AccountPageTest, ModesSwitchTitlesAndKeepWhatWasTyped) {
  auto auth = OrvoAuthController::signedOut();
  PageRig rig(auth.get());
  OrvoAccountPage* page = rig.page;
  EXPECT_EQ(page->title(), "Sign in");
  EXPECT_EQ(page->submitButton()->text(), "Sign in");
  EXPECT_FALSE(page->nameField()->isVisible());
  EXPECT_FALSE(page->confirmField()->isVisible());
  page->usernameField()->setText("ada");
  page->passwordField()->setText("secret1");
  auto* switchMode = page->findChild<OrvoButton*>("orvo-account-switch-mode");
  auto* recoverMode = page->findChild<OrvoButton*>("orvo-account-recover-mode");
  // findChild returns null when no object has the name, so both pointers are checked before the
  // clicks below use them.
  ASSERT_TRUE(switchMode && recoverMode);
  EXPECT_EQ(switchMode->text(), "Create a new account");
  switchMode->click();
  EXPECT_EQ(page->mode(), OrvoAccountPage::Mode::create);
  EXPECT_EQ(page->title(), "Create account");
  EXPECT_EQ(page->submitButton()->text(), "Create account");
  EXPECT_EQ(switchMode->text(), "I already have an account");
  EXPECT_TRUE(page->nameField()->isVisible());
  EXPECT_TRUE(page->confirmField()->isVisible());
  EXPECT_TRUE(page->firstPetField()->isVisible());
  recoverMode->click();
  EXPECT_EQ(page->mode(), OrvoAccountPage::Mode::recover);
  EXPECT_EQ(page->title(), "Recover account");
  EXPECT_EQ(page->submitButton()->text(), "Verify and reset password");
  EXPECT_EQ(page->passwordField()->label(), "New password");
  EXPECT_EQ(recoverMode->text(), "Back to sign in");
  EXPECT_FALSE(switchMode->isVisible());
  EXPECT_FALSE(page->nameField()->isVisible());
  // In recover mode the questions come before the new password.
  EXPECT_LT(page->firstPetField()->y(), page->passwordField()->y());
  // The same button that opened recover mode now leads back. It returns to sign in, not to create,
  // although create was the mode it was pressed from.
  recoverMode->click();
  EXPECT_EQ(page->mode(), OrvoAccountPage::Mode::signIn);
  EXPECT_EQ(page->usernameField()->text(), "ada");
  EXPECT_EQ(page->passwordField()->text(), "secret1");
}

// The form's fields persist across modes and are put back in each mode's order; Tab must follow
// that order, not the order they first joined the form in.
TEST(AccountPageTest, TabWalksTheFormInTheOrderItIsShown) {
  auto auth = OrvoAuthController::signedOut();
  PageRig rig(auth.get());
  OrvoAccountPage* page = rig.page;
  rig.window.activateWindow();
  // QApplication::focusWidget() is null while no window of the application is active, so the walk
  // cannot start before activation has gone through.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&rig.window));
  const QList<std::pair<QWidget*, QString>> names = {
      {page->nameField(), "name"},
      {page->usernameField(), "username"},
      {page->passwordField(), "password"},
      {page->confirmField(), "confirm"},
      {page->firstPetField(), "pet"},
      {page->firstJobField(), "job"},
      {page->submitButton(), "submit"},
      {page->findChild<QWidget*>("orvo-account-switch-mode"), "switch"},
      {page->findChild<QWidget*>("orvo-account-recover-mode"), "recover"},
  };
  // Focus usually rests on a widget inside a field, so a field also matches when it is an ancestor
  // of the focused widget. The eye is tested first, since inside the password field it would
  // otherwise be reported as "password". An unlisted widget gives its class name, which makes a
  // failed comparison readable.
  const auto nameOf = [&](QWidget* focused) -> QString {
    if (focused && focused->objectName() == "orvo-account-password-visibility") return "eye";
    for (const auto& [widget, name] : names)
      if (focused && (focused == widget || widget->isAncestorOf(focused))) return name;
    return focused ? focused->metaObject()->className() : "nothing";
  };
  struct Row {
    const char* name;
    QList<OrvoAccountPage::Mode> modes;  // switched through, the last one is walked
    QStringList order;
  };
  using Mode = OrvoAccountPage::Mode;
  // The last row passes through recover, where the recovery questions stand before the password,
  // and then expects create's usual order. It catches a tab chain left over from the earlier
  // arrangement.
  const Row rows[] = {
      {"sign in", {Mode::signIn}, {"username", "password", "eye", "submit", "switch", "recover"}},
      {"create",
       {Mode::create},
       {"name", "username", "password", "eye", "confirm", "pet", "job", "submit", "switch", "recover"}},
      {"recover", {Mode::recover}, {"username", "pet", "job", "password", "eye", "confirm", "submit", "recover"}},
      {"create after recover",
       {Mode::recover, Mode::signIn, Mode::create},
       {"name", "username", "password", "eye", "confirm", "pet", "job", "submit", "switch", "recover"}},
  };
  for (const Row& row : rows) {
    for (Mode mode : row.modes) page->setMode(mode);
    // The fields of the new mode must be laid out and visible before one is given focus, because a
    // hidden widget cannot take it.
    settle();
    QWidget* first = row.order.first() == "name" ? page->nameField() : page->usernameField();
    // Focus goes to the inner line edit, the widget that receives the keys. The cast holds because
    // both candidates for `first` are OrvoTextField objects.
    static_cast<OrvoTextField*>(first)->lineEdit()->setFocus(Qt::OtherFocusReason);
    QStringList walked{nameOf(QApplication::focusWidget())};
    // The starting widget is already in the list, so one Tab fewer than the row has names is
    // pressed: sign in lists six names and takes five.
    for (qsizetype step = 1; step < row.order.size(); ++step) {
      // The focused widget is looked up again for each key, since the previous Tab moved the
      // focus.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      walked << nameOf(QApplication::focusWidget());
    }
    EXPECT_EQ(walked, row.order) << row.name;
    // Puts the page back in sign-in mode so that the next row does not depend on where this one
    // ended.
    page->setMode(Mode::signIn);
  }
}

TEST(AccountPageTest, SecretsAreHiddenAndMarkedSensitive) {
  auto auth = OrvoAuthController::signedOut();
  PageRig rig(auth.get());
  OrvoAccountPage* page = rig.page;
  page->setMode(OrvoAccountPage::Mode::create);
  // The recovery answers count as secrets too, because they can reset the password. The hints ask
  // an input method not to store or predict what is typed; they do not mask the text, which the
  // echo mode checked further down does.
  for (OrvoTextField* field : {page->passwordField(), page->confirmField(), page->firstPetField(), page->firstJobField()}) {
    EXPECT_TRUE(field->lineEdit()->inputMethodHints() & Qt::ImhSensitiveData) << field->label().toStdString();
    EXPECT_TRUE(field->lineEdit()->inputMethodHints() & Qt::ImhNoPredictiveText);
  }
  for (OrvoTextField* field : {page->nameField(), page->usernameField()}) {
    EXPECT_FALSE(field->lineEdit()->inputMethodHints() & Qt::ImhSensitiveData) << field->label().toStdString();
  }
  EXPECT_EQ(page->passwordField()->lineEdit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(page->confirmField()->lineEdit()->echoMode(), QLineEdit::Password);
  // The style hint returns the mask as a Unicode code point, here U+2022, the bullet. Asking the
  // field's own style leaves the platform's default out of it.
  EXPECT_EQ(page->passwordField()->lineEdit()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter), 0x2022);
  auto* eye = page->findChild<OrvoButton*>("orvo-account-password-visibility");
  ASSERT_NE(eye, nullptr);
  EXPECT_EQ(eye->accessibleName(), "Show password");
  // One click reveals both the password and its confirmation, so the two fields can be compared by
  // eye. The button's name and tooltip must switch to the opposite action with them.
  eye->click();
  EXPECT_FALSE(page->passwordHidden());
  EXPECT_EQ(page->passwordField()->lineEdit()->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(page->confirmField()->lineEdit()->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(eye->accessibleName(), "Hide password");
  EXPECT_EQ(OrvoTooltip::of(eye)->message(), "Hide password");
}

TEST(AccountPageTest, TheHeadingTakesTheDisplayFontFrom760Pixels) {
  auto auth = OrvoAuthController::signedOut();
  // The two widths sit on either side of the limit: 759 keeps the ordinary font and has no tablet
  // palette, 760 has both the display font and the palette.
  for (const auto& [width, caslon] : {std::pair{759, false}, std::pair{760, true}}) {
    PageRig rig(auth.get(), width);
    OrvoText* heading = nullptr;
    for (auto* text : rig.page->findChildren<OrvoText*>()) {
      if (text->text() == "Sign in to Velmor OS") heading = text;
    }
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->effectiveStyle().family == QString("Libre Caslon Display"), caslon) << width;
    // The size stays 27 at both widths, so only the font family may change at the limit.
    EXPECT_EQ(*heading->effectiveStyle().size, 27);
    EXPECT_EQ(orvoAccountTabletPalette(rig.page) != nullptr, caslon) << width;
  }
}

TEST(AccountPageTest, ThePaletteHelpersFollowTheScopeAndTheWidth) {
  auto auth = OrvoAuthController::signedOut();
  // At 900 pixels the width alone would qualify for the tablet palette, so the null results here
  // come from the missing presentation.
  PageRig plain(auth.get(), 900, false);
  EXPECT_EQ(orvoAccountTamberloPalette(plain.page), nullptr);
  EXPECT_EQ(orvoAccountTabletPalette(plain.page), nullptr);
  EXPECT_FALSE(orvoAccountTamberloIconStyle(plain.page).has_value());
  PageRig branded(auth.get(), 900, true);
  const OrvoTamberloPalette& palette = branded.presentation->palette();
  // Addresses are compared, so the helper has to hand out the presentation's own palette and not a
  // copy of it.
  EXPECT_EQ(orvoAccountTamberloPalette(branded.page), &palette);
  const auto style = orvoAccountTamberloIconStyle(branded.page);
  ASSERT_TRUE(style.has_value());
  // The style's colours are functions of the button's state; the empty argument asks for the
  // colour with no state set.
  EXPECT_EQ((*style->backgroundColor)({}), palette.softAccent);
  EXPECT_EQ((*style->foregroundColor)({}), palette.action);
  // At 700 pixels the palette is still found but the icon's foreground is `primary` instead of
  // `action`. The expected colour comes from the 900-pixel rig, which works because both
  // presentations are built with the same arguments.
  PageRig narrow(auth.get(), 700, true);
  EXPECT_EQ((*orvoAccountTamberloIconStyle(narrow.page)->foregroundColor)({}), palette.primary);
}

TEST(AccountPageTest, WhileARestoreRunsEveryButtonIsDisabledAndSaysSo) {
  OrvoAuthController::Dependencies dependencies;
  dependencies.config = connectedConfig();
  // The test keeps its own shared pointer because the dependencies are moved into the controller,
  // and the store must still be released at the end.
  auto store = std::make_shared<StalledStore>();
  dependencies.store = store;
  auto auth = OrvoAuthController::create(std::move(dependencies));
  ASSERT_EQ(auth->status(), OrvoAuthStatus::restoring);
  PageRig rig(auth.get());
  ASSERT_TRUE(rig.page->busyContent()->isVisible());
  EXPECT_EQ(rig.page->busySentence(), "Restoring identity…");
  EXPECT_NE(rig.page->busyContent()->findChild<OrvoZurevLoader*>(), nullptr);
  EXPECT_EQ(rig.page->submitButton()->accessibleName(), "Restoring identity…");
  for (auto* button : rig.page->findChildren<OrvoButton*>()) {
    EXPECT_FALSE(button->isEnabled()) << button->objectName().toStdString();
  }
  // The input would pass the page's checks, so an empty snack bar afterwards means that submit()
  // gave up because of the running restore and not because of a failed check.
  rig.page->usernameField()->setText("ada");
  rig.page->passwordField()->setText("123456");
  orvo::test::waitFor(rig.page->submit());
  EXPECT_EQ(rig.snack(), "");
  store->release();
  // The released load finishes in the event loop, so the status is polled. Waiting here also lets
  // the coroutine finish while the store and the controller are still alive.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return auth->status() == OrvoAuthStatus::signedOut; }));
}

// The page against the identity backend behind the loopback HTTPS server.
class AccountPageSignInTest : public ::testing::Test {
 protected:
  // The server is connected to the backend first and the configuration is then made from that
  // server. Saving the recovery answers succeeds by default; a test that needs a failure replaces
  // that function.
  void SetUp() override {
    backend.serveOn(server);
    backend.setFunction(QStringLiteral("setOrvoRecoveryQuestions"), orvo::test::FunctionReply::result({{"ok", true}}));
    OrvoAuthController::Dependencies d;
    d.config = orvo::test::FakeFirebaseBackend::config(server);
    d.config.transferTimeout = std::chrono::milliseconds(5000);
    d.clock = &clock;
    auth = OrvoAuthController::signedOut(std::move(d));
    // The page opened over a first page, as the home opens it.
    window.resize(900, 800);
    messenger = new OrvoMessenger(&window);
    messenger->resize(window.size());
    auto* navigator = new OrvoNavigator;
    messenger->setChild(navigator);
    // The page needs a route beneath it, or closing it would leave the navigator with nothing to
    // return to.
    navigator->push(new OrvoRoute(new QWidget, "home"));
    page = new OrvoAccountPage(auth.get());
    route = new OrvoRoute(page, "account");
    // The future from push() finishes when the route is closed and carries the value the page
    // closed with. It is how the tests tell a closed page from an open one.
    result = navigator->push(route);
    window.show();
    settle();
  }
  QString snack() const { return messenger->currentSnackBar() ? messenger->currentSnackBar()->text() : QString(); }

  // The order of these members matters, because they are destroyed in reverse. The window goes
  // before the controller that its page uses, and the controller goes before the server, the
  // backend and the clock that it was set up with.
  OrvoFakeClock clock;
  orvo::test::FakeFirebaseBackend backend{clock};
  orvo::test::TestServer server;
  std::unique_ptr<OrvoAuthController> auth;
  QWidget window;
  OrvoMessenger* messenger = nullptr;
  // A QPointer turns null if the page is deleted, which may happen once its route is closed; a raw
  // pointer would dangle.
  QPointer<OrvoAccountPage> page;
  OrvoRoute* route = nullptr;
  QFuture<QVariant> result;
};

TEST_F(AccountPageSignInTest, CreatingAnAccountSignsInAndClosesThePageWithTrue) {
  page->setMode(OrvoAccountPage::Mode::create);
  page->nameField()->setText("Ada");
  // The username is typed with spaces around it, and they must not keep the account from being
  // made.
  page->usernameField()->setText("  ada ");
  page->passwordField()->setText("secret1");
  page->confirmField()->setText("secret1");
  page->firstPetField()->setText("Rex");
  page->firstJobField()->setText("Baker");
  orvo::test::waitFor(page->submit());
  settle();
  EXPECT_EQ(auth->status(), OrvoAuthStatus::signedIn);
  EXPECT_EQ(snack(), "Firebase sign-in successful.");
  // result() blocks on a future that has not finished, so this has to stop the test first, or a
  // page that stayed open would hang it.
  ASSERT_TRUE(result.isFinished());
  EXPECT_EQ(result.result(), QVariant(true));
  // The answers must be sent exactly once, after which the recorded call can be read for what the
  // page passed on.
  ASSERT_EQ(backend.callsOf("setOrvoRecoveryQuestions").size(), 1);
  EXPECT_EQ(backend.callsOf("setOrvoRecoveryQuestions").first().data["firstPet"], "Rex");
}

// The account is made and signed in even when its recovery answers cannot be saved: the page
// closes as after any sign-up, and what shows says the answers were not saved.
TEST_F(AccountPageSignInTest, CreatingAnAccountWhoseRecoveryAnswersFailSaysSo) {
  // Overrides the success answer from SetUp, so only the saving of the recovery answers fails
  // while the sign-up itself goes through.
  backend.setFunction(QStringLiteral("setOrvoRecoveryQuestions"),
                      orvo::test::FunctionReply::error(QStringLiteral("UNAVAILABLE"), QStringLiteral("Try again later.")));
  page->setMode(OrvoAccountPage::Mode::create);
  page->nameField()->setText("Ada");
  page->usernameField()->setText("ada");
  page->passwordField()->setText("secret1");
  page->confirmField()->setText("secret1");
  page->firstPetField()->setText("Rex");
  page->firstJobField()->setText("Baker");
  orvo::test::waitFor(page->submit());
  settle();
  EXPECT_EQ(auth->status(), OrvoAuthStatus::signedIn);
  // The page's own sentence comes first and the message from the function's error follows it, so
  // the user learns both what was lost and why.
  EXPECT_EQ(snack(), "Your account works, but your recovery answers were not saved. Try again later.");
  ASSERT_TRUE(result.isFinished());
  EXPECT_EQ(result.result(), QVariant(true));
}

// No account has been added to the backend, so this sign-in cannot succeed.
TEST_F(AccountPageSignInTest, AFailedSignInShowsTheControllersMessageAndStaysOpen) {
  page->usernameField()->setText("nobody");
  page->passwordField()->setText("secret1");
  orvo::test::waitFor(page->submit());
  settle();
  EXPECT_NE(auth->status(), OrvoAuthStatus::signedIn);
  ASSERT_TRUE(auth->message().has_value());
  // Compared with the controller's message and not with a fixed text, so the wording may change
  // without breaking the test, provided that the page passes it on unaltered.
  EXPECT_EQ(snack(), *auth->message());
  EXPECT_FALSE(result.isFinished());
  EXPECT_TRUE(route->isCurrent());
}

TEST_F(AccountPageSignInTest, ChecksThatFailSendNothing) {
  page->usernameField()->setText("ada");
  // Five characters, one short of the minimum of six.
  page->passwordField()->setText("12345");
  orvo::test::waitFor(page->submit());
  // The backend records the requests it receives, so an empty list shows that the check ended the
  // submit before the controller contacted a service.
  EXPECT_TRUE(backend.requests.isEmpty());
  EXPECT_EQ(snack(), "Enter a username and a password of at least 6 characters.");
}

TEST_F(AccountPageSignInTest, ASignInElsewhereShowsTheSignedInView) {
  // The account is registered on the controller directly, without the form, so the page can learn
  // of it only through the controller's change notice.
  ASSERT_TRUE(orvo::test::waitFor(auth->registerAccount("Ada Lovelace", "ada", "secret1", "Rex", "Baker")));
  settle();
  EXPECT_EQ(page->title(), "Your identity");
  auto* username = page->findChild<OrvoText*>("orvo-account-signed-in-username");
  ASSERT_NE(username, nullptr);
  EXPECT_TRUE(username->isVisible());
  EXPECT_EQ(username->text(), "@ada");
  bool named = false;
  // Visibility is part of the match, because a text can be found among the page's children while
  // its view is hidden.
  for (auto* text : page->findChildren<OrvoText*>()) named = named || (text->text() == "Ada Lovelace" && text->isVisible());
  EXPECT_TRUE(named);
  EXPECT_FALSE(page->usernameField()->isVisible());
}

TEST_F(AccountPageSignInTest, ALongDisplayNameStaysInsideAPhonesWidth) {
  // The two names break differently: 150 letters offer no place to wrap at all, while the link has
  // slashes between runs of 60 characters. Both are far wider than the 420-pixel window.
  const QString word(150, u'w');
  const QString link = QStringLiteral("https://example.org/") + QString(60, u'a') + u'/' + QString(60, u'b');
  window.resize(420, 900);
  // The messenger is not in a layout, so it does not follow the window and must be resized along
  // with it.
  messenger->resize(window.size());
  int account = 0;
  for (const QString& name : {word, link}) {
    SCOPED_TRACE(name.left(12).toStdString());
    // Gives ada1 and then ada2, since the second registration needs a username that is not yet
    // taken.
    const QString username = QStringLiteral("ada%1").arg(++account);
    ASSERT_TRUE(orvo::test::waitFor(auth->registerAccount(name, username, "secret1", "Rex", "Baker")));
    // Waits for this very name to be visible, because on the second pass the view may still show
    // the first one.
    ASSERT_TRUE(orvo::test::waitUntil([&] {
      for (auto* text : page->findChildren<OrvoText*>()) {
        if (text->isVisible() && text->text() == name) return true;
      }
      return false;
    }));
    // The signed-in view's scroll view leaves a name of one long word some lines short of its
    // height for now; its sides and its breaking are what this checks.
    QStringList outside;
    // The predicate stores each list it measures, so after a timeout `outside` still holds the
    // last offenders for the failure message. The wait's own result is ignored because the check
    // below decides.
    orvo::test::waitUntil([&] { return (outside = orvo::test::textsPastTheWindow(&window, {.heights = false})).isEmpty(); }, 2000);
    EXPECT_TRUE(outside.isEmpty()) << outside.join(" | ").toStdString();
  }
}

}  // namespace
