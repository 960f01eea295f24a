/*
 * Puts one factory into the page registry; it captures the finished options by value, so every
 * page it builds later starts from the same settings after this call has returned.
 */
#include "app/bible_study/pages/orvo_bible_study_pages_registration.h"

#include "app/bible_study/pages/navigator_entry.h"
#include "app/ports/orvo_page_registry.h"
#include "app/ports/orvo_program_pages.h"

void orvoRegisterBibleStudyPages(OrvoPageRegistry& registry, std::optional<NavigatorLibraryOptions> library) {
  NavigatorEntryOptions options;
  if (library) {
    options.library.endpoint = library->endpoint;
    options.library.ssl = library->ssl;
  }
  registry.set<NavigatorEntryInputs>(
      [options](const NavigatorEntryInputs& inputs) -> QWidget* { return new NavigatorEntry(inputs, options); });
}
