/*
 * Builds a push button whose look comes from layered style sheets: the defaults for its kind, the
 * theme's own style for that kind, an ink lent by a container, and last the button's override.
 * Size queries and painting take font, padding and icon size from the same layers, so the room a
 * layout grants matches what is drawn. Colours, shape and border are functions of the current
 * states and are worked out at paint time, which is why a state change needs only a repaint. A
 * theme notice, or a show under another theme or text scale, makes the button ask its layout to
 * measure it again.
 */
#include "app/toolkit/orvo_button.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QScreen>
#include <unordered_map>

#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button_ink.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"

// The state functions outlive this call, so they capture by value: a captured reference to the
// colour scheme copies the scheme itself, and no lambda points back into the theme.
OrvoButtonStyle orvoDefaultButtonStyle(OrvoButtonKind kind, const OrvoThemeData& theme) {
  const auto& s = theme.colorScheme;
  OrvoButtonStyle st;
  const QColor disabledFg = orvoWithOpacity(s.onSurface, 0.38);
  const QColor disabledBg = orvoWithOpacity(s.onSurface, 0.12);
  // Only filled and elevated buttons turn grey behind the label when disabled; the other kinds
  // have no container and stay transparent.
  const bool filled = kind == OrvoButtonKind::filled || kind == OrvoButtonKind::elevated;
  const QColor fg = kind == OrvoButtonKind::filled ? s.onPrimary : (kind == OrvoButtonKind::icon ? s.onSurfaceVariant : s.primary);
  const QColor bg = kind == OrvoButtonKind::filled ? s.primary : (kind == OrvoButtonKind::elevated ? s.surface : QColor(0, 0, 0, 0));
  st.foregroundColor = [=](OrvoStates states) { return states & OrvoState::disabled ? disabledFg : fg; };
  st.backgroundColor = [=](OrvoStates states) {
    return states & OrvoState::disabled ? (filled ? disabledBg : QColor(0, 0, 0, 0)) : bg;
  };
  st.overlayColor = [=](OrvoStates states) {
    // The first match wins, so a button that is both pressed and hovered gets the 0.12 tint and
    // not 0.08, and tints never add up.
    if (states & OrvoState::pressed) return orvoWithOpacity(fg, 0.12);
    if (states & OrvoState::focused) return orvoWithOpacity(fg, 0.12);
    if (states & OrvoState::hovered) return orvoWithOpacity(fg, 0.08);
    return QColor(0, 0, 0, 0);
  };
  if (kind == OrvoButtonKind::outlined) {
    const QColor outline = s.outline;
    st.side = [=](OrvoStates states) -> std::optional<OrvoBorderSide> {
      return OrvoBorderSide{states & OrvoState::disabled ? orvoWithOpacity(s.onSurface, 0.12) : outline, 1.0};
    };
  }
  st.textStyle = theme.textTheme.labelLarge;
  const bool icon = kind == OrvoButtonKind::icon;
  // An icon button's numbers fit together: a 24 icon with 8 of padding on each side makes exactly
  // its 40 by 40 minimum. The other kinds have no vertical padding and get their height from the
  // minimum of 40 unless the text is taller.
  st.padding = icon ? OrvoInsets::all(8) : OrvoInsets::symmetric(kind == OrvoButtonKind::text ? 12 : 24, 0);
  st.minimumSize = icon ? QSizeF(40, 40) : QSizeF(64, 40);
  st.iconSize = icon ? 24 : 18;
  st.shape = [](OrvoStates) { return OrvoShape{OrvoCornerRadii::all(1000), std::nullopt}; };
  st.elevation = orvoAllStates(kind == OrvoButtonKind::elevated ? 1.0 : 0.0);
  return st;
}

// Returns a reference into the theme, so it is good only while the caller keeps that theme alive.
// The return after the switch answers a value outside the enumeration.
const OrvoButtonStyle& orvoThemeButtonStyle(OrvoButtonKind kind, const OrvoThemeData& theme) {
  switch (kind) {
    case OrvoButtonKind::filled: return theme.filledButton;
    case OrvoButtonKind::elevated: return theme.elevatedButton;
    case OrvoButtonKind::outlined: return theme.outlinedButton;
    case OrvoButtonKind::text: return theme.textButton;
    case OrvoButtonKind::icon: return theme.iconButton;
  }
  return theme.textButton;
}

namespace {

// The kind's defaults under the theme's own style for it. Buttons ask on every paint and size
// query, so it is built once per theme object.
const OrvoButtonStyle& themedButtonStyle(OrvoButtonKind kind, const OrvoThemeData& theme) {
  // Indexed by the numeric value of the kind, so the order must follow the enumeration, and a new
  // kind needs a key here as well.
  static const QString names[] = {QStringLiteral("orvo-button-filled"), QStringLiteral("orvo-button-elevated"),
                                  QStringLiteral("orvo-button-outlined"), QStringLiteral("orvo-button-text"),
                                  QStringLiteral("orvo-button-icon")};
  // Merges the theme's style over the defaults, so whatever the theme leaves open falls back to
  // the kind. The result is a reference to the object kept with the theme, so callers hold the
  // theme pointer for as long as they read it.
  const auto style = theme.derived(names[int(kind)], [&] {
    return std::shared_ptr<const void>(std::make_shared<const OrvoButtonStyle>(
        orvoDefaultButtonStyle(kind, theme).merged(orvoThemeButtonStyle(kind, theme))));
  });
  return *static_cast<const OrvoButtonStyle*>(style.get());
}

}  // namespace

// Hover tracking makes Qt repaint the button as the pointer enters and leaves. The record of the
// measured theme is still unset here, so a first show without an earlier theme notice measures
// again.
OrvoButton::OrvoButton(OrvoButtonKind kind, const QString& text, QWidget* parent) : QAbstractButton(parent), kind_(kind) {
  setText(text);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
}

void OrvoButton::setIconName(const QString& name) {
  iconName_ = name;
  updateGeometry();
  update();
}

void OrvoButton::setIconAfterText(bool after) {
  if (after == iconAfterText_) return;
  iconAfterText_ = after;
  update();
}

void OrvoButton::setStyleOverride(const OrvoButtonStyle& style) {
  override_ = style;
  updateGeometry();
  update();
}

void OrvoButton::setError(bool error) {
  error_ = error;
  update();
}

// Repaints without a new layout, because sizeFor reads no part of the style that depends on
// states.
void OrvoButton::setForcedStates(OrvoStates states) {
  forced_ = states;
  update();
}

bool OrvoButton::event(QEvent* event) {
  // Notes the theme and scale together with the request for a new layout; the check on showing
  // compares against this pair, and without the note each later show would ask again.
  const auto remeasure = [this] {
    measuredWith_ = OrvoThemeScope::of(this);
    measuredScale_ = OrvoMediaScope::textScaleOf(this);
    updateGeometry();
    update();
  };
  // The theme notice is used up here and does not go on to the base class, unlike the show event
  // below, which still has to.
  if (event->type() == orvoThemeChangeEventType()) {
    remeasure();
    return true;
  }
  // A button built apart and measured by its layout there joins a tree of another theme or text
  // size without a notice: its layout would keep the width it cached, so it is told again when
  // shown there.
  if (event->type() == QEvent::Show &&
      (OrvoThemeScope::of(this) != measuredWith_ || OrvoMediaScope::textScaleOf(this) != measuredScale_)) {
    remeasure();
  }
  return QAbstractButton::event(event);
}

namespace {
// The ink lives in a dynamic property, so a container can lend it without the button class having
// a member for it.
constexpr const char kContainerInk[] = "orvoContainerInk";
}  // namespace

// Equal ink returns early, so a container may call this repeatedly without causing repaints.
// Setting an invalid variant removes the dynamic property, which is how none brings the theme's
// colour back.
void orvoSetContainerInk(OrvoButton* button, std::optional<QColor> ink) {
  if (!button || orvoContainerInk(button) == ink) return;
  button->setProperty(kContainerInk, ink ? QVariant::fromValue(*ink) : QVariant());
  button->update();
}

// A null button and a button without ink give the same answer, none.
std::optional<QColor> orvoContainerInk(const OrvoButton* button) {
  const QVariant ink = button ? button->property(kContainerInk) : QVariant();
  if (!ink.isValid()) return std::nullopt;
  return ink.value<QColor>();
}

// Works on a copy of the shared themed style, so the layers added here never reach other buttons.
// Ink replaces the foreground only: background, border and hover tint stay the theme's, and a
// foreground in the override still beats the ink.
OrvoButtonStyle OrvoButton::effectiveStyle() const {
  const auto theme = OrvoThemeScope::of(this);
  OrvoButtonStyle style = themedButtonStyle(kind_, *theme);
  if (const std::optional<QColor> ink = orvoContainerInk(this)) {
    OrvoButtonStyle inked;
    const QColor c = *ink;
    inked.foregroundColor = [c](OrvoStates states) { return states & OrvoState::disabled ? orvoWithOpacity(c, 0.38) : c; };
    style = style.merged(inked);
  }
  return override_ ? style.merged(*override_) : style;
}

// Live states are added to the forced ones and never take one away. Forcing disabled, for example,
// changes the look only, while isEnabled() still decides whether the button reacts.
OrvoStates OrvoButton::states() const {
  OrvoStates s = forced_;
  if (!isEnabled()) s |= OrvoState::disabled;
  if (isDown()) s |= OrvoState::pressed;
  if (hovered_ || underMouse()) s |= OrvoState::hovered;
  if (hasFocus()) s |= OrvoState::focused;
  if (isCheckable() && isChecked()) s |= OrvoState::selected;
  if (error_) s |= OrvoState::error;
  return s;
}

namespace {

struct LabelMeasure {
  double width = 0;   // the advance
  OrvoInkSpill spill;  // the ink past it
};

// The width of a label in a font, remembered: layouts ask a button's size several times while
// they settle, and each measurement shapes the text again. Forgotten when the fonts on offer or
// the screen's resolution change (a point size depends on it).
LabelMeasure labelMeasure(const QFont& font, const QString& text) {
  struct Key {
    QFont font;
    QString text;
    qreal dpi;
    // The cheap comparison of resolutions comes first, and fonts are compared only when the text
    // matches too.
    bool operator==(const Key& other) const { return dpi == other.dpi && text == other.text && font == other.font; }
  };
  struct KeyHash {
    size_t operator()(const Key& key) const { return qHashMulti(0, key.font, key.text, key.dpi); }
  };
  static std::unordered_map<Key, LabelMeasure, KeyHash> widths;
  // Connected once, on the first measurement. A change of resolution needs no signal, since the
  // resolution is part of the key and old entries simply stop matching.
  static const QMetaObject::Connection forget =
      qGuiApp ? QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, [] { widths.clear(); })
              : QMetaObject::Connection();
  const QScreen* screen = QGuiApplication::primaryScreen();
  Key key{font, text, screen ? screen->logicalDotsPerInchY() : 0};
  if (const auto known = widths.find(key); known != widths.end()) return known->second;
  // A full clear at 4096 entries bounds the memory that changing labels could take; the next
  // queries fill the table again.
  if (widths.size() >= 4096) widths.clear();
  const LabelMeasure measure{QFontMetricsF(font).horizontalAdvance(text), orvoInkSpill(font, text)};
  widths.emplace(std::move(key), measure);
  return measure;
}

}  // namespace

// With the filled defaults and a label 50 wide this gives 50 + 24 + 24 = 98, and an 18 icon with
// its gap of 8 makes it 124. A label 10 wide would need 58 and gets the minimum of 64.
QSize OrvoButton::sizeFor(const QString& shown) const {
  // The container's ink only colours the button: the theme's style is read in place unless an
  // override changes it (copying a style copies all of its state functions).
  const OrvoTheme theme = OrvoThemeScope::of(this);
  // Declared outside the condition because the style reference below may point into it and has to
  // stay valid to the end.
  std::optional<OrvoButtonStyle> overridden;
  if (override_) overridden = themedButtonStyle(kind_, *theme).merged(*override_);
  const OrvoButtonStyle& style = overridden ? *overridden : themedButtonStyle(kind_, *theme);
  const OrvoInsets pad = style.padding.value_or(OrvoInsets{});
  // Measured with the font the painter will draw with: what the style leaves open comes from the
  // widget's font (a theme scope above may set another family).
  const QFont measured = orvoFontFor(this, style.textStyle.value_or(OrvoTextStyle{})).resolve(font());
  const QFontMetricsF metrics(measured);
  const LabelMeasure label = shown.isEmpty() ? LabelMeasure{} : labelMeasure(measured, shown);
  double w = label.width;
  double h = shown.isEmpty() ? 0 : metrics.height();
  // What the text's ink spills past its advance, beyond the gap to an icon beside it.
  double spillLeft = label.spill.left, spillRight = label.spill.right;
  // The gap of 8 counts only when there is text beside the icon. The same gap absorbs ink on the
  // icon's side: a spill of 3 becomes 0, and one of 10 leaves 2.
  if (!iconName_.isEmpty()) {
    const double icon = style.iconSize.value_or(18);
    w += icon + (shown.isEmpty() ? 0 : 8);
    h = std::max(h, icon);
    (iconAfterText_ ? spillRight : spillLeft) = std::max(0.0, (iconAfterText_ ? spillRight : spillLeft) - 8);
  }
  // The content is centred: a spill wider than its side's padding widens both sides alike.
  const double beyond = std::max({0.0, spillLeft - pad.left, spillRight - pad.right});
  const QSizeF minimum = style.minimumSize.value_or(QSizeF(0, 0));
  // A left spill of 15 over a padding of 12 leaves 3 beyond, so the width grows by 6 and the
  // centred text stays clear of the edge. Rounding up keeps a fraction of a pixel from cutting the
  // label.
  return QSize(int(std::ceil(std::max(w + pad.left + pad.right + 2 * beyond, minimum.width()))),
               int(std::ceil(std::max(h + pad.top + pad.bottom, minimum.height()))));
}

QSize OrvoButton::sizeHint() const { return sizeFor(text()); }

// Wrapping is tested before eliding, so a button set to do both keeps room for its widest word and
// not just for an ellipsis.
QSize OrvoButton::minimumSizeHint() const {
  if (wraps_ && !text().isEmpty()) {
    // Wrapped text needs room for its widest word.
    const QFontMetricsF metrics(labelFont());
    // The search starts below zero so that the first word is taken whatever its width. A text of
    // spaces alone leaves this empty, and the size is then that of padding and icon.
    QString widest;
    double most = -1;
    for (const QString& word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      if (const double w = metrics.horizontalAdvance(word); w > most) most = w, widest = word;
    }
    // Width comes first and height follows from it: at the width of its widest word the label
    // takes the most lines, and the minimum height must hold them.
    const QSize size = sizeFor(widest);
    return {size.width(), heightForWidth(size.width())};
  }
  // Elided text needs room for the ellipsis only.
  if (elide_ == Qt::ElideNone || text().isEmpty()) return sizeHint();
  return sizeFor(QStringLiteral("\u2026"));
}

// Resolving against the widget's font fills in what the style leaves open, in the same way as
// sizeFor and paintEvent do; a difference here would make lines break at other places than they
// are painted.
QFont OrvoButton::labelFont() const {
  return orvoFontFor(this, effectiveStyle().textStyle.value_or(OrvoTextStyle{})).resolve(font());
}

// The gap of 8 is taken off whenever there is an icon, since callers turn empty labels away first.
// A filled button 120 wide with an icon leaves 120 - 48 - 26 = 46; a button narrower than its
// padding leaves 0.
double OrvoButton::labelRoom(int width) const {
  const OrvoButtonStyle style = effectiveStyle();
  const OrvoInsets pad = style.padding.value_or(OrvoInsets{});
  const double iconPart = iconName_.isEmpty() ? 0 : style.iconSize.value_or(18) + 8;
  return std::max(0.0, width - pad.left - pad.right - iconPart);
}

// At the full one-line width or more the label is left alone, so rounding in the line breaker
// cannot split a label that fits. Below it the text is broken for a room of at least 1 and held to
// eight lines.
QStringList OrvoButton::wrappedLines(int width) const {
  if (!wraps_ || text().isEmpty() || width >= sizeHint().width()) return {text()};
  constexpr int kMostLines = 8;
  return orvoClampLines(text(), labelFont(), std::max(1.0, labelRoom(width)), kMostLines);
}

QStringList OrvoButton::shownLines() const {
  if (text().isEmpty()) return {};
  if (elide_ == Qt::ElideNone || wraps_) return wrappedLines(width());
  return {QFontMetricsF(labelFont()).elidedText(text(), elide_, labelRoom(width()))};
}

// Each line after the first adds one font height: at 40 for one line and 20 for the font, three
// lines give 80. The first line's padding and minimum height are thus counted once.
int OrvoButton::heightForWidth(int width) const {
  const int oneLine = sizeHint().height();
  if (!wraps_) return oneLine;
  const qsizetype lines = wrappedLines(width).size();
  if (lines <= 1) return oneLine;
  return oneLine + int(std::ceil((lines - 1) * QFontMetricsF(labelFont()).height()));
}

void OrvoButton::setWrapsText(bool wraps) {
  if (wraps == wraps_) return;
  wraps_ = wraps;
  QSizePolicy policy = sizePolicy();
  // Layouts consult the size policy before they ask for a height at a width, so the flag has to
  // follow the setting. The shrink flag lets them go below the size hint, down to the minimum.
  policy.setHeightForWidth(wraps);
  if (wraps) policy.setHorizontalPolicy(QSizePolicy::Policy(policy.horizontalPolicy() | QSizePolicy::ShrinkFlag));
  setSizePolicy(policy);
  updateGeometry();
  update();
}

void OrvoButton::setTextElideMode(Qt::TextElideMode mode) {
  elide_ = mode;
  // A layout holds a button of the default policy at its whole text whatever its minimum: an
  // eliding one may shrink to it on its own. The policy it had comes back with no eliding, unless
  // the page set another since.
  QSizePolicy policy = sizePolicy();
  // A policy that can already shrink is not stored, so going from one elide mode to another keeps
  // the first saved policy and does not replace it with the one set here.
  if (mode != Qt::ElideNone && !(policy.horizontalPolicy() & QSizePolicy::ShrinkFlag)) {
    unshrunkPolicy_ = policy;
    policy.setHorizontalPolicy(QSizePolicy::Policy(policy.horizontalPolicy() | QSizePolicy::ShrinkFlag));
    setSizePolicy(policy);
    shrinkablePolicy_ = policy;
  } else if (mode == Qt::ElideNone && unshrunkPolicy_) {
    // Equality with the policy set earlier shows that nobody changed it in between; otherwise the
    // newer policy stays. The saved one is dropped in both cases.
    if (policy == shrinkablePolicy_) setSizePolicy(*unshrunkPolicy_);
    unshrunkPolicy_.reset();
  }
  updateGeometry();
  update();
}

void OrvoButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void OrvoButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

// Paints from back to front: background, state tint, border, then icon and label. The style and
// states are read once, so all parts of one paint agree.
void OrvoButton::paintEvent(QPaintEvent*) {
  const OrvoButtonStyle style = effectiveStyle();
  const OrvoStates s = states();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const OrvoShape shape = style.shape ? (*style.shape)(s) : OrvoShape{};
  const QRectF box = QRectF(rect());
  const QPainterPath path = shape.radii.path(box);
  // A missing property gives an invalid colour, which means nothing to fill for the background and
  // tint, and a fallback for the label and icon.
  auto resolve = [s](const std::optional<OrvoStateProperty<QColor>>& property) {
    return property ? (*property)(s) : QColor();
  };
  const QColor background = resolve(style.backgroundColor), overlay = resolve(style.overlayColor);
  if (background.isValid()) painter.fillPath(path, background);
  if (overlay.isValid()) painter.fillPath(path, overlay);
  // A border function that answers none for the present states falls through to the shape's own
  // border, just as a missing function does.
  std::optional<OrvoBorderSide> side = style.side ? (*style.side)(s) : std::nullopt;
  if (!side) side = shape.side;
  if (side) orvoPaintBorderInside(painter, box, shape.radii, *side);
  // The label falls back to the palette, and the icon falls back to the label's colour, so an ink
  // or override on the foreground colours both.
  QColor fg = resolve(style.foregroundColor);
  if (!fg.isValid()) fg = palette().buttonText().color();
  QColor iconColor = resolve(style.iconColor);
  if (!iconColor.isValid()) iconColor = fg;
  const OrvoInsets pad = style.padding.value_or(OrvoInsets{});
  const QRectF content = box.adjusted(pad.left, pad.top, -pad.right, -pad.bottom);
  const QFont font = orvoFontFor(this, style.textStyle.value_or(OrvoTextStyle{})).resolve(this->font());
  const double icon = style.iconSize.value_or(18);
  QString shown = text();
  const double iconPart = iconName_.isEmpty() ? 0 : icon + (shown.isEmpty() ? 0 : 8);
  if (elide_ != Qt::ElideNone && !shown.isEmpty()) {
    shown = QFontMetricsF(font).elidedText(shown, elide_, std::max(0.0, content.width() - iconPart));
  }
  const double textWidth = shown.isEmpty() ? 0 : QFontMetricsF(font).horizontalAdvance(shown);
  const double total = textWidth + iconPart;
  // Icon, gap and text are centred as one block. With the centre at 60, a text of 40 and an icon
  // part of 26, x starts at 27, the icon covers 27 to 45 and the text begins at 53.
  double x = content.center().x() - total / 2.0;
  // Moves x past the icon and gap as it draws, so calling it before or after the text decides the
  // side the icon lands on.
  const auto drawIcon = [&] {
    painter.setPen(iconColor);
    orvoDrawIcon(painter, QRectF(x, content.center().y() - icon / 2, icon, icon), iconName_, icon);
    x += icon + 8;
  };
  // Only a label that really breaks takes this branch; a wrapping button whose label fits goes on
  // to the single-line drawing below.
  if (const QStringList lines = wraps_ ? wrappedLines(width()) : QStringList(); lines.size() > 1) {
    // Lines centred one under another, the icon beside the block, all centred in the button.
    const QFontMetricsF metrics(font);
    // The widest line sets the width of the block, and shorter lines are centred inside it.
    double block = 0;
    for (const QString& line : lines) block = std::max(block, metrics.horizontalAdvance(line));
    x = content.center().x() - (block + iconPart) / 2.0;
    if (!iconName_.isEmpty() && !iconAfterText_) drawIcon();
    painter.setFont(font);
    painter.setPen(fg);
    double y = content.center().y() - lines.size() * metrics.height() / 2.0;
    for (const QString& line : lines) {
      painter.drawText(QRectF(x, y, block + 1, metrics.height()), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextDontClip, line);
      y += metrics.height();
    }
    x += block + 8;
    if (!iconName_.isEmpty() && iconAfterText_) drawIcon();
    return;
  }
  if (!iconName_.isEmpty() && !iconAfterText_) drawIcon();
  if (!shown.isEmpty()) {
    painter.setFont(font);
    painter.setPen(fg);
    // Unclipped: a last glyph's ink may reach past the advance, into the room its size gave it.
    painter.drawText(QRectF(x, content.top(), textWidth + 1, content.height()),
                     Qt::AlignVCenter | Qt::AlignLeft | Qt::TextDontClip, shown);
    x += textWidth + 8;
  }
  if (!iconName_.isEmpty() && iconAfterText_) drawIcon();
}
