// The journey atlas: how many chapter encounters the journey has visited, every book with its
// explored chapters, a search that finds a book or resolves a reference, and a chapter sheet per
// book. It answers the scene id of the chapter chosen, or nothing; it changes nothing itself.
#pragma once

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtWidgets/QWidget>
#include <optional>

#include "app/bible/living_bible_store.h"

class LivingBibleFrame;
class OrvoLazyList;
class OrvoText;
class OrvoTextField;
class QStackedLayout;

class BibleCampaignAtlasPage : public QWidget {
  Q_OBJECT
 public:
  BibleCampaignAtlasPage(OrxBible::Shared edition, BibleStory::Shared story, BibleJourney journey,
                         QWidget* parent = nullptr);

  const QString& query() const { return query_; }
  // Book numbers listed now, in book order.
  const QList<int>& matchingBooks() const { return matching_; }
  // The explored line of one book ("3 / 50 chapters explored").
  QString bookLine(int book) const;
  // Opens the chapter sheet of the book.
  void chapters(int book);
  // Closes the atlas with the encounter of the reference's chapter.
  void travel(const OrxReference& reference);

 private:
  void setQuery(const QString& text);
  void refresh();
  QCoro::Task<void> openChapters(int book);
  const OrxBook* bookOf(int number) const;

  OrxBible::Shared edition_;
  BibleStory::Shared story_;
  BibleJourney journey_;
  QSet<QString> visited_;
  QString query_;
  std::optional<OrxReference> reference_;
  QList<int> matching_;

  LivingBibleFrame* frame_ = nullptr;
  OrvoTextField* search_ = nullptr;
  QStackedLayout* views_ = nullptr;
  QWidget* travelCard_ = nullptr;
  OrvoText* travelTitle_ = nullptr;
  class OrvoButton* travelButton_ = nullptr;
  OrvoLazyList* books_ = nullptr;
  QWidget* noMatch_ = nullptr;
};
