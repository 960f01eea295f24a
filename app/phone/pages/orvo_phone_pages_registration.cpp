/*
 * Registers the factory that builds the lite desktop from its inputs record.
 */
#include "app/phone/pages/orvo_phone_pages_registration.h"

#include "app/phone/pages/orvo_lite_desktop.h"
#include "app/ports/orvo_shell_registry.h"

void orvoRegisterPhonePages(OrvoShellRegistry& registry) {
  // Captured as a pointer, so the registry must outlive the factory and stay in place.
  const OrvoPageRegistry* pages = &registry.pages;
  registry.pages.set<OrvoLiteDesktopInputs>(
      [pages](const OrvoLiteDesktopInputs& inputs) -> QWidget* { return new OrvoLiteDesktop(inputs, pages); });
}
