/*
 * Makes the shop's plan values and writes them as JSON. Constructors throw
 * TrinityShopArgumentError on a bad value, so an item, plan or operation that gets built has
 * passed its checks. Items check their own fields; the plan adds only the rules that span items,
 * their number and distinct ids, and an operation checks only its mutation id. The JSON forms nest
 * in the same way, plan and operation embedding each item's own form.
 */
#include "app/trinity/trinity_shop_plan.h"

#include <QtCore/QSet>
#include <nlohmann/json.hpp>

#include "app/common/orvo_text.h"

namespace {

bool isAsciiAlphanumeric(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
}

// An absent text becomes null, so its key stays in the object.
OrvoJson optionalText(const std::optional<QString>& text) { return text ? orvoJsonText(*text) : OrvoJson(nullptr); }

}  // namespace

TrinityShopArgumentError::TrinityShopArgumentError(QString argumentName, QVariant invalidValue, QString message)
    : OrvoArgumentError(std::move(argumentName), std::move(message)), invalidValue_(std::move(invalidValue)) {}

QString TrinityShopArgumentError::typeName() const { return QStringLiteral("TrinityShopArgumentError"); }

QString trinityShopName(TrinityShopMerchant) { return QStringLiteral("walmart"); }

QString trinityShopName(TrinityShopPlanState state) {
  return state == TrinityShopPlanState::ready ? QStringLiteral("ready") : QStringLiteral("draft");
}

QString trinityShopName(TrinityShopOperationType) { return QStringLiteral("addItem"); }

QString trinity_shop::validateId(const QString& id, const QString& role) {
  // The empty test comes first because front() needs at least one character. The loop then starts
  // at 1 and stops at the first bad character.
  bool valid = !id.isEmpty() && id.size() <= 128 && isAsciiAlphanumeric(id.front());
  for (qsizetype i = 1; valid && i < id.size(); ++i) {
    const QChar c = id.at(i);
    valid = isAsciiAlphanumeric(c) || c == u'.' || c == u'_' || c == u':' || c == u'-';
  }
  if (!valid) throw TrinityShopArgumentError(role, id, QStringLiteral("Invalid identifier."));
  return id;
}

QString trinity_shop::validateBoundedText(const QString& text) {
  // Counted in UTF-16 units, so 80 emoji of two units each fill the limit of 160.
  if (orvoIsBlank(text) || text.size() > 160 || text.contains(QChar(0))) {
    throw TrinityShopArgumentError(QStringLiteral("item description"), text,
                                   QStringLiteral("Invalid or oversized text."));
  }
  return text;
}

// Members are initialised in the order the class declares them, id before description, and the
// body runs last. Reordering the declarations would change which fault is reported when several
// are present.
TrinityShopItem::TrinityShopItem(QString description, QString id, qint64 quantity)
    : id_(trinity_shop::validateId(id, QStringLiteral("item id"))),
      description_(trinity_shop::validateBoundedText(description)),
      quantity_(quantity) {
  if (quantity < 1 || quantity > 999) {
    throw TrinityShopArgumentError(QStringLiteral("quantity"), quantity, QStringLiteral("Must be 1 through 999."));
  }
}

OrvoJson TrinityShopItem::toJson() const {
  OrvoJson json = OrvoJson::object();
  json["id"] = orvoJsonText(id_);
  json["description"] = orvoJsonText(description_);
  json["quantity"] = quantity_;
  json["substitutionNote"] = optionalText(substitutionNote_);
  json["complete"] = complete_;
  return json;
}

TrinityShopPlan::TrinityShopPlan(QList<TrinityShopItem> items, TrinityShopPlanState state)
    : items_(std::move(items)), state_(state) {
  // Reads items_, since the parameter has been moved from. Exactly 100 items pass.
  if (items_.size() > kMaxItems) {
    throw TrinityShopArgumentError(QStringLiteral("items"), qint64(items_.size()),
                                   QStringLiteral("At most 100 items are allowed."));
  }
  QSet<QString> ids;
  for (const TrinityShopItem& item : items_) {
    if (ids.contains(item.id())) {
      // Reports the first id that repeats an earlier one: for a, b, a the third item is refused.
      // The argument name is empty because the rule concerns the whole list.
      throw TrinityShopArgumentError(QString(), item.id(), QStringLiteral("Shop item identifiers must be unique."));
    }
    ids.insert(item.id());
  }
}

TrinityShopPlan TrinityShopPlan::empty() { return TrinityShopPlan({}, TrinityShopPlanState::draft); }

OrvoJson TrinityShopPlan::toJson() const {
  OrvoJson json = OrvoJson::object();
  json["version"] = version();
  json["merchant"] = orvoJsonText(trinityShopName(merchant()));
  json["state"] = orvoJsonText(trinityShopName(state_));
  OrvoJson list = OrvoJson::array();
  for (const TrinityShopItem& item : items_) list.push_back(item.toJson());
  json["items"] = std::move(list);
  json["budgetNote"] = optionalText(budgetNote_);
  return json;
}

// The item was checked when it was made, so only the mutation id can be refused here.
TrinityShopOperation::TrinityShopOperation(QString mutationId, TrinityShopOperationType type, TrinityShopItem item)
    : mutationId_(trinity_shop::validateId(mutationId, QStringLiteral("mutation id"))),
      type_(type),
      item_(std::move(item)) {}

OrvoJson TrinityShopOperation::toJson() const {
  OrvoJson json = OrvoJson::object();
  json["mutationId"] = orvoJsonText(mutationId_);
  json["type"] = orvoJsonText(trinityShopName(type_));
  json["itemId"] = optionalText(itemId_);
  json["item"] = item_.toJson();
  json["budgetNote"] = optionalText(budgetNote_);
  return json;
}
