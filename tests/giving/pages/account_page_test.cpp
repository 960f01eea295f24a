/*
 * Drives the giving account page in a shown window, from the first connection to a paid and
 * fulfilled gift, and tests the helpers that read denominations, payment links and card replies.
 * The fixture pushes the page onto a navigator over the kit's fakes, while browse() plays the
 * browser and records its requests in `opened`. A test acts through visible widgets, waits with
 * idle() until the page stops being busy, then compares labels, the fake backend's invoices and
 * the session. open() has to come before the lookup helpers, which search `window`, and
 * connectAccount() before searchAndChoose(), because the card search appears only after a verified
 * connection.
 */
#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QUrlQuery>
#include <QtCore/QUuid>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include "app/giving/pages/soravel_account_page.h"
#include "app/giving/soravel_giving.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/giving/giving_test_kit.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_row_subtitle.h"

namespace {

using namespace giving_test;

// Used both for the page's options and for the direct link checks, so the two judge links against
// the same host.
const char kWebHost[] = "bitrefill.com";

// The code comes back in the invoice's countryCode and in the "KE · a" gift line, the name in the
// title "Gift cards for Kenya".
SoravelCountry kenya() {
  SoravelCountry country;
  country.code = QStringLiteral("KE");
  country.name = QStringLiteral("Kenya");
  country.organization.name = QStringLiteral("Harbour Aid");
  return country;
}

// The page at the window over the fake backend and the loopback provider, with a browser opener
// that plays the user: it approves an authorisation at the provider (or closes early), and closes
// a payment page at once.
class AccountPage : public GivingTest {
 public:
  // Kept after the browser has closed, so a test can still compare the request and probe its
  // redirect port again.
  struct Opened {
    OrvoRemoteBrowserRequest request;
    bool portReserved = false;  // the redirect's port was taken while the browser was open
  };
  // One entry per browse() call in call order: after a connection at index 0, index 1 is whatever
  // the page opened next, a payment or a reconnection.
  QList<Opened> opened;
  // Read afresh on each authorisation, so a test can let one connection succeed and then set this
  // for the next.
  bool closeEarly = false;
  // Owns the navigator: `navigator` points to the same object under its own type. `page` is a
  // plain pointer that nothing resets, so neither may be used once the window is gone.
  std::unique_ptr<QWidget> window;
  OrvoNavigator* navigator = nullptr;
  SoravelAccountPage* page = nullptr;

  void SetUp() override {
    GivingTest::SetUp();
    // Invoice links built on this base pass the page's host check; on another host the pay button
    // would open nothing.
    gifts.paymentBase = QStringLiteral("https://www.bitrefill.com/invoice/");
    // Two kinds of reply: "search-products" gets the catalogue, and a call of whatever other name
    // gets the details of one card.
    provider.toolResult = [](const QString& name, const Json&) -> Json {
      if (name == QLatin1String("search-products")) {
        // The two products differ in form on purpose: a string id with "name", and a numeric id
        // with "product_name".
        const Json structured{{"data", {{"products", Json::array({Json{{"id", "a"}, {"name", "A"}},
                                                                   Json{{"id", 7}, {"product_name", "B"}}})}}}};
        return Json{{"content", Json::array({Json{{"type", "text"}, {"text", orvoJsonEncode(structured)}}})}, {"structuredContent", structured}};
      }
      // One value of each form the review has to format: string, number, array and object, plus an
      // empty string that must yield no line.
      const Json facts{{"product", {{"name", "Market card"}, {"face_value", 25}, {"denominations", Json::array({10, 25, 50})},
                                    {"price", {{"amount", 10}, {"currency", "USD"}}}, {"terms", ""}}}};
      // The text differs from the structured facts, so the invoice's digest shows which of the two
      // it was computed from.
      return Json{{"content", Json::array({Json{{"type", "text"}, {"text", "Market card terms"}}})}, {"structuredContent", facts}};
    };
  }
  // The page was built with a pointer to auth, so the window goes first and auth after it. The
  // event loop gets a turn after each, while the rest of the fixture still exists.
  void TearDown() override {
    window.reset();
    QCoreApplication::processEvents();
    auth.reset();
    QCoreApplication::processEvents();
  }

  // Tries to listen on the loopback port itself: failure means something holds it. The probe is
  // local, so a port it did get is free again on return.
  static bool portTaken(quint16 port) {
    QTcpServer probe;
    return !probe.listen(QHostAddress::LocalHost, port);
  }

  // Returns no callback in two cases: the user closed the authorisation early, or the request has
  // no redirect because it is a payment page. The request is taken by value so that the coroutine
  // owns its copy.
  QCoro::Task<std::optional<OrvoBrowserOAuthCallback>> browse(OrvoRemoteBrowserRequest request) {
    Opened record{request, false};
    std::optional<OrvoBrowserOAuthCallback> callback;
    if (request.oauthRedirect) {
      // The probe has to run before the coroutine returns, since the tests expect the port to be
      // free again once the connection attempt is over.
      record.portReserved = portTaken(static_cast<quint16>(request.oauthRedirect->redirectUri().port()));
      if (!closeEarly) {
        // The approval yields the redirect address; its state and code are then repacked as the
        // message a remote browser would send, together with the redirect of this very request.
        const QUrl back = provider.approve(request.startAddress);
        const QUrlQuery query(back);
        callback = OrvoBrowserOAuthCallback::fromMessage(
            Json{{"type", "oauth_callback"}, {"state", query.queryItemValue(QStringLiteral("state")).toStdString()},
                 {"code", query.queryItemValue(QStringLiteral("code")).toStdString()}},
            *request.oauthRedirect);
      }
    }
    // Appended after the probe, so the stored copy has the final portReserved; for a payment page
    // it stays false.
    opened.append(record);
    co_return callback;
  }

  SoravelAccountPageOptions options() {
    SoravelAccountPageOptions o;
    o.session = sessionOptions();
    o.providerWebHost = QString::fromLatin1(kWebHost);
    o.custodianAddress = QStringLiteral("forwarding@custodian.test");
    return o;
  }

  // Leaves the page settled on top of a plain home route. The tall window gives the page room. An
  // ASSERT in this or another helper ends only that helper; the test's body still goes on.
  void open(const QString& uid, std::optional<SoravelCountry> country = kenya(), bool withBrowser = true) {
    navigator = new OrvoNavigator;
    window.reset(navigator);
    window->resize(900, 2400);
    window->show();
    navigator->push(new OrvoRoute(new QWidget, QStringLiteral("home")));
    // Stays empty when withBrowser is false, which is how the page learns that there is no browser
    // to open.
    OrvoRemoteBrowserOpener opener;
    if (withBrowser) opener = [this](OrvoRemoteBrowserRequest request) { return browse(std::move(request)); };
    page = new SoravelAccountPage(auth.get(), uid, std::move(country), opener, options());
    navigator->push(new OrvoRoute(page, QStringLiteral("giving/account")));
    ASSERT_TRUE(idle());
  }

  // A null page counts as idle. Every step that starts work on the page is followed by this wait,
  // because labels read earlier could still be those of the previous state.
  bool idle() {
    return orvo::test::waitUntilSettled([this] { return !page || !page->busy(); });
  }
  // Takes the first match that is not hidden relative to the window. A widget that is merely
  // scrolled out of view still counts, so finding one doesn't mean it can be clicked yet.
  template <typename T = QWidget>
  T* find(const QString& name) const {
    for (T* widget : window->findChildren<T*>(name)) {
      if (widget->isVisibleTo(window.get())) return widget;
    }
    return nullptr;
  }
  // The marker keeps an absent or hidden label apart from one that is shown with empty text.
  QString text(const QString& name) const {
    const OrvoText* label = find<OrvoText>(name);
    return label ? label->text() : QStringLiteral("(hidden)");
  }
  bool shown(const QString& name) const { return find(name) != nullptr; }
  // A click where the user would make it: at the widget's middle, through the window.
  void click(QWidget* target) {
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(orvo::test::waitClickable(target)) << target->objectName().toStdString();
    // The event goes to the native window rather than to the widget, so Qt picks the receiver by
    // position and a dialog lying on top would get the click.
    QWidget* top = target->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, target->mapTo(top, target->rect().center()));
  }
  void click(const QString& name) {
    QWidget* target = find(name);
    ASSERT_NE(target, nullptr) << name.toStdString();
    // A widget outside the viewport has no point in the window to click, so it is scrolled in
    // first. Without the scroll view the click goes ahead as is.
    if (auto* scroll = find<OrvoScrollView>(QStringLiteral("soravel-account-scroll"))) scroll->ensureWidgetVisible(target);
    click(target);
  }
  // Replaces the whole content instead of adding keystrokes, so a field can be filled again in a
  // loop without being cleared.
  void type(const QString& name, const QString& value) {
    auto* field = find<OrvoTextField>(name);
    ASSERT_NE(field, nullptr) << name.toStdString();
    field->setText(value);
  }
  // Matches the label exactly, so "Create invoice" doesn't find the page's own "Create gift
  // invoice". Null means the dialog is not up, which lets callers wait on this function.
  OrvoButton* dialogButton(const QString& label) {
    for (OrvoButton* button : window->findChildren<OrvoButton*>()) {
      if (button->text() == label && button->isVisible()) return button;
    }
    return nullptr;
  }

  // Chooses a button of the dialog once it has come in (a click during its entrance may land on
  // its other button or on the barrier).
  void answer(const QString& label) {
    OrvoButton* button = dialogButton(label);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(orvo::test::waitClickable(button));
    button->click();
  }

  // One click runs the whole authorisation, since browse() approves it at once. It needs
  // closeEarly to be false.
  void connectAccount() {
    click(QStringLiteral("soravel-connect"));
    ASSERT_TRUE(idle());
    ASSERT_TRUE(page->session()->verified());
  }
  // Searches without typing a query and takes the first visible result, which is product "a" of
  // the fake catalogue.
  void searchAndChoose() {
    click(QStringLiteral("soravel-find"));
    ASSERT_TRUE(idle());
    click(find<OrvoListRow>(QStringLiteral("soravel-result")));
    ASSERT_TRUE(idle());
  }
  // The defaults pass the page's billing check, so a test that overrides one argument tests that
  // field alone.
  void fillBilling(const QString& country = QStringLiteral("US"), const QString& city = QStringLiteral("Austin"),
                   const QString& postal = QStringLiteral("78701"), const QString& address = QStringLiteral("1 Main St")) {
    type(QStringLiteral("soravel-billing-country"), country);
    type(QStringLiteral("soravel-billing-city"), city);
    type(QStringLiteral("soravel-billing-postal"), postal);
    type(QStringLiteral("soravel-billing-address"), address);
  }
  // Presses "Create gift invoice" and answers the review dialog.
  void createInvoice(bool confirm) {
    click(QStringLiteral("soravel-create-invoice"));
    // Waits for the confirming button even when the answer will be Cancel; both belong to the same
    // dialog, and answer() doesn't wait for a button to appear.
    ASSERT_TRUE(orvo::test::waitUntilSettled([this] { return dialogButton(QStringLiteral("Create invoice")) != nullptr; }));
    answer(confirm ? QStringLiteral("Create invoice") : QStringLiteral("Cancel"));
    ASSERT_TRUE(idle());
  }
  // One string per visible gift with its texts joined, for example "KE · a | 25 · awaiting
  // payment", so that a comparison covers number, order and wording together.
  QStringList giftLines() const {
    QStringList lines;
    for (QWidget* card : window->findChildren<QWidget*>(QStringLiteral("soravel-gift"))) {
      if (!card->isVisibleTo(window.get())) continue;
      QStringList parts;
      for (OrvoText* line : card->findChildren<OrvoText*>()) parts << line->text();
      lines << parts.join(QStringLiteral(" | "));
    }
    return lines;
  }
};

// The page is built for bob before bob has signed in. His later sign-in must not give it a
// session: that is decided when the page is built.
TEST_F(AccountPage, AnotherAccountsPageShowsOnlyTheSignInHeading) {
  open(bob);
  EXPECT_EQ(text(QStringLiteral("soravel-heading")), QStringLiteral("Sign in to connect Bitrefill"));
  EXPECT_TRUE(shown(QStringLiteral("soravel-introduction")));
  for (const char* hidden : {"soravel-connect", "soravel-unrestored", "soravel-gifts-title", "soravel-find", "soravel-custodian-title"}) {
    EXPECT_FALSE(shown(QString::fromLatin1(hidden))) << hidden;
  }
  EXPECT_EQ(page->session(), nullptr);
  signIn("bob");
  ASSERT_TRUE(idle());
  EXPECT_EQ(page->session(), nullptr) << "it takes no session later";
}

TEST_F(AccountPage, AnUnrestoredHistoryBlocksConnecting) {
  // A record with nothing but an id can't be restored, and that one record blocks the account
  // instead of being dropped, so that no order is forgotten unnoticed.
  store(ann, Json{{"gifts", Json::array({Json{{"giftId", "g"}}})}});
  open(ann);
  EXPECT_EQ(text(QStringLiteral("soravel-heading")), QStringLiteral("Your giving account"));
  EXPECT_EQ(text(QStringLiteral("soravel-unrestored")),
            QStringLiteral("Local gift history could not be restored. Connection and purchases are blocked to preserve existing orders."));
  // The button stays visible but disabled; find() would return null here if the page hid it.
  EXPECT_FALSE(find<OrvoButton>(QStringLiteral("soravel-connect"))->isEnabled());
  EXPECT_EQ(text(QStringLiteral("soravel-message")),
            QStringLiteral("This step could not be completed. Your saved gifts remain available; no automatic purchase retry was made."));
  EXPECT_TRUE(opened.isEmpty());
}

// In one go, as the user does it: connect, find a card, review it, create one invoice, pay, see it
// fulfilled with its Rings, and lose sight of the gifts once another account signs in.
TEST_F(AccountPage, AFullGiftFromConnectionToFulfilment) {
  open(ann);
  EXPECT_EQ(text(QStringLiteral("soravel-account-state")), QStringLiteral("Bitrefill account not connected"));
  EXPECT_EQ(text(QStringLiteral("soravel-no-gifts")), QStringLiteral("No gifts saved on this device."));
  EXPECT_FALSE(shown(QStringLiteral("soravel-find"))) << "no card search before a verified connection";
  connectAccount();
  // Fatal because the next lines index the list.
  ASSERT_EQ(opened.size(), 1);
  EXPECT_TRUE(opened[0].portReserved) << "the loopback port is held while the browser is open";
  EXPECT_FALSE(portTaken(static_cast<quint16>(opened[0].request.oauthRedirect->redirectUri().port()))) << "and freed after";
  EXPECT_EQ(opened[0].request.uid, ann);
  EXPECT_EQ(text(QStringLiteral("soravel-message")), QStringLiteral("Your personal Bitrefill account is connected."));
  EXPECT_EQ(text(QStringLiteral("soravel-account-state")), QStringLiteral("Personal Bitrefill account connected"));
  EXPECT_EQ(find<OrvoButton>(QStringLiteral("soravel-connect"))->text(), QStringLiteral("Reconnect Bitrefill"));
  EXPECT_TRUE(shown(QStringLiteral("soravel-disconnect")));
  EXPECT_EQ(text(QStringLiteral("soravel-cards-title")), QStringLiteral("Gift cards for Kenya"));

  searchAndChoose();
  QStringList facts;
  for (OrvoText* line : window->findChildren<OrvoText*>(QStringLiteral("soravel-fact"))) facts << line->text();
  // Keys lose their underscores, array items and object fields are joined with "; ", the enclosing
  // "product" leaves no trace, and the empty "terms" gives no line.
  EXPECT_EQ(facts, QStringList({"name: Market card", "face value: 25", "denominations: 10; 25; 50", "price: amount 10; currency USD"}));
  // The blanks here and the lower-case " us " below are deliberate: the request must carry "25"
  // and "US".
  type(QStringLiteral("soravel-denomination"), QStringLiteral(" 25 "));
  fillBilling(QStringLiteral(" us "));
  createInvoice(true);

  ASSERT_EQ(gifts.invoices.size(), 1);
  // A copy, so the gift id and payment link stay at hand through the payment steps; the final
  // count is read from the fake again.
  const SoravelGiftFunctions::Invoice invoice = gifts.invoices.begin().value();
  EXPECT_EQ(invoice.requests, 1);
  EXPECT_EQ(invoice.request["countryCode"], "KE");
  EXPECT_EQ(invoice.request["productId"], "a");
  EXPECT_EQ(invoice.request["denomination"], "25");
  EXPECT_EQ(invoice.request["recipientEmail"], "custodian@giving.test");
  EXPECT_EQ(invoice.request["billingAddress"],
            Json({{"country", "US"}, {"city", "Austin"}, {"postal_code", "78701"}, {"address_line1", "1 Main St"}}));
  // The digest covers the text part of the details reply, "Market card terms", and not the
  // structured facts shown as lines.
  EXPECT_EQ(invoice.request["approvedDetailsDigest"],
            QCryptographicHash::hash("Market card terms", QCryptographicHash::Sha256).toHex().toStdString());
  // The gift id has to be a random UUID, not one derived from the order's contents.
  EXPECT_EQ(QUuid::fromString(QString::fromStdString(invoice.request["giftId"].get<std::string>())).version(), QUuid::Random);
  EXPECT_EQ(giftLines(), QStringList{"KE · a | 25 · awaiting payment"})
      << page->messageLine().toStdString() << " gifts=" << page->session()->giving().gifts().size();
  EXPECT_EQ(text(QStringLiteral("soravel-message")), QStringLiteral("Invoice created. Complete payment to send this gift."));

  // Queued before the click, because the page asks for the gift's status as soon as the payment
  // page closes, which browse() does at once.
  gifts.statuses[QString::fromStdString(invoice.request["giftId"].get<std::string>())] = QStringList{QStringLiteral("fulfilled")};
  click(QStringLiteral("soravel-gift-pay"));
  ASSERT_TRUE(idle());
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[1].request.startAddress, QUrl(invoice.paymentLink));
  // Without a redirect, browse() returns no callback, so the fulfilled state below can't come from
  // the browser; it comes from the status reply.
  EXPECT_FALSE(opened[1].request.oauthRedirect.has_value());
  EXPECT_EQ(giftLines(), QStringList{"KE · a | 25 · fulfilled | 1,000,000 Rings credited · organization acknowledgment pending"});
  EXPECT_EQ(text(QStringLiteral("soravel-message")),
            QStringLiteral("Gift fulfilled. 1,000,000 Rings credited. Organization acknowledgment is still separate."));
  // A fulfilled gift is finished, so it offers neither another check nor another payment.
  EXPECT_FALSE(shown(QStringLiteral("soravel-gift-check")));
  EXPECT_FALSE(shown(QStringLiteral("soravel-gift-pay")));
  EXPECT_EQ(gifts.invoices.begin().value().requests, 1) << "one invoice, asked for once";

  // The page belongs to ann, so with bob signed in it must hide her gifts as well as change its
  // heading.
  signIn("bob");
  ASSERT_TRUE(idle());
  EXPECT_TRUE(giftLines().isEmpty());
  EXPECT_EQ(text(QStringLiteral("soravel-heading")), QStringLiteral("Sign in to connect Bitrefill"));
}

TEST_F(AccountPage, ABrowserClosedEarlyLeavesTheAccountDisconnected) {
  open(ann);
  connectAccount();
  // Set only after a full connection, so the second attempt is a reconnection. Giving it up leaves
  // no tokens at all, not those of the first connection.
  closeEarly = true;
  click(QStringLiteral("soravel-connect"));
  ASSERT_TRUE(idle());
  ASSERT_EQ(opened.size(), 2);
  EXPECT_TRUE(opened[1].portReserved);
  // The port must be freed on this path too, where no callback ever arrives.
  EXPECT_FALSE(portTaken(static_cast<quint16>(opened[1].request.oauthRedirect->redirectUri().port())));
  EXPECT_EQ(text(QStringLiteral("soravel-account-state")), QStringLiteral("Bitrefill account not connected"));
  EXPECT_FALSE(page->session()->client().tokens().has_value());
  EXPECT_FALSE(page->session()->verified());
  EXPECT_EQ(text(QStringLiteral("soravel-message")), QStringLiteral("(hidden)")) << "closing early shows no message";
}

// Unlike a browser the user closes, having no browser at all is a failure and is reported with the
// general step sentence.
TEST_F(AccountPage, WithoutABrowserConnectingEndsInTheStepSentence) {
  open(ann, kenya(), false);
  click(QStringLiteral("soravel-connect"));
  ASSERT_TRUE(idle());
  EXPECT_EQ(text(QStringLiteral("soravel-message")),
            QStringLiteral("This step could not be completed. Your saved gifts remain available; no automatic purchase retry was made."));
  EXPECT_FALSE(page->session()->client().tokens().has_value());
}

TEST_F(AccountPage, BillingFactsAreCheckedBeforeTheReview) {
  struct Case {
    QString country, city, postal, address;
    bool accepted;
  };
  // Each refused row breaks one rule: a three-letter country, a digit in it, a city of 201
  // characters, a blank postal code, an empty address. The last row sits on the limits: a padded
  // lower-case country and a city of exactly 200.
  const Case cases[] = {
      {QStringLiteral("USA"), QStringLiteral("Austin"), QStringLiteral("78701"), QStringLiteral("1 Main St"), false},
      {QStringLiteral("U1"), QStringLiteral("Austin"), QStringLiteral("78701"), QStringLiteral("1 Main St"), false},
      {QStringLiteral("US"), QString(201, QLatin1Char('c')), QStringLiteral("78701"), QStringLiteral("1 Main St"), false},
      {QStringLiteral("US"), QStringLiteral("Austin"), QStringLiteral("   "), QStringLiteral("1 Main St"), false},
      {QStringLiteral("US"), QStringLiteral("Austin"), QStringLiteral("78701"), QString(), false},
      {QStringLiteral(" ke "), QString(200, QLatin1Char('c')), QStringLiteral("00100"), QStringLiteral("Box 1"), true},
  };
  open(ann);
  connectAccount();
  searchAndChoose();
  // All rows run on one page. The accepted row comes last, so its hidden message also shows that
  // the earlier refusal's sentence was cleared.
  for (const Case& c : cases) {
    fillBilling(c.country, c.city, c.postal, c.address);
    click(QStringLiteral("soravel-create-invoice"));
    if (c.accepted) {
      ASSERT_TRUE(orvo::test::waitUntilSettled([this] { return dialogButton(QStringLiteral("Cancel")) != nullptr; }));
      answer(QStringLiteral("Cancel"));
      ASSERT_TRUE(idle());
      EXPECT_EQ(text(QStringLiteral("soravel-message")), QStringLiteral("(hidden)"));
    } else {
      ASSERT_TRUE(idle());
      EXPECT_EQ(text(QStringLiteral("soravel-message")),
                QStringLiteral("Enter your billing country, city, postal code and address before reviewing the invoice."))
          << c.country.toStdString() << " " << c.city.size();
    }
  }
  EXPECT_TRUE(gifts.invoices.isEmpty()) << "neither a refusal nor Cancel creates a gift";
  EXPECT_TRUE(page->session()->giving().gifts().isEmpty());
}

TEST_F(AccountPage, DenominationsAreDigitsWithAtMostTwoDecimalsAboveZero) {
  // Leading zeros pass, and "0.01" is the smallest value with two decimals that is still above
  // zero.
  for (const char* good : {"10", "10.5", "10.50", "0.01", "007"}) EXPECT_TRUE(soravelDenominationValid(QString::fromLatin1(good))) << good;
  // "10\n" guards against a pattern whose end anchor tolerates a final newline, and the last
  // entry, digits of another script, against a Unicode-wide digit test. That entry is why this
  // list is read as UTF-8.
  for (const char* bad : {"10.555", "0", "0.00", ".5", "-5", "1e3", "10.", "10\n", "", "١٠"}) {
    EXPECT_FALSE(soravelDenominationValid(QString::fromUtf8(bad))) << bad;
  }
  // On the page, a bad one is a failed step and nothing is created.
  open(ann);
  connectAccount();
  searchAndChoose();
  // The billing facts are valid here, so the denomination alone can be what stops the invoice.
  fillBilling();
  type(QStringLiteral("soravel-denomination"), QStringLiteral("10.555"));
  click(QStringLiteral("soravel-create-invoice"));
  ASSERT_TRUE(idle());
  EXPECT_EQ(text(QStringLiteral("soravel-message")),
            QStringLiteral("This step could not be completed. Your saved gifts remain available; no automatic purchase retry was made."));
  EXPECT_TRUE(gifts.invoices.isEmpty());
}

TEST_F(AccountPage, PaymentOpensOnlyHttpsLinksOnTheProvidersSite) {
  struct Case {
    const char* link;
    bool opens;
  };
  const Case cases[] = {
      {"https://www.bitrefill.com/invoice/1", true},   {"https://bitrefill.com/invoice/1", true},
      {"https://WWW.Bitrefill.com/i", true},           {"http://www.bitrefill.com/invoice/1", false},
      {"https://evil.example/invoice/1", false},       {"https://bitrefill.com.evil.example/", false},
      {"https://shop.bitrefill.com/i", false},         {"https://user@www.bitrefill.com/i", false},
      {"https://www.bitrefill.com:8443/i", false},     {"not a link", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(soravelPaymentLinkAllowed(QString::fromLatin1(c.link), QString::fromLatin1(kWebHost)), c.opens) << c.link;
  EXPECT_FALSE(soravelPaymentLinkAllowed(QStringLiteral("https://www.bitrefill.com/i"), QString())) << "nothing opens without a host";

  // A gift whose link points elsewhere opens nothing and checks nothing.
  Json gift = giftRecord("g-1", "awaiting_payment");
  gift["paymentLink"] = "https://evil.example/invoice/1";
  store(ann, Json{{"gifts", Json::array({gift})}});
  open(ann);
  click(QStringLiteral("soravel-gift-pay"));
  ASSERT_TRUE(idle());
  EXPECT_TRUE(opened.isEmpty());
  // Without a payment page there is nothing to follow up, so the status isn't asked for either.
  EXPECT_EQ(gifts.calls(QStringLiteral("getSoravelGiftStatus")), 0);
}

// On a phone at the largest text size an incoming gift says its card, value and status in full.
TEST_F(AccountPage, OnAPhoneAnIncomingGiftShowsItsWholeLine) {
  gifts.capabilities = Json{{"enabled", true}, {"isCustodian", true}, {"custodianEmail", "custodian@giving.test"}};
  gifts.custodianGifts = {Json{{"countryCode", "KE"}, {"organizationName", "Harbour Aid"}, {"productId", "amazon_com-usa"},
                               {"denomination", "25.00"}, {"status", "awaiting_delivery"}}};
  orvo::test::PhoneRig phone(1.5);
  // The page goes to the phone rig and `window` stays null, so this test searches the page
  // directly instead of using find() or click(). The rig is local and is gone before TearDown
  // drops auth.
  page = new SoravelAccountPage(auth.get(), ann, kenya(), {}, options());
  ASSERT_TRUE(phone.show(page));
  ASSERT_TRUE(idle());
  QWidget* refresh = nullptr;
  // The assignment inside the condition is intended: the wait ends when the lookup returns a
  // non-null button.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return (refresh = page->findChild<QWidget*>(QStringLiteral("soravel-refresh-incoming"))); }));
  ASSERT_TRUE(orvo::test::scrollUntilClickable(refresh, 1, 0, 40));
  QTest::mouseClick(refresh, Qt::LeftButton, {}, refresh->rect().center());
  ASSERT_TRUE(idle());
  OrvoListRow* row = nullptr;
  ASSERT_TRUE(orvo::test::waitUntil([&] {
    row = page->findChild<OrvoListRow*>(QStringLiteral("soravel-custodian-gift"));
    return row && row->isVisibleTo(page);
  }));
  EXPECT_EQ(orvo::test::subtitleShortfall(row), "");
}

TEST_F(AccountPage, TheCustodianSeesTheirInboxAndKeepsItWhenAReplyHasNone) {
  gifts.capabilities = Json{{"enabled", true}, {"isCustodian", true}, {"custodianEmail", "custodian@giving.test"}};
  // The second entry is not an object and must be skipped without costing the valid one, hence
  // exactly one row below.
  gifts.custodianGifts = {Json{{"countryCode", "KE"}, {"organizationName", "Harbour Aid"}, {"productId", "a"}, {"denomination", "25"},
                               {"status", "fulfilled"}},
                          Json("not an object")};
  open(ann);
  EXPECT_EQ(text(QStringLiteral("soravel-custodian-notice")),
            QStringLiteral("Current gift delivery goes to forwarding@custodian.test. Confirm card suitability and forward each gift "
                           "privately. Organization acknowledgment is separate."));
  click(QStringLiteral("soravel-refresh-incoming"));
  ASSERT_TRUE(idle());
  // Looks the rows up again on each call, because a refresh may have replaced the widgets.
  const auto rows = [this] {
    QStringList out;
    for (OrvoListRow* row : window->findChildren<OrvoListRow*>(QStringLiteral("soravel-custodian-gift"))) {
      if (row->isVisibleTo(window.get())) out << row->title() + QStringLiteral(" | ") + row->subtitle();
    }
    return out;
  };
  ASSERT_EQ(rows().size(), 1);
  // The call itself succeeds, but "gifts" is a string instead of a list. Such a reply must not be
  // taken for an empty inbox, so the earlier row stays.
  gifts.failNext(QStringLiteral("listSoravelCustodianGifts"), FunctionReply::result(Json{{"gifts", "none"}}));
  click(QStringLiteral("soravel-refresh-incoming"));
  ASSERT_TRUE(idle());
  EXPECT_EQ(rows().size(), 1);
}

TEST(CardFacts, FactsAndSummariesFollowTheReplysOwnOrder) {
  EXPECT_EQ(soravelReviewFacts(Json{{"face_value", 25}}), QStringList{"face value: 25"});
  EXPECT_EQ(soravelReviewFacts(Json{{"denominations", Json::array({10, 25, 50})}}), QStringList{"denominations: 10; 25; 50"});
  EXPECT_EQ(soravelReviewFacts(Json{{"price", {{"amount", 10}, {"currency", "USD"}}}}), QStringList{"price: amount 10; currency USD"});
  EXPECT_EQ(soravelReviewFacts(Json{{"terms", ""}}), QStringList());
  // "z" comes before "a" in the reply and in the result; a JSON type that sorts its keys would put
  // "max: 9" first.
  EXPECT_EQ(soravelReviewFacts(Json{{"z", {{"min", 5}}}, {"a", {{"max", 9}}}}), QStringList({"min: 5", "max: 9"}));
  // One plain value under seven wrappers: the walk gives up before reaching it and returns no
  // facts, not an error.
  Json deep{{"value", 1}};
  for (int i = 0; i < 7; ++i) deep = Json{{"wrap", deep}};
  EXPECT_EQ(soravelReviewFacts(deep), QStringList());

  // Reduces a reply to its product ids as strings, so the numeric id 7 is expected as "7".
  const auto ids = [](const Json& reply) {
    QStringList out;
    for (const Json& summary : soravelCatalog(reply)) out << soravelProductId(summary);
    return out;
  };
  EXPECT_EQ(ids(Json{{"data", {{"products", Json::array({Json{{"id", "a"}, {"name", "A"}}, Json{{"id", 7}, {"product_name", "B"}}})}}}}),
            QStringList({"a", "7"}));
  // The outer object has an id, but its name is the number 5, so it is no product; its items are
  // searched, where "slug" serves as the id.
  EXPECT_EQ(ids(Json{{"id", "outer"}, {"name", 5}, {"items", Json::array({Json{{"slug", "inner"}, {"name", "I"}}})}}), QStringList{"inner"})
      << "an object without a string name is searched inside";
  // Starts as one array and gains eight more, so the product lies inside nine.
  Json nested = Json::array({Json{{"id", "x"}, {"name", "X"}}});
  for (int i = 0; i < 8; ++i) nested = Json::array({nested});
  EXPECT_EQ(ids(nested), QStringList()) << "more than 8 levels deep gives nothing";
  // The catalogue stops at 100 products, so 30 of these 130 are dropped.
  Json many = Json::array();
  for (int i = 0; i < 130; ++i) many.push_back(Json{{"product_id", i}, {"name", "N"}});
  EXPECT_EQ(soravelCatalog(many).size(), 100);
}

}  // namespace
