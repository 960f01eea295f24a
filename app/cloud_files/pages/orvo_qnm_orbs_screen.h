// The Shared Files screen: the copies Zaviv Uvor friends sent to the account ("Received"), grouped
// by sender or by the user's own collections, and the copies it sent ("Sent"), as a list of
// collections with their unread counts; collections are renamed and unmerged here. Bound to the
// signed-in account: another account drops everything shown and loads afresh.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/cloud_files/orvo_qnm_service.h"
#include "app/cloud_files/orvo_shared_file_collections.h"

class OrvoAuthController;
class OrvoOrbSdGuard;
class OrvoPreferences;
class QVBoxLayout;
struct OrvoQnmLibrary;

namespace orvo::cloud_files {

struct QnmOrbsScreenServices {
  OrvoOrbBackend backend;                // with the client's TLS configuration
  OrvoPreferences* preferences = nullptr;  // null: the process-wide store
  OrvoClock* clock = nullptr;            // null: the system clock
  // Empty: the system's removable mounts and OrvoOrbSdGuard::capture.
  std::function<QCoro::Task<QStringList>()> discoverMounts;
  std::function<QCoro::Task<std::shared_ptr<OrvoOrbSdGuard>>(QString mount)> captureSdGuard;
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

  void setSentMode(bool sent);
  void reload();
  QCoro::Task<void> renameCollection(OrvoSharedFileCollection collection);
  QCoro::Task<void> unmergeCollection(OrvoSharedFileCollection collection);
  // The orb sheet: its folders (each opening a nested sheet) and its shares, with Open and Save
  // copy for received ones; folderTree is the JSON text of a nested level.
  void openOrb(QList<OrvoQnmShare> orb, std::optional<QString> folderTree = std::nullopt,
               std::function<void()> onBack = {});
  // Opens the share (the saved copy when there is one), or saves a permanent copy of it.
  QCoro::Task<void> download(OrvoQnmShare share, bool save);
  // The save dialog and the copies into Downloads or onto an SD card; true only when every share
  // was saved.
  QCoro::Task<bool> importShares(QList<OrvoQnmShare> shares);
  // Picks a local file and sends a copy of it to a Zezed.
  QCoro::Task<void> sendFile();

 private:
  QCoro::Task<QString> copyTo(OrvoQnmShare share, QString folder, std::function<QCoro::Task<void>()> check = {});
  QCoro::Task<void> rememberCopy(OrvoQnmShare share, QString local, std::function<QCoro::Task<void>()> check = {});
  QCoro::Task<void> saveGroups(QList<QPair<QString, QStringList>> groups);
  void setBusy(bool busy);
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
  std::optional<QString> error_;
  QList<OrvoQnmShare> shares_;
  std::unique_ptr<OrvoQnmLibrary> library_;
  QVBoxLayout* column_ = nullptr;
  QWidget* page_ = nullptr;
};

// "512 B", "1.5 KB", "2.0 MB".
QString qnmBytes(qint64 n);
// The collection name dialog: the trimmed name, or nothing when cancelled.
QCoro::Task<std::optional<QString>> promptOrvoQnmCollectionName(QWidget* context, QString initial);

}  // namespace orvo::cloud_files
