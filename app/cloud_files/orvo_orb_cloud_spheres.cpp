// Merging one sphere into another and deleting a sphere with its files.
#include <QtCore/QSet>

#include <nlohmann/json.hpp>

#include "app/cloud_files/orvo_orb_cloud.h"
#include "app/cloud_files/orvo_orb_ancestor.h"

namespace {

// Moves one sphere's contents into another in a single commit, and deletes a sphere in many small
// ones. Both public entries take the client's exclusive slot and hand over to a private coroutine.
// The merge reads both spheres, their files and the target's chain, builds the writes and sends
// them together, so a failed precondition changes nothing and the loop starts from fresh reads.
// Deletion first marks the sphere, then removes each file's object and document, and drops the
// sphere document last, so an interrupted run can be repeated. The attempt limit here serves the
// merge and each deletion loop.
constexpr int kMergeAttempts = 4;
constexpr int kMaxMergeDocuments = 450;
// Equals 8 x 1024 x 1024 and is compared with the whole encoded request, not with the size of the
// files being moved.
constexpr qsizetype kMaxMergeBytes = 8388608;

}  // namespace

QCoro::Task<void> OrvoOrbCloud::mergeSpheres(QString sourceSphereId, QString targetSphereId) {
  // Declared before the guard so that it is destroyed after it: the guard's destructor writes to
  // the client, which must still exist then.
  const auto self = shared_from_this();
  // Must come before the guard. If this throws because another change is running, no guard exists
  // yet, and the other operation's busy flag stays set.
  beginExclusive();
  BusyGuard guard{this};
  QCoro::Task<void> merging = runMerge(std::move(sourceSphereId), std::move(targetSphereId));
  co_await std::move(merging);
}

// The ids are taken by value because the coroutine outlives the caller's arguments across its
// suspensions. It returns normally when the merge landed or had nothing left to do, and throws
// otherwise.
QCoro::Task<void> OrvoOrbCloud::runMerge(QString sourceId, QString targetId) {
  checkId(sourceId);
  checkId(targetId);
  // Only the source is refused as loading_dock here; it may still be named as the target.
  if (sourceId == targetId || sourceId == u"loading_dock") {
    throw OrvoStateError(QStringLiteral("Choose two movable Cloud Orbits"));
  }
  const QString sourceName = document(QStringLiteral("orb_spheres"), sourceId);
  for (int attempt = 0; attempt < kMergeAttempts; ++attempt) {
    // Everything is read again on each attempt, because the preconditions of the writes come from
    // these reads and stale ones would fail again.
    QCoro::Task<std::optional<OrvoJson>> reading = get(sourceName);
    const std::optional<OrvoJson> source = co_await std::move(reading);
    if (!source) throw OrvoStateError(QStringLiteral("Cloud Orbit unavailable"));
    movableSphere(*source, sourceId);
    QCoro::Task<QList<Ancestor>> walking = targetAncestors(sourceId, targetId);
    const QList<Ancestor> ancestors = co_await std::move(walking);
    // The first entry is the target itself and the later ones lie above it. The reference stays
    // valid across the awaits below because the list is const and lives for the whole attempt.
    const OrvoJson& target = ancestors.first().document;

    QCoro::Task<QList<OrvoOrbFolder>> listing = folders();
    const QList<OrvoOrbFolder> all = co_await std::move(listing);
    QList<OrvoOrbFolder> sourceNested;
    QList<OrvoOrbFolder> targetNested;
    for (const OrvoOrbFolder& folder : all) {
      if (folder.parentSphereId == sourceId) sourceNested.append(folder);
      if (folder.parentSphereId == targetId) targetNested.append(folder);
    }
    QCoro::Task<QList<OrvoOrbFile>> listingSource = files(sourceId);
    const QList<OrvoOrbFile> sourceFiles = co_await std::move(listingSource);
    QCoro::Task<QList<OrvoOrbFile>> listingTarget = files(targetId);
    const QList<OrvoOrbFile> targetFiles = co_await std::move(listingTarget);

    // Counts one write per file, per nested sphere and per chain entry (the target included), plus
    // one for the source. With 440 files, 5 nested spheres and a chain of 4 the sum is 450, which
    // still passes.
    if (sourceFiles.size() + sourceNested.size() + ancestors.size() + 1 > kMaxMergeDocuments) {
      throw OrvoStateError(QStringLiteral("Combine at most 450 files at once"));
    }
    const auto totals = [](const QList<OrvoOrbFile>& list) {
      qint64 bytes = 0;
      for (const OrvoOrbFile& file : list) bytes += file.sizeBytes;
      return bytes;
    };
    const qint64 sourceBytes = totals(sourceFiles);
    // The stored counters must agree with the listings for both spheres. A file added or removed
    // between the separate reads shows up here, before its size could go into the wrong counter
    // change.
    if (count(source, "fileCount") != sourceFiles.size() || count(source, "storageUsed") != sourceBytes ||
        count(target, "fileCount") != targetFiles.size() || count(target, "storageUsed") != totals(targetFiles)) {
      throw OrvoStateError(QStringLiteral("Cloud Orbit changed; reload before combining"));
    }
    // Repeating a finished merge succeeds without writing anything.
    if (sourceFiles.isEmpty() && sourceNested.isEmpty() && string(source, "mergedInto") == targetId) co_return;

    // Files and nested spheres share this one set of lower-case names, so a moved sphere cannot
    // take the name of a file in the target either.
    QSet<QString> used;
    for (const OrvoOrbFile& file : targetFiles) used.insert(file.name.toLower());
    for (const OrvoOrbFolder& folder : targetNested) used.insert(folder.name.toLower());
    const QString time = now();
    OrvoJson writes = OrvoJson::array();
    for (const OrvoOrbFile& file : sourceFiles) {
      checkId(file.id);
      QCoro::Task<std::optional<OrvoJson>> readingFile = get(document(QStringLiteral("orb_files"), file.id));
      const std::optional<OrvoJson> stored = co_await std::move(readingFile);
      // The write's precondition covers only this later read, so a change made between the listing
      // and this read has to be caught by comparing the two. A missing document or field also
      // counts as a difference.
      if (!stored || string(stored, "sphereId") != sourceId || string(stored, "storagePath") != file.storagePath ||
          string(stored, "name") != file.name || count(stored, "sizeBytes") != file.sizeBytes) {
        throw OrvoStateError(QStringLiteral("Cloud file changed; reload before combining"));
      }
      // If the target holds "a.txt", a moved "A.txt" becomes "A (1).txt". Adding each chosen name
      // to the set keeps two moved files from ending up with the same name.
      const QString name = orvoOrbFreeName(file.name, used, true);
      used.insert(name.toLower());
      writes.push_back(write(document(QStringLiteral("orb_files"), file.id),
                             {{QStringLiteral("sphereId"), targetId}, {QStringLiteral("name"), name}, {QStringLiteral("updatedAt"), time}},
                             stored));
    }
    for (const OrvoOrbFolder& nested : sourceNested) {
      QCoro::Task<std::optional<OrvoJson>> readingNested = get(document(QStringLiteral("orb_spheres"), nested.id));
      const std::optional<OrvoJson> stored = co_await std::move(readingNested);
      if (!stored || string(stored, "parentSphereId") != sourceId) {
        throw OrvoStateError(QStringLiteral("Nested Cloud Orbit changed; reload before combining"));
      }
      movableSphere(*stored, nested.id);
      const QString name = orvoOrbFreeName(nested.name, used, false);
      used.insert(name.toLower());
      writes.push_back(write(document(QStringLiteral("orb_spheres"), nested.id),
                             {{QStringLiteral("parentSphereId"), targetId}, {QStringLiteral("name"), name}, {QStringLiteral("updatedAt"), time}},
                             stored));
    }
    // Three source files of 900 bytes in total pass +900 and +3 for the target, and -900 and -3
    // for the source. The account's own counters are left out because its totals do not change.
    Fields targetFields = sphereCounters(target, sourceBytes, sourceFiles.size());
    targetFields.append({QStringLiteral("mergedInto"), QString()});
    writes.push_back(write(document(QStringLiteral("orb_spheres"), targetId), targetFields, target));
    Fields sourceFields = sphereCounters(*source, -sourceBytes, -sourceFiles.size());
    sourceFields.append({QStringLiteral("mergedInto"), targetId});
    writes.push_back(write(sourceName, sourceFields, source));
    // Starts at 1 because the target was already written above. Touching the spheres above it puts
    // a precondition on each, so the commit fails if the chain changed after it was read.
    for (qsizetype i = 1; i < ancestors.size(); ++i) {
      writes.push_back(write(document(QStringLiteral("orb_spheres"), ancestors[i].id), {{QStringLiteral("updatedAt"), time}},
                             ancestors[i].document));
    }
    OrvoJson wrapped = OrvoJson::object();
    wrapped["writes"] = writes;
    if (orvoJsonEncodeBytes(wrapped).size() > kMaxMergeBytes) {
      throw OrvoStateError(QStringLiteral("Cloud Orbit is too large to combine at once"));
    }
    bool landed = false;
    // The exception is kept and handled after the block because co_await is not allowed inside a
    // catch handler.
    std::exception_ptr failure;
    try {
      QCoro::Task<bool> committing = commit(std::move(writes));
      landed = co_await std::move(committing);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      // The answer may have been lost after the commit landed: look before reporting a failure.
      checkAccount();
      // Counts as merged only if the source carries the mark, the target still exists, and each
      // file and nested sphere read before now points to the target. Otherwise the original
      // exception is thrown again, without another attempt.
      bool merged = false;
      QCoro::Task<std::optional<OrvoJson>> readingSource = get(sourceName);
      const std::optional<OrvoJson> after = co_await std::move(readingSource);
      QCoro::Task<std::optional<OrvoJson>> readingTarget = get(document(QStringLiteral("orb_spheres"), targetId));
      const std::optional<OrvoJson> targetAfter = co_await std::move(readingTarget);
      if (string(after, "mergedInto") == targetId && targetAfter) {
        merged = true;
        for (const OrvoOrbFile& file : sourceFiles) {
          QCoro::Task<std::optional<OrvoJson>> readingFile = get(document(QStringLiteral("orb_files"), file.id));
          const std::optional<OrvoJson> moved = co_await std::move(readingFile);
          if (string(moved, "sphereId") != targetId || string(moved, "storagePath") != file.storagePath) {
            merged = false;
            break;
          }
        }
        for (qsizetype i = 0; merged && i < sourceNested.size(); ++i) {
          QCoro::Task<std::optional<OrvoJson>> readingNested = get(document(QStringLiteral("orb_spheres"), sourceNested[i].id));
          const std::optional<OrvoJson> moved = co_await std::move(readingNested);
          if (string(moved, "parentSphereId") != targetId) merged = false;
        }
      }
      if (merged) co_return;
      std::rethrow_exception(failure);
    }
    if (landed) co_return;
  }
  throw OrvoStateError(QStringLiteral("Cloud Orbit changed on another device; retry"));
}

QCoro::Task<void> OrvoOrbCloud::deleteSphere(QString sphereId) {
  const auto self = shared_from_this();
  beginExclusive();
  BusyGuard guard{this};
  QCoro::Task<void> deleting = runDelete(std::move(sphereId));
  co_await std::move(deleting);
}

// Returns true once the sphere is marked as deleting and false if it no longer exists. Throws for
// a locked sphere or one with nested spheres.
QCoro::Task<bool> OrvoOrbCloud::claimSphereDeletion(QString sphereId) {
  const QString name = document(QStringLiteral("orb_spheres"), sphereId);
  for (int attempt = 0; attempt < kMergeAttempts; ++attempt) {
    QCoro::Task<std::optional<OrvoJson>> reading = get(name);
    const std::optional<OrvoJson> sphere = co_await std::move(reading);
    if (!sphere) co_return false;
    if (locked(*sphere)) throw OrvoStateError(QStringLiteral("Reserved sphere cannot be deleted"));
    QCoro::Task<QList<OrvoOrbFolder>> listing = folders();
    const QList<OrvoOrbFolder> all = co_await std::move(listing);
    for (const OrvoOrbFolder& folder : all) {
      if (folder.parentSphereId == sphereId) throw OrvoStateError(QStringLiteral("Move or delete nested Cloud Orbits first"));
    }
    // A mark left by an earlier, unfinished deletion is accepted, so that deletion can continue.
    // The nested check comes first and therefore applies to repeated runs too.
    if (deleting(sphere)) co_return true;
    OrvoJson writes = OrvoJson::array({write(name, {{QStringLiteral("deleting"), QStringLiteral("true")}, {QStringLiteral("updatedAt"), now()}}, sphere)});
    std::exception_ptr failure;
    bool landed = false;
    try {
      QCoro::Task<bool> committing = commit(std::move(writes));
      landed = co_await std::move(committing);
    } catch (...) {
      failure = std::current_exception();
    }
    // The mark may have been written although the answer was lost, so the document decides: gone
    // means nothing to delete, marked means go on, and anything else rethrows.
    if (failure) {
      checkAccount();
      QCoro::Task<std::optional<OrvoJson>> again = get(name);
      const std::optional<OrvoJson> after = co_await std::move(again);
      if (!after) co_return false;
      if (deleting(after)) co_return true;
      std::rethrow_exception(failure);
    }
    if (landed) co_return true;
  }
  throw OrvoStateError(QStringLiteral("Cloud Orbit changed on another device; retry"));
}

// Not atomic as a whole: each file has its own commit. If a step throws, files already removed
// stay removed, the sphere keeps its mark, and a new call works on what is left.
QCoro::Task<void> OrvoOrbCloud::runDelete(QString sphereId) {
  checkId(sphereId);
  if (sphereId == u"loading_dock") throw OrvoStateError(QStringLiteral("Loading Dock cannot be deleted"));
  QCoro::Task<bool> claiming = claimSphereDeletion(sphereId);
  if (!co_await std::move(claiming)) co_return;
  const QString sphereName = document(QStringLiteral("orb_spheres"), sphereId);
  const QString countersName = document(QStringLiteral("orb_users"), {});
  QCoro::Task<QList<OrvoOrbFile>> listing = files(sphereId);
  const QList<OrvoOrbFile> held = co_await std::move(listing);
  for (const OrvoOrbFile& file : held) {
    checkId(file.id);
    const QString fileName = document(QStringLiteral("orb_files"), file.id);
    QCoro::Task<std::optional<OrvoJson>> reading = get(fileName);
    const std::optional<OrvoJson> stored = co_await std::move(reading);
    if (!stored) continue;
    if (string(stored, "sphereId") != sphereId || string(stored, "storagePath") != file.storagePath) {
      throw OrvoStateError(QStringLiteral("File changed on another device"));
    }
    // The object goes before its document. If a later step fails, the document still lists the
    // file, and the next run finds it and tries again.
    QCoro::Task<void> removing = deleteObject(file.storagePath);
    co_await std::move(removing);
    bool done = false;
    for (int attempt = 0; attempt < kMergeAttempts && !done; ++attempt) {
      QCoro::Task<std::optional<OrvoJson>> again = get(fileName);
      const std::optional<OrvoJson> current = co_await std::move(again);
      // The document is already gone, so the counters are not lowered a second time for this file.
      if (!current) {
        done = true;
        break;
      }
      if (string(current, "sphereId") != sphereId || string(current, "storagePath") != file.storagePath) {
        throw OrvoStateError(QStringLiteral("File changed on another device"));
      }
      QCoro::Task<std::optional<OrvoJson>> readingCounters = get(countersName);
      const std::optional<OrvoJson> counters = co_await std::move(readingCounters);
      QCoro::Task<std::optional<OrvoJson>> readingSphere = get(sphereName);
      const std::optional<OrvoJson> sphere = co_await std::move(readingSphere);
      if (!sphere) throw OrvoStateError(QStringLiteral("Sphere changed"));
      // The document and both counter changes land together or not at all. A file of 500 bytes
      // passes -500 and -1 for the account and for the sphere, so a retry cannot subtract it
      // twice.
      OrvoJson writes = OrvoJson::array({deletion(*current), write(countersName, userCounters(counters, -file.sizeBytes, -1, 0), counters),
                                         write(sphereName, sphereCounters(*sphere, -file.sizeBytes, -1), sphere)});
      QCoro::Task<bool> committing = commit(std::move(writes));
      done = co_await std::move(committing);
    }
    if (!done) throw OrvoStateError(QStringLiteral("File changed on another device; retry"));
  }
  for (int attempt = 0; attempt < kMergeAttempts; ++attempt) {
    QCoro::Task<std::optional<OrvoJson>> reading = get(sphereName);
    const std::optional<OrvoJson> sphere = co_await std::move(reading);
    if (!sphere) co_return;
    QCoro::Task<bool> holding = hasFiles(sphereId);
    const bool holdsFiles = co_await std::move(holding);
    QCoro::Task<QList<OrvoOrbFolder>> listing = folders();
    const QList<OrvoOrbFolder> all = co_await std::move(listing);
    bool nested = false;
    for (const OrvoOrbFolder& folder : all) nested = nested || folder.parentSphereId == sphereId;
    // Files may have arrived after the listing above, so the stored count, a fresh file query and
    // the nested spheres must all show an empty sphere before its document is removed.
    if (count(sphere, "fileCount") != 0 || holdsFiles || nested) {
      throw OrvoStateError(QStringLiteral("Sphere received new files; retry deletion"));
    }
    QCoro::Task<std::optional<OrvoJson>> readingCounters = get(countersName);
    const std::optional<OrvoJson> counters = co_await std::move(readingCounters);
    // Only the sphere count drops here, by 1; bytes and files were already subtracted with each
    // file. A sphere document changed since its read makes the commit fail, and the emptiness
    // checks run again.
    OrvoJson writes = OrvoJson::array({deletion(*sphere), write(countersName, userCounters(counters, 0, 0, -1), counters)});
    QCoro::Task<bool> committing = commit(std::move(writes));
    if (co_await std::move(committing)) co_return;
  }
  throw OrvoStateError(QStringLiteral("Sphere changed on another device; retry"));
}

QCoro::Task<void> OrvoOrbCloud::deleteObject(QString storagePath) {
  // The path comes from a stored document, so its owner is checked before a token is requested or
  // anything is sent.
  if (!orvoIsOrbOwnedPath(storagePath, uid())) throw OrvoFormatError(QStringLiteral("Invalid object owner"));
  QCoro::Task<QString> asking = token();
  const QString bearer = co_await std::move(asking);
  const QList<QPair<QByteArray, QByteArray>> headers{{"Authorization", "Firebase " + bearer.toUtf8()}};
  QCoro::Task<OrvoHttpResponse> sending =
      exchange("DELETE", backend().objectUrl(storagePath), {}, headers, backend().timeouts.requestMs);
  const OrvoHttpResponse response = co_await std::move(sending);
  // The account may have changed while the request was pending.
  checkAccount();
  // 404 counts as success, which lets a repeated deletion get past an object that an earlier run
  // had already removed.
  if (response.status != 200 && response.status != 204 && response.status != 404) {
    throw OrvoStateError(QStringLiteral("Unable to delete cloud object"));
  }
}
