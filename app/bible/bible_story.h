// The Living Bible story: the hand-written scenes plus two generated scenes per chapter of the
// edition (the encounter and a personal talk), chained in Bible order to a fixed ending.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/bible/orx_bible.h"

struct BiblePassage {
  OrxReference reference;  // book, chapter and first verse
  int endVerse = 0;        // last verse, same chapter
  // "Genesis 1:1–31", or "Genesis 1:1" for one verse.
  QString label(const OrxBible& bible) const;
};

struct BibleChoice {
  QString id;
  QString text;
  QString next;
  std::optional<QString> flag;
};

struct BibleScene {
  QString id;
  QString title;
  QString location;
  QString speaker;
  QString narration;
  QString dialogue;
  QString art;
  BiblePassage passage;
  QList<BibleChoice> choices;
};

class BibleStory {
 public:
  using Shared = std::shared_ptr<const BibleStory>;
  using Json = nlohmann::ordered_json;

  // Reads the story and the three encounter files from assetFolder on a worker, generates and
  // validates. Not cached: each call builds again.
  static QCoro::Task<Shared> load(OrxBible::Shared bible,
                                  QString assetFolder = QStringLiteral(":/assets/bible"));
  static BibleStory fromJson(const Json& story);
  static BibleStory withChapters(const Json& story, const QList<Json>& encounters, const OrxBible& bible);

  // Throws OrvoFormatError naming the first fault.
  void validate(const OrxBible& bible) const;

  int version() const { return version_; }
  const QString& startSceneId() const { return startSceneId_; }
  // Scenes in list order.
  const QList<BibleScene>& scenes() const { return scenes_; }
  bool hasScene(const QString& id) const { return sceneIndex_.contains(id); }
  const BibleScene& scene(const QString& id) const;
  // Chapter key ("43:3") → chapter scene id, in Bible order.
  const QList<std::pair<QString, QString>>& chapterScenes() const { return chapterScenes_; }
  QString chapterSceneId(int book, int chapter) const;
  std::optional<QString> chapterKeyForScene(const QString& sceneId) const;
  QList<BibleScene> encounters(int book) const;
  bool hasCompleteCampaign() const;

  static QString chapterSceneIdFor(int book, int chapter);

 private:
  int version_ = 0;
  QString startSceneId_;
  QList<BibleScene> scenes_;
  QHash<QString, qsizetype> sceneIndex_;
  QList<std::pair<QString, QString>> chapterScenes_;
  QHash<QString, QString> chapterSceneIndex_;
};
