/*
 * Groups received shares into collections for display and maintains the list of definitions that
 * says which senders belong together. Definitions are decoded from JSON text, changed by merging,
 * unmerging or renaming, and encoded back; deriveOrvoSharedFileCollections combines them with the
 * current shares. The functions work on copies and return new lists, so the caller has to keep and
 * store the result. Throughout, a sender belongs to at most one derived collection.
 */
#include "app/cloud_files/orvo_shared_file_collections.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <nlohmann/json.hpp>

#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"

namespace {

// Trimmed, non-empty, first occurrence kept.
QStringList sharedMembers(const QStringList& uids) {
  QStringList members;
  for (const QString& uid : uids) {
    const QString trimmed = orvoTrim(uid);
    if (!trimmed.isEmpty() && !members.contains(trimmed)) members.append(trimmed);
  }
  return members;
}

}  // namespace

// Counted from the shares on each call, so it follows changes to their opened flags.
int OrvoSharedFileCollection::unreadCount() const {
  int unread = 0;
  for (const OrvoQnmShare& share : shares) unread += share.opened ? 0 : 1;
  return unread;
}

// Definitions come first, in their order, and take the senders they name; each remaining sender
// gets a collection of its own. With shares from u1, u2 and u3 and one definition naming u1 and
// u3, the result is that pair followed by "sender_u2".
QList<OrvoSharedFileCollection> deriveOrvoSharedFileCollections(const QList<OrvoSharedCollectionDefinition>& definitions,
                                                                const QList<OrvoQnmShare>& shares) {
  QStringList senders;  // in the order of their first share
  QHash<QString, QList<OrvoQnmShare>> groups;
  QHash<QString, QString> names;
  for (const OrvoQnmShare& share : shares) {
    const QString sender = orvoTrim(share.senderUid);
    if (sender.isEmpty()) continue;
    if (!groups.contains(sender)) senders.append(sender);
    groups[sender].append(share);
    const QString name = orvoTrim(share.senderName);
    // The first non-empty name among a sender's shares is kept, so later shares with another name
    // do not change the title.
    if (!name.isEmpty() && names.value(sender).isEmpty()) names.insert(sender, name);
  }
  QSet<QString> assigned;
  QList<OrvoSharedFileCollection> collections;
  for (const OrvoSharedCollectionDefinition& definition : definitions) {
    QStringList members;
    // Only senders that have shares and are not yet taken count. When two definitions name the
    // same sender, the earlier one gets it, and a definition left with nobody is not shown.
    for (const QString& uid : sharedMembers(definition.senderUids))
      if (groups.contains(uid) && !assigned.contains(uid)) members.append(uid);
    if (members.isEmpty()) continue;
    for (const QString& uid : members) assigned.insert(uid);
    OrvoSharedFileCollection collection;
    collection.id = orvoTrim(definition.id);
    // Without an id of its own, the collection is named after its members: u1 and u3 give
    // "collection_u1_u3".
    if (collection.id.isEmpty()) collection.id = QStringLiteral("collection_") + members.join(u'_');
    collection.name = orvoTrim(definition.name);
    if (collection.name.isEmpty()) collection.name = names.value(members.first(), members.first());
    collection.senderUids = members;
    // Filters the full list instead of joining the groups, so shares of different senders stay
    // interleaved in the order they came.
    for (const OrvoQnmShare& share : shares)
      if (members.contains(orvoTrim(share.senderUid))) collection.shares.append(share);
    collections.append(std::move(collection));
  }
  for (const QString& sender : senders) {
    if (assigned.contains(sender)) continue;
    // The sender's uid stands in as the title when none of its shares carries a name.
    collections.append({QStringLiteral("sender_") + sender, names.value(sender, sender), {sender}, groups.value(sender)});
  }
  return collections;
}

// Text that is not a JSON array gives an empty list. A faulty element is skipped by itself, so one
// bad entry does not cost the others.
QList<OrvoSharedCollectionDefinition> decodeOrvoSharedCollectionDefinitions(const QString& text) {
  const OrvoJson parsed = orvoJsonParseOrNull(text.toUtf8());
  QList<OrvoSharedCollectionDefinition> definitions;
  if (!parsed.is_array()) return definitions;
  const auto textOf = [](const OrvoJson& element, const char* key) -> std::optional<QString> {
    const auto found = element.find(key);
    if (found == element.end() || !found->is_string()) return std::nullopt;
    return orvoTrim(orvoJsonToQString(found->get<std::string>()));
  };
  QSet<QString> seen;
  for (const OrvoJson& element : parsed) {
    if (!element.is_object()) continue;
    const std::optional<QString> id = textOf(element, "id");
    const std::optional<QString> name = textOf(element, "name");
    const auto uids = element.find("senderUids");
    if (!id || id->isEmpty() || !name || name->isEmpty() || uids == element.end() || !uids->is_array()) continue;
    QStringList members;
    for (const OrvoJson& entry : *uids) {
      if (!entry.is_string()) continue;
      const QString uid = orvoTrim(orvoJsonToQString(entry.get<std::string>()));
      // A uid already held by an earlier definition is dropped here, which keeps each sender in
      // one definition.
      if (uid.isEmpty() || seen.contains(uid) || members.contains(uid)) continue;
      members.append(uid);
    }
    if (members.isEmpty()) continue;
    // Recorded only for an accepted definition; one skipped for a missing id or name reserves none
    // of its senders.
    for (const QString& uid : members) seen.insert(uid);
    definitions.append({*id, *name, members});
  }
  return definitions;
}

// Writes the three members that decodeOrvoSharedCollectionDefinitions requires. Values go out as
// they are; trimming and removal of duplicates happen on decoding.
QString encodeOrvoSharedCollectionDefinitions(const QList<OrvoSharedCollectionDefinition>& definitions) {
  OrvoJson array = OrvoJson::array();
  for (const OrvoSharedCollectionDefinition& definition : definitions) {
    OrvoJson element = OrvoJson::object();
    element["id"] = orvoJsonText(definition.id);
    element["name"] = orvoJsonText(definition.name);
    element["senderUids"] = OrvoJson::array();
    for (const QString& uid : definition.senderUids) element["senderUids"].push_back(orvoJsonText(uid));
    array.push_back(std::move(element));
  }
  return QString::fromStdString(orvoJsonEncode(array));
}

// Moves the given senders into one new definition at the end of the list. Merging u2 and u3 when A
// holds u1, u2 and B holds u3 leaves A with u1, removes B and appends the new one. With no usable
// sender the list comes back unchanged.
QList<OrvoSharedCollectionDefinition> mergeOrvoSharedCollectionDefinitions(
    const QString& id, const QList<OrvoSharedCollectionDefinition>& definitions, const QString& name,
    const QStringList& senderUids) {
  const QStringList members = sharedMembers(senderUids);
  if (members.isEmpty()) return definitions;
  QList<OrvoSharedCollectionDefinition> merged;
  // Each definition is taken by value, so removing senders from it leaves the caller's list alone.
  for (OrvoSharedCollectionDefinition definition : definitions) {
    definition.senderUids.removeIf([&members](const QString& uid) { return members.contains(uid); });
    if (!definition.senderUids.isEmpty()) merged.append(std::move(definition));
  }
  merged.append({orvoTrim(id), orvoTrim(name), members});
  return merged;
}

// The id is compared exactly, without trimming, and an unknown one changes nothing. The freed
// senders show up again in collections of their own at the next derivation.
QList<OrvoSharedCollectionDefinition> unmergeOrvoSharedCollectionDefinition(
    const QList<OrvoSharedCollectionDefinition>& definitions, const QString& id) {
  QList<OrvoSharedCollectionDefinition> kept;
  for (const OrvoSharedCollectionDefinition& definition : definitions)
    if (definition.id != id) kept.append(definition);
  return kept;
}

// The id and members stay as they are and only the trimmed name changes. If the name is blank, the
// derived collection falls back to its first member's name.
QList<OrvoSharedCollectionDefinition> renameOrvoSharedCollectionDefinition(
    const QList<OrvoSharedCollectionDefinition>& definitions, const QString& id, const QString& name) {
  QList<OrvoSharedCollectionDefinition> renamed = definitions;
  for (OrvoSharedCollectionDefinition& definition : renamed)
    if (definition.id == id) definition.name = orvoTrim(name);
  return renamed;
}
