/*
 * Wraps control callbacks so that using them sounds a cue, and turns route changes and incoming
 * calls into sounds. A wrapper runs the caller's action first, then finds the engine through the
 * nearest scope above the widget and emits on it; without a scope or engine it stays silent. Press
 * wrappers also compare the engine's accepted-cue count before and after, so an action that made
 * its own sound is not doubled. The navigator observer reads per-route settings and reports
 * through a callback, and the call owner keeps start and stop of ringing paired.
 */
#include "app/sounds/orvo_os_sound_controls.h"

#include <QtWidgets/QAbstractButton>
#include <cmath>
#include <exception>

#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/sounds/orvo_os_sound_engine.h"

namespace {

const char kSilentProperty[] = "orvoOsSoundSilent";
const char kEventProperty[] = "orvoOsSoundEvent";

int counterOf(const QPointer<OrvoOsSoundEngine>& engine) { return engine ? engine->acceptedCueCount() : 0; }

// Sounds the press unless the engine accepted another cue while the action ran.
void feedback(QWidget* context, bool hadEngine, const QPointer<OrvoOsSoundEngine>& engine, int before) {
  // The count belongs to the whole engine: with 7 before, an accepted cue during the action makes
  // it 8 and the press stays quiet, while a refused cue leaves 7 and primary_press sounds. If
  // there was no engine, or it died meanwhile, the counts cannot be compared, so emitSound looks
  // one up afresh.
  if (!hadEngine || !engine || engine->acceptedCueCount() == before) {
    OrvoOsSoundControls::emitSound(context, OrvoOsSoundEvents::byWireName("primary_press"));
  }
}

// The engine is looked up when the control is used, not when it is wired: a widget is usually wired
// before it is placed under the scope.
QPointer<OrvoOsSoundEngine> engineAtPress(const QPointer<QWidget>& context) {
  return QPointer<OrvoOsSoundEngine>(context ? OrvoOsSoundScope::maybeOf(context) : nullptr);
}

// Both parameters are taken by value so that the coroutine frame keeps them alive across the
// await, even if the wrapper that started it is destroyed. An exception from the action skips the
// feedback.
QCoro::Task<void> runPressed(QPointer<QWidget> context, OrvoOsSoundControls::AsyncAction action) {
  const QPointer<OrvoOsSoundEngine> engine = engineAtPress(context);
  const bool hadEngine = !engine.isNull();
  const int before = counterOf(engine);
  co_await action();
  feedback(context, hadEngine, engine, before);
}

}  // namespace

OrvoOsSoundScope::OrvoOsSoundScope(OrvoOsSoundEngine* engine, QWidget* parent)
    : OrvoScopeWidget(parent), engine_(engine) {}

void OrvoOsSoundScope::setEngine(OrvoOsSoundEngine* engine) {
  // Setting the same engine again must not emit changed, or listeners would react to nothing.
  if (engine_ == engine) return;
  engine_ = engine;
  Q_EMIT changed();
}

OrvoOsSoundEngine* OrvoOsSoundScope::maybeOf(const QWidget* context) {
  if (!context) return nullptr;
  // Only the nearest scope counts: if its engine is null the result is null, and outer scopes are
  // not tried.
  OrvoOsSoundScope* scope = orvoFindAncestor<OrvoOsSoundScope>(context);
  return scope ? scope->engine() : nullptr;
}

void OrvoOsSoundControls::emitSound(QWidget* context, OrvoOsSoundEvent event) {
  if (!context) return;
  if (OrvoOsSoundEngine* engine = OrvoOsSoundScope::maybeOf(context)) engine->emit(event);
}

OrvoOsSoundControls::Action OrvoOsSoundControls::press(QWidget* context, Action action) {
  // An empty action gives an empty function, not a silent wrapper, so that callers such as
  // orvoConnectPress can tell that there is nothing to run.
  if (!action) return {};
  QPointer<QWidget> guard(context);
  return [guard, action = std::move(action)] {
    const QPointer<OrvoOsSoundEngine> engine = engineAtPress(guard);
    const int before = counterOf(engine);
    action();
    feedback(guard, !engine.isNull(), engine, before);
  };
}

OrvoOsSoundControls::AsyncAction OrvoOsSoundControls::pressAsync(QWidget* context, AsyncAction action) {
  if (!action) return {};
  QPointer<QWidget> guard(context);
  return [guard, action = std::move(action)] { return runPressed(guard, action); };
}

std::function<void(bool)> OrvoOsSoundControls::toggle(QWidget* context, std::function<void(bool)> onChanged) {
  if (!onChanged) return {};
  QPointer<QWidget> guard(context);
  return [guard, onChanged = std::move(onChanged)](bool value) {
    // The callback may delete the widget; the guard then turns null and emitSound returns early.
    // Unlike press, this cue sounds even if the callback made one of its own.
    onChanged(value);
    emitSound(guard, OrvoOsSoundEvents::byWireName(value ? "toggle_enabled" : "toggle_disabled"));
  };
}

std::function<void(std::optional<bool>)> OrvoOsSoundControls::checkbox(
    QWidget* context, std::function<void(std::optional<bool>)> onChanged) {
  if (!onChanged) return {};
  QPointer<QWidget> guard(context);
  return [guard, onChanged = std::move(onChanged)](std::optional<bool> value) {
    onChanged(value);
    // The undecided state (no value) sounds like switching off.
    emitSound(guard, OrvoOsSoundEvents::byWireName(value.value_or(false) ? "toggle_enabled" : "toggle_disabled"));
  };
}

std::function<void(double)> OrvoOsSoundControls::slider(QWidget* context, std::function<void(double)> onChanged) {
  if (!onChanged) return {};
  QPointer<QWidget> guard(context);
  return [guard, onChanged = std::move(onChanged)](double value) {
    onChanged(value);
    emitSound(guard, OrvoOsSoundEvents::byWireName("slider_tick"));
  };
}

std::function<void(QVariant)> OrvoOsSoundControls::selection(QWidget* context,
                                                              std::function<void(QVariant)> onChanged) {
  if (!onChanged) return {};
  QPointer<QWidget> guard(context);
  return [guard, onChanged = std::move(onChanged)](QVariant value) {
    onChanged(std::move(value));
    emitSound(guard, OrvoOsSoundEvents::byWireName("selection_changed"));
  };
}

void orvoConnectPress(QAbstractButton* button, OrvoOsSoundControls::Action action) {
  OrvoOsSoundControls::Action wrapped = OrvoOsSoundControls::press(button, std::move(action));
  // This overrides any enabled state set earlier, so a caller wanting a disabled button with an
  // action must disable it after this call.
  button->setEnabled(bool(wrapped));
  if (!wrapped) return;
  QObject::connect(button, &QAbstractButton::clicked, button, [wrapped] {
    // Qt cannot carry an exception out of a slot; the press ends here and the program goes on.
    try {
      wrapped();
    } catch (...) {
      orvoLog("Sounds", QStringLiteral("A press action failed: ") + orvoFailureTypeName(std::current_exception()));
    }
  });
}

void OrvoOsSoundRouteSettings::applyTo(OrvoRoute* route) const {
  route->setProperty(kSilentProperty, silent);
  // -1 means that no event was chosen; of() rejects it by its range check and leaves the event
  // empty.
  route->setProperty(kEventProperty, event ? event->index() : -1);
}

std::optional<OrvoOsSoundRouteSettings> OrvoOsSoundRouteSettings::of(const OrvoRoute* route) {
  if (!route) return std::nullopt;
  const QVariant silent = route->property(kSilentProperty);
  // A property never set reads back as invalid, whereas a stored false is valid. Settings from
  // applyTo therefore win over those carried in the route's arguments, even when they are not
  // silent.
  if (!silent.isValid()) {
    const QVariant carried = route->arguments();
    if (carried.metaType() == QMetaType::fromType<OrvoOsSoundRouteSettings>()) return carried.value<OrvoOsSoundRouteSettings>();
    return std::nullopt;
  }
  OrvoOsSoundRouteSettings settings;
  settings.silent = silent.toBool();
  const int index = route->property(kEventProperty).toInt();
  if (index >= 0 && index < OrvoOsSoundEvent::kCount) settings.event = OrvoOsSoundEvent::at(index);
  return settings;
}

OrvoOsSoundNavigatorObserver::OrvoOsSoundNavigatorObserver(Emit emit) : emit_(std::move(emit)) {}

void OrvoOsSoundNavigatorObserver::didPush(OrvoRoute* route, OrvoRoute*) { emitOpen(route); }

void OrvoOsSoundNavigatorObserver::didReplace(OrvoRoute* newRoute, OrvoRoute* oldRoute) {
  // The old route's closing cue goes out before the new one's opening cue.
  emitClose(oldRoute);
  emitOpen(newRoute);
}

void OrvoOsSoundNavigatorObserver::didRemove(OrvoRoute* route, OrvoRoute*) { emitClose(route); }

bool OrvoOsSoundNavigatorObserver::silent(const OrvoRoute* route) {
  const auto settings = OrvoOsSoundRouteSettings::of(route);
  return settings && settings->silent;
}

void OrvoOsSoundNavigatorObserver::emitOpen(const OrvoRoute* route) const {
  if (!route || !route->isPageRoute() || silent(route) || !emit_) return;
  const auto settings = OrvoOsSoundRouteSettings::of(route);
  emit_(settings && settings->event ? *settings->event : OrvoOsSoundEvent::fromWireName(QStringLiteral("route_opened")));
}

void OrvoOsSoundNavigatorObserver::emitClose(const OrvoRoute* route) const {
  if (!route || !route->isPageRoute() || silent(route) || !emit_) return;
  // A route's own event replaces only the opening cue; closing uses route_closed whatever the
  // settings name.
  emit_(OrvoOsSoundEvent::fromWireName(QStringLiteral("route_closed")));
}

OrvoIncomingCallSoundOwner::OrvoIncomingCallSoundOwner(std::function<void(const std::optional<QString>&)> startRinging,
                                                       std::function<void()> stopRinging)
    : startRinging_(std::move(startRinging)), stopRinging_(std::move(stopRinging)) {}

void OrvoIncomingCallSoundOwner::stopIfNeeded() {
  if (!ringing_) return;
  // State is cleared before the callback, so a nested call from it finds nothing ringing and does
  // not stop twice.
  ringing_ = false;
  ringingCallId_.reset();
  if (stopRinging_) stopRinging_();
}

void OrvoIncomingCallSoundOwner::update(bool incoming, const std::optional<QString>& callId) {
  if (disposed_) return;
  if (!incoming) {
    stopIfNeeded();
    return;
  }
  // Repeated updates for one call do not restart the ringing, and two missing ids count as the
  // same call. Going from call A to call B stops A, then starts B.
  if (ringing_ && ringingCallId_ == callId) return;
  if (ringing_ && stopRinging_) stopRinging_();
  ringing_ = true;
  ringingCallId_ = callId;
  if (startRinging_) startRinging_(callId);
}

void OrvoIncomingCallSoundOwner::dispose() {
  if (disposed_) return;
  // Ringing has to stop before the flag is set; afterwards update ignores everything, so ringing
  // cannot start again.
  stopIfNeeded();
  disposed_ = true;
}

QCoro::Task<void> OrvoSoundService::playOsSound(QString path, double gain) {
  if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0))) {
    throw OrvoArgumentError(QStringLiteral("path"), QStringLiteral("Absolute sound file path required"));
  }
  // NaN would pass both range comparisons, hence the separate finite check; 0.0 and 1.0 themselves
  // are accepted.
  if (!std::isfinite(gain) || gain < 0.0 || gain > 1.0) {
    throw OrvoArgumentError(QStringLiteral("gain"), QStringLiteral("Must be between zero and one"));
  }
  throw OrvoStateError(QStringLiteral("OS audio is not ready"));
  // Makes this function a coroutine, so the exceptions above are stored in the task and reach the
  // caller when it is awaited, not at the call itself.
  co_return;
}

bool OrvoSoundService::playbackBackendReady() { return false; }
