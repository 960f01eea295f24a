// The shared grouping of a conversation's original text messages into merged bubbles, kept in
// the chat document's `bubbleGroups` field so both members see the same bubbles. An immutable
// value: every way of building one validates the limits (64 ids a group, 128 groups, 512 ids).
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>
#include <utility>

#include "app/common/orvo_json.h"

// A loaded message that may be a part of a bubble.
struct OrvoChatBubblePart {
  QString id;
  bool operator==(const OrvoChatBubblePart&) const = default;
};

using OrvoChatBubbleParts = QHash<QString, OrvoChatBubblePart>;

class OrvoChatBubbleLayout {
 public:
  static constexpr qsizetype kMaxIds = 64;
  static constexpr qsizetype kMaxGroups = 128;
  static constexpr qsizetype kMaxDistinctIds = 512;

  static OrvoChatBubbleLayout empty() { return {}; }
  // From the stored value: null, the list form or the older map form. Throws OrvoFormatError.
  static OrvoChatBubbleLayout fromFirestore(const OrvoJson& stored);
  static bool validId(const QString& id);

  // The list form: [{"root": root, "ids": [...]}, ...] in group order.
  OrvoJson toFirestore() const;
  // The layout in which the source's bubble joins the destination's; none when not allowed.
  // Throws OrvoFormatError for an invalid id or a result beyond the limits.
  std::optional<OrvoChatBubbleLayout> merge(const QString& source, const QString& destination) const;
  bool isAbsorbed(const QString& id) const;
  QStringList includeHydratedRoots(const QStringList& ids, const OrvoChatBubbleParts& parts) const;
  QStringList visibleIds(const QStringList& ids, const OrvoChatBubbleParts& parts) const;
  std::optional<QList<OrvoChatBubblePart>> partsFor(const QString& root, const OrvoChatBubbleParts& parts) const;

  // Groups in insertion order: root → ids (root first).
  const QList<std::pair<QString, QStringList>>& groups() const { return groups_; }
  const QStringList* group(const QString& root) const;
  bool isEmpty() const { return groups_.isEmpty(); }
  bool operator==(const OrvoChatBubbleLayout&) const = default;

 private:
  QList<std::pair<QString, QStringList>> groups_;
};
