// The member's own profile (figures, name, handle and introduction edited and saved through the
// adapter; the session keeps the edits whatever the save's outcome) and a friend's profile read by
// uid, with a refresh.
#pragma once

#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include "app/community/pages/qnm_kit.h"

class OrvoButton;
class OrvoTextArea;
class OrvoTextField;
class OrvoText;
class QVBoxLayout;

class QnmProfilePage : public QWidget {
  Q_OBJECT
 public:
  explicit QnmProfilePage(QnmContext context, QWidget* parent = nullptr);

  OrvoTextField* nameField() const { return name_; }
  OrvoTextField* handleField() const { return handle_; }
  OrvoTextArea* aboutField() const { return about_; }
  OrvoButton* saveButton() const { return save_; }
  std::optional<QString> status() const { return status_; }
  bool isSaving() const { return saving_; }
  // The figure lines shown now.
  QStringList figures() const;
  QString locationLine() const;
  QCoro::Task<void> save();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void redraw();

  QnmContext context_;
  QString location_;  // never a field: carried into the saved profile
  OrvoTextField* name_;
  OrvoTextField* handle_;
  OrvoTextArea* about_;
  QWidget* figuresBox_;
  OrvoText* location_line_;
  QnmStatus* statusLine_;
  OrvoButton* save_;
  std::optional<QString> status_;
  bool saving_ = false;
};

class QnmPeerProfilePage : public QWidget {
  Q_OBJECT
 public:
  using Reader = std::function<QCoro::Task<OrvoSocialProfile>(QString uid)>;
  QnmPeerProfilePage(QString uid, Reader reader, QWidget* parent = nullptr);

  bool isLoading() const { return loading_; }
  // What the page shows: its lines, top to bottom.
  QStringList lines() const;
  OrvoButton* refreshButton() const { return refresh_; }
  QCoro::Task<void> reload();

 private:
  void present(const std::optional<OrvoSocialProfile>& profile, bool failed);

  QString uid_;
  Reader reader_;
  bool loading_ = false;
  bool read_ = false;  // a read has completed
  OrvoButton* refresh_;
  QVBoxLayout* body_;
  QWidget* content_ = nullptr;
};
