/*
 * Shows one chapter of the Bible with the reader's bookmarks, highlights, notes and type settings,
 * and saves changes to them through the store. load() reads the saved record, checks it against
 * the edition and hands it to adopt(); render() then draws from record_, the single state the page
 * shows. The row offsets that measure() computes serve both ways: renderChapter() places rows and
 * jumps to a verse with them, and moved() turns a scroll offset back into a verse. Sheets and
 * dialogs are coroutines that wait for an answer, copy record_ with the change and pass the copy
 * to save(). A temporary session takes the same path but writes nothing.
 */
#include "app/games/living_bible/living_bible_reader_page.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStackedLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <utility>

#include <qcoro/qcorofuture.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"
#include "app/games/living_bible/bible_chapter_list.h"
#include "app/games/living_bible/bible_library_page.h"
#include "app/games/living_bible/bible_text_dialog.h"
#include "app/games/living_bible/living_bible_chrome.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_painted_text.h"

namespace {

const QString kReaderUnreadable = QStringLiteral("Saved reading data could not be opened. Its file has been preserved.");
const QString kOpeningNotSaved = QStringLiteral("The passage is open, but its reading position could not be saved.");
const QString kPositionNotSaved = QStringLiteral("Reading position could not be saved.");
const QString kChangeNotSaved = QStringLiteral("This change could not be saved. Please try again.");
const QString kVerseUnavailable = QStringLiteral("That verse is unavailable.");
// The parchment and night themes grow from this one seed; what differs is the brightness and the
// background below.
constexpr QRgb kReaderSeed = 0xFFC39A49;
constexpr QRgb kParchment = 0xFFF6EBD4;
constexpr QRgb kReaderNight = 0xFF0B1220;
constexpr QRgb kHighlight = 0xFFEBC775;
// Side of the square that holds a verse's button. It is also the least height of a verse's text
// area, so a one-line verse still has room for the button.
constexpr double kActionBox = 48;
constexpr double kRowGap = 24;
constexpr double kNoteGap = 8;
// The first row's offset, the blank space above verse 1 of the list.
constexpr double kTopMargin = 20;
// 400 milliseconds, written in microseconds. moved() restarts the wait whenever the top verse
// changes, so a long scroll leads to one write after it settles.
constexpr qint64 kPositionDelayMicros = 400 * 1000;

// The fonts and line spacing of the verse rows; the measurement and the rows use the same.
struct ReadingLook {
  QFont text, bold, note;
  double textLine = 0, noteLine = 0;
  QColor ink;
};

ReadingLook lookFor(const OrvoTextStyle& text, const OrvoTextStyle& note, double scale) {
  ReadingLook look;
  look.text = text.font(scale);
  look.bold = look.text;
  look.bold.setWeight(QFont::Bold);
  look.textLine = text.lineHeight(scale);
  look.note = note.font(scale);
  look.noteLine = note.lineHeight(scale);
  // A style without a colour falls back to white; textStyle() fills in the theme's colour first,
  // so the reader's own verses do not depend on it.
  look.ink = text.color.value_or(QColor(Qt::white));
  return look;
}

// The verse number and two blanks in bold, then the text.
QString verseSpan(const OrxVerse& verse) {
  return QString::number(verse.reference.verse()) + QStringLiteral("  ") + verse.text;
}

// Length of the bold part that verseSpan() puts first: the digits plus the two blanks. Verse 16
// gives 2 + 2 = 4. If the separator in verseSpan() changes, this 2 must change with it.
int numberLength(const OrxVerse& verse) { return int(QString::number(verse.reference.verse()).size()) + 2; }

// Lays the layout's text out at the width, lines `line` apart; answers the height.
double layOutLines(QTextLayout& layout, double width, double line) {
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  double y = 0;
  while (true) {
    QTextLine l = layout.createLine();
    if (!l.isValid()) break;
    l.setLineWidth(width);
    l.setPosition(QPointF(0, y + (line - l.height()) / 2));
    y += line;
  }
  layout.endLayout();
  return y;
}

// Shared by measure() and VerseRow, because the bold number is wider than plain text and can move
// a line break. Different preparation in the two places would give heights that disagree.
void prepareVerse(QTextLayout& layout, const OrxVerse& verse, const ReadingLook& look) {
  layout.setText(verseSpan(verse));
  layout.setFont(look.text);
  QTextLayout::FormatRange bold;
  bold.start = 0;
  bold.length = numberLength(verse);
  bold.format.setFont(look.bold);
  layout.setFormats({bold});
}

// What the record says about one verse, looked up by its key when the row is built. An empty note
// means that there is none.
struct VerseMarks {
  bool bookmarked = false;
  bool highlighted = false;
  QString note;
};

// One verse: its text and action box, the note under it, the highlight behind both, the gap below.
class VerseRow : public BibleSelectableRow {
 public:
  VerseRow(OrxVerse verse, VerseMarks marks, ReadingLook look, bool busy, std::function<void(const OrxVerse&)> onActions)
      : verse_(std::move(verse)), marks_(std::move(marks)), look_(std::move(look)) {
    orvoExposePaintedTexts(this);
    action_ = new OrvoButton(OrvoButtonKind::icon, QString(), this);
    action_->setIconName(marks_.bookmarked ? QStringLiteral("bookmark") : QStringLiteral("more_horiz"));
    OrvoButtonStyle style;
    style.iconSize = 20;
    action_->setStyleOverride(style);
    const QString tip = QStringLiteral("Verse ") + QString::number(verse_.reference.verse()) + QStringLiteral(" options");
    action_->setAccessibleName(tip);
    OrvoTooltip::install(action_, tip);
    action_->setObjectName(QStringLiteral("verse-actions-") + verse_.reference.key());
    action_->setEnabled(!busy);
    // The handler keeps its own copy of the verse. The timer's context is this row, so if the list
    // drops the row before the timer fires, no sheet opens.
    const OrxVerse shown = verse_;
    QObject::connect(action_, &OrvoButton::clicked, this, [this, onActions, shown] {
      // The sheet opens after the press has finished.
      QTimer::singleShot(0, this, [onActions, shown] { onActions(shown); });
    });
    setObjectName(QStringLiteral("verse-row-") + verse_.reference.key());
  }

  const OrxVerse& verse() const { return verse_; }
  QString plainText() const override { return verseSpan(verse_); }
  // Must add up as measure() does, or the row no longer fits between its offsets. A text 96 high
  // with a note 20 high gives 96 + 8 + 20 + 24 = 148; a verse of 32 without a note counts as 48 +
  // 24 = 72.
  double contentHeight() const override {
    return std::max(textHeight_, kActionBox) + (marks_.note.isEmpty() ? 0 : kNoteGap + noteHeight_) + kRowGap;
  }
  // Maps a point to a cursor position in plainText(), for selecting text. A point below the text,
  // such as one on the note, counts as the end of the verse.
  int positionAt(const QPointF& point) const override {
    if (point.y() >= textHeight_) return int(plainText().size());
    for (int i = 0; i < text_.lineCount(); ++i) {
      const QTextLine line = text_.lineAt(i);
      // Takes the first line whose bottom lies under the point, so the blank between two lines
      // belongs to the lower one. The last line takes whatever is left over.
      if (point.y() < line.y() + line.height() || i == text_.lineCount() - 1) return line.xToCursor(point.x());
    }
    return 0;
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    // The text leaves the button's column free, while the note below runs the full width. The
    // floor of 1 keeps the layout valid when the row is narrower than the button.
    const double textWidth = std::max(1.0, width() - kActionBox);
    prepareVerse(text_, verse_, look_);
    textHeight_ = layOutLines(text_, textWidth, look_.textLine);
    if (!marks_.note.isEmpty()) {
      note_.setText(marks_.note);
      note_.setFont(look_.note);
      noteHeight_ = layOutLines(note_, std::max(1.0, double(width())), look_.noteLine);
    }
    action_->setGeometry(int(width() - kActionBox), 0, int(kActionBox), int(kActionBox));
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const OrvoTheme theme = OrvoThemeScope::of(this);
    // The gap under the verse belongs to the row's height but is left out of the highlight, so
    // neighbouring highlights stay apart.
    const double background = height() - kRowGap;
    if (marks_.highlighted) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(orvoWithOpacity(QColor::fromRgba(kHighlight), 0.18));
      painter.drawRoundedRect(QRectF(0, 0, width(), background), 8, 8);
    }
    painter.setPen(look_.ink);
    QList<QTextLayout::FormatRange> selection;
    // Both ends are clamped to the text before use. Negative or equal ends give an empty range,
    // and then no selection is drawn.
    const int start = std::clamp(selectionStart_, 0, int(plainText().size()));
    const int end = std::clamp(selectionEnd_, 0, int(plainText().size()));
    if (end > start) {
      QTextLayout::FormatRange range;
      range.start = start;
      range.length = end - start;
      range.format.setBackground(theme->textSelection.selectionColor.value_or(orvoWithOpacity(theme->colorScheme.primary, 0.35)));
      selection << range;
    }
    text_.draw(&painter, QPointF(0, 0), selection);
    if (!marks_.note.isEmpty()) {
      painter.setPen(orvoWithOpacity(look_.ink, 0.85));
      // The same vertical start that contentHeight() reckons with: below the text or the button,
      // whichever is taller, plus the gap.
      note_.draw(&painter, QPointF(0, std::max(textHeight_, kActionBox) + kNoteGap));
    }
  }

 private:
  OrxVerse verse_;
  VerseMarks marks_;
  ReadingLook look_;
  OrvoButton* action_;
  QTextLayout text_, note_;
  double textHeight_ = 0;
  double noteHeight_ = 0;
};

// Takes the store and the record by value, because it is started from the page's destructor and
// goes on after the page's members are gone.
QCoro::Task<void> saveQuietly(LivingBibleStore store, BibleReaderRecord record) {
  try {
    auto saving = store.saveReader(record);
    co_await std::move(saving);
  } catch (...) {
    // Closing goes on; the next open reads what was saved before.
  }
}

QString oneDecimal(double value) { return QString::number(value, 'f', 1); }

}  // namespace

LivingBibleReaderPage::LivingBibleReaderPage(OrxBible::Shared edition, LivingBibleStore store,
                                             std::optional<OrxReference> start, BibleStory::Shared story,
                                             OrvoClock* clock, QWidget* parent)
    : QWidget(parent),
      edition_(std::move(edition)),
      store_(std::move(store)),
      start_(start),
      story_(std::move(story)),
      clock_(clock ? clock : &OrvoClock::system()) {
  setObjectName(QStringLiteral("living-bible-reader"));
  positionTimer_ = new OrvoClockTimer(*clock_, this);
  positionTimer_->setSingleShot(true);
  connect(positionTimer_, &OrvoClockTimer::timeout, this, [this] { savePosition(); });

  frame_ = new LivingBibleFrame(
      this,
      [this](const QWidget* page) -> OrvoTheme {
        // Until a record is there, its parchment setting is unknown, so the general Living Bible
        // theme applies. After that, a presentation found around the page takes precedence over
        // the reader's own parchment or night choice.
        if (!record_) return livingBibleTheme(page);
        if (const OrvoTamberloPresentation* presentation = OrvoTamberloPresentation::maybeOf(page)) {
          return OrvoTamberloPresentation::themeFor(presentation->visualStyle(), presentation->night());
        }
        static const OrvoTheme parchment = livingBibleSeededTheme(kReaderSeed, OrvoBrightness::light, kParchment);
        static const OrvoTheme night = livingBibleSeededTheme(kReaderSeed, OrvoBrightness::dark, kReaderNight);
        return record_->parchment ? parchment : night;
      },
      [this] {
        // The measuring key says nothing about the theme, so it is cleared here; otherwise
        // measure() would answer the cached offsets.
        measureKey_.clear();
        render();
      });

  auto* stackHolder = new QWidget;
  views_ = new QStackedLayout(stackHolder);
  auto* spinner = new OrvoCircularProgress;
  spinner->setValue(std::nullopt);
  loadingView_ = livingBibleCentred({spinner});
  views_->addWidget(loadingView_);
  // Shown when load() could not use the saved data. Retry reads it again; the other button starts
  // a session that leaves the stored data alone.
  failedView_ = livingBibleCentred(
      {livingBibleText(kReaderUnreadable, &OrvoTextTheme::bodyLarge, {}, QStringLiteral("reader-load-error")),
       livingBibleButton(OrvoButtonKind::filled, QStringLiteral("Retry"), {}, [this] { load(); },
                         QStringLiteral("reader-retry")),
       livingBibleButton(OrvoButtonKind::outlined, QStringLiteral("Read without saved data"), {},
                         [this] { beginTemporary(); }, QStringLiteral("reader-temporary"))});
  views_->addWidget(failedView_);

  readingView_ = new QWidget;
  auto* column = new QVBoxLayout(readingView_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  progress_ = new OrvoLinearProgress;
  progress_->setValue(std::nullopt);
  progress_->setObjectName(QStringLiteral("reader-busy"));
  progress_->hide();
  column->addWidget(progress_);
  banner_ = livingBibleText(
      QStringLiteral("Temporary reading session · saved data is preserved. Changes here will not be saved."),
      &OrvoTextTheme::bodyMedium, {}, QStringLiteral("reader-temporary-banner"));
  banner_->setContentsMargins(12, 12, 12, 12);
  banner_->hide();
  column->addWidget(banner_);
  list_ = new BibleChapterList;
  connect(list_, &BibleChapterList::moved, this, &LivingBibleReaderPage::moved);
  // Another width breaks the lines differently, so the chapter is measured and its rows are set
  // again.
  connect(list_, &BibleChapterList::widthChanged, this, [this] { renderChapter(); });
  column->addWidget(list_, 1);
  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(18, 8, 18, 12);
  bottom->setSpacing(10);
  previous_ = livingBibleButton(OrvoButtonKind::outlined, QStringLiteral("Previous"), {}, [this] {
    // Goes to verse 1 of the neighbouring chapter in the same book. render() disables the two
    // buttons at the book's first and last chapter, and go() refuses a reference that the edition
    // does not contain.
    if (record_) go(OrxReference(record_->position.book(), record_->position.chapter() - 1, 1));
  }, QStringLiteral("reader-previous"));
  next_ = livingBibleButton(OrvoButtonKind::filled, QStringLiteral("Next"), {}, [this] {
    if (record_) go(OrxReference(record_->position.book(), record_->position.chapter() + 1, 1));
  }, QStringLiteral("reader-next"));
  bottom->addWidget(previous_, 1);
  bottom->addWidget(next_, 1);
  column->addLayout(bottom);
  views_->addWidget(readingView_);

  frame_->body()->addWidget(new LivingBibleTabletBody(stackHolder), 1);
  frame_->refreshTheme();
  render();
  // A QCoro task starts running at once, up to its first wait, and load() renders straight away.
  // The views, the list and the buttons must therefore exist before this call.
  load();
}

LivingBibleReaderPage::~LivingBibleReaderPage() {
  // A running timer means that the last scroll position is in record_ but not yet stored. It is
  // written now, since the timer dies with the page.
  if (positionTimer_->isActive()) {
    positionTimer_->stop();
    if (record_ && !temporary_) saveQuietly(store_, *record_);
  }
}

bool LivingBibleReaderPage::positionSavePending() const { return positionTimer_->isActive(); }

// Opens the saved record, at start_ if the caller gave one and otherwise at the saved position.
// Any exception from reading or checking leads to the failed view, and nothing is written in that
// case.
QCoro::Task<void> LivingBibleReaderPage::load() {
  QPointer<LivingBibleReaderPage> self(this);
  loadError_.reset();
  render();
  BibleReaderRecord record;
  OrxReference saved;
  try {
    auto reading = store_.readReader();
    record = co_await std::move(reading);
    saved = record.position;
    const OrxReference opening = start_.value_or(record.position);
    // Bookmarks, highlights and note keys must all name verses of this edition. One bad key
    // rejects the whole record, so later code such as the bookmark list can look verses up without
    // checking again.
    for (const QStringList* keys : {&record.bookmarks, &record.highlights}) {
      for (const QString& key : *keys) {
        if (!edition_->contains(OrxReference::fromKey(key))) {
          throw OrvoFormatError(QStringLiteral("A saved annotation reference is invalid."));
        }
      }
    }
    for (auto it = record.notes.cbegin(); it != record.notes.cend(); ++it) {
      if (!edition_->contains(OrxReference::fromKey(it.key()))) {
        throw OrvoFormatError(QStringLiteral("A saved annotation reference is invalid."));
      }
    }
    if (!edition_->contains(opening)) throw OrvoFormatError(QStringLiteral("The saved reading position is invalid."));
    // The opening verse goes into a copy of the record; the stored one stays as it is until the
    // save below.
    BibleReaderRecord::Changes changes;
    changes.position = opening;
    record = record.copyWith(changes);
  } catch (...) {
    if (!self) co_return;
    loadError_ = kReaderUnreadable;
    render();
    co_return;
  }
  if (!self) co_return;
  temporary_ = false;
  // Asks the next renderChapter() to scroll to the record's position once the rows are set.
  jumpPending_ = true;
  adopt(record);
  frame_->refreshTheme();
  render();
  // Nothing to write when the reader reopens where it was. A different opening verse is saved
  // after the page is already readable, so a failure here costs a notice and not the page.
  if (record.position == saved) co_return;
  try {
    auto saving = store_.saveReader(record);
    co_await std::move(saving);
  } catch (...) {
    if (self) notice(kOpeningNotSaved);
  }
}

// Starts from an empty record at the requested verse, or at the first verse of the first book.
// With temporary_ set, moved() starts no timer, save() keeps changes in memory, and savePosition()
// and the destructor write nothing.
void LivingBibleReaderPage::beginTemporary() {
  BibleReaderRecord fresh;
  fresh.position = start_.value_or(OrxReference(1, 1, 1));
  temporary_ = true;
  loadError_.reset();
  jumpPending_ = true;
  adopt(fresh);
  frame_->refreshTheme();
  render();
}

// The way a new record becomes the page's state. The token is part of measure()'s key, so changed
// notes, which the key does not list, still lead to a new measurement at the next render.
void LivingBibleReaderPage::adopt(BibleReaderRecord record) {
  record_ = std::move(record);
  ++noteToken_;
}

double LivingBibleReaderPage::textScale() const { return OrvoMediaScope::textScaleOf(this); }

OrvoTextStyle LivingBibleReaderPage::textStyle() const {
  // Read from the list and not from the page, because the list sits inside the frame whose theme
  // follows the parchment setting.
  const OrvoTheme theme = OrvoThemeScope::of(list_);
  OrvoTextStyle style = theme->textTheme.bodyLarge;
  style.family = QString::fromLatin1(kOrvoDisplayFamily);
  // The fallbacks 20 and 1.6 are repeated in measure()'s key; keep them equal, or the key would
  // describe a different text than the one laid out.
  style.size = record_ ? record_->fontSize : 20;
  style.height = record_ ? record_->lineHeight : 1.6;
  style.weight = 400;
  style.inherit = false;
  if (!style.color) style.color = theme->colorScheme.onSurface;
  return style;
}

OrvoTextStyle LivingBibleReaderPage::noteStyle() const {
  const OrvoTheme theme = OrvoThemeScope::of(list_);
  OrvoTextStyle style = orvoThemed(*theme, theme->textTheme.bodySmall);
  // Notes keep this size whatever text size the reader chooses; just the platform's text scale
  // changes them.
  style.size = 14;
  style.height = 1.4;
  style.italic = true;
  style.inherit = false;
  return style;
}

// Answers the top of each row and, as the last entry, the bottom of the chapter, so n verses give
// n + 1 offsets. The work is cached under a key made of the values that change the layout.
QVector<double> LivingBibleReaderPage::measure(const QList<OrxVerse>& verses, double width) {
  const double scale = textScale();
  const OrxReference position = record_ ? record_->position : OrxReference(1, 1, 1);
  const QString key = QStringList{QString::number(position.book()), QString::number(position.chapter()),
                                  QString::number(width), QString::number(record_ ? record_->fontSize : 20),
                                  QString::number(record_ ? record_->lineHeight : 1.6), QString::number(20 * scale),
                                  QString::number(noteToken_)}
                          .join(u':');
  if (key == measureKey_) return offsets_;
  measureKey_ = key;
  const ReadingLook look = lookFor(textStyle(), noteStyle(), scale);
  QVector<double> offsets{kTopMargin};
  offsets.reserve(verses.size() + 1);
  // The width a row will have inside the side margins, less the button's column. VerseRow
  // subtracts the same column in its resizeEvent(), so both break the lines alike.
  const double textWidth = std::max(1.0, width - 2 * BibleChapterList::kSideMargin - kActionBox);
  const double noteWidth = std::max(1.0, width - 2 * BibleChapterList::kSideMargin);
  QTextLayout layout;
  for (const OrxVerse& verse : verses) {
    prepareVerse(layout, verse, look);
    double row = std::max(layOutLines(layout, textWidth, look.textLine), kActionBox) + kRowGap;
    if (record_) {
      const auto note = record_->notes.constFind(verse.reference.key());
      if (note != record_->notes.constEnd()) {
        QTextLayout noteLayout(note.value(), look.note);
        // Any stored note adds its gap here, even an empty one, while VerseRow skips an empty
        // note. openActions() removes blank notes from the record, which keeps the two in step.
        row += layOutLines(noteLayout, noteWidth, look.noteLine) + kNoteGap;
      }
    }
    // From the top margin of 20, a first verse with 96 of text and no note puts the second row at
    // 20 + 96 + 24 = 140.
    offsets.append(offsets.last() + row);
  }
  offsets_ = offsets;
  // New offsets move the rows under an unchanged scroll offset, so the list has to be brought back
  // to the verse in the record's position.
  jumpPending_ = true;
  return offsets_;
}

// Binary search for the last row that starts at or above the scroll offset. The final offset is
// the chapter's end and is never answered while there is a verse. With offsets 20, 92, 164, 236
// and a scroll of 92, the search ends at index 1.
int LivingBibleReaderPage::topVerseAt(double scrollOffset) const {
  int low = 0;
  int high = int(offsets_.size()) - 1;
  while (low + 1 < high) {
    const int middle = (low + high) / 2;
    // The extra pixel lets a list that stopped just short of a row's start, for instance through
    // rounding, still count as being at that row.
    if (offsets_[middle] > scrollOffset + 1) {
      high = middle;
    } else {
      low = middle;
    }
  }
  return low;
}

// Follows the reader's scrolling: the topmost verse becomes the record's position. There is no
// render, since a position alone changes nothing that is drawn.
void LivingBibleReaderPage::moved(double offset) {
  // Scrolls made by the page itself do not count. During a save they are ignored too, because
  // save() adopts a record copied earlier and would overwrite the newer position.
  if (jumping_ || !record_ || offsets_.size() < 2 || !list_->isVisible() || busy_) return;
  const QList<OrxVerse>& verses = edition_->chapter(record_->position.book(), record_->position.chapter());
  const int index = topVerseAt(offset);
  if (index < 0 || index >= verses.size()) return;
  const OrxReference top = verses[index].reference;
  // Scrolling within one verse ends here, so it neither replaces the record nor restarts the
  // delay.
  if (top == record_->position) return;
  BibleReaderRecord::Changes changes;
  changes.position = top;
  adopt(record_->copyWith(changes));
  positionTimer_->stop();
  if (!temporary_) positionTimer_->start(kPositionDelayMicros);
}

// Writes record_ as it stands when the timer fires. It leaves busy_ alone, so reading goes on
// without the progress bar, and after a failure the position is still held in memory.
QCoro::Task<void> LivingBibleReaderPage::savePosition() {
  if (!record_ || temporary_) co_return;
  QPointer<LivingBibleReaderPage> self(this);
  try {
    auto saving = store_.saveReader(*record_);
    co_await std::move(saving);
  } catch (...) {
    if (self) notice(kPositionNotSaved);
  }
}

// Writes first and adopts afterwards, so a failed write leaves the page showing the old record.
// The answer tells the caller whether the record was taken over.
QCoro::Task<bool> LivingBibleReaderPage::save(BibleReaderRecord record) {
  // Callers build their record from record_, which already holds the latest scroll position. A
  // timer left running could fire during the write and store the old record_ over the new one.
  positionTimer_->stop();
  // One save at a time: a second record would be copied from the same old record_ and would lose
  // the first one's change.
  if (busy_) co_return false;
  if (temporary_) {
    adopt(std::move(record));
    render();
    co_return true;
  }
  QPointer<LivingBibleReaderPage> self(this);
  busy_ = true;
  render();
  bool saved = false;
  try {
    auto saving = store_.saveReader(record);
    co_await std::move(saving);
    // The page may have been closed during the wait; then no member may be touched.
    if (!self) co_return false;
    adopt(record);
    saved = true;
  } catch (...) {
    if (!self) co_return false;
    notice(kChangeNotSaved);
  }
  busy_ = false;
  // Comes after adopt(), because the frame's theme depends on the parchment setting in record_.
  frame_->refreshTheme();
  render();
  co_return saved;
}

// The common way to another verse, used by the chapter buttons, the bookmarks and the library. The
// new position is saved first, and the page stays where it is if that fails.
QCoro::Task<void> LivingBibleReaderPage::go(OrxReference reference) {
  if (!record_) co_return;
  if (!edition_->contains(reference)) {
    notice(kVerseUnavailable);
    co_return;
  }
  QPointer<LivingBibleReaderPage> self(this);
  BibleReaderRecord::Changes changes;
  changes.position = reference;
  auto saving = save(record_->copyWith(changes));
  const bool saved = co_await std::move(saving);
  if (!saved || !self) co_return;
  // Asked for explicitly, because measure() requests a jump just when it computes new offsets, and
  // the cached ones may still fit here.
  jumpPending_ = true;
  render();
}

// The opening load can finish inside the constructor when its workers are quick, before the page
// stands in a navigator: its sentence waits until the page is shown there.
void LivingBibleReaderPage::notice(const QString& sentence) {
  if (!OrvoMessenger::maybeOf(this)) {
    heldNotices_.append(sentence);
    return;
  }
  livingBibleNotice(this, sentence);
}

void LivingBibleReaderPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Without a messenger the sentences stay held for a later show.
  if (heldNotices_.isEmpty() || !OrvoMessenger::maybeOf(this)) return;
  // Emptied before the sentences are shown, so none of them appears a second time.
  const QStringList held = std::exchange(heldNotices_, {});
  for (const QString& sentence : held) livingBibleNotice(this, sentence);
}

// Brings every view in line with the current state and can be called at any time after the
// constructor has built the widgets. Without a record it chooses between the spinner and the
// failed view.
void LivingBibleReaderPage::render() {
  renderBar();
  if (!record_) {
    views_->setCurrentWidget(loadError_ ? failedView_ : loadingView_);
    return;
  }
  views_->setCurrentWidget(readingView_);
  progress_->setVisible(busy_);
  banner_->setVisible(temporary_);
  const OrxReference position = record_->position;
  // Stays 0 if the edition does not list the book, which leaves Next disabled. In a book of 50
  // chapters Next is enabled up to chapter 49.
  int chapterCount = 0;
  for (const OrxBook& book : edition_->books()) {
    if (book.number() == position.book()) chapterCount = book.chapterCount();
  }
  previous_->setEnabled(!busy_ && position.chapter() > 1);
  next_->setEnabled(!busy_ && position.chapter() < chapterCount);
  renderChapter();
}

// Builds a new bar each time, so the title and the enabled state of its buttons follow the record
// and busy_. Before a record is there, it has a general title and no actions.
void LivingBibleReaderPage::renderBar() {
  OrvoAppBarConfig bar;
  QString title = QStringLiteral("ORX Bible");
  if (record_) {
    for (const OrxBook& book : edition_->books()) {
      if (book.number() == record_->position.book()) {
        title = book.name() + u' ' + QString::number(record_->position.chapter());
      }
    }
    const auto action = [this](const char* icon, const char* tip, std::function<void()> run, const char* name) {
      OrvoButton* button = livingBibleIconAction(QString::fromLatin1(icon), QString::fromLatin1(tip), std::move(run),
                                                 QString::fromLatin1(name));
      button->setEnabled(!busy_);
      return button;
    };
    bar.actions = {action("search", "Books and search", [this] { library(); }, "reader-library"),
                   action("bookmarks", "Saved bookmarks", [this] { bookmarks(); }, "reader-bookmarks"),
                   action("format_size", "Reading settings", [this] { settings(); }, "reader-settings")};
  }
  bar.title = livingBibleBarTitle(title, QStringLiteral("reader-title"));
  frame_->setBar(new OrvoAppBar(bar));
}

void LivingBibleReaderPage::renderChapter() {
  if (!record_) return;
  const OrxReference position = record_->position;
  // The list's object name doubles as the mark of the chapter it shows; chapter 3 of book 1 is
  // "orx-chapter-1-3".
  const QString name = QStringLiteral("orx-chapter-%1-%2").arg(position.book()).arg(position.chapter());
  if (list_->objectName() != name) {
    // Another chapter: a fresh list from the top.
    list_->setObjectName(name);
    list_->clearSelection();
    // record_ already names the new chapter while offsets_ still belong to the old one. A moved
    // signal handled now would look up a verse with the wrong offsets and store it as the
    // position.
    jumping_ = true;
    list_->setRows({}, {});
    list_->jumpTo(0);
    jumping_ = false;
  }
  const QList<OrxVerse>& verses = edition_->chapter(position.book(), position.chapter());
  const QVector<double> offsets = measure(verses, list_->viewport()->width());
  const ReadingLook look = lookFor(textStyle(), noteStyle(), textScale());
  const BibleReaderRecord record = *record_;
  const bool busy = busy_;
  QPointer<LivingBibleReaderPage> self(this);
  // The list calls this builder for a row by its index. The closure holds copies of the record and
  // of busy_, so rows show the state of this render, and a change becomes visible when the next
  // render sets a new builder.
  list_->setRows(offsets, [verses, record, look, busy, self](int index) -> BibleSelectableRow* {
    const OrxVerse& verse = verses[index];
    const QString key = verse.reference.key();
    VerseMarks marks{record.bookmarks.contains(key), record.highlights.contains(key), record.notes.value(key)};
    return new VerseRow(verse, marks, look, busy, [self](const OrxVerse& chosen) {
      if (self) self->actions(chosen);
    });
  });
  if (!jumpPending_) return;
  jumpPending_ = false;
  int index = -1;
  for (int i = 0; i < verses.size(); ++i) {
    if (verses[i].reference == position) index = i;
  }
  // Runs on the next turn of the event loop, when the page may be gone, the list hidden or the
  // offsets replaced; hence the checks. An index of -1 means that the position is not among the
  // chapter's verses.
  QTimer::singleShot(0, this, [self, index] {
    if (!self || index < 0 || !self->list_->isVisible() || index >= self->offsets_.size()) return;
    // A verse near the chapter's end cannot reach the top of the view. Without this flag moved()
    // would take the earlier verse found there as the new position.
    self->jumping_ = true;
    self->list_->jumpTo(std::clamp(self->offsets_[index], 0.0, self->list_->maxOffset()));
    self->jumping_ = false;
  });
}

// The row passes a reference, while the coroutine takes the verse by value, so it keeps a copy of
// its own across the waits.
void LivingBibleReaderPage::actions(const OrxVerse& verse) { openActions(verse); }

QCoro::Task<void> LivingBibleReaderPage::openActions(OrxVerse verse) {
  if (!record_ || busy_) co_return;
  QPointer<LivingBibleReaderPage> self(this);
  const QString key = verse.reference.key();
  const QString label = edition_->label(verse.reference);
  const bool bookmarked = record_->bookmarks.contains(key);
  const bool highlighted = record_->highlights.contains(key);

  auto* sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("verse-actions"));
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 0, 0, 12);
  layout->setSpacing(0);
  auto* heading = livingBibleText(label, &OrvoTextTheme::titleMedium, {}, QStringLiteral("verse-actions-label"));
  heading->setContentsMargins(18, 18, 18, 18);
  layout->addWidget(heading);
  const auto row = [sheet, layout](const char* icon, const QString& text, const char* answer) {
    auto* item = new LivingBibleRow(text, QString(), 0);
    item->setLeadingIcon(QString::fromLatin1(icon));
    item->setObjectName(QStringLiteral("verse-action-") + QLatin1String(answer));
    item->setFixedHeight(LivingBibleRow::heightFor(0));
    const QString value = QString::fromLatin1(answer);
    // The short answer is the sheet's result and is compared again after the wait below; it also
    // forms the row's object name.
    QObject::connect(item, &LivingBibleRow::clicked, item, [sheet, value] { orvoCloseModal(sheet, QVariant(value)); });
    layout->addWidget(item);
  };
  row("bookmark", bookmarked ? QStringLiteral("Remove bookmark") : QStringLiteral("Save bookmark"), "bookmark");
  row("border_color", highlighted ? QStringLiteral("Remove highlight") : QStringLiteral("Highlight verse"), "highlight");
  row("edit_note", QStringLiteral("Write a note"), "note");
  QFuture<QVariant> choosing = livingBibleSheet(this, sheet, OrvoThemeScope::of(list_), QStringLiteral("verse-actions"));
  const QVariant answer = co_await choosing;
  // A sheet dismissed without a choice gives no string, and then nothing changes.
  if (!self || !self->record_ || answer.typeId() != QMetaType::QString) co_return;
  const QString choice = answer.toString();
  BibleReaderRecord::Changes changes;
  if (choice == QLatin1String("bookmark") || choice == QLatin1String("highlight")) {
    // Read again from record_ and not from the flags above, which served for the labels before the
    // wait. A present key is removed, an absent one is added.
    QStringList keys = choice == QLatin1String("bookmark") ? record_->bookmarks : record_->highlights;
    if (keys.contains(key)) {
      keys.removeAll(key);
    } else {
      keys.append(key);
    }
    if (choice == QLatin1String("bookmark")) {
      changes.bookmarks = keys;
    } else {
      changes.highlights = keys;
    }
  } else {
    BibleTextDialogOptions options;
    options.title = QStringLiteral("Note · ") + label;
    options.action = QStringLiteral("Save note");
    options.initialText = record_->notes.value(key);
    options.hint = QStringLiteral("Your personal note");
    options.fieldName = QStringLiteral("bible-note");
    options.lines = 5;
    options.limit = 4000;
    auto asking = BibleTextDialog::ask(this, options);
    const std::optional<QString> written = co_await std::move(asking);
    if (!self || !self->record_ || !written) co_return;
    QMap<QString, QString> notes = record_->notes;
    // No answer from the dialog leaves the note as it was, whereas saving a blank text deletes it.
    if (orvoIsBlank(*written)) {
      notes.remove(key);
    } else {
      notes.insert(key, *written);
    }
    changes.notes = notes;
  }
  auto saving = save(record_->copyWith(changes));
  co_await std::move(saving);
}

void LivingBibleReaderPage::settings() { openSettings(); }

QCoro::Task<void> LivingBibleReaderPage::openSettings() {
  if (!record_ || busy_) co_return;
  QPointer<LivingBibleReaderPage> self(this);
  struct Working {
    double fontSize, lineHeight;
    bool parchment;
  };
  // Shared by the controls' handlers and this coroutine, so the values outlive the dialog's
  // widgets. record_ stays untouched until Apply, and Cancel simply drops the working copy.
  auto working = std::make_shared<Working>(Working{record_->fontSize, record_->lineHeight, record_->parchment});

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("reader-settings-dialog"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  OrvoText* sizeLabel = livingBibleText(QString(), &OrvoTextTheme::bodyMedium, {}, QStringLiteral("reader-text-size"));
  auto* size = new OrvoSlider;
  size->setObjectName(QStringLiteral("reader-text-size-slider"));
  size->setRange(16, 32);
  // 16 steps from 16 to 32 make one unit each; the 7 steps from 1.3 to 2.0 below make 0.1 each.
  size->setDivisions(16);
  size->setValue(working->fontSize);
  OrvoText* lineLabel = livingBibleText(QString(), &OrvoTextTheme::bodyMedium, {}, QStringLiteral("reader-line-spacing"));
  auto* line = new OrvoSlider;
  line->setObjectName(QStringLiteral("reader-line-spacing-slider"));
  line->setRange(1.3, 2.0);
  line->setDivisions(7);
  line->setValue(working->lineHeight);
  auto* parchment = new OrvoSwitch(QStringLiteral("Parchment theme"));
  parchment->setObjectName(QStringLiteral("reader-parchment"));
  parchment->setChecked(working->parchment);
  const auto relabel = [sizeLabel, lineLabel, working] {
    sizeLabel->setText(QStringLiteral("Text size · ") + QString::number(std::lround(working->fontSize)));
    lineLabel->setText(QStringLiteral("Line spacing · ") + oneDecimal(working->lineHeight));
  };
  relabel();
  QObject::connect(size, &OrvoSlider::valueChanged, content, [working, relabel](double value) {
    working->fontSize = std::round(value);
    relabel();
  });
  QObject::connect(line, &OrvoSlider::valueChanged, content, [working, relabel](double value) {
    // Removes the small floating-point error of a slider step, so 1.7000000000000002 is stored as
    // 1.7.
    working->lineHeight = std::round(value * 10) / 10;
    relabel();
  });
  QObject::connect(parchment, &OrvoSwitch::toggled, content, [working](bool on) { working->parchment = on; });
  column->addWidget(sizeLabel);
  column->addWidget(size);
  column->addWidget(lineLabel);
  column->addWidget(line);
  column->addWidget(parchment);
  QList<OrvoDialogAction> actions;
  actions.append(OrvoDialogAction{QStringLiteral("Cancel"), QVariant(false)});
  actions.append(OrvoDialogAction{QStringLiteral("Apply"), QVariant(true), true});
  auto* box = new OrvoDialogBox(QStringLiteral("Reading comfort"), content, actions);
  // The dialog is given the theme of the reading list, so that it matches the parchment or night
  // page behind it.
  auto* themed = new OrvoThemeScope(OrvoThemeScope::of(list_));
  themed->setChild(box);
  livingBibleRestyle(themed);
  OrvoModalOptions modal;
  modal.name = QStringLiteral("reader-settings");
  QFuture<QVariant> asking = orvoShowDialog(this, themed, modal);
  const QVariant answer = co_await asking;
  // A dialog closed without a button gives an invalid value, which reads as false just like
  // Cancel.
  if (!self || !self->record_ || !answer.toBool()) co_return;
  BibleReaderRecord::Changes changes;
  changes.fontSize = working->fontSize;
  changes.lineHeight = working->lineHeight;
  changes.parchment = working->parchment;
  auto saving = save(record_->copyWith(changes));
  co_await std::move(saving);
}

void LivingBibleReaderPage::bookmarks() { openBookmarks(); }

QCoro::Task<void> LivingBibleReaderPage::openBookmarks() {
  if (!record_ || busy_) co_return;
  QPointer<LivingBibleReaderPage> self(this);
  QList<OrxReference> marks;
  for (const QString& key : record_->bookmarks) marks.append(OrxReference::fromKey(key));
  // The record keeps bookmarks in the order they were added; the sheet lists them by book, chapter
  // and verse. Chapter 2 verse 9 comes before chapter 10 verse 1, because numbers are compared and
  // not key texts.
  std::sort(marks.begin(), marks.end(), [](const OrxReference& a, const OrxReference& b) {
    return std::tuple(a.book(), a.chapter(), a.verse()) < std::tuple(b.book(), b.chapter(), b.verse());
  });
  auto* sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("reader-bookmarks-sheet"));
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 18, 0, 12);
  layout->setSpacing(8);
  auto* heading = livingBibleText(QStringLiteral("Saved bookmarks"), &OrvoTextTheme::titleLarge, livingBibleStyle(22));
  heading->setContentsMargins(18, 0, 18, 0);
  layout->addWidget(heading);
  if (marks.isEmpty()) {
    layout->addWidget(livingBibleCentred({livingBibleText(QStringLiteral("No saved bookmarks yet."), &OrvoTextTheme::bodyLarge,
                                                          {}, QStringLiteral("reader-no-bookmarks"))}),
                      1);
  } else {
    auto* list = new OrvoLazyList;
    list->setObjectName(QStringLiteral("reader-bookmark-list"));
    list->setRowHeight(LivingBibleRow::heightFor(2));
    const OrxBible::Shared edition = edition_;
    // Rows are built on request from copies of the sorted list and the shared edition, so the
    // builder does not depend on the page.
    list->setBuilder([marks, edition, sheet](int index) -> QWidget* {
      const OrxReference reference = marks[index];
      auto* row = new LivingBibleRow(edition->label(reference), edition->verse(reference).text, 2);
      row->setObjectName(QStringLiteral("reader-bookmark-") + QString::number(index));
      const QString key = reference.key();
      QObject::connect(row, &LivingBibleRow::clicked, row, [sheet, key] { orvoCloseModal(sheet, QVariant(key)); });
      return row;
    });
    list->setCount(int(marks.size()));
    layout->addWidget(list, 1);
  }
  QFuture<QVariant> choosing =
      livingBibleSheet(this, sheet, OrvoThemeScope::of(list_), QStringLiteral("reader-bookmarks"), 0.65);
  const QVariant answer = co_await choosing;
  if (!self || answer.typeId() != QMetaType::QString) co_return;
  // The answer is a verse key. go() checks for a record and a known verse itself, so neither is
  // tested here.
  auto going = go(OrxReference::fromKey(answer.toString()));
  co_await std::move(going);
}

void LivingBibleReaderPage::library() { openLibrary(); }

QCoro::Task<void> LivingBibleReaderPage::openLibrary() {
  if (!record_ || busy_) co_return;
  QPointer<LivingBibleReaderPage> self(this);
  // The library page answers with a verse key as the bookmark sheet does; leaving it without a
  // choice gives no string and the reader stays where it was.
  QFuture<QVariant> choosing = livingBiblePush(this, new BibleLibraryPage(edition_, story_));
  const QVariant answer = co_await choosing;
  if (!self || answer.typeId() != QMetaType::QString) co_return;
  auto going = go(OrxReference::fromKey(answer.toString()));
  co_await std::move(going);
}
