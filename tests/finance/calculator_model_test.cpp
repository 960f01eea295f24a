// The calculator's model driven by key sequences as a user presses them: immediate execution,
// repeat equals, percent, sign, backspace, the two error states and figures beyond 2^63.
#include <gtest/gtest.h>

#include <QtCore/QStringList>
#include <QtTest/QSignalSpy>

#include "tests/support/orvo_qt_printers.h"
#include "app/finance/orvo_calculator.h"

namespace {

// Keys as written in the case table: commas between keys, "-" for "−", "*" for "×", "/" for
// "÷", "+-" for "+/−" and "<" for "⌫".
QStringList keysOf(const char* sequence) {
  QStringList keys;
  // Empty parts are skipped, so the sequence "" presses no key and its case checks the untouched
  // model.
  for (const QString& part : QString::fromUtf8(sequence).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString key = part.trimmed();
    // Each part is compared whole, so "+-" becomes the sign key and is never read as a plus
    // followed by a minus.
    if (key == QStringLiteral("-")) keys << QStringLiteral("\u2212");
    else if (key == QStringLiteral("*")) keys << QStringLiteral("\u00D7");
    else if (key == QStringLiteral("/")) keys << QStringLiteral("\u00F7");
    else if (key == QStringLiteral("+-")) keys << QStringLiteral("+/\u2212");
    else if (key == QStringLiteral("<")) keys << QStringLiteral("\u232B");
    else keys << key;
  }
  return keys;
}

// Spells a long number as single key presses for the table: "120" becomes "1,2,0".
QString digitsOf(const QString& number) {
  QStringList keys;
  for (QChar c : number) keys << QString(c);
  return keys.join(QLatin1Char(','));
}

// The keys are a std::string because some cases join generated digits with operators; the expected
// texts are UTF-8 literals.
struct KeyCase {
  std::string keys;
  const char* display;
  const char* expression;
};

TEST(CalculatorModel, KeySequences) {
  // The square of this eleven-digit number is about 1e22, past any 64-bit integer. The exact
  // product ends in 800000000001, but the case expects the digits of the nearest double, ending in
  // 800000905216.
  const std::string big = digitsOf(QStringLiteral("99999999999")).toStdString();
  // One more than the largest signed 64-bit integer, so a conversion through that type would not
  // keep it.
  const std::string twoTo63 = digitsOf(QStringLiteral("9223372036854775808")).toStdString();
  // 1e200 fits a double, whose largest value is about 1.8e308, but its square, 1e400, does not:
  // the error comes from the product.
  const std::string e200 = digitsOf(QStringLiteral("1") + QString(200, QLatin1Char('0'))).toStdString();
  // 1e309 is already too large as typed, so the error appears at the next operator or sign key,
  // before any "=".
  const std::string e309 = digitsOf(QStringLiteral("1") + QString(309, QLatin1Char('0'))).toStdString();
  // Operators run from left to right: in 2 + 3 × 4 the "×" first completes 2 + 3, leaving 5 × 4. A
  // second operator in a row replaces the first. A repeated "=" applies the last operator and
  // operand again, so 5 + 3 gives 8, then 11, then 14. Percent divides the entry by 100 whatever
  // stands before it, so 50 + 10% is 50.1. A result goes on as its ten-place figure: 1 ÷ 3 × 3
  // gives 0.9999999999.
  const KeyCase cases[] = {
      {"", "0", ""},
      {"2,+,3,*,4,=", "20", "5 × 4 ="},
      {"7,+,-,*", "7", "7 ×"},
      {"7,+,-,*,2,=", "14", "7 × 2 ="},
      {"5,+,3,=", "8", "5 + 3 ="},
      {"5,+,3,=,=", "11", "8 + 3 ="},
      {"5,+,3,=,=,=", "14", "11 + 3 ="},
      {"5,+,3,=,2,=", "2", ""},
      {"5,+,3,=,.", "0.", "5 + 3 ="},
      {"5,+,3,=,.,=", "3", "0 + 3 ="},
      {"1,/,3,=", "0.3333333333", "1 ÷ 3 ="},
      {"0,.,1,+,0,.,2,=", "0.3", "0.1 + 0.2 ="},
      {"1,0,/,4,=", "2.5", "10 ÷ 4 ="},
      {"1,/,3,*,3,=", "0.9999999999", "0.3333333333 × 3 ="},
      {"2,.,0,0,0,0,0,0,0,0,0,0,1,+,0,=", "2.", "2. + 0 ="},
      {"3,-,5,=", "−2", "3 − 5 ="},
      {"+-", "0", ""},
      {"0,.,5,0,+-", "−0.5", ""},
      {"0,*,5,+-,=", "0", "0 × −5 ="},
      {"0,.,0,0,0,0,0,0,0,0,0,0,0,1,+-", "0.", ""},
      {"5,0,%", "0.5", ""},
      {"5,0,%,3", "0.53", ""},
      {"5,0,+,1,0,%,=", "50.1", "50 + 0.1 ="},
      {"7,<", "0", ""},
      {"7,+-,<", "0", ""},
      {"1,2,+-,<", "−1", ""},
      {"1,.,<", "1", ""},
      {"5,+,3,=,<", "8", "5 + 3 ="},
      {"8,/,0,=", "Cannot divide by zero", "8 ÷ 0 ="},
      {"8,/,0,.,0,=", "Cannot divide by zero", "8 ÷ 0 ="},
      {"8,/,0,+", "Cannot divide by zero", "8 ÷"},
      {"8,/,0,=,+", "0", "0 +"},
      {"8,/,0,=,5", "5", ""},
      {"8,/,0,=,AC", "0", ""},
      {"4,x,?", "4", ""},
      {twoTo63 + ",*,1,=", "9223372036854775808", "9223372036854775808 × 1 ="},
      {big + ",*," + big + ",=", "9999999999800000905216", "99999999999 × 99999999999 ="},
      {e200 + ",*," + e200 + ",=", "Error", ""},
      {e200 + ",*," + e200 + ",=,7", "7", ""},
      {e309 + ",+", "Error", ""},
      {e309 + ",+,AC", "0", ""},
      {e309 + ",+-", "Error", ""},
  };
  for (const KeyCase& c : cases) {
    // A new model for each case, so no pending operator or error carries over.
    OrvoCalculatorModel model;
    for (const QString& key : keysOf(c.keys.c_str())) model.press(key);
    EXPECT_EQ(model.display(), QString::fromUtf8(c.display)) << c.keys;
    // The expression of an overflowing product names operands too long to list here.
    if (QByteArray(c.display) != "Error") {
      EXPECT_EQ(model.expression(), QString::fromUtf8(c.expression)) << c.keys;
    }
  }
}

// The unknown key leaves the "7" as it is and still notifies, so a listener may not take the
// signal as proof of a new value.
TEST(CalculatorModel, EveryPressNotifiesEvenWhenNothingChanges) {
  OrvoCalculatorModel model;
  // The spy must exist before the first press, since it counts only signals sent after it
  // connects.
  QSignalSpy changed(&model, &OrvoCalculatorModel::changed);
  model.press(QStringLiteral("7"));
  model.press(QStringLiteral("unknown"));
  model.press(QStringLiteral("\u232B"));
  EXPECT_EQ(changed.count(), 3);
}

struct FormatCase {
  double value;
  const char* shown;
};

// A value that is not whole keeps its decimal point even when ten places round to zeros:
// 2.00000000001 differs from 2 only in the eleventh place and shows "2.", while an exact 2 would
// show no point. A negative value that rounds to zero loses its minus, and whole numbers past 64
// bits are written out without an exponent. The minus expected is the sign U+2212, not the ASCII
// hyphen.
TEST(CalculatorModel, FormatWritesWholeNumbersWholeAndOthersToTenPlaces) {
  const FormatCase cases[] = {
      {8, "8"},
      {-3, "−3"},
      {-0.0, "0"},
      {0.1 + 0.2, "0.3"},
      {2.00000000001, "2."},
      {-2.00000000001, "−2."},
      {1e20, "100000000000000000000"},
      {-9223372036854775808.0, "−9223372036854775808"},
      {-0.00000000004, "0."},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(OrvoCalculatorModel::_format(c.value), QString::fromUtf8(c.shown)) << c.value;
  }
}

}  // namespace
