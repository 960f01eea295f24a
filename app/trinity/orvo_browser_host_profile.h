// The pairing with a Vovevi Host on the user's own network: the "Phone Setup" text the host exports,
// checked in full (schema, a private-range origin on port 8789, one PEM authority and its digest),
// the TLS context that trusts that authority alone, and the per-account store of the pairing.
#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QSslConfiguration>
#include <optional>
#include <qcoro/qcorotask.h>

class OrvoPreferences;

class OrvoBrowserHostProfile {
 public:
  // The whole pasted text; throws OrvoFormatError "Use a valid Phone Setup exported by Vovevi Host."
  // for every fault.
  static OrvoBrowserHostProfile parse(const QString& text);

  const QString& serverId() const { return serverId_; }
  // Scheme, host and port, with an empty path.
  const QUrl& origin() const { return origin_; }
  const QString& certificateAuthority() const { return certificateAuthority_; }
  const QString& fingerprint() const { return fingerprint_; }

  // Trusts the pasted authority and nothing else; peer verification on.
  QSslConfiguration securityContext() const;
  // The stored form: schema, serverId, origin, certificateAuthority, fingerprint, in that order.
  QString encode() const;

 private:
  OrvoBrowserHostProfile() = default;
  QString serverId_;
  QUrl origin_;
  QString certificateAuthority_;
  QString fingerprint_;
};

// One pairing per account, in the preference store.
class OrvoBrowserHostPreferences {
 public:
  explicit OrvoBrowserHostPreferences(OrvoPreferences& store) : store_(store) {}
  // None when nothing is stored; a stored text that no longer parses throws the parse failure.
  std::optional<OrvoBrowserHostProfile> load(const QString& uid) const;
  // Throws OrvoStateError "Could not save the MacBook connection." when the store did not write.
  QCoro::Task<void> save(QString uid, OrvoBrowserHostProfile profile);
  QCoro::Task<void> clear(QString uid);
  // "orvo.radevu.wifi.v1." + SHA-256 hex of the uid.
  static QString key(const QString& uid);

 private:
  OrvoPreferences& store_;
};
