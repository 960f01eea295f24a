// The encrypted application store: one account's application profile and optional resume PDF on
// the local disk, and the resumes it exports to the documents folder.
//
// Files: "<data>/orvo/jobs-applications-v1/<sha256(uid)>/key" (32 random bytes, made at the first
// save, never rewritten) and ".../data" (12-byte nonce, AES-256-GCM cipher text of the compact
// JSON bundle, 16-byte tag; the account hash is the associated data, so a copy in another
// account's folder does not open). Exports: "<documents>/Jobs resumes/<hash>/Resume-<µs>.pdf".
// Folders are made 0700 and files 0600, created exclusively without following links.
//
// Every operation checks, at its start and after each wait, that its account is still the
// signed-in one ("Account changed. Open Jobs again."), and the operations on one account run one
// at a time across every store object of the process, in call order.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "app/jobs/orvo_application_profile.h"

struct OrvoJobsService;

inline constexpr qint64 kOrvoResumeMaxBytes = 4194304;          // 4 MiB
inline constexpr qint64 kOrvoResumeMaxBase64 = 5592408;
inline constexpr qint64 kOrvoApplicationDataMaxBytes = 6500000;

class OrvoApplicationBundle {
 public:
  explicit OrvoApplicationBundle(OrvoApplicationProfile profile = OrvoApplicationProfile::empty(),
                                 std::optional<QByteArray> resumePdf = std::nullopt);
  // Exactly "profile" (an object) and "resumePdf" (null or base64 of 5 to 4 MiB bytes starting
  // "%PDF-"); failures "Unreadable saved application.", "Invalid resume.", "Unreadable application profile.".
  static OrvoApplicationBundle fromMap(const nlohmann::ordered_json& map);
  nlohmann::ordered_json toMap() const;

  const OrvoApplicationProfile& profile() const { return profile_; }
  const std::optional<QByteArray>& resumePdf() const { return resumePdf_; }

 private:
  OrvoApplicationProfile profile_;
  std::optional<QByteArray> resumePdf_;
};

class OrvoApplicationStore {
 public:
  // Where the store keeps and exports files; empty values take the platform's folders (the data
  // folder of orvo, and the documents folder of user-dirs.dirs or HOME + "/Documents").
  struct Folders {
    QString applicationSupport;
    QString documents;
  };

  OrvoApplicationStore(QString uid, std::function<bool()> isCurrent, Folders folders = {});
  explicit OrvoApplicationStore(const OrvoJobsService& service, Folders folders = {});

  const QString& uid() const { return uid_; }
  const QString& accountHash() const { return hash_; }

  // The saved bundle, or the empty profile and no PDF when nothing is saved.
  QCoro::Task<OrvoApplicationBundle> load() const;
  QCoro::Task<void> save(OrvoApplicationBundle bundle) const;
  // Writes a new exported resume and answers its full path.
  QCoro::Task<QString> exportPdf(QByteArray bytes) const;
  // Removes the account's folder with its key, data and leftovers (exports stay).
  QCoro::Task<void> remove() const;
  // Fails with the state failure "Account changed. Open Jobs again." unless the uid is set and
  // the account is still current.
  void check() const;

 private:
  QString uid_;
  QString hash_;
  std::function<bool()> isCurrent_;
  Folders folders_;
};
