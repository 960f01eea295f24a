/*
 * Answers orvoHelix and searchOrvoPlaces calls and ranged download requests from state held in
 * memory, which tests edit directly. Every orvoHelix call goes through answer(), which checks the
 * account, then uses a scripted reply if one is queued, and otherwise works on the target's item
 * or the vault state. Unlock and download meet in grants_: unlock files a fresh grant under the
 * item's key, and serveDownload uses that grant to find the envelope to slice. A vault import runs
 * from vaultBegin through vaultChunk to vaultFinish, and its record in vaultImports is kept in
 * step with its listing in vaultFiles by id.
 */
#include "tests/support/orvo_helix_backend.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QRandomGenerator>

namespace orvo::test {

using nlohmann::ordered_json;

namespace {

// An absent field and one that is not a string both read as empty, so callers need a single check.
// A value that is not an object also gives empty, because find() then returns end().
QString helixText(const ordered_json& value, const char* name) {
  const auto found = value.find(name);
  return found != value.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : QString();
}

}  // namespace

// The handlers capture this, so the backend must stay at its address for as long as calls or
// requests can reach them.
HelixBackend::HelixBackend(FakeFirebaseBackend& functions, TestServer& server) : functions_(functions), server_(server) {
  functions_.setFunction(QStringLiteral("orvoHelix"), [this](const FunctionCall& call) { return answer(call); });
  // The list is built at each call, so a change to places shows in the next search.
  functions_.setFunction(QStringLiteral("searchOrvoPlaces"), [this](const FunctionCall&) {
    ordered_json list = ordered_json::array();
    for (const ordered_json& place : places) list.push_back(place);
    return FunctionReply::result({{"places", list}});
  });
  server_.route("GET", QStringLiteral("/orvoHelixDownload"),
                [this](const RecordedRequest& request) { return serveDownload(request); });
}

// An unknown target gets a default item on first use. Adding another target can rehash items_, so
// do not keep the reference across calls for other targets.
HelixBackend::Item& HelixBackend::item(const QString& kind, const QString& id) { return items_[keyOf(kind, id)]; }

// All operations arrive under one function name, so they are told apart by the "operation" field
// in the call data.
QList<FunctionCall> HelixBackend::calls(const QString& operation) const {
  QList<FunctionCall> out;
  for (const FunctionCall& call : functions_.callsOf(QStringLiteral("orvoHelix"))) {
    if (helixText(call.data, "operation") == operation) out.append(call);
  }
  return out;
}

// The url names no item, because the grant header selects the envelope. It already has a query, so
// a client must add offset with "&".
QUrl HelixBackend::downloadUrl() const { return server_.url(QStringLiteral("/orvoHelixDownload?file=1")); }

QList<RecordedRequest> HelixBackend::downloads() const {
  QList<RecordedRequest> out;
  for (const RecordedRequest& request : server_.requests()) {
    if (request.path == u"/orvoHelixDownload") out.append(request);
  }
  return out;
}

// The order matters: a call without an account is refused before it can use up a scripted reply,
// and a scripted reply returns before any item or vault state changes.
FunctionReply HelixBackend::answer(const FunctionCall& call) {
  if (!call.uid) return FunctionReply::error(QStringLiteral("UNAUTHENTICATED"), QStringLiteral("Unauthenticated"));
  const QString operation = helixText(call.data, "operation");
  auto queued = scripted.find(operation);
  if (queued != scripted.end() && !queued->isEmpty()) return queued->takeFirst();
  const ordered_json target = call.data.value("target", ordered_json::object());
  const QString kind = helixText(target, "kind");
  const QString id = helixText(target, "id");
  // This runs before the operation is examined, so vault and unknown operations create an item
  // too; a call without a target uses the key ":".
  Item& it = item(kind, id);
  if (operation == u"status") return FunctionReply::result(it.status);
  // serial_ is shared with grants and room numbers, so values are unique but not consecutive per
  // kind: a challenge followed by an unlock gives "challenge-1" and "grant-2".
  if (operation == u"vaultChallenge") return FunctionReply::result({{"challenge", "challenge-" + std::to_string(++serial_)}});
  if (operation == u"unlock") {
    if (!it.allowUnlock) {
      ordered_json refused = {{"allowed", false}, {"lockedUntil", it.lockedUntil}};
      // Laid over last, so a test can replace "allowed" or "lockedUntil" as well as add fields.
      for (const auto& [key, value] : it.refusal.items()) refused[key] = value;
      return FunctionReply::result(refused);
    }
    const QString grant = QStringLiteral("grant-") + QString::number(++serial_);
    // The grant stores the item's key, not its envelope, so an envelope changed after the unlock
    // is what gets served. Grants are not removed, so an earlier one still works after a later
    // unlock.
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
    // A missing wasMe counts as false and suspends the item; the new value also shows in later
    // status replies.
    const bool wasMe = call.data.value("wasMe", false);
    it.status["suspended"] = !wasMe;
    return FunctionReply::result({{"suspended", !wasMe}});
  }
  if (operation == u"configure") {
    ordered_json reply = ordered_json::object();
    // An empty identity marks a local item as new. Configuring it again therefore returns no key
    // and leaves the existing one in place, so data encrypted with it stays readable.
    if (kind == u"local" && it.identity.isEmpty()) {
      // The array starts uninitialized, so the loop must write all 32 bytes; each takes the low
      // eight bits of a random number.
      it.key = QByteArray(32, Qt::Uninitialized);
      for (char& byte : it.key) byte = char(QRandomGenerator::global()->generate());
      it.identity = *call.uid + QStringLiteral(":local:") + id;
      reply = {{"key", it.key.toBase64().toStdString()}, {"identity", it.identity.toStdString()}};
    }
    const ordered_json policy = call.data.value("policy", ordered_json::object());
    it.status["protected"] = true;
    it.status["layers"] = policy.value("layers", ordered_json::array());
    // Only the call that made the key sets the phase, so changing the policy of a finished item
    // does not make it pending again.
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
    // Cancelling an unknown id also succeeds. The import keeps its chunks, so a later vaultBegin
    // with the same digest and size can go on from them.
    vaultFiles.removeIf([&id](const ordered_json& entry) { return helixText(entry, "id") == id; });
    if (auto found = vaultImports.find(id); found != vaultImports.end()) found->phase = QStringLiteral("cancelled");
    return FunctionReply::result(ordered_json::object());
  }
  // This prefix match must stay below the vault operations handled above, or it would take them
  // over.
  if (operation.startsWith(u"vault")) return vaultImportAnswer(operation, id, call);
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
    // ok stays false for a wrong prefix as well as for a bad number. "page-0" is refused too: the
    // first page is reached only without a cursor.
    page = cursor.startsWith(u"page-") ? cursor.mid(5).toLongLong(&ok) : 0;
    if (!ok || page < 1) return FunctionReply::error(QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("Unknown cursor"));
  }
  // At least 1, so a page size of zero or less still moves forward.
  const qsizetype size = std::max(1, vaultPageSize);
  ordered_json files = ordered_json::array();
  for (qsizetype i = page * size; i < std::min(vaultFiles.size(), (page + 1) * size); ++i) files.push_back(vaultFiles[i]);
  // With 120 files in pages of 50, page 2 holds entries 100 to 119 and 150 < 120 fails, so the
  // cursor is null. An endless list keeps giving cursors past the last file, with empty pages.
  const bool more = vaultEndless || (page + 1) * size < vaultFiles.size();
  ordered_json next = more ? ordered_json("page-" + std::to_string(page + 1)) : ordered_json(nullptr);
  return FunctionReply::result({{"files", files}, {"nextCursor", next}});
}

QByteArray HelixBackend::vaultContent(const QString& id) const {
  QByteArray out;
  const auto found = vaultImports.constFind(id);
  if (found == vaultImports.constEnd()) return out;
  // QMap iterates by ascending index, so arrival order does not matter. A missing chunk leaves no
  // gap: chunks 0 and 2 are simply joined.
  for (const QByteArray& chunk : found->chunks) out += chunk;
  return out;
}

// Only reads the ledger, so a check does not use the reservation up. Sizes are compared as JSON
// values, and an absent size is null, which is why vaultBegin checks the number itself.
bool HelixBackend::vaultReservationUsable(const QString& reservationId, const QString& uid, const ordered_json& bytes) const {
  const auto& reservations = functions_.osTransfers().reservations;
  const auto found = reservations.constFind(reservationId);
  return vaultUsable && found != reservations.constEnd() && found->first == uid &&
         found->second.value("bytes", ordered_json()) == bytes;
}

ordered_json HelixBackend::vaultState(const QString& id) const {
  const auto found = vaultImports.constFind(id);
  ordered_json state = {{"found", found != vaultImports.constEnd()}, {"canBegin", vaultCanBegin}, {"id", id.toStdString()}};
  if (!vaultRequestKey.isEmpty()) state["requestKey"] = vaultRequestKey.toStdString();
  // An unknown import is not an error: the reply stops here with "found" false, and the caller can
  // begin.
  if (found == vaultImports.constEnd()) return state;
  const VaultImport& it = *found;
  ordered_json received = ordered_json::array();
  for (auto chunk = it.chunks.constBegin(); chunk != it.chunks.constEnd(); ++chunk) received.push_back(chunk.key());
  state["phase"] = it.phase.toStdString();
  state["needsReservation"] = it.needsReservation;
  state["reservationId"] = it.reservationId.isEmpty() ? ordered_json(nullptr) : ordered_json(it.reservationId.toStdString());
  state["name"] = it.name.toStdString();
  state["bytes"] = it.bytes;
  state["sha256"] = it.sha256.toStdString();
  state["layers"] = it.layers;
  state["received"] = received;
  if (!it.keyCard.is_null()) state["keyCard"] = it.keyCard;
  if (!it.place.is_null()) state["place"] = it.place;
  return state;
}

FunctionReply HelixBackend::vaultImportAnswer(const QString& operation, const QString& id, const FunctionCall& call) {
  const ordered_json& data = call.data;
  const auto refuse = [](const char* status, const char* message) {
    return FunctionReply::error(QString::fromLatin1(status), QString::fromLatin1(message));
  };
  // vaultBegin may insert into vaultImports, which can invalidate this iterator, so that branch
  // takes its own reference and returns without using this one.
  const auto found = vaultImports.find(id);
  if (operation == u"vaultResume") return FunctionReply::result(vaultState(id));
  if (operation == u"vaultReservation") {
    return FunctionReply::result(
        {{"usable", vaultReservationUsable(helixText(data, "reservationId"), *call.uid, data.value("bytes", ordered_json()))}});
  }
  if (operation == u"vaultBegin") {
    // The reservation and the fields are checked before the map is touched, so a call refused by
    // them creates no import.
    if (!vaultCanBegin) return refuse("FAILED_PRECONDITION", "Finish earlier uploads first.");
    if (!vaultReservationUsable(helixText(data, "reservationId"), *call.uid, data.value("bytes", ordered_json()))) {
      return refuse("FAILED_PRECONDITION", "The reservation is not usable.");
    }
    const ordered_json bytes = data.value("bytes", ordered_json());
    if (!bytes.is_number_integer() || bytes.get<qint64>() < 1 || helixText(data, "sha256").size() != 64) {
      return refuse("INVALID_ARGUMENT", "name, bytes and sha256 are required.");
    }
    VaultImport& it = vaultImports[id];
    // A new record starts as "uploading", so this refuses only an import that already finished.
    if (it.phase == u"ready") return refuse("FAILED_PRECONDITION", "Already protected.");
    // The same digest and size mean the same content, so a restart keeps its chunks and the client
    // sends only the missing ones. Otherwise old chunks would mix with the new file.
    if (it.sha256 != helixText(data, "sha256") || it.bytes != bytes.get<qint64>()) it.chunks.clear();
    it.name = helixText(data, "name");
    it.sha256 = helixText(data, "sha256");
    it.bytes = bytes.get<qint64>();
    it.phase = QStringLiteral("uploading");
    it.reservationId = helixText(data, "reservationId");
    it.needsReservation = false;
    const ordered_json policy = data.value("policy", ordered_json::object());
    it.layers = policy.value("layers", ordered_json::array());
    it.place = policy.value("place", ordered_json());
    const bool card = std::any_of(it.layers.begin(), it.layers.end(), [](const ordered_json& n) { return n == 3; });
    // The card survives a restart, so a user who already noted the room number sees the same one.
    if (card && it.keyCard.is_null()) {
      it.keyCard = {{"roomNumber", "R-" + std::to_string(++serial_)},
                    {"room", {{"sector", "North"}, {"wing", "Cedar"}, {"hallway", "3"}, {"door", "7"}}}};
    }
    ordered_json entry = {{"id", id.toStdString()}, {"name", it.name.toStdString()}, {"phase", "uploading"},
                          {"layers", it.layers}, {"bytes", it.bytes}, {"sha256", it.sha256.toStdString()},
                          {"reservationId", it.reservationId.toStdString()}};
    if (!it.place.is_null()) entry["place"] = it.place;
    // Removing the old entry first keeps one listing per id; a restarted import moves to the end.
    vaultFiles.removeIf([&id](const ordered_json& e) { return helixText(e, "id") == id; });
    vaultFiles.append(entry);
    return FunctionReply::result(vaultState(id));
  }
  // The operations below need an existing import; those above also work without one.
  if (found == vaultImports.end()) return refuse("NOT_FOUND", "No such import.");
  VaultImport& it = *found;
  if (operation == u"vaultChunk") {
    if (it.phase != u"uploading") return refuse("FAILED_PRECONDITION", "The import is not uploading.");
    const ordered_json index = data.value("index", ordered_json());
    // Rounds up to whole chunks of 1,048,576 bytes: 2,500,000 bytes give 3 chunks, with indexes 0
    // to 2.
    const qint64 count = (it.bytes + (1 << 20) - 1) >> 20;
    if (!index.is_number_integer() || index.get<qint64>() < 0 || index.get<qint64>() >= count) {
      return refuse("INVALID_ARGUMENT", "Bad chunk index.");
    }
    const qint64 i = index.get<qint64>();
    const auto decoded = QByteArray::fromBase64Encoding(helixText(data, "content").toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Each chunk must be full except the last, which holds the rest: for 2,500,000 bytes, chunk 2
    // must be 402,848 bytes. Missing content decodes to nothing and fails here, as the expected
    // size is at least 1.
    if (!decoded || decoded.decoded.size() != std::min<qint64>(1 << 20, it.bytes - (i << 20))) {
      return refuse("INVALID_ARGUMENT", "Bad chunk content.");
    }
    // Sending an index again replaces its chunk, so a retry does no harm.
    it.chunks.insert(i, decoded.decoded);
    FunctionReply reply = FunctionReply::result(ordered_json::object());
    // The chunk is already stored when the reply is lost. Resetting the index lets the retry get
    // its answer, and the default -1 matches no valid index.
    if (i == vaultLoseChunkReply) {
      vaultLoseChunkReply = -1;
      reply.lost();
    }
    return reply;
  }
  if (operation == u"vaultFinish") {
    const bool layer3 = std::any_of(it.layers.begin(), it.layers.end(), [](const ordered_json& n) { return n == 3; });
    it.cardRecorded = data.value("cardRecorded", false) == true;
    const QByteArray content = vaultContent(id);
    // A finished import stays ready when finish is repeated, without new checks. The size check
    // catches missing chunks, and toHex() gives lower case, so the stored sha256 must be lower
    // case to match.
    const bool complete = it.phase == u"ready" ||
        (it.phase == u"uploading" && content.size() == it.bytes &&
         QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()) == it.sha256 &&
         (!layer3 || it.cardRecorded));
    if (complete) {
      it.phase = QStringLiteral("ready");
      for (ordered_json& entry : vaultFiles) {
        if (helixText(entry, "id") != id) continue;
        entry["phase"] = "ready";
        entry.erase("reservationId");
      }
    }
    // An incomplete import also gets a normal result with its phase unchanged, so callers must
    // read "phase" to learn whether the finish took effect.
    return FunctionReply::result({{"phase", it.phase.toStdString()}, {"id", id.toStdString()}, {"sha256", it.sha256.toStdString()}});
  }
  if (operation == u"vaultConfirm") {
    return FunctionReply::result({{"phase", it.phase.toStdString()}, {"id", id.toStdString()}, {"sha256", it.sha256.toStdString()}});
  }
  return refuse("INVALID_ARGUMENT", "Unknown Helix operation");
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
  // A missing offset fails to parse and is refused like one at or past the end; an empty envelope
  // therefore has no valid offset.
  if (!ok || offset < 0 || offset >= envelope.size()) return TestResponse::text(416, "bad offset");
  // The increment comes first in the condition, so chunks count even while no fault is set. With
  // faultAfterChunks 2, the first two are served normally and the third is spoiled. The count runs
  // across all items and is not reset.
  const bool spoiled = chunksServed_++ >= faultAfterChunks && fault != DownloadFault::none;
  const DownloadFault now = spoiled ? fault : DownloadFault::none;
  if (now == DownloadFault::okInsteadOfPartial) return TestResponse::text(200, envelope);
  if (now == DownloadFault::redirect) {
    TestResponse moved = TestResponse::text(302, {});
    moved.headers.append({"Location", redirectTo.toEncoded()});
    return moved;
  }
  // The last range is cut to what remains: for an envelope of 1,500,000 bytes at offset 1,048,576
  // it is 451,424 bytes, declared as "bytes 1048576-1499999/1500000".
  const qint64 length = std::min<qint64>(chunkBytes, envelope.size() - offset);
  qint64 start = offset;
  qint64 end = offset + length - 1;
  // The two range faults alter only the declared Content-Range; the body still holds the bytes
  // asked for.
  if (now == DownloadFault::badRangeStart) start += 5;
  if (now == DownloadFault::oversizedChunk) end = start + 8388608;
  QByteArray body = envelope.mid(offset, length);
  // The two length faults alter only the body, so the declared range stays correct and the
  // mismatch is there to be noticed.
  if (now == DownloadFault::longBody) body.append('x');
  if (now == DownloadFault::shortBody) body.chop(1);
  TestResponse response = TestResponse::text(206, body);
  response.headers = {{"Content-Type", "application/octet-stream"},
                      {"Content-Range", "bytes " + QByteArray::number(start) + '-' + QByteArray::number(end) + '/' +
                                            QByteArray::number(envelope.size())}};
  if (now == DownloadFault::stallHead) response.stallBeforeHead = true;
  if (now == DownloadFault::slowBody) {
    response.pieceBytes = 16;
    response.pieceGapMs = 40;
  }
  // Half the range, capped at 16 bytes, so the silence falls before the body ends even for short
  // ranges: a range of 20 bytes stalls after 10.
  if (now == DownloadFault::stallBody) response.stallAfterBodyBytes = std::min<qint64>(length / 2, 16);
  return response;
}

}  // namespace orvo::test
