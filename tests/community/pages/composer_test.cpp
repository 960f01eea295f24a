/*
 * Drives the chat composer, its strip of tools and the message bubble as real widgets in a shown
 * window, using synthetic keys and mouse events. Each fixture owns a harness with the page, and
 * its `make` builds the widget, places it in the page's column and shows the window, which has to
 * happen before events are sent by window position. The composer and the bubble are changed by
 * handing them a complete new set of inputs. Callbacks only raise counters or add to a list, and
 * the tests compare these with what the widgets show.
 */
#include <gtest/gtest.h>

#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <memory>

#include "app/common/orvo_clock.h"
#include "app/community/pages/orvo_animated_emoji.h"
#include "app/community/pages/orvo_chat_tools_tab.h"
#include "app/community/pages/qnm_composer.h"
#include "app/community/pages/qnm_message_bubble.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/theme/tamberlo_presentation.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

namespace {

// A harness page inside the branded presentation, as the app places every page.
class Harness {
 public:
  // The fonts are loaded before a widget is built, so that text is measured with them from the
  // start. The page is placed inside the presentation, and tests that find colours or map
  // positions through it rely on that.
  Harness() {
    orvoLoadFonts();
    presentation = std::make_unique<OrvoTamberloPresentation>(OrvoTamberloPresentation::Values{});
    page = new QWidget;
    column = new QVBoxLayout(page);
    presentation->setChild(page);
    presentation->resize(480, 640);
  }
  void show() {
    presentation->show();
    settle();
  }
  // Handling one event can post others, such as a layout pass after a show, so a single round
  // might stop halfway. Work that depends on a timer is not covered; tests wait for that with
  // `waitUntil`.
  static void settle() {
    for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
  }
  // The native window exists only once the presentation has been shown, so this is for use after
  // `show()`.
  QWindow* window() const { return presentation->windowHandle(); }
  // Turns a point in a widget into one in the window. The widget has to be a descendant of the
  // presentation for the mapping to be valid.
  QPoint at(QWidget* widget, QPoint local) const { return widget->mapTo(presentation.get(), local); }

  std::unique_ptr<OrvoTamberloPresentation> presentation;
  QWidget* page;
  QVBoxLayout* column;
};

class ComposerTest : public ::testing::Test {
 protected:
  // A complete set for a conversation, except that `airDrop` and `status` are left unset. Each
  // callback raises a counter of its own, so a test can tell which one ran.
  QnmComposerInputs threadInputs() {
    QnmComposerInputs in;
    in.fieldId = "qnm-thread-composer";
    in.sendId = "qnm-thread-send";
    in.hint = "Write a message";
    in.send = [this] { ++sends; };
    in.togglePrayer = [this] { ++toggles; };
    in.choosePrayer = [this] { ++prayers; };
    in.chooseAnimatedEmoji = [this] { ++emojis; };
    in.duvuruziz = [this] { ++boards; };
    return in;
  }
  QnmComposer* make(QnmComposerInputs in) {
    composer = new QnmComposer(std::move(in));
    // The stretch comes first and pushes the composer to the bottom, leaving an empty area at the
    // top of the page that a test can click.
    harness.column->addStretch(1);
    harness.column->addWidget(composer);
    harness.show();
    return composer;
  }
  // Sends the key straight to the editor, so it arrives whether or not the window has the focus.
  void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(composer->editor(), k, mods); }

  Harness harness;
  QnmComposer* composer = nullptr;
  int sends = 0, toggles = 0, prayers = 0, emojis = 0, boards = 0;
};

TEST_F(ComposerTest, EnterSendsAndShiftEnterReplacesTheSelectionByOneLineBreak) {
  make(threadInputs());
  composer->focusField();
  QTest::keyClicks(composer->editor(), "Hello there");
  key(Qt::Key_Return);
  // The Enter key of the keypad carries a modifier of its own. It must still count as plain Enter,
  // so a check for no modifiers at all would miss it.
  key(Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(sends, 2);
  EXPECT_EQ(composer->text(), "Hello there");

  // Select "lo th" and break the line there.
  composer->setValue({"Hello there", 3, 8});
  key(Qt::Key_Return, Qt::ShiftModifier);
  // Positions 3 to 8 of "Hello there" hold "lo th". Replacing them by one line break leaves "Hel",
  // the break and "ere", with the caret at 3 + 1 = 4 and nothing selected.
  EXPECT_EQ(composer->text(), "Hel\nere");
  EXPECT_EQ(composer->value().base, 4);
  EXPECT_EQ(composer->value().extent, 4);
  key(Qt::Key_Enter, Qt::ShiftModifier | Qt::KeypadModifier);
  // The second break goes in at the caret, position 4, directly after the first. Neither of them
  // sends anything.
  EXPECT_EQ(composer->text(), "Hel\n\nere");
  EXPECT_EQ(sends, 2);
}

TEST_F(ComposerTest, WhileBusyNothingRunsButTextCanStillBeTyped) {
  QnmComposerInputs in = threadInputs();
  in.busy = true;
  // This action is set on purpose, so that the tool is inert because of the busy state and not for
  // lack of an action.
  in.airDrop = [] {};
  make(in);
  EXPECT_EQ(composer->sendButton()->objectName(), "qnm-thread-send");
  EXPECT_FALSE(composer->sendButton()->isEnabled());
  EXPECT_FALSE(composer->prayerToggle()->isEnabled());
  composer->focusField();
  QTest::keyClicks(composer->editor(), "typed");
  key(Qt::Key_Return);
  // While busy, Shift+Enter adds no line break either, although ordinary characters are accepted;
  // the text stays "typed".
  key(Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(composer->text(), "typed");
  EXPECT_EQ(sends, 0);
  // Every tool is inert and the header shows the handle.
  EXPECT_TRUE(composer->tools()->isVisible());
  for (OrvoButton* tool : composer->tools()->tools()) {
    EXPECT_FALSE(tool->isEnabled());
    EXPECT_TRUE(OrvoTooltip::of(tool)->message().endsWith(" — coming next"));
  }
  // The button for the board disappears during the busy state although its action is set, and the
  // handle then takes the form of a band.
  EXPECT_FALSE(composer->tools()->duvuruzizButton()->isVisible());
  EXPECT_TRUE(composer->tools()->handle()->isBand());

  in.busy = false;
  // The same composer is updated in place, so the earlier text and widgets remain while the
  // buttons and tools become usable.
  composer->setInputs(in);
  EXPECT_TRUE(composer->sendButton()->isEnabled());
  EXPECT_TRUE(composer->tools()->duvuruzizButton()->isVisible());
  // The third tool, index 2, is the one for `airDrop`; its message switches from the placeholder
  // to the action it now offers.
  EXPECT_EQ(OrvoTooltip::of(composer->tools()->tools()[2])->message(), "Open AirDrop");
  QTest::mouseClick(composer->sendButton(), Qt::LeftButton);
  QTest::mouseClick(composer->prayerToggle(), Qt::LeftButton);
  EXPECT_EQ(sends, 1);
  EXPECT_EQ(toggles, 1);
}

TEST_F(ComposerTest, APressOutsideTheFieldTakesTheFocusAway) {
  make(threadInputs());
  // A widget reports the focus only in the active window, and activation may take a moment, hence
  // the wait that follows.
  harness.presentation->activateWindow();
  composer->focusField();
  ASSERT_TRUE(orvo::test::waitUntil([&] { return composer->editor()->hasFocus(); }));
  // Clicks go to the window instead of a widget, so they are routed by position like a user's. A
  // press inside the field comes first, to show that not just any press drops the focus.
  QTest::mouseClick(harness.window(), Qt::LeftButton, {}, harness.at(composer->editor(), {5, 5}));
  EXPECT_TRUE(composer->editor()->hasFocus());
  // This point lies at the top left of the page, in the empty area above the composer.
  QTest::mouseClick(harness.window(), Qt::LeftButton, {}, harness.at(harness.page, {5, 5}));
  EXPECT_FALSE(composer->editor()->hasFocus());
}

TEST_F(ComposerTest, ARoomComposerHasNeitherToolsNorPrayerToggle) {
  // Built from nothing instead of from `threadInputs`, so the callbacks for prayer and the tools
  // are absent. Their absence is what hides the toggle and the strip.
  QnmComposerInputs in;
  in.fieldId = "qnm-room-composer-world";
  in.sendId = "qnm-room-send-world";
  in.hint = "Write for this room";
  in.status = "Posted.";
  in.send = [this] { ++sends; };
  make(in);
  EXPECT_FALSE(composer->tools()->isVisible());
  EXPECT_FALSE(composer->prayerToggle()->isVisible());
  EXPECT_TRUE(composer->statusLine()->isVisible());
  EXPECT_EQ(composer->statusLine()->text(), "Posted.");
  // The object name comes from `fieldId` and belongs to the field as a whole, not to the editor
  // inside it.
  EXPECT_EQ(composer->findChild<QWidget*>("qnm-room-composer-world"), composer->field());
  EXPECT_EQ(composer->field()->hint(), "Write for this room");
}

TEST_F(ComposerTest, PrayerModeLabelsTheFieldAndTheToggle) {
  QnmComposerInputs in = threadInputs();
  in.prayerMode = true;
  make(in);
  EXPECT_EQ(composer->field()->label(), "Prayer Mode ON");
  EXPECT_EQ(OrvoTooltip::of(composer->prayerToggle())->message(), "Prayer Mode ON");
  EXPECT_TRUE(composer->editor()->font().bold());
  in.prayerMode = false;
  composer->setInputs(in);
  EXPECT_EQ(OrvoTooltip::of(composer->prayerToggle())->message(), "Prayer Mode OFF");
  // With the mode off the field has no label at all, while the toggle's message still names the
  // state.
  EXPECT_TRUE(composer->field()->label().isEmpty());
  EXPECT_FALSE(composer->editor()->font().bold());
}

class ToolsTabTest : public ::testing::Test {
 protected:
  // Without an action for the board the strip has a plain band as its handle; with one it has
  // another form of handle, so tests run through both.
  void make(bool withDuvuruziz) {
    OrvoChatToolsActions actions;
    if (withDuvuruziz) actions.onDuvuruziz = [this] { opened << "board"; };
    // Records the strip's state at the moment the action runs, as 0 or 1, which reveals whether it
    // collapsed before or after. `strip` is read through the fixture at that moment, so it may be
    // assigned after this lambda is made.
    actions.onPrayerShare = [this] { opened << QString("prayer expanded=%1").arg(strip->isExpanded()); };
    strip = new OrvoChatToolsTab(actions);
    harness.column->addWidget(strip);
    harness.column->addStretch(1);
    harness.show();
  }
  QPoint handleCentre() const { return harness.at(strip->handle(), strip->handle()->rect().center()); }
  // Waits for the long press to be recognised, since moves sent earlier would not belong to a
  // long-press drag. A failed ASSERT leaves only this helper, not the test that called it.
  void pressAndHold() {
    QTest::mousePress(harness.window(), Qt::LeftButton, {}, handleCentre());
    ASSERT_TRUE(orvo::test::waitUntil([&] { return strip->handle()->isLongPressed(); }));
  }
  // The distance is added to the handle's present centre, so it equals the distance from the press
  // as long as the handle keeps its place.
  void moveBy(int dy) { QTest::mouseMove(harness.window(), handleCentre() + QPoint(0, dy)); }
  void release(int dy) { QTest::mouseRelease(harness.window(), Qt::LeftButton, {}, handleCentre() + QPoint(0, dy)); }

  Harness harness;
  OrvoChatToolsTab* strip = nullptr;
  QStringList opened;
};

TEST_F(ToolsTabTest, ATapTogglesTheStrip) {
  for (bool withDuvuruziz : {false, true}) {
    make(withDuvuruziz);
    // The two forms differ in their hints too: the band has no tooltip, so its label alone tells
    // what a tap will do.
    EXPECT_EQ(strip->handle()->isBand(), !withDuvuruziz);
    EXPECT_FALSE(strip->isExpanded());
    EXPECT_EQ(strip->handle()->label(), "Expand chat tools");
    if (withDuvuruziz) {
      EXPECT_EQ(OrvoTooltip::of(strip->handle())->message(), "Chat tools");
    } else {
      EXPECT_FALSE(OrvoTooltip::of(strip->handle()));
    }
    QTest::mouseClick(harness.window(), Qt::LeftButton, {}, handleCentre());
    EXPECT_TRUE(strip->isExpanded());
    EXPECT_EQ(strip->handle()->label(), "Collapse chat tools");
    if (withDuvuruziz) {
      EXPECT_EQ(OrvoTooltip::of(strip->handle())->message(), "Collapse chat tools");
    }
    QTest::mouseClick(harness.window(), Qt::LeftButton, {}, handleCentre());
    EXPECT_FALSE(strip->isExpanded());
    // The old strip has to leave the column before the next round adds its own; deleting the
    // widget also takes it out of the layout.
    delete strip;
  }
}

TEST_F(ToolsTabTest, ALongPressDragExpandsPastThirtyTwoUpAndCollapsesPastThirtyTwoDown) {
  for (bool withDuvuruziz : {false, true}) {
    make(withDuvuruziz);
    pressAndHold();
    // The limit is strict: 20 and exactly 32 upwards do nothing, and 40 expands the strip while
    // the button is still held.
    moveBy(-20);
    EXPECT_FALSE(strip->isExpanded());
    moveBy(-32);
    EXPECT_FALSE(strip->isExpanded());
    moveBy(-40);
    EXPECT_TRUE(strip->isExpanded());
    EXPECT_EQ(strip->dragOffset(), -40);
    // The same gesture goes on to 40 below where it began.
    moveBy(32);
    EXPECT_TRUE(strip->isExpanded());
    // Distances count from where the press began, not from where the strip opened. Going from -40
    // to 32 is a move of 72 but leaves it open; 40 below the start closes it.
    moveBy(40);
    EXPECT_FALSE(strip->isExpanded());
    // Letting go after a long press is no tap.
    release(40);
    // If the release counted as a tap, it would toggle the strip and open it again.
    EXPECT_FALSE(strip->isExpanded());
    delete strip;
  }
}

TEST_F(ToolsTabTest, AToolCollapsesTheStripBeforeItsActionRuns) {
  make(false);
  strip->setExpanded(true);
  // Expanding takes time, so the click waits until the tool is visible and the strip has gained
  // height; before that it could miss.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return strip->tools()[1]->isVisible() && strip->height() > 100; }));
  // `make(false)` gave no action for the first tool, so it stays disabled with a placeholder
  // message beside the working second one.
  EXPECT_FALSE(strip->tools()[0]->isEnabled());
  EXPECT_EQ(OrvoTooltip::of(strip->tools()[0])->message(), "Word Board — coming next");
  EXPECT_EQ(OrvoTooltip::of(strip->tools()[1])->message(), "Open Prayer Share");
  QTest::mouseClick(strip->tools()[1], Qt::LeftButton);
  // The single entry shows that the action ran once and found the strip already collapsed.
  EXPECT_EQ(opened, QStringList{"prayer expanded=0"});
}

class BubbleTest : public ::testing::Test {
 protected:
  QnmMessageBubble* make(QnmMessageBubbleInputs in) {
    auto* bubble = new QnmMessageBubble(std::move(in));
    harness.column->addWidget(bubble);
    harness.show();
    return bubble;
  }
  static OrvoSocialMessage message(QString id, QString text, QString sender = "Ana", QString senderId = "u1") {
    OrvoSocialMessage m;
    m.id = id;
    m.text = text;
    m.senderName = sender;
    m.senderId = senderId;
    return m;
  }
  // Collects texts by object name in the order of the child widgets. `isHidden` leaves out only
  // widgets that were hidden explicitly, so the result does not depend on whether the window is on
  // screen.
  static QStringList texts(QWidget* bubble, const QString& name) {
    QStringList out;
    for (OrvoText* t : bubble->findChildren<OrvoText*>(name))
      if (!t->isHidden()) out << t->text();
    return out;
  }
  Harness harness;
};

TEST_F(BubbleTest, AnAnimatedEmojiShowsEvenForAPrayerWithoutItsMarks) {
  // Text after the `EMOJI:` prefix is split at each bar, which gives three frames here. The first
  // and last are equal and both are kept.
  OrvoSocialMessage m = message("m1", "EMOJI:🙏|✨|🙏");
  m.isPrayer = true;
  auto* bubble = make({m});
  ASSERT_TRUE(bubble->animatedEmoji());
  EXPECT_EQ(bubble->animatedEmoji()->objectName(), "qnm-animated-emoji-m1");
  EXPECT_EQ(bubble->animatedEmoji()->settings().size, 58);
  EXPECT_EQ(bubble->animatedEmoji()->settings().intervalMs, 350);
  EXPECT_EQ(bubble->animatedEmoji()->accessibleName(), "Animated emoji");
  // Being an animated emoji outranks being a prayer: there is no mark, and the border has the
  // ordinary colour instead of the accent.
  EXPECT_FALSE(bubble->findChild<QWidget*>("qnm-bubble-prayer-mark"));
  EXPECT_EQ(bubble->borderColor(), orvoCommunityBorder(bubble, QColor()));

  // A new message object with the same text keeps the frames and the running view; another
  // text decodes again.
  OrvoAnimatedEmoji* view = bubble->animatedEmoji();
  OrvoSocialMessage same = m;
  same.senderName = "Ana M.";
  bubble->setInputs({same});
  // The same pointer means that the running view was kept. A rebuilt one would start its animation
  // again whenever the message was refreshed.
  EXPECT_EQ(bubble->animatedEmoji(), view);
  EXPECT_EQ(bubble->frames(), (QStringList{"🙏", "✨", "🙏"}));
  OrvoSocialMessage edited = same;
  edited.text = "EMOJI:😊|😉";
  bubble->setInputs({edited});
  EXPECT_EQ(bubble->frames(), (QStringList{"😊", "😉"}));
  EXPECT_EQ(bubble->animatedEmoji()->settings().frames, (QStringList{"😊", "😉"}));
  edited.text = "Plain again";
  // Without the prefix the text is ordinary, so both the frames and the view have to go and a
  // normal text takes their place.
  bubble->setInputs({edited});
  EXPECT_FALSE(bubble->frames());
  EXPECT_FALSE(bubble->animatedEmoji());
  EXPECT_EQ(texts(bubble, "qnm-bubble-text"), QStringList{"Plain again"});
}

// A message of one long word, mine or another's, wraps inside its bubble instead of running out
// of it: the bubble keeps to its greatest width and shows every line.
TEST_F(BubbleTest, ALongWordWrapsInsideTheBubble) {
  for (const bool mine : {true, false}) {
    SCOPED_TRACE(mine ? "mine" : "another's");
    // The 300 letters offer no place to break between words, so the text has to break within the
    // word; the short words on either side stay ordinary text.
    OrvoSocialMessage m = message(mine ? "w1" : "w2", "#grace " + QString(300, u'w') + " end");
    m.isMine = mine;
    auto* bubble = make({m});
    auto* text = bubble->findChild<OrvoText*>("qnm-bubble-text");
    ASSERT_TRUE(text);
    // Height depends on width, and the layout may need several passes to agree on both. Measuring
    // sooner could read sizes from an unfinished pass.
    ASSERT_TRUE(orvo::test::waitUntil([&] { return text->isVisible() && text->height() == text->heightForWidth(text->width()); }));
    QWidget* frame = bubble->bubbleFrame();
    EXPECT_LE(frame->width(), QnmMessageBubble::kMaxWidth);
    // The text's rectangle is moved into the frame's coordinates, so that containment also catches
    // text that has the right width but the wrong position.
    const QRect inFrame(text->mapTo(frame, QPoint()), text->size());
    EXPECT_TRUE(frame->rect().contains(inFrame))
        << inFrame.width() << " wide at " << inFrame.x() << " in " << frame->width();
    // A lower bound of four lines, less two pixels of tolerance, rules out a text that fits the
    // frame only because it was cut to a line or two.
    EXPECT_GE(text->height(), 4 * QFontMetrics(text->font()).lineSpacing() - 2);
    delete bubble;
  }
}

TEST_F(BubbleTest, APrayerCarriesTheFlameAndTheAccentBorder) {
  OrvoSocialMessage m = message("p1", "Lord, hear us.");
  m.isPrayer = true;
  m.isMine = true;
  auto* bubble = make({m});
  EXPECT_TRUE(bubble->findChild<QWidget*>("qnm-bubble-prayer-mark"));
  EXPECT_EQ(bubble->borderColor(), orvoCommunityAccent(bubble, QColor()));
  EXPECT_EQ(bubble->fillColor(), orvoCommunityPanel(bubble, QColor()));
  EXPECT_TRUE(bubble->findChild<OrvoText*>("qnm-bubble-text")->font().bold());
  // With the last two inputs set to true the border takes the action colour, which goes before the
  // prayer's accent.
  bubble->setInputs({m, std::nullopt, {}, false, true, true});
  EXPECT_EQ(bubble->borderColor(), orvoCommunityAction(bubble, QColor()));
  m.isMine = false;
  // Inputs that are not given fall back to their defaults, so the flags set before do not carry
  // over. The message is no longer mine, and the fill changes from the panel colour to the surface
  // colour.
  bubble->setInputs({m});
  EXPECT_EQ(bubble->fillColor(), orvoCommunitySurface(bubble, QColor()));
}

TEST_F(BubbleTest, MergedPartsAreHeadedByTheirSendersOnlyWhenThereAreSeveral) {
  const OrvoSocialMessage root = message("a", "First", "Ana", "u1");
  const QList<OrvoSocialMessage> sameSender = {root, message("b", "Second", "Ana", "u1")};
  auto* bubble = make({root, sameSender});
  // Two parts by one sender are still one author, so both texts appear without headings.
  EXPECT_FALSE(bubble->isMultiAuthor());
  EXPECT_EQ(texts(bubble, "qnm-bubble-text"), (QStringList{"First", "Second"}));
  EXPECT_TRUE(texts(bubble, "qnm-bubble-part-sender").isEmpty());

  const QList<OrvoSocialMessage> twoSenders = {root, message("c", "Reply", "Ben", "u2")};
  bubble->setInputs({root, twoSenders});
  EXPECT_TRUE(bubble->isMultiAuthor());
  // As soon as a second sender takes part every part gets a heading, the root included.
  EXPECT_EQ(texts(bubble, "qnm-bubble-part-sender"), (QStringList{"Ana", "Ben"}));
  EXPECT_EQ(texts(bubble, "qnm-bubble-text"), (QStringList{"First", "Reply"}));

  // One part: the plain message text.
  bubble->setInputs({message("a", "Only text"), QList<OrvoSocialMessage>{root}});
  // The text comes from the message itself and not from its only part, which would read "First".
  EXPECT_EQ(texts(bubble, "qnm-bubble-text"), QStringList{"Only text"});
}

TEST_F(BubbleTest, TheFooterNamesTheAuthorOrOpensTheirConversation) {
  OrvoSocialMessage m = message("r1", "Hello room");
  auto* bubble = make({m});
  // Messages from the document store carry an empty detail.
  EXPECT_EQ(texts(bubble, "qnm-bubble-footer"), QStringList{"Ana · "});

  int opens = 0;
  m.detail = "Today";
  // With a callback the footer becomes a button, named after the message id, in place of plain
  // text. Its label joins the sender and the detail.
  bubble->setInputs({m, std::nullopt, [&] { ++opens; }, false, false, false});
  auto* author = bubble->findChild<OrvoButton*>("qnm-room-author-r1");
  ASSERT_TRUE(author);
  EXPECT_EQ(author->text(), "Ana · Today");
  QTest::mouseClick(author, Qt::LeftButton);
  EXPECT_EQ(opens, 1);
  bubble->setInputs({m, std::nullopt, [&] { ++opens; }, true, false, false});
  // The button is looked up again because new inputs may have replaced it, which would leave the
  // old pointer dangling.
  author = bubble->findChild<OrvoButton*>("qnm-room-author-r1");
  EXPECT_EQ(author->text(), "Opening Ana…");
  // While the conversation is opening the button is disabled, so a second click cannot start it
  // again.
  EXPECT_FALSE(author->isEnabled());
}

}  // namespace
