#include "app/paint/pages/orvo_paint_pages_registration.h"

#include "app/paint/pages/orvo_trinity_paint_page.h"
#include "app/ports/orvo_page_registry.h"
#include "app/ports/orvo_program_pages.h"

void orvoRegisterPaintPages(OrvoPageRegistry& registry) {
  const OrvoPageRegistry* pages = &registry;
  registry.set<OrvoTrinityPaintPageInputs>([pages](const OrvoTrinityPaintPageInputs& inputs) -> QWidget* {
    OrvoTrinityPaintPageSeams seams;
    // Asked when the Colors view opens, so a picker registered after this page is still found.
    seams.makePicker = [pages](const OrvoTrinityColorPickerInputs& picker) { return pages->make(picker); };
    return new OrvoTrinityPaintPage(inputs, std::move(seams));
  });
}
