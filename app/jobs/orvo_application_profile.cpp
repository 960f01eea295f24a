/*
 * Turns a decoded JSON object into a profile and back, under one fixed table of keys, labels and
 * length limits. fromMap refuses the whole input at the first violation, through
 * unreadableProfile, so a partly read profile is never returned. The key tables drive both
 * directions: fromMap uses them to reject unknown members and to read values, toMap to write the
 * members in a stable order. Field values sit in a list matched to the field table by position,
 * while section rows are maps by key. The sensitivity test stands apart, but fromMap also applies
 * it to stored screening questions.
 */
#include "app/jobs/orvo_application_profile.h"

#include <QtCore/QRegularExpression>

#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"

namespace {

using Json = nlohmann::ordered_json;

// Shared by every refusal in the reader, so the failure text does not tell which rule was broken.
const QString kUnreadableProfile = QStringLiteral("Unreadable application profile.");

[[noreturn]] void unreadableProfile() { throw OrvoFormatError(kUnreadableProfile); }

// Labels may hold UTF-8, keys are plain ASCII. The default limit of 1000 serves short values; long
// prose passes 8000.
OrvoApplicationKey profileKey(const char* key, const char* label, int limit = 1000) {
  return {QString::fromLatin1(key), QString::fromUtf8(label), limit};
}

// Tab (9), line feed (10) and carriage return (13) are the control characters below 32 that pass,
// so multi-line text such as a summary keeps its line breaks.
bool profileForbiddenControl(char16_t unit) {
  return unit <= 8 || unit == 11 || unit == 12 || (unit >= 14 && unit <= 31) || unit == 127;
}

// The text rule: absent or null is empty; anything but a string, a string over the limit (before
// trimming) or one holding a forbidden control character is a violation.
QString profileText(const Json* value, int limit) {
  if (!value || value->is_null()) return QString();
  if (!value->is_string()) unreadableProfile();
  const QString text = orvoJsonToQString(value->get_ref<const std::string&>());
  // Measured on the raw text: 1001 spaces break a limit of 1000 even though trimming would leave
  // nothing.
  if (text.size() > limit) unreadableProfile();
  for (const QChar unit : text) {
    if (profileForbiddenControl(unit.unicode())) unreadableProfile();
  }
  return orvoTrim(text);
}

// Null means the member is absent, while a JSON null comes back as a pointer to a null value;
// callers treat the two alike where both are allowed. The pointer refers into the object, so it
// must not outlive or survive a change to it.
const Json* profileMember(const Json& object, const QString& key) {
  const auto it = object.find(key.toStdString());
  return it == object.end() ? nullptr : &*it;
}

bool profileKnownKey(const QList<OrvoApplicationKey>& keys, const std::string& name) {
  const QString key = orvoJsonToQString(name);
  for (const OrvoApplicationKey& k : keys) {
    if (k.key == key) return true;
  }
  return false;
}

// UTF-16 length of UTF-8 text: one unit per byte that starts a code point, two for four-byte ones.
qsizetype profileUtf16Length(const std::string& utf8) {
  qsizetype units = 0;
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes of the form 10xxxxxx continue a code point and add nothing.
    if ((b & 0xC0) != 0x80) ++units;
    if (b >= 0xF0) ++units;
  }
  return units;
}

// The outer \b pair makes entries match whole words: "age" is found in "your age" but not in
// "language". Entries ending in \w* also take longer forms, and .? lets one character, or none,
// stand between two words, so "socialsecurity" and "social security" both match.
const QRegularExpression& applicationSensitivePattern() {
  // Matched against text whose ASCII letters are lowered: only ASCII letters fold, as the rule's
  // own engine does, and \b and \w stay ASCII.
  static const QRegularExpression pattern(
      QStringLiteral("\\b(ssn|social.?security|tax.?id|passport|birth|age|gender|sex|race|ethnic|religio\\w*|"
                     "disabilit\\w*|veteran|medical|health|criminal|convict\\w*|background.?check|consent|agree|"
                     "certif(?:y|ication of)|attest|signature|sign.?here|password|captcha|sponsor\\w*|authoriz\\w*|"
                     "citizen\\w*|nationality|payment|credit.?card|bank|salary.?history)\\b"),
      QRegularExpression::DotMatchesEverythingOption);
  return pattern;
}

}  // namespace

// Order matters: a field's index here is its index in values_, and toMap writes in this order.
// Adding a key keeps saved profiles readable, since an absent field reads as empty. Removing or
// renaming one does not: toMap writes every key, even empty ones, and fromMap refuses a key it
// does not know.
const QList<OrvoApplicationKey>& orvoApplicationFields() {
  static const QList<OrvoApplicationKey> fields{
      profileKey("firstName", "First name"),
      profileKey("middleName", "Middle name"),
      profileKey("lastName", "Last name"),
      profileKey("preferredName", "Preferred name"),
      profileKey("email", "Email"),
      profileKey("phone", "Phone"),
      profileKey("address", "Street address"),
      profileKey("address2", "Apartment / unit"),
      profileKey("city", "City"),
      profileKey("region", "State / province"),
      profileKey("postalCode", "ZIP / postal code"),
      profileKey("country", "Country"),
      profileKey("linkedin", "LinkedIn URL"),
      profileKey("portfolio", "Portfolio / website URL"),
      profileKey("summary", "Professional summary", 8000),
      profileKey("skills", "Skills", 8000),
      profileKey("languages", "Languages"),
      profileKey("certifications", "Certifications / licenses", 8000),
      profileKey("availability", "Available days / shifts"),
      profileKey("startDate", "Available start date"),
      profileKey("desiredPay", "Desired pay"),
      profileKey("payPeriod", "Pay currency / period"),
      profileKey("relocation", "Relocation preference"),
      profileKey("travel", "Travel preference"),
      profileKey("workAuthorization", "Work authorization (your answer)"),
      profileKey("sponsorship", "Sponsorship requirement (your answer)"),
  };
  return fields;
}

// Scans the table in order; the empty result marks a key that is not a profile field.
QString orvoApplicationFieldLabel(const QString& key) {
  for (const OrvoApplicationKey& field : orvoApplicationFields()) {
    if (field.key == key) return field.label;
  }
  return QString();
}

// fromMap and toMap both loop over this list, so a section left out of it would be neither read
// nor written.
const QList<OrvoApplicationSection>& orvoApplicationSections() {
  static const QList<OrvoApplicationSection> sections{OrvoApplicationSection::work, OrvoApplicationSection::education,
                                                       OrvoApplicationSection::references, OrvoApplicationSection::answers};
  return sections;
}

// These names are the JSON member names. fromMap repeats them in its list of permitted top-level
// keys, and the two must stay in step.
QString orvoApplicationSectionName(OrvoApplicationSection section) {
  switch (section) {
    case OrvoApplicationSection::work: return QStringLiteral("work");
    case OrvoApplicationSection::education: return QStringLiteral("education");
    case OrvoApplicationSection::references: return QStringLiteral("references");
    case OrvoApplicationSection::answers: return QStringLiteral("answers");
  }
  return QString();
}

// Keys need to be unique only within a section: "start" and "end" occur in both work and
// education. The date shapes named in the labels are hints to the user; the reader checks these
// cells as plain text, for length and control characters.
const QList<OrvoApplicationKey>& orvoApplicationSectionKeys(OrvoApplicationSection section) {
  static const QList<OrvoApplicationKey> work{
      profileKey("employer", "Employer"),
      profileKey("title", "Job title"),
      profileKey("start", "Start (YYYY-MM)"),
      profileKey("end", "End (YYYY-MM or Present)"),
      profileKey("location", "Location"),
      profileKey("description", "Responsibilities / achievements", 8000),
      profileKey("reasonLeaving", "Reason for leaving"),
      profileKey("supervisor", "Supervisor"),
      profileKey("contactAllowed", "May an employer contact this supervisor? (your answer)"),
  };
  static const QList<OrvoApplicationKey> education{
      profileKey("school", "School"),
      profileKey("degree", "Degree / qualification"),
      profileKey("field", "Field of study"),
      profileKey("start", "Start (YYYY-MM)"),
      profileKey("end", "End / expected graduation (YYYY-MM)"),
      profileKey("grade", "Grade / GPA (optional)"),
  };
  static const QList<OrvoApplicationKey> references{
      profileKey("name", "Name"),
      profileKey("relationship", "Relationship"),
      profileKey("email", "Email"),
      profileKey("phone", "Phone"),
  };
  static const QList<OrvoApplicationKey> answers{
      profileKey("question", "Exact application question"),
      profileKey("answer", "Your answer", 8000),
  };
  switch (section) {
    case OrvoApplicationSection::work: return work;
    case OrvoApplicationSection::education: return education;
    case OrvoApplicationSection::references: return references;
    case OrvoApplicationSection::answers: return answers;
  }
  // Reached only by a value outside the enumerators; a reference has to be returned, so the work
  // keys stand in.
  return work;
}

int orvoApplicationSectionMaxRows(OrvoApplicationSection section) {
  return section == OrvoApplicationSection::answers ? 100 : 20;
}

// Gives values_ one empty entry per field, which fromMap then assigns by index and the readers
// index without a bounds check of their own.
OrvoApplicationProfile::OrvoApplicationProfile() {
  for (qsizetype i = 0; i < orvoApplicationFields().size(); ++i) values_ << QString();
}

OrvoApplicationProfile OrvoApplicationProfile::empty() { return OrvoApplicationProfile(); }

// Checks the shape first, then reads the fields, then the rows, and measures the result last.
// Unknown keys are refused at the top level, in the fields and in each row, so nothing in the
// input is dropped silently and lost at the next save.
OrvoApplicationProfile OrvoApplicationProfile::fromMap(const Json& map) {
  if (!map.is_object()) unreadableProfile();
  static const QStringList topKeys{QStringLiteral("version"), QStringLiteral("fields"), QStringLiteral("work"),
                                   QStringLiteral("education"), QStringLiteral("references"), QStringLiteral("answers")};
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (!topKeys.contains(orvoJsonToQString(it.key()))) unreadableProfile();
  }
  const Json* version = profileMember(map, QStringLiteral("version"));
  // Both 1 and 1.0 are accepted, as some JSON writers turn whole numbers into floating point. A
  // string "1" or a boolean is refused.
  const bool versionOne = version && ((version->is_number_integer() && version->get<qint64>() == 1) ||
                                      (version->is_number_float() && version->get<double>() == 1.0));
  const Json* fields = profileMember(map, QStringLiteral("fields"));
  // The version and the fields object are required, while the sections below may be absent or null
  // and then stay empty.
  if (!versionOne || !fields || !fields->is_object()) unreadableProfile();
  for (auto it = fields->begin(); it != fields->end(); ++it) {
    if (!profileKnownKey(orvoApplicationFields(), it.key())) unreadableProfile();
  }

  OrvoApplicationProfile profile;
  const QList<OrvoApplicationKey>& keys = orvoApplicationFields();
  for (qsizetype i = 0; i < keys.size(); ++i) {
    profile.values_[i] = profileText(profileMember(*fields, keys[i].key), keys[i].limit);
  }
  for (const OrvoApplicationSection section : orvoApplicationSections()) {
    const Json* rows = profileMember(map, orvoApplicationSectionName(section));
    if (!rows || rows->is_null()) continue;
    // The row count is tested before any row is read: a 21st work entry refuses the whole profile
    // instead of being cut off.
    if (!rows->is_array() || rows->size() > size_t(orvoApplicationSectionMaxRows(section))) unreadableProfile();
    const QList<OrvoApplicationKey>& cells = orvoApplicationSectionKeys(section);
    QList<OrvoApplicationRecord>& out = profile.rows(section);
    for (const Json& row : *rows) {
      if (!row.is_object()) unreadableProfile();
      for (auto it = row.begin(); it != row.end(); ++it) {
        if (!profileKnownKey(cells, it.key())) unreadableProfile();
      }
      OrvoApplicationRecord record;
      // Inserts every key of the section, so later readers find absent cells as empty strings. A
      // work row without any values is therefore kept as a row of empty cells.
      for (const OrvoApplicationKey& cell : cells) record.insert(cell.key, profileText(profileMember(row, cell.key), cell.limit));
      if (section == OrvoApplicationSection::answers) {
        const QString question = record.value(QStringLiteral("question"));
        // Tested after trimming, so a question or answer of spaces counts as empty. A sensitive
        // question refuses the entire profile; it is not filtered out, so callers must remove such
        // rows before calling.
        if (question.isEmpty() || record.value(QStringLiteral("answer")).isEmpty() || orvoApplicationSensitive(question)) {
          unreadableProfile();
        }
      }
      out << record;
    }
  }
  // Measures the trimmed profile as it would be written, with keys and JSON escapes included, not
  // the input. The limit can bite although every cell is within its own: 20 work descriptions of
  // 8000 units make 160000, over the 150000 allowed.
  if (profileUtf16Length(orvoJsonEncode(profile.toMap())) > kOrvoApplicationProfileMaxJson) unreadableProfile();
  return profile;
}

// Writes every field and section, empty ones too, so the output has the same members whatever the
// profile holds. The ordered JSON type keeps insertion order, which makes equal profiles serialise
// alike.
Json OrvoApplicationProfile::toMap() const {
  Json map = Json::object();
  map["version"] = 1;
  Json fields = Json::object();
  const QList<OrvoApplicationKey>& keys = orvoApplicationFields();
  for (qsizetype i = 0; i < keys.size(); ++i) fields[keys[i].key.toStdString()] = orvoJsonText(values_[i]);
  map["fields"] = std::move(fields);
  for (const OrvoApplicationSection section : orvoApplicationSections()) {
    Json rows = Json::array();
    for (const OrvoApplicationRecord& record : records(section)) {
      Json row = Json::object();
      for (const OrvoApplicationKey& cell : orvoApplicationSectionKeys(section)) {
        row[cell.key.toStdString()] = orvoJsonText(record.value(cell.key));
      }
      rows.push_back(std::move(row));
    }
    map[orvoApplicationSectionName(section).toStdString()] = std::move(rows);
  }
  return map;
}

QList<QPair<QString, QString>> OrvoApplicationProfile::fields() const {
  QList<QPair<QString, QString>> out;
  const QList<OrvoApplicationKey>& keys = orvoApplicationFields();
  for (qsizetype i = 0; i < keys.size(); ++i) out << qMakePair(keys[i].key, values_[i]);
  return out;
}

// An unknown key and a blank field both give an empty string, so a mistyped key goes unnoticed.
QString OrvoApplicationProfile::field(const QString& key) const {
  const QList<OrvoApplicationKey>& keys = orvoApplicationFields();
  for (qsizetype i = 0; i < keys.size(); ++i) {
    if (keys[i].key == key) return values_[i];
  }
  return QString();
}

// Reuses the switch in rows(); the cast is only for that call, and the list goes out as const. The
// reference lives as long as the profile.
const QList<OrvoApplicationRecord>& OrvoApplicationProfile::records(OrvoApplicationSection section) const {
  return const_cast<OrvoApplicationProfile*>(this)->rows(section);
}

QList<OrvoApplicationRecord>& OrvoApplicationProfile::rows(OrvoApplicationSection section) {
  switch (section) {
    case OrvoApplicationSection::work: return work_;
    case OrvoApplicationSection::education: return education_;
    case OrvoApplicationSection::references: return references_;
    case OrvoApplicationSection::answers: return answers_;
  }
  return work_;
}

// The keys are named one by one, so a field added to the profile is not offered to forms until it
// is added here. Empty values are left out.
QList<QPair<QString, QString>> OrvoApplicationProfile::ordinaryFillValues() const {
  QList<QPair<QString, QString>> out;
  for (const char* key : {"firstName", "middleName", "lastName", "preferredName", "email", "phone", "address", "address2",
                          "city", "region", "postalCode", "country", "linkedin", "portfolio"}) {
    const QString value = field(QString::fromLatin1(key));
    if (!value.isEmpty()) out << qMakePair(QString::fromLatin1(key), value);
  }
  const QString first = field(QStringLiteral("firstName"));
  const QString last = field(QStringLiteral("lastName"));
  // The full name needs both ends: "Ada", no middle name and "Byron" give "Ada Byron", while a
  // first name alone gives no entry. The preferred name plays no part.
  if (!first.isEmpty() && !last.isEmpty()) {
    QStringList parts{first};
    if (const QString middle = field(QStringLiteral("middleName")); !middle.isEmpty()) parts << middle;
    parts << last;
    out << qMakePair(QStringLiteral("fullName"), parts.join(QLatin1Char(' ')));
  }
  return out;
}

// Splits identifier-style names into words before matching, so form field names are caught as well
// as sentences. "hasSSNNumber" becomes "hasSSN Number" by the acronym rule, then "has SSN Number"
// by the camel rule, and matches as "ssn" once lowered.
bool orvoApplicationSensitive(const QString& text) {
  static const QRegularExpression acronym(QStringLiteral("([A-Z]+)([A-Z][a-z])"));
  static const QRegularExpression camel(QStringLiteral("([a-z])([A-Z])"));
  QString spaced = text;
  // Both splits rely on upper-case letters, so they must run before the lowering below.
  spaced.replace(acronym, QStringLiteral("\\1 \\2"));
  spaced.replace(camel, QStringLiteral("\\1 \\2"));
  // An underscore counts as a word character for \b, so "birth_date" would not match "birth"
  // without this.
  spaced.replace(QLatin1Char('_'), QLatin1Char(' '));
  spaced.replace(QLatin1Char('-'), QLatin1Char(' '));
  for (QChar& unit : spaced) {
    if (unit.unicode() >= 'A' && unit.unicode() <= 'Z') unit = QChar(unit.unicode() + 32);
  }
  return applicationSensitivePattern().match(spaced).hasMatch();
}
