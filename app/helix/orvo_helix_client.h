// The device side of the Helix key service: every Helix operation is one call of the cloud
// function orvoHelix as the account that was signed in when the client was made, and protected
// cloud copies come from the ranged download endpoint. The client keeps no data between calls;
// one is made per user action. Once the account changes every step fails with "Account changed.".
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <memory>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include "app/files/orvo_helix_facade.h"

class OrvoAuthController;
class OrvoClock;

inline constexpr qint64 kOrvoHelixMaxChunkBytes = 8388608;  // 8 MiB
inline constexpr qint64 kOrvoHelixWaitMicros = 30000000;    // the head and the gap between blocks

class OrvoHelixClient {
 public:
  // Signed in with a uid, or the state error "Sign in to use Helix.". Time limits run on `clock`
  // (the system clock when null).
  static OrvoHelixClient auth(OrvoAuthController* controller, OrvoClock* clock = nullptr);

  const QString& uid() const;
  OrvoAuthController* controller() const;
  OrvoClock& clock() const;
  // True while the controller is signed in as this client's uid.
  bool sameAccount() const;
  // The state error "Account changed." unless sameAccount().
  void check() const;

  // One request map to orvoHelix; the function's result.
  QCoro::Task<nlohmann::ordered_json> call(nlohmann::ordered_json request) const;
  // {"operation", "target", extra fields...}; the reply object, or "Helix service unavailable.".
  QCoro::Task<nlohmann::ordered_json> request(QString operation, OrvoHelixTarget target,
                                              nlohmann::ordered_json extra = nlohmann::ordered_json::object()) const;
  // Another cloud function as this client's account (checked again after the reply).
  QCoro::Task<nlohmann::ordered_json> callFunction(QString name, nlohmann::ordered_json data) const;
  // The plain bytes behind a successful unlock reply: the envelope fetched range by range from
  // "url", decrypted with "key" against "identity" and of exactly "bytes" bytes.
  QCoro::Task<QByteArray> download(nlohmann::ordered_json unlockReply) const;

 private:
  struct State;
  explicit OrvoHelixClient(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};
