// An in-process stand-in for the backend project: the identity and token services and the
// cloud-functions host, answering with the services' own reply shapes and error codes. It serves
// through a transport (no sockets) or behind the loopback HTTPS server.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/account/firebase_http_transport.h"
#include "app/account/firebase_project_config.h"

class OrvoClock;

namespace orvo::test {

struct BackendRequest {
  QString path;
  QString query;
  QHash<QByteArray, QByteArray> headers;
  QByteArray body;
};

class FakeFirebaseBackend {
 public:
  struct Account {
    QString uid;
    QString email;
    QString password;
    QString displayName;
  };
  using Function =
      std::function<FirebaseHttpReply(const std::optional<QString>& uid, const nlohmann::ordered_json& data)>;

  static constexpr const char kProjectId[] = "orvo-test";
  static constexpr const char kProjectNumber[] = "123456789012";
  static constexpr const char kApiKey[] = "AIzaTestKeyTestKeyTestKeyTestKeyTestKe";
  static constexpr const char kDomain[] = "accounts.orvo.test";

  explicit FakeFirebaseBackend(OrvoClock& clock);

  // A configuration whose three services all live at `base`.
  static FirebaseProjectConfig config(const QUrl& base);

  // Answers one POST request as the services would.
  FirebaseHttpReply handle(const QUrl& url, const QHash<QByteArray, QByteArray>& headers, const QByteArray& body);

  Account& addAccount(const QString& email, const QString& password, const QString& displayName = {});
  std::optional<Account> accountByEmail(const QString& email) const;
  void setFunction(const QString& name, Function function) { functions_[name] = std::move(function); }
  // Every refresh token issued so far stops working.
  void revokeRefreshTokens() { refreshTokens_.clear(); }
  // Issues a refresh token for an account (for saved sessions made by hand).
  QString issueRefreshToken(const QString& uid);

  // Failure injection.
  bool networkDown = false;
  qint64 tokenLifetimeSeconds = 3600;
  std::optional<QString> lookupUidOverride;  // lookup answers as this uid
  // A fixed answer for one path instead of the service's own.
  QHash<QString, FirebaseHttpReply> replyOverrides;

  QList<BackendRequest> requests;
  int count(const QString& path) const;

  // A transport that hands requests to this backend; with networkDown it fails like a dead network.
  std::shared_ptr<FirebaseHttpTransport> transport();

 private:
  FirebaseHttpReply signUp(const nlohmann::ordered_json& body);
  FirebaseHttpReply signIn(const nlohmann::ordered_json& body);
  FirebaseHttpReply update(const nlohmann::ordered_json& body);
  FirebaseHttpReply lookup(const nlohmann::ordered_json& body);
  FirebaseHttpReply token(const QByteArray& form);
  FirebaseHttpReply callFunction(const QString& name, const QHash<QByteArray, QByteArray>& headers,
                                 const QByteArray& body);
  nlohmann::ordered_json sessionReply(const Account& account);
  std::optional<QString> uidOfIdToken(const QString& token) const;

  OrvoClock& clock_;
  QList<Account> accounts_;
  struct IdToken {
    QString uid;
    qint64 expiresAtMicros;
  };
  QHash<QString, IdToken> idTokens_;
  QHash<QString, QString> refreshTokens_;  // token -> uid
  QHash<QString, Function> functions_;
  int serial_ = 0;
};

// The reply of an identity-service error: {"error": {"code": status, "message": message}}.
FirebaseHttpReply identityError(int status, const QString& message);
// The reply of a cloud-function error: {"error": {"status": status, "message": message}}.
FirebaseHttpReply functionError(int httpStatus, const QString& status, const QString& message);
FirebaseHttpReply jsonReply(int status, const nlohmann::ordered_json& value);

}  // namespace orvo::test
