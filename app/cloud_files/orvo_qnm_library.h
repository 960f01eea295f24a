// What the Shared Files screen keeps per account and derives from it: the stored groupings of
// shares ("orvo_qnm_groups_<uid>"), the folder trees kept inside them ("orvo_qnm_folders_<uid>"),
// the permanent copies ("orvo_qnm_owned_<uid>") and the collection definitions
// ("orvo_shared_collections_<uid>"), read entry by entry; the orbs and the Files rows made from
// them and the listed shares. No widgets and no state of its own.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/cloud_files/orvo_orb_records.h"
#include "app/cloud_files/orvo_qnm_records.h"
#include "app/cloud_files/orvo_shared_file_collections.h"
#include "app/common/orvo_json.h"

class OrvoPreferences;

// An orb: the shares shown as one.
using OrvoQnmOrb = QList<OrvoQnmShare>;

// The four entries of one account as read. A stored map whose text is not a JSON object (the
// definitions: not a JSON array) is read as empty and marked unwritable, so that the next write
// cannot replace what it could not read; a single bad entry is left out and the rest kept.
struct OrvoQnmLibrary {
  QList<QPair<QString, QStringList>> groups;  // group key -> share ids, in stored order
  QList<QPair<QString, OrvoJson>> folders;    // group key -> folder tree (an array of folder nodes)
  QList<QPair<QString, OrvoJson>> owned;      // share id -> owned entry (an object)
  QList<OrvoSharedCollectionDefinition> definitions;
  bool groupsWritable = true;  // the groups and the folders entries
  bool ownedWritable = true;
  bool definitionsWritable = true;

  static OrvoQnmLibrary read(const OrvoPreferences& preferences, const QString& uid);
  // From the stored texts (none: absent).
  static OrvoQnmLibrary decode(const std::optional<QString>& groups, const std::optional<QString>& folders,
                               const std::optional<QString>& owned, const std::optional<QString>& definitions);

  // The folder tree kept for an orb: that of the first group all of whose ids are the orb's.
  OrvoJson foldersFor(const OrvoQnmOrb& orb) const;
  // A share rebuilt from its owned entry (opened, without address); none unless it was the
  // account's and every member has its type.
  static std::optional<OrvoQnmShare> ownedShare(const QString& shareId, const OrvoJson& entry, const QString& uid);
  // The cloud copy recorded for a share.
  std::optional<OrvoOrbFile> ownedCloudFile(const OrvoQnmShare& share, const QString& uid) const;

  // The orbs: one per share in Sent mode; in Received mode the collections of the definitions,
  // then of the stored groups (each a legacy definition), then one per sender, over the listed
  // shares followed by the copies the sender no longer lists.
  QList<OrvoQnmOrb> orbs(const QList<OrvoQnmShare>& shares, const QString& uid, bool sentMode) const;
  // The Files rows: one per share in Sent mode; in Received mode the collections of the stored
  // definitions over the orbs' shares.
  QList<OrvoSharedFileCollection> collections(const QList<OrvoQnmOrb>& orbs, bool sentMode) const;
};

// The preference keys of one account.
QString orvoQnmGroupsKey(const QString& uid);
QString orvoQnmFoldersKey(const QString& uid);
QString orvoQnmOwnedKey(const QString& uid);
QString orvoSharedCollectionsKey(const QString& uid);

// Joins folder trees; each top-level folder gets the first free name of "Name", "Name (2)", …
// among the taken names (all made safe).
OrvoJson mergeOrvoQnmFolderTrees(const QList<OrvoJson>& trees, const QStringList& takenNames);

// Writes the folders, then the groups; false when a write was refused or the stored maps could
// not be read ("Copies are safe, but this grouping could not be remembered.").
QCoro::Task<bool> orvoQnmSaveGroups(OrvoPreferences& preferences, QString uid, bool writable,
                                    QList<QPair<QString, QStringList>> groups, QList<QPair<QString, OrvoJson>> folders);
// False when refused or when the stored copies could not be read.
QCoro::Task<bool> orvoQnmSaveOwned(OrvoPreferences& preferences, QString uid, bool writable,
                                   QList<QPair<QString, OrvoJson>> owned);
// False when refused or when the stored definitions could not be read ("Files are safe, but this
// shared grouping was not saved.").
QCoro::Task<bool> orvoQnmSaveDefinitions(OrvoPreferences& preferences, QString uid, bool writable,
                                         QList<OrvoSharedCollectionDefinition> definitions);
