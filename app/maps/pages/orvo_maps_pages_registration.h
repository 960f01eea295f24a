// The maps pages in the shell: the Missionaries program for the input programs and the Velmor
// Maps page.
#pragma once

#include <optional>

#include "app/maps/pages/orvo_map_tiles.h"

struct OrvoShellRegistry;

// `tiles`, when given, becomes the tile configuration of every map from then on.
void orvoRegisterMapsPages(OrvoShellRegistry& registry, std::optional<OrvoMapTileConfig> tiles = std::nullopt);
