// Doruzur's level rewards: 10,000 Rings the first time an account completes a level, credited by
// one commit on the document store that creates the level's receipt only if it is absent and
// raises the account's "ringCount" in the same step. A retry after any failure, or after an answer
// that never came, therefore never credits a level twice. The account is checked after every wait,
// so a result is never reported once another account has signed in.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtNetwork/QSslConfiguration>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class OrvoAuthController;
class OrvoClock;

enum class DoruzurRewardDisposition {
  awarded,         // this claim created the receipt and added the Rings
  alreadyAwarded,  // a matching receipt exists; nothing was added
  signedOut,       // nobody is signed in; nothing was sent
};

// Where the receipts live: the document store's base address (scheme, host, port) and the backend
// project, from the build; tests point it at their loopback store.
struct DoruzurRewardsBackend {
  QUrl documentStoreBase;
  QString projectId;
  std::optional<QSslConfiguration> ssl;
  // "host:port" reached over plain http: the local emulator's, in that mode only.
  QStringList plainHttpOrigins;
  OrvoClock* clock = nullptr;  // the system clock when unset

  static DoruzurRewardsBackend fromBuild();
};

class DoruzurRewards {
 public:
  static constexpr qint64 kTimeoutMicros = 15'000'000;  // for the token and for each answer
  static constexpr int kRings = 10000;

  using UidGetter = std::function<std::optional<QString>()>;
  using TokenGetter = std::function<QCoro::Task<QString>(QString uid)>;

  DoruzurRewards(UidGetter uid, TokenGetter token, DoruzurRewardsBackend backend = DoruzurRewardsBackend::fromBuild());
  ~DoruzurRewards();
  DoruzurRewards(const DoruzurRewards&) = delete;
  DoruzurRewards& operator=(const DoruzurRewards&) = delete;

  // The signed-in uid and ID tokens of the controller, which must outlive the client's claims.
  static std::unique_ptr<DoruzurRewards> forAuth(OrvoAuthController& auth,
                                                 DoruzurRewardsBackend backend = DoruzurRewardsBackend::fromBuild());

  // Claims `rings` for the level event; only "doruzur", "level-<1..100>-complete" and 10,000 pass.
  QCoro::Task<DoruzurRewardDisposition> claim(std::optional<QString> userId, QString gameId, QString eventId, int rings);
  // Later claims fail; one in flight fails at its next account check.
  void close();
  bool isClosed() const;

  // 1 to 128 letters, digits, "_", "-" or ".", not starting with "."; the whole text, one line.
  static bool _safeUid(const QString& uid);
  // "level-" + 1..100 without leading zeros + "-complete".
  static bool _event(const QString& eventId);
  // Ends in "Z" and reads as an ISO 8601 date and time.
  static bool _timestamp(const QString& text);

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};
