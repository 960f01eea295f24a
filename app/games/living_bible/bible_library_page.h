// The reader's books and search: the 66 books with their chapter counts and story encounters, a
// chapter grid per book, and a search of the edition on a background worker. It answers the
// reference to open (a chapter's first verse or a found verse), or nothing.
#pragma once

#include <QtCore/QList>
#include <QtWidgets/QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/bible/bible_story.h"
#include "app/bible/orx_bible.h"

class LivingBibleFrame;
class OrvoLazyList;
class OrvoLinearProgress;
class OrvoText;
class OrvoTextField;
class QStackedLayout;

class BibleLibraryPage : public QWidget {
  Q_OBJECT
 public:
  BibleLibraryPage(OrxBible::Shared edition, BibleStory::Shared story, QWidget* parent = nullptr);

  // None: the book list; a list: the last finished search.
  const std::optional<QList<OrxVerse>>& results() const { return results_; }
  bool isSearching() const { return searching_; }
  const std::optional<QString>& status() const { return status_; }
  // The subtitle of one book's row.
  QString bookLine(const OrxBook& book) const;
  // The heading of the result list ("12 matches · ORX").
  QString resultHeading() const;

  void search();
  void chapters(int book);

 private:
  QCoro::Task<void> runSearch(QString query, int generation);
  QCoro::Task<void> openChapters(int book);
  void refresh();

  OrxBible::Shared edition_;
  BibleStory::Shared story_;
  std::optional<QList<OrxVerse>> results_;
  bool searching_ = false;
  int generation_ = 0;
  std::optional<QString> status_;

  LivingBibleFrame* frame_ = nullptr;
  OrvoTextField* query_ = nullptr;
  OrvoLinearProgress* progress_ = nullptr;
  OrvoText* statusText_ = nullptr;
  QStackedLayout* views_ = nullptr;
  OrvoLazyList* books_ = nullptr;
  OrvoLazyList* found_ = nullptr;
  QWidget* noMatch_ = nullptr;
};
