/*
 * Builds the frame and small building blocks that the personal program pages are assembled from.
 * Blocks derived from PersonalBlock share one path: a show, polish, reparent, theme change or
 * window resize leads to refreshColors(), which stores a fresh PersonalColors and calls the
 * block's restyle(), and the paint methods then read those stored colours. The colours come from
 * the community palette when one applies and from fixed dark values otherwise, and only a palette
 * permits the wide layout. Constructors therefore set up structure, names and margins, while
 * colour and font wait for restyle().
 */
#include "app/native/native_program_frame.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>
#include <cmath>

#include "app/chrome/orvo_module_frame.h"
#include "app/chrome/orvo_phone_scaffold.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

// Measured against the width of the whole window, not of the block, so blocks in one window switch
// layout together.
constexpr double kWideWidth = 760;

OrvoTextStyle frameTextStyle(double size, const QColor& color, int weight = 400) {
  OrvoTextStyle style;
  style.size = size;
  style.color = color;
  style.weight = weight;
  return style;
}

// The half-pixel inset on each side turns a 100 by 40 widget into a 99 by 39 shape starting at
// 0.5, 0.5, which leaves the edge room inside the widget. Without a side only the fill is handed
// over.
void paintFrameBox(QWidget* widget, const QColor& fill, double radius, std::optional<OrvoBorderSide> side = std::nullopt) {
  QPainter painter(widget);
  painter.setRenderHint(QPainter::Antialiasing);
  orvoPaintShape(painter, QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), OrvoShape{OrvoCornerRadii::all(radius), side},
                 fill);
}

}  // namespace

// The limit itself counts as wide: with a palette 760 gives true and 759 false. A width that is
// not finite gives false, and so does any width without a palette.
bool personalWideLayout(double windowWidth, bool palettePresent) {
  return palettePresent && std::isfinite(windowWidth) && windowWidth >= kWideWidth;
}

// A null context is allowed and gets the fixed colours, as does a widget for which no community
// palette is found. The result is a copy, so it does not follow later palette changes;
// PersonalBlock asks again when it needs to.
PersonalColors personalColorsAt(const QWidget* context) {
  PersonalColors c;
  const OrvoTamberloPalette* palette = context ? orvoCommunityPalette(context) : nullptr;
  if (palette) {
    const QWidget* window = context->window();
    c.palette = true;
    c.wide = personalWideLayout(window ? window->width() : 0, true);
    c.background = palette->background;
    c.surface = palette->surface;
    c.panel = palette->panel;
    c.primary = palette->primary;
    c.action = palette->action;
    c.onPrimary = palette->onPrimary;
    c.ink = palette->ink;
    c.muted = palette->muted;
    c.border = palette->border;
    c.accent = palette->accent;
    c.softAccent = palette->softAccent;
    return c;
  }
  // From here on no palette applies. The palette and wide flags are left untouched, and callers
  // test the palette flag to choose their own fallback styles.
  c.background = QColor::fromRgba(0xFF070B18);
  c.surface = QColor::fromRgba(0xFF0C1A36);
  c.panel = QColor::fromRgba(0xFF10254B);
  c.primary = c.action = c.accent = QColor::fromRgba(0xFFF4C95D);
  c.onPrimary = QColor::fromRgba(0xFF070B18);
  c.ink = QColor::fromRgba(0xFFFFF8E8);
  c.muted = QColor::fromRgba(0xFFC8D6E8);
  // fromRgba reads the value as alpha, red, green, blue, so 0x59 is an alpha of 89 out of 255,
  // about 35 percent. The border therefore blends with whatever lies under it, and reading it with
  // fromRgb would make it solid.
  c.border = QColor::fromRgba(0x59FFF8E8);
  // The two notice tones told apart at a glance: green for a status, violet for a boundary.
  c.softAccent = QColor::fromRgba(0xFF1D5B3E);
  return c;
}

namespace {

// With a palette the boundary uses the ordinary panel colour; the separate tone exists only among
// the fixed colours, because PersonalColors has no field for it here.
QColor boundaryFill(const PersonalColors& c) { return c.palette ? c.panel : QColor::fromRgba(0xFF3A2C6E); }

// Shared by every personal program when no palette applies; made on first use.
const OrvoButtonStyle& defaultPrimaryButtonStyle() {
  // A function-local static is built once and then handed out by reference, so nothing that
  // depends on a widget or a palette may go into it.
  static const OrvoButtonStyle style = [] {
    OrvoButtonStyle s;
    s.minimumSize = QSizeF(0, 52);
    s.backgroundColor = orvoEnabledStates(QColor::fromRgba(0xFFF4C95D));
    s.foregroundColor = orvoEnabledStates(QColor::fromRgba(0xFF070B18));
    s.iconColor = orvoEnabledStates(QColor::fromRgba(0xFF070B18));
    s.textStyle = frameTextStyle(15, QColor::fromRgba(0xFF070B18), 800);
    return s;
  }();
  return style;
}

const OrvoButtonStyle& defaultSecondaryButtonStyle() {
  static const OrvoButtonStyle style = [] {
    OrvoButtonStyle s;
    const QColor white = QColor::fromRgba(0xFFFFF8E8);
    s.minimumSize = QSizeF(0, 52);
    s.foregroundColor = orvoEnabledStates(white);
    s.iconColor = orvoEnabledStates(white);
    s.textStyle = frameTextStyle(15, white, 700);
    // The fixed style outlines the button in its text colour, whereas the palette style in
    // secondaryButtonStyle() uses the palette's border colour.
    s.side = orvoAllStates(std::optional<OrvoBorderSide>(OrvoBorderSide{white, 1}));
    return s;
  }();
  return style;
}

}  // namespace

// The style is a snapshot of the colours at the time of the call. A button that keeps it must ask
// again after a palette change, as PersonalButton does from restyle().
OrvoButtonStyle primaryButtonStyle(const QWidget* context) {
  const PersonalColors c = personalColorsAt(context);
  if (!c.palette) return defaultPrimaryButtonStyle();
  OrvoButtonStyle s;
  s.minimumSize = QSizeF(0, 52);
  s.backgroundColor = orvoEnabledStates(c.primary);
  s.foregroundColor = orvoEnabledStates(c.onPrimary);
  s.iconColor = orvoEnabledStates(c.onPrimary);
  s.textStyle = frameTextStyle(15, c.onPrimary, 800);
  return s;
}

OrvoButtonStyle secondaryButtonStyle(const QWidget* context) {
  const PersonalColors c = personalColorsAt(context);
  if (!c.palette) return defaultSecondaryButtonStyle();
  OrvoButtonStyle s;
  s.minimumSize = QSizeF(0, 52);
  s.foregroundColor = orvoEnabledStates(c.action);
  s.iconColor = orvoEnabledStates(c.action);
  s.textStyle = frameTextStyle(15, c.action, 700);
  s.side = orvoAllStates(std::optional<OrvoBorderSide>(OrvoBorderSide{c.border, 1}));
  return s;
}

// PersonalBlock

PersonalBlock::PersonalBlock(QWidget* parent) : QWidget(parent) {
  // The callback goes through refreshColors() and not straight to restyle(), so a notice that
  // changes neither the palette nor the layout costs only a comparison.
  orvoWatchTamberloLook(this, [this] { refreshColors(); });
}

PersonalBlock::~PersonalBlock() {
  // The filter sits on a window that can outlive this block, so it is taken off when the block
  // goes.
  if (window_) window_->removeEventFilter(this);
}

// Restyles only when something relevant changed. Palettes are compared by address and the width
// only by which side of the limit it falls on, so dragging a window from 900 to 800 does nothing
// while 800 to 700 restyles. The styled_ flag forces the first pass, when the remembered values
// mean nothing yet.
void PersonalBlock::refreshColors() {
  const OrvoTamberloPalette* palette = orvoCommunityPalette(this);
  const QWidget* window = this->window();
  const bool wide = personalWideLayout(window ? window->width() : 0, palette != nullptr);
  if (styled_ && palette == seenPalette_ && wide == seenWide_) return;
  styled_ = true;
  seenPalette_ = palette;
  seenWide_ = wide;
  // The colours must be stored before restyle() runs, since the overrides read them through
  // colors(). The update() afterwards serves the blocks that paint with those colours themselves.
  colors_ = personalColorsAt(this);
  restyle();
  update();
}

bool PersonalBlock::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Polish:
    case QEvent::ParentChange:
      // The window is settled first, because a block placed under a new parent may now belong to
      // another window, whose resizes it has to follow from here on.
      watchWindow();
      refreshColors();
      break;
    default:
      // This event type comes from a function call, not a constant, so it cannot be a case label
      // and is tested here.
      if (event->type() == orvoThemeChangeEventType()) refreshColors();
      break;
  }
  return QWidget::event(event);
}

bool PersonalBlock::eventFilter(QObject* watched, QEvent* event) {
  // The block's own size says nothing about the layout, so the window's resize events are what
  // reveal a crossing of the wide limit. The event is only observed and still goes on to the
  // window.
  if (watched == window_ && event->type() == QEvent::Resize) refreshColors();
  return QWidget::eventFilter(watched, event);
}

void PersonalBlock::watchWindow() {
  QWidget* window = this->window();
  // A block without a parent is its own window, and there is nothing to watch yet. The second test
  // keeps repeated show and polish events from installing the filter again.
  if (window == this || window == window_) return;
  if (window_) window_->removeEventFilter(this);
  window_ = window;
  window->installEventFilter(this);
}

// NativeProgramFrame

NativeProgramFrame::NativeProgramFrame(Fields fields, QWidget* parent)
    : PersonalBlock(parent),
      fields_(std::move(fields)),
      fieldTheme_(new OrvoThemeScope(OrvoThemeScope::of(parent))),
      header_(new QWidget),
      iconTile_(new QWidget),
      icon_(new OrvoIcon(fields_.icon, 28)),
      title_(new OrvoText(fields_.title)),
      subtitle_(new OrvoText(fields_.subtitle)),
      divider_(new QWidget),
      body_(fields_.body ? fields_.body : new QWidget) {
  // The layout below takes over the body through body_, so the copy in the fields is cleared and
  // body_ stays the one pointer to it. The action widgets are dropped from the fields for the same
  // reason once they are in their row.
  fields_.body = nullptr;
  setObjectName(QStringLiteral("native-account-personal-") + fields_.program);
  // The theme is replaced as a whole in restyle(); a duration of zero makes the new colours apply
  // at once, in step with what paintEvent() draws.
  fieldTheme_->setAnimationDuration(0);

  header_->setObjectName(QStringLiteral("native-account-personal-header"));
  auto* headerRow = new QHBoxLayout(header_);
  headerRow->setSpacing(14);
  iconTile_->setFixedSize(52, 52);
  auto* tileLayout = new QVBoxLayout(iconTile_);
  tileLayout->setContentsMargins(0, 0, 0, 0);
  tileLayout->addWidget(icon_, 0, Qt::AlignCenter);
  iconTile_->installEventFilter(this);
  headerRow->addWidget(iconTile_, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  title_->setObjectName(QStringLiteral("native-account-personal-title"));
  // The title's own resize is what triggers a new cut in elideTitle(), since its width is known
  // only after the layout has run.
  title_->installEventFilter(this);
  subtitle_->setObjectName(QStringLiteral("native-account-personal-subtitle"));
  subtitle_->setWordWrap(true);
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  headerRow->addLayout(texts, 1);
  if (!fields_.actions.isEmpty()) {
    actionsRow_ = new QWidget;
    actionsRow_->setObjectName(QStringLiteral("native-account-personal-actions"));
    auto* row = new QHBoxLayout(actionsRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    for (QWidget* action : fields_.actions) row->addWidget(action);
    headerRow->addWidget(actionsRow_, 0, Qt::AlignVCenter);
  }
  fields_.actions.clear();
  divider_->setFixedHeight(1);
  divider_->setAutoFillBackground(true);

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(header_);
  column->addWidget(divider_);
  // The body alone has a stretch factor, so it takes the height left over by the header and the
  // divider.
  column->addWidget(body_, 1);
  fieldTheme_->setChild(content);

  OrvoPhoneScaffold::Fields scaffold;
  // The nesting runs from the frame to the scaffold, the tablet frame, the field theme and then
  // the content, so header, actions and body all lie under the field theme while the scaffold
  // stays outside it.
  scaffold.child = nativeTabletFrame(fieldTheme_);
  scaffold.onBack = fields_.onBack;
  scaffold.onHome = fields_.onHome;
  scaffold.homeLabel = QStringLiteral("ORVO Home");
  scaffold.showHome = true;
  scaffold.homeSemanticLabel = QStringLiteral("Return to ORVO Home");
  scaffold_ = new OrvoPhoneScaffold(std::move(scaffold));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scaffold_);
}

void NativeProgramFrame::setTitle(const QString& title) {
  fields_.title = title;
  title_->setText(title);
  // In the narrow layout the full text set just above may be too long; restyle() cuts it again and
  // in the wide layout leaves it whole.
  restyle();
}

// Answers from the fields because the title widget may hold a shortened text ending in an
// ellipsis.
QString NativeProgramFrame::title() const { return fields_.title; }

void NativeProgramFrame::restyle() {
  const PersonalColors& c = colors();
  // The fields of every program: label and hint muted, filled with the surface, rounded border.
  const OrvoTheme base = OrvoThemeScope::of(parentWidget() ? parentWidget() : this);
  // Remembered so that event() can tell whether the surrounding theme has been replaced since this
  // pass. The base is looked up from the parent, above the frame's own field theme, so the changes
  // below do not pile up from one pass to the next.
  fieldBase_ = base;
  // The base theme is shared with other widgets, so the changes go into a copy.
  auto theme = std::make_shared<OrvoThemeData>(*base);
  theme->inputDecoration.filled = true;
  theme->inputDecoration.fillColor = c.surface;
  theme->inputDecoration.alignLabelWithHint = true;
  theme->inputDecoration.border = OrvoInputBorder{14, OrvoBorderSide{c.border, 1}};
  theme->inputDecoration.enabledBorder = OrvoInputBorder{14, OrvoBorderSide{c.border, 1}};
  theme->inputDecoration.focusedBorder = OrvoInputBorder{14, OrvoBorderSide{c.action, 2}};
  theme->inputDecoration.hintStyle = frameTextStyle(16, c.muted);
  theme->inputDecoration.labelStyle = orvoAllStates(frameTextStyle(16, c.muted));
  theme->inputDecoration.floatingLabelStyle = orvoAllStates(frameTextStyle(13, c.muted));
  theme->colorScheme.onSurface = c.ink;
  theme->colorScheme.onSurfaceVariant = c.muted;
  theme->colorScheme.surface = c.surface;
  theme->textTheme.bodyLarge.size = 16;
  theme->textTheme.bodyLarge.color = c.ink;
  theme->textTheme.bodyMedium.color = c.ink;
  theme->textSelection.cursorColor = c.action;
  fieldTheme_->setTheme(theme);

  icon_->setColor(c.wide ? c.action : c.accent);
  QPalette dividerPalette = divider_->palette();
  dividerPalette.setColor(QPalette::Window, c.border);
  divider_->setPalette(dividerPalette);
  if (c.wide) {
    header_->layout()->setContentsMargins(24, 22, 24, 18);
    OrvoTextStyle title = frameTextStyle(32, c.ink);
    title.family = QString::fromLatin1(kOrvoDisplayFamily);
    title_->setStyleOverride(title);
    title_->setWordWrap(true);
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The narrow layout may have left a shortened text behind, so the full title is put back.
    title_->setText(fields_.title);
    subtitle_->setStyleOverride(frameTextStyle(15, c.muted));
    // Lifts the two-line limit that the narrow layout sets.
    subtitle_->setMaximumHeight(QWIDGETSIZE_MAX);
    divider_->show();
  } else {
    header_->layout()->setContentsMargins(16, 12, 16, 12);
    title_->setStyleOverride(frameTextStyle(21, c.ink, 900));
    // One line, cut with an ellipsis; the subtitle at most two lines.
    title_->setWordWrap(false);
    title_->setMinimumWidth(0);
    // With an ignored width hint the layout decides the title's width without regard to its text.
    // Otherwise cutting the text would change the very width that the cut is computed from.
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    elideTitle();
    subtitle_->setStyleOverride(frameTextStyle(13, c.muted));
    // Must follow the style override, since the line spacing depends on the font just set. A
    // spacing of 18 gives 2 * 18 + 2 = 38 pixels.
    subtitle_->setMaximumHeight(int(std::ceil(subtitle_->fontMetrics().lineSpacing() * 2)) + 2);
    divider_->hide();
  }
  update();
}

void NativeProgramFrame::elideTitle() {
  if (colors().wide) return;
  const QString shown = title_->fontMetrics().elidedText(fields_.title, Qt::ElideRight, std::max(0, title_->width()));
  // Setting the text only when it differs avoids needless layout work on each resize. The cut
  // always starts from the full title in the fields, so a widening header brings the hidden
  // letters back.
  if (title_->text() != shown) title_->setText(shown);
}

bool NativeProgramFrame::event(QEvent* event) {
  // The base class goes first so that the colours are up to date before the theme is compared.
  const bool handled = PersonalBlock::event(event);
  // The palette may change before the theme above does: the fields' theme, the scroll views and
  // the header's actions follow that theme when it comes.
  if (event->type() == orvoThemeChangeEventType() && fieldBase_ &&
      fieldBase_ != OrvoThemeScope::of(parentWidget() ? parentWidget() : this)) {
    // Called directly because refreshColors() returns early when palette and layout are the same,
    // even though the base theme is a new one.
    restyle();
  }
  return handled;
}

bool NativeProgramFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == title_ && event->type() == QEvent::Resize) elideTitle();
  return PersonalBlock::eventFilter(watched, event);
}

void NativeProgramFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), colors().background);
  // The header lies several widgets deep, so its place is mapped into the frame's coordinates.
  // Only the narrow layout gives it a band of its own; the wide one uses the divider line instead.
  if (!isWide()) painter.fillRect(QRect(header_->mapTo(this, QPoint(0, 0)), header_->size()), colors().panel);
  // The icon tile behind the program's icon.
  const QRect tile(iconTile_->mapTo(this, QPoint(0, 0)), iconTile_->size());
  painter.setRenderHint(QPainter::Antialiasing);
  // The tile takes the colour that its surroundings do not have: panel on the plain background
  // when wide, background on the panel band when narrow.
  orvoPaintShape(painter, QRectF(tile), OrvoShape{OrvoCornerRadii::all(16), std::nullopt},
                 isWide() ? colors().panel : colors().background);
}

// ProgramList

ProgramList::ProgramList(QString listKey, QList<QWidget*> children, QWidget* parent)
    : QWidget(parent), scroll_(new OrvoScrollView), column_(nullptr) {
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(16, 16, 16, 24);
  column_->setSpacing(14);
  for (QWidget* child : children) column_->addWidget(child);
  // The stretch stays the last item and keeps a short list at the top of the page. add() relies on
  // it being there.
  column_->addStretch(1);
  scroll_->setWidget(content);
  scroll_->setObjectName(listKey);
  scroll_->viewport()->installEventFilter(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll_);
  // The key belongs to the scroll view; the suffix keeps a lookup by name from finding the outer
  // widget instead.
  setObjectName(listKey + QStringLiteral("-host"));
}

// Inserts before the closing stretch: with three blocks the layout counts four items, so the new
// one goes in at index 3, after the last block.
void ProgramList::add(QWidget* block) { column_->insertWidget(column_->count() - 1, block); }

bool ProgramList::eventFilter(QObject* watched, QEvent* event) {
  // A drag on the list dismisses the keyboard.
  if (watched == scroll_->viewport() && event->type() == QEvent::MouseMove) {
    const auto* move = static_cast<QMouseEvent*>(event);
    // Moves without the left button are ignored. The event is passed on in either case, so the
    // list still receives it.
    if (move->buttons() & Qt::LeftButton) personalUnfocus(this);
  }
  return QWidget::eventFilter(watched, event);
}

// Section

Section::Section(QString title, std::optional<QString> description, QWidget* child, QString sectionKey, QWidget* parent)
    : PersonalBlock(parent),
      content_(new QWidget),
      title_(new OrvoText(title.toUpper())),
      description_(new OrvoText(description.value_or(QString()))),
      child_(child ? child : new QWidget) {
  if (!sectionKey.isEmpty()) setObjectName(sectionKey);
  title_->setObjectName(QStringLiteral("section-title"));
  description_->setObjectName(QStringLiteral("section-description"));
  title_->setWordWrap(true);
  description_->setWordWrap(true);
  // A missing description hides its label, while an empty string that is present keeps the label
  // visible.
  description_->setVisible(description.has_value());
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(8);
  column->addWidget(title_);
  column->addWidget(description_);
  column->addSpacing(4);
  column->addWidget(child_);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(content_);
}

void Section::setTitle(const QString& title) { title_->setText(title.toUpper()); }

void Section::setDescription(const std::optional<QString>& description) {
  description_->setText(description.value_or(QString()));
  description_->setVisible(description.has_value());
}

void Section::restyle() {
  const PersonalColors& c = colors();
  auto* outer = static_cast<QVBoxLayout*>(layout());
  // Wide: a branded surface card; otherwise a bordered panel painted here.
  if (c.wide && !surface_) {
    surface_ = new OrvoTamberloSurface;
    surface_->setBorderRadius(OrvoCornerRadii::all(24));
    surface_->setFrost(false);
    // The content leaves the section's layout before the surface adopts it, so it is never managed
    // from two places. The same content widget is reused and the child keeps its state.
    outer->removeWidget(content_);
    surface_->setChild(content_);
    outer->addWidget(surface_);
  } else if (!c.wide && surface_) {
    // The content must be taken back before the surface is deleted, because deleting a widget also
    // deletes its children.
    content_->setParent(this);
    outer->addWidget(content_);
    delete surface_;
    surface_ = nullptr;
    // Changing a widget's parent hides it, so it has to be shown again.
    content_->show();
  }
  OrvoTextStyle title = frameTextStyle(13, c.wide ? c.action : c.accent, 800);
  title.letterSpacing = 0.08;
  title_->setStyleOverride(title);
  description_->setStyleOverride(frameTextStyle(13, c.muted));
}

void Section::paintEvent(QPaintEvent*) {
  // In the wide layout the surface draws the card, so nothing is painted behind it here.
  if (!colors().wide) paintFrameBox(this, colors().panel, 18, OrvoBorderSide{colors().border, 1});
}

// StatusNotice

StatusNotice::StatusNotice(QString message, QString noticeKey, QWidget* parent)
    : PersonalBlock(parent), icon_(new OrvoIcon(QStringLiteral("check_circle"), 22)), text_(new OrvoText(message)) {
  setObjectName(noticeKey);
  text_->setObjectName(noticeKey + QStringLiteral("-text"));
  text_->setWordWrap(true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(10);
  row->addWidget(icon_, 0, Qt::AlignTop);
  row->addWidget(text_, 1);
}

QString StatusNotice::message() const { return text_->text(); }
void StatusNotice::setMessage(const QString& message) { text_->setText(message); }

// Sets text and visibility in one call. No value hides the notice but leaves the old text in
// place, so message() still returns it.
void StatusNotice::show(const std::optional<QString>& message) {
  if (message) setMessage(*message);
  setVisible(message.has_value());
}

void StatusNotice::restyle() {
  const PersonalColors& c = colors();
  icon_->setColor(c.palette ? c.action : QColor::fromRgba(0xFF8DE5B4));
  text_->setStyleOverride(frameTextStyle(14, c.ink, 600));
}

void StatusNotice::paintEvent(QPaintEvent*) {
  paintFrameBox(this, colors().softAccent, 16, OrvoBorderSide{colors().border, 1});
}

// AdapterBoundary

AdapterBoundary::AdapterBoundary(QString title, QString body, QString boundaryKey, QWidget* parent)
    : PersonalBlock(parent), icon_(new OrvoIcon(QStringLiteral("cable"), 22)), title_(new OrvoText(title)), body_(new OrvoText(body)) {
  if (!boundaryKey.isEmpty()) setObjectName(boundaryKey);
  title_->setObjectName(QStringLiteral("boundary-title"));
  body_->setObjectName(QStringLiteral("boundary-body"));
  title_->setWordWrap(true);
  body_->setWordWrap(true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 12, 14, 12);
  row->setSpacing(10);
  row->addWidget(icon_, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  texts->addWidget(title_);
  texts->addWidget(body_);
  row->addLayout(texts, 1);
}

void AdapterBoundary::restyle() {
  const PersonalColors& c = colors();
  icon_->setColor(c.accent);
  title_->setStyleOverride(frameTextStyle(15, c.ink, 800));
  body_->setStyleOverride(frameTextStyle(13, c.muted));
}

void AdapterBoundary::paintEvent(QPaintEvent*) {
  paintFrameBox(this, boundaryFill(colors()), 16, OrvoBorderSide{colors().border, 1});
}

// ProfileStat

ProfileStat::ProfileStat(QString label, QString value, QWidget* parent)
    : PersonalBlock(parent), label_(new OrvoText(label)), value_(new OrvoText(value)) {
  value_->setObjectName(QStringLiteral("stat-value"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 10, 12, 10);
  column->setSpacing(4);
  column->addWidget(label_);
  column->addWidget(value_);
  setMinimumWidth(132);
}

QString ProfileStat::value() const { return value_->text(); }
void ProfileStat::setValue(const QString& value) { value_->setText(value); }

void ProfileStat::restyle() {
  const PersonalColors& c = colors();
  label_->setStyleOverride(frameTextStyle(12, c.muted, 600));
  // Noto Sans draws its figures tabular already.
  value_->setStyleOverride(frameTextStyle(18, c.ink, 800));
}

void ProfileStat::paintEvent(QPaintEvent*) { paintFrameBox(this, colors().surface, 14); }

// WalletMeter

WalletMeter::WalletMeter(QString label, QWidget* parent)
    : PersonalBlock(parent), label_(new OrvoText(label)), value_(new OrvoText(QStringLiteral("Not loaded"))) {
  value_->setObjectName(QStringLiteral("meter-value"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 4, 0, 4);
  column->setSpacing(6);
  auto* row = new QHBoxLayout;
  row->addWidget(label_, 1);
  row->addWidget(value_);
  column->addLayout(row);
  auto* bar = new OrvoLinearProgress;
  bar->setValue(0.0);
  bar->setAccessibleName(QStringLiteral("Progress"));
  column->addWidget(bar);
}

void WalletMeter::restyle() {
  label_->setStyleOverride(frameTextStyle(14, colors().ink, 600));
  value_->setStyleOverride(frameTextStyle(13, colors().muted));
}

// PersonalButton

PersonalButton::PersonalButton(Kind kind, QString label, QString icon, QString key, std::function<void()> action,
                               QWidget* parent)
    : PersonalBlock(parent),
      kind_(kind),
      hasAction_(bool(action)),
      button_(new OrvoButton(kind == Kind::primary ? OrvoButtonKind::filled : OrvoButtonKind::outlined, label)) {
  setObjectName(key);
  button_->setObjectName(key + QStringLiteral("-button"));
  button_->setIconName(icon);
  button_->setTextElideMode(Qt::ElideRight);
  button_->setFixedHeight(52);
  button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The action is moved away here, which is why hasAction_ is worked out earlier, in the
  // initializer list.
  nativeConnectAction(button_, nativeAction(std::move(action)));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(button_);
}

void PersonalButton::setLabel(const QString& label) { button_->setText(label); }

// button_ keeps the kind it was built with for life, so the style override has to carry the whole
// difference in both directions. That is why restyle() clears the fill for one kind and the
// outline for the other.
void PersonalButton::setKind(Kind kind) {
  if (kind == kind_) return;
  kind_ = kind;
  // The two kinds differ in their painting only: restyle.
  restyle();
  button_->update();
}

// A button built without an action stays disabled even when it is no longer busy.
void PersonalButton::setBusy(bool busy) { button_->setEnabled(hasAction_ && !busy); }

void PersonalButton::restyle() {
  OrvoButtonStyle style = kind_ == Kind::primary ? primaryButtonStyle(this) : secondaryButtonStyle(this);
  if (kind_ == Kind::secondary) {
    // An outlined button drawn over the filled kind's defaults needs its fill cleared.
    style.backgroundColor = orvoAllStates(QColor(Qt::transparent));
  } else {
    style.side = orvoAllStates(std::optional<OrvoBorderSide>());
  }
  button_->setStyleOverride(style);
}

// AccentModeButton

AccentModeButton::AccentModeButton(QString key, QString label, bool selected, std::function<void()> action, QWidget* parent)
    : PersonalButton(selected ? Kind::primary : Kind::secondary, std::move(label), QString(), std::move(key), std::move(action), parent),
      selected_(selected) {}

void AccentModeButton::setSelected(bool selected) {
  selected_ = selected;
  // Selection is shown purely through the button kind, so both are changed together; setKind()
  // does nothing if the kind is already right.
  setKind(selected ? Kind::primary : Kind::secondary);
}

// WrapRow

WrapRow::WrapRow(QList<QWidget*> children, int gap, QWidget* parent) : QWidget(parent), items_(std::move(children)), gap_(gap) {
  // There is no layout object here, so the row adopts the items itself and positions them by hand
  // in place().
  for (QWidget* item : items_) item->setParent(this);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Tells a surrounding layout to ask heightForWidth(), since the number of lines depends on the
  // width given.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// Measures and, if asked, also positions, so the height promised and the result drawn come from
// the same rules. With width 200, gap 8 and three items of 90 by 40, the second starts at 98 and
// ends at 188, the third would start at 196 and wraps to y = 48, and the height returned is 88.
int WrapRow::place(int width, bool apply) const {
  int x = 0, y = 0, rowHeight = 0;
  for (QWidget* item : items_) {
    // isHidden() is true only for items hidden on purpose; isVisible() would also reject items
    // whose parent is not on screen yet, and the row would measure as empty.
    if (item->isHidden()) continue;
    const QSize hint = item->sizeHint().expandedTo(item->minimumSize());
    // An item wider than the row is narrowed to fit it, and the width never drops below 1.
    const int w = std::min(hint.width(), std::max(width, 1));
    // The test on x keeps the first item of a line where it is, so an item too wide for the row
    // does not leave an empty line above it.
    if (x > 0 && x + w > width) {
      x = 0;
      y += rowHeight + gap_;
      rowHeight = 0;
    }
    const int h = item->hasHeightForWidth() ? item->heightForWidth(w) : hint.height();
    if (apply) item->setGeometry(x, y, w, h);
    x += w + gap_;
    rowHeight = std::max(rowHeight, h);
  }
  return y + rowHeight;
}

int WrapRow::heightForWidth(int width) const { return place(width, false); }

QSize WrapRow::sizeHint() const {
  int width = 0;
  for (QWidget* item : items_) width += item->sizeHint().width() + gap_;
  // The preferred width puts the items on one line, without the gap after the last: three items of
  // 90 with gap 8 give 294 - 8 = 286. An empty row would give a negative width, hence the lower
  // bound of 0.
  return {std::max(0, width - gap_), heightForWidth(std::max(width - gap_, 1))};
}

QSize WrapRow::minimumSizeHint() const {
  int width = 0;
  for (QWidget* item : items_) width = std::max(width, item->minimumSizeHint().width());
  // The row can shrink to its widest item, since everything else can wrap. The height is left at 0
  // because it follows from the width.
  return {width, 0};
}

void WrapRow::resizeEvent(QResizeEvent*) {
  place(width(), true);
  // A new width can change the number of lines, so the surrounding layout is asked to measure
  // again when the height it gave no longer matches.
  if (height() != heightForWidth(width())) updateGeometry();
}

// Fields and small pieces

OrvoTextField* personalLineField(const QString& label, const QString& key, FieldAction action, std::function<void()> onSubmit,
                                 const QString& hint) {
  auto* field = new OrvoTextField(label);
  field->setObjectName(key);
  field->lineEdit()->setObjectName(key + QStringLiteral("-edit"));
  if (!hint.isEmpty()) field->setHint(hint);
  field->setVariant(OrvoFieldVariant::filled);
  // The field is also the context object, so the connection ends with it. With FieldAction::next
  // the submit only moves the focus and onSubmit is not called.
  QObject::connect(field, &OrvoTextField::submitted, field, [field, action, onSubmit] {
    if (action == FieldAction::next) {
      // The next field in the focus chain takes the typing.
      QWidget* next = field->lineEdit()->nextInFocusChain();
      // The focus chain is a ring, so the walk ends at the field's own editor if nothing else
      // fits. Buttons and other controls are passed over: only a visible, enabled line or text
      // editor that accepts the Tab key qualifies.
      while (next && next != field->lineEdit() && !(next->focusPolicy() & Qt::TabFocus && next->isVisible() && next->isEnabled() &&
                                                    (qobject_cast<QLineEdit*>(next) || qobject_cast<QPlainTextEdit*>(next)))) {
        next = next->nextInFocusChain();
      }
      if (next && next != field->lineEdit()) next->setFocus(Qt::TabFocusReason);
      return;
    }
    if (onSubmit) onSubmit();
  });
  return field;
}

OrvoTextArea* personalTextArea(const QString& label, const QString& key, int minLines, int maxLines) {
  auto* area = new OrvoTextArea(label);
  area->setObjectName(key);
  area->textEdit()->setObjectName(key + QStringLiteral("-edit"));
  area->setLines(minLines, maxLines);
  area->setVariant(OrvoFieldVariant::filled);
  return area;
}

// PersonalLabel

PersonalLabel::PersonalLabel(QString text, Tone tone, QString key, QWidget* parent)
    : PersonalBlock(parent), tone_(tone), text_(new OrvoText(text)) {
  if (!key.isEmpty()) setObjectName(key);
  text_->setWordWrap(true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(text_);
}

QString PersonalLabel::text() const { return text_->text(); }
void PersonalLabel::setText(const QString& text) { text_->setText(text); }

void PersonalLabel::restyle() { text_->setStyleOverride(frameTextStyle(14, tone_ == Tone::ink ? colors().ink : colors().muted)); }

QWidget* personalColumn(QList<QWidget*> children, int spacing) {
  auto* widget = new QWidget;
  auto* column = new QVBoxLayout(widget);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  for (QWidget* child : children) column->addWidget(child);
  return widget;
}

QWidget* personalRow(QList<QWidget*> children) {
  auto* widget = new QWidget;
  auto* row = new QHBoxLayout(widget);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  for (QWidget* child : children) {
    // Ignoring the children's own widths while giving equal stretch makes the columns equal
    // whatever their labels: two children in a row of 208 get (208 - 8) / 2 = 100 each. The
    // vertical policy is kept, and a child must not be null.
    child->setSizePolicy(QSizePolicy::Ignored, child->sizePolicy().verticalPolicy());
    row->addWidget(child, 1);
  }
  return widget;
}

void personalUnfocus(QWidget* page) {
  QWidget* focused = QApplication::focusWidget();
  // Clears the focus only if it lies on the given page, so typing elsewhere in the application is
  // not interrupted. With no focused widget or a null page nothing happens.
  if (focused && page && (page == focused || page->isAncestorOf(focused))) focused->clearFocus();
}
