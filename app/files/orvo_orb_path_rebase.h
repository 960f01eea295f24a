// How saved orbits and orb layouts follow folders that a folder operation moved: every orbit of
// the screen's location under a moved path gets its new path (and name), orbits that end on one
// path keep only the first, and every layout whose folder or orb lies under a moved path goes.
#pragma once

#include <QtCore/QMap>
#include <QtCore/QString>
#include <optional>
#include <utility>

#include "app/files/orvo_file_orb_store.h"

// A layout key, "<folder>::<orb>", split into its two paths. Paths may hold "::" themselves: with
// several and a key starting with "/", the split chosen is the last one whose orb part is the
// folder or lies inside it. Nothing when the key holds no "::" or no split qualifies.
std::optional<std::pair<QString, QString>> orvoOrbLayoutKeyParts(const QString& key);

// The preferences after moves (old path → new path, under the resolved root) in a storage root
// that may itself be reached through a link; layoutUpdates are put in last. The default
// presentation is kept.
OrvoFileOrbPreferences orvoRebaseOrbPreferences(const OrvoFileOrbPreferences& preferences,
                                                const QMap<QString, QString>& moves, const QString& root,
                                                const QString& resolvedRoot, OrvoOrbitLocation location,
                                                const std::vector<OrvoOrbLayoutEntry>& layoutUpdates = {});
