/*
 * Reads the identity service's user objects into plain values and decides whether a session can
 * still be used. Only the user id is required of a reply; other fields fall back to empty, false
 * or absent. The text forms of session and error are built for messages, and the session's leaves
 * both tokens out.
 */
#include "app/account/firebase_session.h"

#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_json.h"

namespace {

// 120 seconds in microseconds, 120,000,000; the LL suffix makes the whole product 64-bit.
constexpr int64_t kUsableMarginMicros = 120LL * 1000 * 1000;

std::optional<QString> nonEmptyText(const nlohmann::ordered_json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  QString text = orvoJsonToQString(it->get<std::string>());
  if (text.isEmpty()) return std::nullopt;
  return text;
}

}  // namespace

FirebaseIdentity FirebaseIdentity::fromAuthResponse(const nlohmann::ordered_json& reply) {
  FirebaseIdentity identity;
  if (reply.is_object()) {
    auto providers = reply.find("providerUserInfo");
    if (providers != reply.end() && providers->is_array()) {
      for (const auto& info : *providers) {
        if (!info.is_object()) continue;
        // Entries without a provider id are skipped; repeated ids are kept in the order of the
        // reply.
        if (auto id = nonEmptyText(info, "providerId")) identity.providerIds.append(*id);
      }
    }
  }
  auto uid = reply.is_object() ? nonEmptyText(reply, "localId") : std::nullopt;
  // Past this line the reply is known to be an object, which the reads below rely on.
  if (!uid) throw OrvoFormatError(QStringLiteral("Firebase response did not contain localId."), QStringLiteral("localId"));
  identity.uid = *uid;
  identity.email = nonEmptyText(reply, "email").value_or(QString());
  auto verified = reply.find("emailVerified");
  // Only a JSON true counts; the text "true" or a missing member leaves the address unverified.
  identity.emailVerified = verified != reply.end() && verified->is_boolean() && verified->get<bool>();
  identity.displayName = nonEmptyText(reply, "displayName");
  return identity;
}

// The comparison is strict: at 1,000,000,000 a session expiring at 1,120,000,000 is refused, and
// one microsecond later it is accepted.
bool FirebaseSession::isUsableAt(int64_t nowMicros) const {
  return !idToken.isEmpty() && !refreshToken.isEmpty() && nowMicros + kUsableMarginMicros < expiresAtMicros;
}

QString FirebaseSession::toString() const {
  return QStringLiteral("FirebaseSession(uid: ") + identity.uid + QStringLiteral(", expiresAt: ") +
         orvoIso8601Utc(expiresAtMicros) + QStringLiteral(", tokens: [redacted])");
}

FirebaseAuthRestException::FirebaseAuthRestException(QString code, QString message, int httpStatus)
    : OrvoError(std::move(code), std::move(message)), httpStatus_(httpStatus) {}

QString FirebaseAuthRestException::typeName() const { return QStringLiteral("FirebaseAuthRestException"); }

QString FirebaseAuthRestException::toString() const {
  return QStringLiteral("FirebaseAuthRestException(") + code() + QStringLiteral(", HTTP ") +
         QString::number(httpStatus_) + QStringLiteral("): ") + message();
}
