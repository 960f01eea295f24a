// Tavrenta's formatters: figures rounded from the double itself, never by hand, and texts and
// dates read the way every screen shows them.
#include <gtest/gtest.h>

#include <QtCore/QDateTime>
#include <nlohmann/json.hpp>

#include "tests/support/orvo_qt_printers.h"
#include "app/finance/orvo_tavrenta.h"

namespace {

using tavrenta::_date;
using tavrenta::_money;
using tavrenta::_pct;
using tavrenta::_received;
using tavrenta::_text;

// The figure is already formatted when the table is built, so the name is what tells a failing
// case apart.
struct FigureCase {
  const char* name;
  QString shown;
  const char* expected;
};

// The size without the sign picks the form: -1500000 is shown in millions, with its minus after
// the currency symbol. From one up to a million there are two decimals, below one there are six.
// Only JSON numbers are formatted; the text "12" is not parsed into one.
TEST(TavrentaFigures, RoundTheDoubleItselfAndNeverShowMinusZero) {
  const FigureCase cases[] = {
      {"pct 12.5", _pct(OrvoJson(12.5)), "+12.50%"},
      {"pct 0", _pct(OrvoJson(0)), "+0.00%"},
      {"pct -3.1", _pct(OrvoJson(-3.1)), "-3.10%"},
      {"pct -0.0", _pct(OrvoJson(-0.0)), "+0.00%"},
      {"pct 1.005 is just below the half", _pct(OrvoJson(1.005)), "+1.00%"},
      {"pct of a text", _pct(OrvoJson("12")), "Not available"},
      {"pct of a boolean", _pct(OrvoJson(true)), "Not available"},
      {"pct of nothing", _pct(OrvoJson()), "Not available"},
      {"money billions", _money(OrvoJson(1234567890)), "$1.23B"},
      {"money negative millions", _money(OrvoJson(-1500000)), "$-1.50M"},
      {"money below a million, no grouping", _money(OrvoJson(999999)), "$999999.00"},
      {"money below one", _money(OrvoJson(0.5)), "$0.500000"},
      {"money without currency", _money(OrvoJson(12), QString()), "12.00 (currency unavailable)"},
      {"money in euros", _money(OrvoJson(-2), QStringLiteral("EUR")), "\u20AC-2.00"},
      {"money in pounds", _money(OrvoJson(3), QStringLiteral("GBP")), "\u00A33.00"},
      {"money in yen", _money(OrvoJson(3), QStringLiteral("JPY")), "\u00A53.00"},
      {"money in another code", _money(OrvoJson(3), QStringLiteral("CHF")), "CHF 3.00"},
      {"money negative zero", _money(OrvoJson(-0.0)), "$0.000000"},
      {"money of a text", _money(OrvoJson("3")), "Not available"},
  };
  for (const FigureCase& c : cases) EXPECT_EQ(c.shown, QString::fromUtf8(c.expected)) << c.name;
  // A huge amount shows every digit of its quotient, with no exponent.
  const QString huge = _money(OrvoJson(1e300));
  // 1e300 over a billion is 1e291, which has 292 digits. Only the start and the end are compared,
  // because a double is exact to about 17 significant digits and the later ones need not be zeros.
  EXPECT_TRUE(huge.startsWith(QStringLiteral("$1000000000"))) << huge.toStdString();
  EXPECT_TRUE(huge.endsWith(QStringLiteral(".00B")));
  EXPECT_FALSE(huge.contains(QLatin1Char('e')));
}

// The limit counts UTF-16 units, not bytes or visible characters.
TEST(TavrentaFigures, TextsAreCutWithoutSplittingAPair) {
  // 1,999 letters and a pair straddling the 2,000th unit: the pair goes whole.
  const std::string longText = std::string(1999, 'a') + "\xF0\x9F\x98\x80" + "tail";
  // The four bytes of the emoji become two units, the 2,000th and the 2,001st. Cutting at 2,000
  // would leave half a pair, so one unit fewer is kept.
  const QString cut = _text(OrvoJson(longText));
  EXPECT_EQ(cut.size(), 1999);
  // With no pair at the edge, the cut falls exactly on the limit.
  EXPECT_EQ(_text(OrvoJson(std::string(2500, 'b'))).size(), 2000);
  // A value that is not text gives the caller's fallback instead of being converted.
  EXPECT_EQ(_text(OrvoJson(5), QStringLiteral("fallback")), QStringLiteral("fallback"));
  // Five UTF-8 bytes decode to three characters.
  EXPECT_EQ(_text(OrvoJson("\xC3\xA9t\xC3\xA9")), QStringLiteral("\u00E9t\u00E9"));
}

// A whole number and a floating one stay distinct, "3" and "3.0". A text comes without the quotes
// its JSON form has, and null reads as "0".
TEST(TavrentaFigures, ValuesPrintAsReceived) {
  EXPECT_EQ(_received(OrvoJson()), QStringLiteral("0"));
  EXPECT_EQ(_received(OrvoJson(3)), QStringLiteral("3"));
  EXPECT_EQ(_received(OrvoJson(3.0)), QStringLiteral("3.0"));
  EXPECT_EQ(_received(OrvoJson("twelve")), QStringLiteral("twelve"));
}

TEST(TavrentaFigures, DatesShowInLocalTimeToTheSecond) {
  // The expected text is built in the machine's own time zone, so the test holds in every zone.
  // The number is 2025-01-02 03:04:05 UTC in milliseconds; the .678 of the input is dropped, not
  // rounded.
  const QString local =
      QDateTime::fromMSecsSinceEpoch(1735787045000, Qt::LocalTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  EXPECT_EQ(_date(OrvoJson("2025-01-02T03:04:05.678Z")), local);
  // A date without a time is midnight local time, so the day does not shift with the zone.
  EXPECT_EQ(_date(OrvoJson("2025-01-02")), QStringLiteral("2025-01-02 00:00:00"));
  EXPECT_EQ(_date(OrvoJson("yesterday")), QStringLiteral("Not available"));
  // The same instant as a number is refused: only text is read as a date.
  EXPECT_EQ(_date(OrvoJson(1735787045000)), QStringLiteral("Not available"));
  // A value too large to be shown as a day gives the fallback text too.
  EXPECT_EQ(tavrenta::_day(8.7e15), QStringLiteral("Not available"));
}

}  // namespace
