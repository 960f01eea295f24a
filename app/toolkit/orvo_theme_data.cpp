/*
 * Supplies the arithmetic behind a theme: blending and contrast of colours, layering of partial
 * styles, default values, and the part-way themes between two others. State-dependent colours are
 * functions, and an invalid QColor from one passes the question to the layer below; text styles
 * layer through optionals instead, where an unset field passes. OrvoThemeData::lerp ties the
 * pieces together: it copies the nearer theme, then overwrites its colours and extensions with
 * blends. Copying goes through the assignment operator, which leaves the cache of derived values
 * behind.
 */
#include "app/toolkit/orvo_theme_data.h"

#include <QtGui/QFont>
#include <QtGui/QPainterPath>
#include <algorithm>
#include <cmath>

QColor orvoWithOpacity(const QColor& c, double opacity) {
  QColor out = c;
  out.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
  return out;
}

QColor orvoLerpColor(const QColor& a, const QColor& b, double t) {
  // Rounds to the nearest step, so 10 to 20 at t = 0.25 gives 12.5 and then 13. The clamp holds
  // channels in 0..255 when t lies outside 0..1. The result is a valid colour even when an input
  // is not, so callers for whom invalid means unset must check first.
  auto mix = [t](int x, int y) { return std::clamp(int(std::lround(x + (y - x) * t)), 0, 255); };
  return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()), mix(a.alpha(), b.alpha()));
}

double orvoRelativeLuminance(const QColor& c) {
  // Undoes the sRGB transfer curve, since the weights below apply to linear light. Alpha plays no
  // part.
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double orvoContrastRatio(const QColor& a, const QColor& b) {
  const double la = orvoRelativeLuminance(a), lb = orvoRelativeLuminance(b);
  // Taking the lighter one on top makes the order of the arguments irrelevant. The 0.05 keeps the
  // divisor above zero: white on black gives 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor orvoInkReaching(const QColor& ink, const QColor& ground, double ratio) {
  if (orvoContrastRatio(ink, ground) >= ratio) return ink;
  // Near a luminance of 0.18 black and white contrast equally with the ground (about 4.6 each), so
  // above it black can reach further and below it white can.
  const QColor end = orvoRelativeLuminance(ground) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
  // Contrast grows steadily towards the end colour, so halving finds the least step that reaches it.
  double low = 0, high = 1;
  // Twelve halvings narrow the blend to 1/4096. `high` moves only to blends that pass, so it stays
  // at 1, the pure end colour, when no blend tried reaches the ratio.
  for (int i = 0; i < 12; ++i) {
    const double mid = (low + high) / 2;
    if (orvoContrastRatio(orvoLerpColor(ink, end, mid), ground) >= ratio) high = mid;
    else low = mid;
  }
  QColor reached = orvoLerpColor(ink, end, high);
  // The end colour is opaque, so the blend has shifted the alpha too; the ink's own is put back.
  reached.setAlpha(ink.alpha());
  return reached;
}

OrvoStateProperty<QColor> orvoEnabledStates(const QColor& color) {
  return [color](OrvoStates s) { return s & OrvoState::disabled ? QColor() : color; };
}

OrvoStateProperty<QColor> orvoInteractionStates(const QColor& color) {
  return [color](OrvoStates s) {
    // Tested first, so a control that is both disabled and hovered still falls through to the
    // style below.
    if (s & OrvoState::disabled) return QColor();
    return s & (OrvoState::hovered | OrvoState::focused | OrvoState::pressed) ? color : QColor();
  };
}

OrvoStateProperty<QColor> orvoStackStates(OrvoStateProperty<QColor> over, OrvoStateProperty<QColor> under) {
  // An empty std::function throws when called, so a missing layer is dropped here rather than
  // wrapped.
  if (!over) return under;
  if (!under) return over;
  // The choice is made anew at each call, per state, and the result can itself be stacked. If
  // neither layer answers, the caller gets the invalid colour of `under`.
  return [over = std::move(over), under = std::move(under)](OrvoStates s) {
    const QColor c = over(s);
    return c.isValid() ? c : under(s);
  };
}

QPainterPath OrvoCornerRadii::path(const QRectF& rect) const {
  // Half the shorter side keeps neighbouring arcs from overlapping: in a 100 by 40 rectangle a
  // radius of 30 becomes 20. The rectangle must not have a negative side, as std::clamp needs its
  // bounds in order.
  const double limit = std::min(rect.width(), rect.height()) / 2.0;
  const double tl = std::clamp(topLeft, 0.0, limit), tr = std::clamp(topRight, 0.0, limit);
  const double br = std::clamp(bottomRight, 0.0, limit), bl = std::clamp(bottomLeft, 0.0, limit);
  QPainterPath path;
  path.moveTo(rect.left() + tl, rect.top());
  path.lineTo(rect.right() - tr, rect.top());
  // The outline runs clockwise from the top left. Qt measures angles counter-clockwise from three
  // o'clock, so this arc starts at the top (90) and sweeps -90. A zero radius needs no arc,
  // because the lines already meet at the corner.
  if (tr > 0) path.arcTo(rect.right() - 2 * tr, rect.top(), 2 * tr, 2 * tr, 90, -90);
  path.lineTo(rect.right(), rect.bottom() - br);
  if (br > 0) path.arcTo(rect.right() - 2 * br, rect.bottom() - 2 * br, 2 * br, 2 * br, 0, -90);
  path.lineTo(rect.left() + bl, rect.bottom());
  if (bl > 0) path.arcTo(rect.left(), rect.bottom() - 2 * bl, 2 * bl, 2 * bl, 270, -90);
  path.lineTo(rect.left(), rect.top() + tl);
  if (tl > 0) path.arcTo(rect.left(), rect.top(), 2 * tl, 2 * tl, 180, -90);
  path.closeSubpath();
  return path;
}

namespace {
// Only presence counts: a value explicitly set to false or 0 still replaces the one below.
template <typename T>
void over(std::optional<T>& target, const std::optional<T>& value) {
  if (value) target = value;
}
}  // namespace

OrvoTextStyle OrvoTextStyle::merged(const OrvoTextStyle& o) const {
  OrvoTextStyle s = *this;
  over(s.family, o.family);
  over(s.size, o.size);
  over(s.weight, o.weight);
  over(s.height, o.height);
  over(s.letterSpacing, o.letterSpacing);
  over(s.color, o.color);
  over(s.underline, o.underline);
  over(s.italic, o.italic);
  // Not optional, so it is taken from the upper style even where that left it at its default of
  // true.
  s.inherit = o.inherit;
  return s;
}

QFont OrvoTextStyle::font(double textScale) const {
  QFont f;
  // Without a family the font keeps the application's default one.
  if (family) f.setFamilies({*family});
  // Qt accepts only pixel sizes above zero, hence the floor of 1. A size of 14 at scale 1.25 is
  // 17.5 and becomes 18.
  f.setPixelSize(std::max(1, int(std::lround(size.value_or(14.0) * textScale))));
  f.setWeight(QFont::Weight(std::clamp(weight.value_or(400), 100, 900)));
  if (letterSpacing) f.setLetterSpacing(QFont::AbsoluteSpacing, *letterSpacing * textScale);
  if (underline) f.setUnderline(*underline);
  if (italic) f.setItalic(*italic);
  return f;
}

// The result is not rounded, unlike the font's pixel size. Size 16 with height 1.5 gives 24; with
// no height set the factor is 1.2, so size 14 gives 16.8.
double OrvoTextStyle::lineHeight(double textScale) const {
  const double px = size.value_or(14.0) * textScale;
  return height ? px * *height : px * 1.2;
}

OrvoTextTheme OrvoTextTheme::defaults() {
  // Line heights are listed in pixels but stored as a ratio, so they follow a changed size or
  // scale: 24 over 16 is kept as 1.5.
  auto style = [](double size, double lineHeight, int weight, double spacing) {
    OrvoTextStyle s;
    s.size = size;
    s.height = lineHeight / size;
    s.weight = weight;
    s.letterSpacing = spacing;
    return s;
  };
  OrvoTextTheme t;
  t.displayLarge = style(57, 64, 400, -0.25);
  t.displayMedium = style(45, 52, 400, 0);
  t.displaySmall = style(36, 44, 400, 0);
  t.headlineLarge = style(32, 40, 400, 0);
  t.headlineMedium = style(28, 36, 400, 0);
  t.headlineSmall = style(24, 32, 400, 0);
  t.titleLarge = style(22, 28, 400, 0);
  t.titleMedium = style(16, 24, 500, 0.15);
  t.titleSmall = style(14, 20, 500, 0.1);
  t.bodyLarge = style(16, 24, 400, 0.5);
  t.bodyMedium = style(14, 20, 400, 0.25);
  t.bodySmall = style(12, 16, 400, 0.4);
  t.labelLarge = style(14, 20, 500, 0.1);
  t.labelMedium = style(12, 16, 500, 0.5);
  t.labelSmall = style(11, 16, 500, 0.5);
  return t;
}

// The order is fixed, and OrvoThemeData::lerp pairs the styles of two themes by their position in
// it. A style missing from this list would get no colour from apply and no blending there.
void OrvoTextTheme::forEach(const std::function<void(OrvoTextStyle&)>& fn) {
  for (OrvoTextStyle* s : {&displayLarge, &displayMedium, &displaySmall, &headlineLarge, &headlineMedium,
                           &headlineSmall, &titleLarge, &titleMedium, &titleSmall, &bodyLarge, &bodyMedium,
                           &bodySmall, &labelLarge, &labelMedium, &labelSmall})
    fn(*s);
}

OrvoTextTheme OrvoTextTheme::apply(const QString& family, const QColor& bodyColor, const QColor& displayColor) const {
  OrvoTextTheme t = *this;
  t.forEach([&](OrvoTextStyle& s) {
    s.family = family;
    s.color = bodyColor;
  });
  // Runs after the loop above, which has already given these six the body colour.
  for (OrvoTextStyle* s : {&t.displayLarge, &t.displayMedium, &t.displaySmall, &t.headlineLarge, &t.headlineMedium,
                           &t.headlineSmall})
    s->color = displayColor;
  return t;
}

OrvoButtonStyle OrvoButtonStyle::merged(const OrvoButtonStyle& o) const {
  OrvoButtonStyle s = *this;
  auto stack = [](std::optional<OrvoStateProperty<QColor>>& target, const std::optional<OrvoStateProperty<QColor>>& value) {
    // Stacks rather than replaces: an upper colour that answers only for hover leaves the lower
    // one in force at rest. The remaining fields go through over(), which swaps them whole, so an
    // upper textStyle is not merged field by field with the lower.
    if (value) target = target ? orvoStackStates(*value, *target) : *value;
  };
  stack(s.backgroundColor, o.backgroundColor);
  stack(s.foregroundColor, o.foregroundColor);
  stack(s.overlayColor, o.overlayColor);
  stack(s.iconColor, o.iconColor);
  over(s.shadowColor, o.shadowColor);
  over(s.surfaceTintColor, o.surfaceTintColor);
  over(s.elevation, o.elevation);
  over(s.textStyle, o.textStyle);
  over(s.padding, o.padding);
  over(s.minimumSize, o.minimumSize);
  over(s.iconSize, o.iconSize);
  over(s.side, o.side);
  over(s.shape, o.shape);
  over(s.splash, o.splash);
  return s;
}

OrvoColorScheme OrvoColorScheme::lerp(const OrvoColorScheme& a, const OrvoColorScheme& b, double t) {
  // The nearer scheme supplies what is not blended: the brightness, and the scrim when only one
  // side has it.
  OrvoColorScheme s = t < 0.5 ? a : b;
  auto l = [t](const QColor& x, const QColor& y) { return orvoLerpColor(x, y, t); };
  s.primary = l(a.primary, b.primary);
  s.onPrimary = l(a.onPrimary, b.onPrimary);
  s.primaryContainer = l(a.primaryContainer, b.primaryContainer);
  s.onPrimaryContainer = l(a.onPrimaryContainer, b.onPrimaryContainer);
  s.secondary = l(a.secondary, b.secondary);
  s.onSecondary = l(a.onSecondary, b.onSecondary);
  s.secondaryContainer = l(a.secondaryContainer, b.secondaryContainer);
  s.onSecondaryContainer = l(a.onSecondaryContainer, b.onSecondaryContainer);
  s.tertiary = l(a.tertiary, b.tertiary);
  s.onTertiary = l(a.onTertiary, b.onTertiary);
  s.tertiaryContainer = l(a.tertiaryContainer, b.tertiaryContainer);
  s.onTertiaryContainer = l(a.onTertiaryContainer, b.onTertiaryContainer);
  s.error = l(a.error, b.error);
  s.onError = l(a.onError, b.onError);
  s.errorContainer = l(a.errorContainer, b.errorContainer);
  s.onErrorContainer = l(a.onErrorContainer, b.onErrorContainer);
  s.surface = l(a.surface, b.surface);
  s.onSurface = l(a.onSurface, b.onSurface);
  s.surfaceVariant = l(a.surfaceVariant, b.surfaceVariant);
  s.onSurfaceVariant = l(a.onSurfaceVariant, b.onSurfaceVariant);
  s.surfaceContainerHighest = l(a.surfaceContainerHighest, b.surfaceContainerHighest);
  s.outline = l(a.outline, b.outline);
  s.outlineVariant = l(a.outlineVariant, b.outlineVariant);
  s.shadow = l(a.shadow, b.shadow);
  if (a.scrim && b.scrim) s.scrim = l(*a.scrim, *b.scrim);
  s.inverseSurface = l(a.inverseSurface, b.inverseSurface);
  s.onInverseSurface = l(a.onInverseSurface, b.onInverseSurface);
  s.inversePrimary = l(a.inversePrimary, b.inversePrimary);
  s.surfaceTint = l(a.surfaceTint, b.surfaceTint);
  return s;
}

OrvoThemeData::OrvoThemeData() = default;

// Delegates to the assignment so that the list of fields and the clearing of the cache exist once.
OrvoThemeData::OrvoThemeData(const OrvoThemeData& other) { *this = other; }

// Written by hand because derived_ must not be copied. A field added to the class has to be added
// here too, or copies, including the one lerp starts from, silently keep its default.
OrvoThemeData& OrvoThemeData::operator=(const OrvoThemeData& other) {
  // Without this, assigning a theme to itself would empty its cache.
  if (this == &other) return *this;
  fontFamily = other.fontFamily;
  colorScheme = other.colorScheme;
  textTheme = other.textTheme;
  scaffoldBackgroundColor = other.scaffoldBackgroundColor;
  canvasColor = other.canvasColor;
  cardColor = other.cardColor;
  dividerColor = other.dividerColor;
  shadowColor = other.shadowColor;
  focusColor = other.focusColor;
  hoverColor = other.hoverColor;
  highlightColor = other.highlightColor;
  splash = other.splash;
  paddedTapTargets = other.paddedTapTargets;
  appBar = other.appBar;
  filledButton = other.filledButton;
  elevatedButton = other.elevatedButton;
  outlinedButton = other.outlinedButton;
  textButton = other.textButton;
  iconButton = other.iconButton;
  segmentedButton = other.segmentedButton;
  chip = other.chip;
  tabBar = other.tabBar;
  listTile = other.listTile;
  card = other.card;
  inputDecoration = other.inputDecoration;
  dialog = other.dialog;
  bottomSheet = other.bottomSheet;
  popupMenu = other.popupMenu;
  textSelection = other.textSelection;
  icon = other.icon;
  tooltip = other.tooltip;
  snackBar = other.snackBar;
  expansionTile = other.expansionTile;
  checkbox = other.checkbox;
  radio = other.radio;
  progress = other.progress;
  extensions_ = other.extensions_;
  derived_.clear();  // derived values belong to the object they were made from
  return *this;
}

OrvoThemeData OrvoThemeData::defaults(OrvoBrightness brightness) {
  OrvoThemeData t;
  t.colorScheme = OrvoColorScheme::fromSeed(QColor::fromRgba(0xFF6750A4), brightness);
  const auto& s = t.colorScheme;
  t.textTheme = OrvoTextTheme::defaults().apply(QString(), s.onSurface, s.onSurface);
  // apply puts a family on every style; unsetting it lets OrvoTextStyle::font leave the default
  // family alone.
  t.textTheme.forEach([](OrvoTextStyle& st) { st.family.reset(); });
  t.scaffoldBackgroundColor = s.surface;
  t.canvasColor = s.surface;
  t.cardColor = s.surface;
  t.dividerColor = orvoWithOpacity(s.outlineVariant, 1.0);
  t.shadowColor = s.shadow;
  const bool dark = brightness == OrvoBrightness::dark;
  t.focusColor = dark ? QColor(255, 255, 255, 31) : QColor(0, 0, 0, 31);
  t.hoverColor = dark ? QColor(255, 255, 255, 10) : QColor(0, 0, 0, 10);
  t.highlightColor = QColor(0, 0, 0, 0);
  return t;
}

OrvoTheme OrvoThemeData::lerp(const OrvoTheme& a, const OrvoTheme& b, double t) {
  // At either end the given pointer itself is returned, not a copy, so its derived values survive
  // and comparing theme pointers, as OrvoTextView does, still finds the same theme. Past these two
  // lines both themes exist and t is strictly between 0 and 1.
  if (!a || t >= 1.0) return b;
  if (!b || t <= 0.0) return a;
  // Colours move smoothly; sizes, shapes and state rules switch at the middle.
  auto out = std::make_shared<OrvoThemeData>(t < 0.5 ? *a : *b);
  auto l = [t](const QColor& x, const QColor& y) { return orvoLerpColor(x, y, t); };
  out->colorScheme = OrvoColorScheme::lerp(a->colorScheme, b->colorScheme, t);
  out->scaffoldBackgroundColor = l(a->scaffoldBackgroundColor, b->scaffoldBackgroundColor);
  out->canvasColor = l(a->canvasColor, b->canvasColor);
  out->cardColor = l(a->cardColor, b->cardColor);
  out->dividerColor = l(a->dividerColor, b->dividerColor);
  out->shadowColor = l(a->shadowColor, b->shadowColor);
  out->focusColor = l(a->focusColor, b->focusColor);
  out->hoverColor = l(a->hoverColor, b->hoverColor);
  out->highlightColor = l(a->highlightColor, b->highlightColor);
  // Copies, because forEach hands out mutable references and the source themes are const.
  OrvoTextTheme ta = a->textTheme, tb = b->textTheme;
  QList<QColor> from, to;
  ta.forEach([&](OrvoTextStyle& s) { from << s.color.value_or(QColor()); });
  tb.forEach([&](OrvoTextStyle& s) { to << s.color.value_or(QColor()); });
  int i = 0;
  out->textTheme.forEach([&](OrvoTextStyle& s) {
    // A colour missing on either side is not blended, as that would produce a real colour from an
    // unset one; the nearer theme's entry stays.
    if (from[i].isValid() && to[i].isValid()) s.color = l(from[i], to[i]);
    ++i;
  });
  // Walks the extensions of b. One that only a has stays while t is below 0.5, through the copy
  // above, and is gone afterwards; one that only b has is present from the first step.
  for (auto it = b->extensions_.constBegin(); it != b->extensions_.constEnd(); ++it) {
    auto old = a->extensions_.value(it.key());
    // `old` is passed as an argument as well as called on, since the method returns a shared
    // pointer and cannot make one from `this`.
    out->extensions_.insert(it.key(), old ? old->lerp(old, it.value(), t) : it.value());
  }
  return out;
}

void OrvoThemeData::setExtension(std::shared_ptr<const OrvoThemeExtension> extension) {
  // Replaces an extension already stored under the same key; null is ignored.
  if (extension) extensions_.insert(extension->key(), std::move(extension));
}

// The name alone identifies the value: after the first call `build` is ignored, so one name must
// stand for one type and one recipe. A null result is kept as well. A value that holds a shared
// pointer to this theme would keep both alive for good.
std::shared_ptr<const void> OrvoThemeData::derived(const QString& name,
                                                   const std::function<std::shared_ptr<const void>()>& build) const {
  auto it = derived_.constFind(name);
  if (it != derived_.constEnd()) return *it;
  auto value = build();
  // Inserted only after build returns, with no iterator reused, so build may ask this theme for
  // other derived values.
  derived_.insert(name, value);
  return value;
}
