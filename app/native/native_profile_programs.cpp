/*
 * Lists the profile programs as page builders, in one fixed order. typed() pairs each enum value
 * with a builder that gets its back and home callbacks only when a page is built; byId() runs
 * typed() and swaps each enum value for its slug, so both lists agree in order and content.
 */
#include "app/native/native_profile_programs.h"

#include "app/native/native_profile_diagnostics.h"
#include "app/native/native_profile_rovoda_maps.h"
#include "app/native/native_profile_team.h"

QString orvoCanonicalProfileProgramId(OrvoCanonicalProfileProgram program) {
  switch (program) {
    case OrvoCanonicalProfileProgram::rovodaMaps: return QStringLiteral("rovoda-maps");
    case OrvoCanonicalProfileProgram::counselor: return QStringLiteral("counselor");
    case OrvoCanonicalProfileProgram::guide: return QStringLiteral("guide");
    case OrvoCanonicalProfileProgram::healing: return QStringLiteral("healing");
    case OrvoCanonicalProfileProgram::diagnosticsSettings: return QStringLiteral("diagnostics-settings");
  }
  // Reached only by a value outside the enumerators; the caller then gets a null string as id.
  return QString();
}

QList<std::pair<OrvoCanonicalProfileProgram, OrvoNativePageBuilder>> OrvoCanonicalProfileRegistry::typed(
    const OrvoCanonicalProfileAdapters& adapters, const OrvoPageRegistry* pages) {
  using P = OrvoCanonicalProfileProgram;
  // The inner lambda is the builder and holds its own copy of the adapters and persona, so it can
  // run after this call has returned.
  const auto room = [adapters](OrvoTempleTeamPersona persona) {
    return OrvoNativePageBuilder([adapters, persona](const OrvoNativePageCallbacks& c) {
      return orvoTempleTeamRoom(persona, c.back, c.home, adapters);
    });
  };
  return {
      // The studio never sees the shell's record: no Rovoda Maps operation is connected.
      {P::rovodaMaps,
       [](const OrvoNativePageCallbacks& c) { return orvoCanonicalRovodaMaps(c.back, c.home, OrvoRovodaMapsAdapters{}); }},
      {P::counselor, room(OrvoTempleTeamPersona::counselor)},
      {P::guide, room(OrvoTempleTeamPersona::guide)},
      {P::healing, room(OrvoTempleTeamPersona::redovariv)},
      {P::diagnosticsSettings,
       [adapters, pages](const OrvoNativePageCallbacks& c) {
         // pages is captured as a bare pointer, so a registry passed in has to outlive this
         // builder.
         return orvoCanonicalDiagnosticsSettings(c.back, c.home, adapters, pages);
       }},
  };
}

QList<std::pair<QString, OrvoNativePageBuilder>> OrvoCanonicalProfileRegistry::byId(const OrvoCanonicalProfileAdapters& adapters,
                                                                                   const OrvoPageRegistry* pages) {
  QList<std::pair<QString, OrvoNativePageBuilder>> out;
  for (const auto& [program, builder] : typed(adapters, pages)) out.append({orvoCanonicalProfileProgramId(program), builder});
  return out;
}
