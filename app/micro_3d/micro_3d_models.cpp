/*
 * Builds the Brain's records from JSON and writes the user's scenario as the JSON that is sent.
 * Small checkers fetch a member by key, test its type and range and throw OrvoFormatError at the
 * first breach, so a finished constructor means a complete record. Larger records nest smaller
 * ones: a simulation holds an experience, which holds a scenario and events. Initializers run in
 * the order the header declares the members, so moving a member there changes which failure a
 * reply with several bad fields reports.
 */
#include "app/micro_3d/micro_3d_models.h"

#include <QtCore/QRegularExpression>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"

namespace {

[[noreturn]] void fail(const char* sentence, const char* field = "") {
  throw OrvoFormatError(QString::fromUtf8(sentence), QString::fromLatin1(field));
}

// A member of an object, or null when it is absent: a missing key fails its rule like a null.
const OrvoJson& member(const OrvoJson& map, const char* key) {
  // One shared null serves every miss, which lets the result be a reference. On a hit it points
  // into map, so map must outlive it.
  static const OrvoJson null;
  if (!map.is_object()) return null;
  const auto found = map.find(key);
  return found == map.end() ? null : *found;
}

bool absent(const OrvoJson& map, const char* key) { return member(map, key).is_null(); }

QString checkedText(const QString& text, qsizetype maximum) {
  if (text.size() > maximum || orvoIsBlank(text)) fail("Invalid Dovoz 3I text.");
  return text;
}

// A JSON number (integer or real), finite, 0..maximum, as a real.
double number(const OrvoJson& value, double maximum) {
  if (!value.is_number()) fail("Invalid Dovoz 3I number.");
  const double read = value.get<double>();
  if (!std::isfinite(read) || read < 0 || read > maximum) fail("Invalid Dovoz 3I number.");
  return read;
}

double checkedNumber(double value, double maximum) {
  // isfinite is needed because NaN is neither below 0 nor above the maximum and would pass both
  // comparisons.
  if (!std::isfinite(value) || value < 0 || value > maximum) fail("Invalid Dovoz 3I number.");
  return value;
}

// A JSON integer in [minimum, maximum]; a real such as 1.0 is not one.
qint64 integer(const OrvoJson& value, qint64 minimum, qint64 maximum) {
  if (value.is_number_unsigned()) {
    const auto read = value.get<std::uint64_t>();
    // The JSON library holds a parsed non-negative integer as unsigned. One above the signed
    // limit, such as 9223372036854775808, would turn negative in the conversion below.
    if (read > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) fail("Invalid Dovoz 3I count.");
  } else if (!value.is_number_integer()) {
    fail("Invalid Dovoz 3I count.");
  }
  const qint64 read = value.get<qint64>();
  if (read < minimum || read > maximum) fail("Invalid Dovoz 3I count.");
  return read;
}

bool boolean(const OrvoJson& value) {
  if (!value.is_boolean()) fail("Invalid Dovoz 3I flag.");
  return value.get<bool>();
}

// Only an absent or null member means false; a text such as "false" still fails.
bool optionalBoolean(const OrvoJson& map, const char* key) { return absent(map, key) ? false : boolean(member(map, key)); }

std::optional<QString> optionalId(const OrvoJson& map, const char* key) {
  if (absent(map, key)) return std::nullopt;
  return microId(member(map, key));
}

// An ISO-8601 date-time that names its zone: "Z" or "+hh:mm" at the very end.
void date(const OrvoJson& value) {
  const QString text = microText(value, 64);
  // The date is checked and then dropped. The pattern ends in \z because $ would also match before
  // a final line break.
  static const QRegularExpression zone(QStringLiteral("(?:Z|[+-][0-9][0-9]:[0-9][0-9])\\z"));
  if (!orvoParseIso8601(text) || !zone.match(text).hasMatch()) fail("Invalid experience date.");
}

QList<Dovoz3iEvent> events(const OrvoJson& value) {
  if (!value.is_array() || value.empty() || value.size() > 100) fail("Invalid experience events.");
  QList<Dovoz3iEvent> out;
  // Starting at 0 admits 1, the lowest step an event may have. Steps must rise but may skip: 1, 3,
  // 4 passes, while 1, 3, 3 fails at the third entry.
  qint64 previous = 0;
  for (const OrvoJson& entry : value) {
    Dovoz3iEvent event = Dovoz3iEvent::fromJson(entry);
    if (event.step() <= previous) fail("Experience steps are out of order.");
    previous = event.step();
    out << event;
  }
  return out;
}

Dovoz3iSource sourceOf(const OrvoJson& value) {
  const OrvoJson map = microObject(value);
  Dovoz3iSource out;
  for (const char* key : {"provider", "model_version", "prompt_version", "engine_version"}) {
    out.insert(QString::fromLatin1(key), microText(member(map, key), 256));
  }
  return out;
}

// Upper-case letters do not pass, despite the name: entityIdOf lowers them first, and microId
// allows them itself.
bool isAsciiLetterOrDigit(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); }

}  // namespace

OrvoJson microObject(const OrvoJson& value) {
  if (!value.is_object()) fail("Invalid Dovoz 3I object.");
  return value;
}

QString microText(const OrvoJson& value, qsizetype maximum) {
  if (!value.is_string()) fail("Invalid Dovoz 3I text.");
  return checkedText(orvoJsonToQString(value.get_ref<const std::string&>()), maximum);
}

QStringList microStrings(const OrvoJson& value, qsizetype itemMaximum, qsizetype maximum) {
  if (!value.is_array() || qsizetype(value.size()) > maximum) fail("Invalid Dovoz 3I list.");
  QStringList out;
  for (const OrvoJson& entry : value) out << microText(entry, itemMaximum);
  return out;
}

QString microId(const OrvoJson& value) {
  const QString id = microText(value, 128);
  // microText has already refused blank text, so an accepted id has at least one character.
  for (const QChar c : id) {
    if (!isAsciiLetterOrDigit(c) && !(c >= u'A' && c <= u'Z') && c != u'_' && c != u'-') {
      fail("Invalid experience identifier.");
    }
  }
  return id;
}

// ---- scenario ----

Dovoz3iScenario::Dovoz3iScenario(QString entityName, QString environment, double temperatureC, double ph,
                                 double frequencyHz, bool qrMode)
    : entityName_(checkedText(entityName, 100)),
      environment_(checkedText(environment, 100)),
      temperatureC_(checkedNumber(temperatureC, 100)),
      ph_(checkedNumber(ph, 14)),
      frequencyHz_(checkedNumber(frequencyHz, 100000)),
      qrMode_(qrMode),
      entityId_(entityIdOf(entityName_)) {
  // A name can pass the text check and still give no id: "!!!" is not blank but has no letter or
  // digit. entityId_ is declared after entityName_, so the name is ready when the id is derived
  // from it.
  if (entityId_.isEmpty()) fail("Invalid entity.");
}

// A separator only sets gap; the dash is written when a later character is kept and the id has
// begun. " Blue  Fish-7!" gives "blue-fish-7": the leading space meets an empty id, the two inner
// spaces make one dash, and the final "!" is never followed by a kept character.
QString Dovoz3iScenario::entityIdOf(const QString& entityName) {
  QString id;
  bool gap = false;
  for (QChar c : entityName) {
    // Only ASCII letters are lowered: a sign such as KELVIN (U+212A) lowers to "k" in Unicode, and
    // the id must stay what the service derives.
    if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
    if (isAsciiLetterOrDigit(c)) {
      if (gap && !id.isEmpty()) id += u'-';
      gap = false;
      id += c;
    } else {
      gap = true;
    }
  }
  return id;
}

Dovoz3iScenario Dovoz3iScenario::fromJson(const OrvoJson& value) {
  const OrvoJson map = microObject(value);
  // The values are read into locals because the language does not fix the order in which
  // constructor arguments are evaluated; this way the first bad key decides the failure.
  const QString name = microText(member(map, "entity_name"), 100);
  const QString environment = microText(member(map, "environment"), 100);
  const double temperature = number(member(map, "temperature_c"), 100);
  const double ph = number(member(map, "ph"), 14);
  const double frequency = number(member(map, "frequency_hz"), 100000);
  const bool qr = optionalBoolean(map, "qr_mode");
  Dovoz3iScenario scenario(name, environment, temperature, ph, frequency, qr);
  // The received id is only compared with the derived one, never stored. A missing, non-text or
  // different id fails alike. The reference stays valid because map is a local copy.
  const OrvoJson& id = member(map, "entity_id");
  if (!id.is_string() || orvoJsonToQString(id.get_ref<const std::string&>()) != scenario.entityId()) {
    fail("Dovoz 3I entity does not match.", "entity_id");
  }
  return scenario;
}

OrvoJson Dovoz3iScenario::toJson() const {
  OrvoJson json = OrvoJson::object();
  json["entity_id"] = orvoJsonText(entityId_);
  json["entity_name"] = orvoJsonText(entityName_);
  json["environment"] = orvoJsonText(environment_);
  json["temperature_c"] = temperatureC_;
  json["ph"] = ph_;
  json["frequency_hz"] = frequencyHz_;
  json["qr_mode"] = qrMode_;
  return json;
}

// The id is left out because it follows from the name. The reals are compared without tolerance:
// 7.35 sent and 7.4 returned do not match.
bool Dovoz3iScenario::matches(const Dovoz3iScenario& other) const {
  return entityName_ == other.entityName_ && environment_ == other.environment_ &&
         temperatureC_ == other.temperatureC_ && ph_ == other.ph_ && frequencyHz_ == other.frequencyHz_ &&
         qrMode_ == other.qrMode_;
}

// ---- event ----

Dovoz3iEvent Dovoz3iEvent::fromJson(const OrvoJson& value) {
  const OrvoJson map = microObject(value);
  Dovoz3iEvent event;
  event.step_ = integer(member(map, "step"), 1, 100);
  event.signal_ = microText(member(map, "signal"), 500);
  event.action_ = microText(member(map, "action"), 500);
  event.effect_ = microText(member(map, "effect"), 500);
  event.energy_ = number(member(map, "energy"), 100);
  event.stability_ = number(member(map, "stability"), 100);
  // Required and checked like the other texts, but the event does not keep it.
  microText(member(map, "uncertainty"), 500);
  return event;
}

// ---- experience ----

namespace {

// schema_version is checked before the scenario, in the order the record's keys are read.
Dovoz3iScenario versionedScenario(const OrvoJson& map) {
  // An absent version is accepted, and a present one is checked but not kept. The check runs
  // inside the initializer of scenario_ because that is the only place between id_ and the
  // scenario.
  if (!absent(map, "schema_version")) integer(member(map, "schema_version"), 1, 1000000);
  return Dovoz3iScenario::fromJson(member(map, "scenario"));
}

QString defaultedText(const OrvoJson& map, const char* key, const char* fallback) {
  return absent(map, key) ? QString::fromLatin1(fallback) : microText(member(map, key), 1000);
}

// contributor_hash and created_at are validated between content_hash and events.
QList<Dovoz3iEvent> datedEvents(const OrvoJson& map) {
  // Neither value is kept; both are checked only so that a record with a bad one is refused.
  microText(member(map, "contributor_hash"), 256);
  date(member(map, "created_at"));
  return events(member(map, "events"));
}

}  // namespace

Dovoz3iExperience::Dovoz3iExperience(const OrvoJson& map)
    : id_(microId(member(map, "id"))),
      scenario_(versionedScenario(map)),
      report_(microText(member(map, "report"), 100000)),
      researchQuestions_(microStrings(member(map, "research_questions"), 4000, 100)),
      source_(sourceOf(member(map, "source"))),
      userSignal_(defaultedText(map, "user_signal", "unrated")),
      validationStatus_(defaultedText(map, "validation_status", "generated_unreviewed")),
      trainingEligible_(optionalBoolean(map, "training_eligible")),
      contentHash_(microText(member(map, "content_hash"), 256)),
      events_(datedEvents(map)) {
  // The state words are compared after the defaults are filled in. The match is case-sensitive,
  // and an unknown word rejects the whole record.
  static const QStringList ratings{QStringLiteral("unrated"), QStringLiteral("useful"), QStringLiteral("questionable")};
  static const QStringList statuses{QStringLiteral("generated_unreviewed"), QStringLiteral("questionable"),
                                    QStringLiteral("reviewed"), QStringLiteral("validated"),
                                    QStringLiteral("rejected")};
  if (!ratings.contains(userSignal_) || !statuses.contains(validationStatus_)) fail("Unknown experience review state.");
}

bool Dovoz3iExperience::sameRecord(const Dovoz3iExperience& other) const {
  // Rating, validation status and report are not compared, so a copy rated since then still counts
  // as the same record. The session relies on this after a rating.
  return id_ == other.id_ && contentHash_ == other.contentHash_ && scenario_.matches(other.scenario_);
}

// ---- replies ----

Dovoz3iSimulation::Dovoz3iSimulation(const OrvoJson& map)
    : experience_(microObject(member(map, "experience"))),
      recalledMemoryIds_(microStrings(member(map, "recalled_memory_ids"), 256, 50)),
      duplicate_(boolean(member(map, "duplicate"))),
      responseId_(optionalId(map, "response_id")) {}

Dovoz3iStatus::Dovoz3iStatus(const OrvoJson& map)
    : provider_(microText(member(map, "provider"), 256)), modelVersion_(microText(member(map, "model_version"), 256)) {
  // Unlike an experience's schema_version, this one is required. It is checked and not kept.
  integer(member(map, "brain_schema_version"), 1, 1000000);
  storageBackend_ = microText(member(map, "storage_backend"), 256);
  capabilities_ = microStrings(member(map, "capabilities"), 256, 100);
}

Dovoz3iAnswer::Dovoz3iAnswer(const OrvoJson& map)
    : answer_(microText(member(map, "answer"), 100000)),
      memoryIds_(microStrings(member(map, "memory_ids"), 256, 50)),
      resultCount_(integer(member(map, "result_count"), 0, 50)),
      responseId_(optionalId(map, "response_id")) {}
