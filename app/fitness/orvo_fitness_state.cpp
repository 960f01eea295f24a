/*
 * Converts the workout and meal records to and from JSON and computes the state that follows each
 * operation. Reading starts in OrvoFitnessState::fromJson, which checks the version and then
 * passes each list of objects to objectArray with that record's own reader. The helpers at the top
 * throw OrvoFormatError at the first bad member, so a half-read state never reaches the caller.
 * Writing takes the same route through the toJson methods. Operations copy the current state,
 * change the copy and return it. lockMeal joins the two paths: it writes its input as JSON and
 * reads it back, so a planned meal meets the same rules from either source.
 */
#include "app/fitness/orvo_fitness_state.h"

#include <QtCore/QDate>
#include <QtCore/QRegularExpression>
#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"

namespace {

// Shape failures the reading rules give no sentence of their own (a list that is not a list);
// loading replaces every failure with its one sentence anyway.
const QString kInvalidState = QStringLiteral("Invalid Fitness state.");
const QString kUnsupported = QStringLiteral("Unsupported Fitness state.");
const QString kUnknownPrescription = QStringLiteral("Unknown workout prescription.");
const QString kPlannedDate = QStringLiteral("Invalid planned meal date.");
const QString kPlannedSlot = QStringLiteral("Invalid planned meal slot.");
// Covers two failures: a meal whose type does not fit its slot, and an ingredient list that is
// empty or holds a blank name.
const QString kPlannedNames = QStringLiteral("Invalid planned meal ingredients or slot.");
const QString kDailyMeal = QStringLiteral("Invalid daily prepared meal.");
const QString kDailySlot = QStringLiteral("Invalid daily meal slot.");
const QString kUnfinished = QStringLiteral("Every workout item must be complete.");

// a + b without overflow: a stored count or a sum of remaining sets read from a file can be anything.
qint64 saturatingAdd(qint64 a, qint64 b) {
  qint64 sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    // Overflow needs both operands on the same side of zero, so the sign of b alone tells which
    // limit was passed: the maximum plus 1 stays the maximum, the minimum plus -1 stays the
    // minimum.
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
  }
  return sum;
}

// A JSON number as an integer, any fraction dropped. A value no 64-bit integer holds is a damaged file.
qint64 truncatedInteger(const OrvoJson& value, const char* key) {
  // In nlohmann's library is_number_integer is also true for unsigned values, so they are excluded
  // here and get their range check below. Its parser stores a plain 3 as unsigned, which means
  // this branch mostly sees negative numbers.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<qint64>();
  if (value.is_number_unsigned()) {
    const auto unsignedValue = value.get<quint64>();
    if (unsignedValue > quint64(std::numeric_limits<qint64>::max())) {
      throw OrvoFormatError(kInvalidState, QString::fromLatin1(key));
    }
    return qint64(unsignedValue);
  }
  if (value.is_number_float()) {
    // Truncation goes toward zero: 2.9 gives 2 and -2.9 gives -2. NaN and infinity survive it and
    // are caught by the isfinite test, which has to come before the cast because casting a double
    // outside the range is undefined.
    const double truncated = std::trunc(value.get<double>());
    // 2^63 itself is out of range; every double below it converts exactly.
    if (!std::isfinite(truncated) || truncated >= 9223372036854775808.0 || truncated < -9223372036854775808.0) {
      throw OrvoFormatError(kInvalidState, QString::fromLatin1(key));
    }
    return qint64(truncated);
  }
  // Texts, booleans, arrays and null end here. A caller that accepts null must filter it out first
  // with presentMember.
  throw OrvoFormatError(kInvalidState, QString::fromLatin1(key));
}

// The pointer refers into object, so it holds only while object lives unchanged. Null means the
// key is absent; a key whose value is JSON null still gives a pointer.
const OrvoJson* member(const OrvoJson& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// For optional members: JSON null counts as absent and the caller's default applies. Required
// members go through member instead, so that null reaches their type check and fails.
const OrvoJson* presentMember(const OrvoJson& object, const char* key) {
  const OrvoJson* value = member(object, key);
  return value && !value->is_null() ? value : nullptr;
}

QString textOf(const OrvoJson& value, const QString& sentence, const char* key) {
  // This test must precede get_ref, which throws the library's own exception on a type mismatch
  // instead of an OrvoFormatError.
  if (!value.is_string()) throw OrvoFormatError(sentence, QString::fromLatin1(key));
  return orvoJsonToQString(value.get_ref<const std::string&>());
}

// A missing key, null and a value of another type all fail with the same sentence. An empty text
// passes; callers that forbid blanks test for them separately.
QString requiredText(const OrvoJson& object, const char* key, const QString& sentence = kInvalidState) {
  const OrvoJson* value = member(object, key);
  if (!value) throw OrvoFormatError(sentence, QString::fromLatin1(key));
  return textOf(*value, sentence, key);
}

// An array whose elements are all texts; absent or null is empty. Duplicates collapse when distinct.
QStringList textArray(const OrvoJson& object, const char* key, bool distinct) {
  QStringList texts;
  const OrvoJson* value = presentMember(object, key);
  if (!value) return texts;
  if (!value->is_array()) throw OrvoFormatError(kInvalidState, QString::fromLatin1(key));
  for (const OrvoJson& element : *value) {
    QString text = textOf(element, kInvalidState, key);
    // The first occurrence keeps its place: "b", "a", "b" reads as "b", "a" when distinct. One
    // element that is not a text fails the whole list.
    if (!distinct || !texts.contains(text)) texts.append(std::move(text));
  }
  return texts;
}

// An array of objects, each read by read; absent or null is empty.
template <typename T, typename Read>
QList<T> objectArray(const OrvoJson& object, const char* key, Read read, bool required = false) {
  QList<T> records;
  // With required set, null is no longer taken as absent: it passes this lookup and fails the
  // array test below. An empty array is accepted either way.
  const OrvoJson* value = required ? member(object, key) : presentMember(object, key);
  if (!value) {
    if (required) throw OrvoFormatError(kInvalidState, QString::fromLatin1(key));
    return records;
  }
  if (!value->is_array()) throw OrvoFormatError(kInvalidState, QString::fromLatin1(key));
  records.reserve(qsizetype(value->size()));
  for (const OrvoJson& element : *value) {
    // Lets each reader assume an object. The readers of completed workouts and approvals rely on
    // this and make no such test themselves.
    if (!element.is_object()) throw OrvoFormatError(kInvalidState, QString::fromLatin1(key));
    records.append(read(element));
  }
  return records;
}

qint64 timeOf(const OrvoJson& object, const char* key) {
  const QString text = requiredText(object, key);
  const std::optional<qint64> micros = orvoParseIso8601(text);
  // A text that does not parse as a time is treated like a missing one; no default time is put in
  // its place.
  if (!micros) throw OrvoFormatError(kInvalidState, QString::fromLatin1(key));
  return *micros;
}

// The list is taken by value, so sorting leaves the state's own insertion order alone. After a
// save and a load the list is in sorted order, and the order-sensitive operator== can tell the two
// apart.
OrvoJson sortedTexts(QStringList texts) {
  std::sort(texts.begin(), texts.end());  // QString's order is by UTF-16 code units
  OrvoJson array = OrvoJson::array();
  for (const QString& text : texts) array.push_back(orvoJsonText(text));
  return array;
}

// For lists whose order and duplicates carry meaning, such as ingredient names.
OrvoJson textsInOrder(const QStringList& texts) {
  OrvoJson array = OrvoJson::array();
  for (const QString& text : texts) array.push_back(orvoJsonText(text));
  return array;
}

template <typename T>
OrvoJson recordArray(const QList<T>& records) {
  // Starting from an explicit array makes an empty list write as []. A default-constructed value
  // would write null, which the reader of a required list rejects.
  OrvoJson array = OrvoJson::array();
  for (const T& record : records) array.push_back(record.toJson());
  return array;
}

// A calendar date written exactly as the day keys are: the year padded to four digits, month and
// day to two. Anything else (a time part, "2024-1-1", 2024-02-30) is no day key.
bool isCanonicalDayKey(const QString& text) {
  // Compiled once, on the first call. The year may have up to nine digits, which still fits an
  // int, so toInt cannot overflow.
  static const QRegularExpression shape(QRegularExpression::anchoredPattern(QStringLiteral("([0-9]{4,9})-([0-9]{2})-([0-9]{2})")));
  const QRegularExpressionMatch match = shape.match(text);
  if (!match.hasMatch()) return false;
  const int year = match.captured(1).toInt();
  const QDate date(year, match.captured(2).toInt(), match.captured(3).toInt());
  // Rejects well-shaped dates that do not exist, such as month 13. QDate has no year 0, so
  // "0000-01-01" fails here too.
  if (!date.isValid()) return false;
  const QString canonical = QStringLiteral("%1-%2-%3")
                                .arg(year, 4, 10, QLatin1Char('0'))
                                .arg(date.month(), 2, 10, QLatin1Char('0'))
                                .arg(date.day(), 2, 10, QLatin1Char('0'));
  // Catches a year with needless leading zeros: "02024-01-05" matches the pattern but is rebuilt
  // as "2024-01-05" and differs. "12024-01-05" is rebuilt unchanged.
  return canonical == text;
}

}  // namespace

// These names are written to the state file, so changing one makes existing files fail with the
// unknown-prescription sentence. The switch has no default, which lets the compiler warn about an
// unhandled new kind.
QString orvoPrescriptionKindName(OrvoPrescriptionKind kind) {
  switch (kind) {
    case OrvoPrescriptionKind::repetitions: return QStringLiteral("repetitions");
    case OrvoPrescriptionKind::duration: return QStringLiteral("duration");
    case OrvoPrescriptionKind::distance: return QStringLiteral("distance");
  }
  return {};
}

std::optional<OrvoPrescriptionKind> orvoPrescriptionKindFromName(const QString& name) {
  // Searching through orvoPrescriptionKindName keeps both directions in step, but a new kind must
  // be added to this list or its name will not be read back. The match is exact, so "Duration"
  // finds nothing.
  for (const OrvoPrescriptionKind kind :
       {OrvoPrescriptionKind::repetitions, OrvoPrescriptionKind::duration, OrvoPrescriptionKind::distance}) {
    if (orvoPrescriptionKindName(kind) == name) return kind;
  }
  return std::nullopt;
}

// Besides being stored in the file, these names appear in lockMeal's message, and the first three
// double as meal types.
QString orvoDailyMealSlotName(OrvoDailyMealSlot slot) {
  switch (slot) {
    case OrvoDailyMealSlot::breakfast: return QStringLiteral("breakfast");
    case OrvoDailyMealSlot::lunch: return QStringLiteral("lunch");
    case OrvoDailyMealSlot::dinner: return QStringLiteral("dinner");
    case OrvoDailyMealSlot::snack1: return QStringLiteral("snack1");
    case OrvoDailyMealSlot::snack2: return QStringLiteral("snack2");
  }
  return {};
}

std::optional<OrvoDailyMealSlot> orvoDailyMealSlotFromName(const QString& name) {
  // A new slot must be added here as well as in the name switch, or files that use it stop
  // loading.
  for (const OrvoDailyMealSlot slot : {OrvoDailyMealSlot::breakfast, OrvoDailyMealSlot::lunch, OrvoDailyMealSlot::dinner,
                                       OrvoDailyMealSlot::snack1, OrvoDailyMealSlot::snack2}) {
    if (orvoDailyMealSlotName(slot) == name) return slot;
  }
  return std::nullopt;
}

QString orvoDailyMealSlotMealType(OrvoDailyMealSlot slot) {
  // A meal of type "snack" therefore fits both snack1 and snack2, while a meal of type "snack1"
  // fits no slot.
  if (slot == OrvoDailyMealSlot::snack1 || slot == OrvoDailyMealSlot::snack2) return QStringLiteral("snack");
  return orvoDailyMealSlotName(slot);
}

// ---- prescriptions and workout items ----

OrvoJson OrvoPrescription::toJson() const {
  // Each inner pair starts with a text, which makes nlohmann's library build an object rather than
  // an array of arrays. The other toJson methods depend on the same rule.
  return {{"kind", orvoJsonText(orvoPrescriptionKindName(kind_))}, {"value", value_}};
}

OrvoPrescription OrvoPrescription::fromJson(const OrvoJson& json) {
  if (!json.is_object()) throw OrvoFormatError(kInvalidState, QStringLiteral("prescription"));
  const OrvoJson* kindValue = member(json, "kind");
  // A missing kind, one that is not a text and an unknown name all become nullopt and share one
  // sentence. The kind is judged before the value, so a record wrong in both reports the kind.
  const std::optional<OrvoPrescriptionKind> kind =
      kindValue && kindValue->is_string()
          ? orvoPrescriptionKindFromName(orvoJsonToQString(kindValue->get_ref<const std::string&>()))
          : std::nullopt;
  if (!kind) throw OrvoFormatError(kUnknownPrescription, QStringLiteral("kind"));
  const OrvoJson* value = member(json, "value");
  if (!value) throw OrvoFormatError(kInvalidState, QStringLiteral("value"));
  // A fraction is dropped, so 12.7 becomes 12. Only the 64-bit range is enforced here; zero and
  // negative values are read as they are.
  return OrvoPrescription(*kind, truncatedInteger(*value, "value"));
}

OrvoWorkoutItem::OrvoWorkoutItem(QString exerciseId, OrvoPrescription prescription, qint64 sets,
                                 qint64 storedCompletedSets)
    : exerciseId_(std::move(exerciseId)), prescription_(prescription), sets_(sets), stored_(storedCompletedSets) {}

qint64 OrvoWorkoutItem::completedSets() const {
  // The inner max keeps the upper bound from falling below 0, which std::clamp requires: sets of
  // -2 gives the range 0..0. With 3 sets, a stored 7 counts as 3 and a stored -1 as 0.
  return std::clamp<qint64>(stored_, 0, std::max<qint64>(sets_, 0));
}

OrvoWorkoutItem OrvoWorkoutItem::withSetChange(qint64 delta) const {
  // Moving from the clamped count makes each step visible. With 9 stored of 3 sets, an undo gives
  // 2; from the raw count it would give 8, which still counts as 3.
  return OrvoWorkoutItem(exerciseId_, prescription_, sets_, saturatingAdd(completedSets(), delta));
}

OrvoJson OrvoWorkoutItem::toJson() const {
  // Writes the clamped count, so a stored 9 of 3 sets is saved as 3. The completed flag is derived
  // from the same numbers and cannot contradict them in the file.
  return {{"exerciseId", orvoJsonText(exerciseId_)},
          {"sets", sets_},
          {"completed", completed()},
          {"completedSets", completedSets()},
          {"prescription", prescription_.toJson()}};
}

OrvoWorkoutItem OrvoWorkoutItem::fromJson(const OrvoJson& json) {
  if (!json.is_object()) throw OrvoFormatError(kInvalidState, QStringLiteral("workout"));
  QString exerciseId = requiredText(json, "exerciseId");
  const OrvoJson* setsValue = presentMember(json, "sets");
  // Absent or null sets means one set.
  const qint64 sets = setsValue ? truncatedInteger(*setsValue, "sets") : 1;
  bool completed = false;
  if (const OrvoJson* value = presentMember(json, "completed")) {
    if (!value->is_boolean()) throw OrvoFormatError(kInvalidState, QStringLiteral("completed"));
    completed = value->get<bool>();
  }
  // The flag supplies the count only where completedSets is absent: 3 sets with completed true
  // gives 3. If completedSets is 1 as well, the next line overrides it and the item is no longer
  // complete.
  qint64 stored = completed ? sets : 0;
  if (const OrvoJson* value = presentMember(json, "completedSets")) stored = truncatedInteger(*value, "completedSets");
  const OrvoJson* prescription = member(json, "prescription");
  // The pointer must be tested before it is dereferenced below. A missing prescription thus gets
  // the general sentence, not the unknown-prescription one.
  if (!prescription || !prescription->is_object()) throw OrvoFormatError(kInvalidState, QStringLiteral("prescription"));
  return OrvoWorkoutItem(std::move(exerciseId), OrvoPrescription::fromJson(*prescription), sets, stored);
}

OrvoJson OrvoCompletedWorkout::toJson() const {
  return {{"completedAt", orvoJsonText(orvoIso8601Utc(completedAtMicros))}, {"items", recordArray(items)}};
}

OrvoCompletedWorkout OrvoCompletedWorkout::fromJson(const OrvoJson& json) {
  OrvoCompletedWorkout workout;
  workout.completedAtMicros = timeOf(json, "completedAt");
  // The items list is required here, unlike the lists of the state itself: absent or null throws,
  // while an empty array is accepted.
  workout.items = objectArray<OrvoWorkoutItem>(json, "items", &OrvoWorkoutItem::fromJson, true);
  return workout;
}

// ---- meals ----

OrvoStoredMeal::OrvoStoredMeal(QString id, QString type, QList<RoleFood> foodIdsByRole, QStringList lockedRoles,
                               qint64 generationIndex, bool approved)
    : id_(std::move(id)),
      type_(std::move(type)),
      foodIdsByRole_(std::move(foodIdsByRole)),
      generationIndex_(generationIndex),
      approved_(approved) {
  // fromJson and copyWith both build through this constructor, so locked roles stay distinct
  // whatever list they pass. Each text is moved out only after the duplicate test has read it.
  for (QString& role : lockedRoles) {
    if (!lockedRoles_.contains(role)) lockedRoles_.append(std::move(role));
  }
}

std::optional<QString> OrvoStoredMeal::foodIdFor(const QString& role) const {
  // The first entry for the role wins. nullopt means the role is not there, which differs from a
  // role whose food id is an empty text.
  for (const RoleFood& entry : foodIdsByRole_) {
    if (entry.first == role) return entry.second;
  }
  return std::nullopt;
}

OrvoStoredMeal OrvoStoredMeal::copyWith(QStringList lockedRoles) const {
  return OrvoStoredMeal(id_, type_, foodIdsByRole_, std::move(lockedRoles), generationIndex_, approved_);
}

OrvoJson OrvoStoredMeal::toJson() const {
  // An explicit object makes a meal without roles write {}. A default value would be null, which
  // fromJson rejects for this member.
  OrvoJson roles = OrvoJson::object();
  for (const RoleFood& entry : foodIdsByRole_) roles[entry.first.toStdString()] = orvoJsonText(entry.second);
  return {{"id", orvoJsonText(id_)},
          {"type", orvoJsonText(type_)},
          {"foodIdsByRole", roles},
          {"lockedRoles", sortedTexts(lockedRoles_)},
          {"generationIndex", generationIndex_},
          {"approved", approved_}};
}

OrvoStoredMeal OrvoStoredMeal::fromJson(const OrvoJson& json) {
  if (!json.is_object()) throw OrvoFormatError(kInvalidState, QStringLiteral("meal"));
  QString id = requiredText(json, "id");
  QString type = requiredText(json, "type");
  const OrvoJson* roles = member(json, "foodIdsByRole");
  // The roles and generationIndex are required, as are id and type. Only lockedRoles and approved
  // may be absent or null, giving an empty list and false.
  if (!roles || !roles->is_object()) throw OrvoFormatError(kInvalidState, QStringLiteral("foodIdsByRole"));
  QList<RoleFood> foodIdsByRole;
  for (auto entry = roles->begin(); entry != roles->end(); ++entry) {
    // Calling key() is valid only when iterating an object, which the check above guarantees. One
    // food id that is not a text fails the whole meal.
    foodIdsByRole.append({orvoJsonToQString(entry.key()), textOf(entry.value(), kInvalidState, "foodIdsByRole")});
  }
  QStringList lockedRoles = textArray(json, "lockedRoles", true);
  const OrvoJson* index = member(json, "generationIndex");
  if (!index) throw OrvoFormatError(kInvalidState, QStringLiteral("generationIndex"));
  const qint64 generationIndex = truncatedInteger(*index, "generationIndex");
  bool approved = false;
  if (const OrvoJson* value = presentMember(json, "approved")) {
    if (!value->is_boolean()) throw OrvoFormatError(kInvalidState, QStringLiteral("approved"));
    approved = value->get<bool>();
  }
  return OrvoStoredMeal(std::move(id), std::move(type), std::move(foodIdsByRole), std::move(lockedRoles),
                        generationIndex, approved);
}

OrvoJson OrvoPlannedMeal::toJson() const {
  return {{"dayKey", orvoJsonText(dayKey)},
          {"slot", orvoJsonText(orvoDailyMealSlotName(slot))},
          {"meal", meal.toJson()},
          {"ingredientNames", textsInOrder(ingredientNames)}};
}

OrvoPlannedMeal OrvoPlannedMeal::fromJson(const OrvoJson& json) {
  if (!json.is_object()) throw OrvoFormatError(kInvalidState, QStringLiteral("plannedMeals"));
  const OrvoJson* day = member(json, "dayKey");
  // The tests run left to right and stop at the first failure, so the text is fetched only from an
  // existing string. lockMeal reads through here as well, so its callers can receive the sentences
  // below.
  if (!day || !day->is_string() || !isCanonicalDayKey(orvoJsonToQString(day->get_ref<const std::string&>()))) {
    throw OrvoFormatError(kPlannedDate, QStringLiteral("dayKey"));
  }
  const OrvoJson* mealValue = member(json, "meal");
  if (!mealValue || !mealValue->is_object()) throw OrvoFormatError(kInvalidState, QStringLiteral("meal"));
  // Read before the slot, so a record with both a damaged meal and a bad slot reports the meal.
  OrvoStoredMeal meal = OrvoStoredMeal::fromJson(*mealValue);
  const OrvoJson* slotValue = member(json, "slot");
  const std::optional<OrvoDailyMealSlot> slot =
      slotValue && slotValue->is_string()
          ? orvoDailyMealSlotFromName(orvoJsonToQString(slotValue->get_ref<const std::string&>()))
          : std::nullopt;
  if (!slot) throw OrvoFormatError(kPlannedSlot, QStringLiteral("slot"));
  const OrvoJson* names = member(json, "ingredientNames");
  if (!names || !names->is_array()) throw OrvoFormatError(kInvalidState, QStringLiteral("ingredientNames"));
  QStringList ingredientNames;
  for (const OrvoJson& name : *names) ingredientNames.append(textOf(name, kInvalidState, "ingredientNames"));
  // none_of is true for an empty list, so emptiness needs its own test.
  const bool namesOk = !ingredientNames.isEmpty() &&
                       std::none_of(ingredientNames.begin(), ingredientNames.end(),
                                    [](const QString& name) { return orvoIsBlank(name); });
  // The slot decides which type is acceptable: snack2 with a "snack" meal passes, lunch with a
  // "dinner" meal fails even when the names are fine.
  if (meal.type() != orvoDailyMealSlotMealType(*slot) || !namesOk) {
    throw OrvoFormatError(kPlannedNames, QStringLiteral("ingredientNames"));
  }
  return OrvoPlannedMeal{orvoJsonToQString(day->get_ref<const std::string&>()), *slot, std::move(meal),
                         std::move(ingredientNames)};
}

OrvoJson OrvoDailyPreparedMeal::toJson() const {
  return {{"dayKey", orvoJsonText(dayKey)},
          {"slot", orvoJsonText(orvoDailyMealSlotName(slot))},
          {"recipe", recipe.toJson()}};
}

OrvoDailyPreparedMeal OrvoDailyPreparedMeal::fromJson(const OrvoJson& json) {
  if (!json.is_object()) throw OrvoFormatError(kDailyMeal);
  const OrvoJson* day = member(json, "dayKey");
  const OrvoJson* slotValue = member(json, "slot");
  const OrvoJson* recipe = member(json, "recipe");
  // The day key only has to be non-blank here, so "2024-1-1" is accepted although a planned meal
  // would refuse it. Lookups compare the text exactly, so such an entry is found only under that
  // same spelling.
  if (!day || !day->is_string() || orvoIsBlank(orvoJsonToQString(day->get_ref<const std::string&>())) ||
      !slotValue || !slotValue->is_string() || !recipe || !recipe->is_object()) {
    throw OrvoFormatError(kDailyMeal);
  }
  const std::optional<OrvoDailyMealSlot> slot =
      orvoDailyMealSlotFromName(orvoJsonToQString(slotValue->get_ref<const std::string&>()));
  // An unknown slot name has its own sentence; a slot that is missing or not a text was already
  // reported above as an invalid meal.
  if (!slot) throw OrvoFormatError(kDailySlot, QStringLiteral("slot"));
  return OrvoDailyPreparedMeal{orvoJsonToQString(day->get_ref<const std::string&>()), *slot,
                               OrvoPreparedRecipe::fromJson(*recipe)};
}

OrvoJson OrvoMealApproval::toJson() const {
  return {{"mealId", orvoJsonText(mealId)},
          {"localDateKey", orvoJsonText(localDateKey)},
          {"approvedAt", orvoJsonText(orvoIso8601Utc(approvedAtMicros))}};
}

OrvoMealApproval OrvoMealApproval::fromJson(const OrvoJson& json) {
  OrvoMealApproval approval;
  approval.mealId = requiredText(json, "mealId");
  // Any text is taken as the date key, and mealId is not compared with the meals in the state.
  approval.localDateKey = requiredText(json, "localDateKey");
  approval.approvedAtMicros = timeOf(json, "approvedAt");
  return approval;
}

// ---- the state ----

OrvoFitnessState OrvoFitnessState::copyWith(const Changes& changes) const {
  // The copy carries over what Changes has no field for: approvals, excluded food ids and daily
  // prepared meals.
  OrvoFitnessState next = *this;
  // A present but empty list empties the field, while an absent one leaves it alone. The same
  // holds for the other lists below.
  if (changes.workout) next.workout_ = *changes.workout;
  if (changes.workoutHistory) next.workoutHistory_ = *changes.workoutHistory;
  if (changes.activeMeal) next.activeMeal_ = changes.activeMeal;
  if (changes.excludedAllergens) {
    // Rebuilt one by one so that the list stays distinct; assigning the change directly would let
    // duplicates in.
    next.excludedAllergens_.clear();
    for (const QString& allergen : *changes.excludedAllergens) {
      if (!next.excludedAllergens_.contains(allergen)) next.excludedAllergens_.append(allergen);
    }
  }
  if (changes.plannedMeals) next.plannedMeals_ = *changes.plannedMeals;
  if (changes.personalMenu) next.personalMenu_ = *changes.personalMenu;
  return next;
}

OrvoFitnessState OrvoFitnessState::withSetChange(const QString& exerciseId, qint64 delta) const {
  QList<OrvoWorkoutItem> items;
  items.reserve(workout_.size());
  for (const OrvoWorkoutItem& item : workout_) {
    // Each item with this exercise id moves, so an exercise listed twice advances in both places.
    // An unknown id gives back an equal state, not an error.
    items.append(item.exerciseId() == exerciseId ? item.withSetChange(delta) : item);
  }
  OrvoFitnessState next = *this;
  next.workout_ = std::move(items);
  return next;
}

// Completing a set beyond the last stores 4 of 3 but still counts 3, and the next undo gives 2.
OrvoFitnessState OrvoFitnessState::completeSet(const QString& exerciseId) const { return withSetChange(exerciseId, 1); }

// Undoing at 0 stores -1 but counts as 0, and the next completed set gives 1.
OrvoFitnessState OrvoFitnessState::undoSet(const QString& exerciseId) const { return withSetChange(exerciseId, -1); }

bool OrvoFitnessState::canFinishWorkout() const {
  // all_of is true for an empty list, so without the first test an empty workout could be
  // finished. An item with 0 sets is never completed and therefore blocks finishing.
  return !workout_.isEmpty() &&
         std::all_of(workout_.begin(), workout_.end(), [](const OrvoWorkoutItem& item) { return item.completed(); });
}

OrvoFitnessState OrvoFitnessState::finishWorkout(qint64 completedAtMicros) const {
  if (!canFinishWorkout()) throw OrvoStateError(kUnfinished);
  OrvoFitnessState next = *this;
  // The items come from this state's workout, which clearing the copy does not touch. The entry
  // goes to the end of the history whatever its time, so the history follows the order of the
  // calls.
  next.workoutHistory_.append(OrvoCompletedWorkout{completedAtMicros, workout_});
  next.workout_.clear();
  return next;
}

qint64 OrvoFitnessState::remainingWorkoutSets() const {
  qint64 total = 0;
  // With 1 of 3 sets done on one item and 0 of 2 on another, the total is 2 + 2 = 4.
  for (const OrvoWorkoutItem& item : workout_) total = saturatingAdd(total, item.remainingSets());
  return total;
}

std::optional<OrvoPlannedMeal> OrvoFitnessState::plannedMealFor(const QString& dayKey, OrvoDailyMealSlot slot) const {
  for (const OrvoPlannedMeal& planned : plannedMeals_) {
    // Reading a file does not refuse two plans for the same day and slot; the first in the list is
    // the one found. The caller gets a copy.
    if (planned.dayKey == dayKey && planned.slot == slot) return planned;
  }
  return std::nullopt;
}

std::optional<OrvoDailyPreparedMeal> OrvoFitnessState::preparedMealFor(const QString& dayKey,
                                                                       OrvoDailyMealSlot slot) const {
  for (const OrvoDailyPreparedMeal& prepared : dailyPreparedMeals_) {
    // As with planned meals, the first match wins and the day key must be equal character for
    // character.
    if (prepared.dayKey == dayKey && prepared.slot == slot) return prepared;
  }
  return std::nullopt;
}

OrvoFitnessState OrvoFitnessState::lockMeal(const QString& dayKey, const QStringList& ingredientNames,
                                            const OrvoStoredMeal& meal, bool replace, OrvoDailyMealSlot slot) const {
  // Tested before the new meal is checked, so a taken slot is reported even when the names or the
  // meal would also be refused.
  if (plannedMealFor(dayKey, slot) && !replace) {
    throw OrvoStateError(orvoDailyMealSlotName(slot) + QStringLiteral(" is already locked for ") + dayKey +
                         QStringLiteral("."));
  }
  // The round trip applies the date, type and name rules and throws OrvoFormatError when one is
  // broken. It also means the planned meal's locked roles come out sorted, because toJson sorts
  // them.
  OrvoPlannedMeal planned = OrvoPlannedMeal::fromJson({{"dayKey", orvoJsonText(dayKey)},
                                                       {"slot", orvoJsonText(orvoDailyMealSlotName(slot))},
                                                       {"meal", meal.toJson()},
                                                       {"ingredientNames", textsInOrder(ingredientNames)}});
  QList<OrvoPlannedMeal> kept;
  for (const OrvoPlannedMeal& existing : plannedMeals_) {
    // Drops each entry for this day and slot, so exactly one remains afterwards. The new plan goes
    // to the end, which means a replaced meal loses its old position.
    if (existing.dayKey != dayKey || existing.slot != slot) kept.append(existing);
  }
  kept.append(std::move(planned));
  OrvoFitnessState next = *this;
  next.plannedMeals_ = std::move(kept);
  return next;
}

OrvoJson OrvoFitnessState::toJson() const {
  // The version written is 4 even if the state was read from an older one, so saving upgrades the
  // file.
  return {{"version", 4},
          {"workout", recordArray(workout_)},
          {"workoutHistory", recordArray(workoutHistory_)},
          {"approvals", recordArray(approvals_)},
          {"activeMeal", activeMeal_ ? activeMeal_->toJson() : OrvoJson(nullptr)},
          {"excludedFoodIds", sortedTexts(excludedFoodIds_)},
          {"excludedAllergens", sortedTexts(excludedAllergens_)},
          {"dailyPreparedMeals", recordArray(dailyPreparedMeals_)},
          {"plannedMeals", recordArray(plannedMeals_)},
          {"personalMenu", recordArray(personalMenu_)}};
}

OrvoFitnessState OrvoFitnessState::fromJson(const OrvoJson& json) {
  if (!json.is_object()) throw OrvoFormatError(kInvalidState);
  const OrvoJson* version = member(json, "version");
  // The test for presence comes first because the lambda dereferences version. Comparing as double
  // accepts 2.0 as 2 but not 2.5, and the text "4" is refused. The version has no further use: all
  // four are read by the same rules.
  const bool supported = version && version->is_number() && [&] {
    const double number = version->get<double>();
    return number == 1 || number == 2 || number == 3 || number == 4;
  }();
  if (!supported) throw OrvoFormatError(kUnsupported, QStringLiteral("version"));

  OrvoFitnessState state;
  // The lists of the state are all optional, so a file without one of them loads with that list
  // empty.
  state.workout_ = objectArray<OrvoWorkoutItem>(json, "workout", &OrvoWorkoutItem::fromJson);
  state.workoutHistory_ = objectArray<OrvoCompletedWorkout>(json, "workoutHistory", &OrvoCompletedWorkout::fromJson);
  state.approvals_ = objectArray<OrvoMealApproval>(json, "approvals", &OrvoMealApproval::fromJson);
  // toJson writes null when there is no active meal; presentMember turns that back into none.
  if (const OrvoJson* meal = presentMember(json, "activeMeal")) {
    if (!meal->is_object()) throw OrvoFormatError(kInvalidState, QStringLiteral("activeMeal"));
    state.activeMeal_ = OrvoStoredMeal::fromJson(*meal);
  }
  state.excludedFoodIds_ = textArray(json, "excludedFoodIds", true);
  state.excludedAllergens_ = textArray(json, "excludedAllergens", true);
  state.dailyPreparedMeals_ =
      objectArray<OrvoDailyPreparedMeal>(json, "dailyPreparedMeals", &OrvoDailyPreparedMeal::fromJson);
  state.plannedMeals_ = objectArray<OrvoPlannedMeal>(json, "plannedMeals", &OrvoPlannedMeal::fromJson);
  state.personalMenu_ = objectArray<OrvoPreparedRecipe>(json, "personalMenu", &OrvoPreparedRecipe::fromJson);
  return state;
}
