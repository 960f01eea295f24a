/*
 * Fills the shell registry's page table for the devotion pages. An entry is a factory keyed by the
 * type of its inputs; when run, it builds a new page from the inputs it is handed and returns it
 * with no parent set. Verse memorisation needs one step more, because the home's claim returns an
 * int and the screen's claim a qint64, so a small coroutine stands between them.
 */
#include "app/devotion/pages/orvo_devotion_registration.h"

#include "app/devotion/pages/orvo_church_screen.h"
#include "app/devotion/pages/orvo_lite_meditate.h"
#include "app/devotion/pages/orvo_lite_peaks.h"
#include "app/devotion/pages/remember_that_verse_screen.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_shell_registry.h"

namespace {

using HomeClaim = std::function<QCoro::Task<int>(QString verseId, QString levelName, int repetitions)>;

// Holds the home's claim in its own frame for as long as the call runs.
QCoro::Task<qint64> claimThroughHome(HomeClaim claim, QString verseId, QString levelName, qint64 repetitions) {
  // The repetitions narrow from qint64 to int, the type the home's claim takes.
  QCoro::Task<int> call = claim(std::move(verseId), std::move(levelName), int(repetitions));
  const int rings = co_await std::move(call);
  co_return rings;
}

}  // namespace

void orvoRegisterDevotion(OrvoShellRegistry& registry) {
  registry.pages.set<RememberThatVerseScreenInputs>([](const RememberThatVerseScreenInputs& inputs) -> QWidget* {
    RememberThatVerseClaim claim;
    // Without a home claim the screen gets an empty function, not a wrapper that would throw when
    // called.
    if (inputs.claimReward) {
      // The copy outlives the inputs, which are passed here by reference.
      HomeClaim home = inputs.claimReward;
      claim = [home](RememberedVerse verse, VerseMemoryLevel level, qint64 repetitions) {
        return claimThroughHome(home, verse.id(), verseMemoryLevelName(level), repetitions);
      };
    }
    return new RememberThatVerseScreen(std::make_unique<RememberThatVerseStore>(inputs.storeScope), std::move(claim));
  });
  registry.pages.set<OrvoLitePeaksInputs>([](const OrvoLitePeaksInputs&) -> QWidget* { return new OrvoLitePeaks; });
  registry.pages.set<OrvoLiteMeditateInputs>([](const OrvoLiteMeditateInputs& inputs) -> QWidget* {
    // Names are matched exactly, so an unknown name opens the regular mode.
    return new OrvoLiteMeditate(orvoLiteMeditationModeNamed(inputs.mode).value_or(OrvoLiteMeditationMode::regular));
  });
  registry.pages.set<OrvoLiteChurchInputs>([](const OrvoLiteChurchInputs& inputs) -> QWidget* {
    return new OrvoLiteChurch(std::make_shared<OrvoChurchLibrary>(inputs.documentsRoot, inputs.requireIdToken),
                              inputs.initialSection);
  });
}
