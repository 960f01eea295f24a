/*
 * Talks to a JSON service on behalf of one signed-in account and turns its replies into checked
 * values. An operation hands the shared State to a free coroutine, which builds the path or body,
 * goes through request() and the engine job in runJob(), and then constructs its result from the
 * reply. State allows one request at a time and carries a generation number; cancel() and close()
 * advance it, so work begun earlier stops at its next check. The coroutines hold State by shared
 * pointer and never touch the client object, so they may outlive it.
 */
#include "app/micro_3d/micro_3d_client.h"

#include <QtCore/QRegularExpression>
#include <chrono>
#include <nlohmann/json.hpp>

#include "app/account/api/orvo_api_engine.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_text.h"
#include "orvo_build_config.h"

namespace {

// The label given to execute() must be the one cancel() passes to cancelRoute(), or cancelling
// would not reach the running job.
const QString kLane = QStringLiteral("foreground");
const QString kLabel = QStringLiteral("dovoz3i");

// One sentence covers an account switch, cancel() and close(), because check() does not tell them
// apart.
QString endedText() { return QStringLiteral("Dovoz 3I account changed or request ended."); }

// Works from the status alone, as the reply's body is dropped unread. The default also takes
// unexpected successes: runJob() accepts 200 only, so a 204 ends here.
QString statusSentence(int status) {
  switch (status) {
    case 401:
    case 403:
      return QStringLiteral("Sign in again to use the Dovoz 3I Brain.");
    case 404:
    case 503:
      return QStringLiteral("The Dovoz 3I Brain is unavailable. Try again later.");
    case 429:
      return QStringLiteral("The Dovoz 3I Brain is busy. Try again later.");
    default:
      return QStringLiteral("The Dovoz 3I request could not be completed.");
  }
}

// Strict parsing turns a malformed build address into an invalid URL, which isAcceptedOrigin()
// refuses, instead of a silently repaired one.
QUrl buildOrigin() { return QUrl(QString::fromUtf8(orvo::build::kChatBackendUrl), QUrl::StrictMode); }

// "/dovoz3i/entities/<entity>/experiences/<id>"; both ids are checked, so they need no escaping.
QString experiencePath(const QString& entityId, const QString& experienceId) {
  // The whole id must match: "room-12" passes, while "Room", "-room" and "room--1" do not. The
  // length is tested first, so an overlong id never reaches the pattern.
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9]+(?:-[a-z0-9]+)*")));
  if (entityId.size() > 128 || !pattern.match(entityId).hasMatch()) {
    throw OrvoFormatError(QStringLiteral("Invalid entity identifier."), QStringLiteral("entity_id"));
  }
  const QString id = microId(orvoJsonText(experienceId));
  return QStringLiteral("/dovoz3i/entities/") + entityId + QStringLiteral("/experiences/") + id;
}

// The trimmed question, which is what is sent.
QString checkedQuestion(const QString& text) {
  const QString trimmed = orvoTrim(text);
  microText(orvoJsonText(trimmed), 1000);
  // Measured after trimming and in UTF-16 units: " a " counts as 1 and is refused, "ok" counts as
  // 2 and passes.
  if (trimmed.size() < 2) throw OrvoFormatError(QStringLiteral("Enter a longer question."), QStringLiteral("question"));
  return trimmed;
}

}  // namespace

Dovoz3iServiceException::Dovoz3iServiceException(QString message)
    : OrvoError(QStringLiteral("dovoz3i"), std::move(message)) {}

QString Dovoz3iServiceException::typeName() const { return QStringLiteral("Dovoz3iServiceException"); }

// Shared by the client and its running coroutines. The uid is fixed at construction; closed, busy
// and generation change while requests are suspended.
struct Dovoz3iClient::State {
  UidGetter currentUid;
  QString uid;
  TokenGetter token;
  QUrl origin;
  OrvoClock* clock = nullptr;
  std::unique_ptr<OrvoApiEngine> engine;
  bool closed = false;
  bool busy = false;
  qint64 generation = 0;

  // Tells whether work begun in generation g may go on. The account getter is asked anew each
  // time, so a switch of account is noticed even if nobody calls cancel(). With g = 4, one
  // cancel() makes the generation 5 and this answers false from then on.
  bool current(qint64 g) const {
    if (closed || g != generation || uid.isEmpty() || !currentUid) return false;
    const std::optional<QString> now = currentUid();
    return now && *now == uid;
  }
  // To be called after every suspension, since the account or generation may have changed during
  // the wait.
  void check(qint64 g) const {
    if (!current(g)) throw OrvoStateError(endedText());
  }
};

namespace {

using State = Dovoz3iClient::State;

// The token within 20 s, or a time-out; the wait for it is the job's "identity" phase.
QCoro::Task<QString> tokenWithin(std::shared_ptr<State> s) {
  if (!s->token) throw OrvoStateError(QStringLiteral("Sign in to use the Dovoz 3I Brain."));
  auto fetching = s->token();
  // Shared because the token task is needed twice: by the race against the clock and by the wait
  // that fetches its value.
  const OrvoCompletion<QString> token = orvoShareTask(std::move(fetching));
  // The wait is given in microseconds: 20 s is 20000 ms, hence 20000000 here, while the error
  // below takes milliseconds.
  auto racing = orvoWithin(*s->clock, Dovoz3iClient::kTokenWaitMs * 1000, token);
  const bool inTime = co_await racing;
  if (!inTime) {
    throw OrvoApiTimeoutError(QStringLiteral("The Dovoz 3I sign-in took too long."),
                              std::chrono::milliseconds(Dovoz3iClient::kTokenWaitMs));
  }
  // The race only reports whether the token came in time; the token itself is taken here.
  auto value = token.wait();
  QString got = co_await value;
  co_return got;
}

// Runs inside the engine's job in three awaited phases: identity, response and body. After each
// one the account is checked before the session, so an ended account is reported as such first.
// The session is held by reference and must outlive this coroutine.
QCoro::Task<OrvoJson> runJob(std::shared_ptr<State> s, qint64 g, OrvoApiSession& session, QByteArray method, QUrl url,
                             std::optional<QByteArray> body) {
  s->check(g);
  auto identifying = session.phase(QStringLiteral("identity"), [s] { return tokenWithin(s); });
  const QString token = co_await identifying;
  s->check(g);
  session.check();
  // Refused before a request is opened, so none goes out with an empty sign-in header.
  if (orvoIsBlank(token)) throw OrvoStateError(QStringLiteral("Sign in to use the Dovoz 3I Brain."));

  std::shared_ptr<OrvoApiRequest> request = session.open(method, url);
  s->check(g);
  session.check();
  request->setRawHeader("Content-Type", "application/json; charset=utf-8");
  request->setRawHeader("accept", "application/json");
  request->setRawHeader("X-Firebase-Auth", token.toUtf8());
  if (body) request->setBody(*body);

  OrvoApiSession* open = &session;
  auto receiving = session.phase(QStringLiteral("response"), [open, request] { return open->receive(request); });
  std::shared_ptr<OrvoApiResponse> response = co_await receiving;
  s->check(g);
  session.check();
  const int status = response->statusCode();
  if (status != 200) {
    response->drop();
    throw Dovoz3iServiceException(statusSentence(status));
  }

  auto reading = session.phase(QStringLiteral("body"), [open, response] {
    return open->read(response, Dovoz3iClient::kBodyBudget);
  });
  const QByteArray bytes = co_await reading;
  s->check(g);
  session.check();
  const OrvoJson value = orvoJsonParse(bytes, QStringLiteral("The Dovoz 3I Brain sent an unreadable reply."));
  co_return microObject(value);
}

// The one way an operation reaches the service.
QCoro::Task<OrvoJson> request(std::shared_ptr<State> s, QByteArray method, QString path,
                              std::optional<OrvoJson> body = std::nullopt) {
  // Noted once at the start; every later check, and the release of the busy flag, compares against
  // this value.
  const qint64 g = s->generation;
  s->check(g);
  // A second call fails at once instead of waiting, in line with the engine's limits of one
  // running and none queued.
  if (s->busy) throw OrvoStateError(QStringLiteral("A Dovoz 3I request is already running."));
  QUrl url = s->origin;
  url.setPath(path);
  std::optional<QByteArray> bytes;
  if (body) bytes = orvoJsonEncodeBytes(*body);
  // Set only after the checks and the encoding, which may throw: an error there leaves the flag
  // clear. Nothing is awaited between the test above and this line, so two calls on one thread
  // cannot both pass.
  s->busy = true;
  std::optional<OrvoJson> result;
  std::exception_ptr failure;
  try {
    auto job = s->engine->execute(
        kLane,
        [s, g, method, url, bytes](OrvoApiSession& session) { return runJob(s, g, session, method, url, bytes); },
        kLabel, std::chrono::milliseconds(Dovoz3iClient::kDeadlineMs));
    result.emplace(co_await job);
  } catch (...) {
    // Kept rather than rethrown here, so that success and failure share the release of the flag
    // below.
    failure = std::current_exception();
  }
  // After a cancel or close the flag belongs to the next request.
  if (s->generation == g) s->busy = false;
  if (failure) std::rethrow_exception(failure);
  co_return std::move(*result);
}

QCoro::Task<Dovoz3iSimulation> simulateOn(std::shared_ptr<State> s, Dovoz3iScenario scenario) {
  OrvoJson body = OrvoJson::object();
  body["scenario"] = scenario.toJson();
  auto asking = request(s, "POST", QStringLiteral("/dovoz3i/simulate"), std::move(body));
  const OrvoJson map = co_await asking;
  Dovoz3iSimulation simulation(map);
  // The scenario was copied into the body, not moved, so it is still there to compare with the one
  // the reply carries.
  if (!simulation.experience().scenario().matches(scenario)) {
    throw OrvoFormatError(QStringLiteral("The returned scenario does not match this run."));
  }
  co_return simulation;
}

QCoro::Task<Dovoz3iExperience> getOn(std::shared_ptr<State> s, QString entityId, QString experienceId) {
  const QString path = experiencePath(entityId, experienceId);
  auto asking = request(s, "GET", path);
  const OrvoJson map = co_await asking;
  Dovoz3iExperience experience(map);
  // Both ids must agree, so a reply with the right experience id under another entity is refused.
  if (experience.id() != experienceId || experience.scenario().entityId() != entityId) {
    throw OrvoFormatError(QStringLiteral("The saved experience does not match this run."));
  }
  co_return experience;
}

QCoro::Task<Dovoz3iExperience> feedbackOn(std::shared_ptr<State> s, Dovoz3iExperience experience, QString signal) {
  const QString path = experiencePath(experience.scenario().entityId(), experience.id()) + QStringLiteral("/feedback");
  // Checked before request(), so an unknown signal throws without taking the busy flag or reaching
  // the network.
  if (signal != QLatin1String("useful") && signal != QLatin1String("questionable")) {
    throw OrvoFormatError(QStringLiteral("Invalid quality rating."), QStringLiteral("signal"));
  }
  OrvoJson body = OrvoJson::object();
  body["signal"] = orvoJsonText(signal);
  auto asking = request(s, "POST", path, std::move(body));
  const OrvoJson map = co_await asking;
  Dovoz3iExperience rated(map);
  // The reply must be the same record and already carry the new rating; an unchanged old rating
  // counts as a failure.
  if (!rated.sameRecord(experience) || rated.userSignal() != signal) {
    throw OrvoFormatError(QStringLiteral("The quality rating does not match this experience."));
  }
  co_return rated;
}

QCoro::Task<Dovoz3iAnswer> interviewOn(std::shared_ptr<State> s, Dovoz3iExperience experience, QString question) {
  const QString path = experiencePath(experience.scenario().entityId(), experience.id()) + QStringLiteral("/interview");
  OrvoJson body = OrvoJson::object();
  body["question"] = orvoJsonText(checkedQuestion(question));
  auto asking = request(s, "POST", path, std::move(body));
  const OrvoJson map = co_await asking;
  co_return Dovoz3iAnswer(map);
}

QCoro::Task<Dovoz3iAnswer> queryOn(std::shared_ptr<State> s, QString question, Dovoz3iScenario scenario) {
  // Of the scenario, only the entity and the environment are sent along with the question.
  const QString asked = checkedQuestion(question);
  OrvoJson body = OrvoJson::object();
  body["entity_id"] = orvoJsonText(scenario.entityId());
  body["environment"] = orvoJsonText(scenario.environment());
  body["question"] = orvoJsonText(asked);
  body["limit"] = 10;
  auto asking = request(s, "POST", QStringLiteral("/dovoz3i/brain/query"), std::move(body));
  const OrvoJson map = co_await asking;
  co_return Dovoz3iAnswer(map);
}

// Shares the single request slot, so asking for the status while another operation runs throws.
QCoro::Task<Dovoz3iStatus> statusOn(std::shared_ptr<State> s) {
  auto asking = request(s, "GET", QStringLiteral("/dovoz3i/model/status"));
  const OrvoJson map = co_await asking;
  co_return Dovoz3iStatus(map);
}

}  // namespace

bool Dovoz3iClient::isAcceptedOrigin(const QUrl& origin, const QString& httpsHost, int httpsPort) {
  // request() replaces only the path of the origin, so credentials, a query or a fragment would
  // stay in every address sent.
  if (!origin.isValid() || !origin.userInfo().isEmpty() || origin.hasQuery() || origin.hasFragment()) return false;
  // A base path would be lost when request() sets its own, so only an empty path or "/" is
  // accepted.
  if (!origin.path().isEmpty() && origin.path() != QLatin1String("/")) return false;
  const QString scheme = origin.scheme();
  const QString host = origin.host();
  if (scheme == QLatin1String("https")) {
    // A missing port counts as 443. With httpsPort 443, an origin without a port and one naming
    // 443 both pass, while 8443 is refused.
    return !host.isEmpty() && host.compare(httpsHost, Qt::CaseInsensitive) == 0 && origin.port(443) == httpsPort;
  }
  return scheme == QLatin1String("http") && orvoIsLoopbackHost(host);
}

Dovoz3iClient::Dovoz3iClient(UidGetter currentUid, QString uid, TokenGetter token, Dovoz3iConnection connection)
    : state_(std::make_shared<State>()) {
  const QUrl origin = connection.origin.value_or(buildOrigin());
  // Without an explicit host the build's own host is required, so a different https origin must
  // come with its httpsHost.
  const QString httpsHost = connection.httpsHost.isEmpty() ? buildOrigin().host() : connection.httpsHost;
  if (!isAcceptedOrigin(origin, httpsHost, connection.httpsPort)) {
    throw OrvoArgumentError(QStringLiteral("origin"), QStringLiteral("Invalid Dovoz 3I origin."));
  }
  state_->currentUid = std::move(currentUid);
  state_->uid = std::move(uid);
  state_->token = std::move(token);
  state_->origin = origin;
  // Held as a plain pointer: a clock passed in must outlive the State, which running coroutines
  // can keep beyond the client.
  state_->clock = connection.clock ? connection.clock : &OrvoClock::system();
  OrvoApiEngineOptions options;
  options.foregroundLimit = 1;
  options.queueLimit = 0;
  options.clock = state_->clock;
  options.requests.network = connection.network;
  // A Brain may think for minutes before its reply's head: only the deadline limits that wait.
  options.requests.idleTimeout = std::chrono::milliseconds(kDeadlineMs);
  // The origin rule above lets plain http reach 127.0.0.1 and ::1 only.
  options.requests.network.allowLoopbackHttp = true;
  state_->engine = std::make_unique<OrvoApiEngine>(std::move(options));
}

Dovoz3iClient::~Dovoz3iClient() { close(); }

QCoro::Task<Dovoz3iSimulation> Dovoz3iClient::simulate(Dovoz3iScenario scenario) {
  return simulateOn(state_, std::move(scenario));
}

QCoro::Task<Dovoz3iExperience> Dovoz3iClient::getExperience(QString entityId, QString experienceId) {
  return getOn(state_, std::move(entityId), std::move(experienceId));
}

QCoro::Task<Dovoz3iExperience> Dovoz3iClient::feedback(Dovoz3iExperience experience, QString signal) {
  return feedbackOn(state_, std::move(experience), std::move(signal));
}

QCoro::Task<Dovoz3iAnswer> Dovoz3iClient::interview(Dovoz3iExperience experience, QString question) {
  return interviewOn(state_, std::move(experience), std::move(question));
}

QCoro::Task<Dovoz3iAnswer> Dovoz3iClient::query(QString question, Dovoz3iScenario scenario) {
  return queryOn(state_, std::move(question), std::move(scenario));
}

QCoro::Task<Dovoz3iStatus> Dovoz3iClient::status() { return statusOn(state_); }

// Ends the running request but leaves the client usable. The generation moves first, so an old
// request that finishes late cannot clear the flag of its successor: a request of generation 7
// ending after the change to 8 leaves busy alone.
void Dovoz3iClient::cancel() {
  ++state_->generation;
  state_->busy = false;
  if (!state_->closed) state_->engine->cancelRoute(kLabel);
}

// Final, unlike cancel(): once closed is set, every check fails. Repeated calls do nothing, so the
// destructor may follow an explicit close().
void Dovoz3iClient::close() {
  if (state_->closed) return;
  state_->closed = true;
  ++state_->generation;
  state_->engine->close();
}

bool Dovoz3iClient::isClosed() const { return state_->closed; }
bool Dovoz3iClient::isBusy() const { return state_->busy; }
const QString& Dovoz3iClient::uid() const { return state_->uid; }
