// The client of the Helix cloud vault: the account's Helix-protected cloud copies of phone files.
// Every vault operation is one Helix operation of the signed-in account; storage allowance comes
// from the cloud function reserveOsUpload as the same account. Refusals are state errors whose one
// sentence the screens show as it stands.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include "app/helix/orvo_helix_client.h"

class OrvoAuthController;
class OrvoClock;
class OrvoPreferences;

// Most pages one listing reads before it gives up (a backend that never ends its cursor chain).
inline constexpr int kOrvoHelixVaultMaxPages = 1000;

// "<st_dev>:<st_ino>" of the file at the path (the link itself when it is one); none when it
// cannot be read. Stable for one file, different for a replacement or another volume.
std::optional<QString> orvoHelixFileIdentity(const QString& path);

// What a vault is made of besides its client; empty parts take the defaults.
struct OrvoHelixVaultParts {
  // A cloud function called as the client's account: (name, payload) -> its result. Empty: the
  // client's own callFunction.
  std::function<QCoro::Task<nlohmann::ordered_json>(QString, nlohmann::ordered_json)> caller;
  std::function<std::optional<QString>(const QString&)> identity;  // empty: orvoHelixFileIdentity
  OrvoPreferences* preferences = nullptr;                          // null: the process-wide store
};

class OrvoHelixVault {
 public:
  using Parts = OrvoHelixVaultParts;
  using Caller = decltype(Parts::caller);
  using Identity = decltype(Parts::identity);

  // The vault of the signed-in account, or the state error "Sign in to use Helix.". Sends nothing.
  static OrvoHelixVault auth(OrvoAuthController* controller, OrvoClock* clock = nullptr, Parts parts = {});
  OrvoHelixVault(OrvoHelixClient client, Parts parts);

  const OrvoHelixClient& client() const { return client_; }
  std::optional<QString> identity(const QString& path) const { return identity_(path); }

  // The vaultProfile reply ("setup": true once the questions and password exist).
  QCoro::Task<nlohmann::ordered_json> profile() const;
  QCoro::Task<void> setup(QString password, QStringList answers) const;
  // Every vault file entry of every page, in order. Entries without a usable "id" are left out.
  QCoro::Task<QList<nlohmann::ordered_json>> files() const;
  // Cancels the entry's unfinished import and forgets this account's local records of its id.
  QCoro::Task<void> cancel(nlohmann::ordered_json entry) const;
  // Saves the unlocked plain bytes of a ready entry into the folder; the saved file's path.
  QCoro::Task<QString> savePhoneCopy(nlohmann::ordered_json entry, QString folder, QByteArray plain) const;
  // reserveOsUpload with the payload, the account checked before and after.
  QCoro::Task<nlohmann::ordered_json> reserveThroughAccount(nlohmann::ordered_json payload) const;

  // {"kind": "cloud", "id": "profile"}: the target of account-wide operations.
  static OrvoHelixTarget profileTarget();
  // True when the text may name a vault file: 1 to 128 of A-Z a-z 0-9 _ -.
  static bool isVaultId(const QString& id);

 private:
  OrvoPreferences& preferences() const;

  OrvoHelixClient client_;
  Caller caller_;
  Identity identity_;
  OrvoPreferences* preferences_ = nullptr;
};
