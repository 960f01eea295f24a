#include "app/rewards/orvo_rewards_registration.h"

#include "app/rewards/orvo_store_service.h"
#include "app/shell/ports/orvo_shell_registry.h"

void orvoRegisterRewards(OrvoShellRegistry& registry) {
  registry.home.makeStoreService = [](OrvoStoreServiceInputs inputs) -> std::shared_ptr<OrvoStoreServicePort> {
    return std::make_shared<OrvoStoreService>(inputs.authController, std::move(inputs.expectedUid));
  };
}
