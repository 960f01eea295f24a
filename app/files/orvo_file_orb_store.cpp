/*
 * Reads and writes the Orb preferences as JSON: parse and encode do the conversion, loadFile and
 * saveFile add the disk, and updateFile joins them into one read, change and write. Strict and
 * lenient reading share parse. Strict throws at the first bad entry and lenient skips it, but both
 * throw when the document, its version or its orbit list is unusable, which loadFile then turns
 * into empty preferences for a lenient caller. Updates queue per file in a static hash that has no
 * lock, so they have to be started and finished on one thread.
 */
#include "app/files/orvo_file_orb_store.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QFuture>
#include <QtCore/QHash>
#include <QtCore/QPromise>
#include <QtCore/QSet>
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_text.h"
#include "app/files/system/orvo_file_system_error.h"
#include "app/files/system/orvo_file_work.h"

namespace {

const char kTooLarge[] = "Orb preferences exceed the safe size limit.";
const char kUnsupported[] = "Unsupported Orb preferences.";
const char kPresentation[] = "Unsupported Orb presentation.";
const char kOrbitList[] = "Invalid Orbit list.";
const char kOrbit[] = "Invalid saved Orbit.";
const char kLayouts[] = "Invalid Orb layouts.";
const char kLayout[] = "Invalid saved Orb layout.";

// Being noreturn, it can end a switch case without a break, and code after a check may rely on the
// checked value.
[[noreturn]] void formatError(const char* sentence) { throw OrvoFormatError(QString::fromUtf8(sentence)); }

std::optional<QString> textAt(const OrvoJson& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return orvoJsonToQString(it->get_ref<const std::string&>());
}

// Integers and floating point both pass. The finite check matters to OrvoOrbLayout::fromJson: NaN
// fails every comparison, so clamping could not bring it into range.
std::optional<double> numberAt(const OrvoJson& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  const double value = it->get<double>();
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// Compares against the words that toJson writes, so reading and writing cannot drift apart. The
// match is exact: "Cloud" gives nothing. A new location has to be added to this list as well, or
// saved orbits of that kind are refused.
std::optional<OrvoOrbitLocation> locationFrom(const QString& text) {
  for (OrvoOrbitLocation location : {OrvoOrbitLocation::local, OrvoOrbitLocation::cloud, OrvoOrbitLocation::sd}) {
    if (orvoOrbitLocationText(location) == text) return location;
  }
  return std::nullopt;
}

// The first of two equal keys wins and the order stays. Two local orbits "a" and "b" that both
// point to "/x" share the key "local:/x", so "b" is dropped.
QList<OrvoOrbitRecord> withoutDuplicates(const QList<OrvoOrbitRecord>& orbits) {
  QList<OrvoOrbitRecord> kept;
  QSet<QString> seen;
  for (const OrvoOrbitRecord& orbit : orbits) {
    const QString key = orbit.duplicateKey();
    if (seen.contains(key)) continue;
    seen.insert(key);
    kept << orbit;
  }
  return kept;
}

// The pending updates of each file: the tail every new update waits for, and its number, so the
// last one out removes the entry.
struct UpdateTail {
  QFuture<void> finished;
  // Real updates count from 1; 0 marks an entry that updateFile has just made and not filled yet.
  quint64 number = 0;
};

QHash<QString, UpdateTail>& updateTails() {
  static QHash<QString, UpdateTail> tails;
  return tails;
}

}  // namespace

QString orvoOrbitLocationText(OrvoOrbitLocation location) {
  switch (location) {
    case OrvoOrbitLocation::local: return QStringLiteral("local");
    case OrvoOrbitLocation::cloud: return QStringLiteral("cloud");
    case OrvoOrbitLocation::sd: return QStringLiteral("sd");
  }
  // Reached only by a value outside the three named ones.
  return {};
}

QString orvoFilePresentationText(OrvoFilePresentation presentation) {
  return presentation == OrvoFilePresentation::directory ? QStringLiteral("directory") : QStringLiteral("orbs");
}

std::optional<OrvoOrbitRecord> OrvoOrbitRecord::fromJson(const OrvoJson& value) {
  if (!value.is_object()) return std::nullopt;
  const auto id = textAt(value, "id");
  const auto name = textAt(value, "name");
  const auto locationText = textAt(value, "location");
  const auto path = textAt(value, "path");
  if (!id || id->isEmpty() || !name || !locationText || !path) return std::nullopt;
  // The trimmed name is what gets stored, so " Trip " loads as "Trip", and a name of blanks alone
  // refuses the record.
  const QString trimmed = orvoTrim(*name);
  const auto location = locationFrom(*locationText);
  if (trimmed.isEmpty() || !location) return std::nullopt;
  // A cloud orbit must have no path, and the others need one starting with a slash: cloud with
  // "/a" is refused, and so is sd with "" or "card".
  if (*location == OrvoOrbitLocation::cloud ? !path->isEmpty() : !path->startsWith(u'/')) return std::nullopt;
  return OrvoOrbitRecord{*id, trimmed, *location, *path};
}

OrvoJson OrvoOrbitRecord::toJson() const {
  OrvoJson out = OrvoJson::object();
  out["id"] = orvoJsonText(id);
  out["name"] = orvoJsonText(name);
  out["location"] = orvoJsonText(orvoOrbitLocationText(location));
  out["path"] = orvoJsonText(path);
  return out;
}

// Cloud paths are empty, so keying by path would make all cloud orbits one. For the other
// locations the id does not count: one path saved under two ids is a duplicate.
QString OrvoOrbitRecord::duplicateKey() const {
  if (location == OrvoOrbitLocation::cloud) return QStringLiteral("cloud-id:") + id;
  return orvoOrbitLocationText(location) + u':' + path;
}

std::optional<OrvoOrbLayout> OrvoOrbLayout::fromJson(const OrvoJson& value) {
  if (!value.is_object()) return std::nullopt;
  const auto dx = numberAt(value, "dx");
  const auto dy = numberAt(value, "dy");
  const auto diameter = numberAt(value, "diameter");
  if (!dx || !dy || !diameter) return std::nullopt;
  // Values out of range are pulled in, not refused: dx 2,000,000 becomes 1,000,000, diameter 10
  // becomes 64 and 300 becomes 220.
  return OrvoOrbLayout{std::clamp(*dx, -1e6, 1e6), std::clamp(*dy, -1e6, 1e6), std::clamp(*diameter, 64.0, 220.0)};
}

OrvoJson OrvoOrbLayout::toJson() const {
  OrvoJson out = OrvoJson::object();
  out["dx"] = dx;
  out["dy"] = dy;
  out["diameter"] = diameter;
  return out;
}

const OrvoFileOrbPreferences& OrvoFileOrbPreferences::empty() {
  static const OrvoFileOrbPreferences none;
  return none;
}

// An absent part keeps its present value, while an empty list that is passed in replaces it.
// Passing an empty orbit list therefore removes the saved orbits.
OrvoFileOrbPreferences OrvoFileOrbPreferences::copyWith(std::optional<OrvoFilePresentation> presentation,
                                                        std::optional<QList<OrvoOrbitRecord>> newOrbits,
                                                        std::optional<std::vector<OrvoOrbLayoutEntry>> newLayouts) const {
  OrvoFileOrbPreferences copy = *this;
  if (presentation) copy.defaultPresentation = *presentation;
  if (newOrbits) copy.orbits = std::move(*newOrbits);
  if (newLayouts) copy.layouts = std::move(*newLayouts);
  return copy;
}

std::optional<OrvoOrbLayout> OrvoFileOrbPreferences::layout(const QString& key) const {
  for (const auto& [k, layout] : layouts) {
    if (k == key) return layout;
  }
  return std::nullopt;
}

bool OrvoFileOrbPreferences::operator==(const OrvoFileOrbPreferences& other) const {
  if (defaultPresentation != other.defaultPresentation || orbits != other.orbits) return false;
  if (layouts.size() != other.layouts.size()) return false;
  for (const auto& [key, value] : layouts) {
    // A key missing from the other side gives nullopt, which differs from any layout. With equal
    // sizes and unique keys, checking one direction is enough.
    if (other.layout(key) != value) return false;
  }
  return true;
}

OrvoFileOrbStore::OrvoFileOrbStore(std::optional<QString> file) : file_(std::move(file)) {}

std::optional<QString> OrvoFileOrbStore::fileFor(const OrvoEnvironmentMap& environment) {
  const QString home = environment.value(QStringLiteral("HOME"));
  if (home.isEmpty() || !home.startsWith(u'/')) return std::nullopt;
  // One trailing slash is dropped, so "/home/u" and "/home/u/" name the same file, and "/" gives
  // "/.config/orvo/file-orbs.json".
  return (home.endsWith(u'/') ? home.chopped(1) : home) + QStringLiteral("/.config/orvo/file-orbs.json");
}

OrvoFileOrbStore OrvoFileOrbStore::forProcess() {
  OrvoEnvironmentMap environment;
  if (qEnvironmentVariableIsSet("HOME")) environment.insert(QStringLiteral("HOME"), qEnvironmentVariable("HOME"));
  return OrvoFileOrbStore(fileFor(environment));
}

OrvoFileOrbPreferences OrvoFileOrbStore::parse(const QByteArray& bytes, bool strict) {
  if (bytes.size() > kMaxBytes) formatError(kTooLarge);
  const OrvoJson document = orvoJsonParse(bytes, QString::fromUtf8(kUnsupported));
  if (!document.is_object()) formatError(kUnsupported);
  const auto version = document.find("version");
  // Compared as a double, so 2 and 2.0 both pass; the string "2" or the number 3 fails in both
  // modes.
  if (version == document.end() || !version->is_number() || version->get<double>() != 2.0) formatError(kUnsupported);

  OrvoFileOrbPreferences preferences;
  const auto presentation = document.find("defaultPresentation");
  if (presentation != document.end() && !presentation->is_null()) {
    // A missing or null value is fine even in strict mode and leaves the default, orbs. An unknown
    // word such as "grid" fails strictly and falls back to orbs leniently.
    const bool known = presentation->is_string() && (*presentation == "orbs" || *presentation == "directory");
    if (strict && !known) formatError(kPresentation);
    if (presentation->is_string() && *presentation == "directory") preferences.defaultPresentation = OrvoFilePresentation::directory;
  }

  const auto orbits = document.find("orbits");
  if (orbits == document.end() || !orbits->is_array()) formatError(kOrbitList);
  QSet<QString> seen;
  for (const OrvoJson& item : *orbits) {
    const auto orbit = OrvoOrbitRecord::fromJson(item);
    if (!orbit) {
      if (strict) formatError(kOrbit);
      continue;
    }
    const QString key = orbit->duplicateKey();
    // Duplicates are dropped silently in strict mode too. updateFile compares against this reduced
    // list, so duplicates alone do not cause a rewrite.
    if (seen.contains(key)) continue;
    seen.insert(key);
    preferences.orbits << *orbit;
  }

  const auto layouts = document.find("layouts");
  if (layouts != document.end() && !layouts->is_null()) {
    if (!layouts->is_object()) {
      if (strict) formatError(kLayouts);
    } else {
      for (const auto& [key, item] : layouts->items()) {
        const auto layout = OrvoOrbLayout::fromJson(item);
        if (!layout) {
          if (strict) formatError(kLayout);
          continue;
        }
        preferences.layouts.emplace_back(orvoJsonToQString(key), *layout);
      }
    }
  }
  return preferences;
}

QByteArray OrvoFileOrbStore::encode(const OrvoFileOrbPreferences& preferences) {
  OrvoJson document = OrvoJson::object();
  document["version"] = 2;
  document["defaultPresentation"] = orvoJsonText(orvoFilePresentationText(preferences.defaultPresentation));
  OrvoJson orbits = OrvoJson::array();
  for (const OrvoOrbitRecord& orbit : withoutDuplicates(preferences.orbits)) orbits.push_back(orbit.toJson());
  document["orbits"] = std::move(orbits);
  OrvoJson layouts = OrvoJson::object();
  for (const auto& [key, layout] : preferences.layouts) layouts[key.toStdString()] = layout.toJson();
  document["layouts"] = std::move(layouts);
  QByteArray bytes = orvoJsonEncodeBytes(document);
  if (bytes.size() > kMaxBytes) formatError(kTooLarge);
  return bytes;
}

QCoro::Task<OrvoFileOrbPreferences> OrvoFileOrbStore::loadFile(std::optional<QString> path, bool forMutation) {
  if (!path) co_return OrvoFileOrbPreferences::empty();
  const QString file = *path;
  std::function<OrvoFileOrbPreferences()> job = [file, forMutation] {
    const OrvoFileRead read = orvoReadFile(file, kMaxBytes);
    switch (read.status) {
      // A missing file is not an error even for an update; the first change starts from empty
      // preferences and creates the file.
      case OrvoFileRead::Status::Missing: return OrvoFileOrbPreferences::empty();
      case OrvoFileRead::Status::TooLarge: formatError(kTooLarge);
      case OrvoFileRead::Status::Unreadable: throw OrvoFileSystemError(QStringLiteral("Cannot read the file."), file);
      case OrvoFileRead::Status::Ok: break;
    }
    return parse(read.bytes, forMutation);
  };
  try {
    co_return co_await orvoFileWork(std::move(job));
  } catch (const std::exception&) {
    // An update must see the failure: carrying on with empty preferences would write them over the
    // file that could not be read.
    if (forMutation) throw;
  }
  co_return OrvoFileOrbPreferences::empty();
}

QCoro::Task<void> OrvoFileOrbStore::saveFile(std::optional<QString> path, OrvoFileOrbPreferences preferences) {
  if (!path) throw OrvoStateError(QString::fromUtf8(kUnavailable));
  const QString file = *path;
  // Encoding comes before any disk work, so preferences over the size limit throw while the folder
  // and the old file are still untouched.
  const QByteArray bytes = encode(preferences);
  std::function<bool()> makeFolder = [file] {
    orvoEnsurePrivateDirectory(QFileInfo(file).path());
    return true;
  };
  co_await orvoFileWork(std::move(makeFolder));
  co_await orvoAtomicWriteChained(file, bytes);
}

QCoro::Task<OrvoFileOrbPreferences> OrvoFileOrbStore::updateFile(std::optional<QString> path, Transform transform) {
  if (!path) throw OrvoStateError(QString::fromUtf8(kUnavailable));
  // The absolute path lets stores that spell the same file differently share one queue. Symbolic
  // links are not resolved.
  const QString key = QFileInfo(*path).absoluteFilePath();
  static quint64 counter = 0;
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  // From here until the new tail is stored nothing may suspend. Another update could otherwise
  // take the same predecessor, and an insertion into the hash could leave this reference dangling.
  UpdateTail& tail = updateTails()[key];
  const QFuture<void> previous = tail.finished;
  const quint64 number = ++counter;
  tail = UpdateTail{done->future(), number};
  // Ends this update's turn however it ends; the last one out removes the entry.
  struct Turn {
    std::shared_ptr<QPromise<void>> done;
    QString key;
    quint64 number;
    // Runs on return and on a throw from the load, transform or save alike, so the next update is
    // released in each case.
    ~Turn() {
      done->finish();
      auto it = updateTails().find(key);
      // With updates 1 and 2 queued, the entry holds number 2 when 1 ends, so it stays; 2 finds
      // its own number and removes it.
      if (it != updateTails().end() && it->number == number) updateTails().erase(it);
    }
  } turn{done, key, number};
  // A default-constructed QFuture counts as finished, so the first update of a file goes ahead
  // without waiting.
  if (!previous.isFinished()) {
    QFuture<void> wait = previous;
    co_await wait;
  }
  const OrvoFileOrbPreferences loaded = co_await loadFile(path, true);
  OrvoFileOrbPreferences result = transform(loaded);
  if (!(result == loaded)) co_await saveFile(path, result);
  co_return result;
}

// Counts files, not updates: three queued changes to one file give 1.
int OrvoFileOrbStore::pendingUpdateFiles() { return int(updateTails().size()); }
