/*
 * Picks a meal by filtering the catalog to eligible foods, checking the locks and the supply, then
 * filling the roles in order. A locked role takes its food directly; the others take one by a hash
 * of meal type, seed, generation index and role. No random source or stored state is involved, so
 * type names, role texts and catalog order all influence which foods come out.
 */
#include "app/fitness/orvo_meal_generator.h"

#include <QtCore/QSet>
#include <algorithm>

QString orvoMealTypeName(OrvoMealType type) {
  switch (type) {
    case OrvoMealType::breakfast: return QStringLiteral("breakfast");
    case OrvoMealType::lunch: return QStringLiteral("lunch");
    case OrvoMealType::dinner: return QStringLiteral("dinner");
    case OrvoMealType::snack: return QStringLiteral("snack");
  }
  return {};
}

// Compares with the names above, so both directions stay in step; case matters.
std::optional<OrvoMealType> orvoMealTypeFromName(const QString& name) {
  for (const OrvoMealType type : {OrvoMealType::breakfast, OrvoMealType::lunch, OrvoMealType::dinner, OrvoMealType::snack}) {
    if (orvoMealTypeName(type) == name) return type;
  }
  return std::nullopt;
}

int OrvoMealTypeRules::ingredientCount(OrvoMealType type) {
  switch (type) {
    case OrvoMealType::breakfast: return 5;
    case OrvoMealType::lunch: return 5;
    case OrvoMealType::dinner: return 6;
    case OrvoMealType::snack: return 3;
  }
  return 0;
}

QString OrvoMealTypeRules::role(int k) { return QStringLiteral("choice ") + QString::number(k); }

// The cast to quint8 keeps bytes above 127 from being sign-extended where char is signed. An empty
// text skips the loop and returns the start value 2166136261, which is above 31 bits.
quint32 OrvoMealGenerator::hash(const QString& text) {
  quint32 h = 2166136261u;
  for (const char byte : text.toUtf8()) {
    h = (h ^ quint32(quint8(byte))) * 16777619u;
    h &= 0x7FFFFFFFu;
  }
  return h;
}

OrvoMealResult OrvoMealGenerator::generate(const OrvoFoodCatalog& catalog, const OrvoMealInput& input) {
  // These pointers refer into the catalog's list and follow its id order, which the index
  // arithmetic below depends on.
  QList<const OrvoFood*> eligible;
  for (const OrvoFood& food : catalog.foods()) {
    if (OrvoFoodCatalog::isExcluded(food, input.excludedFoodIds, input.excludedAllergens)) continue;
    // A food must belong to every required diet; with none required, all pass.
    const bool diets = std::all_of(input.requiredDietIds.begin(), input.requiredDietIds.end(),
                                   [&](const QString& diet) { return food.dietIds.contains(diet); });
    if (diets) eligible.append(&food);
  }
  auto eligibleById = [&](const QString& id) -> const OrvoFood* {
    const auto found = std::find_if(eligible.begin(), eligible.end(), [&](const OrvoFood* food) { return food->id == id; });
    return found == eligible.end() ? nullptr : *found;
  };

  // Every lock is checked, even one for a role this meal type does not have.
  for (const auto& [role, foodId] : input.lockedFoodIds) {
    if (!eligibleById(foodId)) {
      return {OrvoMealStatus::lockedFoodExcluded, std::nullopt, role + QStringLiteral(" is no longer eligible.")};
    }
  }
  const int count = OrvoMealTypeRules::ingredientCount(input.mealType);
  if (eligible.size() < count) {
    return {OrvoMealStatus::noEligibleMeal, std::nullopt,
            QStringLiteral("This meal needs %1 distinct ingredients, but only %2 match the current food needs.")
                .arg(count)
                .arg(eligible.size())};
  }

  // Locked foods are set aside before any drawing; otherwise "choice 1" could take the food locked
  // to "choice 3".
  QSet<QString> locked;
  for (const auto& entry : input.lockedFoodIds) locked.insert(entry.second);
  QSet<QString> used;
  const QString typeName = orvoMealTypeName(input.mealType);
  OrvoMealSuggestion suggestion{typeName + QLatin1Char(':'), input.mealType, {}, input.generationIndex};
  QStringList ids;
  for (int i = 0; i < count; ++i) {
    const QString role = OrvoMealTypeRules::role(i + 1);
    const OrvoFood* chosen = nullptr;
    const auto lockedEntry = std::find_if(input.lockedFoodIds.begin(), input.lockedFoodIds.end(),
                                          [&](const auto& entry) { return entry.first == role; });
    if (lockedEntry != input.lockedFoodIds.end()) {
      chosen = eligibleById(lockedEntry->second);
    } else {
      QList<const OrvoFood*> candidates;
      for (const OrvoFood* food : eligible) {
        if (!used.contains(food->id) && !locked.contains(food->id)) candidates.append(food);
      }
      // Reachable despite the count check: with 5 eligible foods, a breakfast carrying a lock for
      // "choice 6" has only 4 left to draw for its 5 roles.
      if (candidates.isEmpty()) {
        return {OrvoMealStatus::noEligibleMeal, std::nullopt, QStringLiteral("No eligible combination is available.")};
      }
      const quint32 h = hash(typeName + QLatin1Char('|') + input.seed + QLatin1Char('|') +
                             QString::number(input.generationIndex) + QLatin1Char('|') + role);
      // With i = 2, h = 100 and 7 candidates, (62 + 100) % 7 picks index 1. The 64-bit sum cannot
      // wrap, and the empty case has already returned.
      chosen = candidates.at(qsizetype((quint64(i) * 31u + h) % quint64(candidates.size())));
    }
    // The food is copied, so the suggestion does not depend on the catalog staying alive.
    suggestion.components.append({role, *chosen});
    used.insert(chosen->id);
    ids.append(chosen->id);
  }
  suggestion.id += ids.join(QLatin1Char('+'));
  return {OrvoMealStatus::ready, std::move(suggestion), {}};
}
