/*
 * Reads, checks and merges groups of message ids, and works out which messages of a list are shown
 * as bubbles of their own. Stored data enters through fromFirestore, which sends each group
 * through addGroup and then checks the ids across all groups; merge sends its result the same way.
 * For display, includeHydratedRoots can first add roots missing from a list, visibleIds then drops
 * the ids folded into their root, and partsFor gives a bubble's contents. A group is folded only
 * when all its members are loaded.
 */
#include "app/community/orvo_chat_bubble_layout.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"

namespace {

[[noreturn]] void refuse(const char* sentence) { throw OrvoFormatError(QString::fromLatin1(sentence)); }

// The part must also carry the id it is filed under; an entry with a different or empty id counts
// as not loaded.
bool hydrated(const QString& id, const OrvoChatBubbleParts& parts) {
  auto it = parts.constFind(id);
  return it != parts.constEnd() && it->id == id;
}

void addGroup(QList<std::pair<QString, QStringList>>& groups, const OrvoJson& root, const OrvoJson& ids) {
  if (!root.is_string() || !ids.is_array()) refuse("Invalid shared bubble group");
  const QString rootId = orvoJsonToQString(root.get<std::string>());
  if (!OrvoChatBubbleLayout::validId(rootId)) refuse("Invalid shared bubble group");
  for (const auto& group : groups) {
    if (group.first == rootId) refuse("Invalid shared bubble group");
  }
  // Tested before the ids are converted, so an oversized list is refused without walking it. The
  // group being added would be one more, hence >= for groups and > for ids.
  if (groups.size() >= OrvoChatBubbleLayout::kMaxGroups || qsizetype(ids.size()) > OrvoChatBubbleLayout::kMaxIds) {
    refuse("Invalid shared bubble group");
  }
  QStringList list;
  for (const auto& element : ids) {
    if (!element.is_string()) refuse("Invalid original message ID");
    const QString id = orvoJsonToQString(element.get<std::string>());
    if (!OrvoChatBubbleLayout::validId(id)) refuse("Invalid original message ID");
    list.append(id);
  }
  // A group of one is refused: a message that is not merged has no group at all.
  if (list.size() < 2 || list.first() != rootId) refuse("Destination must be the first block");
  groups.append({rootId, list});
}

}  // namespace

// Accepts 1 to 128 characters, matched over the whole text; dots may follow the first character
// but not lead.
bool OrvoChatBubbleLayout::validId(const QString& id) {
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}")));
  return id != u"." && id != u".." && pattern.match(id).hasMatch();
}

OrvoChatBubbleLayout OrvoChatBubbleLayout::fromFirestore(const OrvoJson& stored) {
  OrvoChatBubbleLayout layout;
  if (stored.is_null()) return layout;
  if (stored.is_array()) {
    for (const auto& element : stored) {
      if (!element.is_object() || element.size() != 2 || !element.contains("root") || !element.contains("ids")) {
        refuse("Invalid shared bubble metadata");
      }
      addGroup(layout.groups_, element["root"], element["ids"]);
    }
  } else if (stored.is_object()) {
    for (const auto& [root, ids] : stored.items()) addGroup(layout.groups_, OrvoJson(root), ids);
  } else {
    refuse("Invalid shared bubble metadata");
  }
  QSet<QString> seen;
  for (const auto& group : layout.groups_) {
    for (const QString& id : group.second) {
      // This also catches an id listed twice within one group. As repeats are refused, the size of
      // seen is the total number of ids.
      if (seen.contains(id)) refuse("Original message belongs to two groups");
      seen.insert(id);
    }
  }
  if (seen.size() > kMaxDistinctIds) refuse("Shared bubble metadata exceeds its budget");
  return layout;
}

OrvoJson OrvoChatBubbleLayout::toFirestore() const {
  OrvoJson list = OrvoJson::array();
  for (const auto& [root, ids] : groups_) {
    OrvoJson idList = OrvoJson::array();
    for (const QString& id : ids) idList.push_back(orvoJsonText(id));
    list.push_back({{"root", orvoJsonText(root)}, {"ids", std::move(idList)}});
  }
  return list;
}

const QStringList* OrvoChatBubbleLayout::group(const QString& root) const {
  for (const auto& group : groups_) {
    if (group.first == root) return &group.second;
  }
  return nullptr;
}

bool OrvoChatBubbleLayout::isAbsorbed(const QString& id) const {
  for (const auto& group : groups_) {
    // Index 0 is the group's root, which stays a bubble of its own, and -1 means the id is not in
    // this group.
    if (group.second.indexOf(id) > 0) return true;
  }
  return false;
}

std::optional<OrvoChatBubbleLayout> OrvoChatBubbleLayout::merge(const QString& source, const QString& destination) const {
  if (!validId(source) || !validId(destination)) refuse("Invalid original message ID");
  if (source == destination || isAbsorbed(source) || isAbsorbed(destination)) return std::nullopt;
  QList<std::pair<QString, QStringList>> groups = groups_;
  // A source that heads a group brings all its members along, in order. With groups A: [A, B] and
  // D: [D, E], merging A into D leaves D: [D, E, A, B].
  QStringList moving{source};
  for (qsizetype i = 0; i < groups.size(); ++i) {
    if (groups[i].first == source) {
      moving = groups[i].second;
      // The old group has to go before the new one is read back, or its ids would be found in two
      // groups. Leaving the loop at once keeps the index from being used after the removal.
      groups.removeAt(i);
      break;
    }
  }
  bool placed = false;
  for (auto& group : groups) {
    if (group.first == destination) {
      group.second += moving;
      placed = true;
      break;
    }
  }
  if (!placed) groups.append({destination, QStringList{destination} + moving});
  // Built again through the reader, so every limit is checked on the result.
  OrvoJson map = OrvoJson::object();
  for (const auto& [root, ids] : groups) {
    OrvoJson idList = OrvoJson::array();
    for (const QString& id : ids) idList.push_back(orvoJsonText(id));
    map[root.toStdString()] = std::move(idList);
  }
  // Going through an object means the groups come back in the order it iterates its keys. A join
  // of 40 and 30 ids makes 70, over kMaxIds, and throws instead of answering none.
  return fromFirestore(map);
}

// Covers a list that holds some members of a group but not its root, which visibleIds would leave
// unfolded. With group A: [A, B, C] fully loaded, [B, C] becomes [B, C, A], and visibleIds then
// gives [A]. Added roots go at the end, so the result is not in message order.
QStringList OrvoChatBubbleLayout::includeHydratedRoots(const QStringList& ids, const OrvoChatBubbleParts& parts) const {
  QStringList result = ids;
  QSet<QString> present(ids.begin(), ids.end());
  for (const auto& [root, members] : groups_) {
    if (present.contains(root)) continue;
    bool touched = false;
    bool complete = true;
    for (const QString& id : members) {
      touched = touched || present.contains(id);
      complete = complete && hydrated(id, parts);
    }
    if (touched && complete) {
      result.append(root);
      present.insert(root);
    }
  }
  return result;
}

QStringList OrvoChatBubbleLayout::visibleIds(const QStringList& ids, const OrvoChatBubbleParts& parts) const {
  const QSet<QString> present(ids.begin(), ids.end());
  QSet<QString> hidden;
  for (const auto& [root, members] : groups_) {
    if (!present.contains(root)) continue;
    bool complete = true;
    for (const QString& id : members) complete = complete && hydrated(id, parts);
    // An incomplete group hides nothing, so its messages that are in the list stay visible one by
    // one.
    if (!complete) continue;
    for (qsizetype i = 1; i < members.size(); ++i) hidden.insert(members[i]);
  }
  QStringList result;
  for (const QString& id : ids) {
    if (!hidden.contains(id)) result.append(id);
  }
  return result;
}

// Answers either the complete bubble or none, so a partly loaded one is never returned. An id that
// heads no group, an absorbed one included, is treated as a single message.
std::optional<QList<OrvoChatBubblePart>> OrvoChatBubbleLayout::partsFor(const QString& root,
                                                                       const OrvoChatBubbleParts& parts) const {
  const QStringList* members = group(root);
  const QStringList ids = members ? *members : QStringList{root};
  QList<OrvoChatBubblePart> result;
  for (const QString& id : ids) {
    if (!hydrated(id, parts)) return std::nullopt;
    result.append(parts.value(id));
  }
  return result;
}
