// Where the host keeps the one session credential: the desktop's secret store, or memory in tests.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

namespace orvo::host {

enum class CredentialStatus { Ok, NotFound, Failed };

struct CredentialRead {
  CredentialStatus status = CredentialStatus::Failed;
  QByteArray secret;  // when Ok
};

class CredentialBackend {
 public:
  virtual ~CredentialBackend() = default;
  // Replaces the credential of the target; Ok or Failed.
  virtual QCoro::Task<CredentialStatus> write(QString target, QString user, QByteArray secret) = 0;
  virtual QCoro::Task<CredentialRead> read(QString target) = 0;
  // Ok, NotFound or Failed.
  virtual QCoro::Task<CredentialStatus> remove(QString target) = 0;
};

// Keeps credentials for the life of the object only.
class MemoryCredentialBackend : public CredentialBackend {
 public:
  QCoro::Task<CredentialStatus> write(QString target, QString user, QByteArray secret) override;
  QCoro::Task<CredentialRead> read(QString target) override;
  QCoro::Task<CredentialStatus> remove(QString target) override;

 private:
  QHash<QString, QByteArray> secrets_;
};

}  // namespace orvo::host
