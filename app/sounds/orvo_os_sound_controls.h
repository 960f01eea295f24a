// The thin layer through which the interface reaches the sound engine: the scope that places the
// engine above the screens, press feedback and the other control wrappers, route sounds, the
// incoming-call ringing owner and the playback facade handed to the engine.
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/sounds/orvo_os_sound_engine.h"
#include "app/sounds/orvo_os_sound_event.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_scope.h"

class QAbstractButton;

// Places the session's engine above its child; present only while a sound runtime exists.
class OrvoOsSoundScope : public OrvoScopeWidget {
  Q_OBJECT
 public:
  explicit OrvoOsSoundScope(OrvoOsSoundEngine* engine, QWidget* parent = nullptr);

  OrvoOsSoundEngine* engine() const { return engine_; }
  // Dependents are told (changed()) only when the engine object differs.
  void setEngine(OrvoOsSoundEngine* engine);

  // The engine of the nearest enclosing scope, or null.
  static OrvoOsSoundEngine* maybeOf(const QWidget* context);

 private:
  QPointer<OrvoOsSoundEngine> engine_;
};

class OrvoOsSoundControls {
 public:
  using Action = std::function<void()>;
  using AsyncAction = std::function<QCoro::Task<void>()>;

  // Runs the action, then sounds "primary_press" unless the action itself got a cue accepted by the
  // engine in scope at the press. An empty action gives an empty result, so a disabled button stays
  // disabled. A failing action propagates and makes no press sound.
  static Action press(QWidget* context, Action action);
  // The same for an asynchronous action; the press sound follows its completion.
  static AsyncAction pressAsync(QWidget* context, AsyncAction action);

  static std::function<void(bool)> toggle(QWidget* context, std::function<void(bool)> onChanged);
  // A value that is not true (false or undecided) sounds "toggle_disabled".
  static std::function<void(std::optional<bool>)> checkbox(QWidget* context,
                                                          std::function<void(std::optional<bool>)> onChanged);
  static std::function<void(double)> slider(QWidget* context, std::function<void(double)> onChanged);
  static std::function<void(QVariant)> selection(QWidget* context, std::function<void(QVariant)> onChanged);

  // Emits through the engine in scope at this moment; nothing when the context is gone or no engine is there.
  static void emitSound(QWidget* context, OrvoOsSoundEvent event);
};

// Wires a button's clicks through press feedback; an empty action disables the button. An action
// that throws ends its press there: the failure's type is logged and the program goes on.
void orvoConnectPress(QAbstractButton* button, OrvoOsSoundControls::Action action);

// Sound settings of one page route.
struct OrvoOsSoundRouteSettings {
  bool silent = false;                   // no open or close sound
  std::optional<OrvoOsSoundEvent> event;  // played instead of "route_opened"

  // Attaches the settings to a route (before it is pushed).
  void applyTo(OrvoRoute* route) const;
  // The settings attached to a route, or carried as its arguments (a route made by a page
  // transition from settings passed on unchanged), if any.
  static std::optional<OrvoOsSoundRouteSettings> of(const OrvoRoute* route);
};
Q_DECLARE_METATYPE(OrvoOsSoundRouteSettings)

class OrvoOsSoundNavigatorObserver : public OrvoNavigatorObserver {
 public:
  using Emit = std::function<void(OrvoOsSoundEvent)>;
  explicit OrvoOsSoundNavigatorObserver(Emit emit);

  void didPush(OrvoRoute* route, OrvoRoute* previousRoute) override;
  void didReplace(OrvoRoute* newRoute, OrvoRoute* oldRoute) override;
  void didRemove(OrvoRoute* route, OrvoRoute* previousRoute) override;

 private:
  void emitOpen(const OrvoRoute* route) const;
  void emitClose(const OrvoRoute* route) const;
  static bool silent(const OrvoRoute* route);

  Emit emit_;
};

// Starts the home's ringing once per incoming call id and stops it when the call leaves the
// incoming stage. The home shell passes each call state as (incoming?, call id); the start
// operation gets the call id and finds the call's snapshot itself.
class OrvoIncomingCallSoundOwner {
 public:
  OrvoIncomingCallSoundOwner(std::function<void(const std::optional<QString>&)> startRinging, std::function<void()> stopRinging);

  void update(bool incoming, const std::optional<QString>& callId);
  void dispose();

  bool isRinging() const { return ringing_; }
  const std::optional<QString>& ringingCallId() const { return ringingCallId_; }

 private:
  void stopIfNeeded();

  std::function<void(const std::optional<QString>&)> startRinging_;
  std::function<void()> stopRinging_;
  bool disposed_ = false;
  bool ringing_ = false;
  std::optional<QString> ringingCallId_;
};

class OrvoSoundService {
 public:
  // The playback backend handed to the engine. This build has no OS audio output for system
  // sounds: valid inputs fail with "OS audio is not ready".
  static QCoro::Task<void> playOsSound(QString path, double gain);
  // The home's playback-readiness test: false on this build, so no sound runtime starts.
  static bool playbackBackendReady();
};
