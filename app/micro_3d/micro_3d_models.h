// The records Dovoz 3I exchanges with the Brain service: the scenario the user sends, the experience
// with its events, and the replies of the simulate, status, interview and query requests. Every
// record built from a reply has passed every rule of its fields: a failing rule throws
// OrvoFormatError with that rule's sentence and no record exists. Texts are kept exactly as
// received (untrimmed); lengths count UTF-16 units. Nothing here is stored on the device.
#pragma once

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

#include "app/common/orvo_json.h"

// The helpers the client also uses for identifiers, questions and reply objects.
// A JSON object, copied; otherwise "Invalid Dovoz 3I object.".
OrvoJson microObject(const OrvoJson& value);
// A string, not blank once trimmed, at most `maximum` units; otherwise "Invalid Dovoz 3I text.".
QString microText(const OrvoJson& value, qsizetype maximum = 1000);
// A list of at most `maximum` such texts ("Invalid Dovoz 3I list." for the list itself).
QStringList microStrings(const OrvoJson& value, qsizetype itemMaximum, qsizetype maximum = 100);
// A text of at most 128 units of [A-Za-z0-9_-] ("Invalid experience identifier." for the pattern).
QString microId(const OrvoJson& value);

class Dovoz3iScenario {
 public:
  // Checks the fields in order; throws OrvoFormatError.
  Dovoz3iScenario(QString entityName, QString environment, double temperatureC, double ph, double frequencyHz,
                  bool qrMode);
  // The received form, whose entity_id must be the one its name gives.
  static Dovoz3iScenario fromJson(const OrvoJson& value);
  // The name lower-cased (ASCII letters only), every run of other characters than [a-z0-9] one
  // "-", without leading or trailing "-".
  static QString entityIdOf(const QString& entityName);

  const QString& entityName() const { return entityName_; }
  const QString& environment() const { return environment_; }
  double temperatureC() const { return temperatureC_; }
  double ph() const { return ph_; }
  double frequencyHz() const { return frequencyHz_; }
  bool qrMode() const { return qrMode_; }
  const QString& entityId() const { return entityId_; }

  // entity_id, entity_name, environment, temperature_c, ph, frequency_hz, qr_mode; the numbers as reals.
  OrvoJson toJson() const;
  // Same texts, numerically equal numbers, same QR mode.
  bool matches(const Dovoz3iScenario& other) const;

 private:
  QString entityName_, environment_;
  double temperatureC_, ph_, frequencyHz_;
  bool qrMode_;
  QString entityId_;
};

class Dovoz3iEvent {
 public:
  static Dovoz3iEvent fromJson(const OrvoJson& value);

  qint64 step() const { return step_; }
  const QString& signal() const { return signal_; }
  const QString& action() const { return action_; }
  const QString& effect() const { return effect_; }
  double energy() const { return energy_; }
  double stability() const { return stability_; }

 private:
  Dovoz3iEvent() = default;
  qint64 step_ = 0;
  QString signal_, action_, effect_;
  double energy_ = 0, stability_ = 0;
};

// Who made an experience: provider, model_version, prompt_version and engine_version.
using Dovoz3iSource = QMap<QString, QString>;

class Dovoz3iExperience {
 public:
  // From the reply's object (the result of microObject).
  explicit Dovoz3iExperience(const OrvoJson& map);

  const QString& id() const { return id_; }
  const Dovoz3iScenario& scenario() const { return scenario_; }
  const QString& report() const { return report_; }
  const QStringList& researchQuestions() const { return researchQuestions_; }
  const Dovoz3iSource& source() const { return source_; }
  const QString& userSignal() const { return userSignal_; }
  const QString& validationStatus() const { return validationStatus_; }
  bool trainingEligible() const { return trainingEligible_; }
  const QString& contentHash() const { return contentHash_; }
  const QList<Dovoz3iEvent>& events() const { return events_; }

  // Same id, same content hash and matching scenarios.
  bool sameRecord(const Dovoz3iExperience& other) const;

 private:
  QString id_;
  Dovoz3iScenario scenario_;
  QString report_;
  QStringList researchQuestions_;
  Dovoz3iSource source_;
  QString userSignal_, validationStatus_;
  bool trainingEligible_ = false;
  QString contentHash_;
  QList<Dovoz3iEvent> events_;
};

class Dovoz3iSimulation {
 public:
  explicit Dovoz3iSimulation(const OrvoJson& map);

  const Dovoz3iExperience& experience() const { return experience_; }
  const QStringList& recalledMemoryIds() const { return recalledMemoryIds_; }
  bool duplicate() const { return duplicate_; }
  const std::optional<QString>& responseId() const { return responseId_; }

 private:
  Dovoz3iExperience experience_;
  QStringList recalledMemoryIds_;
  bool duplicate_ = false;
  std::optional<QString> responseId_;
};

class Dovoz3iStatus {
 public:
  explicit Dovoz3iStatus(const OrvoJson& map);

  const QString& provider() const { return provider_; }
  const QString& modelVersion() const { return modelVersion_; }
  const QString& storageBackend() const { return storageBackend_; }
  const QStringList& capabilities() const { return capabilities_; }

 private:
  QString provider_, modelVersion_, storageBackend_;
  QStringList capabilities_;
};

class Dovoz3iAnswer {
 public:
  explicit Dovoz3iAnswer(const OrvoJson& map);

  const QString& answer() const { return answer_; }
  const QStringList& memoryIds() const { return memoryIds_; }
  qint64 resultCount() const { return resultCount_; }
  const std::optional<QString>& responseId() const { return responseId_; }

 private:
  QString answer_;
  QStringList memoryIds_;
  qint64 resultCount_ = 0;
  std::optional<QString> responseId_;
};

// A question asked about the current experience (trimmed, as sent) and its answer.
struct Dovoz3iInterview {
  QString question;
  Dovoz3iAnswer answer;
};
