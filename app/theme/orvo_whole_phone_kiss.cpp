/*
 * Derives the call screens' theme from another one: callCenterTheme picks the accent and the
 * starting theme, and wholePhoneTheme overwrites parts of a copy. Colours, text styles, app bar,
 * card and progress change field by field and otherwise keep the base's values. The icon and
 * filled button styles are merged with the base's, while input fields, list tiles and snack bars
 * are replaced whole, so nothing the base set for them survives.
 */
#include "app/theme/orvo_whole_phone_kiss.h"

#include "app/toolkit/orvo_fonts.h"

namespace {

OrvoTheme wholePhoneTheme(const OrvoThemeData& base, const QColor& accent) {
  const QColor navy = QColor::fromRgba(0xFF0C1524);
  const QColor gold = QColor::fromRgba(0xFFD8BD83);
  const QColor surface = QColor::fromRgba(0xFF111C2D);
  const QColor field = QColor::fromRgba(0xFF17243A);
  const QColor ivory = QColor::fromRgba(0xFFFFF8E8);
  const QColor softIvory = QColor::fromRgba(0xFFF3EBDD);
  const QColor hint = QColor::fromRgba(0xFF9AA5B5);
  const QColor outline = QColor::fromRgba(0xFF526077);
  const QColor outlineVariant = QColor::fromRgba(0xFF364359);
  const QColor track = QColor::fromRgba(0xFF29364A);
  const QColor errorBorder = QColor::fromRgba(0xFFE59A92);
  // The three interaction tints are the gold above with less alpha, which is the leading byte:
  // 0x40 is 64 of 255, about 25 %, 0x29 about 16 % and 0x1F about 12 %.
  const QColor focus = QColor::fromRgba(0x40D8BD83);
  const QColor highlight = QColor::fromRgba(0x29D8BD83);
  const QColor hover = QColor::fromRgba(0x1FD8BD83);
  const QColor clear(0, 0, 0, 0);
  const QString serif = kOrvoDisplayFamily;

  // Copying keeps the base unchanged; `s` and `tt` below are references into the copy, so writing
  // through them edits the new theme.
  auto t = std::make_shared<OrvoThemeData>(base);
  auto& s = t->colorScheme;
  s.primary = accent;
  s.onPrimary = navy;
  s.secondary = gold;
  s.onSecondary = navy;
  s.surface = surface;
  s.onSurface = ivory;
  s.outline = outline;
  s.outlineVariant = outlineVariant;

  auto& tt = t->textTheme;
  // No size is set for these text styles, so the base's type scale stays in force.
  tt.headlineSmall.family = serif;
  tt.headlineSmall.color = ivory;
  tt.headlineSmall.height = 1.18;
  tt.headlineSmall.weight = 600;
  tt.headlineSmall.letterSpacing = 0.2;
  tt.titleLarge.family = serif;
  tt.titleLarge.color = ivory;
  tt.titleLarge.height = 1.22;
  tt.titleMedium.color = ivory;
  tt.titleMedium.weight = 600;
  tt.titleMedium.letterSpacing = 0.15;
  tt.bodyLarge.color = ivory;
  tt.bodyLarge.height = 1.48;
  tt.bodyMedium.color = softIvory;
  tt.bodyMedium.height = 1.42;
  tt.labelLarge.color = ivory;
  tt.labelLarge.weight = 700;
  tt.labelLarge.letterSpacing = 0.35;

  t->scaffoldBackgroundColor = navy;
  t->canvasColor = surface;
  t->cardColor = surface;
  t->shadowColor = clear;
  t->dividerColor = outline;
  t->focusColor = focus;
  t->hoverColor = hover;
  t->highlightColor = highlight;
  t->splash = false;
  t->paddedTapTargets = true;

  t->appBar.backgroundColor = navy;
  t->appBar.foregroundColor = ivory;
  t->appBar.elevation = 0;
  t->appBar.shadowColor = clear;
  t->appBar.surfaceTintColor = clear;
  t->appBar.centerTitle = false;
  // A fresh style, unlike the text styles above: it takes nothing from the base's title, so it
  // names its own size.
  OrvoTextStyle title;
  title.family = serif;
  title.size = 21;
  title.weight = 600;
  title.color = ivory;
  title.letterSpacing = 0.25;
  title.height = 1.1;
  t->appBar.titleTextStyle = title;

  t->card.color = surface;
  t->card.surfaceTintColor = clear;
  t->card.elevation = 0;
  t->card.margin = OrvoInsets::symmetric(12, 7);
  t->card.shape = OrvoShape{OrvoCornerRadii::all(16), OrvoBorderSide{outline, 0.8}};

  // A new field theme: what is not set here takes the toolkit's defaults.
  OrvoInputDecorationTheme input;
  input.filled = true;
  input.fillColor = field;
  OrvoTextStyle label;
  label.color = softIvory;
  label.weight = 600;
  input.labelStyle = orvoAllStates(label);
  OrvoTextStyle hintStyle;
  hintStyle.color = hint;
  hintStyle.height = 1.3;
  input.hintStyle = hintStyle;
  input.floatingLabelBehavior = OrvoFloatingLabel::automatic;
  input.floatingLabelAtStart = true;
  input.isDense = false;
  input.isCollapsed = false;
  input.contentPadding = OrvoInsets::symmetric(18, 15);
  input.prefixIconColor = gold;
  input.suffixIconColor = gold;
  input.alignLabelWithHint = false;
  // The borders differ only in colour and stroke width: 0.8 at rest, 1.4 in the accent while
  // focused, 1.0 for an error.
  input.enabledBorder = OrvoInputBorder{14, OrvoBorderSide{outline, 0.8}, 4};
  input.focusedBorder = OrvoInputBorder{14, OrvoBorderSide{accent, 1.4}, 4};
  input.errorBorder = OrvoInputBorder{14, OrvoBorderSide{errorBorder, 1.0}, 4};
  t->inputDecoration = input;

  OrvoButtonStyle icon;
  icon.foregroundColor = orvoEnabledStates(gold);
  icon.iconColor = orvoEnabledStates(gold);
  icon.overlayColor = orvoInteractionStates(hover);
  icon.padding = OrvoInsets::all(14);
  // At this minimum, the padding of 14 on each side leaves 28 by 28 for the icon.
  icon.minimumSize = QSizeF(56, 56);
  icon.shape = orvoAllStates(OrvoShape{OrvoCornerRadii::all(14), std::nullopt});
  // Merged, not assigned: assigning would drop whatever else the base says about icon buttons.
  t->iconButton = t->iconButton.merged(icon);

  OrvoButtonStyle filled;
  filled.backgroundColor = orvoAllStates(accent);
  filled.foregroundColor = orvoEnabledStates(navy);
  filled.iconColor = orvoEnabledStates(navy);
  filled.elevation = orvoAllStates(0.0);
  filled.padding = OrvoInsets::symmetric(22, 15);
  filled.minimumSize = QSizeF(56, 56);
  filled.shape = orvoAllStates(OrvoShape{OrvoCornerRadii::all(14), std::nullopt});
  filled.splash = false;
  t->filledButton = t->filledButton.merged(filled);

  // Starts empty and is assigned whole, so a list tile setting wanted from the base has to be
  // repeated here.
  OrvoListTileTheme list;
  list.shape = OrvoShape{OrvoCornerRadii::all(14), std::nullopt};
  list.iconColor = gold;
  list.textColor = ivory;
  list.contentPadding = OrvoInsets::symmetric(18, 5);
  list.minTileHeight = 64;
  t->listTile = list;

  // Linear and circular indicators share one track colour; change both lines together to keep them
  // alike.
  t->progress.color = gold;
  t->progress.linearTrackColor = track;
  t->progress.circularTrackColor = track;

  OrvoSnackBarTheme snack;
  snack.floating = true;
  snack.backgroundColor = field;
  OrvoTextStyle snackText;
  snackText.color = ivory;
  snack.contentTextStyle = snackText;
  snack.elevation = 0;
  snack.shape = OrvoShape{OrvoCornerRadii::all(14), OrvoBorderSide{outline, 1.0}};
  t->snackBar = snack;
  return t;
}
}  // namespace

// A null base is allowed: the toolkit's defaults then take its place. The accent ends up as the
// primary colour, the focused field border and the filled button's background.
OrvoTheme OrvoWholePhoneKiss::callCenterTheme(const OrvoTheme& base) {
  const QColor accent = QColor::fromRgba(0xFF8CB9A7);
  // The toolkit's defaults are seeded afresh each time, so they are made only when needed.
  return base ? wholePhoneTheme(*base, accent) : wholePhoneTheme(OrvoThemeData::defaults(), accent);
}
