// The registry of the profile programs: each program's page builder over one adapters record, in
// the programs' order. It holds no state; every call builds a new list.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <utility>

#include "app/ports/orvo_native_programs.h"

class OrvoPageRegistry;

enum class OrvoCanonicalProfileProgram { rovodaMaps, counselor, guide, healing, diagnosticsSettings };

// "rovoda-maps", "counselor", "guide", "healing", "diagnostics-settings" (the home's slugs).
QString orvoCanonicalProfileProgramId(OrvoCanonicalProfileProgram program);

class OrvoCanonicalProfileRegistry {
 public:
  // `pages` makes the pages the programs open from other subsystems (the hub's Zuror Izezadiz
  // without an account); null makes none.
  static QList<std::pair<OrvoCanonicalProfileProgram, OrvoNativePageBuilder>> typed(const OrvoCanonicalProfileAdapters& adapters,
                                                                                    const OrvoPageRegistry* pages = nullptr);
  static QList<std::pair<QString, OrvoNativePageBuilder>> byId(const OrvoCanonicalProfileAdapters& adapters,
                                                              const OrvoPageRegistry* pages = nullptr);
};
