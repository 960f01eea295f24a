/*
 * Turns JSON into manifests and modules in two stages. A manifest is read first and fixes what the
 * records document must be; fromBytes then takes the raw bytes together with that manifest and
 * accepts them when digest and count agree and each record suits the module's kind. The field
 * readers throw at the first fault, so a caller gets a complete value or an exception, not a
 * half-filled one. No state changes between calls: the only shared data are constant patterns and
 * names built on first use.
 */
#include "app/bible_study/study_module.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QUrl>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"

namespace {

// The anchoring makes the whole id match: a lowercase letter, then up to 79 letters, digits or
// hyphens, so 80 in all. "a-1" passes; "1-a" and "A-1" do not.
const QRegularExpression& moduleIdPattern() {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-z][a-z0-9-]{0,79}")));
  return pattern;
}

// Capitals are refused because fromBytes compares the digest as text with studySha256Hex, which
// yields lowercase; a manifest in capitals could not match its own document.
const QRegularExpression& digestPattern() {
  static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9]{64}")));
  return pattern;
}

// The name part allows neither slash nor dot, so a bundled path cannot leave its folder:
// assets/bible/study_abc.json passes, assets/bible/study_../abc.json fails.
const QRegularExpression& assetPattern() {
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("assets/bible/study_[a-z0-9-]+\\.json")));
  return pattern;
}

const QRegularExpression& recordReferencePattern() {
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{1,3}:[0-9]{1,3}:[0-9]{1,3}")));
  return pattern;
}

// Points into the object, so the result is valid while that object lives unchanged. An absent key
// gives null, but a key holding JSON null gives a pointer, and callers test for that themselves.
// On a non-object find returns end, so the key counts as absent.
const OrvoJson* member(const OrvoJson& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

QString stringOf(const OrvoJson& value) { return orvoJsonToQString(value.get_ref<const std::string&>()); }

// A required text: a string, not blank, its untrimmed length within the limit; kept trimmed.
QString requiredText(const OrvoJson& object, const char* key, qsizetype limit) {
  const OrvoJson* value = member(object, key);
  if (!value || !value->is_string()) {
    throw OrvoFormatError(QStringLiteral("Invalid resource %1.").arg(QLatin1String(key)), QString::fromLatin1(key));
  }
  const QString text = stringOf(*value);
  const QString trimmed = orvoTrim(text);
  // Trimming does not win back room: an 80-character id followed by one space counts 81 and fails
  // a limit of 80.
  if (trimmed.isEmpty() || text.size() > limit) {
    throw OrvoFormatError(QStringLiteral("Invalid resource %1.").arg(QLatin1String(key)), QString::fromLatin1(key));
  }
  return trimmed;
}

// An optional text: absent or null is empty; otherwise a string within the limit, kept unchanged.
QString optionalText(const OrvoJson& object, const char* key, qsizetype limit) {
  const OrvoJson* value = member(object, key);
  if (!value || value->is_null()) return {};
  if (value->is_string()) {
    QString text = stringOf(*value);
    if (text.size() <= limit) return text;
  }
  throw OrvoFormatError(QStringLiteral("Invalid entry %1.").arg(QLatin1String(key)), QString::fromLatin1(key));
}

// Indexed by the enum's integer value in both directions, so the order must follow
// StudyModuleType: concordance is 3 and sits at index 3. Reordering one side alone would mislabel
// modules without an error.
const QStringList& typeNames() {
  static const QStringList names{QStringLiteral("commentary"),  QStringLiteral("lexicon"),
                                 QStringLiteral("dictionary"),  QStringLiteral("concordance"),
                                 QStringLiteral("translation"), QStringLiteral("original")};
  return names;
}

}  // namespace

QString studyModuleTypeName(StudyModuleType type) { return typeNames().at(int(type)); }

StudyModuleType studyModuleTypeFromName(const QString& name) {
  const qsizetype index = typeNames().indexOf(name);
  if (index < 0) throw OrvoArgumentError(QStringLiteral("type"), QStringLiteral("Unknown Didedevad resource type."));
  return StudyModuleType(index);
}

bool isPassageKind(StudyModuleType type) {
  return type == StudyModuleType::commentary || type == StudyModuleType::translation ||
         type == StudyModuleType::original;
}

QString studySha256Hex(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

StudyModuleManifest StudyModuleManifest::fromJson(const OrvoJson& object) {
  if (!object.is_object()) throw OrvoFormatError(QStringLiteral("Invalid Didedevad resource manifest."));
  StudyModuleManifest manifest;
  manifest.id = requiredText(object, "id", 80);
  manifest.title = requiredText(object, "title", 160);
  manifest.language = requiredText(object, "language", 24);
  manifest.version = requiredText(object, "version", 80);
  manifest.license = requiredText(object, "license", 160);
  manifest.attribution = requiredText(object, "attribution", 1000);
  manifest.sourceUrl = requiredText(object, "sourceUrl", 1000);
  manifest.referenceSystem = requiredText(object, "referenceSystem", 80);
  manifest.sha256 = requiredText(object, "sha256", 64);

  // An asset of another type is left unset instead of failing here; the catalog loader then
  // rejects the entry, since it needs an asset to read.
  if (const OrvoJson* asset = member(object, "asset"); asset && asset->is_string()) manifest.asset = stringOf(*asset);
  // A missing, fractional or text count leaves recordCount at 0, which the range check below
  // rejects.
  if (const OrvoJson* count = member(object, "recordCount"); count && count->is_number_integer()) {
    if (count->is_number_unsigned()) {
      const std::uint64_t value = count->get<std::uint64_t>();
      // Unsigned values above the limit become 100001 before the conversion, so one beyond the
      // qint64 range is not converted, and the range check still refuses it.
      manifest.recordCount = value > std::uint64_t(kStudyModuleMaxRecords) ? kStudyModuleMaxRecords + 1 : qint64(value);
    } else {
      manifest.recordCount = count->get<std::int64_t>();
    }
  }
  manifest.type = studyModuleTypeFromName(requiredText(object, "type", 24));

  const OrvoJson* schema = member(object, "schema");
  const bool schemaOk = schema && schema->is_string() && stringOf(*schema) == QLatin1String("quorrel.navigator.module.v1");
  if (!schemaOk || !moduleIdPattern().match(manifest.id).hasMatch() ||
      !digestPattern().match(manifest.sha256).hasMatch() || manifest.recordCount < 1 ||
      manifest.recordCount > kStudyModuleMaxRecords) {
    throw OrvoFormatError(QStringLiteral("Invalid Didedevad resource manifest."));
  }
  // Strict mode keeps Qt from correcting a malformed link, and a link carrying a user name or
  // password is refused even over https.
  const QUrl url(manifest.sourceUrl, QUrl::StrictMode);
  if (!url.isValid() || url.isRelative() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
      !url.userInfo().isEmpty()) {
    throw OrvoFormatError(QStringLiteral("A resource needs a valid source link."));
  }
  if (manifest.asset && !assetPattern().match(*manifest.asset).hasMatch()) {
    throw OrvoFormatError(QStringLiteral("Invalid bundled resource path."));
  }
  return manifest;
}

// The ordered JSON type keeps keys in insertion order, so moving an assignment changes the bytes
// encoded() returns and with them the comparison of manifests. An unset asset is left out rather
// than written as null.
OrvoJson StudyModuleManifest::toJson() const {
  OrvoJson object = OrvoJson::object();
  object["schema"] = "quorrel.navigator.module.v1";
  object["id"] = orvoJsonText(id);
  object["title"] = orvoJsonText(title);
  object["type"] = orvoJsonText(studyModuleTypeName(type));
  object["language"] = orvoJsonText(language);
  object["version"] = orvoJsonText(version);
  object["license"] = orvoJsonText(license);
  object["attribution"] = orvoJsonText(attribution);
  object["sourceUrl"] = orvoJsonText(sourceUrl);
  object["referenceSystem"] = orvoJsonText(referenceSystem);
  object["sha256"] = orvoJsonText(sha256);
  object["recordCount"] = recordCount;
  if (asset) object["asset"] = orvoJsonText(*asset);
  return object;
}

QByteArray StudyModuleManifest::encoded() const { return orvoJsonEncodeBytes(toJson()); }

StudyRecord StudyRecord::fromJson(const OrvoJson& object) {
  StudyRecord record;
  record.id = requiredText(object, "id", 160);
  record.original = optionalText(object, "original", 500);
  record.transliteration = optionalText(object, "transliteration", 500);
  record.form = optionalText(object, "form", 500);
  record.gloss = optionalText(object, "gloss", 4000);
  record.definition = optionalText(object, "definition", 100000);
  record.text = optionalText(object, "text", 100000);
  record.reference = optionalText(object, "reference", 100);
  if (const OrvoJson* aliases = member(object, "aliases"); aliases && !aliases->is_null()) {
    const QString failure = QStringLiteral("Invalid resource aliases.");
    if (!aliases->is_array() || aliases->size() > 40) throw OrvoFormatError(failure);
    for (const OrvoJson& alias : *aliases) {
      if (!alias.is_string()) throw OrvoFormatError(failure);
      QString text = stringOf(alias);
      if (text.size() > 160) throw OrvoFormatError(failure);
      record.aliases.append(std::move(text));
    }
  }
  if (record.definition.isEmpty() && record.text.isEmpty()) {
    throw OrvoFormatError(QStringLiteral("Resource entry has no content."));
  }
  if (!record.reference.isEmpty() && !recordReferencePattern().match(record.reference).hasMatch()) {
    throw OrvoFormatError(QStringLiteral("Invalid resource reference."));
  }
  return record;
}

// Stores the parts unchecked; fromBytes is where records are verified against their manifest.
StudyModule::StudyModule(StudyModuleManifest manifest, QList<StudyRecord> records)
    : manifest_(std::move(manifest)), records_(std::move(records)) {}

StudyModule StudyModule::fromBytes(const StudyModuleManifest& manifest, const QByteArray& bytes) {
  // The digest comes first: a document that does not hash to its manifest is never parsed.
  if (bytes.size() > kStudyModuleMaxBytes || studySha256Hex(bytes) != manifest.sha256) {
    throw OrvoFormatError(QStringLiteral("Resource integrity check failed."));
  }
  const QString invalid = QStringLiteral("Invalid Didedevad resource JSON.");
  const OrvoJson document = orvoJsonParse(bytes, invalid);
  if (!document.is_object()) throw OrvoFormatError(invalid);
  const OrvoJson* schema = member(document, "schema");
  const OrvoJson* items = member(document, "records");
  if (!schema || !schema->is_string() || stringOf(*schema) != QLatin1String("quorrel.navigator.records.v1") || !items ||
      !items->is_array()) {
    throw OrvoFormatError(invalid);
  }
  // A manifest from fromJson counts 1 to 100000 records, so this equality also turns away an empty
  // list and bounds the reservations below.
  if (qint64(items->size()) != manifest.recordCount) {
    throw OrvoFormatError(QStringLiteral("Resource entry count differs."));
  }
  QList<StudyRecord> records;
  records.reserve(qsizetype(items->size()));
  QSet<QString> seen;
  seen.reserve(qsizetype(items->size()));
  const bool passages = isPassageKind(manifest.type);
  for (const OrvoJson& item : *items) {
    if (!item.is_object()) throw OrvoFormatError(QStringLiteral("Invalid resource entry."));
    StudyRecord record = StudyRecord::fromJson(item);
    // Ids were trimmed on reading, so "a" and "a " count as duplicates. The comparison is
    // case-sensitive.
    if (seen.contains(record.id)) throw OrvoFormatError(QStringLiteral("Duplicate resource entry."));
    seen.insert(record.id);
    // Passage lookup compares this reference with a key; a record without one could not be found
    // by passage.
    if (passages && record.reference.isEmpty()) {
      throw OrvoFormatError(QStringLiteral("Passage resource entry needs a reference."));
    }
    records.append(std::move(record));
  }
  return StudyModule(manifest, std::move(records));
}
