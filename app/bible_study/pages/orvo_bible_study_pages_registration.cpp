#include "app/bible_study/pages/orvo_bible_study_pages_registration.h"

#include "app/bible_study/pages/navigator_entry.h"
#include "app/ports/orvo_page_registry.h"
#include "app/ports/orvo_program_pages.h"

void orvoRegisterBibleStudyPages(OrvoPageRegistry& registry) {
  registry.set<NavigatorEntryInputs>([](const NavigatorEntryInputs& inputs) -> QWidget* { return new NavigatorEntry(inputs); });
}
