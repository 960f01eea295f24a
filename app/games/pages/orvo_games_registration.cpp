/*
 * Hands the page registry one factory per inputs type; each answers with a new page that has no
 * parent, or null for a game kind it does not list.
 */
#include "app/games/pages/orvo_games_registration.h"

#include "app/games/living_bible/living_bible_page.h"
#include "app/games/pages/orvo_lite_three_games.h"
#include "app/games/pages/seven_game_page.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_page_registry.h"

void orvoRegisterGames(OrvoPageRegistry& registry) {
  registry.set<SevenGamePageInputs>([](const SevenGamePageInputs& inputs) -> QWidget* {
    // With no default, the compiler can warn when a new GameKind lacks a case; until it has one,
    // that kind falls through to the null below.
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
  registry.set<OrvoLiteThreeGamesInputs>(
      [](const OrvoLiteThreeGamesInputs& inputs) -> QWidget* { return new OrvoLiteThreeGames(inputs.auth); });
  // The route and the games menu open the journey without arguments; it makes what it needs.
  registry.set<LivingBiblePageInputs>([](const LivingBiblePageInputs&) -> QWidget* { return new LivingBiblePage; });
}
