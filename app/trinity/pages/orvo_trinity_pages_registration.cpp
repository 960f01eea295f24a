#include "app/trinity/pages/orvo_trinity_pages_registration.h"

#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/trinity/pages/orvo_trinity_shop_page.h"

void orvoRegisterTrinityPages(OrvoShellRegistry& registry) {
  registry.pages.set<OrvoTrinityShopPageInputs>(
      [](const OrvoTrinityShopPageInputs& inputs) -> QWidget* { return new OrvoTrinityShopPage(inputs); });
}
