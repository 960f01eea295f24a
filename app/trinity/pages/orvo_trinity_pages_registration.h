// The Zizerod remote browser and shop's one entry in the shell's wiring: its pages, registered by
// their inputs records (app/ports/orvo_program_pages.h).
#pragma once

class OrvoShellRegistry;

void orvoRegisterTrinityPages(OrvoShellRegistry& registry);
