/*
 * Checks the controller that puts a correction into a text field and fades the changed letters in.
 * Spans are first computed from the old text, the new text and optional edit hints; a commit then
 * changes the field and, with motion on, hides those spans through layout formats. Raising the
 * reveal makes them visible, and finishing or typing removes the formats. The fade tests render
 * the editor and count dark pixels, so they check what is really drawn as well as the controller's
 * state.
 */
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtGui/QTextBlock>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>
#include <QtTest/QTest>
#include <limits>

#include "app/writing/orvo_vavu_ruvez_editing_controller.h"
#include "app/writing/orvo_vavu_ruvez_host.h"
#include "tests/support/orvo_qt_printers.h"

namespace {

using Controller = OrvoVavuRuvezEditingController;
using TransitionSpan = OrvoVavuRuvezTransitionSpan;
using Value = OrvoVavuRuvezEditingValue;

TEST(EditingControllerSpans, HintsNarrowEachEditToWhatChangesElseTheDifferingMiddle) {
  // Both emoji begin with the same high surrogate. A comparison unit by unit would count it as
  // unchanged and split the pair.
  const QString face = QString::fromUtf16(u"\U0001F600");
  const QString wink = QString::fromUtf16(u"\U0001F609");
  struct Case {
    const char* name;
    QString before, after;
    std::optional<QList<OrvoVavuRuvezEdit>> hints;
    QList<TransitionSpan> expected;
  };
  // A span is old start, old end, new start, new end. For "u cn go", turning "u" into "you" keeps
  // the "u" and inserts units 0 to 2. That moves the rest by 2, so the "a" put into "cn" at old
  // position 3 is unit 5 to 6 of the new text. Hints count in the old text and may come in any
  // order.
  const Case cases[] = {
      {"same first and last letters", "teh cat", "the cat", QList<OrvoVavuRuvezEdit>{{0, 3, "the"}}, {{1, 3, 1, 3}}},
      {"second edit shifted by the first", "teh adn x", "the and x",
       QList<OrvoVavuRuvezEdit>{{4, 7, "and"}, {0, 3, "the"}}, {{1, 3, 1, 3}, {5, 7, 5, 7}}},
      {"a longer replacement moves later spans", "u cn go", "you can go",
       QList<OrvoVavuRuvezEdit>{{0, 1, "you"}, {2, 4, "can"}}, {{0, 0, 0, 2}, {3, 3, 5, 6}}},
      {"an edit that changes nothing gives no span", "a b", "a c", QList<OrvoVavuRuvezEdit>{{0, 1, "a"}, {2, 3, "c"}},
       {{2, 3, 2, 3}}},
      {"a prefix never ends inside a pair", "x" + face, "x" + wink, QList<OrvoVavuRuvezEdit>{{0, 3, "x" + wink}},
       {{1, 3, 1, 3}}},
      {"hints that do not make the new text fall back to the middle", "teh cat", "the cat",
       QList<OrvoVavuRuvezEdit>{{0, 3, "thx"}}, {{1, 3, 1, 3}}},
      {"overlapping hints fall back", "abcdef", "aXYdef", QList<OrvoVavuRuvezEdit>{{1, 3, "XY"}, {2, 3, "Y"}},
       {{1, 3, 1, 3}}},
      {"no hints: the differing middle", "recieve it", "receive it", std::nullopt, {{3, 5, 3, 5}}},
      {"the middle never splits a pair", face + "a", wink + "a", std::nullopt, {{0, 2, 0, 2}}},
      {"an insertion", "ab", "aXb", std::nullopt, {{1, 1, 1, 2}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Controller::spansFor(c.before, c.after, c.hints), c.expected) << c.name;
  }
  EXPECT_TRUE(Controller::validHints("teh", "the", {{0, 3, "the"}}));
  EXPECT_FALSE(Controller::validHints("teh", "the", {{0, 4, "the"}})) << "beyond the old text";
  EXPECT_FALSE(Controller::validHints("x" + face, "xy", {{2, 3, "y"}})) << "starts on a low surrogate";
}

// A composer with its controller, shown offscreen.
class EditingControllerTest : public ::testing::Test {
 public:
  EditingControllerTest() {
    editor.resize(300, 120);
    editor.setFrameStyle(0);
    // Black on white whatever the desktop's theme is, since the ink count below relies on it.
    QPalette palette = editor.palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    editor.setPalette(palette);
    editor.setPlainText("teh cat");
    editor.show();
    QCoreApplication::processEvents();
  }

  // These formats belong to the layout and not to the document, so hiding letters leaves the
  // document's own formatting alone.
  QList<QTextLayout::FormatRange> formats() const { return editor.document()->firstBlock().layout()->formats(); }

  // Dark pixels in the first line's left part, where "the" is drawn.
  int inkOfTheWord() {
    QImage image(editor.viewport()->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    editor.viewport()->render(&image);
    // The caret's rectangles at 0 and at 3, joined, cover the first three letters. The box is
    // measured anew on each call, so it fits the text now shown.
    const QRect word = editor.cursorRect(QTextCursor(editor.document()))
                           .united(editor.cursorRect([&] {
                             QTextCursor end(editor.document());
                             end.setPosition(3);
                             return end;
                           }()));
    int ink = 0;
    for (int y = word.top(); y <= word.bottom(); ++y) {
      for (int x = word.left(); x <= word.right(); ++x) {
        if (qGray(image.pixel(x, y)) < 128) ++ink;
      }
    }
    return ink;
  }

  // Must be declared before the controller, whose initializer takes its address. Both exist before
  // the constructor body runs, so the sample text is set with the controller already attached.
  QPlainTextEdit editor;
  Controller* controller = new Controller(&editor);
};

TEST_F(EditingControllerTest, AShownCorrectionFadesItsChangedSpanIn) {
  EXPECT_EQ(Controller::of(&editor), controller);
  controller->setMotionEnabled(true);
  int notified = 0;
  QString shownWhenNotified;
  QObject::connect(controller, &Controller::transitionChanged, [&] {
    ++notified;
    // Reads the field inside the signal, because once the commit returns only the new text can be
    // seen.
    shownWhenNotified = editor.toPlainText();
  });
  const int typedInk = inkOfTheWord();
  controller->commitCorrection(Value::caretAt("the cat", 7), QList<OrvoVavuRuvezEdit>{{0, 3, "the"}});
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(shownWhenNotified, "teh cat") << "the notifier fires while the field shows the old text";
  EXPECT_EQ(editor.toPlainText(), "the cat");
  ASSERT_TRUE(controller->transition());
  EXPECT_EQ(controller->transition()->spans, (QList<TransitionSpan>{{1, 3, 1, 3}}));
  EXPECT_EQ(controller->reveal(), 0);
  ASSERT_EQ(formats().size(), 1);
  // The format covers positions in the new text, 1 to 3, the "he" of "the".
  EXPECT_EQ(formats()[0].start, 1);
  EXPECT_EQ(formats()[0].length, 2);
  EXPECT_EQ(formats()[0].format.foreground().color().alpha(), 0);
  const int hiddenInk = inkOfTheWord();
  EXPECT_LT(hiddenInk, typedInk / 2) << "only the unchanged 't' is drawn";

  // The opacity follows the reveal directly: half revealed is half opaque.
  controller->setReveal(0.5);
  EXPECT_NEAR(formats()[0].format.foreground().color().alphaF(), 0.5, 0.01);
  controller->setReveal(std::numeric_limits<double>::quiet_NaN());
  controller->setReveal(7);
  EXPECT_EQ(controller->reveal(), 1) << "clamped";
  controller->finishTransition();
  EXPECT_FALSE(controller->transition());
  EXPECT_TRUE(formats().isEmpty());
  // "teh" and "the" have the same letters, so the full ink should be back; the quarter of slack is
  // for letters that land on other pixels.
  EXPECT_GE(inkOfTheWord(), typedInk * 3 / 4);
  // One signal for the start and one for the end. The steps of the reveal in between send none.
  EXPECT_EQ(notified, 2);
  controller->setReveal(0.2);
  EXPECT_EQ(controller->reveal(), 1) << "nothing on show";
}

TEST_F(EditingControllerTest, WithoutMotionTheTransitionIsOnlyRemembered) {
  // Motion has not been switched on here, so the text changes at once and no span is hidden.
  controller->commitCorrection(Value::caretAt("the cat", 7), std::nullopt);
  EXPECT_EQ(editor.toPlainText(), "the cat");
  EXPECT_FALSE(controller->transition());
  ASSERT_TRUE(controller->lastTransition());
  EXPECT_EQ(controller->lastTransition()->before.text, "teh cat");
  EXPECT_EQ(controller->lastTransition()->after.text, "the cat");
  EXPECT_TRUE(formats().isEmpty());

  controller->setMotionEnabled(true);
  controller->commitCorrection(Value::caretAt("the cats", 8), std::nullopt);
  ASSERT_TRUE(controller->transition());
  controller->commitCorrection(Value::caretAt("the cat", 7), std::nullopt);
  ASSERT_TRUE(controller->transition()) << "the second correction ends the first and shows its own";
  // The second transition starts from the text the first one had already put into the field, not
  // from the typed "teh cat".
  EXPECT_EQ(controller->transition()->before.text, "the cats");
  editor.moveCursor(QTextCursor::End);
  // A format left in place would keep hiding letters at positions that typing has changed.
  QTest::keyClicks(&editor, "s");
  EXPECT_TRUE(formats().isEmpty()) << "typed over: drawn plainly";
}

TEST_F(EditingControllerTest, ComposingOrDisposedIgnoresCorrections) {
  editor.setProperty(OrvoVavuRuvezHost::kPreeditProperty, "x");
  controller->commitCorrection(Value::caretAt("the cat", 7), std::nullopt);
  EXPECT_EQ(editor.toPlainText(), "teh cat") << "composing";
  // An invalid variant removes the property, so from here on only the disposal can be the reason
  // for a refusal.
  editor.setProperty(OrvoVavuRuvezHost::kPreeditProperty, QVariant());
  controller->dispose();
  controller->commitCorrection(Value::caretAt("the cat", 7), std::nullopt);
  EXPECT_EQ(editor.toPlainText(), "teh cat") << "disposed";
  // An ignored correction is not remembered either.
  EXPECT_FALSE(controller->lastTransition());
}

}  // namespace
