// What a browser host reports about the retailer's item page and cart, checked whole: exact key
// sets, fixed names, bounded texts and integers that are JSON integers (1.0, 1e0 and "1" are not).
// A record that breaks any rule is refused with one of two sentences; nothing is repaired.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include "app/common/orvo_json.h"

inline const QString kTrinityProductProtocol = QStringLiteral("trinity.product.v1");
inline const QString kTrinityCartProtocol = QStringLiteral("trinity.cart.v1");

// The format failures of the observations.
QString trinityUnverifiedProductText();  // "Unverified product summary"
QString trinityUnverifiedCartText();     // "Unverified cart summary"

// A text value of a product object: not blank after trimming, at most 512 code points, no code
// point of the Unicode category Other (control, format, surrogate, private use, unassigned).
bool trinityIsCheckedText(const QString& text);

// One item as the retailer itself sells it, one-time purchase, in US dollars.
class TrinityProductSnapshot {
 public:
  // The whole observation {"protocol":"trinity.product.v1","snapshot":{...}}; throws
  // OrvoFormatError "Unverified product summary".
  static TrinityProductSnapshot parse(const OrvoJson& observation);

  // The eleven keys in wire order, with the fixed values and the derived address: the "offer" of
  // a quantity change.
  OrvoJson toJson() const;
  // "https://" + the official host + "/ip/" + the product id.
  QString productUrl() const;

  const QString& productId() const { return productId_; }
  const QString& name() const { return name_; }
  const QString& pack() const { return pack_; }
  int unitsPerPack() const { return unitsPerPack_; }
  qint64 unitPriceMinor() const { return unitPriceMinor_; }
  const QString& fulfillmentMethod() const { return fulfillmentMethod_; }

 private:
  friend class TrinityCartSnapshot;
  // One product object (the "snapshot" of an observation, or a cart item's "offer").
  static TrinityProductSnapshot fromSnapshot(const OrvoJson& product);
  TrinityProductSnapshot() = default;
  QString productId_;
  QString name_;
  QString pack_;
  int unitsPerPack_ = 1;
  qint64 unitPriceMinor_ = 0;
  QString fulfillmentMethod_;
};

class TrinityCartItem {
 public:
  TrinityCartItem(TrinityProductSnapshot offer, int quantity) : offer_(std::move(offer)), quantity_(quantity) {}
  const TrinityProductSnapshot& offer() const { return offer_; }
  int quantity() const { return quantity_; }

 private:
  TrinityProductSnapshot offer_;
  int quantity_;
};

// At most 50 items in the order received, with pairwise distinct product ids.
class TrinityCartSnapshot {
 public:
  static constexpr int kMaxItems = 50;
  static constexpr qsizetype kMaxEncodedBytes = 32768;

  // The whole observation {"protocol","snapshot","orderPlaced":false}; throws OrvoFormatError
  // "Unverified cart summary" ("Unverified product summary" for a bad offer).
  static TrinityCartSnapshot parse(const OrvoJson& observation);

  const QList<TrinityCartItem>& items() const { return items_; }

 private:
  friend class TrinityCartResult;
  // One cart object.
  static TrinityCartSnapshot fromSnapshot(const OrvoJson& cart);
  TrinityCartSnapshot() = default;
  QList<TrinityCartItem> items_;
};

// The host's answer to a quantity change or to a re-check of a pending one.
class TrinityCartResult {
 public:
  // Throws as TrinityCartSnapshot::parse does.
  static TrinityCartResult parse(const OrvoJson& answer);

  // True when the answer is for this operation and holds an item of exactly this quantity whose
  // offer repeats every key and value of the product's JSON form.
  bool verifies(const QString& operationId, const TrinityProductSnapshot& product, int quantity) const;

  const QString& operationId() const { return operationId_; }
  const TrinityCartSnapshot& snapshot() const { return snapshot_; }

 private:
  TrinityCartResult(QString operationId, TrinityCartSnapshot snapshot)
      : operationId_(std::move(operationId)), snapshot_(std::move(snapshot)) {}
  QString operationId_;
  TrinityCartSnapshot snapshot_;
};

// A price in cents as dollars with two decimals and no separators (5 → "0.05").
QString trinityPriceText(qint64 cents);
