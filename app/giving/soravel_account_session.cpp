/*
 * Keeps giving sessions by account controller and uid, and ties each to its stored gift history
 * and provider client. forOwner() finds or builds a session; load() then restores the history,
 * attaches the stored grant, has validate() check it and asks for the service's capabilities.
 * After that check token() can hand out access tokens. The controller's changed signal drives
 * identity(), which drops the grant and the shared load once the uid no longer matches; the giving
 * state's changed signal drives giftChanged(). Coroutines that touch members after a wait first
 * check a QPointer to the session.
 */
#include "app/giving/soravel_account_session.h"

#include <QtCore/QPointer>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/giving/soravel_giving.h"
#include "app/giving/soravel_vault.h"

namespace {

constexpr char kSessionLog[] = "Soravel";

using Sessions = QHash<QString, std::shared_ptr<SoravelAccountSession>>;

// Keyed by controller; an entry goes when its controller is destroyed, so the table never keeps
// one alive nor answers for a new object at a reused address.
QHash<const OrvoAuthController*, Sessions>& registry() {
  static QHash<const OrvoAuthController*, Sessions> sessions;
  return sessions;
}

// A destroyed controller reads as signed out, so callers need no null check of their own.
std::optional<QString> currentUidOf(const QPointer<OrvoAuthController>& controller) {
  return controller ? controller->uid() : std::nullopt;
}

}  // namespace

std::shared_ptr<SoravelAccountSession> SoravelAccountSession::forOwner(OrvoAuthController* controller, const QString& uid,
                                                                      const SoravelSessionOptions& options) {
  auto& table = registry();
  const auto known = table.constFind(controller);
  if (known != table.constEnd()) {
    const auto session = known->constFind(uid);
    if (session != known->constEnd()) return *session;
  }
  const QPointer<OrvoAuthController> watched(controller);
  std::shared_ptr<SoravelVault> vault = SoravelVault::device([watched]() { return currentUidOf(watched); });
  auto session = std::make_shared<SoravelAccountSession>(controller, uid, std::move(vault), options);
  // Hooked for the controller's first session only: a second uid finds the controller in the
  // table, and one removal drops the sessions of both.
  if (!table.contains(controller)) {
    QObject::connect(controller, &QObject::destroyed, controller, [controller]() { registry().remove(controller); });
  }
  table[controller].insert(uid, session);
  return session;
}

int SoravelAccountSession::registeredControllers() { return static_cast<int>(registry().size()); }

SoravelAccountSession::SoravelAccountSession(OrvoAuthController* controller, QString owner,
                                             std::shared_ptr<SoravelVault> vault, const SoravelSessionOptions& options)
    : controller_(controller), owner_(std::move(owner)) {
  const QPointer<OrvoAuthController> watched(controller);
  const QString boundOwner = owner_;
  // The call names the session's owner rather than whoever is signed in when it runs. The captures
  // are read before the first wait; after it only locals are used.
  SoravelGiving::Call call = [watched, boundOwner](QString function, OrvoJson arguments) -> QCoro::Task<OrvoJson> {
    if (!watched) throw OrvoStateError(QStringLiteral("The signed-in account changed"));
    auto calling = watched->callAuthenticatedForUid(boundOwner, std::move(function), std::move(arguments));
    OrvoJson result = co_await std::move(calling);
    co_return result;
  };
  giving_ = std::make_unique<SoravelGiving>(std::move(call), [watched]() { return currentUidOf(watched); }, owner_,
                                            std::move(vault), options.clock);
  // The client saves refreshed tokens through the giving state, so that is built first. The weak
  // pointer turns a late save, after the giving state is gone, into a state error.
  const QPointer<SoravelGiving> giving(giving_.get());
  client_ = std::make_unique<BitrefillClient>(
      [watched]() { return currentUidOf(watched); },
      [giving](BitrefillTokens tokens) -> QCoro::Task<void> {
        if (!giving) throw OrvoStateError(QStringLiteral("The signed-in account changed"));
        auto saving = giving->saveGrant(tokens.toJson());
        co_await std::move(saving);
      },
      options.client);
  connect(controller, &OrvoAuthController::changed, this, &SoravelAccountSession::identity);
  connect(giving_.get(), &SoravelGiving::changed, this, &SoravelAccountSession::giftChanged);
}

SoravelAccountSession::~SoravelAccountSession() {
  // The client's coroutines may outlive it; the giving state goes after it.
  client_.reset();
}

bool SoravelAccountSession::owned() const {
  if (owner_.isEmpty()) return false;
  const std::optional<QString> now = currentUidOf(controller_);
  return now && *now == owner_;
}

// A check that passed earlier is not enough: the owner must still be signed in and the client must
// still hold tokens.
bool SoravelAccountSession::verified() const { return grantVerified_ && owned() && client_->tokens().has_value(); }

QCoro::Task<void> SoravelAccountSession::load() {
  // A finished load stays in loading_, so later calls return at once until identity() or forget()
  // empties it.
  if (!loading_) {
    const OrvoCompletion<void> started = orvoShareTask(loadOnce());
    loading_ = started;
  }
  const OrvoCompletion<void> mine = *loading_;
  QPointer<SoravelAccountSession> self(this);
  try {
    auto waiting = mine.wait();
    co_await std::move(waiting);
  } catch (...) {
    // The next load tries again.
    if (self && self->loading_ && self->loading_->isSameAs(mine)) self->loading_.reset();
    throw;
  }
}

QCoro::Task<void> SoravelAccountSession::loadOnce() {
  if (!owned()) throw OrvoStateError(QStringLiteral("Sign in to connect"));
  QPointer<SoravelAccountSession> self(this);
  auto loading = giving_->load();
  co_await std::move(loading);
  if (!self) throw OrvoStateError(QStringLiteral("Sign in to connect"));
  // The history has to be read first, since grant() looks in the restored document.
  if (const std::optional<OrvoJson> stored = giving_->grant()) {
    client_->attachTokens(owner_, BitrefillTokens::fromJson(*stored));
  }
  if (client_->tokens()) {
    auto validating = validate();
    co_await std::move(validating);
    if (!self) throw OrvoStateError(QStringLiteral("Sign in to connect"));
  }
  // A failed capability check leaves the load successful: the history stays usable and only the
  // message tells of it.
  try {
    auto checking = giving_->checkCapabilities();
    co_await std::move(checking);
  } catch (...) {
    if (self) {
      orvoLog(kSessionLog, QStringLiteral("The capability check failed (%1).").arg(orvoFailureTypeName(std::current_exception())));
      self->giving_->setMessage(QStringLiteral("The giving service is not enabled yet."));
    }
  }
}

// Passes only if the tool list names both "list-invoices" and "get-balances" and the owner is
// still signed in; otherwise the client is disconnected. A listing that itself fails is passed on
// without disconnecting.
QCoro::Task<void> SoravelAccountSession::validate() {
  QPointer<SoravelAccountSession> self(this);
  auto listing = client_->listTools();
  const QList<OrvoJson> tools = co_await std::move(listing);
  if (!self) throw OrvoStateError(QStringLiteral("Personal account authorization unavailable"));
  bool invoices = false;
  bool balances = false;
  for (const OrvoJson& tool : tools) {
    if (!tool.is_object()) continue;
    const auto name = tool.find("name");
    if (name == tool.end() || !name->is_string()) continue;
    invoices = invoices || name->get<std::string>() == "list-invoices";
    balances = balances || name->get<std::string>() == "get-balances";
  }
  if (owned() && invoices && balances) {
    grantVerified_ = true;
    co_return;
  }
  client_->disconnect();
  throw OrvoStateError(QStringLiteral("Personal account authorization unavailable"));
}

QCoro::Task<QString> SoravelAccountSession::token() {
  if (!owned() || !verified()) throw OrvoStateError(QStringLiteral("Connect your account"));
  auto getting = client_->accessToken();
  QString token = co_await std::move(getting);
  co_return token;
}

// Both steps are begun before either is awaited and both are waited for, so a failed revocation
// does not stop the erasing; the first failure is then rethrown. No member is touched after the
// first wait.
QCoro::Task<void> SoravelAccountSession::forget() {
  const OrvoCompletion<void> revoking = orvoShareTask(client_->revokeAndDisconnect());
  grantVerified_ = false;
  loading_.reset();
  // The null is stored in place of the grant, and the giving state's grant() reads it as none.
  const OrvoCompletion<void> erasing = orvoShareTask(giving_->saveGrant(nullptr));
  std::exception_ptr failure;
  for (const OrvoCompletion<void>& step : {revoking, erasing}) {
    try {
      auto waiting = step.wait();
      co_await std::move(waiting);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void SoravelAccountSession::identity() {
  // The controller's signal can come while the same uid is signed in; nothing is dropped then.
  if (owned()) return;
  client_->disconnect();
  grantVerified_ = false;
  giftStatuses_.reset();
  loading_.reset();
  // Last, because it emits changed, which comes back to giftChanged(); that returns early as the
  // session is no longer owned, so giftStatuses_ stays empty.
  giving_->identityChanged();
}

void SoravelAccountSession::giftChanged() {
  if (!owned() || !giving_->restored()) return;
  QHash<QString, QString> statuses;
  for (const SoravelGift& gift : giving_->gifts()) statuses.insert(gift.id(), gift.status());
  // The new snapshot is in place before any signal goes out, so a slot that causes another change
  // is compared with the current statuses.
  const std::optional<QHash<QString, QString>> previous = std::move(giftStatuses_);
  giftStatuses_ = statuses;
  // The first snapshot after a restore only sets the baseline; gifts already fulfilled in the
  // stored history raise no signal.
  if (!previous) return;
  for (auto it = statuses.constBegin(); it != statuses.constEnd(); ++it) {
    // Going from "awaiting_payment" to "fulfilled" signals once; on the next change both sides say
    // "fulfilled" and nothing is sent. A gift absent from the earlier snapshot compares as an
    // empty status.
    if (it.value() == QLatin1String("fulfilled") && previous->value(it.key()) != QLatin1String("fulfilled")) {
      Q_EMIT giftFulfilled(it.key());
    }
  }
}
