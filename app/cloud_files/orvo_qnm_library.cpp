/*
 * Turns the four JSON texts stored for an account into ordered lists, derives the shown orbs and
 * file rows from those lists and the listed shares, and writes changed lists back. Decoding is
 * lenient about single entries but strict about a whole text: one that cannot be parsed clears its
 * writable flag, and the save functions take such a flag and write nothing when it is false. The
 * orbs are built first, and the rows are then derived from the orbs' shares. The lists keep stored
 * order because several lookups settle on the first match.
 */
#include "app/cloud_files/orvo_qnm_library.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <nlohmann/json.hpp>

#include "app/cloud_files/orvo_orb_download_saver.h"
#include "app/cloud_files/orvo_qnm_service.h"
#include "app/common/orvo_preferences.h"
#include "app/common/orvo_text.h"

namespace {

// The stored object's members in order; none when the text is not a JSON object.
std::optional<QList<QPair<QString, OrvoJson>>> libraryObject(const std::optional<QString>& text) {
  QList<QPair<QString, OrvoJson>> members;
  // An absent text gives an empty list rather than none, so an account that has stored nothing yet
  // still counts as writable.
  if (!text) return members;
  const OrvoJson parsed = orvoJsonParseOrNull(text->toUtf8());
  if (!parsed.is_object()) return std::nullopt;
  for (const auto& [key, value] : parsed.items()) members.append({orvoJsonToQString(key), value});
  return members;
}

// A missing member and one of another type both give none, so callers need a single check for
// either.
std::optional<QString> libraryText(const OrvoJson& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return orvoJsonToQString(found->get<std::string>());
}

// Only a JSON integer passes: 12 is accepted, while 12.0 parses as floating point and gives none,
// as does the text "12".
std::optional<qint64> libraryInteger(const OrvoJson& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<qint64>();
}

QString libraryJson(const OrvoJson& value) { return QString::fromStdString(orvoJsonEncode(value)); }

}  // namespace

QString orvoQnmGroupsKey(const QString& uid) { return QStringLiteral("orvo_qnm_groups_") + uid; }
QString orvoQnmFoldersKey(const QString& uid) { return QStringLiteral("orvo_qnm_folders_") + uid; }
QString orvoQnmOwnedKey(const QString& uid) { return QStringLiteral("orvo_qnm_owned_") + uid; }
QString orvoSharedCollectionsKey(const QString& uid) { return QStringLiteral("orvo_shared_collections_") + uid; }

OrvoQnmLibrary OrvoQnmLibrary::read(const OrvoPreferences& preferences, const QString& uid) {
  return decode(preferences.getString(orvoQnmGroupsKey(uid)), preferences.getString(orvoQnmFoldersKey(uid)),
                preferences.getString(orvoQnmOwnedKey(uid)), preferences.getString(orvoSharedCollectionsKey(uid)));
}

OrvoQnmLibrary OrvoQnmLibrary::decode(const std::optional<QString>& groups, const std::optional<QString>& folders,
                                      const std::optional<QString>& owned, const std::optional<QString>& definitions) {
  OrvoQnmLibrary library;
  const auto storedGroups = libraryObject(groups);
  const auto storedFolders = libraryObject(folders);
  const auto storedOwned = libraryObject(owned);
  // Groups and folders share one flag because orvoQnmSaveGroups rewrites both entries together. If
  // just the folders text is broken, the groups are still decoded below but can no longer be
  // saved.
  library.groupsWritable = storedGroups && storedFolders;
  library.ownedWritable = storedOwned.has_value();
  for (const auto& [key, value] : storedGroups.value_or(QList<QPair<QString, OrvoJson>>{})) {
    if (!value.is_array()) continue;
    QStringList ids;
    // Entries that are not text are skipped one by one, so ["a", 5, "b"] becomes a, b and the
    // group survives.
    for (const OrvoJson& id : value)
      if (id.is_string()) ids.append(orvoJsonToQString(id.get<std::string>()));
    library.groups.append({key, ids});
  }
  for (const auto& [key, value] : storedFolders.value_or(QList<QPair<QString, OrvoJson>>{})) {
    // A tree is kept or dropped whole: one node that is not an object discards it, while an empty
    // array passes and stays as an empty tree.
    if (value.is_array() && std::all_of(value.begin(), value.end(), [](const OrvoJson& node) { return node.is_object(); }))
      library.folders.append({key, value});
  }
  for (const auto& [key, value] : storedOwned.value_or(QList<QPair<QString, OrvoJson>>{}))
    if (value.is_object()) library.owned.append({key, value});
  if (definitions) {
    // The text is parsed here as well because the decoder returns just the list, which cannot tell
    // an unreadable text from an empty one. Absent definitions skip this block and leave the flag
    // at its default of true.
    library.definitionsWritable = orvoJsonParseOrNull(definitions->toUtf8()).is_array();
    library.definitions = decodeOrvoSharedCollectionDefinitions(*definitions);
  }
  return library;
}

OrvoJson OrvoQnmLibrary::foldersFor(const OrvoQnmOrb& orb) const {
  QSet<QString> ids;
  for (const OrvoQnmShare& share : orb) ids.insert(share.shareId);
  for (const auto& [key, groupIds] : groups) {
    // The test runs one way: a group of a, b matches an orb of a, b, c, but a group of a, d does
    // not, because d is missing from the orb.
    if (!std::all_of(groupIds.begin(), groupIds.end(), [&ids](const QString& id) { return ids.contains(id); })) continue;
    for (const auto& [folderKey, tree] : folders)
      if (folderKey == key) return tree;
    // The first matching group settles the answer. If it has no stored tree the result is empty,
    // and later matching groups are not tried.
    return OrvoJson::array();
  }
  return OrvoJson::array();
}

std::optional<OrvoQnmShare> OrvoQnmLibrary::ownedShare(const QString& shareId, const OrvoJson& entry, const QString& uid) {
  const auto found = entry.is_object() ? entry.find("share") : entry.end();
  if (!entry.is_object() || found == entry.end() || !found->is_object() || !OrvoQnmService::validId(shareId))
    return std::nullopt;
  const OrvoJson& stored = *found;
  const auto senderUid = libraryText(stored, "senderUid");
  const auto receiverUid = libraryText(stored, "receiverUid");
  const auto senderName = libraryText(stored, "senderName");
  const auto fileId = libraryText(stored, "fileId");
  const auto fileName = libraryText(stored, "fileName");
  const auto message = libraryText(stored, "message");
  const auto createdAt = libraryText(stored, "createdAt");
  const auto size = libraryInteger(stored, "sizeBytes");
  // The stored receiver must equal the given account, so an entry kept for someone else is not
  // rebuilt even when its members are complete.
  if (!senderUid || !receiverUid || *receiverUid != uid || !senderName || !fileId || !fileName || !message ||
      !createdAt || !size)
    return std::nullopt;
  OrvoQnmShare share;
  // Comparing a JSON value with true makes a missing, null or wrongly typed member count as false,
  // so this flag is optional, unlike the members checked above.
  share.receiverHelix = stored.value("receiverHelix", OrvoJson()) == true;
  share.shareId = shareId;
  share.senderUid = *senderUid;
  share.receiverUid = *receiverUid;
  share.senderName = *senderName;
  share.fileId = *fileId;
  share.fileName = *fileName;
  share.message = *message;
  share.createdAt = *createdAt;
  share.sizeBytes = *size;
  share.opened = true;
  return share;
}

// Looks up the first owned entry with the share's id and rebuilds the file from its "cloud"
// object. An incomplete record, or one whose "uid" is not the account, gives none instead of a
// half-filled file.
std::optional<OrvoOrbFile> OrvoQnmLibrary::ownedCloudFile(const OrvoQnmShare& share, const QString& uid) const {
  for (const auto& [id, entry] : owned) {
    if (id != share.shareId) continue;
    const auto cloud = entry.find("cloud");
    if (cloud == entry.end() || !cloud->is_object()) return std::nullopt;
    const auto fileId = libraryText(*cloud, "id");
    const auto owner = libraryText(*cloud, "uid");
    const auto sphereId = libraryText(*cloud, "sphereId");
    const auto name = libraryText(*cloud, "name");
    const auto storagePath = libraryText(*cloud, "storagePath");
    const auto size = libraryInteger(*cloud, "sizeBytes");
    if (!owner || *owner != uid || !fileId || !sphereId || !name || !storagePath || !size) return std::nullopt;
    OrvoOrbFile file;
    file.helix = cloud->value("helix", OrvoJson()) == true;
    file.id = *fileId;
    file.uid = *owner;
    file.sphereId = *sphereId;
    file.name = *name;
    file.sizeBytes = *size;
    file.storagePath = *storagePath;
    return file;
  }
  return std::nullopt;
}

QList<OrvoQnmOrb> OrvoQnmLibrary::orbs(const QList<OrvoQnmShare>& shares, const QString& uid, bool sentMode) const {
  QList<OrvoQnmOrb> result;
  if (sentMode) {
    for (const OrvoQnmShare& share : shares) result.append({share});
    return result;
  }
  // Holds the shares that no stored group has claimed yet; the group loop below takes entries out
  // as it uses them.
  QHash<QString, OrvoQnmShare> index;
  for (const OrvoQnmShare& share : shares) index.insert(share.shareId, share);
  QList<OrvoQnmShare> ownedOnly;
  for (const auto& [id, entry] : owned) {
    // A listed share wins over the permanent copy with the same id, so the copy is rebuilt just
    // for shares that the listing lacks.
    if (index.contains(id)) continue;
    if (std::optional<OrvoQnmShare> share = ownedShare(id, entry, uid)) {
      index.insert(id, *share);
      ownedOnly.append(*share);
    }
  }
  QList<OrvoSharedCollectionDefinition> legacy;
  for (const auto& [key, ids] : groups) {
    QList<OrvoQnmShare> found;
    for (const QString& id : ids)
      if (const auto it = index.find(id); it != index.end()) {
        found.append(*it);
        // Erasing lets a share count for one group at most, the first that names it. With groups
        // [a, b] and [b, c] over shares a, b, c, the first finds a and b and the second finds c
        // alone.
        index.erase(it);
      }
    if (found.isEmpty()) continue;
    QStringList senders;
    for (const OrvoQnmShare& share : found)
      if (!senders.contains(share.senderUid)) senders.append(share.senderUid);
    // The fixed name stands when the found shares come from several senders. With a single sender
    // the group takes that sender's trimmed name, or the uid if the name is blank.
    QString name = QStringLiteral("Shared collection");
    if (senders.size() == 1) {
      name = orvoTrim(found.first().senderName);
      if (name.isEmpty()) name = found.first().senderUid;
    }
    // The id is joined from all stored ids, not just the found ones, so it stays the same when a
    // share disappears: a group of a, b keeps "legacy_a_b" even if only a is found.
    legacy.append({QStringLiteral("legacy_") + ids.join(u'_'), name, senders});
  }
  // The index cannot supply this list, since a hash has no order and the grouped shares were
  // erased from it. The list is rebuilt with the listed shares first, then the owned copies in
  // stored order.
  QList<OrvoQnmShare> all = shares;
  QSet<QString> listed;
  for (const OrvoQnmShare& share : shares) listed.insert(share.shareId);
  for (const OrvoQnmShare& share : ownedOnly)
    if (!listed.contains(share.shareId)) all.append(share);
  for (const OrvoSharedFileCollection& collection : deriveOrvoSharedFileCollections(definitions + legacy, all))
    result.append(collection.shares);
  return result;
}

// Flattens the orbs back into shares before grouping them again. Received mode passes the stored
// definitions alone, so the legacy groups that shape the orbs do not name rows here.
QList<OrvoSharedFileCollection> OrvoQnmLibrary::collections(const QList<OrvoQnmOrb>& orbs, bool sentMode) const {
  QList<OrvoSharedFileCollection> rows;
  if (sentMode) {
    for (const OrvoQnmOrb& orb : orbs)
      for (const OrvoQnmShare& share : orb) rows.append({share.shareId, share.fileName, {share.receiverUid}, {share}});
    return rows;
  }
  QList<OrvoQnmShare> all;
  for (const OrvoQnmOrb& orb : orbs) all += orb;
  return deriveOrvoSharedFileCollections(definitions, all);
}

OrvoJson mergeOrvoQnmFolderTrees(const QList<OrvoJson>& trees, const QStringList& takenNames) {
  QSet<QString> taken;
  // Taken names go through the same cleaning as the folder names below; otherwise two names that
  // become equal once cleaned would not be seen as a clash.
  for (const QString& name : takenNames) taken.insert(orvoSafeDownloadName(name));
  OrvoJson merged = OrvoJson::array();
  for (const OrvoJson& tree : trees) {
    if (!tree.is_array()) continue;
    for (const OrvoJson& node : tree) {
      if (!node.is_object()) continue;
      const QString base = orvoSafeDownloadName(libraryText(node, "name").value_or(QString()));
      QString name = base;
      // The number is always added to the cleaned base name. With "Docs" taken, two incoming
      // "Docs" folders become "Docs (2)" and "Docs (3)", because each chosen name joins the taken
      // set at once.
      for (int n = 2; taken.contains(name); ++n) name = base + QStringLiteral(" (%1)").arg(n);
      taken.insert(name);
      // Only the top-level name changes; the node's other members travel along unchanged, and the
      // caller's tree is not modified.
      OrvoJson copy = node;
      copy["name"] = orvoJsonText(name);
      merged.push_back(std::move(copy));
    }
  }
  return merged;
}

// The lists and the uid are taken by value because the coroutine suspends during the writes; the
// preferences are a reference and must outlive the task.
QCoro::Task<bool> orvoQnmSaveGroups(OrvoPreferences& preferences, QString uid, bool writable,
                                    QList<QPair<QString, QStringList>> groups, QList<QPair<QString, OrvoJson>> folders) {
  // Without a uid the key would be the bare prefix, which belongs to no account.
  if (!writable || uid.isEmpty()) co_return false;
  QSet<QString> keys;
  for (const auto& group : groups) keys.insert(group.first);
  OrvoJson storedFolders = OrvoJson::object();
  // A tree whose group is no longer in the list is dropped here, so deleting a group also removes
  // its folders at the next save.
  for (const auto& [key, tree] : folders)
    if (keys.contains(key)) storedFolders[orvoJsonText(key)] = tree;
  OrvoJson storedGroups = OrvoJson::object();
  for (const auto& [key, ids] : groups) {
    OrvoJson list = OrvoJson::array();
    for (const QString& id : ids) list.push_back(orvoJsonText(id));
    storedGroups[orvoJsonText(key)] = std::move(list);
  }
  QCoro::Task<bool> writingFolders = preferences.setString(orvoQnmFoldersKey(uid), libraryJson(storedFolders));
  // The groups are written only after the folders have been accepted; a refused folders write
  // leaves the stored groups as they were.
  if (!co_await std::move(writingFolders)) co_return false;
  QCoro::Task<bool> writingGroups = preferences.setString(orvoQnmGroupsKey(uid), libraryJson(storedGroups));
  co_return co_await std::move(writingGroups);
}

QCoro::Task<bool> orvoQnmSaveOwned(OrvoPreferences& preferences, QString uid, bool writable,
                                   QList<QPair<QString, OrvoJson>> owned) {
  if (!writable || uid.isEmpty()) co_return false;
  OrvoJson stored = OrvoJson::object();
  // Entries are keyed by share id, so if an id occurs twice in the list the later entry replaces
  // the earlier one.
  for (const auto& [id, entry] : owned) stored[orvoJsonText(id)] = entry;
  QCoro::Task<bool> writing = preferences.setString(orvoQnmOwnedKey(uid), libraryJson(stored));
  co_return co_await std::move(writing);
}

QCoro::Task<bool> orvoQnmSaveDefinitions(OrvoPreferences& preferences, QString uid, bool writable,
                                         QList<OrvoSharedCollectionDefinition> definitions) {
  if (!writable || uid.isEmpty()) co_return false;
  // The whole stored list is replaced, so the caller has to pass every definition that should
  // remain, not just a changed one.
  QCoro::Task<bool> writing =
      preferences.setString(orvoSharedCollectionsKey(uid), encodeOrvoSharedCollectionDefinitions(definitions));
  co_return co_await std::move(writing);
}
