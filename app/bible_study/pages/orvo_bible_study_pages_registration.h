// The study navigator's pages in the shell's page registry.
#pragma once

#include <optional>

#include "app/bible_study/navigator_library.h"

class OrvoPageRegistry;

// Registers the navigator entry for the home's "faith/navigator" inputs; its study library talks
// to `library` when given (its endpoint and trust; the cache stays the entry's own), else to the
// build's functions host.
void orvoRegisterBibleStudyPages(OrvoPageRegistry& registry, std::optional<NavigatorLibraryOptions> library = std::nullopt);
