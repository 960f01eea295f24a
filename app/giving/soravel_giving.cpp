/*
 * Holds one account's gift history and grant as a JSON document, written whole through the vault,
 * and moves each gift through its statuses by calls to the giving service. load() has to succeed
 * before saveGrant(), createInvoice() or refreshGift() may change the document; ready() enforces
 * this. createInvoice() records a gift before asking for its invoice, refreshGift() follows it to
 * its reward, and watchGift() repeats that check on a timer. After a wait, steps check that the
 * object lives, the owner is signed in and, for purchases and status checks, that generation_ has
 * not moved.
 */
#include "app/giving/soravel_giving.h"

#include <QtCore/QPointer>

#include <nlohmann/json.hpp>

#include "app/account/firebase_callable_rest_client.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/giving/soravel_vault.h"

namespace {

constexpr char kGivingLog[] = "Soravel";

// The request members kept in the history. The access token is not among them, so createInvoice()
// sends it without recording it.
const char* const kCopiedMembers[] = {"giftId", "countryCode", "productId", "denomination", "currency", "recipientEmail"};

bool isStringMember(const OrvoJson& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string();
}

QString stringMember(const OrvoJson& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

OrvoJson emptyDocument() { return OrvoJson{{"gifts", OrvoJson::array()}}; }

// An inner failure of a lifecycle step: handled inside, shown only through the message.
[[noreturn]] void stepFailed(const char* sentence) { throw OrvoStateError(QString::fromUtf8(sentence)); }

// True only when the service itself reports that the submission did not begin. Every other
// failure, such as a lost connection, leaves the outcome unknown and gives false.
bool notStarted(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const FirebaseCallableRestException& error) {
    const OrvoJson& details = error.details();
    if (!details.is_object()) return false;
    const auto it = details.find("giftSubmission");
    return it != details.end() && it->is_string() && it->get<std::string>() == "not_started";
  } catch (...) {
    return false;
  }
}

}  // namespace

SoravelGift::SoravelGift(OrvoJson record) : record_(std::move(record)) {}

QString SoravelGift::id() const { return stringMember(record_, "giftId"); }

// Numbers come back as their JSON text, so a denomination of 25 reads "25"; null, booleans, arrays
// and objects count as absent.
std::optional<QString> SoravelGift::text(const char* member) const {
  const auto it = record_.find(member);
  if (it == record_.end()) return std::nullopt;
  if (it->is_string()) return QString::fromStdString(it->get<std::string>());
  if (it->is_number()) return QString::fromStdString(orvoJsonEncode(*it));
  return std::nullopt;
}

// A record without a readable status counts as "uncertain", which makes createInvoice() refuse a
// further purchase.
QString SoravelGift::status() const {
  return isStringMember(record_, "status") ? stringMember(record_, "status") : QStringLiteral("uncertain");
}

// Only a JSON integer counts; a missing value, a text or a number such as 5.0 gives 0, which
// refreshGift() takes as not yet rewarded.
qint64 SoravelGift::ringsEarned() const {
  const auto it = record_.find("ringsEarned");
  if (it == record_.end() || !it->is_number_integer()) return 0;
  return it->get<qint64>();
}

SoravelGiving::SoravelGiving(Call call, CurrentUid currentUid, QString owner, std::shared_ptr<SoravelVault> vault,
                             OrvoClock* clock, QObject* parent)
    : QObject(parent),
      call_(std::move(call)),
      currentUid_(std::move(currentUid)),
      owner_(std::move(owner)),
      vault_(std::move(vault)),
      clock_(clock ? clock : &OrvoClock::system()),
      document_(emptyDocument()) {}

SoravelGiving::~SoravelGiving() {
  for (const Watcher& watcher : std::as_const(watchers_)) delete watcher.timer;
}

// Asks for the uid afresh at each call, so the answer can change across any wait. An empty owner
// matches nobody.
bool SoravelGiving::owned() const {
  if (owner_.isEmpty() || !currentUid_) return false;
  const std::optional<QString> now = currentUid_();
  return now && *now == owner_;
}

void SoravelGiving::setMessage(std::optional<QString> message) {
  message_ = std::move(message);
  Q_EMIT changed();
}

// Returns copies, so a caller's list stays as it was when document_ is replaced. Entries that are
// not objects are left out.
QList<SoravelGift> SoravelGiving::gifts() const {
  QList<SoravelGift> out;
  const auto it = document_.find("gifts");
  if (it == document_.end() || !it->is_array()) return out;
  for (const OrvoJson& entry : *it) {
    if (entry.is_object()) out.append(SoravelGift(entry));
  }
  return out;
}

// The document stays in memory after an account switch; this check is what hides it from another
// account.
QList<SoravelGift> SoravelGiving::visibleGifts() const { return owned() ? gifts() : QList<SoravelGift>(); }

bool SoravelGiving::hasGift(const QString& giftId) const {
  for (const SoravelGift& gift : gifts()) {
    if (gift.id() == giftId) return true;
  }
  return false;
}

std::optional<OrvoJson> SoravelGiving::grant() const {
  if (!owned()) return std::nullopt;
  const auto it = document_.find("grant");
  if (it == document_.end() || !it->is_object()) return std::nullopt;
  return *it;
}

void SoravelGiving::guard() const {
  if (!owned()) throw OrvoStateError(QStringLiteral("The signed-in account changed"));
}

void SoravelGiving::ready() const {
  guard();
  if (!restored_) throw OrvoStateError(QStringLiteral("Restore local gift history before changing it"));
}

// Holds the vault itself, so the write can finish even if this object goes. An account switch
// during the write raises an error although the write went through.
QCoro::Task<void> SoravelGiving::save() {
  guard();
  const std::shared_ptr<SoravelVault> vault = vault_;
  const QString owner = owner_;
  QPointer<SoravelGiving> self(this);
  auto writing = vault->write(owner, document_);
  co_await std::move(writing);
  if (!self) throw OrvoStateError(QStringLiteral("The signed-in account changed"));
  guard();
}

// Merges the changes into a copy and leaves document_ to the caller. Members not named in the
// changes stay, and an unknown gift returns the document unchanged.
OrvoJson SoravelGiving::replaced(const QString& giftId, const OrvoJson& changes) const {
  OrvoJson document = document_;
  auto it = document.find("gifts");
  if (it == document.end() || !it->is_array()) return document;
  for (OrvoJson& entry : *it) {
    if (!entry.is_object() || stringMember(entry, "giftId") != giftId) continue;
    for (auto change = changes.begin(); change != changes.end(); ++change) entry[change.key()] = change.value();
  }
  return document;
}

QCoro::Task<void> SoravelGiving::load() {
  guard();
  // Cleared before the read, so ready() turns changes away until the stored history is in place;
  // otherwise they would be overwritten by what is read.
  restored_ = false;
  QPointer<SoravelGiving> self(this);
  const std::shared_ptr<SoravelVault> vault = vault_;
  auto reading = vault->read(owner_);
  std::optional<OrvoJson> read = co_await std::move(reading);
  if (!self) co_return;
  guard();
  document_ = read ? std::move(*read) : emptyDocument();
  const auto gifts = document_.find("gifts");
  bool valid = gifts != document_.end() && gifts->is_array();
  if (valid) {
    for (const OrvoJson& entry : *gifts) {
      if (!entry.is_object() || !isStringMember(entry, "giftId") || !isStringMember(entry, "status")) {
        valid = false;
        break;
      }
    }
  }
  // restored_ stays false here, so ready() refuses the changing methods and they do not write over
  // the unreadable history.
  if (!valid) {
    Q_EMIT changed();
    throw OrvoFormatError(QStringLiteral("Local gift history is unreadable"));
  }
  restored_ = true;
  // A creation that never got its answer before the app closed has an unknown outcome.
  for (OrvoJson& entry : *gifts) {
    // The service may have created the invoice all the same. As "uncertain" the gift blocks new
    // purchases until refreshGift() settles it.
    if (stringMember(entry, "status") == QLatin1String("creating")) entry["status"] = "uncertain";
  }
  try {
    auto saving = save();
    co_await std::move(saving);
  } catch (...) {
    // If the corrected history cannot be stored, it does not count as restored and the next load
    // starts over.
    if (self) {
      restored_ = false;
      Q_EMIT changed();
    }
    throw;
  }
  if (!self) co_return;
  Q_EMIT changed();
}

// The counter lets a waiting step notice a switch away and back: from A to B to A the uid matches
// again and guard() passes, but generation_ has moved on.
void SoravelGiving::identityChanged() {
  ++generation_;
  if (!owned()) {
    // A copy of the keys, because stopWatching() removes entries from the table being walked.
    const QStringList ids = watchers_.keys();
    for (const QString& id : ids) stopWatching(id);
    capabilities_.reset();
    message_.reset();
  }
  Q_EMIT changed();
}

// Replaces the grant beside the gifts and writes the whole document. A null value erases it, as
// grant() accepts only an object.
QCoro::Task<void> SoravelGiving::saveGrant(OrvoJson grant) {
  ready();
  document_["grant"] = std::move(grant);
  auto saving = save();
  co_await std::move(saving);
}

QCoro::Task<void> SoravelGiving::checkCapabilities() {
  guard();
  QPointer<SoravelGiving> self(this);
  const Call call = call_;
  auto calling = call(QStringLiteral("soravelCapabilities"), OrvoJson::object());
  OrvoJson reply = co_await std::move(calling);
  if (!self) co_return;
  guard();
  if (!reply.is_object()) throw OrvoFormatError(QStringLiteral("Giving service unavailable"));
  capabilities_ = std::move(reply);
  Q_EMIT changed();
}

// Refuses while another creation runs, while any gift is "creating" or "uncertain", or when the
// gift id is already recorded, so one gift is not bought twice. A failed creation is not thrown to
// the caller but shown through the message; only a failure to record that outcome is.
QCoro::Task<void> SoravelGiving::createInvoice(OrvoJson request, QString accessToken) {
  ready();
  if (!request.is_object() || !isStringMember(request, "giftId") || stringMember(request, "giftId").isEmpty()) {
    throw OrvoFormatError(QStringLiteral("Gift identity missing"));
  }
  const QString giftId = stringMember(request, "giftId");
  bool blocked = busy_;
  for (const SoravelGift& gift : gifts()) {
    const QString status = gift.status();
    if (gift.id() == giftId || status == QLatin1String("creating") || status == QLatin1String("uncertain")) blocked = true;
  }
  if (blocked) {
    setMessage(QStringLiteral("Resolve the existing purchase before creating another gift."));
    co_return;
  }

  // busy_ covers the waits below, when another call could enter. Each path on which this object
  // still lives runs on to the line that clears it.
  QPointer<SoravelGiving> self(this);
  busy_ = true;
  const int generation = generation_;
  std::exception_ptr failure;
  try {
    OrvoJson record = OrvoJson::object();
    for (const char* member : kCopiedMembers) {
      const auto it = request.find(member);
      record[member] = it != request.end() ? *it : OrvoJson(nullptr);
    }
    record["createdAt"] = orvoIso8601Utc(clock_->nowMicros()).toStdString();
    record["status"] = "creating";
    record["ringsEarned"] = 0;
    OrvoJson document = document_;
    if (!document.contains("gifts") || !document["gifts"].is_array()) document["gifts"] = OrvoJson::array();
    document["gifts"].push_back(std::move(record));
    document_ = std::move(document);
    // Stored before the service is asked: should the app close during the call, the next load
    // finds the "creating" record and marks it uncertain.
    auto saving = save();
    co_await std::move(saving);
    if (!self) co_return;
    if (generation_ != generation) stepFailed("Account authorization changed");
    Q_EMIT changed();

    OrvoJson arguments = request;
    arguments["accessToken"] = accessToken.toStdString();
    const Call call = call_;
    auto calling = call(QStringLiteral("createSoravelGiftInvoice"), std::move(arguments));
    OrvoJson reply = co_await std::move(calling);
    if (!self) co_return;
    // The uid is checked first, then the generation, so a reply is dropped even when the same
    // account has signed in again meanwhile.
    guard();
    if (generation_ != generation) stepFailed("Account authorization changed");
    // A reply without an invoice id proves nothing about the purchase, so it is treated as a
    // failure and ends as "uncertain".
    if (!reply.is_object() || !isStringMember(reply, "invoiceId") || stringMember(reply, "invoiceId").isEmpty()) {
      stepFailed("No verified invoice identity returned");
    }
    OrvoJson changes{{"status", "awaiting_payment"}, {"invoiceId", reply["invoiceId"]}};
    if (isStringMember(reply, "paymentLink")) changes["paymentLink"] = reply["paymentLink"];
    document_ = replaced(giftId, changes);
    message_ = QStringLiteral("Invoice created. Complete payment to send this gift.");
    auto recording = save();
    co_await std::move(recording);
    if (!self) co_return;
  } catch (...) {
    // Kept for later because C++ allows no co_await inside a catch handler, and recording the
    // outcome below has to wait for a save.
    failure = std::current_exception();
  }
  if (!self) co_return;

  std::exception_ptr handling;
  if (failure) {
    orvoLog(kGivingLog, QStringLiteral("An invoice creation failed (%1).").arg(orvoFailureTypeName(failure)));
    // After an account change nothing more is written; a record stored as "creating" becomes
    // "uncertain" at the owner's next load.
    if (owned() && generation_ == generation) {
      try {
        // Only a purchase that surely did not begin becomes "failed", which lets the user create
        // another gift; "uncertain" keeps blocking that.
        if (notStarted(failure)) {
          document_ = replaced(giftId, OrvoJson{{"status", "failed"}});
          message_ = QStringLiteral("No invoice was created. Review the selection and try again.");
        } else {
          document_ = replaced(giftId, OrvoJson{{"status", "uncertain"}});
          message_ = QStringLiteral("The purchase result is uncertain. Do not purchase again; reconcile this gift first.");
        }
        auto saving = save();
        co_await std::move(saving);
      } catch (...) {
        handling = std::current_exception();
      }
      if (!self) co_return;
    }
  }
  busy_ = false;
  if (owned()) Q_EMIT changed();
  // Rethrown only after busy_ is cleared, so a failed save does not block later creations.
  if (handling) std::rethrow_exception(handling);
}

// Asks the service for the gift's status and, once it is fulfilled, claims the reward. Failures
// after the opening checks end in the message, not in an exception, so a watcher goes on to its
// next check.
QCoro::Task<void> SoravelGiving::refreshGift(QString giftId, QString accessToken) {
  ready();
  // A manual check and a watcher's tick can meet on the same gift; the second returns at once
  // instead of asking for the reward in parallel.
  if (refreshing_.contains(giftId)) co_return;
  std::optional<SoravelGift> found;
  for (const SoravelGift& gift : gifts()) {
    if (gift.id() == giftId) found = gift;
  }
  // A gift with rings is finished: its reward is recorded, so the service is not asked again.
  if (!found || found->ringsEarned() > 0) co_return;

  QPointer<SoravelGiving> self(this);
  refreshing_.insert(giftId);
  const int generation = generation_;
  try {
    const OrvoJson arguments{{"giftId", giftId.toStdString()}, {"accessToken", accessToken.toStdString()}};
    const Call call = call_;
    auto asking = call(QStringLiteral("getSoravelGiftStatus"), arguments);
    OrvoJson reply = co_await std::move(asking);
    if (!self) co_return;
    guard();
    if (generation_ != generation) stepFailed("Account authorization changed");
    if (!reply.is_object()) stepFailed("Status unavailable");
    // The award's reply takes the place of the status reply, and the code below judges that one. A
    // plain "fulfilled" is therefore not an accepted end state there; the award has to answer
    // "awarded", "already_awarded" or one of the followed statuses.
    if (stringMember(reply, "status") == QLatin1String("fulfilled")) {
      auto awarding = call(QStringLiteral("awardSoravelFulfillment"), arguments);
      reply = co_await std::move(awarding);
      if (!self) co_return;
      guard();
      if (generation_ != generation) stepFailed("Account authorization changed");
      if (!reply.is_object()) stepFailed("Status unavailable");
    }

    const QString status = isStringMember(reply, "status") ? stringMember(reply, "status") : QString();
    static const QStringList kFollowed{QStringLiteral("pending"), QStringLiteral("awaiting_payment"),
                                       QStringLiteral("verification_required"), QStringLiteral("failed"),
                                       QStringLiteral("uncertain")};
    // "already_awarded" counts as success too: if an earlier award was granted but not recorded
    // here, the next check still ends with the receipt stored.
    if (status == QLatin1String("awarded") || status == QLatin1String("already_awarded")) {
      // The reward is recorded only with a receipt id and exactly the expected number of rings; a
      // differing amount leaves the gift as it was.
      const auto rings = reply.find("ringsEarned");
      if (!isStringMember(reply, "receiptId") || rings == reply.end() || !rings->is_number_integer() ||
          rings->get<qint64>() != kSoravelRingsPerGift) {
        stepFailed("Reward receipt unavailable");
      }
      document_ = replaced(giftId, OrvoJson{{"status", "fulfilled"}, {"ringsEarned", kSoravelRingsPerGift},
                                            {"receiptId", reply["receiptId"]}});
      stopWatching(giftId);
      message_ = QStringLiteral("Gift fulfilled. 1,000,000 Rings credited. Organization acknowledgment is still separate.");
    } else if (kFollowed.contains(status)) {
      OrvoJson changes{{"status", status.toStdString()}};
      if (isStringMember(reply, "invoiceId")) changes["invoiceId"] = reply["invoiceId"];
      if (isStringMember(reply, "paymentLink")) changes["paymentLink"] = reply["paymentLink"];
      if (status == QLatin1String("failed")) {
        // Set after the reply's own link was copied, so a failed gift keeps no payment link even
        // if the reply carries one.
        changes["paymentLink"] = nullptr;
        stopWatching(giftId);
      }
      document_ = replaced(giftId, changes);
      message_ = status == QLatin1String("verification_required") ? QStringLiteral("Bitrefill requires your verification.")
                                                                   : QStringLiteral("Gift status updated.");
    } else {
      stepFailed("Unrecognized gift status");
    }
    auto saving = save();
    co_await std::move(saving);
    if (!self) co_return;
    Q_EMIT changed();
  } catch (...) {
    // If this object is gone, refreshing_ is gone with it and nothing may be touched.
    if (!self) co_return;
    orvoLog(kGivingLog, QStringLiteral("A status check failed (%1).").arg(orvoFailureTypeName(std::current_exception())));
    if (owned()) {
      message_ = QStringLiteral("Status could not be verified. Your existing gift is saved; no new purchase was sent.");
      Q_EMIT changed();
    }
  }
  // Reached after success and failure alike; a leftover entry would make later checks of this gift
  // return without asking.
  refreshing_.remove(giftId);
}

void SoravelGiving::stopWatching(const QString& giftId) {
  const auto it = watchers_.find(giftId);
  if (it == watchers_.end()) return;
  OrvoClockTimer* timer = it->timer;
  // Removed from the table before the timer goes, so a check still running sees through
  // stillMine() that its watch has ended.
  watchers_.erase(it);
  timer->stop();
  // Deleted later, not here, because tick() can call this from within the timer's own timeout
  // signal.
  timer->deleteLater();
}

// Starts polling a gift anew, with the check count back at 0 and the first check one interval from
// now. An earlier watch of the gift is ended first, even when the gift turns out not to be in the
// history.
void SoravelGiving::watchGift(QString giftId, TokenSource tokenSource) {
  stopWatching(giftId);
  // A gift the history does not hold (a creation that was refused) has nothing to poll.
  if (!hasGift(giftId)) return;
  auto* timer = new OrvoClockTimer(*clock_, this);
  watchers_.insert(giftId, Watcher{timer, 0, std::move(tokenSource)});
  connect(timer, &OrvoClockTimer::timeout, this, [this, giftId]() { tick(giftId); });
  timer->start(kSoravelWatchIntervalMicros);
}

void SoravelGiving::tick(const QString& giftId) {
  const auto it = watchers_.find(giftId);
  if (it == watchers_.end()) return;
  it->ticks += 1;
  // Tick number kSoravelWatchMaxChecks still checks; the one after it ends the watch, as does an
  // account that no longer matches.
  if (!owned() || it->ticks > kSoravelWatchMaxChecks) {
    stopWatching(giftId);
    return;
  }
  OrvoClockTimer* timer = it->timer;
  // Copied, because the table entry can be removed while the check below is still waiting for its
  // token.
  const TokenSource source = it->tokenSource;
  // The lambda captures nothing and takes its values as parameters, which live in the coroutine's
  // frame; captures would be gone once this statement ends.
  [](QPointer<SoravelGiving> self, QString id, TokenSource tokens, OrvoClockTimer* mine) -> QCoro::Task<void> {
    // The timer must still be this watcher's: a newer watch of the gift replaces it.
    const auto stillMine = [&]() { return self && self->watchers_.contains(id) && self->watchers_.value(id).timer == mine; };
    try {
      if (!tokens) throw OrvoStateError(QStringLiteral("Connect your account"));
      auto getting = tokens();
      const QString token = co_await std::move(getting);
      if (!stillMine()) co_return;
      auto refreshing = self->refreshGift(id, token);
      co_await std::move(refreshing);
    } catch (...) {
      // Reached when there is no token source, when no token can be had, or when refreshGift()
      // refuses at its opening check. Further polling would not help then, so the watch ends,
      // unless a newer one has taken its place.
      if (stillMine()) self->stopWatching(id);
    }
  }(QPointer<SoravelGiving>(this), giftId, source, timer);
}
