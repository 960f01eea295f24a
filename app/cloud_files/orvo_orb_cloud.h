// The cloud orb client of one account: the reads of OrvoOrbsService inside account checks, and
// every change of the account's spheres and files. A change reads each document it will touch,
// sends all its writes in one commit with a precondition on each (still absent, or still at the
// update time read) and, when a precondition fails, reads everything again, 4 attempts in all.
// One change runs at a time per client; a second is refused ("An Orb operation is already
// running"). Every field written is a text value listed in the write's update mask.
//
// Always held by a shared pointer: operations keep the client alive until they end.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/cloud_files/orvo_orbs_service.h"

// One sphere on a target's chain and its document as read (orvo_orb_ancestor.h).
struct OrvoOrbAncestor;

class OrvoOrbCloud : public OrvoOrbsService, public std::enable_shared_from_this<OrvoOrbCloud> {
 public:
  using AccountCheck = std::function<bool()>;

  OrvoOrbCloud(QString uid, TokenGetter idToken, std::shared_ptr<OrvoNetwork> client, OrvoOrbBackend backend,
               AccountCheck isCurrentAccount, OrvoClock* clock = nullptr);
  ~OrvoOrbCloud() override;

  bool busy() const { return busy_; }

  QCoro::Task<QList<OrvoOrbFolder>> folders();
  QCoro::Task<QList<OrvoOrbFile>> files(QString sphereId);
  QCoro::Task<bool> hasFiles(QString sphereId);
  QCoro::Task<std::unique_ptr<OrvoOrbByteStream>> download(OrvoOrbFile file);

  // The spheres shown at one level (the top without a parent), or all of them; a sphere merged
  // away shows only while it still holds files or nested spheres.
  QCoro::Task<QList<OrvoOrbFolder>> visibleFolders(bool includeNested = false,
                                                   std::optional<QString> parentSphereId = std::nullopt);
  QCoro::Task<void> ensureLoadingDock();
  QCoro::Task<void> ensureServer();
  // The new sphere's id.
  QCoro::Task<QString> createSphere(QString name, std::optional<QString> parentSphereId = std::nullopt);
  // Nests the sphere inside the target (renamed "Name (n)" when the target holds its name).
  QCoro::Task<void> initiateSphere(QString sphereId, QString targetSphereId);
  // Moves the source's files and nested spheres into the target and marks the source merged.
  QCoro::Task<void> mergeSpheres(QString sourceSphereId, QString targetSphereId);
  // Deletes the sphere, its files and their objects.
  QCoro::Task<void> deleteSphere(QString sphereId);
  // Puts one local file into the sphere through a reserved upload; rolls back on failure.
  QCoro::Task<OrvoOrbFile> uploadFile(QString sphereId, QString localFile);

 private:
  using Fields = QList<QPair<QString, QString>>;
  using Ancestor = OrvoOrbAncestor;
  // Clears busy when an exclusive operation ends.
  struct BusyGuard {
    OrvoOrbCloud* cloud;
    ~BusyGuard() { cloud->busy_ = false; }
  };

  void checkAccount() const;
  void beginExclusive();
  QCoro::Task<QString> token();
  static void checkId(const QString& id);
  QString document(const QString& collection, const QString& id) const;
  QCoro::Task<std::optional<OrvoJson>> get(QString name);
  static std::optional<QString> string(const std::optional<OrvoJson>& document, const char* field);
  static bool deleting(const std::optional<OrvoJson>& document);
  static bool locked(const OrvoJson& document);
  static qint64 count(const std::optional<OrvoJson>& document, const char* field);
  static OrvoJson write(const QString& name, const Fields& fields, const std::optional<OrvoJson>& readAs);
  static OrvoJson deletion(const OrvoJson& readAs);
  QCoro::Task<bool> commit(OrvoJson writes);
  QString now() const;
  Fields userCounters(const std::optional<OrvoJson>& counters, qint64 bytes, qint64 files, qint64 spheres) const;
  Fields sphereCounters(const OrvoJson& sphere, qint64 bytes, qint64 files) const;
  void movableSphere(const OrvoJson& document, const QString& id) const;
  QCoro::Task<QList<Ancestor>> targetAncestors(QString sphereId, QString targetId);
  QCoro::Task<void> ensureSphere(QString sphereId, QString name, bool lockedSphere);
  QCoro::Task<void> nestSphere(QString sphereId, QString targetId);
  QCoro::Task<bool> claimSphereDeletion(QString sphereId);
  QCoro::Task<void> deleteObject(QString storagePath);
  QCoro::Task<OrvoJson> call(QString name, OrvoJson data);
  QCoro::Task<void> saveFile(OrvoOrbFile file, QString downloadUrl, bool* started);
  QCoro::Task<OrvoOrbFile> runUpload(QString sphereId, QString localFile);
  QCoro::Task<void> runMerge(QString sourceId, QString targetId);
  QCoro::Task<void> runDelete(QString sphereId);

  AccountCheck isCurrentAccount_;
  bool busy_ = false;
};

// "Name", then "Name (1)", "Name (2)", ... (the number before the extension when withExtension):
// the first whose lower-case form is not in `used`.
QString orvoOrbFreeName(const QString& name, const QSet<QString>& used, bool withExtension);
