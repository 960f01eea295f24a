/*
 * Turns typed usernames into account addresses and reads them back, with one pattern guarding both
 * directions, so neither yields a name the other would refuse.
 */
#include "app/account/orvo_username.h"

#include <QtCore/QRegularExpression>

#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"

namespace {

bool matchesUsername(const QString& text) {
  // One first character, 1 to 28 middle ones and one last make 3 to 30; "a.b" passes, "ab" and
  // ".ab" fail.
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9][a-z0-9._-]{1,28}[a-z0-9]")));
  return pattern.match(text).hasMatch();
}

}  // namespace

QString OrvoUsername::normalize(const QString& text) {
  QString username = orvoTrim(text).toLower();
  // Only one "@" goes: " @Anna" becomes "anna", while "@@anna" keeps the second and fails the
  // check.
  if (username.startsWith(u'@')) username.remove(0, 1);
  if (!matchesUsername(username)) {
    throw OrvoFormatError(QStringLiteral("Username must be 3–30 characters and use only letters, numbers, "
                                         "periods, underscores, or hyphens."),
                          QStringLiteral("username"));
  }
  return username;
}

QString OrvoUsername::firebaseEmail(const QString& text, const QString& accountDomain) {
  return normalize(text) + u'@' + accountDomain;
}

std::optional<QString> OrvoUsername::fromFirebaseEmail(const QString& email, const QString& accountDomain) {
  const QString address = orvoTrim(email).toLower();
  const QString suffix = u'@' + accountDomain.toLower();
  if (!address.endsWith(suffix)) return std::nullopt;
  const QString local = address.left(address.size() - suffix.size());
  if (!matchesUsername(local)) return std::nullopt;
  return local;
}
