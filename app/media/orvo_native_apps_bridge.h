// The app's client of the "orvo/native_apps" channel, which orvodesk answers: the native video
// surface a player screen drives, and the host's state events.
//
// Only nine method names go through ("mediaOpen", "mediaToggle", "mediaStop", "mediaSeek",
// "resize", "nativeSurfaceSetVisible", "close", "mediaPick", "mediaFullscreen"); any other fails at
// once, without a call, with orvo::engine::PlatformError code "remote_required". A call the host
// answers with an error throws PlatformError (code "media" and its sentence, never shown to users),
// one it does not implement NotImplementedError, and a channel nobody answers MissingHandlerError:
// each caller chooses its own sentence.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/ports/orvo_native_apps_port.h"
#include "engine/encodable_value.h"

namespace orvo::engine {
class MessengerEnd;
class MethodChannel;
}  // namespace orvo::engine

// What a player screen needs of the bridge.
class OrvoNativeAppsBridge {
 public:
  virtual ~OrvoNativeAppsBridge();
  // Sends one call and completes when the host answered; the reply's value is ignored.
  virtual QCoro::Task<void> invoke(QString method, orvo::engine::EncodableMap arguments = {}) = 0;
};

// The bridge over the engine's method channel. Its states() signal (from OrvoNativeAppsStatesPort)
// carries every "state" call of the host whose argument is a map: "kind" as text ("" when absent),
// "value" and "detail" as text when present. Other calls are answered with nothing and make no event.
class OrvoMethodChannelNativeAppsBridge : public OrvoNativeAppsStatesPort, public OrvoNativeAppsBridge {
  Q_OBJECT
 public:
  static constexpr char kChannelName[] = "orvo/native_apps";

  // The nine names that go through, in the order above.
  static const QStringList& allowedMethods();

  // The app's end of the host messenger, given once at start-up; until then (and in a run without a
  // host) every call fails with MissingHandlerError.
  static void setMessenger(orvo::engine::MessengerEnd* messenger);
  // The one bridge of the process, made on first use; never closed.
  static OrvoMethodChannelNativeAppsBridge& instance();

  // A bridge of its own over a messenger (tests); null: no host.
  explicit OrvoMethodChannelNativeAppsBridge(orvo::engine::MessengerEnd* messenger, QObject* parent = nullptr);
  ~OrvoMethodChannelNativeAppsBridge() override;

  QCoro::Task<void> invoke(QString method, orvo::engine::EncodableMap arguments = {}) override;

 private:
  void attach(orvo::engine::MessengerEnd* messenger);
  void receive(const std::string& method, const orvo::engine::EncodableValue& arguments);

  orvo::engine::MessengerEnd* messenger_ = nullptr;
  std::unique_ptr<orvo::engine::MethodChannel> channel_;
};

// One player screen's identity towards the host: the owner token "orvo-media-<n>", n from one
// process-wide counter that grows by one per lease. Made when a player screen starts, dropped with it.
class OrvoNativeSurfaceLease {
 public:
  explicit OrvoNativeSurfaceLease(OrvoNativeAppsBridge& bridge);

  const QString& owner() const { return owner_; }
  // "owner" with this lease's token first, then the map's other entries in order; an "owner" of the
  // map is left out, so no caller can speak for another screen.
  orvo::engine::EncodableMap arguments(const orvo::engine::EncodableMap& map = {}) const;
  // The bridge's invoke with arguments(map).
  QCoro::Task<void> invoke(QString method, orvo::engine::EncodableMap map = {}) const;

 private:
  OrvoNativeAppsBridge& bridge_;
  QString owner_;
};
