// The calculator page: keys pressed in its window reach the model and the display follows.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <memory>

#include "app/finance/orvo_calculator.h"
#include "app/finance/pages/orvo_calculator_page.h"
#include "app/toolkit/orvo_button.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_ui_wait.h"

namespace {

TEST(CalculatorPage, KeysPressedInTheWindowDriveTheDisplay) {
  auto page = std::make_unique<OrvoCalculatorPage>();
  page->resize(420, 760);
  page->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
  auto* display = page->findChild<_CalculatorDisplay*>(QStringLiteral("calculator-display"));
  ASSERT_TRUE(display);
  EXPECT_EQ(display->expressionText(), QStringLiteral("Ready"));
  EXPECT_EQ(display->displayText(), QStringLiteral("0"));
  for (const char* key : {"2", "+", "3", "\u00D7", "4", "="}) {
    QWidget* button = page->findChild<QWidget*>(QStringLiteral("calculator-key-") + QString::fromUtf8(key));
    ASSERT_TRUE(orvo::test::waitClickable(button)) << key;
    QTest::mouseClick(page->windowHandle(), Qt::LeftButton, {}, button->mapTo(page.get(), button->rect().center()));
  }
  EXPECT_EQ(display->displayText(), QStringLiteral("20"));
  EXPECT_EQ(display->expressionText(), QStringLiteral("5 \u00D7 4 ="));
  EXPECT_EQ(page->findChildren<OrvoButton*>(QRegularExpression(QStringLiteral("^calculator-key-"))).size(), 20);
  EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("calculator-key-+/\u2212"))->accessibleName(), QStringLiteral("Change sign"));
  EXPECT_EQ(page->findChild<QWidget*>(QStringLiteral("calculator-key-7"))->accessibleName(), QStringLiteral("7"));
}

TEST(CalculatorPage, ALongNumberShrinksToFitTheDisplay) {
  auto page = std::make_unique<OrvoCalculatorPage>();
  page->resize(360, 700);
  page->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
  auto* display = page->findChild<_CalculatorDisplay*>(QStringLiteral("calculator-display"));
  EXPECT_EQ(display->displaySize(), 52);
  for (int i = 0; i < 40; ++i) page->model()->press(QStringLiteral("9"));
  EXPECT_LT(display->displaySize(), 52);
}

}  // namespace
