/*
 * Credits a level's Rings to an account through a document store's HTTP interface, with the
 * receipt document deciding the outcome. A claim reads the receipt, commits if it is absent, and
 * reads it once more if the commit is refused because something already exists. Each of these
 * steps is one request, which fetches a token, sends the call and hands back the HTTP status for
 * the claim to judge. The running coroutines share one Core by shared pointer, so closing or
 * destroying the client leaves them valid state to finish on.
 */
#include "app/games/doruzur_rewards.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_network.h"
#include "app/common/orvo_emulator_hosts.h"

namespace {

const QString kClosed = QStringLiteral("Doruzur rewards are closed.");
const QString kAccountChanged = QStringLiteral("The signed-in account changed. Reopen Doruzur.");
const QString kInvalid = QStringLiteral("Invalid Doruzur level reward.");
const QString kSignIn = QStringLiteral("Sign in to claim Doruzur Rings.");
const QString kReceiptMismatch = QStringLiteral("Doruzur reward receipt did not match.");
const QString kAbsenceUnconfirmed = QStringLiteral("Doruzur receipt absence was not confirmed.");
const QString kCommitUnconfirmed = QStringLiteral("Doruzur reward commit was not confirmed.");
const QString kWritesUnconfirmed = QStringLiteral("Doruzur reward writes were not confirmed.");
const QString kUnreadable = QStringLiteral("Doruzur reward answer was not readable.");
constexpr qint64 kBodyCap = 1024 * 1024;

QString notConfirmed(int status) {
  return QStringLiteral("Doruzur reward request was not confirmed (HTTP %1).").arg(status);
}

// One typed value: exactly {"<type>": value}.
bool typedValue(const OrvoJson& value, const char* type, const OrvoJson& expected) {
  // A missing field arrives here as null and fails the first test. The size test turns away a
  // value that carries a second key beside the expected type.
  return value.is_object() && value.size() == 1 && value.contains(type) && value.at(type) == expected;
}

std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

// State shared by the client and its running coroutines, each of which holds its own reference.
// After construction the client changes it in close() alone, which sets closed and drops network.
struct DoruzurRewards::Core {
  UidGetter uid;
  TokenGetter token;
  DoruzurRewardsBackend backend;
  OrvoClock* clock = nullptr;
  std::shared_ptr<OrvoNetwork> network;
  bool closed = false;

  void checkAccount(const QString& uid) const {
    // A claim caught by close() while running gets the account message; kClosed is for a claim
    // that starts on a closed client.
    if (closed) throw OrvoStateError(kAccountChanged);
    const std::optional<QString> now = this->uid ? this->uid() : std::nullopt;
    if (!now || *now != uid) throw OrvoStateError(kAccountChanged);
  }

  QString documentsName() const {
    // This is the name the store uses inside its JSON, so the project id stays unencoded here,
    // while url() percent-encodes it.
    return QStringLiteral("projects/") + backend.projectId + QStringLiteral("/databases/(default)/documents");
  }

  QUrl url(const QString& suffix) const {
    // The slashes at the end go so that a base with or without one gives the same address, with a
    // single slash before "v1".
    QString base = backend.documentStoreBase.toString(QUrl::FullyEncoded);
    while (base.endsWith(u'/')) base.chop(1);
    return QUrl(base + QStringLiteral("/v1/projects/") + QString::fromLatin1(QUrl::toPercentEncoding(backend.projectId)) +
                    QStringLiteral("/databases/(default)/documents") + suffix,
                QUrl::StrictMode);
  }
};

namespace {

using Core = DoruzurRewards::Core;

// Waits for `work` at most the client's limit; the time-out is a network time-out.
template <typename T>
QCoro::Task<T> within(std::shared_ptr<Core> core, OrvoCompletion<T> work, std::function<void()> onTimeout) {
  // The race tells whether the work ended within the limit; its value or exception is collected
  // from the work itself further down. On a time-out nothing here stops the work except onTimeout,
  // which request uses to abort the reply. The limit of 15,000,000 microseconds is 15 seconds.
  auto racing = orvoWithin(*core->clock, DoruzurRewards::kTimeoutMicros, work);
  const bool inTime = co_await std::move(racing);
  if (!inTime) {
    if (onTimeout) onTimeout();
    throw orvoUnansweredError(OrvoReplyOutcome::TimedOut);
  }
  auto waiting = work.wait();
  co_return co_await std::move(waiting);
}

// One request as uid: a fresh token, the answer whatever its status. Every wait is followed by an
// account check, whose failure takes the place of any other.
QCoro::Task<OrvoHttpResponse> request(std::shared_ptr<Core> core, QString uid, QByteArray method, QString suffix,
                                      QByteArray body) {
  // Checked before the token is asked for, so a closed client or a changed account causes no
  // traffic. The token and the answer each have their own 15 seconds, so one request may wait
  // about 30, and a claim that needs all three requests about 90.
  core->checkAccount(uid);
  QString token;
  try {
    auto fetching = within<QString>(core, orvoShareTask(core->token(uid)), {});
    token = co_await std::move(fetching);
  } catch (...) {
    core->checkAccount(uid);
    throw;
  }
  core->checkAccount(uid);
  // A blank token would make a request the store cannot tie to the account, so it counts as not
  // being signed in.
  if (token.trimmed().isEmpty()) throw OrvoStateError(kSignIn);

  // The client stays alive for this request even when the page closes it meanwhile.
  const std::shared_ptr<OrvoNetwork> network = core->network;
  if (!network) throw OrvoStateError(kAccountChanged);
  OrvoHttpResponse response;
  try {
    QNetworkRequest req = network->request(core->url(suffix), 0);
    req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    req.setRawHeader("Content-Type", "application/json");
    // The body is used by POST alone; the receipt read passes an empty one.
    QNetworkReply* reply = method == "GET" ? network->manager()->get(req) : network->manager()->post(req, body);
    // The pointer turns null if the reply is deleted, so a time-out that fires after that does not
    // touch a dead object.
    const QPointer<QNetworkReply> alive(reply);
    OrvoRequestLimits limits;
    limits.timeoutMs = 0;  // counted on the client's clock instead
    limits.maxBodyBytes = kBodyCap;
    const OrvoCompletion<OrvoHttpResponse> exchange = orvoShareTask(orvoFinishReply(reply, limits));
    try {
      auto answering = within<OrvoHttpResponse>(core, exchange, [alive] {
        if (alive) alive->abort();
      });
      response = co_await std::move(answering);
    } catch (const OrvoNetworkError& error) {
      // An HTTP error status arrives as an exception and is turned back into a plain response,
      // because the callers need it: a 404 body confirms that a receipt is absent, and a refused
      // commit names its reason in the body. Failures without an HTTP status, time-outs among
      // them, go on to the caller.
      if (error.kind() != OrvoNetworkError::Kind::HttpStatus) throw;
      response.status = error.status();
      response.body = error.body();
    }
  } catch (...) {
    core->checkAccount(uid);
    throw;
  }
  core->checkAccount(uid);
  co_return response;
}

// True when the matching receipt exists, false when the store confirms its absence.
QCoro::Task<bool> readReceipt(std::shared_ptr<Core> core, QString uid, QString path, QString eventId) {
  auto reading = request(core, uid, "GET", QStringLiteral("/") + path, {});
  const OrvoHttpResponse response = co_await std::move(reading);
  if (response.status >= 200 && response.status <= 299) {
    const OrvoJson body = orvoJsonParseOrNull(response.body);
    const bool matches = [&] {
      // The name must be the full path that was asked for. For uid "u1" and level 5 it ends in
      // "/documents/users/u1/treasuryGameRingRewards/doruzur_level-5-complete".
      if (!body.is_object() || !body.contains("name") || body.at("name") != utf8(core->documentsName() + u'/' + path)) {
        return false;
      }
      if (!body.contains("fields") || !body.at("fields").is_object()) return false;
      const OrvoJson& fields = body.at("fields");
      const auto field = [&](const char* name) -> OrvoJson { return fields.contains(name) ? fields.at(name) : OrvoJson(); };
      // The store's JSON carries integers as strings, hence "10000" in quotes. This literal must
      // stay equal to kRings, which commitBody writes; otherwise receipts made by this client
      // would no longer match.
      if (!typedValue(field("rewardType"), "stringValue", "treasuryGameEvent") ||
          !typedValue(field("gameId"), "stringValue", "doruzur") ||
          !typedValue(field("eventId"), "stringValue", utf8(eventId)) ||
          !typedValue(field("rings"), "integerValue", "10000")) {
        return false;
      }
      // The store fills in the award time itself, so there is no expected value to compare with
      // and the form alone is checked.
      const OrvoJson awardedAt = field("awardedAt");
      return awardedAt.is_object() && awardedAt.size() == 1 && awardedAt.contains("timestampValue") &&
             awardedAt.at("timestampValue").is_string() &&
             DoruzurRewards::_timestamp(QString::fromStdString(awardedAt.at("timestampValue").get<std::string>()));
    }();
    // A document that sits at the path but differs proves neither an award nor an absence, so the
    // claim stops here without writing.
    if (!matches) throw OrvoFormatError(kReceiptMismatch);
    core->checkAccount(uid);
    co_return true;
  }
  // A 404 by itself could come from a wrong address or something in between. Returning false leads
  // straight to a commit, so absence is accepted only with the store's own NOT_FOUND in the body.
  if (response.status == 404) {
    const OrvoJson body = orvoJsonParseOrNull(response.body);
    if (body.is_object() && body.contains("error") && body.at("error").is_object() &&
        body.at("error").contains("status") && body.at("error").at("status") == "NOT_FOUND") {
      co_return false;
    }
    throw OrvoFormatError(kAbsenceUnconfirmed);
  }
  // Other statuses, such as 403 or 500, say nothing about the receipt, so the claim ends before
  // any commit.
  throw OrvoStateError(notConfirmed(response.status));
}

// Builds one commit with two writes that take effect together or not at all. The receipt demands
// that its document does not exist yet; when it does, the whole commit is refused and the
// increment with it. That coupling is what prevents a second credit, so the two writes must not be
// split into separate requests.
OrvoJson commitBody(const Core& core, const QString& uid, const QString& path, const QString& eventId) {
  const std::string rings = std::to_string(DoruzurRewards::kRings);
  OrvoJson receipt = {
      {"update",
       {{"name", utf8(core.documentsName() + u'/' + path)},
        {"fields",
         {{"rewardType", {{"stringValue", "treasuryGameEvent"}}},
          {"gameId", {{"stringValue", "doruzur"}}},
          {"eventId", {{"stringValue", utf8(eventId)}}},
          {"rings", {{"integerValue", rings}}}}}}},
      {"currentDocument", {{"exists", false}}},
      {"updateTransforms", OrvoJson::array({{{"fieldPath", "awardedAt"}, {"setToServerValue", "REQUEST_TIME"}}})},
  };
  // The store adds to the count itself. Reading the count and writing back a sum would lose a
  // change made by another device in between.
  OrvoJson ringCount = {
      {"transform",
       {{"document", utf8(core.documentsName() + QStringLiteral("/users/") + uid)},
        {"fieldTransforms",
         OrvoJson::array({{{"fieldPath", "ringCount"}, {"increment", {{"integerValue", rings}}}}})}}},
  };
  return {{"writes", OrvoJson::array({std::move(receipt), std::move(ringCount)})}};
}

// A missing field or one that is not a string gives false rather than an exception, so the caller
// can report its own error.
bool timestampField(const OrvoJson& object, const char* name) {
  return object.is_object() && object.contains(name) && object.at(name).is_string() &&
         DoruzurRewards::_timestamp(QString::fromStdString(object.at(name).get<std::string>()));
}

QCoro::Task<DoruzurRewardDisposition> claimFor(std::shared_ptr<Core> core, std::optional<QString> userId, QString gameId,
                                               QString eventId, int rings) {
  // The order of these checks decides the answer: closed first, then signed out, then a changed
  // account, and the arguments last. With nobody signed in, even an invalid level therefore gives
  // signedOut.
  if (core->closed) throw OrvoStateError(kClosed);
  const std::optional<QString> signedIn = core->uid ? core->uid() : std::nullopt;
  if (!userId || userId->isEmpty() || !signedIn || signedIn->isEmpty()) co_return DoruzurRewardDisposition::signedOut;
  const QString uid = *userId;
  // Here somebody is signed in. If it is not the account the claim was made for, that is an error
  // and not signedOut.
  core->checkAccount(uid);
  if (!DoruzurRewards::_safeUid(uid) || gameId != u"doruzur" || !DoruzurRewards::_event(eventId) ||
      rings != DoruzurRewards::kRings) {
    throw OrvoArgumentError(QStringLiteral("reward"), kInvalid);
  }
  // The uid is one checked path segment of letters, digits and "._-": nothing in it can leave
  // the account's own documents.
  const QString path = QStringLiteral("users/") + uid + QStringLiteral("/treasuryGameRingRewards/doruzur_") + eventId;

  // This read spares a repeated claim the commit, but it does not guard against a double credit:
  // another claim may create the receipt right after it. The precondition inside the commit covers
  // that case.
  auto reading = readReceipt(core, uid, path, eventId);
  if (co_await std::move(reading)) {
    core->checkAccount(uid);
    co_return DoruzurRewardDisposition::alreadyAwarded;
  }

  auto committing = request(core, uid, "POST", QStringLiteral(":commit"),
                            orvoJsonEncodeBytes(commitBody(*core, uid, path, eventId)));
  const OrvoHttpResponse response = co_await std::move(committing);
  if (response.status >= 200 && response.status <= 299) {
    const OrvoJson body = orvoJsonParse(response.body, kUnreadable);
    // A 2xx status alone does not count as success. If the claim fails here although the commit
    // went through, a retry finds the receipt and ends as alreadyAwarded.
    if (!timestampField(body, "commitTime")) throw OrvoFormatError(kCommitUnconfirmed);
    // One result is expected for each write in commitBody, so this 2 has to change along with the
    // number of writes there.
    const bool written = body.contains("writeResults") && body.at("writeResults").is_array() &&
                         body.at("writeResults").size() == 2 &&
                         std::all_of(body.at("writeResults").begin(), body.at("writeResults").end(),
                                     [](const OrvoJson& result) { return timestampField(result, "updateTime"); });
    if (!written) throw OrvoFormatError(kWritesUnconfirmed);
    core->checkAccount(uid);
    co_return DoruzurRewardDisposition::awarded;
  }
  const OrvoJson body = orvoJsonParse(response.body, kUnreadable);
  // Stays empty when the answer names no status, and the claim then ends in the general error
  // below.
  std::string status;
  if (body.is_object() && body.contains("error") && body.at("error").is_object() && body.at("error").contains("status") &&
      body.at("error").at("status").is_string()) {
    status = body.at("error").at("status").get<std::string>();
  }
  // The refusal alone does not prove an award, so the receipt is read again. If it is still
  // absent, the error below reports the HTTP status of the commit, not that of this second read.
  if (status == "ALREADY_EXISTS" || status == "FAILED_PRECONDITION") {
    // The receipt appeared meanwhile, perhaps through an earlier attempt whose answer was lost.
    auto again = readReceipt(core, uid, path, eventId);
    if (co_await std::move(again)) {
      core->checkAccount(uid);
      co_return DoruzurRewardDisposition::alreadyAwarded;
    }
  }
  throw OrvoStateError(notConfirmed(response.status));
}

}  // namespace

DoruzurRewardsBackend DoruzurRewardsBackend::fromBuild() {
  // The ssl settings and the clock stay unset; the constructor then picks the system clock.
  DoruzurRewardsBackend backend;
  backend.documentStoreBase = orvoDocumentStoreBase();
  backend.projectId = orvoBackendProjectId();
  backend.plainHttpOrigins = orvoDocumentStorePlainHttpOrigins();
  return backend;
}

DoruzurRewards::DoruzurRewards(UidGetter uid, TokenGetter token, DoruzurRewardsBackend backend)
    : core_(std::make_shared<Core>()) {
  core_->uid = std::move(uid);
  core_->token = std::move(token);
  // The clock is borrowed, not owned: one passed in must live until the last claim has ended,
  // which may be after the client is gone.
  core_->clock = backend.clock ? backend.clock : &OrvoClock::system();
  OrvoNetworkOptions options;
  options.ssl = backend.ssl;
  options.plainHttpOrigins = backend.plainHttpOrigins;
  core_->network = std::make_shared<OrvoNetwork>(options);
  // Moved last, because the clock, the ssl settings and the plain-http origins are read from
  // backend above.
  core_->backend = std::move(backend);
}

// Does not wait for claims in flight; they keep the Core alive and fail at their next account
// check.
DoruzurRewards::~DoruzurRewards() { close(); }

std::unique_ptr<DoruzurRewards> DoruzurRewards::forAuth(OrvoAuthController& auth, DoruzurRewardsBackend backend) {
  // Once the controller is gone this pointer is null and the getter reports no uid, which the
  // account check treats as a changed account.
  const QPointer<OrvoAuthController> controller(&auth);
  return std::make_unique<DoruzurRewards>(
      [controller]() -> std::optional<QString> { return controller ? controller->uid() : std::nullopt; },
      [controller](QString uid) -> QCoro::Task<QString> {
        if (!controller) throw OrvoStateError(kAccountChanged);
        co_return co_await controller->requireIdTokenForUid(std::move(uid));
      },
      std::move(backend));
}

QCoro::Task<DoruzurRewardDisposition> DoruzurRewards::claim(std::optional<QString> userId, QString gameId,
                                                            QString eventId, int rings) {
  // Hands over the shared Core and not this object, so the client may be destroyed while the claim
  // runs.
  return claimFor(core_, std::move(userId), std::move(gameId), std::move(eventId), rings);
}

void DoruzurRewards::close() {
  // The destructor calls this again after an explicit close, and the second call does nothing.
  if (core_->closed) return;
  core_->closed = true;
  // A request in flight holds its own reference and lets the client go when it ends.
  core_->network.reset();
}

bool DoruzurRewards::isClosed() const { return core_->closed; }

bool DoruzurRewards::_safeUid(const QString& uid) {
  // Anchored on the whole text: a plain "$" would also accept a trailing line break.
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}")));
  // The first character may not be a dot, which rules out "." and ".." as path steps. One
  // character plus up to 127 more gives the limit of 128.
  return pattern.match(uid).hasMatch();
}

bool DoruzurRewards::_event(const QString& eventId) {
  // The first alternative covers 1 to 99 and 100 is spelled out, so "level-7-complete" passes
  // while "level-07-complete" and "level-101-complete" fail.
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("level-([1-9][0-9]?|100)-complete")));
  return pattern.match(eventId).hasMatch();
}

bool DoruzurRewards::_timestamp(const QString& text) {
  // The "Z" is tested separately because the ISO format also reads times with another offset or
  // with no zone.
  return text.endsWith(u'Z') && QDateTime::fromString(text, Qt::ISODateWithMs).isValid();
}
