// One meal from the food catalog: a fixed number of distinct foods for the meal type, drawn from
// what the user has not excluded, with the foods of locked roles kept in place. Deterministic:
// the same catalog and input always give the same meal; a new generation index gives another.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

#include "app/fitness/orvo_food_catalog.h"

enum class OrvoMealType { breakfast, lunch, dinner, snack };

QString orvoMealTypeName(OrvoMealType type);
std::optional<OrvoMealType> orvoMealTypeFromName(const QString& name);

struct OrvoMealTypeRules {
  // breakfast 5, lunch 5, dinner 6, snack 3
  static int ingredientCount(OrvoMealType type);
  // "choice " + k for the k-th food, k from 1
  static QString role(int k);
};

struct OrvoMealInput {
  OrvoMealType mealType = OrvoMealType::breakfast;
  QString seed;  // the meals tab passes today's date key
  qint64 generationIndex = 0;
  QStringList requiredDietIds;
  QStringList excludedFoodIds;
  QStringList excludedAllergens;
  QList<QPair<QString, QString>> lockedFoodIds;  // role → food id, in the active meal's role order
};

enum class OrvoMealStatus { ready, noEligibleMeal, lockedFoodExcluded };

struct OrvoMealComponent {
  QString role;
  OrvoFood food;
};

struct OrvoMealSuggestion {
  QString id;  // type name, ":", the food ids in role order joined by "+"
  OrvoMealType mealType;
  QList<OrvoMealComponent> components;
  qint64 generationIndex;

  bool operator==(const OrvoMealSuggestion& other) const { return id == other.id; }
};

struct OrvoMealResult {
  OrvoMealStatus status;
  std::optional<OrvoMealSuggestion> suggestion;  // only when ready
  QString message;                               // only otherwise
};

class OrvoMealGenerator {
 public:
  // Never throws: every problem is a status with its message.
  static OrvoMealResult generate(const OrvoFoodCatalog& catalog, const OrvoMealInput& input);
  // 32-bit FNV-1a over the UTF-8 bytes, kept to 31 bits after every byte ("abc" → 440920331).
  static quint32 hash(const QString& text);
};
