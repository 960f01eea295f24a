/*
 * Supplies the widgets of the native pages: page frame, tiles, notices, fields, buttons, output
 * boxes and phase rows, all drawn from one NativeLook. The look comes from the tablet palette or
 * from fixed craft colours, depending on the window's width. A watcher reports whatever may alter
 * it, and refreshLook() calls restyle() only when the result differs from the last. Actions are
 * coroutines started by a click and not awaited there, so their failures are caught and logged; an
 * empty action leaves its control disabled.
 */
#include "app/native/kit/orvo_native_kit.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <cmath>

#include "app/chrome/orvo_appearance.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_clamped_text.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

constexpr double kTabletWidth = 760;

// Leaving out the height keeps the line height unset. The colour is set even when an invalid
// QColor is passed, which is why the tablet branches of the buttons reset it afterwards.
OrvoTextStyle textStyle(double size, const QColor& color, int weight = 400, std::optional<double> height = std::nullopt) {
  OrvoTextStyle style;
  style.size = size;
  style.color = color;
  style.weight = weight;
  style.height = height;
  return style;
}

// Nobody awaits this task, so it takes its arguments by value: the coroutine frame keeps the
// action and a guarded button pointer while the action is suspended, even if the button is deleted
// meanwhile.
QCoro::Task<void> runPress(QPointer<QAbstractButton> button, NativeAction action) {
  const OrvoOsSoundControls::AsyncAction pressed = OrvoOsSoundControls::pressAsync(button, std::move(action));
  try {
    auto running = pressed();
    co_await running;
  } catch (...) {
    // Nothing may leave a click; the control stays usable.
    orvoLog("Native", QStringLiteral("A press action failed: ") + orvoFailureTypeName(std::current_exception()));
  }
  if (!button) co_return;
}

// Opens its own painter on the widget, so it may be called only from that widget's paintEvent()
// and with no other painter active there. Without a side the box has no border.
void paintBox(QWidget* widget, const QColor& fill, double radius, std::optional<OrvoBorderSide> side = std::nullopt) {
  QPainter painter(widget);
  painter.setRenderHint(QPainter::Antialiasing);
  orvoPaintShape(painter, QRectF(widget->rect()), OrvoShape{OrvoCornerRadii::all(radius), side}, fill);
}

}  // namespace

// Turns a plain step into an action. An empty step gives an empty action, so nativeConnectAction()
// can still disable the button; wrapping it would give a callable that throws when run. A QCoro
// task starts at once, so the step runs during the call itself.
NativeAction nativeAction(std::function<void()> step) {
  if (!step) return {};
  return [step = std::move(step)]() -> QCoro::Task<void> {
    step();
    co_return;
  };
}

// The limit is inclusive: with a palette, 760 gives the tablet look and 759 does not. NaN would
// fail the comparison anyway; the finite check is there to turn away an infinite width.
bool nativeTamberlo(double windowWidth, bool palettePresent) {
  return palettePresent && std::isfinite(windowWidth) && windowWidth >= kTabletWidth;
}

// Measures the whole window, not the widget: a tile 300 wide in a window 1000 wide still gets the
// tablet look. A widget without a parent is its own window and is judged by its own width until it
// is placed.
const OrvoTamberloPalette* nativeTamberlo(const QWidget* context) {
  if (!context) return nullptr;
  const OrvoTamberloPalette* palette = orvoCommunityPalette(context);
  const QWidget* window = context->window();
  return nativeTamberlo(window ? window->width() : 0, palette != nullptr) ? palette : nullptr;
}

OrvoTamberloModuleFrame* nativeTabletFrame(QWidget* body) {
  OrvoTamberloModuleFrameOptions options;
  options.maxWidth = 1120;
  options.padding = OrvoInsets{28, 20, 28, 24};
  options.alignment = Qt::AlignTop | Qt::AlignHCenter;
  options.clearChildBackground = true;
  return new OrvoTamberloModuleFrame(body, options);
}

// The tablet look takes every colour from the palette. In the craft look only the page background
// can follow the theme, while the ink and panels stay fixed; text standing directly on the page
// therefore has to go through craftInkOn().
NativeLook nativeLookAt(const QWidget* context) {
  NativeLook look;
  if (const OrvoTamberloPalette* palette = nativeTamberlo(context)) {
    look.tablet = true;
    look.pageBackground = palette->background;
    look.header = palette->surface;
    look.surface = palette->surface;
    look.panel = palette->panel;
    look.ink = palette->ink;
    look.muted = palette->muted;
    look.action = palette->action;
    look.border = palette->border;
    look.noticeIcon = palette->action;
    look.noticeBorder = palette->border;
    return look;
  }
  look.pageBackground = OrvoAppearanceScope::usesRefinedPresentation(context)
                            ? OrvoThemeScope::of(context)->scaffoldBackgroundColor
                            : QColor::fromRgba(0xFF070B18);
  look.header = look.surface = QColor::fromRgba(0xFF10254B);
  look.panel = QColor::fromRgba(0xFF18345F);
  look.ink = QColor::fromRgba(0xFFFFF8E8);
  look.muted = QColor::fromRgba(0xFFC8D6E8);
  look.action = QColor::fromRgba(0xFFF4C95D);
  // The first byte is the alpha: 0x55 is 85 of 255, so a third of the colour covers what lies
  // beneath.
  look.border = QColor::fromRgba(0x558DE5B4);
  look.noticeIcon = QColor::fromRgba(0xFF8DE5B4);
  look.noticeBorder = QColor::fromRgba(0x558DE5B4);
  return look;
}

// Call it once per button: nothing is disconnected, so a second call would make a click run both
// actions. The button is also the connection's context, so the connection ends with it and the
// captured raw pointer is valid whenever the lambda runs.
void nativeConnectAction(QAbstractButton* button, NativeAction action) {
  button->setEnabled(bool(action));
  if (!action) return;
  QObject::connect(button, &QAbstractButton::clicked, button, [button, action] { runPress(button, action); });
}

// NativeLookWatcher

NativeLookWatcher::NativeLookWatcher(QWidget* parent) : QWidget(parent) {
  orvoWatchTamberloLook(this, [this] { lookChanged(); });
}

NativeLookWatcher::~NativeLookWatcher() {
  if (window_) window_->removeEventFilter(this);
}

bool NativeLookWatcher::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Polish:
    // Each of these events can mean a different top-level window, so the resize filter moves first
    // and the look is taken from the new surroundings afterwards.
    case QEvent::ParentChange:
      watchWindow();
      lookChanged();
      break;
    default:
      if (event->type() == orvoThemeChangeEventType()) lookChanged();
      break;
  }
  // The base class still gets every event, since showing, polishing and reparenting need their
  // normal handling.
  return QWidget::event(event);
}

// Only observes: the resize goes on to the window as usual. Every resize is reported, even one
// that stays on the same side of the tablet limit; the comparison in refreshLook() is what keeps
// such a resize from restyling.
bool NativeLookWatcher::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Resize) lookChanged();
  return QWidget::eventFilter(watched, event);
}

void NativeLookWatcher::watchWindow() {
  QWidget* window = this->window();
  // An unplaced widget is its own window and needs no filter on itself. For a window already
  // watched there is nothing to do; for a new one the old filter comes off first, or resizes of
  // the former window would still be reported.
  if (window == this || window == window_) return;
  if (window_) window_->removeEventFilter(this);
  window_ = window;
  window->installEventFilter(this);
}

// NativeKitWidget

NativeKitWidget::NativeKitWidget(QWidget* parent) : NativeLookWatcher(parent) {}

void NativeKitWidget::refreshLook() {
  const NativeLook look = nativeLookAt(this);
  // styled_ forces the first pass, even when the first look happens to equal the default one.
  // Without it such a widget would never be styled.
  if (styled_ && look == look_) return;
  // Stored before restyle(), which reads the current look. The update() after it is for the
  // widgets that paint their own box, since a new box colour alone touches no child.
  look_ = look;
  styled_ = true;
  restyle();
  update();
}

// NativePage

NativePage::NativePage(Fields fields, QWidget* parent)
    : NativeKitWidget(parent),
      fields_(std::move(fields)),
      background_(new OrvoColoredBox(QColor())),
      header_(new QWidget),
      title_(new OrvoText(fields_.title)),
      subtitle_(new OrvoText(fields_.subtitle)),
      divider_(new QWidget),
      list_(new OrvoScrollView),
      column_(nullptr) {
  // The body stacks the header, a divider one pixel high and the scrolling list. It then goes into
  // the coloured background, and that into the tablet frame, so the colour lies behind all three.
  auto* body = new QWidget;
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  bodyLayout->setSpacing(0);

  header_->setObjectName(QStringLiteral("native-page-header"));
  header_->setAttribute(Qt::WA_StyledBackground, false);
  auto* headerLayout = new QVBoxLayout(header_);
  auto* titleRow = new QHBoxLayout;
  titleRow->setContentsMargins(0, 0, 0, 0);
  title_->setWordWrap(true);
  titleRow->addWidget(title_, 1);
  // Without an about text no button is made and info_ stays null, which restyle() checks.
  if (fields_.aboutText) {
    info_ = new OrvoButton(OrvoButtonKind::icon, QString());
    info_->setIconName(QStringLiteral("info_outline"));
    info_->setObjectName(fields_.infoKey.isEmpty() ? QStringLiteral("native-page-info") : fields_.infoKey);
    info_->setAccessibleName(QStringLiteral("About ") + fields_.title);
    OrvoTooltip::install(info_, QStringLiteral("About ") + fields_.title);
    nativeConnectAction(info_, nativeAction([this] { showAbout(); }));
    titleRow->addWidget(info_, 0, Qt::AlignTop);
  }
  headerLayout->addLayout(titleRow);
  subtitle_->setWordWrap(true);
  headerLayout->addWidget(subtitle_);
  bodyLayout->addWidget(header_);
  divider_->setFixedHeight(1);
  divider_->setAutoFillBackground(true);
  bodyLayout->addWidget(divider_);

  auto* content = new QWidget;
  column_ = new QVBoxLayout(content);
  // No spacing here, because blocks such as PhaseRow, InfoBlock and NativeSectionTitle carry the
  // gap below them in their own bottom margin. Spacing added here would come on top of that.
  column_->setSpacing(0);
  // Adding a child to the column makes it a child widget of the content, which then owns it. The
  // list is cleared so that the page keeps no pointers to widgets that may be deleted elsewhere.
  for (QWidget* child : fields_.children) column_->addWidget(child);
  fields_.children.clear();
  column_->addStretch(1);
  list_->setWidget(content);
  // Must follow setWidget(), because a Qt scroll area switches the background fill on for the
  // widget it receives. A filled content would hide the page's background colour.
  content->setAutoFillBackground(false);
  list_->setObjectName(fields_.listKey);
  bodyLayout->addWidget(list_, 1);

  background_->setChild(body);
  frame_ = nativeTabletFrame(background_);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame_);
}

void NativePage::showAbout() {
  auto* text = new OrvoText(fields_.aboutText.value_or(QString()));
  text->setWordWrap(true);
  text->setObjectName(QStringLiteral("native-about-text"));
  auto* scroll = new OrvoScrollView(text);
  // The text's preferred height plus 8, but at most 360: a hint of 100 gives 108, while a hint of
  // 500 gives 360 and the rest scrolls.
  scroll->setMinimumHeight(std::min(360, text->sizeHint().height() + 8));
  const QString title = fields_.aboutTitle.value_or(QStringLiteral("About ") + fields_.title);
  auto* box = new OrvoDialogBox(title, scroll, {OrvoDialogAction{QStringLiteral("CLOSE"), {}}});
  box->setObjectName(QStringLiteral("native-about-dialog"));
  orvoShowDialog(this, box, OrvoModalOptions{QStringLiteral("native-about"), true, false});
}

void NativePage::setHeading(const QString& title, const QString& subtitle) {
  // The stored title changes along with the label because showAbout() builds its fallback dialog
  // title from it.
  fields_.title = title;
  fields_.subtitle = subtitle;
  title_->setText(title);
  subtitle_->setText(subtitle);
}

void NativePage::restyle() {
  const NativeLook& l = look();
  background_->setColor(l.pageBackground);
  QPalette headerPalette = header_->palette();
  if (l.tablet) {
    // On the tablet the header stays unfilled and shows the page background; the craft look paints
    // it as a band of its own. Each branch sets the fill, margins and styles in full, so nothing
    // is left over when the window crosses the limit.
    header_->setAutoFillBackground(false);
    header_->layout()->setContentsMargins(24, 24, 24, 24);
    OrvoTextStyle title = textStyle(32, l.ink, 400);
    title.family = QString::fromLatin1(kOrvoDisplayFamily);
    title_->setStyleOverride(title);
    subtitle_->setStyleOverride(textStyle(15, l.muted, 400, 1.5));
    // The divider is a bare widget with its fill switched on, so its colour is the Window role of
    // its palette.
    QPalette p = divider_->palette();
    p.setColor(QPalette::Window, l.border);
    divider_->setPalette(p);
    divider_->show();
    column_->setContentsMargins(24, 24, 24, 24);
  } else {
    headerPalette.setColor(QPalette::Window, l.header);
    header_->setPalette(headerPalette);
    header_->setAutoFillBackground(true);
    header_->layout()->setContentsMargins(16, 13, 16, 13);
    title_->setStyleOverride(textStyle(23, l.ink, 900));
    subtitle_->setStyleOverride(textStyle(14, l.muted, 400, 1.35));
    // The band's bottom edge: white at 20 %.
    QPalette p = divider_->palette();
    p.setColor(QPalette::Window, QColor(255, 255, 255, 51));
    divider_->setPalette(p);
    divider_->show();
    column_->setContentsMargins(14, 14, 14, 24);
  }
  if (info_) {
    OrvoButtonStyle style;
    style.iconColor = orvoEnabledStates(l.action);
    style.iconSize = 30;
    style.minimumSize = QSizeF(56, 56);
    info_->setStyleOverride(style);
  }
}

// NativeRouteTile

NativeRouteTile::NativeRouteTile(QString title, QString subtitle, QString icon, NativeAction onTap, QWidget* parent)
    : NativeKitWidget(parent),
      onTap_(std::move(onTap)),
      content_(new QWidget),
      title_(new OrvoText(title)),
      // At most three lines, the third ending with an ellipsis where the text needs more.
      subtitle_(new OrvoClampedText(subtitle, 3)),
      icon_(new OrvoIcon(icon, 27)) {
  // The tile is a plain widget acting as a button, so focus, cursor, accessible name and the
  // disabled state are all set by hand.
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setEnabled(bool(onTap_));
  setAccessibleName(title);
  auto* row = new QHBoxLayout(content_);
  row->setContentsMargins(16, 12, 12, 12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  title_->setWordWrap(true);
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  row->addLayout(texts, 1);
  icon_->setFixedSize(52, 52);
  row->addWidget(icon_, 0, Qt::AlignVCenter);
  // Presses on the texts or the icon pass through to the tile, whose release handler decides
  // whether they count as a tap.
  content_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(content_);
  setMinimumHeight(76);
}

// The lambda captures nothing and receives the tile and the action as parameters, because
// parameters are copied into the coroutine frame. Captures would live in a temporary closure that
// is gone after this statement, while the action may still be suspended. The guarded pointer
// allows for the tile being deleted meanwhile.
void NativeRouteTile::tap() {
  if (!onTap_ || !isEnabled()) return;
  // No press sound of its own: the page it opens sounds its route.
  [](QPointer<NativeRouteTile> self, NativeAction action) -> QCoro::Task<void> {
    try {
      auto running = action();
      co_await running;
    } catch (...) {
      orvoLog("Native", QStringLiteral("A tile action failed: ") + orvoFailureTypeName(std::current_exception()));
    }
    if (!self) co_return;
  }(this, onTap_);
}

void NativeRouteTile::restyle() {
  const NativeLook& l = look();
  auto* outer = static_cast<QVBoxLayout*>(layout());
  // The content changes its container only when the look crosses over, so surface_ also tells
  // which arrangement is in force: set on the tablet, null in the craft look.
  if (l.tablet && !surface_) {
    surface_ = new OrvoTamberloSurface;
    surface_->setBorderRadius(OrvoCornerRadii::all(24));
    surface_->setAttribute(Qt::WA_TransparentForMouseEvents);
    outer->removeWidget(content_);
    surface_->setChild(content_);
    outer->addWidget(surface_);
  } else if (!l.tablet && surface_) {
    // The content must leave the surface before the surface is deleted, or it would be deleted as
    // its child. Changing a widget's parent hides it, hence the show() at the end.
    content_->setParent(this);
    outer->addWidget(content_);
    delete surface_;
    surface_ = nullptr;
    content_->show();
  }
  OrvoTextStyle title = textStyle(l.tablet ? 24 : 18, l.ink, l.tablet ? 400 : 900);
  if (l.tablet) title.family = QString::fromLatin1(kOrvoDisplayFamily);
  title_->setStyleOverride(title);
  subtitle_->setStyleOverride(textStyle(13, l.muted));
  icon_->setColor(l.action);
}

void NativeRouteTile::paintEvent(QPaintEvent*) {
  // On the tablet the surface around the content draws the card, so the tile paints nothing
  // itself.
  if (!isTablet()) paintBox(this, look().panel, 14);
}

void NativeRouteTile::mouseReleaseEvent(QMouseEvent* event) {
  // The release must fall inside the tile, so dragging off it before letting go cancels the tap.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
  QWidget::mouseReleaseEvent(event);
}

void NativeRouteTile::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    tap();
    // Leaving without the base call keeps the event accepted; the base class would ignore it and
    // pass the key on to the parent.
    return;
  }
  QWidget::keyPressEvent(event);
}

// NativeNotice

NativeNotice::NativeNotice(QString text, QWidget* parent)
    : NativeKitWidget(parent), icon_(new OrvoIcon(QStringLiteral("info_outline"), 25)), text_(new OrvoText(text)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(13, 13, 13, 13);
  row->setSpacing(10);
  // Aligned to the top, so the icon stays beside the first line when the text wraps.
  row->addWidget(icon_, 0, Qt::AlignTop);
  text_->setWordWrap(true);
  row->addWidget(text_, 1);
}

QString NativeNotice::text() const { return text_->text(); }

void NativeNotice::restyle() {
  icon_->setColor(look().noticeIcon);
  text_->setStyleOverride(textStyle(14, look().ink, 400, 1.4));
}

void NativeNotice::paintEvent(QPaintEvent*) {
  paintBox(this, look().surface, isTablet() ? 18 : 14, OrvoBorderSide{look().noticeBorder, 1});
}

// NativeTextField

NativeTextField::NativeTextField(QString label, QString hint, int minLines, int maxLines, QWidget* parent)
    : NativeKitWidget(parent), scope_(new OrvoThemeScope(OrvoThemeScope::of(parent))), area_(new OrvoTextArea(label)) {
  // With no duration a new look applies to the field at once, together with the rest of the page,
  // instead of fading in.
  scope_->setAnimationDuration(0);
  area_->setHint(hint);
  area_->setLines(minLines, maxLines);
  area_->setVariant(OrvoFieldVariant::filled);
  scope_->setChild(area_);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scope_);
}

QString NativeTextField::text() const { return area_->text(); }
void NativeTextField::setText(const QString& text) { area_->setText(text); }

// Every pass starts from a new copy of the surrounding theme. The shared theme is thus never
// altered, and no value from the previous look lingers in the field.
void NativeTextField::restyle() {
  const NativeLook& l = look();
  // The field's own theme: the one above with the kit's fill, border and ink.
  auto theme = std::make_shared<OrvoThemeData>(*OrvoThemeScope::of(parentWidget() ? parentWidget() : this));
  const double radius = l.tablet ? 18 : 14;
  theme->inputDecoration.filled = true;
  theme->inputDecoration.fillColor = l.panel;
  theme->inputDecoration.alignLabelWithHint = true;
  theme->inputDecoration.border = OrvoInputBorder{radius, OrvoBorderSide{l.border, 1}};
  theme->inputDecoration.enabledBorder = OrvoInputBorder{radius, OrvoBorderSide{l.border, 1}};
  theme->inputDecoration.focusedBorder = OrvoInputBorder{radius, OrvoBorderSide{l.action, 2}};
  theme->inputDecoration.hintStyle = textStyle(16, l.muted);
  theme->inputDecoration.labelStyle = orvoAllStates(textStyle(16, l.muted));
  theme->inputDecoration.floatingLabelStyle = orvoAllStates(textStyle(13, l.action));
  theme->colorScheme.onSurface = l.ink;
  theme->colorScheme.onSurfaceVariant = l.muted;
  theme->textTheme.bodyLarge.size = 16;
  theme->textTheme.bodyLarge.color = l.ink;
  theme->textSelection.cursorColor = l.action;
  scope_->setTheme(theme);
}

// NativeButton

NativeButton::NativeButton(QString label, QString icon, NativeAction onPressed, QWidget* parent)
    : NativeButton(false, std::move(label), std::move(icon), std::move(onPressed), parent) {}

// Both button kinds end up here. hasAction_ is taken in the initialiser list, before the body
// moves the action away, because setBusy() needs to know later whether there was one.
NativeButton::NativeButton(bool outlined, QString label, QString icon, NativeAction onPressed, QWidget* parent)
    : NativeKitWidget(parent),
      outlined_(outlined),
      hasAction_(bool(onPressed)),
      button_(new OrvoButton(outlined ? OrvoButtonKind::outlined : OrvoButtonKind::filled, label)) {
  button_->setIconName(icon);
  button_->setTextElideMode(Qt::ElideRight);
  button_->setMinimumHeight(56);
  button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  nativeConnectAction(button_, std::move(onPressed));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(button_);
}

void NativeButton::setLabel(const QString& label) { button_->setText(label); }

// Ending the busy state must not enable a button that never had an action, so both conditions
// count.
void NativeButton::setBusy(bool busy) { button_->setEnabled(hasAction_ && !busy); }

// The ink of a craft control that stands on the page: the look's light ink on the craft page, the
// craft navy where the refined presentation gives the page a light ground by day.
static QColor craftInkOn(const QColor& ground, const QColor& light) {
  // Lightness is the mean of the largest and smallest colour channel. The craft ground 0xFF070B18
  // has 24 and 7 of 255, about 0.06, and keeps the light ink; white has 1.0 and gets the navy.
  return ground.lightnessF() > 0.6 ? QColor::fromRgba(0xFF10254B) : light;
}

QColor nativeInkOnPage(const NativeLook& look, const QColor& light) {
  // The tablet palette brings inks that belong to its own ground, so the colour passes through
  // unchanged there.
  return look.tablet ? light : craftInkOn(look.pageBackground, light);
}

void NativeButton::restyle() {
  const NativeLook& l = look();
  OrvoButtonStyle style;
  style.minimumSize = QSizeF(0, 56);
  style.iconSize = outlined_ ? 24 : 25;
  style.textStyle = textStyle(14, l.tablet ? QColor() : (outlined_ ? l.ink : l.pageBackground), 900);
  if (!l.tablet) {
    // On the gold fill the page's dark ground reads; a light one does not.
    const QColor foreground = outlined_ ? craftInkOn(l.pageBackground, l.ink) : craftInkOn(l.pageBackground, l.pageBackground);
    // Replaces the first choice of colour above. A filled button passes the page colour as both
    // ground and ink: the dark craft ground comes back unchanged as the label colour, while a
    // white page gives navy.
    style.textStyle->color = foreground;
    style.foregroundColor = orvoEnabledStates(foreground);
    style.iconColor = orvoEnabledStates(foreground);
    if (outlined_) {
      style.side = orvoAllStates(std::optional<OrvoBorderSide>(OrvoBorderSide{QColor::fromRgba(0x99F4C95D), 1}));
    } else {
      style.backgroundColor = orvoEnabledStates(l.action);
    }
  } else {
    // An unset colour leaves the choice to the button's own theme; the invalid colour passed above
    // would otherwise still count as set.
    style.textStyle->color.reset();
  }
  button_->setStyleOverride(style);
}

NativeOutlinedButton::NativeOutlinedButton(QString label, QString icon, NativeAction onPressed, QWidget* parent)
    : NativeButton(true, std::move(label), std::move(icon), std::move(onPressed), parent) {}

// NativeActionRow

NativeActionRow::NativeActionRow(QList<QWidget*> children, QWidget* parent) : QWidget(parent), children_(children) {
  auto* row = new QBoxLayout(QBoxLayout::LeftToRight, this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  for (QWidget* child : children) {
    // With the width hint ignored and equal stretch, the children share the row evenly whatever
    // their labels say. The layout therefore no longer prevents a label from being squeezed, which
    // is what stacksAt() is for.
    child->setSizePolicy(QSizePolicy::Ignored, child->sizePolicy().verticalPolicy());
    row->addWidget(child, 1);
  }
}

bool NativeActionRow::stacked() const {
  // The cast holds because the constructor installs a QBoxLayout and nothing here replaces it.
  return static_cast<const QBoxLayout*>(layout())->direction() == QBoxLayout::TopToBottom;
}

// Tells whether some visible child wants more than an even share. Two children at width 300 get
// (300 - 8) / 2 = 146 each, so one that prefers 150 stacks the row, and one that prefers 146 does
// not. A single child never stacks.
bool NativeActionRow::stacksAt(int width) const {
  const int count = int(children_.size());
  if (count < 2) return false;
  const int share = (width - 8 * (count - 1)) / count;
  for (const QWidget* child : children_) {
    if (!child->isHidden() && child->sizeHint().width() > share) return true;
  }
  return false;
}

void NativeActionRow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  auto* row = static_cast<QBoxLayout*>(layout());
  // Depends on the width and the children's hints, not on the current direction, so turning the
  // row cannot by itself turn it back.
  const QBoxLayout::Direction direction = stacksAt(width()) ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
  if (row->direction() == direction) return;
  row->setDirection(direction);
  // Stacked children need more height than a row, so the parent layout has to ask for the size
  // again.
  updateGeometry();
}

// SmallNativeButton

SmallNativeButton::SmallNativeButton(QString label, NativeAction onPressed, QWidget* parent)
    : NativeKitWidget(parent), hasAction_(bool(onPressed)), button_(new OrvoButton(OrvoButtonKind::outlined, label)) {
  button_->setMinimumHeight(60);
  button_->setTextElideMode(Qt::ElideRight);
  button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  nativeConnectAction(button_, std::move(onPressed));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(button_);
}

void SmallNativeButton::setBusy(bool busy) { button_->setEnabled(hasAction_ && !busy); }

void SmallNativeButton::restyle() {
  const NativeLook& l = look();
  OrvoButtonStyle style;
  style.minimumSize = QSizeF(0, 60);
  // The outline has no fill, so the label stands on the page and its ink must suit that ground.
  // Only the craft look uses it; the tablet look drops the colour below and keeps the theme's own.
  const QColor ink = craftInkOn(l.pageBackground, l.ink);
  OrvoTextStyle text = textStyle(12, l.tablet ? QColor() : ink, 600);
  text.letterSpacing = 0.04;
  if (l.tablet) text.color.reset();
  style.textStyle = text;
  if (!l.tablet) {
    style.foregroundColor = orvoEnabledStates(ink);
    style.side = orvoAllStates(std::optional<OrvoBorderSide>(OrvoBorderSide{QColor::fromRgba(0x669DE6FF), 1}));
    style.padding = OrvoInsets{7, 6, 7, 6};
  }
  button_->setStyleOverride(style);
}

// NativeOutput

NativeOutput::NativeOutput(QString text, QWidget* parent) : NativeKitWidget(parent), text_(new OrvoText) {
  text_->setWordWrap(true);
  text_->setBreaksLongWords(true);  // an answer or a service's message, as it came
  text_->setText(text);
  text_->setSelectable(true);
  auto* outer = new QVBoxLayout(this);
  // Room between the text and the edge of the box, which paintEvent() draws over the whole widget.
  outer->setContentsMargins(14, 14, 14, 14);
  outer->addWidget(text_);
}

QString NativeOutput::text() const { return text_->text(); }
void NativeOutput::setText(const QString& text) { text_->setText(text); }

void NativeOutput::restyle() { text_->setStyleOverride(textStyle(14, look().ink, 400, 1.45)); }

void NativeOutput::paintEvent(QPaintEvent*) { paintBox(this, look().surface, isTablet() ? 18 : 14); }

// NativeSectionTitle

NativeSectionTitle::NativeSectionTitle(QString text, QWidget* parent)
    : NativeKitWidget(parent), text_(new OrvoText(text.toUpper())) {
  auto* outer = new QVBoxLayout(this);
  // The 8 at the bottom is the gap to the block below, as the page's column adds none.
  outer->setContentsMargins(0, 0, 0, 8);
  outer->addWidget(text_);
}

void NativeSectionTitle::restyle() {
  // It stands on the page, so on the light ground of a day theme the gold gives way to the navy.
  OrvoTextStyle style = textStyle(13, nativeInkOnPage(look(), look().action), 900);
  style.letterSpacing = 1.2;
  text_->setStyleOverride(style);
}

// PhaseRow

PhaseRow::PhaseRow(OrvoNativePipelinePhase phase, std::optional<QString> report, NativeAction onCopy,
                   NativeAction onSave, QWidget* parent)
    : NativeKitWidget(parent), label_(new OrvoText(phase.label)) {
  setMinimumHeight(52);
  auto* outer = new QVBoxLayout(this);
  // Of the 16 at the bottom, 9 is padding inside the box and 7 is the gap to the next row, which
  // paintEvent() leaves unpainted. The two sevens must change together.
  outer->setContentsMargins(12, 9, 12, 9 + 7);
  outer->setSpacing(4);
  label_->setWordWrap(true);
  outer->addWidget(label_);
  // A phase without a report is only its label: the preview and both buttons stay null, and
  // restyle() tests for that.
  if (!report || report->isEmpty()) return;
  const QStringList lines = report->split(u'\n');
  // A report of five lines shows the first three with an ellipsis after the third; one of exactly
  // three is shown whole. A newline at the end counts as one more, empty line.
  QString firstLines = QStringList(lines.mid(0, 3)).join(u'\n');
  if (lines.size() > 3) firstLines += QStringLiteral("…");
  report_ = new OrvoText;
  report_->setWordWrap(true);
  report_->setBreaksLongWords(true);  // the phase's report, as the operation wrote it
  report_->setText(firstLines);
  outer->addWidget(report_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  copy_ = new OrvoButton(OrvoButtonKind::icon, QString());
  copy_->setIconName(QStringLiteral("content_copy"));
  copy_->setObjectName(QStringLiteral("native-phase-copy-") + phase.id);
  OrvoTooltip::install(copy_, QStringLiteral("Copy Phase ") + phase.id);
  copy_->setAccessibleName(QStringLiteral("Copy Phase ") + phase.id);
  // A missing action leaves the button visible but disabled.
  nativeConnectAction(copy_, std::move(onCopy));
  save_ = new OrvoButton(OrvoButtonKind::icon, QString());
  save_->setIconName(QStringLiteral("bookmark_add"));
  save_->setObjectName(QStringLiteral("native-phase-save-") + phase.id);
  OrvoTooltip::install(save_, QStringLiteral("Save Phase ") + phase.id + QStringLiteral(" to Notebook"));
  save_->setAccessibleName(QStringLiteral("Save Phase ") + phase.id + QStringLiteral(" to Notebook"));
  nativeConnectAction(save_, std::move(onSave));
  buttons->addWidget(copy_);
  buttons->addWidget(save_);
  outer->addLayout(buttons);
}

void PhaseRow::restyle() {
  const NativeLook& l = look();
  label_->setStyleOverride(textStyle(14, l.ink, 600));
  if (report_) {
    report_->setStyleOverride(textStyle(13, l.muted));
    // The preview is cut by newlines, yet a long line may still wrap, so the height is capped at
    // three lines as well: a line spacing of 17 gives 53. It is measured after the style is set,
    // since that changes the font.
    report_->setMaximumHeight(report_->fontMetrics().lineSpacing() * 3 + 2);
  }
  for (auto [button, colour] : {std::pair{copy_, l.ink}, std::pair{save_, l.action}}) {
    if (!button) continue;
    OrvoButtonStyle style;
    style.iconColor = orvoEnabledStates(colour);
    style.minimumSize = QSizeF(56, 56);
    button->setStyleOverride(style);
  }
}

void PhaseRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  orvoPaintShape(painter, QRectF(rect()).adjusted(0, 0, 0, -7), OrvoShape{OrvoCornerRadii::all(isTablet() ? 16 : 12), {}},
                 look().panel);
}

// InfoBlock

InfoBlock::InfoBlock(QString title, QString text, QWidget* parent)
    : NativeKitWidget(parent), title_(new OrvoText(title)), text_(new OrvoText(text)) {
  auto* outer = new QVBoxLayout(this);
  // Of the 24 at the bottom, 14 is padding and 10 is the gap below the block, matching the 10 that
  // paintEvent() leaves out of the box.
  outer->setContentsMargins(14, 14, 14, 14 + 10);
  outer->setSpacing(6);
  title_->setWordWrap(true);
  text_->setWordWrap(true);
  outer->addWidget(title_);
  outer->addWidget(text_);
}

void InfoBlock::restyle() {
  title_->setStyleOverride(textStyle(15, look().action, 900));
  text_->setStyleOverride(textStyle(14, look().ink, 400, 1.48));
}

void InfoBlock::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  orvoPaintShape(painter, QRectF(rect()).adjusted(0, 0, 0, -10), OrvoShape{OrvoCornerRadii::all(isTablet() ? 18 : 14), {}},
                 look().panel);
}
