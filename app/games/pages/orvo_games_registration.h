// The games program's one entry in the shell's wiring: the games menu, the seven-game page and the
// Living Bible journey, registered by their inputs records (app/ports/orvo_program_pages.h). For a kind whose game is not built yet
// the factory answers null, and the opener takes its refusal path.
#pragma once

class OrvoPageRegistry;

void orvoRegisterGames(OrvoPageRegistry& registry);
