/*
 * Fills the shell's registry with the factories for the store service, the reward pages, the
 * activity reporter and the starting provision. Registering builds none of these objects: each
 * lambda captures nothing and makes its object when it is called, from the inputs handed over at
 * that moment. The pages come back as plain widget pointers, the other objects as shared or unique
 * pointers to their port interfaces.
 */
#include "app/rewards/orvo_rewards_registration.h"

#include "app/rewards/orvo_daily_activity_reporter.h"
#include "app/rewards/orvo_inventory_airdrop_page.h"
#include "app/rewards/orvo_lite_inventory.h"
#include "app/rewards/orvo_rewards_portal.h"
#include "app/rewards/orvo_starting_provision.h"
#include "app/rewards/orvo_store_page.h"
#include "app/rewards/orvo_store_service.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/theme/orvo_theme_markers.h"

void orvoRegisterRewards(OrvoShellRegistry& registry) {
  registry.home.makeStoreService = [](OrvoStoreServiceInputs inputs) -> std::shared_ptr<OrvoStoreServicePort> {
    // This service is bound to an expected uid, whereas OrvoStorePage builds its own with
    // std::nullopt in that place.
    return std::make_shared<OrvoStoreService>(inputs.authController, std::move(inputs.expectedUid));
  };
  registry.pages.set<OrvoStorePageInputs>([](const OrvoStorePageInputs& inputs) -> QWidget* {
    return new OrvoDreamAreaTheme(QStringLiteral("store-rewards"), new OrvoStorePage(inputs.auth));
  });
  registry.pages.set<OrvoConnectedRewardsPageInputs>([](const OrvoConnectedRewardsPageInputs& inputs) -> QWidget* {
    // Wrapped under the same area name as the store page above, while the inventory and airdrop
    // factories below add no such wrapper here.
    return new OrvoDreamAreaTheme(QStringLiteral("store-rewards"), new OrvoConnectedRewardsPage(inputs));
  });
  registry.pages.set<OrvoInventoryPageInputs>([](const OrvoInventoryPageInputs& inputs) -> QWidget* {
    return buildOrvoInventory(OrvoStoreService::from(inputs.storeService), inputs.uid, inputs.auth, inputs.pageKey,
                              inputs.pages);
  });
  registry.pages.set<OrvoInventoryAirdropPageInputs>([](const OrvoInventoryAirdropPageInputs& inputs) -> QWidget* {
    return new OrvoInventoryAirdropPage(inputs);
  });
  registry.root.makeDailyActivityReporter =
      [](OrvoDailyActivityReporterInputs inputs) -> std::unique_ptr<OrvoDailyActivityReporterPort> {
    return std::make_unique<OrvoDailyActivityReporter>(std::move(inputs));
  };
  registry.root.makeStartingProvision = [](OrvoStartingProvisionInputs inputs) -> std::unique_ptr<OrvoStartingProvisionPort> {
    return std::make_unique<OrvoStartingProvision>(std::move(inputs));
  };
}
