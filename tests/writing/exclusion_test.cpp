/*
 * Clicks through a real window to check that an exclusion area keeps presses within its bounds
 * from the page beneath, while its own content is served first and presses beside it still reach
 * the page.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include "app/writing/orvo_vavu_ruvez_exclusion.h"

namespace {

// A page that counts the presses reaching it.
class CountingPage : public QWidget {
 public:
  int presses = 0;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    ++presses;
    event->accept();
  }
};

TEST(VavuRuvezExclusion, TakesEveryPressInsideItsBoundsAndLetsItsContentAnswerFirst) {
  CountingPage page;
  page.resize(300, 200);
  auto* exclusion = new OrvoVavuRuvezExclusion(&page);
  exclusion->setGeometry(0, 0, 200, 200);
  auto* surface = new QWidget;  // draws nothing and ignores presses
  exclusion->setChild(surface);
  auto* button = new QPushButton("Go", surface);
  button->setGeometry(10, 10, 60, 30);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  // The clicks go to the window and not to a widget, so that Qt itself finds the widget under the
  // point. Sent to the page directly, they would skip the very hit test in question.
  QWindow* window = page.windowHandle();

  // Inside the area of 200 by 200 but clear of the button, which ends at 70 by 40.
  QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(100, 150));
  EXPECT_EQ(page.presses, 0) << "an empty spot of the surface is still the surface's";
  QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(30, 20));
  EXPECT_EQ(clicks, 1) << "the content answers first";
  // 250 is right of the area's edge at 200 and still within the page's 300.
  QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(250, 100));
  EXPECT_EQ(page.presses, 1) << "outside its bounds it is not hit";
}

}  // namespace
