// Usernames and the fixed account e-mail addresses the identity service knows them by.
#pragma once

#include <QtCore/QString>
#include <optional>

class OrvoUsername {
 public:
  // Trimmed, lower-cased, one leading "@" dropped, then checked; a format error otherwise.
  static QString normalize(const QString& text);
  // normalize(text) + "@" + the account domain.
  static QString firebaseEmail(const QString& text, const QString& accountDomain);
  // The username of an account address, or nothing for any other address.
  static std::optional<QString> fromFirebaseEmail(const QString& email, const QString& accountDomain);
};
