/*
 * Shows a 3D model in a native view placed over a placeholder widget and steers that view by
 * messages on a method channel. The page has the cache turn the model URL into a path, sends
 * "open" with the placeholder's global rectangle and waits for a "ready" message. Later moves and
 * visibility changes go through the same coroutine, one run at a time, while gestures become drag,
 * zoom and reset messages. Messages carry an owner number, and what arrives for an older number is
 * dropped. A failure closes the native side and offers a retry, which starts again under a new
 * number.
 */
#include "app/library/pages/orvo_codex_model_screen.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtGui/QWindow>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStackedLayout>
#include <cmath>

#include "app/account/api/orvo_pattern_cache.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/library/orvo_codex_model_cache.h"
#include "app/library/pages/orvo_codex_tablet.h"
#include "app/library/style/orvo_codex_style.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_elided_text.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_input_router.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_ticker.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/theme/tamberlo_material.h"
#include "engine/method_channel.h"

using orvo::engine::EncodableMap;
using orvo::engine::EncodableValue;

namespace {

constexpr QRgb kNightBlue = 0xFF0A1022;
// Times are in microseconds: 8 s for the viewer to report ready, 10 s for a spin, 0.3 s between
// the two taps of a double tap.
constexpr qint64 kReadinessMicros = 8'000'000;
constexpr qint64 kSpinMicros = 10'000'000;
constexpr qint64 kDoubleTapMicros = 300'000;
// Distance from the first press beyond which a press counts as a drag and no longer as a tap.
constexpr double kTapSlop = 18;

const QString kPreparing = QStringLiteral("Preparing native 3D artifact…");
const QString kOpening = QStringLiteral("Opening native 3D artifact…");
const QString kUnsupported = QStringLiteral("Unsupported artifact model URL.");
const QString kNotPrepared = QStringLiteral("Could not prepare the 3D artifact.");
const QString kNoViewer = QStringLiteral("The native 3D viewer is unavailable on this device.");
const QString kNotOpened = QStringLiteral("Could not open the native 3D artifact.");
const QString kArtifactUnavailable = QStringLiteral("The native 3D artifact is unavailable on this device.");

// Not owned: the messenger has to stay alive until setMessenger replaces it or sets null.
orvo::engine::MessengerEnd* gModelMessenger = nullptr;
std::unique_ptr<orvo::engine::MethodChannel> gModelChannel;
// Grows by one for each screen and each retry, starting from 1, so 0 is free to mean that no
// screen holds the handler.
int gOwnerCounter = 0;
int gActiveOwner = 0;

EncodableValue key(const char* name) { return EncodableValue(name); }

EncodableMap withOwner(int owner, EncodableMap more = {}) {
  EncodableMap map{{key("owner"), EncodableValue(owner)}};
  for (const auto& entry : more.entries) map.set(entry.key, entry.value);
  return map;
}

EncodableMap rectangle(int owner, const QRectF& rect) {
  return withOwner(owner, EncodableMap{{key("x"), EncodableValue(rect.x())},
                                       {key("y"), EncodableValue(rect.y())},
                                       {key("width"), EncodableValue(rect.width())},
                                       {key("height"), EncodableValue(rect.height())}});
}

// Sends without waiting; a failure changes nothing.
QCoro::Task<void> invokeQuietly(std::string method, EncodableMap arguments) {
  // The arguments are taken by value and no page is touched, so this may still be waiting for its
  // reply after the screen that started it is gone.
  try {
    auto calling = OrvoCodexModelChannel::invoke(std::move(method), EncodableValue(std::move(arguments)));
    co_await std::move(calling);
  } catch (...) {
  }
}

// Dropping the returned task does not cancel it: a QCoro task starts at once and runs on without
// its handle.
void sendQuietly(std::string method, EncodableMap arguments) { invokeQuietly(std::move(method), std::move(arguments)); }

// The title on one line, cut with an ellipsis.
// The bar's title on one line, ending with "…" where the bar is too narrow for it, in the
// community's header ink, taken anew whenever the theme changes.
class ModelTitle : public OrvoElidedText {
 public:
  explicit ModelTitle(const QString& text) : OrvoElidedText(text) {
    setObjectName(QStringLiteral("artifact-model-title"));
    setRole(&OrvoTextTheme::titleLarge);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    OrvoTooltip::install(this, text);
    restyle();
  }

 protected:
  bool event(QEvent* event) override {
    const QEvent::Type type = event->type();
    // The title is built before it has a parent, so the ink is looked up again on Polish and Show,
    // when its place in the widget tree is known.
    if (type == orvoThemeChangeEventType() || type == QEvent::Polish || type == QEvent::Show) restyle();
    return OrvoElidedText::event(event);
  }

 private:
  void restyle() {
    OrvoTextStyle over;
    over.size = 20;
    over.weight = 500;
    over.color = orvoCommunityHeaderInk(this, QColor::fromRgba(0xFFF2F5FF));
    // Without this comparison each Show or theme event would set the same override again.
    if (over.color != effectiveStyle().color || effectiveStyle().size != over.size) setStyleOverride(over);
  }
};

}  // namespace

// The placeholder area the native view covers: the background, the status text, and the gestures
// taken at the window (a finger and a mouse alike).
class OrvoCodexModelScreen::Viewport : public QWidget {
 public:
  explicit Viewport(OrvoCodexModelScreen* page) : page_(page) {
    setObjectName(QStringLiteral("artifact-model-viewport"));
    setAccessibleName(QStringLiteral("artifact-model-viewport"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    new OrvoPointerListener(this, [this](const OrvoPointerEvent& event) { pointer(event); });
  }
  void setLook(QColor background, QColor ink) {
    background_ = background;
    ink_ = ink;
    update();
  }
  void setStatus(const QString& status) {
    status_ = status;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), background_);
    if (status_.isEmpty()) return;
    painter.setPen(ink_);
    painter.setFont(orvoFontFor(this, OrvoTextStyle{}));
    painter.drawText(QRectF(rect()).adjusted(24, 24, -24, -24), Qt::AlignCenter | Qt::TextWordWrap, status_);
  }

 private:
  QPointF focal() const {
    QPointF sum;
    for (const QPointF& at : points_) sum += at;
    return points_.isEmpty() ? QPointF() : sum / double(points_.size());
  }
  // Mean distance of the pointers from their centre: two fingers 200 apart give 100, a single
  // finger gives 0. That is why a zoom needs at least two.
  double span() const {
    const QPointF centre = focal();
    double sum = 0;
    for (const QPointF& at : points_) sum += std::hypot(at.x() - centre.x(), at.y() - centre.y());
    return points_.isEmpty() ? 0 : sum / double(points_.size());
  }
  // A new set of pointers starts the gesture's measures afresh.
  void restart() {
    lastFocal_ = focal();
    startSpan_ = span();
    // The scale reached so far becomes the new base, so adding or lifting a finger causes no jump.
    // With 1.5 reached and a new span of 80, spreading to 120 gives 1.5 * 120 / 80 = 2.25.
    scaleBase_ = lastScaleSeen_;
  }
  // Turns the moves gathered since the last update into one. Besides the queued timer, a press or
  // release calls it before the set of pointers changes, so that pending movement is measured with
  // the pointers that made it. The timer then finds nothing queued, unless newer moves have come
  // in.
  void flush() {
    if (!updateQueued_) return;
    updateQueued_ = false;
    if (points_.isEmpty()) return;
    const QPointF now = focal();
    double scale = lastScaleSeen_;
    if (points_.size() >= 2 && startSpan_ > 0) scale = scaleBase_ * span() / startSpan_;
    lastScaleSeen_ = scale;
    page_->gestureUpdated(int(points_.size()), now - lastFocal_, scale);
    lastFocal_ = now;
  }
  void pointer(const OrvoPointerEvent& event) {
    using Phase = OrvoPointerEvent::Phase;
    if (event.phase == Phase::hover) return;
    if (event.phase == Phase::down) {
      flush();
      // Only the first pointer opens a gesture; further fingers join it and keep its scale and its
      // moved_ mark.
      if (points_.isEmpty()) {
        lastScaleSeen_ = 1.0;
        moved_ = false;
        downAt_ = event.globalPosition;
        page_->gestureStarted();
      }
      points_.insert(event.pointer, event.globalPosition);
      if (points_.size() > 1) moved_ = true;  // a pinch is no tap
      restart();
      return;
    }
    // Moves and releases of a pointer that was not pressed on this widget are ignored.
    if (!points_.contains(event.pointer)) return;
    if (event.phase == Phase::move) {
      points_[event.pointer] = event.globalPosition;
      // moved_ stays set until the next gesture: a finger that strays 20 away and comes back to
      // its start is still no tap.
      if (std::hypot(event.globalPosition.x() - downAt_.x(), event.globalPosition.y() - downAt_.y()) > kTapSlop) {
        moved_ = true;
      }
      // The pointers of one touch event arrive one by one: they make one update.
      if (!updateQueued_) {
        updateQueued_ = true;
        QTimer::singleShot(0, this, [this] { flush(); });
      }
      return;
    }
    // Whatever is not a hover, press or move ends the pointer. The gesture goes on while other
    // pointers remain, and only a true release can complete a tap.
    flush();
    points_.remove(event.pointer);
    if (!points_.isEmpty()) {
      restart();
      return;
    }
    if (event.phase == Phase::up && !moved_) {
      // Taps released at 1.00 s and 1.25 s reset the view. The stored time is cleared then, so a
      // third quick tap begins a new pair; a drag or pinch in between clears it as well.
      if (lastTapMicros_ > 0 && event.micros - lastTapMicros_ <= kDoubleTapMicros) {
        lastTapMicros_ = 0;
        page_->resetView();
      } else {
        lastTapMicros_ = event.micros;
      }
    } else {
      lastTapMicros_ = 0;
    }
  }

  OrvoCodexModelScreen* page_;
  QColor background_ = QColor::fromRgba(kNightBlue);
  QColor ink_ = Qt::white;
  QString status_;
  QHash<int, QPointF> points_;
  QPointF lastFocal_;
  QPointF downAt_;
  double startSpan_ = 0;
  double scaleBase_ = 1.0;
  // Scale since the first pointer went down, kept while fingers come and go; scaleBase_ is its
  // value at the last change of pointers.
  double lastScaleSeen_ = 1.0;
  bool moved_ = false;
  bool updateQueued_ = false;
  qint64 lastTapMicros_ = 0;
};

// Removes the old channel's handler before dropping the channel. The handler is not carried over
// to the new channel, so a screen has to install its own again.
void OrvoCodexModelChannel::setMessenger(orvo::engine::MessengerEnd* messenger) {
  if (gModelChannel) gModelChannel->setMethodCallHandler({});
  gModelChannel.reset();
  gModelMessenger = messenger;
  if (messenger) {
    gModelChannel = std::make_unique<orvo::engine::MethodChannel>(*messenger, QString::fromLatin1(kChannelName));
  }
}

// Builds a channel for this one call, kept in the coroutine frame until the reply arrives. With no
// messenger it throws the MissingHandlerError that synchronise turns into the "viewer is
// unavailable" message.
QCoro::Task<void> OrvoCodexModelChannel::invoke(std::string method, EncodableValue arguments) {
  if (!gModelMessenger) throw orvo::engine::MissingHandlerError(QString::fromLatin1(kChannelName));
  orvo::engine::MethodChannel channel(*gModelMessenger, QString::fromLatin1(kChannelName));
  auto calling = channel.invokeMethod(std::move(method), std::move(arguments));
  co_await calling;
}

// The channel has one handler for the whole process, so the latest caller replaces the one before.
// With no messenger set, the handler is dropped and not kept for later.
void OrvoCodexModelChannel::setCallHandler(CallHandler handler) {
  if (!gModelChannel) return;
  if (!handler) {
    gModelChannel->setMethodCallHandler({});
    return;
  }
  gModelChannel->setMethodCallHandler([handler](const orvo::engine::MethodCall& call,
                                                std::unique_ptr<orvo::engine::MethodResult> result) {
    // Answered before the handler runs, so the sender sees success whatever the handler does; an
    // exception is logged by type and goes no further.
    result->success();
    try {
      handler(call.method, call.arguments);
    } catch (...) {
      orvoLog("Codex", QStringLiteral("A 3D viewer message failed: ") + orvoFailureTypeName(std::current_exception()));
    }
  });
}

OrvoCodexModelScreen::OrvoCodexModelScreen(QString modelUrl, QString title, QWidget* parent)
    : OrvoCodexModelScreen(std::move(modelUrl), std::move(title), nullptr, nullptr, parent) {}

// A null cache or clock selects the shared cache or the system clock. A clock passed in must
// outlive the screen, because the destructor may still cancel timers on it. validUrl_ is worked
// out from the member url_, so url_ has to stay declared before it in the class.
OrvoCodexModelScreen::OrvoCodexModelScreen(QString modelUrl, QString title, std::shared_ptr<OrvoCodexModelCache> cache,
                                           OrvoClock* clock, QWidget* parent)
    : QWidget(parent),
      url_(std::move(modelUrl)),
      title_(std::move(title)),
      validUrl_(OrvoCodexModelCache::isModelUrl(url_)),
      cache_(cache ? std::move(cache) : sharedCache()),
      clock_(clock ? clock : &OrvoClock::system()),
      owner_(++gOwnerCounter),
      status_(kPreparing) {
  setObjectName(QStringLiteral("artifact-model-screen"));
  appResumed_ = OrvoPlatformSettings::instance().lifecycleState() == OrvoLifecycleState::resumed;
  reduceMotion_ = animationsDisabled();

  resetButton_ = orvoCodexIconButton("artifact-model-reset", "center_focus_strong", QStringLiteral("Reset model view"));
  orvoConnectPress(resetButton_, [this] { resetView(); });
  rotateButton_ = orvoCodexIconButton("artifact-model-rotate", "3d_rotation", QStringLiteral("Rotate for 10 seconds"));
  orvoConnectPress(rotateButton_, [this] { rotate(); });
  OrvoAppBarConfig bar;
  bar.title = new ModelTitle(title_);
  bar.actions = {resetButton_, rotateButton_};
  auto* appBar = new OrvoAppBar(bar);
  appBar->setObjectName(QStringLiteral("artifact-model-app-bar"));
  // The bar has a theme scope of its own, so followLook can recolour it without changing the theme
  // of the rest of the page.
  barScope_ = new OrvoThemeScope(orvoCodexTheme(OrvoThemeScope::of(this), true));
  barScope_->setAnimationDuration(0);
  barScope_->setChild(appBar);

  auto* page = new QWidget;
  page_ = page;
  page->setObjectName(QStringLiteral("artifact-model-page"));
  page->setAutoFillBackground(true);
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(barScope_);
  auto* bodyHolder = new QWidget;
  // rebuild picks the child by index, 0 for the viewport and 1 for the failure panel, so the order
  // in which they are added matters.
  body_ = new QStackedLayout(bodyHolder);
  viewport_ = new Viewport(this);
  body_->addWidget(viewport_);
  auto* failure = new QWidget;
  failure->setObjectName(QStringLiteral("artifact-model-failure"));
  auto* failureColumn = new QVBoxLayout(failure);
  failureColumn->setContentsMargins(24, 24, 24, 24);
  failureColumn->addStretch(1);
  message_ = new OrvoText;
  message_->setObjectName(QStringLiteral("artifact-model-message"));
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  failureColumn->addWidget(message_);
  failureColumn->addSpacing(16);
  retryButton_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Retry"));
  retryButton_->setObjectName(QStringLiteral("artifact-model-retry"));
  retryButton_->setIconName(QStringLiteral("refresh"));
  orvoConnectPress(retryButton_, [this] { retry(); });
  failureColumn->addWidget(retryButton_, 0, Qt::AlignHCenter);
  failureColumn->addStretch(1);
  body_->addWidget(failure);
  column->addWidget(bodyHolder, 1);

  auto* themed = new OrvoCodexThemeScope(page, true);
  themed->setObjectName(QStringLiteral("artifact-model-theme"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(themed);

  OrvoPlatformSettings& settings = OrvoPlatformSettings::instance();
  connect(&settings, &OrvoPlatformSettings::lifecycleStateChanged, this, &OrvoCodexModelScreen::lifecycleChanged);
  connect(&settings, &OrvoPlatformSettings::settingsChanged, this, &OrvoCodexModelScreen::followSettings);
  connect(&OrvoAnimationSwitch::instance(), &OrvoAnimationSwitch::switched, this, [this] { followPresentation(); });
  orvoWatchTamberloLook(this, [this] { followLook(); });
  // Done last: both the message handler and rebuild reach the viewport, the message text and the
  // buttons, which must exist by then.
  installHandler();
  rebuild();
}

// The handler is removed only while this screen still holds it, since a newer screen may have
// installed its own. The closing messages can go out after the object is gone, because their
// coroutine works on copies of the owner number and the opened flag.
OrvoCodexModelScreen::~OrvoCodexModelScreen() {
  disposed_ = true;
  cancelTimer(readinessTimer_);
  cancelTimer(spinTimer_);
  if (gActiveOwner == owner_) {
    gActiveOwner = 0;
    OrvoCodexModelChannel::setCallHandler({});
  }
  closeNative();
}

// Made on first use and kept for the rest of the process, so screens opened one after another
// share it.
std::shared_ptr<OrvoCodexModelCache> OrvoCodexModelScreen::sharedCache() {
  static const std::shared_ptr<OrvoCodexModelCache> cache = std::make_shared<OrvoCodexModelCache>();
  return cache;
}

bool OrvoCodexModelScreen::animationsDisabled() const {
  return OrvoPlatformSettings::instance().disableAnimations() || OrvoMediaScope::disableAnimationsOf(this);
}

// Takes the single handler over from whichever screen had it; that screen hears nothing more from
// the viewer until it installs its own again. The Self is tested at each message because the
// channel does not keep the screen alive.
void OrvoCodexModelScreen::installHandler() {
  gActiveOwner = owner_;
  Self self(this);
  OrvoCodexModelChannel::setCallHandler([self](const std::string& method, const EncodableValue& arguments) {
    if (self) self->receive(method, arguments);
  });
}

// Accepts only "modelState" messages for the current owner. If a retry has moved the number from 4
// to 5, a late "ready" for 4 ends here. A failed page takes no message until it is retried.
void OrvoCodexModelScreen::receive(const std::string& method, const EncodableValue& arguments) {
  if (disposed_ || method != "modelState") return;
  const EncodableMap* map = arguments.asMap();
  const EncodableValue* owner = map ? map->find(std::string("owner")) : nullptr;
  if (!owner || owner->asInt() != std::optional<int64_t>(owner_) || failed_) return;
  const EncodableValue* stateValue = map->find(std::string("state"));
  const std::string* state = stateValue ? stateValue->asString() : nullptr;
  if (!state) return;
  if (*state == "ready") {
    ready_ = true;
    cancelTimer(readinessTimer_);
    setStatus(QString());
    rebuild();
  } else if (state->rfind("error:", 0) == 0) {
    logCode(QString::fromStdString(*state), true);
    fail(kArtifactUnavailable);
  }
}

// Logs a code only if the whole string has the expected form, and drops it silently otherwise:
// "error:load-failed" passes as a native code, "error:Load failed" does not. Free text with spaces
// or slashes, such as a path, therefore stays out of this line.
void OrvoCodexModelScreen::logCode(const QString& code, bool native) {
  static const QRegularExpression nativeCode =
      orvoPattern(QRegularExpression::anchoredPattern(QStringLiteral("error:[a-z][a-z0-9-]{0,47}")));
  static const QRegularExpression platformCode =
      orvoPattern(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,48}")));
  if (!(native ? nativeCode : platformCode).match(code).hasMatch()) return;
  qDebug().noquote() << QStringLiteral("ORVO_NATIVE_MODEL ") + code;
}

// Merges the requests of one event loop turn into one run: a window resize can reach the filter
// through several ancestors at once.
void OrvoCodexModelScreen::requestSync() {
  if (syncScheduled_ || disposed_) return;
  syncScheduled_ = true;
  // After the next frame: layout and painting of this turn come first.
  QTimer::singleShot(0, this, [this] {
    // Cleared before the call, so that a request made during it is scheduled anew and not lost.
    syncScheduled_ = false;
    synchronise(Self(this));
  });
}

// Brings the native view in line with the page: finds the path, opens or resizes the view, then
// sends its visibility. The page can be destroyed or retried during any co_await, so the coroutine
// holds a Self by value, tests it after each wait, and compares the owner number read at the start
// before it records a result.
QCoro::Task<void> OrvoCodexModelScreen::synchronise(Self self) {
  if (!self || self->disposed_ || self->failed_ || !self->validUrl_) co_return;
  const int owner = self->owner_;
  // A page that cannot be seen opens no viewer, but one already opened goes on, since it still has
  // to tell the viewer to hide.
  if (!self->presentable() && !self->opened_) co_return;
  // resolving_ keeps a second call from asking the cache again. That call falls through to the
  // next test and ends there for want of a path, while the first goes on to open the view.
  if (!self->path_ && !self->resolving_) {
    self->resolving_ = true;
    std::shared_ptr<OrvoCodexModelCache> cache = self->cache_;
    const QString url = self->url_;
    std::optional<QString> path;
    try {
      auto resolving = cache->resolve(url);
      path = co_await std::move(resolving);
    } catch (...) {
      orvoLog("Codex", QStringLiteral("The 3D model could not be prepared: ") +
                           orvoFailureTypeName(std::current_exception()));
    }
    if (!self) co_return;
    self->resolving_ = false;
    if (path) {
      self->path_ = path;
      if (!self->failed_ && !self->disposed_) self->setStatus(kOpening);
    } else {
      self->fail(kNotPrepared);
    }
  }
  // The page may have failed, been retried or been covered while the path was awaited, so the
  // conditions are tested afresh.
  if (!self || owner != self->owner_ || self->disposed_ || self->failed_ || !self->path_ ||
      !(self->presentable() || self->opened_)) {
    co_return;
  }
  // Only one run talks to the viewer at a time. A call that arrives meanwhile just leaves a mark,
  // and the running one requests another sync at its end, so the latest rectangle and visibility
  // are still sent.
  if (self->syncing_) {
    self->syncPending_ = true;
    co_return;
  }
  self->syncing_ = true;
  try {
    const QWidget* area = self->viewport_;
    // The viewer gets global, device-independent coordinates, so the rectangle changes when the
    // window moves, even if the layout does not.
    const QRectF rect(QPointF(area->mapToGlobal(QPoint(0, 0))), QSizeF(area->size()));
    const bool laidOut = area->window() && area->testAttribute(Qt::WA_WState_Created) && !area->size().isEmpty();
    // Until the viewport is laid out and large enough nothing is sent; its next resize comes
    // through the event filter and asks again.
    if (laidOut && rect.width() >= kMinimumSide && rect.height() >= kMinimumSide) {
      bool go = true;
      // An unchanged rectangle is not sent twice. Other methods clear lastRect_ to force a
      // "resize" with the same numbers.
      if (!self->opened_ || self->lastRect_ != rect) {
        const bool opening = !self->opened_;
        EncodableMap arguments = rectangle(owner, rect);
        if (opening) {
          EncodableMap withPath{{key("owner"), EncodableValue(owner)},
                                {key("path"), EncodableValue(self->path_->toStdString())}};
          for (const auto& entry : arguments.entries) withPath.set(entry.key, entry.value);
          arguments = std::move(withPath);
        }
        auto calling = OrvoCodexModelChannel::invoke(opening ? "open" : "resize", EncodableValue(std::move(arguments)));
        co_await std::move(calling);
        if (!self) co_return;
        // A retry came during the call: this reply belongs to the old number and must not mark the
        // new attempt as opened.
        if (owner != self->owner_) {
          go = false;
        } else if (self->disposed_ || self->failed_) {
          self->closeNative();
          go = false;
        } else {
          self->opened_ = true;
          self->lastRect_ = rect;
          // "ready" can arrive before the reply to "open"; then there is nothing left to wait for
          // and no timer starts.
          if (opening && !self->ready_) self->startReadinessTimer();
          self->rebuild();
        }
      }
      // Asked again here because the page may have been covered during the wait. lastVisibility_
      // starts empty, so the first state is sent even when it is false, and it is recorded only
      // after the reply, so a failed call is repeated by the next sync.
      const bool wanted = self->presentable();
      if (go && self->lastVisibility_ != wanted) {
        auto calling = OrvoCodexModelChannel::invoke(
            "visibility", EncodableValue(withOwner(owner, EncodableMap{{key("visible"), EncodableValue(wanted)}})));
        co_await std::move(calling);
        if (!self) co_return;
        if (owner == self->owner_ && !self->failed_ && !self->disposed_) self->lastVisibility_ = wanted;
      }
    }
  } catch (const orvo::engine::MissingHandlerError&) {
    // The owner test keeps the failure of an old call from failing the attempt that a retry has
    // begun.
    if (self && owner == self->owner_) self->fail(kNoViewer);
  } catch (const orvo::engine::PlatformError& error) {
    if (self && owner == self->owner_) {
      self->logCode(QString::fromStdString(error.code()), false);
      self->fail(kNotOpened);
    }
  } catch (...) {
    // Passed on as far as the event loop allows: logged by type, the page stays as it is.
    orvoLog("Codex", QStringLiteral("The 3D viewer could not be placed: ") + orvoFailureTypeName(std::current_exception()));
  }
  if (!self) co_return;
  // Reached after a caught failure too; if the flag stayed set, every later run would stop at the
  // mark. A retry made during an old call gets its own "open" through the pending request below.
  self->syncing_ = false;
  if (self->syncPending_) {
    self->syncPending_ = false;
    if (!self->disposed_ && !self->failed_) self->requestSync();
  }
}

// Covers a viewer that answers "open" but never reports ready: after 8 s the page fails just as it
// does on a native error.
void OrvoCodexModelScreen::startReadinessTimer() {
  cancelTimer(readinessTimer_);
  const int owner = owner_;
  Self self(this);
  readinessTimer_ = clock_->schedule(kReadinessMicros, [self, owner] {
    if (!self) return;
    // The timer has fired, so its id is forgotten before fail comes to cancel timers.
    self->readinessTimer_.reset();
    if (self->failed_ || self->ready_ || self->owner_ != owner) return;
    self->logCode(QStringLiteral("error:readiness-timeout"), true);
    self->fail(kArtifactUnavailable);
  });
}

void OrvoCodexModelScreen::cancelTimer(std::optional<OrvoClock::TimerId>& timer) {
  if (timer) clock_->cancel(*timer);
  timer.reset();
}

// Only the first failure counts until retry clears failed_, so a later one cannot replace the
// message. opened_ is cleared before closeNative, which therefore sends "close" alone, without
// hiding the view first.
void OrvoCodexModelScreen::fail(const QString& message) {
  if (failed_ || disposed_) return;
  cancelTimer(readinessTimer_);
  cancelTimer(spinTimer_);
  spinning_ = false;
  failed_ = true;
  opened_ = false;
  setStatus(message);
  closeNative();
  rebuild();
}

// Sends the closing messages once for each owner number; retry clears the flag. "close" goes out
// even when "open" was never answered, as the call may still be under way.
void OrvoCodexModelScreen::closeNative() {
  cancelTimer(readinessTimer_);
  if (nativeClosed_) return;
  nativeClosed_ = true;
  sendSequence(owner_, opened_);
}

// Uses its arguments only, no member, so it can outlast the screen. Hiding is awaited before
// "close" is sent, which keeps the two in order.
QCoro::Task<void> OrvoCodexModelScreen::sendSequence(int owner, bool opened) {
  try {
    if (opened) {
      auto hiding = OrvoCodexModelChannel::invoke(
          "visibility", EncodableValue(withOwner(owner, EncodableMap{{key("visible"), EncodableValue(false)}})));
      co_await std::move(hiding);
    }
    auto closing = OrvoCodexModelChannel::invoke("close", EncodableValue(withOwner(owner)));
    co_await std::move(closing);
  } catch (...) {
    // The first failing call ends the sequence; the page has nothing left to show.
  }
}

void OrvoCodexModelScreen::retry() {
  if (disposed_) return;
  cancelTimer(readinessTimer_);
  cancelTimer(spinTimer_);
  // With the new number, late replies and messages for the failed attempt no longer match. path_
  // is cleared below so that the cache is asked again, and the last rectangle and visibility so
  // that both are sent to the new view.
  owner_ = ++gOwnerCounter;
  installHandler();
  ready_ = opened_ = spinning_ = failed_ = nativeClosed_ = false;
  path_.reset();
  lastRect_.reset();
  lastVisibility_.reset();
  setStatus(kPreparing);
  rebuild();
  requestSync();
}

// Serves both the button and the double tap, which can come before the viewer has opened and is
// then ignored.
void OrvoCodexModelScreen::resetView() {
  if (!opened_ || disposed_) return;
  sendQuietly("reset", withOwner(owner_));
}

void OrvoCodexModelScreen::rotate() {
  if (!opened_ || disposed_ || animationsDisabled()) return;
  // Pressing again during a spin starts the 10 s over instead of stopping it.
  cancelTimer(spinTimer_);
  spinning_ = true;
  sendQuietly("spin", withOwner(owner_, EncodableMap{{key("enabled"), EncodableValue(true)}}));
  Self self(this);
  // Needs no owner test, because fail and retry both cancel this timer.
  spinTimer_ = clock_->schedule(kSpinMicros, [self] {
    if (!self) return;
    self->spinTimer_.reset();
    self->endSpin();
  });
  rebuild();
}

// Runs when the time is up and when animations are switched off during a spin; in the second case
// the timer is still pending and has to be cancelled.
void OrvoCodexModelScreen::endSpin() {
  cancelTimer(spinTimer_);
  spinning_ = false;
  sendQuietly("spin", withOwner(owner_, EncodableMap{{key("enabled"), EncodableValue(false)}}));
  rebuild();
}

// The viewport counts its scale from 1 in each gesture, so the last sent scale must start there
// too, or the first zoom ratio would be measured against the previous gesture.
void OrvoCodexModelScreen::gestureStarted() { lastScale_ = 1.0; }

// One finger drags by the movement since the last update. Two or more only zoom; the movement of
// their centre is not sent.
void OrvoCodexModelScreen::gestureUpdated(int pointers, QPointF focalMovement, double scale) {
  if (!opened_ || disposed_) return;
  if (pointers == 1) {
    if (focalMovement.isNull()) return;
    sendQuietly("drag", withOwner(owner_, EncodableMap{{key("dx"), EncodableValue(focalMovement.x())},
                                                       {key("dy"), EncodableValue(focalMovement.y())}}));
    return;
  }
  // The viewport reports the scale since the gesture began, the viewer gets the change since the
  // last zoom: scales of 1.2 and then 1.32 send 1.2 and 1.1. Changes of up to 0.002 are held back
  // without moving lastScale_, so a slow pinch adds up until it passes the limit. One step stays
  // within 0.8 to 1.25.
  const double ratio = scale / lastScale_;
  if (!std::isfinite(ratio) || std::abs(ratio - 1.0) <= 0.002) return;
  sendQuietly("zoom", withOwner(owner_, EncodableMap{{key("scale"), EncodableValue(std::clamp(ratio, 0.8, 1.25))}}));
  lastScale_ = scale;
}

// The failure panel shows the same text but takes it from status_ in rebuild, so a caller that
// also switches panels has to call that afterwards.
void OrvoCodexModelScreen::setStatus(const QString& status) {
  if (status == status_) return;
  status_ = status;
  viewport_->setStatus(status_);
}

void OrvoCodexModelScreen::lifecycleChanged(OrvoLifecycleState state) {
  appResumed_ = state == OrvoLifecycleState::resumed;
  // Called directly and not through requestSync, so a change of visibility starts on its way
  // without waiting for the next event loop turn.
  synchronise(Self(this));
}

void OrvoCodexModelScreen::followSettings() {
  const bool disabled = animationsDisabled();
  // The signal covers other settings too; only a change in the animation answer goes further.
  if (disabled == reduceMotion_) return;
  reduceMotion_ = disabled;
  if (reduceMotion_ && spinning_) endSpin();
  rebuild();
}

void OrvoCodexModelScreen::followPresentation() {
  const bool tickers = orvoAnimationsEnabledAt(this);
  OrvoRoute* route = nullptr;
  if (navigator_) {
    for (OrvoRoute* candidate : navigator_->routes()) {
      QWidget* widget = candidate->widget();
      if (widget && (widget == this || widget->isAncestorOf(this))) route = candidate;
    }
  }
  // A page that lies in none of the navigator's routes counts as visible.
  const bool routeVisible = !route || route->isCurrent();
  if (tickers == tickersEnabled_ && routeVisible == routeVisible_) return;
  tickersEnabled_ = tickers;
  routeVisible_ = routeVisible;
  requestSync();
}

// A widget gets a Move event only when it moves within its parent, while the native view is placed
// in global coordinates. The filter therefore sits on each widget from the viewport up to the
// window, and the old filters are taken off first, since a new parent changes that chain.
void OrvoCodexModelScreen::watchAncestors() {
  for (const QPointer<QWidget>& widget : watched_) {
    if (widget) widget->removeEventFilter(this);
  }
  watched_.clear();
  for (QWidget* widget = viewport_; widget; widget = widget->parentWidget()) {
    widget->installEventFilter(this);
    watched_.push_back(widget);
    if (widget->isWindow()) break;
  }
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  if (navigator != navigator_) {
    if (navigator_) disconnect(navigator_, nullptr, this, nullptr);
    navigator_ = navigator;
    if (navigator) connect(navigator, &OrvoNavigator::routesChanged, this, [this] { followPresentation(); });
  }
}

bool OrvoCodexModelScreen::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // watchAncestors comes before followPresentation, which reads the navigator found there.
  switch (event->type()) {
    case QEvent::ParentChange:
      watchAncestors();
      followPresentation();
      requestSync();
      break;
    case QEvent::Show:
      watchAncestors();
      followLook();
      followPresentation();
      rebuild();
      requestSync();
      break;
    case QEvent::Hide:
      followPresentation();
      break;
    default:
      break;
  }
  return handled;
}

bool OrvoCodexModelScreen::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::Move || type == QEvent::Resize) {
    // The window's own size is its metrics: the rectangle is sent again.
    const bool window = watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow();
    if (window && type == QEvent::Resize) lastRect_.reset();
    requestSync();
  } else if (type == QEvent::ScreenChangeInternal) {
    // On another screen the same numbers can stand for other physical pixels, so the rectangle is
    // sent even if it is unchanged.
    lastRect_.reset();
    requestSync();
  }
  return QWidget::eventFilter(watched, event);
}

// The background and top bar take the community palette's colours, else the night blue.
void OrvoCodexModelScreen::followLook() {
  const QColor night = QColor::fromRgba(kNightBlue);
  // Changes a copy, so the theme found at the page keeps its own bar colour.
  auto data = std::make_shared<OrvoThemeData>(*OrvoThemeScope::of(page_));
  data->appBar.backgroundColor = orvoCommunityTopbar(this, night);
  barScope_->setTheme(OrvoTheme(data));
  QPalette palette = page_->palette();
  palette.setColor(QPalette::Window, orvoCommunityBackground(this, night));
  page_->setPalette(palette);
  rebuild();
}

// Sets the visible parts from the current fields alone, so it may follow any change and be
// repeated. An unsupported URL shows the failure panel without Retry, since another attempt would
// meet the same URL.
void OrvoCodexModelScreen::rebuild() {
  const bool showViewport = validUrl_ && !failed_;
  body_->setCurrentIndex(showViewport ? 0 : 1);
  message_->setText(validUrl_ ? status_ : kUnsupported);
  retryButton_->setVisible(validUrl_ && failed_);
  viewport_->setStatus(status_);
  const QColor background = orvoCommunityBackground(this, QColor::fromRgba(kNightBlue));
  viewport_->setLook(background, orvoCommunityInk(this, QColor::fromRgba(0xFFF2F5FF)));
  resetButton_->setEnabled(opened_);
  rotateButton_->setEnabled(opened_ && !animationsDisabled());
  rotateButton_->setIconName(spinning_ ? QStringLiteral("pause") : QStringLiteral("3d_rotation"));
  const QString tip = spinning_ ? QStringLiteral("Rotation stops automatically") : QStringLiteral("Rotate for 10 seconds");
  rotateButton_->setAccessibleName(tip);
  OrvoTooltip::install(rotateButton_, tip);
  // Emitted on every rebuild, whether or not anything changed, so a listener must not take it as
  // proof of a new state.
  Q_EMIT stateChanged();
}
