/*
 * Builds themed input pieces whose colours are looked up again on every look change instead of
 * being fixed at construction. Each lookup starts from a widget, asks for the presentation around
 * it and falls back to a linen palette. Fields turn the result into a theme for the editor they
 * wrap, while boxes turn it into painted colours and pass it on to registered followers, which is
 * how the suite button gets its style. The focus helpers at the end are event filters that only
 * observe presses and drags, and both end in the same call that clears the window's focus.
 */
#include "app/native/native_suite_field.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>

#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"

// The returned pointer refers to the palette held by the presentation, so it is read on the spot
// and not stored. A null context gives null, as does a context without a presentation.
const OrvoTamberloPalette* nativePresentationPalette(const QWidget* context) {
  const OrvoTamberloPresentation* presentation = context ? OrvoTamberloPresentation::maybeOf(context) : nullptr;
  return presentation ? &presentation->palette() : nullptr;
}

const OrvoTamberloPalette& nativeSuitePalette(const QWidget* context) {
  if (const OrvoTamberloPalette* palette = nativePresentationPalette(context)) return *palette;
  return OrvoTamberloPalette::of(OrvoTamberloVisualStyle::royalLinen, false);
}

OrvoTextStyle nativeTextStyle(double size, const QColor& color, int weight) {
  OrvoTextStyle style;
  style.size = size;
  style.color = color;
  style.weight = weight;
  return style;
}

// NativeSuiteField

NativeSuiteField::NativeSuiteField(Fields fields, QWidget* parent)
    : NativeLookWatcher(parent), scope_(new OrvoThemeScope(OrvoThemeScope::of(parent))), multiLine_(fields.maxLines > 1) {
  // The object name sits on this outer widget, not on the editor, so a lookup by key finds the
  // field and editor() leads on to the part that takes the focus.
  setObjectName(fields.key);
  scope_->setAnimationDuration(0);
  if (multiLine_) {
    auto* area = new OrvoTextArea(fields.label);
    area->setLines(fields.minLines, fields.maxLines);
    editor_ = area->textEdit();
    frame_ = area;
    // The area's text is read back when the signal arrives, so both kinds of field emit the full
    // current text through the same signal.
    connect(area, &OrvoTextArea::textChanged, this, [this, area] { Q_EMIT textChanged(area->text()); });
  } else {
    auto* line = new OrvoTextField(fields.label);
    editor_ = line->lineEdit();
    frame_ = line;
    connect(line, &OrvoTextField::textChanged, this, &NativeSuiteField::textChanged);
  }
  frame_->setHint(fields.hint);
  frame_->setVariant(OrvoFieldVariant::filled);
  editor_->installEventFilter(this);
  scope_->setChild(frame_);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scope_);
}

QString NativeSuiteField::text() const {
  if (auto* area = qobject_cast<OrvoTextArea*>(frame_)) return area->text();
  // The cast needs no check because the constructor builds either an OrvoTextArea or an
  // OrvoTextField, and the first was ruled out above.
  return static_cast<OrvoTextField*>(frame_)->text();
}

void NativeSuiteField::setText(const QString& text) {
  if (auto* area = qobject_cast<OrvoTextArea*>(frame_)) {
    area->setText(text);
  } else {
    static_cast<OrvoTextField*>(frame_)->setText(text);
  }
}

void NativeSuiteField::lookChanged() {
  const OrvoTamberloPalette& palette = nativeSuitePalette(this);
  // Works on a fresh copy of the theme around the field, so the overrides below stay inside this
  // field and do not pile up from one look change to the next. Without a parent, the lookup starts
  // at the field itself.
  auto theme = std::make_shared<OrvoThemeData>(*OrvoThemeScope::of(parentWidget() ? parentWidget() : this));
  OrvoInputDecorationTheme& field = theme->inputDecoration;
  field.filled = true;
  field.fillColor = palette.surface;
  field.alignLabelWithHint = true;
  field.border = OrvoInputBorder{14, OrvoBorderSide{palette.border, 1}};
  field.enabledBorder = field.border;
  field.focusedBorder = OrvoInputBorder{14, OrvoBorderSide{palette.action, 1.6}};
  field.hintStyle = nativeTextStyle(16, palette.muted);
  field.labelStyle = orvoAllStates(nativeTextStyle(16, palette.muted));
  field.floatingLabelStyle = orvoAllStates(nativeTextStyle(13, palette.action));
  theme->colorScheme.primary = palette.action;
  theme->colorScheme.onSurface = palette.ink;
  theme->colorScheme.onSurfaceVariant = palette.muted;
  theme->textTheme.bodyLarge.color = palette.ink;
  theme->textSelection.cursorColor = palette.action;
  scope_->setTheme(theme);
}

bool NativeSuiteField::eventFilter(QObject* watched, QEvent* event) {
  // A multi-line field scrolls into view when it takes the focus (the keyboard rises under it).
  if (watched == editor_ && event->type() == QEvent::FocusIn && multiLine_) {
    // The walk stops at the nearest scroll area, so outer ones stay where they are. The whole
    // field is brought into view, not just the editor, with a vertical margin of 24.
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
      if (auto* list = qobject_cast<QScrollArea*>(up)) {
        list->ensureWidgetVisible(this, 0, 24);
        break;
      }
    }
  }
  return NativeLookWatcher::eventFilter(watched, event);
}

// NativeTapRow

NativeTapRow::NativeTapRow(QString key, std::function<void()> onTap, QWidget* parent)
    : OrvoControl(parent), onTap_(std::move(onTap)), row_(new QHBoxLayout(this)) {
  setObjectName(key);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  row_->setContentsMargins(16, 10, 16, 10);
  row_->setSpacing(14);
}

// The call is queued with the row as its context, so it is dropped if the row is destroyed first.
// The lambda holds its own copy of the action, which stays valid even if running it deletes the
// row and onTap_ with it. An empty action does nothing.
void NativeTapRow::activate() {
  if (!onTap_) return;
  std::function<void()> action = onTap_;
  QMetaObject::invokeMethod(this, [action] { action(); }, Qt::QueuedConnection);
}

// NativeSuiteBox

NativeSuiteBox::NativeSuiteBox(double radius, QWidget* parent)
    : NativeLookWatcher(parent), radius_(radius), column_(new QVBoxLayout(this)) {
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
}

// Applies the new colours at once through lookChanged, which also runs the followers registered so
// far.
void NativeSuiteBox::setColors(std::function<NativeBoxColors(Palette)> colors) {
  colors_ = std::move(colors);
  lookChanged();
}

// The follower runs once right here, often before the box has a parent, so it must cope with a
// null palette. It is kept for the box's lifetime, so whatever it captures has to live as long as
// the box.
void NativeSuiteBox::onLook(std::function<void(Palette)> follower) {
  follower(nativePresentationPalette(this));
  followers_.append(std::move(follower));
}

void NativeSuiteBox::lookChanged() {
  const Palette palette = nativePresentationPalette(this);
  // Without a colour function both colours stay invalid and paintEvent draws nothing.
  shown_ = colors_ ? colors_(palette) : NativeBoxColors{};
  for (const auto& follower : followers_) follower(palette);
  update();
}

void NativeSuiteBox::paintEvent(QPaintEvent*) {
  if (!shown_.fill.isValid() && !shown_.border.isValid()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Moves the outline in by half the border width so the stroke is not cut off at the widget's
  // edge. A width of 1 on a box 100 wide leaves a shape 99 wide, 0.5 in from each side.
  const double inset = shown_.border.isValid() ? shown_.borderWidth / 2 : 0;
  const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
  std::optional<OrvoBorderSide> side;
  if (shown_.border.isValid()) side = OrvoBorderSide{shown_.border, shown_.borderWidth};
  orvoPaintShape(painter, box, OrvoShape{OrvoCornerRadii::all(radius_), side},
                 shown_.fill.isValid() ? shown_.fill : QColor(Qt::transparent));
}

NativeSuiteBox* nativeSuiteButton(bool filled, const QString& key, const QString& text, const QString& icon,
                                  NativeAction action) {
  // This box gets no colour function, so it paints nothing and serves only to restyle the button
  // on look changes. It is created without a parent, so the caller has to place it.
  auto* box = new NativeSuiteBox(0);
  auto* button = new OrvoButton(filled ? OrvoButtonKind::filled : OrvoButtonKind::outlined, text);
  button->setObjectName(key);
  button->setIconName(icon);
  button->setMinimumHeight(56);
  button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  nativeConnectAction(button, std::move(action));
  box->column()->addWidget(button);
  box->onLook([button, filled](NativeSuiteBox::Palette given) {
    // Passing null skips the presentation lookup and goes straight to the fallback palette.
    const OrvoTamberloPalette& palette = given ? *given : nativeSuitePalette(nullptr);
    OrvoButtonStyle style;
    style.minimumSize = QSizeF(0, 56);
    const QColor foreground = filled ? palette.onPrimary : palette.action;
    style.textStyle = nativeTextStyle(14, foreground, 800);
    style.foregroundColor = orvoEnabledStates(foreground);
    style.iconColor = orvoEnabledStates(foreground);
    if (filled) {
      style.backgroundColor = orvoEnabledStates(palette.action);
    } else {
      style.side = orvoAllStates(std::optional<OrvoBorderSide>(OrvoBorderSide{palette.border, 1.2}));
    }
    style.shape = orvoAllStates(OrvoShape{OrvoCornerRadii::all(18), std::nullopt});
    button->setStyleOverride(style);
  });
  return box;
}

// The keyboard rules.

namespace {

// Clears the focus once per press, when the pointer has moved far enough to count as a drag. The
// distance is horizontal plus vertical travel: with a start distance of 10, a move of 6 across and
// 4 down is enough. The list owns the filter, so list_ cannot dangle while it runs.
class DragUnfocus : public QObject {
 public:
  explicit DragUnfocus(QAbstractScrollArea* list) : QObject(list), list_(list) { list->viewport()->installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        pressedAt_ = static_cast<QMouseEvent*>(event)->position();
        pressed_ = true;
        break;
      case QEvent::MouseMove:
        if (pressed_ && (static_cast<QMouseEvent*>(event)->position() - pressedAt_).manhattanLength() >=
                            QApplication::startDragDistance()) {
          // Ends the tracking, so further moves of the same drag do not clear the focus again.
          pressed_ = false;
          nativeClearFocus(list_);
        }
        break;
      case QEvent::MouseButtonRelease:
        pressed_ = false;
        break;
      default:
        break;
    }
    // Lets the event through, so the list still handles its own presses and scrolling.
    return false;
  }

 private:
  QAbstractScrollArea* list_;
  QPointF pressedAt_;
  bool pressed_ = false;
};

class TapUnfocus : public QObject {
 public:
  // The area is the parent, so the filter goes away together with it.
  explicit TapUnfocus(QWidget* area) : QObject(area), area_(area) { area->installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) nativeClearFocus(area_);
    return false;
  }

 private:
  QWidget* area_;
};

}  // namespace

void nativeDismissKeyboardOnDrag(QAbstractScrollArea* list) {
  if (list) new DragUnfocus(list);
}

void nativeUnfocusOnTap(QWidget* area) {
  if (area) new TapUnfocus(area);
}

// Acts on the whole window, so the focused widget need not lie under the context. A null context,
// or a window where nothing has the focus, changes nothing.
void nativeClearFocus(const QWidget* context) {
  QWidget* window = context ? context->window() : nullptr;
  QWidget* focused = window ? window->focusWidget() : nullptr;
  if (focused) focused->clearFocus();
}
