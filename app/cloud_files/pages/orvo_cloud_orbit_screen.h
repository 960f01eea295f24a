// The screen of one Cloud Orbit (its nested Cloud Orbits, then its files) with going down and
// up, opening, saving to Downloads or an SD card, sending a copy, Helix, adding a file, refreshing
// and deleting; and the small local-disk browser from which a file to add is chosen. Once the
// account changes the screen shows only "Quorrel account changed.".
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/cloud_files/orvo_orb_cloud.h"
#include "app/cloud_files/pages/orvo_quorrel_cloud_orbit_gateway.h"
#include "app/files/orvo_file_orb_store.h"
#include "app/files/system/orvo_file_system.h"
#include "app/toolkit/orvo_route.h"

class OrvoAuthController;
class QVBoxLayout;

namespace orvo::cloud_files {

// A byte count as "0 B", "1.5 KB", "10 KB", "1024 KB", "1 MB", … up to TB.
QString cloudFileSize(qint64 bytes);
enum class CloudFileIcon { pdf, image, audio, video, text, document };
CloudFileIcon cloudFileIcon(const OrvoOrbFile& file);
// The icon font's name for the kind.
QString cloudFileIconName(CloudFileIcon icon);
// The label's parts: the stem that may be cut and the extension kept whole (empty when the name
// is shown as one text).
QPair<QString, QString> cloudOrbitNameParts(const QString& name, bool showExtension);

struct CloudOrbitContents {
  QList<OrvoOrbFile> files;
  QList<OrvoOrbFolder> children;
};

struct CloudOrbitScreenParams {
  OrvoOrbitRecord orbit;
  std::shared_ptr<OrvoOrbCloud> cloud;
  std::function<bool()> isCurrent;
  OrvoAuthController* auth = nullptr;
  QString home;
  OrvoCloudOrbitServices services;
};

class CloudOrbitScreen : public QWidget, public OrvoPopGuard {
  Q_OBJECT
 public:
  explicit CloudOrbitScreen(CloudOrbitScreenParams params, QWidget* parent = nullptr);
  ~CloudOrbitScreen() override;

  const OrvoOrbitRecord& orbit() const { return orbit_; }
  const QList<OrvoOrbitRecord>& history() const { return history_; }
  bool busy() const { return busy_; }
  bool loading() const { return loading_; }
  const std::optional<CloudOrbitContents>& lastContents() const { return lastContents_; }

  void refresh(bool afterWrite = false);
  void up();
  void openChild(const OrvoOrbFolder& child);
  QCoro::Task<void> open(OrvoOrbFile file);
  QCoro::Task<void> save(OrvoOrbFile file, bool sdCard);
  QCoro::Task<void> upload();
  // The upload of one chosen file (the picker's result).
  QCoro::Task<void> uploadChosen(QString file);
  QCoro::Task<void> deleteOrbit();
  QCoro::Task<void> helixChoose();
  // A back action inside a nested orbit goes up instead of closing the sheet.
  bool pageWillPop() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  static QCoro::Task<void> readContents(QPointer<CloudOrbitScreen> self);
  QCoro::Task<std::unique_ptr<OrvoOrbByteStream>> helixStream(OrvoOrbFile file);
  void loadContents();
  void accountChanged();
  void setBusy(bool busy);
  void say(const QString& sentence);
  void render();
  QWidget* buildBar();
  QWidget* buildList();
  QWidget* fileRow(const OrvoOrbFile& file);
  QWidget* childRow(const OrvoOrbFolder& child);
  void fileActions(QWidget* anchor, const OrvoOrbFile& file);
  bool current() const { return params_.isCurrent && params_.isCurrent(); }

  CloudOrbitScreenParams params_;
  OrvoOrbitRecord orbit_;
  QList<OrvoOrbitRecord> history_;
  int generation_ = 0;
  std::optional<CloudOrbitContents> lastContents_;
  bool lastFailed_ = false;
  bool started_ = false;
  bool busy_ = false;
  bool loading_ = true;
  bool accountGone_ = false;
  QVBoxLayout* column_ = nullptr;
  QWidget* page_ = nullptr;
};

// The local browser that yields one regular file (nothing when closed without a choice).
class CloudFilePicker : public QWidget {
  Q_OBJECT
 public:
  CloudFilePicker(QString home, orvo::files::FileSearchRunner runner = {}, QWidget* parent = nullptr);
  const QString& path() const { return path_; }
  void openDirectory(const QString& path);
  void search();

 private:
  static QCoro::Task<void> load(QPointer<CloudFilePicker> self, QString path, int generation);
  void render();

  QString home_;
  orvo::files::FileSearchRunner search_;
  QString path_;
  int generation_ = 0;
  std::optional<OrvoDirectoryListing> listing_;
  bool failed_ = false;
  QVBoxLayout* area_ = nullptr;
  QWidget* content_ = nullptr;
  QWidget* parentButton_ = nullptr;
};

// Pushes the picker as a full page over context; the chosen file or nothing.
QCoro::Task<std::optional<QString>> pickCloudUploadFile(QWidget* context, QString home,
                                                        orvo::files::FileSearchRunner search = {});

}  // namespace orvo::cloud_files
