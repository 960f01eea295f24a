#include "tests/support/orvo_helix_backend.h"

#include <QtCore/QRandomGenerator>

namespace orvo::test {

using nlohmann::ordered_json;

namespace {

QString helixText(const ordered_json& value, const char* name) {
  const auto found = value.find(name);
  return found != value.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

}  // namespace

HelixBackend::HelixBackend(FakeFirebaseBackend& functions, TestServer& server) : functions_(functions), server_(server) {
  functions_.setFunction(QStringLiteral("orvoHelix"), [this](const FunctionCall& call) { return answer(call); });
  functions_.setFunction(QStringLiteral("searchOrvoPlaces"), [this](const FunctionCall&) {
    ordered_json list = ordered_json::array();
    for (const ordered_json& place : places) list.push_back(place);
    return FunctionReply::result({{"places", list}});
  });
  server_.route("GET", QStringLiteral("/orvoHelixDownload"),
                [this](const RecordedRequest& request) { return serveDownload(request); });
}

HelixBackend::Item& HelixBackend::item(const QString& kind, const QString& id) { return items_[keyOf(kind, id)]; }

QList<FunctionCall> HelixBackend::calls(const QString& operation) const {
  QList<FunctionCall> out;
  for (const FunctionCall& call : functions_.callsOf(QStringLiteral("orvoHelix"))) {
    if (helixText(call.data, "operation") == operation) out.append(call);
  }
  return out;
}

QUrl HelixBackend::downloadUrl() const { return server_.url(QStringLiteral("/orvoHelixDownload?file=1")); }

QList<RecordedRequest> HelixBackend::downloads() const {
  QList<RecordedRequest> out;
  for (const RecordedRequest& request : server_.requests()) {
    if (request.path == u"/orvoHelixDownload") out.append(request);
  }
  return out;
}

FunctionReply HelixBackend::answer(const FunctionCall& call) {
  if (!call.uid) return FunctionReply::error(QStringLiteral("UNAUTHENTICATED"), QStringLiteral("Unauthenticated"));
  const QString operation = helixText(call.data, "operation");
  auto queued = scripted.find(operation);
  if (queued != scripted.end() && !queued->isEmpty()) return queued->takeFirst();
  const ordered_json target = call.data.value("target", ordered_json::object());
  const QString kind = helixText(target, "kind");
  const QString id = helixText(target, "id");
  Item& it = item(kind, id);
  if (operation == u"status") return FunctionReply::result(it.status);
  if (operation == u"vaultChallenge") return FunctionReply::result({{"challenge", "challenge-" + std::to_string(++serial_)}});
  if (operation == u"unlock") {
    if (!it.allowUnlock) {
      ordered_json refused = {{"allowed", false}, {"lockedUntil", it.lockedUntil}};
      for (const auto& [key, value] : it.refusal.items()) refused[key] = value;
      return FunctionReply::result(refused);
    }
    const QString grant = QStringLiteral("grant-") + QString::number(++serial_);
    grants_.insert(grant, keyOf(kind, id));
    ordered_json allowed = {{"allowed", true},
                            {"key", it.key.toBase64().toStdString()},
                            {"grant", grant.toStdString()},
                            {"url", downloadUrl().toString().toStdString()},
                            {"identity", it.identity.toStdString()},
                            {"bytes", it.bytes}};
    for (const auto& [key, value] : it.unlockExtra.items()) allowed[key] = value;
    return FunctionReply::result(allowed);
  }
  if (operation == u"respond") {
    const bool wasMe = call.data.value("wasMe", false);
    it.status["suspended"] = !wasMe;
    return FunctionReply::result({{"suspended", !wasMe}});
  }
  if (operation == u"configure") {
    ordered_json reply = ordered_json::object();
    if (kind == u"local" && it.identity.isEmpty()) {
      it.key = QByteArray(32, Qt::Uninitialized);
      for (char& byte : it.key) byte = char(QRandomGenerator::global()->generate());
      it.identity = *call.uid + QStringLiteral(":local:") + id;
      reply = {{"key", it.key.toBase64().toStdString()}, {"identity", it.identity.toStdString()}};
    }
    const ordered_json policy = call.data.value("policy", ordered_json::object());
    it.status["protected"] = true;
    it.status["layers"] = policy.value("layers", ordered_json::array());
    if (kind == u"local" && reply.contains("key")) it.status["phase"] = "pending";
    if (call.data.contains("bytes")) it.bytes = call.data["bytes"].get<qint64>();
    return FunctionReply::result(reply);
  }
  if (operation == u"vaultProfile") return FunctionReply::result({{"setup", vaultSetUp}});
  if (operation == u"vaultSetup") {
    vaultSetUp = true;
    return FunctionReply::result(ordered_json::object());
  }
  if (operation == u"vaultList") return vaultPage(call.data);
  if (operation == u"vaultCancel") {
    vaultFiles.removeIf([&id](const ordered_json& entry) { return helixText(entry, "id") == id; });
    return FunctionReply::result(ordered_json::object());
  }
  if (operation == u"finishLocal" || operation == u"repair") {
    it.status.erase("phase");
    return FunctionReply::result(ordered_json::object());
  }
  return FunctionReply::error(QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("Unknown Helix operation"));
}

FunctionReply HelixBackend::vaultPage(const ordered_json& request) {
  const QString cursor = helixText(request, "cursor");
  qsizetype page = 0;
  if (!cursor.isEmpty()) {
    bool ok = false;
    page = cursor.startsWith(u"page-") ? cursor.mid(5).toLongLong(&ok) : 0;
    if (!ok || page < 1) return FunctionReply::error(QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("Unknown cursor"));
  }
  const qsizetype size = std::max(1, vaultPageSize);
  ordered_json files = ordered_json::array();
  for (qsizetype i = page * size; i < std::min(vaultFiles.size(), (page + 1) * size); ++i) files.push_back(vaultFiles[i]);
  const bool more = vaultEndless || (page + 1) * size < vaultFiles.size();
  ordered_json next = more ? ordered_json("page-" + std::to_string(page + 1)) : ordered_json(nullptr);
  return FunctionReply::result({{"files", files}, {"nextCursor", next}});
}

TestResponse HelixBackend::serveDownload(const RecordedRequest& request) {
  const QByteArray authorization = request.header("authorization");
  const std::optional<QString> uid =
      authorization.startsWith("Bearer ") ? functions_.uidOfIdToken(QString::fromUtf8(authorization.mid(7))) : std::nullopt;
  const auto grant = grants_.constFind(QString::fromUtf8(request.header("x-orvo-helix-grant")));
  if (!uid || grant == grants_.constEnd()) return TestResponse::text(403, "forbidden");
  const QByteArray& envelope = items_[*grant].envelope;
  bool ok = false;
  const qint64 offset = request.queryItem(QStringLiteral("offset")).toLongLong(&ok);
  if (!ok || offset < 0 || offset >= envelope.size()) return TestResponse::text(416, "bad offset");
  const bool spoiled = chunksServed_++ >= faultAfterChunks && fault != DownloadFault::none;
  const DownloadFault now = spoiled ? fault : DownloadFault::none;
  if (now == DownloadFault::okInsteadOfPartial) return TestResponse::text(200, envelope);
  if (now == DownloadFault::redirect) {
    TestResponse moved = TestResponse::text(302, {});
    moved.headers.append({"Location", redirectTo.toEncoded()});
    return moved;
  }
  const qint64 length = std::min<qint64>(chunkBytes, envelope.size() - offset);
  qint64 start = offset;
  qint64 end = offset + length - 1;
  if (now == DownloadFault::badRangeStart) start += 5;
  if (now == DownloadFault::oversizedChunk) end = start + 8388608;
  TestResponse response = TestResponse::text(206, envelope.mid(offset, length));
  response.headers = {{"Content-Type", "application/octet-stream"},
                      {"Content-Range", "bytes " + QByteArray::number(start) + '-' + QByteArray::number(end) + '/' +
                                            QByteArray::number(envelope.size())}};
  if (now == DownloadFault::stallHead) response.stallBeforeHead = true;
  if (now == DownloadFault::slowBody) {
    response.pieceBytes = 16;
    response.pieceGapMs = 40;
  }
  if (now == DownloadFault::stallBody) response.stallAfterBodyBytes = std::min<qint64>(length / 2, 16);
  return response;
}

}  // namespace orvo::test
