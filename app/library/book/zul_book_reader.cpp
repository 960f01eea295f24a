/*
 * Shows a book as one scrolling column that the reader measures and its text area paints.
 * Measuring lays out each block once and keeps just the running offsets; painting lays out the
 * blocks in view and caches those layouts. The place and the bookmarks are block indexes, not
 * pixels, so they still hold when the width or text size changes. Scrolling reports the top block,
 * which is saved after a delay, while a jump saves at once. Saved state is loaded before the first
 * measurement, which ends by scheduling a jump to the current block.
 */
#include "app/library/book/zul_book_reader.h"

#include <QtCore/QFuture>
#include <QtCore/QHash>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollBar>
#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

#include <qcoro/qcorofuture.h>

#include "app/common/orvo_preferences.h"
#include "app/common/orvo_text.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/orvo_theme_markers.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_painted_text.h"

namespace {

constexpr int kSideMargin = 20;       // each side of a block
constexpr int kVerticalMargin = 12;   // above and below a block
constexpr int kEndExtent = 80;        // the item holding the completion button
constexpr int kEndMargin = 16;
constexpr int kHeadingExtra = 5;
constexpr double kLineHeight = 1.6;
constexpr qsizetype kBookmarkLabelUnits = 85;
// Laid-out blocks kept for painting; the ones farthest from the view go first beyond this.
constexpr int kCachedLayouts = 160;

// Both keys end in the reading id, so books that share an id share their place and bookmarks.
// Changing a prefix would leave values already stored unread.
QString placeKey(const ZulBook& book) { return QStringLiteral("zul_scroll_") + book.readingId; }
QString marksKey(const ZulBook& book) { return QStringLiteral("zul_scroll_marks_") + book.readingId; }

// Measuring and painting both take their style from here, so their line heights agree. At a text
// size of 18 a paragraph is set at 18 and a heading at 23.
OrvoTextStyle blockStyle(bool heading, int textSize) {
  OrvoTextStyle style;
  style.family = QString::fromLatin1(kOrvoDisplayFamily);
  style.size = heading ? textSize + kHeadingExtra : textSize;
  style.weight = heading ? 700 : 400;
  style.height = kLineHeight;
  return style;
}

// Lays a block's text out at `width`; each line takes the style's line height, its leading split
// evenly above and below.
std::unique_ptr<QTextLayout> layBlock(const ZulBookBlock& block, int textSize, double scale, int width,
                                      Qt::LayoutDirection direction) {
  const OrvoTextStyle style = blockStyle(block.heading, textSize);
  auto layout = std::make_unique<QTextLayout>(OrvoBreakableRuns(block.text).text(), style.font(scale));
  QTextOption option;
  // A word wider than the column is broken inside the word instead of running past the edge.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(direction);
  option.setAlignment(direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
  layout->setTextOption(option);
  const double lineHeight = style.lineHeight(scale);
  double y = 0;
  layout->beginLayout();
  for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
    // A view narrower than its two side margins gives a negative width (30 pixels leave -10), so
    // the line gets at least 1.
    line.setLineWidth(std::max(1, width));
    // With a line height of 28.8 and a font line of 22, the text starts 3.4 below the top of its
    // line.
    line.setPosition(QPointF(0, y + (lineHeight - line.height()) / 2));
    y += lineHeight;
  }
  layout->endLayout();
  return layout;
}

// Must match the line advance in layBlock(), or blocks would overlap or drift apart. Rounding up
// keeps offsets whole without cutting the last line: three lines of 28.8 make 86.4, so 87.
int layoutHeight(const QTextLayout& layout, const ZulBookBlock& block, int textSize, double scale) {
  return int(std::ceil(layout.lineCount() * blockStyle(block.heading, textSize).lineHeight(scale)));
}

// The book's title: semi-bold, at most two lines, the second cut with an ellipsis.
class ZulBookTitle : public QWidget {
 public:
  explicit ZulBookTitle(QString text, QWidget* parent = nullptr) : QWidget(parent), text_(std::move(text)) {
    orvoExposePaintedTexts(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(text_);
  }
  QSize sizeHint() const override { return {200, heightForWidth(200)}; }
  QSize minimumSizeHint() const override { return {40, int(std::ceil(lineHeight()))}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return int(std::ceil(lines(width).size() * lineHeight())); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(OrvoThemeScope::of(this)->colorScheme.onSurface);
    const QStringList shown = lines(width());
    for (int i = 0; i < shown.size(); ++i) {
      painter.drawText(QRectF(0, i * lineHeight(), width(), lineHeight()), Qt::AlignLeft | Qt::AlignVCenter,
                       shown[i]);
    }
  }
  bool event(QEvent* event) override {
    if (event->type() == orvoThemeChangeEventType()) {
      restyle();
    } else if (event->type() == QEvent::Polish) {
      // The style comes from the widget's surroundings, so it is read when Qt polishes the widget
      // before its first showing, and again on a theme change.
      restyle();
    }
    return QWidget::event(event);
  }

 private:
  void restyle() {
    OrvoTextStyle style = OrvoThemeScope::of(this)->textTheme.titleMedium;
    style.weight = 600;
    setFont(style.font(OrvoMediaScope::textScaleOf(this)));
    updateGeometry();
    update();
  }
  double lineHeight() const { return QFontMetricsF(font()).height(); }
  QStringList lines(int width) const {
    QTextLayout layout(text_, font());
    QStringList out;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid() && out.size() < 2; line = layout.createLine()) {
      line.setLineWidth(std::max(1, width));
      out.append(text_.mid(line.textStart(), line.textLength()).trimmed());
      if (out.size() == 2 && line.textStart() + line.textLength() < text_.size()) {
        // The second line is rebuilt from all the text that remains, not just its wrapped part, so
        // the ellipsis falls where the width runs out. simplified() turns line breaks into spaces
        // to keep it on one line.
        out[1] = QFontMetricsF(font()).elidedText(text_.mid(line.textStart()).simplified(), Qt::ElideRight, width);
      }
    }
    layout.endLayout();
    return out;
  }
  QString text_;
};

}  // namespace

// The scrolling text: every block painted from its measured offset, the completion button after
// the last one.
class ZulBookReader::TextArea : public QAbstractScrollArea {
 public:
  explicit TextArea(ZulBookReader* reader) : QAbstractScrollArea(reader), reader_(reader) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBar(new OrvoScrollBar(Qt::Vertical));
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // As a child of the viewport the button is clipped with the text, but it does not scroll by
    // itself; placeButton() has to move it.
    complete_ = new OrvoButton(OrvoButtonKind::filled, reader->completeLabel_, viewport());
    complete_->setObjectName(QStringLiteral("zul-complete"));
    complete_->setTextElideMode(Qt::ElideRight);
    orvoConnectPress(complete_, reader->onComplete_);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { reader_->moved(value); });
  }

  OrvoButton* completeButton() const { return complete_; }
  int position() const { return verticalScrollBar()->value(); }
  // The last offset is the end of the text, and the button's strip follows it. Text ending at 193
  // in a view 200 high gives 193 + 80 - 200 = 73; a book that fits gives 0.
  int maxOffset() const {
    const QList<int>& offsets = reader_->offsets_;
    return offsets.isEmpty() ? 0 : std::max(0, offsets.last() + kEndExtent - viewport()->height());
  }
  void updateRange() {
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(48);
    // A smaller range can pull the scroll value down, which reaches the reader's moved() as if the
    // user had scrolled.
    verticalScrollBar()->setRange(0, maxOffset());
    placeButton();
  }
  void forgetLayouts() { layouts_.clear(); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QAbstractScrollArea::resizeEvent(event);
    // Offsets depend on the width, so they are measured before the range is taken from them.
    reader_->measure(viewport()->width());
    updateRange();
  }
  // Nothing is shifted on screen: the button is placed again and the viewport repainted from the
  // new position.
  void scrollContentsBy(int, int) override {
    placeButton();
    viewport()->update();
  }
  bool viewportEvent(QEvent* event) override {
    // Qt hands the viewport's paint events to this method. Returning true ends the handling here.
    if (event->type() == QEvent::Paint) {
      paintBlocks();
      return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
  }
  bool event(QEvent* event) override {
    if (event->type() == orvoThemeChangeEventType()) viewport()->update();
    return QAbstractScrollArea::event(event);
  }

 private:
  void placeButton() {
    const QList<int>& offsets = reader_->offsets_;
    complete_->setVisible(!offsets.isEmpty());
    if (offsets.isEmpty()) return;
    // Converts from text to view coordinates. With the text ending at 193 and the view scrolled to
    // 73, the button's top is 193 - 73 + 16 = 136 and its height is 80 - 32 = 48.
    complete_->setGeometry(kEndMargin, offsets.last() - position() + kEndMargin,
                           std::max(0, viewport()->width() - 2 * kEndMargin), kEndExtent - 2 * kEndMargin);
  }

  const QTextLayout& layoutOf(int index) {
    auto found = layouts_.find(index);
    if (found == layouts_.end()) {
      // Uses the width and scale of the last measurement, so lines wrap just as they did when the
      // offsets were computed.
      const int width = reader_->measuredWidth_.value_or(viewport()->width()) - 2 * kSideMargin;
      found = layouts_.emplace(index, layBlock(reader_->book_.blocks[index], reader_->textSize_,
                                               reader_->measuredScale_, width, layoutDirection())).first;
    }
    return *found->second;
  }

  void paintBlocks() {
    const QList<int>& offsets = reader_->offsets_;
    if (offsets.isEmpty()) return;
    const int count = int(reader_->book_.blocks.size());
    const int top = position();
    const int bottom = top + viewport()->height();
    // blockAt() passes to the next block one pixel early. The row skipped this way lies in the
    // earlier block's bottom margin, so no text is lost.
    const int first = ZulBookReader::blockAt(offsets, count, top);
    int last = first;
    QPainter painter(viewport());
    painter.setPen(OrvoThemeScope::of(this)->colorScheme.onSurface);
    for (int i = first; i < count && offsets[i] < bottom; ++i) {
      layoutOf(i).draw(&painter, QPointF(kSideMargin, offsets[i] - top + kVerticalMargin));
      last = i;
    }
    dropFarLayouts(first, last);
  }

  // Does nothing up to 160 layouts. Beyond that it drops every layout more than 40 blocks outside
  // the painted range, not just the excess: with blocks 200 to 210 on screen, 160 to 250 stay.
  // Dropped ones are laid out again when next painted.
  void dropFarLayouts(int first, int last) {
    if (int(layouts_.size()) <= kCachedLayouts) return;
    for (auto it = layouts_.begin(); it != layouts_.end();) {
      if (it->first < first - kCachedLayouts / 4 || it->first > last + kCachedLayouts / 4) {
        it = layouts_.erase(it);
      } else {
        ++it;
      }
    }
  }

  ZulBookReader* reader_;
  OrvoButton* complete_;
  std::unordered_map<int, std::unique_ptr<QTextLayout>> layouts_;
};

ZulBookReader::ZulBookReader(ZulBook book, std::function<void()> onComplete, QString completeLabel,
                             ZulBookReaderOptions options, QWidget* parent)
    : QWidget(parent),
      book_(std::move(book)),
      onComplete_(std::move(onComplete)),
      completeLabel_(std::move(completeLabel)),
      preferences_(options.preferences ? options.preferences : &OrvoPreferences::instance()),
      clock_(options.clock ? options.clock : &OrvoClock::system()) {
  // A book without blocks gets one blank block, so the rest of the class can count on a valid
  // block 0 and on clamping to the last index.
  if (book_.blocks.isEmpty()) book_.blocks.append(ZulBookBlock(QStringLiteral(" "), false));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto iconButton = [this](const QString& name, const QString& icon, const QString& tip,
                           std::function<void()> action) {
    OrvoButton* button = orvoIconButton(icon, tip, name);
    orvoConnectPress(button, std::move(action));
    headerButtons_.append(button);
    return button;
  };

  auto* header = new QWidget;
  auto* rows = new QVBoxLayout(header);
  rows->setContentsMargins(16, 8, 8, 4);
  rows->setSpacing(2);
  auto* first = new QHBoxLayout;
  first->setSpacing(4);
  first->addWidget(new ZulBookTitle(book_.title), 1);
  first->addWidget(iconButton(QStringLiteral("zul-contents"), QStringLiteral("list"), QStringLiteral("Table of contents"),
                              [this] { contents(false); }));
  first->addWidget(iconButton(QStringLiteral("zul-save-bookmark"), QStringLiteral("bookmark_add"),
                              QStringLiteral("Save bookmark"), [this] { saveBookmark(); }));
  first->addWidget(iconButton(QStringLiteral("zul-bookmarks"), QStringLiteral("bookmarks"), QStringLiteral("Saved bookmarks"),
                              [this] { contents(true); }));
  rows->addLayout(first);
  auto* second = new QHBoxLayout;
  second->setSpacing(4);
  auto* saved = new OrvoText(QStringLiteral("Your place is saved automatically"));
  saved->setRole(&OrvoTextTheme::bodySmall);
  saved->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  second->addWidget(saved, 1);
  smaller_ = iconButton(QStringLiteral("zul-smaller"), QStringLiteral("text_decrease"), QStringLiteral("Smaller text"),
                        [this] { changeTextSize(-2); });
  larger_ = iconButton(QStringLiteral("zul-larger"), QStringLiteral("text_increase"), QStringLiteral("Larger text"),
                       [this] { changeTextSize(2); });
  second->addWidget(smaller_);
  second->addWidget(larger_);
  rows->addLayout(second);
  column->addWidget(header);

  // The text area's constructor reads the label and the completion action from this object, so
  // both must be set by now.
  area_ = new TextArea(this);
  area_->setObjectName(QStringLiteral("zul-text"));
  column->addWidget(area_, 1);

  // Sets the current block before the area is first measured, so that measurement returns to the
  // saved place and not to the start.
  restore();
}

ZulBookReader::~ZulBookReader() {
  // The delayed save may still be waiting. It is cancelled and the place written directly, so the
  // last scroll is not lost.
  if (saveTimer_) clock_->cancel(saveTimer_);
  saveTimer_ = 0;
  storePlace();
}

QAbstractScrollArea* ZulBookReader::textArea() const { return area_; }

// Counts UTF-16 units: a text of 85 stays whole, one of 86 becomes its first 85 and an ellipsis.
QString ZulBookReader::bookmarkLabel(const QString& text) {
  if (text.size() <= kBookmarkLabelUnits) return text;
  return text.left(kBookmarkLabelUnits) + QStringLiteral("…");
}

// Binary search for the last block that starts at or before position + 1, or block 0 when none
// does. Offsets must be ascending. With offsets 0, 82, 193 and two blocks, position 80 gives block
// 0 and 81 gives block 1.
int ZulBookReader::blockAt(const QList<int>& offsets, int blockCount, int position) {
  int low = 0;
  int high = blockCount;
  while (low + 1 < high) {
    const int middle = (low + high) / 2;
    if (offsets[middle] > position + 1) {
      high = middle;
    } else {
      low = middle;
    }
  }
  return low;
}

void ZulBookReader::restore() {
  const int count = int(book_.blocks.size());
  if (!preferences_) return;
  const qint64 place = preferences_->getInt(placeKey(book_)).value_or(0);
  // Clamped as a 64-bit value before narrowing, so a huge stored number lands on the last block
  // instead of wrapping. A book that has become shorter is handled the same way.
  current_ = int(std::clamp<qint64>(place, 0, count - 1));
  QList<int> marks;
  for (const QString& item : preferences_->getStringList(marksKey(book_)).value_or(QStringList())) {
    bool ok = false;
    const int block = item.toInt(&ok, 10);
    // Entries that are not numbers, are out of range or repeat are dropped, so other methods may
    // index the blocks with a bookmark unchecked. For a book of 20 blocks, "12", "x", "3", "12",
    // "40" becomes 3, 12.
    if (ok && block >= 0 && block < count && !marks.contains(block)) marks.append(block);
  }
  std::sort(marks.begin(), marks.end());
  bookmarks_ = marks;
}

void ZulBookReader::measure(int width) {
  const double scale = OrvoMediaScope::textScaleOf(this);
  // Laying out the whole book is costly, so nothing is done while width, text size and scale are
  // unchanged.
  if (measuredWidth_ == width && measuredTextSize_ == textSize_ && measuredScale_ == scale) return;
  measuredWidth_ = width;
  measuredTextSize_ = textSize_;
  measuredScale_ = scale;
  const int keep = current_;
  // Cached layouts were wrapped for the old width or size and would no longer fit the new offsets.
  area_->forgetLayouts();
  QList<int> offsets;
  offsets.reserve(book_.blocks.size() + 1);
  offsets.append(0);
  for (const ZulBookBlock& block : book_.blocks) {
    const auto layout = layBlock(block, textSize_, scale, width - 2 * kSideMargin, layoutDirection());
    // Each entry is the top of a block, and one extra entry marks the end of the text. At a line
    // height of 28.8, blocks of two and three lines give 0, 82 and 193: 58 + 24, then 87 + 24
    // more.
    offsets.append(offsets.last() + layoutHeight(*layout, block, textSize_, scale) + 2 * kVerticalMargin);
  }
  offsets_ = std::move(offsets);
  // Set before the range changes: the scroll bar may then move by itself, and moved() would take
  // that for reading and overwrite the current block.
  jumpPending_ = true;
  area_->updateRange();
  // The jump waits for the next turn of the event loop, after the resize in progress. A hidden
  // reader clears the flag but does not jump.
  QTimer::singleShot(0, this, [this, keep] {
    jumpPending_ = false;
    if (isVisible()) jump(keep);
  });
}

void ZulBookReader::jump(int block) {
  if (!area_ || offsets_.isEmpty()) return;
  block = std::clamp(block, 0, int(book_.blocks.size()) - 1);
  area_->updateRange();
  // A block near the end cannot always reach the top of the view, so the target stops at the
  // greatest offset.
  const int target = std::clamp(offsets_[block], 0, area_->maxOffset());
  area_->verticalScrollBar()->setValue(target);
  // Set after the scroll, because setValue() runs moved(), which may pick an earlier block. With
  // offsets 0, 82, 193 in a view 200 high, a jump to block 1 stops at 73, where moved() finds
  // block 0.
  current_ = block;
  // Cancels the save that moved() may just have scheduled, as the place is written right below.
  if (saveTimer_) clock_->cancel(saveTimer_);
  saveTimer_ = 0;
  storePlace();
}

void ZulBookReader::moved(int position) {
  if (offsets_.isEmpty() || !area_ || jumpPending_) return;
  const int top = blockAt(offsets_, int(book_.blocks.size()), position);
  // Scrolling within one block neither writes nor restarts the delay.
  if (top == current_) return;
  current_ = top;
  // Each change of block restarts the delay, so a long scroll is written once it settles and not
  // at every block.
  if (saveTimer_) clock_->cancel(saveTimer_);
  QPointer<ZulBookReader> self(this);
  saveTimer_ = clock_->schedule(kPlaceSaveDelayMicros, [self] {
    if (!self) return;
    self->saveTimer_ = 0;
    self->storePlace();
  });
}

void ZulBookReader::storePlace() {
  if (preferences_) preferences_->setInt(placeKey(book_), current_);
}

void ZulBookReader::storeBookmarks() {
  if (!preferences_) return;
  QStringList stored;
  for (int block : bookmarks_) stored.append(QString::number(block));
  preferences_->setStringList(marksKey(book_), stored);
}

void ZulBookReader::saveBookmark() {
  // Marking the same block again adds no duplicate. Sorting keeps the list in reading order.
  if (!bookmarks_.contains(current_)) {
    bookmarks_.append(current_);
    std::sort(bookmarks_.begin(), bookmarks_.end());
  }
  storeBookmarks();
  OrvoSnackBarRequest request;
  request.text = QStringLiteral("Bookmark saved");
  request.durationMs = 1000;
  orvoShowSnackBar(this, request);
}

void ZulBookReader::changeTextSize(int delta) {
  textSize_ = std::clamp(textSize_ + delta, kMinTextSize, kMaxTextSize);
  smaller_->setEnabled(textSize_ > kMinTextSize);
  larger_->setEnabled(textSize_ < kMaxTextSize);
  // Measures again only if the size really changed, and then returns to the block being read,
  // whose pixel offset is now different.
  measure(area_->viewport()->width());
  area_->viewport()->update();
}

// Builds the rows for either list. It is called again for the open bookmarks dialog after a
// removal, so it must depend only on the current state.
QWidget* ZulBookReader::contentsRows(bool bookmarks, QWidget* dialogContent) {
  auto* rows = new QWidget;
  auto* column = new QVBoxLayout(rows);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (bookmarks && bookmarks_.isEmpty()) {
    column->addWidget(new OrvoText(QStringLiteral("No saved bookmarks yet.")));
  }
  // Closes the dialog with the block number as its result; contents() is waiting for it and makes
  // the jump.
  auto choose = [dialogContent](int block) { orvoCloseModal(dialogContent, block); };
  if (!bookmarks) {
    for (const ZulBookSection& section : book_.sections) {
      auto* row = new OrvoListRow(section.title);
      row->setDense(true);
      const int block = section.block;
      connect(row, &OrvoListRow::clicked, row, [choose, block] { choose(block); });
      column->addWidget(row);
    }
  } else {
    for (int block : bookmarks_) {
      auto* row = new OrvoListRow(bookmarkLabel(book_.blocks[block].text));
      row->setDense(true);
      row->setObjectName(QStringLiteral("zul-bookmark-") + QString::number(block));
      OrvoButton* remove = orvoIconButton(QStringLiteral("delete"), QStringLiteral("Remove bookmark"));
      if (!OrvoTamberloPresentation::maybeOf(this)) remove->setStyleOverride(orvoItalianActionFinish());
      // Storing the bookmarks needs no dialog, but redrawing does, so the dialog's content is held
      // by a pointer that turns null when it is destroyed.
      QPointer<QWidget> content(dialogContent);
      orvoConnectPress(remove, [this, block, content] {
        bookmarks_.removeAll(block);
        storeBookmarks();
        if (!content) return;
        // Redraw the open dialog's rows on the next turn: this button belongs to them.
        QTimer::singleShot(0, content, [this, content] {
          if (!content) return;
          auto* scroll = content->findChild<OrvoScrollView*>(QStringLiteral("zul-contents-rows"));
          if (scroll) scroll->setWidget(contentsRows(true, content));
        });
      });
      row->setTrailingWidget(remove);
      connect(row, &OrvoListRow::clicked, row, [choose, block] { choose(block); });
      column->addWidget(row);
    }
  }
  column->addStretch(1);
  return rows;
}

// Opens the dialog, waits for it to close and jumps to the chosen block.
QCoro::Task<void> ZulBookReader::contents(bool bookmarks) {
  const QString title = bookmarks ? QStringLiteral("Saved bookmarks") : QStringLiteral("Table of contents");
  auto* content = new QWidget;
  content->setObjectName(bookmarks ? QStringLiteral("zul-bookmarks-dialog") : QStringLiteral("zul-contents-dialog"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new OrvoScrollView;
  scroll->setObjectName(QStringLiteral("zul-contents-rows"));
  scroll->setWidget(contentsRows(bookmarks, content));
  const int available = window() ? window()->width() - 96 : 400;
  // A window 360 wide gives rows of 264, and one of 496 or more gives 400. The floor of 200 holds
  // even when the window is narrower.
  scroll->setFixedWidth(std::clamp(available, 200, 400));
  // Half the window's height, kept between 120 and 360: a window 500 high gives 250.
  scroll->setMinimumHeight(std::min(360, std::max(120, (window() ? window()->height() : 600) / 2)));
  column->addWidget(scroll);
  OrvoDialogAction close;
  close.label = QStringLiteral("Close");
  QList<OrvoDialogAction> actions{close};
  auto* box = new OrvoDialogBox(title, content, actions);
  // The reader can be destroyed while the dialog is open, so it is checked again after the wait.
  QPointer<ZulBookReader> self(this);
  QFuture<QVariant> chosen = orvoShowDialog(this, box);
  const QVariant result = co_await chosen;
  // An invalid result means that no row was chosen, and the place stays as it was.
  if (!self || !result.isValid()) co_return;
  bool ok = false;
  const int block = result.toInt(&ok);
  if (ok) self->jump(block);
}

// Runs at each showing, since the presentation is looked up from where the widget sits. An empty
// style removes the override. It also sets the size buttons' first enabled state, which the
// constructor leaves alone.
void ZulBookReader::applyButtonStyles() {
  const bool branded = OrvoTamberloPresentation::maybeOf(this);
  for (OrvoButton* button : headerButtons_) {
    if (branded) {
      button->setStyleOverride(OrvoButtonStyle{});
    } else {
      button->setStyleOverride(orvoItalianActionFinish());
    }
  }
  smaller_->setEnabled(textSize_ > kMinTextSize);
  larger_->setEnabled(textSize_ < kMaxTextSize);
}

void ZulBookReader::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  applyButtonStyles();
}
