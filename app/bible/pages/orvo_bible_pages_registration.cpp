/*
 * Ties each inputs type to a factory that makes the matching page widget; registering builds no
 * page, and each factory call returns a new one without a parent.
 */
#include "app/bible/pages/orvo_bible_pages_registration.h"

#include <memory>

#include "app/bible/pages/orvo_lite_altar.h"
#include "app/bible/pages/orvo_lite_bible.h"
#include "app/bible/pages/orvo_lite_zurev_reader.h"
#include "app/bible/pages/orvo_zurev_library.h"
#include "app/ports/orvo_home_pages.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_shell_registry.h"

void orvoRegisterBiblePages(OrvoShellRegistry& registry) {
  registry.pages.set<OrvoLiteBibleInputs>(
      [](const OrvoLiteBibleInputs& inputs) -> QWidget* { return new OrvoLiteBible(inputs.revealVerse); });
  registry.pages.set<OrvoLiteZurevReaderInputs>([](const OrvoLiteZurevReaderInputs& inputs) -> QWidget* {
    // The loader lambda below holds the shared pointer by value, so the library outlives this
    // factory call and stays as long as the loader is kept.
    auto library = std::make_shared<const OrvoZurevLibrary>(inputs.baseAddress, inputs.requireIdToken);
    return new OrvoLiteZurevReader({}, [library] { return library->load(); });
  });
  registry.pages.set<OrvoLiteAltarInputs>([](const OrvoLiteAltarInputs&) -> QWidget* { return new OrvoLiteAltar; });
}
