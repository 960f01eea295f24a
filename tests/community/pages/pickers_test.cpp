/*
 * Drives the prayer picker and the animated emoji picker inside a navigator, checking what they
 * show and what they hand back on closing. A shared harness pushes the page over an empty root and
 * returns the route's future, which finishes when the page closes: with the prayer's text from one
 * picker, with true from the other. The prayer tests search a fixed table. The emoji tests replace
 * the chat's send with a coroutine that records the wire text and can wait, throw or refuse; only
 * an accepted send closes the page.
 */
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <memory>

#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/community/pages/orvo_animated_emoji.h"
#include "app/community/pages/orvo_animated_emoji_picker.h"
#include "app/community/pages/orvo_emoji_wire.h"
#include "app/community/pages/orvo_prayer_share_picker.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/theme/tamberlo_presentation.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

namespace {

class PickerHarness : public ::testing::Test {
 protected:
  void SetUp() override { orvoLoadFonts(); }
  void TearDown() override {
    // TearDown runs before the fixture's members are destroyed, so the pages are dismantled while
    // the members that the emoji sender uses still exist.
    presentation.reset();
    QCoreApplication::processEvents();
  }
  // Pushes the page over a root page; the future is the page's result.
  QFuture<QVariant> push(QWidget* page) {
    presentation = std::make_unique<OrvoTamberloPresentation>(OrvoTamberloPresentation::Values{});
    navigator = new OrvoNavigator;
    presentation->setChild(navigator);
    // The root gives the picker something to close back to; the returned future belongs to the
    // second push and is still pending here.
    navigator->push(new OrvoRoute(new QWidget, "root"));
    presentation->resize(480, 720);
    presentation->show();
    QFuture<QVariant> result = navigator->push(new OrvoRoute(page, "picker"));
    QCoreApplication::processEvents();
    return result;
  }
  std::unique_ptr<OrvoTamberloPresentation> presentation;
  OrvoNavigator* navigator = nullptr;
};

using PrayerShareTest = PickerHarness;

TEST_F(PrayerShareTest, TheTableHoldsOneHundredFiftyFivePrayers) {
  const QStringList& prayers = orvoSharedPrayers();
  // An ASSERT, because the fixed indexes below would run past the end of a shorter table.
  ASSERT_EQ(prayers.size(), kOrvoSharedPrayerCount);
  for (const QString& prayer : prayers) {
    // The length bounds include the closing line break that each prayer carries.
    EXPECT_GE(prayer.size(), 35);
    EXPECT_LE(prayer.size(), 622);
    EXPECT_TRUE(prayer.endsWith('\n'));
  }
  // Indexes count from zero, so 99 and 100 are the 100th and 101st prayers, on either side of the
  // change from Isaiah to Genesis, and 154 is the last of 155. An entry lost or moved across that
  // seam shows up here.
  EXPECT_TRUE(prayers[0].contains("(Isaiah "));
  EXPECT_TRUE(prayers[99].contains("(Isaiah "));
  EXPECT_TRUE(prayers[100].contains("(Genesis "));
  EXPECT_TRUE(prayers[154].contains("(Exodus ") || prayers[154].contains("(Leviticus "));
}

TEST_F(PrayerShareTest, FilteringCountsAndKeepsEachPrayersNumber) {
  auto* picker = new OrvoPrayerSharePicker;
  QFuture<QVariant> result = push(picker);
  auto* count = picker->findChild<OrvoText*>("qnm-prayer-count");
  EXPECT_EQ(count->text(), "155 of 155 prayers");
  EXPECT_FALSE(picker->findChild<OrvoText*>("qnm-prayer-empty")->isVisible());

  // Surrounding spaces and letter case must not matter, so both spellings have to give the same
  // positions.
  picker->searchField()->setText(" PEACE ");
  const QList<int> upper = picker->shownPositions();
  picker->searchField()->setText("peace");
  EXPECT_EQ(picker->shownPositions(), upper);
  ASSERT_FALSE(upper.isEmpty());
  // Counts the matches independently of the picker; each comparison adds 0 or 1.
  int expected = 0;
  for (const QString& prayer : orvoSharedPrayers()) expected += prayer.toLower().contains("peace");
  EXPECT_EQ(count->text(), QString("%1 of 155 prayers").arg(expected));
  // A match keeps the number it has in the whole table.
  const int position = upper.last();
  auto* card = picker->findChild<QWidget*>(QString("qnm-prayer-card-%1").arg(position));
  ASSERT_TRUE(card && card->isVisible());
  // Positions count from zero and labels from one, so position 4 reads "PRAYER 5". Using the last
  // match exposes a number counted within the filtered list as soon as one earlier prayer is
  // filtered out.
  EXPECT_EQ(card->findChild<OrvoText*>("qnm-prayer-number")->text(), QString("PRAYER %1").arg(position + 1));

  picker->searchField()->setText("zzz");
  EXPECT_EQ(count->text(), "0 of 155 prayers");
  EXPECT_TRUE(picker->findChild<OrvoText*>("qnm-prayer-empty")->isVisible());
  EXPECT_EQ(picker->findChild<OrvoText*>("qnm-prayer-empty")->text(), "No prayers found. Try peace, mercy, or hope.");
  // Besides checking the reset, this brings back the card whose button is clicked below; "zzz" had
  // filtered it out.
  picker->searchField()->clear();
  EXPECT_EQ(picker->query(), "");
  EXPECT_EQ(count->text(), "155 of 155 prayers");

  // "Place in message" closes with the text as stored, line break and all.
  QTest::mouseClick(picker->findChild<OrvoButton*>(QString("qnm-prayer-choice-%1").arg(position)), Qt::LeftButton);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return result.isFinished(); }));
  EXPECT_EQ(result.result().toString(), orvoSharedPrayers()[position]);
  EXPECT_TRUE(result.result().toString().endsWith('\n'));
}

class EmojiPickerTest : public PickerHarness {
 protected:
  OrvoAnimatedEmojiPicker* open() {
    // Stands in for the chat. The text is recorded before the wait, while `failing` and `answer`
    // are read after it, so a test can still change the outcome while a send is held.
    picker = new OrvoAnimatedEmojiPicker([this](QString wire) -> QCoro::Task<OrvoEmojiSendResult> {
      sent << wire;
      if (gate) co_await gate->wait();
      if (failing) throw OrvoStateError("down");
      // Handing out `answer` as const keeps it from being moved from, so it also serves the next
      // send.
      co_return std::as_const(answer);
    });
    result = push(picker);
    return picker;
  }
  OrvoButton* sendButton() const { return picker->sendButton(); }

  // Becomes null once the page is destroyed, which may follow an accepted send.
  QPointer<OrvoAnimatedEmojiPicker> picker;
  QFuture<QVariant> result;
  QStringList sent;
  OrvoEmojiSendResult answer{true, "Message sent."};
  bool failing = false;
  // Empty means the sender answers at once; emplacing a completion before `send()` holds that send
  // until the completion is completed.
  std::optional<OrvoCompletion<void>> gate;
};

TEST_F(EmojiPickerTest, APresetGoesOutAsWireTextAndTheAcceptedPageCloses) {
  open();
  EXPECT_EQ(picker->selectedPreset(), 0);
  EXPECT_EQ(sendButton()->text(), "Send Animation");
  EXPECT_EQ(sendButton()->objectName(), "qnm-emoji-send-preset");
  EXPECT_EQ(picker->presetPreview()->settings().size, 96);
  EXPECT_EQ(picker->presetPreview()->settings().intervalMs, 380);
  QTest::mouseClick(picker->findChild<QWidget*>("qnm-emoji-preset-wink"), Qt::LeftButton);
  EXPECT_EQ(picker->selectedPreset(), 3);
  EXPECT_EQ(picker->presetPreview()->accessibleName(), "Wink");
  QTest::mouseClick(sendButton(), Qt::LeftButton);
  ASSERT_TRUE(orvo::test::waitUntil([&] { return result.isFinished(); }));
  // The wire text is "EMOJI:" followed by the frames joined with "|", here the three frames of
  // Wink.
  EXPECT_EQ(sent, QStringList{"EMOJI:😊|😉|😊"});
  EXPECT_EQ(result.result(), QVariant(true));
}

TEST_F(EmojiPickerTest, TheCreateTabBuildsUpToFiveFrames) {
  open();
  // One button serves both tabs and changes its object name and label with them, so the tests
  // reach it through `sendButton()`.
  picker->setTab(1);
  EXPECT_EQ(sendButton()->objectName(), "qnm-emoji-send-custom");
  EXPECT_EQ(sendButton()->text(), "Send Custom Animation");
  EXPECT_FALSE(sendButton()->isEnabled());
  EXPECT_FALSE(picker->presetPreview()->isVisible());
  auto* counter = picker->findChild<OrvoText*>("qnm-emoji-frame-count");
  EXPECT_EQ(counter->text(), "0/5 frames");
  QTest::mouseClick(picker->findChild<QWidget*>("qnm-emoji-face-0"), Qt::LeftButton);
  // A single frame is not an animation; the button becomes usable with the second.
  EXPECT_FALSE(sendButton()->isEnabled());
  QTest::mouseClick(picker->findChild<QWidget*>("qnm-emoji-face-32"), Qt::LeftButton);
  EXPECT_TRUE(sendButton()->isEnabled());
  // Two frames plus four taps make six attempts. The fifth frame fills the list, and the sixth tap
  // is refused with the status below.
  for (int i = 0; i < 4; ++i) QTest::mouseClick(picker->findChild<QWidget*>("qnm-emoji-face-8"), Qt::LeftButton);
  EXPECT_EQ(picker->customFrames().size(), 5);
  EXPECT_EQ(picker->status(), QString("Maximum 5 frames"));
  EXPECT_EQ(counter->text(), "5/5 frames");
  QTest::mouseClick(picker->findChild<QWidget*>("qnm-emoji-undo"), Qt::LeftButton);
  EXPECT_EQ(picker->customFrames().size(), 4);
  // Undo removes a frame and also clears the notice about the maximum, which no longer applies.
  EXPECT_FALSE(picker->status());
  EXPECT_TRUE(picker->customPreview()->isAnimating());

  // Not accepted: the frames stay and the caller's sentence shows.
  answer = {false, "Another send is in progress."};
  orvo::test::waitFor(picker->send());
  // The frames left after the undo: face 0, face 32 and two of the four taps on face 8.
  EXPECT_EQ(sent.last(), "EMOJI:😀|" + orvoEmojiFaces()[32] + "|😊|😊");
  EXPECT_EQ(picker->status(), QString("Another send is in progress."));
  EXPECT_EQ(picker->customFrames().size(), 4);
  EXPECT_FALSE(result.isFinished());

  // Now the sender throws. The page cannot know whether the message went out, so its sentence asks
  // the user to check the chat, unlike a refusal, whose own text is shown.
  failing = true;
  orvo::test::waitFor(picker->send());
  EXPECT_EQ(picker->status(), QString("The send was not confirmed. Check your chat before retrying."));
  QTest::mouseClick(picker->findChild<QWidget*>("qnm-emoji-clear"), Qt::LeftButton);
  EXPECT_TRUE(picker->customFrames().isEmpty());
  EXPECT_FALSE(picker->customPreview()->isAnimating());
}

TEST_F(EmojiPickerTest, WhileSendingEveryTapIsInert) {
  open();
  picker->setTab(1);
  picker->addFrame("😀");
  picker->addFrame("😃");
  gate.emplace();
  // The send runs as far as the gate before returning, so the page is already busy on the next
  // line. The task is kept and awaited at the end.
  auto sending = picker->send();
  EXPECT_TRUE(picker->isSending());
  EXPECT_EQ(sendButton()->text(), "Sending…");
  EXPECT_FALSE(sendButton()->isEnabled());
  // These calls bypass the disabled controls and go straight to the methods, so each method has to
  // refuse by itself while a send is running. The second `send()` must not reach the sender, which
  // is why `sent` stays at one.
  picker->addFrame("😄");
  picker->undo();
  picker->clearFrames();
  picker->selectPreset(5);
  auto again = picker->send();
  EXPECT_EQ(picker->customFrames(), (QStringList{"😀", "😃"}));
  EXPECT_EQ(picker->selectedPreset(), 0);
  EXPECT_EQ(sent.size(), 1);
  // Lets the held send finish with the default accepted answer, which then closes the page.
  gate->complete();
  orvo::test::waitFor(std::move(sending));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return result.isFinished(); }));
}

}  // namespace
