#include "app/games/doruzur_rewards.h"

#include <QtCore/QRegularExpression>

bool DoruzurRewards::_safeUid(const QString& uid) {
  // Anchored on the whole text: a plain "$" would also accept a trailing line break.
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}")));
  return pattern.match(uid).hasMatch();
}
