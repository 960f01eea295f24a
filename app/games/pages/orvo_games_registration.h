// The games program's one entry in the shell's wiring: the seven-game page, registered by its
// inputs record (app/shell/ports/orvo_game_pages.h) for the games built so far.
#pragma once

class OrvoPageRegistry;

void orvoRegisterGames(OrvoPageRegistry& registry);
