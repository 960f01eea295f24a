// The sound filter page, the one the home opens for "system/sound".
#pragma once

class OrvoPageRegistry;

void orvoRegisterSoundPages(OrvoPageRegistry& registry);
