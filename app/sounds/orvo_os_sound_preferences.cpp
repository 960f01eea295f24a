/*
 * Reads, checks and writes the JSON settings file, and keeps a plain save from replacing content
 * that could not be read. A load sets two flags: one says that a load was tried, the other that
 * the file was absent or valid. save() needs both, while recoverAndSave() needs only the first and
 * moves a bad file aside before it writes. The three public coroutines take turns on one chain, so
 * a load queued before a save has settled the flags by the time the save tests them.
 */
#include "app/sounds/orvo_os_sound_preferences.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHashFunctions>
#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"
#include "app/sounds/orvo_sound_errors.h"

namespace {

using Json = nlohmann::ordered_json;

// Carries one load code; never leaves load().
struct PreferenceFormat {
  QString code;
};

const char* const kKeys[] = {"version",
                             "theme",
                             "effectsEnabled",
                             "volume",
                             "interactionSoundsEnabled",
                             "notificationSoundsEnabled",
                             "systemSoundsEnabled",
                             "quietMode",
                             "accessibilityEmphasis"};

// The object must hold exactly the nine keys: the size test refuses a tenth, and the loop refuses
// nine keys of which one is misspelt. The checks throw the code that load() reports, so their
// order decides which code a file with several faults gets.
OrvoOsSoundSettingsState parseSettings(const Json& value) {
  if (!value.is_object() || value.size() != std::size(kKeys)) throw PreferenceFormat{QStringLiteral("invalid_schema")};
  for (const char* key : kKeys) {
    if (!value.contains(key)) throw PreferenceFormat{QStringLiteral("invalid_schema")};
  }
  const Json& version = value["version"];
  // A version written as 1.0 parses as a float and is refused just like version 2.
  if (!version.is_number_integer() || version.get<qint64>() != 1) {
    throw PreferenceFormat{QStringLiteral("unsupported_version")};
  }
  const Json& theme = value["theme"];
  if (!theme.is_string()) throw PreferenceFormat{QStringLiteral("invalid_schema")};
  OrvoOsSoundSettingsState settings;
  if (!OrvoOsSoundThemes::fromWireName(QString::fromStdString(theme.get<std::string>()), &settings.theme)) {
    throw PreferenceFormat{QStringLiteral("invalid_theme")};
  }
  const Json& volume = value["volume"];
  if (!volume.is_number_integer()) throw PreferenceFormat{QStringLiteral("invalid_volume")};
  // Any unsigned value past 100 is simply out of range; clamping keeps it from wrapping.
  const qint64 level = volume.is_number_unsigned() ? qint64(std::min<quint64>(volume.get<quint64>(), 101))
                                                   : volume.get<qint64>();
  if (level < 0 || level > 100) throw PreferenceFormat{QStringLiteral("invalid_volume")};
  settings.volume = int(level);
  // Takes JSON booleans only; 0, 1 or "true" in quotes ends in invalid_schema.
  auto flag = [&](const char* key) {
    const Json& v = value[key];
    if (!v.is_boolean()) throw PreferenceFormat{QStringLiteral("invalid_schema")};
    return v.get<bool>();
  };
  settings.effectsEnabled = flag("effectsEnabled");
  settings.interactionSoundsEnabled = flag("interactionSoundsEnabled");
  settings.notificationSoundsEnabled = flag("notificationSoundsEnabled");
  settings.systemSoundsEnabled = flag("systemSoundsEnabled");
  settings.quietMode = flag("quietMode");
  settings.accessibilityEmphasis = flag("accessibilityEmphasis");
  return settings;
}

// The file holds a few hundred bytes; anything far larger is not a preferences file.
constexpr qint64 kMaxPreferencesBytes = 64 * 1024;

QCoro::Task<void> writePrivately(QString filePath, QByteArray bytes) {
  co_await orvoAtomicWriteChained(std::move(filePath), std::move(bytes), OrvoFileMode::Private);
}

}  // namespace

// The tests ask whether an optional is set, not what it holds, so a change to false or to volume 0
// is applied.
OrvoOsSoundSettingsState OrvoOsSoundSettingsState::copyWith(const Changes& changes) const {
  OrvoOsSoundSettingsState next = *this;
  if (changes.theme) next.theme = *changes.theme;
  if (changes.effectsEnabled) next.effectsEnabled = *changes.effectsEnabled;
  if (changes.volume) next.volume = *changes.volume;
  if (changes.interactionSoundsEnabled) next.interactionSoundsEnabled = *changes.interactionSoundsEnabled;
  if (changes.notificationSoundsEnabled) next.notificationSoundsEnabled = *changes.notificationSoundsEnabled;
  if (changes.systemSoundsEnabled) next.systemSoundsEnabled = *changes.systemSoundsEnabled;
  if (changes.quietMode) next.quietMode = *changes.quietMode;
  if (changes.accessibilityEmphasis) next.accessibilityEmphasis = *changes.accessibilityEmphasis;
  return next;
}

// The keys must stay the same set as kKeys: one added here alone would make the next load fail its
// size test with invalid_schema.
nlohmann::ordered_json OrvoOsSoundSettingsState::toJson() const {
  Json json = Json::object();
  json["version"] = 1;
  json["theme"] = OrvoOsSoundThemes::wireName(theme).toStdString();
  json["effectsEnabled"] = effectsEnabled;
  json["volume"] = volume;
  json["interactionSoundsEnabled"] = interactionSoundsEnabled;
  json["notificationSoundsEnabled"] = notificationSoundsEnabled;
  json["systemSoundsEnabled"] = systemSoundsEnabled;
  json["quietMode"] = quietMode;
  json["accessibilityEmphasis"] = accessibilityEmphasis;
  return json;
}

// Covers the same fields as the defaulted operator==, which keeps equal states on equal hashes.
size_t qHash(const OrvoOsSoundSettingsState& s, size_t seed) {
  return qHashMulti(seed, int(s.theme), s.effectsEnabled, s.volume, s.interactionSoundsEnabled,
                    s.notificationSoundsEnabled, s.systemSoundsEnabled, s.quietMode, s.accessibilityEmphasis);
}

QString orvoOsSoundText(OrvoOsSoundPreferencesLoadStatus status) {
  // Indexed by the enum's value, so the order must follow its declaration: invalid is 2 and picks
  // the third name.
  static const char* const names[] = {"absent", "loaded", "invalid"};
  return QStringLiteral("OrvoOsSoundPreferencesLoadStatus.") + QString::fromLatin1(names[int(status)]);
}

// An empty writer is replaced by the private atomic one, so write() can call writer_ without
// testing it.
OrvoOsSoundPreferences::OrvoOsSoundPreferences(QString filePath, Writer writer)
    : filePath_(std::move(filePath)), writer_(writer ? std::move(writer) : Writer(writePrivately)) {}

QCoro::Task<OrvoOsSoundPreferencesLoadResult> OrvoOsSoundPreferences::load() {
  // The turn is taken before the first suspension, which fixes this call's place in the queue at
  // the moment it is made.
  OrvoOsSoundSerialChain::Turn turn = chain_.take();
  co_await turn.ready();
  co_return loadNow();
}

OrvoOsSoundPreferencesLoadResult OrvoOsSoundPreferences::loadNow() {
  using Status = OrvoOsSoundPreferencesLoadStatus;
  // Set before anything can fail, because recoverAndSave() must be allowed after a load that found
  // a bad file. The permission to overwrite is withdrawn at the same time, so a good load earlier
  // on does not cover a file that has since become unreadable.
  loadAttempted_ = true;
  mayOverwrite_ = false;
  const OrvoOsSoundPreferencesLoadResult unreadable{Status::invalid, {}, QStringLiteral("unreadable_preferences")};
  struct stat info {};
  // lstat looks at the entry itself, so a dangling link counts as present and unreadable, not as
  // absent. Only ENOENT means there is nothing to lose and grants the permission to write.
  if (::lstat(QFile::encodeName(filePath_).constData(), &info) != 0) {
    if (errno != ENOENT) return unreadable;
    mayOverwrite_ = true;
    return {Status::absent, {}, {}};
  }
  // A link is refused here; a FIFO or device that takes the file's place later is refused by the read.
  if (!S_ISREG(info.st_mode)) return unreadable;
  const OrvoFileRead read = orvoReadFile(filePath_, kMaxPreferencesBytes);
  if (!read.ok()) return unreadable;
  try {
    // Malformed UTF-8, deep nesting and numbers beyond a double are format errors like any bad JSON.
    const Json value = orvoJsonParse(read.bytes, QStringLiteral("invalid_json"));
    OrvoOsSoundSettingsState settings = parseSettings(value);
    mayOverwrite_ = true;
    return {Status::loaded, settings, {}};
  } catch (const PreferenceFormat& format) {
    return {Status::invalid, {}, format.code};
  } catch (const OrvoFormatError&) {
    return {Status::invalid, {}, QStringLiteral("invalid_json")};
  }
}

QCoro::Task<void> OrvoOsSoundPreferences::save(OrvoOsSoundSettingsState settings) {
  OrvoOsSoundSerialChain::Turn turn = chain_.take();
  co_await turn.ready();
  // Tested after the wait, not before it, since a load ahead in the queue may change both flags.
  if (!loadAttempted_ || !mayOverwrite_) {
    throw OrvoStateError(QStringLiteral("OS sound preferences must be loaded successfully"));
  }
  co_await write(settings);
}

QCoro::Task<void> OrvoOsSoundPreferences::recoverAndSave(OrvoOsSoundSettingsState settings) {
  OrvoOsSoundSerialChain::Turn turn = chain_.take();
  co_await turn.ready();
  if (!loadAttempted_) throw OrvoStateError(QStringLiteral("OS sound preferences must be loaded first"));
  // A file that loaded well, or was absent, is not moved. An empty result means the move failed,
  // and the throw comes before the write so that the old content stays where it is.
  if (!mayOverwrite_ && orvoMoveAside(filePath_).isEmpty()) {
    throw OrvoIoError(QStringLiteral("OS sound preferences could not be kept aside"), errno);
  }
  co_await write(settings);
  // Reached only when the write did not throw; from here on a plain save() is accepted.
  mayOverwrite_ = true;
}

QCoro::Task<void> OrvoOsSoundPreferences::write(OrvoOsSoundSettingsState settings) {
  // The same range that parseSettings accepts, so a volume written here also passes the next load.
  if (settings.volume < 0 || settings.volume > 100) {
    throw OrvoArgumentError(QStringLiteral("volume"), QStringLiteral("Must be 0 through 100"));
  }
  orvoEnsurePrivateDirectory(QFileInfo(filePath_).absolutePath());
  co_await writer_(filePath_, QByteArray::fromStdString(settings.toJson().dump()));
}
