/*
 * Turns library entries into tappable cards on a grid that grows in batches, and supplies the
 * text, sizing, theme and heading helpers around it. Entries come in through setEntries, buildMore
 * makes widgets for the next batch through make, and placeItems positions them, so the reported
 * height covers the cards built so far and not the whole list. Column count, height and card
 * positions derive from the same width, text scale and spacing and have to change together. A card
 * is layered: its surface at the back, the painted text over it, an optional remove button on top.
 * Taps and removals are queued to the event loop because their callbacks may delete the widget
 * that was pressed.
 */
#include "app/library/pages/orvo_codex_tablet.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextLayout>
#include <cmath>

#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/library/style/orvo_codex_style.h"
#include "app/chrome/orvo_navigation_policies.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_control.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_painted_text.h"
#include "app/toolkit/orvo_text.h"

// Both variants come from one dark seeded theme and are function-local statics, so they are built
// on the first call and shared by later ones. The flag picks between finished themes and builds
// nothing itself.
OrvoTheme orvoCodexSurfaceTheme(bool artifacts) {
  static const OrvoTheme seeded = [] {
    auto t = std::make_shared<OrvoThemeData>(OrvoThemeData::defaults(OrvoBrightness::dark));
    t->colorScheme = OrvoColorScheme::fromSeed(QColor::fromRgba(0xFF8B7BFF), OrvoBrightness::dark);
    t->scaffoldBackgroundColor = QColor::fromRgba(0xFF090D1A);
    return orvoFingerTheme(OrvoTheme(t));
  }();
  static const OrvoTheme plain = orvoCodexTheme(seeded, false);
  static const OrvoTheme artifact = orvoCodexTheme(seeded, true);
  return artifacts ? artifact : plain;
}

// The button is created without a parent, so the caller has to place it in a widget or layout that
// will own it. The label serves as both the accessible name and the tooltip, since the button
// shows an icon and no text.
OrvoButton* orvoCodexIconButton(const char* name, const char* icon, const QString& label, double size) {
  auto* button = new OrvoButton(OrvoButtonKind::icon, QString());
  button->setObjectName(QLatin1String(name));
  button->setIconName(QLatin1String(icon));
  button->setAccessibleName(label);
  OrvoButtonStyle style;
  style.iconSize = size;
  button->setStyleOverride(style);
  OrvoTooltip::install(button, label);
  return button;
}

// Like the icon button, the loader has no parent here and ownership passes to the caller.
OrvoZurevLoader* orvoCodexLoader(const QColor& color, const char* name) {
  OrvoZurevLoaderOptions options;
  options.size = 88;
  options.turnPeriodMs = 5000;
  options.color = color;
  options.label = QStringLiteral("Loading");
  auto* loader = new OrvoZurevLoader(options);
  loader->setObjectName(QLatin1String(name));
  return loader;
}

namespace {

// Shared by the column count, the total height and the card positions. The gap has to be the same
// in all three, or cards would spill past the height the grid reports.
constexpr double kGridSpacing = 20;

// One card of the wide grid: the spine badge and collection label, the display title, authors,
// description and the "Open book" or "View artifact" footer.
class BookCard : public OrvoCodexTappable {
 public:
  BookCard(OrvoCodexEntry entry, QString label, bool visionary, std::function<void()> onTap)
      : OrvoCodexTappable(std::move(onTap)), entry_(std::move(entry)), label_(std::move(label)), visionary_(visionary) {
    setObjectName(QStringLiteral("codex-card-") + entry_.id);
    setAccessibleName(entry_.displayTitle());
    // A label given by the caller wins. Without one it follows the entry's collection, and any
    // value other than "restored" or "artifacts" reads "Zovud".
    if (label_.isEmpty()) {
      label_ = entry_.collection == QLatin1String("restored")    ? QStringLiteral("Zovud Restored")
               : entry_.collection == QLatin1String("artifacts") ? QStringLiteral("Zovud Artifact")
                                                                 : QStringLiteral("Zovud");
    }
    auto* surface = new OrvoTamberloSurface(nullptr, this);
    surface->setBorderRadius(OrvoCornerRadii::all(22));
    // The surface covers the whole card, so it lets the mouse through to the card, which does the
    // press and release tracking.
    surface->setAttribute(Qt::WA_TransparentForMouseEvents);
    surface_ = surface;
    OrvoTooltip::install(this, entry_.title);
  }
  QString footerText() const { return visionary_ ? QStringLiteral("View artifact") : QStringLiteral("Open book"); }
  const QString& label() const { return label_; }

 protected:
  void resizeEvent(QResizeEvent*) override {
    surface_->setGeometry(rect());
    // Keeps the surface at the bottom of the stack, under the painted text and the remove button
    // that are siblings of it.
    surface_->lower();
  }
  void paintEvent(QPaintEvent*) override {
    const OrvoTamberloPalette& p = orvoTamberloLookAt(this).palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    orvoPaintShape(painter, QRectF(rect()), OrvoShape{OrvoCornerRadii::all(22), std::nullopt}, p.surface);
  }

 private:
  OrvoCodexEntry entry_;
  QString label_;
  bool visionary_;
  QWidget* surface_;

  friend class BookCardContent;
};

// The painted text of a book card, above its surface.
class BookCardContent : public QWidget {
 public:
  // Made after the card's surface, so it stacks above it. The card's own resizeEvent sizes only
  // the surface; this widget gets its geometry from the grid's placeItems.
  explicit BookCardContent(BookCard* card) : QWidget(card), card_(card) {
    orvoExposePaintedTexts(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const OrvoTamberloPalette& p = orvoTamberloLookAt(this).palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double pad = 20;
    // The spine: a band of the action colour over its left 9 %, soft accent elsewhere.
    const QRectF spine(pad, pad, 44, 52);
    const QPainterPath spinePath = OrvoCornerRadii{0, 10, 10, 0}.path(spine);
    painter.fillPath(spinePath, p.softAccent);
    // The clip makes the band follow the badge's rounded outline. It is undone by restore before
    // the icon and texts are drawn, which would otherwise be cut to the badge.
    painter.save();
    painter.setClipPath(spinePath);
    painter.fillRect(QRectF(spine.left(), spine.top(), spine.width() * 0.09, spine.height()), p.action);
    painter.restore();
    painter.setPen(p.action);
    const bool artifact = card_->entry_.collection == QLatin1String("artifacts");
    orvoDrawIcon(painter, spine.adjusted(4, 0, 0, 0),
                 artifact ? QStringLiteral("account_balance") : QStringLiteral("menu_book"), 24);

    const double textLeft = pad + 44 + 12;
    OrvoTextStyle small;
    small.weight = 600;
    const QFont labelFont = orvoFontFor(this, orvoCodexTextStyle(this, &OrvoTextTheme::labelMedium, small));
    painter.setPen(p.muted);
    orvoCodexClampedText(card_->label_, labelFont, width() - textLeft - pad, 2, &painter, {textLeft, pad + 4});

    const QFont title = orvoFontFor(this, OrvoTextStyle{QString::fromLatin1(kOrvoDisplayFamily), 25, 600});
    const QFont body = orvoFontFor(this, orvoCodexTextStyle(this, &OrvoTextTheme::bodyMedium, {}));
    const double textWidth = width() - 2 * pad;
    // The title starts 14 below the badge, at 20 + 52 + 14 = 86. From there y advances by the
    // height each text really used plus a gap of 6, so a short title pulls the authors and
    // description up.
    double y = pad + 52 + 14;
    painter.setPen(p.ink);
    y += orvoCodexClampedText(card_->entry_.displayTitle(), title, textWidth, 3, &painter, {pad, y}) + 6;
    painter.setPen(p.muted);
    if (!card_->entry_.authors.isEmpty()) {
      y += orvoCodexClampedText(card_->entry_.authors.join(QStringLiteral(" · ")), body, textWidth, 2, &painter, {pad, y}) + 6;
    }
    orvoCodexClampedText(card_->entry_.description, body, textWidth, 3, &painter, {pad, y});

    const QFont footer = orvoFontFor(this, orvoCodexTextStyle(this, &OrvoTextTheme::labelLarge, small));
    painter.setPen(p.action);
    painter.setFont(footer);
    const QFontMetricsF metrics(footer);
    // The footer is measured from the bottom edge, not from y, so it lines up across a row however
    // long the texts above are.
    const double baseline = height() - pad - metrics.descent();
    painter.drawText(QPointF(pad, baseline), card_->footerText());
    const double arrowX = pad + metrics.horizontalAdvance(card_->footerText()) + 6;
    orvoDrawIcon(painter, QRectF(arrowX, baseline - metrics.ascent(), 20, metrics.ascent() + metrics.descent()),
                 QStringLiteral("arrow_forward"), 18);
  }

 private:
  BookCard* card_;
};


}  // namespace

// The role is a pointer to a member of the text theme, so one function serves every text role. It
// is read from the theme in force at the widget, then the overrides are merged on top.
OrvoTextStyle orvoCodexTextStyle(const QWidget* widget, OrvoTextStyle OrvoTextTheme::*role, const OrvoTextStyle& over) {
  const OrvoThemeData& theme = *OrvoThemeScope::of(widget);
  return orvoThemed(theme, theme.textTheme.*role).merged(over);
}

// Lays plain text out in at most `maxLines` lines of `width`, the last cut with an ellipsis;
// paints it at `origin` when given a painter. Answers the height used (0 for empty text).
double orvoCodexClampedText(const QString& text, const QFont& font, double width, int maxLines, QPainter* painter, QPointF origin) {
  if (text.isEmpty()) return 0;
  const QFontMetricsF metrics(font);
  // Line breaks become spaces so the text is laid out as one paragraph and the line limit counts
  // wrapped lines only.
  QTextLayout layout(QString(text).replace(u'\n', u' '), font);
  // A word longer than the line (a link in a title) breaks at the line's end instead of running
  // past the card.
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  double y = 0;
  for (int count = 0; count < maxLines; ++count) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(std::max(1.0, width));
    // True only on the last permitted line when text is left over. With maxLines 3 that is count
    // 2; if the third line ends exactly at the end of the text, it is drawn whole without an
    // ellipsis.
    const bool cut = count == maxLines - 1 && line.textStart() + line.textLength() < layout.text().size();
    if (painter) {
      if (cut) {
        painter->setFont(font);
        // Elides everything from this line's start, not just the line, so the ellipsis falls where
        // the width runs out. drawText takes a baseline while line.draw takes the top, hence the
        // added ascent.
        painter->drawText(QPointF(origin.x(), origin.y() + y + metrics.ascent()),
                          metrics.elidedText(layout.text().mid(line.textStart()), Qt::ElideRight, width));
      } else {
        line.draw(painter, QPointF(origin.x(), origin.y() + y));
      }
    }
    y += line.height();
  }
  layout.endLayout();
  return y;
}


// Caps the content at 1240 and centres it, with margins of at least 32. A 1400 wide screen gives
// (1400 - 1240) / 2 = 80; at 1304 or less the answer is 32.
double orvoCodexTabletInset(double screenWidth) { return std::max(32.0, (screenWidth - 1240) / 2); }

// The smallest card width used for counting columns. It stays 350 up to a text scale of 1.25 and
// then grows in proportion: 1.5 gives 350 * 1.2 = 420, so larger text leads to fewer, wider cards.
double orvoCodexGridUnit(double textScale) { return 350 * (textScale > 1.25 ? textScale / 1.25 : 1.0); }

int orvoCodexGridColumns(double availableWidth, double textScale) {
  const double unit = orvoCodexGridUnit(textScale);
  // n cards need n units but only n - 1 gaps, so one gap is added to the width before dividing. At
  // scale 1, a width of 1090 gives 1110 / 370 = 3 columns, and 1089 gives 2. The lower bound of 1
  // also matters to callers, which divide by the result.
  return std::clamp(int(std::floor((availableWidth + kGridSpacing) / (unit + kGridSpacing))), 1, 4);
}

// One height for all cards at a given text scale, which lets the grid compute rows without
// measuring texts. Only part of it scales: 370 at scale 1, 465 at 1.5.
double orvoCodexCardHeight(double textScale) { return textScale * 190 + 180; }


OrvoCodexTappable::OrvoCodexTappable(std::function<void()> onTap) : onTap_(std::move(onTap)) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

void OrvoCodexTappable::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressedAt_ = event->position();
  event->accept();
}

void OrvoCodexTappable::mouseReleaseEvent(QMouseEvent* event) {
  // A tap needs a left press on this widget and a left release at most 12 away, counted as
  // horizontal plus vertical distance: a move of (8, 4) still taps, (8, 5) does not. The start
  // point is cleared on every release, so a press cannot be counted twice.
  const bool tapped =
      pressedAt_ && event->button() == Qt::LeftButton && (event->position() - *pressedAt_).manhattanLength() <= 12;
  pressedAt_.reset();
  event->accept();
  if (tapped) run();
}

void OrvoCodexTappable::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    run();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool OrvoCodexTappable::event(QEvent* event) {
  // A theme change can alter fonts as well as colours, so the size is reconsidered along with the
  // repaint. The event still goes on to QWidget.
  if (event->type() == orvoThemeChangeEventType()) {
    updateGeometry();
    update();
  }
  return QWidget::event(event);
}

// Runs the action on a later turn of the event loop, so the mouse or key handler has returned
// before the action can delete this widget. The lambda holds its own copy of the action, which
// therefore outlives the widget's member. With this as the context object, a call still pending
// when the widget is destroyed is dropped.
void OrvoCodexTappable::run() {
  std::function<void()> action = onTap_;
  QMetaObject::invokeMethod(this, [action] { action(); }, Qt::QueuedConnection);
}

OrvoCodexLazyEntries::OrvoCodexLazyEntries(Open open) : open_(std::move(open)) {}

void OrvoCodexLazyEntries::setEntries(QList<OrvoCodexEntry> entries) {
  // The old items are deleted at once, not later, which is why taps reach their actions through
  // the event queue.
  qDeleteAll(items_);
  items_.clear();
  entries_ = std::move(entries);
  buildMore();
}

// Makes the next batch, at most kBatch items, continuing after those already built. Answers false
// when every entry already has its widget, so a caller can tell there was nothing to add.
bool OrvoCodexLazyEntries::buildMore() {
  if (items_.size() >= entries_.size()) return false;
  const qsizetype end = std::min<qsizetype>(entries_.size(), items_.size() + kBatch);
  for (qsizetype i = items_.size(); i < end; ++i) {
    // The callback keeps its own copy of the entry and of the open action, so it does not depend
    // on entries_, which setEntries replaces.
    const OrvoCodexEntry entry = entries_[i];
    Open open = open_;
    QWidget* item = make(entry, [open, entry] { open(entry); });
    item->setParent(this);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    item->show();
    items_ << item;
  }
  placeItems();
  updateGeometry();
  return true;
}

QSize OrvoCodexLazyEntries::sizeHint() const { return {320, heightForWidth(std::max(320, width()))}; }

// The minimum height is the full height at the current width, so a layout does not squeeze the
// rows, while the minimum width of 0 lets the grid narrow freely.
QSize OrvoCodexLazyEntries::minimumSizeHint() const { return {0, heightForWidth(std::max(1, width()))}; }

void OrvoCodexLazyEntries::resizeEvent(QResizeEvent*) { placeItems(); }

bool OrvoCodexLazyEntries::event(QEvent* event) {
  if (event->type() == orvoThemeChangeEventType()) {
    updateGeometry();
    placeItems();
  }
  return QWidget::event(event);
}

OrvoCodexTabletBookGrid::OrvoCodexTabletBookGrid(Open open, Open remove, QString label, bool visionary)
    : OrvoCodexLazyEntries(std::move(open)), remove_(std::move(remove)), label_(std::move(label)), visionary_(visionary) {
  setObjectName(QStringLiteral("codex-tablet-grid"));
}

int OrvoCodexTabletBookGrid::columns(int width) const {
  return orvoCodexGridColumns(width, OrvoMediaScope::textScaleOf(this));
}

int OrvoCodexTabletBookGrid::heightForWidth(int width) const {
  // Rounds up to whole rows and counts built items, so the height grows with each batch. Seven
  // cards in 3 columns give (7 + 2) / 3 = 3 rows; at text scale 1 that is 3 * 370 + 2 * 20 = 1150.
  const int rows = int((items_.size() + columns(width) - 1) / columns(width));
  return rows == 0 ? 0 : int(std::ceil(rows * cardHeight() + (rows - 1) * kGridSpacing));
}

QWidget* OrvoCodexTabletBookGrid::make(const OrvoCodexEntry& entry, std::function<void()> onTap) {
  auto* card = new BookCard(entry, label_, visionary_, std::move(onTap));
  // The card owns the content as its child. It is created before the remove button so that the
  // button stacks above it.
  new BookCardContent(card);
  if (remove_) {
    auto* button = new OrvoButton(OrvoButtonKind::icon, QString(), card);
    button->setObjectName(QStringLiteral("codex-remove-") + entry.id);
    button->setIconName(QStringLiteral("bookmark_remove"));
    button->setAccessibleName(QStringLiteral("Remove from bookshelf"));
    OrvoTooltip::install(button, QStringLiteral("Remove from bookshelf"));
    Open remove = remove_;
    // The action may rebuild the grid this button is in: it runs after the click.
    orvoConnectPress(button, [button, remove, entry] {
      QMetaObject::invokeMethod(button, [remove, entry] { remove(entry); }, Qt::QueuedConnection);
    });
  }
  return card;
}

// Fills rows from left to right, stretching the cards to use the full width. With a width of 1090
// and 3 columns each card is (1090 - 40) / 3 = 350 wide, and item 4 lands in column 1 of row 1, at
// x 370 and, at text scale 1, y 390.
void OrvoCodexTabletBookGrid::placeItems() {
  const int perRow = columns(width());
  const double cardWidth = (width() - (perRow - 1) * kGridSpacing) / perRow;
  for (int i = 0; i < items_.size(); ++i) {
    const double x = (i % perRow) * (cardWidth + kGridSpacing);
    const double y = (i / perRow) * (cardHeight() + kGridSpacing);
    QWidget* card = items_[i];
    card->setGeometry(QRectF(x, y, cardWidth, cardHeight()).toRect());
    for (QWidget* content : card->findChildren<BookCardContent*>()) content->setGeometry(card->rect());
    // Null when the grid was made without a remove action. Otherwise the button sits 12 in from
    // the top right corner and is at least 48 by 48, a comfortable touch target.
    if (auto* remove = card->findChild<OrvoButton*>()) {
      const QSize size = remove->sizeHint().expandedTo(QSize(48, 48));
      remove->setGeometry(card->width() - 12 - size.width(), 12, size.width(), size.height());
    }
  }
}

double OrvoCodexTabletBookGrid::cardHeight() const { return orvoCodexCardHeight(OrvoMediaScope::textScaleOf(this)); }

// Both colours come from the look at the heading, the subtitle's included. They are written into
// the style overrides as values, so a change of look needs another call. The subtitle overrides
// only its colour.
void orvoCodexStyleWideHeading(OrvoText* heading, OrvoText* subtitle) {
  const OrvoTamberloPalette& palette = orvoTamberloLookAt(heading).palette();
  OrvoTextStyle big;
  big.family = QString::fromLatin1(kOrvoDisplayFamily);
  big.size = 32;
  big.color = palette.ink;
  heading->setStyleOverride(big);
  OrvoTextStyle muted;
  muted.color = palette.muted;
  subtitle->setStyleOverride(muted);
}
