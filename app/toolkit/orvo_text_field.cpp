/*
 * Draws the shared frame of the input fields (box, border, floating label, icons, helper, error
 * and counter) around a real Qt editor that holds the text. Nearly all geometry comes from
 * computeLayout(), which is worked out anew for each size hint, child placement and paint, so that
 * these agree. The derived fields supply the editor and answer the frame's questions about it (is
 * there content, what the counter says, how tall the text is). A change in the text, the theme,
 * the focus or the size ends in relayout(), updateEditorTexts() or both.
 */
#include "app/toolkit/orvo_text_field.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtGui/QValidator>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>
#include <algorithm>
#include <cmath>

#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text_view.h"
#include "app/toolkit/orvo_painted_text.h"

namespace {

// The floating label is drawn at this share of the resting label's size.
constexpr double kFloatingScale = 0.85;
// Added under the box only when there is a helper, error or counter line to show.
constexpr double kSubtextGap = 4;
constexpr double kIconSize = 24;
// What a line editor leaves on each side of its text, fixed inside the editor.
constexpr double kLineEditMargin = 2;

// One line holds no line breaks: lines pasted or dropped into it join with a space, as the editor
// shows them, so what the field answers is what the person sees.
class OneLine : public QValidator {
 public:
  using QValidator::QValidator;
  // Never refuses input: it rewrites it in place and accepts it. A run of breaks becomes one
  // space, so "a\r\nb" turns into "a b". The joined.isEmpty() test also keeps input[i - 1] from
  // being read at the first character.
  State validate(QString& input, int& pos) const override {
    const auto isBreak = [](QChar c) { return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029); };
    if (std::none_of(input.cbegin(), input.cend(), isBreak)) return Acceptable;
    QString joined;
    joined.reserve(input.size());
    int cursor = 0;
    for (qsizetype i = 0; i < input.size(); ++i) {
      const bool brk = isBreak(input[i]);
      if (!brk || joined.isEmpty() || !isBreak(input[i - 1])) joined += brk ? u' ' : input[i];
      // Carries the cursor over to the shortened text. In "a\r\nb" a cursor at 3, just before the
      // b, becomes 2, the length joined so far; a cursor at 0 matches no character and stays 0.
      if (i + 1 == pos) cursor = int(joined.size());
    }
    input = joined;
    pos = std::min(cursor, int(joined.size()));
    return Acceptable;
  }
};

// Works on its own copy, so the caller's style is untouched. A style without a size counts as 14,
// since there must be a number to scale.
OrvoTextStyle scaled(OrvoTextStyle style, double factor) {
  style.size = style.size.value_or(14.0) * factor;
  return style;
}

// The hint as the lines a multi-line editor shows can hold it: whole when it fits, else cut with an
// ellipsis at the end of the last line shown (the editor would wrap it out of sight).
QString fittedHint(const QPlainTextEdit* edit, const QString& hint) {
  // An empty hint is handed back before anything is measured; updateEditorTexts() passes one
  // whenever the resting label hides the hint.
  if (hint.isEmpty()) return hint;
  const QFont font = edit->document()->defaultFont();
  const double margin = edit->document()->documentMargin();
  const double width = edit->viewport()->width() - 2 * margin;
  // A viewport not laid out yet has no usable width, so the hint stays whole for now; the
  // viewport's resize event brings it here again.
  if (width <= 0) return hint;
  const QFontMetricsF metrics(font);
  // Only whole lines count, and at least one: a height of 50 with a line spacing of 20 gives 2
  // lines.
  const int lines = std::max(1, int((edit->viewport()->height() - 2 * margin) / metrics.lineSpacing()));
  QTextLayout layout(hint, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QString shown;
  layout.beginLayout();
  for (int n = 0;; ++n) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The width must be set before the next line is created, because it decides how many
    // characters this line takes and so where the next one starts.
    line.setLineWidth(width);
    if (n == lines - 1 && line.textStart() + line.textLength() < hint.size()) {
      // Elides all that is left of the hint, not just this line's part: the line by itself fits
      // the width and would get no ellipsis.
      shown += metrics.elidedText(hint.mid(line.textStart()), Qt::ElideRight, width);
      break;
    }
    shown += hint.mid(line.textStart(), line.textLength());
  }
  layout.endLayout();
  return shown;
}

// Height of `text` wrapped to `width` in at most `maxLines` lines.
double wrappedHeight(const QWidget* w, const OrvoTextStyle& style, const QString& text, double width, int maxLines) {
  // No height at all for an empty text, which lets the layout leave out the gap below the box as
  // well.
  if (text.isEmpty()) return 0;
  const QFontMetricsF metrics(orvoFontFor(w, style));
  const QRectF r = metrics.boundingRect(QRectF(0, 0, std::max(1.0, width), 1e6), Qt::TextWordWrap, text);
  const double line = orvoLineHeight(w, style);
  // The small subtraction absorbs rounding: a height of 40.1 at a spacing of 20 is 2.005 lines and
  // would round up to 3 without it. The count is then multiplied by the style's own line height,
  // which may differ from the font's spacing.
  const int lines = std::clamp(int(std::ceil(r.height() / metrics.lineSpacing() - 0.01)), 1, std::max(1, maxLines));
  return lines * line;
}

// Null for a line editor, which does not scroll and so has no viewport; callers have to test for
// it.
QWidget* viewportOf(QWidget* editor) {
  auto* scrolling = qobject_cast<QAbstractScrollArea*>(editor);
  return scrolling ? scrolling->viewport() : nullptr;
}

}  // namespace

// In the frame's own coordinates. Built on demand and not kept, so nothing has to be marked stale
// when a text, the theme or the state changes.
struct OrvoInputFrame::Layout {
  QRectF box;         // the bordered field
  QRectF content;     // where the editor goes
  QRectF prefix, suffix;
  double floatHeight = 0;
  double subHeight = 0;
  double total = 0;
};

OrvoInputFrame::OrvoInputFrame(QWidget* parent) : OrvoControl(parent) {
  // The label, helper, error and counter are painted here.
  orvoExposePaintedTexts(this);
  // The height is fixed to the size hint, so the frame grows for a longer error or more lines only
  // because relayout() tells the parent's layout that the hint changed.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::IBeamCursor);
}

void OrvoInputFrame::setLabel(const QString& label) {
  label_ = label;
  // A label resting in the field hides the hint, so the editor's placeholder has to be worked out
  // again with the new label.
  updateEditorTexts();
  relayout();
}

void OrvoInputFrame::setHint(const QString& hint) {
  hint_ = hint;
  updateEditorTexts();
  // A multi-line field may grow to hold its hint.
  relayout();
}

void OrvoInputFrame::setHelperText(const QString& text) {
  helper_ = text;
  updateEditorTexts();
  relayout();
}

void OrvoInputFrame::setErrorText(const QString& text) {
  errorText_ = text;
  // The error state follows the text: an empty one clears it, and the helper text comes back in
  // its place.
  setError(!text.isEmpty());
  updateEditorTexts();
  relayout();
}

void OrvoInputFrame::setPrefixIcon(const QString& name) {
  prefixIcon_ = name;
  relayout();
}

void OrvoInputFrame::setSuffixIcon(const QString& name) {
  suffixIcon_ = name;
  relayout();
}

void OrvoInputFrame::setVariant(OrvoFieldVariant variant) {
  variant_ = variant;
  relayout();
}

// A variant set on the field wins over the theme; where neither decides, the field is outlined.
bool OrvoInputFrame::isFilled() const {
  if (variant_ != OrvoFieldVariant::themed) return variant_ == OrvoFieldVariant::filled;
  return theme()->inputDecoration.filled.value_or(false);
}

// The frame becomes the editor's parent and so its owner. To be called once the derived class has
// its editor in hand: relayout() goes through virtual methods such as counterText(), which read
// it.
void OrvoInputFrame::setEditor(QWidget* editor) {
  editor_ = editor;
  editor->setParent(this);
  editor->installEventFilter(this);
  // A multi-line editor lays out its viewport only once shown: a hint cut while it was hidden was
  // cut for the width it had before, so it is cut again when the viewport takes its own.
  if (QWidget* viewport = viewportOf(editor)) viewport->installEventFilter(this);
  // Focus given to the frame lands in the editor, so callers can treat the field as one widget.
  setFocusProxy(editor);
  restyleEditor();
  relayout();
}

// The frame owns the button and the caller connects it. relayout() places the buttons from the
// right edge inwards, so the first one added stays rightmost.
OrvoButton* OrvoInputFrame::addSuffixAction(const QString& iconName, const QString& accessibleName) {
  auto* button = new OrvoButton(OrvoButtonKind::icon, QString(), this);
  button->setIconName(iconName);
  button->setAccessibleName(accessibleName);
  button->setCursor(Qt::ArrowCursor);
  OrvoButtonStyle compact;
  compact.minimumSize = QSizeF(40, 40);
  compact.padding = OrvoInsets::all(8);
  compact.iconSize = 22;
  button->setStyleOverride(compact);
  // A button shown or hidden later changes the room left for the text; eventFilter() listens for
  // that and lays the field out again.
  button->installEventFilter(this);
  actions_ << button;
  relayout();
  return button;
}

// One line of text whatever the width; the multi-line field overrides this with a height that
// depends on it.
double OrvoInputFrame::contentHeight(double) const { return orvoLineHeight(this, contentStyle()); }

OrvoTextStyle OrvoInputFrame::contentStyle() const {
  const auto t = theme();
  OrvoTextStyle style = orvoThemed(*t, t->textTheme.bodyLarge);
  const QColor ink = t->colorScheme.onSurface;
  style.color = isEnabled() ? ink : orvoWithOpacity(ink, 0.38);
  return style;
}

// Needs a label to float. It then makes way for text, for the focus, or at all times if the theme
// asks for that.
bool OrvoInputFrame::labelFloats() const {
  if (label_.isEmpty()) return false;
  return hasContent() || (states() & OrvoState::focused) ||
         theme()->inputDecoration.floatingLabelBehavior == OrvoFloatingLabel::always;
}

OrvoTextStyle OrvoInputFrame::labelStyle(bool floating) const {
  const auto t = theme();
  const auto& in = t->inputDecoration;
  const OrvoStates s = states();
  const auto& cs = t->colorScheme;
  OrvoTextStyle style = orvoThemed(*t, t->textTheme.bodyLarge);
  QColor colour = cs.onSurfaceVariant;
  if (floating && (s & OrvoState::focused)) colour = cs.primary;
  // The later tests win: disabled over error, and error over the focus colour. The theme's own
  // label style is merged on top afterwards, so a colour set there beats them all.
  if (s & OrvoState::error) colour = cs.error;
  if (s & OrvoState::disabled) colour = orvoWithOpacity(cs.onSurface, 0.38);
  style.color = colour;
  if (floating && in.floatingLabelStyle) style = style.merged((*in.floatingLabelStyle)(s));
  else if (in.labelStyle) style = style.merged((*in.labelStyle)(s));
  // Scaled last, after the theme's style is merged, so a size the theme sets shrinks too: 16
  // becomes 13.6 when floating.
  return floating ? scaled(style, kFloatingScale) : style;
}

OrvoTextStyle OrvoInputFrame::subStyle(bool error) const {
  const auto t = theme();
  const auto& in = t->inputDecoration;
  OrvoTextStyle style = orvoThemed(*t, t->textTheme.bodySmall);
  style.color = error ? t->colorScheme.error : t->colorScheme.onSurfaceVariant;
  const auto& over = error ? in.errorStyle : in.helperStyle;
  if (over) style = style.merged(*over);
  // Set after the theme's helper style so that a disabled helper is dimmed whatever colour the
  // theme gave it. An error text keeps its colour even while disabled.
  if (!isEnabled() && !error) style.color = orvoWithOpacity(t->colorScheme.onSurface, 0.38);
  return style;
}

// Works from the outside in: the room taken at both sides, then the height of the content at the
// width left over, then the box around it, and last the lines below.
OrvoInputFrame::Layout OrvoInputFrame::computeLayout(double width) const {
  const auto t = theme();
  const auto& in = t->inputDecoration;
  const OrvoInsets pad = in.contentPadding.value_or(OrvoInsets::symmetric(12, 14));
  Layout l;
  const bool filled = isFilled();
  l.floatHeight = label_.isEmpty() ? 0 : orvoLineHeight(this, labelStyle(true));
  const QSizeF prefixMin = in.prefixIconMinimum.value_or(QSizeF(48, 48));
  const QSizeF suffixMin = in.suffixIconMinimum.value_or(QSizeF(48, 48));
  double left = pad.left, right = pad.right;
  if (!prefixIcon_.isEmpty()) left = prefixMin.width();
  double actionsWidth = 0;
  for (auto* a : actions_)
    if (!a->isHidden()) actionsWidth += a->sizeHint().width();
  if (!suffixIcon_.isEmpty()) actionsWidth += kIconSize + 8;
  // At least the theme's minimum: a suffix icon alone asks for 24 + 8, then 8 more, which makes
  // 40, and gets 48 by default. Hidden buttons were not counted, so a field showing no action or
  // icon keeps its plain right padding.
  const double suffixWidth = actionsWidth > 0 ? std::max(suffixMin.width(), actionsWidth + 8) : 0;
  if (suffixWidth > 0) right = suffixWidth;
  // Kept at 1 or more, so a very narrow field never hands a zero or negative width to the text
  // measuring.
  const double contentWidth = std::max(1.0, width - left - right);
  const double text = contentHeight(contentWidth);
  double boxHeight = pad.top + text + pad.bottom;
  double contentTop = pad.top;
  // With a padding of 14 above and below, a label line of 16 and text of 24, the text starts at 7
  // + 16 + 2 = 25 and the box is 25 + 24 + 7 + 2 = 58 high.
  if (filled && l.floatHeight > 0) {
    // The floating label takes a line inside the filled box, above the text.
    contentTop = pad.top * 0.5 + l.floatHeight + 2;
    boxHeight = contentTop + text + pad.bottom * 0.5 + 2;
  }
  // An outlined field's floating label sits on its top border, half above the box.
  const double top = (!filled && l.floatHeight > 0) ? l.floatHeight / 2 : 0;
  boxHeight = std::max(boxHeight, 48.0);
  // The room above an outlined box is kept for any labelled field, also while the label rests
  // inside, so the box does not jump when the label starts to float.
  l.box = QRectF(0, top, width, boxHeight);
  if (!prefixIcon_.isEmpty()) l.prefix = QRectF(0, l.box.top(), prefixMin.width(), boxHeight);
  if (suffixWidth > 0) l.suffix = QRectF(width - suffixWidth, l.box.top(), suffixWidth, boxHeight);
  // Centres the text, which matters when the minimum height has stretched the box: text of 16 with
  // a padding of 14 asks for 44, gets 48 and starts at 16. A filled box with a label keeps the top
  // worked out above, since the label needs its line.
  if (!filled || l.floatHeight <= 0) contentTop = (boxHeight - text) / 2;
  if (labelAtTop()) contentTop = (filled && l.floatHeight > 0) ? contentTop : pad.top;
  l.content = QRectF(left, l.box.top() + contentTop, contentWidth, text);
  // An error takes the helper's place rather than joining it, and brings its own limit of lines.
  const QString sub = errorText_.isEmpty() ? helper_ : errorText_;
  const int maxLines = errorText_.isEmpty() ? in.helperMaxLines.value_or(1) : in.errorMaxLines.value_or(1);
  const QString counter = counterText();
  double subWidth = width - pad.left - pad.right;
  if (!counter.isEmpty())
    subWidth -= QFontMetricsF(orvoFontFor(this, subStyle(false))).horizontalAdvance(counter) + 16;
  double sub1 = wrappedHeight(this, subStyle(!errorText_.isEmpty()), sub, subWidth, maxLines);
  // A counter needs its line even when there is no helper or error text beside it.
  if (!counter.isEmpty()) sub1 = std::max(sub1, orvoLineHeight(this, subStyle(false)));
  l.subHeight = sub1;
  l.total = l.box.bottom() + (sub1 > 0 ? kSubtextGap + sub1 : 0);
  return l;
}

QRectF OrvoInputFrame::boxRect() const { return computeLayout(width()).box; }
QRectF OrvoInputFrame::contentRect() const { return computeLayout(width()).content; }

// The first state that holds decides, in the order disabled, focused, error, hovered. Borders the
// theme leaves out are derived from the resting one, keeping its radius and gap so the outline
// does not change shape between states.
OrvoInputBorder OrvoInputFrame::currentBorder() const {
  const auto t = theme();
  const auto& in = t->inputDecoration;
  const auto& cs = t->colorScheme;
  const OrvoStates s = states();
  const OrvoInputBorder resting =
      in.enabledBorder.value_or(in.border.value_or(OrvoInputBorder{4, OrvoBorderSide{cs.outline, 1.0}}));
  if (s & OrvoState::disabled) {
    OrvoInputBorder b = resting;
    b.side.color = orvoWithOpacity(cs.onSurface, 0.12);
    return b;
  }
  if (s & OrvoState::focused)
    return in.focusedBorder.value_or(OrvoInputBorder{resting.radius, OrvoBorderSide{cs.primary, 2.0}, resting.gapPadding});
  if (s & OrvoState::error)
    return in.errorBorder.value_or(OrvoInputBorder{resting.radius, OrvoBorderSide{cs.error, resting.side.width}, resting.gapPadding});
  if (s & OrvoState::hovered) {
    OrvoInputBorder b = resting;
    b.side.color = orvoLerpColor(b.side.color, cs.onSurface, 0.35);
    return b;
  }
  return resting;
}

QSize OrvoInputFrame::sizeHint() const {
  // The height depends on the width, so it is worked out for the current one, or for 280 before
  // the field has any, and never for less than 200.
  const double w = std::max(200, width() > 0 ? width() : 280);
  return QSize(280, int(std::ceil(computeLayout(w).total)));
}

QSize OrvoInputFrame::minimumSizeHint() const {
  return QSize(120, int(std::ceil(computeLayout(std::max(120, width())).total)));
}

void OrvoInputFrame::relayout() {
  // Tells the parent's layout to ask for the size hint again. The editor and buttons are still
  // placed right away, within the present width, because the new height may be the same and then
  // no resize would follow.
  updateGeometry();
  const Layout l = computeLayout(width());
  if (editor_) {
    // A line editor keeps a margin of its own beside the text: it reaches out by it, so typed
    // text starts where the label and the hint do (the multi-line editor has none).
    const double inset = qobject_cast<QLineEdit*>(editor_) ? kLineEditMargin : 0;
    // Rounded outwards to whole pixels, so a fractional edge does not cut into the text.
    editor_->setGeometry(l.content.adjusted(-inset, 0, inset, 0).toAlignedRect());
  }
  // Walks leftwards from just inside the right edge, taking off each button's width before placing
  // it. Hidden buttons leave no hole.
  double x = l.suffix.right() - 4;
  for (auto* a : actions_) {
    if (a->isHidden()) continue;
    const QSize size = a->sizeHint();
    x -= size.width();
    a->setGeometry(int(x), int(l.box.center().y() - size.height() / 2.0), size.width(), size.height());
  }
  update();
}

void OrvoInputFrame::resizeEvent(QResizeEvent* event) {
  OrvoControl::resizeEvent(event);
  // The editor must have its new size before its hint is cut, so the layout comes first.
  relayout();
  // A hint cut to the editor's lines is cut anew for its new size.
  updateEditorTexts();
}

void OrvoInputFrame::themeChanged() {
  restyleEditor();
  relayout();
}

void OrvoInputFrame::restyleEditor() {
  if (!editor_) return;
  const auto t = theme();
  const OrvoTextStyle style = contentStyle();
  editor_->setFont(orvoFontFor(this, style));
  QPalette p = editor_->palette();
  const QColor ink = t->colorScheme.onSurface;
  // Active and inactive windows get the same colours, so the text and selection do not change when
  // the window loses the focus.
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(group, QPalette::Text, ink);
    p.setColor(group, QPalette::Highlight, t->textSelection.selectionColor.value_or(t->colorScheme.primaryContainer));
    p.setColor(group, QPalette::HighlightedText, ink);
  }
  p.setColor(QPalette::Disabled, QPalette::Text, orvoWithOpacity(ink, 0.38));
  // The editor's own background is transparent, since the frame paints the box behind it and a
  // solid base would cover the fill.
  p.setColor(QPalette::All, QPalette::Base, QColor(0, 0, 0, 0));
  p.setColor(QPalette::All, QPalette::Window, QColor(0, 0, 0, 0));
  OrvoTextStyle hint = t->textTheme.bodyLarge;
  hint.color = t->colorScheme.onSurfaceVariant;
  if (t->inputDecoration.hintStyle) hint = hint.merged(*t->inputDecoration.hintStyle);
  // A palette carries only the hint's colour; the rest of the hint style has no effect here, as
  // the placeholder is drawn in the editor's font.
  p.setColor(QPalette::All, QPalette::PlaceholderText, hint.color.value_or(t->colorScheme.onSurfaceVariant));
  editor_->setPalette(p);
}

void OrvoInputFrame::updateEditorTexts() {
  if (!editor_) return;
  // The hint shows only while the label is out of the way (floating, or none at all).
  const QString placeholder = (label_.isEmpty() || labelFloats()) ? hint_ : QString();
  if (auto* line = qobject_cast<QLineEdit*>(editor_)) {
    // Set only when it differs, as this runs on every resize and focus change and mostly finds the
    // same text.
    if (line->placeholderText() != placeholder) line->setPlaceholderText(placeholder);
  } else if (auto* plain = qobject_cast<QPlainTextEdit*>(editor_)) {
    const QString fitted = fittedHint(plain, placeholder);
    if (plain->placeholderText() != fitted) plain->setPlaceholderText(fitted);
  }
  editor_->setAccessibleName(accessibleLabel());
  // The error and helper are only painted by the frame, so the editor carries the one in force as
  // its description for screen readers.
  editor_->setAccessibleDescription(errorText_.isEmpty() ? helper_ : errorText_);
}

bool OrvoInputFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == editor_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    // The focus decides whether an empty field's label floats, and with it whether the hint may
    // show.
    updateEditorTexts();
    notifyStateChanged();
  }
  if (event->type() == QEvent::Resize && editor_ && watched == viewportOf(editor_)) updateEditorTexts();
  const bool action = std::find(actions_.cbegin(), actions_.cend(), watched) != actions_.cend();
  // These two events follow the button's own shown or hidden flag even while the window is not
  // visible, the same flag that isHidden() reads in the layout.
  if (action && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) relayout();
  return OrvoControl::eventFilter(watched, event);
}

// Paints from back to front: fill, border, icons, label, the derived class's content, then the
// lines under the box. The editor and the buttons are child widgets and appear over all of it.
void OrvoInputFrame::paintEvent(QPaintEvent*) {
  const auto t = theme();
  const auto& in = t->inputDecoration;
  const auto& cs = t->colorScheme;
  const OrvoStates s = states();
  const Layout l = computeLayout(width());
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const OrvoInputBorder border = currentBorder();
  const OrvoCornerRadii radii = OrvoCornerRadii::all(border.radius);
  const bool filled = isFilled();
  const bool floats = labelFloats();
  const OrvoTextStyle floating = labelStyle(true);
  if (filled) {
    QColor fill = in.fillColor.value_or(cs.surfaceContainerHighest);
    // Scales the fill's own opacity, so a fill that is already translucent gets fainter still
    // instead of jumping to 0.6.
    if (s & OrvoState::disabled) fill = orvoWithOpacity(orvoLerpColor(fill, cs.onSurface, 0.04), fill.alphaF() * 0.6);
    else if ((s & OrvoState::hovered) && !(s & OrvoState::focused)) fill = orvoLerpColor(fill, cs.onSurface, 0.04);
    painter.fillPath(radii.path(l.box), fill);
  }
  // An outlined field's border opens where the floating label sits on it.
  // A label longer than the field is cut with an ellipsis, floating or resting.
  const double floatX = filled ? l.content.left() : std::max(l.content.left(), border.radius);
  // Cut before the gap is measured, so the opening in the border is as wide as the text really
  // drawn.
  const QString floatingLabel =
      QFontMetricsF(orvoFontFor(this, floating)).elidedText(label_, Qt::ElideRight, std::max(0.0, width() - floatX - 2 * border.gapPadding));
  QRectF gap;
  if (!filled && floats) {
    const double w = QFontMetricsF(orvoFontFor(this, floating)).horizontalAdvance(floatingLabel);
    // With content at 12, a radius of 4 and a gap padding of 4, the opening starts at 8 and the
    // label is drawn at 12, in line with the text. The radius as lower bound keeps the label off
    // the rounded corner.
    const double x = std::max(l.content.left(), border.radius) - border.gapPadding;
    gap = QRectF(x, l.box.top() - l.floatHeight / 2, w + 2 * border.gapPadding, l.floatHeight);
  }
  painter.save();
  // Clips the label's rectangle out of the frame while the border is drawn. The surrounding save
  // and restore end the clip, or the label could not be painted in that same place.
  if (!gap.isNull()) {
    QPainterPath clip;
    clip.addRect(QRectF(rect()));
    QPainterPath hole;
    hole.addRect(gap);
    painter.setClipPath(clip.subtracted(hole));
  }
  orvoPaintBorderInside(painter, l.box, radii, border.side);
  painter.restore();

  const QColor prefixColor = in.prefixIconColor.value_or(cs.onSurfaceVariant);
  const QColor suffixColor = in.suffixIconColor.value_or(cs.onSurfaceVariant);
  auto icon = [&](const QString& name, const QRectF& area, QColor colour) {
    // Disabled overrides whatever colour was passed in, including the error colour of the suffix
    // icon.
    if (s & OrvoState::disabled) colour = orvoWithOpacity(cs.onSurface, 0.38);
    painter.setPen(colour);
    orvoDrawIcon(painter, area, name, kIconSize);
  };
  if (!prefixIcon_.isEmpty()) icon(prefixIcon_, l.prefix, prefixColor);
  if (!suffixIcon_.isEmpty())
    icon(suffixIcon_, QRectF(l.suffix.right() - kIconSize - 12, l.suffix.top(), kIconSize, l.suffix.height()),
         s & OrvoState::error ? cs.error : suffixColor);

  if (!label_.isEmpty()) {
    if (floats) {
      // For a filled box this undoes the layout's sum: content at 25 less a label of 16 and the 2
      // between them gives 7, half the top padding.
      const double y = filled ? l.content.top() - l.floatHeight - 2 : l.box.top() - l.floatHeight / 2;
      const double x = filled ? l.content.left() : gap.left() + border.gapPadding;
      orvoDrawText(painter, this, QRectF(x, y, width() - x, l.floatHeight), floating, floatingLabel,
                   Qt::AlignLeft | Qt::AlignVCenter);
    } else {
      const OrvoTextStyle resting = labelStyle(false);
      const double h = orvoLineHeight(this, resting);
      const double y = labelAtTop() ? l.content.top() : l.box.center().y() - h / 2;
      const QString shown = QFontMetricsF(orvoFontFor(this, resting)).elidedText(label_, Qt::ElideRight, l.content.width());
      orvoDrawText(painter, this, QRectF(l.content.left(), y, l.content.width(), h), resting, shown,
                   Qt::AlignLeft | Qt::AlignVCenter);
    }
  }
  paintContent(painter, l.content);

  if (l.subHeight > 0) {
    const OrvoInsets pad = in.contentPadding.value_or(OrvoInsets::symmetric(12, 14));
    const double y = l.box.bottom() + kSubtextGap;
    const QString counter = counterText();
    double counterWidth = 0;
    if (!counter.isEmpty()) {
      const OrvoTextStyle cst = in.counterStyle ? subStyle(false).merged(*in.counterStyle) : subStyle(false);
      // Stays 0 without a counter, so the helper or error text below can use that width.
      counterWidth = QFontMetricsF(orvoFontFor(this, cst)).horizontalAdvance(counter) + 4;
      orvoDrawText(painter, this, QRectF(width() - pad.right - counterWidth, y, counterWidth, l.subHeight), cst,
                   counter, Qt::AlignRight | Qt::AlignTop);
    }
    const bool error = !errorText_.isEmpty();
    const QString sub = error ? errorText_ : helper_;
    const QRectF area(pad.left, y, width() - pad.left - pad.right - counterWidth - 12, l.subHeight);
    orvoDrawText(painter, this, area, subStyle(error), sub, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap);
  }
}

// Single-line field.

OrvoTextField::OrvoTextField(const QString& label, QWidget* parent) : OrvoInputFrame(parent), edit_(new QLineEdit) {
  edit_->setFrame(false);
  edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
  edit_->setValidator(new OneLine(edit_));  // a page's own validator takes its place
  // The editor goes in before the label: setLabel() passes the hint and the accessible name on
  // through updateEditorTexts(), which does nothing while there is no editor.
  setEditor(edit_);
  setLabel(label);
  connect(edit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // The decoration reads the text only for the floating label and the counter; any other
    // keystroke repaints the editor alone.
    if (text.isEmpty() != shownEmpty_ || !counterText().isEmpty()) relayout();
    // Updated after the comparison above, which needs the previous value, and before the signal,
    // so a listener that sets the text again is compared with the state already laid out.
    shownEmpty_ = text.isEmpty();
    Q_EMIT textChanged(text);
  });
  connect(edit_, &QLineEdit::editingFinished, this, &OrvoTextField::editingFinished);
  connect(edit_, &QLineEdit::returnPressed, this, &OrvoTextField::submitted);
}

// Taken down with the focus inside, the editor still announces its focus-out from the base
// destructors, when this field is no longer one: its listeners must not hear it.
OrvoTextField::~OrvoTextField() { edit_->disconnect(this); }

QString OrvoTextField::text() const { return edit_->text(); }
void OrvoTextField::setText(const QString& text) { edit_->setText(text); }

void OrvoTextField::setMaxLength(int length) {
  maxLength_ = std::max(0, length);
  // Zero or less means no limit, for which the editor gets back Qt's default maximum. The editor
  // itself cuts a text that is longer than a new limit.
  edit_->setMaxLength(maxLength_ > 0 ? maxLength_ : 32767);
  relayout();
}

QString OrvoTextField::counterText() const {
  // Counts UTF-16 units, as the editor's limit does, so a character outside the basic plane adds
  // 2. An empty answer means no counter is shown or given room.
  return maxLength_ > 0 ? QStringLiteral("%1/%2").arg(edit_->text().size()).arg(maxLength_) : QString();
}

bool OrvoTextField::hasContent() const { return !edit_->text().isEmpty(); }

void OrvoTextField::setObscured(bool obscured) {
  obscured_ = obscured;
  // Every call hides the text again, even if the user had revealed it before.
  revealed_ = false;
  // The button is made at the first obscuring and from then on only shown or hidden, so repeated
  // calls do not add more of them.
  if (obscured && !reveal_) {
    reveal_ = addSuffixAction("visibility", "Show text");
    connect(reveal_, &OrvoButton::clicked, this, [this] {
      revealed_ = !revealed_;
      applyEcho();
    });
  }
  if (reveal_) reveal_->setVisible(obscured);
  applyEcho();
}

void OrvoTextField::applyEcho() {
  // Revealing changes only how the editor shows its text; the text itself stays as it is.
  edit_->setEchoMode(obscured_ && !revealed_ ? QLineEdit::Password : QLineEdit::Normal);
  if (reveal_) {
    reveal_->setIconName(revealed_ ? "visibility_off" : "visibility");
    reveal_->setAccessibleName(revealed_ ? "Hide text" : "Show text");
  }
  relayout();
}

void OrvoTextField::setReadOnly(bool readOnly) { edit_->setReadOnly(readOnly); }

// Multi-line field.

OrvoTextArea::OrvoTextArea(const QString& label, QWidget* parent) : OrvoInputFrame(parent), edit_(new QPlainTextEdit) {
  orvoBreakLongRunsAnywhere(edit_);
  edit_->setFrameShape(QFrame::NoFrame);
  // Without a margin the text starts exactly where the content area does, in line with the label.
  edit_->document()->setDocumentMargin(0);
  edit_->setTabChangesFocus(true);
  edit_->viewport()->setAutoFillBackground(false);
  edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  edit_->setVerticalScrollBar(new OrvoScrollBar(Qt::Vertical, edit_));
  // The lines wrap, so nothing lies beside them; but while the area grows a line (or its vertical
  // bar comes), the editor follows a cursor at a line's end sideways, and every line's first
  // letters stay cut until the cursor goes back.
  QScrollBar* across = edit_->horizontalScrollBar();
  // Going back to 0 fires this signal once more with 0, which does nothing, so it cannot loop.
  connect(across, &QScrollBar::valueChanged, across, [across](int value) {
    if (value != 0) across->setValue(0);
  });
  setEditor(edit_);
  setLabel(label);
  connect(edit_, &QPlainTextEdit::textChanged, this, [this] {
    // The limit comes first, so the layout, the counter and the listeners see the shortened text.
    // Cutting fires this same signal from within; that nested run finds the text within the limit
    // and cuts nothing.
    enforceMaxLength();
    relayout();
    Q_EMIT textChanged();
  });
}

QString OrvoTextArea::text() const { return edit_->toPlainText(); }
void OrvoTextArea::setText(const QString& text) { edit_->setPlainText(text); }

void OrvoTextArea::setLines(int minLines, int maxLines) {
  minLines_ = std::max(1, minLines);
  // The upper bound is never below the lower one, as std::clamp() in contentHeight() requires:
  // setLines(3, 1) gives 3 and 3.
  maxLines_ = std::max(minLines_, maxLines);
  relayout();
}

void OrvoTextArea::setMaxLength(int length) {
  maxLength_ = std::max(0, length);
  enforceMaxLength();
  relayout();
}

void OrvoTextArea::setReadOnly(bool readOnly) { edit_->setReadOnly(readOnly); }

void OrvoTextArea::enforceMaxLength() {
  if (maxLength_ <= 0) return;
  const QString text = edit_->toPlainText();
  if (text.size() <= maxLength_) return;
  int keep = maxLength_;
  // A cut must not split a surrogate pair: with a limit of 5 and a pair in units 5 and 6, only 4
  // units are kept.
  if (keep > 0 && text.at(keep - 1).isHighSurrogate()) --keep;
  // Removes the tail through a cursor rather than setting the text anew, which would reset the
  // undo history and the user's cursor. The end is what goes, even when the extra text was typed
  // in the middle.
  QTextCursor cursor(edit_->document());
  cursor.setPosition(keep);
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
}

QString OrvoTextArea::counterText() const {
  return maxLength_ > 0 ? QStringLiteral("%1/%2").arg(edit_->toPlainText().size()).arg(maxLength_) : QString();
}

bool OrvoTextArea::hasContent() const { return !edit_->document()->isEmpty(); }

int OrvoTextArea::hintLines(double width) const {
  if (hint().isEmpty()) return 0;
  const QFont font = edit_->font();
  // The zero character keeps hint and font apart in the key. The count is remembered because each
  // layout asks for it, and so each paint and size hint too.
  const QString key = hint() + QChar(0) + font.key();
  // The width is compared exactly: any change may wrap the hint differently.
  if (hintLinesKey_ == key && hintLinesWidth_ == width) return hintLines_;
  QTextLayout layout(hint(), font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  int lines = 0;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    ++lines;
  }
  layout.endLayout();
  hintLinesKey_ = key;
  hintLinesWidth_ = width;
  hintLines_ = lines;
  return lines;
}

double OrvoTextArea::contentHeight(double contentWidth) const {
  // Lines as laid out at the current width, so wrapped text grows the field too.
  int lines = 0;
  // An empty paragraph, or one not laid out yet, still counts as one line.
  for (QTextBlock b = edit_->document()->begin(); b.isValid(); b = b.next())
    lines += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
  // At least as tall as its hint needs, so the hint reads whole within the lines allowed, and the
  // field does not shrink under the first letter typed.
  lines = std::max(lines, hintLines(contentWidth - 2 * edit_->document()->documentMargin()));
  // Text of 1 line with a hint of 3 and limits of 2 and 5 gives 3 lines; at a spacing of 20 that
  // is 64 high. Past the upper limit the field stops growing and the editor scrolls.
  return std::clamp(lines, minLines_, maxLines_) * QFontMetricsF(edit_->font()).lineSpacing() + 4;
}

// Search field.

OrvoSearchField::OrvoSearchField(const QString& hint, QWidget* parent) : OrvoTextField(QString(), parent) {
  setPrefixIcon("search");
  setHint(hint);
  clear_ = addSuffixAction("close", "Clear search");
  // Hidden until there is something to clear; while hidden it takes no room from the text.
  clear_->hide();
  connect(clear_, &OrvoButton::clicked, this, &OrvoSearchField::clear);
  connect(this, &OrvoTextField::textChanged, this, [this](const QString& text) { clear_->setVisible(!text.isEmpty()); });
  lineEdit()->installEventFilter(this);
}

void OrvoSearchField::clear() {
  // Nothing to clear means no signal either, so listeners hear cleared() only after text really
  // went away.
  if (text().isEmpty()) return;
  lineEdit()->clear();
  // Comes after the clearing, which hides the close button through textChanged: if that button
  // held the focus, the focus would otherwise leave the field.
  lineEdit()->setFocus(Qt::OtherFocusReason);
  Q_EMIT cleared();
}

bool OrvoSearchField::eventFilter(QObject* watched, QEvent* event) {
  // Escape is used up only while there is text. In an empty field it passes on, so a second press
  // can still reach, say, a dialog that closes on it.
  if (watched == lineEdit() && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && !text().isEmpty()) {
    clear();
    return true;
  }
  return OrvoTextField::eventFilter(watched, event);
}
