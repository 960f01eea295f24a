#include "app/sounds/orvo_os_sound_preferences.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHashFunctions>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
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

OrvoOsSoundSettingsState parseSettings(const Json& value) {
  if (!value.is_object() || value.size() != std::size(kKeys)) throw PreferenceFormat{QStringLiteral("invalid_schema")};
  for (const char* key : kKeys) {
    if (!value.contains(key)) throw PreferenceFormat{QStringLiteral("invalid_schema")};
  }
  const Json& version = value["version"];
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

void renameOnto(const QString& temporaryPath, const QString& filePath) {
  if (::rename(QFile::encodeName(temporaryPath).constData(), QFile::encodeName(filePath).constData()) != 0) {
    throw OrvoIoError(QStringLiteral("OS sound preferences could not be replaced"), errno);
  }
}

}  // namespace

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

size_t qHash(const OrvoOsSoundSettingsState& s, size_t seed) {
  return qHashMulti(seed, int(s.theme), s.effectsEnabled, s.volume, s.interactionSoundsEnabled,
                    s.notificationSoundsEnabled, s.systemSoundsEnabled, s.quietMode, s.accessibilityEmphasis);
}

QString orvoOsSoundText(OrvoOsSoundPreferencesLoadStatus status) {
  static const char* const names[] = {"absent", "loaded", "invalid"};
  return QStringLiteral("OrvoOsSoundPreferencesLoadStatus.") + QString::fromLatin1(names[int(status)]);
}

OrvoOsSoundPreferences::OrvoOsSoundPreferences(QString filePath, Replace replace)
    : filePath_(std::move(filePath)), replace_(replace ? std::move(replace) : Replace(renameOnto)) {}

QCoro::Task<OrvoOsSoundPreferencesLoadResult> OrvoOsSoundPreferences::load() {
  OrvoOsSoundSerialChain::Turn turn = chain_.take();
  co_await turn.ready();
  co_return loadNow();
}

OrvoOsSoundPreferencesLoadResult OrvoOsSoundPreferences::loadNow() {
  using Status = OrvoOsSoundPreferencesLoadStatus;
  loadAttempted_ = true;
  mayOverwrite_ = false;
  const QByteArray encoded = QFile::encodeName(filePath_);
  struct stat info {};
  if (::lstat(encoded.constData(), &info) != 0) {
    if (errno == ENOENT) {
      mayOverwrite_ = true;
      return {Status::absent, {}, {}};
    }
    return {Status::invalid, {}, QStringLiteral("unreadable_preferences")};
  }
  if (!S_ISREG(info.st_mode)) return {Status::invalid, {}, QStringLiteral("unreadable_preferences")};

  QFile file(filePath_);
  if (!file.open(QIODevice::ReadOnly)) return {Status::invalid, {}, QStringLiteral("unreadable_preferences")};
  const QByteArray content = file.readAll();
  if (file.error() != QFileDevice::NoError) return {Status::invalid, {}, QStringLiteral("unreadable_preferences")};
  try {
    // The reader rejects malformed UTF-8 as it rejects malformed JSON.
    const Json value = Json::parse(content.constData(), content.constData() + content.size());
    OrvoOsSoundSettingsState settings = parseSettings(value);
    mayOverwrite_ = true;
    return {Status::loaded, settings, {}};
  } catch (const PreferenceFormat& format) {
    return {Status::invalid, {}, format.code};
  } catch (const Json::parse_error&) {
    return {Status::invalid, {}, QStringLiteral("invalid_json")};
  }
}

QCoro::Task<void> OrvoOsSoundPreferences::save(OrvoOsSoundSettingsState settings) {
  OrvoOsSoundSerialChain::Turn turn = chain_.take();
  co_await turn.ready();
  if (!loadAttempted_ || !mayOverwrite_) {
    throw OrvoStateError(QStringLiteral("OS sound preferences must be loaded successfully"));
  }
  write(settings);
}

QCoro::Task<void> OrvoOsSoundPreferences::recoverAndSave(OrvoOsSoundSettingsState settings) {
  OrvoOsSoundSerialChain::Turn turn = chain_.take();
  co_await turn.ready();
  if (!loadAttempted_) throw OrvoStateError(QStringLiteral("OS sound preferences must be loaded first"));
  write(settings);
  mayOverwrite_ = true;
}

void OrvoOsSoundPreferences::write(const OrvoOsSoundSettingsState& settings) {
  if (settings.volume < 0 || settings.volume > 100) {
    throw OrvoArgumentError(QStringLiteral("volume"), QStringLiteral("Must be 0 through 100"));
  }
  const QString folder = QFileInfo(filePath_).absolutePath();
  if (!QDir().mkpath(folder)) {
    throw OrvoIoError(QStringLiteral("OS sound preferences folder could not be created"), errno);
  }
  ++temporaryCounter_;
  const QString temporary = filePath_ + QStringLiteral(".tmp.") + QString::number(QCoreApplication::applicationPid()) +
                            QLatin1Char('.') + QString::number(temporaryCounter_);
  const QByteArray encodedTemporary = QFile::encodeName(temporary);
  try {
    const std::string text = settings.toJson().dump();
    const int fd = ::open(encodedTemporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) throw OrvoIoError(QStringLiteral("OS sound preferences could not be written"), errno);
    size_t written = 0;
    bool ok = true;
    while (ok && written < text.size()) {
      const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) written += size_t(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (!ok) throw OrvoIoError(QStringLiteral("OS sound preferences could not be written"), errno);
    replace_(temporary, filePath_);
  } catch (...) {
    ::unlink(encodedTemporary.constData());
    throw;
  }
  ::unlink(encodedTemporary.constData());
}
