// The Doda screen's gateway to the signed-in account's Cloud Orbits: made for one uid, it owns
// that account's HTTP client and cloud orb client, ensures the Loading Dock and Server spheres
// before the first listing or creation, lists spheres as Orbit records, opens a Cloud Orbit in
// the cloud orbit screen (or the Helix orbit in the vault page), creates, nests and merges, and
// fails every operation with "Quorrel account changed" once its uid is no longer the signed-in
// one or it was disposed.
#pragma once

#include <QtCore/QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/cloud_files/orvo_orb_cloud.h"
#include "app/common/orvo_completion.h"
#include "app/files/orvo_cloud_orbit_gateway.h"
#include "app/files/orvo_file_intelligence_sheet.h"
#include "app/files/orvo_helix_facade.h"
#include "app/files/system/orvo_orb_sd_guard.h"
#include "app/ports/orvo_file_pages.h"

class OrvoAuthController;
class QWidget;

// What the cloud orbit pages take from programs above them and what tests replace; every slot
// may stay empty.
struct OrvoCloudOrbitServices {
  // Without it files open in the plain viewer and the Helix action does nothing.
  std::shared_ptr<OrvoHelixFacade> helix;
  std::function<QWidget*(const OrvoHelixVaultPageInputs&)> makeHelixVault;
  // The plain bytes of a protected cloud file, or nothing when it is not protected.
  std::function<QCoro::Task<std::optional<QByteArray>>(QWidget* context, OrvoAuthController* auth, OrvoHelixTarget target)>
      helixCloudBytes;
  // "Send copy" of a cloud file; not waited for.
  std::function<void(QWidget* context, OrvoAuthController* auth, const OrvoOrbFile& file)> showShareCloudFile;
  // Empty: the system's removable mounts, OrvoOrbSdGuard::capture, loadOrvoDownloads, the name search.
  std::function<QCoro::Task<QStringList>()> discoverMounts;
  std::function<QCoro::Task<std::shared_ptr<OrvoOrbSdGuard>>(QString path)> captureSdGuard;
  std::function<QCoro::Task<QString>(QString home)> loadDownloads;
  orvo::files::FileSearchRunner search;
};

class OrvoQuorrelCloudOrbitGateway : public OrvoCloudOrbitGateway,
                                     public OrvoFlatCloudOrbitGateway,
                                     public OrvoMutableCloudOrbitGateway,
                                     public OrvoDisposableCloudOrbitGateway {
 public:
  // Makes no request. The backend's values are the build's unless a test gives its own.
  OrvoQuorrelCloudOrbitGateway(OrvoAuthController* auth, QString home, OrvoOrbBackend backend,
                               OrvoCloudOrbitServices services = {});
  ~OrvoQuorrelCloudOrbitGateway() override;

  QCoro::Task<QList<OrvoOrbitRecord>> listOrbits() override;
  QCoro::Task<void> openOrbit(QWidget* context, OrvoOrbitRecord orbit) override;
  QCoro::Task<OrvoOrbitRecord> createOrbit(QString name) override;
  QCoro::Task<QList<OrvoOrbitRecord>> listAllOrbits() override;
  QCoro::Task<void> initiateOrbit(OrvoOrbitRecord orbit, OrvoOrbitRecord parent) override;
  QCoro::Task<void> mergeOrbits(OrvoOrbitRecord orbit, OrvoOrbitRecord target) override;
  void dispose() override;

  const QString& uid() const { return state_->uid; }
  const std::shared_ptr<OrvoOrbCloud>& cloud() const { return cloud_; }

 private:
  struct State {
    OrvoAuthController* auth = nullptr;
    QString uid;
    bool disposed = false;
    bool initialized = false;
    std::optional<OrvoCompletion<void>> initialization;
  };
  void checkAccount() const;
  QCoro::Task<void> initialize();
  QCoro::Task<QList<OrvoOrbitRecord>> folders(bool includeNested);

  std::shared_ptr<State> state_;
  QString home_;
  OrvoCloudOrbitServices services_;
  std::shared_ptr<OrvoNetwork> client_;
  std::shared_ptr<OrvoOrbCloud> cloud_;
};
