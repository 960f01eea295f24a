// "Send a file": the one way a copy of a local or cloud file goes to a friend on the Zaviv Uvor.
// A protected file is unlocked first and written as a private unlocked copy; the dialog then
// loads the Zaviv Uvor, takes one friend and an optional message and, on "Send copy", uploads a
// separate copy once (a retried send reuses it), reports it completed and writes the share.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/cloud_files/orvo_orb_cloud.h"
#include "app/cloud_files/orvo_qnm_service.h"
#include "app/files/orvo_helix_facade.h"
#include "app/toolkit/orvo_route.h"

class OrvoAuthController;
class OrvoButton;
class OrvoDropdown;
class OrvoText;
class OrvoTextArea;
class QMouseEvent;
class QVBoxLayout;

namespace orvo::cloud_files {

// What the dialog is made over; the registration fills it from the build and the Helix program.
struct ShareFileServices {
  OrvoOrbBackend backend;  // with the client's TLS configuration
  // The plain bytes of a protected local file, nothing for a file that is not protected (of any
  // size; the Helix program caps what it unlocks). Empty: local files are sent as they are.
  std::function<QCoro::Task<std::optional<QByteArray>>(QWidget* context, OrvoAuthController* auth, QString file)>
      helixLocalBytes;
  // The plain bytes of a protected cloud file. Empty: a protected cloud file cannot be unlocked.
  // Protected cloud files above 256 MiB are refused before they are unlocked (held whole in memory).
  std::function<QCoro::Task<std::optional<QByteArray>>(QWidget* context, OrvoAuthController* auth, OrvoHelixTarget target)>
      helixCloudBytes;
  OrvoClock* clock = nullptr;  // null: the system clock
};

// Fills both unlock hooks from the Helix program's side; leaves them empty without it.
void shareHelixHooks(ShareFileServices& services, const std::shared_ptr<OrvoHelixFacade>& helix);

class ShareDialog : public QWidget, public OrvoPopGuard {
  Q_OBJECT
 public:
  // Exactly one of the files is given.
  ShareDialog(OrvoAuthController* auth, std::optional<QString> localFile, std::optional<OrvoOrbFile> cloudFile,
              ShareFileServices services, QWidget* parent = nullptr);
  ~ShareDialog() override;

  // The modal route it is shown in; while sending it cannot be dismissed.
  void attach(OrvoRoute* route) { route_ = route; }
  bool pageWillPop() override { return !sending_; }

  bool loading() const { return loading_; }
  bool sending() const { return sending_; }
  const std::optional<QString>& selected() const { return selected_; }
  const QList<OrvoZezedRecipient>& cuddies() const { return cuddies_; }
  const std::optional<OrvoQnmFileCopy>& copy() const { return copy_; }
  const std::optional<QString>& error() const { return error_; }

 private:
  static QCoro::Task<void> loadCuddies(QPointer<ShareDialog> self);
  static QCoro::Task<void> send(QPointer<ShareDialog> self);
  void accountChanged();
  bool current() const;
  std::shared_ptr<OrvoNetwork> client();
  std::shared_ptr<OrvoQnmService> shareService();
  void closeClient();
  void close(const QVariant& result = {});
  void renderZaviv();
  void render();
  void fit();
  void setSending(bool sending);
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

  OrvoAuthController* auth_;
  std::optional<QString> localFile_;
  std::optional<OrvoOrbFile> cloudFile_;
  ShareFileServices services_;
  QPointer<OrvoRoute> route_;
  bool shown_ = true;

  std::optional<QString> selected_;
  QList<OrvoZezedRecipient> cuddies_;
  bool loading_ = true;
  std::optional<QString> loadError_;
  std::shared_ptr<OrvoNetwork> client_;
  std::optional<QString> uid_;
  bool sending_ = false;
  std::optional<OrvoQnmFileCopy> copy_;
  std::optional<QString> error_;

  QVBoxLayout* zaviv_ = nullptr;  // the loading line, the error, the empty sentence or the choice
  QWidget* column_ = nullptr;
  QWidget* scroll_ = nullptr;
  OrvoDropdown* zezedField_ = nullptr;
  OrvoButton* retry_ = nullptr;
  OrvoTextArea* message_ = nullptr;
  OrvoText* errorText_ = nullptr;
  QWidget* sendingIndicator_ = nullptr;
  OrvoButton* cancel_ = nullptr;
  OrvoButton* sendButton_ = nullptr;
};

// "Choose a file to send": a small browser of local folders that yields one file.
class SharedFilePicker : public QWidget {
  Q_OBJECT
 public:
  explicit SharedFilePicker(QString start, QWidget* parent = nullptr);
  const QString& path() const { return path_; }
  void openFolder(const QString& path);
  void parentFolder();

 private:
  static QCoro::Task<void> read(QPointer<SharedFilePicker> self, QString path, int generation);
  void render();

  QString path_;
  QStringList history_;
  int generation_ = 0;
  std::optional<QList<QPair<QString, bool>>> entries_;  // path, is a folder
  bool failed_ = false;
  QVBoxLayout* area_ = nullptr;
  QWidget* content_ = nullptr;
};

// Re-centres a shown dialog whose content changed height.
void refitShownDialog(QWidget* dialog);

// The picker as a dialog: the chosen file, or nothing.
QCoro::Task<std::optional<QString>> pickOrvoSharedFile(QWidget* context, QString start);

}  // namespace orvo::cloud_files

// Unlocks a protected file first (after "Share an unlocked copy?"), then shows the dialog and
// completes when it has closed. Never fails.
QCoro::Task<void> showOrvoShareFile(QWidget* context, OrvoAuthController* auth, std::optional<OrvoOrbFile> cloudFile,
                                    std::optional<QString> localFile, orvo::cloud_files::ShareFileServices services);
// The dialog alone; OrvoArgumentError "Choose one local or cloud file" unless exactly one file is given.
QCoro::Task<void> showOrvoShareFilePlain(QWidget* context, OrvoAuthController* auth,
                                         std::optional<OrvoOrbFile> cloudFile, std::optional<QString> localFile,
                                         orvo::cloud_files::ShareFileServices services);
// Uploads a copy of the local file, or of the cloud file once brought to the device in a private
// temporary folder (removed afterwards); isCurrent is the account check of that download.
QCoro::Task<OrvoQnmFileCopy> uploadOrvoSharedFileCopy(std::shared_ptr<OrvoOrbCloud> cloud,
                                                      std::optional<OrvoOrbFile> cloudFile,
                                                      std::optional<QString> localFile,
                                                      std::shared_ptr<OrvoQnmService> service,
                                                      std::function<bool()> isCurrent, OrvoClock* clock = nullptr);
