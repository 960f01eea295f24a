// The food catalog: its reading rules on small assets, the allergen rule taken literally, and the
// shipped asset held to the checks its generator makes (carriers named, diets true to their
// definitions, every meal type possible under any one allergen exclusion).
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QTextStream>

#include "app/common/orvo_error.h"
#include "app/fitness/orvo_food_catalog.h"
#include "app/fitness/orvo_meal_generator.h"
#include "tests/support/orvo_qt_printers.h"

// The generator's tables in the source tree (orvo_test_paths in the CMakeLists).
extern const char kOrvoFitnessSources[];

namespace {

OrvoFoodCatalog catalogOf(const char* json) { return OrvoFoodCatalog::fromJsonString(QByteArray(json)); }

// Catches only the format error, so a failure of another kind is not mistaken for a described one;
// "<read>" means the asset was accepted.
QString readFailure(const char* json) {
  try {
    catalogOf(json);
  } catch (const OrvoFormatError& error) {
    return error.message();
  }
  return QStringLiteral("<read>");
}

// "left = right" lines of a generator source, comments and blank lines left out.
QList<QPair<QString, QString>> sourcePairs(const char* file) {
  QFile source(QString::fromUtf8(kOrvoFitnessSources) + QLatin1Char('/') + QLatin1String(file));
  // Throwing makes a missing source fail the test; an empty list would let loops over it pass
  // without checking anything.
  if (!source.open(QIODevice::ReadOnly | QIODevice::Text)) throw std::runtime_error(std::string("no source ") + file);
  QList<QPair<QString, QString>> pairs;
  QTextStream in(&source);
  while (!in.atEnd()) {
    const QString line = in.readLine().trimmed();
    // A comment needs the space after the hash sign, so a line starting with "#" and another
    // character is still read as a pair.
    if (line.isEmpty() || line.startsWith(QLatin1String("# "))) continue;
    // Splits at the first " = " with its spaces, so an equals sign without spaces can be part of
    // the left side. The 3 skips the separator: in "a = b" it is found at 1 and the right side
    // starts at 4.
    const qsizetype equals = line.indexOf(QLatin1String(" = "));
    pairs.append({line.left(equals).trimmed(), line.mid(equals + 3).trimmed()});
  }
  return pairs;
}

}  // namespace

TEST(FoodCatalog, MergesNamesByIdAndKeepsTheFirstName) {
  // Ids are made from lowercased names with "&" read as "and" and other separators as underscores,
  // so "Mac & Cheese" and "mac and cheese" meet at mac_and_cheese. Entries that are no text (7 and
  // null) and a diet that is no object are skipped, not refused.
  const OrvoFoodCatalog catalog = catalogOf(R"({"diets":[
      {"id":"comfort","categories":{"Mains":["Mac & Cheese","  Greek Yogurt (plain)  ",7,null],"Sides":["Kale"]}},
      "not a diet",
      {"id":"family","categories":{"Mains":["mac and cheese","Zucchini"],"Greens":["kale"]}}],
      "dietCount":2,"sourceVolumes":[]})");
  QStringList ids;
  for (const OrvoFood& food : catalog.foods()) ids.append(food.id);
  // Foods come out sorted by id, not in the order of the asset.
  EXPECT_EQ(ids, (QStringList{"greek_yogurt_plain", "kale", "mac_and_cheese", "zucchini"}));
  const OrvoFood* mac = catalog.byId("mac_and_cheese");
  ASSERT_NE(mac, nullptr);
  EXPECT_EQ(mac->name, QStringLiteral("Mac & Cheese"));
  EXPECT_EQ(mac->dietIds, (QStringList{"comfort", "family"}));
  EXPECT_EQ(mac->allergens, QStringList{"milk"});
  EXPECT_EQ(catalog.byId("kale")->dietIds, (QStringList{"comfort", "family"}));
  // The id is cleaned up but the display name is kept exactly, outer spaces included.
  EXPECT_EQ(catalog.byId("greek_yogurt_plain")->name, QStringLiteral("  Greek Yogurt (plain)  "));
  // Lookup takes a finished id and does not normalize its argument.
  EXPECT_EQ(catalog.byId("mac-and-cheese"), nullptr);
}

TEST(FoodCatalog, ExpansionAddsAFoodWithEveryDietThatNamedItsKey) {
  // The key "brown rice" matches both "Brown  Rice!" and "brown-rice" once normalized, so the
  // added food gets diets a and b. Diet c names the added food directly, and the two sources are
  // merged into one entry.
  const OrvoFoodCatalog catalog = catalogOf(R"({"basicFoodExpansion":{"brown rice":"Steamed Brown Rice","eggs":"Boiled Eggs"},
      "diets":[{"id":"a","categories":{"Grains":["Brown  Rice!"]}},
               {"id":"b","categories":{"Grains":["brown-rice"],"Protein":["Eggs"]}},
               {"id":"c","categories":{"Grains":["Steamed Brown Rice"]}}]})");
  const OrvoFood* steamed = catalog.byId("steamed_brown_rice");
  ASSERT_NE(steamed, nullptr);
  EXPECT_EQ(steamed->dietIds, (QStringList{"a", "b", "c"}));
  ASSERT_NE(catalog.byId("boiled_eggs"), nullptr);
  EXPECT_EQ(catalog.byId("boiled_eggs")->dietIds, QStringList{"b"});
  EXPECT_EQ(catalog.byId("boiled_eggs")->allergens, QStringList{"egg"});
  EXPECT_EQ(catalog.byId("brown_rice")->name, QStringLiteral("Brown  Rice!"));
  // The foods that were named stay beside the ones they expand to: brown_rice, steamed_brown_rice,
  // eggs and boiled_eggs.
  EXPECT_EQ(catalog.foods().size(), 4);
}

TEST(FoodCatalog, MalformedAssetsFailWithTheirDescription) {
  struct Case {
    const char* json;
    const char* sentence;
  };
  // A wrong container type stops the reading, unlike a stray entry inside a category, which is
  // skipped. The sentences name the key, diet or category at fault so that a broken asset can be
  // repaired from the message.
  const Case cases[] = {
      {R"({"diets":[],"basicFoodExpansion":{"rice":3}})", "\"basicFoodExpansion\" values must be texts."},
      {R"({"diets":[],"basicFoodExpansion":[]})", "\"basicFoodExpansion\" must be an object."},
      {R"({"dietCount":50})", "\"diets\" is missing."},
      {R"({"diets":{}})", "\"diets\" must be an array."},
      {R"({"diets":[{"categories":{}}]})", "A diet's \"id\" must be a text."},
      {R"({"diets":[{"id":"a"}]})", "The \"categories\" of diet a must be an object."},
      {R"({"diets":[{"id":"a","categories":{"Mains":"Rice"}}]})", "Category Mains of diet a must be an array."},
      {R"({"diets":[],"dietCount":"50"})", "\"dietCount\" must be a number."},
      {R"({"diets":[],"sourceVolumes":{}})", "\"sourceVolumes\" must be an array."},
      {R"([{"diets":[]}])", "The food catalog is not a JSON object."},
      {R"({"diets":[)", "The food catalog is not valid JSON."},
      {R"({"diets":[],"dietCount":1e400})", "The food catalog is not valid JSON."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(readFailure(c.json), QString::fromUtf8(c.sentence));
  }
  // Unknown keys are ignored, and a null "dietCount" passes like a missing one.
  EXPECT_EQ(readFailure(R"({"diets":[],"other":1,"dietCount":null})"), QStringLiteral("<read>"));
}

TEST(FoodCatalog, AllergenRuleIsLiteral) {
  struct Case {
    const char* name;
    QStringList allergens;
  };
  // Words are mostly found inside other words, so "Eggplant" gives egg and "Butternut" gives milk
  // through "butter", while plain "Bread" names no carrier. Results have a fixed order, not that
  // of the name: "Oatmeal with Milk" gives milk before gluten.
  const Case cases[] = {
      {"Peanut Butter", {"peanut", "milk"}},
      {"Eggplant", {"egg"}},
      {"Butternut Squash", {"milk"}},
      {"Buckwheat", {"gluten"}},
      {"BRAZIL NUTS", {"tree_nut"}},
      {"Whole Wheat Bread", {"gluten"}},
      {"Bread", {}},
      {"Egg Mayonnaise", {"egg"}},
      {"Hummus with Tahini", {"sesame"}},
      {"Salmon, Shrimp & Tofu Sesame Bowl", {"fish", "shellfish", "soy", "sesame"}},
      {"Kefir", {"milk"}},
      {"Avocado", {}},
      // Oats are gluten carriers unless labelled gluten-free; a goat is no oat.
      {"Oats", {"gluten"}},
      {"Rolled Oats", {"gluten"}},
      {"Steel-cut Oats", {"gluten"}},
      {"Oat Drink", {"gluten"}},
      {"Oatmeal with Milk", {"milk", "gluten"}},
      {"Gluten-free Oats", {}},
      {"Gluten free rolled oats", {}},
      {"Goat Cheese", {"milk"}},
      {"Goat Meat", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OrvoFoodCatalog::allergens(QString::fromUtf8(c.name)), c.allergens) << c.name;
  }
  const OrvoFood food{"peanut_butter", "Peanut Butter", {"a"}, {"peanut", "milk"}};
  // The second argument holds food ids and the third allergens; a match in either is enough, and
  // one shared allergen suffices although the food has two.
  EXPECT_TRUE(OrvoFoodCatalog::isExcluded(food, {}, {"milk"}));
  EXPECT_TRUE(OrvoFoodCatalog::isExcluded(food, {"peanut_butter"}, {}));
  // The exclusion list is compared with the id, so the display name "Peanut Butter" has no effect.
  EXPECT_FALSE(OrvoFoodCatalog::isExcluded(food, {"Peanut Butter"}, {"egg"}));
}

TEST(FoodAsset, ReadsWithFiftyDiets) {
  const OrvoFoodCatalog catalog = OrvoFoodCatalog::fromAsset();
  EXPECT_GT(catalog.foods().size(), 200);
  // A set, because a diet appears in many foods and must be counted once.
  QSet<QString> diets;
  for (const OrvoFood& food : catalog.foods()) {
    for (const QString& diet : food.dietIds) diets.insert(diet);
  }
  EXPECT_EQ(diets.size(), 50);
  for (const char* id : {"whole_wheat_bread", "hummus_with_tahini", "rolled_oats", "seitan_wheat_gluten"}) {
    EXPECT_NE(catalog.byId(QString::fromLatin1(id)), nullptr) << id;
  }
}

TEST(FoodAsset, EveryAllergenCarrierIsNamed) {
  const QList<QPair<QString, QString>> carriers = sourcePairs("allergen_carriers.txt");
  // Guards the loops below, which would pass silently on an empty or badly split table.
  ASSERT_GT(carriers.size(), 30);
  const OrvoFoodCatalog catalog = OrvoFoodCatalog::fromAsset();
  for (const auto& [pattern, allergen] : carriers) {
    const QRegularExpression carrier(pattern);
    ASSERT_TRUE(carrier.isValid()) << pattern.toStdString();
    for (const OrvoFood& food : catalog.foods()) {
      // The name is lowercased before matching, so the patterns in the table have to be written in
      // lowercase.
      if (carrier.match(food.name.toLower()).hasMatch()) {
        // Checked in one direction only: a carrier must have its allergen, but a food may carry an
        // allergen that no pattern explains, as the literal rule allows.
        EXPECT_TRUE(food.allergens.contains(allergen)) << food.name.toStdString() << " holds " << pattern.toStdString();
      }
    }
  }
}

TEST(FoodAsset, DietsKeepTheirDefinitions) {
  QStringList meatWords;
  // Maps a diet id to the terms its foods must not break; the line with the key "meat words" is
  // kept apart because it is vocabulary and not a diet.
  QHash<QString, QStringList> definitions;
  for (const auto& [left, right] : sourcePairs("diet_definitions.txt")) {
    QStringList terms = right.split(QLatin1Char(','));
    for (QString& term : terms) term = term.trimmed();
    if (left == QLatin1String("meat words")) {
      meatWords = terms;
    } else {
      definitions.insert(left, terms);
    }
  }
  ASSERT_FALSE(meatWords.isEmpty());
  // A diet missing from the definitions would simply not be checked further down, so the important
  // ones are required by name.
  for (const char* diet : {"vegetarian", "vegan", "gluten_free"}) ASSERT_TRUE(definitions.contains(diet)) << diet;
  EXPECT_TRUE(definitions.value("vegan").contains("milk") && definitions.value("vegan").contains("egg"));
  EXPECT_TRUE(definitions.value("gluten_free").contains("gluten"));
  // The word boundaries keep a short meat word from matching inside a longer word. The words are
  // joined unescaped and so act as pieces of the pattern.
  const QRegularExpression meat(QStringLiteral("\\b(") + meatWords.join(QLatin1Char('|')) + QStringLiteral(")\\b"));
  const OrvoFoodCatalog catalog = OrvoFoodCatalog::fromAsset();
  for (auto definition = definitions.cbegin(); definition != definitions.cend(); ++definition) {
    for (const OrvoFood& food : catalog.foods()) {
      if (!food.dietIds.contains(definition.key())) continue;
      for (const QString& term : definition.value()) {
        // "meat" is no allergen and is looked for in the name; any other term is compared with the
        // food's allergens and must therefore be spelled as an allergen key.
        const bool breaks = term == QLatin1String("meat") ? meat.match(food.name.toLower()).hasMatch()
                                                          : food.allergens.contains(term);
        EXPECT_FALSE(breaks) << definition.key().toStdString() << " lists " << food.name.toStdString();
      }
    }
  }
}

TEST(FoodAsset, EveryMealTypeIsReadyUnderAnyOneAllergenExclusion) {
  const OrvoFoodCatalog catalog = OrvoFoodCatalog::fromAsset();
  QStringList exclusions = orvoAllergenKeys();
  // The added empty entry stands for no exclusion, so the plain case runs through the same loop.
  exclusions.prepend(QString());
  for (const QString& allergen : exclusions) {
    for (const OrvoMealType type : {OrvoMealType::breakfast, OrvoMealType::lunch, OrvoMealType::dinner, OrvoMealType::snack}) {
      OrvoMealInput input;
      input.mealType = type;
      // A fixed seed gives the generator the same input on every run, so a failure can be
      // repeated.
      input.seed = QStringLiteral("2026-03-05");
      if (!allergen.isEmpty()) input.excludedAllergens = {allergen};
      const OrvoMealResult result = OrvoMealGenerator::generate(catalog, input);
      // An assertion, not an expectation, because the suggestion is dereferenced next and is
      // needed only when the status is ready.
      ASSERT_EQ(result.status, OrvoMealStatus::ready) << allergen.toStdString() << " " << result.message.toStdString();
      for (const OrvoMealComponent& component : result.suggestion->components) {
        EXPECT_FALSE(component.food.allergens.contains(allergen));
      }
    }
  }
}
