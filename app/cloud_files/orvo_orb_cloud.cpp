/*
 * Creates spheres and nests them under one another as documents in a remote store, and wraps the
 * base service's reads in account checks. A change reads its documents with get, turns them into
 * conditional writes with write, and sends them together with commit; if another device got there
 * first, the commit answers false and the round starts again from fresh reads. The public methods
 * that change something first claim the busy flag, while the reads don't. Because the signed-in
 * account can change during a wait, the account is checked again before a result is used.
 */
#include "app/cloud_files/orvo_orb_cloud.h"
#include "app/cloud_files/orvo_orb_ancestor.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_text.h"

namespace {

// Rounds of read and commit before a change gives up and asks the user to retry.
constexpr int kAttempts = 4;
// Counts the target and the spheres above it, not the sphere being moved: a chain of 64 passes and
// a 65th ancestor is refused.
constexpr int kMaxNesting = 64;
// The size of the window of candidates whose file checks may run at the same time.
constexpr int kVisibleBatch = 6;

// A missing layer at any depth gives an empty text, so absent and empty look the same here. Where
// that difference matters, use string(), which answers none for an absent field.
QString typedText(const OrvoJson& document, const char* field, const char* kind) {
  if (!document.is_object()) return {};
  const auto fields = document.find("fields");
  if (fields == document.end() || !fields->is_object()) return {};
  const auto value = fields->find(field);
  if (value == fields->end() || !value->is_object()) return {};
  const auto typed = value->find(kind);
  if (typed == value->end() || !typed->is_string()) return {};
  return orvoJsonToQString(typed->get<std::string>());
}

}  // namespace

// The names in used must already be lower case, since only the candidate is lowered here. With
// "photo.jpg" taken, "Photo.JPG" becomes "Photo (1).JPG".
QString orvoOrbFreeName(const QString& name, const QSet<QString>& used, bool withExtension) {
  QString stem = name;
  QString extension;
  if (withExtension) {
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot in first place doesn't start an extension, so ".env" becomes ".env (1)". Only the last
    // dot counts: "a.tar.gz" becomes "a.tar (1).gz".
    if (dot > 0) {
      stem = name.left(dot);
      extension = name.mid(dot);
    }
  }
  if (!used.contains(name.toLower())) return name;
  for (qint64 n = 1;; ++n) {
    const QString candidate = stem + QStringLiteral(" (%1)").arg(n) + extension;
    if (!used.contains(candidate.toLower())) return candidate;
  }
}

OrvoOrbCloud::OrvoOrbCloud(QString uid, TokenGetter idToken, std::shared_ptr<OrvoNetwork> client, OrvoOrbBackend backend,
                           AccountCheck isCurrentAccount, OrvoClock* clock)
    : OrvoOrbsService(std::move(uid), std::move(idToken), std::move(client), std::move(backend), clock),
      isCurrentAccount_(std::move(isCurrentAccount)) {}

OrvoOrbCloud::~OrvoOrbCloud() = default;

// An empty uid or a missing check function counts as a changed account, so without a way to
// confirm the account nothing goes ahead.
void OrvoOrbCloud::checkAccount() const {
  if (uid().isEmpty() || !isCurrentAccount_ || !isCurrentAccount_()) throw OrvoStateError(QStringLiteral("Account changed"));
}

// The flag is tested and set with no suspension in between, so two coroutines on one thread can't
// both pass. Callers create their BusyGuard only after this returns; a refused call therefore
// never gets a guard and leaves the running operation's flag alone.
void OrvoOrbCloud::beginExclusive() {
  checkAccount();
  if (busy_) throw OrvoStateError(QStringLiteral("An Orb operation is already running"));
  busy_ = true;
}

// The account is checked on both sides of the wait, so a token fetched for one user isn't used
// after a switch to another.
QCoro::Task<QString> OrvoOrbCloud::token() {
  checkAccount();
  QCoro::Task<QString> asking = fetchToken(0);
  const QString value = co_await std::move(asking);
  checkAccount();
  if (value.isEmpty()) throw OrvoStateError(QStringLiteral("Sign in required"));
  co_return value;
}

void OrvoOrbCloud::checkId(const QString& id) {
  if (!orvoIsOrbSphereId(id)) throw OrvoFormatError(QStringLiteral("Invalid sphere or file ID"));
}

// The user's own document is named by uid alone and ignores the id, which callers leave empty.
// Others join the two: uid u1 and sphere s1 give u1_s1.
QString OrvoOrbCloud::document(const QString& collection, const QString& id) const {
  if (collection == u"orb_users") return documentName(collection, uid());
  return documentName(collection, uid() + u'_' + id);
}

QString OrvoOrbCloud::now() const { return orvoIso8601Utc(clock().nowMicros()); }

// Expects a full name as built by document(). Answers none only for a 404, which callers read as
// "not created yet"; other failures throw, so an outage is never taken for a missing document.
QCoro::Task<std::optional<OrvoJson>> OrvoOrbCloud::get(QString name) {
  QCoro::Task<QString> asking = token();
  const QString bearer = co_await std::move(asking);
  QStringList segments = name.split(u'/');
  // Each segment is encoded separately so that the slashes between them survive.
  for (QString& segment : segments) segment = QString::fromLatin1(QUrl::toPercentEncoding(segment));
  const QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", "Bearer " + bearer.toUtf8()}};
  QCoro::Task<OrvoHttpResponse> sending =
      exchange("GET", documentStoreUrl(segments.join(u'/')), {}, headers, backend().timeouts.documentMs);
  const OrvoHttpResponse response = co_await std::move(sending);
  checkAccount();
  if (response.status == 404) co_return std::nullopt;
  if (response.status != 200) throw OrvoStateError(QStringLiteral("Orb metadata unavailable"));
  OrvoJson parsed = replyJson(response);
  // The reply must carry the very name that was asked for. The update time is required because
  // write and deletion use it as their condition.
  if (!parsed.is_object() || !parsed.contains("name") || !parsed["name"].is_string() ||
      orvoJsonToQString(parsed["name"].get<std::string>()) != name || !parsed.contains("fields") ||
      !parsed["fields"].is_object() || !parsed.contains("updateTime") || !parsed["updateTime"].is_string()) {
    throw OrvoFormatError(QStringLiteral("Invalid Orb document"));
  }
  // A document without a uid reads as empty text, which can't match, since checkAccount has
  // already refused an empty uid.
  if (typedText(parsed, "uid", "stringValue") != uid()) throw OrvoFormatError(QStringLiteral("Invalid Orb owner"));
  co_return parsed;
}

// Answers none when the field is absent or not a string, and an empty text when it is stored
// empty. Callers that treat the two alike add value_or.
std::optional<QString> OrvoOrbCloud::string(const std::optional<OrvoJson>& document, const char* field) {
  if (!document) return std::nullopt;
  const auto fields = document->find("fields");
  if (fields == document->end() || !fields->is_object()) return std::nullopt;
  const auto value = fields->find(field);
  if (value == fields->end() || !value->is_object()) return std::nullopt;
  const auto typed = value->find("stringValue");
  if (typed == value->end() || !typed->is_string()) return std::nullopt;
  return orvoJsonToQString(typed->get<std::string>());
}

namespace {

// Accepts the text "true" as well as a real boolean, because write stores each value as text.
// Anything else, including a missing field, is false.
bool flag(const std::optional<OrvoJson>& document, const char* field) {
  if (!document || !document->contains("fields")) return false;
  const OrvoJson& fields = (*document)["fields"];
  if (!fields.is_object() || !fields.contains(field) || !fields[field].is_object()) return false;
  const OrvoJson& value = fields[field];
  if (value.contains("stringValue") && value["stringValue"] == "true") return true;
  return value.contains("booleanValue") && value["booleanValue"] == true;
}

}  // namespace

bool OrvoOrbCloud::deleting(const std::optional<OrvoJson>& document) { return flag(document, "deleting"); }

bool OrvoOrbCloud::locked(const OrvoJson& document) { return flag(document, "locked"); }

// A missing document or field counts as zero, which lets a first write start from nothing. A field
// of another type throws, because treating it as zero would overwrite a total that couldn't be
// read.
qint64 OrvoOrbCloud::count(const std::optional<OrvoJson>& document, const char* field) {
  if (!document || !document->contains("fields") || !(*document)["fields"].is_object()) return 0;
  const OrvoJson& fields = (*document)["fields"];
  if (!fields.contains(field)) return 0;
  const OrvoJson& value = fields[field];
  if (value.is_object() && value.contains("stringValue")) return orvoOrbCounter(value["stringValue"]);
  if (value.is_object() && value.contains("integerValue")) return orvoOrbCounter(value["integerValue"]);
  throw OrvoFormatError(QStringLiteral("Invalid Orb counter"));
}

// With readAs, the write holds only if the document still has the update time it was read with;
// without it, the document must not exist yet. The mask names just the given fields, so writing
// updatedAt alone leaves the name and counters as they were. Numbers and flags are stored as text
// too.
OrvoJson OrvoOrbCloud::write(const QString& name, const Fields& fields, const std::optional<OrvoJson>& readAs) {
  OrvoJson update = OrvoJson::object();
  update["name"] = orvoJsonText(name);
  OrvoJson values = OrvoJson::object();
  OrvoJson paths = OrvoJson::array();
  for (const auto& [field, text] : fields) {
    OrvoJson value = OrvoJson::object();
    value["stringValue"] = orvoJsonText(text);
    values[field.toStdString()] = std::move(value);
    paths.push_back(orvoJsonText(field));
  }
  update["fields"] = std::move(values);
  OrvoJson out = OrvoJson::object();
  out["update"] = std::move(update);
  out["updateMask"] = OrvoJson::object();
  out["updateMask"]["fieldPaths"] = std::move(paths);
  out["currentDocument"] = OrvoJson::object();
  if (readAs) {
    out["currentDocument"]["updateTime"] = (*readAs)["updateTime"];
  } else {
    out["currentDocument"]["exists"] = false;
  }
  return out;
}

// Takes both the name and the condition from the document as read, so it must be one that get
// returned. A document changed since then is not deleted.
OrvoJson OrvoOrbCloud::deletion(const OrvoJson& readAs) {
  OrvoJson out = OrvoJson::object();
  out["delete"] = readAs["name"];
  out["currentDocument"] = OrvoJson::object();
  out["currentDocument"]["updateTime"] = readAs["updateTime"];
  return out;
}

// The store applies all the writes or none of them. False means that a condition no longer held
// and the caller should read again; any other refusal throws. An exception from the exchange
// itself leaves open whether the writes landed.
QCoro::Task<bool> OrvoOrbCloud::commit(OrvoJson writes) {
  QCoro::Task<QString> asking = token();
  const QString bearer = co_await std::move(asking);
  OrvoJson body = OrvoJson::object();
  body["writes"] = std::move(writes);
  const QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", "Bearer " + bearer.toUtf8()},
                                                     {"Content-Type", "application/json"}};
  QCoro::Task<OrvoHttpResponse> sending = exchange("POST", documentStoreUrl(backend().documentsName() + QStringLiteral(":commit")),
                                                   orvoJsonEncodeBytes(body), headers, backend().timeouts.documentMs);
  const OrvoHttpResponse response = co_await std::move(sending);
  checkAccount();
  // Only a failed condition makes a 400 worth another round; a request refused for another reason
  // would be refused again.
  if (response.status == 409 || (response.status == 400 && response.body.contains("FAILED_PRECONDITION"))) co_return false;
  if (response.status != 200) throw OrvoStateError(QStringLiteral("Orb change refused"));
  co_return true;
}

// Adds the changes to the stored totals and stops at zero: 5 stored with a change of -8 gives 0.
// The uid is always included because get refuses a document without it, and the counters may be
// written here for the first time.
OrvoOrbCloud::Fields OrvoOrbCloud::userCounters(const std::optional<OrvoJson>& counters, qint64 bytes, qint64 files,
                                                qint64 spheres) const {
  const auto bump = [](qint64 stored, qint64 change) { return QString::number(std::max<qint64>(0, stored + change)); };
  return {{QStringLiteral("uid"), uid()},
          {QStringLiteral("storageUsed"), bump(count(counters, "storageUsed"), bytes)},
          {QStringLiteral("fileCount"), bump(count(counters, "fileCount"), files)},
          {QStringLiteral("sphereCount"), bump(count(counters, "sphereCount"), spheres)},
          {QStringLiteral("updatedAt"), now()}};
}

// Leaves out uid, since these fields are for a sphere that already exists and the write mask keeps
// its stored one.
OrvoOrbCloud::Fields OrvoOrbCloud::sphereCounters(const OrvoJson& sphere, qint64 bytes, qint64 files) const {
  const auto bump = [](qint64 stored, qint64 change) { return QString::number(std::max<qint64>(0, stored + change)); };
  return {{QStringLiteral("storageUsed"), bump(count(sphere, "storageUsed"), bytes)},
          {QStringLiteral("fileCount"), bump(count(sphere, "fileCount"), files)},
          {QStringLiteral("updatedAt"), now()}};
}

// The document must describe the sphere it was fetched for: for uid u1 and id s1 the path has to
// be orb/u1/s1. Missing fields compare as different and are refused. The server sphere has no test
// of its own here because ensureServer creates it locked.
void OrvoOrbCloud::movableSphere(const OrvoJson& document, const QString& id) const {
  const std::optional<OrvoJson> doc = document;
  if (string(doc, "id") != id || string(doc, "storagePath") != QStringLiteral("orb/") + uid() + u'/' + id ||
      id == u"loading_dock" || deleting(doc) || locked(document)) {
    throw OrvoStateError(QStringLiteral("Reserved Cloud Orbit cannot be moved"));
  }
}

QCoro::Task<QList<OrvoOrbFolder>> OrvoOrbCloud::folders() {
  // Holds a reference to this object while the coroutine is suspended, so it outlives a caller
  // that lets go of it. The other public coroutines do the same.
  const auto self = shared_from_this();
  checkAccount();
  QCoro::Task<QList<OrvoOrbFolder>> reading = OrvoOrbsService::folders();
  QList<OrvoOrbFolder> result = co_await std::move(reading);
  // A listing that arrives after an account switch is thrown away instead of being shown to the
  // next user.
  checkAccount();
  co_return result;
}

QCoro::Task<QList<OrvoOrbFile>> OrvoOrbCloud::files(QString sphereId) {
  const auto self = shared_from_this();
  checkAccount();
  QCoro::Task<QList<OrvoOrbFile>> reading = OrvoOrbsService::files(sphereId);
  QList<OrvoOrbFile> result = co_await std::move(reading);
  checkAccount();
  co_return result;
}

QCoro::Task<bool> OrvoOrbCloud::hasFiles(QString sphereId) {
  const auto self = shared_from_this();
  checkAccount();
  QCoro::Task<bool> reading = OrvoOrbsService::hasFiles(sphereId);
  const bool result = co_await std::move(reading);
  checkAccount();
  co_return result;
}

QCoro::Task<std::unique_ptr<OrvoOrbByteStream>> OrvoOrbCloud::download(OrvoOrbFile file) {
  const auto self = shared_from_this();
  checkAccount();
  QCoro::Task<std::unique_ptr<OrvoOrbByteStream>> opening = OrvoOrbsService::download(std::move(file));
  std::unique_ptr<OrvoOrbByteStream> stream = co_await std::move(opening);
  // If this throws, the opened stream is destroyed on the way out, and a reply stream then aborts
  // its transfer.
  checkAccount();
  co_return stream;
}

QCoro::Task<QList<OrvoOrbFolder>> OrvoOrbCloud::visibleFolders(bool includeNested, std::optional<QString> parentSphereId) {
  const auto self = shared_from_this();
  if (parentSphereId) checkId(*parentSphereId);
  QCoro::Task<QList<OrvoOrbFolder>> reading = folders();
  const QList<OrvoOrbFolder> listed = co_await std::move(reading);
  // Points into the listing, which is const and lives to the end of the coroutine, so the pointers
  // stay valid across the waits.
  QHash<QString, const OrvoOrbFolder*> byId;
  for (const OrvoOrbFolder& folder : listed) byId.insert(folder.id, &folder);
  // The parent a sphere is shown under: none when the chain leaves the listing or loops.
  const auto effectiveParent = [&byId](const OrvoOrbFolder& folder) -> std::optional<QString> {
    // Only the direct parent has to be listed. If A sits under B and B's parent is missing, A
    // still shows under B and B moves to the top level.
    if (!folder.parentSphereId || !byId.contains(*folder.parentSphereId)) return std::nullopt;
    QSet<QString> visited{folder.id};
    std::optional<QString> step = folder.parentSphereId;
    while (step && byId.contains(*step)) {
      // Meeting a sphere twice means a loop. With A under B and B under A, both get no parent and
      // appear at the top level instead of disappearing.
      if (visited.contains(*step)) return std::nullopt;
      visited.insert(*step);
      step = byId.value(*step)->parentSphereId;
    }
    return folder.parentSphereId;
  };
  QHash<QString, std::optional<QString>> parents;
  for (const OrvoOrbFolder& folder : listed) parents.insert(folder.id, effectiveParent(folder));
  QList<const OrvoOrbFolder*> candidates;
  for (const OrvoOrbFolder& folder : listed) {
    // Two absent values are equal, so leaving out the parent selects the top level. With
    // includeNested the parent is not considered.
    if (includeNested || parents.value(folder.id) == parentSphereId) candidates.append(&folder);
  }
  QSet<QString> parentsInUse;
  for (const auto& parent : parents) {
    if (parent) parentsInUse.insert(*parent);
  }
  QList<bool> shown(candidates.size(), true);
  for (qsizetype start = 0; start < candidates.size(); start += kVisibleBatch) {
    std::vector<std::pair<qsizetype, QCoro::Task<bool>>> checks;
    for (qsizetype i = start; i < std::min<qsizetype>(start + kVisibleBatch, candidates.size()); ++i) {
      const OrvoOrbFolder* folder = candidates[i];
      // A sphere that was not merged, or that has children, is shown without asking. A merged one
      // is shown only while it still holds files, so emptied leftovers drop out.
      if (!folder->mergedInto || parentsInUse.contains(folder->id)) continue;
      // A QCoro task starts running when it is called, so the checks of one window overlap. With
      // 14 candidates the windows cover 6, 6 and 2.
      checks.emplace_back(i, hasFiles(folder->id));
    }
    // The stored index puts each answer back at its candidate, since skipped candidates leave gaps
    // in the window.
    for (auto& [index, check] : checks) {
      const bool holds = co_await std::move(check);
      shown[index] = holds;
    }
  }
  checkAccount();
  QList<OrvoOrbFolder> result;
  for (qsizetype i = 0; i < candidates.size(); ++i) {
    if (shown[i]) result.append(*candidates[i]);
  }
  co_return result;
}

// An existing sphere is left as it is, including its name. Doesn't claim the busy flag, because
// its callers already hold it and a second claim would throw.
QCoro::Task<void> OrvoOrbCloud::ensureSphere(QString sphereId, QString name, bool lockedSphere) {
  checkId(sphereId);
  const QString sphereName = document(QStringLiteral("orb_spheres"), sphereId);
  const QString countersName = document(QStringLiteral("orb_users"), {});
  const QString storagePath = QStringLiteral("orb/") + uid() + u'/' + sphereId;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    QCoro::Task<std::optional<OrvoJson>> reading = get(sphereName);
    const std::optional<OrvoJson> sphere = co_await std::move(reading);
    if (sphere) {
      // The server sphere has a fixed name and path, so a document that differs is refused instead
      // of being adopted.
      if (sphereId == u"server" &&
          (string(sphere, "name") != QStringLiteral("Server") || string(sphere, "storagePath") != storagePath)) {
        throw OrvoStateError(QStringLiteral("Server folder identity differs"));
      }
      if (deleting(sphere)) throw OrvoStateError(QStringLiteral("Cloud Orbit is being deleted"));
      co_return;
    }
    QCoro::Task<std::optional<OrvoJson>> readingCounters = get(countersName);
    const std::optional<OrvoJson> counters = co_await std::move(readingCounters);
    const QString time = now();
    // The uid is needed for get to accept the document later, and the id and storage path for
    // movableSphere to accept it.
    const Fields created{{QStringLiteral("id"), sphereId},
                         {QStringLiteral("uid"), uid()},
                         {QStringLiteral("name"), name},
                         {QStringLiteral("storagePath"), storagePath},
                         {QStringLiteral("storageUsed"), QStringLiteral("0")},
                         {QStringLiteral("fileCount"), QStringLiteral("0")},
                         {QStringLiteral("locked"), lockedSphere ? QStringLiteral("true") : QStringLiteral("false")},
                         {QStringLiteral("createdAt"), time},
                         {QStringLiteral("updatedAt"), time}};
    // Adds one sphere and no bytes or files: a stored sphereCount of 3 becomes 4.
    Fields counted = userCounters(counters, 0, 0, 1);
    if (!counters) counted.prepend({QStringLiteral("createdAt"), time});
    // Sent as one commit so that the sphere and the count can't drift apart. If two devices create
    // the same sphere, the second finds that it exists, gets false, and returns from the next
    // round's read without counting it twice.
    OrvoJson writes = OrvoJson::array({write(sphereName, created, std::nullopt), write(countersName, counted, counters)});
    QCoro::Task<bool> committing = commit(std::move(writes));
    if (co_await std::move(committing)) co_return;
  }
  throw OrvoStateError(QStringLiteral("Orb changed on another device; retry"));
}

QCoro::Task<void> OrvoOrbCloud::ensureLoadingDock() {
  const auto self = shared_from_this();
  beginExclusive();
  BusyGuard guard{this};
  QCoro::Task<void> ensuring = ensureSphere(QStringLiteral("loading_dock"), QStringLiteral("Loading Dock"), true);
  co_await std::move(ensuring);
}

QCoro::Task<void> OrvoOrbCloud::ensureServer() {
  const auto self = shared_from_this();
  beginExclusive();
  BusyGuard guard{this};
  QCoro::Task<void> ensuring = ensureSphere(QStringLiteral("server"), QStringLiteral("Server"), true);
  co_await std::move(ensuring);
}

QCoro::Task<QString> OrvoOrbCloud::createSphere(QString name, std::optional<QString> parentSphereId) {
  const auto self = shared_from_this();
  beginExclusive();
  BusyGuard guard{this};
  const QString trimmed = orvoTrim(name);
  // The length is measured after trimming, in UTF-16 units: 120 passes and 121 is refused.
  if (trimmed.isEmpty() || trimmed.size() > 120) throw OrvoFormatError(QStringLiteral("Invalid sphere name"));
  const QString id = QStringLiteral("%1_%2").arg(clock().uniqueStampMicros()).arg(orvoOrbRandom());
  if (parentSphereId) {
    // The parent chain is checked before anything is written, so an unsuitable parent leaves no
    // new sphere behind. The result is dropped because nestSphere walks the chain again, as it may
    // have changed by then.
    QCoro::Task<QList<Ancestor>> checking = targetAncestors(id, *parentSphereId);
    co_await std::move(checking);
  }
  QCoro::Task<void> ensuring = ensureSphere(id, trimmed, false);
  co_await std::move(ensuring);
  if (parentSphereId) {
    QCoro::Task<void> nesting = nestSphere(id, *parentSphereId);
    co_await std::move(nesting);
  }
  co_return id;
}

// Walks from the target up to the top and returns the target first. Each document is kept as it
// was read, so that nestSphere can make its writes depend on that state. An absent or empty parent
// ends the walk.
QCoro::Task<QList<OrvoOrbAncestor>> OrvoOrbCloud::targetAncestors(QString sphereId, QString targetId) {
  QList<Ancestor> chain;
  QSet<QString> seen;
  std::optional<QString> step = targetId;
  while (step && !step->isEmpty()) {
    checkId(*step);
    // Putting A under C, where C is under B and B under A, visits C and B and is refused on
    // reaching A. The seen set stops a loop that doesn't include the moved sphere.
    if (*step == sphereId || seen.contains(*step)) throw OrvoStateError(QStringLiteral("A Cloud Orbit cannot contain itself"));
    if (chain.size() >= kMaxNesting) throw OrvoStateError(QStringLiteral("Cloud Orbit nesting is too deep"));
    QCoro::Task<std::optional<OrvoJson>> reading = get(document(QStringLiteral("orb_spheres"), *step));
    const std::optional<OrvoJson> sphere = co_await std::move(reading);
    if (!sphere) throw OrvoStateError(QStringLiteral("Parent Cloud Orbit unavailable"));
    // Holds for every sphere on the chain, so nothing can be placed beneath the loading dock or a
    // locked sphere.
    movableSphere(*sphere, *step);
    seen.insert(*step);
    chain.append({*step, *sphere});
    step = string(sphere, "parentSphereId");
  }
  co_return chain;
}

// Claims the busy flag that nestSphere leaves to its callers; createSphere calls nestSphere while
// already holding it.
QCoro::Task<void> OrvoOrbCloud::initiateSphere(QString sphereId, QString targetSphereId) {
  const auto self = shared_from_this();
  beginExclusive();
  BusyGuard guard{this};
  QCoro::Task<void> nesting = nestSphere(sphereId, targetSphereId);
  co_await std::move(nesting);
}

QCoro::Task<void> OrvoOrbCloud::nestSphere(QString sphereId, QString targetId) {
  checkId(sphereId);
  checkId(targetId);
  if (sphereId == targetId || sphereId == u"loading_dock") {
    throw OrvoStateError(QStringLiteral("Choose two movable Cloud Orbits"));
  }
  const QString sphereName = document(QStringLiteral("orb_spheres"), sphereId);
  // Each round reads the sphere, the chain and the names in use again, since a refused commit
  // means that something read before is out of date.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    QCoro::Task<std::optional<OrvoJson>> reading = get(sphereName);
    const std::optional<OrvoJson> sphere = co_await std::move(reading);
    if (!sphere) throw OrvoStateError(QStringLiteral("Cloud Orbit unavailable"));
    movableSphere(*sphere, sphereId);
    QCoro::Task<QList<Ancestor>> walking = targetAncestors(sphereId, targetId);
    const QList<Ancestor> ancestors = co_await std::move(walking);
    // Already in place, so nothing is written. This also ends a later round when another device
    // has made the same move.
    if (string(sphere, "parentSphereId") == targetId && string(sphere, "mergedInto").value_or(QString()).isEmpty()) co_return;
    const QString name = string(sphere, "name").value_or(QString());
    if (name.isEmpty()) throw OrvoStateError(QStringLiteral("Cloud Orbit name unavailable"));
    QCoro::Task<QList<OrvoOrbFolder>> listing = folders();
    const QList<OrvoOrbFolder> all = co_await std::move(listing);
    QCoro::Task<QList<OrvoOrbFile>> listingFiles = files(targetId);
    const QList<OrvoOrbFile> targetFiles = co_await std::move(listingFiles);
    QSet<QString> used;
    for (const OrvoOrbFolder& folder : all) {
      // The sphere itself is left out, or it would clash with its own name and be renamed.
      if (folder.parentSphereId == targetId && folder.id != sphereId) used.insert(folder.name.toLower());
    }
    for (const OrvoOrbFile& file : targetFiles) used.insert(file.name.toLower());
    const QString time = now();
    OrvoJson writes = OrvoJson::array();
    writes.push_back(write(sphereName,
                           {{QStringLiteral("parentSphereId"), targetId},
                            {QStringLiteral("name"), orvoOrbFreeName(name, used, false)},
                            {QStringLiteral("mergedInto"), QString()},
                            {QStringLiteral("updatedAt"), time}},
                           sphere));
    // Every ancestor is written so that the commit depends on the whole chain. If one device puts
    // A under B while another puts B under A, both touch both documents; the later commit is
    // refused, and its next round finds the loop and throws.
    for (const Ancestor& ancestor : ancestors) {
      Fields touched{{QStringLiteral("updatedAt"), time}};
      // A target that receives a child stops being marked as merged.
      if (ancestor.id == targetId) touched.append({QStringLiteral("mergedInto"), QString()});
      writes.push_back(write(document(QStringLiteral("orb_spheres"), ancestor.id), touched, ancestor.document));
    }
    bool landed = false;
    // The exception is carried out of the handler because C++ doesn't allow co_await inside a
    // catch block.
    std::exception_ptr failure;
    try {
      QCoro::Task<bool> committing = commit(std::move(writes));
      landed = co_await std::move(committing);
    } catch (...) {
      failure = std::current_exception();
    }
    // An exception doesn't prove that the commit failed, since the reply may have been lost after
    // the store applied it. The sphere is read again, and the error goes on only if the move isn't
    // there.
    if (failure) {
      checkAccount();
      QCoro::Task<std::optional<OrvoJson>> again = get(sphereName);
      const std::optional<OrvoJson> after = co_await std::move(again);
      if (string(after, "parentSphereId") == targetId && string(after, "mergedInto").value_or(QString()).isEmpty()) co_return;
      std::rethrow_exception(failure);
    }
    if (landed) co_return;
  }
  throw OrvoStateError(QStringLiteral("Cloud Orbit changed on another device; retry"));
}
