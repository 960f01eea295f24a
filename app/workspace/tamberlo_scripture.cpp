/*
 * Shows one chapter of Scripture at a time and lets the reader pick a book, step between chapters
 * or open the full reader. A stacked layout holds three pages, for loading, failure and reading,
 * and the phase picks which one is seen. The coroutine load() waits for the repository, then
 * switches the phase and calls showChapter(), which the book menu and the chapter steps also end
 * in. The chosen book and chapter, the problem text and the scroll offset kept per chapter are the
 * shared state; an offset has to be stored before the book or chapter changes, because its key is
 * made from both.
 */
#include "app/workspace/tamberlo_scripture.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedLayout>

#include "app/bible/orvo_bible_repository.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_popup_menu.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/workspace/tamberlo_controls.h"
#include "app/theme/tamberlo_material.h"

namespace {

// A text button whose content is a row of widgets (icon, text, icon): it asks for the row's size.
class RowButton : public OrvoButton {
 public:
  RowButton() : OrvoButton(OrvoButtonKind::text, QString()) {}
  // The layout exists only after a row has been constructed on the button; until then the base
  // class's own hint answers.
  QSize sizeHint() const override { return layout() ? layout()->sizeHint() : OrvoButton::sizeHint(); }
  QSize minimumSizeHint() const override { return sizeHint(); }
};

// Making a verse and restyling it both come here, so a change of look keeps the sizes: 35 for the
// first verse of a chapter, 25 for the others.
OrvoTextStyle verseStyle(const OrvoTamberloPalette& palette, bool first) {
  OrvoTextStyle style = orvoTamberloText(first ? 35 : 25, palette.ink, 400, QString::fromLatin1(kOrvoDisplayFamily));
  style.height = 1.3;
  return style;
}

}  // namespace

OrvoTamberloScriptureCard::OrvoTamberloScriptureCard(std::function<void()> onOpenBible,
                                                     OrvoBibleRepository* repository, QWidget* parent)
    : QWidget(parent),
      onOpenBible_(std::move(onOpenBible)),
      repository_(repository ? repository : &OrvoBibleRepository::shared()) {
  // The pages must be added in the order of Phase, loading, failed, ready, because show() uses the
  // enumerator's number as the index of the page.
  pages_ = new QStackedLayout(this);

  auto* loading = new QWidget;
  auto* loadingColumn = new QVBoxLayout(loading);
  loadingColumn->addWidget(new OrvoCircularProgress, 0, Qt::AlignCenter);
  pages_->addWidget(loading);

  auto* failed = new QWidget;
  auto* failedColumn = new QVBoxLayout(failed);
  retry_ = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Try opening Scripture again"));
  connect(retry_, &OrvoButton::clicked, this, [this] { retry(); });
  failedColumn->addWidget(retry_, 0, Qt::AlignCenter);
  pages_->addWidget(failed);

  reading_ = new QWidget;
  auto* column = new QVBoxLayout(reading_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(20, 16, 12, 12);
  header->setSpacing(8);
  chooser_ = new RowButton;
  chooser_->setAccessibleName(QStringLiteral("Choose a book"));
  OrvoTooltip::install(chooser_, QStringLiteral("Choose a book"));
  {
    auto* row = new QHBoxLayout(chooser_);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(0);
    auto* icon = new OrvoIcon(QStringLiteral("menu_book"), 22);
    icon->setObjectName(QStringLiteral("book-icon"));
    // The icons and the text lie on top of the button; letting the mouse through them makes a
    // press anywhere in the row reach the button itself.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(icon);
    row->addSpacing(10);
    chooserText_ = new OrvoText;
    chooserText_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chooserText_);
    auto* expand = new OrvoIcon(QStringLiteral("expand_more"), 22);
    expand->setObjectName(QStringLiteral("expand-icon"));
    expand->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(expand);
  }
  menu_ = new OrvoPopupMenu(chooser_);
  // The items are made anew at each click, so the check mark follows the book shown at that
  // moment.
  connect(chooser_, &OrvoButton::clicked, this, [this] {
    QList<OrvoMenuItem> items;
    for (const QString& name : OrvoBibleRepository::books()) {
      OrvoMenuItem item;
      item.label = name;
      item.checked = name == book_;
      items.append(item);
    }
    menu_->setItems(items);
    menu_->open(int(OrvoBibleRepository::books().indexOf(book_)));
  });
  connect(menu_, &OrvoPopupMenu::triggered, this, [this](int index) {
    const QStringList& books = OrvoBibleRepository::books();
    // The menu reports a position, which is looked up in the same list the items were made from; a
    // position outside the list is ignored.
    if (index >= 0 && index < books.size()) chooseBook(books.at(index));
  });
  header->addWidget(chooser_);
  header->addStretch(1);
  previous_ = orvoIconButton(QStringLiteral("chevron_left"), QStringLiteral("Previous chapter"));
  connect(previous_, &OrvoButton::clicked, this, [this] { previousChapter(); });
  header->addWidget(previous_);
  next_ = orvoIconButton(QStringLiteral("chevron_right"), QStringLiteral("Next chapter"));
  connect(next_, &OrvoButton::clicked, this, [this] { nextChapter(); });
  header->addWidget(next_);
  column->addLayout(header);
  divider_ = new OrvoTamberloDivider;
  column->addWidget(divider_);

  verses_ = new QWidget;
  verses_->setAutoFillBackground(false);
  verseColumn_ = new QVBoxLayout(verses_);
  verseColumn_->setContentsMargins(26, 26, 26, 26);
  verseColumn_->setSpacing(0);
  label_ = new OrvoText(QStringLiteral("SCRIPTURE"));
  verseColumn_->addWidget(label_);
  // With the label as item 0 and the stretch after it, this gap is item 1. showChapter() counts on
  // that when it inserts from index 2.
  verseColumn_->addSpacing(20);
  verseColumn_->addStretch(1);
  scroll_ = new OrvoScrollView(verses_);
  // The scroll area fills its content by default; the panel's surface shows through instead.
  verses_->setAutoFillBackground(false);
  column->addWidget(scroll_, 1);

  auto* openRow = new QHBoxLayout;
  openRow->setContentsMargins(16, 16, 16, 16);
  open_ = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Open the Bible"));
  open_->setIconName(QStringLiteral("auto_stories"));
  connect(open_, &OrvoButton::clicked, this, [this] {
    if (onOpenBible_) onOpenBible_();
  });
  open_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  openRow->addWidget(open_);
  column->addLayout(openRow);
  pages_->addWidget(reading_);

  // restyle() touches the chooser, the divider and the label, so the watcher and the first call
  // come only after those have been made.
  orvoWatchTamberloLook(this, [this] { restyle(); });
  restyle();
  show(Phase::loading);
  // The task runs at once up to its first real wait, so a repository that has nothing to wait for
  // may have moved the phase on by the time this returns.
  load();
  // The hold is taken only while the load is still running. Taken after load() had already
  // finished, it would have nobody left to release it, as load() resets it just once at its end.
  if (phase_ == Phase::loading) firstFrameHold_.emplace();
}

QCoro::Task<void> OrvoTamberloScriptureCard::load() {
  // Each load takes a new number. A coroutine that wakes with an older one finds the counter has
  // moved on and leaves the card alone.
  const int generation = ++loadGeneration_;
  // The card may be deleted while the coroutine waits, so after the wait its members are reached
  // only through this guarded pointer.
  QPointer<OrvoTamberloScriptureCard> self(this);
  OrvoBibleRepository* repository = repository_;
  bool ok = true;
  try {
    co_await repository->load();
  } catch (const std::exception&) {
    // The exception's type has to be read inside the handler, where std::current_exception() still
    // refers to it.
    orvoLog("Scripture", QStringLiteral("load failed: ") + orvoFailureTypeName(std::current_exception()));
    ok = false;
  }
  if (!self || self->loadGeneration_ != generation) co_return;
  if (!ok) {
    self->show(Phase::failed);
    self->firstFrameHold_.reset();
    co_return;
  }
  // The phase changes before the chapter is filled in: canGoBack() and canGoForward() answer false
  // in any other phase, which would leave both step buttons disabled.
  self->show(Phase::ready);
  self->showChapter();
  // Released last, so the first frame can already hold the verses.
  self->firstFrameHold_.reset();
}

void OrvoTamberloScriptureCard::retry() {
  if (phase_ != Phase::failed) return;
  show(Phase::loading);
  load();
}

void OrvoTamberloScriptureCard::show(Phase phase) {
  phase_ = phase;
  pages_->setCurrentIndex(int(phase));
}

// A failed read gives an empty list and leaves its message in problem_. A good read does not clear
// an older message, so callers that care clear problem_ first.
QList<int> OrvoTamberloScriptureCard::chaptersOf(const QString& book) {
  try {
    return repository_->chapters(book);
  } catch (const OrvoError& error) {
    problem_ = error.message();
    return {};
  }
}

bool OrvoTamberloScriptureCard::canGoBack() const {
  if (phase_ != Phase::ready) return false;
  // The cast is needed because chaptersOf() may write problem_. The comparison relies on the
  // chapters being in ascending order: with a list from 1 to 150 and chapter 23, 1 < 23 allows a
  // step back.
  const QList<int> chapters = const_cast<OrvoTamberloScriptureCard*>(this)->chaptersOf(book_);
  return !chapters.isEmpty() && chapters.first() < chapter_;
}

bool OrvoTamberloScriptureCard::canGoForward() const {
  if (phase_ != Phase::ready) return false;
  const QList<int> chapters = const_cast<OrvoTamberloScriptureCard*>(this)->chaptersOf(book_);
  return !chapters.isEmpty() && chapter_ < chapters.last();
}

void OrvoTamberloScriptureCard::chooseBook(const QString& book) {
  if (phase_ != Phase::ready || !OrvoBibleRepository::books().contains(book)) return;
  // Stored while book_ and chapter_ still name the chapter being left; after the assignments below
  // the offset would go under the new chapter's key.
  rememberScroll();
  problem_.clear();
  const QList<int> chapters = chaptersOf(book);
  book_ = book;
  // A book whose chapters cannot be read still becomes the current one, at chapter 1, and
  // showChapter() then puts the problem where the verses would be.
  chapter_ = chapters.isEmpty() ? 1 : chapters.first();
  showChapter();
}

void OrvoTamberloScriptureCard::previousChapter() {
  if (phase_ != Phase::ready) return;
  problem_.clear();
  const QList<int> chapters = chaptersOf(book_);
  const qsizetype at = chapters.indexOf(chapter_);
  // indexOf() gives -1 for a chapter missing from the list and 0 for the first one; neither has a
  // chapter before it. Stepping by place in the list also passes over gaps in the numbering.
  if (at <= 0) return;
  rememberScroll();
  chapter_ = chapters.at(at - 1);
  showChapter();
}

void OrvoTamberloScriptureCard::nextChapter() {
  if (phase_ != Phase::ready) return;
  problem_.clear();
  const QList<int> chapters = chaptersOf(book_);
  const qsizetype at = chapters.indexOf(chapter_);
  // A missing chapter (-1) has to be refused on its own here, since -1 + 1 would otherwise lead to
  // the first chapter.
  if (at < 0 || at + 1 >= chapters.size()) return;
  rememberScroll();
  chapter_ = chapters.at(at + 1);
  showChapter();
}

QString OrvoTamberloScriptureCard::scrollKey() const {
  // For the starting chapter this gives "tamberlo-scripture-Psalm-23".
  return QStringLiteral("tamberlo-scripture-%1-%2").arg(book_).arg(chapter_);
}

void OrvoTamberloScriptureCard::rememberScroll() {
  if (phase_ == Phase::ready) scrollPositions_.insert(scrollKey(), scroll_->verticalScrollBar()->value());
}

QStringList OrvoTamberloScriptureCard::verseTexts() const {
  QStringList out;
  for (const OrvoText* text : verseLabels_) out.append(text->text());
  return out;
}

void OrvoTamberloScriptureCard::showChapter() {
  chooserText_->setText(book_ + QLatin1Char(' ') + QString::number(chapter_));
  QList<OrvoBibleVerse> verses;
  problem_.clear();
  // Called only for its effect on problem_: if the chapters cannot be read, the verses are not
  // asked for and the first message is kept.
  chaptersOf(book_);
  if (problem_.isEmpty()) {
    try {
      verses = repository_->verses(book_, chapter_);
    } catch (const OrvoError& error) {
      problem_ = error.message();
    }
  }
  // Deleting a widget also takes it out of its layout, so the column is back to label, gap and
  // stretch, and index 2 is once more the place for the first verse.
  qDeleteAll(verseLabels_);
  verseLabels_.clear();
  // The stretch stays last; verses go between the label's gap and it.
  int at = 2;
  // With a problem there are no verses, so this text stands alone at index 2 and the index need
  // not advance.
  if (!problem_.isEmpty()) {
    auto* text = new OrvoText(problem_);
    text->setWordWrap(true);
    text->setBreaksLongWords(true);
    verseColumn_->insertWidget(at, text);
    verseLabels_.append(text);
  }
  // Each verse takes its font before it joins the column: a selectable text measured in the
  // theme's font first would be laid out again in its own.
  const OrvoTamberloPalette& palette = orvoTamberloLookAt(this).palette();
  for (int i = 0; i < verses.size(); ++i) {
    const OrvoBibleVerse& verse = verses.at(i);
    auto* text = new OrvoText(QString::number(verse.number) + QStringLiteral("  ") + verse.text);
    text->setWordWrap(true);
    text->setStyleOverride(verseStyle(palette, i == 0));
    text->setSelectable(true);
    // restyle() reads this mark to give the verse its size again. The problem text lacks it and so
    // gets the smaller one.
    text->setProperty("firstVerse", i == 0);
    text->setContentsMargins(0, 0, 0, 22);
    verseColumn_->insertWidget(at++, text);
    verseLabels_.append(text);
  }
  // A layout shows what joins a shown column only after the frame being made: the chapter shows
  // in that frame instead.
  if (verses_->isVisible()) {
    for (OrvoText* text : std::as_const(verseLabels_)) text->show();
  }
  previous_->setEnabled(canGoBack());
  next_->setEnabled(canGoForward());
  restyle();
  verses_->adjustSize();
  // The scroll bar the chapter may bring or take away changes the verses' width: the scroll view
  // takes the new range, shows or hides the bar and lays out now, where it would in a queued call,
  // so the frame shows the verses wrapped as they stay.
  QEvent relayout(QEvent::LayoutRequest);
  QCoreApplication::sendEvent(scroll_, &relayout);
  // A chapter not left before starts at the top. The scroll bar limits a value to its range, so
  // the new range has to be in place before the offset is set.
  const int position = scrollPositions_.value(scrollKey(), 0);
  scroll_->verticalScrollBar()->setValue(position);
}

void OrvoTamberloScriptureCard::restyle() {
  const OrvoTamberloPalette& palette = orvoTamberloLookAt(this).palette();
  for (OrvoIcon* icon : chooser_->findChildren<OrvoIcon*>()) {
    icon->setColor(icon->objectName() == QLatin1String("book-icon") ? palette.action : palette.ink);
  }
  chooserText_->setStyleOverride(orvoTamberloText(16, palette.ink, 600));
  // divider_ is declared as a plain QWidget, but the constructor makes it an OrvoTamberloDivider,
  // which is what this cast depends on.
  static_cast<OrvoTamberloDivider*>(divider_)->color = palette.border;
  divider_->update();
  OrvoTextStyle label = orvoTamberloText(11, palette.accent, 700);
  label.letterSpacing = 2;
  label_->setStyleOverride(label);
  for (OrvoText* text : verseLabels_) {
    text->setStyleOverride(verseStyle(palette, text->property("firstVerse").toBool()));
  }
}
