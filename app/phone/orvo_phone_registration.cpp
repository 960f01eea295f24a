/*
 * Installs the factories the home uses to make its number service and its call service. The call
 * service gets back the number service made earlier through a downcast of its port.
 */
#include "app/phone/orvo_phone_registration.h"

#include "app/common/orvo_clock.h"
#include "app/phone/orvo_call_client.h"
#include "app/phone/orvo_phone_service.h"
#include "app/phone/orvo_voice_service.h"
#include "app/ports/orvo_shell_registry.h"

void orvoRegisterPhone(OrvoShellRegistry& registry) {
  registry.home.makePhoneService = [](OrvoPhoneServiceInputs inputs) -> std::shared_ptr<OrvoPhoneServicePort> {
    return std::make_shared<OrvoPhoneService>(inputs.authController);
  };
  // No telephony provider's client ships with this build: registrations end interrupted.
  registry.home.makeVoiceService = [](OrvoVoiceServiceInputs inputs) -> std::unique_ptr<OrvoVoiceServicePort> {
    // A port of another kind gives a null phone here, and registration then fails with "Calls are
    // not ready yet."
    return std::make_unique<OrvoVoiceService>(OrvoPhoneService::from(inputs.phone), std::move(inputs.mediaInterrupt),
                                              std::make_unique<OrvoUnavailableCallClient>(), OrvoClock::system());
  };
}
