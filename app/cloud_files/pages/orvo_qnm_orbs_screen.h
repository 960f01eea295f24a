// The Shared Files screen: the copies Zaviv Uvor friends sent to the account ("Received"), grouped
// by sender or by the user's own collections, and the copies it sent ("Sent"), as orbs on a
// turning sphere or as a list of collections with their unread counts. Orbs are combined, kept
// inside one another, renamed and unmerged here. Bound to the signed-in account: another account
// drops everything shown and loads afresh.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include "app/cloud_files/orvo_qnm_library.h"
#include "app/cloud_files/orvo_qnm_service.h"
#include "app/cloud_files/orvo_shared_file_collections.h"
#include "app/cloud_files/pages/orvo_qnm_orbit_canvas.h"

class OrvoAuthController;
class OrvoHelixFacade;
class OrvoOrbCloud;
class OrvoOrbSdGuard;
class OrvoPreferences;
class OrvoTamberloModuleFrame;
class QVBoxLayout;

namespace orvo::cloud_files {

struct QnmOrbsScreenServices {
  OrvoOrbBackend backend;                // with the client's TLS configuration
  OrvoPreferences* preferences = nullptr;  // null: the process-wide store
  OrvoClock* clock = nullptr;            // null: the system clock
  // Empty: the system's removable mounts and OrvoOrbSdGuard::capture.
  std::function<QCoro::Task<QStringList>()> discoverMounts;
  std::function<QCoro::Task<std::shared_ptr<OrvoOrbSdGuard>>(QString mount)> captureSdGuard;
  // Null: no Helix program; files open in the plain viewer and protected copies cannot be read.
  std::shared_ptr<OrvoHelixFacade> helix;
};

class QnmOrbsScreen : public QWidget {
  Q_OBJECT
 public:
  QnmOrbsScreen(OrvoAuthController* auth, QString home, QnmOrbsScreenServices services, QWidget* parent = nullptr);
  ~QnmOrbsScreen() override;

  bool loading() const { return loading_; }
  bool sentMode() const { return sentMode_; }
  const std::optional<QString>& boundUid() const { return boundUid_; }
  const std::optional<QString>& errorText() const { return error_; }
  // The rows of the list and the source of the unread count.
  QList<OrvoSharedFileCollection> sharedCollections() const;
  int unreadCount() const;

  bool busy() const { return busy_; }
  bool filesView() const { return filesView_; }
  bool spinning() const { return spinning_; }
  const QStringList& selection() const { return selection_; }
  OrvoQnmRotation* rotation() const { return rotation_; }
  // The sphere while the Doda view shows it.
  OrvoQnmOrbitCanvas* canvas() const { return canvas_; }
  QList<OrvoQnmOrb> orbs() const;

  void setSentMode(bool sent);
  void setFilesView(bool files);
  void setSpinning(bool spinning);
  // Adds the orb's shares to the selection, or removes them all when any is selected.
  void toggleSelection(const OrvoQnmOrb& orb);
  void clearSelection();
  void reload();
  // The selected orbs become one named collection, their copies saved together.
  QCoro::Task<void> combine();
  // The source orb is kept as a subfolder inside the target.
  QCoro::Task<void> initiate(OrvoQnmOrb source, OrvoQnmOrb target);
  QCoro::Task<void> renameCollection(OrvoSharedFileCollection collection);
  QCoro::Task<void> unmergeCollection(OrvoSharedFileCollection collection);
  // The orb sheet: its folders (each opening a nested sheet) and its shares, with Open and Save
  // copy for received ones; folderTree is the JSON text of a nested level.
  void openOrb(QList<OrvoQnmShare> orb, std::optional<QString> folderTree = std::nullopt,
               std::function<void()> onBack = {});
  // Protects one received copy of the orb's level through Helix.
  QCoro::Task<void> protectWithHelix(QList<OrvoQnmShare> shares);
  // Opens the share (the saved copy when there is one), or saves a permanent copy of it.
  QCoro::Task<void> download(OrvoQnmShare share, bool save);
  // The save dialog and the copies into Downloads, onto an SD card or into the cloud Doda, the
  // folder tree recreated below the destination (combined: inside a new "Shared files" folder);
  // true only when every share was saved.
  QCoro::Task<bool> importShares(QList<OrvoQnmShare> shares, bool combine = false, OrvoJson folderTree = OrvoJson::array(),
                                 bool initiate = false);
  // Picks a local file and sends a copy of it to a Zezed.
  QCoro::Task<void> sendFile();

 private:
  struct PipelinePlace;
  struct ImportRun;
  QCoro::Task<void> createFolders(OrvoJson nodes, PipelinePlace parent, int depth, ImportRun* run);
  QCoro::Task<QString> copyTo(OrvoQnmShare share, QString folder, std::function<QCoro::Task<void>()> check = {});
  QCoro::Task<void> rememberCopy(OrvoQnmShare share, std::optional<QString> local, std::optional<OrvoOrbFile> cloud,
                                 bool helix, std::function<QCoro::Task<void>()> check = {});
  QCoro::Task<bool> saveGroups(QList<QPair<QString, QStringList>> groups,
                               std::optional<QList<QPair<QString, OrvoJson>>> folders = std::nullopt);
  std::shared_ptr<OrvoOrbCloud> makeCloud(int generation, const QString& uid);
  QString newGroupKey() const;
  void setBusy(bool busy);
  void syncMotion();
  OrvoQnmOrbitCanvas* sphere(const QList<OrvoQnmOrb>& orbs);
  static QCoro::Task<void> mergeDropped(QPointer<QnmOrbsScreen> self, OrvoQnmOrb dragged, OrvoQnmOrb target);
  static QCoro::Task<void> initiateDropped(QPointer<QnmOrbsScreen> self, OrvoQnmOrb dragged, OrvoQnmOrb target);
  bool currentFor(int generation, const QString& uid) const;
  void accountChanged(bool force = false);
  static QCoro::Task<void> load(QPointer<QnmOrbsScreen> self);
  QCoro::Task<bool> saveCollectionDefinitions(QList<OrvoSharedCollectionDefinition> definitions);
  OrvoPreferences& preferences() const;
  void closeClient();
  void say(const QString& sentence);
  void render();
  QWidget* buildHeader();
  QWidget* buildBody();
  QWidget* card(const OrvoSharedFileCollection& collection);
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void syncHeading();

  OrvoAuthController* auth_;
  QString home_;
  QnmOrbsScreenServices services_;
  std::shared_ptr<OrvoNetwork> client_;
  std::shared_ptr<OrvoQnmService> service_;
  std::optional<QString> boundUid_;
  int generation_ = 0;
  bool loading_ = false;
  bool sentMode_ = false;
  bool busy_ = false;
  bool filesView_ = false;
  bool spinning_ = true;
  bool hasOrbs_ = false;
  int pauseDepth_ = 0;
  QStringList selection_;  // share ids, in the order they were picked
  OrvoQnmRotation* rotation_ = nullptr;
  QPointer<OrvoQnmOrbitCanvas> canvas_;
  QString canvasKey_;
  std::optional<QString> error_;
  QList<OrvoQnmShare> shares_;
  std::unique_ptr<OrvoQnmLibrary> library_;
  QVBoxLayout* column_ = nullptr;
  QWidget* page_ = nullptr;
  QPointer<OrvoTamberloModuleFrame> frame_;
  QPointer<QWidget> heading_;
};

// "512 B", "1.5 KB", "2.0 MB".
QString qnmBytes(qint64 n);
// The collection name dialog: the trimmed name, or nothing when cancelled.
QCoro::Task<std::optional<QString>> promptOrvoQnmCollectionName(QWidget* context, QString initial);

}  // namespace orvo::cloud_files
