// The study navigator's pages in the shell's page registry.
#pragma once

class OrvoPageRegistry;

// Registers the navigator entry for the home's "faith/navigator" inputs.
void orvoRegisterBibleStudyPages(OrvoPageRegistry& registry);
