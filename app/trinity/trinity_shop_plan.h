// The Zizerod Shop's local plan: its items, the plan itself and the record of one change to it.
// Pure values, checked when they are made; nothing here is stored or sent.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <optional>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"

// A refused argument of the shop's rules: the argument's name (empty when the rule names none),
// the value it refused and the sentence.
class TrinityShopArgumentError : public OrvoArgumentError {
 public:
  TrinityShopArgumentError(QString argumentName, QVariant invalidValue, QString message);
  const QVariant& invalidValue() const noexcept { return invalidValue_; }
  QString typeName() const override;

 private:
  QVariant invalidValue_;
};

enum class TrinityShopMerchant { walmart };
enum class TrinityShopPlanState { draft, ready };
enum class TrinityShopOperationType { addItem };

QString trinityShopName(TrinityShopMerchant merchant);
QString trinityShopName(TrinityShopPlanState state);
QString trinityShopName(TrinityShopOperationType type);

namespace trinity_shop {
// 1 to 128 characters, an ASCII letter or digit first, then letters, digits, ".", "_", ":" or "-".
// `role` ("item id", "mutation id") names the refused argument.
QString validateId(const QString& id, const QString& role);
// Not blank after trimming, at most 160 UTF-16 units before trimming, no U+0000; returned unchanged.
QString validateBoundedText(const QString& text);
}  // namespace trinity_shop

class TrinityShopItem {
 public:
  // Checks the id, then the description, then the quantity (1 to 999), stopping at the first fault.
  TrinityShopItem(QString description, QString id, qint64 quantity);

  const QString& id() const { return id_; }
  const QString& description() const { return description_; }
  qint64 quantity() const { return quantity_; }
  const std::optional<QString>& substitutionNote() const { return substitutionNote_; }
  bool complete() const { return complete_; }

  OrvoJson toJson() const;

 private:
  QString id_;
  QString description_;
  qint64 quantity_;
  std::optional<QString> substitutionNote_;
  bool complete_ = false;
};

class TrinityShopPlan {
 public:
  static constexpr int kMaxItems = 100;

  // At most 100 items (checked first), then pairwise distinct ids.
  TrinityShopPlan(QList<TrinityShopItem> items, TrinityShopPlanState state);
  static TrinityShopPlan empty();

  int version() const { return 1; }
  TrinityShopMerchant merchant() const { return TrinityShopMerchant::walmart; }
  TrinityShopPlanState state() const { return state_; }
  const QList<TrinityShopItem>& items() const { return items_; }
  const std::optional<QString>& budgetNote() const { return budgetNote_; }

  OrvoJson toJson() const;

 private:
  QList<TrinityShopItem> items_;
  TrinityShopPlanState state_;
  std::optional<QString> budgetNote_;
};

class TrinityShopOperation {
 public:
  TrinityShopOperation(QString mutationId, TrinityShopOperationType type, TrinityShopItem item);

  const QString& mutationId() const { return mutationId_; }
  TrinityShopOperationType type() const { return type_; }
  const std::optional<QString>& itemId() const { return itemId_; }
  const TrinityShopItem& item() const { return item_; }
  const std::optional<QString>& budgetNote() const { return budgetNote_; }

  OrvoJson toJson() const;

 private:
  QString mutationId_;
  TrinityShopOperationType type_;
  std::optional<QString> itemId_;  // absent for an addition
  TrinityShopItem item_;
  std::optional<QString> budgetNote_;
};
