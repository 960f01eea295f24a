/*
 * Puts the address of the study turn builder into the shell registry's living chat slot.
 */
#include "app/bible_study/orvo_bible_study_registration.h"

#include "app/bible_study/navigator_living_turn.h"
#include "app/ports/orvo_shell_registry.h"

void orvoRegisterBibleStudy(OrvoShellRegistry& registry) {
  registry.livingChat.navigatorLivingTurn = &navigatorLivingTurn;
}
