// The hub's mail section and its compose page. Neither calls a backend: drafts live in the session
// for as long as it does, a send keeps the draft and says that sending is not connected, and the
// inbox shows the session's synchronised mail, which nothing fills yet.
#pragma once

#include <QtWidgets/QWidget>
#include <optional>

#include "app/community/pages/qnm_kit.h"

class OrvoButton;
class OrvoChip;
class OrvoSearchField;
class OrvoTextArea;
class OrvoTextField;
class QVBoxLayout;

class QnmMailCenter : public QWidget {
  Q_OBJECT
 public:
  explicit QnmMailCenter(QnmContext context, QWidget* parent = nullptr);

  // Draws the segments and the list again from the session; the search and the segment stay.
  void refresh();
  void showDrafts(bool drafts);
  bool showsDrafts() const { return drafts_; }
  QString query() const { return query_; }
  OrvoSearchField* searchField() const { return search_; }
  OrvoChip* inboxSegment() const { return inbox_; }
  OrvoChip* draftsSegment() const { return draftsChip_; }
  QList<QnmListCard*> rows() const { return rows_; }
  QCoro::Task<void> compose(std::optional<OrvoMailDraft> draft = std::nullopt);

  static bool matches(const OrvoMailDraft& draft, const QString& query);

 private:
  QnmContext context_;
  bool drafts_ = false;
  QString query_;
  OrvoSearchField* search_;
  OrvoChip* inbox_;
  OrvoChip* draftsChip_;
  QVBoxLayout* list_;
  QWidget* empty_ = nullptr;
  QList<QnmListCard*> rows_;
};

class QnmComposeMailPage : public QWidget {
  Q_OBJECT
 public:
  QnmComposeMailPage(QnmContext context, std::optional<OrvoMailDraft> draft, QWidget* parent = nullptr);

  const QString& draftId() const { return draftId_; }
  OrvoTextField* recipientField() const { return recipient_; }
  OrvoTextField* subjectField() const { return subject_; }
  OrvoTextArea* bodyField() const { return body_; }
  std::optional<QString> status() const { return status_; }

  QCoro::Task<void> saveDraft();
  QCoro::Task<void> send();

 private:
  OrvoMailDraft currentDraft() const;
  void keepDraftLocally(const OrvoMailDraft& draft);
  QCoro::Task<bool> settle();
  void setStatus(const QString& status);

  QnmContext context_;
  QString draftId_;
  OrvoTextField* recipient_;
  OrvoTextField* subject_;
  OrvoTextArea* body_;
  QnmStatus* statusLine_;
  std::optional<QString> status_;
};
