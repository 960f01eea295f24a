/*
 * Shows what floats above a page: snack bars, modal dialogs and sheets, and tooltips. A dialog or
 * sheet becomes a route on the outermost navigator, and its buttons end it through
 * orvoCloseModal(), which finds that route again by walking up from the content. Snack bars wait
 * in the messenger's queue; a bar's closed signal, from its timer, its action or the messenger,
 * lets the next one in. A tooltip filters its target's events and runs two timers, one before the
 * bubble shows and one before it goes. Colours and sizes come from the nearest theme scope, with
 * fallbacks where the theme sets none.
 */
#include "app/toolkit/orvo_overlays.h"

#include <QtCore/QTimer>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <algorithm>
#include <cmath>

#include "app/toolkit/orvo_boxes.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

// A colour in the style wins over the fallback. The ink is set in both cases, because a restyle
// can turn a label without a style colour into one that has it.
void styleText(OrvoText* label, const OrvoTextStyle& style, const QColor& fallback) {
  label->setContainerStyle(style);
  label->setContainerInk(style.color ? std::nullopt : std::optional<QColor>(fallback));
}

// A notice's or a dialog's text often carries what a person named or pasted (a file, a link): a
// word longer than the line breaks there instead of widening the panel past the window.
OrvoText* overlayText(const QString& text, QWidget* parent = nullptr) {
  auto* label = new OrvoText(text, parent);
  label->setWordWrap(true);
  label->setBreaksLongWords(true);
  return label;
}

// The frame of a modal bottom sheet: the theme's background, shape and drag handle around the content.
class SheetFrame : public QWidget {
 public:
  SheetFrame(QWidget* content, bool dragHandle) : dragHandle_(dragHandle) {
    auto* layout = new QVBoxLayout(this);
    // The handle is painted, not laid out, so the margin keeps its room: at the default height of
    // 4 it covers 9 to 13, and the content starts at 22.
    layout->setContentsMargins(0, dragHandle ? 22 : 0, 0, 0);
    layout->addWidget(content);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const auto theme = OrvoThemeScope::of(this);
    const auto& st = theme->bottomSheet;
    QPainter painter(this);
    // Only the top corners are round by default, since the navigator places a sheet against its
    // bottom edge.
    OrvoShape shape = st.shape.value_or(OrvoShape{OrvoCornerRadii::top(28), std::nullopt});
    orvoPaintShape(painter, QRectF(rect()), shape, st.modalBackgroundColor.value_or(st.backgroundColor.value_or(theme->colorScheme.surface)));
    if (dragHandle_) {
      const QSizeF size = st.dragHandleSize.value_or(QSizeF(32, 4));
      const QRectF handle((width() - size.width()) / 2.0, 9, size.width(), size.height());
      // Half the height as radius gives the handle fully round ends: 2 for a height of 4.
      painter.fillPath(OrvoCornerRadii::all(size.height() / 2).path(handle),
                       st.dragHandleColor.value_or(theme->colorScheme.onSurfaceVariant));
    }
  }

 private:
  bool dragHandle_;
};

// Wraps the widget in a route of the given kind and answers the future that completes when it
// closes. The outermost navigator is used so that the barrier covers nested stacks too. With no
// navigator above the context nothing is shown, and the future is taken from the route before the
// route is deleted.
QFuture<QVariant> showModal(const QWidget* context, QWidget* widget, OrvoRouteKind kind, const OrvoModalOptions& options) {
  auto* navigator = OrvoNavigator::rootOf(context);
  auto* route = new OrvoRoute(widget, options.name, kind);
  route->setBarrierDismissible(options.barrierDismissible);
  if (!navigator) {
    auto future = route->result();
    delete route;
    return future;
  }
  // Read at the caller, so the barrier and the size limits follow the look of the place that asked
  // for the modal.
  const auto theme = OrvoThemeScope::of(context);
  const QColor scrim = theme->colorScheme.scrim.value_or(QColor(0, 0, 0));
  if (kind == OrvoRouteKind::dialog) {
    route->setBarrierColor(theme->dialog.barrierColor.value_or(orvoWithOpacity(scrim, 0.54)));
    // An upper limit, not the width itself: a content hint of 700 is cut to 560, and where the
    // insets leave only 320 the dialog gets 320.
    route->setMaximumContentWidth(int(theme->dialog.maxWidth.value_or(560)));
    const OrvoInsets inset = theme->dialog.insetPadding.value_or(OrvoInsets::symmetric(40, 24));
    route->setContentInsets(QMargins(int(inset.left), int(inset.top), int(inset.right), int(inset.bottom)));
  } else {
    route->setBarrierColor(theme->bottomSheet.modalBarrierColor.value_or(orvoWithOpacity(scrim, 0.54)));
    // The navigator centres the sheet at this limit: 640 in a window 1000 wide starts at x 180.
    // Its layout of sheets reads no content insets, so none are set here.
    route->setMaximumContentWidth(int(theme->bottomSheet.maxWidth.value_or(640)));
  }
  return navigator->push(route);
}

}  // namespace

// Messenger and snack bars.

OrvoMessenger::OrvoMessenger(QWidget* parent) : OrvoScopeWidget(parent) {}

OrvoMessenger* OrvoMessenger::maybeOf(const QWidget* widget) { return orvoFindAncestor<OrvoMessenger>(widget); }

// Queues a bar and shows it at once if none is up. The messenger owns the bar and deletes it after
// it closes, so a caller that keeps the pointer must not count on it afterwards.
OrvoSnackBar* OrvoMessenger::showSnackBar(const OrvoSnackBarRequest& request) {
  auto* bar = new OrvoSnackBar(request, this);
  // Without an explicit hide, Qt would show a waiting bar along with the messenger when that is
  // first shown.
  bar->hide();
  connect(bar, &OrvoSnackBar::closed, this, [this, bar] {
    // Only the bar on show may move the queue on. A bar that reports closed twice, for instance
    // from its action and from hideCurrentSnackBar(), therefore does not take the next bar down
    // with it.
    if (current_ == bar) {
      // Cleared before showNext(), which takes nothing from the queue while a bar is current.
      current_ = nullptr;
      bar->hide();
      // The bar is still emitting its signal here, so it is deleted later, not in the middle of
      // its own call.
      bar->deleteLater();
      showNext();
    }
  });
  queue_.enqueue(bar);
  if (!current_) showNext();
  return bar;
}

void OrvoMessenger::hideCurrentSnackBar() {
  // Goes through the same signal as the timeout and the action, so the cleanup and the step to the
  // next bar stay in one place.
  if (current_) Q_EMIT current_->closed();
}

// Takes the next bar that is not null and starts it. The bar is placed before it is shown, and its
// timer starts only now, so time spent waiting in the queue does not shorten its display.
void OrvoMessenger::showNext() {
  while (!queue_.isEmpty() && !current_) current_ = queue_.dequeue();
  if (!current_) return;
  place();
  current_->show();
  current_->raise();
  current_->start();
}

// Sets the bar along the bottom edge. In a messenger of 400 by 600, with insets of 15 left and
// right and 10 below, a bar 48 high gets x 15, y 542 and width 370. The width stops at 0 when the
// insets are wider than the messenger.
void OrvoMessenger::place() {
  if (!current_) return;
  const auto theme = OrvoThemeScope::of(this);
  const OrvoInsets inset = theme->snackBar.insetPadding.value_or(OrvoInsets{15, 5, 15, 10});
  const int w = std::max(0, int(width() - inset.left - inset.right));
  const int h = current_->sizeHint().height();
  current_->setGeometry(int(inset.left), int(height() - inset.bottom - h), w, h);
}

void OrvoMessenger::resizeEvent(QResizeEvent* event) {
  OrvoScopeWidget::resizeEvent(event);
  place();
}

OrvoSnackBar::OrvoSnackBar(const OrvoSnackBarRequest& request, QWidget* parent)
    : QWidget(parent), request_(request), label_(overlayText(request.text, this)), timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  // The bar does not hide itself: it only reports closed, and the messenger that shows it does the
  // rest.
  connect(timer_, &QTimer::timeout, this, &OrvoSnackBar::closed);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 14, 8, 14);
  layout->addWidget(label_, 1);
  const auto theme = OrvoThemeScope::of(parent);
  const auto& st = theme->snackBar;
  // The body style carries the page's ink, which the inverse surface would swallow.
  OrvoTextStyle content = st.contentTextStyle.value_or(theme->textTheme.bodyMedium);
  if (!st.contentTextStyle) content.color.reset();
  styleText(label_, content, theme->colorScheme.onInverseSurface);
  if (!request.actionLabel.isEmpty()) {
    auto* action = new OrvoButton(OrvoButtonKind::text, request.actionLabel, this);
    OrvoButtonStyle style;
    const QColor text = st.actionTextColor.value_or(theme->colorScheme.inversePrimary);
    const QColor disabledText = st.disabledActionTextColor.value_or(QColor());
    // The colours are captured by value, because the functions outlive this constructor and its
    // theme.
    style.foregroundColor = [text, disabledText](OrvoStates s) { return s & OrvoState::disabled ? disabledText : text; };
    if (st.actionBackgroundColor) {
      const QColor fill = *st.actionBackgroundColor;
      const QColor disabledFill = st.disabledActionBackgroundColor.value_or(QColor());
      style.backgroundColor = [fill, disabledFill](OrvoStates s) { return s & OrvoState::disabled ? disabledFill : fill; };
    }
    action->setStyleOverride(style);
    connect(action, &OrvoButton::clicked, this, [this] {
      // The callback runs while this bar is still current, so a snack bar it asks for is queued
      // and appears once closed has been handled.
      if (request_.onAction) request_.onAction();
      Q_EMIT closed();
    });
    layout->addWidget(action, 0, Qt::AlignRight);
    action_ = action;
  }
}

void OrvoSnackBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (!action_) return;
  // A wide action moves below the message.
  const double threshold = OrvoThemeScope::of(this)->snackBar.actionOverflowThreshold.value_or(0.25);
  // The cast holds because the constructor installs a QHBoxLayout; a different kind of layout
  // there would break it.
  auto* box = static_cast<QBoxLayout*>(layout());
  const auto direction = action_->sizeHint().width() > threshold * width() ? QBoxLayout::TopToBottom
                                                                            : QBoxLayout::LeftToRight;
  if (box->direction() != direction) box->setDirection(direction);
}

// A negative duration counts as 0, which closes the bar as soon as the event loop runs again.
void OrvoSnackBar::start() { timer_->start(std::max(0, request_.durationMs)); }

QSize OrvoSnackBar::sizeHint() const {
  const int w = parentWidget() ? parentWidget()->width() : 400;
  // The height is measured for the width left by insets of 15 on both sides, and is at least 48.
  // That floor also covers the -1 a layout answers when nothing in it depends on width.
  return QSize(w, std::max(48, layout()->heightForWidth(std::max(1, w - 30))));
}

void OrvoSnackBar::paintEvent(QPaintEvent*) {
  const auto theme = OrvoThemeScope::of(this);
  QPainter painter(this);
  const OrvoShape shape = theme->snackBar.shape.value_or(OrvoShape{OrvoCornerRadii::all(4), std::nullopt});
  orvoPaintShape(painter, QRectF(rect()), shape, theme->snackBar.backgroundColor.value_or(theme->colorScheme.inverseSurface));
}

// Answers null, and shows nothing, when there is no messenger above the context.
OrvoSnackBar* orvoShowSnackBar(const QWidget* context, const OrvoSnackBarRequest& request) {
  auto* messenger = OrvoMessenger::maybeOf(context);
  return messenger ? messenger->showSnackBar(request) : nullptr;
}

// Dialogs and sheets.

OrvoDialogBox::OrvoDialogBox(const QString& title, const QString& message, const QList<OrvoDialogAction>& actions,
                             QWidget* parent)
    : QWidget(parent) {
  // A bare question keeps no empty line (and its spacing) between its title and its answers.
  if (!message.isEmpty()) {
    // Made without a parent; build() adds it to the layout, which gives it to this box.
    message_ = overlayText(message);
  }
  build(title, message_, actions);
}

OrvoDialogBox::OrvoDialogBox(const QString& title, QWidget* content, const QList<OrvoDialogAction>& actions,
                             QWidget* parent)
    : QWidget(parent) {
  // message_ is not set on this path, so restyle() leaves the look of the caller's content alone.
  build(title, content, actions);
}

// Stacks title, content and buttons. The button row must stay the last item of the layout, since
// restyle() finds it by that position. The bottom margin is 0 because the row brings its own.
void OrvoDialogBox::build(const QString& title, QWidget* content, const QList<OrvoDialogAction>& actions) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 0);
  layout->setSpacing(16);
  if (!title.isEmpty()) {
    title_ = overlayText(title, this);
    layout->addWidget(title_);
  }
  if (content) layout->addWidget(content);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 8, 0, 20);
  row->addStretch(1);
  for (const auto& action : actions) {
    auto* button = new OrvoButton(action.filled ? OrvoButtonKind::filled : OrvoButtonKind::text, action.label, this);
    // Copied, because the click comes long after the caller's list of actions may be gone.
    const QVariant value = action.value;
    const auto result = action.result;
    // A result function wins over the fixed value and is called at the click, so it can answer
    // what the form holds at that moment.
    connect(button, &OrvoButton::clicked, this, [this, value, result] { orvoCloseModal(this, result ? result() : value); });
    row->addWidget(button);
  }
  layout->addLayout(row);
  restyle();
}

void OrvoDialogBox::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Pushing the dialog moves it under the navigator's barrier, where another theme scope may
  // apply.
  if (event->type() == QEvent::ParentChange) restyle();
}

// The title and message colours follow the look while the dialog is open, as its panel does, and
// are read again when it shows: a box inside a form was built under no scope at all.
bool OrvoDialogBox::event(QEvent* event) {
  if (event->type() == orvoThemeChangeEventType() || event->type() == QEvent::Show) restyle();
  return QWidget::event(event);
}

void OrvoDialogBox::restyle() {
  const auto theme = OrvoThemeScope::of(this);
  const auto& st = theme->dialog;
  if (title_) styleText(title_, st.titleTextStyle.value_or(theme->textTheme.headlineSmall), theme->colorScheme.onSurface);
  if (message_) styleText(message_, st.contentTextStyle.value_or(theme->textTheme.bodyMedium), theme->colorScheme.onSurfaceVariant);
  if (layout()) {
    // The box's layout already has 24 on the left and right, so the row adds only the difference:
    // a left padding of 30 gives a margin of 6. Top and bottom are taken whole.
    const OrvoInsets pad = st.actionsPadding.value_or(OrvoInsets{24, 0, 24, 24});
    if (auto* row = layout()->itemAt(layout()->count() - 1)->layout())
      row->setContentsMargins(int(pad.left - 24), int(pad.top), int(pad.right - 24), int(pad.bottom));
  }
}

void OrvoDialogBox::paintEvent(QPaintEvent*) {
  const auto theme = OrvoThemeScope::of(this);
  QPainter painter(this);
  const OrvoShape shape = theme->dialog.shape.value_or(OrvoShape{OrvoCornerRadii::all(28), std::nullopt});
  orvoPaintShape(painter, QRectF(rect()), shape, theme->dialog.backgroundColor.value_or(theme->colorScheme.surface));
}

OrvoDialogColumn::OrvoDialogColumn(int width, QWidget* parent) : QWidget(parent), width_(width) {
  setMaximumWidth(width);
}

// A fixed preferred width, with the height left to the layout. The navigator sizes a dialog from
// its hint, so a column of 400 inside a dialog box with margins of 24 asks for 448, unless the
// title or the buttons need more.
QSize OrvoDialogColumn::sizeHint() const { return {width_, QWidget::sizeHint().height()}; }

QFuture<QVariant> orvoShowDialog(const QWidget* context, QWidget* content, const OrvoModalOptions& options) {
  return showModal(context, content, OrvoRouteKind::dialog, options);
}

QFuture<QVariant> orvoShowModalBottomSheet(const QWidget* context, QWidget* content, const OrvoModalOptions& options) {
  // The frame, not the content, becomes the route's widget; orvoCloseModal() still finds the route
  // because it also accepts an ancestor of the content.
  return showModal(context, new SheetFrame(content, options.showDragHandle), OrvoRouteKind::sheet, options);
}

// Looks through the stacks from the innermost outwards for the modal route that holds the content,
// and closes that one. Page routes are skipped, so a call from plain page content closes nothing.
// A popped route leaves routes() at once, so a second click during its exit transition no longer
// finds it.
void orvoCloseModal(const QWidget* content, const QVariant& result) {
  for (auto* navigator = OrvoNavigator::maybeOf(content); navigator;
       navigator = OrvoNavigator::maybeOf(navigator->parentWidget())) {
    for (auto* route : navigator->routes()) {
      if (route->isPageRoute() || !route->widget()) continue;
      if (route->widget() == content || route->widget()->isAncestorOf(content)) {
        if (route->isCurrent()) navigator->pop(result);
        else {
          // pop() would take whichever route is on top, so a covered one is removed by itself. Its
          // result goes in first, because the removal completes the route without a value.
          route->complete(result);
          navigator->removeRoute(route);
        }
        return;
      }
    }
  }
}

// Tooltips.

namespace {
class TooltipBubble : public QLabel {
 public:
  // The bubble lives on the target's window, which stands above the theme scopes: it takes the
  // look of the target, read again at every paint.
  TooltipBubble(const QString& text, QWidget* target, QWidget* parent) : QLabel(text, parent), target_(target) {
    // Keeps a message with angle brackets as written; by default QLabel guesses whether a text is
    // rich.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    // A bubble that took the mouse could cover the target, cause its Leave event and so hide
    // itself.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    restyle(true);
  }

  // One line as long as the words need, wrapped only past the theme's widest bubble (a wrapped
  // label left to size itself picks a narrow width and breaks short sentences).
  void fitText() {
    const QMargins pad = contentsMargins();
    // With padding of 8 on each side, words 100.2 wide need 101 + 16 + 1 = 118. Under a maximum of
    // 300 that stays one line, while words 500 wide get 300 and wrap. Without a theme maximum,
    // Qt's own very large default applies and the text stays on one line.
    const int natural = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + pad.left() + pad.right() + 1;
    const int w = std::min(natural, maximumWidth());
    resize(w, std::max(heightForWidth(w), minimumHeight()));
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    restyle(false);
    const auto theme = look();
    const OrvoBoxDecoration box = decoration(*theme);
    QPainter painter(this);
    orvoPaintShape(painter, QRectF(rect()), OrvoShape{box.radii, box.side}, box.color);
    // QLabel opens its own painter on the same widget, and Qt allows only one at a time.
    painter.end();
    QLabel::paintEvent(event);
  }

 private:
  // The target may be destroyed before the bubble; the look then comes from the window.
  OrvoTheme look() const { return OrvoThemeScope::of(target_ ? target_.data() : parentWidget()); }
  static OrvoBoxDecoration decoration(const OrvoThemeData& theme) {
    return theme.tooltip.decoration.value_or(
        OrvoBoxDecoration{theme.colorScheme.inverseSurface, std::nullopt, OrvoCornerRadii::all(4)});
  }
  // The ink follows a change of look while the bubble shows; its size stays the one it opened with.
  void restyle(bool metrics) {
    const auto theme = look();
    const auto& st = theme->tooltip;
    // The body style carries the ink of the page; the pill is the inverse surface, so without a
    // tooltip style of its own the text takes the ink made for that surface.
    OrvoTextStyle style = st.textStyle.value_or(theme->textTheme.bodySmall);
    if (!st.textStyle) style.color.reset();
    const QColor ink = style.color.value_or(theme->colorScheme.onInverseSurface);
    // paintEvent() calls this, and setting a palette asks for another paint, so doing it without a
    // change would repaint without end.
    if (palette().color(QPalette::WindowText) != ink) {
      QPalette p = palette();
      p.setColor(QPalette::WindowText, ink);
      setPalette(p);
    }
    if (!metrics) return;
    const OrvoInsets pad = st.padding.value_or(OrvoInsets::symmetric(8, 4));
    setContentsMargins(int(pad.left), int(pad.top), int(pad.right), int(pad.bottom));
    setFont(orvoFontFor(target_ ? target_.data() : this, style));
    if (st.maxWidth) setMaximumWidth(int(*st.maxWidth));
    if (st.minHeight) setMinimumHeight(int(*st.minHeight));
  }
  QPointer<QWidget> target_;
};
}  // namespace

// A child of its target, so it goes when the target does.
OrvoTooltip::OrvoTooltip(QWidget* target, QString message)
    : QObject(target), target_(target), message_(std::move(message)) {
  target->installEventFilter(this);
}

// Creates the timer on first use and stores it in the member that slot refers to, so a target that
// is never hovered costs none. The callback is connected only at creation: each slot must always
// come with the same one.
QTimer* OrvoTooltip::timer(QTimer*& slot, void (OrvoTooltip::*fire)()) {
  if (!slot) {
    slot = new QTimer(this);
    slot->setSingleShot(true);
    connect(slot, &QTimer::timeout, this, fire);
  }
  return slot;
}

OrvoTooltip* OrvoTooltip::install(QWidget* target, const QString& message) {
  // A target has one tooltip at a time, so a new message replaces the old object. The object name
  // set below is what of() searches by.
  delete of(target);
  auto* tooltip = new OrvoTooltip(target, message);
  tooltip->setObjectName("orvo-tooltip");
  return tooltip;
}

OrvoTooltip* OrvoTooltip::of(const QWidget* target) {
  return target ? target->findChild<OrvoTooltip*>("orvo-tooltip", Qt::FindDirectChildrenOnly) : nullptr;
}

void OrvoTooltip::showNow() {
  if (!target_ || bubble_) return;
  QWidget* host = target_->window();
  const auto theme = OrvoThemeScope::of(target_);
  // The window is the parent, so the containers around the target do not clip the bubble.
  auto* bubble = new TooltipBubble(message_, target_, host);
  bubble->fitText();
  const double offset = theme->tooltip.verticalOffset.value_or(24);
  const OrvoInsets margin = theme->tooltip.margin.value_or(OrvoInsets{});
  const QPoint centre = target_->mapTo(host, target_->rect().center());
  int x = centre.x() - bubble->width() / 2;
  int y = int(centre.y() + offset);
  // Moves above the target when there is no room below. With the target's centre at y 580 in a
  // window 600 high, an offset of 24, a bubble 24 high and no margin, 604 would end at 628, so it
  // goes to 532.
  if (y + bubble->height() > host->height() - margin.bottom) y = int(centre.y() - offset - bubble->height());
  // The upper bound never falls below the left margin, as std::clamp needs ordered bounds; a
  // bubble wider than the window starts at that margin.
  x = std::clamp(x, int(margin.left), std::max(int(margin.left), int(host->width() - margin.right - bubble->width())));
  bubble->move(x, y);
  bubble->show();
  bubble->raise();
  bubble_ = bubble;
  timer(hide_, &OrvoTooltip::hideNow)->start(theme->tooltip.showDurationMs.value_or(1500));
}

void OrvoTooltip::hideNow() {
  // Stops a pending wait as well, so a target left or pressed before the delay is over shows no
  // bubble afterwards.
  if (wait_) wait_->stop();
  if (hide_) hide_->stop();
  // The target's Hide can come while its window walks its children, the bubble among them:
  // deleting it there would leave that walk a freed child.
  if (QWidget* bubble = bubble_.data()) {
    // Cleared first, so showNow() can open a new bubble while the old one still waits to be
    // deleted.
    bubble_.clear();
    bubble->hide();
    bubble->deleteLater();
  }
}

bool OrvoTooltip::eventFilter(QObject* watched, QEvent* event) {
  if (watched == target_) {
    switch (event->type()) {
      case QEvent::Enter:
        if (!bubble_) {
          // Starting a running timer begins the wait again. After a press the bubble stays away
          // until the pointer enters anew.
          timer(wait_, &OrvoTooltip::showNow)->start(OrvoThemeScope::of(target_)->tooltip.waitDurationMs.value_or(500));
        }
        break;
      case QEvent::Leave:
      case QEvent::MouseButtonPress:
      case QEvent::Hide:
        hideNow();
        break;
      default:
        break;
    }
  }
  // The events are only watched and still reach the target.
  return QObject::eventFilter(watched, event);
}
