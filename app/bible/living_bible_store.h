// The Living Bible's files: the reader record and the current journey. Writes replace files
// atomically; every operation on one data folder runs after the previous one finished (stores
// on the same folder share that queue); a saved journey is replayed against the story on every
// read; a damaged file is reported and left in place; a new journey archives the old file first.
#pragma once

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/bible/bible_story.h"
#include "app/bible/orx_bible.h"
#include "app/common/orvo_environment.h"
#include "app/common/orvo_json.h"

struct BibleReaderRecord {
  OrxReference position{1, 1, 1};
  double fontSize = 20;
  double lineHeight = 1.6;
  bool parchment = false;
  QStringList bookmarks;   // verse keys, each once, in insertion order
  QStringList highlights;  // verse keys, each once, in insertion order
  QMap<QString, QString> notes;

  struct Changes {
    std::optional<OrxReference> position;
    std::optional<double> fontSize;
    std::optional<double> lineHeight;
    std::optional<bool> parchment;
    std::optional<QStringList> bookmarks;
    std::optional<QStringList> highlights;
    std::optional<QMap<QString, QString>> notes;
  };
  BibleReaderRecord copyWith(const Changes& changes) const;

  static BibleReaderRecord fromJson(const OrvoJson& json);
  OrvoJson toJson() const;
};

struct JourneyStep {
  QString scene;
  QString choice;  // a choice id, or "@travel:" + destination
  QString next;
  OrvoJson toJson() const;
  bool operator==(const JourneyStep&) const = default;
};

struct BibleJourney {
  int contentVersion = 0;
  QString id;
  QString name;
  QString sceneId;
  QList<JourneyStep> history;
  QStringList flags;  // each once, in the order collected

  static BibleJourney fromJson(const OrvoJson& json, const BibleStory& story);
  OrvoJson toJson() const;
  // Chapter keys of the current scene, then of every step's scene and destination, each once.
  QStringList visitedChapters(const BibleStory& story) const;
};

class LivingBibleStore {
 public:
  // folder: the data folder; nullopt when no usable home exists (then nothing is written).
  explicit LivingBibleStore(std::optional<QString> folder);
  // The data folder under the data home of this environment (XDG_DATA_HOME or HOME/.local/share).
  static LivingBibleStore local();
  static LivingBibleStore local(const OrvoEnvironmentMap& environment);

  const std::optional<QString>& folder() const { return folder_; }

  QCoro::Task<BibleReaderRecord> readReader();
  QCoro::Task<void> saveReader(BibleReaderRecord record);
  QCoro::Task<std::optional<BibleJourney>> readJourney(BibleStory::Shared story);
  QCoro::Task<BibleJourney> start(QString name, BibleStory::Shared story);
  QCoro::Task<BibleJourney> choose(BibleJourney journey, BibleStory::Shared story, QString choiceId);
  QCoro::Task<BibleJourney> travel(BibleJourney journey, BibleStory::Shared story, QString sceneId);

  // Not empty after trimming, at most 80 code points, no C0 control character and no U+007F.
  static bool validName(const QString& name);

  struct Chain;

 private:
  std::optional<QString> folder_;
  std::shared_ptr<Chain> chain_;
};
