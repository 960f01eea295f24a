// Zulvane University records: the catalog of degrees, their courses and readings, a course's exam
// bank and the learner's progress. The readers turn backend JSON into records and report the first
// fault in reading order as one OrvoFormatError; nothing partial is ever returned.
#pragma once

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <nlohmann/json_fwd.hpp>
#include <optional>

struct ZulReadingAssignment {
  // "audio", "pdf" and "document" have a meaning; any other kind is a text kept by the backend.
  static ZulReadingAssignment fromJson(const nlohmann::ordered_json& object);

  QString id;  // for an asset book, the part after the last ":" is the edition id
  QString kind;
  QStringList chapterIds;
  bool required = false;
  std::optional<QString> title;
  std::optional<QString> sourceUrl;
  bool operator==(const ZulReadingAssignment&) const = default;
};

struct ZulCourse {
  static ZulCourse fromJson(const nlohmann::ordered_json& object);

  QString id;
  QString code;
  QString title;
  qint64 passingPercent = 0;  // the pass mark shown; no range is enforced
  QList<ZulReadingAssignment> readings;
  bool assessmentRequired = true;  // absent or null in JSON means required
  bool operator==(const ZulCourse&) const = default;
};

struct ZulDegree {
  static ZulDegree fromJson(const nlohmann::ordered_json& object);

  QString id;
  QString title;
  QList<ZulCourse> courses;  // may be empty in the catalog: the full degree is loaded on opening
  bool operator==(const ZulDegree&) const = default;
};

struct ZulCatalog {
  static ZulCatalog fromJson(const nlohmann::ordered_json& object);

  qint64 version = 0;  // sent back with reading confirmations and exam submissions
  QList<ZulDegree> degrees;
  bool operator==(const ZulCatalog&) const = default;
};

struct ZulExamQuestion {
  QString prompt;  // may be empty
  QStringList answers;
  bool operator==(const ZulExamQuestion&) const = default;
};

struct ZulExam {
  // Builds the exam from the bank's question array text (its checksum already matched): fails with
  // "ZUL exam questions must be a list." or "ZUL exam question is invalid."; answers that are not
  // strings are dropped.
  static ZulExam fromBank(const QString& checksum, const QString& publicJson);

  QString checksum;  // returned with the answers at submission
  QList<ZulExamQuestion> questions;
  bool operator==(const ZulExam&) const = default;
};

struct ZulLearnerProgress {
  // The one shared empty progress (a learner without a progress document).
  static const ZulLearnerProgress& empty();
  // The result object of a progress-changing cloud call: malformed levels give empty values.
  static ZulLearnerProgress fromPlainJson(const nlohmann::ordered_json& object);
  // The "fields" object of the progress document, in the store's typed value encoding.
  static ZulLearnerProgress fromDocumentFields(const nlohmann::ordered_json& fields);

  QSet<QString> completedReadingIds;
  QSet<QString> passedCourseIds;
  QMap<QString, qint64> courseScores;
  std::optional<QString> activeDegreeId;  // the degree the learner has joined
  bool operator==(const ZulLearnerProgress&) const = default;
};
