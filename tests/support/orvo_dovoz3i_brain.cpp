/*
 * Answers requests on a loopback chat server from experiences kept in memory. The constructor
 * sends the service's paths to respond, which checks the token, derives an endpoint name from
 * method and path, and takes the first queued override for that name. Unless the override holds a
 * complete reply, own computes the answer; simulate stores experiences by id, and query,
 * read-back, feedback and interview work on what it stored. The answer, alter, pad and hold
 * methods only fill the queue, so they must be called before the request they are meant for.
 */
#include "tests/support/orvo_dovoz3i_brain.h"

#include <QtCore/QCryptographicHash>

#include "app/common/orvo_json.h"

namespace orvo::test {

namespace {

using Json = nlohmann::ordered_json;

const QString kEntities = QStringLiteral("/dovoz3i/entities/");

// A non-object, a missing key and a value that is not a string all give "", so callers cannot tell
// these from a field that is really empty.
std::string jsonText(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

QByteArray digest(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

// "/dovoz3i/entities/<entity>/experiences/<id>[/<action>]" split into its parts; empty when not of that form.
QStringList experienceParts(const QString& path) {
  if (!path.startsWith(kEntities)) return {};
  // "/dovoz3i/entities/e1/experiences/exp-1/feedback" leaves e1, experiences, exp-1 and feedback,
  // so index 0 is the entity, 2 the id and 3 the action. A trailing slash counts as an empty
  // fourth part.
  const QStringList parts = path.mid(kEntities.size()).split(u'/');
  if (parts.size() < 3 || parts.size() > 4 || parts[1] != QLatin1String("experiences")) return {};
  return parts;
}

TestResponse jsonAnswer(int status, const Json& value) { return ChatBackendServer::reply(value, status); }

}  // namespace

Dovoz3iBrain::Dovoz3iBrain(quint64 seed) : seed(seed) {
  // The handler captures this, so the object must keep its address for as long as chat_ can call
  // it.
  const auto handler = [this](const ChatRequest& request) { return respond(request); };
  chat_.route(QStringLiteral("/dovoz3i/simulate"), handler);
  chat_.route(QStringLiteral("/dovoz3i/brain/query"), handler);
  chat_.routeGet(QStringLiteral("/dovoz3i/model/status"), handler);
  chat_.routePrefix("GET", kEntities, handler);
  chat_.routePrefix("POST", kEntities, handler);
}

// The returned name is also the key into overrides_, so an override has to be queued under exactly
// this spelling. Method and path must both fit: a GET of the simulate path is "unknown".
QString Dovoz3iBrain::endpointOf(const QByteArray& method, const QString& path) {
  if (method == "POST" && path == QLatin1String("/dovoz3i/simulate")) return QStringLiteral("simulate");
  if (method == "POST" && path == QLatin1String("/dovoz3i/brain/query")) return QStringLiteral("query");
  if (method == "GET" && path == QLatin1String("/dovoz3i/model/status")) return QStringLiteral("status");
  const QStringList parts = experienceParts(path);
  if (parts.size() == 3 && method == "GET") return QStringLiteral("experience");
  if (parts.size() == 4 && method == "POST" && (parts[3] == QLatin1String("feedback") || parts[3] == QLatin1String("interview"))) {
    return parts[3];
  }
  return QStringLiteral("unknown");
}

QStringList Dovoz3iBrain::endpoints() const {
  QStringList out;
  for (const ChatRequest& request : chat_.requests()) out << endpointOf(request.method, request.path);
  return out;
}

// Overrides of one endpoint form a queue. A later one takes effect only once those before it are
// used up, so nothing queued behind an override with times -1 is reached.
void Dovoz3iBrain::add(const QString& endpoint, Override override) { overrides_[endpoint].append(std::move(override)); }

void Dovoz3iBrain::answer(const QString& endpoint, TestResponse response, int times) {
  Override o;
  o.fixed = std::move(response);
  o.times = times;
  add(endpoint, std::move(o));
}

void Dovoz3iBrain::alter(const QString& endpoint, Edit edit, int times) {
  Override o;
  o.edit = std::move(edit);
  o.times = times;
  add(endpoint, std::move(o));
}

void Dovoz3iBrain::pad(const QString& endpoint, qint64 bytes, int times) {
  Override o;
  o.padTo = bytes;
  o.times = times;
  add(endpoint, std::move(o));
}

void Dovoz3iBrain::hold(const QString& endpoint, std::shared_ptr<TestGate> gate, int times) {
  Override o;
  o.gate = std::move(gate);
  o.times = times;
  add(endpoint, std::move(o));
}

// The first id is "resp-1". Simulate, query and interview share the counter, so the numbers follow
// the order of their successful answers.
QString Dovoz3iBrain::nextResponseId() { return QStringLiteral("resp-%1").arg(++responses_); }

Json Dovoz3iBrain::experienceFor(const Json& scenario) const {
  const QByteArray seedText = QByteArray::number(seed);
  // The id comes from the seed and the encoded scenario but not from eventCount. After eventCount
  // changes, a repeated scenario therefore still finds the stored experience with its old number
  // of events.
  const QByteArray key = digest(seedText + '|' + orvoJsonEncodeBytes(scenario));
  const std::string entity = jsonText(scenario, "entity_name");
  const std::string environment = jsonText(scenario, "environment");
  Json events = Json::array();
  for (int i = 0; i < eventCount; ++i) {
    // A SHA-256 digest has 32 bytes, so the modulo matters from the 33rd event on, which uses the
    // first byte again.
    const auto byte = static_cast<unsigned char>(key.at(i % key.size()));
    Json event = Json::object();
    event["step"] = i + 1;
    event["signal"] = "Signal " + std::to_string(i + 1) + " reaches the " + entity;
    event["action"] = "The " + entity + " responds";
    event["effect"] = "The " + environment + " shifts";
    // A byte of 200 gives 20 + 200 % 60 + 0.25 = 40.25 here and 30 + 200 % 50 + 0.5 = 30.5 for
    // stability. Quarters and halves are exact in binary, so the values compare without rounding.
    event["energy"] = 20.0 + (byte % 60) + 0.25;
    event["stability"] = 30.0 + (byte % 50) + 0.5;
    event["uncertainty"] = "Modeled, not measured";
    events.push_back(std::move(event));
  }
  Json experience = Json::object();
  const std::string id = "exp-" + key.toHex().left(16).toStdString();
  experience["id"] = id;
  experience["schema_version"] = 1;
  experience["scenario"] = scenario;
  experience["report"] = "The " + entity + " in the " + environment + " adapts over " +
                         std::to_string(eventCount) + " steps.";
  experience["research_questions"] = Json::array({"What would change at a lower pH?"});
  experience["source"] = {{"provider", "loopback-brain"},
                          {"model_version", "brain-1"},
                          {"prompt_version", "prompt-1"},
                          {"engine_version", "engine-1"},
                          {"region", "test"}};
  experience["user_signal"] = "unrated";
  experience["validation_status"] = "generated_unreviewed";
  experience["training_eligible"] = false;
  // The hash must be taken before events is moved into the experience below. user_signal is not
  // part of it, so feedback leaves the hash as it was.
  experience["content_hash"] = digest(seedText + '|' + QByteArray::fromStdString(id) + '|' + orvoJsonEncodeBytes(events)).toHex().toStdString();
  experience["contributor_hash"] = digest("contributor|" + seedText).toHex().left(24).toStdString();
  experience["created_at"] = "2026-01-01T00:00:00Z";
  experience["events"] = std::move(events);
  return experience;
}

// An empty result means refusal, with the reason in *status: 400 for bad input, 404 for an
// experience that cannot be found. Otherwise the caller gets a copy, so editing it does not touch
// the stored experience.
std::optional<Json> Dovoz3iBrain::own(const QString& endpoint, const ChatRequest& request, int* status) {
  *status = 200;
  const Json& body = request.body;
  if (endpoint == QLatin1String("status")) {
    Json capabilityList = Json::array();
    for (const QString& capability : capabilities) capabilityList.push_back(capability.toStdString());
    return Json{{"provider", "loopback-brain"},
                {"model_version", "brain-1"},
                {"brain_schema_version", 1},
                {"storage_backend", "memory"},
                {"capabilities", capabilityList}};
  }
  if (endpoint == QLatin1String("simulate")) {
    // The order matters: operator[] on a const nlohmann object requires the key to exist, so
    // contains has to be asked first.
    if (!body.is_object() || !body.contains("scenario") || !body["scenario"].is_object()) {
      *status = 400;
      return std::nullopt;
    }
    const Json& scenario = body["scenario"];
    Json experience = experienceFor(scenario);
    const QString id = QString::fromStdString(experience["id"].get<std::string>());
    const bool duplicate = experiences.contains(id);
    // The stored version replaces the fresh one so that a signal set by feedback survives; the
    // fresh one would say "unrated" again.
    if (duplicate) experience = experiences.value(id);
    Json recalled = Json::array();
    for (auto it = experiences.cbegin(); it != experiences.cend(); ++it) {
      // The experience's own id is left out, so repeating a scenario does not recall itself. QHash
      // has no defined order, so neither do the recalled ids.
      if (it.key() != id && jsonText(it.value().at("scenario"), "entity_id") == jsonText(scenario, "entity_id")) {
        recalled.push_back(it.key().toStdString());
      }
    }
    experiences.insert(id, experience);
    return Json{{"experience", experience},
                {"recalled_memory_ids", recalled},
                {"duplicate", duplicate},
                {"response_id", nextResponseId().toStdString()}};
  }
  if (endpoint == QLatin1String("query")) {
    const std::string entity = jsonText(body, "entity_id");
    const std::string environment = jsonText(body, "environment");
    Json ids = Json::array();
    for (auto it = experiences.cbegin(); it != experiences.cend(); ++it) {
      const Json& scenario = it.value().at("scenario");
      // At most ten ids are collected, and the count in the answer is taken from them: twelve
      // matches still report 10.
      if (jsonText(scenario, "entity_id") == entity && jsonText(scenario, "environment") == environment && ids.size() < 10) {
        ids.push_back(it.key().toStdString());
      }
    }
    const auto n = ids.size();
    return Json{{"answer", "The Brain recalls " + std::to_string(n) + " experiences of " + entity + " in " + environment + "."},
                {"memory_ids", ids},
                {"result_count", n},
                {"response_id", nextResponseId().toStdString()}};
  }
  const QStringList parts = experienceParts(request.path);
  const QString id = parts.value(2);
  // An experience is found only under the entity it was made for; its id combined with another
  // entity gives 404.
  if (!experiences.contains(id) ||
      jsonText(experiences.value(id)["scenario"], "entity_id") != parts.value(0).toStdString()) {
    *status = 404;
    return std::nullopt;
  }
  Json& stored = experiences[id];
  if (endpoint == QLatin1String("experience")) return stored;
  if (endpoint == QLatin1String("feedback")) {
    const std::string signal = jsonText(body, "signal");
    // A missing signal reads as "" and is refused here, before the stored experience is changed.
    if (signal != "useful" && signal != "questionable") {
      *status = 400;
      return std::nullopt;
    }
    stored["user_signal"] = signal;
    return stored;
  }
  const QString question = QString::fromStdString(jsonText(body, "question"));
  interviews[id] << question;
  return Json{{"answer", "About " + id.toStdString() + ": " + question.toStdString()},
              {"memory_ids", Json::array({id.toStdString()})},
              {"result_count", 1},
              {"response_id", nextResponseId().toStdString()}};
}

TestResponse Dovoz3iBrain::respond(const ChatRequest& request) {
  // This comes before the override lookup, so an unauthenticated request does not use up an
  // override.
  if (!requiredToken.isEmpty() && request.token != requiredToken) return jsonAnswer(401, {{"error", "unauthenticated"}});
  const QString endpoint = endpointOf(request.method, request.path);
  std::optional<Override> override;
  auto found = overrides_.find(endpoint);
  if (found != overrides_.end() && !found->isEmpty()) {
    Override& next = found->first();
    // A copy is needed because removeFirst destroys the queued entry. With times 2 the first
    // request lowers it to 1 and the second removes it; -1 is not counted down and stays in front.
    override = next;
    if (next.times > 0 && --next.times == 0) found->removeFirst();
  }
  // A fixed reply skips own, so nothing is stored and no response id is used.
  if (override && override->fixed) return *override->fixed;
  int status = 200;
  std::optional<Json> value = own(endpoint, request, &status);
  // Refusals go out without the edit, padding or gate, although the override has already been
  // counted for this request.
  if (!value) return jsonAnswer(status, {{"error", status == 404 ? "not found" : "bad request"}});
  if (override && override->edit) override->edit(*value);
  QByteArray bytes = orvoJsonEncodeBytes(*value);
  // padTo is the total size: 120 bytes padded to 200 gain 80 blanks, and a longer body stays as it
  // is. JSON allows trailing blanks, so the body still parses.
  if (override && override->padTo > bytes.size()) bytes += QByteArray(override->padTo - bytes.size(), ' ');
  TestResponse response = TestResponse::json(status, bytes);
  if (override && override->gate) response.heldBy = override->gate;
  return response;
}

}  // namespace orvo::test
