/*
 * Keeps the glow's on/off switch in a small versioned JSON file. load checks the file strictly and
 * records success in a shared state; save depends on that record, so load has to succeed before a
 * choice can be written. Saves run one at a time in call order, and both operations hold the state
 * themselves, so they can outlive the preferences object.
 */
#include "app/sounds/orvo_sound_glow_preferences.h"

#include <QtCore/QFileInfo>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_json.h"

namespace {

const QString kInvalid = QStringLiteral("Invalid Sound Devu preferences");
// The file holds 30 bytes; anything far larger is not this file.
constexpr qint64 kMaxBytes = 4096;

QByteArray encode(bool enabled) {
  OrvoJson object = OrvoJson::object();
  object["version"] = 1;
  object["enabled"] = enabled;
  return orvoJsonEncodeBytes(object);
}

}  // namespace

OrvoSoundGlowPreferences::OrvoSoundGlowPreferences(std::optional<QString> filePath)
    : state_(std::make_shared<State>()) {
  state_->filePath = std::move(filePath);
}

const std::optional<QString>& OrvoSoundGlowPreferences::filePath() const { return state_->filePath; }
bool OrvoSoundGlowPreferences::loaded() const { return state_->loaded; }

std::optional<QString> OrvoSoundGlowPreferences::filePathFor(const OrvoEnvironmentMap& environment) {
  const std::optional<QString> home = OrvoFolders(orvoDesktopEnvironment(environment)).home();
  if (!home) return std::nullopt;
  return *home + QStringLiteral("/.local/share/orvo/sound-glow.json");
}

QCoro::Task<bool> OrvoSoundGlowPreferences::load() {
  const std::shared_ptr<State> state = state_;
  // Cleared first, so a reload that throws also blocks later saves.
  state->loaded = false;
  if (!state->filePath) co_return false;
  const OrvoFileRead read = orvoReadFile(*state->filePath, kMaxBytes);
  switch (read.status) {
    case OrvoFileRead::Status::Missing:
      // A missing file counts as loaded with the switch off, which lets the first save create it.
      state->loaded = true;
      co_return false;
    case OrvoFileRead::Status::TooLarge:
      throw OrvoFormatError(kInvalid);
    case OrvoFileRead::Status::Unreadable:
      throw OrvoIoError(QStringLiteral("The file could not be read."), errno);
    case OrvoFileRead::Status::Ok:
      break;
  }
  const OrvoJson value = orvoJsonParse(read.bytes, kInvalid);
  if (!value.is_object()) throw OrvoFormatError(kInvalid);
  const auto version = value.find("version");
  const auto enabled = value.find("enabled");
  // The type is tested before the value is read, so 1.0 or "1" is refused like any other version.
  if (version == value.end() || !version->is_number_integer() || version->get<qint64>() != 1) {
    throw OrvoFormatError(kInvalid, QStringLiteral("version"));
  }
  if (enabled == value.end() || !enabled->is_boolean()) throw OrvoFormatError(kInvalid, QStringLiteral("enabled"));
  state->loaded = true;
  co_return enabled->get<bool>();
}

QCoro::Task<void> OrvoSoundGlowPreferences::save(bool enabled) {
  const std::shared_ptr<State> state = state_;
  // Taken before the first suspension, so the place in the queue follows call order.
  OrvoOsSoundSerialChain::Turn turn = state->saves.take();
  co_await turn.ready();
  // Comes before the loaded check because load leaves that flag false when there is no path; such
  // a save does nothing.
  if (!state->filePath) co_return;
  // Keeps a file that could not be read or understood from being overwritten.
  if (!state->loaded) throw OrvoStateError(QStringLiteral("Preferences must be successfully loaded first"));
  const QString path = *state->filePath;
  const QByteArray text = encode(enabled);
  const OrvoFileRead current = orvoReadFile(path, kMaxBytes);
  // Compares bytes, so the same choice in different spacing is still rewritten.
  if (current.ok() && current.bytes == text) co_return;
  orvoEnsurePrivateDirectory(QFileInfo(path).absolutePath());
  co_await orvoAtomicWriteChained(path, text, OrvoFileMode::Private);
}
