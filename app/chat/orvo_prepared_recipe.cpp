/*
 * Holds a prepared recipe as a value and converts it to and from JSON. The UTC flag has no JSON
 * member of its own: writing expresses it in the format of the time, and reading recovers it from
 * the zone at the end of that text. Each field is checked before a recipe is built.
 */
#include "app/chat/orvo_prepared_recipe.h"

#include <QtCore/QRegularExpression>
#include <nlohmann/json.hpp>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"

namespace {

const QString kInvalid = QStringLiteral("Invalid prepared recipe.");

OrvoJson textArray(const QStringList& texts) {
  OrvoJson array = OrvoJson::array();
  for (const QString& text : texts) array.push_back(orvoJsonText(text));
  return array;
}

// A zone after the time ("Z", "+02", "-0530", "+05:30") makes a UTC time.
bool hasZone(const QString& text) {
  static const QRegularExpression zone(QStringLiteral("(?:[zZ]|[+-][0-9]{2}(?::?[0-9]{2})?)\\z"));
  // The search starts at the time part because a date has hyphens of its own: the "-05" that ends
  // "2026-03-05" would pass for a zone. A text without a time part counts as having none.
  const qsizetype timeStart = text.indexOf(QRegularExpression(QStringLiteral("[T ]")));
  return timeStart > 0 && zone.match(text.mid(timeStart)).hasMatch();
}

}  // namespace

OrvoPreparedRecipe::OrvoPreparedRecipe(QString id, QString title, QString mealType, QStringList ingredients,
                                       QString body, QStringList sourceBooks, qint64 preparedAtMicros,
                                       bool preparedAtUtc)
    : id_(std::move(id)),
      title_(std::move(title)),
      mealType_(std::move(mealType)),
      ingredients_(std::move(ingredients)),
      body_(std::move(body)),
      sourceBooks_(std::move(sourceBooks)),
      preparedAtMicros_(preparedAtMicros),
      preparedAtUtc_(preparedAtUtc) {}

OrvoJson OrvoPreparedRecipe::toJson() const {
  return {
      {"id", orvoJsonText(id_)},
      {"title", orvoJsonText(title_)},
      {"mealType", orvoJsonText(mealType_)},
      {"ingredients", textArray(ingredients_)},
      {"body", orvoJsonText(body_)},
      {"sourceBooks", textArray(sourceBooks_)},
      {"preparedAt", orvoJsonText(preparedAtUtc_ ? orvoIso8601Utc(preparedAtMicros_) : orvoIso8601Local(preparedAtMicros_))},
  };
}

OrvoPreparedRecipe OrvoPreparedRecipe::fromJson(const OrvoJson& json) {
  const OrvoJsonFields fields(json, kInvalid);
  OrvoTextRule required;
  // The same rule is used for the single texts and for both lists, so one blank ingredient or book
  // name fails the whole recipe.
  required.nonBlank = true;
  const QString preparedAt = fields.text("preparedAt", required);
  const std::optional<qint64> micros = orvoParseIso8601(preparedAt);
  if (!micros) throw OrvoFormatError(kInvalid, QStringLiteral("preparedAt"));
  // The zone is looked up in the original text, since the microseconds no longer show whether one
  // was given. A time ending in "+02" is therefore kept as UTC and written back with "Z".
  return OrvoPreparedRecipe(fields.text("id", required), fields.text("title", required),
                            fields.text("mealType", required), fields.textList("ingredients", required),
                            fields.text("body", required), fields.textList("sourceBooks", required), *micros,
                            hasZone(preparedAt));
}

// Covers the same eight fields as the defaulted comparison, so equal recipes hash alike. A value
// that the comparison ignores must not be added here, or that would break.
size_t qHash(const OrvoPreparedRecipe& recipe, size_t seed) noexcept {
  return qHashMulti(seed, recipe.id(), recipe.title(), recipe.mealType(),
                    qHashRange(recipe.ingredients().begin(), recipe.ingredients().end()), recipe.body(),
                    qHashRange(recipe.sourceBooks().begin(), recipe.sourceBooks().end()), recipe.preparedAtMicros(),
                    recipe.preparedAtUtc());
}
