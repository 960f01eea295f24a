/*
 * Builds the engine inside a native window and ties the app's channels to it. OnCreate starts the
 * engine, wires the session vault and the media surface to their method channels, and asks for a
 * first frame; the window is shown when that frame arrives, and the next frame starts the media
 * system. Window messages go to the surface first, then to the engine, then to the base class. The
 * surface and its channel's handler hold raw pointers to each other's side, so OnDestroy takes
 * them down in a set order.
 */
#include "host/windows/engine_host_window.h"

#include <QtCore/QString>
#include <fcntl.h>
#include <unistd.h>

#include "app/common/orvo_regular_file.h"
#include "host/windows/keychain_credential_backend.h"
#include "host/windows/orvo_windows_media_surface.h"
#include "host/windows/session_vault.h"

namespace orvo::host {

using orvo::engine::MethodCall;
using orvo::engine::MethodChannel;
using orvo::engine::MethodResult;

namespace {

constexpr qsizetype kMaxMarkerPathUnits = 32767;

std::optional<QByteArray> processEnvironment(const char* name) {
  if (!qEnvironmentVariableIsSet(name)) return std::nullopt;
  return qgetenv(name);
}

}  // namespace

QStringList pluginRegistrationNames() {
  return {QStringLiteral("OrvoConnectivityPlugin"), QStringLiteral("OrvoWebRtcPlugin"),
          QStringLiteral("OrvoSpeechToTextPlugin")};
}

void RegisterPlugins(orvo::engine::Engine& engine) {
  // The plug-in libraries are not part of this host: each gets its registrar and nothing more.
  for (const QString& name : pluginRegistrationNames()) engine.pluginRegistrar(name);
}

void WriteFirstFrameMarker(const std::function<std::optional<QByteArray>(const char* name)>& environment) {
  std::optional<QByteArray> path = environment ? environment("ORVO_FIRST_FRAME_FILE") : std::nullopt;
  if (!path || path->isEmpty()) return;
  if (QString::fromLocal8Bit(*path).size() > kMaxMarkerPathUnits) return;
  // Opened as a C string, a path such as a, NUL, b would name the file a instead.
  if (path->contains('\0')) return;
  // Never waits on a FIFO or writes into a device named there: only a regular file gets the marker.
  int fd = orvoOpenRegularFile(path->constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  static const char kReady[] = "ready\n";
  const char* data = kReady;
  // Six bytes: the array's closing NUL is left out. A short write of 2 leaves 4, and the loop goes
  // on from there.
  std::size_t left = sizeof kReady - 1;
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0) break;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  ::close(fd);
}

EngineHostWindow::EngineHostWindow(const orvo::engine::EngineProject& project, HostServices services)
    : project_(project), services_(std::move(services)) {
  // Fills each service the caller left empty, so the code below can call them without a check. The
  // first two are factories, run again on every OnCreate.
  if (!services_.credentialBackend) {
    services_.credentialBackend = [] { return std::make_shared<KeychainCredentialBackend>(); };
  }
  if (!services_.mediaBackend) services_.mediaBackend = [] { return makeQtMediaBackend(); };
  if (!services_.environment) services_.environment = &processEnvironment;
}

EngineHostWindow::~EngineHostWindow() {
  controller_.reset();
  surface_.reset();
  nativeAppsChannel_.reset();
  sessionVault_.reset();
  sessionVaultChannel_.reset();
}

bool EngineHostWindow::OnCreate() {
  if (!Win32Window::OnCreate()) return false;

  QRect frame = ClientArea();
  // Assignment alone would build the new controller while the old one still lived.
  controller_.reset();
  controller_ = std::make_unique<orvo::engine::EngineViewController>(frame.width(), frame.height(), project_);
  if (!controller_->engine() || !controller_->view()) return false;

  orvo::engine::Engine& engine = *controller_->engine();
  RegisterPlugins(engine);

  sessionVaultChannel_ = std::make_unique<MethodChannel>(engine.hostMessenger(), QStringLiteral("orvo/session_vault"));
  sessionVault_ = std::make_shared<SessionVault>(services_.credentialBackend(), sessionCredentialTarget());
  // The handler holds only a weak pointer, so the channel does not keep the vault alive once
  // OnDestroy lets it go.
  std::weak_ptr<SessionVault> vault = sessionVault_;
  sessionVaultChannel_->setMethodCallHandler([vault](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    if (auto live = vault.lock()) live->HandleSessionVaultCall(call, std::move(result));
  });

  SetContent(controller_->nativeWindow());

  nativeAppsChannel_ = std::make_unique<MethodChannel>(engine.hostMessenger(), QStringLiteral("orvo/native_apps"));
  MethodChannel* channel = nativeAppsChannel_.get();
  // The surface reports through a raw channel pointer, so the channel must outlive it.
  surface_ = std::make_unique<OrvoWindowsMediaSurface>(
      Handle(), controller_->nativeWindow(),
      [channel](const std::string& value, const std::string& detail) { SendSurfaceState(*channel, value, detail); },
      services_.mediaBackend());
  OrvoWindowsMediaSurface* surface = surface_.get();
  nativeAppsChannel_->setMethodCallHandler([surface](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    HandleNativeAppsCall(surface, call, std::move(result));
  });

  // Set before the redraw is forced, so that the frame it brings finds the callback in place.
  engine.setNextFrameCallback([this] { OnFirstFrame(); });
  controller_->forceRedraw();
  return true;
}

void EngineHostWindow::OnFirstFrame() {
  Show();
  WriteFirstFrameMarker(services_.environment);
  // The media system loads once the shown window's first frame is painted: not before it, where it
  // would delay the start, and not at the first video, where it would hold the window.
  if (controller_ && controller_->engine()) {
    // Registered from within the first frame's callback, so it waits for the next one; the surface
    // may be gone by then.
    controller_->engine()->setNextFrameCallback([this] {
      if (surface_) surface_->StartMediaSystem();
    });
  }
}

bool EngineHostWindow::HandleMessage(const platform::Message& message) {
  if (surface_ && surface_->HandleWindowMessage(message)) return true;
  if (controller_ && message.event) {
    if (controller_->handleTopLevelWindowEvent(message.event)) return true;
  }
  // Font changes are not consumed: the engine reloads its fonts and the base class still gets the
  // message.
  if (message.type == platform::MessageType::FontChange && controller_ && controller_->engine() &&
      controller_->engine()->isRunning()) {
    controller_->engine()->reloadSystemFonts();
  }
  return Win32Window::HandleMessage(message);
}

// The surface goes first, since it sends through nativeAppsChannel_. That channel's handler, which
// keeps a raw pointer to the surface, is cleared next, and the controller goes last because both
// channels were made on its engine's messenger.
void EngineHostWindow::OnDestroy() {
  surface_.reset();
  if (nativeAppsChannel_) nativeAppsChannel_->setMethodCallHandler({});
  nativeAppsChannel_.reset();
  if (sessionVaultChannel_) sessionVaultChannel_->setMethodCallHandler({});
  sessionVault_.reset();
  sessionVaultChannel_.reset();
  controller_.reset();
}

}  // namespace orvo::host
