/*
 * Carries saved orbits and orb layouts over to the new paths after folders have moved.
 * orvoRebaseOrbPreferences first widens the moves so that they also match paths spelled through
 * the unresolved root, then looks saved paths up by their nearest moved ancestor. Orbits are
 * rewritten, while layouts under a moved path are dropped; for that test a layout key is split
 * back into its two paths.
 */
#include "app/files/orvo_orb_path_rebase.h"

#include <QtCore/QSet>

#include "app/files/system/orvo_file_system.h"

namespace {

const QString kSeparator = QStringLiteral("::");

// The added slash keeps /a/bc from counting as inside /a/b.
bool inside(const QString& path, const QString& folder) {
  if (path == folder) return true;
  return path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

// The moves, and the same moves again as seen through the unresolved root.
QMap<QString, QString> pathMap(const QMap<QString, QString>& moves, const QString& root, const QString& resolvedRoot) {
  QMap<QString, QString> map = moves;
  const QString prefix = resolvedRoot + u'/';
  const auto throughRoot = [&](const QString& path) {
    return path.startsWith(prefix) ? root + path.mid(resolvedRoot.size()) : path;
  };
  for (auto it = moves.cbegin(); it != moves.cend(); ++it) {
    const QString& from = it.key();
    if (from != resolvedRoot && !from.startsWith(prefix)) continue;
    // With root /link and resolved root /mnt/a, the move /mnt/a/x to /mnt/a/b/x also gives /link/x
    // to /link/b/x.
    map.insert(root + from.mid(resolvedRoot.size()), throughRoot(it.value()));
  }
  return map;
}

// Walks from the path up through its parents, so the deepest moved ancestor wins and the rest of
// the path is appended: with /a/b moved to /d/b, /a/b/c.txt becomes /d/b/c.txt.
std::optional<QString> mappedPath(const QMap<QString, QString>& map, const QString& path) {
  QString current = path;
  while (true) {
    if (auto found = map.constFind(current); found != map.constEnd()) return *found + path.mid(current.size());
    if (!current.contains(u'/') || current == QLatin1String("/")) return std::nullopt;
    const qsizetype slash = current.lastIndexOf(u'/');
    current = slash == 0 ? QStringLiteral("/") : current.left(slash);
  }
}

}  // namespace

std::optional<std::pair<QString, QString>> orvoOrbLayoutKeyParts(const QString& key) {
  const qsizetype first = key.indexOf(kSeparator);
  if (first < 0) return std::nullopt;
  if (key.indexOf(kSeparator, first + 1) < 0 || !key.startsWith(u'/')) {
    return std::pair(key.left(first), key.mid(first + 2));
  }
  // Tries the splits from the right: /a::b::/a::b/c first yields the orb b/c, which does not start
  // with a slash, then folder /a::b with orb /a::b/c, which fits.
  for (qsizetype at = key.lastIndexOf(kSeparator); at >= 0; at = at == 0 ? -1 : key.lastIndexOf(kSeparator, at - 1)) {
    const QString folder = key.left(at), orb = key.mid(at + 2);
    if (orb.startsWith(u'/') && inside(orb, folder)) return std::pair(folder, orb);
  }
  return std::nullopt;
}

OrvoFileOrbPreferences orvoRebaseOrbPreferences(const OrvoFileOrbPreferences& preferences,
                                                const QMap<QString, QString>& moves, const QString& root,
                                                const QString& resolvedRoot, OrvoOrbitLocation location,
                                                const std::vector<OrvoOrbLayoutEntry>& layoutUpdates) {
  const QMap<QString, QString> map = pathMap(moves, root, resolvedRoot);
  QList<OrvoOrbitRecord> orbits;
  QSet<QString> seen;
  for (const OrvoOrbitRecord& orbit : preferences.orbits) {
    const std::optional<QString> moved = orbit.location == location ? mappedPath(map, orbit.path) : std::nullopt;
    OrvoOrbitRecord kept = orbit;
    if (moved && *moved != orbit.path) {
      kept.path = *moved;
      kept.name = orvoFileName(*moved);
    }
    // Two orbits that end on one path share this identity, so the later one is dropped; cloud
    // orbits are told apart by id instead.
    const QString identity = orvoOrbitLocationText(kept.location) + u':' +
                             (kept.location == OrvoOrbitLocation::cloud ? kept.id : kept.path);
    if (seen.contains(identity)) continue;
    seen.insert(identity);
    orbits << kept;
  }
  std::vector<OrvoOrbLayoutEntry> layouts;
  for (const auto& [key, layout] : preferences.layouts) {
    const auto parts = orvoOrbLayoutKeyParts(key);
    const bool affected = parts && (mappedPath(map, parts->first) || mappedPath(map, parts->second));
    if (!affected) layouts.emplace_back(key, layout);
  }
  // Runs after the filter above, so an update whose key lies under a moved path still stays.
  for (const auto& [key, layout] : layoutUpdates) {
    auto same = std::find_if(layouts.begin(), layouts.end(), [&](const OrvoOrbLayoutEntry& e) { return e.first == key; });
    if (same != layouts.end()) same->second = layout;
    else layouts.emplace_back(key, layout);
  }
  return preferences.copyWith(std::nullopt, orbits, layouts);
}
