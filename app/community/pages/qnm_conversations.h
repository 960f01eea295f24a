// The member's one-to-one conversations: a search over titles and last messages, "Begin a
// conversation" by name or address, and one card per conversation that opens its thread.
#pragma once

#include <QtWidgets/QWidget>

#include "app/community/pages/qnm_kit.h"

class OrvoScrollView;
class OrvoSearchField;
class OrvoTextField;

class QnmConversations : public QWidget {
  Q_OBJECT
 public:
  // The hub frames its sections itself; a page of its own passes the page margins.
  explicit QnmConversations(QnmContext context, QMargins margins = {}, QWidget* parent = nullptr);

  // Redraws the rows from the session.
  void refresh();
  QString query() const { return query_; }
  OrvoSearchField* searchField() const { return search_; }
  QList<QnmListCard*> rows() const { return rows_; }
  QCoro::Task<void> newConversation();

  // Whether a summary passes the (trimmed) query.
  static bool matches(const OrvoConversationSummary& summary, const QString& query);

 private:
  QnmContext context_;
  OrvoSearchField* search_;
  QWidget* empty_ = nullptr;
  QWidget* rowsBox_;
  QList<QnmListCard*> rows_;
  OrvoScrollView* scroll_;
  QString query_;
};

// The "New conversation" dialog's content; closes its route with the trimmed text, or nothing.
class QnmNewConversationDialog : public QnmDialogPanel {
  Q_OBJECT
 public:
  explicit QnmNewConversationDialog(QWidget* parent = nullptr);
  OrvoTextField* field() const { return field_; }
  std::optional<QString> validation() const;
  void createDraft();
  void cancel();

 private:
  OrvoTextField* field_;
  QnmStatus* status_;
};
