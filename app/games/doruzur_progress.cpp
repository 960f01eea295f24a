/*
 * Reads Doruzur progress from the preference store and narrows whatever is stored to the ranges
 * the game works with. The per-account readers build their key through one shared function, so an
 * account's values stay apart from those under the bare key; the automatic seconds skip it.
 * Nothing is written here.
 */
#include "app/games/doruzur_progress.h"

#include <QtCore/QUrl>
#include <algorithm>
#include <cmath>

#include "app/common/orvo_preferences.h"

QString _doruzurProgressKey(const QString& baseKey, const std::optional<QString>& uid) {
  // An empty uid counts as no uid, so no key ends in a lone ":".
  if (!uid || uid->isEmpty()) return baseKey;
  // toPercentEncoding keeps letters, digits and -._~ already, with upper-case hex for the rest.
  return baseKey + u':' + QString::fromLatin1(QUrl::toPercentEncoding(*uid, QByteArrayLiteral("!*'()")));
}

std::set<int> _doruzurStoredLevels(const OrvoPreferences& preferences, const QString& baseKey,
                                   const std::optional<QString>& uid) {
  std::set<int> levels;
  const std::optional<QStringList> stored = preferences.getStringList(_doruzurProgressKey(baseKey, uid));
  if (!stored) return levels;
  for (const QString& text : *stored) {
    bool ok = false;
    const int level = text.toInt(&ok);
    // The set also drops duplicates and sorts: a stored "7", "x", "101", "7" gives just 7.
    if (ok && level >= 1 && level <= 100) levels.insert(level);
  }
  return levels;
}

std::optional<int> _doruzurStoredLevel(const OrvoPreferences& preferences, const QString& baseKey,
                                       const std::optional<QString>& uid) {
  const std::optional<qint64> stored = preferences.getInt(_doruzurProgressKey(baseKey, uid));
  if (!stored || *stored < 1 || *stored > 100) return std::nullopt;
  return int(*stored);
}

int _doruzurStoredHighestLevel(const OrvoPreferences& preferences, const std::optional<QString>& uid) {
  const std::optional<qint64> stored = preferences.getInt(_doruzurProgressKey(doruzur_keys::kHighestLevel, uid));
  // Clamped while still 64 bits wide, so a huge stored number becomes 100 instead of wrapping on
  // its way to int.
  return int(std::clamp<qint64>(stored.value_or(1), 1, 100));
}

double _doruzurStoredAutomaticSeconds(const OrvoPreferences& preferences) {
  const std::optional<double> stored = preferences.getDouble(doruzur_keys::kAutomaticSeconds);
  // A NaN would pass through std::clamp unchanged, so it is replaced first; an infinite value also
  // becomes 0, not 10.
  const double value = stored && std::isfinite(*stored) ? *stored : 0;
  return std::clamp(value, 0.0, 10.0);
}
