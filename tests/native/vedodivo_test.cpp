// Vedodivo at the window: taps, the cursor rule, Backspace over emoji, Clear and Send to Field,
// layout and mode changes, and swipes delivered to the window.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <QtGui/QTextCursor>
#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>

#include "app/native/orvo_native_vedodivo.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/native/kit/native_test_rig.h"

using orvo::test::NativeRig;
using orvo::test::waitUntil;

namespace {

// Fixture that opens the page in a real window and sends its mouse events to the QWindow, so Qt's
// own hit testing picks the widget that gets them. A control that is covered or out of place
// therefore fails a test here, which a direct call on the widget would not show.
class Vedodivo : public ::testing::Test {
 protected:
  NativeRig rig;
  OrvoNativeVedodivo* page = nullptr;

  void SetUp() override {
    page = new OrvoNativeVedodivo([] {}, [] {}, {});
    rig.open(page, 480, false, 1400);
  }
  // Clicks the centre of the OrvoButton inside the named widget if there is one, else the centre
  // of the widget itself. An ASSERT in here returns from this helper only, so the calling test
  // still runs its next lines.
  void press(const QString& name) {
    QWidget* target = rig.find(name);
    ASSERT_TRUE(target) << name.toStdString();
    auto* button = target->findChild<OrvoButton*>();
    QWidget* clicked = button ? static_cast<QWidget*>(button) : target;
    ASSERT_TRUE(orvo::test::waitClickable(clicked)) << name.toStdString();
    rig.pastCooldowns();
    QWindow* window = rig.window->windowHandle();
    const QPoint at = clicked->mapTo(rig.window.get(), clicked->rect().center());
    QTest::mouseClick(window, Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
  }
  // The index counts from zero within one layout: on alpha 0, 1 and 2 type q, w and e, and 3 types
  // r.
  void key(const QString& layout, int index) { press("native-vedodivo-key-" + layout + "-" + QString::number(index)); }
  // A drag on the pad with `moves` movements after the press.
  void swipe(int moves) {
    QWidget* pad = rig.find("native-vedodivo-swipe-pad");
    ASSERT_TRUE(orvo::test::waitClickable(pad));
    QWindow* window = rig.window->windowHandle();
    const QPoint start = pad->mapTo(rig.window.get(), QPoint(20, 90));
    QTest::mousePress(window, Qt::LeftButton, {}, start);
    // Moves go 30 pixels to the right each and the release lands on the last one, so it adds no
    // new position: swipe(1) touches two distinct points and swipe(2) three, the least the page
    // accepts.
    for (int i = 1; i <= moves; ++i) QTest::mouseMove(window, start + QPoint(30 * i, 0));
    QTest::mouseRelease(window, Qt::LeftButton, {}, start + QPoint(30 * moves, 0));
    QCoreApplication::processEvents();
  }
};

}  // namespace

TEST_F(Vedodivo, KeysTypeLowerCaseAtTheEnd) {
  EXPECT_EQ(page->layoutChoice(), OrvoNativeVedodivoLayout::alpha);
  EXPECT_EQ(page->mode(), OrvoNativeVedodivoMode::tap);
  for (int index : {0, 1, 2}) key("alpha", index);
  EXPECT_EQ(page->text(), "qwe");
  // A cursor in the middle: the key still goes to the end, and the cursor with it.
  QPlainTextEdit* edit = page->display()->textEdit();
  // textCursor() returns a copy, so the moved cursor has to be set back on the edit to take
  // effect.
  QTextCursor cursor = edit->textCursor();
  cursor.setPosition(1);
  edit->setTextCursor(cursor);
  press("native-vedodivo-layout-piano");
  key("piano", 7);
  // One piano key adds two characters, c and the sharp sign, so the text is five long and the
  // cursor must stand at 5.
  EXPECT_EQ(page->text(), QString::fromUtf8("qwec\u266F"));
  EXPECT_EQ(edit->textCursor().position(), page->text().size());
  // Space and the five typing keys make the six sounds counted at the end; the two layout presses
  // are not among them.
  press("native-vedodivo-space");
  press("native-vedodivo-layout-numbers");
  key("numbers", 10);
  EXPECT_EQ(page->text(), QString::fromUtf8("qwec\u266F ."));
  // Every key and button sounded its press.
  EXPECT_EQ(rig.played().size(), 6);
}

TEST_F(Vedodivo, BackspaceRemovesWholeEmoji) {
  press("native-vedodivo-layout-emoji");
  for (int index : {0, 1, 2}) key("emoji", index);
  // Each of the three emoji takes two UTF-16 units, the first as a surrogate pair, the others as a
  // sign plus a variation selector. Removing one unit at a time would leave half a character
  // behind.
  EXPECT_EQ(page->text(), QString::fromUtf8("\U0001F64F\u2764\uFE0F\u271D\uFE0F"));
  // Sets a status first, so that the check at the end can tell that Backspace left it alone.
  press("native-vedodivo-commit");
  const QStringList left{QString::fromUtf8("\U0001F64F\u2764\uFE0F"), QString::fromUtf8("\U0001F64F"), QString()};
  for (const QString& expected : left) {
    press("native-vedodivo-backspace");
    EXPECT_EQ(page->text(), expected);
  }
  // Backspace keeps the status, also on an empty workspace.
  press("native-vedodivo-backspace");
  EXPECT_EQ(page->text(), QString());
  EXPECT_EQ(page->status(), "Host input adapter not connected. Text remains in this Vedodivo workspace.");
}

TEST_F(Vedodivo, ClearAndSendToFieldSaySoAndATapClearsTheStatus) {
  // A lone space is text in the workspace but counts as nothing to send. It is kept all the same,
  // which is why the text later reads " r".
  press("native-vedodivo-space");
  press("native-vedodivo-commit");
  EXPECT_EQ(page->status(), "Type something before sending it.");
  key("alpha", 3);
  EXPECT_FALSE(page->status());
  press("native-vedodivo-commit");
  EXPECT_EQ(page->status(), "Host input adapter not connected. Text remains in this Vedodivo workspace.");
  EXPECT_EQ(page->text(), " r");
  auto* status = rig.find<NativeOutput>("native-vedodivo-status");
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->isVisible());
  press("native-vedodivo-clear");
  EXPECT_EQ(page->text(), "");
  EXPECT_EQ(page->status(), "Local workspace cleared.");
}

TEST_F(Vedodivo, SwipesNeedThreePointsAndNeverType) {
  page->type("keep");
  auto* modes = rig.find<OrvoSegmentedButton>("native-vedodivo-mode");
  ASSERT_TRUE(orvo::test::waitClickable(modes));
  QTest::mouseClick(rig.window->windowHandle(), Qt::LeftButton, {},
                    modes->mapTo(rig.window.get(), modes->segmentRect(1).center().toPoint()));
  ASSERT_TRUE(waitUntil([&] { return page->mode() == OrvoNativeVedodivoMode::swipe; }));
  ASSERT_TRUE(waitUntil([&] { return rig.find("native-vedodivo-swipe-pad")->isVisible(); }));
  EXPECT_FALSE(rig.find("native-vedodivo-grid-alpha")->isVisible());
  swipe(1);
  EXPECT_EQ(page->status(), "Swipe path too short. No word was decoded.");
  swipe(2);
  EXPECT_EQ(page->status(), "Swipe decoder adapter not connected. The path was not turned into a guessed word.");
  EXPECT_EQ(page->text(), "keep");
  // Switching back keeps the text and clears the status.
  page->chooseMode(OrvoNativeVedodivoMode::tap);
  EXPECT_FALSE(page->status());
  EXPECT_EQ(page->text(), "keep");
  // The mode was changed by a call, not a click, so the segmented button has to follow the page as
  // well as lead it.
  EXPECT_EQ(modes->selectedIndexes(), QList<int>{0});
}
