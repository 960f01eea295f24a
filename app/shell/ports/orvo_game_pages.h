// The inputs record of the seven-game page ("games/" + a GameKind name, and the games menu's
// tiles). Registered by the games program (orvoRegisterGames) and made through OrvoPageRegistry.
// The factory answers null for a kind whose game is not built yet: the caller then takes the
// same refusal path as for a page that is not registered.
#pragma once

#include "app/shell/ports/orvo_route_ids.h"

struct OrvoSevenGamePageInputs {
  GameKind kind = GameKind::memory;
};
