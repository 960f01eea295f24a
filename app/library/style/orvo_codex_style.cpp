/*
 * Derives a dark theme from the one it is given and keeps a widget subtree on it. orvoCodexTheme()
 * is the way in: it settles which base to use, then asks that base for a derived theme, with
 * buildCodexTheme() as the factory. OrvoCodexThemeScope applies the result and works it out again
 * through follow() when it is moved, shown, told of a theme change or given another flag.
 * orvoNotifyThemeBelow() passes the notice on to descendants that may have been styled earlier.
 */
#include "app/library/style/orvo_codex_style.h"

#include <QtCore/QCoreApplication>

#include "app/toolkit/orvo_fonts.h"
#include "app/theme/tamberlo_material.h"

namespace {

// Values are 0xAARRGGBB. The theme below also spells out some of these with another alpha:
// 0xCC090D1A is kCodexNavy at 80 percent, 0x246DA8FF and 0x666DA8FF are kCodexBlue at about 14 and
// 40 percent. A change to either constant has to be carried over there by hand.
constexpr QRgb kCodexNavy = 0xFF090D1A;
constexpr QRgb kCodexSurface = 0xFF10182A;
constexpr QRgb kCodexPanel = 0xFF17233B;
constexpr QRgb kCodexInk = 0xFFF2F5FF;
constexpr QRgb kCodexMist = 0xFFB8C7E6;
constexpr QRgb kCodexBlue = 0xFF6DA8FF;
constexpr QRgb kCodexViolet = 0xFF8B7BFF;
constexpr QRgb kCodexOnAccent = 0xFF0C1020;
constexpr QRgb kCodexLine = 0xFF445575;

QColor rgba(QRgb value) { return QColor::fromRgba(value); }

// Sets no colour, which is what lets a heading merged with it keep the colour it had.
OrvoTextStyle codexSerif(double size, double height, double letterSpacing) {
  OrvoTextStyle style;
  style.family = QString::fromLatin1(kOrvoDisplayFamily);
  style.size = size;
  style.height = height;
  style.letterSpacing = letterSpacing;
  style.weight = 600;
  return style;
}

OrvoTheme buildCodexTheme(const OrvoThemeData& base, bool artifacts) {
  const QColor accent = rgba(artifacts ? kCodexBlue : kCodexViolet);
  // Artifact surfaces draw their outlines in translucent blue, the others in an opaque grey blue.
  // The choice reaches dividers, fields, chips, cards and dialogs through this one variable.
  const QColor line = artifacts ? orvoWithOpacity(rgba(kCodexBlue), 0.72) : rgba(kCodexLine);
  const QColor clear(0, 0, 0, 0);
  const QColor navy = rgba(kCodexNavy), surface = rgba(kCodexSurface), panel = rgba(kCodexPanel);
  const QColor ink = rgba(kCodexInk), mist = rgba(kCodexMist), blue = rgba(kCodexBlue);

  // Starting from a full copy means that whatever isn't set below keeps the base's value, and the
  // base, which other widgets may share, stays as it was.
  auto t = std::make_shared<OrvoThemeData>(base);

  OrvoColorScheme& s = t->colorScheme;
  s.brightness = OrvoBrightness::dark;
  s.primary = accent;
  s.onPrimary = rgba(kCodexOnAccent);
  s.secondary = blue;
  s.onSecondary = rgba(kCodexOnAccent);
  s.surface = surface;
  s.onSurface = ink;
  s.surfaceContainerHighest = panel;
  s.outline = line;
  s.outlineVariant = orvoWithOpacity(line, 0.58);
  s.scrim = QColor::fromRgba(0xCC090D1A);

  // Every style takes the light ink except the two serif headings, which keep the base's colour.
  OrvoTextTheme text = base.textTheme;
  // This has to run before the two headings are assigned, or it would recolour them. They are
  // merged from base.textTheme and not from `text`, which already carries the ink colour by then.
  text.forEach([&](OrvoTextStyle& style) { style.color = ink; });
  text.headlineSmall = base.textTheme.headlineSmall.merged(codexSerif(28, 1.08, 0.1));
  text.titleLarge = base.textTheme.titleLarge.merged(codexSerif(23, 1.16, 0.08));
  t->textTheme = text;

  t->scaffoldBackgroundColor = navy;
  t->canvasColor = surface;
  t->cardColor = surface;
  t->dividerColor = line;
  t->focusColor = orvoWithOpacity(rgba(kCodexViolet), 0.22);
  t->hoverColor = orvoWithOpacity(blue, 0.14);
  t->highlightColor = clear;
  t->shadowColor = clear;
  t->splash = false;
  t->paddedTapTargets = true;

  OrvoAppBarTheme& bar = t->appBar;
  bar.backgroundColor = navy;
  bar.foregroundColor = ink;
  bar.elevation = 0;
  bar.scrolledUnderElevation = 0;
  bar.shadowColor = clear;
  bar.surfaceTintColor = clear;
  bar.centerTitle = false;
  bar.toolbarHeight = 76;

  OrvoInputDecorationTheme& field = t->inputDecoration;
  field.filled = true;
  field.fillColor = panel;
  OrvoTextStyle label;
  label.color = mist;
  label.weight = 500;
  field.labelStyle = orvoAllStates(label);
  OrvoTextStyle hint;
  hint.color = mist;
  hint.size = 16;
  field.hintStyle = hint;
  field.floatingLabelBehavior = OrvoFloatingLabel::never;
  field.contentPadding = OrvoInsets::symmetric(18, 16);
  field.prefixIconColor = mist;
  field.suffixIconColor = blue;
  // The resting borders share one outline. The focused one keeps the same radius of 14 and differs
  // in colour and width, so the corners don't jump on focus.
  const OrvoInputBorder outline{14, OrvoBorderSide{line, 1}};
  field.border = outline;
  field.enabledBorder = outline;
  field.focusedBorder = OrvoInputBorder{14, OrvoBorderSide{blue, 1.4}};

  OrvoChipTheme& chip = t->chip;
  chip.backgroundColor = panel;
  chip.disabledColor = orvoWithOpacity(panel, 0.5);
  chip.selectedColor = QColor::fromRgba(0xFF2A2350);
  chip.padding = OrvoInsets::symmetric(12, 10);
  chip.side = orvoAllStates(std::optional(OrvoBorderSide{line, 0.8}));
  chip.shape = OrvoShape{OrvoCornerRadii::all(999), std::nullopt};
  OrvoTextStyle chipLabel;
  chipLabel.color = ink;
  chipLabel.weight = 500;
  chip.labelStyle = chipLabel;
  // Copied after colour and weight are set, so a selected chip's label differs in weight alone.
  OrvoTextStyle chipSelected = chipLabel;
  chipSelected.weight = 700;
  chip.secondaryLabelStyle = chipSelected;
  chip.pressElevation = 0;

  OrvoCardTheme& card = t->card;
  card.color = surface;
  card.elevation = 0;
  card.shadowColor = clear;
  card.surfaceTintColor = clear;
  card.margin = OrvoInsets::symmetric(14, 6);
  card.shape = OrvoShape{OrvoCornerRadii::all(14), OrvoBorderSide{line, 0.8}};

  t->listTile.iconColor = accent;
  t->listTile.contentPadding = OrvoInsets::symmetric(18, 10);
  t->listTile.minTileHeight = 72;

  t->icon.size = 25;
  t->icon.color = accent;

  OrvoButtonStyle iconButton;
  iconButton.foregroundColor = orvoEnabledStates(blue);
  iconButton.iconColor = orvoEnabledStates(blue);
  iconButton.overlayColor = orvoInteractionStates(QColor::fromRgba(0x246DA8FF));
  iconButton.padding = OrvoInsets::all(12);
  iconButton.minimumSize = QSizeF(72, 72);
  iconButton.iconSize = 28;
  iconButton.shape = orvoAllStates(OrvoShape{OrvoCornerRadii::all(12), std::nullopt});
  // Merged rather than assigned, so settings of the base's icon button that aren't named here
  // survive.
  t->iconButton = t->iconButton.merged(iconButton);

  OrvoButtonStyle textButton;
  textButton.foregroundColor = orvoEnabledStates(blue);
  textButton.minimumSize = QSizeF(72, 72);
  t->textButton = t->textButton.merged(textButton);

  OrvoDialogTheme& dialog = t->dialog;
  dialog.backgroundColor = surface;
  dialog.elevation = 0;
  dialog.surfaceTintColor = clear;
  dialog.shape = OrvoShape{OrvoCornerRadii::all(18), OrvoBorderSide{line, 1}};
  dialog.iconColor = accent;
  dialog.titleTextStyle = text.headlineSmall;
  // A copy, so the looser line height of 1.5 stays inside dialogs and doesn't reach the theme's
  // own bodyLarge.
  OrvoTextStyle content = text.bodyLarge;
  content.height = 1.5;
  dialog.contentTextStyle = content;

  t->bottomSheet.backgroundColor = surface;
  t->bottomSheet.surfaceTintColor = clear;
  t->progress.color = blue;

  OrvoBoxDecoration tip;
  // Tooltips turn the scheme round: light ground, navy text.
  tip.color = ink;
  tip.radii = OrvoCornerRadii::all(8);
  t->tooltip.decoration = tip;
  OrvoTextStyle tipText;
  tipText.color = navy;
  tipText.weight = 600;
  t->tooltip.textStyle = tipText;
  t->tooltip.waitDurationMs = 450;
  t->tooltip.showDurationMs = 3000;

  t->textSelection.cursorColor = blue;
  t->textSelection.selectionHandleColor = blue;
  t->textSelection.selectionColor = QColor::fromRgba(0x666DA8FF);
  return t;
}

}  // namespace

OrvoTheme orvoCodexTheme(const OrvoTheme& base, bool artifacts) {
  // A null base is replaced by the defaults, so the lines below can dereference `from`. It also
  // keeps the base alive during the derived() call, which is why the factory can work with a raw
  // pointer.
  const OrvoTheme from = base ? base : std::make_shared<OrvoThemeData>(OrvoThemeData::defaults());
  if (from->extension<OrvoTamberloThemeData>()) return from;
  // One derived theme per base theme and flag, so repeated builds share it.
  const QString name = artifacts ? QStringLiteral("orvoCodexTheme:artifacts") : QStringLiteral("orvoCodexTheme");
  const OrvoThemeData* source = from.get();
  // derived() deals in untyped pointers and this cast isn't checked at run time, so both names
  // must go on standing for an OrvoThemeData.
  return std::static_pointer_cast<const OrvoThemeData>(
      from->derived(name, [source, artifacts] { return std::shared_ptr<const void>(buildCodexTheme(*source, artifacts)); }));
}

// The theme is looked up from the parent, since this scope isn't constructed yet and would
// otherwise derive from itself. The parameter is used here because artifacts_ is set only after
// the base class.
OrvoCodexThemeScope::OrvoCodexThemeScope(QWidget* child, bool artifacts, QWidget* parent)
    : OrvoThemeScope(orvoCodexTheme(OrvoThemeScope::of(parent), artifacts), parent), artifacts_(artifacts) {
  setAnimationDuration(0);
  if (child) setChild(child);
}

void OrvoCodexThemeScope::setArtifacts(bool artifacts) {
  if (artifacts == artifacts_) return;
  // Must be stored first, as follow() reads it.
  artifacts_ = artifacts;
  follow();
}

bool OrvoCodexThemeScope::event(QEvent* event) {
  // The notice reaches this scope only from a scope above it; a show may be the first time it
  // stands under the theme it derives from.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show ||
      event->type() == orvoThemeChangeEventType()) {
    // Done before the base class handles the event, so that handling already finds the new theme
    // in place.
    follow();
  }
  const bool handled = OrvoThemeScope::event(event);
  // A subtree built before it came here styled itself for the theme it saw then.
  if (event->type() == QEvent::ChildAdded) orvoNotifyThemeBelow(this);
  return handled;
}

// The notice goes to descendants at any depth but not to `scope` itself. Sending is synchronous,
// so they have all handled it on return; a nested OrvoCodexThemeScope among them works out its own
// theme again in event().
void orvoNotifyThemeBelow(QWidget* scope) {
  QEvent notice(orvoThemeChangeEventType());
  for (QWidget* below : scope->findChildren<QWidget*>()) QCoreApplication::sendEvent(below, &notice);
}

// The search starts at the parent, never at this scope, whose own theme would otherwise become the
// base of the next one.
void OrvoCodexThemeScope::follow() { setTheme(orvoCodexTheme(OrvoThemeScope::of(parentWidget()), artifacts_)); }
