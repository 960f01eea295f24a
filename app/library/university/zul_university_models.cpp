/*
 * Turns parsed JSON into catalog, degree, exam and progress records, with two degrees of
 * strictness. The catalog, degree, course and reading readers throw at the first member that
 * breaks the expected shape, and since each calls the next one down, a fault in a single reading
 * rejects the whole catalog. The progress readers skip malformed scores and ids instead, but still
 * fail on an active degree that is not a string. They fill the same record from two encodings:
 * plain JSON and the document store's typed values.
 */
#include "app/library/university/zul_university_models.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"

namespace {

// Gives null both for a missing key and for a value that is not an object, so lookups can be
// chained without type checks. A member holding JSON null still gives a pointer, which is why
// callers test is_null themselves. The pointer reaches into object and is good only while that
// lives unchanged.
const OrvoJson* memberOf(const OrvoJson& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// Being noreturn, it lets callers use the checked pointer straight after the test. The label
// serves twice: "reading.id" starts the message and is also passed alone as the error's second
// argument.
[[noreturn]] void failField(const char* label, const char* what) {
  throw OrvoFormatError(QString::fromLatin1(label) + QString::fromLatin1(what), QString::fromLatin1(label));
}

// A JSON integer that fits; 70.0 is a double and refused.
std::optional<qint64> integerOf(const OrvoJson* value) {
  if (!value) return std::nullopt;
  // Must be tested first: is_number_integer is also true for unsigned values, and reading
  // 9223372036854775808 as qint64 would not keep its value. Here that number gives none, while
  // 9223372036854775807 still passes.
  if (value->is_number_unsigned()) {
    const auto raw = value->get<std::uint64_t>();
    if (raw > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
    return qint64(raw);
  }
  if (value->is_number_integer()) return value->get<qint64>();
  return std::nullopt;
}

// Only the empty string is refused; a string of blanks passes unchanged.
QString stringValue(const OrvoJson* value, const char* label) {
  if (!value || !value->is_string() || value->get_ref<const std::string&>().empty()) {
    failField(label, " must be a non-empty string");
  }
  return orvoJsonToQString(value->get_ref<const std::string&>());
}

// Absent and null both mean none, but a member that is present must be valid: "" fails here
// instead of counting as none.
std::optional<QString> optionalStringValue(const OrvoJson* value, const char* label) {
  if (!value || value->is_null()) return std::nullopt;
  return stringValue(value, label);
}

// Accepts the full qint64 range, negatives included; the label is used only when the value is
// missing or no fitting integer.
qint64 integerValue(const OrvoJson* value, const char* label) {
  const std::optional<qint64> number = integerOf(value);
  if (!number) failField(label, " must be an integer");
  return *number;
}

// An empty list is valid. One bad item fails the whole list under the list's own label, without
// its position.
QStringList stringsValue(const OrvoJson* value, const char* label) {
  if (!value || !value->is_array()) failField(label, " must be a list");
  QStringList items;
  for (const OrvoJson& item : *value) items.append(stringValue(&item, label));
  return items;
}

template <typename Record>
QList<Record> objectsValue(const OrvoJson* value, const char* label) {
  if (!value || !value->is_array()) failField(label, " must be a list");
  // A separate pass before any record is read, so the list's shape is judged first: for [{}, 5]
  // the error is "must contain objects", not the missing field of the first item.
  for (const OrvoJson& item : *value) {
    if (!item.is_object()) failField(label, " must contain objects");
  }
  QList<Record> records;
  records.reserve(qsizetype(value->size()));
  for (const OrvoJson& item : *value) records.append(Record::fromJson(item));
  return records;
}

// The string items of an array; anything else is skipped.
QSet<QString> stringItems(const OrvoJson* array) {
  // Being a set, it merges repeated ids, and a missing or mistyped array simply leaves it empty.
  QSet<QString> items;
  if (!array || !array->is_array()) return items;
  for (const OrvoJson& item : *array) {
    if (item.is_string()) items.insert(orvoJsonToQString(item.get_ref<const std::string&>()));
  }
  return items;
}

// Only a string or none; a number or anything else is a type fault of the backend's reply.
std::optional<QString> activeDegreeOf(const OrvoJson* value) {
  // An empty string is not treated as none here: it comes back as a present but empty id.
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_string()) throw OrvoFormatError(QStringLiteral("activeDegreeId must be a string"),
                                                 QStringLiteral("activeDegreeId"));
  return orvoJsonToQString(value->get_ref<const std::string&>());
}

// The store writes integers as JSON strings, so "85" gives 85; a plain 85 is accepted as well.
// "85.5", "abc" and 85.0 give none, and the caller then leaves that score out.
std::optional<qint64> parsedScore(const OrvoJson& value) {
  if (const std::optional<qint64> number = integerOf(&value)) return number;
  if (!value.is_string()) return std::nullopt;  // a double or other value never reads as a base-10 integer
  bool ok = false;
  const qint64 parsed = orvoJsonToQString(value.get_ref<const std::string&>()).toLongLong(&ok, 10);
  return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

// Unwraps the typed list encoding:
// {"arrayValue":{"values":[{"stringValue":"r1"},{"integerValue":"2"}]}} under key gives just "r1".
// A null at one level is carried down to the final test, so a list lacking "values" reads as
// empty.
QSet<QString> documentStrings(const OrvoJson& fields, const char* key) {
  const OrvoJson* values = memberOf(fields, key);
  values = values ? memberOf(*values, "arrayValue") : nullptr;
  values = values ? memberOf(*values, "values") : nullptr;
  QSet<QString> items;
  if (!values || !values->is_array()) return items;
  for (const OrvoJson& item : *values) {
    const OrvoJson* text = memberOf(item, "stringValue");
    if (text && text->is_string()) items.insert(orvoJsonToQString(text->get_ref<const std::string&>()));
  }
  return items;
}

}  // namespace

ZulReadingAssignment ZulReadingAssignment::fromJson(const OrvoJson& object) {
  ZulReadingAssignment reading;
  // The checks run in the order written, which decides the fault reported: an empty object fails
  // on reading.required, not on reading.id.
  const OrvoJson* required = memberOf(object, "required");
  if (!required || !required->is_boolean()) {
    throw OrvoFormatError(QStringLiteral("reading.required must be a boolean"), QStringLiteral("reading.required"));
  }
  reading.required = required->get<bool>();
  reading.id = stringValue(memberOf(object, "id"), "reading.id");
  // Checked but not kept, as are sourceBookId and sourceLocator below: a reading without them is
  // refused even though the record has no field for them.
  integerValue(memberOf(object, "sequence"), "reading.sequence");
  reading.kind = stringValue(memberOf(object, "kind"), "reading.kind");
  stringValue(memberOf(object, "sourceBookId"), "reading.sourceBookId");
  reading.chapterIds = stringsValue(memberOf(object, "chapterIds"), "reading.chapterIds");
  stringValue(memberOf(object, "sourceLocator"), "reading.sourceLocator");
  reading.title = optionalStringValue(memberOf(object, "title"), "reading.title");
  reading.sourceUrl = optionalStringValue(memberOf(object, "sourceUrl"), "reading.sourceUrl");
  return reading;
}

ZulCourse ZulCourse::fromJson(const OrvoJson& object) {
  ZulCourse course;
  course.id = stringValue(memberOf(object, "id"), "course.id");
  course.code = stringValue(memberOf(object, "code"), "course.code");
  course.title = stringValue(memberOf(object, "title"), "course.title");
  course.passingPercent = integerValue(memberOf(object, "passingPercent"), "course.passingPercent");
  // Readings are read in full before examSourceLocators is looked at, so a fault inside a reading
  // is reported first.
  course.readings = objectsValue<ZulReadingAssignment>(memberOf(object, "readings"), "course.readings");
  // Called for its check alone; the list must be present, though it may be empty, and the result
  // is dropped.
  stringsValue(memberOf(object, "examSourceLocators"), "course.examSourceLocators");
  const OrvoJson* assessment = memberOf(object, "assessmentRequired");
  // Absent or null leaves the record's default of true. Only a real boolean can change it; the
  // string "false" is an error.
  if (assessment && !assessment->is_null()) {
    if (!assessment->is_boolean()) {
      throw OrvoFormatError(QStringLiteral("course.assessmentRequired must be a boolean"),
                            QStringLiteral("course.assessmentRequired"));
    }
    course.assessmentRequired = assessment->get<bool>();
  }
  return course;
}

ZulDegree ZulDegree::fromJson(const OrvoJson& object) {
  ZulDegree degree;
  degree.id = stringValue(memberOf(object, "id"), "degree.id");
  degree.title = stringValue(memberOf(object, "title"), "degree.title");
  // The key itself must be present; a degree listed without its courses has to carry an empty
  // list.
  degree.courses = objectsValue<ZulCourse>(memberOf(object, "courses"), "degree.courses");
  return degree;
}

ZulCatalog ZulCatalog::fromJson(const OrvoJson& object) {
  ZulCatalog catalog;
  catalog.version = integerValue(memberOf(object, "version"), "version");
  catalog.degrees = objectsValue<ZulDegree>(memberOf(object, "degrees"), "degrees");
  return catalog;
}

// The checksum is stored as given and not compared with publicJson here, so the caller has to
// match the two beforehand.
ZulExam ZulExam::fromBank(const QString& checksum, const QString& publicJson) {
  const QString notList = QStringLiteral("ZUL exam questions must be a list.");
  const OrvoJson bank = orvoJsonParse(publicJson.toUtf8(), notList);
  if (!bank.is_array()) throw OrvoFormatError(notList);
  ZulExam exam;
  exam.checksum = checksum;
  for (const OrvoJson& item : bank) {
    // memberOf gives null for an item that is no object, so a bare number or string in the bank
    // fails the same test as a question without a prompt.
    const OrvoJson* prompt = memberOf(item, "prompt");
    const OrvoJson* answers = memberOf(item, "answers");
    if (!prompt || !prompt->is_string() || !answers || !answers->is_array()) {
      throw OrvoFormatError(QStringLiteral("ZUL exam question is invalid."));
    }
    ZulExamQuestion question;
    question.prompt = orvoJsonToQString(prompt->get_ref<const std::string&>());
    for (const OrvoJson& answer : *answers) {
      // Dropping closes the gap: ["A", 5, "B"] becomes ["A", "B"]. A question left with no answers
      // is still kept.
      if (answer.is_string()) question.answers.append(orvoJsonToQString(answer.get_ref<const std::string&>()));
    }
    exam.questions.append(std::move(question));
  }
  return exam;
}

const ZulLearnerProgress& ZulLearnerProgress::empty() {
  // Built once, on the first call, and shared from then on, so the returned reference stays valid
  // while the program runs.
  static const ZulLearnerProgress progress;
  return progress;
}

ZulLearnerProgress ZulLearnerProgress::fromPlainJson(const OrvoJson& object) {
  ZulLearnerProgress progress;
  if (const OrvoJson* scores = memberOf(object, "courseScores"); scores && scores->is_object()) {
    for (const auto& [course, score] : scores->items()) {
      // Plain JSON must hold a true integer: 70 is kept, while "70" and 70.0 are skipped without
      // failing the other scores.
      if (const std::optional<qint64> value = integerOf(&score)) progress.courseScores.insert(orvoJsonToQString(course), *value);
    }
  }
  progress.completedReadingIds = stringItems(memberOf(object, "completedReadingIds"));
  progress.passedCourseIds = stringItems(memberOf(object, "passedCourseIds"));
  progress.activeDegreeId = activeDegreeOf(memberOf(object, "activeDegreeId"));
  return progress;
}

ZulLearnerProgress ZulLearnerProgress::fromDocumentFields(const OrvoJson& fields) {
  ZulLearnerProgress progress;
  const OrvoJson* scores = memberOf(fields, "courseScores");
  // Each level may be missing. {"mapValue":{"fields":{"c1":{"integerValue":"85"}}}} ends as c1
  // with 85; a missing level leaves the scores empty.
  scores = scores ? memberOf(*scores, "mapValue") : nullptr;
  scores = scores ? memberOf(*scores, "fields") : nullptr;
  if (scores && scores->is_object()) {
    for (const auto& [course, score] : scores->items()) {
      const OrvoJson* integer = memberOf(score, "integerValue");
      // A score stored under another type, such as doubleValue, is left out, not rounded.
      if (!integer) continue;
      if (const std::optional<qint64> value = parsedScore(*integer)) progress.courseScores.insert(orvoJsonToQString(course), *value);
    }
  }
  progress.completedReadingIds = documentStrings(fields, "completedReadingIds");
  progress.passedCourseIds = documentStrings(fields, "passedCourseIds");
  // A typed null has no stringValue member and so reads as no joined degree; only a stringValue
  // that is itself not a string, or null, raises the type error.
  if (const OrvoJson* active = memberOf(fields, "activeDegreeId"); active && active->is_object()) {
    progress.activeDegreeId = activeDegreeOf(memberOf(*active, "stringValue"));
  }
  return progress;
}
