/*
 * Answers report requests from values the test sets, one default per phase. A request goes to
 * respond(), which runs the test's hook, forms a key from phase, id and chunk, and looks for a
 * scripted answer under that key. A scripted answer goes out exactly as given; a phase default is
 * wrapped in the envelope first. The log is not kept here: requests() and keys() derive it from
 * the chat server's own record.
 */
#include "tests/support/orvo_rozezorir_backend.h"

#include "app/common/orvo_json.h"

namespace orvo::test {

namespace {

// Gives an empty string when the body is no object, the key is missing or its value is not text,
// so callers cannot tell these cases from an empty text.
QString rbText(const nlohmann::ordered_json& body, const char* key) {
  const auto it = body.is_object() ? body.find(key) : body.end();
  return body.is_object() && it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

}  // namespace

RozezorirBackend::RozezorirBackend() {
  chat_.route(QStringLiteral("/api/v1/rozezorir"), [this](const ChatRequest& request) { return respond(request); });
}

// Answers for one key queue up in the order added. One whose count is not above zero is never
// taken off, so answers queued behind it are not reached.
void RozezorirBackend::answer(const QString& key, TestResponse response, int times) {
  overrides_[key].append({std::move(response), times});
}

QString RozezorirBackend::keyOf(const Json& body) {
  // An operation id wins over an issue id. Phase "condense" with operation "op1" and integer chunk
  // 1000 gives "condense/op1/1000"; without id and chunk both slashes stay, as in "report//".
  QString id = rbText(body, "operationId");
  if (id.isEmpty()) id = rbText(body, "issueId");
  QString chunk;
  if (body.is_object() && body.contains("chunk") && body["chunk"].is_number_integer()) {
    chunk = QString::number(body["chunk"].get<qint64>());
  }
  return rbText(body, "phase") + QLatin1Char('/') + id + QLatin1Char('/') + chunk;
}

RozezorirBackend::Json RozezorirBackend::envelope(const Json& body, Json response) const {
  Json reply = Json::object();
  reply["reportId"] = body.is_object() && body.contains("reportId") ? body["reportId"] : Json(nullptr);
  reply["reservedMicrodollars"] = reserved;
  reply["response"] = std::move(response);
  return reply;
}

RozezorirBackend::Json RozezorirBackend::planOf(const QStringList& issueIds,
                                                const QList<std::array<QString, 3>>& operations, Json gaps) {
  Json issues = Json::array();
  for (const QString& id : issueIds) {
    issues.push_back({{"id", id.toStdString()}, {"title", ("Issue " + id).toStdString()}});
  }
  Json ops = Json::array();
  for (const auto& [id, capability, input] : operations) {
    ops.push_back({{"id", id.toStdString()},
                   {"capability", capability.toStdString()},
                   {"issueIds", Json::array({issueIds.value(0).toStdString()})},
                   {"input", input.toStdString()}});
  }
  // Every other issue is named by a recommendation, so coverage holds.
  Json recommendations = Json::array();
  // With operations, the first issue is already named by them and is skipped: issues A and B with
  // one operation leave a recommendation for B alone. Without operations both get one.
  for (const QString& id : issueIds.mid(operations.isEmpty() ? 0 : 1)) {
    recommendations.push_back({{"issueIds", Json::array({id.toStdString()})}, {"title", "Rest"}});
  }
  return {{"issues", issues}, {"operations", ops}, {"gaps", std::move(gaps)}, {"recommendations", recommendations}};
}

TestResponse RozezorirBackend::respond(const ChatRequest& request) {
  const Json& body = request.body;
  // The hook runs before the lookup, so an answer or field it sets already counts for this
  // request.
  if (onRequest) onRequest(body);
  const QString key = keyOf(body);
  auto found = overrides_.find(key);
  if (found != overrides_.end() && !found->isEmpty()) {
    Override& next = found->first();
    // Copied before the count drops, because removeFirst() destroys the entry that next refers to.
    // With a count of 2, the first request leaves 1, the second uses the entry up, and the third
    // gets the next in the queue or the phase default.
    TestResponse response = next.response;
    if (next.times > 0 && --next.times == 0) found->removeFirst();
    return response;
  }
  // A body that is no object has an empty phase and ends in the 400 branch, so the body.value()
  // calls below, which throw on other types, see objects only.
  const QString phase = rbText(body, "phase");
  Json response;
  if (phase == QLatin1String("status")) {
    response = status;
  } else if (phase == QLatin1String("restore")) {
    response = {{"state", "restored"}, {"plan", body.value("plan", Json::object())}};
  } else if (phase == QLatin1String("plan")) {
    response = plan;
  } else if (phase == QLatin1String("rivuzo")) {
    response = ("Fused " + rbText(body, "operationId")).toStdString();
  } else if (phase == QLatin1String("condense")) {
    response = ("Condensed " + key).toStdString();
  } else if (phase == QLatin1String("section")) {
    const QString id = rbText(body, "issueId");
    response = sections.contains(id) ? sections.value(id)
                                     : Json{{"section", ("Section " + id).toStdString()}, {"note", ("Note " + id).toStdString()}};
  } else if (phase == QLatin1String("report")) {
    response = report;
  } else if (phase == QLatin1String("read-report")) {
    // A missing chunk reads page 0, and an index outside the list gives an empty text, while
    // "chunks" still tells the real page count.
    const qint64 index = body.value("chunk", Json(0)).get<qint64>();
    response = {{"index", index}, {"chunks", pages.size()}, {"text", pages.value(index).toStdString()}};
  } else {
    return ChatBackendServer::reply({{"detail", "unknown phase"}}, 400);
  }
  return ChatBackendServer::reply(envelope(body, std::move(response)));
}

QList<RozezorirBackend::Json> RozezorirBackend::requests() const {
  QList<Json> bodies;
  for (const ChatRequest& request : chat_.requests()) bodies.append(request.body);
  return bodies;
}

QStringList RozezorirBackend::keys(const QString& phase) const {
  QStringList out;
  for (const Json& body : requests()) {
    if (phase.isEmpty() || rbText(body, "phase") == phase) out << keyOf(body);
  }
  return out;
}

}  // namespace orvo::test
