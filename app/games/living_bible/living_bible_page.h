// The Living Bible journey: the entry screen (continue, begin a named journey, read, explore) and
// the scene view of the current encounter with its responses, the journey sheet, the atlas and the
// reader. Every change goes through the store; the page shows the journey the store returned.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/bible/living_bible_store.h"
#include "app/common/orvo_environment.h"

class LivingBibleFrame;
class OrvoClock;
class OrvoLinearProgress;
class OrvoText;
class OrvoScrollView;
class QStackedLayout;

// Where the page keeps its files, the clock of the reader's delayed save and the story's folder.
struct LivingBibleSources {
  OrvoEnvironmentMap environment;
  OrvoClock* clock = nullptr;  // null: the system clock
  QString storyFolder = QStringLiteral(":/assets/bible");
};

class LivingBiblePage : public QWidget {
  Q_OBJECT
 public:
  // The process environment and the system clock.
  explicit LivingBiblePage(QWidget* parent = nullptr);
  explicit LivingBiblePage(LivingBibleSources sources, QWidget* parent = nullptr);
  ~LivingBiblePage() override;

  bool isLoading() const { return loading_; }
  bool isBusy() const { return busy_; }
  bool inScene() const { return inScene_; }
  const std::optional<BibleJourney>& journey() const { return journey_; }
  const std::optional<QString>& loadError() const { return loadError_; }
  const std::optional<QString>& journeyError() const { return journeyError_; }
  OrxBible::Shared edition() const { return edition_; }
  BibleStory::Shared story() const { return story_; }

  // The history entry's text: a travel, or the choice with the name in place.
  QString historyLabel(const JourneyStep& step) const;

 private:
  QCoro::Task<void> load();
  QCoro::Task<void> newJourney();
  QCoro::Task<void> choose(QString choiceId);
  QCoro::Task<void> returnToChapter(QString sceneId);
  QCoro::Task<void> atlas();
  QCoro::Task<void> journal();
  QCoro::Task<void> reader(std::optional<OrxReference> reference);

  void render();
  void renderBar();
  void renderContent();
  QWidget* entry();
  QWidget* scene();
  void setBusy(bool busy);
  // Keeps the control for the busy rule; `always` ones stay enabled while busy.
  QWidget* guard(QWidget* control);
  QString withName(const QString& text) const;
  QString exploredLine() const;
  QString contentKey() const;

  LivingBibleSources sources_;
  LivingBibleStore store_;
  OrxBible::Shared edition_;
  BibleStory::Shared story_;
  std::optional<BibleJourney> journey_;
  bool loading_ = true;
  bool busy_ = false;
  bool inScene_ = false;
  std::optional<QString> loadError_;
  std::optional<QString> journeyError_;

  LivingBibleFrame* frame_ = nullptr;
  QStackedLayout* views_ = nullptr;
  QWidget* loadingView_ = nullptr;
  QWidget* failedView_ = nullptr;
  OrvoText* loadErrorText_ = nullptr;
  QWidget* contentView_ = nullptr;
  OrvoLinearProgress* progress_ = nullptr;
  OrvoScrollView* scroll_ = nullptr;
  QString shownKey_;
  QList<QPointer<QWidget>> guarded_;
};
