/*
 * Types into the area code field with key events in a shown window and checks the text it keeps,
 * the text it hands on at Return and when it holds the focus. The first test places the field in a
 * plain widget, the second under an appearance scope, because the helper text is empty in one and
 * filled in the other. Both wait for the window to be exposed before they send keys.
 */
#include <gtest/gtest.h>

#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "app/chrome/orvo_appearance.h"
#include "app/phone/orvo_area_code_field.h"
#include "app/toolkit/orvo_button.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

namespace {

TEST(AreaCodeFieldTest, TakesFourDigitsAndHandsThemOnWhenSubmitted) {
  QStringList submitted;
  QWidget page;
  auto* column = new QVBoxLayout(&page);
  auto* field = new OrvoAreaCodeField([&](QString text) { submitted << text; });
  auto* elsewhere = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Elsewhere"));
  column->addWidget(field);
  column->addWidget(elsewhere);
  page.resize(360, 240);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  EXPECT_EQ(field->objectName(), "orvo-phone-area-code");
  EXPECT_EQ(field->label(), "U.S. area code");
  EXPECT_EQ(field->hint(), "631 or 1631");
  ASSERT_TRUE(orvo::test::waitUntil([&] { return field->lineEdit()->hasFocus(); }));

  // The brackets, the hyphen and the letter are dropped, so "163" is left of these six characters.
  QTest::keyClicks(field->lineEdit(), QStringLiteral("(1-6a3"));
  // U+0661 is a digit to Unicode, so a check by character class would let it in; the field must
  // take ASCII digits alone. The event is built by hand to carry that character as its text.
  QKeyEvent arabicOne(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("\u0661"));
  QCoreApplication::sendEvent(field->lineEdit(), &arabicOne);
  // The 1 completes "1631"; the 2 would be a fifth digit and is refused, as are the blanks.
  QTest::keyClicks(field->lineEdit(), QStringLiteral(" 1 2"));
  EXPECT_EQ(field->text(), "1631");
  QTest::keyClick(field->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(submitted, QStringList{"1631"});
  EXPECT_TRUE(field->lineEdit()->inputMethodHints().testFlag(Qt::ImhDigitsOnly));

  // Outside an appearance scope: no explanation, no counter.
  EXPECT_EQ(field->helperText(), "");

  // A press elsewhere lets the focus go.
  QTest::mouseClick(page.windowHandle(), Qt::LeftButton, {}, elsewhere->mapTo(&page, elsewhere->rect().center()));
  // Losing the focus may take a few turns of the event loop after the click, so it is polled.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !field->lineEdit()->hasFocus(); }));
}

TEST(AreaCodeFieldTest, ExplainsItselfBelowTheAppearanceScope) {
  OrvoAppearanceController appearance;
  OrvoAppearanceScope scope(&appearance);
  // Return is not pressed in this test, so an empty callback is enough.
  auto* field = new OrvoAreaCodeField({});
  scope.setChild(field);
  scope.resize(360, 200);
  scope.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&scope));
  EXPECT_EQ(field->helperText(), "Three-digit area code; an initial 1 is optional.");
  QTest::keyClicks(field->lineEdit(), QStringLiteral("212"));
  EXPECT_EQ(field->text(), "212");
}

}  // namespace
