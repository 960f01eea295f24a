// The calculator page: keys pressed in its window reach the model and the display follows.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QVBoxLayout>
#include <cstdlib>
#include <memory>

#include "app/finance/orvo_calculator.h"
#include "app/finance/pages/orvo_calculator_page.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_wait.h"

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

// Scaled down, the number never passes the display's inner edges: its painted width at the
// chosen size is within the room, for numbers of many lengths in windows of many widths.
TEST(CalculatorPage, AShrunkNumberFitsInsideTheDisplay) {
  for (const int width : {360, 420, 700, 1280}) {
    for (const int digits : {12, 19, 23, 29, 33, 40, 64}) {
      SCOPED_TRACE(width);
      SCOPED_TRACE(digits);
      auto page = std::make_unique<OrvoCalculatorPage>();
      page->resize(width, 720);
      page->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
      auto* display = page->findChild<_CalculatorDisplay*>(QStringLiteral("calculator-display"));
      for (int i = 0; i < digits; ++i) page->model()->press(QStringLiteral("9"));
      OrvoTextStyle style;
      style.size = display->displaySize();
      style.weight = 600;
      const double drawn = QFontMetricsF(orvoFontFor(display, style)).horizontalAdvance(display->displayText());
      EXPECT_LE(drawn, display->width() - 40) << "at " << style.size.value_or(0);
    }
  }
}

// Drawn under a theme, whose text style passes its letter spacing and family to what the display
// paints, the number still ends inside the display's inner space: typed and as a result.
TEST(CalculatorPage, AShrunkNumberDrawnUnderAThemeStaysInsideTheDisplay) {
  struct Case {
    int width;
    const char* keys;
  };
  const Case cases[] = {
      {680, "9999999999999999999999999\u00D799999999999="},
      {680, "1234567890123456789012345678901234567890"},
      {360, "99999999999999999999999999999999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    auto theme = std::make_shared<OrvoThemeData>(OrvoThemeData::defaults());
    theme->fontFamily = QStringLiteral("DejaVu Serif");
    OrvoThemeScope scope{OrvoTheme(theme)};
    auto* page = new OrvoCalculatorPage;
    scope.setChild(page);
    scope.resize(c.width, 720);
    scope.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scope));
    const QString keys = QString::fromUtf8(c.keys);
    for (const QChar key : keys) page->model()->press(key);
    auto* display = page->findChild<_CalculatorDisplay*>(QStringLiteral("calculator-display"));
    ASSERT_LT(display->displaySize(), 52);
    const QImage image = display->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The number is clipped to the inner space: ink at its left edge, or in the 20 pixels of space
    // before it (above the rounded corner), is a number cut short.
    const int fill = qGray(image.pixel(10, image.height() / 3));
    int inked = 0;
    for (int x = 2; x <= 20; ++x) {
      for (int y = image.height() / 2; y < image.height() - 24; ++y) inked += std::abs(qGray(image.pixel(x, y)) - fill) > 60;
    }
    EXPECT_EQ(inked, 0) << display->displayText().toStdString() << " at " << display->displaySize();
  }
}

// The calculator as the home opens it, in a frame above another page (the stack gives the frame
// the focus): a hardware keyboard typed at its window does what the keys on screen do.
// At the largest text size in a short window the keys keep the height their labels ask for, and
// the display's number shrinks so it, the expression and the padding fit the display's height.
TEST(CalculatorPage, AtTheLargestTextSizeTheKeysKeepTheirHeightAndTheNumberFits) {
  const QSize sizes[] = {{1280, 600}, {420, 780}};
  for (const QSize& size : sizes) {
    SCOPED_TRACE(size.height());
    OrvoMediaScope media;
    media.setTextScale(1.5);
    auto* page = new OrvoCalculatorPage;
    media.setChild(page);
    media.resize(size);
    media.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&media));
    auto* display = page->findChild<_CalculatorDisplay*>(QStringLiteral("calculator-display"));
    auto* key = page->findChild<OrvoButton*>(QStringLiteral("calculator-key-7"));
    ASSERT_TRUE(orvo::test::waitUntil([&] { return key->height() >= key->sizeHint().height(); }))
        << key->height() << " of " << key->sizeHint().height();
    OrvoTextStyle number;
    number.size = display->displaySize();
    number.weight = 600;
    OrvoTextStyle expression;
    expression.size = 17;
    const double tall = 50 + QFontMetricsF(orvoFontFor(display, number)).height() +
                        QFontMetricsF(orvoFontFor(display, expression)).height();
    EXPECT_LE(tall, display->height()) << "at " << number.size.value_or(0);
  }
}

struct KeyedCalculator {
  QWidget window;
  OrvoNavigator* navigator = new OrvoNavigator(&window);
  OrvoCalculatorPage* page = new OrvoCalculatorPage;
  KeyedCalculator() {
    navigator->push(new OrvoRoute(new QWidget, QStringLiteral("home")));
    auto* frame = new QWidget;
    (new QVBoxLayout(frame))->addWidget(page);
    navigator->push(new OrvoRoute(frame, QStringLiteral("calculator")));
    window.resize(420, 760);
    navigator->resize(window.size());
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_TRUE(orvo::test::waitUntilSettled([&] { return orvo::test::routesSettled(&window); }));
  }
  // Characters as their keys: "<" is Backspace, "!" Escape, "\n" Return.
  void type(const QString& keys, Qt::KeyboardModifiers modifiers = {}) {
    for (const QChar c : keys) {
      if (c == u'<') QTest::keyClick(window.windowHandle(), Qt::Key_Backspace, modifiers);
      else if (c == u'!') QTest::keyClick(window.windowHandle(), Qt::Key_Escape, modifiers);
      else if (c == u'\n') QTest::keyClick(window.windowHandle(), modifiers & Qt::KeypadModifier ? Qt::Key_Enter : Qt::Key_Return, modifiers);
      else QTest::keyClick(window.windowHandle(), c.toLatin1(), modifiers);
    }
  }
  bool shown() const { return navigator->currentRoute() && navigator->currentRoute()->widget()->isAncestorOf(page); }
};

TEST(CalculatorPage, TheKeyboardTypesWhatTheKeysDo) {
  struct Case {
    const char* keys;
    Qt::KeyboardModifiers modifiers;
    const char* display;
    const char* expression;
  };
  const Case cases[] = {
      {"2+3*4=", {}, "20", "5 \u00D7 4 ="},
      {"9-12\n", {}, "\u22123", "9 \u2212 12 ="},
      {"5+3===", {}, "14", "11 + 3 ="},
      {"7/0=", {}, "Cannot divide by zero", "7 \u00F7 0 ="},
      {"1.5%", {}, "0.015", ""},
      {"1,25", {}, "1.25", ""},
      {"1234<<", {}, "12", ""},
      {"8*2\n", Qt::KeypadModifier, "16", "8 \u00D7 2 ="},
      {"6+!", {}, "0", ""},
      {"42", Qt::ControlModifier, "0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    KeyedCalculator calculator;
    calculator.type(QString::fromUtf8(c.keys), c.modifiers);
    EXPECT_EQ(calculator.page->model()->display(), QString::fromUtf8(c.display));
    EXPECT_EQ(calculator.page->model()->expression(), QString::fromUtf8(c.expression));
    EXPECT_TRUE(calculator.shown());
  }
}

// Escape is the clear key while there is something to clear, and the way out once cleared; a held
// Escape clears but does not leave.
TEST(CalculatorPage, EscapeClearsThenLeaves) {
  KeyedCalculator calculator;
  calculator.type("12+3");
  QKeyEvent held(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), true);
  for (int i = 0; i < 3; ++i) QApplication::sendEvent(calculator.page, &held);
  EXPECT_EQ(calculator.page->model()->display(), "0");
  EXPECT_TRUE(calculator.shown());
  calculator.type("7!");
  EXPECT_EQ(calculator.page->model()->display(), "0");
  EXPECT_TRUE(calculator.shown()) << "the first Escape only clears";
  calculator.type("!");
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return calculator.navigator->routes().size() == 1; }));
}

}  // namespace
