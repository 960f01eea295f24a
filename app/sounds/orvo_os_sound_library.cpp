/*
 * Turns the JSON sound manifest into an immutable library of assets per theme and event, and
 * resolves asset paths to real files under one root. Parsing first scans the raw text for
 * duplicate keys, then decodes it and checks it field by field against the event table and the set
 * of packaged WAV paths; the first mismatch throws, so no partial library is returned. Lookups
 * then read arrays indexed by theme slot and event index, with a separate rule that lets some
 * events borrow navigation sounds in version 2. The resolver works on its own and checks the file
 * system at each call.
 */
#include "app/sounds/orvo_os_sound_library.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <sys/stat.h>

#include "app/common/orvo_error.h"
#include "app/common/orvo_program_layout.h"
#include "app/common/orvo_files.h"
#include "app/sounds/orvo_sound_errors.h"

namespace {

using Json = nlohmann::ordered_json;

// Marked as never returning, so callers can use a value right after a failed check without an else
// branch, and a function may end in fail without a return.
[[noreturn]] void fail(const QString& message) { throw OrvoFormatError(message); }
[[noreturn]] void fail(const char* message) { throw OrvoFormatError(QString::fromUtf8(message)); }

QString qs(const std::string& text) { return QString::fromStdString(text); }

// An ordinary JSON reader keeps the last of two equal keys silently; this single pass rejects
// them (and the structural faults it meets on the way) before the text is decoded.
class DuplicateKeyScanner {
 public:
  // Keeps a reference, not a copy, so the text must outlive the scanner.
  explicit DuplicateKeyScanner(const std::string& text) : text_(text) {}

  // Meant for one run per scanner, because the position starts at zero and is not reset. Anything
  // but whitespace after the first value is refused.
  void scan() {
    skipWhitespace();
    scanValue();
    skipWhitespace();
    if (pos_ != text_.size()) fail("Unexpected data after OS sound manifest");
  }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }
  // Reads without a bounds check, so atEnd() has to be tested first.
  char peek() const { return text_[pos_]; }

  void skipWhitespace() {
    while (!atEnd()) {
      const char c = peek();
      if (c != '\t' && c != '\n' && c != '\r' && c != ' ') break;
      ++pos_;
    }
  }

  // Chooses the scanner from the first character and leaves the position just past the value.
  // Arrays and objects call back into this method, which makes nesting depth equal to recursion
  // depth.
  void scanValue() {
    if (atEnd()) fail("Unexpected end of OS sound manifest");
    switch (peek()) {
      case '"':
        scanString();
        return;
      case '[':
        scanArray();
        return;
      case '{':
        scanObject();
        return;
      case 'f':
        scanLiteral("false");
        return;
      case 'n':
        scanLiteral("null");
        return;
      case 't':
        scanLiteral("true");
        return;
      default:
        scanNumber();
    }
  }

  void scanLiteral(const std::string& literal) {
    // Text that ends too early also compares unequal, so "tru" fails here. In "truex" the literal
    // passes and the leftover x fails at the caller's next structural check.
    if (text_.compare(pos_, literal.size(), literal) != 0) fail("Invalid JSON literal");
    pos_ += literal.size();
  }

  // Only finds where the number ends and does not check its grammar: "1-2" passes here and is
  // refused by the full JSON parse that follows.
  void scanNumber() {
    const size_t start = pos_;
    while (!atEnd()) {
      const char c = peek();
      const bool part = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
      if (!part) break;
      ++pos_;
    }
    // No number character at all means this is no JSON value. A trailing comma in an array ends up
    // here too, because "]" is then read as a value.
    if (pos_ == start) fail("Invalid JSON value");
  }

  // Expects the position on the opening quote, finds the closing one and returns the decoded
  // content, which object scanning uses as the key.
  std::string scanString() {
    const size_t start = pos_;
    ++pos_;
    while (!atEnd()) {
      // Read as unsigned because the bytes of non-ASCII UTF-8 characters could be negative as
      // plain char and would then look like control bytes below.
      const unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++pos_;
        Json decoded;
        try {
          decoded = Json::parse(text_.substr(start, pos_ - start));
        } catch (const Json::parse_error& error) {
          throw OrvoFormatError(qs(error.what()));
        }
        if (!decoded.is_string()) fail("JSON string is invalid");
        return decoded.get<std::string>();
      }
      if (c == '\\') {
        if (pos_ + 1 >= text_.size()) fail("JSON escape is incomplete");
        pos_ += 2;
        continue;
      }
      if (c < 0x20) fail("JSON string contains a control byte");
      ++pos_;
    }
    fail("JSON string is unterminated");
  }

  // The manifest nests five levels; far deeper text would only exhaust the stack.
  void enter() {
    // Counts the arrays and objects now open: 64 may be nested and the 65th fails. Each normal
    // exit from a container must lower the count again, or a long flat manifest would hit the
    // limit.
    if (++depth_ > kMaxDepth) fail("OS sound manifest is nested too deeply");
  }

  void scanArray() {
    enter();
    ++pos_;
    skipWhitespace();
    if (!atEnd() && peek() == ']') {
      ++pos_;
      --depth_;
      return;
    }
    while (true) {
      scanValue();
      skipWhitespace();
      if (!atEnd() && peek() == ']') {
        ++pos_;
        --depth_;
        return;
      }
      if (atEnd() || peek() != ',') fail("Invalid JSON structure");
      ++pos_;
      skipWhitespace();
    }
  }

  void scanObject() {
    enter();
    ++pos_;
    skipWhitespace();
    if (!atEnd() && peek() == '}') {
      ++pos_;
      --depth_;
      return;
    }
    // One set per object, so the same key may appear in sibling or nested objects, as "path" does
    // in each variation.
    std::set<std::string> keys;
    while (true) {
      // This check also refuses a trailing comma, since "}" then stands where a key has to begin.
      if (atEnd() || peek() != '"') fail("JSON object key must be a string");
      const std::string key = scanString();
      if (!keys.insert(key).second) fail(QStringLiteral("Duplicate JSON key: ") + qs(key));
      skipWhitespace();
      if (atEnd() || peek() != ':') fail("Invalid JSON structure");
      ++pos_;
      skipWhitespace();
      scanValue();
      skipWhitespace();
      if (!atEnd() && peek() == '}') {
        ++pos_;
        --depth_;
        return;
      }
      if (atEnd() || peek() != ',') fail("Invalid JSON structure");
      ++pos_;
      skipWhitespace();
    }
  }

  static constexpr int kMaxDepth = 64;

  const std::string& text_;
  size_t pos_ = 0;
  int depth_ = 0;
};

const Json& object(const Json& value, const QString& label) {
  if (!value.is_object()) fail(label + QStringLiteral(" must be an object"));
  return value;
}

// Equal size plus the presence of each expected key proves that the sets match, provided the
// expected keys are distinct. Key order does not matter. It has to run before fields are read with
// [], which does not report a missing key as a format error.
void exactKeys(const Json& map, const QStringList& keys, const QString& label) {
  bool same = map.size() == size_t(keys.size());
  for (const QString& key : keys) {
    if (!same) break;
    same = map.contains(key.toStdString());
  }
  if (!same) fail(label + QStringLiteral(" has missing or unknown fields"));
}

const QStringList& eventWireNames() {
  static const QStringList names = [] {
    QStringList list;
    for (OrvoOsSoundEvent event : OrvoOsSoundEvent::values()) list.append(event.wireName());
    return list;
  }();
  return names;
}

// These events need three more variations in a version 2 manifest. The names are plain strings, so
// a renamed wire name must be changed here too or the event silently loses its extras.
bool hasExtraVariations(OrvoOsSoundEvent event) {
  static const QSet<QString> names{
      QStringLiteral("boot_ready"),         QStringLiteral("call_incoming"),   QStringLiteral("commit_succeeded"),
      QStringLiteral("message_sent"),       QStringLiteral("navigation_forward"),
      QStringLiteral("notification_arrived"), QStringLiteral("operation_failed"),
      QStringLiteral("primary_press"),      QStringLiteral("ring_earned"),     QStringLiteral("speaker_test"),
      QStringLiteral("system_wake"),        QStringLiteral("temple_entered")};
  return names.contains(event.wireName());
}

// Compares by value, so 48000 and 48000.0 both match, while the string "48000" does not.
bool equalsNumber(const Json& value, double expected) { return value.is_number() && value.get<double>() == expected; }

// The library stores three themes. Smooth and luminous have no slot of their own and fall to slot
// 0, which belongs to awake.
int themeSlot(OrvoOsSoundTheme theme) {
  switch (theme) {
    case OrvoOsSoundTheme::lucid:
      return 1;
    case OrvoOsSoundTheme::dreaming:
      return 2;
    default:
      return 0;
  }
}

// A shared empty list stands in for a null pointer, so callers can dereference what assetsFor
// returns.
const OrvoOsSoundAssetList& emptyList() {
  static const OrvoOsSoundAssetList list = std::make_shared<const QList<OrvoOsSoundAsset>>();
  return list;
}

struct LStat {
  bool exists = false;
  mode_t mode = 0;
};

// lstat describes a link itself and not its target, so a link is neither a regular file nor a
// directory to the callers. Any failure of the call counts as not existing.
LStat lstatOf(const QString& path) {
  struct stat info {};
  LStat result;
  if (::lstat(QFile::encodeName(path).constData(), &info) == 0) {
    result.exists = true;
    result.mode = info.st_mode;
  }
  return result;
}

}  // namespace

// In version 2, primary_press needs 3 + 3 = 6 variations and boot_ready 1 + 3 = 4. In version 1
// the table's count applies unchanged.
int orvoOsSoundRequiredVariations(OrvoOsSoundEvent event, int version) {
  return event.variationCount() + ((version == 2 && hasExtraVariations(event)) ? 3 : 0);
}

// Judges the text of the path only and never touches the disk. With the lucid theme "lucid/a.wav"
// passes, while "/lucid/a.wav", "lucid//a.wav", "lucid/../a.wav" and "awake/a.wav" are refused.
bool orvoOsSoundSafeRelativePath(const QString& path, std::optional<OrvoOsSoundTheme> expectedTheme) {
  if (path.isEmpty() || path.contains(QChar(0)) || path.contains(QLatin1Char('\\')) ||
      path.startsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('/'))) {
    return false;
  }
  const QStringList segments = path.split(QLatin1Char('/'));
  for (const QString& segment : segments) {
    if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..")) return false;
  }
  if (!expectedTheme) return true;
  return segments.first() == OrvoOsSoundThemes::wireName(*expectedTheme);
}

OrvoOsSoundThemeManifest::OrvoOsSoundThemeManifest(std::array<OrvoOsSoundAssetList, OrvoOsSoundEvent::kCount> assets)
    : assets_(std::move(assets)) {}

OrvoOsSoundAssetList OrvoOsSoundThemeManifest::assetsFor(OrvoOsSoundEvent event) const {
  const OrvoOsSoundAssetList& list = assets_[size_t(event.index())];
  return list ? list : emptyList();
}

OrvoOsSoundLibrary::OrvoOsSoundLibrary(int version, std::array<OrvoOsSoundThemeManifest, 3> themes)
    : version_(version), themes_(std::move(themes)) {}

const OrvoOsSoundThemeManifest& OrvoOsSoundLibrary::themeManifest(OrvoOsSoundTheme theme) const {
  return themes_[size_t(themeSlot(theme))];
}

OrvoOsSoundAssetList OrvoOsSoundLibrary::assetsFor(OrvoOsSoundTheme theme, OrvoOsSoundEvent event) const {
  return themeManifest(theme).assetsFor(event);
}

// Returns the event's own assets or a new list borrowed from navigation_forward. Borrowing
// replaces the sounds only; the event keeps its own policy.
OrvoOsSoundAssetList OrvoOsSoundLibrary::playbackAssetsFor(OrvoOsSoundTheme theme, OrvoOsSoundEvent event) const {
  OrvoOsSoundAssetList own = assetsFor(theme, event);
  const OrvoOsSoundPriority priority = event.priority();
  const OrvoOsSoundEvent switched = OrvoOsSoundEvents::byWireName("navigation_switched");
  // Events that keep their own sound: all of them in version 1, and in version 2 those of
  // attention or critical priority, in the privacy category or on the call channel.
  // navigation_switched keeps its own in the packaged themes but borrows under smooth and
  // luminous.
  if (version_ != 2 || priority == OrvoOsSoundPriority::critical || priority == OrvoOsSoundPriority::attention ||
      event.category() == OrvoOsSoundCategory::privacy || event.channel() == OrvoOsSoundChannel::call ||
      (event == switched && OrvoOsSoundThemes::isPackaged(theme))) {
    return own;
  }
  const OrvoOsSoundEvent forward = OrvoOsSoundEvents::byWireName("navigation_forward");
  const int n = forward.variationCount();
  auto secondOf = [&](OrvoOsSoundTheme source, QList<OrvoOsSoundAsset>* into) {
    const OrvoOsSoundAssetList list = assetsFor(source, forward);
    // The base count of navigation_forward is 2, so with the five version 2 variations this takes
    // index 1, the second. A list with one entry would give its first, and an empty one adds
    // nothing.
    const qsizetype count = std::min<qsizetype>(n, list->size());
    if (count > 0) into->append(list->at(count - 1));
  };
  auto borrowed = std::make_shared<QList<OrvoOsSoundAsset>>();
  if (theme == OrvoOsSoundTheme::luminous) {
    // Luminous gets one sound from each packaged theme, three in all and in packaged order. The
    // other themes get a single one.
    for (OrvoOsSoundTheme source : OrvoOsSoundThemes::packaged()) secondOf(source, borrowed.get());
  } else {
    secondOf(theme == OrvoOsSoundTheme::smooth ? OrvoOsSoundTheme::awake : theme, borrowed.get());
  }
  return borrowed;
}

std::shared_ptr<const OrvoOsSoundLibrary> OrvoOsSoundLibrary::parse(const QByteArray& manifestText,
                                                                    const QSet<QString>& packageWavPaths) {
  // A named copy, because the scanner refers to it and the same bytes are parsed again below.
  const std::string text = manifestText.toStdString();
  // Has to look at the raw text: once decoded, equal keys have already been merged and can no
  // longer be seen.
  DuplicateKeyScanner(text).scan();
  Json document;
  try {
    document = Json::parse(text);
  } catch (const Json::parse_error& error) {
    throw OrvoFormatError(qs(error.what()));
  } catch (...) {
    fail("OS sound manifest is not valid JSON");
  }

  object(document, QStringLiteral("manifest"));
  exactKeys(document,
            {QStringLiteral("version"), QStringLiteral("maximumBytes"), QStringLiteral("format"),
             QStringLiteral("events"), QStringLiteral("themes")},
            QStringLiteral("manifest"));

  const Json& versionValue = document["version"];
  // The number must be written as an integer, so 2.0 is refused although its value is 2.
  if (!versionValue.is_number_integer() || (versionValue.get<qint64>() != 1 && versionValue.get<qint64>() != 2)) {
    fail("OS sound manifest version must be 1 or 2");
  }
  const int version = int(versionValue.get<qint64>());
  // The manifest has to repeat the built-in ceiling exactly; it cannot raise or lower it.
  if (!equalsNumber(document["maximumBytes"], double(kMaximumBytes))) fail("OS sound byte ceiling is invalid");

  const Json& format = object(document["format"], QStringLiteral("manifest format"));
  exactKeys(format,
            {QStringLiteral("container"), QStringLiteral("codec"), QStringLiteral("sampleRate"),
             QStringLiteral("channels")},
            QStringLiteral("manifest format"));
  if (format["container"] != "wav" || format["codec"] != "pcm_s16le" || !equalsNumber(format["sampleRate"], 48000) ||
      !equalsNumber(format["channels"], 1)) {
    fail("OS sound manifest format is invalid");
  }

  const Json& events = object(document["events"], QStringLiteral("manifest events"));
  // The manifest must list exactly the known events, so a new table row makes earlier manifests
  // fail until they name it.
  exactKeys(events, eventWireNames(), QStringLiteral("manifest events"));
  for (OrvoOsSoundEvent event : OrvoOsSoundEvent::values()) {
    const std::string wire = event.wireName().toStdString();
    const QString label = QStringLiteral("event ") + event.wireName();
    const Json& entry = object(events[wire], label);
    exactKeys(entry, {QStringLiteral("channel"), QStringLiteral("category"), QStringLiteral("priority")}, label);
    const OrvoOsSoundPolicy policy = event.policy();
    // The table decides and the manifest only confirms: boot_ready must say notification,
    // lifecycle and status. A value that is not a string compares unequal and fails too.
    if (entry["channel"] != orvoOsSoundName(policy.channel).toStdString() ||
        entry["category"] != orvoOsSoundName(policy.category).toStdString() ||
        entry["priority"] != orvoOsSoundName(policy.priority).toStdString()) {
      fail(QStringLiteral("Manifest policy does not match ") + event.wireName());
    }
  }

  const Json& themes = object(document["themes"], QStringLiteral("manifest themes"));
  exactKeys(themes, {QStringLiteral("awake"), QStringLiteral("lucid"), QStringLiteral("dreaming")},
            QStringLiteral("manifest themes"));

  // Paths and bytes are collected across all three themes, so the byte ceiling applies to the
  // whole library.
  QSet<QString> allPaths;
  qint64 totalBytes = 0;
  std::array<OrvoOsSoundThemeManifest, 3> manifests;
  for (OrvoOsSoundTheme theme : OrvoOsSoundThemes::packaged()) {
    const QString themeWire = OrvoOsSoundThemes::wireName(theme);
    const QString themeLabel = OrvoOsSoundThemes::label(theme) + QStringLiteral(" theme");
    const Json& entries = object(themes[themeWire.toStdString()], themeLabel);
    exactKeys(entries, eventWireNames(), themeLabel);
    std::array<OrvoOsSoundAssetList, OrvoOsSoundEvent::kCount> lists;
    for (OrvoOsSoundEvent event : OrvoOsSoundEvent::values()) {
      const Json& variations = entries[event.wireName().toStdString()];
      const int required = orvoOsSoundRequiredVariations(event, version);
      // The count must match exactly; surplus variations fail just as missing ones do.
      if (!variations.is_array() || variations.size() != size_t(required) || variations.empty() ||
          variations.size() > 6) {
        fail(QStringLiteral("Variation coverage is invalid for ") + themeWire + QLatin1Char('/') + event.wireName());
      }
      auto list = std::make_shared<QList<OrvoOsSoundAsset>>();
      int number = 0;
      for (const Json& variation : variations) {
        ++number;
        const QString label =
            themeWire + QLatin1Char('/') + event.wireName() + QStringLiteral(" variation ") + QString::number(number);
        object(variation, label);
        exactKeys(variation,
                  {QStringLiteral("path"), QStringLiteral("sha256"), QStringLiteral("bytes"),
                   QStringLiteral("durationMs"), QStringLiteral("gainDb")},
                  label);
        const Json& path = variation["path"];
        if (!path.is_string()) fail("OS sound asset path is unsafe");
        const QString pathText = qs(path.get<std::string>());
        // The path has to start with the folder of the theme being read, so one theme cannot list
        // another's files. The ending is compared with case, so ".WAV" fails.
        if (!orvoOsSoundSafeRelativePath(pathText, theme) || !pathText.endsWith(QLatin1String(".wav"))) {
          fail("OS sound asset path is unsafe");
        }
        const Json& sha = variation["sha256"];
        // Anchored, so the whole text must be 64 lower-case hex digits. Only the form is checked
        // here; no file is read or hashed.
        static const QRegularExpression shaPattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-f]{64}")));
        if (!sha.is_string() || !shaPattern.match(qs(sha.get<std::string>())).hasMatch()) {
          fail("OS sound asset SHA-256 is invalid");
        }
        const Json& bytes = variation["bytes"];
        if (!bytes.is_number_integer()) fail("OS sound asset byte count is invalid");
        // A count beyond the ceiling fails at the running total below, as any other would.
        const qint64 byteCount = bytes.is_number_unsigned()
                                     ? qint64(std::min<quint64>(bytes.get<quint64>(), quint64(kMaximumBytes) + 1))
                                     : bytes.get<qint64>();
        // Negative counts arrive through the signed branch above and fail here. The clamp in the
        // unsigned branch keeps a huge value from turning negative in the conversion.
        if (byteCount < 45) fail("OS sound asset byte count is invalid");
        const Json& duration = variation["durationMs"];
        // Both limits are inclusive. The duration is checked but not kept in the asset.
        if (!duration.is_number_integer() || duration.get<qint64>() < 60 || duration.get<qint64>() > 3900) {
          fail("OS sound asset duration is invalid");
        }
        const Json& gain = variation["gainDb"];
        if (!gain.is_number() || !std::isfinite(gain.get<double>()) || gain.get<double>() < -24.0 ||
            gain.get<double>() > 6.0) {
          fail("OS sound asset gain is invalid");
        }
        if (allPaths.contains(pathText)) fail("OS sound asset path is duplicated");
        allPaths.insert(pathText);
        totalBytes += byteCount;
        // Checked after each addition, and one count is at most the ceiling plus one, so the sum
        // stays far from overflow.
        if (totalBytes > kMaximumBytes) fail("OS sound library exceeds 200 MB");
        list->append(OrvoOsSoundAsset{pathText, qs(sha.get<std::string>()), byteCount, gain.get<double>()});
      }
      // Stored under the event's index, the same key that assetsFor uses to read it.
      lists[size_t(event.index())] = std::move(list);
    }
    manifests[size_t(themeSlot(theme))] = OrvoOsSoundThemeManifest(std::move(lists));
  }

  // Equal sizes and every packaged path found in the manifest mean that the two sets match. This
  // catches a listed file that is not packaged as well as a packaged file that is not listed.
  bool same = allPaths.size() == packageWavPaths.size();
  for (auto it = packageWavPaths.cbegin(); same && it != packageWavPaths.cend(); ++it) same = allPaths.contains(*it);
  if (!same) fail("OS sound package contains a missing or orphan asset");

  return std::make_shared<const OrvoOsSoundLibrary>(version, std::move(manifests));
}

OrvoOsSoundAssetResolver OrvoOsSoundAssetResolver::fromResolvedExecutable() {
  // Follows links to the real program, so starting it through a link elsewhere still finds the
  // data folder next to the installed binary's layout.
  const QString executable = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
  const QString folder = QFileInfo(executable).absolutePath();
  const OrvoProgramLayout layout = OrvoProgramLayout::forProgramFolder(folder);
  return fromDirectory(layout.absoluteDataFolder() + QStringLiteral("/assets/assets/common/sounds/v1"));
}

OrvoOsSoundAssetResolver OrvoOsSoundAssetResolver::fromDirectory(const QString& directory) {
  // Examined before the path is made canonical, since that step resolves links and would hide that
  // the folder itself is one. Links in parent folders are accepted and resolved.
  const LStat info = lstatOf(directory);
  if (!info.exists || !S_ISDIR(info.mode)) throw OrvoIoError(QStringLiteral("OS sound asset root is unavailable or is a link"), 0);
  // resolve() compares canonical paths with this root, so it must be stored in canonical form too.
  // An empty result means the path could not be resolved.
  const QString root = QFileInfo(directory).canonicalFilePath();
  if (root.isEmpty()) throw OrvoIoError(QStringLiteral("OS sound asset root is unavailable or is a link"), 0);
  return OrvoOsSoundAssetResolver(root);
}

// Checks in three steps: the text of the path, the kind of the final file, and its real location.
// Each failure throws, so a returned path is canonical and lies below the root.
QString OrvoOsSoundAssetResolver::resolve(const QString& relativePath) const {
  if (!orvoOsSoundSafeRelativePath(relativePath)) throw OrvoIoError(QStringLiteral("Unsafe OS sound asset path"), 0);
  const QString joined = root_ + QLatin1Char('/') + relativePath;
  const LStat info = lstatOf(joined);
  // A link fails here even when it points to a regular file inside the root.
  if (!info.exists || !S_ISREG(info.mode)) {
    throw OrvoIoError(QStringLiteral("OS sound asset is missing or is not a regular file"), 0);
  }
  const QString resolved = QFileInfo(joined).canonicalFilePath();
  // Catches a linked folder in the middle of the path that leads outside, which the check on the
  // final file does not see. The added slash matters: with root "/s/v1", the path "/s/v10/a.wav"
  // must not count as inside.
  if (resolved.isEmpty() || !resolved.startsWith(root_ + QLatin1Char('/'))) {
    throw OrvoIoError(QStringLiteral("OS sound asset escapes its root"), 0);
  }
  return resolved;
}
