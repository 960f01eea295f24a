// The environment and the per-user folders. Every reader of HOME and the XDG variables goes
// through orvoDesktopEnvironment (an empty HOME takes USERPROFILE) and OrvoFolders (empty or
// relative XDG values fall back to the HOME defaults; with no usable HOME a folder is absent and
// nothing per-user is written — never into "/" or the working directory).
#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <optional>

using OrvoEnvironmentMap = QHash<QString, QString>;

// The map unchanged when HOME is present and not empty, or when USERPROFILE is absent or empty;
// otherwise a copy with HOME set to USERPROFILE.
OrvoEnvironmentMap orvoDesktopEnvironment(const OrvoEnvironmentMap& environment);
// True exactly when ORVO_IN_APP_KEYBOARD is "1".
bool orvoInAppKeyboardEnabledFromEnvironment(const OrvoEnvironmentMap& environment);
// A HOME that is absolute by the platform's rules: "/…", or a Windows folder with its drive ("C:\\…", "C:/…").
bool orvoIsAbsoluteHomePath(const QString& home);
// The process environment as a map (unfiltered).
OrvoEnvironmentMap orvoProcessEnvironment();

struct OrvoPlatform {
  // The process environment through orvoDesktopEnvironment.
  static OrvoEnvironmentMap environment();
};

// The per-user folders of one environment (pass it through orvoDesktopEnvironment first, or use
// fromProcess()). Each answers an absolute path, or nothing when no usable HOME/XDG value exists.
class OrvoFolders {
 public:
  explicit OrvoFolders(OrvoEnvironmentMap environment);
  static OrvoFolders fromProcess();

  std::optional<QString> home() const;        // HOME when not empty and absolute
  std::optional<QString> dataHome() const;    // XDG_DATA_HOME, else HOME + "/.local/share"
  std::optional<QString> configHome() const;  // XDG_CONFIG_HOME, else HOME + "/.config"
  std::optional<QString> stateHome() const;   // XDG_STATE_HOME, else HOME + "/.local/state"
  std::optional<QString> cacheHome() const;   // XDG_CACHE_HOME, else HOME + "/.cache"
  // The same with "/orvo" appended.
  std::optional<QString> orvoData() const;
  std::optional<QString> orvoConfig() const;
  std::optional<QString> orvoState() const;
  std::optional<QString> orvoCache() const;

  const OrvoEnvironmentMap& environment() const { return environment_; }

 private:
  std::optional<QString> xdg(const char* variable, const char* homeRelative) const;
  OrvoEnvironmentMap environment_;
};

// The per-account key: SHA-256 hex of "account:" + uid, or of "device:signed-out" when there is
// no uid (an empty uid counts as none).
QString orvoAccountKey(const std::optional<QString>& uid);
