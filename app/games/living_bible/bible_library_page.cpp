/*
 * Offers two ways to a verse: choosing a book and then a chapter, or searching for a reference or
 * phrase. Either way the page closes with a reference key as a string. A search runs in the
 * background under a generation number, and only the latest one may change the page. results_,
 * searching_ and status_ hold the state, and refresh turns them into what is visible, so each
 * change to them is followed by a call to it.
 */
#include "app/games/living_bible/bible_library_page.h"

#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QStackedLayout>

#include <qcoro/qcorofuture.h>

#include "app/common/orvo_text.h"
#include "app/games/living_bible/living_bible_chrome.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

const QString kSearchFailed = QStringLiteral("Search could not finish. Please try again.");
// Not passed to the search call; resultHeading takes a result of exactly this size as one that was
// cut off.
constexpr int kSearchLimit = 120;

// The chapter grid: cells at most 110 wide and 76 high, 10 apart, as many columns as fit.
class ChapterGrid : public QWidget {
 public:
  explicit ChapterGrid(QList<OrvoButton*> buttons) : buttons_(std::move(buttons)) {
    for (OrvoButton* b : buttons_) {
      // The grid becomes the buttons' owner. A change of parent hides a widget, so each is shown
      // again.
      b->setParent(this);
      b->show();
    }
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    const auto [columns, cell] = shape(width);
    // Rounds up so that a partly filled last row counts: 50 buttons in 4 columns give (50 + 3) / 4
    // = 13 rows, which at 76 each with 12 gaps take 1108. No buttons give 0 rows and height 0.
    const int rows = int((buttons_.size() + columns - 1) / columns);
    return rows <= 0 ? 0 : int(rows * cellHeight(cell) + (rows - 1) * 10);
  }
  QSize sizeHint() const override { return {360, heightForWidth(width() > 0 ? width() : 360)}; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // Uses the same shape as heightForWidth, so the cells fill exactly the height that was asked
    // for. At width 360, button 5 falls in row 1, column 1, at x = 92.5 and y = 86.
    const auto [columns, cell] = shape(width());
    const double h = cellHeight(cell);
    for (int i = 0; i < buttons_.size(); ++i) {
      const int row = i / columns;
      const int col = i % columns;
      buttons_[i]->setGeometry(QRectF(col * (cell + 10), row * (h + 10), cell, h).toRect());
    }
  }

 private:
  // Columns so that no cell is wider than 110; the cells then share the width.
  static std::pair<int, double> shape(int width) {
    // The 10 added stands for the gap the last column lacks, so each column takes 110 + 10. Width
    // 350 gives 360 / 120 = 3 columns of exactly 110; 351 rounds up to 4 columns of 80.25.
    const int columns = std::max(1, int(std::ceil((width + 10) / 120.0)));
    return {columns, std::max(1.0, (width - 10.0 * (columns - 1)) / columns)};
  }
  // Cells narrower than 76 become squares: at width 111 two columns of 50.5 are also 50.5 high.
  static double cellHeight(double cell) { return std::min(76.0, cell); }
  QList<OrvoButton*> buttons_;
};

}  // namespace

BibleLibraryPage::BibleLibraryPage(OrxBible::Shared edition, BibleStory::Shared story, QWidget* parent)
    : QWidget(parent), edition_(std::move(edition)), story_(std::move(story)) {
  setObjectName(QStringLiteral("bible-library"));
  frame_ = new LivingBibleFrame(this, &livingBibleTheme, {});
  OrvoAppBarConfig bar;
  bar.title = livingBibleBarTitle(QStringLiteral("The whole Bible"));
  frame_->setBar(new OrvoAppBar(bar));

  auto* column = frame_->body();
  auto* fieldRow = new QHBoxLayout;
  fieldRow->setContentsMargins(18, 12, 18, 10);
  fieldRow->setSpacing(8);
  query_ = new OrvoTextField(QStringLiteral("Reference or phrase"));
  query_->setObjectName(QStringLiteral("bible-reader-search"));
  query_->setVariant(OrvoFieldVariant::outlined);
  query_->setHint(QStringLiteral("Genesis 1:1 · light"));
  connect(query_, &OrvoTextField::submitted, this, &BibleLibraryPage::search);
  fieldRow->addWidget(query_, 1);
  // The button and Enter both end in search, which reads the field itself, so they act alike.
  fieldRow->addWidget(livingBibleIconAction(QStringLiteral("search"), QStringLiteral("Search Bible"), [this] { search(); },
                                            QStringLiteral("bible-reader-search-button")),
                      0, Qt::AlignVCenter);
  column->addLayout(fieldRow);
  progress_ = new OrvoLinearProgress;
  progress_->setValue(std::nullopt);
  progress_->setObjectName(QStringLiteral("bible-library-searching"));
  progress_->hide();
  column->addWidget(progress_);
  statusText_ = livingBibleText(QString(), &OrvoTextTheme::bodyMedium, {}, QStringLiteral("bible-library-status"));
  statusText_->setContentsMargins(16, 16, 16, 16);
  statusText_->hide();
  column->addWidget(statusText_);

  auto* holder = new QWidget;
  views_ = new QStackedLayout(holder);
  books_ = new OrvoLazyList;
  books_->setObjectName(QStringLiteral("bible-library-books"));
  books_->setRowHeight(LivingBibleRow::heightFor(1));
  books_->setBuilder([this](int index) -> QWidget* {
    // Row 0 is the heading, so book i stands in row i + 1; the count below adds one for it.
    if (index == 0) {
      auto* heading = livingBibleText(QStringLiteral("66 books · complete ORX\nEvery chapter is available offline."),
                                      &OrvoTextTheme::bodyMedium, {}, QStringLiteral("bible-library-books-heading"));
      heading->setContentsMargins(18, 18, 18, 18);
      return heading;
    }
    const OrxBook& book = edition_->books()[index - 1];
    auto* row = new LivingBibleRow(book.name(), bookLine(book));
    row->setObjectName(QStringLiteral("bible-library-book-") + QString::number(book.number()));
    row->setBadge(QString::number(book.number()));
    row->setTrailingIcon(QStringLiteral("chevron_right"));
    const int number = book.number();
    connect(row, &LivingBibleRow::clicked, this, [this, number] { chapters(number); });
    return row;
  });
  books_->setCount(int(edition_->books().size()) + 1);
  views_->addWidget(books_);

  found_ = new OrvoLazyList;
  found_->setObjectName(QStringLiteral("bible-library-results"));
  found_->setRowHeight(LivingBibleRow::heightFor(3));
  found_->setBuilder([this](int index) -> QWidget* {
    if (index == 0) {
      auto* heading = livingBibleText(resultHeading(), &OrvoTextTheme::titleMedium, {},
                                      QStringLiteral("bible-library-result-count"));
      heading->setContentsMargins(18, 18, 18, 18);
      return heading;
    }
    // Falls back to an empty verse when there are no results or the index lies past them, so a
    // late request for a row can't read outside the list.
    const OrxVerse verse = results_ ? results_->value(index - 1) : OrxVerse{};
    auto* row = new LivingBibleRow(edition_->label(verse.reference), verse.text, 3);
    row->setObjectName(QStringLiteral("bible-library-result-") + QString::number(index - 1));
    const QString key = verse.reference.key();
    // Keeps the key, not the index, because a new search may have replaced results_ by the time of
    // the click.
    connect(row, &LivingBibleRow::clicked, this, [this, key] { livingBibleClose(this, QVariant(key)); });
    return row;
  });
  views_->addWidget(found_);
  noMatch_ = livingBibleCentred({livingBibleText(QStringLiteral("No matching verses. Try a reference or another phrase."),
                                                 &OrvoTextTheme::bodyLarge, {}, QStringLiteral("bible-library-no-match"))});
  views_->addWidget(noMatch_);
  column->addWidget(holder, 1);
  frame_->refreshTheme();
  refresh();
}

QString BibleLibraryPage::bookLine(const OrxBook& book) const {
  QString line = QString::number(book.chapterCount());
  // The story may be null. A complete campaign needs no count per book; otherwise a book with
  // three encounters and 50 chapters reads "50 chapters · 3 encounters available", and one with
  // none is offered for reading.
  if (story_ && story_->hasCompleteCampaign()) return line + QStringLiteral(" chapters · Every chapter playable");
  const qsizetype k = story_ ? story_->encounters(book.number()).size() : 0;
  line += QStringLiteral(" chapters · ");
  return k < 1 ? line + QStringLiteral("Reading available") : line + QString::number(k) + QStringLiteral(" encounters available");
}

QString BibleLibraryPage::resultHeading() const {
  const qsizetype count = results_ ? results_->size() : 0;
  // 7 results read "7 matches · ORX", 120 read "120 or more matches · ORX".
  return QString::number(count) + (count == kSearchLimit ? QStringLiteral(" or more") : QString()) +
         QStringLiteral(" matches · ORX");
}

void BibleLibraryPage::search() {
  const QString text = orvoTrim(query_->text());
  // Raised before the test for empty text, so clearing the field also discards a search still
  // running; its late answer would otherwise replace the book list.
  const int generation = ++generation_;
  if (text.isEmpty()) {
    results_.reset();
    searching_ = false;
    status_.reset();
    refresh();
    return;
  }
  // Set before runSearch, which starts at once and may even finish before it returns; setting the
  // flag afterwards could leave the progress bar on. Earlier results aren't reset and stay in view
  // until the new ones arrive.
  searching_ = true;
  status_.reset();
  refresh();
  runSearch(text, generation);
}

// The query is taken by value, since the coroutine outlives the caller's string.
QCoro::Task<void> BibleLibraryPage::runSearch(QString query, int generation) {
  QPointer<BibleLibraryPage> self(this);
  try {
    auto searching = OrxBible::searchInBackground(edition_, query);
    QList<OrxVerse> found = co_await std::move(searching);
    // The page is checked before generation_ is read, as that is its member. If search 3 returns
    // after search 4 has begun, it leaves without a trace, and searching_ stays true for search 4.
    if (!self || generation != generation_) co_return;
    results_ = std::move(found);
  } catch (...) {
    if (!self || generation != generation_) co_return;
    // results_ isn't touched on failure, so the message appears above whatever was listed before.
    status_ = kSearchFailed;
  }
  searching_ = false;
  refresh();
}

void BibleLibraryPage::refresh() {
  progress_->setVisible(searching_);
  statusText_->setVisible(status_.has_value());
  statusText_->setText(status_.value_or(QString()));
  // No value means that no search has given a result yet, or the field was cleared, and shows the
  // books. An empty list means a search found nothing; the two must stay distinct.
  if (!results_) {
    views_->setCurrentWidget(books_);
  } else if (results_->isEmpty()) {
    views_->setCurrentWidget(noMatch_);
  } else {
    found_->setCount(int(results_->size()) + 1);
    found_->refresh();  // every row again, for the new results
    views_->setCurrentWidget(found_);
  }
}

// Lets plain callers start the coroutine; the dropped task carries on by itself until the sheet
// closes.
void BibleLibraryPage::chapters(int book) { openChapters(book); }

QCoro::Task<void> BibleLibraryPage::openChapters(int number) {
  const OrxBook* book = nullptr;
  for (const OrxBook& b : edition_->books()) {
    if (b.number() == number) book = &b;
  }
  // A number that isn't in the edition opens nothing.
  if (!book) co_return;
  // The page may be gone by the time the sheet closes; this pointer is how the code after the wait
  // finds out.
  QPointer<BibleLibraryPage> self(this);
  auto* sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("bible-library-chapters"));
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* title = livingBibleText(book->name(), &OrvoTextTheme::titleLarge);
  title->setContentsMargins(20, 20, 20, 20);
  layout->addWidget(title);
  QList<OrvoButton*> buttons;
  for (const int chapter : book->chapterNumbers()) {
    auto* button = livingBibleButton(OrvoButtonKind::outlined, QString::number(chapter), {}, [sheet, number, chapter] {
      // A chapter is answered as its first verse, so the page's caller gets the same kind of key
      // as from a search result.
      orvoCloseModal(sheet, QVariant(OrxReference(number, chapter, 1).key()));
    }, QStringLiteral("bible-library-chapter-%1-%2").arg(number).arg(chapter));
    buttons << button;
  }
  auto* grid = new ChapterGrid(buttons);
  auto* gridHolder = new QWidget;
  auto* gridColumn = new QVBoxLayout(gridHolder);
  gridColumn->setContentsMargins(16, 16, 16, 16);
  gridColumn->addWidget(grid);
  // Takes up spare height, so that a book with few chapters keeps its buttons at the top at their
  // own size.
  gridColumn->addStretch(1);
  auto* scroll = new OrvoScrollView(gridHolder);
  // Lets the holder follow the width of the view, from which the grid works out its columns.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  layout->addWidget(scroll, 1);
  QFuture<QVariant> closing =
      livingBibleSheet(this, sheet, livingBibleTheme(this), QStringLiteral("bible-library-chapters"), 0.75);
  const QVariant answer = co_await closing;
  // Closing the sheet without a chapter gives no string, and the library stays open.
  if (!self || answer.typeId() != QMetaType::QString) co_return;
  livingBibleClose(this, answer);
}
