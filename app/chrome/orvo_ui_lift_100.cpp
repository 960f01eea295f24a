/*
 * Builds a second theme from a base theme by blending a small set of colours and laying new
 * paddings, shapes and text styles over a copy of the base. The apply method asks the base theme's
 * derived-value store for the result and hands it a builder that runs refine. Inside refine, the
 * palette is worked out first, then the functions that pick a colour or style for a widget's
 * state, then the component sections that use both. Whatever a section doesn't assign keeps the
 * value copied from the base.
 */
#include "app/chrome/orvo_ui_lift_100.h"

#include "app/chrome/orvo_design.h"

namespace {

// The palette is copied into each state function below, because those functions are stored in the
// finished theme and run long after refine has returned and its locals are gone.
struct Colours {
  QColor surface, onSurface, primary, error, scrim;
  QColor mutedInk, disabledInk, raisedSurface, hairline, selectionTint, disabledFill;
};

OrvoShape outlined(const Colours& c, double radius) {
  return OrvoShape{OrvoCornerRadii::all(radius), OrvoBorderSide{c.hairline, 0.8}};
}

// An absent argument leaves that property as the base style has it. For example, passing a colour,
// {} and 1.45 changes colour and line height but keeps the weight.
OrvoTextStyle styled(const OrvoTextStyle& base, std::optional<QColor> color, std::optional<int> weight = {},
                     std::optional<double> height = {}) {
  OrvoTextStyle s = base;
  if (color) s.color = color;
  if (weight) s.weight = weight;
  if (height) s.height = height;
  return s;
}

OrvoTheme refine(const OrvoThemeData& base) {
  const auto& scheme = base.colorScheme;
  Colours c;
  c.surface = scheme.surface;
  c.onSurface = scheme.onSurface;
  c.primary = scheme.primary;
  c.error = scheme.error;
  // A colour scheme may come without a scrim; black stands in, and the dialog and sheet barriers
  // take it at 0.62 opacity.
  c.scrim = scheme.scrim.value_or(QColor(0, 0, 0));
  // The argument order sets the starting point: both inks start at the text colour and fade
  // towards the surface, while the fills and the hairline start at the surface. With black text on
  // white, 0.28 gives a grey level of about 71 and the 0.62 below about 158. Swapping the
  // arguments would turn a slight fade into a strong one.
  c.mutedInk = orvoLerpColor(c.onSurface, c.surface, 0.28);
  // Muted ink still reads as live text; what takes no input fades much further.
  c.disabledInk = orvoLerpColor(c.onSurface, c.surface, 0.62);
  c.raisedSurface = orvoLerpColor(c.surface, c.onSurface, 0.035);
  c.hairline = orvoLerpColor(c.surface, c.onSurface, 0.22);
  c.selectionTint = orvoLerpColor(c.surface, c.primary, 0.14);
  c.disabledFill = orvoLerpColor(c.surface, c.onSurface, 0.08);
  const auto& text = base.textTheme;
  const QColor clear(0, 0, 0, 0);

  // The order of the tests is the priority, and states can be combined. A box that is both
  // selected and disabled gets the disabled fill, and one that is selected with an error gets the
  // error colour.
  auto fill = [c](OrvoStates s) {
    if (s & OrvoState::disabled) return c.disabledFill;
    if (s & OrvoState::error) return c.error;
    if (s & OrvoState::selected) return c.primary;
    return c.surface;
  };
  // Same priority as fill, but the resting colour is muted ink instead of the surface. The radio
  // section sets no separate outline, so a surface-coloured control would vanish into its
  // background.
  auto control = [c](OrvoStates s) {
    if (s & OrvoState::disabled) return c.hairline;
    if (s & OrvoState::error) return c.error;
    if (s & OrvoState::selected) return c.primary;
    return c.mutedInk;
  };
  // The mark is derived from the fill for the same states, so a change to fill carries over to the
  // ink drawn on it.
  auto checkMark = [c, fill](OrvoStates s) {
    if (s & OrvoState::disabled) return c.mutedInk;
    return orvoAccentInk(fill(s));
  };
  // The strongest interaction wins instead of adding up: a control that is hovered, focused and
  // pressed gets 0.18, not the sum of the three. An error changes the tint but not the strength,
  // and a disabled control shows no feedback.
  auto feedback = [c, clear](OrvoStates s) {
    if (s & OrvoState::disabled) return clear;
    const QColor base = s & OrvoState::error ? c.error : c.primary;
    if (s & OrvoState::pressed) return orvoWithOpacity(base, 0.18);
    if (s & OrvoState::focused) return orvoWithOpacity(base, 0.14);
    if (s & OrvoState::hovered) return orvoWithOpacity(base, 0.08);
    return clear;
  };
  // Colour and width are chosen separately. A focused control with an error keeps the error colour
  // but still gets the 2.0 width, so focus stays visible; without focus the width is 1.4.
  auto selectionSide = [c](OrvoStates s) -> std::optional<OrvoBorderSide> {
    QColor colour = c.mutedInk;
    if (s & OrvoState::disabled) colour = c.hairline;
    else if (s & OrvoState::error) colour = c.error;
    else if (s & (OrvoState::selected | OrvoState::focused)) colour = c.primary;
    return OrvoBorderSide{colour, s & OrvoState::focused ? 2.0 : 1.4};
  };
  // A copy instead of a reference into the base theme, since the label functions below capture it
  // and are kept in the new theme.
  const OrvoTextStyle labelLarge = text.labelLarge;
  auto fieldLabel = [c, labelLarge](OrvoStates s) {
    QColor colour = c.onSurface;
    if (s & OrvoState::disabled) colour = c.disabledInk;
    else if (s & OrvoState::error) colour = c.error;
    return styled(labelLarge, colour, 500, 1.35);
  };
  // Differs from the resting label in its primary colour, heavier weight and letter spacing. No
  // height is passed, so the line height of labelLarge stays.
  auto floatingLabel = [c, labelLarge](OrvoStates s) {
    QColor colour = c.primary;
    if (s & OrvoState::disabled) colour = c.disabledInk;
    else if (s & OrvoState::error) colour = c.error;
    OrvoTextStyle st = styled(labelLarge, colour, 600);
    st.letterSpacing = 0.15;
    return st;
  };
  // Focus shows in the weight, 600 against 500, and not in the colour, so a disabled entry keeps
  // its faded ink even while focused.
  auto menuLabel = [c, labelLarge](OrvoStates s) {
    return styled(labelLarge, s & OrvoState::disabled ? c.disabledInk : c.onSurface,
                  s & OrvoState::focused ? 600 : 500, 1.4);
  };

  // Starting from a full copy is what lets the sections below set only what they change; the base
  // itself is never written.
  auto t = std::make_shared<OrvoThemeData>(base);

  auto& in = t->inputDecoration;
  in.contentPadding = OrvoInsets::symmetric(18, 16);
  in.labelStyle = fieldLabel;
  in.floatingLabelStyle = floatingLabel;
  in.hintStyle = styled(text.bodyMedium, c.mutedInk, {}, 1.45);
  in.helperStyle = styled(text.bodySmall, c.mutedInk, {}, 1.45);
  in.errorStyle = styled(text.bodySmall, c.error, 500, 1.45);
  in.counterStyle = styled(text.bodySmall, c.mutedInk, {}, 1.35);
  in.errorMaxLines = 4;
  in.helperMaxLines = 3;
  in.alignLabelWithHint = true;
  in.prefixIconMinimum = QSizeF(52, 48);
  in.suffixIconMinimum = QSizeF(52, 48);

  auto& tip = t->tooltip;
  tip.decoration = OrvoBoxDecoration{c.raisedSurface, OrvoBorderSide{c.hairline, 0.8}, OrvoCornerRadii::all(12)};
  tip.margin = OrvoInsets::all(16);
  tip.padding = OrvoInsets::symmetric(14, 10);
  tip.verticalOffset = 26;
  tip.showDurationMs = 5000;
  tip.waitDurationMs = 550;
  tip.textStyle = styled(text.bodySmall, c.onSurface, {}, 1.4);
  tip.minWidth = 0;
  tip.maxWidth = 288;
  tip.minHeight = 44;

  auto& snack = t->snackBar;
  snack.backgroundColor = c.raisedSurface;
  snack.contentTextStyle = styled(text.bodyMedium, c.onSurface, {}, 1.45);
  snack.actionTextColor = c.primary;
  snack.disabledActionTextColor = c.mutedInk;
  snack.actionBackgroundColor = c.selectionTint;
  snack.disabledActionBackgroundColor = c.disabledFill;
  snack.closeIconColor = c.onSurface;
  snack.shape = outlined(c, 14);
  snack.insetPadding = OrvoInsets{12, 0, 12, 16};
  snack.actionOverflowThreshold = 0.22;

  auto& dialog = t->dialog;
  dialog.backgroundColor = c.raisedSurface;
  dialog.shape = outlined(c, 22);
  OrvoTextStyle dialogTitle = styled(text.titleLarge, c.onSurface, 600, 1.25);
  dialogTitle.letterSpacing = 0.1;
  dialog.titleTextStyle = dialogTitle;
  dialog.contentTextStyle = styled(text.bodyMedium, c.onSurface, {}, 1.5);
  dialog.insetPadding = OrvoInsets::symmetric(16, 24);
  dialog.actionsPadding = OrvoInsets{20, 8, 20, 16};
  dialog.centered = true;
  dialog.iconColor = c.primary;
  dialog.barrierColor = orvoWithOpacity(c.scrim, 0.62);
  dialog.maxWidth = 560;

  auto& sheet = t->bottomSheet;
  sheet.backgroundColor = c.raisedSurface;
  sheet.modalBackgroundColor = c.raisedSurface;
  sheet.shape = OrvoShape{OrvoCornerRadii::top(24), OrvoBorderSide{c.hairline, 0.8}};
  sheet.dragHandleColor = c.mutedInk;
  sheet.dragHandleSize = QSizeF(44, 4);
  sheet.modalBarrierColor = orvoWithOpacity(c.scrim, 0.62);
  sheet.maxWidth = 640;
  sheet.clipAntiAlias = true;

  auto& list = t->listTile;
  list.shape = outlined(c, 14);
  list.contentPadding = OrvoInsets::symmetric(16, 6);
  list.minVerticalPadding = 10;
  list.minLeadingWidth = 32;
  list.horizontalTitleGap = 12;
  list.titleTextStyle = styled(text.titleMedium, c.onSurface, 600, 1.35);
  list.subtitleTextStyle = styled(text.bodyMedium, c.mutedInk, {}, 1.45);
  list.leadingAndTrailingTextStyle = styled(text.bodySmall, c.mutedInk, {}, 1.35);
  list.minTileHeight = 60;
  list.titleCentered = true;

  auto& chip = t->chip;
  // The chip labels are rebuilt from labelLarge, which brings its own inherit flag along. The flag
  // of the base chip style is read here and put back below; without a base style it is true.
  const bool labelInherits = base.chip.labelStyle ? base.chip.labelStyle->inherit : true;
  const bool secondaryInherits = base.chip.secondaryLabelStyle ? base.chip.secondaryLabelStyle->inherit : true;
  chip.backgroundColor = c.surface;
  chip.selectedColor = c.selectionTint;
  chip.disabledColor = c.disabledFill;
  chip.side = selectionSide;
  // The shape carries corners only. The outline comes from the side function above, which can
  // follow the chip's state where a fixed border could not.
  chip.shape = OrvoShape{OrvoCornerRadii::all(12), std::nullopt};
  OrvoTextStyle chipLabel = styled(text.labelLarge, c.onSurface, 500, 1.3);
  chipLabel.inherit = labelInherits;
  chip.labelStyle = chipLabel;
  OrvoTextStyle chipSecondary = styled(text.labelLarge, c.onSurface, 600, 1.3);
  chipSecondary.inherit = secondaryInherits;
  chip.secondaryLabelStyle = chipSecondary;
  chip.checkmarkColor = c.onSurface;
  chip.deleteIconColor = c.mutedInk;
  chip.labelPadding = OrvoInsets::symmetric(8, 2);
  chip.padding = OrvoInsets::symmetric(8, 4);
  chip.iconSize = 18;
  chip.iconColor = c.primary;

  auto& menu = t->popupMenu;
  menu.color = c.raisedSurface;
  menu.iconColor = c.primary;
  menu.iconSize = 22;
  // The state function covers disabled and focused entries, while textStyle below is one fixed
  // style.
  menu.labelTextStyle = menuLabel;
  menu.textStyle = styled(text.labelLarge, c.onSurface, {}, 1.4);
  menu.menuPadding = OrvoInsets::symmetric(4, 8);
  menu.shape = outlined(c, 16);
  menu.opensBelow = true;

  auto& expansion = t->expansionTile;
  expansion.backgroundColor = c.raisedSurface;
  expansion.collapsedBackgroundColor = c.surface;
  expansion.textColor = c.onSurface;
  expansion.collapsedTextColor = c.onSurface;
  expansion.iconColor = c.primary;
  expansion.collapsedIconColor = c.mutedInk;
  expansion.shape = outlined(c, 18);
  // The collapsed tile keeps the same corners and line width as the open one, with the hairline at
  // 0.65 opacity so that it looks quieter.
  expansion.collapsedShape = OrvoShape{OrvoCornerRadii::all(18), OrvoBorderSide{orvoWithOpacity(c.hairline, 0.65), 0.8}};
  expansion.tilePadding = OrvoInsets::symmetric(16, 8);
  expansion.childrenPadding = OrvoInsets{16, 0, 16, 16};
  expansion.alignTopStart = true;
  expansion.clipAntiAlias = true;

  auto& box = t->checkbox;
  box.fillColor = fill;
  box.checkColor = checkMark;
  box.overlayColor = feedback;
  box.side = selectionSide;
  // As with the chip, no border is given here because the side function supplies it per state.
  box.shape = OrvoShape{OrvoCornerRadii::all(4), std::nullopt};
  box.splashRadius = 24;

  auto& radio = t->radio;
  radio.fillColor = control;
  radio.overlayColor = feedback;
  radio.splashRadius = 24;
  return t;
}

}  // namespace

// A null base comes back as it is, since there is no store to ask and nothing to refine.
OrvoTheme OrvoUiLift100::apply(const OrvoTheme& base) {
  if (!base) return base;
  // The refined theme lives in the base theme's own derived-value store, so it goes with the base.
  auto refined = base->derived(kCacheName, [&] { return std::shared_ptr<const void>(refine(*base)); });
  // The store hands back an untyped pointer, so this cast must name the type that refine put
  // there. Storing another type under the same cache name would break it without a compile error.
  return std::static_pointer_cast<const OrvoThemeData>(refined);
}
