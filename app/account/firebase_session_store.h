// Where the signed-in session is kept between runs: the host's secure credential store, reached
// over the "orvo/session_vault" channel, or memory for runs that keep nothing.
#pragma once

#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "app/account/firebase_session.h"

namespace orvo::engine {
class MessengerEnd;
class MethodChannel;
}  // namespace orvo::engine

class FirebaseSessionStore {
 public:
  virtual ~FirebaseSessionStore();
  // The saved session, or nothing when none is saved.
  virtual QCoro::Task<std::optional<FirebaseSession>> load() = 0;
  virtual QCoro::Task<void> save(FirebaseSession session) = 0;
  virtual QCoro::Task<void> clear() = 0;
};

// The full stored form: identity, both tokens and the expiry.
class SecretToolFirebaseSessionStore {
 public:
  static nlohmann::ordered_json encode(const FirebaseSession& session);
  static FirebaseSession decode(const nlohmann::ordered_json& object);
};

// The session in the host's vault, as one JSON text. The minimal form keeps only what a refresh
// needs and never an ID token.
class NativeVaultFirebaseSessionStore : public FirebaseSessionStore {
 public:
  static constexpr const char kChannelName[] = "orvo/session_vault";

  NativeVaultFirebaseSessionStore(orvo::engine::MessengerEnd& messenger, bool minimalForm);
  ~NativeVaultFirebaseSessionStore() override;

  bool minimalForm() const { return minimalForm_; }

  QCoro::Task<std::optional<FirebaseSession>> load() override;
  QCoro::Task<void> save(FirebaseSession session) override;
  QCoro::Task<void> clear() override;

  static nlohmann::ordered_json encodeMinimal(const FirebaseSession& session);
  static FirebaseSession decodeMinimal(const nlohmann::ordered_json& object);

 private:
  const bool minimalForm_;
  std::unique_ptr<orvo::engine::MethodChannel> channel_;
};

class QuorrelSessionStore {
 public:
  // The store of every normal start: the host's vault in the minimal form.
  static std::shared_ptr<FirebaseSessionStore> create(orvo::engine::MessengerEnd& messenger);
};

// A store that forgets everything when the run ends.
std::shared_ptr<FirebaseSessionStore> makeMemoryFirebaseSessionStore();
