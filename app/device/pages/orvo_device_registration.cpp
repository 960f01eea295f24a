/*
 * Connects the device programs to the shell by filling the registry with factories. The shell
 * later calls a factory with an inputs struct and gets a controller or page back, so registering
 * builds no page itself. Where a page needs a concrete controller, the factory casts the port it
 * receives and returns null when the type does not match. The terminal's messenger is set at once
 * rather than through a factory, and orvoReleaseDevice() clears it.
 */
#include "app/device/pages/orvo_device_registration.h"

#include <memory>

#include "app/device/orvo_glow_controller.h"
#include "app/device/orvo_linux_apps.h"
#include "app/device/orvo_terminal.h"
#include "app/device/orvo_linux_glow.h"
#include "app/device/pages/orvo_app_session_screen.h"
#include "app/device/pages/orvo_camera_pages.h"
#include "app/device/pages/orvo_eye_glow_target.h"
#include "app/device/pages/orvo_flashlight_page.h"
#include "app/device/pages/orvo_glow_page.h"
#include "app/device/pages/orvo_terminal_screen.h"
#include "app/device/pages/orvo_rgb_ultra_frame.h"
#include "app/device/pages/orvo_trinity_color_picker.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_shell_registry.h"

// Undoes only the setMessenger() call of orvoRegisterDevice(); the factories stay in the registry.
void orvoReleaseDevice() { OrvoMethodChannelTerminalBridge::setMessenger(nullptr); }

void orvoRegisterDevice(OrvoShellRegistry& registry, orvo::engine::MessengerEnd* messenger) {
  OrvoMethodChannelTerminalBridge::setMessenger(messenger);
  registry.home.makeGlowController = [](OrvoGlowControllerInputs inputs) -> std::unique_ptr<OrvoGlowControllerPort> {
    OrvoLinuxGlowAudio::Options audio;
    // The count is widened before the multiplication so that the product is formed in 64 bits: a
    // count of 3 becomes 3,000,000.
    audio.timeoutMicros = qint64(inputs.audioDuration.count()) * 1'000'000;
    return std::make_unique<OrvoGlowController>(std::make_shared<OrvoLinuxGlowAudio>(std::move(audio)),
                                                std::make_shared<OrvoLinuxGlowLights>());
  };
  registry.home.makeRgbUltraFrame = [](OrvoGlowControllerPort* port, QWidget* child, double circleSize) -> QWidget* {
    // The cast gives null for a null port or another implementation of it. The frame is then not
    // built and child is left as it was, still the caller's to place or delete.
    auto* controller = dynamic_cast<OrvoGlowController*>(port);
    return controller ? new OrvoRgbUltraFrame(controller, child, circleSize) : nullptr;
  };
  registry.pages.set<OrvoGlowPageInputs>([](const OrvoGlowPageInputs& inputs) -> QWidget* {
    auto* controller = dynamic_cast<OrvoGlowController*>(inputs.controller);
    return controller ? new OrvoGlowPage(inputs.profileId, controller) : nullptr;
  });
  registry.home.makeAppsController = [](OrvoAppsControllerInputs) -> std::unique_ptr<OrvoAppsControllerPort> {
    // Each call makes a new controller with an apps service of its own, so two controllers share
    // no service.
    return std::make_unique<OrvoAppsController>(std::make_shared<OrvoLinuxAppsService>());
  };
  registry.pages.set<OrvoAppSessionScreenInputs>([](const OrvoAppSessionScreenInputs& inputs) -> QWidget* {
    // The screen launches the application from its constructor, so calling this factory with a
    // matching controller already starts it.
    auto* controller = dynamic_cast<OrvoAppsController*>(inputs.apps);
    return controller ? new OrvoAppSessionScreen(controller, inputs.app) : nullptr;
  });
  registry.home.eyeTracking = [] { return orvoEyeTrackingPort(); };
  registry.pages.set<OrvoFlashlightPageInputs>(
      [](const OrvoFlashlightPageInputs& inputs) -> QWidget* { return new OrvoFlashlightPage(inputs.title); });
  // Built without seams or a parent: the page uses the default session options, and the caller has
  // to take ownership of the widget.
  registry.pages.set<OrvoTrinitySnapPageInputs>(
      [](const OrvoTrinitySnapPageInputs&) -> QWidget* { return new OrvoTrinitySnapPage(); });
  registry.pages.set<OrvoVideoPageInputs>([](const OrvoVideoPageInputs&) -> QWidget* { return new OrvoVideoPage(); });
  registry.pages.set<OrvoTerminalScreenInputs>(
      [](const OrvoTerminalScreenInputs&) -> QWidget* { return new OrvoTerminalScreen(); });
  registry.pages.set<OrvoTrinityColorPickerInputs>([](const OrvoTrinityColorPickerInputs& inputs) -> QWidget* {
    // The inputs and the picker use different names for the same values, such as scope for profile
    // and purpose for slot, so they are matched field by field.
    OrvoTrinityColorPicker::Fields fields;
    fields.profile = inputs.scope;
    fields.slot = inputs.purpose;
    fields.title = inputs.caption;
    fields.value = inputs.initialRgb;
    fields.onChange = inputs.onChanged;
    fields.onChangeEnd = inputs.onDone;
    return new OrvoTrinityColorPicker(std::move(fields));
  });
}
