// The sound glow's one switch, in HOME + "/.local/share/orvo/sound-glow.json": exactly
// {"version":1,"enabled":true|false}. A file that cannot be read as that is reported and never
// overwritten: saving is refused until a load has succeeded.
#pragma once

#include <QtCore/QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_environment.h"
#include "app/sounds/orvo_os_sound_serial.h"

class OrvoSoundGlowPreferences {
 public:
  // No path: there is no home directory, so there is no store (loading answers false, saving
  // does nothing).
  explicit OrvoSoundGlowPreferences(std::optional<QString> filePath);
  // The file under HOME, or USERPROFILE when HOME is missing or empty, whatever XDG_DATA_HOME says.
  static std::optional<QString> filePathFor(const OrvoEnvironmentMap& environment);

  const std::optional<QString>& filePath() const;
  bool loaded() const;

  // The switch; false when there is no file. A file of another shape fails with the format error
  // "Invalid Sound Devu preferences".
  QCoro::Task<bool> load();
  // Runs after every earlier save of this store, failed or not. Before a successful load it fails
  // with the state error "Preferences must be successfully loaded first". The folder is made 0700
  // and the file is replaced atomically, 0600; the same content is not written again.
  QCoro::Task<void> save(bool enabled);

 private:
  // Shared with running saves, so a save that outlives the store ends without touching freed memory.
  struct State {
    std::optional<QString> filePath;
    bool loaded = false;
    OrvoOsSoundSerialChain saves;
  };
  std::shared_ptr<State> state_;
};
