// The Exercises tab at work: daily plans and their replace question, the prescription dialog's
// bounds, and set taps that queue behind held or failing writes.
#include "app/chrome/orvo_app_bar.h"
#include "app/fitness/pages/orvo_fitness_widgets.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "tests/fitness/pages/fitness_page_fixture.h"
#include "tests/support/orvo_ink_contrast.h"
#include "tests/support/orvo_steered_animations.h"
#include "tests/support/orvo_test_looks.h"

using namespace orvo::test;

namespace {

// Drives the page in a window from end to end: a test writes a state file, opens the page on it,
// acts on widgets found by object name, then compares what the widgets show, what
// page->currentState() holds and what decodes from the stored bytes. The state has to be written
// before open(). Set changes finish some time after the tap, so results are read behind waitUntil.
// The fixture's gate holds, fails and counts writes, which separates a change that is queued from
// one that has landed. The look tests instead switch the theme of an open window, and the last
// test needs no window.
class FitnessWorkoutTest : public FitnessPageFixture {
 public:
  QString countLine(const QString& id) {
    auto* line = window->findChild<orvo::fitness::FitnessCountLine*>();
    for (auto* found : window->findChildren<orvo::fitness::FitnessCountLine*>()) {
      // Object names go on after "-count-", so the line is matched by its prefix and not by a full
      // name.
      if (found->objectName().startsWith(id + QStringLiteral("-count-"))) line = found;
    }
    return line ? line->text() : QString();
  }
  orvo::fitness::FitnessSetBar* bar(const QString& id) {
    return find<orvo::fitness::FitnessSetBar>(QStringLiteral("fitness-complete-set-") + id);
  }
  OrvoSegmentedButton* tabs() { return find<OrvoSegmentedButton>(QStringLiteral("fitness-tabs")); }
  // A tap straight at the bar's middle, without waiting for anything in between.
  void tap(QWidget* target) {
    // The click goes to the native window at mapped coordinates, so Qt picks the receiver by
    // position, as with a real pointer. mapTo needs the target to be a descendant of the window.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window.get(), target->rect().center()));
  }
  int snackBarsSaying(const QString& text) {
    int count = 0;
    // Only an exact match of the whole text counts; each comparison adds 0 or 1.
    for (OrvoSnackBar* bar : window->findChildren<OrvoSnackBar*>()) count += bar->text() == text;
    return count;
  }
};

TEST_F(FitnessWorkoutTest, QuickTapsCompleteEverySetAndHoldTheTabsUntilTheLastWrite) {
  writeState(withWorkout({OrvoWorkoutItem(QStringLiteral("push_up"), OrvoRepetitions(10), 3)}));
  open();
  ASSERT_TRUE(waitClickable(bar(QStringLiteral("push_up"))));
  QStringList announced;
  // The settings object is a singleton that outlives this test. Declared after the list, the
  // context is destroyed first and cuts the connection before the list that the lambda captured
  // goes away.
  QObject context;
  QObject::connect(&OrvoPlatformSettings::instance(), &OrvoPlatformSettings::announced, &context,
                   [&](const QString& text) { announced << text; });
  // Held before the first tap, so no write can land while the three taps are still coming in.
  gate.hold();
  for (int i = 0; i < 3; ++i) tap(bar(QStringLiteral("push_up")));
  QCoreApplication::processEvents();
  // All three taps are accepted although the first write has not landed: the bar stays open to
  // taps while changes are pending.
  EXPECT_EQ(page->pendingSetChanges(), 3);
  EXPECT_FALSE(tabs()->isEnabled());
  EXPECT_FALSE(find(QStringLiteral("fitness-workout-back"))->isEnabled());
  for (int landed = 1; landed <= 3; ++landed) {
    // Writes run one after another. Were all three started together, started() would already read
    // 3 and this wait for 1 would time out.
    ASSERT_TRUE(waitUntil([&] { return gate.started() == landed; }));
    gate.releaseOne();
    ASSERT_TRUE(waitUntil([&] { return page->currentState().workout().first().completedSets() == landed; }));
    // Pending changes fall 2, 1, 0 as writes land, and the tabs open again only at 0. Leaving the
    // tab earlier would be possible with a write still queued.
    ASSERT_TRUE(waitUntil([&] { return page->pendingSetChanges() == 3 - landed; }));
    EXPECT_EQ(tabs()->isEnabled(), landed == 3) << landed;
  }
  EXPECT_EQ(countLine(QStringLiteral("push_up")), QStringLiteral("3 / 3 sets complete"));
  // Comparing the whole list proves order and number: one announcement for each set, none
  // repeated.
  EXPECT_EQ(announced, (QStringList{QStringLiteral("1 / 3 sets complete"), QStringLiteral("2 / 3 sets complete"),
                                    QStringLiteral("3 / 3 sets complete")}));
  EXPECT_FALSE(bar(QStringLiteral("push_up"))->isEnabled());
  EXPECT_NE(find(QStringLiteral("fitness-set-completed-label-push_up")), nullptr);
  EXPECT_EQ(find<OrvoText>(QStringLiteral("fitness-workout-progress-text"))->text(), QStringLiteral("Workout complete"));
  EXPECT_NE(find(QStringLiteral("fitness-finish-workout")), nullptr);
  EXPECT_EQ(OrvoFitnessStore::decode(stateBytes()).workout().first().completedSets(), 3);
}

TEST_F(FitnessWorkoutTest, AFailedSetWriteIsReportedOnceAndTheNextTapStartsFromTheCount) {
  writeState(withWorkout({OrvoWorkoutItem(QStringLiteral("push_up"), OrvoRepetitions(10), 4)}));
  open();
  ASSERT_TRUE(waitClickable(bar(QStringLiteral("push_up"))));
  // The second write of this test fails. Tap one saves 1, tap two is lost, and tap three adds to
  // the saved 1 and gives 2. Had each tap fixed its target when it was made, the third would have
  // stored 3.
  gate.failWrite(2);
  for (int i = 0; i < 3; ++i) tap(bar(QStringLiteral("push_up")));
  ASSERT_TRUE(waitUntil([&] { return page->pendingSetChanges() == 0; }));
  const QString sentence = QStringLiteral("Set progress could not be saved: The disk is full.");
  // One failure gives one message, even though another change was queued behind it.
  EXPECT_EQ(snackBarsSaying(sentence), 1);
  EXPECT_EQ(page->currentState().workout().first().completedSets(), 2);
  EXPECT_EQ(countLine(QStringLiteral("push_up")), QStringLiteral("2 / 4 sets complete"));
  tap(bar(QStringLiteral("push_up")));
  // The failed write counts as finished too, so three earlier writes and this one make 4. Waiting
  // for pending to be 0 alone could pass before the new tap has been taken up.
  ASSERT_TRUE(waitUntil([&] { return page->pendingSetChanges() == 0 && gate.finished() == 4; }));
  EXPECT_EQ(countLine(QStringLiteral("push_up")), QStringLiteral("3 / 4 sets complete"));
  EXPECT_EQ(OrvoFitnessStore::decode(stateBytes()).workout().first().completedSets(), 3);
}

TEST_F(FitnessWorkoutTest, TheFillEasesOverItsTimeUnlessMotionIsReduced) {
  for (const bool reduce : {false, true}) {
    SCOPED_TRACE(reduce);
    writeState(withWorkout({OrvoWorkoutItem(QStringLiteral("push_up"), OrvoRepetitions(10), 2)}));
    open();
    ASSERT_TRUE(waitClickable(bar(QStringLiteral("push_up"))));
    // Installed once the page is ready but before the tap, so the fill's animation runs on steps
    // given by the test and not on real time.
    SteeredAnimationDriver driver;
    OrvoPlatformSettings::instance().setReduceMotion(reduce);
    tap(bar(QStringLiteral("push_up")));
    ASSERT_TRUE(waitUntil([&] { return page->pendingSetChanges() == 0; }));
    auto* fill = bar(QStringLiteral("push_up"));
    // The fill shows the sets still to do: with one of two done it goes from 1.0 down to 0.5. The
    // target is set at once, while fraction() is what is drawn on the way there.
    EXPECT_DOUBLE_EQ(fill->targetFraction(), 0.5);
    if (reduce) {
      // With reduced motion the fill is at its target without a single driver step.
      EXPECT_DOUBLE_EQ(fill->fraction(), 0.5);
    } else {
      // After 120 the fill is still between its ends; the further 200, 320 in all, brings it
      // exactly to the target.
      driver.step(120);
      EXPECT_GT(fill->fraction(), 0.5);
      EXPECT_LT(fill->fraction(), 1.0);
      driver.step(200);
      EXPECT_DOUBLE_EQ(fill->fraction(), 0.5);
    }
    // The setting is shared by the whole process and would carry over into the next pass and later
    // tests.
    OrvoPlatformSettings::instance().setReduceMotion(false);
    // The window goes before its file, so the second pass opens a new page on a newly written
    // state, again with no set done.
    window.reset();
    QFile::remove(stateFile());
  }
}

TEST_F(FitnessWorkoutTest, UndoIsOfferedOnlyAboveNoneAndStepsBack) {
  // The fourth argument is the number of sets already done, so the undo button is there from the
  // start.
  writeState(withWorkout({OrvoWorkoutItem(QStringLiteral("push_up"), OrvoRepetitions(10), 2, 1)}));
  open();
  click(QStringLiteral("Undo one set for Push-up"));
  ASSERT_TRUE(waitUntil([&] { return countLine(QStringLiteral("push_up")) == QStringLiteral("0 / 2 sets complete"); }));
  // At zero the button is removed, not just disabled, so the count cannot be taken below none.
  EXPECT_EQ(button(QStringLiteral("Undo one set for Push-up")), nullptr);
  EXPECT_EQ(OrvoFitnessStore::decode(stateBytes()).workout().first().completedSets(), 0);
}

TEST_F(FitnessWorkoutTest, FinishingFilesTheWorkoutIntoTheHistory) {
  // The only set is already done, which makes the finish button available without a tap.
  writeState(withWorkout({OrvoWorkoutItem(QStringLiteral("push_up"), OrvoRepetitions(10), 1, 1)}));
  open();
  click(QStringLiteral("fitness-finish-workout"));
  ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("fitness-workout-empty")) != nullptr; }));
  EXPECT_EQ(find<OrvoText>(QStringLiteral("fitness-workout-history"))->text(), QStringLiteral("1 completed workouts saved"));
  const OrvoFitnessState stored = OrvoFitnessStore::decode(stateBytes());
  ASSERT_EQ(stored.workoutHistory().size(), 1);
  // The stamp comes from the fixture's clock, read in milliseconds and stored in microseconds,
  // hence the factor of 1000.
  EXPECT_EQ(stored.workoutHistory().first().completedAtMicros, clock.toMSecsSinceEpoch() * 1000);
}

TEST_F(FitnessWorkoutTest, APlanOverAnEmptyWorkoutAsksNothingAndAReplacementIsAsked) {
  open();
  createPlan(QStringLiteral("intermediate"));
  ASSERT_TRUE(waitUntil([&] { return page->currentState().workout().size() == 5; }));
  ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("fitness-workout-list")) != nullptr; }));
  int cards = 0;
  for (const OrvoWorkoutItem& item : page->currentState().workout()) {
    cards += find(QStringLiteral("fitness-workout-") + item.exerciseId()) != nullptr;
  }
  EXPECT_EQ(cards, 5);
  // The five exercises are saved together in one write, and no question stood in the way.
  EXPECT_EQ(gate.started(), 1);

  // Progress on the first item, then a new plan that the user declines.
  const QString first = page->currentState().workout().first().exerciseId();
  click(bar(first));
  // The plan was write one and this set is write two. The bytes kept below for comparison must
  // already include it.
  ASSERT_TRUE(waitUntil([&] { return page->pendingSetChanges() == 0 && gate.finished() == 2; }));
  const QByteArray before = stateBytes();
  click(QStringLiteral("fitness-workout-back"));
  createPlan(QStringLiteral("easy"));
  click(QStringLiteral("Cancel"));
  // The dialog has to be gone and the create button enabled again before the bytes are compared;
  // otherwise the check could pass while the declined plan was still being dealt with.
  ASSERT_TRUE(waitUntilSettled([&] { return routesSettled(window.get()) && button(QStringLiteral("Cancel")) == nullptr; }));
  ASSERT_TRUE(waitUntil([&] { return find<OrvoButton>(QStringLiteral("fitness-create-daily-plan")) &&
                                     find<OrvoButton>(QStringLiteral("fitness-create-daily-plan"))->isEnabled(); }));
  EXPECT_EQ(stateBytes(), before);
  EXPECT_EQ(page->currentState().workout().first().completedSets(), 1);

  // The same plan again, this time accepted: three exercises of one set leave 3 sets to do, so the
  // set finished earlier is not carried over.
  createPlan(QStringLiteral("easy"));
  click(QStringLiteral("Replace Workout"));
  ASSERT_TRUE(waitUntil([&] { return page->currentState().workout().size() == 3; }));
  EXPECT_EQ(page->currentState().remainingWorkoutSets(), 3);
}

TEST_F(FitnessWorkoutTest, ThePrescriptionDialogTakesOnlyWholeNumbersInRange) {
  struct Case {
    const char* sets;
    const char* value;
    // Whether confirming closes the dialog, and whether the entry reaches the workout, are
    // separate: 86401 closes it yet starts no write.
    bool closes;
    bool saved;
  };
  // The one saved entry has to come last, because the cases before it expect that no write has
  // started at all.
  const Case cases[] = {
      {"0", "10", false, false},   {"100", "10", false, false}, {"3", "", false, false},   {"3", "ten", false, false},
      {"x", "10", false, false},   {"3", "0", false, false},    {"3", "86401", true, false}, {"3", "15", true, true},
  };
  open();
  click(QStringLiteral("fitness-exercise-push_up"));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sets) + " / " + c.value);
    click(QStringLiteral("fitness-choose"));
    OrvoTextField* sets = nullptr;
    // The predicate also stores the field it finds, so the pointer is set once the wait succeeds.
    ASSERT_TRUE(waitUntil([&] { return (sets = find<OrvoTextField>(QStringLiteral("fitness-sets"))) != nullptr; }));
    auto* value = find<OrvoTextField>(QStringLiteral("fitness-value"));
    // Each opening starts from 1 and 10 again; what was typed in the case before must not come
    // back.
    EXPECT_EQ(sets->text(), QStringLiteral("1"));
    EXPECT_EQ(value->text(), QStringLiteral("10"));
    sets->setText(QString::fromUtf8(c.sets));
    value->setText(QString::fromUtf8(c.value));
    click(QStringLiteral("fitness-prescription-confirm"));
    if (!c.closes) {
      // Gives a wrongly closing dialog the chance to go before its button is looked for. A dialog
      // that stays has to be cancelled here, or the next case could not open its own.
      QCoreApplication::processEvents();
      EXPECT_NE(find(QStringLiteral("fitness-prescription-confirm")), nullptr);
      click(QStringLiteral("Cancel"));
    }
    ASSERT_TRUE(waitUntilSettled([&] { return find(QStringLiteral("fitness-sets")) == nullptr && routesSettled(window.get()); }));
    if (c.saved) {
      // A size of 1 also shows that none of the refused entries was added before.
      ASSERT_TRUE(waitUntil([&] { return page->currentState().workout().size() == 1; }));
      const OrvoWorkoutItem item = page->currentState().workout().first();
      EXPECT_EQ(item.sets(), 3);
      EXPECT_EQ(item.prescription(), OrvoRepetitions(15));
    } else {
      EXPECT_EQ(gate.started(), 0);
      EXPECT_TRUE(snackBarsSaying(QString()) == 0);
    }
  }
  EXPECT_NE(find(QStringLiteral("fitness-workout-list")), nullptr);
}

TEST_F(FitnessWorkoutTest, TheCardsIconButtonsReadOnTheirNavyInEveryLook) {
  using Style = OrvoTamberloVisualStyle;
  using orvo::test::Look;
  const auto& looks = orvo::test::kLooks;
  writeState(withWorkout({OrvoWorkoutItem(QStringLiteral("push_up"), OrvoRepetitions(10), 3)}));
  // Opened on the other side of the day, then switched: the buttons follow the look live.
  look.visualStyle = Style::royalLinen;
  look.night = true;
  open(true);
  auto* presentation = qobject_cast<OrvoTamberloPresentation*>(window.get());
  auto* theme = window->findChild<OrvoThemeScope*>();
  ASSERT_NE(presentation, nullptr);
  ASSERT_NE(theme, nullptr);
  for (const Look& shown : looks) {
    look.visualStyle = shown.style;
    look.night = shown.night;
    // The presentation and the theme scope are separate objects, so both have to be given the new
    // look.
    presentation->setValues(look);
    theme->setTheme(OrvoTamberloPresentation::themeFor(shown.style, shown.night));
    // Ink read during the theme's animation would be measured on colours halfway between two
    // looks.
    ASSERT_TRUE(waitUntil([&] { return !theme->isAnimating(); })) << shown.name;
    QCoreApplication::processEvents();
    // Searched anew for each look. This button's accessible name only has a known beginning, so it
    // is found by prefix among the visible buttons.
    QWidget* info = nullptr;
    for (auto* found : window->findChildren<OrvoButton*>()) {
      if (found->isVisible() && found->accessibleName().startsWith(QStringLiteral("How to do "))) info = found;
    }
    const std::pair<const char*, QWidget*> buttons[] = {{"information", info},
                                                        {"edit", button(QStringLiteral("Edit exercise"))},
                                                        {"remove", button(QStringLiteral("Remove exercise"))}};
    for (const auto& [what, target] : buttons) {
      ASSERT_NE(target, nullptr) << what;
      // The icon's square, clear of the button's rounded corners and seam.
      const InkReading reading = readInkOf(window.get(), target, middleSquare(target, 22));
      EXPECT_GE(reading.ratio, 3.0) << shown.name << ", " << what << ": " << describe(reading).toStdString();
    }
  }
}

// Each switch of the look builds the bar again: the old one leaves at once, not when the event
// loop next deletes it, so one bar shows however often the look changes.
TEST_F(FitnessWorkoutTest, OneBarShowsAfterTheLookChangesAgainAndAgain) {
  using Style = OrvoTamberloVisualStyle;
  open(true);
  auto* presentation = qobject_cast<OrvoTamberloPresentation*>(window.get());
  ASSERT_NE(presentation, nullptr);
  // Every value differs from the one before, so each pass after the first is a real switch between
  // night and day.
  for (bool night : {true, false, true, false}) {
    look.visualStyle = Style::cloudWhite;
    look.night = night;
    presentation->setValues(look);
    QCoreApplication::processEvents();
    int bars = 0;
    // Bars are counted by visibility because an old one may remain a child of the window until it
    // is deleted.
    for (auto* bar : window->findChildren<OrvoAppBar*>()) bars += bar->isVisible() ? 1 : 0;
    EXPECT_EQ(bars, 1) << (night ? "by night" : "by day");
  }
}

TEST(FitnessLevelTexts, OneSetSaysSet) {
  // Both texts come from the level's own figures: a single set takes "set", three take "sets".
  EXPECT_EQ(OrvoFitnessPage::levelSummary(orvoWorkoutLevelInfo(OrvoWorkoutLevel::easy)), QStringLiteral("3 exercises \u00b7 1 set each"));
  EXPECT_EQ(OrvoFitnessPage::levelSummary(orvoWorkoutLevelInfo(OrvoWorkoutLevel::hard)), QStringLiteral("7 exercises \u00b7 3 sets each"));
}

}  // namespace
