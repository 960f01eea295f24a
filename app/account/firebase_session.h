// The account values every account-related piece shares: identity, session and the identity
// service's error.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <cstdint>
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "app/common/orvo_error.h"

struct FirebaseIdentity {
  QString uid;
  QString email;  // empty when the service gave none
  bool emailVerified = false;
  std::optional<QString> displayName;
  QStringList providerIds;

  // Reads a sign-in, sign-up, update or lookup user object.
  static FirebaseIdentity fromAuthResponse(const nlohmann::ordered_json& reply);

  bool operator==(const FirebaseIdentity&) const = default;
};

struct FirebaseSession {
  FirebaseIdentity identity;
  QString idToken;
  QString refreshToken;
  int64_t expiresAtMicros = 0;  // UTC, microseconds since the epoch

  // Both tokens present and more than two minutes before expiry.
  bool isUsableAt(int64_t nowMicros) const;
  QString toString() const;

  bool operator==(const FirebaseSession&) const = default;
};

// An error reply of the identity or token service.
class FirebaseAuthRestException : public OrvoError {
 public:
  FirebaseAuthRestException(QString code, QString message, int httpStatus);
  int httpStatus() const noexcept { return httpStatus_; }
  QString typeName() const override;
  QString toString() const;

 private:
  int httpStatus_;
};
