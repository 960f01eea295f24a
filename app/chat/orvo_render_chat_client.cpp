/*
 * Posts chat, tool and report requests to the chat backend and turns each reply into trimmed text
 * or a typed error. Persona messages pass through a table of running exchanges, so an identical
 * one joins the first; tool and report requests each run their own exchange. Both kinds fetch a
 * token, open the POST, then wait in order for the connection, the head and the end of the body,
 * with signal handlers filling a shared watch object meanwhile. The state behind the client is
 * held by shared pointer, so an exchange can outlast the client; closing aborts open replies and
 * refuses new ones.
 */
#include "app/chat/orvo_render_chat_client.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QStringDecoder>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <nlohmann/json.hpp>

#include "app/chat/orvo_chat_text.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "orvo_build_config.h"

namespace {

// Times are counted in microseconds, the unit of the clock's monotonicMicros().
constexpr qint64 kSecond = 1000000;
// Covers a whole persona exchange, from the token to the last body byte; the connect limit is a
// smaller bound inside it.
constexpr qint64 kPersonaBudget = 180 * kSecond;
constexpr qint64 kConnectLimit = 20 * kSecond;
// This limit and the report limit apply twice in an exchange: once to the wait for the head and
// once to the body.
constexpr qint64 kToolLimit = 90 * kSecond;
constexpr qint64 kReportLimit = 900 * kSecond;

const char* const kReportSchema = "orvo.private-three-d.v1";

using Kind = OrvoNetworkError::Kind;

OrvoNetworkError timeoutError(QString message = QStringLiteral("The service did not answer in time.")) {
  return OrvoNetworkError(Kind::Timeout, std::move(message));
}

OrvoNetworkError connectionError() {
  return OrvoNetworkError(Kind::Network, QStringLiteral("The service could not be reached."));
}

struct EndpointRow {
  OrvoRenderEndpoint endpoint;
  const char* name;
  const char* path;
};

constexpr EndpointRow kEndpoints[] = {
    {OrvoRenderEndpoint::jesus, "jesus", "/chat/jesus"},
    {OrvoRenderEndpoint::word, "word", "/chat/word"},
    {OrvoRenderEndpoint::god, "god", "/chat/god"},
    {OrvoRenderEndpoint::counselor, "counselor", "/chat/counselor"},
    {OrvoRenderEndpoint::guide, "guide", "/chat/guide"},
    {OrvoRenderEndpoint::redovariv, "redovariv", "/chat/redovariv"},
    {OrvoRenderEndpoint::bible, "bible", "/chat-bible"},
    {OrvoRenderEndpoint::vivor, "vivor", "/api/v1/vivor/chat"},
    {OrvoRenderEndpoint::varurizoru, "varurizoru", "/api/v2/varurizoru"},
};

struct BoostRow {
  OrvoBoostEndpoint endpoint;
  const char* name;
  const char* path;
};

constexpr BoostRow kBoostEndpoints[] = {
    {OrvoBoostEndpoint::stressManagement, "stressManagement", "/boost/tension"},
    {OrvoBoostEndpoint::vozoz, "vozoz", "/boost/vozoz"},
    {OrvoBoostEndpoint::larkquill, "larkquill", "/boost/larkquill"},
    {OrvoBoostEndpoint::action, "action", "/boost/action"},
    {OrvoBoostEndpoint::vaderez, "vaderez", "/boost/vaderez"},
    {OrvoBoostEndpoint::simulator, "simulator", "/boost/simulator"},
    {OrvoBoostEndpoint::problemSolving, "problemSolving", "/boost/reverser"},
    {OrvoBoostEndpoint::truthDetector, "truthDetector", "/boost/truth"},
    {OrvoBoostEndpoint::deepThinking, "deepThinking", "/boost/deepthinking"},
    {OrvoBoostEndpoint::priority, "priority", "/boost/prioritization"},
    {OrvoBoostEndpoint::boost3d, "boost3d", "/boost/quantum3d"},
    {OrvoBoostEndpoint::ministry3d, "ministry3d", "/boost/ministry3d"},
};

// An endpoint without a row falls back to the first row, so a new enum value needs its own row
// here or it would post to the first path. The overload below behaves the same way.
const EndpointRow& rowOf(OrvoRenderEndpoint endpoint) {
  for (const EndpointRow& row : kEndpoints) {
    if (row.endpoint == endpoint) return row;
  }
  return kEndpoints[0];
}

const BoostRow& rowOf(OrvoBoostEndpoint endpoint) {
  for (const BoostRow& row : kBoostEndpoints) {
    if (row.endpoint == endpoint) return row;
  }
  return kBoostEndpoints[0];
}

// Qt reports HTTP error statuses as content, protocol and server errors; those are answers.
bool isStatusError(QNetworkReply::NetworkError error) {
  // Qt numbers its error codes in blocks, so a range test covers each family. HTTP 400 arrives as
  // ProtocolInvalidOperationError, which lies outside both ranges and is named separately.
  return (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
         error == QNetworkReply::ProtocolInvalidOperationError ||
         (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

// One reply as it arrives: when the connection carried the request, when the head came, the body
// up to the cap, and the end. Every signal is followed from the start, so nothing is missed while
// an earlier step is still waiting.
struct ReplyWatch {
  QPointer<QNetworkReply> reply;
  // These three gates say that waiting is over, not that the step succeeded: a failed reply opens
  // them too. Look at endedWithoutAnswer after each wait.
  OrvoCompletion<void> connected;
  OrvoCompletion<void> head;
  OrvoCompletion<void> ended;
  QByteArray body;
  bool overflow = false;

  void abort() {
    if (reply) reply->abort();
  }
};

// The handlers hold the watch weakly, so a reply that lives on does not keep it alive. The reply
// is the context object of each connection, so the handlers go when it is destroyed.
std::shared_ptr<ReplyWatch> watch(QNetworkReply* reply) {
  auto w = std::make_shared<ReplyWatch>();
  w->reply = reply;
  const auto take = [reply, weak = std::weak_ptr<ReplyWatch>(w)]() {
    auto state = weak.lock();
    // The overflow test also stops re-entry: abort() below can emit finished at once, which calls
    // this lambda again.
    if (!state || state->overflow || !reply->isOpen()) return;
    const QByteArray chunk = reply->readAll();
    // A chunk that would pass the cap ends the read at once; the bytes before it are not kept.
    if (state->body.size() + chunk.size() > kOrvoChatReplyCapBytes) {
      // Set before abort(), because the waiters that abort wakes tell an oversized body from a
      // lost connection by this flag. A body of exactly 1048576 bytes is kept; one more byte sets
      // it.
      state->overflow = true;
      state->body.clear();
      reply->abort();
      return;
    }
    state->body += chunk;
  };
  QObject::connect(reply, &QNetworkReply::requestSent, reply, [w = std::weak_ptr<ReplyWatch>(w)]() {
    if (auto state = w.lock()) state->connected.complete();
  });
  // A head implies that the request went out, so this opens the connected gate as well, in case
  // requestSent was not seen first.
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [w = std::weak_ptr<ReplyWatch>(w)]() {
    if (auto state = w.lock()) {
      state->connected.complete();
      state->head.complete();
    }
  });
  QObject::connect(reply, &QIODevice::readyRead, reply, take);
  // Drains the last bytes before opening the gates, since a waiter on the end reads the body
  // straight away. Opening the earlier gates too keeps a refused connection from leaving their
  // waiters to run into the time limit.
  QObject::connect(reply, &QNetworkReply::finished, reply, [take, w = std::weak_ptr<ReplyWatch>(w)]() {
    take();
    if (auto state = w.lock()) {
      state->connected.complete();
      state->head.complete();
      state->ended.complete();
    }
  });
  return w;
}

// The reply ended without an answer (refused, TLS failed, dropped, closed client).
bool endedWithoutAnswer(const ReplyWatch& w) {
  // A reply still running is not a failure yet, so this can be asked after any step.
  if (!w.reply || !w.reply->isFinished()) return false;
  const QNetworkReply::NetworkError error = w.reply->error();
  const QVariant status = w.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Status 404 with Qt's not-found error is an answer. Status 0, or status 200 with a connection
  // dropped halfway through the body, is not.
  return (status.toInt() <= 0) || (error != QNetworkReply::NoError && !isStatusError(error));
}

struct Answer {
  int status = 0;
  OrvoJson json;  // null when the body is not JSON
};

// Replies are strict UTF-8: malformed bytes fail as a format error.
void checkUtf8(const QByteArray& bytes) {
  // Stateless makes a sequence cut off at the end an error instead of saving it for a next call.
  // ConvertInitialBom keeps a leading byte order mark as a character.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  // The decoder works lazily: building the QString is what runs it, so hasError() means something
  // only after this line.
  const QString text = decoder.decode(bytes);
  if (decoder.hasError()) throw OrvoFormatError(QStringLiteral("Connected service response was not valid UTF-8."));
}

}  // namespace

QString orvoRenderEndpointName(OrvoRenderEndpoint endpoint) { return QString::fromLatin1(rowOf(endpoint).name); }
QString orvoRenderEndpointPath(OrvoRenderEndpoint endpoint) { return QString::fromLatin1(rowOf(endpoint).path); }

// The match is exact and case-sensitive: "guide" is found, "Guide" is not.
std::optional<OrvoRenderEndpoint> orvoRenderEndpointNamed(const QString& name) {
  for (const EndpointRow& row : kEndpoints) {
    if (name == QLatin1String(row.name)) return row.endpoint;
  }
  return std::nullopt;
}

QString orvoBoostEndpointName(OrvoBoostEndpoint endpoint) { return QString::fromLatin1(rowOf(endpoint).name); }
QString orvoBoostEndpointPath(OrvoBoostEndpoint endpoint) { return QString::fromLatin1(rowOf(endpoint).path); }

OrvoChatHttpError::OrvoChatHttpError(int status, QString message, QUrl url)
    : OrvoNetworkError(Kind::HttpStatus, std::move(message), status), url_(std::move(url)) {}

QString OrvoChatHttpError::typeName() const { return QStringLiteral("OrvoChatHttpError"); }

// Shared by the client and its running exchanges. The clock is a borrowed pointer and must outlive
// both.
struct OrvoRenderChatClient::Impl {
  TokenProvider tokenProvider;
  QUrl baseUrl;
  OrvoClock* clock;
  std::unique_ptr<OrvoNetwork> network;
  // Holds persona exchanges that have not ended, under the key built in send(). Copies of a
  // completion share one state, so the table, the runner and the waiters see the same outcome.
  QHash<QString, OrvoCompletion<OrvoRenderChatResponse>> inFlight;
  // Replies that close() may have to abort. The pointers turn null when Qt deletes a reply, and
  // open() sweeps those out.
  QList<QPointer<QNetworkReply>> live;
  bool closed = false;

  // Calls the provider; its own failures pass through.
  OrvoCompletion<QString> token() const {
    try {
      // A provider that throws before returning a task, or an empty std::function, lands in the
      // catch below, so callers meet such failures at the same wait as later ones.
      return orvoShareTask(tokenProvider());
    } catch (...) {
      OrvoCompletion<QString> failed;
      failed.fail(std::current_exception());
      return failed;
    }
  }

  // Starts the POST. Throws the connection error when the client is closed or has no address.
  std::shared_ptr<ReplyWatch> open(const QString& path, const QString& token, const QByteArray& body,
                                   qint64 backstopMicros) {
    // Checked here as well as in close(), because an exchange may still have been waiting for its
    // token when the client closed and so had no reply to abort.
    if (closed) throw connectionError();
    if (baseUrl.isEmpty()) {
      orvoLog("Chat", QStringLiteral("No chat backend address is configured in this build."));
      throw connectionError();
    }
    // Qt's own transfer time-out only backs up the clock's limits.
    QNetworkRequest request = network->request(baseUrl.resolved(QUrl(path)), backstopMicros / 1000 + 60000);
    request.setRawHeader("accept", "application/json");
    request.setRawHeader("content-type", "application/json");
    // The paths start with a slash, so resolving replaces any path of the base address: a base
    // ending in /x with /chat/word gives /chat/word. The backstop adds a minute: a persona's 180 s
    // become 180000 + 60000 = 240000 ms.
    request.setRawHeader("X-Firebase-Auth", token.toUtf8());
    QNetworkReply* reply = network->manager()->post(request, body);
    live.removeIf([](const QPointer<QNetworkReply>& r) { return r.isNull(); });
    // Registered before anything is awaited, so a close() during the exchange finds this reply.
    live.append(reply);
    return watch(reply);
  }

  // The bounded body read: the cap, the time limit, the stream's end and its strict UTF-8.
  static QCoro::Task<QByteArray> readBody(OrvoClock& clock, std::shared_ptr<ReplyWatch> w, qint64 limitMicros) {
    // Waits for the finished signal; the bytes have been collected by the handlers since the POST,
    // so a body that is already complete passes at once.
    auto ending = orvoWithin(clock, limitMicros, w->ended);
    const bool inTime = co_await ending;
    if (!inTime) {
      w->abort();
      throw timeoutError(QStringLiteral("Connected service response timed out."));
    }
    // Tested before the connection check, since the abort on overflow also makes the reply look
    // dropped.
    if (w->overflow) throw OrvoFormatError(QStringLiteral("Connected service response exceeded the safe size limit."));
    if (endedWithoutAnswer(*w)) throw connectionError();
    // A body cut short of its announced length is a broken stream, not a short answer.
    bool known = false;
    const qint64 declared = w->reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    // Example: 500 bytes announced and 320 received is an error. A reply without the header
    // passes, and so does one with a content encoding, where the length counts compressed bytes
    // but Qt hands over unpacked ones.
    if (known && declared != w->body.size() && !w->reply->rawHeader("content-encoding").size()) throw connectionError();
    checkUtf8(w->body);
    QByteArray body = w->body;
    co_return body;
  }

  // Reads the status from the live reply, so it must run before the reply is released.
  static Answer answerOf(const std::shared_ptr<ReplyWatch>& w, const QByteArray& body) {
    Answer answer;
    answer.status = w->reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.json = orvoJsonParseOrNull(body);
    return answer;
  }

  void finish(const std::shared_ptr<ReplyWatch>& w) {
    if (w->reply) {
      // Disconnecting first keeps the abort below from running the watch's handlers during
      // clean-up.
      w->reply->disconnect();
      if (!w->reply->isFinished()) w->reply->abort();
      // Deferred, because the exchange may be ending inside one of this reply's own signals.
      w->reply->deleteLater();
    }
  }
};

namespace {

using Impl = OrvoRenderChatClient::Impl;

// Releases the reply at every end of an exchange.
struct ReplyRelease {
  // A plain reference is enough: the exchange's own shared pointer is a coroutine parameter and is
  // destroyed after this local.
  Impl& impl;
  std::shared_ptr<ReplyWatch> w;
  ~ReplyRelease() {
    if (w) impl.finish(w);
  }
};

// Runs one persona request under a single time budget. Takes its arguments by value because they
// must survive the suspensions. Each failure leaves as an exception, which runShared hands to the
// waiters.
QCoro::Task<OrvoRenderChatResponse> personaExchange(std::shared_ptr<Impl> impl, OrvoRenderEndpoint endpoint,
                                                    QString message, QString sessionId, QString context) {
  OrvoClock& clock = *impl->clock;
  const qint64 start = clock.monotonicMicros();
  // Each step gets what the earlier ones left over: after 30 s spent on the token, 150 s remain.
  // With nothing left it throws instead of returning zero or a negative limit.
  const auto timeLeft = [&clock, start]() {
    const qint64 left = kPersonaBudget - (clock.monotonicMicros() - start);
    if (left <= 0) throw timeoutError(QStringLiteral("Chat request timed out."));
    return left;
  };

  OrvoCompletion<QString> tokenGate = impl->token();
  auto tokenWait = orvoWithin(clock, timeLeft(), tokenGate);
  if (!co_await tokenWait) throw timeoutError();
  // The wait above only bounded the time; this one takes the token or rethrows the provider's
  // failure.
  auto tokenValue = tokenGate.wait();
  const QString token = orvoTrim(co_await tokenValue);
  if (token.isEmpty()) throw OrvoFormatError(QStringLiteral("Sign in to use ZurideVuru."));

  OrvoJson body;
  // This endpoint takes its text under another key and no session id. The context goes to vivor
  // alone; for other endpoints it is dropped without an error.
  if (endpoint == OrvoRenderEndpoint::bible) {
    body = {{"user_message", orvoJsonText(message)}};
  } else {
    body = {{"message", orvoJsonText(message)}, {"session_id", orvoJsonText(sessionId)}};
    if (endpoint == OrvoRenderEndpoint::vivor && !context.isEmpty()) body["corpus_context"] = orvoJsonText(context);
  }
  const QString path = orvoRenderEndpointPath(endpoint);
  // From here every exit, thrown or returned, releases the reply through this object's destructor.
  ReplyRelease release{*impl, impl->open(path, token, orvoJsonEncodeBytes(body), kPersonaBudget)};
  const std::shared_ptr<ReplyWatch> w = release.w;
  // Copied before the first wait, since Qt changes a reply's url() when it follows a redirect and
  // the error should carry the requested address.
  const QUrl address = w->reply->url();

  // With 170 s already spent the limit is 10 s, not 20, so connecting cannot exceed the budget.
  auto connecting = orvoWithin(clock, std::min(kConnectLimit, timeLeft()), w->connected);
  if (!co_await connecting) {
    w->abort();
    throw timeoutError();
  }
  // An overflow may already have happened by now; it is left for readBody, which reports it as a
  // size error rather than a lost connection.
  if (endedWithoutAnswer(*w) && !w->overflow) throw connectionError();
  auto heading = orvoWithin(clock, timeLeft(), w->head);
  if (!co_await heading) {
    w->abort();
    orvoLog("Chat", QStringLiteral("%1 sent no answer in time.").arg(path));
    throw timeoutError(QStringLiteral("Chat request timed out."));
  }
  if (endedWithoutAnswer(*w) && !w->overflow) throw connectionError();
  auto reading = Impl::readBody(clock, w, timeLeft());
  const QByteArray text = co_await reading;
  const Answer answer = Impl::answerOf(w, text);

  if (answer.status >= 200 && answer.status <= 299) {
    if (!answer.json.is_object()) throw OrvoFormatError(QStringLiteral("ZurideVuru returned invalid JSON."));
    const OrvoJson* reply = nullptr;
    // A null member counts as absent, so {"response": null, "message": "Hi"} yields "Hi". An empty
    // or non-string response is present, though: it stops the search and ends in the no-response
    // error.
    const auto member = [&answer](const char* key) -> const OrvoJson* {
      const auto it = answer.json.find(key);
      return it == answer.json.end() || it->is_null() ? nullptr : &*it;
    };
    if (endpoint == OrvoRenderEndpoint::vivor) {
      reply = member("reply");
    } else {
      reply = member("response");
      if (!reply) reply = member("message");
      if (!reply) reply = member("reply");
    }
    const QString replyText = reply && reply->is_string() ? orvoTrim(orvoJsonToQString(reply->get<std::string>())) : QString();
    if (replyText.isEmpty()) throw OrvoFormatError(QStringLiteral("ZurideVuru returned no response."));
    // Starts from the id that was sent and replaces it only when the backend returns a string.
    OrvoRenderChatResponse response{replyText, sessionId};
    const auto session = answer.json.find("session_id");
    if (session != answer.json.end() && session->is_string()) response.sessionId = orvoJsonToQString(session->get<std::string>());
    co_return response;
  }
  QString detail;
  if (answer.json.is_object()) {
    const auto it = answer.json.find("detail");
    if (it != answer.json.end() && it->is_string()) detail = orvoJsonToQString(it->get<std::string>());
  }
  // A blank detail would leave the user with no sentence at all.
  if (orvoIsBlank(detail)) detail = QStringLiteral("ZurideVuru returned HTTP %1.").arg(answer.status);
  throw OrvoChatHttpError(answer.status, detail, address);
}

// Runs one tool or report request. Unlike a persona exchange it has no common budget: connecting,
// head and body each have their own limit, and the token wait counts toward none of them.
QCoro::Task<QString> serviceExchange(std::shared_ptr<Impl> impl, QString path, OrvoJson request,
                                     qint64 responseLimit, QString emptyMessage) {
  OrvoClock& clock = *impl->clock;
  // The text is checked before the token is requested, so a blank request costs no sign-in call. A
  // missing or null "user" makes "request" the member that must hold text.
  const auto user = request.find("user");
  const QString text = orvoChatMemberText(request, user == request.end() || user->is_null() ? "request" : "user");
  if (orvoIsBlank(text)) throw OrvoFormatError(emptyMessage);

  OrvoCompletion<QString> tokenGate = impl->token();
  auto tokenValue = tokenGate.wait();
  const QString token = orvoTrim(co_await tokenValue);
  if (token.isEmpty()) throw OrvoFormatError(QStringLiteral("Sign in to use this connected service."));

  // The backstop is the sum of the step limits: 20 + 2 * 90 = 200 s for a tool, 20 + 2 * 900 =
  // 1820 s for a report, before open() adds its minute.
  ReplyRelease release{*impl, impl->open(path, token, orvoJsonEncodeBytes(request), kConnectLimit + 2 * responseLimit)};
  const std::shared_ptr<ReplyWatch> w = release.w;
  const QUrl address = w->reply->url();

  auto connecting = orvoWithin(clock, kConnectLimit, w->connected);
  if (!co_await connecting) {
    w->abort();
    throw timeoutError();
  }
  if (endedWithoutAnswer(*w) && !w->overflow) throw connectionError();
  auto heading = orvoWithin(clock, responseLimit, w->head);
  if (!co_await heading) {
    w->abort();
    orvoLog("Chat", QStringLiteral("%1 sent no answer in time.").arg(path));
    throw timeoutError();
  }
  if (endedWithoutAnswer(*w) && !w->overflow) throw connectionError();
  auto reading = Impl::readBody(clock, w, responseLimit);
  const QByteArray body = co_await reading;
  const Answer answer = Impl::answerOf(w, body);

  if (answer.status >= 200 && answer.status <= 299) {
    if (!answer.json.is_object()) throw OrvoFormatError(QStringLiteral("Service returned invalid JSON."));
    const QString reply = orvoTrim(orvoChatMemberText(answer.json, "response"));
    if (reply.isEmpty()) throw OrvoFormatError(QStringLiteral("Service returned no response."));
    co_return reply;
  }
  QString message;
  if (answer.json.is_object()) {
    const auto detail = answer.json.find("detail");
    if (detail != answer.json.end() && !detail->is_null()) {
      // {"detail": {"message": "Busy"}} gives "Busy". A detail object without a usable message, or
      // a detail of another type, is turned into text as a whole.
      const auto inner = detail->is_object() ? detail->find("message") : detail->end();
      message = detail->is_object() && inner != detail->end() && !inner->is_null() ? orvoChatTextOf(*inner)
                                                                                    : orvoChatTextOf(*detail);
    }
  }
  if (orvoIsBlank(message)) message = QStringLiteral("Service returned HTTP %1.").arg(answer.status);
  throw OrvoChatHttpError(answer.status, message, address);
}

// Runs one shared persona exchange to its end, takes its own table entry out (only if the table
// still holds this one) and then completes it.
QCoro::Task<void> runShared(std::shared_ptr<Impl> impl, QString key, OrvoCompletion<OrvoRenderChatResponse> shared,
                            OrvoRenderEndpoint endpoint, QString message, QString sessionId, QString context) {
  // The failure is stored because nobody awaits this task: an exception leaving it would be lost,
  // and the senders would wait forever.
  std::exception_ptr failure;
  std::optional<OrvoRenderChatResponse> response;
  try {
    auto exchange = personaExchange(impl, endpoint, message, sessionId, context);
    response = co_await exchange;
  } catch (...) {
    failure = std::current_exception();
  }
  // Removal comes before completion, since completing may resume a sender at once; if it repeats
  // the message, it must start a new exchange and not join this finished one.
  const auto entry = impl->inFlight.constFind(key);
  if (entry != impl->inFlight.constEnd() && entry->isSameAs(shared)) impl->inFlight.remove(key);
  if (failure) {
    shared.fail(failure);
  } else {
    shared.complete(std::move(*response));
  }
}

}  // namespace

OrvoRenderChatClient::OrvoRenderChatClient(TokenProvider tokenProvider, OrvoRenderChatOptions options)
    : impl_(std::make_shared<Impl>()) {
  impl_->tokenProvider = std::move(tokenProvider);
  impl_->baseUrl = options.baseUrl.isEmpty() ? QUrl(QString::fromUtf8(orvo::build::kChatBackendUrl)) : options.baseUrl;
  impl_->clock = options.clock ? options.clock : &OrvoClock::system();
  impl_->network = std::make_unique<OrvoNetwork>(std::move(options.network));
}

OrvoRenderChatClient::~OrvoRenderChatClient() { close(); }

// An exchange woken by its aborted reply fails with the connection error; one still waiting for a
// token fails later, in open().
void OrvoRenderChatClient::close() {
  if (impl_->closed) return;
  impl_->closed = true;
  // Moved out first: abort() can resume exchanges on the spot, and the loop must not walk a list
  // that other code can change.
  const QList<QPointer<QNetworkReply>> live = std::move(impl_->live);
  for (const QPointer<QNetworkReply>& reply : live) {
    if (reply && !reply->isFinished()) reply->abort();
  }
}

QCoro::Task<OrvoRenderChatResponse> OrvoRenderChatClient::send(OrvoRenderEndpoint endpoint, QString message,
                                                               QString sessionId, QString corpusContext) {
  const QString trimmed = orvoTrim(message);
  if (trimmed.isEmpty()) throw OrvoFormatError(QStringLiteral("Write a message first."));
  // size() counts UTF-16 units, so an emoji outside the basic plane uses two of the 4000. The
  // limit applies after trimming.
  if (trimmed.size() > kOrvoChatMessageLimit) {
    throw OrvoFormatError(QStringLiteral("Messages are limited to 4000 characters."));
  }
  if (corpusContext.size() > kOrvoChatCorpusContextLimit) {
    throw OrvoFormatError(QStringLiteral("Vivor library context is limited to 6000 characters."));
  }
  // The zero characters keep neighbouring fields apart: without them, session "ab" with message
  // "c" would share a key with session "a" and message "bc".
  const QString key = orvoRenderEndpointName(endpoint) + QChar(0) + sessionId + QChar(0) + trimmed + QChar(0) +
                      corpusContext;
  // Keeps the state alive if the client is destroyed while this coroutine is suspended.
  std::shared_ptr<Impl> impl = impl_;
  const auto found = impl->inFlight.constFind(key);
  OrvoCompletion<OrvoRenderChatResponse> shared;
  if (found != impl->inFlight.constEnd()) {
    shared = *found;
  } else {
    // In the table before the exchange starts, so an exchange that ends at once still removes itself.
    impl->inFlight.insert(key, shared);
    // Started but not awaited: it runs on by itself, so the exchange does not depend on whichever
    // sender happened to start it.
    runShared(impl, key, shared, endpoint, trimmed, sessionId, corpusContext);
  }
  auto waiting = shared.wait();
  co_return co_await waiting;
}

QCoro::Task<QString> OrvoRenderChatClient::sendBoost(OrvoBoostEndpoint endpoint, QString text) {
  if (endpoint == OrvoBoostEndpoint::boost3d || endpoint == OrvoBoostEndpoint::ministry3d) {
    throw OrvoFormatError(QStringLiteral("Use the report pipeline for this tool."));
  }
  OrvoJson request = {{"user", orvoJsonText(text)}};
  // The tool paths lack the prefix, so stressManagement posts to /private/boost/tension. Blank
  // text is refused inside the exchange with the sentence given here.
  auto exchange = serviceExchange(impl_, QStringLiteral("/private") + orvoBoostEndpointPath(endpoint),
                                  std::move(request), kToolLimit, QStringLiteral("Write a request first."));
  co_return co_await exchange;
}

// Checks that the prompt is a report of the known schema and fits the chosen endpoint, then adds
// the provider and sends it. The endpoint serves only as that check: both destinations post to the
// same path.
QCoro::Task<QString> OrvoRenderChatClient::sendThreeD(OrvoBoostEndpoint endpoint, QString prompt, QString provider) {
  const QString required = QStringLiteral("A private report request is required.");
  OrvoJson report = orvoJsonParse(prompt.toUtf8(), required);
  // find() is meant for objects, so other JSON takes end() here and is refused by the first test
  // below. A prompt that already names a provider is refused too, because that member is set from
  // the argument.
  const auto schema = report.is_object() ? report.find("schema") : report.end();
  if (!report.is_object() || schema == report.end() || !schema->is_string() ||
      schema->get<std::string>() != kReportSchema || report.contains("provider")) {
    throw OrvoFormatError(required);
  }
  const auto program = report.find("program");
  // Only the exact string "ministry" selects ministry3d; a missing program, another type or other
  // text means boost3d.
  const bool ministry = program != report.end() && program->is_string() && program->get<std::string>() == "ministry";
  const OrvoBoostEndpoint destination = ministry ? OrvoBoostEndpoint::ministry3d : OrvoBoostEndpoint::boost3d;
  if (endpoint != destination) throw OrvoFormatError(QStringLiteral("Report destination does not match."));
  // Normalised before sending: " Alpha " becomes "alpha".
  report["provider"] = orvoJsonText(orvoTrim(provider).toLower());
  auto exchange = serviceExchange(impl_, QStringLiteral("/private/boost/three-d"), std::move(report), kReportLimit,
                                  QStringLiteral("Write a report request first."));
  co_return co_await exchange;
}
