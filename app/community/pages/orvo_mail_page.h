// The member mail program: the three folders, a read-only detail page, the composer that sends
// or saves drafts on the backend, and the card on which a member without a mail name claims one.
// Only the newest folder load applies its outcome; claims, sends and saves never overlap.
#pragma once

#include <QtWidgets/QWidget>
#include <array>
#include <exception>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/community/orvo_mail_service.h"

class OrvoButton;
class OrvoText;
class OrvoTextArea;
class OrvoTextField;
class QVBoxLayout;

// The sentence a failed mail operation shows: a format error's own, any other the fixed one.
QString orvoMailErrorMessage(const std::exception_ptr& failure);
// The references of the composer's share field: split at commas and line feeds, trimmed, blanks dropped.
QStringList orvoMailShareReferences(const QString& text);

class OrvoMailPage : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoMailPage(std::shared_ptr<OrvoMailService> service, QWidget* parent = nullptr);
  ~OrvoMailPage() override;

  QCoro::Task<void> load(OrvoMailFolder folder);
  QCoro::Task<void> claimName();
  // Opens the composer (with `entry` when it is a draft) and reloads the folder after a send or save.
  QCoro::Task<void> compose(std::optional<OrvoMailboxItem> entry = std::nullopt);
  void openDetail(const OrvoMailboxItem& entry);

  OrvoMailFolder folder() const { return folder_; }
  const std::optional<OrvoMailbox>& mailbox() const { return mailbox_; }
  std::optional<QString> error() const { return error_; }
  bool isLoading() const { return loading_; }
  bool isClaiming() const { return claiming_; }
  OrvoTextField* mailNameField() const { return mailName_; }
  QList<QWidget*> rows() const { return rows_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void render();
  void restyle();
  void renderList();

  std::shared_ptr<OrvoMailService> service_;
  OrvoMailFolder folder_ = OrvoMailFolder::inbox;
  std::optional<OrvoMailbox> mailbox_;
  std::optional<QString> error_;
  bool loading_ = true;
  bool claiming_ = false;
  int generation_ = 0;

  OrvoButton* refresh_;
  OrvoButton* compose_;
  QWidget* body_ = nullptr;  // the list's column, which holds the floating button
  std::array<OrvoButton*, 3> folders_;
  QWidget* loader_;
  OrvoText* address_;
  QWidget* claimCard_;
  OrvoTextField* mailName_;
  OrvoButton* claim_;
  OrvoText* errorLine_;
  QVBoxLayout* list_;
  OrvoText* empty_;
  QList<QWidget*> rows_;
  // What the list shows: the folder and entries it was last drawn from.
  std::optional<std::pair<OrvoMailFolder, QList<OrvoMailboxItem>>> drawn_;
};

class OrvoMailComposer : public QWidget {
  Q_OBJECT
 public:
  OrvoMailComposer(std::shared_ptr<OrvoMailService> service, std::optional<OrvoMailboxItem> draft,
                   QWidget* parent = nullptr);

  QCoro::Task<void> send();
  QCoro::Task<void> save();

  OrvoTextField* toField() const { return to_; }
  OrvoTextField* subjectField() const { return subject_; }
  OrvoTextArea* bodyField() const { return body_; }
  OrvoTextField* sharesField() const { return shares_; }
  std::optional<QString> error() const { return error_; }
  bool isBusy() const { return busy_; }

 private:
  QCoro::Task<void> submit(bool sending);
  void setBusy(bool busy);
  void showError(std::optional<QString> error);

  std::shared_ptr<OrvoMailService> service_;
  std::optional<OrvoMailboxItem> draft_;
  OrvoTextField* to_;
  OrvoTextField* subject_;
  OrvoTextArea* body_;
  OrvoTextField* shares_;
  OrvoText* errorLine_;
  OrvoButton* save_;
  OrvoButton* send_;
  bool busy_ = false;
  std::optional<QString> error_;
};
