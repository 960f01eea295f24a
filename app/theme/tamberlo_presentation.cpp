/*
 * Turns a visual style and a night flag into a complete toolkit theme, carries the current look to
 * the widgets below a scope, and maps two function keys to night mode requests. The scope holds
 * the current values and signals when they are replaced, while its palette is looked up from them
 * on demand. Themes take a separate path: a static lookup builds one from the palette on first
 * request and then hands out the stored object. The key filter changes no look itself. It only
 * passes the wanted night flag to a callback, whose owner decides what to do with it.
 */
#include "app/theme/tamberlo_presentation.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>
#include <stdexcept>

#include "app/toolkit/orvo_fonts.h"
#include "app/theme/tamberlo_material.h"

QString orvoTamberloVisualStyleText(OrvoTamberloVisualStyle style) {
  return style == OrvoTamberloVisualStyle::royalLinen ? "OrvoTamberloVisualStyle.royalLinen"
                                                      : "OrvoTamberloVisualStyle.cloudWhite";
}

QString orvoTamberloVisualStyleLabel(OrvoTamberloVisualStyle style) {
  return style == OrvoTamberloVisualStyle::royalLinen ? "Blue Linen" : "Royal Glass";
}

QString orvoTamberloVisualStyleOption(OrvoTamberloVisualStyle style) {
  return style == OrvoTamberloVisualStyle::royalLinen ? "linen" : "glass";
}

OrvoTamberloPresentation::OrvoTamberloPresentation(Values values, QWidget* parent)
    : OrvoScopeWidget(parent), values_(std::move(values)) {}

const OrvoTamberloPalette& OrvoTamberloPresentation::palette() const {
  return OrvoTamberloPalette::of(values_.visualStyle, values_.night);
}

// The values are replaced before the signal goes out, so a directly connected slot that calls
// palette() already gets the new colours. There is no comparison with the old values, so setting
// equal ones still signals.
void OrvoTamberloPresentation::setValues(Values values) {
  values_ = std::move(values);
  Q_EMIT changed();
}

OrvoTamberloPresentation* OrvoTamberloPresentation::maybeOf(const QWidget* widget) {
  return orvoFindAncestor<OrvoTamberloPresentation>(widget);
}

// For callers that can't work without a scope: it throws std::logic_error where maybeOf() returns
// null, so the result needs no null check.
OrvoTamberloPresentation* OrvoTamberloPresentation::of(const QWidget* widget) {
  auto* scope = maybeOf(widget);
  if (!scope) throw std::logic_error("OrvoTamberloPresentation.of: no presentation scope above this widget");
  return scope;
}

namespace {

// Arguments left out stay empty optionals in the style, which keeps "not specified" distinct from
// a chosen weight, height or colour.
OrvoTextStyle font(const QString& family, double size, std::optional<int> weight = {}, std::optional<double> height = {},
                   std::optional<QColor> color = {}) {
  OrvoTextStyle s;
  s.family = family;
  s.size = size;
  s.weight = weight;
  s.height = height;
  s.color = color;
  return s;
}

OrvoShape rounded(double r, std::optional<OrvoBorderSide> side = {}) { return {OrvoCornerRadii::all(r), side}; }

// Fills a default theme of the matching brightness with the palette's colours, one component after
// another. What isn't assigned here keeps the toolkit's default.
OrvoTheme buildTheme(OrvoTamberloVisualStyle style, bool night) {
  const auto& P = OrvoTamberloPalette::of(style, night);
  const QString body = kOrvoBodyFamily, display = kOrvoDisplayFamily;
  const bool glass = style == OrvoTamberloVisualStyle::cloudWhite;
  const QColor white(255, 255, 255);
  auto t = std::make_shared<OrvoThemeData>(OrvoThemeData::defaults(night ? OrvoBrightness::dark : OrvoBrightness::light));
  t->fontFamily = body;

  // The seed gives a full scheme, and the assignments below then replace single roles with exact
  // palette colours. They have to come after it, or the generated colours would win.
  OrvoColorScheme s = OrvoColorScheme::fromSeed(P.primary, night ? OrvoBrightness::dark : OrvoBrightness::light);
  s.primary = P.action;
  // By night the page background serves as the text colour on the action and accent fills, in
  // place of onPrimary and white.
  s.onPrimary = night ? P.background : P.onPrimary;
  s.secondary = P.accent;
  s.onSecondary = night ? P.background : white;
  s.surface = P.surface;
  s.onSurface = P.ink;
  s.outline = P.border;
  s.surfaceContainerHighest = P.panel;
  t->colorScheme = s;

  t->scaffoldBackgroundColor = P.background;
  t->canvasColor = P.surface;
  t->dividerColor = P.border;
  t->cardColor = P.surface;
  // Built from the same style and night flag as P, so a widget that reads the extension gets the
  // very palette this theme was coloured with.
  t->setExtension(std::make_shared<OrvoTamberloThemeData>(style, night));

  // The body family and ink go onto the whole text theme first, then the three headlines and the
  // large title are merged with the display family. In the reverse order apply() would be working
  // over the display styles.
  OrvoTextTheme text = OrvoTextTheme::defaults().apply(body, P.ink, P.ink);
  text.headlineLarge = text.headlineLarge.merged(font(display, 36, {}, 1.12, P.ink));
  text.headlineMedium = text.headlineMedium.merged(font(display, 30, {}, 1.16, P.ink));
  text.headlineSmall = text.headlineSmall.merged(font(display, 26, {}, 1.2, P.ink));
  text.titleLarge = text.titleLarge.merged(font(display, 24, {}, 1.2, P.ink));
  t->textTheme = text;

  // The glass bar takes ink for its title and icons, the linen bar onPrimary.
  const QColor barForeground = glass ? P.ink : P.onPrimary;
  t->appBar.backgroundColor = P.topbar;
  t->appBar.foregroundColor = barForeground;
  t->appBar.elevation = 0.5;
  t->appBar.scrolledUnderElevation = 1.0;
  t->appBar.shadowColor = orvoWithOpacity(P.ink, 0.1);
  t->appBar.surfaceTintColor = QColor(0, 0, 0, 0);
  t->appBar.bottomBorder = OrvoBorderSide{orvoWithOpacity(P.border, 0.65), 0.7};
  t->appBar.centerTitle = false;
  t->appBar.titleTextStyle = font(display, 24, {}, {}, barForeground);

  OrvoButtonStyle filled;
  filled.backgroundColor = orvoEnabledStates(P.primary);
  filled.foregroundColor = orvoEnabledStates(P.onPrimary);
  filled.minimumSize = QSizeF(48, 48);
  filled.padding = OrvoInsets::symmetric(20, 12);
  OrvoTextStyle filledText = font(body, 14, 600);
  filledText.letterSpacing = 0.15;
  filled.textStyle = filledText;
  filled.shape = orvoAllStates(rounded(14));
  t->filledButton = filled;

  OrvoButtonStyle outlined;
  outlined.foregroundColor = orvoEnabledStates(P.action);
  outlined.backgroundColor = orvoEnabledStates(orvoWithOpacity(P.surface, 0.42));
  outlined.minimumSize = QSizeF(48, 48);
  outlined.side = orvoAllStates(std::optional(OrvoBorderSide{P.border, 1}));
  outlined.shape = orvoAllStates(rounded(14));
  t->outlinedButton = outlined;

  OrvoButtonStyle textButton;
  textButton.foregroundColor = orvoEnabledStates(P.action);
  textButton.minimumSize = QSizeF(48, 48);
  textButton.shape = orvoAllStates(rounded(12));
  t->textButton = textButton;
  // Icon buttons start from the same values as text buttons: action colour, 48 by 48 minimum and
  // 12-pixel corners.
  t->iconButton = textButton;

  // The state callbacks below run long after this function has returned, so they keep the
  // palette's address. That relies on of() returning an object that stays in place for as long as
  // the theme is in use.
  const OrvoTamberloPalette* pp = &P;
  // The order of the tests sets the priority: a chip that is both disabled and selected gets the
  // panel colour, not the soft accent.
  t->chip.color = [pp](OrvoStates st) {
    if (st & OrvoState::disabled) return pp->panel;
    if (st & OrvoState::selected) return pp->softAccent;
    return orvoWithOpacity(pp->surface, 0.74);
  };
  t->chip.backgroundColor = P.surface;
  t->chip.deleteIconColor = P.muted;
  t->chip.disabledColor = P.panel;
  t->chip.selectedColor = P.softAccent;
  t->chip.shadowColor = QColor(0, 0, 0, 0);
  t->chip.surfaceTintColor = QColor(0, 0, 0, 0);
  t->chip.showCheckmark = false;
  t->chip.checkmarkColor = P.action;
  t->chip.labelPadding = OrvoInsets::symmetric(4, 0);
  t->chip.padding = OrvoInsets::symmetric(14, 10);
  t->chip.side = orvoAllStates(std::optional(OrvoBorderSide{orvoWithOpacity(P.border, 0.85), 1}));
  t->chip.shape = rounded(14);
  t->chip.labelStyle = font(body, 14, 500, {}, P.ink);
  t->chip.secondaryLabelStyle = font(body, 14, 600, {}, P.action);
  t->chip.elevation = 0;
  t->chip.pressElevation = 0;

  t->tabBar.indicator = OrvoBoxDecoration{P.softAccent, OrvoBorderSide{orvoWithOpacity(P.border, 0.85), 1},
                                          OrvoCornerRadii::all(12)};
  t->tabBar.indicatorFillsTab = true;
  t->tabBar.dividerColor = QColor(0, 0, 0, 0);
  t->tabBar.labelColor = P.action;
  t->tabBar.unselectedLabelColor = P.muted;
  t->tabBar.labelStyle = font(body, 14, 600);
  t->tabBar.unselectedLabelStyle = font(body, 14, 500);
  t->tabBar.labelPadding = OrvoInsets::symmetric(18, 8);
  // Focus or press gives an opacity of 0.12; every other state, hover included, gives 0.04.
  t->tabBar.overlayColor = [pp](OrvoStates st) {
    return orvoWithOpacity(pp->action, (st & (OrvoState::focused | OrvoState::pressed)) ? 0.12 : 0.04);
  };

  OrvoButtonStyle segmented;
  segmented.textStyle = font(body, 14, 600);
  // The background looks at selection alone, whereas the text colour tests disabled first. A
  // disabled selected segment therefore keeps the soft accent fill under muted text.
  segmented.backgroundColor = [pp](OrvoStates st) { return st & OrvoState::selected ? pp->softAccent : pp->surface; };
  segmented.foregroundColor = [pp](OrvoStates st) {
    if (st & OrvoState::disabled) return pp->muted;
    if (st & OrvoState::selected) return pp->action;
    return pp->ink;
  };
  segmented.padding = OrvoInsets::symmetric(18, 14);
  segmented.minimumSize = QSizeF(48, 48);
  segmented.side = orvoAllStates(std::optional(OrvoBorderSide{P.border, 1}));
  segmented.shape = orvoAllStates(rounded(14));
  t->segmentedButton = segmented;

  t->listTile.shape = rounded(16);
  t->listTile.selectedColor = P.action;
  t->listTile.iconColor = P.accent;
  t->listTile.textColor = P.ink;
  t->listTile.contentPadding = OrvoInsets::symmetric(20, 8);
  t->listTile.selectedTileColor = P.softAccent;
  t->listTile.minVerticalPadding = 12;

  // Cards are more see-through in glass, at 0.82 opacity, than in linen, at 0.96.
  t->card.color = orvoWithOpacity(P.panel, glass ? 0.82 : 0.96);
  t->card.shadowColor = orvoWithOpacity(P.ink, 0.1);
  t->card.surfaceTintColor = QColor(0, 0, 0, 0);
  t->card.elevation = 1.5;
  t->card.shape = rounded(24, OrvoBorderSide{orvoWithOpacity(P.border, 0.8), 0.8});

  t->inputDecoration.filled = true;
  t->inputDecoration.fillColor = P.surface;
  t->inputDecoration.floatingLabelBehavior = OrvoFloatingLabel::automatic;
  t->inputDecoration.floatingLabelAtStart = true;
  t->inputDecoration.border = OrvoInputBorder{18, OrvoBorderSide{P.border, 1}};
  t->inputDecoration.enabledBorder = OrvoInputBorder{18, OrvoBorderSide{P.border, 1}};
  // Focus shows through both a wider edge, 1.5 against 1, and a colour change: accent by night,
  // primary by day. The text cursor and selection handles further down follow the same choice.
  t->inputDecoration.focusedBorder = OrvoInputBorder{18, OrvoBorderSide{night ? P.accent : P.primary, 1.5}};

  t->dialog.backgroundColor = P.surface;
  t->dialog.elevation = 0;
  t->dialog.surfaceTintColor = QColor(0, 0, 0, 0);
  t->dialog.shape = rounded(24, OrvoBorderSide{P.border, 1});
  t->dialog.titleTextStyle = font(display, 26, {}, 1.15, P.ink);
  t->dialog.contentTextStyle = font(body, 16, {}, 1.5, P.ink);

  t->bottomSheet.backgroundColor = P.surface;
  t->bottomSheet.surfaceTintColor = QColor(0, 0, 0, 0);
  t->bottomSheet.elevation = 0;
  // Only the top corners are rounded, unlike the dialog's shape.
  t->bottomSheet.shape = OrvoShape{OrvoCornerRadii::top(24), OrvoBorderSide{P.border, 1}};
  t->bottomSheet.dragHandleColor = P.border;
  t->bottomSheet.showDragHandle = true;

  t->popupMenu.color = P.surface;
  t->popupMenu.shape = rounded(16, OrvoBorderSide{P.border, 1});
  t->popupMenu.elevation = 3;
  t->popupMenu.shadowColor = orvoWithOpacity(P.ink, 0.12);
  t->popupMenu.surfaceTintColor = QColor(0, 0, 0, 0);
  t->popupMenu.textStyle = font(body, 15, {}, {}, P.ink);

  t->textSelection.cursorColor = night ? P.accent : P.primary;
  t->textSelection.selectionHandleColor = night ? P.accent : P.primary;
  t->textSelection.selectionColor = P.softAccent;
  t->icon.color = P.accent;
  return t;
}

}  // namespace

OrvoTheme OrvoTamberloPresentation::themeFor(OrvoTamberloVisualStyle style, bool night) {
  // Built once per look, so layers that cache by theme identity see the same object each time.
  static OrvoTheme themes[4];
  // Style counts for 2 and night for 1, giving each look its own slot: linen by day is 0, linen by
  // night 1, glass by day 2 and glass by night 3.
  OrvoTheme& slot = themes[(style == OrvoTamberloVisualStyle::cloudWhite ? 2 : 0) + (night ? 1 : 0)];
  if (!slot) slot = buildTheme(style, night);
  return slot;
}

OrvoTamberloNightShortcuts::OrvoTamberloNightShortcuts(std::function<void(bool)> onNightChanged, QWidget* parent)
    : OrvoScopeWidget(parent), onNightChanged_(std::move(onNightChanged)) {
  // Filtering on the application object lets the keys work wherever the focus is. The application
  // must exist before this widget is constructed.
  QCoreApplication::instance()->installEventFilter(this);
}

OrvoTamberloNightShortcuts::~OrvoTamberloNightShortcuts() {
  // The instance is null if the application was destroyed before this widget, and then there is no
  // filter left to remove.
  if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool OrvoTamberloNightShortcuts::eventFilter(QObject* watched, QEvent* event) {
  // Besides narrowing the work to key presses, the widget test makes the cast to QWidget below
  // valid, since an application filter also sees events for objects that aren't widgets.
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_F9 && key->key() != Qt::Key_F10) return false;
  // The keypad flag is ignored, but any other modifier lets the event through, so Shift+F9 stays
  // available to the focused widget.
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  if (mods != Qt::NoModifier) return false;
  // Anywhere in this scope's window, and in windows opened from it: a page that leaves the focus
  // on the window or on the host around the app still gets the keys.
  const QWidget* home = window();
  bool ours = false;
  // parentWidget() also steps from a child window to its parent. A key press in a dialog parented
  // to a widget of this window climbs through the dialog to home and counts; one in a window
  // without such a parent ends at null and is passed on.
  for (const QWidget* w = static_cast<QWidget*>(watched); w && !ours; w = w->parentWidget()) ours = w == this || w == home;
  if (!ours) return false;
  // F10 asks for night and F9 for day, whatever the current look is. The key is consumed even when
  // no callback was given.
  if (onNightChanged_) onNightChanged_(key->key() == Qt::Key_F10);
  return true;
}
