/*
 * Runs the page of one video and steers a native player surface through a method channel. Show,
 * layout, move and resize events lead to schedulePlacement(), which queues one positionPlayer()
 * call; the first placement sends "open" and takes the channel for this page, later ones send
 * "resize". Presses and seeks go out through control(), and the playing state comes back through
 * receive() instead of being assumed. stopped_ and opened_ decide which of these paths may run,
 * while setStatus() and refresh() bring the widgets in line with the fields.
 */
#include "app/media/pages/orvo_youtube_player_screen.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/common/orvo_log.h"
#include "app/media/orvo_youtube_player_channel.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_ring_press.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "engine/method_channel.h"

using orvo::engine::EncodableMap;
using orvo::engine::EncodableValue;

namespace {

// The page that last sent "open". As a QPointer it turns null when that page is destroyed, and
// control(), stopVideo() and the destructor compare it with this before they send anything.
QPointer<OrvoYoutubePlayerScreen> gActivePage;

const QString kStopped = QStringLiteral("Stopped");

// The black box the native surface covers, with a play sign in its centre.
class VideoPlaceholder : public QWidget {
 public:
  VideoPlaceholder() {
    setObjectName(QStringLiteral("youtube-placeholder"));
    setFixedHeight(240);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    painter.setPen(QPen(OrvoThemeScope::of(this)->colorScheme.outline, 1));
    // Half a pixel inwards centres the one-pixel pen on whole pixels: a box 100 wide gets its
    // sides at 0.5 and 99.5, so no part of the line falls outside the widget.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setPen(Qt::white);
    orvoDrawIcon(painter, QRectF(rect()), QStringLiteral("play_circle"), 48);
  }
};

// Used for "stop" and "close", whose outcome no page waits for. The callers drop the returned
// task, so every exception has to end here. The method name is taken by value because the
// coroutine may outlast the caller's string.
QCoro::Task<void> sendQuietly(QString method) {
  try {
    auto calling = OrvoYoutubePlayerChannel::instance().invoke(std::move(method));
    co_await calling;
  } catch (...) {
  }
}

}  // namespace

OrvoYoutubePlayerScreen* OrvoYoutubePlayerScreen::activePage() { return gActivePage.data(); }

OrvoYoutubePlayerScreen::OrvoYoutubePlayerScreen(OrvoYoutubeVideo video, QString label, QWidget* parent)
    : QWidget(parent), video_(std::move(video)), label_(std::move(label)) {
  setObjectName(QStringLiteral("youtube-player"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* barTitle = new OrvoText(label_);
  barTitle->setRole(&OrvoTextTheme::titleLarge);
  OrvoAppBarConfig bar;
  bar.title = barTitle;
  outer->addWidget(new OrvoAppBar(bar));

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(0);
  auto* title = new OrvoText(video_.title);
  title->setObjectName(QStringLiteral("youtube-title"));
  title->setRole(&OrvoTextTheme::titleLarge);
  title->setWordWrap(true);
  title->setBreaksLongWords(true);
  title->setAccessibleDescription(QStringLiteral("heading"));
  column->addWidget(title);
  column->addSpacing(4);
  auto* channel = new OrvoText(video_.channelName);
  channel->setObjectName(QStringLiteral("youtube-channel"));
  channel->setWordWrap(true);
  channel->setBreaksLongWords(true);
  column->addWidget(channel);
  column->addSpacing(80);
  placeholder_ = new VideoPlaceholder;
  column->addWidget(placeholder_);
  column->addSpacing(16);
  statusText_ = new OrvoText(status_);
  statusText_->setObjectName(QStringLiteral("youtube-status"));
  statusText_->setWordWrap(true);
  statusText_->setBreaksLongWords(true);  // the player's own error may name what failed
  column->addWidget(statusText_);
  column->addSpacing(12);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  playPause_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Play"));
  playPause_->setObjectName(QStringLiteral("youtube-play"));
  // The press only sends a request: playing_, and the label with it, changes when the native side
  // answers with a state message. After a stop the same button opens the video anew.
  orvoConnectPress(playPause_, [this] {
    if (stopped_) {
      resume();
    } else {
      control(playing_ ? QStringLiteral("pause") : QStringLiteral("play"));
    }
  });
  buttons->addWidget(playPause_);
  stop_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Stop"));
  stop_->setObjectName(QStringLiteral("youtube-stop"));
  orvoConnectPress(stop_, [this] { stopVideo(); });
  buttons->addWidget(stop_);
  forward_ = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Forward 10s"));
  forward_->setObjectName(QStringLiteral("youtube-forward"));
  orvoConnectPress(forward_, [this] { control(QStringLiteral("forward")); });
  buttons->addWidget(forward_);
  buttons->addStretch(1);
  column->addLayout(buttons);
  slider_ = new OrvoSlider;
  slider_->setObjectName(QStringLiteral("youtube-seek"));
  // While the thumb is dragged its value replaces position_ in refresh(), so time messages that
  // arrive meanwhile do not pull it back.
  connect(slider_, &OrvoSlider::valueChanged, this, [this](double value) {
    dragValue_ = value;
    refresh();
  });
  // The seek goes out once, when the drag ends, with the value in seconds. Clearing dragValue_
  // lets refresh() follow position_ again.
  connect(slider_, &OrvoSlider::changeEnded, this, OrvoOsSoundControls::slider(slider_, [this](double value) {
            dragValue_.reset();
            control(QStringLiteral("seek"), EncodableValue(EncodableMap{{EncodableValue("seconds"), EncodableValue(value)}}));
            refresh();
          }));
  column->addWidget(slider_);
  column->addStretch(1);
  auto* scroll = new OrvoScrollView(content);
  scroll->setObjectName(QStringLiteral("youtube-player-scroll"));
  scroll->setWidgetResizable(true);
  outer->addWidget(scroll, 1);

  connect(&OrvoPlatformSettings::instance(), &OrvoPlatformSettings::lifecycleStateChanged, this,
          &OrvoYoutubePlayerScreen::lifecycleChanged);
  // Sets the first state of the controls: ready_ is false and duration_ is 0, so Play, Forward and
  // the slider start disabled and Stop starts enabled.
  refresh();
}

// Only the page that holds the channel clears the receiver and sends "close". If an older page did
// so as it went, it would cut off the page that opened after it.
OrvoYoutubePlayerScreen::~OrvoYoutubePlayerScreen() {
  disposed_ = true;
  if (gActivePage.data() == this) {
    gActivePage = nullptr;
    OrvoYoutubePlayerChannel::instance().setStateReceiver({});
    sendQuietly(QStringLiteral("close"));
  }
}

// The base class handles the event first. A new parent or a show can change the scope, the chain
// of ancestors and the rectangle, so all three are renewed; a layout request can only change the
// rectangle.
bool OrvoYoutubePlayerScreen::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Show:
      resolveScope();
      watchAncestors();
      schedulePlacement();
      break;
    case QEvent::LayoutRequest:
      schedulePlacement();
      break;
    default:
      break;
  }
  return handled;
}

// An ancestor that moves or resizes shifts the box in the window even when the placeholder itself
// gets no event, so the whole chain is watched. The base class's answer is returned, which leaves
// the events to their widgets.
bool OrvoYoutubePlayerScreen::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
    // A change of the window's own size is a change of its metrics: the rectangle goes again.
    const bool window = watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow();
    schedulePlacement(window && event->type() == QEvent::Resize);
  }
  return QWidget::eventFilter(watched, event);
}

// Rebuilds the chain from the placeholder up to its window. The old filters go first, so a widget
// that is no longer an ancestor stops causing placements; the QPointers skip widgets destroyed in
// the meantime.
void OrvoYoutubePlayerScreen::watchAncestors() {
  for (const QPointer<QWidget>& widget : watched_) {
    if (widget) widget->removeEventFilter(this);
  }
  watched_.clear();
  for (QWidget* widget = placeholder_; widget; widget = widget->parentWidget()) {
    widget->installEventFilter(this);
    watched_.push_back(widget);
    if (widget->isWindow()) break;
  }
}

// Merges a burst of events into one placement on the next turn of the event loop. The rectangle is
// forgotten before the early return, so a window resize still counts when a placement is already
// queued. The timer is bound to this and does not fire after the page is destroyed.
void OrvoYoutubePlayerScreen::schedulePlacement(bool forgetRect) {
  if (forgetRect) lastRect_.reset();
  if (placementQueued_ || disposed_) return;
  placementQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    placementQueued_ = false;
    positionPlayer();
  });
}

// Sends the placeholder's rectangle in window coordinates. A page that has opened but lost the
// channel marks itself stopped and sends nothing, since the surface now belongs to another page.
void OrvoYoutubePlayerScreen::positionPlayer() {
  if (disposed_ || stopped_ || !visible_ || !parentWidget()) return;
  if (opened_ && gActivePage.data() != this) {
    // A newer page took the surface.
    stopped_ = true;
    setStatus(kStopped);
    return;
  }
  // Before the first layout, or while hidden, the box has no usable place. Returning before
  // lastRect_ and opened_ are set leaves "open" to a later placement.
  if (!placeholder_->isVisible() || placeholder_->width() <= 0 || placeholder_->height() <= 0) return;
  const QPoint topLeft = placeholder_->mapTo(window(), QPoint(0, 0));
  const QRectF rect(topLeft, QSizeF(placeholder_->size()));
  // The text scale is held between 1 and 2: a scale of 0.8 is sent as 1.0 and 2.5 as 2.0.
  const double zoom = std::clamp(OrvoMediaScope::textScaleOf(this), 1.0, 2.0);
  // Many events leave the box where it was; an equal rectangle and zoom send nothing. A window
  // resize gets past this because it has reset lastRect_.
  if (lastRect_ == rect && lastZoom_ == zoom) return;
  lastRect_ = rect;
  lastZoom_ = zoom;
  const bool opening = !opened_;
  opened_ = true;
  // Opening replaces the previous page's receiver, so state messages reach this page alone from
  // here on. The receiver holds a QPointer because the channel may keep it longer than the page
  // lives.
  if (opening) {
    gActivePage = this;
    Self self(this);
    OrvoYoutubePlayerChannel::instance().setStateReceiver([self](const QString& state) {
      if (self) self->receive(state);
    });
  }
  EncodableMap arguments{{EncodableValue("id"), EncodableValue(video_.videoId.toStdString())},
                         {EncodableValue("zoom"), EncodableValue(zoom)},
                         {EncodableValue("x"), EncodableValue(rect.x())},
                         {EncodableValue("y"), EncodableValue(rect.y())},
                         {EncodableValue("width"), EncodableValue(rect.width())},
                         {EncodableValue("height"), EncodableValue(rect.height())}};
  place(Self(this), opening ? QStringLiteral("open") : QStringLiteral("resize"), std::move(arguments));
}

// Static, with a guarded pointer and arguments by value, because the page may be destroyed while
// the call is under way. A missing or unimplemented handler and a platform error each give the
// user a sentence; other exceptions are only logged.
QCoro::Task<void> OrvoYoutubePlayerScreen::place(Self self, QString method, EncodableMap arguments) {
  std::optional<QString> failure;
  try {
    auto calling = OrvoYoutubePlayerChannel::instance().invoke(std::move(method), EncodableValue(std::move(arguments)));
    co_await calling;
  } catch (const orvo::engine::MissingHandlerError&) {
    failure = QStringLiteral("Video player is unavailable on this device.");
  } catch (const orvo::engine::NotImplementedError&) {
    failure = QStringLiteral("Video player is unavailable on this device.");
  } catch (const orvo::engine::PlatformError&) {
    failure = QStringLiteral("Could not open the video player.");
  } catch (...) {
    orvoLog("Youtube", QStringLiteral("Placing the player failed: ") + orvoFailureTypeName(std::current_exception()));
  }
  if (failure && self && !self->disposed_) self->setStatus(*failure);
}

// Commands need a ready player and the channel in this page's hands; otherwise the request is
// dropped without a message.
void OrvoYoutubePlayerScreen::control(const QString& method, EncodableValue arguments) {
  if (!ready_ || stopped_ || disposed_ || !visible_ || gActivePage.data() != this) return;
  command(Self(this), method, std::move(arguments));
}

// Works like place(), with sentences that speak of the controls. A failure changes the status text
// only and leaves ready_ and playing_ as they were.
QCoro::Task<void> OrvoYoutubePlayerScreen::command(Self self, QString method, EncodableValue arguments) {
  std::optional<QString> failure;
  try {
    auto calling = OrvoYoutubePlayerChannel::instance().invoke(std::move(method), std::move(arguments));
    co_await calling;
  } catch (const orvo::engine::MissingHandlerError&) {
    failure = QStringLiteral("Video controls are unavailable.");
  } catch (const orvo::engine::NotImplementedError&) {
    failure = QStringLiteral("Video controls are unavailable.");
  } catch (const orvo::engine::PlatformError&) {
    failure = QStringLiteral("Could not change video playback.");
  } catch (...) {
    orvoLog("Youtube", QStringLiteral("A video command failed: ") + orvoFailureTypeName(std::current_exception()));
  }
  if (failure && self && !self->disposed_) self->setStatus(*failure);
}

// Reached from the Stop button, from resolveScope() when the tab is hidden and from
// lifecycleChanged(). The first line makes repeated calls harmless. The page stays gActivePage, so
// its destructor still sends "close".
void OrvoYoutubePlayerScreen::stopVideo() {
  if (stopped_ || disposed_) return;
  stopped_ = true;
  if (gActivePage.data() == this) sendQuietly(QStringLiteral("stop"));
  ready_ = false;
  playing_ = false;
  position_ = 0;
  duration_ = 0;
  dragValue_.reset();
  setStatus(kStopped);
  refresh();
}

// Makes the next placement an opening one. Without clearing opened_ it would go out as "resize" or
// count as a lost channel, and without clearing lastRect_ the unchanged rectangle would send
// nothing.
void OrvoYoutubePlayerScreen::resume() {
  if (!visible_ || disposed_) return;
  stopped_ = false;
  opened_ = false;
  lastRect_.reset();
  lastZoom_.reset();
  ready_ = false;
  playing_ = false;
  setStatus(QStringLiteral("Loading video…"));
  refresh();
  schedulePlacement();
}

void OrvoYoutubePlayerScreen::receive(const QString& state) {
  if (disposed_) return;
  // Position and length in whole seconds, up to eight digits each. "time:75:212" gives position 75
  // of 212, and "time:300:212" is held to 212.
  static const QRegularExpression kTime(
      QRegularExpression::anchoredPattern(QStringLiteral("time:([0-9]{1,8}):([0-9]{1,8})")));
  if (const QRegularExpressionMatch time = kTime.match(state); time.hasMatch()) {
    const double length = time.captured(2).toDouble();
    // A length of 0 means there is nothing to seek in, so the message is dropped and the last
    // known times stay.
    if (length <= 0) return;
    const double at = std::clamp(time.captured(1).toDouble(), 0.0, length);
    if (at == position_ && length == duration_) return;
    position_ = at;
    duration_ = length;
    refresh();
    return;
  }
  // A message changes the page only when its sentence differs from the one shown.
  const auto apply = [this](const QString& status, std::optional<bool> ready, std::optional<bool> playing) {
    // An empty ready or playing leaves that flag alone: "buffering" keeps both, so a playing video
    // still offers Pause. The flags are set before setStatus(), which already refreshes the
    // controls from them.
    if (status == status_) return;
    if (ready) ready_ = *ready;
    if (playing) playing_ = *playing;
    setStatus(status);
    refresh();
  };
  if (state == QStringLiteral("ready")) {
    apply(QStringLiteral("Ready"), true, std::nullopt);
  } else if (state == QStringLiteral("buffering")) {
    apply(QStringLiteral("Buffering…"), std::nullopt, std::nullopt);
  } else if (state == QStringLiteral("playing")) {
    apply(QStringLiteral("Playing"), true, true);
  } else if (state == QStringLiteral("paused")) {
    apply(QStringLiteral("Paused"), true, false);
  } else if (state == QStringLiteral("ended")) {
    apply(QStringLiteral("Finished"), std::nullopt, false);
  } else if (state.startsWith(QStringLiteral("error:"))) {
    // Skips the six characters of "error:", so "error:150" reads "Video unavailable (150)."
    apply(QStringLiteral("Video unavailable (") + state.mid(6) + QStringLiteral(")."), false, false);
  }
}

// Runs on show, on a new parent and whenever the current scope reports a change. Without a scope
// the page counts as visible. Hiding stops the video; coming back only refreshes, and the user has
// to press "Play again".
void OrvoYoutubePlayerScreen::resolveScope() {
  OrvoRingPressScope* scope = OrvoRingPressScope::maybeOf(this);
  if (scope != scope_) {
    // Drops the old scope's connections, or a scope the page has left could still trigger this
    // method.
    if (scope_) disconnect(scope_, nullptr, this, nullptr);
    scope_ = scope;
    if (scope) connect(scope, &OrvoScopeWidget::changed, this, &OrvoYoutubePlayerScreen::resolveScope);
  }
  const bool wasVisible = visible_;
  visible_ = scope ? scope->visible() : true;
  if (!visible_) {
    stopVideo();
  } else if (!wasVisible) {
    refresh();
  }
}

void OrvoYoutubePlayerScreen::lifecycleChanged(OrvoLifecycleState state) {
  if (state != OrvoLifecycleState::resumed) stopVideo();
}

// The early return keeps a repeated status from being announced twice.
void OrvoYoutubePlayerScreen::setStatus(const QString& status) {
  if (status == status_) return;
  status_ = status;
  statusText_->setText(status_);
  OrvoPlatformSettings::instance().announce(status_);
  refresh();
}

// Derives every control from the fields, so callers change the fields first and then call this.
// "Play again" stays enabled after a stop, when ready_ is false, because it is the way back.
void OrvoYoutubePlayerScreen::refresh() {
  statusText_->setText(status_);
  if (stopped_) {
    playPause_->setText(QStringLiteral("Play again"));
    playPause_->setIconName(QStringLiteral("replay"));
    playPause_->setEnabled(true);
  } else {
    playPause_->setText(playing_ ? QStringLiteral("Pause") : QStringLiteral("Play"));
    playPause_->setIconName(playing_ ? QStringLiteral("pause") : QStringLiteral("play_arrow"));
    playPause_->setEnabled(ready_);
  }
  stop_->setEnabled(!stopped_);
  const bool seekable = ready_ && !stopped_ && duration_ > 0;
  forward_->setEnabled(seekable);
  {
    // Without the blocker, setting the range or value could reach the valueChanged handler, which
    // would take it for a drag and call refresh() again.
    const QSignalBlocker quiet(slider_);
    // An unknown length uses a maximum of 1, so the range is not empty while the slider is
    // disabled.
    const double maximum = duration_ > 0 ? duration_ : 1;
    slider_->setRange(0, maximum);
    const double shown = std::clamp(dragValue_.value_or(position_), 0.0, maximum);
    slider_->setValue(shown);
    slider_->setAccessibleName(QString::number(std::llround(shown)) + QStringLiteral(" seconds"));
    slider_->setToolTip(slider_->accessibleName());
  }
  slider_->setEnabled(seekable);
  Q_EMIT stateChanged();
}
