// A line of text whose glyphs reach past its advance (a display face's last letter, a first 'j', a
// slant the face lacks) shows all of its ink at the size it asks for, in each of the toolkit's
// widgets that size themselves by a line of text; a line whose ink lies within its advance keeps
// the size and the place it had. A selectable text shows its first glyph's ink before and after the
// user reaches for it, a wrapped one on its later lines too, and its selection still starts at the
// glyph.
#include <gtest/gtest.h>

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <functional>
#include <optional>

#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_clamped_text.h"
#include "app/toolkit/orvo_elided_text.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_selectable_text.h"
#include "app/toolkit/orvo_text.h"
#include "tests/support/orvo_wait.h"

namespace {

OrvoTextStyle styleOf(const char* family, bool italic) {
  OrvoTextStyle style;
  style.family = QString::fromLatin1(family);
  style.size = 36;
  style.letterSpacing = 0;  // as a headline's: none to hold a glyph that reaches past its advance
  style.italic = italic;
  style.color = QColor(Qt::black);
  return style;
}

// One kind of widget that sizes itself by a line of text: how to make it in a style, and the width
// it asked for by the line's advance alone.
struct Kind {
  const char* name;
  std::function<QWidget*(const QString&, const OrvoTextStyle&, QWidget*)> make;
  std::function<int(const QFont&, const QString&)> byAdvance;
  bool startsAtItsLeft;  // the line starts at the widget's left (not centred)
};

template <typename T>
T* textOf(T* text, const OrvoTextStyle& style) {
  text->setStyleOverride(style);
  return text;
}

int ceilAdvance(const QFont& font, const QString& line) { return int(std::ceil(QFontMetricsF(font).horizontalAdvance(line))); }

const Kind kKinds[] = {
    {"text",
     [](const QString& line, const OrvoTextStyle& style, QWidget* parent) -> QWidget* {
       return textOf(new OrvoText(line, parent), style);
     },
     [](const QFont& font, const QString& line) {
       QLabel stock(line);
       stock.setTextFormat(Qt::PlainText);
       stock.setFont(font);
       return stock.sizeHint().width();
     },
     true},
    // As a dialog's title: wrapped, its long words broken.
    {"wrapped text breaking long words",
     [](const QString& line, const OrvoTextStyle& style, QWidget* parent) -> QWidget* {
       auto* text = textOf(new OrvoText(line, parent), style);
       text->setWordWrap(true);
       text->setBreaksLongWords(true);
       return text;
     },
     ceilAdvance, true},
    {"elided text",
     [](const QString& line, const OrvoTextStyle& style, QWidget* parent) -> QWidget* {
       return textOf(new OrvoElidedText(line, parent), style);
     },
     [](const QFont& font, const QString& line) { return QFontMetrics(font).horizontalAdvance(line); }, true},
    {"clamped text",
     [](const QString& line, const OrvoTextStyle& style, QWidget* parent) -> QWidget* {
       return textOf(new OrvoClampedText(line, 2, parent), style);
     },
     ceilAdvance, true},
    // A button with no padding of its own to hold the ink.
    {"button without padding",
     [](const QString& line, const OrvoTextStyle& style, QWidget* parent) -> QWidget* {
       auto* button = new OrvoButton(OrvoButtonKind::text, line, parent);
       OrvoButtonStyle bare;
       bare.textStyle = style;
       bare.padding = OrvoInsets::all(0);
       bare.minimumSize = QSizeF(0, 0);
       bare.foregroundColor = orvoAllStates(QColor(Qt::black));
       button->setStyleOverride(bare);
       return button;
     },
     ceilAdvance, false},
};

// The columns of `shot` holding ink (anything plainly darker than its white ground): first and last.
std::optional<std::pair<int, int>> inkColumns(const QImage& shot) {
  std::optional<std::pair<int, int>> span;
  for (int x = 0; x < shot.width(); ++x) {
    for (int y = 0; y < shot.height(); ++y) {
      if (qGray(shot.pixel(x, y)) >= 235) continue;
      span = span ? std::pair(span->first, x) : std::pair(x, x);
      break;
    }
  }
  return span;
}

// `widget` at the size it asks for (a wrapped one at its height there), shown on white, grabbed.
QImage shownAtItsHint(QWidget& window, QWidget* widget) {
  const int width = widget->sizeHint().width();
  const int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
  widget->setGeometry(10, 10, width, height);
  window.resize(width + 20, height + 20);
  window.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  return window.grab(widget->geometry()).toImage();
}

struct Line {
  const char* what;
  QString text;
  const char* family;
  bool italic;
};

QWidget* whiteWindow() {
  auto* window = new QWidget;
  QPalette palette = window->palette();
  palette.setColor(QPalette::Window, Qt::white);
  window->setPalette(palette);
  window->setAutoFillBackground(true);
  return window;
}

// The font `widget` draws its line in (its theme's style under the case's).
QFont drawnFont(QWidget* widget) {
  widget->ensurePolished();
  if (auto* button = qobject_cast<OrvoButton*>(widget)) {
    return orvoFontFor(button, button->effectiveStyle().textStyle.value_or(OrvoTextStyle{})).resolve(button->font());
  }
  if (auto* block = qobject_cast<OrvoSelectableText*>(widget)) return orvoFontFor(block, block->effectiveStyle());
  return widget->font();
}

// The columns `line` inks drawn in `font` with room all round, starting `offset` into a pixel.
std::optional<std::pair<int, int>> freeInk(const QFont& font, const QString& line, qreal offset) {
  const QFontMetricsF metrics(font);
  QImage free(int(metrics.horizontalAdvance(line)) + 200, int(metrics.height()) + 40, QImage::Format_RGB32);
  free.fill(Qt::white);
  QPainter painter(&free);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(QPointF(100 + offset, 20 + metrics.ascent()), line);
  painter.end();
  return inkColumns(free);
}

}  // namespace

// Each widget at its hint shows every column of ink the line has drawn with room all round.
TEST(TextInk, ALineWhoseGlyphsReachPastItsAdvanceShowsAllOfItsInk) {
  orvoLoadFonts();
  const Line lines[] = {
      {"a last letter reaching past the advance", QStringLiteral("office f"), kOrvoDisplayFamily, false},
      {"a first letter reaching before the start", QStringLiteral("jump"), kOrvoDisplayFamily, false},
      {"a slant the display face lacks", QStringLiteral("Choose favorite 2"), kOrvoDisplayFamily, true},
  };
  for (const Kind& kind : kKinds) {
    for (const Line& line : lines) {
      std::unique_ptr<QWidget> window(whiteWindow());
      QWidget* widget = kind.make(line.text, styleOf(line.family, line.italic), window.get());
      const QFont font = drawnFont(widget);
      const QImage shot = shownAtItsHint(*window, widget);
      // A centred line starts where centring puts its advance, a fraction into a pixel at times.
      const qreal offset = kind.startsAtItsLeft ? 0.0 : std::fmod((widget->width() - QFontMetricsF(font).horizontalAdvance(line.text)) / 2, 1.0);
      const auto shown = inkColumns(shot), whole = freeInk(font, line.text, offset);
      ASSERT_TRUE(shown && whole) << kind.name << ", " << line.what;
      EXPECT_EQ(shown->second - shown->first, whole->second - whole->first)
          << kind.name << ", " << line.what << ": ink in columns " << shown->first << ".." << shown->second << " of "
          << shot.width() << ", with room all round " << whole->second - whole->first + 1 << " columns";
    }
  }
}

// A line whose ink lies within its advance asks for the width of its advance, as it did, and
// starts where a stock label starts it.
TEST(TextInk, ALineWhoseInkLiesWithinItsAdvanceKeepsItsSizeAndPlace) {
  orvoLoadFonts();
  const Line lines[] = {
      {"body face", QStringLiteral("Hello there"), kOrvoBodyFamily, false},
      {"display face", QStringLiteral("Choose favorite 2"), kOrvoDisplayFamily, false},
  };
  for (const Kind& kind : kKinds) {
    for (const Line& line : lines) {
      const OrvoTextStyle style = styleOf(line.family, line.italic);
      std::unique_ptr<QWidget> window(whiteWindow());
      QWidget* widget = kind.make(line.text, style, window.get());
      const QFont font = drawnFont(widget);
      ASSERT_TRUE(orvoInkSpill(font, line.text).none()) << line.what << ": the case's ink must lie within its advance";
      EXPECT_EQ(widget->sizeHint().width(), kind.byAdvance(font, line.text)) << kind.name << ", " << line.what;
      if (!kind.startsAtItsLeft) continue;
      const QImage shot = shownAtItsHint(*window, widget);
      std::unique_ptr<QWidget> stockWindow(whiteWindow());
      auto* stock = new QLabel(line.text, stockWindow.get());
      stock->setTextFormat(Qt::PlainText);
      stock->setFont(font);
      const QImage stockShot = shownAtItsHint(*stockWindow, stock);
      const auto ink = inkColumns(shot), stockInk = inkColumns(stockShot);
      ASSERT_TRUE(ink && stockInk) << kind.name << ", " << line.what;
      EXPECT_EQ(*ink, *stockInk) << kind.name << ", " << line.what;
    }
  }
}

namespace {

// One kind of selectable text: how to make it, select its first `length` characters (none clears
// the selection) and read what is selected.
struct SelectableKind {
  const char* name;
  std::function<QWidget*(const QString&, const OrvoTextStyle&, QWidget*)> make;
  std::function<void(QWidget*, int)> select;
  std::function<QString(QWidget*)> selected;
};

OrvoText* selectableText(const QString& line, const OrvoTextStyle& style, QWidget* parent) {
  auto* text = textOf(new OrvoText(line, parent), style);
  text->setSelectable(true);
  // A selection in a colour of its own, over which the text keeps its ink.
  QPalette palette = text->palette();
  palette.setColor(QPalette::Highlight, QColor(120, 200, 120));
  palette.setColor(QPalette::HighlightedText, Qt::black);
  text->setPalette(palette);
  return text;
}

void selectInText(QWidget* widget, int length) { static_cast<OrvoText*>(widget)->setSelection(0, length); }
QString selectedOfText(QWidget* widget) { return static_cast<OrvoText*>(widget)->selectedText(); }

const SelectableKind kSelectableKinds[] = {
    {"selectable text", [](const QString& line, const OrvoTextStyle& style, QWidget* parent) -> QWidget* {
       return selectableText(line, style, parent);
     },
     selectInText, selectedOfText},
    {"wrapped selectable text",
     [](const QString& line, const OrvoTextStyle& style, QWidget* parent) -> QWidget* {
       OrvoText* text = selectableText(line, style, parent);
       text->setWordWrap(true);
       return text;
     },
     selectInText, selectedOfText},
    // A message or a path: once pressed it draws lines of its own over the label's document.
    {"wrapped selectable text breaking long words",
     [](const QString& line, const OrvoTextStyle& style, QWidget* parent) -> QWidget* {
       OrvoText* text = selectableText(line, style, parent);
       text->setWordWrap(true);
       text->setBreaksLongWords(true);
       return text;
     },
     selectInText, selectedOfText},
    // It asks for the width it has, so it is given room for the line first.
    {"selectable block",
     [](const QString& line, const OrvoTextStyle& style, QWidget* parent) -> QWidget* {
       auto* block = textOf(new OrvoSelectableText(line, parent), style);
       block->resize(320, 1);
       return block;
     },
     [](QWidget* widget, int length) {
       auto* block = static_cast<OrvoSelectableText*>(widget);
       if (length == 0) block->clearSelection();
       else block->select(0, length);
     },
     [](QWidget* widget) { return static_cast<OrvoSelectableText*>(widget)->selectedText(); }},
};

const Line kReachingBefore[] = {
    {"a first 'j'", QStringLiteral("jump over"), kOrvoDisplayFamily, false},
    {"a first slanted 'J'", QStringLiteral("Jumps"), kOrvoDisplayFamily, true},
};

// The first column of `shot` holding a selection's colour (the ink is grey, the ground white).
std::optional<int> firstTinted(const QImage& shot) {
  for (int x = 0; x < shot.width(); ++x) {
    for (int y = 0; y < shot.height(); ++y) {
      const QColor pixel = shot.pixelColor(x, y);
      if (std::max({pixel.red(), pixel.green(), pixel.blue()}) - std::min({pixel.red(), pixel.green(), pixel.blue()}) > 12) return x;
    }
  }
  return std::nullopt;
}

}  // namespace

// At its hint, before the user reaches for it and after a press hands it to the label's document,
// a selectable text shows every column of ink its line has drawn with room all round, in the same
// place and at the same size.
TEST(TextInk, ASelectableTextShowsItsFirstGlyphsInkBeforeAndAfterAPress) {
  orvoLoadFonts();
  for (const SelectableKind& kind : kSelectableKinds) {
    for (const Line& line : kReachingBefore) {
      SCOPED_TRACE(testing::Message() << kind.name << ", " << line.what);
      std::unique_ptr<QWidget> window(whiteWindow());
      QWidget* widget = kind.make(line.text, styleOf(line.family, line.italic), window.get());
      const QFont font = drawnFont(widget);
      const QImage before = shownAtItsHint(*window, widget);
      const QSize hint = widget->sizeHint();
      const auto shown = inkColumns(before), whole = freeInk(font, line.text, 0);
      ASSERT_TRUE(shown && whole);
      EXPECT_EQ(shown->second - shown->first, whole->second - whole->first)
          << "ink in columns " << shown->first << ".." << shown->second << ", with room all round "
          << whole->second - whole->first + 1 << " columns";
      QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
      if (auto* text = qobject_cast<OrvoText*>(widget)) ASSERT_NE(text->findChild<QTextDocument*>(), nullptr);
      EXPECT_EQ(widget->sizeHint(), hint);
      // Without the focus, so without the text cursor the press placed.
      widget->clearFocus();
      EXPECT_TRUE(window->grab(widget->geometry()).toImage() == before) << "the press moved the text";
    }
  }
}

// Selected whole, the selection starts where the first glyph's advance does, its ink reaching
// before it by its spill; a drag from there to the end selects the text from its first character.
TEST(TextInk, ASelectionOfSuchATextStartsAtItsFirstGlyph) {
  orvoLoadFonts();
  for (const SelectableKind& kind : kSelectableKinds) {
    for (const Line& line : kReachingBefore) {
      SCOPED_TRACE(testing::Message() << kind.name << ", " << line.what);
      std::unique_ptr<QWidget> window(whiteWindow());
      QWidget* widget = kind.make(line.text, styleOf(line.family, line.italic), window.get());
      const QFont font = drawnFont(widget);
      const QImage plain = shownAtItsHint(*window, widget);
      kind.select(widget, int(line.text.size()));
      ASSERT_EQ(kind.selected(widget), line.text);
      const QImage selected = window->grab(widget->geometry()).toImage();
      const auto ink = inkColumns(plain);
      const auto start = firstTinted(selected);
      ASSERT_TRUE(ink && start);
      EXPECT_NEAR(*start - ink->first, orvoInkSpill(font, line.text).left, 1.0)
          << "ink from column " << ink->first << ", the selection from " << *start;

      kind.select(widget, 0);
      ASSERT_EQ(kind.selected(widget), QString());
      const int middle = widget->height() / 2;
      QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(*start + 1, middle));
      QTest::mouseMove(widget, QPoint(widget->width() - 1, middle));
      QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(widget->width() - 1, middle));
      EXPECT_TRUE(orvo::test::waitUntil([&] { return kind.selected(widget) == line.text; }))
          << "selected \"" << kind.selected(widget).toStdString() << "\"";
    }
  }
}

namespace {

// The wrapped selectable texts: one laid out as the label lays it out, one breaking long words.
OrvoText* wrappedSelectable(const QString& line, const OrvoTextStyle& style, QWidget* parent, bool breaks) {
  OrvoText* text = selectableText(line, style, parent);
  text->setWordWrap(true);
  text->setBreaksLongWords(breaks);
  return text;
}

// `widget` at `size` on white, shown, grabbed; pressed first where asked (and left without the
// focus, so without the text cursor the press placed).
QImage shownAt(QWidget& window, QWidget* widget, QSize size, bool pressed) {
  widget->setGeometry(10, 10, size.width(), size.height());
  window.resize(size.width() + 20, size.height() + 20);
  window.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  if (pressed) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(size.width() / 2, size.height() / 2));
    widget->clearFocus();
  }
  return window.grab(widget->geometry()).toImage();
}

}  // namespace

// A line of its own further down (a paragraph of its own, a word wrapped onto it) moves in by
// what its own first glyph reaches before its start, as does a right-to-left line at its right.
TEST(TextInk, ALaterOrRightToLeftLineShowsItsFirstGlyphsInk) {
  orvoLoadFonts();
  struct Case {
    const char* what;
    QString text;
    bool italic;
    std::function<QWidget*(const QString&, const OrvoTextStyle&, QWidget*)> make;
    int width;         // 0: its hint's
    QString lastLine;  // the line whose ink is read, the widget's lowest
  };
  const auto block = [](const QString& text, const OrvoTextStyle& style, QWidget* parent) -> QWidget* {
    return textOf(new OrvoSelectableText(text, parent), style);
  };
  const auto text = [](const QString& line, const OrvoTextStyle& style, QWidget* parent) -> QWidget* {
    return selectableText(line, style, parent);
  };
  const auto wrapped = [](const QString& line, const OrvoTextStyle& style, QWidget* parent) -> QWidget* {
    return wrappedSelectable(line, style, parent, false);
  };
  const auto breaking = [](const QString& line, const OrvoTextStyle& style, QWidget* parent) -> QWidget* {
    return wrappedSelectable(line, style, parent, true);
  };
  const QString hebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD");
  const Case cases[] = {
      {"a second paragraph of a text", QStringLiteral("ab\njump"), false, text, 0, QStringLiteral("jump")},
      {"a second paragraph of a block", QStringLiteral("ab\njump"), false, block, 0, QStringLiteral("jump")},
      {"a word wrapped onto a block's second line", QStringLiteral("ab jump"), false, block, -1, QStringLiteral("jump")},
      {"a word wrapped onto a text's second line", QStringLiteral("ab jump"), false, wrapped, -1, QStringLiteral("jump")},
      {"a word wrapped onto the second line of a text breaking long words", QStringLiteral("ab jump"), false, breaking,
       -1, QStringLiteral("jump")},
      {"a right-to-left text", hebrew, true, text, 0, hebrew},
  };
  for (const Case& c : cases) {
    for (const bool pressed : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << (pressed ? ", pressed" : ""));
      std::unique_ptr<QWidget> window(whiteWindow());
      QWidget* widget = c.make(c.text, styleOf(kOrvoDisplayFamily, c.italic), window.get());
      const QFont font = drawnFont(widget);
      // As wide as the last line with room to spare, too narrow for the whole text on one line.
      const int width = c.width == 0 ? widget->sizeHint().width() : int(QFontMetricsF(font).horizontalAdvance(c.lastLine)) + 12;
      const int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
      widget->setGeometry(10, 10, width, height);
      window->resize(width + 20, height + 20);
      window->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
      if (pressed) {
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(width / 2, height / 2));
        // Without the focus, so without the text cursor the press placed.
        widget->clearFocus();
      }
      const QImage shot = window->grab(widget->geometry()).toImage();
      const bool ownLine = c.lastLine != c.text;
      const auto shown = inkColumns(ownLine ? shot.copy(0, height / 2, width, height - height / 2) : shot);
      // A right-aligned line starts where its advance ends a fraction into a pixel.
      const qreal advance = QFontMetricsF(font).horizontalAdvance(c.lastLine);
      const qreal offset = c.text.isRightToLeft() ? std::fmod(width - std::ceil(orvoInkSpill(font, c.lastLine).right) - advance + 1, 1.0) : 0.0;
      const auto whole = freeInk(font, c.lastLine, offset);
      ASSERT_TRUE(shown && whole);
      EXPECT_EQ(shown->second - shown->first, whole->second - whole->first)
          << "ink in columns " << shown->first << ".." << shown->second << " of " << width << ", with room all round "
          << whole->second - whole->first + 1 << " columns";
    }
  }
}


// A wrapped selectable text none of whose lines starts with a glyph reaching before it (one may
// hold one further on) stays where the label puts it, before and after a press.
TEST(TextInk, AWrappedTextWhoseLinesStartWithinTheirAdvanceStaysInPlace) {
  orvoLoadFonts();
  const struct {
    const char* what;
    QString text;
    QString firstLine;  // the width is this line's with room to spare
  } cases[] = {
      {"a 'j' inside its one line", QStringLiteral("ab jump"), QStringLiteral("ab jump")},
      {"a 'j' inside its first line", QStringLiteral("ab jump cd"), QStringLiteral("ab jump")},
      {"lines of letters within their advance", QStringLiteral("ab cd ef gh"), QStringLiteral("ab cd")},
  };
  for (const auto& c : cases) {
    for (const bool breaks : {false, true}) {
      for (const bool pressed : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.what << (breaks ? ", breaking long words" : "") << (pressed ? ", pressed" : ""));
        std::unique_ptr<QWidget> window(whiteWindow());
        OrvoText* text = wrappedSelectable(c.text, styleOf(kOrvoDisplayFamily, false), window.get(), breaks);
        const QFont font = drawnFont(text);
        const int width = int(QFontMetricsF(font).horizontalAdvance(c.firstLine)) + 12;
        const QSize size(width, text->heightForWidth(width));
        const QImage shot = shownAt(*window, text, size, pressed);
        std::unique_ptr<QWidget> stockWindow(whiteWindow());
        auto* stock = new QLabel(c.text, stockWindow.get());
        stock->setTextFormat(Qt::PlainText);
        stock->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        stock->setWordWrap(true);
        stock->setFont(font);
        ASSERT_EQ(stock->heightForWidth(width), size.height());
        const QImage stockShot = shownAt(*stockWindow, stock, size, false);
        const auto ink = inkColumns(shot), stockInk = inkColumns(stockShot);
        ASSERT_TRUE(ink && stockInk);
        EXPECT_EQ(*ink, *stockInk);
      }
    }
  }
}

// In a text that breaks long words (a selectable text set to, and a selectable block), a double
// click selects the word drawn under the pointer, also on a line a broken word took, and the
// selection shows there.
TEST(TextInk, ADoubleClickInATextBreakingLongWordsSelectsAndShowsTheWordUnderIt) {
  orvoLoadFonts();
  // Some six lines at the width below.
  const QString run(40, QLatin1Char('m'));
  const Qt::Alignment top = Qt::AlignLeft | Qt::AlignTop, middle = Qt::AlignLeft | Qt::AlignVCenter;
  const struct {
    const char* what;
    QString text;
    Qt::Alignment alignment;
    int line;  // from the top; -1 the last
    bool atItsEnd;  // clicked at the line's end, else at its start
    QString word;
  } cases[] = {
      {"a word of a line of words", QStringLiteral("here and there"), top, 0, false, QStringLiteral("here")},
      {"a run broken over lines, on its second", run + QStringLiteral(" tail"), top, 1, false, run},
      {"a run broken over lines, aligned in the middle", run + QStringLiteral(" tail"), middle, 3, false, run},
      {"the word after a broken run", run + QStringLiteral(" tail"), top, -1, true, QStringLiteral("tail")},
  };
  // The block always starts at its top, each line as high as its font.
  const struct {
    const char* name;
    std::function<QWidget*(const QString&, Qt::Alignment, QWidget*)> make;
    std::function<QString(QWidget*)> selected;
    std::function<int(const QFont&)> lineHeight;
  } kinds[] = {
      {"text",
       [](const QString& line, Qt::Alignment alignment, QWidget* parent) -> QWidget* {
         OrvoText* text = wrappedSelectable(line, styleOf(kOrvoDisplayFamily, false), parent, true);
         text->setAlignment(alignment);
         return text;
       },
       selectedOfText, [](const QFont& font) { return QFontMetrics(font).lineSpacing(); }},
      {"block",
       [top](const QString& line, Qt::Alignment alignment, QWidget* parent) -> QWidget* {
         return alignment == top ? textOf(new OrvoSelectableText(line, parent), styleOf(kOrvoDisplayFamily, false)) : nullptr;
       },
       [](QWidget* widget) { return static_cast<OrvoSelectableText*>(widget)->selectedText(); },
       [](const QFont& font) { return int(std::ceil(QFontMetricsF(font).height())); }},
  };
  for (const auto& kind : kinds) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << kind.name << ", " << c.what);
      std::unique_ptr<QWidget> window(whiteWindow());
      QWidget* widget = kind.make(c.text, c.alignment, window.get());
      if (!widget) continue;
      const int width = 240;
      const QSize size(width, widget->heightForWidth(width));
      shownAt(*window, widget, size, false);
      const int lineHeight = kind.lineHeight(drawnFont(widget));
      ASSERT_GE(size.height(), 2 * lineHeight);
      const int y = c.line >= 0 ? c.line * lineHeight : size.height() - lineHeight;
      QTest::mouseDClick(widget, Qt::LeftButton, {}, QPoint(c.atItsEnd ? width - 12 : 12, y + lineHeight / 2));
      EXPECT_TRUE(orvo::test::waitUntil([&] { return kind.selected(widget) == c.word; }))
          << "selected \"" << kind.selected(widget).toStdString() << "\"";
      const QImage shot = window->grab(widget->geometry()).toImage();
      EXPECT_TRUE(firstTinted(shot.copy(0, y, width, lineHeight))) << "no selection drawn on the line clicked";
    }
  }
}

// Pressed, a wrapped text answers for each width the height its lines take there with the room
// their first glyphs' ink takes at that width, as it answered before the press.
TEST(TextInk, APressedWrappedTextMeasuresEachWidthAsBefore) {
  orvoLoadFonts();
  const QString text = QStringLiteral("ab jam jog jig jut jaw");
  std::unique_ptr<QWidget> window(whiteWindow());
  OrvoText* pressed = wrappedSelectable(text, styleOf(kOrvoDisplayFamily, false), window.get(), false);
  shownAt(*window, pressed, QSize(700, pressed->heightForWidth(700)), true);
  ASSERT_NE(pressed->findChild<QTextDocument*>(), nullptr);
  // Measured apart: texts set up alike share what they measured.
  OrvoText* held = wrappedSelectable(text, styleOf(kOrvoDisplayFamily, false), window.get(), false);
  held->setMinimumHeight(1);
  for (int width = 60; width <= 400; width += 2) {
    EXPECT_EQ(pressed->heightForWidth(width), held->heightForWidth(width)) << "at " << width;
  }
}

// The first press hands a held-back text to the label's document: a drag from the first glyph of
// a later line, moved in, selects from that glyph on.
TEST(TextInk, ADragFromALaterLinesFirstGlyphSelectsFromIt) {
  orvoLoadFonts();
  for (const bool breaks : {false, true}) {
    SCOPED_TRACE(breaks ? "breaking long words" : "wrapped");
    std::unique_ptr<QWidget> window(whiteWindow());
    OrvoText* text = wrappedSelectable(QStringLiteral("ab jump"), styleOf(kOrvoDisplayFamily, false), window.get(), breaks);
    const QFont font = drawnFont(text);
    const int width = int(QFontMetricsF(font).horizontalAdvance(QStringLiteral("jump"))) + 12;
    const QSize size(width, text->heightForWidth(width));
    const QImage shot = shownAt(*window, text, size, false);
    const int lower = size.height() / 2, middle = lower + (size.height() - lower) / 2;
    // The glyph's advance starts where its ink begins, moved in by its spill.
    const auto ink = inkColumns(shot.copy(0, lower, width, size.height() - lower));
    ASSERT_TRUE(ink);
    const int start = ink->first + orvoStartSpillPixels(font, QStringLiteral("j"), false) + 1;
    QTest::mousePress(text, Qt::LeftButton, {}, QPoint(start, middle));
    QTest::mouseMove(text, QPoint(width - 1, middle));
    QTest::mouseRelease(text, Qt::LeftButton, {}, QPoint(width - 1, middle));
    EXPECT_TRUE(orvo::test::waitUntil([&] { return text->selectedText() == QStringLiteral("jump"); }))
        << "selected \"" << text->selectedText().toStdString() << "\"";
  }
}

// A text that breaks long words, measured before it was made selectable, then holds its first
// glyph's ink as one selectable from the start.
TEST(TextInk, ATextMadeSelectableAfterItWasMeasuredHoldsItsFirstGlyph) {
  orvoLoadFonts();
  const QString line = QStringLiteral("jump over");
  std::unique_ptr<QWidget> window(whiteWindow());
  auto* text = textOf(new OrvoText(line, window.get()), styleOf(kOrvoDisplayFamily, false));
  text->setWordWrap(true);
  text->setBreaksLongWords(true);
  const int width = int(QFontMetricsF(drawnFont(text)).horizontalAdvance(line)) + 20;
  text->heightForWidth(width);
  text->setSelectable(true);
  const QImage shot = shownAt(*window, text, QSize(width, text->heightForWidth(width)), false);
  const auto shown = inkColumns(shot), whole = freeInk(drawnFont(text), line, 0);
  ASSERT_TRUE(shown && whole);
  EXPECT_EQ(shown->second - shown->first, whole->second - whole->first)
      << "ink in columns " << shown->first << ".." << shown->second << ", with room all round "
      << whole->second - whole->first + 1 << " columns";
}
