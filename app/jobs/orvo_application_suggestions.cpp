/*
 * Turns the fields of a scanned form into proposed text taken from an application profile.
 * orvoApplicationSuggestions passes each field to proposal, which first rules fields out, then
 * looks for one candidate, a profile value found through the alias table or else a saved answer,
 * and for a select swaps that candidate for the value of one option. Captions and aliases are
 * compared through orvoApplicationNormal, while saved questions and option labels keep their
 * spaces and punctuation, so the two comparisons are not interchangeable. Proposing throws on
 * malformed options, whereas the option list for picking by hand skips them.
 */
#include "app/jobs/orvo_application_suggestions.h"

#include <QtCore/QSet>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"

namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void unreadableFields() { throw OrvoFormatError(QStringLiteral("Unreadable application fields.")); }

// One profile key with its aliases, already normalised so that a caption can be compared directly.
struct AliasRow {
  QString key;
  QStringList normals;
};

// Built on the first call and only read afterwards. Aliases pass through the same function as
// captions, so "first name" and "first_name" both become "firstname"; such repeats do no harm
// because a row counts once. An alias placed in two rows would make its caption ambiguous, and no
// profile value would be proposed for it.
const QList<AliasRow>& aliasRows() {
  static const QList<AliasRow> rows = [] {
    const QList<QPair<QString, QStringList>> table{
        {QStringLiteral("firstName"), {"first name", "given name", "first_name", "given-name"}},
        {QStringLiteral("lastName"), {"last name", "family name", "surname", "last_name", "family-name"}},
        {QStringLiteral("middleName"), {"middle name", "middle_name", "additional-name"}},
        {QStringLiteral("fullName"), {"full name", "name", "name_full", "fullname"}},
        {QStringLiteral("preferredName"), {"preferred name", "preferred_name"}},
        {QStringLiteral("email"), {"email", "email address", "email_address"}},
        {QStringLiteral("phone"), {"phone", "phone number", "phone_number", "telephone", "mobile phone", "tel"}},
        {QStringLiteral("address"), {"street address", "address line 1", "address", "address1", "address-line1"}},
        {QStringLiteral("address2"), {"address line 2", "address2", "address-line2", "apartment unit"}},
        {QStringLiteral("city"), {"city", "town", "address-level2"}},
        {QStringLiteral("region"), {"state", "province", "state province", "region", "address-level1"}},
        {QStringLiteral("postalCode"), {"zip", "zip code", "postal code", "zip postal code", "postal-code"}},
        {QStringLiteral("country"), {"country", "country name", "country-name"}},
        {QStringLiteral("linkedin"), {"linkedin", "linkedin url", "linkedin profile"}},
        {QStringLiteral("portfolio"), {"portfolio", "portfolio url", "website", "website url", "personal website"}},
    };
    QList<AliasRow> out;
    for (const auto& [key, aliases] : table) {
      AliasRow row{key, {}};
      for (const QString& alias : aliases) row.normals << orvoApplicationNormal(alias);
      out << row;
    }
    return out;
  }();
  return rows;
}

// A missing or non-text member reads as an empty string instead of failing the scan.
QString textMember(const Json& map, const char* key) {
  const auto it = map.find(key);
  return it != map.end() && it->is_string() ? orvoJsonToQString(it->get_ref<const std::string&>()) : QString();
}

// Accepts two or three ASCII letters, such as "US" or "usa"; "U.S." and "California" are refused.
bool isAsciiCode(const QString& text) {
  if (text.size() < 2 || text.size() > 3) return false;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'))) return false;
  }
  return true;
}

// Answers nothing when the field is ruled out or no single value fits. A throw from here also ends
// orvoApplicationSuggestions, so one malformed field leaves the caller without a partial list.
std::optional<QString> proposal(const OrvoApplicationProfile& profile, const Json& field, bool includeSavedAnswers) {
  if (!field.is_object()) unreadableFields();
  const auto filled = field.find("filled");
  if (filled != field.end() && filled->is_boolean() && filled->get<bool>()) return std::nullopt;
  const QString label = textMember(field, "label");
  const QString name = textMember(field, "name");
  const QString type = textMember(field, "type");
  const auto contextIt = field.find("context");
  QString context;
  // The context is read more strictly than the label or name, because both the sensitivity test
  // and the section test below depend on it: reading a malformed one as empty would let the field
  // through.
  if (contextIt != field.end()) {
    if (!contextIt->is_string()) unreadableFields();
    context = orvoJsonToQString(contextIt->get_ref<const std::string&>());
  }
  if (orvoApplicationSensitive(label + QLatin1Char(' ') + name + QLatin1Char(' ') + context)) return std::nullopt;
  // The kind is compared exactly, so a field without a type, read as an empty string, stops here.
  if (!orvoApplicationTypable(type)) return std::nullopt;
  const QString lowerContext = context.toLower();
  // These are substring tests: "employ" covers "Employer" and "Employment", and "work" also rules
  // out a context such as "Network".
  for (const char* word : {"work", "employ", "education", "reference", "school"}) {
    if (lowerContext.contains(QLatin1String(word))) return std::nullopt;
  }
  const bool unlabeled = label == kOrvoUnlabeledField;
  // An unlabeled field is still matched to the profile by its name, for example "first_name" as
  // "firstname". An empty caption matches no row, since each alias keeps some letters.
  const QString caption = orvoApplicationNormal(unlabeled ? name : label);
  std::optional<QString> candidate;
  std::optional<QString> profileKey;
  int rows = 0;
  for (const AliasRow& row : aliasRows()) {
    if (row.normals.contains(caption)) {
      ++rows;
      profileKey = row.key;
    }
  }
  // Exactly one row must claim the caption. A key that ordinaryFillValues does not list leaves the
  // candidate unset, and the saved answers get their turn.
  if (rows == 1) {
    for (const auto& [key, value] : profile.ordinaryFillValues()) {
      if (key == *profileKey) candidate = value;
    }
  }
  if (!candidate) profileKey.reset();  // the code rule is for profile values only
  // An empty profile value still counts as a candidate here, so it ends in no proposal instead of
  // falling back to a saved answer.
  if (!candidate && includeSavedAnswers && !unlabeled) {
    const QString question = orvoTrim(label).toLower();
    int matches = 0;
    for (const OrvoApplicationRecord& answer : profile.answers()) {
      if (orvoTrim(answer.value(QStringLiteral("question"))).toLower() == question) {
        ++matches;
        candidate = answer.value(QStringLiteral("answer"));
      }
    }
    // Two saved answers to the same question cancel each other, even when their texts are equal.
    if (matches != 1) candidate.reset();
  }
  if (!candidate || candidate->isEmpty()) return std::nullopt;
  if (type != QLatin1String("select")) return candidate;

  // Lets a short code match an option's value when the label spells the name out: with region
  // "CA", the option labelled "California" with value "ca" matches and "ca" is proposed.
  const bool codeRule = profileKey && (*profileKey == QLatin1String("country") || *profileKey == QLatin1String("region")) &&
                        isAsciiCode(*candidate);
  const QString meaning = orvoApplicationAnswerMeaning(*candidate);
  const auto options = field.find("options");
  if (options == field.end() || !options->is_array()) return std::nullopt;
  std::optional<QString> chosen;
  int matches = 0;
  for (const Json& option : *options) {
    if (!option.is_object()) unreadableFields();
    const auto disabled = option.find("disabled");
    // Disabled options are passed over before their label is checked, so a malformed one among
    // them does not fail the scan.
    if (disabled != option.end() && disabled->is_boolean() && disabled->get<bool>()) continue;
    const auto optionLabel = option.find("label");
    if (optionLabel == option.end() || !optionLabel->is_string()) unreadableFields();
    const auto optionValue = option.find("value");
    bool match = orvoApplicationAnswerMeaning(orvoJsonToQString(optionLabel->get_ref<const std::string&>())) == meaning;
    // The value has to be text only when the label did not match and the code rule applies.
    if (!match && codeRule) {
      if (optionValue == option.end() || !optionValue->is_string()) unreadableFields();
      match = orvoJsonToQString(optionValue->get_ref<const std::string&>()).compare(*candidate, Qt::CaseInsensitive) == 0;
    }
    if (!match) continue;
    ++matches;
    // The proposal is the option's own value, not its label. A matching option without a text
    // value gives an empty string, which is refused after the loop.
    chosen = optionValue != option.end() && optionValue->is_string()
                 ? orvoJsonToQString(optionValue->get_ref<const std::string&>())
                 : QString();
  }
  // Two matching options are ambiguous even when they carry the same value.
  if (matches != 1 || !chosen || chosen->isEmpty()) return std::nullopt;
  return chosen;
}

}  // namespace

// Spaces, punctuation and accented letters are dropped, not replaced: "State / Province" becomes
// "stateprovince" and "Prénom" becomes "prnom".
QString orvoApplicationNormal(const QString& text) {
  QString out;
  for (const QChar c : text.toLower()) {
    const char16_t u = c.unicode();
    if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) out += c;
  }
  return out;
}

QString orvoApplicationAnswerMeaning(const QString& text) { return orvoTrim(text).toLower().simplified(); }

bool orvoApplicationTypable(const QString& type) {
  static const QSet<QString> kinds{QStringLiteral("text"),   QStringLiteral("email"),    QStringLiteral("tel"),
                                   QStringLiteral("url"),    QStringLiteral("textarea"), QStringLiteral("select"),
                                   QStringLiteral("number"), QStringLiteral("date"),     QStringLiteral("month")};
  return kinds.contains(type);
}

QList<QPair<QString, QString>> orvoApplicationSuggestions(const OrvoApplicationProfile& profile, const Json& fields,
                                                          bool includeSavedAnswers) {
  QList<QPair<QString, QString>> out;
  if (!fields.is_array()) unreadableFields();
  for (const Json& field : fields) {
    // Fields without a proposal leave no entry, so positions in the result do not line up with
    // those in the scan; callers have to go by the id.
    if (const std::optional<QString> text = proposal(profile, field, includeSavedAnswers)) {
      out << qMakePair(textMember(field, "id"), *text);
    }
  }
  return out;
}

QList<QPair<QString, QString>> orvoApplicationValueChoices(const OrvoApplicationProfile& profile) {
  QList<QPair<QString, QString>> out;
  for (const auto& [key, value] : profile.fields()) {
    if (value.isEmpty() || key == QLatin1String("workAuthorization") || key == QLatin1String("sponsorship")) continue;
    out << qMakePair(orvoApplicationFieldLabel(key), value);
  }
  for (const OrvoApplicationSection section :
       {OrvoApplicationSection::work, OrvoApplicationSection::education, OrvoApplicationSection::references}) {
    const QList<OrvoApplicationRecord>& rows = profile.records(section);
    // Rows are numbered by their place in the profile, so a blank first row still uses up number 1
    // and the next one is shown as 2.
    for (qsizetype row = 0; row < rows.size(); ++row) {
      for (const OrvoApplicationKey& key : orvoApplicationSectionKeys(section)) {
        const QString value = rows[row].value(key.key);
        if (value.isEmpty() || key.key == QLatin1String("contactAllowed")) continue;
        // arg() applies to the middle piece alone, before the joining, so a "%1" in a section name
        // or label would stay untouched.
        out << qMakePair(orvoApplicationSectionName(section) + QStringLiteral(" %1 \u2022 ").arg(row + 1) + key.label, value);
      }
    }
  }
  return out;
}

// Unlike proposal, this skips malformed options and answers an empty list for a field without
// usable ones.
QList<OrvoApplicationOption> orvoApplicationEnabledOptions(const Json& field) {
  QList<OrvoApplicationOption> out;
  if (!field.is_object()) return out;
  const auto options = field.find("options");
  if (options == field.end() || !options->is_array()) return out;
  QSet<QString> taken;
  for (const Json& option : *options) {
    if (!option.is_object()) continue;
    const auto disabled = option.find("disabled");
    if (disabled != option.end() && disabled->is_boolean() && disabled->get<bool>()) continue;
    const auto value = option.find("value");
    const auto label = option.find("label");
    if (value == option.end() || !value->is_string() || label == option.end() || !label->is_string()) continue;
    const QString text = orvoJsonToQString(value->get_ref<const std::string&>());
    // The first option in page order keeps its label when a value repeats. An empty value is kept
    // like others, so a placeholder entry can appear in the list.
    if (taken.contains(text)) continue;
    taken.insert(text);
    out << OrvoApplicationOption{text, orvoJsonToQString(label->get_ref<const std::string&>())};
  }
  return out;
}
