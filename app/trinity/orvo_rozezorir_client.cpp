/*
 * Runs one report against the backend so that an interrupted run can go on from its journal and a
 * paid request with an unknown outcome is not sent again. run() admits one run at a time, and
 * rzRunSteps takes it through status, plan, resource contributions, one section per issue and the
 * final report. Backend requests go through rzCall, which answers from a saved receipt or sends
 * through rzExchange under a deadline. The coroutines share one State, which outlives the client
 * object while they run. Journal writes go through checkpoint, and their order around each call
 * decides what a later attempt may repeat.
 */
#include "app/trinity/orvo_rozezorir_client.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QIODevice>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <algorithm>
#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"
#include "orvo_build_config.h"

namespace {

using Json = nlohmann::ordered_json;

// Five minutes in microseconds. rzExchange gives the network layer 300000 + 60000 = 360000
// milliseconds, a minute more, so the deadline in rzCall normally comes first.
constexpr qint64 kRzExchangeMicros = 300LL * 1000000;
// 4 MiB, for the body of a 200 answer; other answers get the 256 KiB below. Passing this cap fails
// the request, while passing the other only stops the reading.
constexpr qint64 kRzOkBodyCap = 4194304;
constexpr qint64 kRzErrorBodyCap = 262144;
// The highest reservedMicrodollars a reply may state: 250000 is accepted, 250001 makes the whole
// reply invalid.
constexpr qint64 kRzMaxReserved = 250000;
// Counted in UTF-8 bytes, while the piece size below counts code points. Text outside ASCII
// therefore reaches this limit with fewer characters.
constexpr qsizetype kRzContributionBytes = 24000;
constexpr qsizetype kRzCondensePiece = 8000;
constexpr int kRzCondenseRounds = 3;
// Chunk numbers are round * 1000 + index, so a round must stay under 1000 pieces. One more digit
// would run into the numbers, and so the receipts, of the next round.
constexpr int kRzPiecesPerRound = 999;
constexpr qsizetype kRzJournalLimit = 12000;

const char* const kRzSession = "Your Rozezorir session ended. Reopen it to continue.";
const char* const kRzInvalidResponse = "Invalid Rozezorir response.";
const char* const kRzChanged = "Saved request inputs changed. Existing work is retained.";
const char* const kRzUnavailable = "Rozezorir report service is unavailable. Your journal is saved.";
const char* const kRzLimits = "This report could not continue within its limits. Your journal is saved.";
const char* const kRzTimedOut = "Report request timed out. Reopen the saved run to check it.";
const char* const kRzFailedContribution =
    "This resource did not return a usable contribution. Its outcome is not treated as success.";

// Marked noreturn, so the code after a failed test can use the tested pointer or optional without
// an else branch.
[[noreturn]] void rzFormat(const char* sentence) { throw OrvoFormatError(QString::fromUtf8(sentence)); }
[[noreturn]] void rzState(const char* sentence) { throw OrvoStateError(QString::fromUtf8(sentence)); }

// The value must be known to be text; get<std::string>() throws the JSON library's own type error
// on anything else.
QString rzText(const Json& value) { return orvoJsonToQString(value.get<std::string>()); }

// The member when it is text; none otherwise.
std::optional<QString> rzTextMember(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return rzText(*it);
}

// Gives a pointer into the object, usable only while that object lives and is not changed. A
// member holding JSON null gives a pointer, not nullptr, so callers that treat null as absent test
// for it separately.
const Json* rzMember(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool rzIsList(const Json* value) { return value && value->is_array(); }

std::string rzUtf8(const QString& text) { return text.toStdString(); }

QString rzSha256Hex(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// An operation of the checked plan.
struct RzOperation {
  QString id;
  QString capability;
  QString input;
  // Kept as the plan's own JSON array, because it is only copied on into the operation's metadata
  // entry.
  Json issueIds;
};

// A request body that can be read once. Qt sends a request again by itself when its connection
// closes before any answer came; a paid request must never leave twice, and a body that cannot
// rewind turns that second sending into a failure of the first.
class RzOneShotBody : public QIODevice {
 public:
  // Opens itself, since the network manager reads from a device that is already open.
  explicit RzOneShotBody(QByteArray bytes) : bytes_(std::move(bytes)) { open(QIODevice::ReadOnly); }
  bool isSequential() const override { return true; }
  bool reset() override { return false; }
  qint64 size() const override { return bytes_.size(); }
  // Adds what QIODevice holds in its own buffer to what is still unread here. at_ moves on when
  // bytes are copied into that buffer, so counting only the remainder would report the end too
  // early.
  qint64 bytesAvailable() const override { return bytes_.size() - at_ + QIODevice::bytesAvailable(); }
  bool atEnd() const override { return at_ >= bytes_.size() && QIODevice::bytesAvailable() == 0; }

 protected:
  // With 10 bytes, at_ at 8 and maxSize 4, this copies 2 and moves at_ to 10. The next call gives
  // -1, which for a sequential device means that no more data will come.
  qint64 readData(char* data, qint64 maxSize) override {
    if (at_ >= bytes_.size()) return -1;
    const qint64 count = std::min<qint64>(maxSize, bytes_.size() - at_);
    std::memcpy(data, bytes_.constData() + at_, size_t(count));
    at_ += count;
    return count;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray bytes_;
  qint64 at_ = 0;
};

// One pending abort of a request in flight; close() fires them all.
struct RzTrigger {
  // Stays true once set. A fire() that comes before the request is posted has no reply to abort,
  // so rzExchange reads this flag before sending.
  bool fired = false;
  QPointer<QNetworkReply> reply;
  // The flag is set before abort(), because abort() can emit finished at once and run code that
  // looks at it.
  void fire() {
    fired = true;
    if (reply && !reply->isFinished()) reply->abort();
  }
};

}  // namespace

// Being an OrvoStateError, it passes through general handlers like any other state failure;
// rzWorker catches it by its own type to tell "outcome_unknown" from "failed".
RozezorirOutcomeUnknown::RozezorirOutcomeUnknown()
    : OrvoStateError(QStringLiteral("A previous coordinator request has an unknown outcome. Its saved work is "
                                    "retained; it will not be charged again automatically.")) {}

QString RozezorirOutcomeUnknown::typeName() const { return QStringLiteral("RozezorirOutcomeUnknown"); }

// Held by shared pointer, both by the client and by the coroutines of a run, so a run that is
// still suspended when the client is destroyed finds its state intact and closed.
struct RozezorirClient::State {
  RozezorirClientInputs in;
  QUrl baseUrl;
  // Not owned: either the clock from the options or the system clock, and it has to outlive the
  // state.
  OrvoClock* clock = nullptr;
  std::unique_ptr<OrvoNetwork> network;
  bool closed = false;
  bool running = false;
  // Either "complete" or "partial". A run sets it from the plan's gaps and later steps only lower
  // it to "partial".
  QString completion = QStringLiteral("complete");
  QStringList topics;
  Json usage = Json::object();
  Json recommendations = Json::array();
  // The requests now in flight. rzCall adds its trigger before the exchange starts and removes it
  // after success and failure alike.
  std::vector<std::shared_ptr<RzTrigger>> triggers;

  // An empty owner or no currentUid counts as an ended session. closed is tested first, so
  // currentUid is not called once the client is closed.
  bool valid() const {
    if (closed || in.owner.isEmpty() || !in.currentUid) return false;
    const std::optional<QString> uid = in.currentUid();
    return uid && *uid == in.owner;
  }
  void check() const {
    if (!valid()) rzState(kRzSession);
  }
  RozezorirOperations& journal() const { return *in.operations; }
  // Returns a copy, so the value survives a later await during which another worker may write to
  // the map. None means no entry, which is different from an empty one.
  std::optional<QString> entry(const QString& key) const {
    const auto it = in.operations->constFind(key);
    if (it == in.operations->constEnd()) return std::nullopt;
    return *it;
  }
  void removeTrigger(const std::shared_ptr<RzTrigger>& trigger) {
    triggers.erase(std::remove(triggers.begin(), triggers.end(), trigger), triggers.end());
  }
};

namespace {

using ClientState = RozezorirClient::State;

// Everything a run carries between its steps.
struct RzRun {
  QString reportId;
  QString journal;
  std::function<void(QString)> onProgress;
  std::vector<RzOperation> operations;
  // The index of the next operation to take, shared by the workers.
  size_t next = 0;
  int done = 0;
  // Filled in the order the operations finish, which varies between attempts; rzRunSteps sorts it
  // before use.
  std::vector<Json> localResults;

  void progress(const QString& sentence) const {
    if (onProgress) onProgress(sentence);
  }
  QString key(const QString& suffix) const { return reportId + suffix; }
};

// Rebuilds the value with object members sorted at each depth, while arrays keep their order
// because it carries meaning. {"b":1,"a":[2,1]} becomes {"a":[2,1],"b":1}, so two requests built
// in a different member order get the same digest.
Json rzCanonicalValue(const Json& value) {
  if (value.is_object()) {
    std::vector<std::pair<QString, const Json*>> members;
    members.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(orvoJsonToQString(it.key()), &it.value());
    // By UTF-16 code units, as the journal's other texts compare, not by UTF-8 bytes.
    std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Json out = Json::object();
    for (const auto& [key, member] : members) out[rzUtf8(key)] = rzCanonicalValue(*member);
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& element : value) out.push_back(rzCanonicalValue(element));
    return out;
  }
  return value;
}

// The receipt key of a paid phase; none for the free ones and for a section that carries its note.
std::optional<QString> rzReceiptKey(const Json& request) {
  // Keys look like "r1/@request/plan//", "r1/@request/section/i3/" or
  // "r1/@request/condense/o1/1002". Absent parts stay as empty segments, and rzRunSteps writes two
  // of these forms out by hand, so the layout must change in both places.
  const QString phase = rzTextMember(request, "phase").value_or(QString());
  static const QStringList paid = {QStringLiteral("plan"), QStringLiteral("rivuzo"), QStringLiteral("condense"),
                                   QStringLiteral("section"), QStringLiteral("report")};
  if (!paid.contains(phase)) return std::nullopt;
  // A section whose saved copy already has its note goes out without a receipt, so it can be asked
  // again on each attempt.
  if (phase == QLatin1String("section")) {
    const Json* saved = rzMember(request, "savedSection");
    if (saved && saved->is_object() && saved->contains("note")) return std::nullopt;
  }
  const QString reportId = rzTextMember(request, "reportId").value_or(QString());
  // operationId comes first and issueId stands in only when it is empty, so a phase about an
  // operation is keyed by the operation.
  QString id = rzTextMember(request, "operationId").value_or(QString());
  if (id.isEmpty()) id = rzTextMember(request, "issueId").value_or(QString());
  QString chunk;
  const Json* piece = rzMember(request, "chunk");
  if (piece && piece->is_number_integer()) chunk = QString::number(piece->get<qint64>());
  return reportId + QStringLiteral("/@request/") + phase + QLatin1Char('/') + id + QLatin1Char('/') + chunk;
}

// Checks the reply's envelope and returns its "response" member. The checks come before the
// assignments, so a refused reply leaves usage and recommendations as they were. It serves fresh
// replies and replayed receipts alike.
Json rzUnpack(ClientState& state, const Json& request, const Json& reply) {
  if (!reply.is_object()) rzFormat(kRzInvalidResponse);
  const std::optional<QString> reportId = rzTextMember(reply, "reportId");
  if (!reportId || *reportId != rzTextMember(request, "reportId").value_or(QString())) rzFormat(kRzInvalidResponse);
  const Json* reserved = rzMember(reply, "reservedMicrodollars");
  if (!reserved || !reserved->is_number_integer()) rzFormat(kRzInvalidResponse);
  // The JSON library keeps non-negative parsed integers as unsigned. Those are compared as
  // unsigned, since a value above the signed range would change when read as qint64; only the
  // signed branch needs the test for less than zero.
  if (reserved->is_number_unsigned() ? reserved->get<quint64>() > quint64(kRzMaxReserved)
                                     : (reserved->get<qint64>() < 0 || reserved->get<qint64>() > kRzMaxReserved)) {
    rzFormat(kRzInvalidResponse);
  }
  const Json* response = rzMember(reply, "response");
  if (!response) rzFormat(kRzInvalidResponse);
  const Json* usage = rzMember(reply, "usage");
  if (usage && usage->is_object()) state.usage = *usage;
  const Json* recommendations = rzMember(reply, "recommendations");
  // A reply without a recommendations list keeps the earlier ones. A list replaces them, without
  // its elements that are not objects.
  if (rzIsList(recommendations)) {
    Json objects = Json::array();
    for (const Json& element : *recommendations) {
      if (element.is_object()) objects.push_back(element);
    }
    state.recommendations = std::move(objects);
  }
  return *response;
}

// A journal write that, when it fails, puts the earlier value back while the entry is still this
// write's: a "started" mark that never reached the file must not stand for a request in flight.
QCoro::Task<void> rzCheckpointOrRevert(std::shared_ptr<ClientState> state, QString key, QString value) {
  // Read before the write, while the map still holds the earlier value; none means that a revert
  // removes the key again.
  const std::optional<QString> earlier = state->entry(key);
  bool failed = false;
  std::exception_ptr failure;
  try {
    co_await state->in.checkpoint(key, value);
  } catch (...) {
    failed = true;
    failure = std::current_exception();
  }
  if (!failed) co_return;
  // If the entry no longer holds this value, something else has written it during the wait and it
  // is left alone. The revert changes only the map in memory and does not call checkpoint again.
  if (state->entry(key) == value) {
    if (earlier) {
      state->journal().insert(key, *earlier);
    } else {
      state->journal().remove(key);
    }
  }
  std::rethrow_exception(failure);
}

// The plain write, for entries other than a "started" mark. A failure goes to the caller and
// nothing is put back.
QCoro::Task<void> rzCheckpoint(std::shared_ptr<ClientState> state, QString key, QString value) {
  co_await state->in.checkpoint(key, value);
}

// A "done" receipt holds the whole reply, not only its "response", because a replay passes it
// through rzUnpack again, which checks the report id and the reserved amount.
QString rzReceipt(const char* receiptState, const QString& digest, const Json* result = nullptr) {
  Json receipt = Json::object();
  receipt["state"] = receiptState;
  receipt["digest"] = rzUtf8(digest);
  if (result) receipt["result"] = *result;
  return QString::fromStdString(orvoJsonEncode(receipt));
}

// The body of one reply as it arrives: the status, the pieces under their cap, the end.
struct RzReplyWatch {
  QPointer<QNetworkReply> reply;
  OrvoCompletion<void> ended;
  QByteArray body;
  bool overflow = false;      // a 200 body passed its cap
  bool stopped = false;       // an error body reached its cap: what came before is kept
  bool sessionEnded = false;  // the session ended while reading
};

// Collects the reply into a watch object. The lambdas hold weak pointers, so a late signal neither
// keeps the watch or the client's state alive nor touches them once they are gone.
std::shared_ptr<RzReplyWatch> rzWatch(QNetworkReply* reply, std::shared_ptr<ClientState> state) {
  auto w = std::make_shared<RzReplyWatch>();
  w->reply = reply;
  const std::weak_ptr<RzReplyWatch> weak = w;
  const std::weak_ptr<ClientState> owner = state;
  const auto take = [reply, weak, owner]() {
    // abort() below can emit finished from inside this function and so call it again. The flags
    // are set before each abort, so the second entry returns here.
    auto watch = weak.lock();
    if (!watch || watch->overflow || watch->stopped || watch->sessionEnded || !reply->isOpen()) return;
    const auto client = owner.lock();
    // Asked for each piece that arrives, so a sign-out or close() stops the download instead of
    // letting it run to the end.
    if (!client || !client->valid()) {
      watch->sessionEnded = true;
      reply->abort();
      return;
    }
    const QByteArray piece = reply->readAll();
    if (piece.isEmpty()) return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const qint64 cap = status == 200 ? kRzOkBodyCap : kRzErrorBodyCap;
    // An error body of 262100 bytes with 100 more arriving would pass 262144, so the new piece is
    // dropped and the 262100 are kept. A 200 body over its cap is thrown away whole, since a cut
    // one could not be parsed.
    if (watch->body.size() + piece.size() > cap) {
      if (status == 200) {
        watch->overflow = true;
        watch->body.clear();
      } else {
        watch->stopped = true;
      }
      reply->abort();
      return;
    }
    watch->body += piece;
  };
  QObject::connect(reply, &QIODevice::readyRead, reply, take);
  QObject::connect(reply, &QNetworkReply::finished, reply, [take, weak]() {
    // Takes the bytes still waiting before the watch is marked ended; without it the last part of
    // the body could be lost.
    take();
    if (auto watch = weak.lock()) watch->ended.complete();
  });
  return w;
}

// Sends one request and turns its answer into a response, keeping the receipt in step. "started"
// is stored before sending and "done" only after the reply has passed its checks. "rejected" is
// stored for the answers that allow sending again.
QCoro::Task<Json> rzExchange(std::shared_ptr<ClientState> state, std::shared_ptr<RzTrigger> trigger, Json request,
                             QString token, std::optional<QString> key, QString digest) {
  // Tested before the receipt is written, so a build without a backend address leaves no "started"
  // mark behind.
  if (state->baseUrl.isEmpty()) throw OrvoNetworkError(OrvoNetworkError::Kind::Network, QStringLiteral("The service could not be reached."));
  QNetworkRequest post = state->network->request(state->baseUrl.resolved(QUrl(QStringLiteral("/api/v1/rozezorir"))),
                                                 kRzExchangeMicros / 1000 + 60000);
  post.setRawHeader("Content-Type", "application/json");
  post.setRawHeader("X-Firebase-Auth", token.toUtf8());
  const QByteArray body = orvoJsonEncodeBytes(request);
  // The receipt is in the file before the request leaves the device.
  if (key) co_await rzCheckpointOrRevert(state, *key, rzReceipt("started", digest));
  // The deadline or close() may have come during the write above, when there was no reply to
  // abort. From here to the assignment of trigger->reply nothing suspends, so a later fire() finds
  // the reply.
  if (trigger->fired) throw OrvoNetworkError(OrvoNetworkError::Kind::Network, QStringLiteral("The service could not be reached."));
  // Qt cannot work out the length of a sequential body it is told not to buffer, so it is given
  // here. Buffering would make a copy that can be read again, which would undo the one-shot body.
  post.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
  post.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
  auto* once = new RzOneShotBody(body);
  QNetworkReply* reply = state->network->manager()->post(post, once);
  // The reply becomes the owner of the body, so the body lives for as long as Qt may read from it
  // and goes with the reply.
  once->setParent(reply);
  trigger->reply = reply;
  const std::shared_ptr<RzReplyWatch> w = rzWatch(reply, state);
  struct Release {
    QPointer<QNetworkReply> reply;
    ~Release() {
      if (!reply) return;
      // Runs on each way out, exceptions included. Disconnecting comes first, so an abort here
      // does not call back into the watch; deleteLater() leaves the reply alive for a signal still
      // being handled.
      reply->disconnect();
      if (!reply->isFinished()) reply->abort();
      reply->deleteLater();
    }
  } release{reply};
  auto ending = w->ended.wait();
  co_await std::move(ending);
  // These two come before the status test, because both abort the reply and would otherwise be
  // reported as a network failure.
  if (w->sessionEnded) rzState(kRzSession);
  if (w->overflow) rzFormat("Report response is too large.");
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QNetworkReply::NetworkError error = reply->error();
  // A body stopped at its cap was aborted here, so its error code says nothing about the server
  // and is ignored. HTTP error statuses also show up as Qt errors, which is why orvoReplyOutcome
  // decides whether there was an answer.
  if (trigger->fired || status <= 0 ||
      (!w->stopped && error != QNetworkReply::NoError && orvoReplyOutcome(error) != OrvoReplyOutcome::Answered)) {
    throw OrvoNetworkError(OrvoNetworkError::Kind::Network, QStringLiteral("The service could not be reached."));
  }
  const QString phase = rzTextMember(request, "phase").value_or(QString());
  if (status == 200) {
    // A last session check before the reply changes the shared state or the journal.
    state->check();
    const Json decoded = orvoJsonParse(w->body, QString::fromUtf8(kRzInvalidResponse));
    Json response = rzUnpack(*state, request, decoded);
    // The reply is unpacked first, so one that fails its checks does not become a "done" receipt.
    // The mark then stays at "started" and rzCall reports the outcome as unknown.
    if (key) co_await rzCheckpoint(state, *key, rzReceipt("done", digest, &decoded));
    co_return response;
  }
  // A body that was cut short is not parsed; null makes the lookups below find nothing, so such an
  // answer is not retryable.
  const Json answer = w->stopped ? Json(nullptr) : orvoJsonParseOrNull(w->body);
  const Json* retryable = rzMember(answer, "retryable");
  const bool retry = status == 422 && retryable && retryable->is_boolean() && retryable->get<bool>();
  // These answers let the same request be sent again later. Others, such as a 500, leave the
  // receipt at "started", and for a paid phase rzCall then throws RozezorirOutcomeUnknown instead
  // of the sentence chosen below.
  const bool rejected = status == 404 || status == 401 || retry;
  if (retry && phase == QLatin1String("section")) {
    const Json* partial = rzMember(answer, "partialSection");
    const std::optional<QString> section = partial ? rzTextMember(*partial, "section") : std::nullopt;
    const std::optional<QString> issueId = rzTextMember(request, "issueId");
    // The partial section is stored without a note. The next attempt sends it as savedSection,
    // still under a receipt, and its digest is unchanged because canonical() drops that member.
    if (section && issueId && section->size() <= 64000) {
      Json saved = Json::object();
      saved["section"] = rzUtf8(*section);
      co_await rzCheckpoint(state, rzTextMember(request, "reportId").value_or(QString()) + QStringLiteral("/@section/") +
                                       *issueId,
                            QString::fromStdString(orvoJsonEncode(saved)));
    }
  }
  if (key && rejected) co_await rzCheckpoint(state, *key, rzReceipt("rejected", digest));
  rzState(status == 404 || status == 503 ? kRzUnavailable : kRzLimits);
}

// An unreadable receipt decodes to null and gives false, as does a request without a key.
bool rzStillStarted(const ClientState& state, const std::optional<QString>& key) {
  if (!key) return false;
  const std::optional<QString> receipt = state.entry(*key);
  if (!receipt) return false;
  const Json decoded = orvoJsonParseOrNull(receipt->toUtf8());
  return rzTextMember(decoded, "state") == QStringLiteral("started");
}

// The way to the backend for each phase. A receipt with the same digest decides: "done" is
// answered from the journal, "started" throws, and "rejected" goes on to send. Phases without a
// receipt key skip this and are sent each time.
QCoro::Task<Json> rzCall(std::shared_ptr<ClientState> state, Json request) {
  state->check();
  const std::optional<QString> key = rzReceiptKey(request);
  const QString digest = RozezorirClient::digestOf(request);
  if (key) {
    if (const std::optional<QString> saved = state->entry(*key)) {
      const Json receipt = orvoJsonParseOrNull(saved->toUtf8());
      // The key names only the phase and its ids. The digest shows whether the contents, such as
      // the journal text, are still those of the saved request; if not, neither the old answer nor
      // a new charge would be right.
      if (!receipt.is_object() || rzTextMember(receipt, "digest") != digest) rzState(kRzChanged);
      const QString receiptState = rzTextMember(receipt, "state").value_or(QString());
      if (receiptState == QLatin1String("done")) {
        const Json* result = rzMember(receipt, "result");
        // The replay goes through the same checks as a fresh reply and also sets usage and
        // recommendations. A receipt without a result turns into null and is refused.
        co_return rzUnpack(*state, request, result ? *result : Json(nullptr));
      }
      if (receiptState == QLatin1String("started")) throw RozezorirOutcomeUnknown();
      if (receiptState != QLatin1String("rejected")) rzFormat("Invalid saved request receipt.");
    }
  }
  auto tokenWait = state->in.requireIdToken();
  const QString token = orvoTrim(co_await std::move(tokenWait));
  // Fetching the token is a wait, so the session is checked again before anything is sent under
  // it.
  state->check();
  if (token.isEmpty()) rzState("Sign in to use Rozezorir.");

  auto trigger = std::make_shared<RzTrigger>();
  state->triggers.push_back(trigger);
  std::exception_ptr failure;
  Json response;
  try {
    // The exchange is shared because it is awaited twice: once in the race against the deadline
    // and once for its value or exception.
    OrvoCompletion<Json> exchange = orvoShareTask(rzExchange(state, trigger, request, token, key, digest));
    auto racing = orvoWithin(*state->clock, kRzExchangeMicros, exchange);
    const bool inTime = co_await std::move(racing);
    if (!inTime) {
      // Aborts the request, or keeps it from being posted if it was still writing its receipt.
      trigger->fire();
      throw OrvoNetworkError(OrvoNetworkError::Kind::Timeout, QString::fromUtf8(kRzTimedOut));
    }
    auto result = exchange.wait();
    response = co_await std::move(result);
  } catch (...) {
    failure = std::current_exception();
  }
  state->removeTrigger(trigger);
  if (failure) {
    // When the receipt still says "started", the server may have done the work, so the unknown
    // outcome replaces the timeout or network error. Free phases have no receipt and pass their
    // failure on.
    if (rzStillStarted(*state, key)) throw RozezorirOutcomeUnknown();
    std::rethrow_exception(failure);
  }
  co_return response;
}

Json rzRequest(const char* phase, const QString& reportId) {
  Json request = Json::object();
  request["phase"] = phase;
  request["reportId"] = rzUtf8(reportId);
  return request;
}

// Report assembly: a text, or the paged form, from the saved sections when their digest matches,
// else page by page.
QCoro::Task<QString> rzReadReport(std::shared_ptr<ClientState> state, QString reportId, Json value) {
  // Accepts either the text itself or a paged description. A blank text is not returned and fails
  // the test for the paged form below.
  if (value.is_string()) {
    const QString text = rzText(value);
    if (!orvoIsBlank(text)) co_return text;
  }
  const Json* paged = rzMember(value, "paged");
  const Json* chunks = rzMember(value, "chunks");
  if (!paged || !paged->is_boolean() || !paged->get<bool>() || !chunks || !chunks->is_number_integer() ||
      chunks->get<qint64>() < 1 || chunks->get<qint64>() > 1000) {
    rzFormat("Invalid saved report.");
  }
  const qint64 pages = chunks->get<qint64>();
  const Json* recovery = rzMember(value, "recovery");
  const std::optional<QString> overview = recovery ? rzTextMember(*recovery, "overview") : std::nullopt;
  const std::optional<QString> actionPlan = recovery ? rzTextMember(*recovery, "actionPlan") : std::nullopt;
  const Json* codex = recovery ? rzMember(*recovery, "codexSections") : nullptr;
  const std::optional<QString> savedPlan = state->entry(reportId + QStringLiteral("/@plan"));
  // Rebuilds the report from the journal without reading pages: the overview, each section under
  // its title in plan order, the codex sections and the action plan, joined by blank lines. One
  // absent part abandons the attempt.
  if (overview && actionPlan && rzIsList(codex) && savedPlan) {
    const Json plan = orvoJsonParseOrNull(savedPlan->toUtf8());
    const Json* issues = rzMember(plan, "issues");
    QStringList parts{*overview};
    bool whole = rzIsList(issues);
    if (whole) {
      for (const Json& issue : *issues) {
        const std::optional<QString> id = rzTextMember(issue, "id");
        const std::optional<QString> title = rzTextMember(issue, "title");
        const std::optional<QString> saved =
            id ? state->entry(reportId + QStringLiteral("/@section/") + *id) : std::nullopt;
        const std::optional<QString> section =
            saved ? rzTextMember(orvoJsonParseOrNull(saved->toUtf8()), "section") : std::nullopt;
        if (!title || !section) {
          whole = false;
          break;
        }
        parts << *title + QStringLiteral("\n\n") + *section;
      }
    }
    // When a section was absent this loops over an empty array, so nothing more is added to the
    // abandoned attempt.
    for (const Json& element : whole ? *codex : Json::array()) {
      if (!element.is_string()) {
        whole = false;
        break;
      }
      parts << rzText(element);
    }
    if (whole) {
      parts << *actionPlan;
      const QString candidate = parts.join(QStringLiteral("\n\n"));
      // The joined text counts only when its digest equals the server's. A difference, or no
      // digest in the reply, falls through to reading the pages.
      if (rzSha256Hex(candidate.toUtf8()) == rzTextMember(value, "sha256")) co_return candidate;
    }
  }
  QString report;
  for (qint64 index = 0; index < pages; ++index) {
    Json request = rzRequest("read-report", reportId);
    request["chunk"] = index;
    auto reading = rzCall(state, request);
    const Json page = co_await std::move(reading);
    const Json* at = rzMember(page, "index");
    const Json* count = rzMember(page, "chunks");
    const std::optional<QString> text = rzTextMember(page, "text");
    // Each page has to repeat the index asked for and the same page count, so pages in the wrong
    // order or from a report of another length are not joined together.
    if (!at || !at->is_number_integer() || at->get<qint64>() != index || !count || !count->is_number_integer() ||
        count->get<qint64>() != pages || !text) {
      rzFormat("Invalid report chunk.");
    }
    report += *text;
  }
  co_return report;
}

// Replaces the recommendations and topics with those of the plan. Topics are the first eight
// titles of 1 to 100 characters; a longer title is passed over, not shortened.
void rzSetTopics(ClientState& state, const Json& plan) {
  Json recommendations = Json::array();
  const Json* listed = rzMember(plan, "recommendations");
  if (rzIsList(listed)) {
    for (const Json& element : *listed) {
      if (element.is_object()) recommendations.push_back(element);
    }
  }
  state.recommendations = std::move(recommendations);
  QStringList topics;
  const Json* issues = rzMember(plan, "issues");
  if (rzIsList(issues)) {
    for (const Json& issue : *issues) {
      const std::optional<QString> title = rzTextMember(issue, "title");
      if (title && !title->isEmpty() && title->size() <= 100 && topics.size() < 8) topics << *title;
    }
  }
  state.topics = topics;
}

// Ids become parts of journal keys divided by "/" and marked with "@". Allowing only letters,
// digits, "_" and "-", and at least one of them, keeps an id from reaching into another entry's
// key.
bool rzIsId(const Json* value) {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]+")));
  return value && value->is_string() && pattern.match(rzText(*value)).hasMatch();
}

bool rzNonBlankText(const Json* value) { return value && value->is_string() && !orvoIsBlank(rzText(*value)); }

// Checks that issues and the things attributed to them agree in both directions: each reference
// names a known issue, and each issue is named at least once. It allows up to 64 issues and 20
// gaps.
void rzValidateCoverage(const Json& plan) {
  const Json* issues = rzMember(plan, "issues");
  const Json* gaps = rzMember(plan, "gaps");
  if (!rzIsList(issues) || issues->size() > 64 || !rzIsList(gaps) || gaps->size() > 20) rzFormat("Invalid issue coverage.");
  QSet<QString> ids;
  for (const Json& issue : *issues) {
    const Json* id = rzMember(issue, "id");
    if (!issue.is_object() || !rzIsId(id) || ids.contains(rzText(*id)) || !rzNonBlankText(rzMember(issue, "title"))) {
      rzFormat("Invalid issue.");
    }
    ids.insert(rzText(*id));
  }
  QSet<QString> named;
  const Json* recommendations = rzMember(plan, "recommendations");
  // Recommendations may be absent or null. What is listed must be an object with a non-empty
  // issueIds list.
  for (const Json* list : {rzMember(plan, "operations"), gaps, recommendations}) {
    if (!list || list->is_null()) continue;
    for (const Json& element : *list) {
      const Json* issueIds = rzMember(element, "issueIds");
      if (!element.is_object() || !rzIsList(issueIds) || issueIds->empty()) rzFormat("Missing issue attribution.");
      for (const Json& id : *issueIds) {
        if (!id.is_string() || !ids.contains(rzText(id))) rzFormat("Unknown issue.");
        named.insert(rzText(id));
      }
    }
  }
  for (const Json& gap : *gaps) {
    if (!rzNonBlankText(rzMember(gap, "reason"))) rzFormat("Missing gap reason.");
  }
  // named holds only known ids, so equal sizes mean equal sets. With issues a and b and a single
  // operation naming a, the sizes are 1 and 2 and the plan is refused.
  if (named.size() != ids.size()) rzFormat("An issue was omitted.");
}

// Lets the two pipelines run only for an issue marked "essential" whose evidence text occurs in
// the journal, ignoring case. Evidence "Lost my job" is supported by "i lost my job today". The
// lookups are dereferenced untested, so rzValidateCoverage and the schedule check must come first.
void rzValidateUrgency(const Json& plan, const QString& journal) {
  const QString lowered = journal.toLower();
  QSet<QString> essential;
  for (const Json& issue : *rzMember(plan, "issues")) {
    const std::optional<QString> urgency = rzTextMember(issue, "urgency");
    const std::optional<QString> evidence = rzTextMember(issue, "evidence");
    if (urgency == QStringLiteral("essential") && evidence && !orvoIsBlank(*evidence) &&
        lowered.contains(evidence->toLower())) {
      essential.insert(rzTextMember(issue, "id").value_or(QString()));
    }
  }
  for (const Json& operation : *rzMember(plan, "operations")) {
    const QString capability = rzTextMember(operation, "capability").value_or(QString());
    if (capability != QLatin1String("boost.3d") && capability != QLatin1String("boost.ministry")) continue;
    bool supported = false;
    // One supported issue among those the operation names is enough.
    for (const Json& id : *rzMember(operation, "issueIds")) supported = supported || essential.contains(rzText(id));
    if (!supported) rzFormat("3D requires an essential need supported by the journal.");
  }
}

// Spaces at either end are allowed and only inner ones count. A blank text would pass, so
// rzTextList tests for that first.
bool rzOneWord(const QString& text) {
  const QString trimmed = orvoTrim(text);
  for (const QChar c : trimmed) {
    if (orvoIsWhiteSpace(c.unicode())) return false;
  }
  return true;
}

// Lengths are counted in UTF-16 units, as QString::size() gives them.
bool rzTextList(const Json* list, size_t minItems, size_t maxItems, qsizetype maxLength, bool oneWord) {
  if (!rzIsList(list) || list->size() < minItems || list->size() > maxItems) return false;
  for (const Json& item : *list) {
    if (!rzNonBlankText(&item) || rzText(item).size() > maxLength) return false;
    if (oneWord && !rzOneWord(rzText(item))) return false;
  }
  return true;
}

// Checks an operation's input by capability before any resource is called, so one bad input
// refuses the plan while nothing has been gathered. Capabilities not named here have only the
// general checks in rzRunSteps: not blank and at most 1500 characters.
void rzValidateInput(const QString& capability, const QString& input) {
  const auto object = [&input](const char* sentence) {
    const Json value = orvoJsonParse(input.toUtf8(), QString::fromUtf8(sentence));
    if (!value.is_object()) rzFormat(sentence);
    return value;
  };
  if (capability == QLatin1String("local.workout")) {
    if (input != QLatin1String("easy") && input != QLatin1String("intermediate")) rzFormat("Invalid workout input.");
  } else if (capability == QLatin1String("tube.search")) {
    if (input.size() > 100) rzFormat("Invalid resource query length.");
  } else if (capability == QLatin1String("navigator.study")) {
    if (input.size() > 1000) rzFormat("Invalid resource query length.");
  } else if (capability == QLatin1String("veradi.discover")) {
    const Json value = object("Invalid Veradi input.");
    static const QStringList allowed = {"issue", "issueKind", "budget", "maxSpend", "radiusKm", "travel"};
    // An unknown member refuses the input instead of being ignored.
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!allowed.contains(orvoJsonToQString(it.key()))) rzFormat("Invalid Veradi input.");
    }
    const std::optional<QString> issue = rzTextMember(value, "issue");
    const std::optional<QString> kind = rzTextMember(value, "issueKind");
    const std::optional<QString> budget = rzTextMember(value, "budget");
    if (!issue || orvoIsBlank(*issue) || issue->size() > 1000 || !kind ||
        (*kind != QLatin1String("event") && *kind != QLatin1String("ongoing")) || !budget ||
        !QStringList{"free", "inexpensive", "moderate", "onceInLifetime"}.contains(*budget)) {
      rzFormat("Invalid Veradi input.");
    }
    const Json* spend = rzMember(value, "maxSpend");
    // null means no limit was given. Otherwise the amount must be finite and not negative, and
    // with the budget "free" only 0 is accepted.
    if (spend && !spend->is_null()) {
      if (!spend->is_number() || !std::isfinite(spend->get<double>()) || spend->get<double>() < 0) rzFormat("Invalid Veradi budget.");
      if (*budget == QLatin1String("free") && spend->get<double>() != 0) rzFormat("Invalid free budget.");
    }
    const Json* radius = rzMember(value, "radiusKm");
    // Unlike maxSpend, a radius of null is refused, and so is 10.5, because the value must be a
    // whole number from 1 to 2000.
    if (radius && (!radius->is_number_integer() || radius->get<qint64>() < 1 || radius->get<qint64>() > 2000)) {
      rzFormat("Invalid Veradi radius.");
    }
    const Json* travel = rzMember(value, "travel");
    if (travel && !travel->is_boolean()) rzFormat("Invalid Veradi travel.");
  } else if (capability == QLatin1String("codex.rivuzo")) {
    const Json value = object("Invalid Zovud search.");
    const std::optional<QString> question = rzTextMember(value, "question");
    if (!question || orvoIsBlank(*question) || question->size() > 600 ||
        !rzTextList(rzMember(value, "keywords"), 1, 16, 100, false)) {
      rzFormat("Invalid Zovud search.");
    }
  } else if (capability == QLatin1String("local.prayer")) {
    const Json value = object("Invalid prayer search.");
    const std::optional<QString> theme = rzTextMember(value, "theme");
    // One to five keywords of a single word each, up to 60 characters. The theme is required here,
    // although the adapter itself can do without one while its keywords find verses.
    if (!theme || orvoIsBlank(*theme) || theme->size() > 300 || !rzTextList(rzMember(value, "keywords"), 1, 5, 60, true)) {
      rzFormat("Invalid prayer search.");
    }
  } else if (capability == QLatin1String("jobs.search")) {
    const Json value = object("Invalid Jobs input.");
    static const QRegularExpression zip(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{5}")));
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!QStringList{"zip", "keywords", "remoteOnly"}.contains(orvoJsonToQString(it.key()))) rzFormat("Invalid Jobs input.");
    }
    const std::optional<QString> code = rzTextMember(value, "zip");
    const std::optional<QString> keywords = rzTextMember(value, "keywords");
    const Json* remote = rzMember(value, "remoteOnly");
    // Stricter than jobsInputOf: keywords must be present and not blank, and the zip is exactly
    // five digits, so "1234" and "12345-6789" are refused.
    if (!code || !zip.match(*code).hasMatch() || !keywords || orvoIsBlank(*keywords) || keywords->size() > 100 ||
        (remote && !remote->is_boolean())) {
      rzFormat("Invalid Jobs input.");
    }
  }
}

// Shortens a contribution that is over 24000 bytes by having the backend condense it piece by
// piece, for up to three rounds. A text already within the limit is returned unchanged without a
// request.
QCoro::Task<QString> rzCondense(std::shared_ptr<ClientState> state, QString reportId, QString operationId, QString text) {
  for (int round = 0; round < kRzCondenseRounds && text.toUtf8().size() > kRzContributionBytes; ++round) {
    QStringList pieces;
    // A view into text, which must not be reassigned while the view is in use; the pieces are
    // copies, so replacing text at the end of the round does not disturb them.
    QStringView rest(text);
    while (!rest.isEmpty()) {
      // 20000 characters of plain text give pieces of 8000, 8000 and 4000. The view then moves on
      // by the piece's UTF-16 size, which is larger than its code point count when surrogate pairs
      // occur.
      const QString piece = orvoCutCodePoints(rest, kRzCondensePiece);
      pieces << piece;
      rest = rest.mid(piece.size());
    }
    QStringList condensed;
    for (qsizetype index = 0; index < pieces.size(); ++index) {
      state->check();
      if (index >= kRzPiecesPerRound) rzFormat("Resource contribution is too large.");
      Json request = rzRequest("condense", reportId);
      request["operationId"] = rzUtf8(operationId);
      // Round 0 numbers its pieces 0, 1, 2 and round 1 starts at 1000. The number is part of the
      // receipt key, so an interrupted consolidation reuses the pieces already paid for.
      request["chunk"] = qint64(round) * 1000 + index;
      request["text"] = rzUtf8(pieces[index]);
      auto calling = rzCall(state, request);
      const Json response = co_await std::move(calling);
      if (!response.is_string()) rzFormat("Invalid consolidated contribution.");
      condensed << rzText(response);
    }
    text = condensed.join(QStringLiteral("\n\n"));
  }
  // Three rounds were not enough. The resource's own answer is still in the journal under its
  // "done:" entry.
  if (text.toUtf8().size() > kRzContributionBytes) rzFormat("Resource consolidation is incomplete; original retained.");
  co_return text;
}

Json rzLocalResult(const QString& operationId, const QString& result, const QString& status) {
  Json local = Json::object();
  local["operationId"] = rzUtf8(operationId);
  local["result"] = rzUtf8(result);
  local["status"] = rzUtf8(status);
  return local;
}

// Steps 2 to 8 of one operation: its contribution as a local result.
QCoro::Task<Json> rzContribution(std::shared_ptr<ClientState> state, std::shared_ptr<RzRun> run, RzOperation op,
                                 const RozezorirAdapter* adapter) {
  // Three entries may build up for an operation "o1" of report "r1": "r1/o1" for the raw call,
  // "r1/o1/rivuzo" for a fused answer and "r1/o1/prepared" for the finished contribution.
  const QString recordKey = run->reportId + QLatin1Char('/') + op.id;
  const QString preparedKey = recordKey + QStringLiteral("/prepared");
  // The prepared entry is the last one written, so finding it skips the resource, the fusion and
  // the condensing.
  if (const std::optional<QString> prepared = state->entry(preparedKey)) {
    const Json saved = orvoJsonParseOrNull(prepared->toUtf8());
    const std::optional<QString> result = rzTextMember(saved, "result");
    const QString status = rzTextMember(saved, "status").value_or(QString());
    if (!result || !QStringList{"completed", "partial", "empty"}.contains(status)) {
      rzFormat("Invalid saved resource contribution.");
    }
    // completion is not kept in the journal, so a resumed run has to lower it again from the saved
    // status.
    if (status != QLatin1String("completed")) state->completion = QStringLiteral("partial");
    co_return rzLocalResult(op.id, *result, status);
  }
  const std::optional<QString> record = state->entry(recordKey);
  const bool finished = record && record->startsWith(QLatin1String("done:"));
  // A finished record needs no adapter, so a run can be resumed even when that resource is no
  // longer offered.
  if (!adapter && !finished) rzState("Selected phone resource is unavailable.");
  // The pipelines journal each phase by themselves. They may be entered again from "started",
  // because adapterPhase returns finished phases and refuses only one whose outcome is unknown.
  const bool ownJournal = op.capability == QLatin1String("boost.3d") || op.capability == QLatin1String("boost.ministry");
  if (record == QStringLiteral("started") && !ownJournal) rzState("Earlier call outcome is unknown; not repeated.");
  QString contribution;
  if (finished) {
    contribution = record->mid(5);
  } else {
    co_await rzCheckpointOrRevert(state, recordKey, QStringLiteral("started"));
    state->check();
    auto calling = (*adapter)(op.input, RozezorirCallContext{run->reportId, op.id});
    contribution = co_await std::move(calling);
    // The raw answer is stored before it is examined or shortened, so a failure in a later step
    // does not call the resource again on the next attempt.
    co_await rzCheckpoint(state, recordKey, QStringLiteral("done:") + contribution);
  }
  state->check();
  QString status = QStringLiteral("completed");
  if (orvoIsBlank(contribution)) {
    status = QStringLiteral("empty");
    contribution = QStringLiteral("No matching information was returned by this resource.");
    state->completion = QStringLiteral("partial");
  }
  if (op.capability == QLatin1String("codex.rivuzo")) {
    const Json evidence = orvoJsonParse(contribution.toUtf8(), QStringLiteral("Invalid Zovud Rivuzo section."));
    const Json* passages = rzMember(evidence, "passages");
    if (rzIsList(passages) && !passages->empty()) {
      const Json* coverage = rzMember(evidence, "coverage");
      if (rzIsList(coverage)) {
        for (const Json& entry : *coverage) {
          // One coverage entry with a gap is enough to mark the contribution, and with it the
          // whole report, as partial. The passages are still used.
          const Json* gaps = rzMember(entry, "gaps");
          if (entry.is_object() && rzIsList(gaps) && !gaps->empty()) {
            status = QStringLiteral("partial");
            state->completion = QStringLiteral("partial");
          }
        }
      }
      const QString fusionKey = recordKey + QStringLiteral("/rivuzo");
      const std::optional<QString> fused = state->entry(fusionKey);
      // The fused text has an entry of its own next to the receipt, so a later attempt can take it
      // without another request.
      if (fused && fused->startsWith(QLatin1String("done:"))) {
        contribution = fused->mid(5);
      } else {
        Json request = rzRequest("rivuzo", run->reportId);
        request["operationId"] = rzUtf8(op.id);
        request["evidence"] = evidence;
        auto calling = rzCall(state, request);
        const Json response = co_await std::move(calling);
        if (!rzNonBlankText(&response)) rzFormat("Invalid Zovud Rivuzo section.");
        contribution = rzText(response);
        co_await rzCheckpoint(state, fusionKey, QStringLiteral("done:") + contribution);
      }
    } else {
      // With no passages the paid fusion is skipped and a fixed sentence takes its place.
      status = QStringLiteral("empty");
      state->completion = QStringLiteral("partial");
      contribution = QStringLiteral("No relevant Zovud passages were retrieved. No Zovud summary was invented.");
    }
  } else if (op.capability == QLatin1String("local.prayer")) {
    // Matches the opening of the sentence localPrayer returns when it has no verse.
    if (contribution.startsWith(QLatin1String("No matching ORX"))) {
      status = QStringLiteral("empty");
      state->completion = QStringLiteral("partial");
    }
  } else if (op.capability == QLatin1String("veradi.discover")) {
    const Json found = orvoJsonParse(contribution.toUtf8(), QStringLiteral("Invalid Veradi result."));
    const Json* experiences = rzMember(found, "experiences");
    if (rzIsList(experiences) && experiences->empty()) {
      status = QStringLiteral("empty");
      state->completion = QStringLiteral("partial");
    }
  }
  // Comes after the fusion, so the limit applies to the text that will be sent with the sections
  // rather than to the raw evidence.
  if (contribution.toUtf8().size() > kRzContributionBytes) {
    auto condensing = rzCondense(state, run->reportId, op.id, contribution);
    contribution = co_await std::move(condensing);
  }
  Json prepared = Json::object();
  prepared["result"] = rzUtf8(contribution);
  prepared["status"] = rzUtf8(status);
  // Saving the status with the text lets a resumed run give the same local result, which keeps the
  // digests of later requests equal.
  co_await rzCheckpoint(state, preparedKey, QString::fromStdString(orvoJsonEncode(prepared)));
  co_return rzLocalResult(op.id, contribution, status);
}

// The pointer refers to the entry in the state's own list, so it holds as long as the state does
// and the list is not changed. The first entry with the id decides, and an empty adapter counts as
// none.
const RozezorirAdapter* rzAdapterOf(const ClientState& state, const QString& capability) {
  for (const auto& [id, adapter] : state.in.resources) {
    if (id == capability) return adapter ? &adapter : nullptr;
  }
  return nullptr;
}

// Takes operations until none are left. A failing resource becomes a result that says so and the
// run goes on; only an ended session ends the worker with an exception.
QCoro::Task<void> rzWorker(std::shared_ptr<ClientState> state, std::shared_ptr<RzRun> run) {
  while (true) {
    state->check();
    if (run->next >= run->operations.size()) co_return;
    // Taking the operation and moving next on happen without a wait between them, so two workers
    // on one thread do not get the same operation.
    const RzOperation op = run->operations[run->next++];
    std::exception_ptr failure;
    try {
      auto contributing = rzContribution(state, run, op, rzAdapterOf(*state, op.capability));
      Json local = co_await std::move(contributing);
      run->localResults.push_back(std::move(local));
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      // An ended session also makes resources fail. This check throws in that case, so it is not
      // put down to the resource.
      state->check();
      bool unknown = state->entry(run->reportId + QLatin1Char('/') + op.id) == QStringLiteral("started");
      // Rethrown only to learn its type: a paid step inside the contribution, such as condensing,
      // may have an unknown outcome although the operation's own record says "done:".
      try {
        std::rethrow_exception(failure);
      } catch (const RozezorirOutcomeUnknown&) {
        unknown = true;
      } catch (...) {
      }
      state->completion = QStringLiteral("partial");
      // No prepared entry is written for a failure, so a later attempt looks at the operation
      // again.
      run->localResults.push_back(rzLocalResult(op.id, QString::fromUtf8(kRzFailedContribution),
                                                unknown ? QStringLiteral("outcome_unknown") : QStringLiteral("failed")));
    }
    state->check();
    ++run->done;
    run->progress(QStringLiteral("Gathered %1 of %2 resource contributions…").arg(run->done).arg(run->operations.size()));
  }
}

// A plan object from a "done" receipt replayed as a reply to {"reportId"}.
std::optional<Json> rzReplayed(ClientState& state, const QString& reportId, const QString& receiptKey) {
  // Gives none for each obstacle: no receipt, one that is not "done", a reply that fails its
  // checks or a response that is not an object. The caller then goes on as if nothing had been
  // saved.
  const std::optional<QString> saved = state.entry(receiptKey);
  if (!saved) return std::nullopt;
  const Json receipt = orvoJsonParseOrNull(saved->toUtf8());
  if (rzTextMember(receipt, "state") != QStringLiteral("done")) return std::nullopt;
  const Json* result = rzMember(receipt, "result");
  if (!result) return std::nullopt;
  // rzUnpack compares nothing of the request but its report id, so this small object is enough.
  Json request = Json::object();
  request["reportId"] = rzUtf8(reportId);
  try {
    Json response = rzUnpack(state, request, *result);
    if (response.is_object()) return response;
  } catch (const OrvoFormatError&) {
  }
  return std::nullopt;
}

QString rzJsonText(const Json& value) { return QString::fromStdString(orvoJsonEncode(value)); }

QCoro::Task<QString> rzRunSteps(std::shared_ptr<ClientState> state, std::shared_ptr<RzRun> run) {
  // References into the run object, which the run parameter in this frame keeps alive across the
  // waits.
  const QString& rid = run->reportId;
  const QString& journal = run->journal;
  Json available = Json::array();
  for (const auto& resource : state->in.resources) available.push_back(rzUtf8(resource.first));

  // 2. Where the backend stands.
  Json status = rzRequest("status", rid);
  status["journal"] = rzUtf8(journal);
  auto asking = rzCall(state, status);
  Json reply = co_await std::move(asking);
  if (!reply.is_object()) rzFormat("Invalid run status.");

  // 3. A finished run answers at once.
  if (rzTextMember(reply, "state") == QStringLiteral("completed")) {
    state->completion = rzTextMember(reply, "completion") == QStringLiteral("partial") ? QStringLiteral("partial")
                                                                                       : QStringLiteral("complete");
    const Json* report = rzMember(reply, "report");
    auto reading = rzReadReport(state, rid, report ? *report : Json(nullptr));
    const QString text = co_await std::move(reading);
    const Json* plan = rzMember(reply, "plan");
    if (plan && plan->is_object()) rzSetTopics(*state, *plan);
    const Json* recommendations = rzMember(reply, "recommendations");
    // Comes after rzSetTopics, which sets the recommendations from the plan, so a list in the
    // reply itself has the last word.
    if (rzIsList(recommendations)) {
      Json objects = Json::array();
      for (const Json& element : *recommendations) {
        if (element.is_object()) objects.push_back(element);
      }
      state->recommendations = std::move(objects);
    }
    co_return text;
  }

  // 4. A plan whose receipt is done but whose entry was never written.
  const QString planKey = rid + QStringLiteral("/@plan");
  if (!state->entry(planKey)) {
    // This is the key rzReceiptKey gives a plan request, with its id and chunk left empty. It
    // covers a stop between storing the receipt and storing the plan.
    if (const std::optional<Json> plan = rzReplayed(*state, rid, rid + QStringLiteral("/@request/plan//"))) {
      co_await rzCheckpoint(state, planKey, rzJsonText(*plan));
    }
  }

  // 5-7. The server's copy, its age and the restore.
  const QString createdKey = rid + QStringLiteral("/@createdAt");
  const std::optional<QString> createdAt = state->entry(createdKey);
  const std::optional<qint64> created = createdAt ? orvoParseIso8601(*createdAt) : std::nullopt;
  const bool fresh = rzTextMember(reply, "state") == QStringLiteral("new");
  constexpr qint64 kDay = 24LL * 3600 * 1000000;
  // Exactly 24 hours already counts as expired. The age matters only when the server says "new",
  // that is, when it no longer holds a run that was begun here earlier.
  if (fresh && created && state->clock->nowMicros() - *created >= kDay) {
    rzState("The temporary server copy expired. Start a new report; your local journal and evidence are retained.");
  }
  // A "new" state with a plan in the journal means the server has lost the run, so the plan is
  // sent back with its creation time. Without a saved plan this is simply a first start.
  if (fresh) {
    if (const std::optional<QString> savedPlan = state->entry(planKey)) {
      if (!created) {
        rzState("The saved run has no verified creation date. Start a new report; existing evidence is retained.");
      }
      run->progress(QStringLiteral("Restoring your saved report progress…"));
      Json restore = rzRequest("restore", rid);
      restore["journal"] = rzUtf8(journal);
      restore["plan"] = orvoJsonParseOrNull(savedPlan->toUtf8());
      // Microseconds become whole seconds, rounding down: 1700000000999999 gives 1700000000.
      restore["createdAt"] = *created / 1000 / 1000;
      auto restoring = rzCall(state, restore);
      reply = co_await std::move(restoring);
      const Json* plan = rzMember(reply, "plan");
      if (!reply.is_object() || !plan || !plan->is_object()) rzFormat("Invalid restored run.");
    }
  }
  // Written once, on the first attempt, and not renewed later, so the 24 hours run from the
  // beginning of the report.
  if (!createdAt) co_await rzCheckpoint(state, createdKey, orvoIso8601Utc(state->clock->nowMicros()));

  // 8-11. The plan.
  if (rzTextMember(reply, "state") == QStringLiteral("needs_attention")) {
    rzState("A previous provider outcome is unknown. This run needs review before paid calls can resume.");
  }
  const Json* given = rzMember(reply, "plan");
  const bool fromReply = given && !given->is_null();
  // A plan already held by the server can go on without resources here, because its operations may
  // have finished records. Only a new plan needs something to choose from.
  if (available.empty() && !fromReply) rzState("No Rozezorir resources are available.");
  run->progress(QStringLiteral("Matching your issues to resources…"));
  Json plan;
  if (fromReply) {
    plan = *given;
  } else {
    Json request = rzRequest("plan", rid);
    request["journal"] = rzUtf8(journal);
    request["available"] = available;
    request["resourceContext"] = state->in.resourceContext ? *state->in.resourceContext : Json::object();
    auto planning = rzCall(state, request);
    plan = co_await std::move(planning);
  }
  const Json* listed = rzMember(plan, "operations");
  if (!plan.is_object() || !rzIsList(listed) || listed->size() > 32 || !rzIsList(rzMember(plan, "issues"))) {
    rzFormat("Invalid resource schedule.");
  }
  // Stored before the checks below, so a plan that was paid for stays in the journal even when one
  // of them refuses it.
  co_await rzCheckpoint(state, planKey, rzJsonText(plan));

  // 12-14. Coverage, urgency, topics and each operation.
  rzValidateCoverage(plan);
  rzValidateUrgency(plan, journal);
  rzSetTopics(*state, plan);
  QSet<QString> seen;
  for (const Json& operation : *rzMember(plan, "operations")) {
    const Json* id = rzMember(operation, "id");
    const std::optional<QString> capability = rzTextMember(operation, "capability");
    const std::optional<QString> input = rzTextMember(operation, "input");
    // Whether the capability is on offer is tested only for a plan just made. One from the server
    // may name a resource that is absent now, and rzContribution then uses its record or refuses
    // that one operation.
    if (!operation.is_object() || !rzIsId(id) || seen.contains(rzText(*id)) || !capability ||
        (!fromReply && std::find(available.begin(), available.end(), Json(rzUtf8(*capability))) == available.end()) || !input || orvoIsBlank(*input) ||
        input->size() > 1500) {
      rzFormat("Invalid resource call.");
    }
    seen.insert(rzText(*id));
    rzValidateInput(*capability, *input);
    run->operations.push_back({rzText(*id), *capability, *input, *rzMember(operation, "issueIds")});
  }
  const Json* gaps = rzMember(plan, "gaps");
  // Sets the outcome afresh for this run, before any worker starts; the workers can only lower it
  // to "partial".
  state->completion = rzIsList(gaps) && !gaps->empty() ? QStringLiteral("partial") : QStringLiteral("complete");

  // 15. What the page's resource tiles read.
  for (const RzOperation& op : run->operations) {
    Json metadata = Json::object();
    metadata["capability"] = rzUtf8(op.capability);
    metadata["issueIds"] = op.issueIds;
    metadata["input"] = rzUtf8(op.input);
    co_await rzCheckpoint(state, rid + QStringLiteral("/@metadata/") + op.id, rzJsonText(metadata));
  }

  // 16. The resources, at most three at a time.
  const size_t workers = std::min<size_t>(run->operations.size(), 3);
  std::vector<OrvoCompletion<void>> running;
  // Each worker is a shared task, so they run side by side and can be awaited one after another
  // below. Two operations start two workers, and none start none.
  for (size_t i = 0; i < workers; ++i) running.push_back(orvoShareTask(rzWorker(state, run)));
  std::exception_ptr workerFailure;
  // Waits for each worker even after one has failed, so none is still writing to the run when the
  // first failure is passed on.
  for (const OrvoCompletion<void>& worker : running) {
    try {
      auto waiting = worker.wait();
      co_await std::move(waiting);
    } catch (...) {
      if (!workerFailure) workerFailure = std::current_exception();
    }
  }
  if (workerFailure) std::rethrow_exception(workerFailure);

  // 17. Sorted, so the receipts' digests do not depend on which worker finished first.
  state->check();
  // Compared as text, so "o10" comes before "o2". Only a steady order matters here, not a numeric
  // one.
  std::sort(run->localResults.begin(), run->localResults.end(), [](const Json& a, const Json& b) {
    return rzTextMember(a, "operationId").value_or(QString()) < rzTextMember(b, "operationId").value_or(QString());
  });
  state->check();
  Json localResults = Json::array();
  for (const Json& local : run->localResults) localResults.push_back(local);

  // 18. One OS context for every attempt of the run.
  const QString osKey = rid + QStringLiteral("/@osContext");
  Json osContext;
  // The context is part of the section and report requests and so of their digests. Reading it
  // anew on a resumed run could change them, and rzCall would refuse the saved receipts as changed
  // inputs.
  if (const std::optional<QString> saved = state->entry(osKey)) {
    osContext = orvoJsonParse(saved->toUtf8(), QStringLiteral("Invalid saved device context."));
  } else {
    std::optional<Json> provided;
    if (state->in.osContext) {
      auto providing = state->in.osContext();
      provided = co_await std::move(providing);
    }
    osContext = provided && provided->is_object() ? *provided : Json::object();
    state->check();
    co_await rzCheckpoint(state, osKey, rzJsonText(osContext));
  }

  // 19. One section per issue.
  for (const Json& issue : *rzMember(plan, "issues")) {
    state->check();
    const QString issueId = rzTextMember(issue, "id").value_or(QString());
    run->progress(QStringLiteral("Writing the full section for ") + rzTextMember(issue, "title").value_or(QString()) +
                  QStringLiteral("…"));
    const QString sectionKey = rid + QStringLiteral("/@section/") + issueId;
    std::optional<Json> saved;
    // A saved section comes from its own entry or, if that was never written, from a "done"
    // receipt. The receipt key ends in "/" because a section has no chunk.
    if (const std::optional<QString> entry = state->entry(sectionKey)) {
      saved = orvoJsonParseOrNull(entry->toUtf8());
    } else if (const std::optional<Json> replayed =
                   rzReplayed(*state, rid, rid + QStringLiteral("/@request/section/") + issueId + QLatin1Char('/'))) {
      co_await rzCheckpoint(state, sectionKey, rzJsonText(*replayed));
      saved = replayed;
    }
    Json request = rzRequest("section", rid);
    request["journal"] = rzUtf8(journal);
    request["localResults"] = localResults;
    request["issueId"] = rzUtf8(issueId);
    request["osContext"] = osContext;
    request["checkpoint"] = true;
    // A saved section with a note makes the request free of a receipt; one without a note, from a
    // partial answer, is paid again. Neither this member nor "checkpoint" enters the digest.
    if (saved && saved->is_object()) request["savedSection"] = *saved;
    auto writing = rzCall(state, request);
    const Json response = co_await std::move(writing);
    // An object must carry both the section and its note to be stored, since the note is what
    // later marks the section as finished. A response of another kind is accepted but not stored.
    if (response.is_object()) {
      if (!rzTextMember(response, "section") || !rzTextMember(response, "note")) rzFormat("Invalid section checkpoint.");
      co_await rzCheckpoint(state, sectionKey, rzJsonText(response));
    }
  }

  // 20. The report.
  run->progress(QStringLiteral("Putting your personal report together…"));
  Json request = rzRequest("report", rid);
  request["localResults"] = localResults;
  request["format"] = "expanded";
  request["osContext"] = osContext;
  request["journal"] = rzUtf8(journal);
  auto reporting = rzCall(state, request);
  const Json report = co_await std::move(reporting);
  auto reading = rzReadReport(state, rid, report);
  const QString text = co_await std::move(reading);
  // Reading the pages may have taken several waits, so the session is checked once more before the
  // text is handed over.
  state->check();
  co_return text;
}

}  // namespace

RozezorirClient::RozezorirClient(RozezorirClientInputs inputs, RozezorirClientOptions options)
    : state_(std::make_shared<State>()) {
  state_->in = std::move(inputs);
  // The steps dereference the journal without testing it, so an absent one is replaced by an empty
  // map here.
  if (!state_->in.operations) state_->in.operations = std::make_shared<RozezorirOperations>();
  state_->baseUrl = options.baseUrl.isEmpty() ? QUrl(QString::fromUtf8(orvo::build::kChatBackendUrl)) : options.baseUrl;
  state_->clock = options.clock ? options.clock : &OrvoClock::system();
  state_->network = std::make_unique<OrvoNetwork>(std::move(options.network));
}

RozezorirClient::~RozezorirClient() { close(); }

// Can be called more than once; the destructor calls it too. closed is set first, so coroutines
// woken by the aborts find the session ended.
void RozezorirClient::close() {
  if (state_->closed) return;
  state_->closed = true;
  // A copy, because an abort may resume rzCall, which removes its trigger from the state's list
  // while this loop is running.
  const std::vector<std::shared_ptr<RzTrigger>> triggers = state_->triggers;
  for (const std::shared_ptr<RzTrigger>& trigger : triggers) trigger->fire();
}

QCoro::Task<QString> RozezorirClient::run(QString reportId, QString journal, std::function<void(QString)> onProgress) {
  // The coroutine keeps its own share of the state and does not touch this after the first wait,
  // so the client may be destroyed during a run.
  const std::shared_ptr<State> state = state_;
  state->check();
  if (state->running) rzState("A report is already running.");
  if (orvoIsBlank(journal) || journal.size() > kRzJournalLimit) {
    rzFormat("Write between 1 and 12,000 characters for this report.");
  }
  // Set only after the checks that can refuse the call, so a refused second call does not clear
  // the flag of the run in progress. It is reset below after success and after failure.
  state->running = true;
  auto run = std::make_shared<RzRun>();
  run->reportId = std::move(reportId);
  run->journal = std::move(journal);
  run->onProgress = std::move(onProgress);
  std::exception_ptr failure;
  QString text;
  try {
    auto steps = rzRunSteps(state, run);
    text = co_await std::move(steps);
  } catch (...) {
    failure = std::current_exception();
  }
  state->running = false;
  if (failure) std::rethrow_exception(failure);
  co_return text;
}

QString RozezorirClient::completion() const { return state_->completion; }
QStringList RozezorirClient::topics() const { return state_->topics; }
nlohmann::ordered_json RozezorirClient::usage() const { return state_->usage; }
nlohmann::ordered_json RozezorirClient::recommendations() const { return state_->recommendations; }

// Drops savedSection and checkpoint at the top level only, then sorts the members. A section
// request thus has the same digest with or without its saved part, which lets a rejected request
// be sent again with more in it.
nlohmann::ordered_json RozezorirClient::canonical(const nlohmann::ordered_json& value) {
  if (!value.is_object()) return rzCanonicalValue(value);
  Json stripped = value;
  stripped.erase("savedSection");
  stripped.erase("checkpoint");
  return rzCanonicalValue(stripped);
}

// The SHA-256 of the canonical bytes in lower-case hex. It is compared with receipts saved by
// earlier runs, so a change to the canonical form makes rzCall refuse those receipts as changed
// inputs.
QString RozezorirClient::digestOf(const nlohmann::ordered_json& request) {
  return rzSha256Hex(orvoJsonEncodeBytes(canonical(request)));
}
