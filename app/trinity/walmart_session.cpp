/*
 * Drives one remote shopping session for a single account and keeps its stage, checkpoint,
 * observation and message. Calls go from WalmartSession through TrinityWalmartApi to the browser
 * controller; replies to actions come back through apply, and changed is emitted. connect must
 * come first, since act and rememberSession do nothing without it. The session or its account may
 * be gone when a coroutine resumes, so the code tests a QPointer to the session, then ownership or
 * the generation, before it writes state.
 */
#include "app/trinity/walmart_session.h"

#include <QtCore/QUuid>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/trinity/trinity_browser_controller.h"
#include "app/trinity/trinity_browser_failure.h"

namespace {

// Both tables are indexed by enum value and walmartNamed casts the index back, so their order must
// match the enums: "verificationNeeded" at index 2 is WalmartStage::verificationNeeded.
const char* const kStageNames[] = {"browsing", "signInNeeded", "verificationNeeded", "unavailable"};
const char* const kCheckpointNames[] = {"code", "captcha", "emailLink", "deviceApproval", "unknown"};

template <typename E, std::size_t N>
std::optional<E> walmartNamed(const char* const (&names)[N], const QString& name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (name == QLatin1String(names[i])) return E(i);
  }
  return std::nullopt;
}

std::optional<QString> walmartTextMember(const OrvoJson& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return orvoJsonToQString(found->get<std::string>());
}

}  // namespace

QString walmartStageName(WalmartStage stage) { return QString::fromLatin1(kStageNames[int(stage)]); }
std::optional<WalmartStage> walmartStageNamed(const QString& name) { return walmartNamed<WalmartStage>(kStageNames, name); }
QString walmartCheckpointName(WalmartCheckpoint checkpoint) {
  return QString::fromLatin1(kCheckpointNames[int(checkpoint)]);
}
std::optional<WalmartCheckpoint> walmartCheckpointNamed(const QString& name) {
  return walmartNamed<WalmartCheckpoint>(kCheckpointNames, name);
}

WalmartStep walmartStepOf(WalmartTab tab) {
  switch (tab) {
    case WalmartTab::cart: return WalmartStep::cart;
    case WalmartTab::orders: return WalmartStep::tracking;
    default: return WalmartStep::search;
  }
}

// ---- The adapter ----

TrinityWalmartApi::TrinityWalmartApi(TrinityBrowserController* browser) : browser_(browser) {}

TrinityWalmartApi::~TrinityWalmartApi() = default;

QCoro::Task<void> TrinityWalmartApi::connect() {
  // The local copy turns null if the controller is destroyed during an await, so it is tested
  // again before open is called.
  const QPointer<TrinityBrowserController> browser = browser_;
  if (!browser) throw TrinityBrowserFailure::fromCode(QStringLiteral("disconnected"));
  if (browser->sessionId()) co_return;
  auto asking = browser->remembered();
  const bool remembered = co_await asking;
  if (!browser) throw TrinityBrowserFailure::fromCode(QStringLiteral("disconnected"));
  auto opening = browser->open(QStringLiteral("account"), remembered);
  co_await opening;
}

QCoro::Task<OrvoJson> TrinityWalmartApi::command(QString kind, OrvoJson payload) {
  const QPointer<TrinityBrowserController> browser = browser_;
  if (!browser) throw TrinityBrowserFailure::fromCode(QStringLiteral("disconnected"));
  auto acting = browser->walmartAction(QUuid::createUuid().toString(QUuid::WithoutBraces), std::move(kind),
                                       std::move(payload));
  OrvoJson reply = co_await acting;
  co_return reply;
}

QCoro::Task<void> TrinityWalmartApi::close() {
  const QPointer<TrinityBrowserController> browser = browser_;
  // With no controller there is nothing to close, so this returns quietly where connect and
  // command throw "disconnected".
  if (!browser) co_return;
  auto closing = browser->close();
  co_await closing;
}

// ---- The session ----

WalmartSession::WalmartSession(QString owner, std::function<QString()> currentAccount,
                               std::unique_ptr<TrinityWalmartApi> api, QObject* parent)
    : QObject(parent), owner_(std::move(owner)), currentAccount_(std::move(currentAccount)), api_(std::move(api)) {}

WalmartSession::~WalmartSession() = default;

// The account is asked for on each call, so ownership is lost as soon as the account changes, even
// before identityChanged runs.
bool WalmartSession::isOwned() const { return !closed_ && currentAccount_ && currentAccount_() == owner_; }

QString WalmartSession::observationKind() const {
  if (!observation_) return {};
  return walmartTextMember(*observation_, "kind").value_or(QString());
}

void WalmartSession::notify() { Q_EMIT changed(); }

QCoro::Task<void> WalmartSession::connect() {
  if (!isOwned()) co_return;
  // connection_ is never cleared, so a failed attempt is not repeated: a fresh try takes a new
  // session.
  if (!connection_) connection_ = orvoShareTask(connectWork());
  auto waiting = connection_->wait();
  co_await waiting;
}

QCoro::Task<void> WalmartSession::connectWork() {
  const QPointer<WalmartSession> self(this);
  const quint64 generation = generation_;
  busy_ = true;
  notify();
  try {
    auto connecting = api_->connect();
    co_await connecting;
    if (self && current(generation)) {
      // Taken when the surface was hidden before the attempt and still is. Hiding it during the
      // attempt raises the generation and skips both branches; visibilityLink, waiting on this
      // connection, tells the host instead.
      if (!visible_) {
        auto hiding = api_->command(QStringLiteral("visibility"), {{"visible", false}});
        (void)co_await hiding;
      } else {
        auto observing = api_->command(QStringLiteral("observe"), OrvoJson::object());
        const OrvoJson reply = co_await observing;
        if (self) apply(reply, generation);
      }
    }
  } catch (...) {
    if (self && current(generation)) {
      message_ = QStringLiteral("Walmart could not connect. Your native workspace is kept here.");
      stage_ = WalmartStage::unavailable;
    }
  }
  // Once the generation has moved on, busy_ may already belong to a newer action, so a late finish
  // leaves it alone.
  if (self && current(generation)) {
    busy_ = false;
    notify();
  }
}

QCoro::Task<void> WalmartSession::setVisible(bool visible) {
  if (!isOwned() || visible == visible_) {
    auto waiting = visibilityChain_.wait();
    co_await waiting;
    co_return;
  }
  visible_ = visible;
  if (!visible) {
    // What was asked while the surface could be seen no longer applies.
    ++generation_;
    // The running action no longer clears the flag once its generation is stale, so act would stay
    // blocked without this.
    busy_ = false;
    observation_.reset();
  }
  // Before connect there is no one to tell; connectWork reads visible_ later.
  if (!connection_) co_return;
  // Each link holds the end of the chain before it and becomes the new end, so a hide followed by
  // a show reaches the host in that order.
  const OrvoCompletion<void> link = orvoShareTask(visibilityLink(visibilityChain_, visible));
  visibilityChain_ = link;
  auto waiting = link.wait();
  co_await waiting;
}

QCoro::Task<void> WalmartSession::visibilityLink(OrvoCompletion<void> previous, bool visible) {
  const QPointer<WalmartSession> self(this);
  // An earlier link's failure is dropped so that it does not stop this one.
  try {
    auto before = previous.wait();
    co_await before;
  } catch (...) {
  }
  if (!self || !connection_) co_return;
  auto connected = connection_->wait();
  co_await connected;
  if (!self || !isOwned()) co_return;
  try {
    auto telling = api_->command(QStringLiteral("visibility"), {{"visible", visible}});
    (void)co_await telling;
  } catch (...) {
    // Ownership is tested here and not the generation, because hiding raises the generation itself
    // and its outcome still counts.
    if (self && isOwned()) {
      stage_ = WalmartStage::unavailable;
      message_ = QStringLiteral("The Walmart connection needs to be reopened.");
    }
  }
  if (self && isOwned()) notify();
}

QCoro::Task<void> WalmartSession::act(QString kind, OrvoJson payload) {
  // Requests are dropped, not queued: a second search while the first runs is lost. connection_
  // only shows that connect was called, not that it succeeded.
  if (!isOwned() || busy_ || !connection_) co_return;
  const QPointer<WalmartSession> self(this);
  // busy_ is set before notify, so a slot that calls act again is turned away.
  busy_ = true;
  message_.reset();
  observation_.reset();
  const quint64 generation = generation_;
  notify();
  try {
    auto acting = api_->command(std::move(kind), std::move(payload));
    const OrvoJson reply = co_await acting;
    if (self) apply(reply, generation);
  } catch (...) {
    if (self && current(generation)) {
      stage_ = WalmartStage::unavailable;
      message_ = QStringLiteral("We could not confirm this step. Check the connection and try again.");
    }
  }
  if (self && current(generation)) {
    busy_ = false;
    notify();
  }
}

QCoro::Task<void> WalmartSession::resume() {
  auto acting = act(QStringLiteral("resume"));
  co_await acting;
}

QCoro::Task<void> WalmartSession::search(QString query) {
  auto acting = act(QStringLiteral("search"), {{"query", query.toStdString()}});
  co_await acting;
}

QCoro::Task<void> WalmartSession::navigate(WalmartTab tab) {
  auto acting = act(QStringLiteral("navigate"), {{"section", walmartTabName(tab).toStdString()}});
  co_await acting;
}

// Everything is checked into locals before a member is written, so a bad reply throws without
// leaving a half-applied state; the caller's handler then sets the stage and message.
void WalmartSession::apply(const OrvoJson& reply, quint64 generation) {
  if (!current(generation)) return;
  const QString invalidState = QStringLiteral("Invalid Walmart state.");
  if (!reply.is_object()) throw OrvoFormatError(invalidState);
  const std::optional<QString> stageName = walmartTextMember(reply, "stage");
  const std::optional<WalmartStage> stage = stageName ? walmartStageNamed(*stageName) : std::nullopt;
  if (!stage) throw OrvoFormatError(invalidState);
  std::optional<OrvoJson> observation;
  if (const auto found = reply.find("observation"); found != reply.end() && !found->is_null()) {
    if (!found->is_object()) throw OrvoFormatError(invalidState);
    observation = *found;
  }
  std::optional<WalmartCheckpoint> checkpoint;
  if (const auto found = reply.find("checkpoint"); found != reply.end() && !found->is_null()) {
    // "unknown" is itself an accepted name; a name outside the table throws and is not mapped to
    // it.
    checkpoint = found->is_string() ? walmartCheckpointNamed(orvoJsonToQString(found->get<std::string>())) : std::nullopt;
    if (!checkpoint) throw OrvoFormatError(QStringLiteral("Invalid verification state."));
  }
  stage_ = *stage;
  checkpoint_ = checkpoint;
  observation_ = std::move(observation);
  if (stage_ == WalmartStage::unavailable) {
    message_ = QStringLiteral("This step needs a supported Walmart page. Your place is kept.");
  } else {
    message_.reset();
  }
}

QCoro::Task<void> WalmartSession::rememberSession() {
  if (!isOwned() || busy_ || !connection_) co_return;
  const QPointer<WalmartSession> self(this);
  const quint64 generation = generation_;
  busy_ = true;
  notify();
  try {
    // The reply's content is not looked at; finishing without an exception counts as success. A
    // failure changes the message and leaves the stage alone, unlike act.
    auto remembering = api_->command(QStringLiteral("rememberSession"), OrvoJson::object());
    (void)co_await remembering;
    if (self && current(generation)) {
      message_ = QStringLiteral("This Walmart session will be saved encrypted when it closes. You can forget it here.");
    }
  } catch (...) {
    if (self && current(generation)) message_ = QStringLiteral("The Walmart session could not be remembered.");
  }
  if (self && current(generation)) {
    busy_ = false;
    notify();
  }
}

void WalmartSession::identityChanged() {
  if (isOwned()) return;
  // close, called below, sets closed_ for good, so switching back to the old account does not
  // revive this session.
  ++generation_;
  observation_.reset();
  checkpoint_.reset();
  busy_ = false;
  stage_ = WalmartStage::unavailable;
  message_ = QStringLiteral("Account changed. Reopen Walmart for your current account.");
  (void)orvoShareTask(close());
  notify();
}

QCoro::Task<void> WalmartSession::close() {
  // There is no ownership test, because identityChanged closes after ownership is lost. closed_
  // and the generation change before the host is asked, so replies still under way are ignored. A
  // failure to close is swallowed.
  if (!closing_) {
    closed_ = true;
    ++generation_;
    observation_.reset();
    checkpoint_.reset();
    closing_ = orvoShareTask(api_->close());
  }
  try {
    auto waiting = closing_->wait();
    co_await waiting;
  } catch (...) {
  }
}
