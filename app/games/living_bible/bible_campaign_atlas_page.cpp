/*
 * Shows how much of the Bible a journey has explored and lets the user pick a chapter, which
 * closes the page with that chapter's scene id. Text typed in the search field passes through
 * setQuery to refresh, the one place that decides between the travel card, the book list and the
 * no-match text. A click on a book opens a sheet of its chapters, and the choice made there
 * returns through a coroutine that closes the page in turn. Book rows are built on demand from
 * matching_, so refresh fills that list before it updates the rows.
 */
#include "app/games/living_bible/bible_campaign_atlas_page.h"

#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStackedLayout>

#include <qcoro/qcorofuture.h>

#include "app/common/orvo_text.h"
#include "app/games/living_bible/living_bible_chrome.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"

BibleCampaignAtlasPage::BibleCampaignAtlasPage(OrxBible::Shared edition, BibleStory::Shared story, BibleJourney journey,
                                               QWidget* parent)
    : QWidget(parent), edition_(std::move(edition)), story_(std::move(story)), journey_(std::move(journey)) {
  setObjectName(QStringLiteral("campaign-atlas"));
  // The keys have the form "book:chapter", as the lookups in bookLine and openChapters expect. A
  // set counts a chapter once even if the journey lists it twice, so its size can serve as the
  // explored total below.
  for (const QString& key : journey_.visitedChapters(*story_)) visited_.insert(key);
  frame_ = new LivingBibleFrame(this, &livingBibleTheme, {});
  OrvoAppBarConfig bar;
  bar.title = livingBibleBarTitle(QStringLiteral("Your Bible journey"));
  frame_->setBar(new OrvoAppBar(bar));

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 16, 20, 0);
  column->setSpacing(12);
  column->addWidget(livingBibleText(livingBibleCount(visited_.size()) + QStringLiteral(" / ") +
                                        livingBibleCount(edition_->chapterCount()) +
                                        QStringLiteral(" chapter encounters explored"),
                                    &OrvoTextTheme::titleMedium, livingBibleStyle(17, 1.4),
                                    QStringLiteral("campaign-explored")));
  column->addWidget(livingBibleText(QStringLiteral("Every book is open to you. Choose a chapter to travel there, or "
                                                   "follow the complete road in your story."),
                                    &OrvoTextTheme::bodyMedium));
  search_ = new OrvoTextField(QStringLiteral("Find a book or chapter"));
  search_->setObjectName(QStringLiteral("campaign-search"));
  search_->setVariant(OrvoFieldVariant::outlined);
  search_->setHint(QStringLiteral("Genesis · Daniel 14"));
  connect(search_, &OrvoTextField::textChanged, this, &BibleCampaignAtlasPage::setQuery);
  // Enter travels only while the text resolves to a reference; with a mere book name in the field
  // it does nothing.
  connect(search_, &OrvoTextField::submitted, this, [this] {
    if (reference_) travel(*reference_);
  });
  column->addWidget(search_);

  auto* holder = new QWidget;
  views_ = new QStackedLayout(holder);
  travelCard_ = new QWidget;
  travelCard_->setObjectName(QStringLiteral("campaign-travel-card"));
  auto* card = new QVBoxLayout(travelCard_);
  card->setContentsMargins(0, 8, 0, 0);
  card->setSpacing(12);
  travelTitle_ = livingBibleText(QString(), &OrvoTextTheme::titleLarge, {}, QStringLiteral("campaign-travel-title"));
  card->addWidget(travelTitle_);
  travelButton_ = livingBibleButton(OrvoButtonKind::filled, QString(), {}, [this] {
    if (reference_) travel(*reference_);
  }, QStringLiteral("campaign-travel"));
  card->addWidget(travelButton_, 0, Qt::AlignLeft);
  card->addStretch(1);
  views_->addWidget(travelCard_);

  books_ = new OrvoLazyList;
  books_->setObjectName(QStringLiteral("campaign-books"));
  books_->setRowHeight(LivingBibleRow::heightFor(1));
  books_->setBuilder([this](int index) -> QWidget* {
    // An index past the end yields 0 rather than an error, and a number without a book gives a row
    // with an empty name, hence the null check.
    const int number = matching_.value(index);
    const OrxBook* book = bookOf(number);
    auto* row = new LivingBibleRow(book ? book->name() : QString(), bookLine(number));
    row->setObjectName(QStringLiteral("campaign-book-") + QString::number(number));
    row->setBadge(QString::number(number));
    row->setTrailingIcon(QStringLiteral("chevron_right"));
    // The number is captured, not the index: matching_ changes with each query, and an index read
    // at click time could mean another book.
    connect(row, &LivingBibleRow::clicked, this, [this, number] { chapters(number); });
    return row;
  });
  views_->addWidget(books_);

  noMatch_ = livingBibleCentred({livingBibleText(
      QStringLiteral("No matching book. Try a Bible book name or a valid reference."), &OrvoTextTheme::bodyLarge, {},
      QStringLiteral("campaign-no-match"))});
  views_->addWidget(noMatch_);
  column->addWidget(holder, 1);

  frame_->body()->addWidget(new LivingBibleTabletBody(content), 1);
  frame_->refreshTheme();
  // Fills the list and picks the first view; it needs every widget created above.
  refresh();
}

const OrxBook* BibleCampaignAtlasPage::bookOf(int number) const {
  // Book numbers are searched for, not used as positions. The address handed back is usable only
  // while the list behind books() lives, so callers use it at once and don't store it.
  for (const OrxBook& book : edition_->books()) {
    if (book.number() == number) return &book;
  }
  return nullptr;
}

QString BibleCampaignAtlasPage::bookLine(int number) const {
  // The colon belongs to the prefix so that book 1 doesn't count the chapters of book 10: with
  // "1:2", "1:3" and "10:1" visited, the prefix "1:" matches two keys.
  const QString prefix = QString::number(number) + u':';
  int explored = 0;
  for (const QString& key : visited_) {
    if (key.startsWith(prefix)) ++explored;
  }
  const OrxBook* book = bookOf(number);
  return QString::number(explored) + QStringLiteral(" / ") + QString::number(book ? book->chapterCount() : 0) +
         QStringLiteral(" chapters explored");
}

void BibleCampaignAtlasPage::setQuery(const QString& text) {
  // Trimming makes a query of blanks count as empty, which lists every book again.
  query_ = orvoTrim(text);
  refresh();
}

void BibleCampaignAtlasPage::refresh() {
  // A reference wins over a book name: the name filter below runs only when the text doesn't
  // resolve. An empty query skips the resolver, and resetting reference_ here also disarms Enter
  // and the travel button.
  reference_ = query_.isEmpty() ? std::nullopt : edition_->resolveReference(query_);
  if (reference_) {
    QString title;
    // A chapter for which the story throws still gets its card, just with an empty title; the
    // button text comes from the edition and doesn't depend on the story.
    try {
      title = story_->scene(story_->chapterSceneId(reference_->book(), reference_->chapter())).title;
    } catch (...) {
    }
    const OrxBook* book = bookOf(reference_->book());
    travelTitle_->setText(title);
    travelButton_->setText(QStringLiteral("Travel to ") + (book ? book->name() : QString()) + u' ' +
                           QString::number(reference_->chapter()));
    views_->setCurrentWidget(travelCard_);
    return;
  }
  matching_.clear();
  const QString lower = query_.toLower();
  for (const OrxBook& book : edition_->books()) {
    // Both sides are lower-cased, so case doesn't matter, and the text may stand anywhere in the
    // name. An empty string is contained in every name, which is how the full list appears without
    // a query.
    if (book.name().toLower().contains(lower)) matching_.append(book.number());
  }
  if (matching_.isEmpty()) {
    views_->setCurrentWidget(noMatch_);
    return;
  }
  books_->setCount(int(matching_.size()));
  // Two queries can match equally many books but different ones, so a new count alone wouldn't
  // show that the rows are out of date.
  books_->refresh();
  views_->setCurrentWidget(books_);
}

// Starts the coroutine and drops its task. It runs at once up to the wait for the sheet and
// finishes later by itself.
void BibleCampaignAtlasPage::chapters(int book) { openChapters(book); }

QCoro::Task<void> BibleCampaignAtlasPage::openChapters(int number) {
  const OrxBook* book = bookOf(number);
  if (!book) co_return;
  // The page can be destroyed while the sheet is open, so nothing of it may be touched after the
  // wait until this pointer has been checked.
  QPointer<BibleCampaignAtlasPage> self(this);
  // The row builder runs whenever the list needs a row, so it gets its own copy of the visited
  // keys and a shared hold on the story instead of reaching into the page.
  const QSet<QString> visited = visited_;
  const BibleStory::Shared story = story_;

  auto* sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("campaign-chapters"));
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(16, 20, 16, 12);
  layout->setSpacing(8);
  layout->addWidget(livingBibleText(book->name(), &OrvoTextTheme::titleLarge));
  auto* list = new OrvoLazyList;
  list->setObjectName(QStringLiteral("campaign-chapter-list"));
  list->setRowHeight(LivingBibleRow::heightFor(2));
  const QList<int> chapterNumbers = book->chapterNumbers();
  list->setBuilder([number, chapterNumbers, visited, story, sheet](int index) -> QWidget* {
    const int chapter = chapterNumbers.value(index);
    QString sceneId, title;
    // If the scene lookup throws before sceneId is set, the id stays empty and the row is still
    // listed, but a click on it does nothing.
    try {
      sceneId = story->chapterSceneId(number, chapter);
      title = story->scene(sceneId).title;
    } catch (...) {
    }
    auto* row = new LivingBibleRow(QStringLiteral("Chapter ") + QString::number(chapter), title, 2);
    row->setObjectName(QStringLiteral("campaign-chapter-%1-%2").arg(number).arg(chapter));
    const bool seen = visited.contains(QStringLiteral("%1:%2").arg(number).arg(chapter));
    row->setLeadingIcon(seen ? QStringLiteral("check_circle") : QStringLiteral("radio_button_unchecked"));
    row->setTrailingIcon(QStringLiteral("chevron_right"));
    QObject::connect(row, &LivingBibleRow::clicked, row, [sheet, sceneId] {
      if (!sceneId.isEmpty()) orvoCloseModal(sheet, QVariant(sceneId));
    });
    return row;
  });
  list->setCount(int(chapterNumbers.size()));
  layout->addWidget(list, 1);
  QFuture<QVariant> closing =
      livingBibleSheet(this, sheet, livingBibleTheme(this), QStringLiteral("campaign-chapters"), 0.8);
  // Everything taken from `book` was read before this point; the pointer isn't used again after
  // the wait.
  const QVariant answer = co_await closing;
  // Only a chosen chapter answers with a string. A sheet closed in another way leaves the atlas
  // open for a further choice.
  if (!self || answer.typeId() != QMetaType::QString) co_return;
  livingBibleClose(this, answer);
}

void BibleCampaignAtlasPage::travel(const OrxReference& reference) {
  try {
    // The lookup runs before the close, so when it throws the page simply stays open.
    livingBibleClose(this, QVariant(story_->chapterSceneId(reference.book(), reference.chapter())));
  } catch (...) {
    // Every chapter of the edition has an encounter; a story without one offers nothing to travel to.
  }
}
