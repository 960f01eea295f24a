/*
 * Registers a factory that turns the sound settings inputs into a new page without a parent, so
 * whoever calls it decides the page's owner.
 */
#include "app/sounds/registration/orvo_sound_pages_registration.h"

#include "app/ports/orvo_page_registry.h"
#include "app/ports/orvo_program_pages.h"
#include "app/sounds/pages/orvo_sound_settings.h"

void orvoRegisterSoundPages(OrvoPageRegistry& registry) {
  registry.set<OrvoSoundSettingsInputs>([](const OrvoSoundSettingsInputs& inputs) -> QWidget* {
    return new OrvoSoundSettings(inputs.apply, inputs.initialFrequencyEmphasis, inputs.initialQualityContour);
  });
}
