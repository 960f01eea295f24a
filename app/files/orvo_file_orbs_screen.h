// The Doda manager ("utility/orbs"): the Orbit home with its five gateways (the File Manager of the
// home folder, the Cloud Orbits, the SD-card Orbits, Shared Files and Helix), and the Orbit shelf
// that shows the Orbits of one place on the canvas or as a list.
//
// The home owns the preferences store's handle and one cloud gateway for the signed-in uid; when
// the uid changes it disposes the gateway, closes every page opened from it and loads again.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/files/orvo_cloud_orbit_gateway.h"
#include "app/files/orvo_file_manager_screen.h"
#include "app/files/orvo_file_orb_store.h"
#include "app/files/orvo_file_orbs_services.h"
#include "app/files/orvo_orb_canvas.h"

class OrvoAuthController;
class OrvoButton;
class OrvoListRow;
class OrvoText;
class QVBoxLayout;

namespace orvo::files {

struct FileOrbsInputs {
  OrvoAuthController* authController = nullptr;  // required
  OrvoMountDiscovery discoverMounts;             // empty: discoverOrvoRemovableMounts
  OrvoDirectoryLoader loadDirectory;             // empty: loadOrvoDirectory
  std::optional<OrvoFileOrbStore> store;         // empty: HOME + "/.config/orvo/file-orbs.json"
  std::shared_ptr<const OrvoFileOrbServices> services;
};

// The shelf's arguments: its texts and one operation per action.
struct OrbitShelfParams {
  QString title;
  QString emptyText;
  QList<OrvoOrbitRecord> orbits;
  std::function<QCoro::Task<void>(OrvoOrbitRecord)> onOpen;
  std::function<QCoro::Task<void>()> onAdd;
  std::function<QCoro::Task<QList<OrvoOrbitRecord>>()> onRefresh;
  std::function<QCoro::Task<QList<OrvoOrbitRecord>>()> onListAll;                  // optional
  std::function<QCoro::Task<void>(OrvoOrbitRecord, OrvoOrbitRecord)> onMerge;      // optional
  std::function<QCoro::Task<void>(OrvoOrbitRecord, OrvoOrbitRecord)> onInitiate;   // optional
  std::function<void()> onShared;
};

class OrbitShelfScreen : public QWidget {
  Q_OBJECT
 public:
  explicit OrbitShelfScreen(OrbitShelfParams params, QWidget* parent = nullptr);
  ~OrbitShelfScreen() override;

  // The records shown: the complete list in list mode when there is one, else the orbits.
  QList<OrvoOrbitRecord> visible() const;
  bool busy() const { return busy_; }
  bool listMode() const { return listMode_; }
  bool stopped() const { return stopped_; }
  OrbCanvas* canvas() const { return canvas_; }
  const OrvoOrbLayoutMap& layouts() const { return *layouts_; }
  // The orb key of a record: "/cloud/" + id for a cloud orbit, else its path.
  static QString orbKey(const OrvoOrbitRecord& record);

  using Action = std::function<QCoro::Task<void>()>;
  // Runs one action, then the refresh; a second request while one runs is dropped.
  void run(Action action);
  void toggleMode();
  void toggleSpin();
  QCoro::Task<void> mergeOrbs(QString source, QString target);

 private:
  using Combine = std::function<QCoro::Task<void>(OrvoOrbitRecord, OrvoOrbitRecord)>;
  static QCoro::Task<void> runAction(QPointer<OrbitShelfScreen> self, Action action);
  static QCoro::Task<void> mergeAction(QPointer<OrbitShelfScreen> self, Combine handler, OrvoOrbitRecord source,
                                       OrvoOrbitRecord target, QString sourceKey, QString targetKey);
  void render();

  OrbitShelfParams params_;
  QList<OrvoOrbitRecord> orbits_;
  std::optional<QList<OrvoOrbitRecord>> complete_;
  std::shared_ptr<OrvoOrbLayoutMap> layouts_ = std::make_shared<OrvoOrbLayoutMap>();
  bool stopped_ = false;
  bool listMode_ = false;
  bool busy_ = false;

  OrvoButton* refresh_ = nullptr;
  OrvoButton* mode_ = nullptr;
  OrvoButton* add_ = nullptr;
  OrvoButton* spin_ = nullptr;
  OrvoText* count_ = nullptr;
  QWidget* busyIndicator_ = nullptr;
  QWidget* body_ = nullptr;
  QVBoxLayout* area_ = nullptr;
  QWidget* content_ = nullptr;
  OrbCanvas* canvas_ = nullptr;
};

class FileOrbsScreen : public QWidget {
  Q_OBJECT
 public:
  explicit FileOrbsScreen(FileOrbsInputs inputs, QWidget* parent = nullptr);
  ~FileOrbsScreen() override;

  enum class State { loading, failed, ready };
  State state() const { return state_; }
  const QString& home() const { return home_; }
  const QStringList& mounts() const { return mounts_; }
  const OrvoFileOrbPreferences& preferences() const { return preferences_; }
  // The mounted cards, then the saved SD orbits, one per path.
  QList<OrvoOrbitRecord> sdOrbits() const;
  OrvoCloudOrbitGateway* gateway() const { return gateway_.get(); }
  // The five cards, in order.
  QList<OrvoListRow*> cards() const;

  QCoro::Task<void> openShelf(OrvoOrbitLocation location);
  QCoro::Task<void> open(OrvoOrbitRecord record);
  QCoro::Task<void> addOrbit(OrvoOrbitLocation location);
  QCoro::Task<void> openMainFileManager();
  void openShared();
  void openHelix();

 private:
  static QCoro::Task<void> load(QPointer<FileOrbsScreen> self, int generation);
  static QCoro::Task<void> reloadPreferences(QPointer<FileOrbsScreen> self);
  static QCoro::Task<void> loadCloud(QPointer<FileOrbsScreen> self);
  static QCoro::Task<std::optional<QString>> askName(QPointer<FileOrbsScreen> self);
  static QCoro::Task<QList<OrvoOrbitRecord>> refreshSd(QPointer<FileOrbsScreen> self);
  static QCoro::Task<QList<OrvoOrbitRecord>> refreshCloud(QPointer<FileOrbsScreen> self, std::function<void()> check);
  static QCoro::Task<QList<OrvoOrbitRecord>> checkedList(QCoro::Task<QList<OrvoOrbitRecord>> task, std::function<void()> check);
  void startLoad();
  void syncOwnedCloudGateway();
  void authChanged();
  void disposeGateway();
  void render();
  void say(const QString& sentence);

  FileOrbsInputs inputs_;
  OrvoFileOrbStore store_;
  QString home_;
  State state_ = State::loading;
  int loadGeneration_ = 0;
  OrvoFileOrbPreferences preferences_ = OrvoFileOrbPreferences::empty();
  QStringList mounts_;
  QList<OrvoOrbitRecord> cloudOrbits_;
  bool cloudError_ = false;
  std::shared_ptr<OrvoCloudOrbitGateway> gateway_;
  std::optional<QString> gatewayUid_;
  bool gatewaySynced_ = false;
  QVBoxLayout* area_ = nullptr;
  QWidget* content_ = nullptr;
};

// The page of "utility/orbs": the Doda manager inside the "files" area theme.
QWidget* orvoMakeFileOrbsPage(FileOrbsInputs inputs);

}  // namespace orvo::files
