/*
 * Shows one library entry as a chapter reader. The book and the user's bookshelf load in separate
 * coroutines, each numbered so that an outdated answer is dropped. buildBody makes the loading,
 * message or reading view from the current state, and showChapter then fills the reading view:
 * with pages measured to the surface or, under the Tamberlo presentation, with one lazily built
 * list of the whole book. Theme, size, chapter and layout changes come back through these same
 * methods, where stored keys decide whether pages or list items must be made again.
 */
#include "app/library/pages/orvo_codex_reader_screen.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <cmath>
#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include "app/account/orvo_auth_controller.h"
#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_log.h"
#include "app/library/orvo_codex_bookshelf.h"
#include "app/library/orvo_codex_library.h"
#include "app/library/pages/orvo_codex_openers.h"
#include "app/library/pages/orvo_codex_tablet.h"
#include "app/library/style/orvo_codex_style.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_anchored_list.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_clamped_text.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_popup_menu.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/theme/orvo_theme_markers.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"

namespace {

constexpr QRgb kReaderBackground = 0xFF090D1A;
constexpr QRgb kReaderInk = 0xFFF2F5FF;
constexpr QRgb kReaderPaper = 0xFF111A2D;
constexpr QRgb kReaderBorder = 0xFF445575;
constexpr QRgb kReaderGold = 0xFFD8B560;
// What the sheet's margins, padding and the chevron row take from the reading surface.
constexpr int kPageHeightAllowance = 146;
// The holder's side margins of 14 and the sheet's padding of 24 take 76 pixels, and 5 more are
// left free. A change to either margin has to be carried over here, or the pages are measured for
// a width they do not get.
constexpr int kPageWidthAllowance = 81;

const QString kSaveFailed = QStringLiteral("Bookshelf could not be saved. Please retry.");

// Looks for the direction in the block's raw JSON, in upper or lower case and anywhere in the
// value, so "RTL" counts as well as "right-to-left". A raw value that is no object, a missing
// field or one that is not a string means left to right.
bool readerRightToLeft(const OrvoCodexBlock& block) {
  const OrvoJson& raw = block.rawJson();
  const auto it = raw.is_object() ? raw.find("direction") : raw.end();
  if (it == raw.end() || !it->is_string()) return false;
  const QString direction = orvoJsonToQString(it->get_ref<const std::string&>()).toLower();
  return direction.contains(QLatin1String("rtl")) || direction.contains(QLatin1String("right-to-left"));
}

// One block as selectable text, laid out exactly as the paginator measured it (at its width when
// given one), with room above and below.
class ReaderBlockView : public QWidget {
 public:
  ReaderBlockView(QString text, OrvoCodexReadingStyle style, bool rightToLeft, double scale,
                  std::optional<double> layoutWidth, int above, int below)
      : text_(std::move(text)), style_(std::move(style)), rightToLeft_(rightToLeft), scale_(scale),
        layoutWidth_(layoutWidth), above_(above), below_(below) {
    setObjectName(QStringLiteral("codex-reader-block"));
    // Focus on click is what brings Copy and Select All to this block; losing the focus clears its
    // selection again in focusOutEvent.
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(text_);
  }
  const QString& text() const { return text_; }
  QString selectedText() const {
    const auto [start, end] = selection();
    return text_.mid(start, end - start);
  }
  void selectAll() {
    anchor_ = 0;
    cursor_ = text_.size();
    update();
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override {
    // The laid-out height can be fractional and is rounded up so that the last line is not cut:
    // 40.3 with 0 above and 10 below makes 51.
    return above_ + int(std::ceil(layoutAt(width).height())) + below_;
  }
  QSize sizeHint() const override { return {200, heightForWidth(width() > 0 ? width() : 200)}; }
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }
  // The text's bottom in this widget's coordinates.
  double textBottom() const { return above_ + layoutAt(width()).height(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const auto [start, end] = selection();
    layoutAt(width()).draw(painter, QPointF(0, above_), start, end, orvoWithOpacity(style_.color, 0.28));
  }
  void mousePressEvent(QMouseEvent* event) override {
    // QWidget's own handler ignores the press, so the other buttons go on to the parent widget.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    anchor_ = cursor_ = positionAt(event->position());
    update();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!(event->buttons() & Qt::LeftButton)) return;
    cursor_ = positionAt(event->position());
    update();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Copy)) {
      // With nothing selected the clipboard keeps its content, but the key still counts as handled
      // and goes no further.
      if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard && !selectedText().isEmpty()) {
        clipboard->setText(selectedText());
      }
      return;
    }
    if (event->matches(QKeySequence::SelectAll)) return selectAll();
    QWidget::keyPressEvent(event);
  }
  void focusOutEvent(QFocusEvent* event) override {
    // Each block keeps a selection of its own, so it is dropped here; otherwise marks would stay
    // behind in a block the user has left.
    anchor_ = cursor_ = 0;
    update();
    QWidget::focusOutEvent(event);
  }

 private:
  // The anchor stays where the press was and the cursor follows the drag, so either may come
  // first. A press at 9 dragged back to 4 gives 4 and 9, from which selectedText takes 5
  // characters.
  std::pair<qsizetype, qsizetype> selection() const { return {std::min(anchor_, cursor_), std::max(anchor_, cursor_)}; }
  qsizetype positionAt(const QPointF& point) const { return layoutAt(width()).positionAt(point - QPointF(0, above_)); }
  // Painting, hit testing and measuring share one stored layout, made again only when the width
  // differs from the last one asked for. The returned reference is therefore valid only until a
  // call with another width. A fixed layoutWidth_ wins over the widget's width, and a widget
  // without any width is laid out at 1.
  const OrvoCodexBlockLayout& layoutAt(int width) const {
    const double at = layoutWidth_.value_or(std::max(1, width));
    if (!layout_ || layoutAt_ != at) {
      layout_ = std::make_unique<OrvoCodexBlockLayout>(text_, style_, rightToLeft_, scale_, at);
      layoutAt_ = at;
    }
    return *layout_;
  }

  QString text_;
  OrvoCodexReadingStyle style_;
  bool rightToLeft_;
  double scale_;
  std::optional<double> layoutWidth_;
  int above_, below_;
  qsizetype anchor_ = 0, cursor_ = 0;
  mutable std::unique_ptr<OrvoCodexBlockLayout> layout_;
  mutable double layoutAt_ = -1;
};

// The reading sheet: its fill, corner radius and, in the wide layout, border and shadow.
class ReaderPaper : public QWidget {
 public:
  explicit ReaderPaper(QWidget* content) {
    setObjectName(QStringLiteral("codex-reader-paper"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(content);
  }
  void setLook(QColor fill, bool wide, QColor border, QColor shadow) {
    fill_ = fill;
    wide_ = wide;
    border_ = border;
    shadow_ = shadow;
    update();
  }
  bool isWide() const { return wide_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = wide_ ? 22 : 4;
    if (wide_) {
      // A soft shadow 8 below, spread over about 24 pixels.
      for (int step = 0; step < 6; ++step) {
        QColor layer = shadow_;
        layer.setAlphaF(shadow_.alphaF() / 6);
        const double grow = 2 + step * 2;
        painter.setPen(Qt::NoPen);
        painter.setBrush(layer);
        painter.drawRoundedRect(box.translated(0, 8).adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
      }
    }
    OrvoShape shape{OrvoCornerRadii::all(radius), std::nullopt};
    if (wide_) shape.side = OrvoBorderSide{border_, 1};
    orvoPaintShape(painter, box, shape, fill_);
  }

 private:
  QColor fill_ = QColor::fromRgba(kReaderPaper);
  bool wide_ = false;
  QColor border_, shadow_;
};

// Tells the reader when the reading surface's size changes (the page split follows it).
class ReaderSurface : public QWidget {
 public:
  explicit ReaderSurface(std::function<void()> resized) : resized_(std::move(resized)) {
    setObjectName(QStringLiteral("codex-reader-surface"));
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    // This runs inside the resize itself, when width() and height() already give the new size,
    // which is what splitPages reads from the surface.
    resized_();
  }

 private:
  std::function<void()> resized_;
};

OrvoTextStyle readerTitleStyle(const QColor& ink) {
  OrvoTextStyle style;
  style.family = QString::fromLatin1(kOrvoDisplayFamily);
  style.size = 22;
  style.weight = 700;
  style.height = 1.25;
  style.letterSpacing = 0;  // not the text role's
  style.color = ink;
  return style;
}

// A title kept to `maxLines` lines in `style`; a word longer than the line (a link) breaks at its
// end instead of running past the row.
OrvoClampedText* readerTitle(const char* name, const OrvoTextStyle& style, int maxLines) {
  auto* title = new OrvoClampedText(QString(), maxLines);
  title->setObjectName(QLatin1String(name));
  title->setStyleOverride(style);
  title->setBreaksLongWords(true);
  return title;
}

}  // namespace

// The app bar and theme scope made here last as long as the page, while the body under them is
// rebuilt again and again. A null library or uid getter is replaced first, so the other methods
// use both without a test.
OrvoCodexReaderScreen::OrvoCodexReaderScreen(std::shared_ptr<OrvoCodexLibrary> library, OrvoCodexEntry entry,
                                             std::function<QString()> currentUid, OrvoAuthController* auth,
                                             QWidget* parent)
    : QWidget(parent), library_(std::move(library)), entry_(std::move(entry)), currentUid_(std::move(currentUid)),
      auth_(auth) {
  setObjectName(QStringLiteral("codex-reader"));
  if (!library_) library_ = std::make_shared<OrvoCodexLibrary>();
  if (!currentUid_) currentUid_ = [] { return QString(); };
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* page = new QWidget;
  pageColumn_ = new QVBoxLayout(page);
  pageColumn_->setContentsMargins(0, 0, 0, 0);
  pageColumn_->setSpacing(0);

  OrvoButton* back = orvoCodexIconButton("codex-reader-back", "arrow_back", QStringLiteral("Back"));
  orvoConnectPress(back, [this] {
    if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this)) navigator->maybePop();
  });
  shelfButton_ = orvoCodexIconButton("codex-reader-bookshelf", "bookmark_border", QStringLiteral("Bookshelf"));
  orvoConnectPress(shelfButton_, [this] { openBookshelfMenu(); });
  QList<QWidget*> actions{shelfButton_};
  if (entry_.model) {
    OrvoButton* model = orvoCodexIconButton("codex-reader-model", "view_in_ar", QStringLiteral("Rotating artifact"));
    orvoConnectPress(model, [this] { orvoOpenCodexModel(this, entry_.model->toString(), entry_.displayTitle()); });
    actions << model;
    // followLook restyles the buttons in finished_ when it finds the community palette present or
    // absent.
    finished_ << model;
  }
  OrvoButton* info = orvoCodexIconButton("codex-reader-information", "info_outline", QStringLiteral("Information"));
  orvoConnectPress(info, [this] { information(); });
  actions << info;
  finished_ << back << info;

  // In the body face and the reader's ink, not the bar's title style.
  OrvoTextStyle titleStyle;
  titleStyle.family = QString::fromLatin1(kOrvoBodyFamily);
  titleStyle.size = 20;
  titleStyle.weight = 500;
  titleStyle.letterSpacing = 0;
  titleStyle.color = QColor::fromRgba(kReaderInk);
  OrvoClampedText* title = readerTitle("codex-reader-title", titleStyle, 1);
  title->setFullText(entry_.displayTitle());
  OrvoTooltip::install(title, entry_.title);  // the bar shows the shortened title, the tooltip all of it
  OrvoAppBarConfig bar;
  bar.leading = back;
  bar.title = title;
  bar.leadingWidth = 48;
  bar.actions = actions;
  auto* appBar = new OrvoAppBar(bar);
  appBar->setObjectName(QStringLiteral("codex-reader-app-bar"));
  pageColumn_->addWidget(appBar);

  themed_ = new OrvoThemeScope(orvoCodexSurfaceTheme(entry_.collection == QLatin1String("artifacts")));
  themed_->setObjectName(QStringLiteral("codex-reader-theme"));
  themed_->setAnimationDuration(0);
  themed_->setChild(page);
  outer->addWidget(themed_);

  if (auth_) connect(auth_.data(), &OrvoAuthController::changed, this, [this] { shelfAccountChanged(); });
  // Has to come after shelfButton_ is made, because the load refreshes that button's icon once the
  // shelf is open.
  loadShelf();
  // Both flags are read before the first buildBody, which picks its widgets by them. The
  // followLook call below then finds no difference and does not build the body a second time.
  branded_ = orvoCommunityPalette(this) != nullptr;
  presented_ = OrvoTamberloPresentation::maybeOf(this) != nullptr;
  buildBody();
  orvoWatchTamberloLook(this, [this] { followLook(); });
  followLook();
  loadBook();
}

OrvoCodexReaderScreen::~OrvoCodexReaderScreen() {
  // Outdates both loads that may still be waiting. A resumed load tests its QPointer before the
  // number, so it stops without reading a member of the destroyed page.
  ++bookGeneration_;
  ++shelfGeneration_;
}

// The user's choice in reflow_ counts only where buildReading offers the toggle: with a community
// palette and outside the artifacts. Everywhere else the text keeps its source lines, whatever
// reflow_ holds, so the two conditions must stay the same.
bool OrvoCodexReaderScreen::effectiveReflow() const {
  return reflow_ && branded_ && entry_.collection != QLatin1String("artifacts");
}

// The theme and the button finishes are set on each call, but the body is rebuilt only when the
// palette or the presentation appears or disappears, since those two decide which widgets it has.
// The rebuild keeps chapter_ and page_, so the reader stays at the chapter and page.
void OrvoCodexReaderScreen::followLook() {
  const bool branded = orvoCommunityPalette(this) != nullptr;
  const bool presented = OrvoTamberloPresentation::maybeOf(this) != nullptr;
  themed_->setTheme(branded ? OrvoThemeScope::of(this)
                            : orvoCodexSurfaceTheme(entry_.collection == QLatin1String("artifacts")));
  for (const QPointer<OrvoButton>& button : finished_) {
    if (button) button->setStyleOverride(branded ? OrvoButtonStyle{} : orvoItalianActionFinish());
  }
  orvoNotifyThemeBelow(themed_);
  if (branded != branded_ || presented != presented_) {
    branded_ = branded;
    presented_ = presented;
    buildBody();
  }
  update();
}

void OrvoCodexReaderScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), orvoCommunityBackground(this, QColor::fromRgba(kReaderBackground)));
}

void OrvoCodexReaderScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (paper_) {
    // The static_cast rests on paper_ being set in one place, buildReading, and always to a
    // ReaderPaper; buildBody clears it.
    auto* paper = static_cast<ReaderPaper*>(paper_.data());
    // Only crossing the wide limit matters here, since a new page split is started by the
    // surface's own resize. The test must match the one in showChapter, or the sheet would look
    // out of date at every resize.
    const bool wide = presented_ && window()->width() >= OrvoTamberloModuleFrame::kWideWidth;
    if (paper->isWide() != wide) showChapter();
  }
}

// Runs up to its co_await before the caller goes on, so the loader is already showing when the
// constructor or the Retry press returns. Both drop the task, and QCoro lets it run to its end
// regardless.
QCoro::Task<void> OrvoCodexReaderScreen::loadBook() {
  QPointer<OrvoCodexReaderScreen> self(this);
  const int generation = ++bookGeneration_;
  loading_ = true;
  book_.reset();
  buildBody();
  std::optional<OrvoCodexBook> book;
  try {
    auto reading = library_->read(entry_);
    book = co_await std::move(reading);
  } catch (...) {
    // The failure goes no further than the log: `book` stays empty, and buildBody turns that into
    // the message with Retry.
    orvoLog("Codex", QStringLiteral("A manuscript failed to load (%1).").arg(orvoFailureTypeName(std::current_exception())));
  }
  // The page may have been destroyed during the wait, so `self` is tested before any member is
  // read. If a newer load has started, this result is dropped and the newer one clears loading_.
  if (!self || bookGeneration_ != generation) co_return;
  loading_ = false;
  book_ = std::move(book);
  chapter_ = 0;
  page_ = 0;
  pageKey_.reset();
  // buildBody resets the other two keys itself but not this one. Without the reset here
  // buildContinuous would keep the items cut from the former book.
  continuousKey_.reset();
  continuousPosition_.reset();
  buildBody();
}

// Replaces the whole body with one of four views: loader, failure with Retry, notice of an empty
// book, or the reading view. Call it whenever loading_, book_, branded_ or presented_ has changed.
void OrvoCodexReaderScreen::buildBody() {
  if (body_) {
    // The old body can hold the very button whose press led here, as with Retry, so it is taken
    // out of sight now and deleted only when control is back in the event loop.
    body_->hide();
    body_->setParent(nullptr);
    body_->deleteLater();
  }
  // These point into the old body and are cleared before anything new is made. Afterwards a null
  // chapterTitle_ means there is no reading view, and showChapter then does nothing.
  chapterTitle_ = nullptr;
  sourceLines_ = nullptr;
  surface_ = paper_ = pageView_ = continuous_ = counter_ = nullptr;
  previous_ = next_ = nullptr;
  pageKey_.reset();
  // A new list starts out empty. If the old position stayed, buildContinuous would take it as
  // unchanged and return without filling the list. The items do not depend on the widgets, so
  // continuousKey_ is left alone.
  continuousPosition_.reset();

  body_ = new QWidget;
  body_->setObjectName(QStringLiteral("codex-reader-body"));
  auto* column = new QVBoxLayout(body_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (loading_) {
    column->addStretch(1);
    column->addWidget(orvoCodexLoader(orvoCommunityAccent(this, QColor::fromRgba(kReaderGold)), "codex-reader-loading"), 0,
                      Qt::AlignCenter);
    column->addStretch(1);
  } else if (!book_ || book_->chapters.isEmpty()) {
    column->addStretch(1);
    auto* message = new OrvoText(book_ ? QStringLiteral("No manuscript is available for this work yet.")
                                       : QStringLiteral("The manuscript could not load."));
    message->setObjectName(QStringLiteral("codex-reader-message"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    column->addWidget(message);
    // Having no book means the load failed and can be tried again. A book without chapters did
    // load, so it gets its message without the button.
    if (!book_) {
      auto* retry = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Retry"));
      retry->setObjectName(QStringLiteral("codex-reader-retry"));
      orvoConnectPress(retry, [this] { loadBook(); });
      column->addSpacing(16);
      column->addWidget(retry, 0, Qt::AlignCenter);
    }
    column->addStretch(1);
  } else {
    buildReading(column);
  }
  pageColumn_->addWidget(body_, 1);
  body_->show();
  orvoNotifyThemeBelow(themed_);
  // The surface may not have its final size yet. That does no harm to the split, since the surface
  // calls showChapter again when it is resized and the new size makes a new key.
  if (chapterTitle_) showChapter();
}

// Makes the reading view without its text and stores the parts that showChapter, splitPages and
// showPage fill later. Either continuous_ or pageView_ is set, never both, and showChapter chooses
// its way by that.
void OrvoCodexReaderScreen::buildReading(QVBoxLayout* column) {
  const QColor ink = orvoCommunityInk(this, QColor::fromRgba(kReaderInk));
  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("codex-reader-chapter-header"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(14, 4, 14, 0);
  row->setSpacing(4);
  OrvoClampedText* title = readerTitle("codex-reader-chapter-title", readerTitleStyle(ink), 2);
  row->addWidget(title, 1);
  chapterTitle_ = title;
  if (branded_ && entry_.collection != QLatin1String("artifacts")) {
    OrvoButton* toggle = orvoCodexIconButton("codex-reader-source-lines", "wrap_text", QString());
    toggle->setCheckable(true);
    orvoConnectPress(toggle, [this] {
      // The button's own checked state is not read; showChapter sets it anew from reflow_, so the
      // two cannot drift apart.
      reflow_ = !reflow_;
      pageKey_.reset();
      showChapter();
    });
    row->addWidget(toggle);
    sourceLines_ = toggle;
  }
  OrvoButton* chapters = orvoCodexIconButton("codex-reader-chapters", "list", QStringLiteral("Choose chapter"));
  orvoConnectPress(chapters, [this] { chooseChapter(); });
  row->addWidget(chapters);
  column->addWidget(header);

  auto* surface = new ReaderSurface([this] { showChapter(); });
  auto* surfaceColumn = new QVBoxLayout(surface);
  surfaceColumn->setContentsMargins(0, 0, 0, 0);
  surfaceColumn->setSpacing(0);
  QWidget* content;
  if (presented_) {
    auto* list = new OrvoAnchoredLazyList;
    list->setObjectName(QStringLiteral("codex-reader-continuous"));
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    continuous_ = list;
    content = list;
  } else {
    auto* pageView = new QWidget;
    pageView->setObjectName(QStringLiteral("codex-reader-page"));
    auto* blocks = new QVBoxLayout(pageView);
    blocks->setContentsMargins(0, 0, 0, 0);
    blocks->setSpacing(0);
    // The stretch keeps a short page at the top of the sheet. It must remain the last item,
    // because showPage puts the blocks before it and counts on it when clearing.
    blocks->addStretch(1);
    pageView_ = pageView;
    content = pageView;
  }
  auto* paper = new ReaderPaper(content);
  paper_ = paper;
  auto* paperHolder = new QWidget;
  auto* paperMargins = new QVBoxLayout(paperHolder);
  paperMargins->setContentsMargins(14, 12, 14, 12);
  paperMargins->addWidget(paper);
  surfaceColumn->addWidget(paperHolder, 1);

  if (!presented_) {
    auto* chevrons = new QWidget;
    chevrons->setObjectName(QStringLiteral("codex-reader-chevrons"));
    auto* chevronRow = new QHBoxLayout(chevrons);
    chevronRow->setContentsMargins(14, 0, 14, 8);
    OrvoButton* previous = orvoCodexIconButton("reader-page-previous", "chevron_left", QStringLiteral("Previous reading page"));
    orvoConnectPress(previous, [this] { previousPage(); });
    OrvoButton* next = orvoCodexIconButton("reader-page-next", "chevron_right", QStringLiteral("Next reading page"));
    orvoConnectPress(next, [this] { nextPage(); });
    OrvoTextStyle counterStyle;
    counterStyle.size = 16;
    counterStyle.weight = 600;
    counterStyle.letterSpacing = 0.04;
    counterStyle.color = ink;
    auto* counter = new OrvoText;
    counter->setObjectName(QStringLiteral("reader-page-counter"));
    counter->setStyleOverride(counterStyle);
    counter->setAlignment(Qt::AlignCenter);
    chevronRow->addWidget(previous);
    chevronRow->addWidget(counter, 1);
    chevronRow->addWidget(next);
    surfaceColumn->addWidget(chevrons);
    previous_ = previous;
    next_ = next;
    counter_ = counter;
    for (OrvoButton* button : {previous, next}) {
      // The chevrons go when the body goes, so they are styled here and not listed in finished_. A
      // change of the palette's presence rebuilds the body and passes here again.
      button->setStyleOverride(branded_ ? OrvoButtonStyle{} : orvoItalianActionFinish());
    }
  }
  surface_ = surface;
  column->addWidget(surface, 1);
}

// Expects a loaded book and a valid chapter index and tests neither; its caller splitPages is
// reached through showChapter, which has checked the book.
QList<OrvoCodexBlock> OrvoCodexReaderScreen::chapterBlocks(int chapter) const {
  const QList<OrvoCodexBlock>& blocks = book_->chapters[chapter].blocks;
  return effectiveReflow() ? reflowProse(blocks) : blocks;
}

// The common way to bring the view up to date after a rebuild, a chapter choice, the toggle or a
// resize. It may be called often, since the page split and the list are made again only when their
// keys differ. chapter_ is in range here because loadBook sets it to 0 and choose refuses others.
void OrvoCodexReaderScreen::showChapter() {
  if (!book_ || book_->chapters.isEmpty() || !chapterTitle_) return;
  const QColor ink = orvoCommunityInk(this, QColor::fromRgba(kReaderInk));
  chapterTitle_->setFullText(book_->chapters[chapter_].title);
  if (sourceLines_) {
    // Checked stands for kept source lines, the opposite of reflow_. The tip names what the next
    // press does, not the present state.
    sourceLines_->setChecked(!reflow_);
    const QString tip = reflow_ ? QStringLiteral("Preserve source lines (poetry or original layout)")
                                : QStringLiteral("Reflow prose across the page");
    sourceLines_->setAccessibleName(tip);
    OrvoTooltip::install(sourceLines_, tip);
  }
  if (paper_) {
    const bool wide = presented_ && window()->width() >= OrvoTamberloModuleFrame::kWideWidth;
    static_cast<ReaderPaper*>(paper_.data())
        ->setLook(orvoCommunityScriptureSurface(this, QColor::fromRgba(kReaderPaper)), wide,
                  orvoCommunityBorder(this, QColor::fromRgba(kReaderBorder)), orvoWithOpacity(ink, 0.06));
  }
  if (continuous_) {
    buildContinuous();
  } else {
    splitPages();
  }
}

// Measures the chapter again only when the chapter, the surface's size, the text scale or the
// reflow has changed. With an equal key the existing pages are kept and just the current one is
// drawn again.
void OrvoCodexReaderScreen::splitPages() {
  if (!surface_ || !pageView_) return;
  const double scale = OrvoMediaScope::textScaleOf(this);
  const PageKey key{chapter_, surface_->width(), surface_->height(), scale * 20, effectiveReflow()};
  if (pageKey_ != key) {
    const QColor ink = orvoCommunityInk(this, QColor::fromRgba(kReaderInk));
    // The paginator gets only the room left for text: a surface 400 wide and 700 high leaves 319
    // by 554.
    pages_ = codexReadingPages(chapterBlocks(chapter_), ink, scale, key.height - kPageHeightAllowance,
                               key.width - kPageWidthAllowance);
    pageKey_ = key;
    // A new split can have fewer pages than before. On page 7 of 10, index 6, a larger surface
    // that needs only 4 pages moves the reader to index 3, the last one.
    page_ = std::clamp(page_, 0, int(pages_.size()) - 1);
  }
  showPage();
}

void OrvoCodexReaderScreen::showPage() {
  if (!pageView_ || pages_.isEmpty() || !pageKey_) return;
  auto* blocks = static_cast<QVBoxLayout*>(pageView_->layout());
  // takeAt removes the item from the layout but frees neither it nor its widget, so both are
  // deleted here. Stopping at one item spares the closing stretch.
  while (blocks->count() > 1) {
    QLayoutItem* item = blocks->takeAt(0);
    delete item->widget();
    delete item;
  }
  const QColor ink = orvoCommunityInk(this, QColor::fromRgba(kReaderInk));
  const double scale = OrvoMediaScope::textScaleOf(this);
  // This is the width the split was measured for, taken from the key and not from the widget, so
  // that lines break where the paginator broke them. It is held to at least 1 for a surface
  // narrower than the allowance.
  const double width = std::max(1, pageKey_->width - kPageWidthAllowance);
  int at = 0;
  for (const OrvoCodexBlock& slice : pages_[page_]) {
    auto* view = new ReaderBlockView(slice.text, codexReadingStyle(slice, ink), readerRightToLeft(slice), scale, width, 0,
                                     int(kCodexBlockGap));
    blocks->insertWidget(at++, view);
  }
  static_cast<OrvoText*>(counter_.data())
      ->setText(QStringLiteral("Page %1 of %2").arg(page_ + 1).arg(pages_.size()));
  previous_->setEnabled(canGoBack());
  next_->setEnabled(canGoOn());
}

// The chevrons lead across chapters, so going back ends only at the first page of the first
// chapter.
bool OrvoCodexReaderScreen::canGoBack() const { return page_ > 0 || chapter_ > 0; }

// On the last page of chapter 2 of 5 this is still true, because nextPage then opens chapter 3. It
// turns false on the last page of the last chapter.
bool OrvoCodexReaderScreen::canGoOn() const {
  return page_ + 1 < pages_.size() || (book_ && chapter_ + 1 < book_->chapters.size());
}

void OrvoCodexReaderScreen::previousPage() {
  if (page_ > 0) {
    --page_;
    showPage();
  } else if (chapter_ > 0) {
    // Leads to the first page of the earlier chapter, not its last, since choose sets page_ to 0.
    choose(chapter_ - 1);
  }
}

void OrvoCodexReaderScreen::nextPage() {
  if (page_ + 1 < pages_.size()) {
    ++page_;
    showPage();
  } else if (book_ && chapter_ + 1 < book_->chapters.size()) {
    choose(chapter_ + 1);
  }
}

void OrvoCodexReaderScreen::choose(int chapter) {
  // An index outside the book is ignored and the present place kept, so callers may pass a
  // dialog's answer on unchecked.
  if (!book_ || chapter < 0 || chapter >= book_->chapters.size()) return;
  chapter_ = chapter;
  page_ = 0;
  pageKey_.reset();
  showChapter();
}

// Joins lines that were broken only by the source's layout. A run of line breaks with the blanks
// around it is one match: with a single newline it becomes one space, with two or more it stays as
// written, so paragraphs remain apart. "In the \n  beginning\n\nGod" becomes "In the
// beginning\n\nGod". Blocks other than "paragraph" and "page" pass through untouched.
QList<OrvoCodexBlock> OrvoCodexReaderScreen::reflowProse(const QList<OrvoCodexBlock>& blocks) {
  static const QRegularExpression sourceLineBreaks(QStringLiteral("[ \\t]*(?:\\r?\\n[ \\t]*)+"));
  QList<OrvoCodexBlock> flowed;
  flowed.reserve(blocks.size());
  for (const OrvoCodexBlock& block : blocks) {
    if (block.type != QLatin1String("paragraph") && block.type != QLatin1String("page")) {
      flowed << block;
      continue;
    }
    const QString text = codexBlockText(block);
    QString joined;
    joined.reserve(text.size());
    qsizetype last = 0;
    for (auto it = sourceLineBreaks.globalMatch(text); it.hasNext();) {
      const QRegularExpressionMatch match = it.next();
      joined += QStringView(text).mid(last, match.capturedStart() - last);
      joined += match.capturedView().count(u'\n') < 2 ? QStringView(u" ") : match.capturedView();
      last = match.capturedEnd();
    }
    // Adds what follows the last break; for a text without breaks that is the whole of it.
    joined += QStringView(text).mid(last);
    // A copy of the raw object gets new text while its other fields stay, so the direction that
    // readerRightToLeft looks for is carried over to the new block.
    OrvoJson raw = block.rawJson().is_object() ? block.rawJson() : OrvoJson::object();
    raw["text"] = orvoJsonText(joined);
    flowed << OrvoCodexBlock::fromJson(raw);
  }
  return flowed;
}

// Flattens the book into one row of list items: for each chapter a heading without a block, then
// its text in slices of at most kSliceLength. `starts`, when given, receives the index of each
// heading. Two chapters of 3 and 2 slices give 7 items with starts 0 and 4. A block without text
// adds nothing.
QList<OrvoCodexContinuousItem> OrvoCodexReaderScreen::continuousItems(const OrvoCodexBook& book, bool reflow,
                                                                      QList<int>* starts) {
  QList<OrvoCodexContinuousItem> items;
  if (starts) starts->clear();
  for (int chapter = 0; chapter < book.chapters.size(); ++chapter) {
    if (starts) starts->append(int(items.size()));
    items.append(OrvoCodexContinuousItem{chapter, std::nullopt});
    const QList<OrvoCodexBlock>& source = book.chapters[chapter].blocks;
    for (const OrvoCodexBlock& block : reflow ? reflowProse(source) : source) {
      const QString text = codexBlockText(block);
      for (qsizetype at = 0; at < text.size();) {
        qsizetype length = std::min<qsizetype>(kSliceLength, text.size() - at);
        // A cut right after a high surrogate would split one character in two, so the slice ends
        // one unit earlier and the pair opens the next. With a limit of 4 and a pair at units 3
        // and 4, the first slice holds units 0 to 2. The test for a length above 1 keeps the loop
        // moving, since a length of 0 would never end it.
        if (at + length < text.size() && QChar::isHighSurrogate(text.at(at + length - 1).unicode()) && length > 1) {
          --length;
        }
        items.append(OrvoCodexContinuousItem{chapter, codexSliceBlock(block, text.mid(at, length))});
        at += length;
      }
    }
  }
  return items;
}

// Works with two keys: the items depend on the book and the reflow, the place in the list on the
// chapter and the reflow. A chapter choice thus moves the list without cutting the book again.
void OrvoCodexReaderScreen::buildContinuous() {
  auto* list = static_cast<OrvoAnchoredLazyList*>(continuous_.data());
  const bool reflow = effectiveReflow();
  if (continuousKey_ != reflow) {
    items_ = continuousItems(*book_, reflow, &chapterStarts_);
    continuousKey_ = reflow;
    // Forces the setItems call below, because the list still holds the count that belonged to the
    // old items.
    continuousPosition_.reset();
  }
  const std::pair<int, bool> position{chapter_, reflow};
  // showChapter also comes here on each resize of the surface. Without this return the list would
  // be set again from the chapter's start and the user would lose the place scrolled to.
  if (continuousPosition_ == position) return;
  continuousPosition_ = position;
  list->setItems(int(items_.size()), chapterStarts_[chapter_], [this](int index) { return continuousItem(index); });
}

// Called by the list through the lambda given to setItems, so `index` refers to items_ as it was
// when the list was last set.
QWidget* OrvoCodexReaderScreen::continuousItem(int index) {
  const OrvoCodexContinuousItem& item = items_[index];
  const QColor ink = orvoCommunityInk(this, QColor::fromRgba(kReaderInk));
  const double scale = OrvoMediaScope::textScaleOf(this);
  if (!item.block) {
    // The header above the sheet already shows this chapter's title. The item still needs a
    // widget, here one of no height, because leaving it out would shift the indexes held in
    // chapterStarts_.
    if (item.chapter == chapter_) {
      auto* none = new QWidget;
      none->setFixedHeight(0);
      return none;
    }
    OrvoCodexReadingStyle heading;
    heading.size = 22;
    heading.weight = 700;
    heading.height = 1.25;
    heading.color = ink;
    // No fixed width is passed, unlike in showPage, so the text wraps to whatever width the list
    // gives it.
    auto* view = new ReaderBlockView(book_->chapters[item.chapter].title, heading, false, scale, std::nullopt, 24, 24);
    view->setObjectName(QStringLiteral("codex-reader-chapter-heading"));
    return view;
  }
  return new ReaderBlockView(item.block->text, codexReadingStyle(*item.block, ink), readerRightToLeft(*item.block),
                             scale, std::nullopt, 0, int(kCodexBlockGap));
}

// The bookshelf.

QCoro::Task<void> OrvoCodexReaderScreen::loadShelf() {
  QPointer<OrvoCodexReaderScreen> self(this);
  // The uid is taken before the wait, so that the shelf can be matched afterwards with the user it
  // was opened for.
  const QString owner = currentUid_();
  const int generation = ++shelfGeneration_;
  try {
    auto opening = OrvoCodexBookshelf::open(owner);
    std::shared_ptr<OrvoCodexBookshelf> shelf = co_await std::move(opening);
    // The order counts: the page must still exist before its members are read. A shelf opened for
    // one user is dropped when another has signed in meanwhile, even if no newer load was started.
    if (!self || shelfGeneration_ != generation || currentUid_() != owner) co_return;
    shelf_ = std::move(shelf);
    shelfOwner_ = owner;
    refreshShelfButton();
  } catch (...) {
    // Only logs, since the page may be gone by now. The shelf stays as it was, and if there was
    // none the favourite entry remains disabled.
    orvoLog("Codex", QStringLiteral("The bookshelf could not be opened (%1).").arg(orvoFailureTypeName(std::current_exception())));
  }
}

void OrvoCodexReaderScreen::shelfAccountChanged() {
  if (shelfOwner_ && currentUid_() == *shelfOwner_) return;
  // The former user's shelf is let go at once and not when the new one arrives, so the icon and
  // the menu do not show one user's favourites to another during the load.
  shelf_.reset();
  shelfBusy_ = false;
  refreshShelfButton();
  loadShelf();
}

void OrvoCodexReaderScreen::refreshShelfButton() {
  const bool kept = shelf_ && shelf_->contains(entry_);
  shelfButton_->setIconName(kept ? QStringLiteral("bookmark") : QStringLiteral("bookmark_border"));
}

QString OrvoCodexReaderScreen::favoriteLabel() const {
  return shelf_ && shelf_->contains(entry_) ? QStringLiteral("Remove from bookshelf") : QStringLiteral("Add to bookshelf");
}

bool OrvoCodexReaderScreen::favoriteEnabled() const { return shelf_ && !shelfBusy_; }

void OrvoCodexReaderScreen::openBookshelfMenu() {
  auto* menu = new OrvoPopupMenu(shelfButton_);
  menu->setObjectName(QStringLiteral("codex-reader-bookshelf-menu"));
  // The handler goes by this order: index 0 is the favourite entry, and any other opens the
  // bookshelf. Label and enabled state are those of the moment the menu opens.
  menu->setItems({OrvoMenuItem{favoriteLabel(), QString(), favoriteEnabled()},
                  OrvoMenuItem{QStringLiteral("Open bookshelf"), QString(), true}});
  connect(menu, &OrvoPopupMenu::triggered, this, [this](int index) {
    bookshelfAction(index == 0 ? QStringLiteral("favorite") : QStringLiteral("open"));
  });
  // Each press makes a new menu, so a closed one is deleted rather than left to pile up.
  connect(menu, &OrvoPopupMenu::closed, menu, &QObject::deleteLater);
  menu->open();
}

// Runs one of the two menu entries; any other value does nothing. Opening the bookshelf waits for
// that page to close, while a favourite change waits for the save and reports how it went.
QCoro::Task<void> OrvoCodexReaderScreen::bookshelfAction(QString value) {
  QPointer<OrvoCodexReaderScreen> self(this);
  if (value == QLatin1String("open")) {
    QFuture<QVariant> closed = orvoPushCodexBookshelf(this, library_, currentUid_, auth_);
    co_await closed;
    if (!self) co_return;
    // The bookshelf page works on the same user's shelf and may have changed it, so it is opened
    // again to bring this page's icon and label up to date. With no navigator the wait ends at
    // once and the shelf is just reloaded.
    auto reloading = loadShelf();
    co_await std::move(reloading);
    co_return;
  }
  if (value != QLatin1String("favorite")) co_return;
  // Checked again although the menu already disables the entry, because the shelf, a running save
  // or the user may have changed while the menu was open.
  if (!shelf_ || shelfBusy_ || !shelfOwner_ || currentUid_() != *shelfOwner_) co_return;
  // This copy keeps the shelf alive through the save, even if an account change resets shelf_
  // meanwhile.
  const std::shared_ptr<OrvoCodexBookshelf> shelf = shelf_;
  shelfBusy_ = true;
  // Settled before the wait, as the shelf's content differs afterwards and the message must still
  // name what was asked for.
  const bool add = !shelf->contains(entry_);
  bool saved = false;
  try {
    auto saving = shelf->setFavorite(entry_, add);
    co_await std::move(saving);
    saved = true;
  } catch (...) {
    orvoLog("Codex", QStringLiteral("A bookshelf change failed (%1).").arg(orvoFailureTypeName(std::current_exception())));
  }
  if (!self) co_return;
  OrvoSnackBarRequest request;
  request.text = saved ? (add ? QStringLiteral("Added to bookshelf.") : QStringLiteral("Removed from bookshelf."))
                       : kSaveFailed;
  request.durationMs = 4000;
  orvoShowSnackBar(this, request);
  shelfBusy_ = false;
  refreshShelfButton();
}

// Dialogs.

void OrvoCodexReaderScreen::chooseChapter() {
  if (!book_) return;
  auto* rows = new QWidget;
  auto* column = new QVBoxLayout(rows);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (int i = 0; i < book_->chapters.size(); ++i) {
    auto* row = new OrvoListRow(book_->chapters[i].title);
    row->setObjectName(QStringLiteral("codex-reader-chapter-%1").arg(i));
    auto* number = new OrvoText(QString::number(i + 1));
    row->setLeadingWidget(number);
    row->setSelected(i == chapter_);
    row->setMinimumHeight(72);
    // The row closes the dialog with its own index as the result. That int is what the
    // continuation below recognises as a choice.
    connect(row, &OrvoListRow::clicked, row, [row, i] { orvoCloseModal(row, i); });
    column->addWidget(row);
  }
  column->addStretch(1);
  auto* scroll = new OrvoScrollView(rows);
  scroll->setObjectName(QStringLiteral("codex-reader-chapter-list"));
  // Follows the rows' minimum height of 72 up to a ceiling: 3 chapters ask for 216, while 6 would
  // need 432 and get 400, the rest being scrolled.
  scroll->setMinimumHeight(std::min(400, int(book_->chapters.size()) * 72));
  auto* dialog = new OrvoDialogBox(QStringLiteral("Chapters"), scroll, {OrvoDialogAction{QStringLiteral("Close")}});
  dialog->setObjectName(QStringLiteral("codex-reader-chapters-dialog"));
  OrvoModalOptions options;
  options.name = QStringLiteral("codex-reader-chapters");
  QPointer<OrvoCodexReaderScreen> self(this);
  orvoShowDialog(this, dialog, options).then(this, [self](const QVariant& value) {
    // Only an int, as the rows give, moves the reader. Any other result leaves the chapter as it
    // is, and nothing happens if the page has gone before the dialog closed.
    if (self && value.typeId() == QMetaType::Int) self->choose(value.toInt());
  });
}

// Shows the authors and the description under the full title, where the app bar has the shortened
// one. The dialog's result is not used.
void OrvoCodexReaderScreen::information() {
  QString body = entry_.authors.join(QStringLiteral(", "));
  body += QStringLiteral("\n\n") + entry_.description;
  auto* text = new OrvoText(body);
  text->setWordWrap(true);
  // Descriptions can hold a long unbroken word such as a link, which would otherwise run past the
  // dialog's width.
  text->setBreaksLongWords(true);
  text->setObjectName(QStringLiteral("codex-reader-information-text"));
  auto* scroll = new OrvoScrollView(text);
  scroll->setWidgetResizable(true);
  auto* dialog = new OrvoDialogBox(entry_.title, scroll, {OrvoDialogAction{QStringLiteral("Close")}});
  dialog->setObjectName(QStringLiteral("codex-reader-information-dialog"));
  OrvoModalOptions options;
  options.name = QStringLiteral("codex-reader-information");
  orvoShowDialog(this, dialog, options);
}
