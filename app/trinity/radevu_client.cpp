/*
 * Runs a discovery exchange: it checks the session, gets a corpus context and an ID token, posts
 * them with the history and turns the reply into sites. A shared State is held by the client and
 * by each running exchange, so a coroutine that resumes after the client is gone still finds its
 * members. RadevuWatch turns the reply's signals into two waits, first for the head and then for
 * the body, under one time limit. close() marks the State closed and aborts the live replies; the
 * next check() in a waiting coroutine then throws the session sentence. Failures are logged by
 * type and rethrown.
 */
#include "app/trinity/radevu_client.h"

#include <QtCore/QDebug>
#include <QtCore/QPointer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"
#include "orvo_build_config.h"

using Json = nlohmann::ordered_json;

struct RadevuClient::State {
  AccountFunction currentAccount;
  QString owner;
  CorpusQuery corpus;
  TokenFunction idToken;
  QUrl baseUrl;
  std::unique_ptr<OrvoNetwork> network;
  OrvoClock* clock = nullptr;
  bool closed = false;
  // Part of the request id, so two requests built in the same microsecond still differ.
  qint64 requestCount = 0;
  // Replies are released by their own exchange, so the pointers turn null by themselves; the next
  // post drops the null ones.
  QList<QPointer<QNetworkReply>> live;

  // An empty owner is refused first, because a signed-out account also reads as "" and would
  // otherwise match it.
  bool isLive() const {
    return !closed && !owner.isEmpty() && currentAccount && currentAccount() == owner;
  }
  void check() const {
    if (!isLive()) throw OrvoStateError(QString::fromUtf8(kRadevuSessionEnded));
  }
};

namespace {

using RadevuClientState = RadevuClient::State;

const char* const kRadevuProtocol = "trinity.radevu.v1";
const char* const kRadevuNotAvailable = "Vovevi discovery is not available on the backend yet.";
const char* const kRadevuIncomplete = "Vovevi could not complete discovery. Try again.";
const char* const kRadevuInvalidReply = "Invalid Vovevi discovery response.";

void radevuLog(const QString& line) { qDebug().noquote() << QStringLiteral("ORVO_RADEVU ") + line; }

[[noreturn]] void radevuFail(const char* sentence) { throw OrvoStateError(QString::fromUtf8(sentence)); }

// The reply as it arrives: its head, then (once the status allows) its body in chunks, each let
// in only while the account is still the client's and the total stays within the cap.
struct RadevuWatch {
  QPointer<QNetworkReply> reply;
  // Completed by the first metadata or by the end of the reply, so a request that fails before it
  // has a head still wakes its waiter.
  OrvoCompletion<void> head;
  OrvoCompletion<void> ended;
  QByteArray body;
  std::exception_ptr failure;
  // While false, take() leaves the bytes in the reply; it is set once the status is known to be
  // 200.
  bool reading = false;

  // The failure is stored before abort(), because aborting may emit finished, whose handler calls
  // take() again; the stored failure makes that call return at once.
  void stop(std::exception_ptr why) {
    failure = std::move(why);
    if (reply) reply->abort();
    ended.complete();
  }

  // Drains the reply in pieces of up to 64 KiB. The session is asked again after each read and
  // before the piece is kept, so bytes read after an account change do not reach the body.
  void take(const RadevuClientState& state) {
    if (!reading || failure || !reply) return;
    while (reply && reply->bytesAvailable() > 0) {
      const QByteArray chunk = reply->read(65536);
      if (!state.isLive()) {
        stop(std::make_exception_ptr(OrvoStateError(QString::fromUtf8(kRadevuSessionEnded))));
        return;
      }
      // Tested before appending, so the body cannot outgrow the cap: four full chunks of 65536
      // give exactly 262144 and pass, one more byte stops the reply.
      if (body.size() + chunk.size() > RadevuClient::kReplyMaxBytes) {
        stop(std::make_exception_ptr(OrvoStateError(QStringLiteral("Vovevi response is too large."))));
        return;
      }
      body += chunk;
    }
  }
};

std::shared_ptr<RadevuWatch> radevuWatch(QNetworkReply* reply, const std::shared_ptr<RadevuClientState>& state) {
  auto w = std::make_shared<RadevuWatch>();
  w->reply = reply;
  // The handlers hold weak pointers, so the connections do not prolong the exchange and a signal
  // that comes after it finds nothing to do.
  const std::weak_ptr<RadevuWatch> weak = w;
  const std::weak_ptr<RadevuClientState> owner = state;
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [weak]() {
    if (auto watch = weak.lock()) watch->head.complete();
  });
  QObject::connect(reply, &QIODevice::readyRead, reply, [weak, owner]() {
    auto watch = weak.lock();
    auto s = owner.lock();
    if (watch && s) watch->take(*s);
  });
  QObject::connect(reply, &QNetworkReply::finished, reply, [weak, owner]() {
    auto watch = weak.lock();
    if (!watch) return;
    // Takes the last bytes before ended is completed, so the waiter resumes with the whole body.
    if (auto s = owner.lock()) watch->take(*s);
    watch->head.complete();
    watch->ended.complete();
  });
  return w;
}

// Whatever ends the exchange, an unfinished reply is cancelled and let go.
struct RadevuReplyRelease {
  std::shared_ptr<RadevuWatch> watch;
  // Runs on every way out of the exchange, exceptions included. The signals are disconnected
  // before abort() so that no handler runs during the release, and deletion is left to the event
  // loop because a reply signal may still be on the call stack.
  ~RadevuReplyRelease() {
    if (!watch || !watch->reply) return;
    QNetworkReply* reply = watch->reply;
    reply->disconnect();
    if (!reply->isFinished()) reply->abort();
    reply->deleteLater();
  }
};

// Sends the history twice: addresses with the newest entry first, then hashes in stored order.
// Entries A, B, C give previous C, B, A and history A, B, C; "used" is true for an entry that is
// no longer fresh.
Json radevuRequestBody(const QList<RadevuEntry>& history, const Json& context, const QString& requestId) {
  Json previous = Json::array();
  for (auto it = history.crbegin(); it != history.crend(); ++it) {
    previous.push_back({{"url", orvoJsonText(it->site().url())}, {"used", !it->isFresh()}});
  }
  Json hashes = Json::array();
  for (const RadevuEntry& entry : history) {
    hashes.push_back({{"hash", orvoJsonText(entry.site().urlHash())}, {"used", !entry.isFresh()}});
  }
  return {{"protocol", kRadevuProtocol},
          {"requestId", orvoJsonText(requestId)},
          {"context", context},
          {"previous", std::move(previous)},
          {"history", std::move(hashes)}};
}

QList<RadevuSite> radevuReadReply(const QByteArray& body, const QString& requestId) {
  const QString invalid = QString::fromUtf8(kRadevuInvalidReply);
  const Json reply = orvoJsonParseObject(body, invalid);
  const auto protocol = reply.find("protocol");
  const auto id = reply.find("requestId");
  const auto sites = reply.find("sites");
  const auto words = reply.find("corpusWords");
  // Each lookup is compared with end() before it is dereferenced, so the order of these tests
  // matters. The request id must be the one just sent. An empty sites array passes and gives an
  // empty list; 26 sites are refused.
  if (protocol == reply.end() || *protocol != kRadevuProtocol || id == reply.end() || *id != orvoJsonText(requestId) ||
      sites == reply.end() || !sites->is_array() || sites->size() > static_cast<size_t>(RadevuClient::kReplyMaxSites) ||
      words == reply.end() || !words->is_number_integer() || *words < 1 || *words > 5000) {
    throw OrvoFormatError(invalid);
  }
  QList<RadevuSite> out;
  // An exception for one site leaves the function, so a reply is not accepted in part.
  for (const Json& site : *sites) out.append(RadevuSite::fromJson(site, invalid));
  return out;
}

// The parameters are taken by value because they must live in the coroutine frame across the
// waits.
QCoro::Task<QList<RadevuSite>> radevuExchange(std::shared_ptr<RadevuClientState> state, QList<RadevuEntry> history) {
  radevuLog(QStringLiteral("context_start"));
  Json context;
  try {
    auto asking = state->corpus(RadevuClient::corpusQuery(history.size()));
    context = co_await std::move(asking);
    state->check();
    // find() on a value that is not an object gives end(), so it may come before the is_object()
    // test.
    const auto ul = context.find("personal_ul");
    if (!context.is_object() || ul == context.end() || !ul->is_array() || ul->empty()) {
      radevuFail("Your UL corpus is unavailable for Vovevi.");
    }
    const auto count = context.find("personal_ul_word_count");
    qint64 words = 0;
    if (count != context.end() && count->is_number_integer()) {
      // The count is used for the log line alone. Unsigned values are capped before the cast,
      // since a huge one would turn negative as qint64; 7200 is logged as 5000 and -3 as 0.
      words = count->is_number_unsigned() ? static_cast<qint64>(std::min<quint64>(count->get<quint64>(), 5000))
                                          : std::clamp<qint64>(count->get<qint64>(), 0, 5000);
    }
    radevuLog(QStringLiteral("context_ready words=%1").arg(words));
  } catch (...) {
    radevuLog(QStringLiteral("context_failure type=") + orvoFailureTypeName(std::current_exception()));
    throw;
  }

  QString token;
  if (state->idToken) {
    auto asking = state->idToken();
    token = orvoTrim(co_await std::move(asking));
  }
  // A missing token function and a blank token end here alike, before the session is asked again.
  if (token.isEmpty()) radevuFail("Sign in to use Vovevi.");
  state->check();

  const QString requestId =
      QStringLiteral("%1-%2").arg(state->clock->nowMicros()).arg(state->requestCount++);
  const QByteArray body = orvoJsonEncodeBytes(radevuRequestBody(history, context, requestId));
  // Measured on the encoded bytes and before anything is sent; a body of exactly the limit still
  // goes out.
  if (body.size() > RadevuClient::kRequestMaxBytes) throw RadevuHistoryCapacityFailure();

  if (state->baseUrl.isEmpty()) radevuFail(kRadevuNotAvailable);
  QNetworkRequest request;
  // The time-out comes to 90000000 / 1000 + 60000 = 150000 ms, a minute beyond the exchange limit.
  try {
    // Qt's own transfer time-out only backs up the clock's limit.
    request = state->network->request(state->baseUrl.resolved(QUrl(QStringLiteral("/api/v1/trinity/radevu"))),
                                      RadevuClient::kExchangeLimitMicros / 1000 + 60000);
  } catch (const OrvoNetworkError&) {
    radevuFail(kRadevuIncomplete);
  }
  request.setRawHeader("Content-Type", "application/json");
  request.setRawHeader("X-Firebase-Auth", token.toUtf8());
  // The limit starts here, so the waits for the corpus and the token do not count against it.
  const qint64 start = state->clock->monotonicMicros();
  // Both waits draw on the same budget: a head that took 30 s leaves 60 s for the body, and an
  // overrun gives 0 rather than a negative time.
  const auto left = [&state, start]() {
    return std::max<qint64>(0, RadevuClient::kExchangeLimitMicros - (state->clock->monotonicMicros() - start));
  };
  QNetworkReply* reply = state->network->manager()->post(request, body);
  state->live.removeIf([](const QPointer<QNetworkReply>& r) { return r.isNull(); });
  state->live.append(reply);
  const std::shared_ptr<RadevuWatch> w = radevuWatch(reply, state);
  const RadevuReplyRelease release{w};
  const auto timedOut = [&w]() {
    if (w->reply) w->reply->abort();
    return OrvoNetworkError(OrvoNetworkError::Kind::Timeout, QStringLiteral("Vovevi discovery timed out."));
  };

  auto heading = orvoWithin(*state->clock, left(), w->head);
  if (!co_await std::move(heading)) throw timedOut();
  // Comes before the status is read, so a request aborted by close() reports the ended session and
  // not a failed discovery.
  state->check();
  // A reply without an HTTP status reads as 0 and falls through to the "could not complete"
  // sentence.
  int status = w->reply ? w->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
  if (status < 100 || status > 599) status = 0;
  radevuLog(QStringLiteral("discovery_http status=%1").arg(status));
  // The backend's refusal of the size gives the same failure as the local limit above.
  if (status == 413) throw RadevuHistoryCapacityFailure();
  if (status == 404 || status == 503) radevuFail(kRadevuNotAvailable);
  if (status != 200) radevuFail(kRadevuIncomplete);

  // Must be set before take(). Bytes that arrived earlier may not be announced by another
  // readyRead, hence the direct call.
  w->reading = true;
  w->take(*state);  // what came with the head
  auto reading = orvoWithin(*state->clock, left(), w->ended);
  if (!co_await std::move(reading)) throw timedOut();
  state->check();
  // Looked at before the reply's own error: stop() aborts the reply, and the resulting network
  // error would hide the real reason.
  if (w->failure) std::rethrow_exception(w->failure);
  if (!w->reply || w->reply->error() != QNetworkReply::NoError) radevuFail(kRadevuIncomplete);
  QList<RadevuSite> sites = radevuReadReply(w->body, requestId);
  radevuLog(QStringLiteral("discovery_ready sites=%1").arg(sites.size()));
  co_return sites;
}

}  // namespace

RadevuClient::RadevuClient(AccountFunction currentAccount, QString owner, CorpusQuery corpus, TokenFunction idToken,
                           RadevuClientOptions options)
    : state_(std::make_shared<State>()) {
  state_->currentAccount = std::move(currentAccount);
  state_->owner = std::move(owner);
  state_->corpus = std::move(corpus);
  state_->idToken = std::move(idToken);
  state_->baseUrl = options.baseUrl.isEmpty() ? QUrl(QString::fromUtf8(orvo::build::kResearchBackendUrl)) : options.baseUrl;
  state_->network = std::make_unique<OrvoNetwork>(options.network);
  state_->clock = options.clock ? options.clock : &OrvoClock::system();
}

RadevuClient::~RadevuClient() { close(); }

QCoro::Task<QList<RadevuSite>> RadevuClient::discover(QList<RadevuEntry> history) {
  // The coroutine keeps its own pointer to the State and does not touch the client after a wait,
  // so the client may be destroyed meanwhile.
  const std::shared_ptr<State> state = state_;
  radevuLog(QStringLiteral("discovery_start"));
  try {
    state->check();
    if (!state->corpus) radevuFail("Your UL corpus is unavailable for Vovevi.");
  } catch (...) {
    radevuLog(QStringLiteral("discovery_failure type=") + orvoFailureTypeName(std::current_exception()));
    throw;
  }
  std::exception_ptr failure;
  QList<RadevuSite> sites;
  try {
    auto exchange = radevuExchange(state, std::move(history));
    sites = co_await std::move(exchange);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    radevuLog(QStringLiteral("discovery_failure type=") + orvoFailureTypeName(failure));
    std::rethrow_exception(failure);
  }
  co_return sites;
}

void RadevuClient::close() {
  // Set before the aborts, because an abort can wake an exchange whose next check() has to fail.
  // The list is moved out first, so the loop does not depend on state_->live and a second call
  // finds nothing to abort.
  state_->closed = true;
  const QList<QPointer<QNetworkReply>> live = std::exchange(state_->live, {});
  for (const QPointer<QNetworkReply>& reply : live) {
    if (reply && !reply->isFinished()) reply->abort();
  }
}

QString RadevuClient::corpusQuery(qsizetype historySize) {
  static const char* const kTopics[] = {
      "goals personal financial success business opportunities",
      "learning skills courses specialist research",
      "joy happiness meaning creativity",
      "Rovodaian life God faith community",
      "networking meeting people events relationships",
  };
  // Sizes 0 to 24 take the first topic, 25 to 49 the second, and 125 starts again with the first.
  const QString topic = QString::fromLatin1(kTopics[(historySize / 25) % 5]);
  return QStringLiteral("Discover useful websites for ") + topic + QLatin1Char('.');
}
