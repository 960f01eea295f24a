// Hand-offs from the shop to the retailer's official website: the request the page raises and the
// policy that turns it into one approved address on the official host (TrinityRetailerConfig).
// The policy never answers an address its own check would refuse.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <optional>

#include "app/common/orvo_json.h"

enum class WalmartHandoffKind { search, account, plus, cart, orders, help, delivery };

QString trinityShopName(WalmartHandoffKind kind);
const QList<WalmartHandoffKind>& walmartHandoffKinds();

// A request to open one of the retailer's official pages.
class TrinityShopHandoff {
 public:
  // The kind is one of the seven names ("Unsupported Shop handoff."); a search needs a query.
  explicit TrinityShopHandoff(QString kind, std::optional<QString> query = std::nullopt);

  const QString& kind() const { return kind_; }
  const std::optional<QString>& query() const { return query_; }

  OrvoJson toJson() const;

 private:
  QString kind_;
  std::optional<QString> query_;
};

class WalmartHandoffPolicy {
 public:
  static constexpr int kMaxQuery = 256;

  // The approved path of a kind ("/search" takes exactly one "q").
  static QString pathOf(WalmartHandoffKind kind);

  // The checked official address of one kind; a search's query is trimmed, its white space and
  // control characters collapsed into single spaces and cut to 256 units first.
  static QString build(WalmartHandoffKind kind, const std::optional<QString>& query = std::nullopt);
  // The address of the kind named by the hand-off ("Unknown Walmart handoff." for another name).
  static QString buildFromHandoff(const TrinityShopHandoff& handoff);
  // The address unchanged when it is an approved destination on the official host; otherwise
  // OrvoFormatError with the sentence of the first check it fails.
  static QString validate(const QString& address);
};
