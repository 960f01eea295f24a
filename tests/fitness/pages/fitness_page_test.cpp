// The Fitness page's frame: loading and what a failed load may never do, the tabs and their
// blocks, the tablet header, and the registration the home opens it through.
#include <QtCore/QDir>

#include "app/fitness/orvo_exercise_catalog.h"
#include "app/fitness/pages/orvo_fitness_collection.h"
#include "app/fitness/pages/orvo_fitness_registration.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/fitness/pages/fitness_page_fixture.h"

using namespace orvo::test;

namespace {

// Expected both for a state file that does not parse and for an empty HOME.
const QString kUnreadable = QStringLiteral("Your Fitness state could not be opened. Nothing was overwritten.");

class FitnessPageTest : public FitnessPageFixture {};

TEST_F(FitnessPageTest, AMissingFileOpensTheCatalogAndTheFirstChangeWritesItPrivately) {
  open();
  // A missing file is a normal first start and not a failed load, so no message appears, and
  // opening the page alone must not create the file.
  EXPECT_TRUE(snackText().isEmpty());
  ASSERT_NE(find(QStringLiteral("fitness-catalog")), nullptr);
  EXPECT_NE(find(QStringLiteral("fitness-exercise-push_up")), nullptr);
  EXPECT_FALSE(QFile::exists(stateFile()));

  createPlan(QStringLiteral("intermediate"));
  ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("fitness-workout-list")) != nullptr; }));
  EXPECT_EQ(page->currentState().workout().size(), 5);
  // Decoding the bytes on disk must give back the state in memory, which shows that the write is
  // complete and not merely begun.
  EXPECT_EQ(OrvoFitnessStore::decode(stateBytes()), page->currentState());
  EXPECT_EQ(fileModeOf(stateFile()), 0600);
  // This test never calls writeState(), which would make the folders itself with default
  // permissions. Both levels checked here were therefore made by the write, and both must be
  // closed to other users.
  EXPECT_EQ(fileModeOf(home.path(QStringLiteral(".local/share/orvo/fitness"))), 0700);
  EXPECT_EQ(fileModeOf(home.path(QStringLiteral(".local/share/orvo"))), 0700);
}

// After any of these loads nothing may be written: every action is refused with the load's
// sentence and the bytes on disk stay as they were.
TEST_F(FitnessPageTest, AFailedLoadNeverWritesTheFile) {
  // A valid state with one exercise, so that a failing catalog is the sole fault in its cases. The
  // workout also makes a mistake visible: it would show on the page, or be gone from the file.
  const QByteArray stored = OrvoFitnessStore::encode(withWorkout({OrvoWorkoutItem(QStringLiteral("push_up"), OrvoRepetitions(10), 2)}));
  struct Case {
    const char* name;
    QByteArray file;  // empty: no file
    std::function<QByteArray()> catalog;
    bool noHome;
    QString sentence;
  };
  // The load can fail through the state file, through the catalog or through the lack of a home
  // folder. An empty sentence means that the wording is not fixed and any non-empty message will
  // do.
  const QList<Case> cases{
      {"unparsable state", QByteArray("{\"schemaVersion\":"), {}, false, kUnreadable},
      {"missing catalog", stored, [] () -> QByteArray { throw OrvoStateError(QStringLiteral("The food catalog is missing.")); },
       false, QStringLiteral("The food catalog is missing.")},
      {"unparsable catalog", stored, [] { return QByteArray("[1, 2"); }, false, QString()},
      {"empty HOME", QByteArray(), {}, true, kUnreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(stateFile());
    if (!c.file.isEmpty()) writeBytes(c.file);
    readFoodCatalog = c.catalog;
    if (c.noHome) {
      OrvoEnvironmentMap map = home.environment();
      // HOME stays in the map but is empty, and USERPROFILE is removed so that it cannot name a
      // folder instead.
      map.insert(QStringLiteral("HOME"), QString());
      map.remove(QStringLiteral("USERPROFILE"));
      environment = map;
    } else {
      // Returns to the temporary home, so a case does not inherit the environment of the one
      // before and the order of the cases does not matter.
      environment.reset();
    }
    open();
    // Where no wording is given, the message shown becomes the expected one. The refusal below
    // must then repeat that same text after its own prefix.
    const QString sentence = c.sentence.isEmpty() ? snackText() : c.sentence;
    EXPECT_FALSE(sentence.isEmpty());
    EXPECT_EQ(snackText(), sentence);
    // The stored workout is not shown: the page runs on the empty state.
    EXPECT_NE(find(QStringLiteral("fitness-catalog")), nullptr);
    EXPECT_TRUE(page->currentState().workout().isEmpty());

    // Dismisses the load's message, so that the one awaited next comes from the attempt to save.
    OrvoMessenger::maybeOf(navigator)->hideCurrentSnackBar();
    createPlan(QStringLiteral("easy"));
    // For the missing catalog the full text is "Workout plan could not be saved: The food catalog
    // is missing." The reason for the failed load has to be remembered for later actions.
    ASSERT_TRUE(waitUntil([&] { return snackText() == QStringLiteral("Workout plan could not be saved: ") + sentence; }))
        << snackText().toStdString();
    chooseTab(1);
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("diet-generate")) != nullptr; }));
    EXPECT_FALSE(find(QStringLiteral("diet-generate"))->isEnabled());
    // The gate counts across the whole test, so 0 here also covers the cases already run. It
    // counts a write on entry, so even one that failed would show.
    EXPECT_EQ(gate.started(), 0);
    if (c.file.isEmpty()) {
      EXPECT_FALSE(QFile::exists(stateFile()));
    } else {
      EXPECT_EQ(stateBytes(), c.file);
    }
    window.reset();
  }
  // An empty HOME joined with the relative path would give this path at the root of the file
  // system.
  EXPECT_FALSE(QFile::exists(QStringLiteral("/.local/share/orvo/fitness/state.json")));
}

TEST_F(FitnessPageTest, AStoredWorkoutOpensOnTheWorkoutList) {
  // The last argument of the first item is the number of sets done: 1 of 3, so the card reads "Set
  // 2 of 3". The sets remaining are 3 - 1 for this one and 2 for the other, 4 in all.
  writeState(withWorkout({OrvoWorkoutItem(QStringLiteral("push_up"), OrvoRepetitions(12), 3, 1),
                          OrvoWorkoutItem(QStringLiteral("not_in_catalog"), OrvoDuration(45), 2)}));
  open();
  ASSERT_NE(find(QStringLiteral("fitness-workout-list")), nullptr);
  EXPECT_EQ(find<OrvoText>(QStringLiteral("fitness-set-progress-push_up"))->text(),
            QStringLiteral("Set 2 of 3 \u00b7 12 reps"));
  EXPECT_EQ(find<OrvoText>(QStringLiteral("fitness-workout-progress-text"))->text(), QStringLiteral("4 sets remaining"));
  // An exercise the catalog does not know shows its id, without instructions or edits.
  auto* unknown = find(QStringLiteral("fitness-workout-not_in_catalog"));
  ASSERT_NE(unknown, nullptr);
  EXPECT_NE(unknown->findChild<OrvoText*>(), nullptr);
  EXPECT_EQ(unknown->findChildren<OrvoText*>().first()->text(), QStringLiteral("not_in_catalog"));
  QAbstractButton* how = nullptr;
  QAbstractButton* remove = nullptr;
  // Searched inside this row and not through button(), which looks across the whole window and
  // could return the other exercise's "Remove exercise".
  for (QAbstractButton* b : unknown->findChildren<QAbstractButton*>()) {
    if (b->accessibleName() == QStringLiteral("How to do not_in_catalog")) how = b;
    if (b->accessibleName() == QStringLiteral("Remove exercise")) remove = b;
  }
  ASSERT_NE(how, nullptr);
  ASSERT_NE(remove, nullptr);
  EXPECT_FALSE(how->isEnabled());
  // An item the catalog does not know must still be removable, or it would stay in the workout for
  // good.
  EXPECT_TRUE(remove->isEnabled());
}

TEST_F(FitnessPageTest, TheTabletHeaderNeedsAScopeAndSevenHundredSixtyPixels) {
  struct Case {
    bool scope;
    int width;
    bool header;
  };
  // 760 is the first width that gets the header and 759 the last that does not. The third case is
  // wide enough but has no presentation scope, so width alone is not sufficient.
  for (const Case c : {Case{true, 760, true}, Case{true, 759, false}, Case{false, 1200, false}}) {
    SCOPED_TRACE(c.width);
    open(c.scope, QSize(c.width, 1000));
    EXPECT_EQ(find(QStringLiteral("fitness-tablet-header")) != nullptr, c.header);
    if (c.header) {
      EXPECT_EQ(find<OrvoText>(QStringLiteral("fitness-tablet-title"))->text(), QStringLiteral("Move with purpose"));
      chooseTab(1);
      // The title is looked up anew on each try and checked for null, so the wait holds even if
      // changing tabs replaces the widget.
      ASSERT_TRUE(waitUntil([&] {
        auto* title = find<OrvoText>(QStringLiteral("fitness-tablet-title"));
        return title && title->text() == QStringLiteral("Your daily nourishment");
      }));
    }
    window.reset();
  }
}

// The body ignores input while a plan is being made; the Diet tab while any save is pending.
TEST_F(FitnessPageTest, BusyWorkBlocksTheInputItWouldRace) {
  open();
  // Looked up with findChild because the fixture's find() returns visible widgets only, and the
  // block starts hidden.
  auto* block = window->findChild<QWidget*>(QStringLiteral("fitness-input-block"));
  ASSERT_NE(block, nullptr);
  EXPECT_FALSE(block->isVisible());
  click(QStringLiteral("fitness-create-daily-plan"));
  ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("fitness-level-easy")) != nullptr; }));
  // The block is already up while the level question is open, before any level is chosen, and
  // cancelling must take it down again.
  EXPECT_TRUE(block->isVisible());
  click(QStringLiteral("Cancel"));
  ASSERT_TRUE(waitUntil([&] { return !block->isVisible(); }));

  chooseTab(1);
  ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("diet-generate")) != nullptr; }));
  // Held before the click, so the save stays pending for as long as the checks need. Once
  // started() is 1, the writer has been entered and waits at the gate.
  gate.hold();
  click(QStringLiteral("diet-generate"));
  ASSERT_TRUE(waitUntil([&] { return gate.started() == 1; }));
  EXPECT_TRUE(block->isVisible());
  // A chip under the block does not answer.
  auto* lunch = find<OrvoChip>(QStringLiteral("diet-meal-type-lunch"));
  ASSERT_NE(lunch, nullptr);
  // Sent straight to the window at the chip's place, because click() first waits for its target to
  // become clickable. The meal type staying at breakfast shows that the press did not get through.
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, lunch->mapTo(window.get(), lunch->rect().center()));
  QCoreApplication::processEvents();
  EXPECT_EQ(page->mealType(), OrvoMealType::breakfast);
  auto* tabs = find<OrvoSegmentedButton>(QStringLiteral("fitness-tabs"));
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, tabs->mapTo(window.get(), tabs->segmentRect(0).center().toPoint()));
  QCoreApplication::processEvents();
  // The tab control is blocked as well: a press on segment 0 leaves the Diet tab showing.
  EXPECT_NE(find(QStringLiteral("diet-generate")), nullptr);
  gate.releaseAll();
  ASSERT_TRUE(waitUntil([&] { return page->pendingSaves() == 0 && !block->isVisible(); }));
  // The same chip answers once the save is done, so the earlier silence came from the block and
  // not from a misplaced press.
  click(QStringLiteral("diet-meal-type-lunch"));
  ASSERT_TRUE(waitUntil([&] { return page->mealType() == OrvoMealType::lunch; }));
}

TEST_F(FitnessPageTest, TheAboutActionBelongsToTheExercisesTab) {
  open();
  ASSERT_NE(find(QStringLiteral("fitness-about")), nullptr);
  click(QStringLiteral("fitness-about"));
  ASSERT_TRUE(waitUntil([&] { return button(QStringLiteral("Velmor Fitness")) || find(QStringLiteral("fitness-about")); }));
  navigator->pop();
  // Lets the route change finish before the next press, which is aimed at a position in the
  // window.
  ASSERT_TRUE(waitUntilSettled([&] { return routesSettled(window.get()); }));
  chooseTab(1);
  ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("diet-generate")) != nullptr; }));
  EXPECT_EQ(find(QStringLiteral("fitness-about")), nullptr);
}

TEST_F(FitnessPageTest, TheHomeOpensThePageThroughTheRegistry) {
  OrvoShellRegistry registry;
  orvoRegisterFitness(registry);
  // The registry finds the maker by the type of the inputs, which here carry the clock. The
  // unique_ptr takes ownership of the widget, since no parent is given to delete it.
  std::unique_ptr<QWidget> made(registry.pages.make(OrvoFitnessPageInputs{[] { return QDateTime::currentDateTime(); }}));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->objectName(), QStringLiteral("fitness-page"));
  EXPECT_NE(qobject_cast<OrvoFitnessPage*>(made.get()), nullptr);
}

TEST(FitnessPageTexts, PrescriptionsReadAsTheCardsShowThem) {
  struct Case {
    OrvoPrescription prescription;
    const char* text;
  };
  // The times sit around the whole minutes: 45 stays in seconds, 61 splits into 1 min 1 sec, and
  // 60 and 120 drop the zero seconds.
  const Case cases[] = {
      {OrvoDuration(45), "45 sec"},          {OrvoDuration(60), "1 min"},   {OrvoDuration(61), "1 min 1 sec"},
      {OrvoDuration(90), "1 min 30 sec"},    {OrvoDuration(120), "2 min"},  {OrvoRepetitions(12), "12 reps"},
      {OrvoDistance(400), "400 m"},
  };
  for (const Case& c : cases) EXPECT_EQ(OrvoFitnessPage::prescriptionText(c.prescription), QString::fromUtf8(c.text));
}

TEST(FitnessPageTexts, DateKeysArePaddedSoTheyOrderAsDates) {
  EXPECT_EQ(OrvoFitnessPage::dateKey(QDate(1900, 1, 1)), QStringLiteral("1900-01-01"));
  EXPECT_EQ(OrvoFitnessPage::dateKey(QDate(999, 12, 3)), QStringLiteral("0999-12-03"));
  // Keys are compared as text. Padded, "2026-09-30" sorts before "2026-10-01" because 0 comes
  // before 1; without padding, "2026-9-30" would sort after "2026-10-1". The year is padded to
  // four digits for the same reason.
  EXPECT_LT(OrvoFitnessPage::dateKey(QDate(2026, 9, 30)), OrvoFitnessPage::dateKey(QDate(2026, 10, 1)));
}

}  // namespace

// Each search keystroke lists only the catalog's matches for it, and the selected exercise shows as
// such in every search that lists it.
TEST_F(FitnessPageTest, EachSearchKeystrokeShowsItsOwnRows) {
  open();
  auto* field = find<OrvoTextField>(QStringLiteral("fitness-search"));
  ASSERT_NE(field, nullptr);
  const QString prefix = QStringLiteral("fitness-exercise-");
  // Collects the ids of the visible rows by cutting the prefix from their names. Repeated ids are
  // kept, because the check for duplicates below needs them.
  const auto rowsShown = [&] {
    QStringList ids;
    for (OrvoListRow* row : window->findChildren<OrvoListRow*>()) {
      if (row->isVisible() && row->objectName().startsWith(prefix)) ids << row->objectName().mid(prefix.size());
    }
    return ids;
  };
  const auto selected = [&](const QString& id) {
    auto* row = find<OrvoListRow>(QStringLiteral("fitness-exercise-") + id);
    return row && row->isSelected();
  };
  // The queries widen the list, narrow it and finally clear it, so rows have to be added, dropped
  // and reused between keystrokes.
  for (const QString& query : {QStringLiteral("push"), QStringLiteral("p"), QStringLiteral("plank"), QString()}) {
    field->setText(query);
    // One pass of events and no wait: the rows must be right as soon as the keystroke has been
    // handled.
    QCoreApplication::processEvents();
    QStringList matching;
    for (const OrvoExercise& exercise : OrvoExerciseCatalog::search(query)) matching << exercise.id;
    const QStringList shown = rowsShown();
    EXPECT_FALSE(shown.isEmpty()) << query.toStdString();
    // Checks that each row shown is a match, not that each match is shown, since a long list may
    // not have all its rows on the screen.
    for (const QString& id : shown) EXPECT_TRUE(matching.contains(id)) << query.toStdString() << ": " << id.toStdString();
    // A row kept from the keystroke before shows the exercise it is named for, once.
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()).size(), shown.size()) << query.toStdString();
    for (const QString& id : shown) {
      // A row reused for another exercise has to take its title along with its name; a title left
      // from the search before would fail here.
      EXPECT_EQ(find<OrvoListRow>(prefix + id)->title(), OrvoExerciseCatalog::byId(id)->name) << query.toStdString();
    }
  }

  field->setText(QStringLiteral("push"));
  QCoreApplication::processEvents();
  ASSERT_FALSE(selected(QStringLiteral("push_up")));
  click(QStringLiteral("fitness-exercise-push_up"));
  ASSERT_TRUE(waitUntil([&] { return selected(QStringLiteral("push_up")); }));
  // The selection belongs to the exercise and not to its row. "plank" takes the push_up row off
  // the list, and "push" must bring it back still selected, without another click.
  for (const QString& query : {QStringLiteral("pu"), QStringLiteral("plank"), QStringLiteral("push")}) {
    field->setText(query);
    QCoreApplication::processEvents();
    auto* row = find<OrvoListRow>(QStringLiteral("fitness-exercise-push_up"));
    if (query == QStringLiteral("plank")) {
      EXPECT_EQ(row, nullptr);
    } else {
      ASSERT_NE(row, nullptr) << query.toStdString();
      EXPECT_TRUE(row->isSelected()) << query.toStdString();
    }
  }
}
