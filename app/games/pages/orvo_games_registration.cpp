#include "app/games/pages/orvo_games_registration.h"

#include "app/games/pages/seven_game_page.h"
#include "app/shell/ports/orvo_program_pages.h"
#include "app/shell/ports/orvo_page_registry.h"

void orvoRegisterGames(OrvoPageRegistry& registry) {
  registry.set<SevenGamePageInputs>([](const SevenGamePageInputs& inputs) -> QWidget* {
    switch (inputs.kind) {
      case GameKind::memory:
      case GameKind::alphabet:
      case GameKind::weapons:
      case GameKind::chess:
      case GameKind::zider:
      case GameKind::caterpillar:
      case GameKind::vuvidur:
        return new SevenGamePage(inputs.kind);
    }
    return nullptr;
  });
}
