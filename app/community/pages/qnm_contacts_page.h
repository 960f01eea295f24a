// The member's Zaviv Uvor: a search over the session's contacts, adding a Zezed by community
// username, opening a verified one-to-one conversation with a Zezed (also straight into Prayer
// Mode), and a Zezed's shared calendar.
#pragma once

#include <QtWidgets/QWidget>
#include <memory>
#include <optional>

#include "app/community/pages/qnm_kit.h"

class OrvoSearchField;
class OrvoTextArea;
class OrvoTextField;

class QnmContactsPage : public QnmListPage {
  Q_OBJECT
 public:
  explicit QnmContactsPage(QnmContext context, QWidget* parent = nullptr);

  OrvoSearchField* searchField() const { return search_; }
  QString query() const { return query_; }
  std::optional<QString> openingId() const { return opening_; }

  // The contact passes the (trimmed) query: in its name, handle or note, case aside.
  static bool matches(const OrvoContact& contact, const QString& query);
  // The handle, " · " and the note; the note alone without a handle.
  static QString subtitleOf(const OrvoContact& contact);

  QCoro::Task<void> openContact(OrvoContact contact, bool prayerMode = false);
  QCoro::Task<void> addContact();
  void openCalendar(const OrvoContact& contact);

 protected:
  QList<QnmListCard*> makeRows() override;
  QWidget* makeEmpty() override;

 private:
  OrvoSearchField* search_;
  QString query_;
  std::optional<QString> opening_;
};

// "Add local contact": name, handle or address and note; SAVE closes it with the contact, which
// it also writes to `result`.
class QnmNewContactDialog : public QnmDialogPanel {
  Q_OBJECT
 public:
  QnmNewContactDialog(QString localId, std::shared_ptr<std::optional<OrvoContact>> result, QWidget* parent = nullptr);

  OrvoTextField* nameField() const { return name_; }
  OrvoTextField* handleField() const { return handle_; }
  OrvoTextArea* noteField() const { return note_; }
  std::optional<QString> validation() const;
  QCoro::Task<void> saveContact();
  void cancel();

 private:
  void setValidation(const QString& text);

  QString localId_;
  std::shared_ptr<std::optional<OrvoContact>> result_;
  OrvoTextField* name_;
  OrvoTextField* handle_;
  OrvoTextArea* note_;
  QnmStatus* status_;
};
