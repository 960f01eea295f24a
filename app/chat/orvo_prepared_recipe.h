// A recipe Revoru Vuru prepared, as an immutable value. The fitness program keeps these in its
// state file through toJson/fromJson.
#pragma once

#include <QtCore/QHashFunctions>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include "app/common/orvo_json.h"

class OrvoPreparedRecipe {
 public:
  // preparedAtUtc: the time is a UTC time (read from text with a zone); recipes made here are local.
  OrvoPreparedRecipe(QString id, QString title, QString mealType, QStringList ingredients, QString body,
                     QStringList sourceBooks, qint64 preparedAtMicros, bool preparedAtUtc = false);

  const QString& id() const { return id_; }
  const QString& title() const { return title_; }
  const QString& mealType() const { return mealType_; }
  const QStringList& ingredients() const { return ingredients_; }
  const QString& body() const { return body_; }
  // The distinct book names of the passages used, in passage order.
  const QStringList& sourceBooks() const { return sourceBooks_; }
  // When the preparation started, microseconds since the epoch.
  qint64 preparedAtMicros() const { return preparedAtMicros_; }
  bool preparedAtUtc() const { return preparedAtUtc_; }

  // {"id","title","mealType","ingredients","body","sourceBooks","preparedAt"}; the time as local
  // ISO-8601 without a zone ("2026-03-05T14:07:09.250"), or with "Z" for a UTC time.
  OrvoJson toJson() const;
  // Throws OrvoFormatError "Invalid prepared recipe." unless every field is as toJson writes it
  // (texts not blank, lists of texts not blank, a time that parses).
  static OrvoPreparedRecipe fromJson(const OrvoJson& json);

  bool operator==(const OrvoPreparedRecipe& other) const = default;

 private:
  QString id_;
  QString title_;
  QString mealType_;
  QStringList ingredients_;
  QString body_;
  QStringList sourceBooks_;
  qint64 preparedAtMicros_;
  bool preparedAtUtc_;
};

size_t qHash(const OrvoPreparedRecipe& recipe, size_t seed = 0) noexcept;
