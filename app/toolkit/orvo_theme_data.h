// The theme model: colour scheme roles, text styles, state-dependent component styles and plain colours.
// Themes are immutable and shared (OrvoTheme); layers make new themes from old ones and never change them.
#pragma once

#include <QtCore/QFlags>
#include <QtCore/QHash>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <functional>
#include <memory>
#include <optional>

class QFont;
class QPainterPath;
class QRectF;

enum class OrvoState : unsigned {
  hovered = 1, focused = 2, pressed = 4, dragged = 8, selected = 16, disabled = 32, error = 64, scrolledUnder = 128
};
Q_DECLARE_FLAGS(OrvoStates, OrvoState)
Q_DECLARE_OPERATORS_FOR_FLAGS(OrvoStates)

// A value that depends on the interaction states of a control. A colour property may answer an
// invalid QColor for a state: that state is then left to the style below (OrvoButtonStyle::merged).
template <typename T>
using OrvoStateProperty = std::function<T(OrvoStates)>;

template <typename T>
OrvoStateProperty<T> orvoAllStates(T value) {
  return [value](OrvoStates) { return value; };
}
// The colour in every state but disabled, which keeps the style below.
OrvoStateProperty<QColor> orvoEnabledStates(const QColor& color);
// The colour while hovered, focused or pressed; at rest and when disabled the style below applies.
OrvoStateProperty<QColor> orvoInteractionStates(const QColor& color);
// `over` where it answers a valid colour, else `under`.
OrvoStateProperty<QColor> orvoStackStates(OrvoStateProperty<QColor> over, OrvoStateProperty<QColor> under);

// c with its opacity set to `opacity` (0..1), red, green and blue unchanged.
QColor orvoWithOpacity(const QColor& c, double opacity);
// Per-channel linear blend a + (b − a) × t, alpha included.
QColor orvoLerpColor(const QColor& a, const QColor& b, double t);
// Relative luminance of the sRGB colour (0 black .. 1 white).
double orvoRelativeLuminance(const QColor& c);
// Contrast ratio of two opaque colours, 1 (same) .. 21 (black on white).
double orvoContrastRatio(const QColor& a, const QColor& b);
// `ink` itself where it reaches `ratio` against `ground`; else the same hue taken darker (on a light
// ground) or lighter (on a dark one) just far enough to reach it, or as far as it goes.
QColor orvoInkReaching(const QColor& ink, const QColor& ground, double ratio);

struct OrvoInsets {
  double left = 0, top = 0, right = 0, bottom = 0;
  static OrvoInsets all(double v) { return {v, v, v, v}; }
  static OrvoInsets symmetric(double horizontal, double vertical) {
    return {horizontal, vertical, horizontal, vertical};
  }
  bool operator==(const OrvoInsets&) const = default;
};

struct OrvoBorderSide {
  QColor color = QColor(0, 0, 0);
  double width = 1.0;
  bool operator==(const OrvoBorderSide&) const = default;
};

struct OrvoCornerRadii {
  double topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;
  static OrvoCornerRadii all(double r) { return {r, r, r, r}; }
  static OrvoCornerRadii top(double r) { return {r, r, 0, 0}; }
  bool operator==(const OrvoCornerRadii&) const = default;
  // The rounded rectangle of `rect` with these radii (each clamped to half the shorter side).
  QPainterPath path(const QRectF& rect) const;
};

// A rounded rectangle with an optional border drawn on it.
struct OrvoShape {
  OrvoCornerRadii radii;
  std::optional<OrvoBorderSide> side;
  bool operator==(const OrvoShape&) const = default;
};

// A box: fill, border and corners (tooltips, tab indicators).
struct OrvoBoxDecoration {
  QColor color;
  std::optional<OrvoBorderSide> side;
  OrvoCornerRadii radii;
};

// Every field is optional: a style laid over another keeps what it leaves unset.
struct OrvoTextStyle {
  std::optional<QString> family;
  std::optional<double> size;
  std::optional<int> weight;          // 100..900
  std::optional<double> height;       // line height as a multiple of the size
  std::optional<double> letterSpacing;
  std::optional<QColor> color;
  std::optional<bool> underline;
  std::optional<bool> italic;
  bool inherit = true;

  OrvoTextStyle merged(const OrvoTextStyle& over) const;
  // The font to draw with; sizes are multiplied by `textScale`.
  QFont font(double textScale = 1.0) const;
  // Line height in pixels (size × height, scaled), or the font's own when no height is set.
  double lineHeight(double textScale = 1.0) const;
};

struct OrvoTextTheme {
  OrvoTextStyle displayLarge, displayMedium, displaySmall;
  OrvoTextStyle headlineLarge, headlineMedium, headlineSmall;
  OrvoTextStyle titleLarge, titleMedium, titleSmall;
  OrvoTextStyle bodyLarge, bodyMedium, bodySmall;
  OrvoTextStyle labelLarge, labelMedium, labelSmall;

  // The toolkit's default styles (sizes, weights, line heights) without colours.
  static OrvoTextTheme defaults();
  // Family on every style; body colour on body, title and label styles, display colour on display and headline.
  OrvoTextTheme apply(const QString& family, const QColor& bodyColor, const QColor& displayColor) const;
  void forEach(const std::function<void(OrvoTextStyle&)>& fn);
};

enum class OrvoBrightness { light, dark };

struct OrvoColorScheme {
  OrvoBrightness brightness = OrvoBrightness::light;
  QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
  QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
  QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
  QColor error, onError, errorContainer, onErrorContainer;
  QColor surface, onSurface, surfaceVariant, onSurfaceVariant, surfaceContainerHighest;
  QColor outline, outlineVariant, shadow;
  std::optional<QColor> scrim;
  QColor inverseSurface, onInverseSurface, inversePrimary, surfaceTint;

  // The scheme generated from a seed colour by tonal palettes (see orvo_seed_scheme.cpp).
  static OrvoColorScheme fromSeed(const QColor& seed, OrvoBrightness brightness);
  static OrvoColorScheme lerp(const OrvoColorScheme& a, const OrvoColorScheme& b, double t);
};

// One style for every kind of button; unset parts come from the button kind's defaults. Colours
// resolve per state: a layer that answers a state leaves the other states to the layer below.
struct OrvoButtonStyle {
  std::optional<OrvoStateProperty<QColor>> backgroundColor, foregroundColor, overlayColor, iconColor;
  std::optional<QColor> shadowColor, surfaceTintColor;
  std::optional<OrvoStateProperty<double>> elevation;
  std::optional<OrvoTextStyle> textStyle;
  std::optional<OrvoInsets> padding;
  std::optional<QSizeF> minimumSize;
  std::optional<double> iconSize;
  // nullopt inside: no border in those states.
  std::optional<OrvoStateProperty<std::optional<OrvoBorderSide>>> side;
  std::optional<OrvoStateProperty<OrvoShape>> shape;
  std::optional<bool> splash;  // false: no ink splash on touch

  OrvoButtonStyle merged(const OrvoButtonStyle& over) const;
};

struct OrvoAppBarTheme {
  std::optional<QColor> backgroundColor, foregroundColor, shadowColor, surfaceTintColor;
  std::optional<double> elevation, scrolledUnderElevation, toolbarHeight;
  std::optional<bool> centerTitle;
  std::optional<OrvoTextStyle> titleTextStyle;
  std::optional<OrvoBorderSide> bottomBorder;
};

struct OrvoChipTheme {
  std::optional<OrvoStateProperty<QColor>> color;
  std::optional<QColor> backgroundColor, deleteIconColor, disabledColor, selectedColor, checkmarkColor;
  std::optional<QColor> shadowColor, surfaceTintColor, iconColor;
  std::optional<bool> showCheckmark;
  std::optional<OrvoInsets> labelPadding, padding;
  std::optional<OrvoStateProperty<std::optional<OrvoBorderSide>>> side;
  std::optional<OrvoShape> shape;
  std::optional<OrvoTextStyle> labelStyle, secondaryLabelStyle;
  std::optional<double> elevation, pressElevation, iconSize;
};

struct OrvoTabBarTheme {
  std::optional<OrvoBoxDecoration> indicator;
  std::optional<bool> indicatorFillsTab;
  std::optional<QColor> dividerColor;  // transparent: no divider
  std::optional<QColor> labelColor, unselectedLabelColor;
  std::optional<OrvoTextStyle> labelStyle, unselectedLabelStyle;
  std::optional<OrvoInsets> labelPadding;
  std::optional<OrvoStateProperty<QColor>> overlayColor;
};

struct OrvoListTileTheme {
  std::optional<OrvoShape> shape;
  std::optional<QColor> selectedColor, iconColor, textColor, selectedTileColor;
  std::optional<OrvoInsets> contentPadding;
  std::optional<double> minVerticalPadding, minLeadingWidth, horizontalTitleGap, minTileHeight;
  std::optional<OrvoTextStyle> titleTextStyle, subtitleTextStyle, leadingAndTrailingTextStyle;
  std::optional<bool> titleCentered;
};

struct OrvoCardTheme {
  std::optional<QColor> color, shadowColor, surfaceTintColor;
  std::optional<double> elevation;
  std::optional<OrvoShape> shape;
  std::optional<OrvoInsets> margin;
};

struct OrvoInputBorder {
  double radius = 4;
  OrvoBorderSide side;
  double gapPadding = 4;
  bool operator==(const OrvoInputBorder&) const = default;
};

enum class OrvoFloatingLabel { automatic, always, never };

struct OrvoInputDecorationTheme {
  std::optional<bool> filled, isDense, isCollapsed, alignLabelWithHint, floatingLabelAtStart;
  std::optional<QColor> fillColor, prefixIconColor, suffixIconColor;
  std::optional<OrvoFloatingLabel> floatingLabelBehavior;
  std::optional<OrvoInputBorder> border, enabledBorder, focusedBorder, errorBorder;
  std::optional<OrvoInsets> contentPadding;
  std::optional<OrvoStateProperty<OrvoTextStyle>> labelStyle, floatingLabelStyle;
  std::optional<OrvoTextStyle> hintStyle, helperStyle, errorStyle, counterStyle;
  std::optional<int> errorMaxLines, helperMaxLines;
  std::optional<QSizeF> prefixIconMinimum, suffixIconMinimum;
};

struct OrvoDialogTheme {
  std::optional<QColor> backgroundColor, surfaceTintColor, iconColor, barrierColor;
  std::optional<double> elevation, maxWidth;
  std::optional<OrvoShape> shape;
  std::optional<OrvoTextStyle> titleTextStyle, contentTextStyle;
  std::optional<OrvoInsets> insetPadding, actionsPadding;
  std::optional<bool> centered;
};

struct OrvoBottomSheetTheme {
  std::optional<QColor> backgroundColor, modalBackgroundColor, surfaceTintColor, dragHandleColor, modalBarrierColor;
  std::optional<double> elevation, maxWidth;
  std::optional<OrvoShape> shape;
  std::optional<QSizeF> dragHandleSize;
  std::optional<bool> showDragHandle, clipAntiAlias;
};

struct OrvoPopupMenuTheme {
  std::optional<QColor> color, shadowColor, surfaceTintColor, iconColor;
  std::optional<double> elevation, iconSize;
  std::optional<OrvoShape> shape;
  std::optional<OrvoTextStyle> textStyle;
  std::optional<OrvoStateProperty<OrvoTextStyle>> labelTextStyle;
  std::optional<OrvoInsets> menuPadding;
  std::optional<bool> opensBelow;
};

struct OrvoTextSelectionTheme {
  std::optional<QColor> cursorColor, selectionColor, selectionHandleColor;
};

struct OrvoIconTheme {
  std::optional<QColor> color;
  std::optional<double> size;
};

struct OrvoTooltipTheme {
  std::optional<OrvoBoxDecoration> decoration;
  std::optional<OrvoInsets> margin, padding;
  std::optional<double> verticalOffset;
  std::optional<int> showDurationMs, waitDurationMs;
  std::optional<OrvoTextStyle> textStyle;
  std::optional<double> minWidth, maxWidth, minHeight;
};

struct OrvoSnackBarTheme {
  std::optional<QColor> backgroundColor, actionTextColor, disabledActionTextColor;
  std::optional<QColor> actionBackgroundColor, disabledActionBackgroundColor, closeIconColor;
  std::optional<OrvoTextStyle> contentTextStyle;
  std::optional<OrvoShape> shape;
  std::optional<OrvoInsets> insetPadding;
  std::optional<double> actionOverflowThreshold, elevation;
  std::optional<bool> floating;
};

struct OrvoExpansionTileTheme {
  std::optional<QColor> backgroundColor, collapsedBackgroundColor, textColor, collapsedTextColor;
  std::optional<QColor> iconColor, collapsedIconColor;
  std::optional<OrvoShape> shape, collapsedShape;
  std::optional<OrvoInsets> tilePadding, childrenPadding;
  std::optional<bool> alignTopStart, clipAntiAlias;
};

struct OrvoCheckboxTheme {
  std::optional<OrvoStateProperty<QColor>> fillColor, checkColor, overlayColor;
  std::optional<OrvoStateProperty<std::optional<OrvoBorderSide>>> side;
  std::optional<OrvoShape> shape;
  std::optional<double> splashRadius;
};

struct OrvoRadioTheme {
  std::optional<OrvoStateProperty<QColor>> fillColor, overlayColor;
  std::optional<double> splashRadius;
};

struct OrvoProgressTheme {
  std::optional<QColor> color, linearTrackColor, circularTrackColor;
};

// Data a layer adds to a theme under its own key (the branded look puts its style and night here).
class OrvoThemeExtension {
 public:
  virtual ~OrvoThemeExtension() = default;
  virtual QString key() const = 0;
  // The extension part-way to `other` (same key); the default switches at the middle.
  virtual std::shared_ptr<const OrvoThemeExtension> lerp(const std::shared_ptr<const OrvoThemeExtension>& self,
                                                        const std::shared_ptr<const OrvoThemeExtension>& other,
                                                        double t) const {
    return t < 0.5 ? self : other;
  }
};

class OrvoThemeData;
using OrvoTheme = std::shared_ptr<const OrvoThemeData>;

class OrvoThemeData {
 public:
  OrvoThemeData();
  OrvoThemeData(const OrvoThemeData& other);
  OrvoThemeData& operator=(const OrvoThemeData& other);

  // The toolkit's own theme for a brightness: a scheme from the default seed and the default text styles.
  static OrvoThemeData defaults(OrvoBrightness brightness = OrvoBrightness::light);
  static OrvoTheme lerp(const OrvoTheme& a, const OrvoTheme& b, double t);

  OrvoBrightness brightness() const { return colorScheme.brightness; }

  QString fontFamily;
  OrvoColorScheme colorScheme;
  OrvoTextTheme textTheme;
  QColor scaffoldBackgroundColor, canvasColor, cardColor, dividerColor, shadowColor;
  QColor focusColor, hoverColor, highlightColor;
  bool splash = true;
  bool paddedTapTargets = true;

  OrvoAppBarTheme appBar;
  OrvoButtonStyle filledButton, elevatedButton, outlinedButton, textButton, iconButton;
  OrvoButtonStyle segmentedButton;
  OrvoChipTheme chip;
  OrvoTabBarTheme tabBar;
  OrvoListTileTheme listTile;
  OrvoCardTheme card;
  OrvoInputDecorationTheme inputDecoration;
  OrvoDialogTheme dialog;
  OrvoBottomSheetTheme bottomSheet;
  OrvoPopupMenuTheme popupMenu;
  OrvoTextSelectionTheme textSelection;
  OrvoIconTheme icon;
  OrvoTooltipTheme tooltip;
  OrvoSnackBarTheme snackBar;
  OrvoExpansionTileTheme expansionTile;
  OrvoCheckboxTheme checkbox;
  OrvoRadioTheme radio;
  OrvoProgressTheme progress;

  void setExtension(std::shared_ptr<const OrvoThemeExtension> extension);
  std::shared_ptr<const OrvoThemeExtension> extension(const QString& key) const { return extensions_.value(key); }
  template <typename T>
  std::shared_ptr<const T> extension() const {
    return std::dynamic_pointer_cast<const T>(extensions_.value(T::kKey));
  }

  // A value derived from this very theme object, built once and kept as long as the theme lives.
  // Copies of a theme start with no derived values.
  std::shared_ptr<const void> derived(const QString& name, const std::function<std::shared_ptr<const void>()>& build) const;

 private:
  QHash<QString, std::shared_ptr<const OrvoThemeExtension>> extensions_;
  mutable QHash<QString, std::shared_ptr<const void>> derived_;
};
