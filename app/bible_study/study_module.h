// The verified form every study module has, built in or downloaded: a manifest naming the module
// and the SHA-256 of its records document, and the records themselves. Readers are strict: a
// wrong type, an over-long text or a failed pattern rejects the whole manifest or module with one
// fixed sentence; nothing is repaired or cut.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <optional>

#include <nlohmann/json_fwd.hpp>

enum class StudyModuleType { commentary, lexicon, dictionary, concordance, translation, original };

QString studyModuleTypeName(StudyModuleType type);
// Throws OrvoArgumentError for a name that is none of the six.
StudyModuleType studyModuleTypeFromName(const QString& name);
// Commentaries, translations and original texts: every record is keyed to a passage.
bool isPassageKind(StudyModuleType type);

inline constexpr qint64 kStudyModuleMaxBytes = 20971520;  // 20 MiB
inline constexpr qint64 kStudyModuleMaxRecords = 100000;

class StudyModuleManifest {
 public:
  static StudyModuleManifest fromJson(const nlohmann::ordered_json& object);
  nlohmann::ordered_json toJson() const;
  // The compact encoding of toJson(): two manifests are the same when these are equal.
  QByteArray encoded() const;

  QString id;
  QString title;
  StudyModuleType type = StudyModuleType::lexicon;
  QString language;
  QString version;
  QString license;
  QString attribution;
  QString sourceUrl;
  QString referenceSystem;
  QString sha256;
  std::optional<QString> asset;
  qint64 recordCount = 0;
};

class StudyRecord {
 public:
  static StudyRecord fromJson(const nlohmann::ordered_json& object);

  QString id;
  QString original;
  QString transliteration;
  QString form;
  QString gloss;
  QString definition;
  QString text;
  QString reference;
  QStringList aliases;
};

class StudyModule {
 public:
  StudyModule(StudyModuleManifest manifest, QList<StudyRecord> records);
  // Checks size and digest before any parsing, then the records. Pure; callers run it on a worker.
  static StudyModule fromBytes(const StudyModuleManifest& manifest, const QByteArray& bytes);

  const StudyModuleManifest& manifest() const { return manifest_; }
  const QList<StudyRecord>& records() const { return records_; }

 private:
  StudyModuleManifest manifest_;
  QList<StudyRecord> records_;
};

// Lowercase hexadecimal SHA-256.
QString studySha256Hex(const QByteArray& bytes);
