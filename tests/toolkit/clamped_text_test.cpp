// The text kept to a number of lines: what it shows at a width, its accessible name, and its height
// for widths it shows and widths it does not show yet.
#include <gtest/gtest.h>

#include <QtGui/QFontMetrics>
#include <QtWidgets/QBoxLayout>
#include <functional>

#include "app/toolkit/orvo_clamped_text.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "tests/support/orvo_wait.h"

namespace {

const QString kVerse = QStringLiteral("In the beginning God created the heaven and the earth. And the earth was "
                                      "without form, and void; and darkness was upon the face of the deep.");
const QString kPath = QStringLiteral("/home/shepherd/Documents/Correspondence/TheLettersToTheChurchesOfTheValley");
const QString kPsalm = QStringLiteral("The Lord is my shepherd;\nI shall not want.\r\nHe makes me lie down in green "
                                      "pastures.\nHe leads me beside still waters.");

void setUp(OrvoText& text, bool breaksLongWords, int sides) {
  // Through the style, which a text takes again when shown.
  OrvoTextStyle style;
  style.size = 16;
  text.setStyleOverride(style);
  text.setBreaksLongWords(breaksLongWords);
  text.setContentsMargins(sides, 3, sides, 5);
}

// The height a wrapped text set up alike takes at `width` showing `shown`.
int heightShowing(const QString& shown, bool breaksLongWords, int sides, int width) {
  OrvoText text(shown);
  text.setWordWrap(true);
  setUp(text, breaksLongWords, sides);
  return text.heightForWidth(width);
}

struct Case {
  const char* what;
  QString text;
  int maxLines;
  bool breaksLongWords;
  int sides;  // contents margin left and right
  int width;
  int shownLines;  // 0: the whole text shows
  QString whole = {};  // what shows of a whole text where it is not the text itself
};

const Case kCases[] = {
    {"a short text at any width", QStringLiteral("He restores my soul."), 2, false, 0, 300, 0},
    {"a long text in room for it", kVerse, 3, false, 0, 1400, 0},
    {"a long text cut to two lines", kVerse, 2, false, 0, 240, 2},
    {"a long text cut to three lines", kVerse, 3, false, 6, 240, 3},
    {"a long text cut to one line", kVerse, 1, false, 0, 240, 1},
    {"a path broken inside its words", kPath, 2, true, 0, 200, 2},
    {"a path in two lines of room", kPath, 2, true, 4, 420, 0},
    {"a text of its own lines in room for them", kPsalm, 2, false, 0, 1400, 0,
     QStringLiteral("The Lord is my shepherd; I shall not want. He makes me lie down in green pastures. He leads me "
                    "beside still waters.")},
    {"a text of its own lines cut to two lines", kPsalm, 2, false, 0, 240, 2},
};

TEST(ClampedText, ShowsItsWholeTextOrItsLinesWithTheLastCutAndIsNamedByTheWholeText) {
  orvoLoadFonts();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    OrvoClampedText text(c.text, c.maxLines);
    setUp(text, c.breaksLongWords, c.sides);
    text.resize(c.width, 400);
    text.show();
    EXPECT_EQ(text.fullText(), c.text);
    EXPECT_EQ(text.accessibleName(), c.text);
    if (c.shownLines == 0) {
      EXPECT_EQ(text.text(), c.whole.isEmpty() ? c.text : c.whole);
    } else {
      const QStringList lines = text.text().split(QLatin1Char('\n'));
      ASSERT_EQ(lines.size(), c.shownLines) << text.text().toStdString();
      EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
      for (const QString& line : lines) {
        EXPECT_LE(text.fontMetrics().horizontalAdvance(line), text.contentsRect().width()) << line.toStdString();
      }
    }
    // As tall as the lines it shows.
    EXPECT_EQ(text.heightForWidth(c.width), heightShowing(text.text(), c.breaksLongWords, c.sides, c.width));
  }
}

// Asked for its height at another width than its own, it answers for the lines it would show
// there: more room gives the whole text back, less keeps it to its lines.
TEST(ClampedText, ItsHeightForAWidthIsThatOfTheLinesItShowsThere) {
  orvoLoadFonts();
  const struct {
    const char* what;
    QString text;
    bool breaksLongWords;
    int sides;
    int shownAt, askedAt;
  } cases[] = {
      {"shown cut, asked wide", kVerse, false, 0, 200, 1400},
      {"shown whole, asked narrow", kVerse, false, 5, 1400, 200},
      {"shown cut, asked a little wider", kVerse, false, 0, 200, 300},
      {"a path shown cut, asked wide", kPath, true, 0, 200, 1400},
      {"a path shown whole, asked narrow", kPath, true, 5, 1400, 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OrvoClampedText text(c.text, 2);
    setUp(text, c.breaksLongWords, c.sides);
    text.resize(c.shownAt, 400);
    text.show();
    const int asked = text.heightForWidth(c.askedAt);
    // What it then shows at that width, and how tall that is.
    OrvoClampedText there(c.text, 2);
    setUp(there, c.breaksLongWords, c.sides);
    there.resize(c.askedAt, 400);
    there.show();
    EXPECT_EQ(asked, heightShowing(there.text(), c.breaksLongWords, c.sides, c.askedAt));
    EXPECT_LE(asked, heightShowing(c.text, c.breaksLongWords, c.sides, c.askedAt)) << "never more than the whole text";
    text.resize(c.askedAt, 400);
    EXPECT_EQ(text.text(), there.text());
  }
}

// In a column that changes its width, the text takes the height of the lines it shows, and a new
// whole text is shown and named at once.
TEST(ClampedText, InAColumnItIsAsTallAsItsLinesAtEveryWidth) {
  orvoLoadFonts();
  QWidget column;
  auto* layout = new QVBoxLayout(&column);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* text = new OrvoClampedText(kVerse, 2);
  setUp(*text, false, 0);
  layout->addWidget(text);
  layout->addStretch(1);
  column.show();
  for (const int width : {220, 1400, 300}) {
    SCOPED_TRACE(width);
    column.resize(width, 600);
    layout->activate();
    EXPECT_EQ(text->height(), heightShowing(text->text(), false, 0, width));
    EXPECT_EQ(text->text() == kVerse, width == 1400) << text->text().toStdString();
  }
  const QString psalm = QStringLiteral("He restores my soul.");
  text->setFullText(psalm);
  layout->activate();
  EXPECT_EQ(text->text(), psalm);
  EXPECT_EQ(text->accessibleName(), psalm);
  EXPECT_EQ(text->height(), heightShowing(psalm, false, 0, 300));
}

// At no width does it take more lines than its count, whatever the spacing of its letters: a cut
// line that came out wider than its room would wrap onto one more.
TEST(ClampedText, NeverTakesMoreLinesThanItsCount) {
  orvoLoadFonts();
  const struct {
    const char* what;
    QString text;
    bool breaksLongWords;
  } texts[] = {
      {"a verse", QStringLiteral("to all who are in Rome, beloved of God, called to be saints: Grace to you and peace from "
                                 "God our Father and the Lord Jesus Christ."), false},
      {"a path", kPath, true},
  };
  for (const auto& t : texts) {
    for (const double spacing : {0.0, 0.25, 1.5}) {
      SCOPED_TRACE(std::string(t.what) + " spaced " + std::to_string(spacing));
      OrvoTextStyle style;
      style.size = 14;
      style.letterSpacing = spacing;
      OrvoText lines(QStringLiteral("1\n2\n3"));
      lines.setWordWrap(true);
      lines.setStyleOverride(style);
      for (int width = 150; width <= 420; ++width) {
        OrvoClampedText text(t.text, 3);
        text.setStyleOverride(style);
        text.setBreaksLongWords(t.breaksLongWords);
        text.resize(width, 400);
        text.show();
        ASSERT_LE(text.heightForWidth(width), lines.heightForWidth(width)) << width << ": " << text.text().toStdString();
      }
    }
  }
}

// A text given a colour of the scheme wears the one of the theme in force, over its container's
// ink and under its override's colour, and follows the theme when it changes.
TEST(Text, WearsItsColourRoleOfTheThemeInForce) {
  const auto themeWith = [](QRgb muted, QRgb body) {
    OrvoThemeData theme = OrvoThemeData::defaults(OrvoBrightness::dark);
    theme.colorScheme.onSurfaceVariant = QColor::fromRgba(muted);
    theme.textTheme.bodyMedium.color = QColor::fromRgba(body);
    return OrvoTheme(std::make_shared<const OrvoThemeData>(theme));
  };
  const OrvoTheme first = themeWith(0xFF336699, 0xFFEEEEEE), second = themeWith(0xFF996633, 0xFFDDDDDD);
  const QColor ink(0xFF, 0, 0), own(0, 0x80, 0);
  const struct {
    const char* what;
    std::function<void(OrvoText&)> apply;
    std::function<QColor(const OrvoThemeData&)> worn;
  } cases[] = {
      {"the role's colour", [](OrvoText& t) { t.setColorRole(&OrvoColorScheme::onSurfaceVariant); },
       [](const OrvoThemeData& t) { return t.colorScheme.onSurfaceVariant; }},
      {"over a container's ink",
       [&](OrvoText& t) {
         t.setContainerInk(ink);
         t.setColorRole(&OrvoColorScheme::onSurfaceVariant);
       },
       [](const OrvoThemeData& t) { return t.colorScheme.onSurfaceVariant; }},
      {"under an override's colour",
       [&](OrvoText& t) {
         OrvoTextStyle coloured;
         coloured.color = own;
         t.setStyleOverride(coloured);
         t.setColorRole(&OrvoColorScheme::onSurfaceVariant);
       },
       [&](const OrvoThemeData&) { return own; }},
      {"none again, the style's",
       [](OrvoText& t) {
         t.setColorRole(&OrvoColorScheme::onSurfaceVariant);
         t.setColorRole(std::nullopt);
       },
       [](const OrvoThemeData& t) { return *t.textTheme.bodyMedium.color; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OrvoThemeScope scope(first);
    scope.setAnimationDuration(0);
    auto* text = new OrvoText(QStringLiteral("He restores my soul."));
    scope.setChild(text);
    c.apply(*text);
    scope.show();
    EXPECT_EQ(text->palette().color(QPalette::WindowText), c.worn(*first));
    scope.setTheme(second);
    EXPECT_TRUE(orvo::test::waitUntil([&] { return text->palette().color(QPalette::WindowText) == c.worn(*second); }))
        << text->palette().color(QPalette::WindowText).name().toStdString();
  }
}

// A text measures another text at a width as it measures that text shown, whichever layout it
// uses and however it is set up.
TEST(Text, MeasuresAnotherTextAsItMeasuresItShown) {
  orvoLoadFonts();
  struct Measuring : OrvoText {
    using OrvoText::heightForWidthOf;
    using OrvoText::OrvoText;
  };
  const struct {
    const char* what;
    std::function<void(OrvoText&)> apply;
  } setUps[] = {
      {"wrapped", [](OrvoText&) {}},
      {"long words broken", [](OrvoText& text) { text.setBreaksLongWords(true); }},
      {"margins and indent", [](OrvoText& text) { text.setContentsMargins(7, 3, 2, 9); text.setIndent(12); text.setMargin(4); }},
      {"minimum width", [](OrvoText& text) { text.setMinimumWidth(260); }},
      {"not wrapped", [](OrvoText& text) { text.setWordWrap(false); }},
      {"large", [](OrvoText& text) { OrvoTextStyle big; big.size = 31; text.setStyleOverride(big); }},
  };
  const QString others[] = {kVerse, kPath, QStringLiteral("Two lines\nof its own"), QStringLiteral("Amen.")};
  for (const auto& setUp : setUps) {
    SCOPED_TRACE(setUp.what);
    Measuring text(QStringLiteral("He restores my soul."));
    text.setWordWrap(true);
    setUp.apply(text);
    for (const QString& other : others) {
      OrvoText shown(other);
      shown.setWordWrap(true);
      setUp.apply(shown);
      for (const int width : {90, 230, 700}) {
        EXPECT_EQ(text.heightForWidthOf(other, width), shown.heightForWidth(width)) << other.toStdString() << " at " << width;
      }
    }
  }
}

}  // namespace
