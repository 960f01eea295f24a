// Prayer Share: a prayer written without hurry, kept privately for the session or sent to one
// Zezed's private conversation and Dropbox. The editor's text waits in the session while the page
// is closed.
#pragma once

#include <QtWidgets/QWidget>
#include <optional>

#include "app/community/pages/qnm_kit.h"

class OrvoButton;
class OrvoDropdown;
class OrvoTextArea;

class QnmPrayerPage : public QWidget {
  Q_OBJECT
 public:
  static inline const QString kPrivate = QStringLiteral("Private");

  explicit QnmPrayerPage(QnmContext context, QWidget* parent = nullptr);
  ~QnmPrayerPage() override;

  OrvoTextArea* editor() const { return editor_; }
  OrvoDropdown* recipientChoice() const { return choice_; }
  QString recipient() const { return recipient_; }
  // "Private", then the Cuddies by name.
  QStringList recipientLabels() const;
  void chooseRecipient(int index);
  bool isBusy() const { return busy_; }
  std::optional<QString> status() const { return status_; }
  OrvoButton* keepButton() const { return keep_; }
  OrvoButton* shareButton() const { return share_; }

  QCoro::Task<void> save();
  QCoro::Task<void> share();

 private:
  QCoro::Task<std::optional<QString>> settledText();
  void redraw();
  void setStatus(std::optional<QString> status);

  QnmContext context_;
  OrvoTextArea* editor_;
  OrvoDropdown* choice_;
  QStringList recipientIds_;  // by choice index
  QString recipient_ = kPrivate;
  bool busy_ = false;
  std::optional<QString> status_;
  QnmStatus* statusLine_;
  OrvoButton* keep_;
  OrvoButton* share_;
};
