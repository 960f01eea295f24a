// The built-in catalog of 128 bodyweight, band and martial-arts exercises. Only the names and
// their written steps, the override records and the source addresses are tables
// (orvo_exercise_content.inc, generated from tools/assets/fitness/); id, category, aliases,
// countries, allowed measurements, the rest of the instructions and the cited source follow from
// the name by fixed rules. Built once per process on first use, read-only afterwards.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QStringView>

#include "app/fitness/orvo_fitness_state.h"

struct OrvoFitnessSource {
  QString title;
  QString address;  // the cited publisher's web address
};

struct OrvoExerciseInstructions {
  QStringList steps;  // at least four, shown numbered from 1
  QString breathing;
  QString tempo;
  QString alignment;
  QStringList commonMistakes;
  QStringList safety;
  QStringList variations;  // easier to harder
  QString repGuidance;
};

class OrvoExercise {
 public:
  QString id;
  QString name;
  QStringList aliases;    // distinct, in rule order
  QString category;       // "Conditioning", "Cardio", "Abs", "Martial arts" or "Resistance bands"
  QStringList countries;  // country keys, in the country table's order
  QList<OrvoPrescriptionKind> prescriptionKinds;
  OrvoExerciseInstructions instructions;
  QList<OrvoFitnessSource> sources;  // exactly one

  bool allows(OrvoPrescriptionKind kind) const { return prescriptionKinds.contains(kind); }
};

class OrvoExerciseCatalog {
 public:
  // Every exercise in name-table order. Throws OrvoStateError "Missing dedicated exercise
  // instructions for <name>." when a steps row is short (the tables as shipped have none).
  static const QList<OrvoExercise>& all();
  // Null for an unknown id.
  static const OrvoExercise* byId(const QString& id);
  // The exercises whose search text holds the normalised query, in catalog order; all() for a
  // query that normalises to nothing.
  static QList<OrvoExercise> search(const QString& query);

  // Lower case, every run of characters other than a-z and 0-9 one blank, trimmed.
  static QString normalize(QStringView text);
  // The normalised name with blanks as "_" ("Push-up" → "push_up").
  static QString idOf(QStringView name);

  // The rule tables' name groups, for checks that every listed name is in the catalog.
  static QStringList namesUsedByRules();
};
