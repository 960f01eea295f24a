/*
 * Ties Helix calls to one account: a shared State holds the controller, the uid and the clock, and
 * is compared with the controller's current account before a call goes out and again after its
 * reply. request() builds the map, call() passes it on, and callFunction() has the controller send
 * it. download() checks the unlock reply first, then allocates one buffer for the whole envelope
 * and fills it from successive HTTP replies, each starting where the last one ended. Within a
 * reply, Qt signals wake the loop, which rearms and looks at the reply again. The full buffer goes
 * to OrvoHelixEnvelope::decrypt().
 */
#include "app/helix/orvo_helix_client.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <memory>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_network.h"
#include "app/helix/orvo_helix_envelope.h"

// Shared by the client and its running coroutines, so a call in progress keeps it alive after the
// client object has gone. The controller is held weakly: once deleted it reads as null.
struct OrvoHelixClient::State {
  QPointer<OrvoAuthController> auth;
  QString uid;
  OrvoClock* clock = nullptr;

  // A deleted controller, a signed-out one and one with another uid all count as a changed
  // account, so callers need no null test of their own after check().
  bool same() const {
    if (!auth || auth->status() != OrvoAuthStatus::signedIn) return false;
    const std::optional<QString> now = auth->uid();
    return now && *now == uid;
  }
  void check() const {
    if (!same()) throw OrvoStateError(QStringLiteral("Account changed."));
  }
};

namespace {

[[noreturn]] void helixClientInvalid(const char* sentence) { throw OrvoFormatError(QString::fromUtf8(sentence)); }

// A finished or abandoned reply goes with its connections; an unfinished one is aborted first.
struct HelixReplyGuard {
  QNetworkReply* reply = nullptr;
  ~HelixReplyGuard() {
    if (!reply) return;
    // Disconnecting comes first because abort() emits finished(), which would otherwise still run
    // the wake handler. deleteLater() is the deletion Qt allows even while a signal of the reply
    // is on the stack.
    reply->disconnect();
    if (!reply->isFinished()) reply->abort();
    reply->deleteLater();
  }
};

// Wakes the download loop when a reply has news (its head, body bytes, its end).
struct HelixReplyWake {
  std::shared_ptr<OrvoCompletion<void>> current = std::make_shared<OrvoCompletion<void>>();
  // Replaces the completion inside the shared holder, not the holder itself, so the connected
  // handlers, which keep the same pointer, complete the new one.
  void rearm() { *current = OrvoCompletion<void>(); }
};

// Waits for news of the reply at most 30 s on the clock; false when the time ran out. The download
// runs on after its caller, and once the clock has gone only the transfer's own limit bounds it.
QCoro::Task<bool> helixAwaitNews(OrvoClock& clock, const std::weak_ptr<const void>& clockAlive, HelixReplyWake& wake) {
  const OrvoCompletion<void> gate = *wake.current;
  // The clock is a plain pointer elsewhere, so its liveness is asked before a timed wait is
  // started on it. Without a clock the wait has no limit here and reports true.
  if (clockAlive.expired()) {
    auto news = gate.wait();
    co_await news;
    co_return true;
  }
  QCoro::Task<bool> waiting = orvoWithin(clock, kOrvoHelixWaitMicros, gate);
  const bool inTime = co_await std::move(waiting);
  co_return inTime;
}

struct HelixRange {
  qint64 start = 0;
  qint64 end = 0;
  qint64 total = 0;
};

// "bytes <start>-<end>/<total>", each number at most 18 digits (no overflow).
std::optional<HelixRange> helixContentRange(const QByteArray& header) {
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("bytes ([0-9]{1,18})-([0-9]{1,18})/([0-9]{1,18})")));
  const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(header));
  if (!match.hasMatch()) return std::nullopt;
  return HelixRange{match.captured(1).toLongLong(), match.captured(2).toLongLong(), match.captured(3).toLongLong()};
}

}  // namespace

OrvoHelixClient::OrvoHelixClient(std::shared_ptr<State> state) : state_(std::move(state)) {}

OrvoHelixClient OrvoHelixClient::auth(OrvoAuthController* controller, OrvoClock* clock) {
  // The uid is read once and kept as the client's identity; an empty one is refused like a missing
  // one.
  const std::optional<QString> uid = controller ? controller->uid() : std::nullopt;
  if (!controller || controller->status() != OrvoAuthStatus::signedIn || !uid || uid->isEmpty()) {
    throw OrvoStateError(QStringLiteral("Sign in to use Helix."));
  }
  auto state = std::make_shared<State>();
  state->auth = controller;
  state->uid = *uid;
  state->clock = clock ? clock : &OrvoClock::system();
  return OrvoHelixClient(std::move(state));
}

const QString& OrvoHelixClient::uid() const { return state_->uid; }
OrvoAuthController* OrvoHelixClient::controller() const { return state_->auth.data(); }
OrvoClock& OrvoHelixClient::clock() const { return *state_->clock; }
bool OrvoHelixClient::sameAccount() const { return state_->same(); }
void OrvoHelixClient::check() const { state_->check(); }

QCoro::Task<nlohmann::ordered_json> OrvoHelixClient::callFunction(QString name, nlohmann::ordered_json data) const {
  // A copy of the shared state, taken before the first suspension, because the client object may
  // be gone when the reply arrives.
  const std::shared_ptr<State> s = state_;
  s->check();
  QCoro::Task<nlohmann::ordered_json> calling = s->auth->callAuthenticatedForUid(s->uid, name, std::move(data));
  nlohmann::ordered_json result = co_await std::move(calling);
  // The account may have changed while the call was under way; the result is then dropped instead
  // of being handed to the new account's screen.
  s->check();
  co_return result;
}

QCoro::Task<nlohmann::ordered_json> OrvoHelixClient::call(nlohmann::ordered_json request) const {
  QCoro::Task<nlohmann::ordered_json> calling = callFunction(QStringLiteral("orvoHelix"), std::move(request));
  nlohmann::ordered_json result = co_await std::move(calling);
  co_return result;
}

QCoro::Task<nlohmann::ordered_json> OrvoHelixClient::request(QString operation, OrvoHelixTarget target,
                                                             nlohmann::ordered_json extra) const {
  const std::shared_ptr<State> s = state_;
  s->check();
  nlohmann::ordered_json map = nlohmann::ordered_json::object();
  map["operation"] = operation.toStdString();
  map["target"] = orvoHelixTargetJson(target);
  if (extra.is_object()) {
    // Extra fields are written last, so one named "operation" or "target" would replace the value
    // set above.
    for (auto& [key, value] : extra.items()) map[key] = std::move(value);  // a chunk's Base64 is large
  }
  // The temporary client ends with this statement. That works because a QCoro task starts at once:
  // call() enters callFunction(), which copies the state before anything suspends.
  QCoro::Task<nlohmann::ordered_json> calling = OrvoHelixClient(s).call(std::move(map));
  nlohmann::ordered_json result = co_await std::move(calling);
  s->check();
  if (!result.is_object()) helixClientInvalid("Helix service unavailable.");
  co_return result;
}

QCoro::Task<QByteArray> OrvoHelixClient::download(nlohmann::ordered_json reply) const {
  const std::shared_ptr<State> s = state_;
  s->check();
  const QUrl base = s->auth->config().functionsBaseUrl;
  // A missing field or one that is not a string reads as empty text; for "url" and "key" that
  // fails the checks below.
  const auto text = [&reply](const char* name) {
    const auto found = reply.find(name);
    return found != reply.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
  };
  const QUrl url(text("url"), QUrl::StrictMode);
  // The account's ID token is sent to this address, so it must be the functions host itself, over
  // https, at the exact download path and without user info. A port left out counts as 443 on both
  // sides.
  if (!url.isValid() || url.scheme() != u"https" || base.host().isEmpty() ||
      url.host().compare(base.host(), Qt::CaseInsensitive) != 0 || url.port(443) != base.port(443) ||
      url.path(QUrl::FullyEncoded) != u"/orvoHelixDownload" || !url.userInfo().isEmpty()) {
    helixClientInvalid("Invalid protected download.");
  }
  const auto identityField = reply.find("identity");
  const auto bytesField = reply.find("bytes");
  if (identityField == reply.end() || !identityField->is_string() || bytesField == reply.end() ||
      !bytesField->is_number_integer()) {
    helixClientInvalid("Invalid protected file.");
  }
  const QString identity = QString::fromStdString(identityField->get<std::string>());
  const qint64 identityBytes = identity.toUtf8().size();
  const bool isUnsigned = bytesField->is_number_unsigned();
  // An unsigned JSON number can exceed qint64, so one above the limit becomes the limit plus one
  // before the conversion, and the range test below refuses it. A negative number arrives by the
  // signed branch.
  const qint64 bytes = isUnsigned ? (bytesField->get<std::uint64_t>() > std::uint64_t(kOrvoHelixMaxPlainBytes)
                                         ? kOrvoHelixMaxPlainBytes + 1
                                         : qint64(bytesField->get<std::uint64_t>()))
                                  : bytesField->get<std::int64_t>();
  if (identityBytes > kOrvoHelixMaxIdentityBytes || bytes < 0 || bytes > kOrvoHelixMaxPlainBytes) {
    helixClientInvalid("Invalid protected file.");
  }
  OrvoHelixKey key = OrvoHelixKey::fromBase64(text("key"));
  const QByteArray grant = text("grant").toUtf8();
  // 40 is the fixed part of an envelope: 8 bytes of magic, 4 of length, 12 of nonce and 16 of tag.
  // A file of 10,000,000 bytes with a 20-byte identity makes 10,000,060.
  const qint64 total = bytes + identityBytes + 40;

  // Taken before the first suspension; the later waits consult it.
  const std::weak_ptr<const void> clockAlive = s->clock->liveness();
  // One HTTP client for the whole download, gone with it.
  OrvoNetworkOptions options;
  options.ssl = s->auth->config().sslConfiguration;
  const std::unique_ptr<OrvoNetwork> network = std::make_unique<OrvoNetwork>(options);
  QByteArray envelope(total, Qt::Uninitialized);
  qint64 received = 0;
  // One request per turn, with a token asked for anew each time, so a long download does not
  // depend on its first token. With a total of 10,000,060 and full chunks, the first covers
  // 0-8388607 and the second 8388608-10000059, which is 1,611,452 bytes.
  while (received < total) {
    if (!s->auth) throw OrvoStateError(QStringLiteral("Account changed."));
    QString token;
    try {
      QCoro::Task<QString> asking = s->auth->requireIdTokenForUid(s->uid);
      token = co_await std::move(asking);
    } catch (const OrvoError&) {
      token.clear();  // no usable token: said below, unless the account changed meanwhile
    }
    // Asked before the empty token is reported, so a token that failed because of an account
    // switch gives "Account changed.".
    if (!s->same()) throw OrvoStateError(QStringLiteral("Account changed."));
    if (token.isEmpty()) throw OrvoStateError(QStringLiteral("Sign in to download protected files."));

    QUrl chunkUrl = url;
    // Starts from the query already in the URL, so its own items are kept beside the offset.
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("offset"), QString::number(received));
    chunkUrl.setQuery(query);
    // The 30 s rules run on the clock; the transfer time-out only backs them up.
    QNetworkRequest request = network->request(chunkUrl, 10 * 60 * 1000);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setRawHeader("X-ORVO-Helix-Grant", grant);
    token.fill(u'\0');
    // Declared inside the loop and after the network object, so each reply is released before the
    // next request and before its manager goes.
    HelixReplyGuard guard{network->manager()->get(request)};
    QNetworkReply* r = guard.reply;
    // Qt stops taking more from the connection once 1 MiB lies unread, so a reply cannot pile up
    // in memory faster than it is copied out.
    r->setReadBufferSize(1 << 20);
    HelixReplyWake wake;
    const std::shared_ptr<OrvoCompletion<void>> current = wake.current;
    const auto news = [current] { current->complete(); };
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, news);
    QObject::connect(r, &QIODevice::readyRead, r, news);
    QObject::connect(r, &QNetworkReply::finished, r, news);

    // A valid status code means the head has arrived. The state is tested before each wait and
    // again after rearm(), so a signal that came before the rearm is not lost.
    while (!r->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !r->isFinished()) {
      QCoro::Task<bool> waiting = helixAwaitNews(*s->clock, clockAlive, wake);
      const bool inTime = co_await std::move(waiting);
      if (!inTime) throw orvoUnansweredError(OrvoReplyOutcome::TimedOut);
      wake.rearm();
    }
    s->check();
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) throw orvoUnansweredError(OrvoReplyOutcome::Failed);
    // Only a partial-content reply carries the range needed below; a plain 200 is refused too.
    if (status.toInt() != 206) {
      throw OrvoNetworkError(OrvoNetworkError::Kind::HttpStatus, QStringLiteral("Protected file unavailable."), status.toInt());
    }
    const std::optional<HelixRange> range = helixContentRange(r->rawHeader("content-range"));
    // The start must be exactly the bytes already held, which rules out gaps and overlaps, and the
    // end must lie inside the total, which keeps every write inside the buffer.
    if (!range || range->start != received || range->total != total || range->end >= total || range->end < range->start ||
        range->end - range->start + 1 > kOrvoHelixMaxChunkBytes) {
      helixClientInvalid("Invalid protected chunk.");
    }
    const qint64 length = range->end - range->start + 1;
    qint64 got = 0;
    while (true) {
      const qint64 available = r->bytesAvailable();
      if (available > 0) {
        // Tested before reading, since the read goes straight into the envelope buffer and extra
        // bytes would run into the next chunk's place or past the end.
        if (got + available > length) helixClientInvalid("Protected chunk too large.");
        const qint64 read = r->read(envelope.data() + received + got, available);
        if (read < 0) throw orvoUnansweredError(OrvoReplyOutcome::Failed);
        got += read;
        s->check();
        continue;
      }
      // Reached only with nothing left to read, because a reply can finish while its last bytes
      // still wait in the buffer.
      if (r->isFinished()) {
        if (r->error() != QNetworkReply::NoError) throw orvoUnansweredError(orvoReplyOutcome(r->error()));
        break;
      }
      // The 30 s limit applies to each silence, not to the chunk: a slow transfer goes on as long
      // as news keeps coming.
      QCoro::Task<bool> waiting = helixAwaitNews(*s->clock, clockAlive, wake);
      const bool inTime = co_await std::move(waiting);
      s->check();
      if (!inTime) throw orvoUnansweredError(OrvoReplyOutcome::TimedOut);
      wake.rearm();
    }
    // A reply can end without an error and still be short; advancing by the announced length would
    // then leave uninitialized bytes in the envelope.
    if (got < length) helixClientInvalid("Incomplete protected chunk.");
    received += length;
  }

  QCoro::Task<QByteArray> opening = OrvoHelixEnvelope::decrypt(std::move(envelope), std::move(key), identity);
  QByteArray plain = co_await std::move(opening);
  s->check();
  if (plain.size() != bytes) helixClientInvalid("Protected file size changed.");
  co_return plain;
}
