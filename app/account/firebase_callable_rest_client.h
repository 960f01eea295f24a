// Calls the backend project's callable cloud functions as the signed-in account.
#pragma once

#include <QtCore/QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "app/account/firebase_http_transport.h"
#include "app/account/firebase_project_config.h"
#include "app/common/orvo_error.h"

// A cloud function failed; code() is lower case with hyphens ("not-found", "internal").
class FirebaseCallableRestException : public OrvoError {
 public:
  FirebaseCallableRestException(QString code, QString message, int httpStatus);  // details: null
  FirebaseCallableRestException(QString code, QString message, int httpStatus, nlohmann::ordered_json details);
  int httpStatus() const noexcept { return httpStatus_; }
  const nlohmann::ordered_json& details() const noexcept;
  QString typeName() const override;
  QString toString() const;

  // The exception a reply value stands for, with the fallback sentence when it carries none.
  static FirebaseCallableRestException fromReply(const nlohmann::ordered_json& value, const QString& fallback,
                                                 int httpStatus);

 private:
  int httpStatus_;
  std::shared_ptr<const nlohmann::ordered_json> details_;  // null: no details; shared by copies
};

class FirebaseCallableRestClient {
 public:
  using TokenSource = std::function<QCoro::Task<QString>()>;

  // Validates the configuration (without the app id).
  FirebaseCallableRestClient(FirebaseProjectConfig config, TokenSource tokenSource,
                             std::shared_ptr<FirebaseHttpTransport> http);
  ~FirebaseCallableRestClient();

  const QString& region() const { return region_; }

  // Returns the function's value (possibly null). Without idToken the token source is asked.
  QCoro::Task<nlohmann::ordered_json> call(QString functionName, nlohmann::ordered_json data,
                                           std::optional<QString> idToken = std::nullopt);
  // Sends one call envelope ({"data": data}) and answers the raw reply, whatever its status;
  // without a token the call goes out unauthenticated. The name is not checked.
  QCoro::Task<FirebaseHttpReply> post(QString functionName, nlohmann::ordered_json data,
                                      std::optional<QString> idToken = std::nullopt,
                                      std::optional<std::chrono::milliseconds> connectTimeout = std::nullopt);

 private:
  FirebaseProjectConfig config_;
  TokenSource tokenSource_;
  std::shared_ptr<FirebaseHttpTransport> http_;
  QString region_ = QStringLiteral("us-central1");
};
