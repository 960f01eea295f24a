// The Doda manager's small preferences file, HOME + "/.config/orvo/file-orbs.json": the saved
// Orbits, the places and sizes of dragged orbs, and the presentation the directory view opens in.
//
// Readers that only display use the lenient load (anything wrong gives the empty preferences);
// every change goes through update(), which re-reads the file strictly, applies the transform and
// writes only when something changed. Updates of one file run one after another in call order,
// process-wide, each seeing the previous one's result; a failed update never blocks the next, and
// a file that fails the strict read is never overwritten.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

#include "app/common/orvo_environment.h"
#include "app/common/orvo_json.h"

enum class OrvoOrbitLocation { local, cloud, sd };
QString orvoOrbitLocationText(OrvoOrbitLocation location);  // "local", "cloud", "sd"

enum class OrvoFilePresentation { orbs, directory };
QString orvoFilePresentationText(OrvoFilePresentation presentation);  // "orbs", "directory"

struct OrvoOrbitRecord {
  QString id;    // never empty
  QString name;  // never empty, trimmed
  OrvoOrbitLocation location = OrvoOrbitLocation::local;
  QString path;  // absolute for local and sd, empty for cloud

  // A valid orbit (name trimmed), or nothing.
  static std::optional<OrvoOrbitRecord> fromJson(const OrvoJson& value);
  OrvoJson toJson() const;
  // What makes two orbits the same one: the id of a cloud orbit, else "<location>:<path>".
  QString duplicateKey() const;
  bool operator==(const OrvoOrbitRecord&) const = default;
};

struct OrvoOrbLayout {
  double dx = 0;  // offset of the orb's centre from the canvas centre, -1,000,000..1,000,000
  double dy = 0;
  double diameter = 64;  // 64..220

  // Finite numbers (integers or not), clamped into range; nothing otherwise.
  static std::optional<OrvoOrbLayout> fromJson(const OrvoJson& value);
  OrvoJson toJson() const;  // always floating point: 88.0
  bool operator==(const OrvoOrbLayout&) const = default;
};

using OrvoOrbLayoutEntry = std::pair<QString, OrvoOrbLayout>;

class OrvoFileOrbPreferences {
 public:
  OrvoFilePresentation defaultPresentation = OrvoFilePresentation::orbs;
  QList<OrvoOrbitRecord> orbits;            // file order, no duplicates after a load
  std::vector<OrvoOrbLayoutEntry> layouts;  // file order, keys unique

  // The shared empty preferences (orbs, nothing saved).
  static const OrvoFileOrbPreferences& empty();
  // A copy with the given parts replaced.
  OrvoFileOrbPreferences copyWith(std::optional<OrvoFilePresentation> presentation = std::nullopt,
                                  std::optional<QList<OrvoOrbitRecord>> orbits = std::nullopt,
                                  std::optional<std::vector<OrvoOrbLayoutEntry>> layouts = std::nullopt) const;
  std::optional<OrvoOrbLayout> layout(const QString& key) const;
  // Orbits equal in order; layouts equal as maps (order ignored).
  bool operator==(const OrvoFileOrbPreferences& other) const;
};

class OrvoFileOrbStore {
 public:
  using Transform = std::function<OrvoFileOrbPreferences(const OrvoFileOrbPreferences&)>;

  static constexpr qint64 kMaxBytes = 4 * 1024 * 1024;

  // The store of one file. Without a file (no usable home) loads give the empty preferences and
  // every update fails with kUnavailable; nothing is ever written.
  explicit OrvoFileOrbStore(std::optional<QString> file);
  // HOME (set, not empty, absolute) + "/.config/orvo/file-orbs.json"; XDG_CONFIG_HOME is not read.
  static std::optional<QString> fileFor(const OrvoEnvironmentMap& environment);
  static OrvoFileOrbStore forProcess();
  static inline const char kUnavailable[] = "Orb preferences are unavailable without a home folder.";

  const std::optional<QString>& file() const { return file_; }

  // Lenient (default): never fails. Strict (forMutation): fails with the store's format errors or
  // the file-system error.
  // Each call works on a copy of the file's path, so the store may be a temporary.
  QCoro::Task<OrvoFileOrbPreferences> load(bool forMutation = false) const { return loadFile(file_, forMutation); }
  // Writes the preferences (duplicate orbits dropped) atomically, creating the folders.
  QCoro::Task<void> save(OrvoFileOrbPreferences preferences) const { return saveFile(file_, std::move(preferences)); }
  // Strict load, transform, save when changed; answers the transform's result.
  QCoro::Task<OrvoFileOrbPreferences> update(Transform transform) const { return updateFile(file_, std::move(transform)); }

  // The rules without the disk, for tests: the preferences of a file's bytes, and the bytes a
  // save writes (throws the size error).
  static OrvoFileOrbPreferences parse(const QByteArray& bytes, bool strict);
  static QByteArray encode(const OrvoFileOrbPreferences& preferences);
  // Files with an update running or queued (empty whenever none is pending).
  static int pendingUpdateFiles();

 private:
  static QCoro::Task<OrvoFileOrbPreferences> loadFile(std::optional<QString> file, bool forMutation);
  static QCoro::Task<void> saveFile(std::optional<QString> file, OrvoFileOrbPreferences preferences);
  static QCoro::Task<OrvoFileOrbPreferences> updateFile(std::optional<QString> file, Transform transform);

  std::optional<QString> file_;
};
