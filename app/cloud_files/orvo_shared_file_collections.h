// How received shares are grouped: by default each sender has a collection of their own; the user
// may join senders into one named collection, rename it and split it up again. Pure functions:
// nothing here keeps state or touches storage.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "app/cloud_files/orvo_qnm_records.h"

// One user collection as stored; senderUids keeps insertion order without repeats.
struct OrvoSharedCollectionDefinition {
  QString id;
  QString name;
  QStringList senderUids;
  bool operator==(const OrvoSharedCollectionDefinition&) const = default;
};

// One collection as shown.
struct OrvoSharedFileCollection {
  QString id;  // "sender_<uid>" for a sender's own collection
  QString name;
  QStringList senderUids;  // each holds at least one share
  QList<OrvoQnmShare> shares;  // in the order of the share list

  int unreadCount() const;
};

// The user collections (in definition order; a sender belongs to the first that names them),
// then one collection per remaining sender (in the order of their first share).
QList<OrvoSharedFileCollection> deriveOrvoSharedFileCollections(const QList<OrvoSharedCollectionDefinition>& definitions,
                                                                const QList<OrvoQnmShare>& shares);
// Never fails: text that is not a JSON array gives none; a bad element is skipped on its own.
QList<OrvoSharedCollectionDefinition> decodeOrvoSharedCollectionDefinitions(const QString& text);
QString encodeOrvoSharedCollectionDefinitions(const QList<OrvoSharedCollectionDefinition>& definitions);
// Takes the senders out of every definition (dropping those left empty) and appends one of them.
QList<OrvoSharedCollectionDefinition> mergeOrvoSharedCollectionDefinitions(
    const QString& id, const QList<OrvoSharedCollectionDefinition>& definitions, const QString& name,
    const QStringList& senderUids);
QList<OrvoSharedCollectionDefinition> unmergeOrvoSharedCollectionDefinition(
    const QList<OrvoSharedCollectionDefinition>& definitions, const QString& id);
QList<OrvoSharedCollectionDefinition> renameOrvoSharedCollectionDefinition(
    const QList<OrvoSharedCollectionDefinition>& definitions, const QString& id, const QString& name);
