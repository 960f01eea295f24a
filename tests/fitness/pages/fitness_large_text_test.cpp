// The Fitness page at the largest text size on a phone: the two plan cards share a row, and their
// titles go on to a second line instead of being cut at the card's side; the meals' food needs
// say their whole line.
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
