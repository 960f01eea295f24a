// Writes a valid sound package (manifest, provenance files, licence receipt and short synthesized
// WAV recordings for every asset the manifest names) so the package check and the engine run for
// real; tests break copies of it.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <nlohmann/json.hpp>

struct SoundPackageFile {
  QString path;  // package-relative, "/" separators
  QByteArray content;
};

class SoundPackageGenerator {
 public:
  explicit SoundPackageGenerator(int version = 1);

  int version() const { return version_; }
  // The manifest object; tests may change it before writing.
  nlohmann::ordered_json& manifest() { return manifest_; }
  const nlohmann::ordered_json& manifest() const { return manifest_; }
  QByteArray manifestText() const;
  // Every WAV path, as the package inventory writes them.
  QSet<QString> wavPaths() const;
  const QList<SoundPackageFile>& wavFiles() const { return wavs_; }

  // Writes the whole package into `root` (created when missing).
  void writeTo(const QString& root) const;

  // A mono 48 kHz 16-bit PCM WAV of `milliseconds` of a sine at `frequency` Hz.
  static QByteArray synthesizeWav(double frequency, int milliseconds);

 private:
  int version_;
  nlohmann::ordered_json manifest_;
  QList<SoundPackageFile> wavs_;
};
