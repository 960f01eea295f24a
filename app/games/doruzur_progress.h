// Doruzur's per-account progress in the preference store: the highest unlocked level, the completed
// and rewarded levels, and the one level whose Rings are still pending. Keys carry the account as
// a suffix; a win while signed out is kept under the bare key until an account adopts it.
#pragma once

#include <QtCore/QString>
#include <optional>
#include <set>

class OrvoPreferences;

namespace doruzur_keys {
inline const QString kHighestLevel = QStringLiteral("doruzur_highest_level");
inline const QString kCompletedLevels = QStringLiteral("doruzur_completed_levels");
inline const QString kRewardedLevels = QStringLiteral("doruzur_rewarded_levels");
inline const QString kPendingRewardLevel = QStringLiteral("doruzur_pending_reward_level");
// One value per device, never per account.
inline const QString kAutomaticSeconds = QStringLiteral("doruzur_automatic_seconds");
}  // namespace doruzur_keys

// The base key, then ":" and the uid as a URI component (letters, digits and -_.!~*'() kept,
// every other UTF-8 byte as %XX); the base key alone without a uid.
QString _doruzurProgressKey(const QString& baseKey, const std::optional<QString>& uid);
// The levels 1..100 of a stored list; missing lists, non-numbers and other numbers are skipped.
std::set<int> _doruzurStoredLevels(const OrvoPreferences& preferences, const QString& baseKey,
                                   const std::optional<QString>& uid);
// A stored level in 1..100, else none.
std::optional<int> _doruzurStoredLevel(const OrvoPreferences& preferences, const QString& baseKey,
                                       const std::optional<QString>& uid);
// The highest unlocked level: 1 when missing, clamped to 1..100.
int _doruzurStoredHighestLevel(const OrvoPreferences& preferences, const std::optional<QString>& uid);
// The carried automatic budget, clamped to 0..10, 0 when missing.
double _doruzurStoredAutomaticSeconds(const OrvoPreferences& preferences);
