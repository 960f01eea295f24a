// The OS sound settings value and the small JSON file that keeps it across restarts.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/sounds/orvo_os_sound_event.h"
#include "app/sounds/orvo_os_sound_serial.h"

struct OrvoOsSoundSettingsState {
  OrvoOsSoundTheme theme = OrvoOsSoundTheme::awake;
  bool effectsEnabled = true;
  int volume = 80;
  bool interactionSoundsEnabled = true;
  bool notificationSoundsEnabled = true;
  bool systemSoundsEnabled = true;
  bool quietMode = false;
  bool accessibilityEmphasis = false;

  struct Changes {
    std::optional<OrvoOsSoundTheme> theme;
    std::optional<bool> effectsEnabled;
    std::optional<int> volume;
    std::optional<bool> interactionSoundsEnabled;
    std::optional<bool> notificationSoundsEnabled;
    std::optional<bool> systemSoundsEnabled;
    std::optional<bool> quietMode;
    std::optional<bool> accessibilityEmphasis;
  };
  // A new value with the given fields replaced; validates nothing.
  OrvoOsSoundSettingsState copyWith(const Changes& changes) const;
  // The file's object, keys in the file's order, "version" 1 first.
  nlohmann::ordered_json toJson() const;

  friend bool operator==(const OrvoOsSoundSettingsState&, const OrvoOsSoundSettingsState&) = default;
};

size_t qHash(const OrvoOsSoundSettingsState& settings, size_t seed = 0);

enum class OrvoOsSoundPreferencesLoadStatus { absent, loaded, invalid };
QString orvoOsSoundText(OrvoOsSoundPreferencesLoadStatus status);

struct OrvoOsSoundPreferencesLoadResult {
  OrvoOsSoundPreferencesLoadStatus status = OrvoOsSoundPreferencesLoadStatus::absent;
  OrvoOsSoundSettingsState settings;
  QString message;  // empty unless invalid
};

// The file is written with the shared atomic private write (0600 in a 0700 folder, synced, renamed
// over the file) and read with a byte cap; an invalid file is moved aside, never overwritten.
class OrvoOsSoundPreferences {
 public:
  // Replaces the file with the bytes, or throws; tests inject failing writers.
  using Writer = std::function<QCoro::Task<void>(QString filePath, QByteArray bytes)>;

  explicit OrvoOsSoundPreferences(QString filePath, Writer writer = {});

  const QString& filePath() const { return filePath_; }
  bool loadAttempted() const { return loadAttempted_; }
  bool mayOverwrite() const { return mayOverwrite_; }

  // Never fails on a bad or unreadable file: it reports a code and the defaults.
  QCoro::Task<OrvoOsSoundPreferencesLoadResult> load();
  // Only after a load that found no file or a valid one (or after a recovery).
  QCoro::Task<void> save(OrvoOsSoundSettingsState settings);
  // Keeps whatever the file held aside (as "<file>.damaged") and writes the settings; only after a
  // load was attempted.
  QCoro::Task<void> recoverAndSave(OrvoOsSoundSettingsState settings);

 private:
  OrvoOsSoundPreferencesLoadResult loadNow();
  QCoro::Task<void> write(OrvoOsSoundSettingsState settings);

  QString filePath_;
  Writer writer_;
  OrvoOsSoundSerialChain chain_;
  bool loadAttempted_ = false;
  bool mayOverwrite_ = false;
};
