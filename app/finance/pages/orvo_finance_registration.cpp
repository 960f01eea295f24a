/*
 * Installs the portfolio hooks, then registers the factories that build the two pages; without a
 * feed the default services stay as they are.
 */
#include "app/finance/pages/orvo_finance_registration.h"

#include "app/finance/pages/orvo_calculator_page.h"
#include "app/finance/pages/orvo_tavrenta_actions.h"
#include "app/finance/pages/orvo_tavrenta_page.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_shell_registry.h"

void orvoRegisterFinance(OrvoShellRegistry& registry, std::optional<TavrentaFeedSource> feed) {
  tavrentaInstallPortfolio();
  TavrentaPageServices services;
  if (feed) services.feed = std::move(*feed);
  // The factory keeps its own copy of the services, so each page gets the same feed.
  registry.pages.set<TavrentaPageInputs>(
      [services](const TavrentaPageInputs& inputs) -> QWidget* { return new TavrentaPage(inputs, services); });
  registry.pages.set<OrvoCalculatorPageInputs>([](const OrvoCalculatorPageInputs&) -> QWidget* { return new OrvoCalculatorPage; });
}
