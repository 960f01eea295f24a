// The branded chat chrome on its own: the header's compact rule and disabled actions, the
// composer's keys, and the message bubble's label, width and sides.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>

#include "app/chat/pages/orvo_tamberlo_chat_chrome.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"

namespace {

TEST(ChatChrome, TheHeaderIsCompactOnlyOnAPhoneHeldSideways) {
  struct Case {
    QSize screen;
    // The pairs sit on both limits: compact needs a width of at least 560 and a height below 480.
    // So 560x479 is compact, while 559x400 is too narrow and 800x480 too tall.
    bool compact;
  } cases[] = {{{800, 400}, true}, {{800, 480}, false}, {{559, 400}, false}, {{560, 479}, true}, {{1280, 720}, false}};
  for (const Case& c : cases) EXPECT_EQ(OrvoTamberloChatHeader::isCompact(c.screen), c.compact) << c.screen.width() << "x" << c.screen.height();

  OrvoTamberloChatHeader header(QStringLiteral("Jesus Rovoda Chat"));
  header.resize(800, 400);
  header.show();
  QCoreApplication::processEvents();
  EXPECT_TRUE(header.compact()) << "the header is its own window here";
  header.resize(800, 480);
  QCoreApplication::processEvents();
  EXPECT_FALSE(header.compact());

  int resets = 0;
  OrvoTamberloChatHeader::Actions actions;
  // Only reset gets a callback. An action left empty turns its control off, so save and back are
  // disabled and the title cannot be tapped.
  actions.reset = [&] { ++resets; };
  header.setActions(actions);
  EXPECT_TRUE(header.resetButton()->isEnabled());
  EXPECT_FALSE(header.saveButton()->isEnabled());
  EXPECT_FALSE(header.backButton()->isEnabled());
  EXPECT_FALSE(header.title()->isTappable());
  header.resetButton()->click();
  EXPECT_EQ(resets, 1);
  // The button keeps a touch target at least 48 wide.
  EXPECT_GE(header.resetButton()->width(), 48);
}

TEST(ChatChrome, TheComposerSendsOnEnterOnlyWhenItMayAndBreaksLinesOnShiftEnter) {
  OrvoTamberloComposer composer(QStringLiteral("jesus"), QStringLiteral("Rizova Zirez"));
  int sends = 0, voices = 0;
  // The voice callback comes first and the send callback second. Both have the same shape, so
  // swapping them would still compile.
  composer.setActions([&] { ++voices; }, [&] { ++sends; });
  composer.show();
  EXPECT_EQ(composer.field()->hint(), "Share your thoughts with Rizova Zirez…");
  EXPECT_EQ(composer.sendButton()->objectName(), "send-jesus");
  EXPECT_EQ(composer.microphoneButton()->objectName(), "microphone-jesus");
  QPlainTextEdit* editor = composer.editor();

  // The first flag means busy and the second that sending is allowed. Here Return does nothing;
  // with (false, true) the keypad's Enter sends, and (true, true) at the end shows the busy look.
  composer.setState(false, false);
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(sends, 0) << "not ready";
  composer.setState(false, true);
  QTest::keyClick(editor, Qt::Key_Enter);
  EXPECT_EQ(sends, 1);
  // The state is still (false, true) from above, so the listening phase blocks both the key and
  // the button by itself.
  composer.setVoiceState({OrvoTrinityVoicePhase::listening, std::nullopt});
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(sends, 1) << "not while listening";
  EXPECT_FALSE(composer.sendButton()->isEnabled());
  EXPECT_EQ(composer.microphoneButton()->accessibleName(), "Stop voice input");
  composer.setVoiceState({OrvoTrinityVoicePhase::unavailable, QStringLiteral("Voice input is not available on this device.")});
  EXPECT_EQ(composer.voiceLine()->text(), "Voice input is not available on this device.");

  editor->setPlainText(QStringLiteral("one word two"));
  QTextCursor cursor = editor->textCursor();
  cursor.setPosition(4);
  // Positions 4 to 8 select "word". Shift+Return replaces it with one newline, giving "one ", the
  // break and " two", with the cursor at 4 + 1 = 5.
  cursor.setPosition(8, QTextCursor::KeepAnchor);
  editor->setTextCursor(cursor);
  QTest::keyClick(editor, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(editor->toPlainText(), "one \n two");
  EXPECT_EQ(editor->textCursor().position(), 5);
  EXPECT_EQ(sends, 1);

  composer.setState(true, true);
  EXPECT_FALSE(composer.microphoneButton()->isEnabled()) << "busy";
  EXPECT_FALSE(composer.sendButton()->isVisible()) << "the ring stands in for Send";
}

TEST(ChatChrome, BubblesAreLabelledAndAtMost720Wide) {
  // The user name is only blanks, so the label falls back to "You". The thousand letters without a
  // space would fill any width, which puts the 720 limit to the test.
  OrvoMessageBubble blank(QString(1000, u'a'), true, QStringLiteral("  "), QStringLiteral("Duzezu Viz"), Qt::yellow);
  EXPECT_EQ(blank.label(), "You");
  EXPECT_EQ(blank.accessibleName(), "You said: " + QString(1000, u'a'));
  EXPECT_EQ(blank.objectName(), "message-bubble-user");
  blank.resize(1200, blank.heightForWidth(1200));
  EXPECT_LE(blank.bubbleRect().width(), 720);
  // The widget is 1200 wide and the bubble at most 720, so a bubble that ends at 1200 starts no
  // further left than 480.
  EXPECT_DOUBLE_EQ(blank.bubbleRect().right(), 1200) << "the user's side is the right";

  OrvoMessageBubble answer(QStringLiteral("<b>plain</b>"), false, QString(), QStringLiteral("Duzezu Viz"), Qt::yellow);
  answer.resize(400, answer.heightForWidth(400));
  EXPECT_DOUBLE_EQ(answer.bubbleRect().left(), 0);
  EXPECT_EQ(answer.objectName(), "message-bubble-assistant");
  // The height has to follow the width, because layouts ask heightForWidth for the room a wrapped
  // message needs.
  EXPECT_GT(answer.heightForWidth(120), answer.heightForWidth(400)) << "narrower wraps taller";
}

}  // namespace
