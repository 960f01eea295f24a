// The terminal over an in-process messenger: without a host side, and with a scripted handler of
// "orvo/terminal" on the host end that answers like a shell.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

#include "app/chrome/orvo_app_bar.h"
#include "app/device/orvo_terminal.h"
#include "app/device/pages/orvo_terminal_screen.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_text_view.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"
#include "tests/device/pages/orvo_page_window.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_text_bounds.h"

namespace {

using orvo::engine::EncodableMap;
using orvo::engine::EncodableValue;
using orvo::test::waitUntil;

// The first append fills the transcript to exactly 100000 characters, which must drop nothing. Ten
// more must push out the ten oldest, leaving full.mid(10) plus the new digits. The repeating
// alphabet makes a wrong cut visible, because a shift by ten changes the letters.
TEST(TerminalTranscriptTest, KeepsTheLastHundredThousandCharacters) {
  OrvoTerminalTranscript transcript;
  QString full;
  for (int i = 0; i < 100000; ++i) full.append(QChar(u'a' + i % 26));
  transcript.append(full);
  EXPECT_EQ(transcript.text(), full);
  transcript.append(QStringLiteral("0123456789"));
  ASSERT_EQ(transcript.text().size(), 100000);
  EXPECT_EQ(transcript.text(), full.mid(10) + QStringLiteral("0123456789"));
  transcript.clear();
  EXPECT_TRUE(transcript.text().isEmpty());
}

// The table fixes how loose arguments are read. A missing text becomes empty, a fractional exit
// code is cut towards zero (-3.7 gives -3), and a missing code becomes -1. An unknown kind, a
// missing kind or a value that is not a map gives no event.
TEST(TerminalBridgeTest, StateCallsBecomeEvents) {
  using K = OrvoTerminalEventKind;
  const struct {
    const char* name;
    EncodableValue arguments;
    std::optional<OrvoTerminalEvent> event;
  } cases[] = {
      {"started", EncodableMap{{"kind", "started"}, {"text", "ignored"}}, OrvoTerminalEvent{K::started, "", 0}},
      {"output", EncodableMap{{"kind", "output"}, {"text", "ls\n"}}, OrvoTerminalEvent{K::output, "ls\n", 0}},
      {"output without text", EncodableMap{{"kind", "output"}}, OrvoTerminalEvent{K::output, "", 0}},
      {"exited", EncodableMap{{"kind", "exited"}, {"exitCode", 2}}, OrvoTerminalEvent{K::exited, "", 2}},
      {"exited with a fraction", EncodableMap{{"kind", "exited"}, {"exitCode", -3.7}}, OrvoTerminalEvent{K::exited, "", -3}},
      {"exited without a code", EncodableMap{{"kind", "exited"}}, OrvoTerminalEvent{K::exited, "", -1}},
      {"error", EncodableMap{{"kind", "error"}, {"text", "pty"}}, OrvoTerminalEvent{K::error, "pty", 0}},
      {"another kind", EncodableMap{{"kind", "resized"}}, std::nullopt},
      {"no kind", EncodableMap{{"text", "x"}}, std::nullopt},
      {"not a map", EncodableValue("started"), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<OrvoTerminalEvent> event = OrvoMethodChannelTerminalBridge::eventOf(c.arguments);
    // Both sides must agree on whether there is an event before either is dereferenced below.
    ASSERT_EQ(event.has_value(), c.event.has_value());
    if (!event) continue;
    EXPECT_EQ(event->kind, c.event->kind);
    EXPECT_EQ(event->text, c.event->text);
    // The code is compared for exits alone; the 0 in the other rows is a filler.
    if (event->kind == K::exited) {
      EXPECT_EQ(event->exitCode, c.event->exitCode);
    }
  }
}

// One in-process messenger joins both sides: the bridge sits on the app end, and the host channel
// plays the platform on the other. The messenger is declared first because the other two are built
// on its ends. The window comes last, so the screen is destroyed while the bridge it borrows still
// exists.
class TerminalScreenTest : public ::testing::Test {
 protected:
  OrvoTerminalScreen* open() {
    auto* screen = new OrvoTerminalScreen(OrvoTerminalScreenSeams{&bridge});
    window.show(screen);
    return screen;
  }
  QString placeholder() const { return window.named<OrvoText>(QStringLiteral("orvo-terminal-placeholder"))->text(); }
  // The keys go to the inner line edit, and Return submits the line. With an empty text this is a
  // bare Return.
  void type(const QString& text) {
    auto* input = window.named<OrvoTextField>(QStringLiteral("orvo-terminal-input"));
    input->lineEdit()->setFocus();
    QTest::keyClicks(input->lineEdit(), text);
    QTest::keyClick(input->lineEdit(), Qt::Key_Return);
  }
  // Sends an event the way the host would. Nothing here waits for it to arrive, so callers wait
  // for its effect on the screen.
  void state(EncodableMap map) { host.sendMethod("state", EncodableValue(std::move(map))); }

  orvo::engine::BinaryMessenger messenger;
  OrvoMethodChannelTerminalBridge bridge{&messenger.appEnd()};
  orvo::engine::MethodChannel host{messenger.hostEnd(), QStringLiteral("orvo/terminal")};
  orvo::test::PageWindow window;
};

TEST_F(TerminalScreenTest, WithoutAHostTheStartAndEveryCommandFail) {
  OrvoTerminalScreen* screen = open();
  // The host channel exists, but this test sets no handler on it, so the calls come back with this
  // message.
  const QString noHandler = QStringLiteral("No handler for method channel orvo/terminal");
  ASSERT_TRUE(waitUntil([&] { return !screen->transcript().text().isEmpty(); }));
  EXPECT_EQ(screen->transcript().text(), QStringLiteral("\nTerminal error: Terminal could not start: ") + noHandler + "\n");
  EXPECT_EQ(window.named<OrvoTextView>(QStringLiteral("orvo-terminal-transcript"))->toPlainText(), screen->transcript().text());
  type(QStringLiteral("ls"));
  ASSERT_TRUE(waitUntil([&] { return screen->transcript().text().contains(QStringLiteral("Input failed")); }));
  // The error from the failed start is still in the transcript, so just the end is compared.
  EXPECT_TRUE(screen->transcript().text().endsWith(QStringLiteral("\nTerminal error: Input failed: ") + noHandler + "\n"));
}

TEST_F(TerminalScreenTest, TheWholeProtocolWithAScriptedShell) {
  QStringList calls;
  QStringList written;
  // The handler refers to locals of this test but is stored in the fixture, so the calls it should
  // record have to arrive before the test body ends.
  host.setMethodCallHandler([&](const orvo::engine::MethodCall& call, std::unique_ptr<orvo::engine::MethodResult> result) {
    calls.append(QString::fromStdString(call.method));
    if (call.method == "write") {
      const EncodableMap* map = call.arguments.asMap();
      const EncodableValue* text = map ? map->find(std::string("text")) : nullptr;
      // A write without a text string is recorded as a marker, so a malformed call shows up in the
      // comparison below instead of crashing the handler.
      written.append(text && text->asString() ? QString::fromStdString(*text->asString()) : QStringLiteral("<none>"));
    }
    result->success();
  });
  OrvoTerminalScreen* screen = open();
  ASSERT_TRUE(waitUntil([&] { return calls == QStringList{QStringLiteral("start")}; }));
  // Asking for a start is not enough to count as ready; the message changes with the "started"
  // event.
  EXPECT_EQ(placeholder(), QStringLiteral("Starting shell…"));
  state({{"kind", "started"}});
  ASSERT_TRUE(waitUntil([&] { return screen->started(); }));
  EXPECT_EQ(placeholder(), QStringLiteral("Shell ready."));
  // The shell runs but has printed nothing, so the message still stands in for the empty
  // transcript.
  EXPECT_TRUE(window.named(QStringLiteral("orvo-terminal-placeholder"))->isVisible());

  // A bare Return sends nothing, while two spaces are a real line and go out untrimmed. Three
  // submissions therefore give two writes, each ending in a newline added by the screen.
  type(QString());
  type(QStringLiteral("  "));
  type(QStringLiteral("echo hi"));
  ASSERT_TRUE(waitUntil([&] { return written.size() == 2; }));
  EXPECT_EQ(written, (QStringList{QStringLiteral("  \n"), QStringLiteral("echo hi\n")}));
  EXPECT_TRUE(window.named<OrvoTextField>(QStringLiteral("orvo-terminal-input"))->text().isEmpty());

  state({{"kind", "output"}, {"text", "$ echo hi\nhi\n"}});
  ASSERT_TRUE(waitUntil([&] { return screen->transcript().text() == QStringLiteral("$ echo hi\nhi\n"); }));
  auto* view = window.named<OrvoTextView>(QStringLiteral("orvo-terminal-transcript"));
  EXPECT_EQ(view->toPlainText(), QStringLiteral("$ echo hi\nhi\n"));
  EXPECT_FALSE(window.named(QStringLiteral("orvo-terminal-placeholder"))->isVisible());
  state({{"kind", "output"}, {"text", "more"}});
  ASSERT_TRUE(waitUntil([&] { return view->toPlainText() == QStringLiteral("$ echo hi\nhi\nmore"); }));

  window.click(window.named(QStringLiteral("orvo-terminal-interrupt")));
  ASSERT_TRUE(waitUntil([&] { return calls.contains(QStringLiteral("interrupt")); }));
  window.click(window.named(QStringLiteral("orvo-terminal-clear")));
  // Checked without waiting: clearing happens in the screen itself and sends no call to the host,
  // as the final list of calls confirms.
  EXPECT_TRUE(screen->transcript().text().isEmpty());
  // Clearing empties the text but leaves the shell running, so the message returns in its ready
  // form.
  EXPECT_EQ(placeholder(), QStringLiteral("Shell ready."));

  state({{"kind", "error"}, {"text", "pty lost"}});
  state({{"kind", "exited"}});
  // The error was sent before the exit, so once the screen has stopped, both texts are in the
  // transcript. The exit carried no code, hence the -1.
  ASSERT_TRUE(waitUntil([&] { return !screen->started(); }));
  EXPECT_EQ(screen->transcript().text(), QStringLiteral("\nTerminal error: pty lost\n\nShell exited (-1).\n"));

  window.close();
  ASSERT_TRUE(waitUntil([&] { return calls.contains(QStringLiteral("close")); }));
  // The exact list also shows that neither the bare Return nor the clear button reached the host.
  EXPECT_EQ(calls, (QStringList{"start", "write", "write", "interrupt", "close"}));
  // Events after the screen closed reach nothing.
  state({{"kind", "output"}, {"text", "late"}});
  // Delivers the late event. No expectation follows, because the point is that delivery does not
  // touch the destroyed screen.
  QCoreApplication::processEvents();
}

// At the largest text size on a phone the bar's title ends with an ellipsis instead of being cut at
// the bar's actions, and is still spoken whole.
TEST_F(TerminalScreenTest, AtTheLargestTextSizeTheTitleFitsTheBar) {
  // The rig brings its own window at text scale 1.5, so the fixture's window stays unused. As a
  // local it is destroyed before the bridge.
  orvo::test::PhoneRig phone(1.5);
  auto* screen = new OrvoTerminalScreen(OrvoTerminalScreenSeams{&bridge});
  ASSERT_TRUE(phone.show(screen));
  QStringList cut;
  // The result of the wait is ignored on purpose: the last list stays in cut, so a failure below
  // prints the texts that did not fit.
  waitUntil([&] { return (cut = orvo::test::textsOutside(screen, QStringLiteral("ORVO Term"), phone.window.width())).isEmpty(); }, 2000);
  EXPECT_EQ(cut, QStringList());
  const QList<OrvoText*> titles = screen->findChild<OrvoAppBar*>()->findChildren<OrvoText*>();
  ASSERT_EQ(titles.size(), 1);
  EXPECT_EQ(titles[0]->accessibleName(), QStringLiteral("ORVO Terminal"));
}

}  // namespace
