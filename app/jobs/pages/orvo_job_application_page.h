// The application profile page: the editor of the signed-in account's application profile (26
// fields in three groups, four record lists, one attached resume PDF) with a live resume preview,
// saved in the account's encrypted application store; plus the three resume actions (create and
// save a PDF, polish with the backend's assistant, import a PDF or text resume).
//
// The page is bound to one account: after every wait it checks that it is still shown and that
// its account is still the signed-in one; an account change empties it for good ("Account
// changed. Open Jobs again.").
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <array>
#include <functional>
#include <optional>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

#include "app/jobs/orvo_application_profile.h"
#include "app/jobs/orvo_application_store.h"
#include "app/jobs/orvo_jobs_service.h"

class OrvoAuthController;
class OrvoButton;
class OrvoExpandableRow;
class OrvoLinearProgress;
class OrvoText;
class OrvoTextArea;
class QBoxLayout;
class QStackedLayout;
class QVBoxLayout;

// The resume preview of a profile: name line, contact and resume facts, then the work and
// education records (without supervisor, contact permission and reason for leaving).
QString orvoApplicationPreviewText(const OrvoApplicationProfile& profile);

class OrvoJobApplicationPage : public QWidget {
  Q_OBJECT
 public:
  OrvoJobApplicationPage(OrvoJobsService service, OrvoAuthController* auth, OrvoApplicationStore::Folders folders = {},
                         QWidget* parent = nullptr);
  ~OrvoJobApplicationPage() override;

  bool isBusy() const { return busy_; }
  bool isDirty() const { return dirty_; }
  bool isLoading() const { return loading_; }
  bool hasLoadFailed() const { return loadFailed_; }
  bool hasAccountChanged() const { return accountChanged_; }
  const std::optional<QByteArray>& resumePdf() const { return resumePdf_; }
  const QList<OrvoApplicationRecord>& records(OrvoApplicationSection section) const { return lists_[index(section)]; }

 private:
  static int index(OrvoApplicationSection section) { return static_cast<int>(section); }
  bool current() const;
  // The displayed values read as a profile (format failure "Unreadable application profile.").
  OrvoApplicationProfile profile() const;
  void replace(const OrvoApplicationProfile& profile);
  void identity();
  void markDirty();
  void render();
  void renderRecords(OrvoApplicationSection section);
  void setBusy(bool busy);

  QCoro::Task<void> load();
  QCoro::Task<void> run(std::function<QCoro::Task<void>()> action);
  QCoro::Task<void> save();
  QCoro::Task<void> remove();
  QCoro::Task<void> editRecord(OrvoApplicationSection section, int row);
  QCoro::Task<void> leave(bool home);
  void exit(bool home);
  // Shows a dialog; while it is open an account change closes it, as a cancel.
  QCoro::Task<QVariant> showDialog(QWidget* box, const QString& name);

  // The resume actions.
  QCoro::Task<void> exportResume();
  QCoro::Task<void> chooseResume();
  QCoro::Task<void> draft(std::optional<QString> file);

  QWidget* buildEditor();
  QWidget* buildGroup(const QString& title, const QStringList& keys);
  QWidget* buildRecords(OrvoApplicationSection section);

  OrvoJobsService service_;
  QPointer<OrvoAuthController> auth_;
  OrvoApplicationStore store_;

  QList<OrvoTextArea*> controllers_;  // aligned with orvoApplicationFields()
  std::array<QList<OrvoApplicationRecord>, 4> lists_;
  bool loading_ = true, loadFailed_ = false, busy_ = false, accountChanged_ = false, dirty_ = false, dialogOpen_ = false;
  bool replacing_ = false;
  // The record rows are rebuilt only when a list or the busy state changed, not on every keystroke.
  bool recordsStale_ = true;
  bool recordsBusy_ = false;
  std::optional<QString> notice_, error_;
  std::optional<QByteArray> resumePdf_;
  QPointer<QWidget> openDialog_;

  QStackedLayout* views_ = nullptr;
  QWidget* accountView_ = nullptr;
  QWidget* failedView_ = nullptr;
  OrvoText* failedText_ = nullptr;
  QList<OrvoButton*> failedButtons_;
  QWidget* loadingView_ = nullptr;
  QWidget* editorView_ = nullptr;
  OrvoText* title_ = nullptr;
  OrvoText* errorText_ = nullptr;
  OrvoText* noticeText_ = nullptr;
  OrvoButton* retry_ = nullptr;
  OrvoText* unsaved_ = nullptr;
  QList<OrvoButton*> busyButtons_;
  std::array<OrvoExpandableRow*, 4> recordGroups_{};
  std::array<QVBoxLayout*, 4> recordRows_{};
  std::array<OrvoButton*, 4> addButtons_{};
  QBoxLayout* resumeRow_ = nullptr;
  OrvoText* pdfLine_ = nullptr;
  OrvoButton* removePdf_ = nullptr;
  OrvoText* preview_ = nullptr;
  OrvoLinearProgress* progress_ = nullptr;
};
