// The Fitness page: the Exercises tab (the exercise catalog and the workout list with its set
// tracking) and the Diet tab (meal generation, meal locking and My Meals), over one state file.
//
// Every view reads only the state last loaded or last written; a change builds a new state and
// shows it once the store has written it. After a failed load nothing is ever written: each save
// is refused with the load's sentence, so the file keeps its bytes whatever the user does.
#pragma once

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_environment.h"
#include "app/fitness/orvo_daily_workout_plan.h"
#include "app/fitness/orvo_fitness_state.h"
#include "app/fitness/orvo_fitness_store.h"
#include "app/fitness/orvo_food_catalog.h"
#include "app/fitness/orvo_meal_generator.h"

class OrvoFitnessCollection;
class OrvoTamberloResponsiveChrome;
class OrvoSegmentedButton;
class OrvoTextField;
class QStackedLayout;
class QVBoxLayout;
namespace orvo::fitness {
class FitnessRowHeights;
}

class OrvoFitnessPage : public QWidget {
  Q_OBJECT
 public:
  struct Dependencies {
    // The local clock: today's key, the meal days and a workout's finish time. System time when empty.
    std::function<QDateTime()> now;
    // HOME comes from here (through orvoDesktopEnvironment); the process's when unset.
    std::optional<OrvoEnvironmentMap> environment;
    // The food catalog's text; the built-in asset when empty. Throws when there is none.
    std::function<QByteArray()> readFoodCatalog;
    // The store's file writer; the store's own when empty.
    OrvoFitnessStore::Writer writer;
  };

  static constexpr int kTabletWidth = 760;

  explicit OrvoFitnessPage(std::function<QDateTime()> now, QWidget* parent = nullptr);
  explicit OrvoFitnessPage(Dependencies dependencies, QWidget* parent = nullptr);
  ~OrvoFitnessPage() override;

  bool isLoading() const { return loading_; }
  const OrvoFitnessState& currentState() const { return state_; }
  int pendingSaves() const { return pendingSaves_; }
  int pendingSetChanges() const { return pendingSetChanges_; }
  qint64 generationCounter() const { return generation_; }
  OrvoMealType mealType() const { return mealType_; }
  const std::optional<OrvoMealSuggestion>& suggestion() const { return suggestion_; }
  bool tabletLayout() const { return tablet_; }

  // The local date's key: year (four digits), month and day, joined by "-".
  static QString dateKey(const QDate& date);
  // The prescription as the workout cards show it ("12 reps", "1 min 30 sec", "400 m").
  static QString prescriptionText(const OrvoPrescription& prescription);
  // The level button's second line ("6 exercises · 3 sets each").
  static QString levelSummary(const OrvoWorkoutLevelInfo& info);

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class SetBar;
  class CountLine;
  struct SetChange {
    QString exerciseId;
    bool undo = false;
  };

  // Frame and shared state.
  void build();
  QCoro::Task<void> load();
  void restoreMeal();
  QCoro::Task<void> save(OrvoFitnessState state);
  QDateTime now() const;
  QString dayKey() const;
  QString mealDayKey() const;
  QDate mealDay() const;
  OrvoDailyMealSlot currentSlot() const;
  static QString mealSlotLabel(OrvoDailyMealSlot slot);
  bool tabletFitness() const;
  void updateTablet();
  QWidget* tabletFitnessNavigation(QWidget* tabs);
  QWidget* fitnessTabletWindow(QWidget* body);
  void render();
  void renderBar();
  void renderNavigation();
  void updateBlock();
  void chooseTab(bool diet);
  void showMessage(const QString& text);
  void showAbout();

  // Exercises.
  QWidget* buildExercisesHeader();
  void renderExercises();
  // The catalog's rows for the search: grouped matches, the rows in view reused.
  void renderCatalogRows();
  QWidget* exerciseRow(int index);
  bool rebindExerciseRow(QWidget* item, int index);
  QCoro::Task<void> createDailyWorkout();
  QCoro::Task<std::optional<OrvoWorkoutLevel>> chooseLevel();
  QCoro::Task<void> editPrescription(OrvoExercise exercise, std::optional<OrvoWorkoutItem> item);
  static QString prescriptionKinds(const OrvoExercise& exercise);
  // An exercise row's subtitle: its kinds and its first source.
  static QString exerciseSubtitle(const OrvoExercise& exercise);

  // Workout list.
  void renderWorkout();
  QWidget* workoutCard(int index);
  bool rebindWorkoutCard(QWidget* card, int index);
  QWidget* workoutFooter();
  void trackWorkoutSet(const QString& exerciseId, bool undo = false);
  QCoro::Task<void> runSetChanges();
  QCoro::Task<void> removeItem(QString exerciseId);
  QCoro::Task<void> finishWorkout();
  void showInstructions(const OrvoExercise& exercise);

  // Diet.
  QWidget* buildDiet();
  QWidget* buildMyMeals();
  QWidget* mealDayControls();
  QList<QWidget*> mealPlanSections();
  void setMealDate(const QDate& date);
  QCoro::Task<void> selectMealDate();
  QCoro::Task<void> generateMeal();
  QCoro::Task<void> toggleMealLock(QString role);
  QCoro::Task<void> lockMeal();
  QCoro::Task<void> toggleAllergen(QString allergen, bool excluded);
  void renderDiet();

  Dependencies deps_;
  std::unique_ptr<OrvoFitnessStore> repository_;
  // Set by a failed load: every save is refused with it.
  std::optional<QString> loadFailure_;
  OrvoFitnessState state_;
  bool loading_ = true;
  bool dietTab_ = false;
  bool workoutShown_ = false;
  bool myMealsShown_ = false;
  QString search_;
  std::optional<QString> selectedExercise_;
  std::optional<OrvoFoodCatalog> foods_;
  OrvoMealType mealType_ = OrvoMealType::breakfast;
  int snackNumber_ = 1;
  qint64 generation_ = 0;
  std::optional<OrvoMealSuggestion> suggestion_;
  std::optional<QDate> mealDate_;
  bool creatingWorkout_ = false;
  bool savingMeal_ = false;
  int pendingSaves_ = 0;
  std::deque<SetChange> setQueue_;
  bool setQueueRunning_ = false;
  int pendingSetChanges_ = 0;
  bool tablet_ = false;
  bool foodNeedsOpen_ = false;
  int dietScroll_ = 0;

  QVBoxLayout* barSlot_ = nullptr;
  QWidget* bar_ = nullptr;
  bool barForDiet_ = false;
  bool barBuilt_ = false;
  OrvoTamberloResponsiveChrome* chrome_ = nullptr;
  QStackedLayout* bodyStack_ = nullptr;
  QWidget* main_ = nullptr;
  QWidget* blocker_ = nullptr;
  QVBoxLayout* navSlot_ = nullptr;
  QWidget* nav_ = nullptr;
  OrvoSegmentedButton* tabs_ = nullptr;
  QStackedLayout* content_ = nullptr;
  OrvoFitnessCollection* catalog_ = nullptr;
  std::unique_ptr<orvo::fitness::FitnessRowHeights> rowHeights_;
  OrvoFitnessCollection* workout_ = nullptr;
  QWidget* catalogHeader_ = nullptr;
  QVBoxLayout* catalogHeaderSlot_ = nullptr;
  QWidget* catalogHeaderParts_ = nullptr;
  OrvoTextField* searchField_ = nullptr;
  QWidget* dietHolder_ = nullptr;
  QVBoxLayout* dietSlot_ = nullptr;
  QWidget* dietView_ = nullptr;
  QList<std::pair<QString, const OrvoExercise*>> catalogRows_;  // heading text or exercise
};
