/*
 * Turns the optional uid of the signed-in account into the scope strings the pages are given, and
 * claims verse rewards for an account. The scope functions all pass through orvoSignedInUid, so a
 * missing uid and an empty one give the same fallback. A claim builds its JSON request, awaits the
 * authenticated call and reads the credited count out of the reply. A receipt that cannot be read
 * ends the claim with an exception, not with a count of zero.
 */
#include "app/shell/orvo_home_accounts.h"

#include <cmath>
#include <limits>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"

std::optional<QString> orvoSignedInUid(const std::optional<QString>& uid) {
  if (!uid || uid->isEmpty()) return std::nullopt;
  return uid;
}

QString orvoLocalAccountScope(const std::optional<QString>& uid) {
  return orvoSignedInUid(uid).value_or(QString::fromLatin1(kOrvoSignedOutLocalScope));
}

QString orvoOwnerScope(const std::optional<QString>& uid) { return orvoSignedInUid(uid).value_or(QString()); }

QString orvoVerseStoreScope(const std::optional<QString>& uid) {
  return orvoSignedInUid(uid).value_or(QStringLiteral("signed-out"));
}

QString orvoInventoryOwnerKey(const std::optional<QString>& uid) {
  return QStringLiteral("inventory-owner:") + orvoVerseStoreScope(uid);
}

nlohmann::ordered_json orvoVerseRewardRequest(const QString& verseId, const QString& levelName, int repetitions) {
  nlohmann::ordered_json request = nlohmann::ordered_json::object();
  request["verseId"] = orvoJsonText(verseId);
  request["level"] = orvoJsonText(levelName);
  request["repetitions"] = repetitions;
  return request;
}

int orvoVerseRewardRings(const nlohmann::ordered_json& reply) {
  if (!reply.is_object()) throw OrvoFormatError(QStringLiteral("The verse reward receipt is unavailable."));
  const QString invalid = QStringLiteral("The verse reward receipt is invalid.");
  const auto it = reply.find("ringsEarned");
  if (it == reply.end() || !it->is_number()) throw OrvoFormatError(invalid, QStringLiteral("ringsEarned"));
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    // Compared in 64 bits before narrowing: 2147483648 throws here, while a cast to int could not
    // hold it.
    if (value > std::uint64_t(std::numeric_limits<int>::max())) throw OrvoFormatError(invalid, QStringLiteral("ringsEarned"));
    return int(value);
  }
  // is_number_integer also holds for unsigned values, so this branch has to follow the unsigned
  // one; integers stored as signed, negative ones among them, arrive here.
  if (it->is_number_integer()) {
    const auto value = it->get<std::int64_t>();
    if (value < 0 || value > std::numeric_limits<int>::max()) throw OrvoFormatError(invalid, QStringLiteral("ringsEarned"));
    return int(value);
  }
  const double value = it->get<double>();
  // Beyond int the count cannot be credited faithfully; treat it like any other bad receipt.
  if (!std::isfinite(value) || value < 0 || value >= double(std::numeric_limits<int>::max()) + 1.0) {
    throw OrvoFormatError(invalid, QStringLiteral("ringsEarned"));
  }
  // A receipt of 12.9 credits 12. The bound above is 2147483648.0, so 2147483647.5 still passes
  // and becomes 2147483647.
  return int(std::trunc(value));
}

QCoro::Task<int> orvoClaimRememberThatVerseReward(OrvoAuthController* auth, QString uid, QString verseId,
                                                  QString levelName, int repetitions) {
  if (!auth) throw OrvoStateError(QStringLiteral("The signed-in account changed before the request."));
  // The strings are coroutine parameters taken by value, so they do not depend on the caller's
  // copies while the call is pending.
  const nlohmann::ordered_json reply = co_await auth->callAuthenticatedForUid(
      std::move(uid), QString::fromLatin1(kOrvoVerseRewardFunction),
      orvoVerseRewardRequest(verseId, levelName, repetitions));
  co_return orvoVerseRewardRings(reply);
}
