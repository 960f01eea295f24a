// The study navigator's private saved work of one owner on this device: saved passages (verse,
// label, text, a private note, a highlight) and saved studies. One JSON text per owner scope in
// the preference store; writes of one key run one after another across every store object of
// the process, and each re-reads the stored text, so two objects of one scope never lose each
// other's changes. An unreadable archive fails to open and every write of it fails: it is never
// overwritten.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <memory>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

class OrvoPreferences;

struct NavigatorSavedPassage {
  QString reference;  // the verse key, "43:3:16": the passage's identity
  QString label;
  QString text;
  QString note;
  bool highlighted = false;

  nlohmann::ordered_json toJson() const;
  // Throws OrvoFormatError "Invalid saved <key>."
  static NavigatorSavedPassage fromJson(const nlohmann::ordered_json& object);
};

struct NavigatorSavedStudy {
  QString id;
  QString query;
  QString bibleStudy;
  QString codexStudy;
  std::shared_ptr<const nlohmann::ordered_json> citations;  // an array of objects, never changed
  qint64 createdAtMicros = 0;

  nlohmann::ordered_json toJson() const;
  static NavigatorSavedStudy fromJson(const nlohmann::ordered_json& object);
};

// Filters over one published state; the search text is trimmed and lower-cased by the caller.
class NavigatorSavedSearch {
 public:
  NavigatorSavedSearch(QList<NavigatorSavedPassage> passages, QList<NavigatorSavedStudy> studies);
  QList<NavigatorSavedPassage> passagesMatching(const QString& search) const;
  QList<NavigatorSavedStudy> studiesMatching(const QString& search) const;

 private:
  QList<NavigatorSavedPassage> passages_;
  QList<NavigatorSavedStudy> studies_;
  QStringList passageTexts_;
  QStringList studyTexts_;  // with the citations encoded once: a keystroke only scans
};

class NavigatorSaved : public std::enable_shared_from_this<NavigatorSaved> {
 public:
  static constexpr int kMaxPassages = 500;
  static constexpr int kMaxStudies = 200;
  static constexpr qint64 kMaxBytes = 8388608;

  // Waits for the scope's pending write, re-reads the store and decodes it. Throws the decode errors.
  static QCoro::Task<std::shared_ptr<NavigatorSaved>> open(QString owner, OrvoPreferences& preferences);
  // "account:" + the trimmed owner, or "device:signed-out" for an empty or blank one.
  static QString scope(const QString& owner);
  static QString preferenceKeyFor(const QString& owner);

  const QList<NavigatorSavedPassage>& passages() const { return passages_; }
  const QList<NavigatorSavedStudy>& studies() const { return studies_; }  // newest first
  std::optional<NavigatorSavedPassage> passage(const QString& reference) const;
  const NavigatorSavedSearch& search();

  // Saves or updates the passage; no note keeps the stored one.
  QCoro::Task<void> patchPassage(QString reference, QString label, QString text, std::optional<QString> note = {},
                                 bool toggleHighlight = false);
  QCoro::Task<void> removePassage(QString reference);
  // Stores a new or replaced study (the study sheet's generated studies).
  QCoro::Task<void> saveStudy(NavigatorSavedStudy study);
  QCoro::Task<void> removeStudy(QString id);

  struct Archive;

 private:
  NavigatorSaved(OrvoPreferences& preferences, QString key);
  void publish(const Archive& archive);
  QCoro::Task<void> write(std::function<void(Archive&)> change);

  OrvoPreferences& preferences_;
  QString key_;
  QList<NavigatorSavedPassage> passages_;
  QHash<QString, qsizetype> passageIndex_;
  QList<NavigatorSavedStudy> studies_;
  std::unique_ptr<NavigatorSavedSearch> search_;
};
