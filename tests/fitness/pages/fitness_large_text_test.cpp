// The Fitness page at the largest text size on a phone: the two plan cards share a row, and their
// titles go on to a second line instead of being cut at the card's side; the catalog's rows say
// their kinds and sources whole; the meals' food needs say their whole line.
#include <QtCore/QSet>
#include <QtWidgets/QScrollBar>

#include "app/fitness/orvo_exercise_catalog.h"
#include "app/fitness/pages/orvo_fitness_collection.h"
#include "tests/fitness/pages/fitness_page_fixture.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_row_subtitle.h"
#include "tests/support/orvo_text_bounds.h"

namespace orvo::test {
namespace {

TEST_F(FitnessPageFixture, ThePlanCardsShowTheirTitlesWholeAtTheLargestSize) {
  PhoneRig phone(1.5);
  auto* shown = new OrvoFitnessPage(dependencies());
  ASSERT_TRUE(phone.show(shown));
  ASSERT_TRUE(waitUntil([&] { return !shown->isLoading(); }));
  for (const QString& title : {QStringLiteral("My Workout"), QStringLiteral("My Meals")}) {
    QStringList cut;
    waitUntil([&] { return (cut = textsOutside(shown, title, phone.window.width())).isEmpty(); }, 2000);
    EXPECT_EQ(cut, QStringList()) << title.toStdString();
  }
}

// Scrolled from top to end, every exercise row of the catalog says its kinds and its source whole,
// each row as tall as the lines its own subtitle needs.
TEST_F(FitnessPageFixture, TheCatalogRowsSayTheirKindsAndSourcesWholeAtTheLargestSize) {
  PhoneRig phone(1.5);
  auto* shown = new OrvoFitnessPage(dependencies());
  ASSERT_TRUE(phone.show(shown));
  ASSERT_TRUE(waitUntil([&] { return !shown->isLoading(); }));
  auto* catalog = shown->findChild<OrvoFitnessCollection*>(QStringLiteral("fitness-catalog"));
  ASSERT_NE(catalog, nullptr);
  QScrollBar* bar = catalog->verticalScrollBar();
  QSet<QString> read;
  QSet<qsizetype> lineCounts;
  for (int at = 0;; at += std::max(1, catalog->viewport()->height() / 2)) {
    bar->setValue(at);
    for (OrvoListRow* row : catalog->findChildren<OrvoListRow*>()) {
      if (!row->isVisible() || !row->objectName().startsWith(QStringLiteral("fitness-exercise-"))) continue;
      if (read.contains(row->objectName())) continue;
      read.insert(row->objectName());
      EXPECT_EQ(subtitleShortfall(row), "") << row->objectName().toStdString();
      lineCounts.insert(row->subtitleLines().size());
    }
    if (at >= bar->maximum()) break;
  }
  EXPECT_EQ(read.size(), OrvoExerciseCatalog::all().size());
  // Rows differ: a short subtitle keeps to fewer lines than a long one.
  EXPECT_GT(lineCounts.size(), 1u);
}

// The meals' food needs say in full what to do before mixing foods.
TEST_F(FitnessPageFixture, TheFoodNeedsSayWhatToDoInFullAtTheLargestSize) {
  PhoneRig phone(1.5);
  auto* shown = new OrvoFitnessPage(dependencies());
  ASSERT_TRUE(phone.show(shown));
  ASSERT_TRUE(waitUntil([&] { return !shown->isLoading(); }));
  auto* tabs = shown->findChild<OrvoSegmentedButton*>(QStringLiteral("fitness-tabs"));
  ASSERT_NE(tabs, nullptr);
  ASSERT_TRUE(waitClickable(tabs));
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->segmentRect(1).center().toPoint());
  OrvoExpandableRow* needs = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    needs = shown->findChild<OrvoExpandableRow*>(QStringLiteral("diet-food-needs"));
    return needs && needs->isVisible();
  }));
  EXPECT_EQ(subtitleShortfall(needs->header()), "");
}

}  // namespace
}  // namespace orvo::test
