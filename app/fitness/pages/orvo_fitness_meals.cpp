// The Diet tab of the Fitness page: the meal generator with its locks and food needs, the meal day
// controls, and the locked meals of the chosen and the coming days.
#include <QtCore/QTimer>
#include <QtWidgets/QBoxLayout>
#include <algorithm>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedLayout>
#include <qcoro/qcorofuture.h>

#include "app/common/orvo_error.h"
#include "app/fitness/pages/orvo_fitness_page.h"
#include "app/fitness/pages/orvo_fitness_widgets.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_pickers.h"
#include "app/toolkit/orvo_text.h"

using namespace orvo::fitness;

namespace {

// The range a meal day may take. setMealDate() clamps to it, the date picker is opened with it,
// and the arrows in mealDayControls() go dead at its two ends. The three must share these bounds,
// or an arrow could stay enabled while its press changes nothing.
const QDate kFirstMealDay(1900, 1, 1);
const QDate kLastMealDay(2200, 12, 31);

// Raises just the first character, so "breakfast" becomes "Breakfast"; an empty name stays empty.
QString mealsTitleCase(const QString& name) { return name.left(1).toUpper() + name.mid(1); }

// A row that wraps its chips onto new lines as the width runs out.
class MealsChipWrap : public QWidget {
 public:
  // The chips become children and are deleted with the row. The list keeps plain pointers, so a
  // chip must not be deleted on its own while the row lives.
  explicit MealsChipWrap(QList<QWidget*> chips) : chips_(std::move(chips)) {
    for (QWidget* chip : chips_) chip->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return arrange(width, false); }
  QSize sizeHint() const override { return {400, arrange(400, false)}; }
  // Measures at the present width, or at 100 if that is less, so a row already wrapped onto two
  // lines asks for the height of two.
  QSize minimumSizeHint() const override { return {100, arrange(std::max(100, width()), false)}; }

 protected:
  void resizeEvent(QResizeEvent*) override { arrange(width(), true); }

 private:
  // Walks the chips left to right with a gap of 8 and returns the height used; widgets move only
  // when `apply` is set, so measuring and placing cannot disagree. Three chips of 90 by 32 in a
  // width of 200: the second starts at 98 and ends at 188, the third would end at 286 and so
  // starts a new line at y 40, which gives a height of 72. No chips give 0.
  int arrange(int width, bool apply) const {
    int x = 0, y = 0, line = 0;
    for (QWidget* chip : chips_) {
      const QSize size = chip->sizeHint();
      // A chip wider than the whole row stays where it is when it is first on its line; without
      // the x test it would be pushed down below an empty line.
      if (x > 0 && x + size.width() > width) {
        x = 0;
        y += line + 8;
        line = 0;
      }
      if (apply) chip->setGeometry(x, y, size.width(), size.height());
      x += size.width() + 8;
      line = std::max(line, size.height());
    }
    return y + line;
  }
  QList<QWidget*> chips_;
};

OrvoText* mealsText(const QString& text, const QString& name = {}) {
  auto* label = new OrvoText(text);
  label->setWordWrap(true);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

OrvoText* mealsHeading(const QString& text, const QString& name = {}) {
  OrvoText* label = mealsText(text, name);
  label->setRole(&OrvoTextTheme::titleMedium);
  return label;
}

}  // namespace

// Replaces the Diet tab's whole widget tree with one built afresh from the page's fields. render()
// comes here on any change while the tab is shown, so nothing may live in these widgets alone: the
// open food needs and the scroll position are held by the page.
void OrvoFitnessPage::renderDiet() {
  if (dietView_) {
    // Only direct children are searched, so a scroll area deeper inside the content is not taken
    // for the page's own.
    if (auto* scroll = dietView_->findChild<OrvoScrollView*>(QString(), Qt::FindDirectChildrenOnly)) {
      dietScroll_ = scroll->verticalScrollBar()->value();
    }
    // Deleted later because render() can be reached from a press on a button inside this very
    // view. Hiding it first means the layout gives it no room beside its successor until then.
    dietView_->hide();
    dietView_->deleteLater();
  }
  dietView_ = new QWidget;
  auto* holder = new QVBoxLayout(dietView_);
  holder->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new OrvoScrollView(myMealsShown_ ? buildMyMeals() : buildDiet());
  scroll->setObjectName(myMealsShown_ ? QStringLiteral("fitness-my-meals-view") : QStringLiteral("fitness-diet-view"));
  scroll->setParent(dietView_);
  holder->addWidget(scroll);
  dietSlot_->addWidget(dietView_);
  dietView_->show();
  const int keep = dietScroll_;
  // The scroll bar clamps the value to its range, so a position past the end of a shorter page
  // lands at its bottom.
  scroll->verticalScrollBar()->setValue(keep);
}

// Builds the previous, date and next buttons anew for whichever Diet view is being made. The
// buttons are disabled while a meal is being locked or a save is pending, so the date on screen
// cannot move away from the day that lockMeal() is writing to.
QWidget* OrvoFitnessPage::mealDayControls() {
  QPointer<OrvoFitnessPage> self(this);
  const bool busy = savingMeal_ || pendingSaves_ > 0;
  const QDate day = mealDay();
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* previous = fitnessIconButton(QStringLiteral("chevron_left"), QStringLiteral("Previous meal day"), false);
  previous->setObjectName(QStringLiteral("diet-previous-day"));
  orvoConnectPress(previous, [self] {
    // The day is asked for at the press, not captured when the row was built, so the step starts
    // from the page's date at that moment.
    if (self) self->setMealDate(self->mealDay().addDays(-1));
  });
  previous->setEnabled(!busy && day > kFirstMealDay);
  QString label = QStringLiteral("Meal date: ") + mealDayKey();
  // Compares keys instead of testing whether a date was chosen, so today gets its mark both when
  // it was picked by hand and when nothing was picked.
  if (mealDayKey() == dayKey()) label += QStringLiteral(" \u00b7 Today");
  auto* date = new OrvoButton(OrvoButtonKind::outlined, label);
  date->setIconName(QStringLiteral("calendar_today"));
  date->setObjectName(QStringLiteral("diet-plan-date"));
  orvoConnectPress(date, [self] {
    if (self) self->selectMealDate();
  });
  date->setEnabled(!busy);
  auto* next = fitnessIconButton(QStringLiteral("chevron_right"), QStringLiteral("Next meal day"), false);
  next->setObjectName(QStringLiteral("diet-next-day"));
  orvoConnectPress(next, [self] {
    if (self) self->setMealDate(self->mealDay().addDays(1));
  });
  next->setEnabled(!busy && day < kLastMealDay);
  layout->addWidget(previous);
  layout->addWidget(date, 1);
  layout->addWidget(next);
  return row;
}

// An invalid date leaves the choice as it was, and one outside the range moves to the nearer
// bound. Once set, the date stops following the clock. The suggestion is left alone, so a
// generated meal can still be locked after a change of day.
void OrvoFitnessPage::setMealDate(const QDate& date) {
  if (!date.isValid()) return;
  mealDate_ = std::clamp(date, kFirstMealDay, kLastMealDay);
  render();
}

QCoro::Task<void> OrvoFitnessPage::selectMealDate() {
  QPointer<OrvoFitnessPage> self(this);
  QFuture<QVariant> picked = orvoShowDatePicker(this, mealDay(), kFirstMealDay, kLastMealDay);
  const QVariant answer = co_await picked;
  // The page may have gone while the picker was open, so it is checked before use. An answer that
  // cannot become a date, such as an empty one, changes nothing.
  if (!self || !answer.canConvert<QDate>()) co_return;
  self->setMealDate(answer.toDate());
}

// Returns the headings, notes and cards in display order, for both Diet views. They have no parent
// yet: the caller must add them to a layout straight away, as both callers do, or nobody would
// delete them.
QList<QWidget*> OrvoFitnessPage::mealPlanSections() {
  const QString today = dayKey();
  const QString selected = mealDayKey();
  QStringList upcoming;
  // Collects later days once each, leaving out the selected day because it has its own section.
  // With today on the 9th and the 12th selected, plans for the 8th, 10th, 10th and 12th leave just
  // the 10th.
  for (const OrvoPlannedMeal& planned : state_.plannedMeals()) {
    if (planned.dayKey > today && planned.dayKey != selected && !upcoming.contains(planned.dayKey)) upcoming << planned.dayKey;
  }
  // Sorting the text sorts the days, because keys made by dateKey() are zero-padded with the year
  // first.
  std::sort(upcoming.begin(), upcoming.end());
  // Makes one day's cards in the fixed slot order from breakfast to the second snack, whatever
  // order the plans are stored in. A free slot gives no card, so an empty list means a day without
  // locked meals.
  const auto rowsOf = [this](const QString& day) {
    QList<QWidget*> rows;
    for (const OrvoDailyMealSlot slot : {OrvoDailyMealSlot::breakfast, OrvoDailyMealSlot::lunch, OrvoDailyMealSlot::dinner,
                                         OrvoDailyMealSlot::snack1, OrvoDailyMealSlot::snack2}) {
      const std::optional<OrvoPlannedMeal> planned = state_.plannedMealFor(day, slot);
      if (!planned) continue;
      auto* card = new FitnessTintedCard(FitnessTint::surface, 12);
      card->setObjectName(QStringLiteral("planned-meal-") + day + QStringLiteral("-") + orvoDailyMealSlotName(slot));
      auto* row = new QHBoxLayout(card);
      row->setContentsMargins(12, 10, 12, 10);
      row->addWidget(new OrvoIcon(QStringLiteral("lock")), 0, Qt::AlignTop);
      auto* lines = new QVBoxLayout;
      lines->addWidget(mealsHeading(mealSlotLabel(slot)));
      lines->addWidget(mealsText(planned->ingredientNames.join(QStringLiteral(", "))));
      row->addLayout(lines, 1);
      rows << card;
    }
    return rows;
  };
  QList<QWidget*> out;
  out << mealsHeading(selected == today ? QStringLiteral("My Diet \u00b7 Today") : QStringLiteral("My Diet \u00b7 Selected day"),
                      QStringLiteral("diet-section-title"));
  // Today needs no key line since the heading names it. `upcoming` leaves out the selected day, so
  // this object name is not used twice.
  if (selected != today) out << mealsText(selected, QStringLiteral("planned-day-") + selected);
  const QList<QWidget*> selectedRows = rowsOf(selected);
  if (selectedRows.isEmpty()) {
    out << mealsText(selected == today ? QStringLiteral("No meals locked for today yet.")
                                       : QStringLiteral("No meals locked for this day yet."),
                     QStringLiteral("diet-selected-empty"));
  }
  out << selectedRows;
  out << mealsHeading(QStringLiteral("Upcoming planned days"));
  if (upcoming.isEmpty()) out << mealsText(QStringLiteral("No upcoming meals planned yet."), QStringLiteral("diet-upcoming-empty"));
  OrvoTextStyle bold;
  bold.weight = 700;
  for (const QString& day : upcoming) {
    OrvoText* key = mealsText(day, QStringLiteral("planned-day-") + day);
    key->setStyleOverride(bold);
    out << key << rowsOf(day);
  }
  return out;
}

// Lays out the generator from top to bottom and ends with the planned days. Handlers change a
// field of the page and call render(), which discards this tree and builds the next one; they
// therefore hold a guarded pointer to the page and copies of values, not references into the
// widgets or the suggestion.
QWidget* OrvoFitnessPage::buildDiet() {
  QPointer<OrvoFitnessPage> self(this);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);

  auto* header = new QHBoxLayout;
  header->addWidget(mealsHeading(QStringLiteral("Current Ingredients")), 1);
  auto* myMeals = new OrvoButton(OrvoButtonKind::text, QStringLiteral("My Meals"));
  myMeals->setObjectName(QStringLiteral("fitness-my-meals"));
  connect(myMeals, &OrvoButton::clicked, this, [self] {
    if (!self) return;
    self->myMealsShown_ = true;
    self->dietScroll_ = 0;
    self->render();
  });
  header->addWidget(myMeals);
  column->addLayout(header);
  column->addWidget(mealsText(QStringLiteral(
      "Generated suggestion\u2014not medical nutrition advice. Check labels and individual allergy, religious, clinical, "
      "medication, pregnancy, disability, portion, and energy needs.")));
  column->addWidget(mealDayControls());

  QList<QWidget*> typeChips;
  for (const OrvoMealType type : {OrvoMealType::breakfast, OrvoMealType::lunch, OrvoMealType::dinner, OrvoMealType::snack}) {
    auto* chip = new OrvoChip(OrvoChipKind::choice, mealsTitleCase(orvoMealTypeName(type)));
    chip->setObjectName(QStringLiteral("diet-meal-type-") + orvoMealTypeName(type));
    chip->setSelected(type == mealType_);
    // Choice chips toggle themselves; the page decides, so the click is read and the chip rebuilt.
    connect(chip, &OrvoChip::toggled, this, [self, type] {
      if (!self) return;
      // Waits for the event loop, so the chip has finished handling its own click before render()
      // replaces it. The type is captured, as the chip may be gone by then.
      QTimer::singleShot(0, self, [self, type] {
        if (!self) return;
        self->mealType_ = type;
        // The old suggestion must go with the old type: currentSlot() follows mealType_, so a
        // lunch left on screen could otherwise be locked into the dinner slot.
        self->suggestion_.reset();
        self->generation_ = 0;
        self->render();
      });
    });
    typeChips << chip;
  }
  column->addWidget(new MealsChipWrap(typeChips));

  if (mealType_ == OrvoMealType::snack) {
    auto* snacks = new OrvoSegmentedButton({QStringLiteral("Snack 1"), QStringLiteral("Snack 2")});
    snacks->setObjectName(QStringLiteral("diet-snack-number"));
    // Snack numbers start at 1 and segments at 0: snack 2 selects segment 1, and the handler below
    // adds the 1 back.
    snacks->setSelected(snackNumber_ - 1, true);
    connect(snacks, &OrvoSegmentedButton::selectionChanged, this, [self, snacks = QPointer<OrvoSegmentedButton>(snacks)] {
      if (!self || !snacks || snacks->currentIndex() < 0) return;
      const int number = snacks->currentIndex() + 1;
      QTimer::singleShot(0, self, [self, number] {
        // A choice of the number already in use stops here, which keeps its suggestion from being
        // thrown away.
        if (!self || number == self->snackNumber_) return;
        self->snackNumber_ = number;
        self->suggestion_.reset();
        self->render();
      });
    });
    column->addWidget(snacks, 0, Qt::AlignLeft);
  }

  auto* needs = new OrvoExpandableRow(QStringLiteral("Food needs"), QStringLiteral("Apply exclusions before mixing foods."));
  needs->setObjectName(QStringLiteral("diet-food-needs"));
  needs->header()->setSubtitleMaxLines(3);  // what to do first, in full
  needs->header()->setLeadingIcon(QStringLiteral("shield"));
  QList<QWidget*> allergenChips;
  for (const QString& allergen : {QStringLiteral("peanut"), QStringLiteral("tree_nut"), QStringLiteral("milk"), QStringLiteral("egg"),
                                  QStringLiteral("fish"), QStringLiteral("shellfish"), QStringLiteral("soy"), QStringLiteral("gluten"),
                                  QStringLiteral("sesame")}) {
    // The stored key keeps its underscore and only the label loses it: "tree_nut" is shown as
    // "tree nut". Lookups, object names and toggleAllergen() use the key.
    auto* chip = new OrvoChip(OrvoChipKind::filter, QString(allergen).replace(QLatin1Char('_'), QLatin1Char(' ')));
    chip->setObjectName(QStringLiteral("diet-allergen-") + allergen);
    chip->setSelected(state_.excludedAllergens().contains(allergen));
    connect(chip, &OrvoChip::toggled, this, [self, allergen](bool selected) {
      if (self) self->toggleAllergen(allergen, selected);
    });
    allergenChips << chip;
  }
  auto* needsBody = new QVBoxLayout(needs->body());
  needsBody->setContentsMargins(16, 0, 16, 12);
  needsBody->addWidget(new MealsChipWrap(allergenChips));
  // Restored before the signal is connected, so reopening the row after a rebuild does not run the
  // handler.
  needs->setExpanded(foodNeedsOpen_);
  connect(needs, &OrvoExpandableRow::expandedChanged, this, [self](bool open) {
    if (self) self->foodNeedsOpen_ = open;
  });
  column->addWidget(needs);

  auto* generate = new OrvoButton(OrvoButtonKind::filled,
                                  suggestion_ ? QStringLiteral("Regenerate ingredients") : QStringLiteral("Generate ingredients"));
  generate->setIconName(QStringLiteral("loop"));
  generate->setObjectName(QStringLiteral("diet-generate"));
  // Without a food catalog, as after a failed load, there is nothing to generate from and the
  // button stays disabled.
  if (foods_) {
    orvoConnectPress(generate, [self] {
      if (self) self->generateMeal();
    });
  } else {
    generate->setEnabled(false);
  }
  column->addWidget(generate, 0, Qt::AlignLeft);

  if (suggestion_) {
    auto* card = new FitnessTintedCard(FitnessTint::surface, 16);
    card->setObjectName(QStringLiteral("diet-ingredients"));
    auto* rows = new QVBoxLayout(card);
    rows->setContentsMargins(16, 12, 16, 12);
    rows->setSpacing(8);
    // Locks are read from the stored active meal, not from the suggestion, so an icon changes only
    // once toggleMealLock() has saved.
    const QStringList locked = state_.activeMeal() ? state_.activeMeal()->lockedRoles() : QStringList();
    for (int i = 0; i < suggestion_->components.size(); ++i) {
      const OrvoMealComponent& component = suggestion_->components[i];
      auto* row = new QWidget;
      row->setObjectName(QStringLiteral("diet-ingredient-") + QString::number(i));
      auto* line = new QHBoxLayout(row);
      line->setContentsMargins(0, 0, 0, 0);
      auto* names = new QVBoxLayout;
      names->addWidget(mealsHeading(component.food.name));
      names->addWidget(mealsText(QStringLiteral("Ingredient ") + QString::number(i + 1)));
      line->addLayout(names, 1);
      const bool isLocked = locked.contains(component.role);
      auto* lock = fitnessIconButton(isLocked ? QStringLiteral("lock") : QStringLiteral("lock_open"),
                                     (isLocked ? QStringLiteral("Unlock") : QStringLiteral("Lock")) + QStringLiteral(" ") + component.role,
                                     !OrvoTamberloPresentation::maybeOf(this));
      lock->setObjectName(QStringLiteral("diet-ingredient-lock-") + QString::number(i));
      // Copied out because `component` refers into suggestion_, which may have been replaced by
      // the time the button is pressed.
      const QString role = component.role;
      orvoConnectPress(lock, [self, role] {
        if (self) self->toggleMealLock(role);
      });
      line->addWidget(lock);
      rows->addWidget(row);
    }
    auto* lockMeal = new OrvoButton(OrvoButtonKind::filled, savingMeal_ ? QStringLiteral("Saving meal\u2026") : QStringLiteral("Lock in meal"));
    lockMeal->setIconName(QStringLiteral("lock"));
    lockMeal->setObjectName(QStringLiteral("diet-lock-meal"));
    orvoConnectPress(lockMeal, [self] {
      if (self) self->lockMeal();
    });
    lockMeal->setEnabled(!savingMeal_ && pendingSaves_ == 0);
    rows->addWidget(lockMeal, 0, Qt::AlignLeft);
    rows->addWidget(mealsText(mealSlotLabel(currentSlot()) + QStringLiteral(" \u00b7 ") + mealDayKey(), QStringLiteral("diet-lock-target")));
    rows->addWidget(mealsText(QStringLiteral("Prepare these ingredients yourself and lock in your meal for the day you choose.")));
    column->addWidget(card);
  }

  for (QWidget* section : mealPlanSections()) column->addWidget(section);
  column->addStretch(1);
  return content;
}

// Shows the same day controls and planned sections as buildDiet() but leaves out the generator;
// the button leads back to it by clearing myMealsShown_.
QWidget* OrvoFitnessPage::buildMyMeals() {
  QPointer<OrvoFitnessPage> self(this);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  column->addWidget(mealsHeading(QStringLiteral("My Meals")));
  column->addWidget(mealDayControls());
  auto* plan = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Plan a meal"));
  plan->setIconName(QStringLiteral("add"));
  plan->setObjectName(QStringLiteral("diet-plan-meal"));
  connect(plan, &OrvoButton::clicked, this, [self] {
    if (!self) return;
    self->myMealsShown_ = false;
    self->dietScroll_ = 0;
    self->render();
  });
  column->addWidget(plan, 0, Qt::AlignLeft);
  for (QWidget* section : mealPlanSections()) column->addWidget(section);
  column->addStretch(1);
  return content;
}

// Generates a meal, stores it as the active meal and only then shows it. Locked foods of the
// present meal go into the input, and their roles stay locked in the new one. If no meal is found,
// a message appears and the stored meal stays.
QCoro::Task<void> OrvoFitnessPage::generateMeal() {
  if (!foods_) co_return;
  QPointer<OrvoFitnessPage> self(this);
  QList<QPair<QString, QString>> lockedFoods;
  const std::optional<OrvoStoredMeal>& active = state_.activeMeal();
  // Locks carry over only within one meal type: foods locked for lunch are not forced into a
  // dinner. A locked role without a food is passed over and loses its lock in the new meal.
  if (active && active->type() == orvoMealTypeName(mealType_)) {
    for (const QString& role : active->lockedRoles()) {
      if (const std::optional<QString> food = active->foodIdFor(role)) lockedFoods.append({role, *food});
    }
  }
  OrvoMealInput input;
  input.mealType = mealType_;
  // The seed is today's key, not the chosen meal day, so paging through the days does not change
  // it.
  input.seed = dayKey();
  // Uses the present number and then advances it, so successive presses pass 0, 1, 2. The number
  // moves on even when no meal is found or the save fails.
  input.generationIndex = generation_++;
  input.excludedFoodIds = state_.excludedFoodIds();
  input.excludedAllergens = state_.excludedAllergens();
  input.lockedFoodIds = lockedFoods;
  const OrvoMealResult result = OrvoMealGenerator::generate(*foods_, input);
  if (!result.suggestion) {
    showMessage(result.message.isEmpty() ? QStringLiteral("No eligible meal is available.") : result.message);
    render();
    co_return;
  }
  const OrvoMealSuggestion suggestion = *result.suggestion;
  QList<OrvoStoredMeal::RoleFood> foodIds;
  for (const OrvoMealComponent& component : suggestion.components) foodIds.append({component.role, component.food.id});
  QStringList lockedRoles;
  for (const auto& pair : lockedFoods) lockedRoles << pair.first;
  OrvoFitnessState::Changes changes;
  changes.activeMeal = OrvoStoredMeal(suggestion.id, orvoMealTypeName(suggestion.mealType), foodIds, lockedRoles,
                                      suggestion.generationIndex, false);
  try {
    auto saving = save(state_.copyWith(changes));
    co_await std::move(saving);
    if (!self) co_return;
    // Set only after the save, so the suggestion and the stored active meal carry the same id,
    // which lockMeal() demands. save() has already rendered, but with the old suggestion, hence
    // the second render().
    self->suggestion_ = suggestion;
    self->render();
  } catch (const std::exception&) {
    // The previous suggestion stays; a failed save of a generated meal says nothing.
  }
}

// Adds the role to the locked ones or removes it, then saves. The role is taken by value because
// the button that held it is replaced when save() renders. Without an active meal nothing happens.
QCoro::Task<void> OrvoFitnessPage::toggleMealLock(QString role) {
  const std::optional<OrvoStoredMeal>& active = state_.activeMeal();
  if (!active) co_return;
  QStringList roles = active->lockedRoles();
  if (roles.contains(role)) {
    roles.removeAll(role);
  } else {
    roles << role;
  }
  OrvoFitnessState::Changes changes;
  changes.activeMeal = active->copyWith(roles);
  try {
    auto saving = save(state_.copyWith(changes));
    co_await std::move(saving);
  } catch (const std::exception&) {
    // Nothing changes; a failed lock toggle says nothing.
  }
}

QCoro::Task<void> OrvoFitnessPage::toggleAllergen(QString allergen, bool excluded) {
  QStringList allergens = state_.excludedAllergens();
  // Removed first in either case, so switching an allergen on twice cannot list it twice.
  allergens.removeAll(allergen);
  if (excluded) allergens << allergen;
  OrvoFitnessState::Changes changes;
  changes.excludedAllergens = allergens;
  QPointer<OrvoFitnessPage> self(this);
  try {
    auto saving = save(state_.copyWith(changes));
    co_await std::move(saving);
  } catch (const std::exception&) {
    // Nothing changes; the chip goes back to the stored choice.
    if (self) self->render();
  }
}

// Writes the shown meal into the chosen day and slot, asking first if that slot is taken. Day,
// slot and suggestion are copied before the first wait, so the question, the write and the message
// speak of the same meal.
QCoro::Task<void> OrvoFitnessPage::lockMeal() {
  const std::optional<OrvoStoredMeal> active = state_.activeMeal();
  // The ids must match, so that what is locked is the meal the user sees and also the one in the
  // stored state.
  if (savingMeal_ || pendingSaves_ > 0 || !suggestion_ || !active || active->id() != suggestion_->id) co_return;
  QPointer<OrvoFitnessPage> self(this);
  const QString day = mealDayKey();
  const OrvoDailyMealSlot slot = currentSlot();
  const std::optional<OrvoPlannedMeal> existing = state_.plannedMealFor(day, slot);
  const OrvoMealSuggestion suggestion = *suggestion_;
  // Set before the question is asked, which keeps the Diet tab blocked from here until the end,
  // through the dialog and the save.
  savingMeal_ = true;
  render();
  try {
    bool go = true;
    if (existing) {
      auto* text = mealsText(mealSlotLabel(slot) + QStringLiteral(" on ") + day + QStringLiteral(" already has ") +
                             existing->ingredientNames.join(QStringLiteral(", ")) + QStringLiteral("."));
      auto* scroll = new OrvoScrollView(text);
      // The height follows the text up to a limit: a text 100 high gives 116, one 300 high gives
      // 240 and scrolls.
      scroll->setMinimumSize(320, std::min(240, text->sizeHint().height() + 16));
      auto* box = new OrvoDialogBox(QStringLiteral("Replace locked meal?"), scroll,
                                    {OrvoDialogAction{QStringLiteral("Keep current"), false},
                                     OrvoDialogAction{QStringLiteral("Replace"), true, true}});
      QFuture<QVariant> answered = orvoShowDialog(this, box, {QStringLiteral("diet-replace-meal")});
      const QVariant answer = co_await answered;
      // Only an explicit true replaces the meal; a dialog closed without an answer counts as a no.
      // The page is tested too, so `go` being true means `self` can be used below.
      go = self && answer.userType() == QMetaType::Bool && answer.toBool();
    }
    if (go) {
      QStringList names;
      for (const OrvoMealComponent& component : suggestion.components) names << component.food.name;
      auto saving = self->save(self->state_.lockMeal(day, names, *active, existing.has_value(), slot));
      co_await std::move(saving);
      if (self) self->showMessage(mealSlotLabel(slot) + QStringLiteral(" locked for ") + day + QStringLiteral("."));
    }
  } catch (const OrvoError& error) {
    if (self) self->showMessage(QStringLiteral("Meal could not be saved: ") + error.message());
  } catch (const std::exception&) {
    if (self) self->showMessage(QStringLiteral("Meal could not be saved: ") + OrvoFitnessStore::kLoadFailure);
  }
  // Reached after success, refusal and failure alike: unless the flag is cleared here, the tab
  // would stay blocked.
  if (self) {
    self->savingMeal_ = false;
    self->render();
  }
}
