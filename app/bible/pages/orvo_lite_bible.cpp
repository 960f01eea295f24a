/*
 * Builds the Bible as three nested pages: a searchable shelf of books, a grid of one book's
 * chapters, and a chapter's verses as cards. The shelf hands its repository and its reveal
 * callback down to each page it opens, and every step onward goes through pushPage(). Shelf and
 * book page await the repository's load, then carry on or swap in an error view; the chapter page
 * reads at once and catches what is thrown. In a chapter, selecting a verse marks its card, which
 * asks for a revelation once, and starts short timed passes that scroll it to the centre. Raising
 * generation_ makes passes still waiting stale.
 */
#include "app/bible/pages/orvo_lite_bible.h"

#include <QtCore/QTimer>
#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStackedLayout>
#include <QtCore/QPropertyAnimation>
#include <algorithm>
#include <cmath>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/bible/orvo_bible_repository.h"
#include "app/bible/pages/orvo_bible_verse_list.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_design.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/theme/orvo_theme_markers.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_painted_text.h"

namespace {

constexpr QRgb kBibleGold = 0xFFD4AF37;
constexpr double kBibleWide = 760;

// Falls back to the gold when no community palette applies to the widget, so callers get a usable
// colour either way.
QColor bibleAccent(const QWidget* context) {
  const OrvoTamberloPalette* palette = orvoCommunityPalette(context);
  return palette ? palette->accent : QColor::fromRgba(kBibleGold);
}

// Wide needs both a palette and a window of at least 760; without a palette the compact look stays
// at any width. The window is measured, not the widget, so a narrow card in a wide window still
// counts as wide.
bool bibleWide(const QWidget* context) {
  return orvoCommunityPalette(context) && context->window()->width() >= kBibleWide;
}

// The label comes back without a parent; the layout the caller adds it to takes it over. An empty
// name leaves the object name unset.
OrvoText* bibleText(const QString& text, OrvoText::Role role = &OrvoTextTheme::bodyMedium, const QString& name = {}) {
  auto* label = new OrvoText(text);
  label->setRole(role);
  label->setWordWrap(true);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

// Needs a non-null pointer, because rethrowing a null one is undefined. Callers either pass
// std::current_exception() from inside a catch or test the pointer first.
QString failureMessage(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const OrvoError& error) {
    return error.message();
  } catch (...) {
    return QStringLiteral("The Bible text could not be read.");
  }
}

// The end of the repository's load (shared by every page): its failure, or none.
struct BibleLoadOutcome {
  std::exception_ptr failure;
};

// Turns a throw into a value, so a page can first check that it still exists after the await and
// only then deal with the failure. The repository has to outlive the wait, as only its pointer is
// held.
QCoro::Task<BibleLoadOutcome> bibleLoadFailure(OrvoBibleRepository* repository) {
  BibleLoadOutcome outcome;
  try {
    auto loading = repository->load();
    co_await loading;
  } catch (...) {
    outcome.failure = std::current_exception();
  }
  co_return outcome;
}

// The page frame every lite Bible page uses: the app bar over the module frame.
QWidget* biblePage(QWidget* page, QWidget* title, QList<QWidget*> actions, QWidget* content, double maxWidth) {
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  OrvoAppBarConfig bar;
  bar.title = title;
  bar.actions = std::move(actions);
  bar.leadingWidth = 84;
  column->addWidget(new OrvoAppBar(bar));
  OrvoTamberloModuleFrameOptions frame;
  frame.maxWidth = maxWidth;
  frame.padding = OrvoInsets{24, 20, 24, 24};
  auto* module = new OrvoTamberloModuleFrame(content, frame);
  column->addWidget(module, 1);
  return module;
}

// Takes over the page: the route gets it, or it is deleted here when no navigator is found around
// the widget. Callers must not use the pointer afterwards.
void pushPage(QWidget* from, QWidget* page) {
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(from);
  if (!navigator) {
    delete page;
    return;
  }
  navigator->push(orvoSpiritRoute(page));
}

// A rounded panel of the theme's surface.
class BiblePanel : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const OrvoTheme theme = OrvoThemeScope::of(this);
    // The raised surface colour is optional in a scheme; when it is not valid the plain surface is
    // painted instead.
    orvoPaintShape(painter, QRectF(rect()),
                   OrvoShape{OrvoCornerRadii::all(18), OrvoBorderSide{orvoWithOpacity(theme->colorScheme.outline, 0.5), 1}},
                   theme->colorScheme.surfaceContainerHighest.isValid() ? theme->colorScheme.surfaceContainerHighest
                                                                        : theme->colorScheme.surface);
  }
};

// The notice shown while the text is prepared.
QWidget* preparationNotice(QWidget* context) {
  auto* notice = new BiblePanel;
  notice->setObjectName(QStringLiteral("bible-preparation-notice"));
  auto* row = new QHBoxLayout(notice);
  row->setContentsMargins(16, 12, 16, 12);
  row->setSpacing(12);
  OrvoZurevLoaderOptions loader;
  loader.size = 24;
  loader.turnPeriodMs = 5000;
  loader.color = bibleAccent(context);
  loader.label = QStringLiteral("Preparing Scripture");
  row->addWidget(new OrvoZurevLoader(loader), 0, Qt::AlignVCenter);
  OrvoText* text = bibleText(QStringLiteral("The 66-book shelf is ready. Scripture text is being prepared quietly."));
  OrvoTextStyle strong;
  strong.weight = 600;
  text->setStyleOverride(strong);
  row->addWidget(text, 1);
  return notice;
}

// The round badge with a book's canonical number.
class BookBadge : public QWidget {
 public:
  explicit BookBadge(int number) : number_(number) {
    setFixedSize(40, 40);
    // The number is painted rather than held by a label, so it is exposed separately as text.
    orvoExposePaintedTexts(this);
  }
  QSize sizeHint() const override { return {40, 40}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = bibleAccent(this);
    painter.setPen(Qt::NoPen);
    painter.setBrush(orvoWithOpacity(accent, 0.18));
    // Drawn one pixel in from each side, so the smoothed edge is not cut off at the widget's
    // bounds.
    painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    OrvoTextStyle style;
    style.size = 13;
    style.weight = 700;
    orvoDrawText(painter, this, QRectF(rect()), orvoThemed(*OrvoThemeScope::of(this), style), QString::number(number_),
                 Qt::AlignCenter, accent);
  }

 private:
  int number_;
};

// One verse: its number and text, selectable; a failure, or its revelation below it.
class BibleVerseCard : public QWidget {
 public:
  // A card built as selected starts asking from inside this constructor. The task runs at once up
  // to its first real wait and may even finish there, so every child it writes to must exist
  // before setSelected() is called at the end.
  BibleVerseCard(QString book, int chapter, OrvoBibleVerse verse, bool selected, std::function<void(int)> select,
                 OrvoRevealVerse reveal)
      : book_(std::move(book)), chapter_(chapter), verse_(std::move(verse)), select_(std::move(select)),
        reveal_(std::move(reveal)) {
    setObjectName(QStringLiteral("bible-verse-card-") + QString::number(verse_.number));
    setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 22);  // 8 of the bottom margin is the gap to the next card
    column->setSpacing(10);
    text_ = new OrvoText;
    text_->setObjectName(QStringLiteral("bible-verse-text-") + QString::number(verse_.number));
    text_->setWordWrap(true);
    text_->setTextFormat(Qt::RichText);  // our own markup only: the verse itself is escaped
    text_->setSelectable(true);
    text_->installEventFilter(this);
    column->addWidget(text_);
    failure_ = bibleText(QString(), &OrvoTextTheme::bodyMedium,
                         QStringLiteral("bible-verse-failure-") + QString::number(verse_.number));
    failure_->setBreaksLongWords(true);  // the answering service's sentence
    failure_->hide();
    column->addWidget(failure_);
    panel_ = new RevelationPanel;
    panel_->setObjectName(QStringLiteral("bible-revelation-") + QString::number(verse_.number));
    auto* panelColumn = new QVBoxLayout(panel_);
    panelColumn->setContentsMargins(14, 10, 12, 10);
    panelColumn->setSpacing(6);
    OrvoText* header = bibleText(QStringLiteral("REVELATION · ") + reference());
    OrvoTextStyle headerStyle;
    headerStyle.size = 11;
    headerStyle.weight = 600;
    header->setStyleOverride(headerStyle);
    panelColumn->addWidget(header);
    revelationText_ = bibleText(QString(), &OrvoTextTheme::bodyLarge,
                                QStringLiteral("bible-revelation-text-") + QString::number(verse_.number));
    OrvoTextStyle revelationStyle;
    revelationStyle.size = 16;
    revelationStyle.height = 1.46;
    revelationText_->setStyleOverride(revelationStyle);
    revelationText_->setSelectable(true);
    revelationText_->setBreaksLongWords(true);  // the answer, which may hold a link
    panelColumn->addWidget(revelationText_);
    panel_->hide();
    column->addWidget(panel_);
    restyle();
    setSelected(selected);
  }

  // Book, chapter and verse in the usual form, for example "John 3:16". The same string heads the
  // revelation panel and is what the reveal callback receives.
  QString reference() const {
    return book_ + u' ' + QString::number(chapter_) + u':' + QString::number(verse_.number);
  }
  int verse() const { return verse_.number; }
  // Kept built out of view while it waits for, or holds, a revelation or a failure.
  bool wantsKeepAlive() const { return revealing_ || revelation_ || failureText_; }
  std::optional<QString> revelation() const { return revelation_; }
  std::optional<QString> failureText() const { return failureText_; }

  // Only the change from unselected to selected asks; selecting a selected card again just
  // repaints it. Deselecting leaves an open revelation or failure in place.
  void setSelected(bool selected) {
    const bool became = selected && !selected_;
    selected_ = selected;
    setAccessibleDescription(selected ? QStringLiteral("selected") : QString());
    update();
    if (became) ask();
  }

  // The wrapped text makes the height depend on the width, so the card answers from its layout,
  // margins included.
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return layout()->totalHeightForWidth(width); }

 protected:
  bool event(QEvent* event) override {
    // Accent, theme and width class are looked up from where the card sits, and a card is built
    // without a parent, so the text is styled again once it gets one.
    if (event->type() == orvoThemeChangeEventType() || event->type() == QEvent::ParentChange) restyle();
    return QWidget::event(event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const OrvoTheme theme = OrvoThemeScope::of(this);
    const QColor accent = bibleAccent(this);
    const OrvoBorderSide side = selected_ ? OrvoBorderSide{orvoWithOpacity(accent, 0.55), 2}
                                          : OrvoBorderSide{orvoWithOpacity(theme->colorScheme.outline, 0.35), 1};
    // The lowest 8 pixels stay unpainted as the gap between cards. With the bottom margin of 22
    // this leaves 14 inside the border, the same as at the top.
    orvoPaintShape(painter, QRectF(rect()).adjusted(0, 0, 0, -8), OrvoShape{OrvoCornerRadii::all(16), side},
                   theme->colorScheme.surface);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) selectThis();
    QWidget::mouseReleaseEvent(event);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A tap on the text selects the verse; a drag that selects words does not.
    if (watched == text_ && event->type() == QEvent::MouseButtonRelease && !text_->hasSelectedText() &&
        text_->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
      selectThis();
    }
    return QWidget::eventFilter(watched, event);
  }

 private:
  // The revelation panel: a rule in the accent colour along its left, a faint accent ground.
  class RevelationPanel : public QWidget {
   protected:
    void paintEvent(QPaintEvent*) override {
      QPainter painter(this);
      const QColor accent = bibleAccent(this);
      painter.fillRect(rect(), orvoWithOpacity(accent, 0.06));
      painter.fillRect(QRectF(0, 0, 2, height()), accent);
    }
  };

  void selectThis() {
    // The callback and number are copied so the queued call reads nothing from the card. With the
    // card as its context, the call is dropped if the card is destroyed first.
    auto select = select_;
    const int number = verse_.number;
    // Selecting rebuilds the list around this card; let the event finish first.
    QMetaObject::invokeMethod(this, [select, number] { select(number); }, Qt::QueuedConnection);
  }

  void restyle() {
    const QColor accent = bibleAccent(this);
    const bool wide = bibleWide(this);
    const double size = wide ? 20 : 17;
    const double lineHeight = wide ? 1.6 : 1.48;
    // The verse text goes in last on purpose: arg() fills the lowest marker left in the string, so
    // a "%1" inside an earlier value would be replaced by a later one. The line height is rounded
    // to a whole percentage, so 1.48 becomes 148%.
    text_->setText(QStringLiteral("<p style=\"line-height:%1%; margin:0\"><span style=\"font-weight:800; color:%2\">%3"
                                  "</span>&nbsp;&nbsp;<span style=\"font-size:%4px\">%5</span></p>")
                       .arg(int(std::lround(lineHeight * 100)))
                       .arg(accent.name())
                       .arg(verse_.number)
                       .arg(size)
                       .arg(verse_.text.toHtmlEscaped()));
    OrvoTextStyle failureStyle;
    failureStyle.color = OrvoThemeScope::of(this)->colorScheme.error;
    failure_->setStyleOverride(failureStyle);
  }

  QCoro::Task<void> ask() {
    // One question per card: nothing is asked without a callback, while an answer is awaited, or
    // once an answer or failure is held. A failure therefore stays until the card itself is
    // replaced, for instance by rebuild().
    if (!reveal_ || revealing_ || revelation_ || failureText_) co_return;
    // The card can be deleted while the answer is awaited, so no member may be touched after the
    // await until this pointer has been checked.
    QPointer<BibleVerseCard> self(this);
    revealing_ = true;
    // The callback and reference are copied into the coroutine, which keeps them alive through the
    // wait even if the card and its own copies are gone.
    const OrvoRevealVerse reveal = reveal_;
    const QString ref = reference();
    std::optional<QString> answer;
    QString failure;
    try {
      auto asking = reveal(ref);
      answer = co_await asking;
    } catch (...) {
      failure = failureMessage(std::current_exception());
    }
    if (!self) co_return;
    revealing_ = false;
    // The answer stays unset when the callback throws, so it alone decides between the panel and
    // the failure line.
    if (answer) {
      revelation_ = *answer;
      revelationText_->setText(*answer);
      showPanel();
    } else {
      failureText_ = failure;
      failure_->setText(failure);
      failure_->show();
    }
    // The newly shown part makes the card taller, so the surrounding layout has to ask for its
    // height again.
    updateGeometry();
  }

  void showPanel() {
    panel_->show();
    // The panel is already visible here, so with reduced motion it simply appears without the
    // fade.
    if (OrvoPlatformSettings::instance().reduceMotion() || OrvoMediaScope::disableAnimationsOf(this)) return;
    auto* fade = new QGraphicsOpacityEffect(panel_);
    panel_->setGraphicsEffect(fade);
    auto* animation = new QPropertyAnimation(fade, "opacity", panel_);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(320);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    QPointer<QWidget> panel(panel_);
    connect(animation, &QPropertyAnimation::finished, panel_, [panel] {
      // Removing the effect also deletes it, and the panel goes back to painting directly instead
      // of through an offscreen image.
      if (panel) panel->setGraphicsEffect(nullptr);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
  }

  QString book_;
  int chapter_;
  OrvoBibleVerse verse_;
  // Called with the verse number after a click, from the event queue and never from within the
  // mouse event.
  std::function<void(int)> select_;
  OrvoRevealVerse reveal_;
  bool selected_ = false;
  // True from the start of the question until its answer or failure arrives; it blocks a second
  // question and keeps the card built meanwhile.
  bool revealing_ = false;
  std::optional<QString> revelation_;
  std::optional<QString> failureText_;
  OrvoText* text_ = nullptr;
  OrvoText* failure_ = nullptr;
  QWidget* panel_ = nullptr;
  OrvoText* revelationText_ = nullptr;
};

}  // namespace

// The grid.

OrvoBibleChapterGrid orvoBibleChapterGridFor(double labelExtent, double width, double height, int count) {
  constexpr double kStart = 64;
  // A cell leaves 8 around the label on each side and is never smaller than 44. When the label
  // needs more than 64, this is also the starting size and the loop does not run.
  const double smallest = std::max(labelExtent + 16, 44.0);
  double cell = std::max(smallest, kStart);
  const double wa = std::max(width - 32, 1.0);
  const double ha = std::max(height - 32, 0.0);
  const auto columnsFor = [wa](double side) {
    // A row of n cells has n - 1 gaps of 10, so adding one gap to the width makes the division
    // exact. The lower bound of 1 keeps a very narrow space from giving zero columns, which would
    // be divided by below.
    return int(std::clamp(std::floor((wa + 10) / (side + 10)), 1.0, 10000.0));
  };
  while (cell > smallest) {
    const int columns = columnsFor(cell);
    const double rows = std::ceil(double(std::max(count, 0)) / columns);
    // With no chapters there are no rows and this is -10, which fits any height, so the cell keeps
    // its starting size.
    const double needed = rows * cell + (rows - 1) * 10;
    if (needed <= ha) break;
    cell = std::clamp(cell - 1, smallest, std::max(smallest, kStart));
  }
  return {columnsFor(cell), cell};
}

// Measures the longest chapter number as a run of eights, so 150 chapters are measured as "888"
// and all buttons get one size. The line height counts as well, since a cell is as tall as it is
// wide and a single digit is narrower than it is high.
OrvoBibleChapterGrid orvoTamberloBibleChapterGrid(const QFont& font, double width, double height,
                                                  const QList<int>& chapters) {
  int digits = 1;
  for (int chapter : chapters) digits = std::max<int>(digits, int(QString::number(chapter).size()));
  const QFontMetricsF metrics(font);
  const QString eights(digits, u'8');
  const double extent = std::max(metrics.horizontalAdvance(eights), metrics.height());
  return orvoBibleChapterGridFor(extent, width, height, int(chapters.size()));
}

// The error view.

OrvoBibleError::OrvoBibleError(const QString& message, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("bible-error"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 32, 16, 32);
  column->setSpacing(10);
  column->addStretch(1);
  auto* icon = new OrvoIcon(QStringLiteral("error_outline"), 40);
  icon->setColor(OrvoThemeScope::of(parent)->colorScheme.error);
  column->addWidget(icon, 0, Qt::AlignHCenter);
  OrvoText* title = bibleText(QStringLiteral("Bible integrity check failed"), &OrvoTextTheme::titleMedium,
                              QStringLiteral("bible-error-title"));
  OrvoTextStyle bold;
  bold.weight = 700;
  title->setStyleOverride(bold);
  title->setAlignment(Qt::AlignHCenter);
  column->addWidget(title);
  OrvoText* text = bibleText(message, &OrvoTextTheme::bodyMedium, QStringLiteral("bible-error-message"));
  text->setAlignment(Qt::AlignHCenter);
  column->addWidget(text);
  // One part of stretch above and two below place the message a third of the way down the free
  // height.
  column->addStretch(2);
}

// The shelf.

OrvoLiteBible::OrvoLiteBible(OrvoRevealVerse revealVerse, OrvoBibleRepository* repository, QWidget* parent)
    : QWidget(parent), reveal_(std::move(revealVerse)), repository_(repository ? repository : &OrvoBibleRepository::shared()) {
  setObjectName(QStringLiteral("bible-shelf"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* page = new QWidget;

  auto* content = new QWidget;
  body_ = new QStackedLayout(content);
  auto* shelf = new QWidget;
  auto* column = new QVBoxLayout(shelf);
  column->setContentsMargins(12, 8, 12, 0);
  column->setSpacing(12);
  notice_ = preparationNotice(this);
  column->addWidget(notice_);
  search_ = new OrvoSearchField(QStringLiteral("Find a book"));
  search_->setLabel(QStringLiteral("Find a book"));
  search_->setObjectName(QStringLiteral("bible-book-search"));
  connect(search_, &OrvoTextField::textChanged, this, [this] { filter(); });
  column->addWidget(search_);

  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(4);
  const QStringList& books = OrvoBibleRepository::books();
  for (int i = 0; i < books.size(); ++i) {
    // Depends on the order of the repository's list: index 38, badge 39, is the last Old Testament
    // row and index 39, badge 40, the first New Testament one.
    auto* row = new OrvoListRow(books[i], i < 39 ? QStringLiteral("Old Testament") : QStringLiteral("New Testament"));
    row->setObjectName(QStringLiteral("bible-book-") + books[i]);
    row->setLeadingWidget(new BookBadge(i + 1));
    row->setTrailingIcon(QStringLiteral("chevron_right"));
    const QString name = books[i];
    connect(row, &OrvoListRow::clicked, this, [this, name] {
      // The row may go with the list; open after the click.
      QMetaObject::invokeMethod(this, [this, name] { openBook(name); }, Qt::QueuedConnection);
    });
    rows_ << row;
    rows->addWidget(row);
  }
  rows->addStretch(1);
  auto* scroll = new OrvoScrollView(list);
  scroll->setObjectName(QStringLiteral("bible-book-list"));
  column->addWidget(scroll, 1);
  body_->addWidget(shelf);

  auto* chip = new OrvoChip(OrvoChipKind::action, QStringLiteral("66 BOOKS · OFFLINE"));
  chip->setIconName(QStringLiteral("offline_bolt"));
  // Nothing is connected to the chip; it only informs, so the Tab key passes it by.
  chip->setFocusPolicy(Qt::NoFocus);
  chip->setObjectName(QStringLiteral("bible-offline-chip"));
  // The bar's last action keeps clear of the window's edge.
  auto* chipSlot = new QWidget;
  auto* chipRow = new QHBoxLayout(chipSlot);
  chipRow->setContentsMargins(0, 0, 16, 0);
  chipRow->addWidget(chip);
  biblePage(page, new OrvoText(QStringLiteral("Bible")), {chipSlot}, content, 1120);
  outer->addWidget(new OrvoDreamAreaTheme(QStringLiteral("bible-prayer"), page));
  styleRows();
  // Comes last because the load may finish without waiting, and it then uses the notice and the
  // stacked layout straight away.
  load();
}

QStringList OrvoLiteBible::shownBooks() const {
  QStringList shown;
  for (const OrvoListRow* row : rows_) {
    // isHidden() reports the row's own hidden flag, so the result is right even while the page is
    // not on screen, where isVisible() would be false for every row.
    if (!row->isHidden()) shown << row->title();
  }
  return shown;
}

// Matches anywhere in the title, ignoring case and surrounding spaces: " John " also finds a title
// such as "1 John". An empty query shows every row again.
void OrvoLiteBible::filter() {
  const QString query = orvoTrim(search_->text()).toLower();
  for (OrvoListRow* row : rows_) row->setHidden(!query.isEmpty() && !row->title().toLower().contains(query));
}

void OrvoLiteBible::styleRows() {
  const bool wide = bibleWide(this);
  // Runs on every resize, so the rows are touched only when the width class has changed.
  if (wide == wideRows_) return;
  wideRows_ = wide;
  for (OrvoListRow* row : rows_) {
    if (wide) {
      row->setContentPadding(OrvoInsets::symmetric(24, 14));
    } else {
      row->setContentPadding(OrvoInsets::symmetric(16, 8));
    }
  }
}

void OrvoLiteBible::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  styleRows();
}

void OrvoLiteBible::openBook(const QString& name) {
  pushPage(this, new OrvoLiteBibleBook(*repository_, name, reveal_));
}

// The shelf can be searched and opened while this waits. Success only hides the notice; failure
// puts the error view in place of the search field and list.
QCoro::Task<void> OrvoLiteBible::load() {
  QPointer<OrvoLiteBible> self(this);
  auto loading = bibleLoadFailure(repository_);
  const std::exception_ptr failure = (co_await loading).failure;
  // The page may have been closed during the wait, so this check must come before any member is
  // used.
  if (!self) co_return;
  preparing_ = false;
  notice_->hide();
  if (failure) {
    auto* error = new OrvoBibleError(failureMessage(failure));
    body_->addWidget(error);
    body_->setCurrentWidget(error);
  }
}

// The book page.

OrvoLiteBibleBook::OrvoLiteBibleBook(OrvoBibleRepository& repository, QString book, OrvoRevealVerse revealVerse,
                                     QWidget* parent)
    : QWidget(parent), repository_(repository), book_(std::move(book)), reveal_(std::move(revealVerse)) {
  setObjectName(QStringLiteral("bible-book-page"));
  auto* content = new QWidget;
  body_ = new QStackedLayout(content);
  auto* preparing = new QWidget;
  preparing->setObjectName(QStringLiteral("bible-book-preparing"));
  auto* column = new QVBoxLayout(preparing);
  column->addStretch(1);
  column->addWidget(new OrvoIcon(QStringLiteral("menu_book"), 40), 0, Qt::AlignHCenter);
  OrvoText* text = bibleText(QStringLiteral("Preparing this book…"));
  text->setAlignment(Qt::AlignHCenter);
  column->addWidget(text);
  column->addStretch(2);
  body_->addWidget(preparing);
  grid_widget_ = new QWidget;
  grid_widget_->setObjectName(QStringLiteral("bible-chapter-grid"));
  scroll_ = new OrvoScrollView(grid_widget_);
  body_->addWidget(scroll_);
  biblePage(this, new OrvoText(book_), {}, content, 1120);
  load();
}

QCoro::Task<void> OrvoLiteBibleBook::load() {
  QPointer<OrvoLiteBibleBook> self(this);
  auto loading = bibleLoadFailure(&repository_);
  std::exception_ptr failure = (co_await loading).failure;
  if (!self) co_return;
  // Failing to load and failing to read the chapters end in the same error view, so an exception
  // from buildGrid() is stored in the same variable.
  if (!failure) {
    try {
      buildGrid();
      // The grid is revealed only after its buttons exist. Children added to a hidden parent
      // appear along with it, while those added to a visible one would each need show().
      body_->setCurrentWidget(scroll_);
      co_return;
    } catch (...) {
      failure = std::current_exception();
    }
  }
  auto* error = new OrvoBibleError(failureMessage(failure));
  body_->addWidget(error);
  body_->setCurrentWidget(error);
}

// Meant to run once per page: it appends to buttons_ without clearing it. The buttons have no
// layout and are placed by layoutGrid().
void OrvoLiteBibleBook::buildGrid() {
  const QList<int> chapters = repository_.chapters(book_);
  for (int chapter : chapters) {
    auto* button = new OrvoButton(OrvoButtonKind::filled, QString::number(chapter), grid_widget_);
    button->setObjectName(QStringLiteral("bible-chapter-") + book_ + u'-' + QString::number(chapter));
    orvoConnectPress(button, [this, chapter] {
      // Queued so that the press is fully handled before a new page covers the button; the call is
      // dropped if this page is destroyed first.
      QMetaObject::invokeMethod(this, [this, chapter] { openChapter(chapter); }, Qt::QueuedConnection);
    });
    buttons_ << button;
  }
  layoutGrid();
}

void OrvoLiteBibleBook::layoutGrid() {
  // Resize and show events arrive before the load has made any buttons; there is nothing to place
  // yet.
  if (buttons_.isEmpty()) return;
  const bool palette = orvoCommunityPalette(this) != nullptr;
  const double width = scroll_->viewport()->width();
  const double height = scroll_->viewport()->height();
  const OrvoTheme theme = OrvoThemeScope::of(this);
  if (palette) {
    QList<int> numbers;
    // The chapter numbers are read back from the button labels, which buildGrid() wrote as plain
    // digits.
    for (const OrvoButton* button : buttons_) numbers << button->text().toInt();
    grid_ = orvoTamberloBibleChapterGrid(orvoFontFor(this, orvoThemed(*theme, theme->textTheme.labelLarge)), width, height,
                                         numbers);
  } else {
    // Without a palette there are always four columns with three gaps of 10, so a width of 390
    // gives cells of 90. The minimum of 1 covers a viewport that has no width yet.
    grid_ = {4, std::max(1.0, std::floor((width - 30) / 4))};
  }
  // The tonal look: the secondary container's colours; round buttons with the palette.
  OrvoButtonStyle tonal;
  tonal.backgroundColor = orvoEnabledStates(theme->colorScheme.secondaryContainer);
  tonal.foregroundColor = orvoEnabledStates(theme->colorScheme.onSecondaryContainer);
  tonal.minimumSize = palette ? QSizeF(44, 44) : QSizeF(1, 1);
  tonal.padding = OrvoInsets::all(0);
  // With the palette, a radius of half the cell turns the square button into a circle.
  tonal.shape = orvoAllStates(OrvoShape{OrvoCornerRadii::all(palette ? grid_.cell / 2 : 12), std::nullopt});
  const int cell = int(grid_.cell);
  // Integer division rounded up, so a partly filled last row counts: 100 buttons in 12 columns
  // give 111 / 12 = 9 rows.
  const int rows = int((buttons_.size() + grid_.columns - 1) / grid_.columns);
  const int used = grid_.columns * cell + (grid_.columns - 1) * 10;
  // Centres the block under the palette: 12 cells of 54 with 11 gaps use 758 of 800, leaving 21 on
  // the left. The other look fills the width and starts at 0.
  const int left = palette ? std::max(0, (int(width) - used) / 2) : 0;
  for (int i = 0; i < buttons_.size(); ++i) {
    buttons_[i]->setStyleOverride(tonal);
    buttons_[i]->setGeometry(left + (i % grid_.columns) * (cell + 10), (i / grid_.columns) * (cell + 10), cell, cell);
  }
  // The buttons are placed by hand, so the scroll view learns the height of the content only from
  // this minimum.
  grid_widget_->setMinimumHeight(rows * cell + (rows - 1) * 10);
}

void OrvoLiteBibleBook::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutGrid();
}

// The load can finish before the page is on screen, so theme, palette and viewport size are read
// again once it is.
void OrvoLiteBibleBook::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  layoutGrid();
}

void OrvoLiteBibleBook::openChapter(int chapter) {
  pushPage(this, new OrvoLiteBibleChapter(repository_, book_, chapter, reveal_));
}

// The chapter page.

OrvoLiteBibleChapter::OrvoLiteBibleChapter(OrvoBibleRepository& repository, QString book, int chapter,
                                           OrvoRevealVerse revealVerse, QWidget* parent)
    : QWidget(parent), repository_(repository), book_(std::move(book)), chapter_(chapter), reveal_(std::move(revealVerse)) {
  setObjectName(QStringLiteral("bible-chapter-page"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(12, 8, 12, 8);
  column->setSpacing(12);
  chooser_ = new OrvoDropdown(QStringLiteral("Select a verse to reveal"));
  connect(chooser_, &OrvoDropdown::currentIndexChanged, this, [this](int index) {
    // An index of -1 means no entry is chosen. The comparison with selected_ stops a repeated
    // choice from starting the scrolling again.
    if (index >= 0 && index < verseNumbers_.size() && verseNumbers_[index] != selected_) selectVerse(verseNumbers_[index]);
  });
  column->addWidget(chooser_);

  auto* area = new QWidget;
  versesArea_ = new QStackedLayout(area);
  list_ = new OrvoBibleVerseList;
  // A touch on the list makes the waiting pass stale, so automatic scrolling stops as soon as the
  // reader takes over.
  connect(list_, &OrvoBibleVerseList::pointerDown, this, [this] { ++generation_; });
  versesArea_->addWidget(list_);
  column->addWidget(area, 1);

  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(10);
  previous_ = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("PREVIOUS"));
  previous_->setObjectName(QStringLiteral("bible-previous-chapter"));
  previous_->setIconName(QStringLiteral("chevron_left"));
  next_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("NEXT"));
  next_->setObjectName(QStringLiteral("bible-next-chapter"));
  next_->setIconName(QStringLiteral("chevron_right"));
  next_->setIconAfterText(true);
  // The neighbours are the chapter list's previous and next entries; each change runs after the press.
  orvoConnectPress(previous_, [this] {
    // The target is copied at the press, so the queued call is not affected by a change of
    // previousTarget_ in between.
    if (const std::optional<int> target = previousTarget_) {
      QMetaObject::invokeMethod(this, [this, target] { changeChapter(*target); }, Qt::QueuedConnection);
    }
  });
  orvoConnectPress(next_, [this] {
    if (const std::optional<int> target = nextTarget_) {
      QMetaObject::invokeMethod(this, [this, target] { changeChapter(*target); }, Qt::QueuedConnection);
    }
  });
  bottom->addWidget(previous_, 1);
  bottom->addWidget(next_, 1);
  column->addLayout(bottom);

  title_ = new OrvoText;
  biblePage(this, title_, {}, content, 1040);
  rebuild();
}

OrvoLiteBibleChapter::~OrvoLiteBibleChapter() { ++generation_; }

// Fills the whole page from book_, chapter_ and selected_, so callers set those first.
void OrvoLiteBibleChapter::rebuild() {
  title_->setText(book_ + u' ' + QString::number(chapter_));
  QList<int> chapters;
  QList<OrvoBibleVerse> verses;
  std::optional<QString> failure;
  try {
    // The chapters are read before the verses on purpose: if only the verses fail, the neighbours
    // are still known and the reader can move on from a broken chapter.
    chapters = repository_.chapters(book_);
    verses = repository_.verses(book_, chapter_);
  } catch (...) {
    // A chapter that does not decode shows the failure in place of its verses.
    failure = failureMessage(std::current_exception());
  }
  const int i = int(chapters.indexOf(chapter_));
  verseNumbers_.clear();
  texts_.clear();
  // Holds the verses whose cards have been built in this chapter, in the order they were first
  // built; laidOutVerse() and the estimate in positioningPass() rely on it.
  keyOrder_.clear();
  QStringList items;
  for (const OrvoBibleVerse& verse : verses) {
    verseNumbers_ << verse.number;
    texts_ << verse.text;
    items << book_ + u' ' + QString::number(chapter_) + u':' + QString::number(verse.number);
  }
  chooser_->setObjectName(QStringLiteral("bible-specific-verse-") + QString::number(chapter_));
  {
    // Filling the chooser would otherwise report index changes and call selectVerse() in the
    // middle of the rebuild.
    const QSignalBlocker blocker(chooser_);
    chooser_->setItems(items);
    chooser_->setCurrentIndex(verseNumbers_.indexOf(selected_));
  }
  list_->setObjectName(QStringLiteral("bible-verses-") + book_ + u'-' + QString::number(chapter_));
  // The builder reads verseNumbers_ and texts_ by index, so both must be filled before this call.
  // The cast holds because buildCard() makes nothing but BibleVerseCard.
  list_->reset(int(verses.size()), [this](int index) { return buildCard(index); },
               [](const QWidget* card) { return static_cast<const BibleVerseCard*>(card)->wantsKeepAlive(); });
  if (error_) {
    delete error_;
    error_ = nullptr;
  }
  if (failure) {
    error_ = new OrvoBibleError(*failure);
    versesArea_->addWidget(error_);
    versesArea_->setCurrentWidget(error_);
  } else {
    versesArea_->setCurrentWidget(list_);
  }

  // Neighbours come from positions in the list, not from adding or subtracting 1: with chapters 1,
  // 2 and 4, the one after 2 is 4. A chapter that is not in the list has index -1 and gets
  // neither.
  previousTarget_ = i >= 1 ? std::optional<int>(chapters[i - 1]) : std::nullopt;
  nextTarget_ = i >= 0 && i < chapters.size() - 1 ? std::optional<int>(chapters[i + 1]) : std::nullopt;
  previous_->setEnabled(previousTarget_.has_value());
  next_->setEnabled(nextTarget_.has_value());
}

// Called by the list when it needs a card, which may be long after the rebuild. The current
// selection is passed in, so a verse chosen while it had no card starts asking when its card is
// built.
QWidget* OrvoLiteBibleChapter::buildCard(int index) {
  const int number = verseNumbers_.value(index);
  if (!keyOrder_.contains(number)) keyOrder_ << number;
  QPointer<OrvoLiteBibleChapter> self(this);
  return new BibleVerseCard(book_, chapter_, OrvoBibleVerse{number, texts_.value(index)}, number == selected_,
                            [self](int verse) {
                              if (self) self->selectVerse(verse);
                            },
                            reveal_);
}

void OrvoLiteBibleChapter::changeChapter(int chapter) {
  // Raised before anything else, so a pass still waiting for the old chapter cannot scroll the new
  // one.
  ++generation_;
  list_->jumpTo(0);
  chapter_ = chapter;
  // Must be set before rebuild(), which passes it to the chooser and the cards; the new chapter's
  // first verse therefore asks for its revelation as soon as its card is built.
  selected_ = 1;
  rebuild();
}

// Reached from both the chooser and the cards. Choosing the selected verse again asks nothing new
// but does bring it back to the centre.
void OrvoLiteBibleChapter::selectVerse(int verse) {
  selected_ = verse;
  {
    const QSignalBlocker blocker(chooser_);
    chooser_->setCurrentIndex(verseNumbers_.indexOf(verse));
  }
  for (int index = 0; index < verseNumbers_.size(); ++index) {
    // Verses without a built card give null here and are skipped; buildCard() marks them later
    // from selected_.
    if (auto* card = static_cast<BibleVerseCard*>(list_->builtCard(index))) card->setSelected(verseNumbers_[index] == verse);
  }
  // The new number makes every earlier pass stale, so only the latest selection steers the list.
  const int token = ++generation_;
  firstPass_ = true;
  schedulePass(token);
}

void OrvoLiteBibleChapter::schedulePass(int token) {
  QPointer<OrvoLiteBibleChapter> self(this);
  // A zero timer returns to the event loop between passes, so the list can build and lay out the
  // cards a jump brings into view before they are measured.
  QTimer::singleShot(0, this, [self, token] {
    if (self) self->positioningPass(token);
  });
}

// Null means the verse is not in this chapter, has not been built, or has no laid-out card at the
// moment.
QWidget* OrvoLiteBibleChapter::laidOutVerse(int verse) const {
  const int index = int(verseNumbers_.indexOf(verse));
  if (index < 0 || !keyOrder_.contains(verse)) return nullptr;
  return list_->laidOutCard(index);
}

// One step of bringing the selected verse to the centre. A verse that is laid out is centred
// exactly; otherwise the list jumps towards it and looks again in the next pass. It ends when the
// verse is centred, the token is stale, or there is nothing to measure.
void OrvoLiteBibleChapter::positioningPass(int token) {
  if (generation_ != token) return;
  QWidget* viewport = list_->viewport();
  if (!list_->isVisible() || viewport->width() <= 0 || viewport->height() <= 0) return;
  const int v = selected_;
  const double offset = list_->offset();
  const double extent = list_->viewportExtent();
  if (laidOutVerse(v)) {
    const int index = int(verseNumbers_.indexOf(v));
    const double y = list_->cardTop(index) + list_->cardHeight(index) / 2;
    // Card tops are relative to the viewport. With an offset of 1000, an extent of 600 and a card
    // of height 100 at 450, the middle is at 500 and the target is 1000 + 500 - 300 = 1200. The
    // next pass finds the middle at 300 and stops.
    const double target = std::clamp(offset + y - extent / 2, 0.0, list_->maxOffset());
    if (std::abs(target - offset) < 0.5) return;  // centred, or as near as the ends allow
    list_->jumpTo(target);
  } else {
    int visible = 0;
    double heights = 0;
    std::optional<int> reference;
    for (int verse : keyOrder_) {
      if (!laidOutVerse(verse)) continue;
      const int index = int(verseNumbers_.indexOf(verse));
      const double top = list_->cardTop(index);
      const double height = list_->cardHeight(index);
      // Counts only cards at least partly in view; cards kept built outside it would distort the
      // average height and the starting point.
      if (top + height > 0 && top < extent) {
        ++visible;
        heights += height;
        if (!reference) reference = verse;
      }
    }
    if (!reference) return;
    // The first jump estimates from the average visible height: from verse 3 to 40 with four cards
    // totalling 480, it is 37 * 120 = 4440. Later passes move by 0.8 of the viewport towards the
    // verse, keeping some overlap so it is not skipped. A reference implies at least one visible
    // card, so the division is never by zero.
    const double delta = firstPass_ ? (v - *reference) * (heights / visible) : (v > *reference ? 0.8 : -0.8) * extent;
    firstPass_ = false;
    list_->jumpTo(std::clamp(offset + delta, 0.0, list_->maxOffset()));
  }
  // Reached only after a jump; the same token is kept, so a touch or a new selection ends the
  // chain.
  schedulePass(token);
}
