// The Zizerod remote browser, shop and research pages' one entry in the shell's wiring: the pages,
// registered by their inputs records (app/ports/orvo_program_pages.h).
#pragma once

class OrvoShellRegistry;

void orvoRegisterTrinityPages(OrvoShellRegistry& registry);
