// The Fitness program's one persistent record and its parts, as immutable values: every operation
// answers a new state and never changes the one it was called on (lists are Qt's implicitly
// shared ones, so what an operation leaves alone is shared, not copied).
//
// toJson writes the state file's shape (keys in file order, exclusions and locked roles sorted);
// fromJson applies the reading rules and throws OrvoFormatError with their sentences.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

#include "app/chat/orvo_prepared_recipe.h"
#include "app/common/orvo_json.h"

class OrvoExercise;

enum class OrvoPrescriptionKind { repetitions, duration, distance };
enum class OrvoDailyMealSlot { breakfast, lunch, dinner, snack1, snack2 };

QString orvoPrescriptionKindName(OrvoPrescriptionKind kind);
std::optional<OrvoPrescriptionKind> orvoPrescriptionKindFromName(const QString& name);
QString orvoDailyMealSlotName(OrvoDailyMealSlot slot);
std::optional<OrvoDailyMealSlot> orvoDailyMealSlotFromName(const QString& name);
// The meal type a slot takes: its own name, "snack" for both snack slots.
QString orvoDailyMealSlotMealType(OrvoDailyMealSlot slot);

// How much of an exercise one set holds. Made through OrvoRepetitions, OrvoDuration or
// OrvoDistance; the kind names the unit of value (repetitions, seconds, metres).
class OrvoPrescription {
 public:
  OrvoPrescriptionKind kind() const { return kind_; }
  qint64 value() const { return value_; }
  OrvoJson toJson() const;
  // {"kind", "value"}: an unknown kind is "Unknown workout prescription."
  static OrvoPrescription fromJson(const OrvoJson& json);
  bool operator==(const OrvoPrescription&) const = default;

 protected:
  OrvoPrescription(OrvoPrescriptionKind kind, qint64 value) : kind_(kind), value_(value) {}

 private:
  OrvoPrescriptionKind kind_;
  qint64 value_;
};

struct OrvoRepetitions : OrvoPrescription {
  explicit OrvoRepetitions(qint64 perSet) : OrvoPrescription(OrvoPrescriptionKind::repetitions, perSet) {}
};
struct OrvoDuration : OrvoPrescription {
  explicit OrvoDuration(qint64 seconds) : OrvoPrescription(OrvoPrescriptionKind::duration, seconds) {}
};
struct OrvoDistance : OrvoPrescription {
  explicit OrvoDistance(qint64 metres) : OrvoPrescription(OrvoPrescriptionKind::distance, metres) {}
};

class OrvoWorkoutItem {
 public:
  OrvoWorkoutItem(QString exerciseId, OrvoPrescription prescription, qint64 sets, qint64 storedCompletedSets = 0);

  const QString& exerciseId() const { return exerciseId_; }
  const OrvoPrescription& prescription() const { return prescription_; }
  qint64 sets() const { return sets_; }
  // The count as computed or read; may lie outside 0..sets. Everything else uses completedSets().
  qint64 storedCompletedSets() const { return stored_; }
  qint64 completedSets() const;
  bool completed() const { return sets_ > 0 && completedSets() == sets_; }
  qint64 remainingSets() const { return sets_ - completedSets(); }

  // The same item with the stored count moved by delta from the clamped count.
  OrvoWorkoutItem withSetChange(qint64 delta) const;

  // Throws OrvoArgumentError when the item does not fit the exercise or its bounds.
  void validate(const OrvoExercise& exercise) const;

  OrvoJson toJson() const;
  static OrvoWorkoutItem fromJson(const OrvoJson& json);
  bool operator==(const OrvoWorkoutItem&) const = default;

 private:
  QString exerciseId_;
  OrvoPrescription prescription_;
  qint64 sets_;
  qint64 stored_;
};

struct OrvoCompletedWorkout {
  qint64 completedAtMicros = 0;
  QList<OrvoWorkoutItem> items;

  OrvoJson toJson() const;
  static OrvoCompletedWorkout fromJson(const OrvoJson& json);
  bool operator==(const OrvoCompletedWorkout&) const = default;
};

class OrvoStoredMeal {
 public:
  using RoleFood = QPair<QString, QString>;  // role name, food id

  OrvoStoredMeal(QString id, QString type, QList<RoleFood> foodIdsByRole, QStringList lockedRoles,
                 qint64 generationIndex, bool approved = false);

  const QString& id() const { return id_; }
  const QString& type() const { return type_; }
  // In role order.
  const QList<RoleFood>& foodIdsByRole() const { return foodIdsByRole_; }
  std::optional<QString> foodIdFor(const QString& role) const;
  // Distinct, in the order they were given or read.
  const QStringList& lockedRoles() const { return lockedRoles_; }
  qint64 generationIndex() const { return generationIndex_; }
  bool approved() const { return approved_; }

  OrvoStoredMeal copyWith(QStringList lockedRoles) const;

  OrvoJson toJson() const;
  static OrvoStoredMeal fromJson(const OrvoJson& json);
  bool operator==(const OrvoStoredMeal&) const = default;

 private:
  QString id_;
  QString type_;
  QList<RoleFood> foodIdsByRole_;
  QStringList lockedRoles_;
  qint64 generationIndex_;
  bool approved_;
};

struct OrvoPlannedMeal {
  QString dayKey;
  OrvoDailyMealSlot slot;
  OrvoStoredMeal meal;
  QStringList ingredientNames;

  OrvoJson toJson() const;
  static OrvoPlannedMeal fromJson(const OrvoJson& json);
  bool operator==(const OrvoPlannedMeal&) const = default;
};

struct OrvoDailyPreparedMeal {
  QString dayKey;
  OrvoDailyMealSlot slot;
  OrvoPreparedRecipe recipe;

  OrvoJson toJson() const;
  static OrvoDailyPreparedMeal fromJson(const OrvoJson& json);
  bool operator==(const OrvoDailyPreparedMeal&) const = default;
};

struct OrvoMealApproval {
  QString mealId;
  QString localDateKey;
  qint64 approvedAtMicros = 0;

  OrvoJson toJson() const;
  static OrvoMealApproval fromJson(const OrvoJson& json);
  bool operator==(const OrvoMealApproval&) const = default;
};

class OrvoFitnessState {
 public:
  // The fields copyWith may replace; an absent one keeps its value. activeMeal can be replaced,
  // never cleared.
  struct Changes {
    std::optional<QList<OrvoWorkoutItem>> workout;
    std::optional<QList<OrvoCompletedWorkout>> workoutHistory;
    std::optional<OrvoStoredMeal> activeMeal;
    std::optional<QStringList> excludedAllergens;
    std::optional<QList<OrvoPlannedMeal>> plannedMeals;
    std::optional<QList<OrvoPreparedRecipe>> personalMenu;
  };

  // The empty state: every list empty, no active meal.
  OrvoFitnessState() = default;

  const QList<OrvoWorkoutItem>& workout() const { return workout_; }
  const QList<OrvoCompletedWorkout>& workoutHistory() const { return workoutHistory_; }
  const QList<OrvoMealApproval>& approvals() const { return approvals_; }
  const std::optional<OrvoStoredMeal>& activeMeal() const { return activeMeal_; }
  // Insertion-ordered sets: distinct, in the order of the file or of the change.
  const QStringList& excludedFoodIds() const { return excludedFoodIds_; }
  const QStringList& excludedAllergens() const { return excludedAllergens_; }
  const QList<OrvoDailyPreparedMeal>& dailyPreparedMeals() const { return dailyPreparedMeals_; }
  const QList<OrvoPlannedMeal>& plannedMeals() const { return plannedMeals_; }
  const QList<OrvoPreparedRecipe>& personalMenu() const { return personalMenu_; }

  OrvoFitnessState copyWith(const Changes& changes) const;
  OrvoFitnessState completeSet(const QString& exerciseId) const;
  OrvoFitnessState undoSet(const QString& exerciseId) const;
  bool canFinishWorkout() const;
  // Throws OrvoStateError "Every workout item must be complete." unless canFinishWorkout().
  OrvoFitnessState finishWorkout(qint64 completedAtMicros) const;
  qint64 remainingWorkoutSets() const;
  std::optional<OrvoPlannedMeal> plannedMealFor(const QString& dayKey, OrvoDailyMealSlot slot) const;
  std::optional<OrvoDailyPreparedMeal> preparedMealFor(const QString& dayKey, OrvoDailyMealSlot slot) const;
  // Plans the meal for the day and slot through the planned-meal reading rules. Throws
  // OrvoStateError "<slot> is already locked for <day>." when taken and !replace.
  OrvoFitnessState lockMeal(const QString& dayKey, const QStringList& ingredientNames, const OrvoStoredMeal& meal,
                            bool replace, OrvoDailyMealSlot slot) const;

  OrvoJson toJson() const;
  static OrvoFitnessState fromJson(const OrvoJson& json);
  bool operator==(const OrvoFitnessState&) const = default;

 private:
  OrvoFitnessState withSetChange(const QString& exerciseId, qint64 delta) const;

  QList<OrvoWorkoutItem> workout_;
  QList<OrvoCompletedWorkout> workoutHistory_;
  QList<OrvoMealApproval> approvals_;
  std::optional<OrvoStoredMeal> activeMeal_;
  QStringList excludedFoodIds_;
  QStringList excludedAllergens_;
  QList<OrvoDailyPreparedMeal> dailyPreparedMeals_;
  QList<OrvoPlannedMeal> plannedMeals_;
  QList<OrvoPreparedRecipe> personalMenu_;
};
