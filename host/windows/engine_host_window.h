// The window that hosts the engine: view, plug-ins, the two host channels and the video surface.
#pragma once

#include <functional>
#include <memory>

#include "engine/engine.h"
#include "engine/method_channel.h"
#include "host/windows/credential_backend.h"
#include "host/windows/media_player_backend.h"
#include "host/windows/win32_window.h"

namespace orvo::host {

class OrvoWindowsMediaSurface;
class SessionVault;

// What the window builds its services from; the defaults are the desktop's.
struct HostServices {
  std::function<std::shared_ptr<CredentialBackend>()> credentialBackend;
  std::function<std::shared_ptr<MediaBackend>()> mediaBackend;
  // Reads an environment variable; nullopt when it is not set.
  std::function<std::optional<QByteArray>(const char* name)> environment;
};

// Registration names of the three plug-ins, in registration order.
QStringList pluginRegistrationNames();
void RegisterPlugins(orvo::engine::Engine& engine);

// Writes exactly "ready\n" to the file named by ORVO_FIRST_FRAME_FILE; any failure is silent.
void WriteFirstFrameMarker(const std::function<std::optional<QByteArray>(const char* name)>& environment);

class EngineHostWindow : public Win32Window {
 public:
  explicit EngineHostWindow(const orvo::engine::EngineProject& project, HostServices services = {});
  ~EngineHostWindow() override;

  orvo::engine::EngineViewController* controller() const { return controller_.get(); }
  OrvoWindowsMediaSurface* surface() const { return surface_.get(); }

 protected:
  bool HandleMessage(const platform::Message& message) override;
  bool OnCreate() override;
  void OnDestroy() override;

 private:
  void OnFirstFrame();

  orvo::engine::EngineProject project_;
  HostServices services_;
  std::unique_ptr<orvo::engine::MethodChannel> sessionVaultChannel_;
  std::shared_ptr<SessionVault> sessionVault_;
  std::unique_ptr<orvo::engine::MethodChannel> nativeAppsChannel_;
  std::unique_ptr<OrvoWindowsMediaSurface> surface_;
  std::unique_ptr<orvo::engine::EngineViewController> controller_;
};

}  // namespace orvo::host
