/*
 * Reads the food catalog's JSON, merges the foods of all diets by normalised id and answers
 * questions about the result. Parsing runs in one pass: the optional expansion table first, then
 * each diet's categories, where a food met again only gains diets. Allergens are derived from the
 * merged names at the end, and the list is sorted by id because the lookup is a binary search. A
 * structural error throws before a catalog exists, so callers never hold half of one.
 */
#include "app/fitness/orvo_food_catalog.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"

namespace {

// A food while diets are still being merged. It carries no id: the index map holds it, and it is
// worked out again from the name at the end.
struct MutableFood {
  QString name;
  QStringList categories;  // collected as the asset has them; the catalog does not keep them
  QStringList dietIds;
};

// Keeps first-seen order, so a food found in two categories of one diet lists that diet once.
void addOnce(QStringList& list, const QString& value) {
  if (!list.contains(value)) list.append(value);
}

// The blanks around "and" keep the words apart: "Mac&Cheese" becomes "mac and cheese".
QString lowerWithAnd(const QString& name) { return name.toLower().replace(QLatin1Char('&'), QStringLiteral(" and ")); }

[[noreturn]] void failRead(const QString& description) { throw OrvoFormatError(description); }

}  // namespace

const QStringList& orvoAllergenKeys() {
  static const QStringList keys = {"peanut", "tree_nut", "milk", "egg", "fish", "shellfish", "soy", "gluten", "sesame"};
  return keys;
}

// "Salt & Pepper (fine)" first becomes "salt_and_pepper_fine_", then loses its last underscore.
// Accented letters count as separators, and a name without a-z or 0-9 gets an empty id, so all
// such names merge.
QString OrvoFoodCatalog::foodId(const QString& name) {
  static const QRegularExpression other(QStringLiteral("[^a-z0-9]+"));
  static const QRegularExpression underscores(QStringLiteral("_+"));
  static const QRegularExpression ends(QStringLiteral("^_|_$"));
  return lowerWithAnd(name).replace(other, QStringLiteral("_")).replace(underscores, QStringLiteral("_")).remove(ends);
}

QString OrvoFoodCatalog::expansionKey(const QString& name) {
  static const QRegularExpression other(QStringLiteral("[^a-z0-9]+"));
  // Only blanks are left after the first replacement, so trimming them is the whole trim.
  return lowerWithAnd(name).replace(other, QStringLiteral(" ")).trimmed();
}

// Only the name is tested, and one name can match several rules: "Peanut butter" gives peanut and,
// through "butter", milk.
QStringList OrvoFoodCatalog::allergens(const QString& name) {
  struct Rule {
    const char* key;
    QRegularExpression pattern;
  };
  // Static, so the patterns are built once. The keys must be spelled as in orvoAllergenKeys, since
  // exclusion compares them exactly.
  static const Rule rules[] = {
      {"peanut", QRegularExpression(QStringLiteral("peanut"))},
      {"tree_nut", QRegularExpression(QStringLiteral("almond|walnut|cashew|pistachio|pecan|hazelnut|macadamia|brazil nut"))},
      {"milk", QRegularExpression(QStringLiteral("milk|yogurt|cheese|cream|butter|ghee|kefir"))},
      {"egg", QRegularExpression(QStringLiteral("egg"))},
      {"fish", QRegularExpression(QStringLiteral("salmon|tuna|cod|trout|sardine|fish|halibut|tilapia"))},
      {"shellfish", QRegularExpression(QStringLiteral("shrimp|crab|lobster|clam|oyster|mussel|scallop"))},
      {"soy", QRegularExpression(QStringLiteral("soy|tofu|tempeh|edamame"))},
      {"gluten", QRegularExpression(QStringLiteral("wheat|barley|rye|spelt|farro|bulgur|couscous"))},
      {"sesame", QRegularExpression(QStringLiteral("sesame|tahini"))},
  };
  // Oats are mostly grown and milled with wheat: only oats labelled gluten-free are safe for
  // someone who must avoid gluten.
  static const QRegularExpression oats(QStringLiteral("\\boat"));
  static const QRegularExpression glutenFree(QStringLiteral("gluten[- ]free"));
  const QString lower = name.toLower();
  QStringList keys;
  for (const Rule& rule : rules) {
    bool holds = rule.pattern.match(lower).hasMatch();
    // The word boundary keeps "goat" from counting as oats. A gluten-free label lifts only the
    // oats test: a name containing "wheat" has already matched and stays marked.
    if (!holds && qstrcmp(rule.key, "gluten") == 0) {
      holds = oats.match(lower).hasMatch() && !glutenFree.match(lower).hasMatch();
    }
    if (holds) keys.append(QString::fromLatin1(rule.key));
  }
  return keys;
}

// Both comparisons are exact and case-sensitive; empty lists exclude nothing.
bool OrvoFoodCatalog::isExcluded(const OrvoFood& food, const QStringList& excludedFoodIds,
                                 const QStringList& excludedAllergens) {
  if (excludedFoodIds.contains(food.id)) return true;
  return std::any_of(food.allergens.begin(), food.allergens.end(),
                     [&](const QString& allergen) { return excludedAllergens.contains(allergen); });
}

OrvoFoodCatalog OrvoFoodCatalog::fromJsonString(const QByteArray& json) {
  const OrvoJson root = orvoJsonParse(json, QStringLiteral("The food catalog is not valid JSON."));
  if (!root.is_object()) failRead(QStringLiteral("The food catalog is not a JSON object."));

  QHash<QString, QString> expansion;
  if (const auto found = root.find("basicFoodExpansion"); found != root.end() && !found->is_null()) {
    if (!found->is_object()) failRead(QStringLiteral("\"basicFoodExpansion\" must be an object."));
    for (auto entry = found->begin(); entry != found->end(); ++entry) {
      if (!entry.value().is_string()) failRead(QStringLiteral("\"basicFoodExpansion\" values must be texts."));
      // Keys are stored as written but looked up through expansionKey, so an entry applies only if
      // its key already has that form: "brown rice", not "Brown Rice".
      expansion.insert(orvoJsonToQString(entry.key()), orvoJsonToQString(entry.value().get_ref<const std::string&>()));
    }
  }

  // Unlike the expansion table, this member is required, though an empty array is accepted and
  // gives an empty catalog.
  const auto diets = root.find("diets");
  if (diets == root.end()) failRead(QStringLiteral("\"diets\" is missing."));
  if (!diets->is_array()) failRead(QStringLiteral("\"diets\" must be an array."));

  QList<MutableFood> collected;
  QHash<QString, qsizetype> indexById;
  // The reference points into collected, and the next call may append and move the elements. Use
  // it up before calling again, as the loop below does.
  auto foodFor = [&](const QString& name) -> MutableFood& {
    const QString id = foodId(name);
    const auto found = indexById.constFind(id);
    if (found != indexById.constEnd()) return collected[*found];
    indexById.insert(id, collected.size());
    collected.append(MutableFood{name, {}, {}});
    return collected.last();
  };

  for (const OrvoJson& diet : *diets) {
    if (!diet.is_object()) continue;
    const auto id = diet.find("id");
    // An object without a text id fails the whole read, because its foods could not be credited to
    // a diet.
    if (id == diet.end() || !id->is_string()) failRead(QStringLiteral("A diet's \"id\" must be a text."));
    const QString dietId = orvoJsonToQString(id->get_ref<const std::string&>());
    const auto categories = diet.find("categories");
    if (categories == diet.end() || !categories->is_object()) {
      failRead(QStringLiteral("The \"categories\" of diet %1 must be an object.").arg(dietId));
    }
    for (auto category = categories->begin(); category != categories->end(); ++category) {
      const QString categoryName = orvoJsonToQString(category.key());
      if (!category.value().is_array()) {
        failRead(QStringLiteral("Category %1 of diet %2 must be an array.").arg(categoryName, dietId));
      }
      for (const OrvoJson& entry : category.value()) {
        if (!entry.is_string()) continue;
        const QString name = orvoJsonToQString(entry.get_ref<const std::string&>());
        MutableFood& food = foodFor(name);
        addOnce(food.categories, categoryName);
        addOnce(food.dietIds, dietId);
        // The diet is credited to the expanded food as well as the listed one. This goes one step
        // only: the expanded name is not looked up in turn.
        const auto expanded = expansion.constFind(expansionKey(name));
        if (expanded != expansion.constEnd()) {
          MutableFood& further = foodFor(*expanded);
          addOnce(further.categories, categoryName);
          addOnce(further.dietIds, dietId);
        }
      }
    }
  }

  // These two members are checked for type only; their values are not kept.
  if (const auto count = root.find("dietCount"); count != root.end() && !count->is_null() && !count->is_number()) {
    failRead(QStringLiteral("\"dietCount\" must be a number."));
  }
  if (const auto volumes = root.find("sourceVolumes"); volumes != root.end() && !volumes->is_null() && !volumes->is_array()) {
    failRead(QStringLiteral("\"sourceVolumes\" must be an array."));
  }

  OrvoFoodCatalog catalog;
  catalog.foods_.reserve(collected.size());
  for (const MutableFood& food : collected) {
    catalog.foods_.append(OrvoFood{foodId(food.name), food.name, food.dietIds, allergens(food.name)});
  }
  std::sort(catalog.foods_.begin(), catalog.foods_.end(),
            [](const OrvoFood& a, const OrvoFood& b) { return a.id < b.id; });
  return catalog;
}

OrvoFoodCatalog OrvoFoodCatalog::fromAsset() {
  QFile asset(QStringLiteral(":/assets/fitness/foods_across_50_diets.json"));
  if (!asset.open(QIODevice::ReadOnly)) failRead(QStringLiteral("The food catalog is missing."));
  return fromJsonString(asset.readAll());
}

// The pointer refers into this catalog's own list and must not outlive it. The search stops at the
// first id not below the wanted one, so equality still has to be tested; an unknown id gives null.
const OrvoFood* OrvoFoodCatalog::byId(const QString& id) const {
  const auto found = std::lower_bound(foods_.begin(), foods_.end(), id,
                                      [](const OrvoFood& food, const QString& wanted) { return food.id < wanted; });
  return found != foods_.end() && found->id == id ? &*found : nullptr;
}
