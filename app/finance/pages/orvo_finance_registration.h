// Financial research's one entry in the shell's wiring: the Tavrenta page and the calculator.
#pragma once

#include <optional>

#include "app/finance/orvo_tavrenta.h"

struct OrvoShellRegistry;

// `feed`: where every Tavrenta page reads the shared list; none keeps the build's.
void orvoRegisterFinance(OrvoShellRegistry& registry, std::optional<TavrentaFeedSource> feed = std::nullopt);
