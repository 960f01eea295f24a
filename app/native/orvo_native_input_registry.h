// The one place that turns a host operations record into the four native input programs' pages.
#pragma once

#include <QtCore/QMap>

#include "app/ports/orvo_native_programs.h"

struct OrvoNativeBoostMissionInputRegistry {
  // A new map in program order: Boost (the plain menu), Ministry, Missionaries (only with its
  // builder) and Vedodivo, each builder making a new page bound to `adapters`.
  static QMap<OrvoNativeInputProgram, OrvoNativePageBuilder> typed(const OrvoNativeBoostMissionInputAdapters& adapters,
                                                                  const OrvoNativeMissionaryPageBuilder& missionaryPage = {});
};
