/*
 * Runs one owner's giving account: connecting Bitrefill, finding a gift card for a country,
 * creating an invoice, paying it and following saved gifts. The widgets are made once in build();
 * render() then sets their text, visibility and rows from the session, the giving state and the
 * page's members. Buttons start coroutines through run(), which admits one step at a time and
 * redraws before and after it. A purchase goes connect, search, choose, invoice, pay, since each
 * step uses what the one before left behind. The free functions turn provider JSON into text, ids
 * and checks within fixed depth and count limits.
 */
#include "app/giving/pages/soravel_account_page.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrlQuery>
#include <QtCore/QUuid>
#include <QtGui/QPainter>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtWidgets/QVBoxLayout>

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include "app/account/orvo_auth_controller.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/giving/soravel_giving.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "orvo_giving_build_config.h"

namespace {

constexpr char kPageLog[] = "Soravel";

// Stands for whatever exception a step lets out. The failure's type goes to the log, so the page
// shows no detail of it.
const QString kStepFailed = QStringLiteral(
    "This step could not be completed. Your saved gifts remain available; no automatic purchase retry was made.");

// Keys at which soravelReviewFacts starts a line. The match is exact and case-sensitive. The list
// decides where a line starts, not what goes into it: factValue takes the whole value below a
// listed key, unlisted member names included.
const char* const kFactKeys[] = {"name",          "product_name", "description", "terms",          "redemption_instructions",
                                 "restrictions",  "currency",     "denominations", "packages",     "price",
                                 "prices",        "fees",         "payment_methods", "country",    "package_values",
                                 "min",           "max",          "amount",      "value",          "package_value",
                                 "face_value"};

bool isFactKey(const std::string& key) {
  for (const char* fact : kFactKeys) {
    if (key == fact) return true;
  }
  return false;
}

QString spaced(const std::string& key) { return QString::fromStdString(key).replace(QLatin1Char('_'), QLatin1Char(' ')); }

// Null, arrays and objects give an empty string, which callers treat as no value. The type is
// tested before each get, because get throws on a mismatch.
QString scalarText(const OrvoJson& value) {
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  if (value.is_boolean()) return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
  if (value.is_number()) return QString::fromStdString(orvoJsonEncode(value));
  return {};
}

// Flattens a value of any shape into one line, joining parts with "; ". For example [{"amount":
// 10}, {"amount": 25}] becomes "amount 10; amount 25". Depths 0 to 5 are read and anything deeper
// gives an empty string, which bounds the recursion on provider data.
QString factValue(const OrvoJson& value, int depth) {
  if (depth > 5 || value.is_null()) return {};
  if (value.is_string() || value.is_number() || value.is_boolean()) return scalarText(value);
  QStringList parts;
  if (value.is_array()) {
    int taken = 0;
    for (const OrvoJson& item : value) {
      // The counter also counts items that give no text, so at most 40 items are looked at, not 40
      // parts produced.
      if (taken++ >= 40) break;
      const QString text = factValue(item, depth + 1);
      if (!text.isEmpty()) parts << text;
    }
  } else if (value.is_object()) {
    int taken = 0;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (taken++ >= 30) break;
      parts << spaced(it.key()) + QLatin1Char(' ') + factValue(it.value(), depth + 1);
    }
  }
  return parts.join(QStringLiteral("; "));
}

// A missing key, a value of another type and a non-object all give an empty string, so a caller
// can't tell them from a member that is really empty.
QString stringMember(const OrvoJson& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Answers no unless the member is the JSON boolean true. Absent capabilities, a missing key and
// the string "true" all count as no, so features gated on this stay off until the service plainly
// grants them.
bool trueMember(const std::optional<OrvoJson>& object, const char* key) {
  if (!object || !object->is_object()) return false;
  const auto it = object->find(key);
  return it != object->end() && it->is_boolean() && it->get<bool>();
}

// A string under "name" wins even when it is empty; "product_name" is read only when "name" is
// missing or isn't a string.
QString displayName(const OrvoJson& summary) {
  const QString name = stringMember(summary, "name");
  if (summary.is_object() && summary.contains("name") && summary["name"].is_string()) return name;
  return stringMember(summary, "product_name");
}

// A thin line in the theme's divider colour, read when it paints.
class Divider : public OrvoControl {
 public:
  Divider() {
    // 17 is 8 above the line, the line's own 1, and 8 below, which matches the y of 8 in
    // paintEvent.
    setFixedHeight(17);
    setFocusPolicy(Qt::NoFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(QRectF(0, 8, width(), 1), theme()->dividerColor);
  }
};

OrvoText* plainText(const QString& text, const QString& name, OrvoText::Role role = &OrvoTextTheme::bodyMedium) {
  auto* label = new OrvoText(text);
  label->setObjectName(name);
  // Keeps Qt from reading tags in the text as rich text; provider and directory strings pass
  // through here by way of givenText.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setRole(role);
  return label;
}

// What the provider, the directory or the custodian's address gives: a long word breaks at the
// line's end.
OrvoText* givenText(const QString& text, const QString& name, OrvoText::Role role = &OrvoTextTheme::bodyMedium) {
  OrvoText* label = plainText(text, name, role);
  label->setBreaksLongWords(true);
  return label;
}

// Empties a box before its rows are built anew. takeAt hands the layout item over, so it is
// deleted here.
void clearBox(QVBoxLayout* box) {
  while (QLayoutItem* item = box->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // The click on a row can itself lead here, through run() and render(), so the widget must
      // outlive the current signal. It is hidden at once and deleted when control is back in the
      // event loop.
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
}

QVBoxLayout* column(QWidget* owner, int spacing = 8) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

// Closes the listener whichever way the connection ends.
struct ListenerClose {
  QTcpServer* server;
  ~ListenerClose() {
    server->close();
    delete server;
  }
};

}  // namespace

// Walks the reply and makes one line for each listed key that has text. Unlisted objects and
// arrays are searched further, unlisted scalars are dropped. For example {"product": {"name":
// "Card", "packages": [10, 25], "sku": "x"}} gives "name: Card" and "packages: 10; 25".
QStringList soravelReviewFacts(const OrvoJson& value, int depth) {
  QStringList lines;
  if (depth > 6) return lines;
  if (value.is_array()) {
    int taken = 0;
    for (const OrvoJson& item : value) {
      if (taken++ >= 40) break;
      lines << soravelReviewFacts(item, depth + 1);
    }
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (isFactKey(it.key())) {
        // The depth starts again at 0, so a listed value gets its full nesting allowance however
        // deep in the reply it was found.
        const QString text = factValue(it.value(), 0);
        if (!text.isEmpty()) lines << spaced(it.key()) + QStringLiteral(": ") + text;
      } else if (it.value().is_object() || it.value().is_array()) {
        lines << soravelReviewFacts(it.value(), depth + 1);
      }
    }
  }
  // The cap applies at each level of the recursion, so the whole result also holds at most 80
  // lines.
  return lines.mid(0, 80);
}

// Takes the first of the three keys that is present and not null; a numeric id of 42 becomes "42".
// An object, an array or an empty string under that key ends the search with an empty id, and
// soravelCatalog then doesn't count the object as a product.
QString soravelProductId(const OrvoJson& object) {
  if (!object.is_object()) return {};
  for (const char* key : {"product_id", "id", "slug"}) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) continue;
    return scalarText(*it);
  }
  return {};
}

// Finds products wherever they sit in the reply, without relying on a wrapper key. An object
// counts when it has both an id and a string name: {"products": [{"id": "a", "name": "A"}, {"id":
// "b"}]} gives just the first. Levels past 8 are ignored.
QList<OrvoJson> soravelCatalog(const OrvoJson& value, int depth) {
  QList<OrvoJson> summaries;
  if (depth > 8) return summaries;
  if (value.is_array()) {
    for (const OrvoJson& item : value) summaries << soravelCatalog(item, depth + 1);
  } else if (value.is_object()) {
    const bool named = (value.contains("name") && value["name"].is_string()) ||
                       (value.contains("product_name") && value["product_name"].is_string());
    // A match ends the walk on this branch, so packages or variants nested in a product that have
    // ids and names of their own aren't listed as further products.
    if (!soravelProductId(value).isEmpty() && named) return {value};
    for (const OrvoJson& member : value) summaries << soravelCatalog(member, depth + 1);
  }
  return summaries.mid(0, 100);
}

// Accepts ASCII digits with at most two decimals: "10", "10.5" and "0.01" pass, while "10.", ".5",
// "1e3" and "10.555" fail. The text is judged as it stands, so callers trim it first.
bool soravelDenominationValid(const QString& text) {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]+(\\.[0-9]{1,2})?")));
  if (!pattern.match(text).hasMatch()) return false;
  // Some digit must be other than zero, which refuses "0" and "0.00" without converting the amount
  // to a floating-point number.
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c >= QLatin1Char('1') && c <= QLatin1Char('9'); });
}

bool soravelPaymentLinkAllowed(const QString& link, const QString& providerWebHost) {
  const QString host = providerWebHost.toLower();
  // Without a configured host there is nothing to compare with, so each link is refused.
  if (host.isEmpty()) return false;
  // Strict parsing rejects a malformed link instead of repairing it. pay() parses the link in the
  // same mode, so the address opened is the one checked here.
  const QUrl url(link, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty()) return false;
  // port(443) returns 443 when the link names no port, so both a missing port and an explicit 443
  // pass.
  if (url.port(443) != 443) return false;
  const QString linkHost = url.host().toLower();
  return linkHost == host || linkHost == QStringLiteral("www.") + host;
}

// The order matters: options get their defaults first, the session is made before build(), and
// build() comes before the first run(), because run() renders straight away and render() uses the
// widgets without checking for null.
SoravelAccountPage::SoravelAccountPage(OrvoAuthController* auth, QString uid, std::optional<SoravelCountry> country,
                                       OrvoRemoteBrowserOpener openBrowser, SoravelAccountPageOptions options, QWidget* parent)
    : QWidget(parent),
      auth_(auth),
      uid_(std::move(uid)),
      country_(std::move(country)),
      openBrowser_(std::move(openBrowser)),
      options_(std::move(options)) {
  setObjectName(QStringLiteral("soravel-account-page"));
  // Filled in here so that later code can dereference both options without a check. A value passed
  // in by the caller, even an empty one, is kept.
  if (!options_.providerWebHost) options_.providerWebHost = QString::fromUtf8(orvo::build::kGiftProviderWebHost);
  if (!options_.custodianAddress) options_.custodianAddress = QString::fromUtf8(orvo::build::kGiftCustodianAddress);
  // Signing out or switching accounts changes what owned() answers, so the page is redrawn on each
  // change of the auth state.
  if (auth_) connect(auth_, &OrvoAuthController::changed, this, [this] { render(); });
  if (owned()) {
    try {
      session_ = SoravelAccountSession::forOwner(auth_, uid_, options_.session);
    } catch (...) {
      // Without a usable home there is no session: the page shows its heading and message only.
      orvoLog(kPageLog, QStringLiteral("No giving session (%1).").arg(orvoFailureTypeName(std::current_exception())));
      message_ = QStringLiteral("Private local storage is unavailable on this device.");
    }
  }
  build();
  if (session_) {
    connect(&session_->giving(), &SoravelGiving::changed, this, [this] { render(); });
    // The closure holds the session itself rather than the page, so a load under way can finish
    // after the page has closed.
    const std::shared_ptr<SoravelAccountSession> session = session_;
    run([session]() -> QCoro::Task<void> { co_await session->load(); });
  }
  // Needed when there is no session: run() was then not called and nothing has been drawn yet.
  render();
}

// Raised before the members and child widgets are destroyed, so a changed signal that arrives
// during teardown finds render() returning at once.
SoravelAccountPage::~SoravelAccountPage() { closing_ = true; }

// Compares the account signed in now with the one the page was built for. Steps ask again after
// waiting, because the answer can change while they are suspended.
bool SoravelAccountPage::owned() const {
  if (uid_.isEmpty() || !auth_) return false;
  const std::optional<QString> now = auth_->uid();
  return now && *now == uid_;
}

// The page's own message hides the giving state's one. runStep() clears message_ at the start of a
// step, which lets the giving message through again.
QString SoravelAccountPage::messageLine() const {
  if (message_) return *message_;
  if (session_ && session_->giving().message()) return *session_->giving().message();
  return {};
}

// A step asked for while another runs is dropped, not queued. Code already inside a step must
// therefore await another step's coroutine directly instead of calling run().
void SoravelAccountPage::run(Step step) {
  if (busy_) return;
  runStep(std::move(step));
}

// Wraps a step with the busy state, the failure message and the two renders. The step is taken by
// value so it stays in this coroutine's frame; a lambda that is itself a coroutine reads its
// captures from there after each suspension.
QCoro::Task<void> SoravelAccountPage::runStep(Step step) {
  QPointer<SoravelAccountPage> self(this);
  busy_ = true;
  // Cleared before the step starts, so a message the step sets for itself survives to the final
  // render. Only a failure overwrites it.
  message_.reset();
  render();
  bool failed = false;
  try {
    auto running = step();
    co_await std::move(running);
  } catch (...) {
    failed = true;
    orvoLog(kPageLog, QStringLiteral("A step failed (%1).").arg(orvoFailureTypeName(std::current_exception())));
  }
  // The page may have been destroyed during the wait. The locals live in the coroutine frame and
  // stay valid, but no member may be touched before this check.
  if (!self) co_return;
  if (failed) message_ = kStepFailed;
  busy_ = false;
  render();
}

// Runs the OAuth sign-in: reserve a port, begin the attempt, let the user approve in the browser,
// exchange the code, then validate the session and ask what the service allows. Session and
// listener are held by the frame, so both outlast the page if it closes midway.
QCoro::Task<void> SoravelAccountPage::connectAccount() {
  QPointer<SoravelAccountPage> self(this);
  const std::shared_ptr<SoravelAccountSession> session = session_;
  // The listener only reserves the loopback port the provider redirects to; it answers nothing.
  const ListenerClose listener{new QTcpServer};
  // Port 0 lets the system pick a free port. The redirect address can be built only after this
  // call, once serverPort() has a number.
  if (!listener.server->listen(QHostAddress::LocalHost, 0)) throw OrvoStateError(QStringLiteral("The loopback port is unavailable."));
  const QUrl redirect(QStringLiteral("http://127.0.0.1:%1/callback").arg(listener.server->serverPort()));
  auto beginning = session->client().beginOAuth(redirect, uid_);
  const BitrefillOAuthAttempt attempt = co_await std::move(beginning);
  if (!self || !owned()) co_return;
  if (!openBrowser_) {
    // The attempt has already begun at this point, so the client is disconnected before the
    // exception reaches runStep().
    session->client().disconnect();
    throw OrvoStateError(QStringLiteral("The remote browser is unavailable."));
  }
  OrvoRemoteBrowserRequest request{this, auth_, uid_, attempt.authorizationUri(), OrvoBrowserOAuthRedirect(redirect, attempt.state())};
  auto browsing = openBrowser_(std::move(request));
  const std::optional<OrvoBrowserOAuthCallback> callback = co_await std::move(browsing);
  if (!self) co_return;
  // No callback, a reported error, a missing code or a changed owner ends the step quietly.
  // Nothing is thrown, so the page doesn't show the general failure message for a sign-in the user
  // gave up.
  if (!callback || callback->error() || !callback->code() || !owned()) {
    session->client().disconnect();
    co_return;
  }
  // The return address is put together from the redirect used at the start plus the code and
  // state, so completeOAuth() gets the same host, port and path that beginOAuth() was given.
  QUrl returned = redirect;
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("code"), *callback->code());
  query.addQueryItem(QStringLiteral("state"), callback->state());
  returned.setQuery(query);
  auto completing = session->client().completeOAuth(attempt, returned);
  co_await std::move(completing);
  auto validating = session->validate();
  co_await std::move(validating);
  // Failing to read the capabilities doesn't undo the connection just validated, so the exception
  // stops here instead of turning the whole step into a failure.
  try {
    auto checking = session->giving().checkCapabilities();
    co_await std::move(checking);
  } catch (...) {
    session->giving().setMessage(QStringLiteral("Giving service setup is pending."));
  }
  if (!self) co_return;
  message_ = QStringLiteral("Your personal Bitrefill account is connected.");
}

// Opens the gift's saved link and then asks for its status. The gift is a copy, because the list
// it came from can be rebuilt while the browser is open. A refused link or a changed owner ends
// the step without a message.
QCoro::Task<void> SoravelAccountPage::pay(OrvoJson gift) {
  QPointer<SoravelAccountPage> self(this);
  const std::shared_ptr<SoravelAccountSession> session = session_;
  const QString link = stringMember(gift, "paymentLink");
  if (!soravelPaymentLinkAllowed(link, *options_.providerWebHost) || !owned()) co_return;
  if (!openBrowser_) throw OrvoStateError(QStringLiteral("The remote browser is unavailable."));
  auto browsing = openBrowser_(OrvoRemoteBrowserRequest{this, auth_, uid_, QUrl(link, QUrl::StrictMode), std::nullopt});
  co_await std::move(browsing);
  if (!self || !owned()) co_return;
  // The end of browsing says nothing about whether payment went through, so the status is fetched
  // whatever happened there. It is awaited directly because busy_ is still set and run() would
  // drop it.
  auto checking = checkStatus(stringMember(gift, "giftId"));
  co_await std::move(checking);
}

// Works on the session alone and touches no page member after its first wait, so it needs no
// QPointer to the page. The token is asked for on each call, not kept by the page.
QCoro::Task<void> SoravelAccountPage::checkStatus(QString giftId) {
  const std::shared_ptr<SoravelAccountSession> session = session_;
  auto getting = session->token();
  const QString token = co_await std::move(getting);
  auto refreshing = session->giving().refreshGift(giftId, token);
  co_await std::move(refreshing);
}

QCoro::Task<void> SoravelAccountPage::custodianInbox() {
  QPointer<SoravelAccountPage> self(this);
  const std::shared_ptr<SoravelAccountSession> session = session_;
  if (!owned() || !trueMember(session->giving().capabilities(), "isCustodian")) co_return;
  const SoravelGiving::Call call = session->giving().call();
  auto calling = call(QStringLiteral("listSoravelCustodianGifts"), OrvoJson::object());
  const OrvoJson reply = co_await std::move(calling);
  if (!self || !owned() || !reply.is_object()) co_return;
  const auto gifts = reply.find("gifts");
  if (gifts == reply.end() || !gifts->is_array()) co_return;
  // The old list goes only once a well-formed reply is in hand; a failed call or a reply without a
  // "gifts" array leaves the earlier rows in place.
  custodianGifts_.clear();
  for (const OrvoJson& entry : *gifts) {
    // Entries that aren't objects are dropped here, because renderCustodian() looks up members by
    // key without checking the type.
    if (entry.is_object()) custodianGifts_.append(entry);
  }
}

// Replaces the result list for the page's country. The field is read before the first wait, and
// render() disables it while the step runs.
QCoro::Task<void> SoravelAccountPage::search() {
  if (!country_) co_return;
  QPointer<SoravelAccountPage> self(this);
  const std::shared_ptr<SoravelAccountSession> session = session_;
  OrvoJson arguments = OrvoJson::object();
  arguments["query"] = orvoTrim(searchField_->text()).toStdString();
  arguments["intent"] = ("Find locally redeemable merchant gift cards for humanitarian giving in " + country_->name).toStdString();
  arguments["country"] = country_->code.toStdString();
  arguments["product_type"] = "gift_card";
  arguments["per_page"] = 30;
  auto calling = session->client().callTool(QStringLiteral("search-products"), std::move(arguments));
  const BitrefillToolReply reply = co_await std::move(calling);
  if (!self || !owned()) co_return;
  results_ = reply.structuredContent ? soravelCatalog(*reply.structuredContent) : QList<OrvoJson>();
  // The chosen product belonged to the previous results. Clearing it and its details hides the
  // invoice form and makes invoice() return early until a new choice is made.
  selected_.reset();
  details_.reset();
  // Covers both a reply without structured content and one in which soravelCatalog() found no
  // object with an id and a name.
  if (results_.isEmpty()) {
    message_ = QStringLiteral("No usable catalog results were returned. Availability must be confirmed for this country.");
  } else {
    message_.reset();
  }
}

// Fetches the details of one result. The selection and its details are stored together after the
// reply, so they describe the same product, and a failed call leaves the earlier pair untouched.
QCoro::Task<void> SoravelAccountPage::choose(OrvoJson summary) {
  QPointer<SoravelAccountPage> self(this);
  const std::shared_ptr<SoravelAccountSession> session = session_;
  OrvoJson arguments = OrvoJson::object();
  arguments["product_id"] = soravelProductId(summary).toStdString();
  arguments["currency"] = "USD";
  arguments["language"] = "en";
  auto calling = session->client().callTool(QStringLiteral("get-product-details"), std::move(arguments));
  BitrefillToolReply reply = co_await std::move(calling);
  if (!self || !owned()) co_return;
  selected_ = summary;
  details_ = std::move(reply);
}

// Shows what is about to be ordered and waits for the answer. It dereferences country_ and
// selected_ unchecked, so the caller must have made sure both are set, as invoice() does.
QCoro::Task<bool> SoravelAccountPage::review(QString denomination, QString custodian) {
  QPointer<SoravelAccountPage> self(this);
  QStringList lines;
  lines << country_->name << country_->organization.name << displayName(*selected_)
        << QStringLiteral("Package value: ") + denomination + QStringLiteral(" (provider denomination)")
        << QStringLiteral("Delivery: ") + custodian << QString()
        << QStringLiteral("Create an unpaid card-payment invoice. You will review the final currency, total and fees before "
                          "paying on Bitrefill. Recipient acceptance remains unconfirmed.")
        << QString() << QStringLiteral("A verified fulfilled gift earns 1,000,000 Rings. Physical rewards are not currently promised.");
  OrvoText* text = givenText(lines.join(QLatin1Char('\n')), QStringLiteral("soravel-review-text"));
  auto* scroll = new OrvoScrollView(text);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setMinimumHeight(220);
  auto* box = new OrvoDialogBox(QStringLiteral("Review gift invoice"), scroll,
                                {OrvoDialogAction{QStringLiteral("Cancel"), false},
                                 OrvoDialogAction{QStringLiteral("Create invoice"), true, true}});
  box->setObjectName(QStringLiteral("soravel-review-dialog"));
  QFuture<QVariant> asking = orvoShowDialog(this, box, OrvoModalOptions{QStringLiteral("soravel-review")});
  const QVariant answer = co_await asking;
  // Only a boolean true counts as consent. An answer of another type, Cancel, or a page destroyed
  // while the dialog was open all give false.
  co_return self && answer.typeId() == QMetaType::Bool && answer.toBool();
}

// Checks the form, asks for confirmation, creates the unpaid invoice and starts watching the gift.
// Nothing is sent before the user confirms. The reference to the giving state stays valid across
// the waits because this frame holds the session.
QCoro::Task<void> SoravelAccountPage::invoice() {
  QPointer<SoravelAccountPage> self(this);
  const std::shared_ptr<SoravelAccountSession> session = session_;
  SoravelGiving& giving = session->giving();
  if (!owned() || !trueMember(giving.capabilities(), "enabled") || !session->verified() || !country_ || !selected_ ||
      !details_) {
    co_return;
  }
  const QString custodian = stringMember(*giving.capabilities(), "custodianEmail");
  if (custodian.isEmpty()) throw OrvoStateError(QStringLiteral("Custodian unavailable"));
  // Upper-cased first, so "us" passes as "US". The pattern checks the shape alone: two letters A
  // to Z, not whether such a country exists.
  const QString billingCountry = orvoTrim(billingCountry_->text()).toUpper();
  static const QRegularExpression countryCode(QRegularExpression::anchoredPattern(QStringLiteral("[A-Z]{2}")));
  const QString city = orvoTrim(billingCity_->text());
  const QString postal = orvoTrim(billingPostal_->text());
  const QString address = orvoTrim(billingAddress_->text());
  // Applied to trimmed text, so a field of spaces counts as empty. The limit of 200 counts UTF-16
  // units, as QString::size does.
  const auto fits = [](const QString& text) { return !text.isEmpty() && text.size() <= 200; };
  if (!countryCode.match(billingCountry).hasMatch() || !fits(city) || !fits(postal) || !fits(address)) {
    message_ = QStringLiteral("Enter your billing country, city, postal code and address before reviewing the invoice.");
    co_return;
  }
  const QString denomination = orvoTrim(denomination_->text());
  if (!soravelDenominationValid(denomination)) throw OrvoStateError(QStringLiteral("Choose an available denomination"));
  auto asking = review(denomination, custodian);
  const bool confirmed = co_await std::move(asking);
  // The dialog can stay open for long, so the owner is checked again before anything is created in
  // their name.
  if (!self || !confirmed || !owned()) co_return;

  // Made only after consent, so each confirmed review gets its own id. The same id goes into the
  // request and to watchGift(), which ties the watch to this order. The selection read below is
  // still the one reviewed, since busy_ kept search and choose from running meanwhile.
  const QString giftId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  OrvoJson request = OrvoJson::object();
  request["giftId"] = giftId.toStdString();
  request["countryCode"] = country_->code.toStdString();
  request["productId"] = soravelProductId(*selected_).toStdString();
  request["denomination"] = denomination.toStdString();
  request["currency"] = "USD";
  request["recipientEmail"] = custodian.toStdString();
  request["paymentMethod"] = "fiat_card";
  // The SHA-256 of the reply's UTF-8 text as 64 hex digits, which ties the request to the details
  // choose() fetched.
  request["approvedDetailsDigest"] =
      QCryptographicHash::hash(details_->text.toUtf8(), QCryptographicHash::Sha256).toHex().toStdString();
  request["billingAddress"] = OrvoJson{{"country", billingCountry.toStdString()},
                                       {"city", city.toStdString()},
                                       {"postal_code", postal.toStdString()},
                                       {"address_line1", address.toStdString()}};
  // Asked for after the dialog rather than before it, so the token isn't left to age while the
  // user reads.
  auto getting = session->token();
  const QString token = co_await std::move(getting);
  auto creating = giving.createInvoice(std::move(request), token);
  co_await std::move(creating);
  // Only a gift the history holds is watched: a refused creation has nothing to poll.
  const std::weak_ptr<SoravelAccountSession> weak = session;
  giving.watchGift(giftId, [weak]() -> QCoro::Task<QString> {
    const std::shared_ptr<SoravelAccountSession> held = weak.lock();
    if (!held) throw OrvoStateError(QStringLiteral("Connect your account"));
    auto getting = held->token();
    QString token = co_await std::move(getting);
    co_return token;
  });
}

// Creates the widgets and their connections once. Labels that depend on state start out empty and
// sections aren't hidden here; render() must run afterwards to fill them and choose what shows.
void SoravelAccountPage::build() {
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  OrvoButton* back = orvoIconButton(QStringLiteral("arrow_back"), QStringLiteral("Back"), QStringLiteral("soravel-account-back"));
  connect(back, &OrvoButton::clicked, this, [this] {
    // The navigator is looked up at the press, not while building, when the page may not yet have
    // been placed inside one.
    if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this)) navigator->maybePop();
  });
  auto* title = new OrvoText(QStringLiteral("Soravel · Bitrefill"));
  title->setObjectName(QStringLiteral("soravel-account-title"));
  OrvoAppBarConfig bar;
  bar.leading = back;
  bar.title = title;
  page->addWidget(new OrvoAppBar(bar));

  auto* body = new QWidget;
  QVBoxLayout* main = column(body, 12);
  heading_ = plainText(QString(), QStringLiteral("soravel-heading"), &OrvoTextTheme::titleLarge);
  main->addWidget(heading_);
  main->addWidget(plainText(QStringLiteral("Your personal provider connection and gift history are stored privately on this device. "
                                           "Each verified fulfilled gift earns 1,000,000 Rings once. Future physical rewards are "
                                           "not available yet."),
                            QStringLiteral("soravel-introduction")));
  unrestored_ = plainText(QStringLiteral("Local gift history could not be restored. Connection and purchases are blocked to preserve "
                                         "existing orders."),
                          QStringLiteral("soravel-unrestored"));
  main->addWidget(unrestored_);
  progress_ = new OrvoLinearProgress;
  progress_->setObjectName(QStringLiteral("soravel-progress"));
  main->addWidget(progress_);

  accountSection_ = new QWidget;
  QVBoxLayout* account = column(accountSection_);
  accountState_ = plainText(QString(), QStringLiteral("soravel-account-state"), &OrvoTextTheme::titleMedium);
  account->addWidget(accountState_);
  connect_ = new OrvoButton(OrvoButtonKind::filled, QString());
  connect_->setObjectName(QStringLiteral("soravel-connect"));
  orvoConnectPress(connect_, [this] { run([this] { return connectAccount(); }); });
  account->addWidget(connect_, 0, Qt::AlignLeft);
  disconnect_ = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Disconnect this device"));
  disconnect_->setObjectName(QStringLiteral("soravel-disconnect"));
  // Captures the session rather than the page, so forgetting the connection can run to its end
  // even if the page closes first.
  orvoConnectPress(disconnect_, [this] {
    const std::shared_ptr<SoravelAccountSession> session = session_;
    run([session] { return session->forget(); });
  });
  account->addWidget(disconnect_, 0, Qt::AlignLeft);
  awaiting_ = plainText(QStringLiteral("Live giving is awaiting provider and delivery qualification. No purchase can be made yet."),
                        QStringLiteral("soravel-awaiting"));
  account->addWidget(awaiting_);
  main->addWidget(accountSection_);

  purchaseSection_ = new QWidget;
  QVBoxLayout* purchase = column(purchaseSection_);
  purchase->addWidget(new Divider);
  purchaseTitle_ = givenText(QString(), QStringLiteral("soravel-cards-title"), &OrvoTextTheme::titleMedium);
  purchase->addWidget(purchaseTitle_);
  const auto field = [](const QString& label, const QString& name, const QString& initial = QString()) {
    auto* made = new OrvoTextField(label);
    made->setObjectName(name);
    made->setVariant(OrvoFieldVariant::outlined);
    made->setText(initial);
    return made;
  };
  searchField_ = field(QStringLiteral("Search gift cards"), QStringLiteral("soravel-search"));
  purchase->addWidget(searchField_);
  find_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Find local gift cards"));
  find_->setObjectName(QStringLiteral("soravel-find"));
  orvoConnectPress(find_, [this] { run([this] { return search(); }); });
  purchase->addWidget(find_, 0, Qt::AlignLeft);
  auto* resultsHolder = new QWidget;
  resultsBox_ = column(resultsHolder, 4);
  purchase->addWidget(resultsHolder);
  detailsSection_ = new QWidget;
  QVBoxLayout* details = column(detailsSection_);
  details->addWidget(plainText(QStringLiteral("Card information from Bitrefill"), QStringLiteral("soravel-facts-title"),
                               &OrvoTextTheme::titleSmall));
  auto* factsHolder = new QWidget;
  factsBox_ = column(factsHolder, 2);
  details->addWidget(factsHolder);
  noFacts_ = plainText(QStringLiteral("Provider terms and denominations could not be read. Purchase remains unavailable."),
                       QStringLiteral("soravel-no-facts"));
  details->addWidget(noFacts_);
  // The form fields are made here and merely enabled or disabled by render(), so what the user
  // typed survives redraws and a change of product. "10" and "US" are just starting values.
  denomination_ = field(QStringLiteral("Available package value (provider denomination)"), QStringLiteral("soravel-denomination"),
                        QStringLiteral("10"));
  billingCountry_ = field(QStringLiteral("Your billing country code"), QStringLiteral("soravel-billing-country"), QStringLiteral("US"));
  billingCity_ = field(QStringLiteral("Billing city"), QStringLiteral("soravel-billing-city"));
  billingPostal_ = field(QStringLiteral("Billing postal code"), QStringLiteral("soravel-billing-postal"));
  billingAddress_ = field(QStringLiteral("Billing address"), QStringLiteral("soravel-billing-address"));
  for (OrvoTextField* each : {denomination_, billingCountry_, billingCity_, billingPostal_, billingAddress_}) details->addWidget(each);
  createInvoice_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Create gift invoice"));
  createInvoice_->setObjectName(QStringLiteral("soravel-create-invoice"));
  orvoConnectPress(createInvoice_, [this] { run([this] { return invoice(); }); });
  details->addWidget(createInvoice_, 0, Qt::AlignLeft);
  purchase->addWidget(detailsSection_);
  main->addWidget(purchaseSection_);

  custodianSection_ = new QWidget;
  QVBoxLayout* custodian = column(custodianSection_);
  custodian->addWidget(new Divider);
  custodian->addWidget(plainText(QStringLiteral("Custodian inbox"), QStringLiteral("soravel-custodian-title"), &OrvoTextTheme::titleMedium));
  custodianNotice_ = givenText(QString(), QStringLiteral("soravel-custodian-notice"));
  custodian->addWidget(custodianNotice_);
  refreshIncoming_ = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Refresh incoming gifts"));
  refreshIncoming_->setObjectName(QStringLiteral("soravel-refresh-incoming"));
  orvoConnectPress(refreshIncoming_, [this] { run([this] { return custodianInbox(); }); });
  custodian->addWidget(refreshIncoming_, 0, Qt::AlignLeft);
  auto* custodianHolder = new QWidget;
  custodianBox_ = column(custodianHolder, 4);
  custodian->addWidget(custodianHolder);
  custodian->addWidget(new Divider);
  main->addWidget(custodianSection_);

  giftsSection_ = new QWidget;
  QVBoxLayout* gifts = column(giftsSection_);
  gifts->addWidget(plainText(QStringLiteral("My Gifts"), QStringLiteral("soravel-gifts-title"), &OrvoTextTheme::titleMedium));
  noGifts_ = plainText(QStringLiteral("No gifts saved on this device."), QStringLiteral("soravel-no-gifts"));
  gifts->addWidget(noGifts_);
  auto* giftsHolder = new QWidget;
  giftsBox_ = column(giftsHolder, 10);
  gifts->addWidget(giftsHolder);
  main->addWidget(giftsSection_);

  messageLine_ = givenText(QString(), QStringLiteral("soravel-message"));
  main->addWidget(messageLine_);
  // Takes up the spare height, so the sections stay at the top when the content is shorter than
  // the window.
  main->addStretch(1);

  auto* scroll = new OrvoScrollView(body);
  scroll->setObjectName(QStringLiteral("soravel-account-scroll"));
  // Lets the body follow the viewport's width, so the wrapped labels fit although the horizontal
  // scroll bar is switched off.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->viewport()->setAutoFillBackground(false);
  OrvoTamberloModuleFrameOptions frame;
  frame.maxWidth = 920;
  frame.padding = OrvoInsets{24, 16, 24, 24};
  frame.alignment = Qt::AlignCenter;
  page->addWidget(new OrvoTamberloModuleFrame(scroll, frame), 1);
}

// Brings the widgets in line with the current state and keeps none of its own, so it can be called
// at any time after build(). It runs on auth and giving changes and at both ends of a step.
void SoravelAccountPage::render() {
  if (closing_) return;
  const bool isOwned = owned();
  const SoravelGiving* giving = session_ ? &session_->giving() : nullptr;
  const bool restored = giving && giving->restored();
  const bool verified = session_ && session_->verified();
  heading_->setText(isOwned ? QStringLiteral("Your giving account") : QStringLiteral("Sign in to connect Bitrefill"));
  // Held back while a step runs: during the first load the history isn't restored yet, which is no
  // failure at that moment.
  unrestored_->setVisible(isOwned && giving && !restored && !busy_);
  progress_->setVisible(busy_);
  // When this is true there is a session and giving isn't null. The unchecked dereferences below,
  // and those in renderGifts(), depend on it.
  const bool full = isOwned && session_;
  accountSection_->setVisible(full);
  giftsSection_->setVisible(full);
  if (full) {
    accountState_->setText(verified ? QStringLiteral("Personal Bitrefill account connected") : QStringLiteral("Bitrefill account not connected"));
    connect_->setText(verified ? QStringLiteral("Reconnect Bitrefill") : QStringLiteral("Connect Bitrefill"));
    // Connecting stays disabled until the local history is restored, as the notice above the
    // section says.
    connect_->setEnabled(!busy_ && restored);
    // Either stored tokens or a remaining grant is enough to offer the button, so a half-finished
    // connection can still be cleared.
    disconnect_->setVisible(restored && (session_->client().tokens().has_value() || giving->grant().has_value()));
    disconnect_->setEnabled(!busy_);
    // Also visible before the capabilities have been read, since trueMember() answers no for a
    // missing object.
    awaiting_->setVisible(!trueMember(giving->capabilities(), "enabled"));
  }
  purchaseSection_->setVisible(full && verified && country_);
  if (full && verified && country_) {
    purchaseTitle_->setText(QStringLiteral("Gift cards for ") + country_->name);
    for (OrvoTextField* each : {searchField_, denomination_, billingCountry_, billingCity_, billingPostal_, billingAddress_}) {
      each->setEnabled(!busy_);
    }
    find_->setEnabled(!busy_);
    renderResults();
    renderFacts();
  }
  const bool custodian = full && trueMember(giving->capabilities(), "isCustodian");
  custodianSection_->setVisible(custodian);
  if (custodian) {
    custodianNotice_->setText(QStringLiteral("Current gift delivery goes to ") + *options_.custodianAddress +
                              QStringLiteral(". Confirm card suitability and forward each gift privately. Organization "
                                             "acknowledgment is separate."));
    refreshIncoming_->setEnabled(!busy_);
    renderCustodian();
  }
  if (full) renderGifts();
  messageLine_->setText(messageLine());
  messageLine_->setVisible(!messageLine().isEmpty());
}

void SoravelAccountPage::renderResults() {
  clearBox(resultsBox_);
  for (const OrvoJson& summary : std::as_const(results_)) {
    auto* row = new OrvoListRow(displayName(summary), soravelProductId(summary));
    row->setObjectName(QStringLiteral("soravel-result"));
    row->setTrailingIcon(QStringLiteral("chevron_right"));
    row->setEnabled(!busy_);
    // The summary is captured by value, because results_ may be replaced and this row deleted
    // while choose() is still waiting.
    connect(row, &OrvoListRow::clicked, this, [this, summary] {
      run([this, summary] { return choose(summary); });
    });
    resultsBox_->addWidget(row);
    row->show();  // at once, not on the next turn of the loop
  }
}

// Rebuilds the fact lines from the stored details. The section hides when nothing is chosen.
void SoravelAccountPage::renderFacts() {
  clearBox(factsBox_);
  detailsSection_->setVisible(details_.has_value());
  if (!details_) return;
  const QStringList facts = details_->structuredContent ? soravelReviewFacts(*details_->structuredContent) : QStringList();
  for (const QString& fact : facts) {
    OrvoText* line = givenText(fact, QStringLiteral("soravel-fact"));
    line->setSelectable(true);
    factsBox_->addWidget(line);
    line->show();  // at once, not on the next turn of the loop
  }
  noFacts_->setVisible(facts.isEmpty());
  // At least one readable fact is required, so an invoice can't be started from this button when
  // no card terms could be shown.
  createInvoice_->setEnabled(!busy_ && session_ && trueMember(session_->giving().capabilities(), "enabled") && !facts.isEmpty());
}

void SoravelAccountPage::renderCustodian() {
  clearBox(custodianBox_);
  for (const OrvoJson& entry : std::as_const(custodianGifts_)) {
    // Indexing a const JSON object with a missing key isn't allowed, so contains() is asked first.
    // An absent member becomes null and then an empty string.
    const auto member = [&entry](const char* key) { return scalarText(entry.contains(key) ? entry[key] : OrvoJson()); };
    auto* row = new OrvoListRow(member("countryCode") + QStringLiteral(" · ") + member("organizationName"),
                                member("productId") + QStringLiteral(" · ") + member("denomination") + QStringLiteral(" · ") +
                                    member("status"));
    row->setObjectName(QStringLiteral("soravel-custodian-gift"));
    row->setSubtitleMaxLines(2);  // the card, its value and where it stands, each whole
    custodianBox_->addWidget(row);
    row->show();  // at once, not on the next turn of the loop
  }
}

void SoravelAccountPage::renderGifts() {
  clearBox(giftsBox_);
  const QList<SoravelGift> gifts = session_->giving().visibleGifts();
  noGifts_->setVisible(gifts.isEmpty());
  const bool verified = session_->verified();
  for (const SoravelGift& gift : gifts) {
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("soravel-gift"));
    card->setProperty("giftId", gift.id());
    QVBoxLayout* lines = column(card, 4);
    lines->addWidget(givenText(gift.text("countryCode").value_or(QString()) + QStringLiteral(" · ") +
                                   gift.text("productId").value_or(QString()),
                               QStringLiteral("soravel-gift-title"), &OrvoTextTheme::titleSmall));
    lines->addWidget(givenText(gift.text("denomination").value_or(QString()) + QStringLiteral(" · ") +
                                   QString(gift.status()).replace(QLatin1Char('_'), QLatin1Char(' ')),
                               QStringLiteral("soravel-gift-status")));
    // A gift with credited Rings is finished for this page and gets no buttons; the others can be
    // checked or paid.
    if (gift.ringsEarned() > 0) {
      lines->addWidget(plainText(QStringLiteral("1,000,000 Rings credited · organization acknowledgment pending"),
                                 QStringLiteral("soravel-gift-rings")));
    } else {
      const QString id = gift.id();
      // Checking needs a verified session for its token, while the pay button below depends on the
      // saved link alone.
      if (verified) {
        auto* check = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Check gift status"));
        check->setObjectName(QStringLiteral("soravel-gift-check"));
        check->setEnabled(!busy_);
        orvoConnectPress(check, [this, id] { run([this, id] { return checkStatus(id); }); });
        lines->addWidget(check, 0, Qt::AlignLeft);
      }
      // Presence of the link is enough to show the button; whether it may be opened is decided in
      // pay() at the press.
      if (gift.text("paymentLink")) {
        auto* pay = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Review and pay with Bitrefill"));
        pay->setObjectName(QStringLiteral("soravel-gift-pay"));
        pay->setEnabled(!busy_);
        const OrvoJson record = gift.record();
        // The explicit this-> is needed because the local button named pay hides the method. The
        // record is a copy, since the gift in the loop is gone by the time of the press.
        orvoConnectPress(pay, [this, record] { run([this, record] { return this->pay(record); }); });
        lines->addWidget(pay, 0, Qt::AlignLeft);
      }
    }
    giftsBox_->addWidget(card);
    card->show();  // at once, not on the next turn of the loop
  }
}
