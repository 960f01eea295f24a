/*
 * Runs the Fitness screen: one stored state, a render() that draws it, and coroutines that change
 * it. load() reads the saved state and the food catalog; later actions make a changed copy and
 * pass it to save(), which adopts it only after it has been written. render() brings the bar, the
 * navigation and the one visible view into line with that state and with flags such as dietTab_
 * and workoutShown_. Code that resumes after a wait must check that the page still exists before
 * touching it, and a rebuild set off by a control's own signal is put off to the event loop.
 */
#include "app/fitness/pages/orvo_fitness_page.h"

#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStackedLayout>
#include <qcoro/qcorofuture.h>

#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_worker.h"
#include "app/fitness/pages/orvo_fitness_collection.h"
#include "app/fitness/pages/orvo_fitness_widgets.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/theme/orvo_theme_markers.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_scope.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"

using namespace orvo::fitness;

namespace {

// The leading colon makes QFile read this from the resources built into the program, not from
// disk.
const QString kFoodAsset = QStringLiteral(":/assets/fitness/foods_across_50_diets.json");

// Runs inside the task that load() hands to orvoInBackground(), so it must touch no widget or page
// field. A missing file throws, and load() turns that into its failure sentence.
QByteArray readFoodAsset() {
  QFile asset(kFoodAsset);
  if (!asset.open(QIODevice::ReadOnly)) throw OrvoStateError(QStringLiteral("The food catalog is missing."));
  return asset.readAll();
}

// Swallows every pointer and key event meant for what lies under it while the body is busy.
class InputBlocker : public QWidget {
 public:
  // Strong focus lets updateBlock() give it the keyboard; without the focus, keys would still go
  // to the control below that had it.
  explicit InputBlocker(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("fitness-input-block"));
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  // Accepting the event and returning true ends its journey: a mouse or key event left unaccepted
  // would travel on to the parent widget. Tab arrives as a key press too, so it cannot move the
  // focus out from under the blocker. Painting, resizing and the rest keep their usual handling.
  bool event(QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
        event->accept();
        return true;
      default:
        return QWidget::event(event);
    }
  }
};

}  // namespace

// Leaves the other dependencies empty, so the process environment and the built-in food catalog
// are used.
OrvoFitnessPage::OrvoFitnessPage(std::function<QDateTime()> now, QWidget* parent)
    : OrvoFitnessPage(Dependencies{std::move(now), std::nullopt, {}, {}}, parent) {}

// Sets up in a fixed order: the store, the lasting widgets, a first render(), and the load last of
// all. The widgets must exist before render(), which does nothing without them.
OrvoFitnessPage::OrvoFitnessPage(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), deps_(std::move(dependencies)) {
  setObjectName(QStringLiteral("fitness-page"));
  const OrvoEnvironmentMap environment = deps_.environment.value_or(orvoProcessEnvironment());
  // When the environment yields no file, repository_ stays null; load() and save() then report a
  // failure instead of using it.
  if (const std::optional<QString> file = OrvoFitnessStore::defaultFile(environment)) {
    repository_ = std::make_unique<OrvoFitnessStore>(*file, deps_.writer);
  }
  build();
  QPointer<OrvoFitnessPage> self(this);
  orvoWatchTamberloLook(this, [self] {
    if (!self) return;
    // renderBar() keeps its bar as long as the tab kind is the same, so a new look must mark it as
    // unbuilt to have it made again.
    self->barBuilt_ = false;
    self->updateTablet();
    // updateTablet() renders only if the tablet state flipped, so this call covers a change of
    // look at the same width.
    self->render();
  });
  render();
  // Started from the event loop: a quick failure then finds the page already placed under the
  // messenger that shows its sentence.
  QTimer::singleShot(0, this, [self] {
    if (self) self->load();
  });
}

OrvoFitnessPage::~OrvoFitnessPage() = default;

// The page's single source of time; a clock given in the dependencies moves today for the day
// keys, the meal day and the generator's seed together.
QDateTime OrvoFitnessPage::now() const { return deps_.now ? deps_.now() : QDateTime::currentDateTime(); }

// Pads with zeros, so month 3 and day 9 become "03" and "09". The Diet tab compares and sorts
// these keys as text: unpadded, "10" would come before "9".
QString OrvoFitnessPage::dateKey(const QDate& date) {
  return QStringLiteral("%1-%2-%3")
      .arg(date.year(), 4, 10, QLatin1Char('0'))
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString OrvoFitnessPage::dayKey() const { return dateKey(now().date()); }
// While no day has been chosen the meal day is today and moves on at midnight; a chosen day stays
// put.
QDate OrvoFitnessPage::mealDay() const { return mealDate_.value_or(now().date()); }
QString OrvoFitnessPage::mealDayKey() const { return mealDate_ ? dateKey(*mealDate_) : dayKey(); }

// Joins meal type and snack number into the slot that lockMeal() writes to. Any snack number other
// than 1 means the second snack. The line after the switch only serves a value outside the enum.
OrvoDailyMealSlot OrvoFitnessPage::currentSlot() const {
  switch (mealType_) {
    case OrvoMealType::breakfast: return OrvoDailyMealSlot::breakfast;
    case OrvoMealType::lunch: return OrvoDailyMealSlot::lunch;
    case OrvoMealType::dinner: return OrvoDailyMealSlot::dinner;
    case OrvoMealType::snack: return snackNumber_ == 1 ? OrvoDailyMealSlot::snack1 : OrvoDailyMealSlot::snack2;
  }
  return OrvoDailyMealSlot::breakfast;
}

QString OrvoFitnessPage::mealSlotLabel(OrvoDailyMealSlot slot) {
  switch (slot) {
    case OrvoDailyMealSlot::breakfast: return QStringLiteral("Breakfast");
    case OrvoDailyMealSlot::lunch: return QStringLiteral("Lunch");
    case OrvoDailyMealSlot::dinner: return QStringLiteral("Dinner");
    case OrvoDailyMealSlot::snack1: return QStringLiteral("Snack 1");
    case OrvoDailyMealSlot::snack2: return QStringLiteral("Snack 2");
  }
  return {};
}

// ---- loading and saving ----

QCoro::Task<void> OrvoFitnessPage::load() {
  // Loads the stored state, then parses the catalog in the background, and applies neither until
  // both have succeeded. The page is checked after each wait, as it can be closed in between.
  QPointer<OrvoFitnessPage> self(this);
  try {
    // Thrown inside the try, so a missing store takes the same path as an unreadable file.
    if (!repository_) throw OrvoStateError(OrvoFitnessStore::kLoadFailure);
    auto loading = repository_->load();
    OrvoFitnessState loaded = co_await std::move(loading);
    if (!self) co_return;
    std::function<QByteArray()> read = deps_.readFoodCatalog ? deps_.readFoodCatalog : std::function<QByteArray()>(&readFoodAsset);
    auto parsing = orvoInBackground([read] { return OrvoFoodCatalog::fromJsonString(read()); });
    OrvoFoodCatalog catalog = co_await std::move(parsing);
    if (!self) co_return;
    state_ = std::move(loaded);
    workoutShown_ = !state_.workout().isEmpty();
    // Set before restoreMeal(), which looks foods up in it. It also tells the catch block how far
    // things got: if restoreMeal() throws, the catalog is present, the loaded state stays and
    // saving remains possible.
    foods_ = std::move(catalog);
    restoreMeal();
    loading_ = false;
  } catch (const std::exception& error) {
    if (!self) co_return;
    const auto* known = dynamic_cast<const OrvoError*>(&error);
    const QString sentence = known ? known->message() : OrvoFitnessStore::kLoadFailure;
    // A failure before anything was applied means the file or the catalog could not be read:
    // from here on nothing may be written, so the file keeps its bytes.
    if (!foods_) {
      loadFailure_ = sentence;
      state_ = OrvoFitnessState();
      workoutShown_ = false;
    }
    loading_ = false;
    render();
    showMessage(sentence);
    co_return;
  }
  render();
}

// Turns the stored active meal back into the suggestion on screen. A stored generation index of 4
// makes the next one 5. An unknown meal type throws and ends up in load()'s catch block.
void OrvoFitnessPage::restoreMeal() {
  const std::optional<OrvoStoredMeal>& active = state_.activeMeal();
  if (!active || !foods_) return;
  const std::optional<OrvoMealType> type = orvoMealTypeFromName(active->type());
  if (!type) throw OrvoFormatError(OrvoFitnessStore::kLoadFailure);
  mealType_ = *type;
  generation_ = active->generationIndex() + 1;
  QList<OrvoMealComponent> components;
  for (const OrvoStoredMeal::RoleFood& entry : active->foodIdsByRole()) {
    const OrvoFood* food = foods_->byId(entry.second);
    // One food missing from the catalog means no suggestion is shown at all, instead of a meal
    // with a gap. The meal type and generation number set above remain.
    if (!food) return;
    components << OrvoMealComponent{entry.first, *food};
  }
  suggestion_ = OrvoMealSuggestion{active->id(), *type, components, active->generationIndex()};
}

// The one way the page writes its state. It counts the save as pending, renders so that controls
// go dead, writes, adopts the new state on success and renders again. Failures reach the caller,
// who decides what to tell the user. The state is replaced as a whole, which is why lockMeal() and
// createDailyWorkout() refuse to start while another save is pending.
QCoro::Task<void> OrvoFitnessPage::save(OrvoFitnessState state) {
  if (loadFailure_) throw OrvoStateError(*loadFailure_);
  if (!repository_) throw OrvoStateError(OrvoFitnessStore::kLoadFailure);
  QPointer<OrvoFitnessPage> self(this);
  ++pendingSaves_;
  render();
  // The failure is held back so that the counter drops and the page is redrawn first. Rethrown at
  // once, it would leave pendingSaves_ raised and the controls disabled.
  std::exception_ptr failure;
  try {
    auto saving = repository_->save(state);
    co_await std::move(saving);
    // Moved from only now, after the store has finished with it. Until then state_ still holds
    // what was last saved, so a failed write needs no undoing.
    if (self) state_ = std::move(state);
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) {
    --pendingSaves_;
    render();
  }
  if (failure) std::rethrow_exception(failure);
}

// ---- frame ----

void OrvoFitnessPage::build() {
  // Makes the widgets that last as long as the page and leaves empty slots for the rest. The
  // render functions fill those slots and replace their contents; the two lists, the search field
  // and the blocker are never rebuilt.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  barSlot_ = new QVBoxLayout;
  barSlot_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(barSlot_);

  auto* body = new QWidget;
  bodyStack_ = new QStackedLayout(body);
  auto* loadingView = new QWidget;
  auto* loadingColumn = new QVBoxLayout(loadingView);
  auto* loadingText = new OrvoText(QStringLiteral("Loading Fitness\u2026"));
  loadingText->setObjectName(QStringLiteral("fitness-loading"));
  loadingColumn->addWidget(loadingText, 0, Qt::AlignCenter);
  // Must be added first: render() picks the loading view as index 0 and the main view as index 1.
  bodyStack_->addWidget(loadingView);

  main_ = new QWidget;
  auto* mainColumn = new QVBoxLayout(main_);
  mainColumn->setContentsMargins(0, 8, 0, 0);
  mainColumn->setSpacing(8);
  navSlot_ = new QVBoxLayout;
  navSlot_->setContentsMargins(12, 0, 12, 0);
  mainColumn->addLayout(navSlot_);
  auto* contentHolder = new QWidget;
  content_ = new QStackedLayout(contentHolder);
  mainColumn->addWidget(contentHolder, 1);
  bodyStack_->addWidget(main_);

  // The header comes before its list, which takes ownership of it; the page keeps a pointer so
  // that renderExercises() can change what is inside.
  catalogHeader_ = buildExercisesHeader();
  catalog_ = new OrvoFitnessCollection(catalogHeader_, QMargins(12, 0, 12, 24));
  catalog_->setObjectName(QStringLiteral("fitness-catalog"));
  rowHeights_ = std::make_unique<FitnessRowHeights>(catalog_);
  content_->addWidget(catalog_);

  auto* workoutHeader = new QWidget;
  auto* workoutHeaderColumn = new QVBoxLayout(workoutHeader);
  workoutHeaderColumn->setContentsMargins(0, 0, 0, 0);
  workout_ = new OrvoFitnessCollection(workoutHeader, QMargins(16, 0, 16, 16));
  workout_->setObjectName(QStringLiteral("fitness-workout-list"));
  content_->addWidget(workout_);

  dietHolder_ = new QWidget;
  dietSlot_ = new QVBoxLayout(dietHolder_);
  dietSlot_->setContentsMargins(0, 0, 0, 0);
  content_->addWidget(dietHolder_);

  // A child of the main view outside its layouts, so that it can lie on top of everything there.
  // Nothing sizes it by itself: updateBlock() and resizeEvent() do. The app bar lies outside the
  // main view and is not covered.
  blocker_ = new InputBlocker(main_);
  blocker_->hide();

  // Read before the chrome is made, so the chrome and tablet_ start out agreeing; updateTablet()
  // acts only on later differences.
  tablet_ = tabletFitness();
  chrome_ = new OrvoTamberloResponsiveChrome(tablet_, body, [this](QWidget* content) { return fitnessTabletWindow(content); });
  column->addWidget(chrome_, 1);
}

// Needs both the Tamberlo presentation around the page and a window at least kTabletWidth wide.
// The window is measured, not the page, so margins and neighbours do not count against it.
bool OrvoFitnessPage::tabletFitness() const {
  if (!OrvoTamberloPresentation::maybeOf(this)) return false;
  return window()->width() >= kTabletWidth;
}

void OrvoFitnessPage::updateTablet() {
  const bool tablet = tabletFitness();
  // Resizing brings many calls here; without this return each would rebuild the page, where only
  // crossing the threshold should.
  if (tablet == tablet_) return;
  tablet_ = tablet;
  if (chrome_) chrome_->setTablet(tablet_);
  render();
}

// Given to the chrome as the wrapper for its tablet form: the body with 12 at either side, on the
// Tamberlo backdrop.
QWidget* OrvoFitnessPage::fitnessTabletWindow(QWidget* body) {
  auto* margin = new QWidget;
  auto* row = new QVBoxLayout(margin);
  row->setContentsMargins(12, 0, 12, 0);
  row->addWidget(body);
  return new OrvoTamberloBackdrop(margin);
}

bool OrvoFitnessPage::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // Being shown or moved to another parent can change both the surrounding presentation and the
  // window, so the tablet state is asked for again once the base class has handled the event.
  if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) updateTablet();
  return handled;
}

void OrvoFitnessPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateTablet();
  if (blocker_) blocker_->setGeometry(main_->rect());
}

void OrvoFitnessPage::showMessage(const QString& text) { orvoShowSnackBar(this, OrvoSnackBarRequest{text}); }

void OrvoFitnessPage::renderBar() {
  // While loading, the bar is the one for exercises, whichever tab is set.
  const bool diet = !loading_ && dietTab_;
  // The bar differs only between Diet and the rest, so the many calls from render() keep the
  // present one, and with it the focus of its button.
  if (barBuilt_ && barForDiet_ == diet) return;
  barBuilt_ = true;
  barForDiet_ = diet;
  if (bar_) {
    // Out of the slot at once: the old bar is deleted only when the event loop comes round.
    barSlot_->removeWidget(bar_);
    bar_->hide();
    bar_->deleteLater();
  }
  OrvoAppBarConfig config;
  config.title = new OrvoText(QStringLiteral("Fitness"));
  if (!diet) {
    auto* about = fitnessIconButton(QStringLiteral("info_outline"), QStringLiteral("About Fitness"), !OrvoTamberloPresentation::maybeOf(this));
    about->setObjectName(QStringLiteral("fitness-about"));
    QPointer<OrvoFitnessPage> self(this);
    orvoConnectPress(about, [self] {
      if (self) self->showAbout();
    });
    config.actions << about;
  }
  bar_ = new OrvoAppBar(config);
  barSlot_->addWidget(bar_);
  // Made again after the page's content, it still comes first for Tab.
  orvoPlaceFirstInFocusChain(bar_);
  bar_->show();
}

void OrvoFitnessPage::showAbout() {
  auto* text = new OrvoText(QStringLiteral(
      "Build a focused workout or current meal. Suggestions are educational and are not medical advice."));
  text->setWordWrap(true);
  auto* scroll = new OrvoScrollView(text);
  scroll->setMinimumHeight(std::min(240, text->sizeHint().height() + 16));
  orvoShowDialog(this, new OrvoDialogBox(QStringLiteral("Velmor Fitness"), scroll, {}), {QStringLiteral("fitness-about")});
}

// Returns the tabs untouched on narrow windows; otherwise puts them in a card below an icon, a
// title and a line for the current tab. The result owns the tabs either way, so renderNavigation()
// need only delete what it got back.
QWidget* OrvoFitnessPage::tabletFitnessNavigation(QWidget* tabs) {
  if (!tablet_) return tabs;
  auto* inner = new QWidget;
  auto* column = new QVBoxLayout(inner);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(16);
  auto* header = new QWidget;
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(16);
  row->addWidget(new FitnessIconTile(dietTab_ ? QStringLiteral("restaurant") : QStringLiteral("fitness_center")), 0, Qt::AlignTop);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(4);
  auto* title = new OrvoText(dietTab_ ? QStringLiteral("Your daily nourishment") : QStringLiteral("Move with purpose"));
  title->setObjectName(QStringLiteral("fitness-tablet-title"));
  auto* subtitle = new OrvoText(dietTab_ ? QStringLiteral("Ingredients, prepared meals and your personal menu.")
                                         : QStringLiteral("Explore exercises and shape your next workout."));
  subtitle->setWordWrap(true);
  const OrvoTamberloPalette& palette = orvoTamberloLookAt(this).palette();
  OrvoTextStyle titleStyle;
  titleStyle.family = QStringLiteral("Libre Caslon Display");
  titleStyle.size = 28;
  titleStyle.color = palette.ink;
  title->setStyleOverride(titleStyle);
  OrvoTextStyle subtitleStyle;
  subtitleStyle.color = palette.muted;
  subtitleStyle.height = 1.4;
  subtitle->setStyleOverride(subtitleStyle);
  lines->addWidget(title);
  lines->addWidget(subtitle);
  row->addLayout(lines, 1);
  column->addWidget(header);
  column->addWidget(tabs, 0, Qt::AlignLeft);
  auto* surface = new OrvoTamberloSurface(inner);
  surface->setObjectName(QStringLiteral("fitness-tablet-header"));
  surface->setBorderRadius(OrvoCornerRadii::all(24));
  surface->setPadding(OrvoInsets::all(20));
  return surface;
}

void OrvoFitnessPage::renderNavigation() {
  // nav_ is the tabs themselves or the card around them; deleting it removes both. It goes later
  // because a signal from it may have led here.
  if (nav_) {
    nav_->hide();
    nav_->deleteLater();
  }
  tabs_ = new OrvoSegmentedButton({QStringLiteral("Exercises"), QStringLiteral("Diet")});
  tabs_->setObjectName(QStringLiteral("fitness-tabs"));
  // Selected before the signal is connected, so drawing the current tab is not mistaken for the
  // user choosing it.
  tabs_->setSelected(dietTab_ ? 1 : 0, true);
  tabs_->setEnabled(pendingSetChanges_ == 0);
  QPointer<OrvoFitnessPage> self(this);
  connect(tabs_, &OrvoSegmentedButton::selectionChanged, this, [self, tabs = QPointer<OrvoSegmentedButton>(tabs_)] {
    if (!self || !tabs) return;
    // Read now, while the control exists; by the time the timer fires it may have been replaced.
    const int chosen = tabs->currentIndex();
    // Deferred: the choice rebuilds the control that is still delivering its own signal.
    QTimer::singleShot(0, self, [self, chosen] {
      if (self && chosen >= 0) self->chooseTab(chosen == 1);
    });
  });
  nav_ = tabletFitnessNavigation(tabs_);
  navSlot_->addWidget(nav_);
  // Made again after the lists below it, it still comes first for Tab.
  orvoPlaceFirstInFocusChain(nav_);
  // Shown now, not on the layout's later turn: what the user sees follows the state at once.
  nav_->show();
}

void OrvoFitnessPage::chooseTab(bool diet) {
  // Checked again although the tabs are disabled in this case: the call is deferred, and a set
  // change may have begun since the click.
  if (pendingSetChanges_ > 0) return;
  dietTab_ = diet;
  // Clearing both flags makes a tab open on its main view: the catalog for Exercises, the
  // generator for Diet.
  workoutShown_ = false;
  myMealsShown_ = false;
  render();
}

// Covers the main view while input could interfere with running work. Creating a workout blocks
// either tab; a pending save or a meal being locked blocks only Diet. render() calls this last,
// after the new controls exist.
void OrvoFitnessPage::updateBlock() {
  const bool blocked = creatingWorkout_ || (dietTab_ && (savingMeal_ || pendingSaves_ > 0));
  blocker_->setGeometry(main_->rect());
  if (blocked) {
    // Raised on every rebuild: controls made since would otherwise stand above it.
    blocker_->raise();
    // Focus is taken only as the blocker appears. Taken on each call, it would be pulled away from
    // an open dialog whenever the page renders behind it.
    if (!blocker_->isVisible()) {
      blocker_->show();
      blocker_->setFocus();
    }
  } else {
    blocker_->hide();
  }
}

// Brings what is visible into line with the page's fields and can be called at any time, as often
// as needed. Just one of the three views is refreshed, with Diet going before the workout list and
// that before the catalog; a hidden view may be out of date until its turn comes.
void OrvoFitnessPage::render() {
  // Before build() there is nothing to draw into.
  if (!bodyStack_) return;
  renderBar();
  bodyStack_->setCurrentIndex(loading_ ? 0 : 1);
  if (loading_) return;
  renderNavigation();
  if (dietTab_) {
    renderDiet();
    content_->setCurrentWidget(dietHolder_);
  } else if (workoutShown_) {
    renderWorkout();
    content_->setCurrentWidget(workout_);
  } else {
    renderExercises();
    content_->setCurrentWidget(catalog_);
  }
  updateBlock();
}

// ---- exercise catalog ----

QString OrvoFitnessPage::prescriptionKinds(const OrvoExercise& exercise) {
  // Keeps the exercise's own order: repetitions followed by duration gives "reps / time". Without
  // kinds the text is empty.
  QStringList kinds;
  for (const OrvoPrescriptionKind kind : exercise.prescriptionKinds) {
    switch (kind) {
      case OrvoPrescriptionKind::repetitions: kinds << QStringLiteral("reps"); break;
      case OrvoPrescriptionKind::duration: kinds << QStringLiteral("time"); break;
      case OrvoPrescriptionKind::distance: kinds << QStringLiteral("distance"); break;
    }
  }
  return kinds.join(QStringLiteral(" / "));
}

// Joins the kinds with the title of the first source, so further sources are not named.
// renderCatalogRows() measures with the same text that the row shows, which keeps the measured
// height true.
QString OrvoFitnessPage::exerciseSubtitle(const OrvoExercise& exercise) {
  const QString source = exercise.sources.isEmpty() ? QString() : exercise.sources.first().title;
  return prescriptionKinds(exercise) + QStringLiteral(" \u00b7 ") + source;
}

QString OrvoFitnessPage::levelSummary(const OrvoWorkoutLevelInfo& info) {
  return QString::number(info.exerciseCount) + QStringLiteral(" exercises \u00b7 ") + QString::number(info.sets) +
         QStringLiteral(" ") + (info.sets == 1 ? QStringLiteral("set") : QStringLiteral("sets")) + QStringLiteral(" each");
}

// Built once and kept, so the search field holds its text and focus while things around it change.
// From the top: a slot for the plans and the create button, the field, and, once an exercise is
// selected, a card that renderExercises() appends.
QWidget* OrvoFitnessPage::buildExercisesHeader() {
  auto* header = new QWidget;
  auto* column = new QVBoxLayout(header);
  column->setContentsMargins(0, 4, 0, 8);
  column->setSpacing(12);
  catalogHeaderSlot_ = new QVBoxLayout;
  catalogHeaderSlot_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(catalogHeaderSlot_);
  searchField_ = new OrvoTextField(QStringLiteral("Search exercises or military collections"));
  searchField_->setObjectName(QStringLiteral("fitness-search"));
  searchField_->setPrefixIcon(QStringLiteral("search"));
  QPointer<OrvoFitnessPage> self(this);
  connect(searchField_, &OrvoTextField::textChanged, this, [self](const QString& text) {
    if (!self) return;
    self->search_ = text;
    // The search changes the rows only: the plans, the create button and the selection stay.
    self->renderCatalogRows();
  });
  column->addWidget(searchField_);
  return header;
}

// Rebuilds the buttons above the search field and the card for the selected exercise, then
// refreshes the rows. Typing in the search field skips all this and goes to renderCatalogRows()
// directly.
void OrvoFitnessPage::renderExercises() {
  QPointer<OrvoFitnessPage> self(this);
  if (catalogHeaderParts_) {
    catalogHeaderParts_->hide();
    catalogHeaderParts_->deleteLater();
  }
  catalogHeaderParts_ = new QWidget;
  auto* parts = new QVBoxLayout(catalogHeaderParts_);
  parts->setContentsMargins(0, 0, 0, 0);
  parts->setSpacing(12);

  auto* plans = new QWidget;
  plans->setMaximumWidth(560);
  auto* planRow = new QHBoxLayout(plans);
  planRow->setContentsMargins(0, 0, 0, 0);
  planRow->setSpacing(12);
  const QString workoutSubtitle =
      state_.workout().isEmpty()
          ? QStringLiteral("Your exercises and progress")
          : QString::number(state_.workout().size()) + QStringLiteral(" exercises \u00b7 ") +
                QString::number(state_.remainingWorkoutSets()) + QStringLiteral(" sets remaining");
  planRow->addWidget(new FitnessPlanButton(workoutSubtitle, QStringLiteral("checklist"), QStringLiteral("fitness-my-workout"),
                                           QStringLiteral("My Workout"), [self] {
                                             if (!self) return;
                                             self->workoutShown_ = true;
                                             self->render();
                                           }));
  planRow->addWidget(new FitnessPlanButton(QStringLiteral("Your daily meals and plans"), QStringLiteral("restaurant"),
                                           QStringLiteral("fitness-my-meals"), QStringLiteral("My Meals"), [self] {
                                             if (!self) return;
                                             self->dietTab_ = true;
                                             self->myMealsShown_ = true;
                                             self->workoutShown_ = false;
                                             self->render();
                                           }));
  // Centred, taking the width up to its most: an aligned item would keep to its preferred width
  // while the column measured its height at the full width, squeezing the cards.
  auto* centred = new QHBoxLayout;
  centred->addStretch(1);
  // The stretches of 1, 1000 and 1 give nearly all the width to the cards until their maximum
  // stops them. A row 400 wide gives them about 399; one 1000 wide gives them 560 and leaves 220
  // on either side.
  centred->addWidget(plans, 1000);
  centred->addStretch(1);
  parts->addLayout(centred);

  auto* create = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Create your daily workout plan"));
  create->setIconName(QStringLiteral("auto_awesome"));
  create->setObjectName(QStringLiteral("fitness-create-daily-plan"));
  orvoConnectPress(create, [self] {
    if (self) self->createDailyWorkout();
  });
  create->setEnabled(!creatingWorkout_ && pendingSaves_ == 0);
  parts->addWidget(create);
  catalogHeaderSlot_->addWidget(catalogHeaderParts_);
  // Made again after the search field below them, they still come first for Tab.
  orvoPlaceFirstInFocusChain(catalogHeaderParts_);
  catalogHeaderParts_->show();

  auto* header = qobject_cast<QVBoxLayout*>(catalogHeader_->layout());
  if (QWidget* old = catalogHeader_->findChild<QWidget*>(QStringLiteral("fitness-selected-card"), Qt::FindDirectChildrenOnly)) {
    old->hide();
    old->deleteLater();
  }
  // An id the catalog does not know gives null, and no card is made, just as when nothing is
  // selected.
  const OrvoExercise* selected = selectedExercise_ ? OrvoExerciseCatalog::byId(*selectedExercise_) : nullptr;
  if (selected) {
    auto* card = new FitnessTintedCard(FitnessTint::secondaryContainer);
    card->setObjectName(QStringLiteral("fitness-selected-card"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 16, 12);
    row->addWidget(new OrvoIcon(QStringLiteral("check_circle")));
    auto* lines = new QVBoxLayout;
    auto* name = new OrvoText(selected->name + QStringLiteral(" selected"));
    name->setRole(&OrvoTextTheme::titleMedium);
    auto* hint = new OrvoText(QStringLiteral("Choose sets and repetitions, time, or distance."));
    hint->setWordWrap(true);
    lines->addWidget(name);
    lines->addWidget(hint);
    row->addLayout(lines, 1);
    auto* choose = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Choose"));
    choose->setObjectName(QStringLiteral("fitness-choose"));
    // A copy, so the handler does not depend on the pointer; editPrescription() takes its own copy
    // in turn and keeps it while the dialog is open.
    const OrvoExercise exercise = *selected;
    orvoConnectPress(choose, [self, exercise] {
      // No existing item is passed, so the new entry starts with no completed sets.
      if (self) self->editPrescription(exercise, std::nullopt);
    });
    row->addWidget(choose);
    header->addWidget(card);
    card->show();
  }

  renderCatalogRows();
}

// Flattens the search result into catalogRows_, where a row is either a heading with a null
// exercise or an exercise with an empty heading. Categories stand in the order the search first
// meets them. The rows must be complete before the list is told, since its callbacks read them by
// index.
void OrvoFitnessPage::renderCatalogRows() {
  QPointer<OrvoFitnessPage> self(this);
  // The search and the grouping run afresh on every keystroke: one pass over the catalog.
  catalogRows_.clear();
  const QList<OrvoExercise> found = OrvoExerciseCatalog::search(search_);
  QStringList categories;
  QHash<QString, QList<const OrvoExercise*>> groups;
  for (const OrvoExercise& exercise : found) {
    // `found` dies with this function while the rows live on, so they point at the catalog's own
    // entry instead of the search's copy.
    const OrvoExercise* stable = OrvoExerciseCatalog::byId(exercise.id);
    if (!stable) continue;
    // Asked before the next line, which creates the group; the other way round no category would
    // ever be listed.
    if (!groups.contains(exercise.category)) categories << exercise.category;
    groups[exercise.category] << stable;
  }
  for (const QString& category : categories) {
    const QList<const OrvoExercise*>& members = groups[category];
    // Groups of 3 and 2 exercises give 7 rows: headings at 0 and 4, exercises at 1 to 3 and at 5
    // and 6.
    catalogRows_.append({category + QStringLiteral(" \u00b7 ") + QString::number(members.size()) + QStringLiteral(" exercises"), nullptr});
    for (const OrvoExercise* exercise : members) catalogRows_.append({QString(), exercise});
  }
  catalog_->replaceItems(
      int(catalogRows_.size()),
      [self](int index, int width) {
        if (!self) return 0;
        // The list measures its rows in order from the first: the look is checked once a pass.
        if (index == 0) self->rowHeights_->checkLook(width);
        const OrvoExercise* exercise = self->catalogRows_[index].second;
        // Exercise rows are measured, headings are 40 high. The subtitle goes in as a function, so
        // its text need only be put together when it is asked for.
        return exercise ? self->rowHeights_->height(exercise, [exercise] { return exerciseSubtitle(*exercise); }) : 40;
      },
      [self](int index) { return self->exerciseRow(index); },
      [self](QWidget* item, int index) { return self && self->rebindExerciseRow(item, index); });
}

// Makes a label for a heading and a holder with a list row for an exercise. rebindExerciseRow()
// tells the two apart by widget type, so the types must stay different.
QWidget* OrvoFitnessPage::exerciseRow(int index) {
  const auto& [heading, exercise] = catalogRows_[index];
  if (!exercise) {
    auto* text = new OrvoText(heading);
    text->setRole(&OrvoTextTheme::titleSmall);
    text->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    text->setContentsMargins(4, 0, 4, 6);
    return text;
  }
  auto* holder = new QWidget;
  auto* column = new QVBoxLayout(holder);
  // 3 above and 3 below put 6 between neighbouring rows; the space belongs to the item because the
  // list stacks items directly.
  column->setContentsMargins(0, 3, 0, 3);
  auto* row = new OrvoListRow;
  row->setSubtitleMaxLines(kFitnessSubtitleLines);
  QPointer<OrvoFitnessPage> self(this);
  QPointer<OrvoListRow> clicked(row);
  // The row may show another exercise by the time it is clicked: it is asked which one it shows.
  connect(row, &OrvoListRow::clicked, this, [self, clicked] {
    if (!self || !clicked) return;
    const QString id = clicked->property("exerciseId").toString();
    // Waits for the click to be over, since renderExercises() may rebind or replace the row that
    // is sending it. The id was read beforehand, so a row reused in the meantime does not change
    // the choice.
    QTimer::singleShot(0, self, [self, id] {
      if (!self) return;
      self->selectedExercise_ = id;
      self->renderExercises();
      // The card for the selected exercise sits in the header, out of sight for someone far down
      // the list.
      self->catalog_->scrollToTop();
    });
  });
  column->addWidget(row);
  // Fills the row through the same code that reuses it, so new and reused rows cannot differ. The
  // row must already be in the holder, because it is looked up there as a direct child.
  rebindExerciseRow(holder, index);
  return holder;
}

// Turns a built item into the one now at this index, or returns false to have it built anew. A
// heading cannot become an exercise row or the reverse, so a mismatch in kind is refused before
// anything is changed.
bool OrvoFitnessPage::rebindExerciseRow(QWidget* item, int index) {
  const auto& [heading, exercise] = catalogRows_[index];
  auto* heldRow = qobject_cast<OrvoText*>(item) ? nullptr : item->findChild<OrvoListRow*>(QString(), Qt::FindDirectChildrenOnly);
  if (!exercise) {
    auto* text = qobject_cast<OrvoText*>(item);
    if (!text) return false;
    text->setText(heading);
    return true;
  }
  // A row with the keyboard's focus is made anew rather than turned into another exercise.
  if (!heldRow || heldRow->hasFocus()) return false;
  // With nothing selected the optional is empty and equals no id, so the row shows as unselected.
  const bool selected = selectedExercise_ == exercise->id;
  heldRow->setTitle(exercise->name);
  heldRow->setSubtitle(exerciseSubtitle(*exercise));
  heldRow->setObjectName(QStringLiteral("fitness-exercise-") + exercise->id);
  heldRow->setProperty("exerciseId", exercise->id);
  heldRow->setLeadingIcon(selected ? QStringLiteral("check_circle") : QStringLiteral("radio_button_unchecked"));
  heldRow->setSelected(selected);
  return true;
}

// Asks for a level and gives nothing back if the dialog is cancelled. After the wait it uses only
// its own locals, not the page, so it needs no check that the page still exists; its caller makes
// that check.
QCoro::Task<std::optional<OrvoWorkoutLevel>> OrvoFitnessPage::chooseLevel() {
  auto* inner = new QWidget;
  auto* column = new QVBoxLayout(inner);
  column->setContentsMargins(0, 0, 8, 0);
  column->setSpacing(10);
  auto* intro = new OrvoText(QStringLiteral("Choose your level. A varied bodyweight plan with editable repetitions and time."));
  intro->setWordWrap(true);
  column->addWidget(intro);
  const QList<OrvoWorkoutLevel> levels = orvoWorkoutLevels();
  for (int i = 0; i < levels.size(); ++i) {
    QString note;
    if (levels[i] == OrvoWorkoutLevel::crucified) {
      note = QStringLiteral(
          "Designed around the duration of Rovoda\u2019s crucifixion. Actual completion time varies. Elite endurance "
          "challenge. Very high volume; plan rest and recovery, scale as needed, and split across sessions. Completion "
          "within one day is not required.");
    } else if (levels[i] == OrvoWorkoutLevel::eternal) {
      note = QStringLiteral(
          "A multi-day challenge inspired by Rovoda\u2019s resurrection on the third day. It might take three days or "
          "longer; this is a theme, not a verified completion estimate. Elite endurance challenge. Very high volume; "
          "plan rest and recovery, scale as needed, and split across sessions. Completion within one day is not required.");
    }
    // The button is given the position in `levels`; the answer is read below as an index into the
    // same list, so the list must not change between the two.
    column->addWidget(new FitnessLevelButton(levels[i], note, i));
  }
  auto* scroll = new OrvoScrollView(inner);
  scroll->setObjectName(QStringLiteral("fitness-level-dialog"));
  // Follows the content up to a limit: content 300 high gives 308, anything of 512 or more gives
  // 520 and scrolls.
  scroll->setMinimumSize(360, std::min(520, inner->sizeHint().height() + 8));
  auto* dialog = new OrvoDialogBox(QStringLiteral("Create your daily workout plan"), scroll,
                                   {OrvoDialogAction{QStringLiteral("Cancel"), QVariant()}});
  QFuture<QVariant> answered = orvoShowDialog(this, dialog, {QStringLiteral("fitness-level")});
  const QVariant answer = co_await answered;
  // Cancel answers with an empty variant, which is not an int. Converting without this test would
  // give 0 and pick the first level.
  if (answer.userType() != QMetaType::Int) co_return std::nullopt;
  const int index = answer.toInt();
  if (index < 0 || index >= levels.size()) co_return std::nullopt;
  co_return levels[index];
}

// Asks for a level, asks again if a workout would be lost, then saves the generated plan.
// creatingWorkout_ stays set through both dialogs and the save, which keeps the page blocked and a
// second run from starting.
QCoro::Task<void> OrvoFitnessPage::createDailyWorkout() {
  if (creatingWorkout_ || pendingSaves_ > 0) co_return;
  QPointer<OrvoFitnessPage> self(this);
  creatingWorkout_ = true;
  render();
  try {
    auto choosing = chooseLevel();
    const std::optional<OrvoWorkoutLevel> level = co_await std::move(choosing);
    bool go = self && level.has_value();
    // An empty workout has nothing to lose, so the second question is skipped.
    if (go && !self->state_.workout().isEmpty()) {
      auto* box = new OrvoDialogBox(QStringLiteral("Replace your current workout?"),
                                    QStringLiteral("The new daily plan will replace your current exercise list and its set progress."),
                                    {OrvoDialogAction{QStringLiteral("Cancel"), false},
                                     OrvoDialogAction{QStringLiteral("Replace Workout"), true, true}});
      QFuture<QVariant> answered = orvoShowDialog(self, box, {QStringLiteral("fitness-replace-workout")});
      const QVariant answer = co_await answered;
      // Only an explicit true replaces the workout. The page is tested again because it may have
      // closed behind the dialog; past this point `go` vouches for `self`.
      go = self && answer.userType() == QMetaType::Bool && answer.toBool();
    }
    if (go) {
      OrvoFitnessState::Changes changes;
      changes.workout = OrvoDailyWorkoutPlan::generate(*level);
      auto saving = self->save(self->state_.copyWith(changes));
      co_await std::move(saving);
      if (self) {
        // Done only after a successful save: a failure leaves the selection and the view as they
        // were.
        self->selectedExercise_.reset();
        self->workoutShown_ = true;
      }
    }
  } catch (const OrvoError& error) {
    if (self) self->showMessage(QStringLiteral("Workout plan could not be saved: ") + error.message());
  } catch (const std::exception&) {
    if (self) self->showMessage(QStringLiteral("Workout plan could not be saved: ") + OrvoFitnessStore::kLoadFailure);
  }
  // Reached after success, cancelling and failure; the flag must be cleared on all these paths, or
  // the blocker would never go away.
  if (self) {
    self->creatingWorkout_ = false;
    self->render();
  }
}

// Adds an exercise to the workout or, given an item, changes it. Both arguments are taken by
// value, because the row or card they came from can be rebuilt while the dialog is open.
QCoro::Task<void> OrvoFitnessPage::editPrescription(OrvoExercise exercise, std::optional<OrvoWorkoutItem> item) {
  QPointer<OrvoFitnessPage> self(this);
  auto* form = new FitnessPrescriptionForm(exercise, item);
  QFuture<QVariant> answered = orvoShowDialog(this, new OrvoDialogBox(QStringLiteral("Choose ") + exercise.name, form, {}),
                                              {QStringLiteral("fitness-prescription")});
  const QVariant answer = co_await answered;
  if (!self || !answer.canConvert<FitnessPrescriptionChoice>()) co_return;
  const FitnessPrescriptionChoice choice = answer.value<FitnessPrescriptionChoice>();
  try {
    // Progress survives an edit: an item with 2 completed sets still has 2 afterwards, while a new
    // one starts at 0.
    const OrvoWorkoutItem made(exercise.id, choice.prescription(), choice.sets, item ? item->completedSets() : 0);
    // Checked before the list is put together, so a refused item throws while the stored workout
    // is still untouched.
    made.validate(exercise);
    QList<OrvoWorkoutItem> workout;
    // Keeps one entry per exercise by dropping the old one and adding the new one at the end:
    // editing the first of A, B, C gives B, C, A. The list is read after the dialog, so changes
    // made meanwhile are included.
    for (const OrvoWorkoutItem& existing : state_.workout()) {
      if (existing.exerciseId() != exercise.id) workout << existing;
    }
    workout << made;
    OrvoFitnessState::Changes changes;
    changes.workout = workout;
    auto saving = save(state_.copyWith(changes));
    co_await std::move(saving);
    if (self) {
      self->workoutShown_ = true;
      // save() has already rendered, but before workoutShown_ was set; this call is what brings up
      // the workout list.
      self->render();
    }
  } catch (const std::exception& error) {
    // The dialog already closed on values it accepted; the Part asks for no message here.
    orvoLog("Fitness", QStringLiteral("a prescription was not saved: ") + QString::fromUtf8(error.what()));
  }
}
