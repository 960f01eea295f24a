// Keeps passwords, one-time codes and payment details out of what the user types into the shop:
// every text the shop takes is checked here first.
#pragma once

#include <QtCore/QString>

#include "app/common/orvo_json.h"

enum class TrinityShopPrivacyCategory { none, credential, payment, verification };

QString trinityShopName(TrinityShopPrivacyCategory category);

struct TrinityShopPrivacyResult {
  bool allowed = true;
  TrinityShopPrivacyCategory category = TrinityShopPrivacyCategory::none;
  QString explanation;

  // The one passing result.
  static const TrinityShopPrivacyResult& passing();

  OrvoJson toJson() const;
  // "TrinityShopPrivacyResult(" + the JSON form + ")".
  QString toString() const;
};

class TrinityShopPrivacyGuard {
 public:
  static constexpr int kMaxInput = 4000;

  // Verification first, then payment, then credential; an input over 4,000 UTF-16 units is
  // refused with TrinityShopArgumentError ("input") instead of a result.
  static TrinityShopPrivacyResult check(const QString& input);
};

namespace trinity_shop {
// A copy for matching with ASCII-only meaning: A-Z lowered (and nothing else, so no other letter
// can fold into an ASCII one) and lone surrogates replaced, which the matcher would otherwise
// refuse to search at all. The length is unchanged.
QString asciiMatchCopy(const QString& text);
// The ASCII word boundary of the shop's patterns, between [A-Za-z0-9_] and anything else.
QString asciiWordBoundary();
}  // namespace trinity_shop
