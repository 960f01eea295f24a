// The application profile: what a job seeker reuses across employer forms (contact, links,
// summary, skills, availability, pay and preference answers, work history, education, references
// and reusable screening answers). One strict reader, fromMap; every path that makes a profile
// (the store, the editor, the resume polish and import) goes through it, so an invalid profile
// never exists in memory or on disk.
//
// orvoApplicationSensitive is the one rule that marks sensitive, legal and consent questions;
// such questions are never kept as reusable answers, proposed or filled.
#pragma once

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <nlohmann/json_fwd.hpp>

// One key of the profile: its name, its label and its length limit (UTF-16 units, before trimming).
struct OrvoApplicationKey {
  QString key;
  QString label;
  int limit = 1000;
};

enum class OrvoApplicationSection { work, education, references, answers };

// The 26 field keys in order.
const QList<OrvoApplicationKey>& orvoApplicationFields();
// The label of a field key ("" for an unknown key).
QString orvoApplicationFieldLabel(const QString& key);
// The four row sections in order, their JSON names, keys (in order) and row limits (20, or 100 answers).
const QList<OrvoApplicationSection>& orvoApplicationSections();
QString orvoApplicationSectionName(OrvoApplicationSection section);
const QList<OrvoApplicationKey>& orvoApplicationSectionKeys(OrvoApplicationSection section);
int orvoApplicationSectionMaxRows(OrvoApplicationSection section);

// One row of a section: every key of its section, absent cells empty.
using OrvoApplicationRecord = QMap<QString, QString>;

inline constexpr int kOrvoApplicationProfileMaxJson = 150000;

class OrvoApplicationProfile {
 public:
  // Reads a serialised profile (a decoded JSON object); any violation fails with the format
  // failure "Unreadable application profile.".
  static OrvoApplicationProfile fromMap(const nlohmann::ordered_json& map);
  // Version 1 with all 26 fields empty and four empty lists.
  static OrvoApplicationProfile empty();

  // A fresh copy of the serialised form: version, fields, work, education, references, answers.
  nlohmann::ordered_json toMap() const;

  // The 26 fields in order, key and trimmed text.
  QList<QPair<QString, QString>> fields() const;
  QString field(const QString& key) const;
  const QList<OrvoApplicationRecord>& records(OrvoApplicationSection section) const;
  const QList<OrvoApplicationRecord>& work() const { return records(OrvoApplicationSection::work); }
  const QList<OrvoApplicationRecord>& education() const { return records(OrvoApplicationSection::education); }
  const QList<OrvoApplicationRecord>& references() const { return records(OrvoApplicationSection::references); }
  const QList<OrvoApplicationRecord>& answers() const { return records(OrvoApplicationSection::answers); }

  // The ordinary contact values a form may receive without review, in order, plus "fullName"
  // when both first and last name are set.
  QList<QPair<QString, QString>> ordinaryFillValues() const;

  bool operator==(const OrvoApplicationProfile& other) const = default;

 private:
  OrvoApplicationProfile();
  QList<OrvoApplicationRecord>& rows(OrvoApplicationSection section);
  QStringList values_;  // aligned with orvoApplicationFields()
  QList<OrvoApplicationRecord> work_, education_, references_, answers_;
};

// True when the text is a sensitive, legal or consent question.
bool orvoApplicationSensitive(const QString& text);
