// Generating a meal on the shipped food catalog (a dinner of six foods with two allergens, a food
// excluded and one role locked), against the same draw written plainly: one pass that keeps the
// eligible foods through hash sets, then for each role the same hashed pick among the foods not
// yet used. Both must choose the same meal. By the CPU time of the thread.
#include <benchmark/benchmark.h>

#include "bench/orvo_bench_cpu.h"
#include "bench/orvo_ratio_reporter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSet>
#include <vector>

#include "app/fitness/orvo_food_catalog.h"
#include "app/fitness/orvo_meal_generator.h"

namespace {

// Both benchmarks draw dinners from one catalog, loaded on the first call here and kept for the
// life of the process. A generation number goes through dinnerInput to become a request, which is
// built before the clock starts; then either the real generator or plainDraw answers it. The plain
// side first checks its picks against the generator's, since a ratio between different meals would
// mean nothing. main counts the foods before running anything, so loading the catalog falls
// outside every timing.
const OrvoFoodCatalog& catalog() {
  static const OrvoFoodCatalog made = OrvoFoodCatalog::fromAsset();
  return made;
}

// Only the generation index varies, so the same number gives both benchmarks the same request. The
// two foods are taken by position: with 90 foods, index 30 is excluded and index 45 is locked to
// the second role. The catalog must not be empty, because at() needs a valid index.
OrvoMealInput dinnerInput(qint64 generation) {
  OrvoMealInput input;
  input.mealType = OrvoMealType::dinner;
  input.seed = QStringLiteral("2026-12-17");
  input.generationIndex = generation;
  input.excludedAllergens = {QStringLiteral("peanut"), QStringLiteral("shellfish")};
  const QList<OrvoFood>& foods = catalog().foods();
  input.excludedFoodIds = {foods.at(foods.size() / 3).id};
  input.lockedFoodIds = {{OrvoMealTypeRules::role(2), foods.at(foods.size() / 2).id}};
  return input;
}

// The plain draw: the ids it picks, in role order.
QStringList plainDraw(const OrvoMealInput& input) {
  const QSet<QString> excludedIds(input.excludedFoodIds.begin(), input.excludedFoodIds.end());
  const QSet<QString> excludedAllergens(input.excludedAllergens.begin(), input.excludedAllergens.end());
  QSet<QString> locked;
  // Locked ids are kept out of the draw for every role, even when the locked food turns out not to
  // be eligible.
  for (const auto& entry : input.lockedFoodIds) locked.insert(entry.second);
  std::vector<const OrvoFood*> eligible;
  QSet<QString> eligibleIds;
  for (const OrvoFood& food : catalog().foods()) {
    if (excludedIds.contains(food.id)) continue;
    bool allergic = false;
    for (const QString& allergen : food.allergens) allergic = allergic || excludedAllergens.contains(allergen);
    if (allergic) continue;
    bool diets = true;
    // A food must carry every required diet; an empty list lets all foods through.
    for (const QString& diet : input.requiredDietIds) diets = diets && food.dietIds.contains(diet);
    if (!diets) continue;
    eligible.push_back(&food);
    eligibleIds.insert(food.id);
  }
  const QString type = orvoMealTypeName(input.mealType);
  QSet<QString> used;
  QStringList ids;
  std::vector<const OrvoFood*> candidates;
  // Roles are numbered from 1, while the zero-based i also goes into the pick below.
  for (int i = 0; i < OrvoMealTypeRules::ingredientCount(input.mealType); ++i) {
    const QString role = OrvoMealTypeRules::role(i + 1);
    QString chosen;
    for (const auto& [lockedRole, id] : input.lockedFoodIds) {
      // A locked food that was filtered out leaves chosen empty, so its role falls back to the
      // draw. If two entries name the same role, the later eligible one wins.
      if (lockedRole == role && eligibleIds.contains(id)) chosen = id;
    }
    if (chosen.isEmpty()) {
      candidates.clear();
      for (const OrvoFood* food : eligible) {
        if (!used.contains(food->id) && !locked.contains(food->id)) candidates.push_back(food);
      }
      // One role without a candidate gives up the whole meal, so a caller gets a full list or an
      // empty one.
      if (candidates.empty()) return {};
      const quint32 h = OrvoMealGenerator::hash(type + QLatin1Char('|') + input.seed + QLatin1Char('|') +
                                                QString::number(input.generationIndex) + QLatin1Char('|') + role);
      // The sum is made in 64 bits, so a large hash cannot wrap before the remainder is taken.
      // With i = 2, h = 100 and 7 candidates, 162 % 7 picks index 1. The result depends on
      // candidates keeping catalog order.
      chosen = candidates[size_t((quint64(i) * 31u + h) % quint64(candidates.size()))]->id;
    }
    used.insert(chosen);
    ids << chosen;
  }
  return ids;
}

void BM_GenerateMeal(benchmark::State& state) {
  qint64 generation = 0;
  for (auto _ : state) {
    const OrvoMealInput input = dinnerInput(generation++);
    const double start = orvoThreadCpuSeconds();
    const OrvoMealResult result = OrvoMealGenerator::generate(catalog(), input);
    state.SetIterationTime(orvoThreadCpuSeconds() - start);
    if (!result.suggestion) {
      state.SkipWithError("no meal");
      return;
    }
  }
}

// The anchor: the plain draw of the same meals.
void BM_PlainDraw(benchmark::State& state) {
  // Eight generations are compared before the timed loop. An empty list counts as a failure too,
  // otherwise two draws that both found nothing would pass as equal.
  for (qint64 g = 0; g < 8; ++g) {
    const OrvoMealResult result = OrvoMealGenerator::generate(catalog(), dinnerInput(g));
    QStringList ids;
    if (result.suggestion) {
      for (const OrvoMealComponent& component : result.suggestion->components) ids << component.food.id;
    }
    if (ids.isEmpty() || plainDraw(dinnerInput(g)) != ids) {
      state.SkipWithError("the plain draw chose another meal");
      return;
    }
  }
  qint64 generation = 0;
  for (auto _ : state) {
    const OrvoMealInput input = dinnerInput(generation++);
    const double start = orvoThreadCpuSeconds();
    const QStringList ids = plainDraw(input);
    state.SetIterationTime(orvoThreadCpuSeconds() - start);
    benchmark::DoNotOptimize(ids);
  }
}

// Manual time makes the library use the values given to SetIterationTime, and adds the
// "/manual_time" suffix that the names in main must match.
BENCHMARK(BM_GenerateMeal)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainDraw)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::printf("%lld foods in the catalog\n", static_cast<long long>(catalog().foods().size()));
  return orvoRunBenchmarks(argc, argv, {{"BM_GenerateMeal/manual_time", "BM_PlainDraw/manual_time", "a dinner generated"}});
}
