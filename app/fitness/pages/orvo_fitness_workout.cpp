// The workout list of the Fitness page: a card per item with its complete-set bar, and the
// set-change queue that turns quick taps into writes one after another.
#include <QtWidgets/QBoxLayout>
#include <qcoro/qcorofuture.h>

#include "app/common/orvo_error.h"
#include "app/fitness/pages/orvo_fitness_collection.h"
#include "app/fitness/pages/orvo_fitness_page.h"
#include "app/fitness/pages/orvo_fitness_widgets.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"

using namespace orvo::fitness;

namespace {

// One workout item: name and instructions, progress and edits, the bar, and the count with undo.
class WorkoutCard : public FitnessTintedCard {
 public:
  // Only builds the empty frame: the name, counts, tooltips and handlers come from
  // rebindWorkoutCard. The exercise id is fixed for the card's life and is part of the object
  // names, so a card cannot be reused for another exercise.
  explicit WorkoutCard(const QString& exerciseId) : FitnessTintedCard(FitnessTint::surface, 16), exerciseId(exerciseId) {
    setObjectName(QStringLiteral("fitness-workout-") + exerciseId);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);
    auto* first = new QHBoxLayout;
    name = new OrvoText;
    OrvoTextStyle semibold;
    semibold.weight = 600;
    name->setRole(&OrvoTextTheme::titleMedium);
    name->setStyleOverride(semibold);
    // The name's own width is ignored and it takes what the row has left, so a long name cannot
    // push the card wider.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    first->addWidget(name, 1);
    // The tooltip is empty here because it names the exercise; rebindWorkoutCard fills it in.
    info = fitnessIconButton(QStringLiteral("info_outline"), QString(), true);
    first->addWidget(info);
    column->addLayout(first);
    auto* second = new QHBoxLayout;
    progress = new OrvoText;
    progress->setObjectName(QStringLiteral("fitness-set-progress-") + exerciseId);
    progress->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    second->addWidget(progress, 1);
    edit = fitnessIconButton(QStringLiteral("edit"), QStringLiteral("Edit exercise"), true);
    remove = fitnessIconButton(QStringLiteral("delete_outline"), QStringLiteral("Remove exercise"), true);
    second->addWidget(edit);
    second->addWidget(remove);
    column->addLayout(second);
    bar = new FitnessSetBar(exerciseId);
    column->addWidget(bar);
    auto* third = new QHBoxLayout;
    // The 48 on the left balances the width of the undo button on the right, so that the count
    // stands near the middle of the card while that button shows.
    third->setContentsMargins(48, 0, 0, 0);
    count = new FitnessCountLine(exerciseId);
    third->addWidget(count, 1);
    undo = new OrvoButton(OrvoButtonKind::icon, QString());
    undo->setIconName(QStringLiteral("undo"));
    undo->setFixedSize(48, 40);
    third->addWidget(undo);
    column->addLayout(third);
  }

  QString exerciseId;
  OrvoText* name;
  OrvoButton* info;
  OrvoText* progress;
  OrvoButton* edit;
  OrvoButton* remove;
  FitnessSetBar* bar;
  FitnessCountLine* count;
  OrvoButton* undo;
};

}  // namespace

QString OrvoFitnessPage::prescriptionText(const OrvoPrescription& prescription) {
  const qint64 value = prescription.value();
  switch (prescription.kind()) {
    case OrvoPrescriptionKind::repetitions: return QString::number(value) + QStringLiteral(" reps");
    case OrvoPrescriptionKind::distance: return QString::number(value) + QStringLiteral(" m");
    case OrvoPrescriptionKind::duration:
      // Below a minute the seconds stand alone. From there on, 60 gives "1 min" and 90 gives "1
      // min 30 sec": the seconds are added only when some are left over.
      if (value < 60) return QString::number(value) + QStringLiteral(" sec");
      {
        QString text = QString::number(value / 60) + QStringLiteral(" min");
        if (value % 60 != 0) text += QStringLiteral(" ") + QString::number(value % 60) + QStringLiteral(" sec");
        return text;
      }
  }
  return {};
}

// Draws the workout view from state_ and pendingSetChanges_. The header and footer are made anew
// each time, while the cards are kept where the list allows it, since a new bar or count line
// would have nothing to animate from.
void OrvoFitnessPage::renderWorkout() {
  QPointer<OrvoFitnessPage> self(this);
  QWidget* header = workout_->header();
  // takeAt gives up the layout item but not its widget, so the two are disposed of separately;
  // spacing items have no widget. The widget is hidden at once and destroyed later, because a
  // press handler of one of these buttons may still be running.
  while (QLayoutItem* old = header->layout()->takeAt(0)) {
    if (QWidget* widget = old->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete old;
  }
  auto* column = qobject_cast<QVBoxLayout*>(header->layout());
  auto* top = new QWidget;
  auto* topRow = new QHBoxLayout(top);
  topRow->setContentsMargins(0, 0, 0, 0);
  auto* back = fitnessIconButton(QStringLiteral("arrow_back"), QStringLiteral("Back to exercises"),
                                 !OrvoTamberloPresentation::maybeOf(this));
  back->setObjectName(QStringLiteral("fitness-workout-back"));
  orvoConnectPress(back, [self] {
    // Asked at the press as well as when the button is built, so the view is not left while set
    // changes wait to be saved.
    if (!self || self->pendingSetChanges_ > 0) return;
    self->workoutShown_ = false;
    self->render();
  });
  // Comes after the wiring, which enables the button and would undo this line if it ran later.
  back->setEnabled(pendingSetChanges_ == 0);
  topRow->addWidget(back);
  auto* heading = new OrvoText(QStringLiteral("Workout List"));
  heading->setRole(&OrvoTextTheme::titleLarge);
  topRow->addWidget(heading, 1);
  column->addWidget(top);
  // A child added to a parent that is already on screen starts out hidden, so each new part of the
  // header is shown explicitly.
  top->show();

  const bool finishable = state_.canFinishWorkout();
  auto* banner = new FitnessTintedCard(finishable ? FitnessTint::primaryContainer : FitnessTint::secondaryContainer, 12);
  banner->setObjectName(QStringLiteral("fitness-workout-progress"));
  auto* bannerRow = new QHBoxLayout(banner);
  bannerRow->setContentsMargins(16, 12, 16, 12);
  if (finishable) bannerRow->addWidget(new OrvoIcon(QStringLiteral("check_circle")));
  const qint64 remaining = state_.remainingWorkoutSets();
  // The number picks the word: 1 gives "1 set remaining", 3 gives "3 sets remaining".
  auto* bannerText = new OrvoText(finishable ? QStringLiteral("Workout complete")
                                             : QString::number(remaining) + QStringLiteral(" ") +
                                                   (remaining == 1 ? QStringLiteral("set") : QStringLiteral("sets")) +
                                                   QStringLiteral(" remaining"));
  bannerText->setObjectName(QStringLiteral("fitness-workout-progress-text"));
  bannerRow->addWidget(bannerText, 1);
  column->addWidget(banner);
  banner->show();
  if (state_.workout().isEmpty()) {
    auto* empty = new OrvoText(QStringLiteral("Choose one or more exercises to begin a workout."));
    empty->setObjectName(QStringLiteral("fitness-workout-empty"));
    empty->setWordWrap(true);
    column->addWidget(empty);
    empty->show();
  }
  column->addSpacing(4);

  const int count = int(state_.workout().size());
  // The items are set anew only when their number has changed or no card is built yet. After a
  // mere change of counts the list is refreshed.
  if (workout_->count() != count || workout_->builtCount() == 0) {
    // One card's height stands for all: every card has the same rows on one line each.
    int cardHeight = 0;
    if (count > 0) {
      // A throwaway card, measured under the viewport so that it stands in the list's own
      // surroundings. It lives on the stack, so it is taken out of the viewport again before its
      // scope ends.
      WorkoutCard probe(state_.workout().first().exerciseId());
      probe.setParent(workout_->viewport());
      // The 12 is the bottom margin that workoutCard gives the holder. The two must change
      // together, or the cards are cut off or drift apart.
      cardHeight = probe.sizeHint().height() + 12;
      probe.setParent(nullptr);
    }
    workout_->setItems(
        count, [cardHeight](int, int) { return cardHeight; }, [self](int index) { return self->workoutCard(index); },
        [self](QWidget* card, int index) { return self->rebindWorkoutCard(card, index); });
  } else {
    workout_->refresh();
  }
  workout_->setFooter(workoutFooter());
}

// The gap under a card belongs to a holder around it, so the card's tinted background stops short
// of the next card. The contents are filled in by the same rebind that later refreshes use, so a
// new card and an old one cannot show different things.
QWidget* OrvoFitnessPage::workoutCard(int index) {
  auto* holder = new QWidget;
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, 0, 0, 12);
  auto* card = new WorkoutCard(state_.workout()[index].exerciseId());
  column->addWidget(card);
  rebindWorkoutCard(holder, index);
  return holder;
}

// Brings an existing card up to date with the item at this index, and returns false when it
// cannot: no card in the holder, an index past the end, or a card made for another exercise. The
// last matters after a removal, when the items behind it move up by one.
bool OrvoFitnessPage::rebindWorkoutCard(QWidget* holder, int index) {
  auto* card = holder->findChild<WorkoutCard*>();
  if (!card || index >= state_.workout().size()) return false;
  const OrvoWorkoutItem item = state_.workout()[index];
  if (card->exerciseId != item.exerciseId()) return false;
  const OrvoExercise* exercise = OrvoExerciseCatalog::byId(item.exerciseId());
  // An id that the catalog does not know still gets a card, with the id as its name. Its
  // instructions and editing are disabled below, as both need the catalog entry; removing it stays
  // possible.
  const QString name = exercise ? exercise->name : item.exerciseId();
  const bool idle = pendingSetChanges_ == 0;
  const qint64 completed = item.completedSets();
  QPointer<OrvoFitnessPage> self(this);
  const QString id = item.exerciseId();

  // Wired once per card, before the states below (wiring enables a button); the actions read
  // the item afresh when they fire.
  if (!card->property("wired").toBool()) {
    card->setProperty("wired", true);
    // The bar and undo do not look at the pending count, since their taps are meant to queue up.
    // Info, edit and remove do, and wait until the queue has been worked off. All handlers keep
    // the id and not the index, which can shift.
    card->bar->setOnTap([self, id] {
      if (self) self->trackWorkoutSet(id);
    });
    orvoConnectPress(card->undo, [self, id] {
      if (self) self->trackWorkoutSet(id, true);
    });
    orvoConnectPress(card->info, [self, id] {
      if (!self || self->pendingSetChanges_ > 0) return;
      if (const OrvoExercise* found = OrvoExerciseCatalog::byId(id)) self->showInstructions(*found);
    });
    orvoConnectPress(card->edit, [self, id] {
      if (!self || self->pendingSetChanges_ > 0) return;
      const OrvoExercise* found = OrvoExerciseCatalog::byId(id);
      if (!found) return;
      // Looks for the item by its id, so the form opens with the present sets and value. If the
      // item is gone by now, nothing opens.
      for (const OrvoWorkoutItem& existing : self->state_.workout()) {
        if (existing.exerciseId() == id) {
          self->editPrescription(*found, existing);
          return;
        }
      }
    });
    orvoConnectPress(card->remove, [self, id] {
      if (self && self->pendingSetChanges_ == 0) self->removeItem(id);
    });
  }
  // The tint follows the whole workout and not this item, so all cards change together when the
  // last set is done.
  card->setTint(state_.canFinishWorkout() ? FitnessTint::primaryContainer : FitnessTint::surface);
  card->name->setText(name);
  const QString tip = QStringLiteral("How to do ") + name;
  card->info->setAccessibleName(tip);
  OrvoTooltip::install(card->info, tip);
  card->info->setEnabled(idle && exercise);
  // Names the set to do next, not the number done: with 1 of 3 completed and 10 repetitions it
  // reads "Set 2 of 3", then "10 reps". Once all are done it reads "3 sets complete" instead, as
  // there is no fourth set to name.
  card->progress->setText(item.completed() ? QString::number(item.sets()) + QStringLiteral(" sets complete \u00b7 ") +
                                                 prescriptionText(item.prescription())
                                           : QStringLiteral("Set ") + QString::number(completed + 1) + QStringLiteral(" of ") +
                                                 QString::number(item.sets()) + QStringLiteral(" \u00b7 ") +
                                                 prescriptionText(item.prescription()));
  card->edit->setEnabled(idle && exercise);
  card->remove->setEnabled(idle);
  // Animation is always asked for here. The bar and the count line decide for themselves to skip
  // it when nothing has changed, when they are hidden or when motion is reduced.
  card->bar->setProgress(name, item.sets(), completed, true);
  card->count->setCounts(completed, item.sets(), true);
  const QString undoTip = QStringLiteral("Undo one set for ") + name;
  card->undo->setAccessibleName(undoTip);
  OrvoTooltip::install(card->undo, undoTip);
  // With no set completed there is nothing to take back, so the button goes away and does not just
  // turn grey.
  card->undo->setVisible(completed > 0);

  return true;
}

QWidget* OrvoFitnessPage::workoutFooter() {
  const bool finishable = state_.canFinishWorkout();
  // Returns null when there is neither a workout to finish nor a saved one to count, and the list
  // then gets no footer widget.
  if (!finishable && state_.workoutHistory().isEmpty()) return nullptr;
  auto* footer = new QWidget;
  auto* column = new QVBoxLayout(footer);
  column->setContentsMargins(0, 4, 0, 0);
  column->setSpacing(8);
  OrvoTextStyle bold;
  bold.weight = 700;
  if (finishable) {
    auto* done = new OrvoText(QStringLiteral("Workout complete"));
    done->setStyleOverride(bold);
    column->addWidget(done);
    auto* finish = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Finish Workout"));
    finish->setIconName(QStringLiteral("save"));
    finish->setObjectName(QStringLiteral("fitness-finish-workout"));
    QPointer<OrvoFitnessPage> self(this);
    orvoConnectPress(finish, [self] {
      // Finishing waits for the queue, as an undo still in it could make the workout incomplete
      // again.
      if (self && self->pendingSetChanges_ == 0) self->finishWorkout();
    });
    finish->setEnabled(pendingSetChanges_ == 0);
    column->addWidget(finish, 0, Qt::AlignLeft);
  }
  if (!state_.workoutHistory().isEmpty()) {
    auto* history = new OrvoText(QString::number(state_.workoutHistory().size()) + QStringLiteral(" completed workouts saved"));
    history->setObjectName(QStringLiteral("fitness-workout-history"));
    history->setStyleOverride(bold);
    column->addWidget(history);
  }
  return footer;
}

// Counts the change first and renders next, so the other buttons are already disabled while it
// waits. The bar's own count moves only after the save.
void OrvoFitnessPage::trackWorkoutSet(const QString& exerciseId, bool undo) {
  ++pendingSetChanges_;
  setQueue_.push_back(SetChange{exerciseId, undo});
  render();
  // One runner serves the whole queue. A tap during a save only adds its entry, which the running
  // loop finds on its next round; a second runner could save two states made from the same
  // starting point.
  if (!setQueueRunning_) runSetChanges();
}

// Works off the queue in the order of the taps, with one save finished before the next state is
// made. Two quick taps at 1 of 3 therefore save 2 and then 3, where states made at the tap would
// both have held 2.
QCoro::Task<void> OrvoFitnessPage::runSetChanges() {
  // The page can be destroyed while a save is awaited, so the code after it goes through this
  // pointer and leaves when it is null.
  QPointer<OrvoFitnessPage> self(this);
  setQueueRunning_ = true;
  while (self && !self->setQueue_.empty()) {
    const SetChange change = self->setQueue_.front();
    // Taken out before the save, so a change that fails is reported and dropped, not tried again,
    // and the ones behind it still get their turn.
    self->setQueue_.pop_front();
    try {
      // Read now, not at the tap: the earlier steps' writes are in the current state by now.
      const OrvoFitnessState& current = self->state_;
      auto saving = self->save(change.undo ? current.undoSet(change.exerciseId) : current.completeSet(change.exerciseId));
      co_await std::move(saving);
    } catch (const OrvoError& error) {
      if (self) self->showMessage(QStringLiteral("Set progress could not be saved: ") + error.message());
    } catch (const std::exception&) {
      // Errors that are not an OrvoError get a fixed text in place of their own message.
      if (self) self->showMessage(QStringLiteral("Set progress could not be saved: ") + OrvoFitnessStore::kLoadFailure);
    }
    if (!self) co_return;
    // Reached after a failed save too. If it were skipped then, the count would never return to 0,
    // and back, edit, remove and finish would stay disabled.
    --self->pendingSetChanges_;
    self->render();
  }
  // Nothing is awaited between the loop's last look at the queue and this line, so no tap can slip
  // in between and be left without a runner.
  if (self) self->setQueueRunning_ = false;
}

// The id is taken by value because the coroutine can outlive its caller's string. All items but
// the one with this id go into the new list, in the same order.
QCoro::Task<void> OrvoFitnessPage::removeItem(QString exerciseId) {
  QList<OrvoWorkoutItem> workout;
  for (const OrvoWorkoutItem& item : state_.workout()) {
    if (item.exerciseId() != exerciseId) workout << item;
  }
  OrvoFitnessState::Changes changes;
  changes.workout = workout;
  try {
    // No member is read after the await here, so this needs no guard against a destroyed page as
    // runSetChanges does.
    auto saving = save(state_.copyWith(changes));
    co_await std::move(saving);
  } catch (const std::exception&) {
    // The workout stays as it was; a failed removal says nothing.
  }
}

QCoro::Task<void> OrvoFitnessPage::finishWorkout() {
  try {
    // The state takes microseconds while the clock gives milliseconds, so the last three digits
    // are always 0: 5 ms become 5000.
    const qint64 micros = now().toMSecsSinceEpoch() * 1000;
    auto saving = save(state_.finishWorkout(micros));
    co_await std::move(saving);
  } catch (const std::exception&) {
    // The workout stays as it was; a failed finish says nothing.
  }
}

// Turns the exercise's instructions into pairs of heading and text and shows them in a scrolling
// dialog with a single Close button. The order of the list is the order on screen, and an empty
// text still gets its heading.
void OrvoFitnessPage::showInstructions(const OrvoExercise& exercise) {
  const OrvoExerciseInstructions& how = exercise.instructions;
  const auto bullets = [](const QStringList& lines) {
    QStringList out;
    for (const QString& line : lines) out << QStringLiteral("\u2022 ") + line;
    return out.join(QLatin1Char('\n'));
  };
  QStringList steps;
  // Steps are numbered from 1 and later joined with a blank line between them, while the bulleted
  // lists use a single line break.
  for (int i = 0; i < how.steps.size(); ++i) steps << QString::number(i + 1) + QStringLiteral(". ") + how.steps[i];
  QStringList sources;
  for (const OrvoFitnessSource& source : exercise.sources) sources << source.title + QLatin1Char('\n') + source.address;
  const QList<std::pair<QString, QString>> sections{
      {QStringLiteral("How to do it"), steps.join(QStringLiteral("\n\n"))},
      {QStringLiteral("Breathing"), how.breathing},
      {QStringLiteral("Tempo"), how.tempo},
      {QStringLiteral("Alignment and form"), how.alignment},
      {QStringLiteral("Common mistakes"), bullets(how.commonMistakes)},
      {QStringLiteral("Safety"), bullets(how.safety)},
      {QStringLiteral("Easier / harder variations"), bullets(how.variations)},
      {QStringLiteral("Rep / time guidance"), how.repGuidance},
      {QStringLiteral("Sources"), sources.join(QLatin1Char('\n'))},
  };
  auto* inner = new QWidget;
  auto* column = new QVBoxLayout(inner);
  column->setContentsMargins(0, 0, 8, 0);
  column->setSpacing(6);
  OrvoTextStyle bold;
  bold.weight = 700;
  for (const auto& [heading, text] : sections) {
    auto* title = new OrvoText(heading);
    title->setStyleOverride(bold);
    auto* body = new OrvoText(text);
    body->setWordWrap(true);
    // Lets the reader copy from the texts, including the addresses under the sources.
    body->setSelectable(true);
    column->addWidget(title);
    column->addWidget(body);
    column->addSpacing(8);
  }
  inner->setMaximumWidth(520);
  auto* scroll = new OrvoScrollView(inner);
  scroll->setObjectName(QStringLiteral("fitness-instructions"));
  // The minimum width follows the content but stays between 320 and 520: content 200 wide gives
  // 320, and 700 gives 520. The height is at least 420, and longer instructions scroll.
  scroll->setMinimumSize(std::min(520, std::max(320, inner->sizeHint().width())), 420);
  scroll->setMaximumWidth(540);
  orvoShowDialog(this, new OrvoDialogBox(exercise.name, scroll, {OrvoDialogAction{QStringLiteral("Close"), QVariant()}}),
                 {QStringLiteral("fitness-instructions")});
}
