/*
 * Builds a sound package in memory whose manifest and recordings agree, then writes it to disk.
 * The constructor does all the synthesis: it walks the packaged themes and the events in each,
 * makes the tones and enters their hashes and sizes in the manifest in the same pass. The other
 * methods read that result, so a change made through manifest() shows up in the written manifest
 * while the recordings stay as they were.
 */
#include "tests/support/orvo_sound_package_generator.h"

#include <QtCore/QCryptographicHash>

#include "app/sounds/orvo_os_sound_event.h"
#include "app/sounds/orvo_os_sound_library.h"
#include "tests/support/orvo_sound_test_support.h"
#include "tests/support/orvo_test_wav.h"

namespace {

using Json = nlohmann::ordered_json;

}  // namespace

QByteArray SoundPackageGenerator::synthesizeWav(double frequency, int milliseconds) {
  // The LL suffix makes the product 64-bit; a 32-bit int would overflow above 44739 ms. For 60 ms
  // it gives 48000 * 60 / 1000 = 2880 frames.
  return orvo::test::testWavBytes({.rate = 48000, .channels = 1, .frames = 48000LL * milliseconds / 1000,
                                   .frequency = frequency});
}

SoundPackageGenerator::SoundPackageGenerator(int version) : version_(version) {
  manifest_ = Json::object();
  manifest_["version"] = version;
  manifest_["maximumBytes"] = 200000000;
  manifest_["format"] = {{"container", "wav"}, {"codec", "pcm_s16le"}, {"sampleRate", 48000}, {"channels", 1}};
  Json events = Json::object();
  for (OrvoOsSoundEvent event : OrvoOsSoundEvent::values()) {
    const OrvoOsSoundPolicy policy = event.policy();
    Json entry = Json::object();
    entry["channel"] = orvoOsSoundName(policy.channel).toStdString();
    entry["category"] = orvoOsSoundName(policy.category).toStdString();
    entry["priority"] = orvoOsSoundName(policy.priority).toStdString();
    events[event.wireName().toStdString()] = entry;
  }
  manifest_["events"] = events;
  Json themes = Json::object();
  int fileNumber = 0;
  for (OrvoOsSoundTheme theme : OrvoOsSoundThemes::packaged()) {
    const QString themeWire = OrvoOsSoundThemes::wireName(theme);
    Json entries = Json::object();
    for (OrvoOsSoundEvent event : OrvoOsSoundEvent::values()) {
      Json variations = Json::array();
      // The package version has a say in how many variations an event needs. A count of 2 gives
      // files ending in _1.wav and _2.wav.
      const int count = orvoOsSoundRequiredVariations(event, version);
      for (int n = 1; n <= count; ++n) {
        const QString path = themeWire + QLatin1Char('/') + event.wireName() + QStringLiteral("_%1.wav").arg(n);
        // The counter runs on across events and themes, so the tones go 220, 227, 234 Hz and
        // onwards, and no two files share a pitch.
        const QByteArray wav = synthesizeWav(220.0 + 7.0 * fileNumber++, 60);
        wavs_.append({path, wav});
        Json variation = Json::object();
        variation["path"] = path.toStdString();
        variation["sha256"] = QCryptographicHash::hash(wav, QCryptographicHash::Sha256).toHex().toStdString();
        variation["bytes"] = wav.size();
        variation["durationMs"] = 60;
        variation["gainDb"] = 0.0;
        variations.push_back(variation);
      }
      entries[event.wireName().toStdString()] = variations;
    }
    themes[themeWire.toStdString()] = entries;
  }
  manifest_["themes"] = themes;
}

QByteArray SoundPackageGenerator::manifestText() const { return QByteArray::fromStdString(manifest_.dump(2)); }

QSet<QString> SoundPackageGenerator::wavPaths() const {
  QSet<QString> paths;
  for (const SoundPackageFile& file : wavs_) paths.insert(file.path);
  return paths;
}

// Stops with writeFile's exception at the first file that cannot be written, leaving the earlier
// ones in place. Files already under root that the package does not name stay there.
void SoundPackageGenerator::writeTo(const QString& root) const {
  writeFile(root + QStringLiteral("/manifest.json"), manifestText());
  writeFile(root + QStringLiteral("/provenance.json"), R"({"source":"synthesized sine tones"})");
  writeFile(root + QStringLiteral("/source-lock.json"), R"({"generator":"sound_package_generator"})");
  writeFile(root + QStringLiteral("/build-receipt.json"), R"({"built":"test"})");
  writeFile(root + QStringLiteral("/LICENSES/CC0-License.txt"), "Synthesized test tones, public domain.\n");
  for (const SoundPackageFile& file : wavs_) writeFile(root + QLatin1Char('/') + file.path, file.content);
}
