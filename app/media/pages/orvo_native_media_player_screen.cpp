/*
 * Plays a chosen file or a recording stream through three engines behind the same buttons: the
 * host's video surface reached through lease_, a ZulAudioPlayer for audio files, and an
 * OrvoRadioPlayback for streams. The coroutines hold the screen through a guarded pointer and
 * compare generation numbers after waiting, so a superseded run gives up quietly. A stop raises
 * the generation, detaches the engine and waits for earlier stops, and a new engine starts only
 * once the old ones have ended. Losing the foreground, the current route or the account stops
 * playback. refresh() copies the shared flags into the widgets.
 */
#include "app/media/pages/orvo_native_media_player_screen.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <algorithm>
#include <cmath>
#include <qcoro/qcorofuture.h>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/files/system/orvo_file_display.h"
#include "app/files/system/orvo_file_system.h"
#include "app/media/orvo_native_media_policy.h"
#include "app/media/orvo_radio_playback.h"
#include "app/media/pages/orvo_media_page.h"
#include "app/media/zul_audio_player.h"
#include "app/chrome/orvo_appearance.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/chrome/orvo_ring_press.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"

using orvo::engine::EncodableMap;
using orvo::engine::EncodableValue;

namespace {

const QString kUnavailable = QStringLiteral("Media playback is unavailable. Please try again.");
const QString kTooLong = QStringLiteral("Media playback took too long. Please try again.");
const QString kStuck = QStringLiteral("Playback could not be stopped. Try Stop again before playing.");
const QString kNotPlayed = QStringLiteral("This recording could not be played. Try again.");
const QString kChangeFailed = QStringLiteral("Playback could not be changed. Try again.");
const QString kAccountChanged = QStringLiteral("The listening account changed. Reopen the player.");

// The black area the host's video covers, with a music note while nothing shows.
class MediaViewport : public QWidget {
 public:
  MediaViewport() {
    setObjectName(QStringLiteral("media-viewport"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(120);
  }
  void setRounded(bool rounded) {
    if (rounded == rounded_) return;
    rounded_ = rounded;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (rounded_) {
      QPainterPath path;
      path.addRoundedRect(QRectF(rect()), 20, 20);
      painter.fillPath(path, Qt::black);
    } else {
      painter.fillRect(rect(), Qt::black);
    }
    painter.setPen(QColor(0xBD, 0xBD, 0xBD));
    orvoDrawIcon(painter, QRectF(rect()), QStringLiteral("music_note"), 64);
  }

 private:
  bool rounded_ = false;
};

// The status, framed with an icon and caption under the app's appearance scope.
class StatusFrame : public QWidget {
 public:
  // showEvent() sets this from the appearance scope; while it is false nothing is drawn around the
  // status.
  bool framed = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!framed) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(OrvoThemeScope::of(this)->colorScheme.outline, 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  }
};

// The seek slider: read out as whole seconds; a keyboard step ends a change as a release does.
class SeekSlider : public OrvoSlider {
 public:
  QString accessibleValue() const override { return QString::number(std::lround(value())) + QStringLiteral(" seconds"); }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // For an audio file valueChanged only moves the shown position, and the seek waits for
    // changeEnded. Without the extra signal the arrow keys would move the handle but not the
    // sound. A key that leaves the value as it was, as at either end of the range, emits nothing.
    const double before = value();
    OrvoSlider::keyPressEvent(event);
    if (event->isAccepted() && value() != before) Q_EMIT changeEnded(value());
  }
};

OrvoButton* mediaButton(const char* name, const QString& label, const char* icon) {
  auto* button = new OrvoButton(OrvoButtonKind::filled, label);
  button->setObjectName(QStringLiteral("media-") + QLatin1String(name));
  button->setIconName(QLatin1String(icon));
  button->setMinimumSize(116, 60);
  return button;
}

// The player's buttons side by side, or one above another where the row is narrower than they
// need side by side (a larger text size on a phone): no button is narrower than its text.
class ButtonRow : public QWidget {
 public:
  ButtonRow() : box_(new QBoxLayout(QBoxLayout::LeftToRight, this)) {
    box_->setContentsMargins(0, 0, 0, 0);
    box_->setSpacing(12);
    // One stretch stands at each end. add() inserts before the last item, so the buttons keep
    // their order and stay between the two stretches.
    box_->addStretch(1);
    box_->addStretch(1);
  }
  void add(OrvoButton* button) {
    buttons_ << button;
    box_->insertWidget(box_->count() - 1, button);
  }
  // Stacked, the row needs no more than its widest button.
  QSize minimumSizeHint() const override {
    // The width asks for the widest visible button alone. If it asked for the whole row, a layout
    // that honours it would not make the widget narrow enough for follow() to stack the buttons.
    int wide = 0;
    for (const OrvoButton* button : buttons_) {
      if (!button->isHidden()) wide = std::max(wide, button->minimumSizeHint().expandedTo(button->minimumSize()).width());
    }
    return {wide, QWidget::minimumSizeHint().height()};
  }

 protected:
  bool event(QEvent* event) override {
    // A button's text changed (Play, Pause) or the text size did.
    if (event->type() == QEvent::LayoutRequest) follow();
    return QWidget::event(event);
  }
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    follow();
  }

 private:
  void follow() {
    // A button may give up some of its padding, never its text.
    int need = 0, shown = 0;
    for (const OrvoButton* button : buttons_) {
      if (button->isHidden()) continue;
      const OrvoInsets pad = button->effectiveStyle().padding.value_or(OrvoInsets{});
      // With two buttons that need 130 and 116 and a spacing of 12, the sum is 258: a width of 258
      // keeps them side by side and 257 stacks them.
      need += std::max(button->minimumSize().width(), button->sizeHint().width() - int(pad.left + pad.right));
      ++shown;
    }
    need += box_->spacing() * std::max(0, shown - 1);
    const auto direction = need > width() ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    // A change of direction can raise another layout request, which leads back here; this return
    // ends that chain.
    if (box_->direction() == direction) return;
    box_->setDirection(direction);
    updateGeometry();  // the page makes room for the stacked buttons
  }
  QBoxLayout* box_;
  QList<OrvoButton*> buttons_;
};

// Sends a call whose failure changes nothing.
QCoro::Task<void> sendQuietly(OrvoNativeSurfaceLease lease, QString method, EncodableMap arguments) {
  // Several callers drop the task, the destructor among them, so no exception may escape. The
  // lease is the coroutine's own copy, which lets the call finish after the screen has gone.
  try {
    auto call = lease.invoke(std::move(method), std::move(arguments));
    co_await call;
  } catch (...) {
  }
}

// Waits for a completion and swallows its failure, so that a stop that went wrong cannot break off
// the run that waits for it.
QCoro::Task<void> awaitQuietly(OrvoCompletion<void> completion) {
  try {
    auto waiting = completion.wait();
    co_await waiting;
  } catch (...) {
  }
}

// Ends a playback nobody tracks any more (the screen is gone).
QCoro::Task<void> stopUntracked(std::shared_ptr<OrvoRadioPlayback> playback) {
  // The shared pointer in the coroutine keeps the playback alive until its stop has been answered.
  try {
    auto stopping = playback->stop();
    co_await stopping;
  } catch (...) {
  }
}

// Shown as the file pages show names: a byte of a name that is not UTF-8 as U+FFFD.
QString fileNameForStatus(const QString& path) {
  // "/music/a.mp3" is shown as "a.mp3"; a path without a slash is shown whole.
  const qsizetype slash = path.lastIndexOf(u'/');
  return orvoDisplayName(slash < 0 ? path : path.mid(slash + 1));
}

EncodableMap rectArguments(const QRect& rect) {
  return EncodableMap{{EncodableValue("x"), EncodableValue(double(rect.x()))},
                      {EncodableValue("y"), EncodableValue(double(rect.y()))},
                      {EncodableValue("width"), EncodableValue(double(rect.width()))},
                      {EncodableValue("height"), EncodableValue(double(rect.height()))}};
}

}  // namespace

// What the inputs leave out falls back to process-wide objects. lease_ is built from *bridge_, so
// the class has to declare bridge_ first, as members are initialised in the order of declaration.
// Either opener selects stream mode, in which choose_, slider_ and forward_ are not created and
// stay null.
OrvoNativeMediaPlayerScreen::OrvoNativeMediaPlayerScreen(OrvoNativeMediaPlayerInputs inputs, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      bridge_(inputs_.bridge ? inputs_.bridge : &OrvoMethodChannelNativeAppsBridge::instance()),
      states_(inputs_.states ? inputs_.states : &OrvoMethodChannelNativeAppsBridge::instance()),
      clock_(inputs_.clock ? inputs_.clock : &OrvoClock::system()),
      lifecycle_(inputs_.lifecycle ? inputs_.lifecycle : &OrvoPlatformSettings::instance()),
      lease_(*bridge_),
      streamMode_(bool(inputs_.openSource) || bool(inputs_.openPlayback)) {
  setObjectName(QStringLiteral("media-player"));
  if (!inputs_.streamStarter) {
    inputs_.streamStarter = [](std::shared_ptr<OrvoRadioByteSource> source) {
      return startOrvoRadioStream(std::move(source));
    };
  }
  if (!inputs_.audioPlayerFactory) inputs_.audioPlayerFactory = [] { return std::make_shared<ZulAudioPlayer>(); };
  if (inputs_.auth) {
    // Taken once: the screen belongs to the account it was opened under, and accountCurrent()
    // compares later ids with this one.
    ownerUid_ = inputs_.auth->uid();
    connect(inputs_.auth, &OrvoAuthController::changed, this, &OrvoNativeMediaPlayerScreen::accountChanged);
  }
  connect(lifecycle_, &OrvoPlatformSettings::lifecycleStateChanged, this,
          &OrvoNativeMediaPlayerScreen::lifecycleChanged);
  connect(states_, &OrvoNativeAppsStatesPort::states, this, &OrvoNativeMediaPlayerScreen::hostEvent);

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  if (!streamMode_) {
    choose_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Open media"));
    choose_->setObjectName(QStringLiteral("media-choose"));
    choose_->setIconName(QStringLiteral("folder_open"));
    orvoConnectPress(choose_, [this] { chooseMedia(Self(this)); });
    column->addWidget(choose_, 0, Qt::AlignLeft);
  }
  viewport_ = new MediaViewport;
  column->addWidget(viewport_, 1);
  progress_ = new OrvoCircularProgress;
  progress_->setObjectName(QStringLiteral("media-busy"));
  progress_->setValue(std::nullopt);
  progress_->setFixedSize(24, 24);
  column->addWidget(progress_, 0, Qt::AlignHCenter);

  auto* statusFrame = new StatusFrame;
  statusBox_ = statusFrame;
  auto* statusRow = new QHBoxLayout(statusBox_);
  statusRow->setContentsMargins(12, 10, 12, 10);
  statusIcon_ = new OrvoIcon(QStringLiteral("info"), 24);
  statusIcon_->setObjectName(QStringLiteral("media-status-setting"));
  statusRow->addWidget(statusIcon_, 0, Qt::AlignTop);
  auto* statusColumn = new QVBoxLayout;
  statusCaption_ = new OrvoText(QStringLiteral("Playback status"));
  statusCaption_->setRole(&OrvoTextTheme::labelMedium);
  statusColumn->addWidget(statusCaption_);
  statusText_ = new OrvoText(status_);
  statusText_->setObjectName(QStringLiteral("media-status"));
  statusText_->setWordWrap(true);
  statusText_->setBreaksLongWords(true);  // the tool's detail may hold a path
  statusColumn->addWidget(statusText_);
  statusRow->addLayout(statusColumn, 1);
  column->addWidget(statusBox_);

  if (!streamMode_) {
    slider_ = new SeekSlider;
    slider_->setObjectName(QStringLiteral("media-seek"));
    connect(slider_, &OrvoSlider::valueChanged, this, &OrvoNativeMediaPlayerScreen::sliderMoved);
    connect(slider_, &OrvoSlider::changeEnded, this, &OrvoNativeMediaPlayerScreen::sliderReleased);
    column->addWidget(slider_);
  }
  auto* buttons = new ButtonRow;
  playPause_ = mediaButton("play-pause", QStringLiteral("Play"), "play_arrow");
  orvoConnectPress(playPause_, [this] { playPause(); });
  buttons->add(playPause_);
  stop_ = mediaButton("stop", QStringLiteral("Stop"), "stop");
  orvoConnectPress(stop_, [this] { stopPressed(); });
  buttons->add(stop_);
  if (!streamMode_) {
    forward_ = mediaButton("forward", QStringLiteral("Forward 15s"), "fast_forward");
    orvoConnectPress(forward_, [this] { forwardPressed(); });
    buttons->add(forward_);
  }
  column->addWidget(buttons);

  // A phone at a large text size stacks the buttons taller than its window: the column scrolls
  // rather than cut the last of them off.
  orvo::media::buildMediaPage(this, inputs_.title, new OrvoScrollView(body), 1e9, 24);
  refresh();
}

OrvoNativeMediaPlayerScreen::~OrvoNativeMediaPlayerScreen() {
  // Comes first, for a guarded pointer to this object is still set while this destructor runs.
  // With the flag up guard() hands out empty pointers, so the stops started below run on without
  // the screen, and refresh() returns at once.
  closing_ = true;
  // The signal sources are cut before the engines stop, so none of them can call into the
  // half-destroyed screen.
  if (inputs_.auth) disconnect(inputs_.auth, nullptr, this, nullptr);
  disconnect(lifecycle_, nullptr, this, nullptr);
  disconnect(states_, nullptr, this, nullptr);
  ++openGeneration_;
  // No text is updated from here on; the two stops still detach their engines and end them in the
  // background.
  if (streamMode_) stopStream(false);
  stopFile(false);
  if (obscuredWatch_) disconnect(obscuredWatch_);
  if (binding_) binding_->setNativeSurfaceActive(this, false);
  if (!streamMode_) sendQuietly(lease_, QStringLiteral("close"), {});
}

// ---- checks and shown state ----

bool OrvoNativeMediaPlayerScreen::fileAudioMode() const {
  if (streamMode_ || !mediaPath_) return false;
  // accepts() is asked first, so a path the policy refuses does not count as audio and goes the
  // way of the video surface.
  return OrvoNativeMediaPolicy::accepts(*mediaPath_) && OrvoNativeMediaPolicy::kind(*mediaPath_) == OrvoMediaKind::audio;
}

bool OrvoNativeMediaPlayerScreen::accountCurrent() const {
  // A screen made without an account controller counts as current throughout.
  return !inputs_.auth || inputs_.auth->uid() == ownerUid_;
}

// The test for whatever comes back from an audio player. The player is compared by address only
// and not dereferenced. The generation covers what the address cannot: a new player may be
// allocated where an old one was, but a stop in between has raised the number.
bool OrvoNativeMediaPlayerScreen::currentFile(int generation, const ZulAudioPlayer* player) const {
  return active() && generation == fileGeneration_ && player && player == player_.get() && accountCurrent();
}

bool OrvoNativeMediaPlayerScreen::currentStream(int generation) const {
  return active() && accountCurrent() && generation == streamGeneration_;
}

OrvoNativeMediaPlayerScreen::Self OrvoNativeMediaPlayerScreen::guard() {
  // While the screen is being destroyed nothing may come back to it.
  return closing_ ? Self() : Self(this);
}

void OrvoNativeMediaPlayerScreen::setStatus(const QString& status) {
  // An unchanged text is neither announced again nor redrawn. Callers that also change busy_ or
  // playing_ therefore call refresh() themselves and do not count on the one below.
  if (status == status_) return;
  status_ = status;
  lifecycle_->announce(status_);
  refresh();
}

void OrvoNativeMediaPlayerScreen::refresh() {
  if (closing_) return;
  const bool hasPath = mediaPath_.has_value();
  if (choose_) choose_->setEnabled(!busy_);
  progress_->setVisible(busy_);
  statusText_->setText(status_);
  statusIcon_->setName(playing_ ? QStringLiteral("play_circle") : QStringLiteral("info"));
  playPause_->setText(playing_ ? QStringLiteral("Pause") : QStringLiteral("Play"));
  playPause_->setIconName(playing_ ? QStringLiteral("pause") : QStringLiteral("play_arrow"));
  playPause_->setEnabled(!busy_ && (hasPath || streamMode_) && accountCurrent());
  // Stop stays usable for streams and audio files while they are busy, so that a slow opening can
  // be ended. For the video surface it waits until the running command is done.
  stop_->setEnabled(streamMode_ || fileAudioMode() || (!busy_ && hasPath));
  if (forward_) forward_->setEnabled(!busy_ && hasPath);
  if (slider_) {
    // Setting the value would otherwise emit valueChanged, and sliderMoved() would send the
    // playback's own progress back to it as a seek.
    const QSignalBlocker quiet(slider_);
    // While the length is unknown the range is 0 to 1 and the slider is disabled. The position is
    // clamped to the same range, so a position of 5 with no length stands at 1.
    slider_->setRange(0, duration_ > 0 ? duration_ : 1);
    slider_->setValue(std::clamp(position_, 0.0, duration_ > 0 ? duration_ : 1.0));
    slider_->setEnabled(duration_ > 0 && !busy_);
  }
  Q_EMIT stateChanged();
}

QString OrvoNativeMediaPlayerScreen::stoppedStatus(bool stream) const {
  // An engine whose stop failed stays in its retiring list, so a list that is not empty means
  // something may still be playing.
  const bool stuck = stream ? !retiringPlaybacks_.isEmpty() : !retiringPlayers_.isEmpty();
  return stuck ? kStuck : QStringLiteral("Stopped");
}

QRect OrvoNativeMediaPlayerScreen::viewportRect() const {
  // A viewport without an area gives a null rectangle at the origin; its size is zero in both
  // directions.
  if (!viewport_ || viewport_->size().isEmpty()) return QRect();
  const QPoint topLeft = viewport_->mapTo(viewport_->window(), QPoint(0, 0));
  // The inset depends on whether the scope offers a covered() flag at all, not on the flag's
  // value. It comes off the right edge only, and a viewport narrower than the inset ends at width
  // 0, not below it.
  const int inset = obscured_ ? kTabHostInset : 0;
  return QRect(topLeft, QSize(std::max(0, viewport_->width() - inset), viewport_->height()));
}

// ---- surroundings ----

void OrvoNativeMediaPlayerScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Scope, navigator and frame are found through the ancestors, so they are looked up on show,
  // when the page has its place in the tree, and again on each later show.
  const bool framed = OrvoAppearanceScope::usesRefinedPresentation(this);
  static_cast<StatusFrame*>(statusBox_)->framed = framed;
  statusIcon_->setVisible(framed);
  statusCaption_->setVisible(framed);
  statusText_->setAlignment(framed ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
  if (auto* frame = findChild<OrvoTamberloModuleFrame*>()) static_cast<MediaViewport*>(viewport_)->setRounded(frame->isWide());
  resolveSurroundings();
  watchGeometry();
  // A later show refreshes the surroundings above but does not start playback a second time.
  if (started_) return;
  started_ = true;
  // After the first frame, as the screen's own start.
  QTimer::singleShot(0, this, [this] {
    startPending_ = true;
    startOnceActive();
  });
}

void OrvoNativeMediaPlayerScreen::startOnceActive() {
  // A tab host may show its layer only after the page's first frame: the start waits for it.
  if (!startPending_ || !active() || !accountCurrent()) return;
  startPending_ = false;
  if (streamMode_) {
    startStream(Self(this));
  } else if (inputs_.initialPath) {
    openPath(*inputs_.initialPath);
  }
}

bool OrvoNativeMediaPlayerScreen::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // Before the first show a new parent needs no handling, as showEvent() does the same two steps.
  if (event->type() == QEvent::ParentChange && started_) {
    resolveSurroundings();
    watchGeometry();
  }
  return handled;
}

bool OrvoNativeMediaPlayerScreen::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::ParentChange: scheduleResize(); break;
    default: break;
  }
  // The filter only watches: each event goes on to the base class whether or not it asked for a
  // new measurement.
  return QWidget::eventFilter(watched, event);
}

void OrvoNativeMediaPlayerScreen::watchGeometry() {
  // Taken off the old chain first. After a move to another parent, former ancestors would
  // otherwise go on causing measurements; the guarded pointers skip those already destroyed.
  for (const QPointer<QWidget>& widget : watchedAncestors_) {
    if (widget) widget->removeEventFilter(this);
  }
  watchedAncestors_.clear();
  // The viewport's place in the window changes only when it or one of its ancestors moves or
  // resizes; only then is the rectangle measured again.
  for (QWidget* widget = viewport_; widget; widget = widget->parentWidget()) {
    widget->installEventFilter(this);
    watchedAncestors_.push_back(widget);
    if (widget->isWindow()) break;
  }
  // Measures once at once, since the new chain may already put the viewport somewhere else.
  scheduleResize();
}

void OrvoNativeMediaPlayerScreen::scheduleResize() {
  // One layout pass can move and resize several ancestors in a row. The flag folds these events
  // into a single measurement, which the zero timer runs after they have been handled. The mode is
  // tested inside the timer, because the file may have changed by then.
  if (resizeQueued_ || closing_) return;
  resizeQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    resizeQueued_ = false;
    if (!streamMode_ && !fileAudioMode() && mediaPath_ && active()) invokeSurface(Self(this), QStringLiteral("resize"), {});
  });
}

void OrvoNativeMediaPlayerScreen::resolveSurroundings() {
  // Reads scope, navigator, route and binding afresh and rewires a signal only where its source
  // has changed. The method is connected to those signals itself, so connecting again on each run
  // would multiply the calls.
  OrvoRingPressScope* scope = OrvoRingPressScope::maybeOf(this);
  if (scope != scope_) {
    if (scope_) disconnect(scope_, nullptr, this, nullptr);
    scope_ = scope;
    if (scope) connect(scope, &OrvoScopeWidget::changed, this, &OrvoNativeMediaPlayerScreen::resolveSurroundings);
  }
  OrvoNavigator* navigator = parentWidget() ? OrvoNavigator::maybeOf(parentWidget()) : nullptr;
  if (navigator != navigator_) {
    if (navigator_) disconnect(navigator_, nullptr, this, nullptr);
    navigator_ = navigator;
    if (navigator) {
      connect(navigator, &OrvoNavigator::routesChanged, this, &OrvoNativeMediaPlayerScreen::resolveSurroundings);
    }
  }
  // A screen that lies in no route of the navigator, or has no navigator, counts as current; only
  // a route that holds it and is covered by another makes it invisible.
  bool routeCurrent = true;
  if (navigator) {
    for (OrvoRoute* route : navigator->routes()) {
      if (route->widget() && (route->widget() == this || route->widget()->isAncestorOf(this))) {
        routeCurrent = route->isCurrent();
        break;
      }
    }
  }
  // The old value is kept to find the change from visible to hidden. The stop below then runs once
  // for that change and not on each later signal while the page stays hidden.
  const bool wasVisible = visible_;
  visible_ = routeCurrent && (scope ? scope->visible() : true);

  OrvoRingPressBinding* binding = scope ? scope->binding() : nullptr;
  if (binding != binding_) {
    // The old binding is released before the new one replaces it; otherwise it would keep this
    // screen marked as an active surface.
    if (binding_) binding_->setNativeSurfaceActive(this, false);
    binding_ = binding;
  }
  if (binding_) binding_->setNativeSurfaceActive(this, visible_ && nativeVideoMode());

  if (wasVisible && !visible_) {
    // Leaving the foreground stops; it never pauses.
    ++openGeneration_;
    // The generation raised just before makes an opening still in progress give up at its next
    // check.
    if (streamMode_) {
      stopStream();
    } else if (fileAudioMode()) {
      stopFile();
    } else {
      invokeSurface(Self(this), QStringLiteral("mediaStop"), {});
    }
  }

  OrvoObservableBool* obscured = scope ? scope->covered() : nullptr;
  if (obscured != obscured_) {
    if (obscuredWatch_) disconnect(obscuredWatch_);
    obscured_ = obscured;
    if (obscured) {
      obscuredWatch_ = connect(obscured, &OrvoObservableBool::changed, this,
                               &OrvoNativeMediaPlayerScreen::syncSurfaceVisibility);
    }
  }
  syncSurfaceVisibility();
  refresh();
  // The page may have become visible just now, so a start that was waiting for this is made here.
  startOnceActive();
}

void OrvoNativeMediaPlayerScreen::syncSurfaceVisibility() {
  if (streamMode_ || fileAudioMode()) return;
  // Three things hide the surface: the page is not visible, the picker is being opened or shown,
  // or the scope reports the page as covered. The result is sent on each call, even when it is the
  // same as before.
  const bool shown = visible_ && !choosing_ && !(obscured_ && obscured_->value());
  sendQuietly(lease_, QStringLiteral("nativeSurfaceSetVisible"),
              EncodableMap{{EncodableValue("visible"), EncodableValue(shown)}});
}

void OrvoNativeMediaPlayerScreen::lifecycleChanged(OrvoLifecycleState state) {
  resumed_ = state == OrvoLifecycleState::resumed;
  if (resumed_) {
    startOnceActive();  // a start not yet made; coming back restarts nothing
    return;
  }
  ++openGeneration_;
  if (streamMode_) {
    stopStream();
  } else if (fileAudioMode()) {
    stopFile();
  } else {
    invokeSurface(Self(this), QStringLiteral("mediaStop"), {});
    // An opening that finds its generation outdated returns without touching busy_, so the flag is
    // cleared here; otherwise the buttons would stay disabled.
    busy_ = false;
    playing_ = false;
    refresh();
  }
}

void OrvoNativeMediaPlayerScreen::accountChanged() {
  if (accountCurrent()) return;
  ++openGeneration_;
  // The three engines are told to stop whatever the mode, so nothing goes on playing for the
  // former account.
  stopFile();
  stopStream();
  invokeSurface(Self(this), QStringLiteral("mediaStop"), {});
  // Set after the stops, because each of them writes "Stopping…". finishStop() checks the account
  // before it writes its own text, so this message is not replaced by "Stopped".
  setStatus(kAccountChanged);
  refresh();
}

// ---- host events ----

void OrvoNativeMediaPlayerScreen::hostEvent(const OrvoNativeAppsState& event) {
  if (event.kind == QLatin1String("media-picked")) {
    if (event.value && active() && accountCurrent()) openPath(*event.value);
    return;
  }
  // The host's playback events describe the video surface. While an audio file or a stream plays
  // they are ignored, or they would overwrite that engine's state.
  if (!active() || !accountCurrent() || !nativeVideoMode() || event.kind != QLatin1String("media")) return;
  const QString value = event.value.value_or(QString());
  if (value == QLatin1String("position")) {
    const QStringList parts = event.detail.value_or(QString()).split(u':');
    if (parts.size() != 2) return;
    bool positionOk = false, lengthOk = false;
    const double position = parts[0].toDouble(&positionOk);
    const double length = parts[1].toDouble(&lengthOk);
    if (!positionOk || !lengthOk || !std::isfinite(position) || !std::isfinite(length) || length <= 0) return;
    duration_ = length;
    position_ = std::clamp(position, 0.0, length);
    refresh();
    return;
  }
  bool playing = playing_;
  if (value == QLatin1String("playing")) {
    playing = true;
  } else if (value == QLatin1String("paused") || value == QLatin1String("stopped") || value == QLatin1String("ended") ||
             value == QLatin1String("error")) {
    playing = false;
  }
  // The detail is preferred as text, then the bare value, and an event with neither keeps the
  // current status. A value not named above changes the text but leaves playing_ as it was.
  const QString status = event.detail ? *event.detail : event.value ? *event.value : status_;
  if (status == status_ && playing == playing_) return;
  playing_ = playing;
  // setStatus() refreshes the widgets by itself, so the other branch is only for a change of
  // playing_ under the same text.
  if (status != status_) {
    setStatus(status);
  } else {
    refresh();
  }
}

// ---- buttons ----

void OrvoNativeMediaPlayerScreen::playPause() {
  if (streamMode_) {
    toggleStream(Self(this));
  } else if (fileAudioMode()) {
    toggleFile(Self(this));
  } else {
    // The command does not set playing_ when it succeeds; the host's own playing or paused event
    // does that in hostEvent().
    runCommand(Self(this), QStringLiteral("mediaToggle"),
               playing_ ? QStringLiteral("Pausing playback…") : QStringLiteral("Starting playback…"), {});
  }
}

void OrvoNativeMediaPlayerScreen::stopPressed() {
  if (streamMode_) {
    stopStream();
  } else if (fileAudioMode()) {
    stopFile();
  } else {
    runCommand(Self(this), QStringLiteral("mediaStop"), QStringLiteral("Stopping playback…"), {});
  }
}

void OrvoNativeMediaPlayerScreen::forwardPressed() {
  if (fileAudioMode()) {
    // The audio player takes an absolute place, so 15 is added to the shown position; the host
    // below gets a relative step and adds it itself. From 40 seconds the audio file goes to 55.
    seekFile(Self(this), position_ + 15);
  } else {
    runCommand(Self(this), QStringLiteral("mediaSeek"), std::nullopt,
               EncodableMap{{EncodableValue("seconds"), EncodableValue(15)},
                            {EncodableValue("absolute"), EncodableValue(false)}});
  }
}

void OrvoNativeMediaPlayerScreen::sliderMoved(double value) {
  position_ = value;
  // The video surface follows each step of the slider. An audio file only gets its shown position
  // moved here, and one seek follows in sliderReleased().
  if (!fileAudioMode()) {
    runCommand(Self(this), QStringLiteral("mediaSeek"), std::nullopt,
               EncodableMap{{EncodableValue("seconds"), EncodableValue(value)},
                            {EncodableValue("absolute"), EncodableValue(true)}});
  }
}

void OrvoNativeMediaPlayerScreen::sliderReleased(double value) {
  if (fileAudioMode()) seekFile(Self(this), value);
}

// ---- surface calls ----

QCoro::Task<bool> OrvoNativeMediaPlayerScreen::invokeSurface(Self self, QString method, EncodableMap extra) {
  if (!self) co_return false;
  const QRect rect = self->viewportRect();
  const bool placing = method == QLatin1String("mediaOpen") || method == QLatin1String("resize");
  // A layout change that leaves the rectangle where it was needs no call and counts as a success.
  if (method == QLatin1String("resize") && self->lastRect_ == rect) co_return true;
  EncodableMap arguments = rectArguments(rect);
  for (const auto& entry : extra.entries) arguments.entries.push_back(entry);
  // A copy, since the screen may be destroyed while the call is under way.
  const OrvoNativeSurfaceLease lease = self->lease_;
  // Taken at once, so a resize measured while the host still opens the same rectangle sends nothing.
  const std::optional<QRect> previous = self->lastRect_;
  if (placing) self->lastRect_ = rect;
  bool ok = true;
  try {
    auto call = lease.invoke(method, std::move(arguments));
    co_await call;
  } catch (const std::exception&) {
    orvoLog("Media", QStringLiteral("The video surface refused ") + method + QStringLiteral(": ") +
                         orvoFailureTypeName(std::current_exception()));
    ok = false;
  }
  if (ok) co_return true;
  // Takes the early note back, but only if no newer placement has replaced it meanwhile. A refused
  // resize returns to the rectangle before it. A refused opening clears the note, so the next
  // resize is sent even for the same rectangle.
  if (self && placing && self->lastRect_ == rect) self->lastRect_ = method == QLatin1String("resize") ? previous : std::nullopt;
  // A refused resize does not end the playback, so it changes neither the status nor playing_.
  if (method == QLatin1String("resize")) co_return false;
  if (self) {
    self->playing_ = false;
    self->setStatus(kUnavailable);
    self->refresh();
  }
  co_return false;
}

QCoro::Task<std::optional<bool>> OrvoNativeMediaPlayerScreen::invokeWithin(Self self, QString method,
                                                                           EncodableMap extra) {
  // The answer has three values: true when the host accepted, false when it refused or the screen
  // has gone, and no value when the time limit passed first.
  if (!self) co_return false;
  OrvoClock& clock = *self->clock_;
  // Shared, because the call is awaited twice: against the time limit and then for its answer. The
  // limit only ends the waiting; the call itself runs on.
  OrvoCompletion<bool> call = orvoShareTask(invokeSurface(self, std::move(method), std::move(extra)));
  auto within = orvoWithin(clock, kSurfaceLimitMicros, call);
  if (!co_await within) co_return std::nullopt;
  auto answer = call.wait();
  co_return co_await answer;
}

QCoro::Task<void> OrvoNativeMediaPlayerScreen::runCommand(Self self, QString method, std::optional<QString> busyText,
                                                          EncodableMap extra) {
  if (!self) co_return;
  // A command with a busy text is exclusive: it gives up while another runs or the picker is open,
  // and it alone sets and clears busy_. Seeks come without a text, so several may overlap and none
  // of them releases a flag that another command holds.
  if (busyText) {
    if (self->busy_ || self->choosing_) co_return;
    self->busy_ = true;
    self->setStatus(*busyText);
    self->refresh();
  }
  auto within = invokeWithin(self, std::move(method), std::move(extra));
  const std::optional<bool> outcome = co_await within;
  if (!self) co_return;
  // Only the timeout is reported here, as invokeSurface() has already shown a refusal.
  if (!outcome) {
    self->playing_ = false;
    self->setStatus(kTooLong);
  }
  if (busyText) self->busy_ = false;
  self->refresh();
}

// ---- opening ----

void OrvoNativeMediaPlayerScreen::openPath(const QString& path) {
  if (closing_ || !active() || !accountCurrent()) return;
  // An earlier opening that is still waiting sees another number at its next check and gives up,
  // so the file chosen last wins.
  const int generation = ++openGeneration_;
  // Set before the modes are asked below, since the kind of engine depends on this path.
  mediaPath_ = path;
  position_ = 0;
  duration_ = 0;
  playing_ = false;
  busy_ = true;
  setStatus(QStringLiteral("Opening ") + fileNameForStatus(path) + u'…');
  if (binding_) binding_->setNativeSurfaceActive(this, visible_ && nativeVideoMode());
  // Opening the same file again can leave the status text unchanged, and then setStatus() returns
  // early; this call still shows the busy flag.
  refresh();
  if (fileAudioMode()) {
    // The video surface is no longer this screen's.
    sendQuietly(lease_, QStringLiteral("close"), {});
    openFile(Self(this), path, generation);
  } else {
    openVideo(Self(this), path, generation);
  }
}

QCoro::Task<void> OrvoNativeMediaPlayerScreen::openVideo(Self self, QString path, int generation) {
  // The audio player is ended without a text of its own, so "Opening …" stays on the screen.
  auto stopping = awaitQuietly(self->stopFile(false));
  co_await stopping;
  if (!self || !self->active() || !self->accountCurrent() || generation != self->openGeneration_) co_return;
  // A player that could not be stopped may still sound, so no video is started beside it. The user
  // is asked to press Stop, which tries the retirement again.
  if (!self->retiringPlayers_.isEmpty()) {
    self->busy_ = false;
    self->setStatus(kStuck);
    self->refresh();
    co_return;
  }
  bool late = false;
  auto opening = invokeWithin(self, QStringLiteral("mediaOpen"),
                              EncodableMap{{EncodableValue("path"), EncodableValue(path.toStdString())}});
  const std::optional<bool> opened = co_await opening;
  // No value means the time ran out. A plain false falls through to the end, where only busy_ is
  // cleared, because invokeSurface() has already set the message.
  if (!opened) {
    late = true;
  } else if (*opened && self && self->active() && generation == self->openGeneration_) {
    self->setStatus(QStringLiteral("Starting playback…"));
    auto toggling = invokeWithin(self, QStringLiteral("mediaToggle"), {});
    const std::optional<bool> toggled = co_await toggling;
    if (!toggled) late = true;
  }
  // A newer opening now has charge of busy_ and the status, so this run leaves both alone.
  if (!self || generation != self->openGeneration_) co_return;
  if (late) self->setStatus(kTooLong);
  self->busy_ = false;
  self->refresh();
}

QCoro::Task<void> OrvoNativeMediaPlayerScreen::openFile(Self self, QString path, int generation) {
  OrvoCompletion<void> stopping = self->stopFile(false);
  // Read after stopFile(), which has just raised it. If that made it 5, this opening owns 5; a
  // press on Stop makes it 6, and the checks below then fail.
  const int fileGeneration = self->fileGeneration_;
  auto stopped = awaitQuietly(stopping);
  co_await stopped;
  if (!self || !self->active() || fileGeneration != self->fileGeneration_ || generation != self->openGeneration_) {
    co_return;
  }
  if (!self->retiringPlayers_.isEmpty()) {
    self->busy_ = false;
    self->setStatus(kStuck);
    self->refresh();
    co_return;
  }
  const std::shared_ptr<ZulAudioPlayer> player = self->inputs_.audioPlayerFactory();
  // The bare pointer serves the handlers for comparison only. If they captured the shared pointer,
  // the player's own connections would keep it alive.
  ZulAudioPlayer* raw = player.get();
  self->player_ = player;
  OrvoNativeMediaPlayerScreen* screen = self.data();
  // Each connection is collected in playerWatch_, so that stopFile() can cut the handlers off
  // before the player is retired.
  self->playerWatch_ << connect(raw, &ZulAudioPlayer::positionStream, screen, [screen, fileGeneration, raw](qint64 ms) {
    if (!screen->currentFile(fileGeneration, raw)) return;
    screen->position_ = ms / 1000.0;
    screen->refresh();
  });
  self->playerWatch_ << connect(raw, &ZulAudioPlayer::playerStateStream, screen,
                                [screen, fileGeneration, raw](ZulAudioState state) {
                                  if (!screen->currentFile(fileGeneration, raw)) return;
                                  // Ready is dealt with by the wait further down. Any other state
                                  // arriving here ends the playback: as finished when completed,
                                  // as a failure otherwise.
                                  if (state.processingState == ZulAudioProcessingState::ready) return;
                                  const bool completed = state.processingState == ZulAudioProcessingState::completed;
                                  screen->playing_ = false;
                                  screen->busy_ = false;
                                  screen->setStatus(completed ? QStringLiteral("Playback finished.") : kNotPlayed);
                                  screen->refresh();
                                });
  bool failed = false;
  try {
    auto selecting = player->setFilePath(path);
    const qint64 lengthMs = co_await selecting;
    // The screen is checked again after each wait. A run that returns here need not end the
    // player, because the stop that superseded it has already taken the player over.
    if (!self || !self->currentFile(fileGeneration, raw)) co_return;
    self->duration_ = lengthMs / 1000.0;
    self->refresh();
    auto starting = player->play();
    co_await starting;
    if (!self || !self->currentFile(fileGeneration, raw)) co_return;
    auto ready = player->ready();
    co_await ready;
    if (!self || !self->currentFile(fileGeneration, raw)) co_return;
    // "Playing" is shown only after ready() has answered, not when play() returns.
    self->playing_ = true;
    self->busy_ = false;
    self->setStatus(QStringLiteral("Playing"));
    self->refresh();
  } catch (const std::exception&) {
    orvoLog("Media", QStringLiteral("An audio file could not be played: ") + orvoFailureTypeName(std::current_exception()));
    failed = true;
  }
  if (failed && self && self->currentFile(fileGeneration, raw)) {
    self->playing_ = false;
    self->busy_ = false;
    self->setStatus(QStringLiteral("This recording could not be played. Choose a readable audio file and try again."));
    self->refresh();
  }
}

QCoro::Task<void> OrvoNativeMediaPlayerScreen::toggleFile(Self self) {
  if (!self || self->busy_ || !self->active() || !self->accountCurrent()) co_return;
  // A missing player, as after Stop, or one without a length is replaced by opening the path anew.
  // Play after Stop therefore begins at the start of the file.
  if (!self->player_ || self->player_->duration() == 0) {
    if (self->mediaPath_) self->openPath(*self->mediaPath_);
    co_return;
  }
  const int generation = self->fileGeneration_;
  const std::shared_ptr<ZulAudioPlayer> player = self->player_;
  const bool wasPlaying = self->playing_;
  self->busy_ = true;
  self->refresh();
  bool failed = false;
  try {
    if (wasPlaying) {
      auto pausing = player->pause();
      co_await pausing;
    } else {
      auto starting = player->play();
      co_await starting;
      // play() may return after a stop has taken the player, so it is asked for ready() only while
      // it is still the current one.
      if (self && self->currentFile(generation, player.get())) {
        auto ready = player->ready();
        co_await ready;
      }
    }
  } catch (const std::exception&) {
    failed = true;
  }
  // Whatever replaced the player meanwhile has set the flags for its own run, so they are left
  // untouched.
  if (!self || !self->currentFile(generation, player.get())) co_return;
  if (failed) {
    self->playing_ = false;
    self->setStatus(kChangeFailed);
  } else {
    self->playing_ = !wasPlaying;
    self->setStatus(wasPlaying ? QStringLiteral("Paused") : QStringLiteral("Playing"));
  }
  self->busy_ = false;
  self->refresh();
}

QCoro::Task<void> OrvoNativeMediaPlayerScreen::seekFile(Self self, double seconds) {
  if (!self || !self->player_ || self->busy_ || !self->active()) co_return;
  const int generation = self->fileGeneration_;
  const std::shared_ptr<ZulAudioPlayer> player = self->player_;
  const bool wasPlaying = self->playing_;
  self->busy_ = true;
  self->refresh();
  // Negative seconds become 0 and the rest is rounded to whole milliseconds: 12.3456 gives 12346.
  const qint64 targetMs = std::llround(std::max(0.0, seconds) * 1000);
  bool failed = false;
  try {
    auto seeking = player->seek(targetMs);
    co_await seeking;
    // A paused file is not waited for; only a playing one has to report ready again before the
    // buttons are released.
    if (wasPlaying && self && self->currentFile(generation, player.get())) {
      auto ready = player->ready();
      co_await ready;
    }
  } catch (const std::exception&) {
    failed = true;
  }
  if (!self || !self->currentFile(generation, player.get())) co_return;
  if (failed) {
    self->playing_ = false;
    self->setStatus(QStringLiteral("This recording could not be moved. Try playing it again."));
  } else {
    // The player clamps to its length.
    self->position_ = std::min(targetMs, player->duration()) / 1000.0;
  }
  self->busy_ = false;
  self->refresh();
}

QCoro::Task<void> OrvoNativeMediaPlayerScreen::chooseMedia(Self self) {
  // One picker at a time, and none while a command runs. choosing_ also keeps runCommand() from
  // starting an exclusive command while the picker is open.
  if (!self || self->choosing_ || self->busy_) co_return;
  self->choosing_ = true;
  self->refresh();
  const OrvoNativeSurfaceLease lease = self->lease_;
  EncodableMap hidden{{EncodableValue("visible"), EncodableValue(false)}};
  auto hiding = sendQuietly(lease, QStringLiteral("nativeSurfaceSetVisible"), std::move(hidden));
  // Awaited, so that the host has answered the hiding before the picker is pushed.
  co_await hiding;
  std::optional<QString> chosen;
  if (self) {
    if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(self->parentWidget() ? self->parentWidget() : self.data())) {
      const QString home = self->inputs_.homePath.isEmpty() ? orvoLocalHomeDirectory() : self->inputs_.homePath;
      // Filled in the order of the struct's fields: the home folder serves both as the "Home
      // folder" target and as the folder shown first.
      OrvoMediaPickerInputs picker{home,
                                   self->inputs_.defaultMediaPath.isEmpty() ? orvoDefaultMediaPath()
                                                                             : self->inputs_.defaultMediaPath,
                                   home, self->inputs_.loadDirectory, self->inputs_.search};
      const QFuture<QVariant> result = navigator->push(new OrvoRoute(new OrvoMediaPickerScreen(std::move(picker))));
      const QVariant value = co_await result;
      // Going back without a choice gives an empty value, and then the current file stays as it
      // is.
      if (value.typeId() == QMetaType::QString && !value.toString().isEmpty()) chosen = value.toString();
    }
  }
  if (!self) co_return;
  if (chosen) {
    // The picker's route has just ended. visible_ is brought up to date first, because openPath()
    // returns at once on a screen that is not active.
    self->resolveSurroundings();
    self->openPath(*chosen);
  }
  if (!self) co_return;
  self->choosing_ = false;
  // With choosing_ cleared the surface may be shown again, after a choice as well as after going
  // back.
  self->syncSurfaceVisibility();
  self->refresh();
}

// ---- the audio file engine's stops ----

OrvoCompletion<void> OrvoNativeMediaPlayerScreen::stopFile(bool updateUi) {
  // Detaches the player at once and ends it in the background. From this line on currentFile()
  // fails for runs that began earlier, even though the player itself may take a while to stop.
  const int generation = ++fileGeneration_;
  const std::shared_ptr<ZulAudioPlayer> taken = std::move(player_);
  player_.reset();
  for (const QMetaObject::Connection& connection : playerWatch_) disconnect(connection);
  playerWatch_.clear();
  // A copy that also holds players whose earlier stop failed, so each stop tries them again.
  // retirePlayer() can change the member list while the loop below runs.
  QList<std::shared_ptr<ZulAudioPlayer>> retiring = retiringPlayers_;
  if (taken && !retiring.contains(taken)) retiring.push_back(taken);
  // The previous stop is waited for as well, so the completions form a chain and the newest one
  // stands for the stops before it.
  QList<OrvoCompletion<void>> waits{fileStop_};
  for (const std::shared_ptr<ZulAudioPlayer>& player : retiring) waits.push_back(retirePlayer(player));
  OrvoCompletion<void> done;
  // Stored before finishStop() starts, so that a stop arriving meanwhile waits for this one.
  fileStop_ = done;
  if (updateUi && !closing_) {
    playing_ = false;
    busy_ = false;
    position_ = 0;
    setStatus(QStringLiteral("Stopping…"));
    refresh();
  }
  finishStop(guard(), std::move(waits), std::nullopt, false, generation, updateUi, done);
  return done;
}

OrvoCompletion<void> OrvoNativeMediaPlayerScreen::retirePlayer(const std::shared_ptr<ZulAudioPlayer>& player) {
  // A player is retired by one run at a time, and a second caller gets the completion of the run
  // already under way.
  if (const auto running = playerRetirements_.constFind(player.get()); running != playerRetirements_.cend()) {
    return *running;
  }
  if (!retiringPlayers_.contains(player)) retiringPlayers_.push_back(player);
  OrvoCompletion<void> done;
  // Entered before the run starts. A task begins at once and may finish before control returns,
  // and its removal must then find the entry.
  playerRetirements_.insert(player.get(), done);
  runPlayerRetirement(guard(), player, done);
  return done;
}

QCoro::Task<void> OrvoNativeMediaPlayerScreen::runPlayerRetirement(Self self, std::shared_ptr<ZulAudioPlayer> player,
                                                                   OrvoCompletion<void> done) {
  bool ended = false;
  try {
    auto disposing = player->dispose();
    co_await disposing;
    ended = true;
  } catch (const std::exception&) {
  }
  // dispose() is the normal end, and stop() is tried only when it fails. Either one is enough for
  // the player to count as ended.
  if (!ended) {
    try {
      auto stopping = player->stop();
      co_await stopping;
      ended = true;
    } catch (const std::exception&) {
      orvoLog("Media", QStringLiteral("An audio player could not be stopped."));
    }
  }
  if (self) {
    // A player that could not be ended stays in the list: it blocks the next opening, changes the
    // status to the stuck message and is tried again by the next stop.
    if (ended) self->retiringPlayers_.removeAll(player);
    self->playerRetirements_.remove(player.get());
  }
  // Completed in each case, after a failure and without the screen too; the stops and openings
  // that wait for it would hang otherwise.
  done.complete();
}

QCoro::Task<void> OrvoNativeMediaPlayerScreen::finishStop(
    Self self, QList<OrvoCompletion<void>> waits,
    std::optional<OrvoCompletion<std::shared_ptr<OrvoRadioPlayback>>> pending, bool stream, int generation,
    bool updateUi, OrvoCompletion<void> done) {
  for (const OrvoCompletion<void>& wait : waits) {
    auto waiting = awaitQuietly(wait);
    co_await waiting;
  }
  // Stop may be pressed while a playback is still being opened. It cannot be reached yet, so it is
  // awaited here and ended as soon as it arrives; a failed opening leaves nothing to end.
  if (pending) {
    std::shared_ptr<OrvoRadioPlayback> late;
    try {
      auto arriving = pending->wait();
      late = co_await arriving;
    } catch (const std::exception&) {
    }
    if (late) {
      if (self) {
        auto retiring = awaitQuietly(self->retireStream(late));
        co_await retiring;
      } else {
        auto stopping = stopUntracked(late);
        co_await stopping;
      }
    }
  }
  // Only the newest stop writes the final text. After two quick stops with generations 3 and 4 the
  // first finds 4 and stays silent, as it does when a new start has raised the number.
  if (updateUi && self && generation == (stream ? self->streamGeneration_ : self->fileGeneration_) &&
      self->accountCurrent()) {
    self->setStatus(self->stoppedStatus(stream));
  }
  done.complete();
}

// ---- the stream engine ----

QCoro::Task<void> OrvoNativeMediaPlayerScreen::startStream(Self self) {
  if (!self || self->busy_ || !self->active() || !self->accountCurrent()) co_return;
  const int generation = ++self->streamGeneration_;
  self->busy_ = true;
  self->setStatus(QStringLiteral("Loading…"));
  self->refresh();
  // Waits for the last stop to finish, so that two recordings do not sound at once.
  auto previous = awaitQuietly(self->streamStop_);
  co_await previous;
  if (!self || !self->currentStream(generation)) co_return;
  QList<OrvoCompletion<void>> retiring;
  // Playbacks whose stop failed earlier are tried once more. The loop walks a copy, because
  // retireStream() can change the list.
  for (const std::shared_ptr<OrvoRadioPlayback>& playback : QList(self->retiringPlaybacks_)) {
    retiring.push_back(self->retireStream(playback));
  }
  for (const OrvoCompletion<void>& wait : retiring) {
    auto waiting = awaitQuietly(wait);
    co_await waiting;
  }
  if (!self || !self->currentStream(generation)) co_return;
  // Something still refuses to stop, so no second playback is opened beside it.
  if (!self->retiringPlaybacks_.isEmpty()) {
    self->busy_ = false;
    self->setStatus(kStuck);
    self->refresh();
    co_return;
  }

  const OrvoCompletion<std::shared_ptr<OrvoRadioPlayback>> pending = orvoShareTask(obtainPlayback(self, generation));
  // Kept in a member, so that a stop during the opening can wait for the playback and end it.
  self->pendingPlayback_ = pending;
  std::shared_ptr<OrvoRadioPlayback> playback;
  bool failed = false;
  try {
    auto arriving = pending.wait();
    playback = co_await arriving;
  } catch (const std::exception&) {
    orvoLog("Media", QStringLiteral("A recording did not start: ") + orvoFailureTypeName(std::current_exception()));
    failed = true;
  }
  // Clears only its own entry, as a newer start may have stored another one by now.
  if (self && self->pendingPlayback_ && self->pendingPlayback_->isSameAs(pending)) self->pendingPlayback_.reset();
  if (!failed && !playback) co_return;  // superseded while its source opened; the source was cancelled
  if (!failed && (!self || !self->currentStream(generation))) {
    // A stop that waited for the same opening may retire this playback too; retireStream() gives
    // both the same completion, so it is stopped once.
    if (self) {
      self->retireStream(playback);
    } else {
      stopUntracked(playback);
    }
    co_return;
  }
  if (!failed) {
    // Stored before ready() is awaited, so that Stop can reach the playback during that wait.
    self->playback_ = playback;
    try {
      auto ready = playback->ready();
      co_await ready;
    } catch (const std::exception&) {
      orvoLog("Media", QStringLiteral("A recording did not start: ") + orvoFailureTypeName(std::current_exception()));
      failed = true;
    }
  }
  if (failed) {
    if (playback) {
      if (self) {
        self->retireStream(playback);
      } else {
        stopUntracked(playback);
      }
    }
    // When the run has been superseded the failed playback is still retired above, but the message
    // and the flags belong to the newer run.
    if (self && self->currentStream(generation)) {
      self->playback_.reset();
      self->playing_ = false;
      self->busy_ = false;
      self->setStatus(kNotPlayed);
      self->refresh();
    }
    co_return;
  }
  if (!self || !self->currentStream(generation)) co_return;
  self->playing_ = true;
  self->busy_ = false;
  self->setStatus(QStringLiteral("Playing"));
  self->refresh();
  try {
    // The run stays here for as long as the recording plays. Its natural end then goes through the
    // same stop as the button, which releases the playback and leaves the player ready to start
    // again.
    auto ending = playback->ended();
    co_await ending;
  } catch (const std::exception&) {
  }
  if (self && self->currentStream(generation)) self->stopStream();
}

QCoro::Task<std::shared_ptr<OrvoRadioPlayback>> OrvoNativeMediaPlayerScreen::obtainPlayback(Self self, int generation) {
  // Copies: the operations must outlive this run whatever happens to the screen.
  const OrvoMediaPlaybackOpener openPlayback = self->inputs_.openPlayback;
  const OrvoMediaSourceOpener openSource = self->inputs_.openSource;
  const OrvoMediaStreamStarter starter = self->inputs_.streamStarter;
  // An opener that returns a finished playback takes precedence; the byte source and the starter
  // are used only without it.
  if (openPlayback) {
    auto opening = openPlayback();
    co_return co_await opening;
  }
  auto opening = openSource();
  std::shared_ptr<OrvoRadioByteSource> source = co_await opening;
  // The source has arrived too late, so it is cancelled here and an empty pointer tells
  // startStream() that there is nothing to play.
  if (!self || !self->currentStream(generation)) {
    if (source) {
      auto cancelling = source->cancel();
      co_await cancelling;
    }
    co_return std::shared_ptr<OrvoRadioPlayback>();
  }
  auto starting = starter(std::move(source));
  co_return co_await starting;
}

QCoro::Task<void> OrvoNativeMediaPlayerScreen::toggleStream(Self self) {
  if (!self) co_return;
  // With no playback, as before the first start or after a stop, the button starts the stream
  // anew.
  if (!self->playback_) {
    auto starting = startStream(self);
    co_await starting;
    co_return;
  }
  if (self->busy_) co_return;
  const int generation = self->streamGeneration_;
  const bool wasPlaying = self->playing_;
  const std::shared_ptr<OrvoRadioPlayback> playback = self->playback_;
  self->busy_ = true;
  self->refresh();
  bool failed = false;
  try {
    // The old state is the argument: a playing stream is paused with true, a paused one resumed
    // with false.
    auto pausing = playback->setPaused(wasPlaying);
    co_await pausing;
  } catch (const std::exception&) {
    failed = true;
  }
  if (!self || !self->currentStream(generation)) co_return;
  // A failed change leaves playing_ as it was, so the button still offers the same step;
  // toggleFile() clears it instead.
  if (failed) {
    self->setStatus(kChangeFailed);
  } else {
    self->playing_ = !wasPlaying;
    self->setStatus(wasPlaying ? QStringLiteral("Paused") : QStringLiteral("Playing"));
  }
  self->busy_ = false;
  self->refresh();
}

OrvoCompletion<void> OrvoNativeMediaPlayerScreen::stopStream(bool updateUi) {
  const int generation = ++streamGeneration_;
  const std::shared_ptr<OrvoRadioPlayback> taken = std::move(playback_);
  playback_.reset();
  // Copied and not cleared, as startStream() removes its own entry once the opening has answered.
  const std::optional<OrvoCompletion<std::shared_ptr<OrvoRadioPlayback>>> pending = pendingPlayback_;
  QList<std::shared_ptr<OrvoRadioPlayback>> retiring = retiringPlaybacks_;
  if (taken && !retiring.contains(taken)) retiring.push_back(taken);
  QList<OrvoCompletion<void>> waits{streamStop_};
  // The loop walks a local copy together with the playback just taken; retireStream() adds to the
  // member list itself.
  for (const std::shared_ptr<OrvoRadioPlayback>& playback : retiring) waits.push_back(retireStream(playback));
  OrvoCompletion<void> done;
  streamStop_ = done;
  if (updateUi && !closing_) {
    playing_ = false;
    busy_ = false;
    setStatus(QStringLiteral("Stopping…"));
    refresh();
  }
  // The flag true makes finishStop() compare with the stream's generation and not with the file's.
  finishStop(guard(), std::move(waits), pending, true, generation, updateUi, done);
  return done;
}

OrvoCompletion<void> OrvoNativeMediaPlayerScreen::retireStream(const std::shared_ptr<OrvoRadioPlayback>& playback) {
  // Entries of finished playbacks stay in the map, keyed by address. Those whose playback has been
  // freed are dropped first, since a new playback may get the same address and would then be taken
  // for one already stopped.
  for (auto it = streamRetirements_.begin(); it != streamRetirements_.end();) {
    it = it->second.first.expired() ? streamRetirements_.erase(it) : std::next(it);
  }
  // Covers a stop still running and one that has succeeded, so a playback is not stopped twice. A
  // failed stop has removed its entry and starts afresh.
  if (const auto known = streamRetirements_.find(playback.get()); known != streamRetirements_.end()) {
    return known->second.second;
  }
  if (!retiringPlaybacks_.contains(playback)) retiringPlaybacks_.push_back(playback);
  OrvoCompletion<void> done;
  // Entered before the run starts, because a stop that fails at once removes the entry before
  // control returns here.
  streamRetirements_[playback.get()] = {playback, done};
  runStreamRetirement(guard(), playback, done);
  return done;
}

QCoro::Task<void> OrvoNativeMediaPlayerScreen::runStreamRetirement(Self self, std::shared_ptr<OrvoRadioPlayback> playback,
                                                                   OrvoCompletion<void> done) {
  bool ended = false;
  try {
    auto stopping = playback->stop();
    co_await stopping;
    ended = true;
  } catch (const std::exception&) {
    orvoLog("Media", QStringLiteral("A recording could not be stopped."));
  }
  if (self) {
    if (ended) {
      // Leaves the retiring list only after a successful stop; while it is in there startStream()
      // refuses to open another.
      self->retiringPlaybacks_.removeAll(playback);
    } else {
      // The next stop tries again.
      self->streamRetirements_.erase(playback.get());
    }
  }
  // Completed after a failure too, so the stops that wait for it go on and can report the stuck
  // playback.
  done.complete();
}
