// The foods meals are made from: every diet's food names merged into one list keyed by a
// normalised id, with the diets that list each food and the allergens its name shows. Read from
// the asset :/assets/fitness/foods_across_50_diets.json once per opening of the Fitness page.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

struct OrvoFood {
  QString id;          // the food id rule applied to name; unique in the catalog
  QString name;        // the first name with that id met while reading
  QStringList dietIds;    // distinct, in reading order
  QStringList allergens;  // allergen keys, in rule order

  bool operator==(const OrvoFood&) const = default;
};

// The whole vocabulary of excluded allergens.
const QStringList& orvoAllergenKeys();

class OrvoFoodCatalog {
 public:
  // Throws OrvoFormatError whose sentence says what is wrong (not JSON, a member missing or of the
  // wrong type). Diets that are not objects and food entries that are not texts are skipped.
  static OrvoFoodCatalog fromJsonString(const QByteArray& json);
  // The built-in asset.
  static OrvoFoodCatalog fromAsset();

  // Sorted by id in UTF-16 code-unit order.
  const QList<OrvoFood>& foods() const { return foods_; }
  const OrvoFood* byId(const QString& id) const;

  // Lower case, "&" as " and ", every run outside a-z0-9 one "_", no "_" at either end.
  static QString foodId(const QString& name);
  // Lower case, "&" as " and ", every run outside a-z0-9 one blank, trimmed.
  static QString expansionKey(const QString& name);
  // The allergen keys a food name shows, by literal substring and pattern tests on its lower case.
  static QStringList allergens(const QString& name);
  // True when the food's id or one of its allergens is excluded.
  static bool isExcluded(const OrvoFood& food, const QStringList& excludedFoodIds, const QStringList& excludedAllergens);

 private:
  QList<OrvoFood> foods_;
};
