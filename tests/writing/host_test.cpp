/*
 * Runs the host around a page of real fields and checks when it corrects them, when it must leave
 * them alone, and how it shows a correction. Typed text reaches the host through the fields, the
 * scripted service answers through the event loop, and time passes only when a test moves the fake
 * clock. Tests therefore type, move the clock and drain events in that order before they look at a
 * field. Held answers open the gap in which a field, its conversation or its composition can
 * change. The last tests cover the glow and the fade, both as painted images and over time.
 */
#include <QtGui/QInputMethodEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>
#include <functional>

#include "app/writing/orvo_vavu_ruvez_editing_controller.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_route.h"
#include "app/writing/orvo_vavu_ruvez_host.h"
#include "app/writing/orvo_vavu_ruvez_motion.h"
#include "tests/writing/writing_test_support.h"

namespace {

using orvo::test::drainEvents;
using orvo::test::ScriptedCorrectionService;

// A window with the host around a page of fields, the engine bound and the presence settled.
class HostTest : public orvo::test::WritingTest {
 public:
  // The engine and the owner are bound before the host exists, so it starts with both in place.
  // The script that mends "teh" and "adn" is the default until a test replaces it.
  HostTest() {
    bindLoaded();
    presence.bindOwner(std::nullopt);
    host = new OrvoVavuRuvezHost(false, engine, presence, clock, settings, &window);
    page = new QWidget;
    layout = new QVBoxLayout(page);
    host->setChild(page);
    window.resize(400, 300);
    new QVBoxLayout(&window);
    window.layout()->addWidget(host);
    fixTeh();
  }
  ~HostTest() override {
    // Calls still held are ended and their effects run off while the window, the host and the
    // service are all alive; the members go only after this body.
    service.releaseHeld();
    drainEvents();
  }

  // The setup runs before the field joins the page, so the host never meets a password field, say,
  // while it still looks like a plain one.
  template <typename Editor>
  Editor* add(const std::function<void(Editor*)>& setup = {}) {
    auto* editor = new Editor;
    if (setup) setup(editor);
    layout->addWidget(editor);
    return editor;
  }
  void showAndFocus(QWidget* editor) {
    window.show();
    // A widget receives the keyboard focus only in the active window.
    QApplication::setActiveWindow(&window);
    editor->setFocus();
    drainEvents();
  }
  void fixTeh() {
    service.setScript([](const ScriptedCorrectionService::Call& call) {
      // The edits are worked out from whatever text was sent, so the same script fits each field
      // and each length.
      return ScriptedCorrectionService::Answer::of(ScriptedCorrectionService::reply(
          call.text.size(), ScriptedCorrectionService::editsReplacing(call.text, {{"teh", "the"}, {"adn", "and"}})));
    });
  }
  // Calls stay open until answerHeld, which gives a test time to change things in between.
  void holdAnswers() {
    service.setScript([](const ScriptedCorrectionService::Call&) { return ScriptedCorrectionService::Answer::silence(); });
  }
  // The debounce, then the engine's round trip.
  void settle(qint64 millis = 16) {
    clock.advanceMillis(millis);
    drainEvents();
  }

  // Declared before the window so that it outlives the host, which the window owns and deletes.
  OrvoPlatformSettings settings;
  QWidget window;
  OrvoVavuRuvezHost* host;
  QWidget* page;
  QVBoxLayout* layout;
};

// Runs the call to its end and records that in two flags, so that a test can act while it is still
// waiting. The list is taken by value because the coroutine goes on after the calling expression
// is over; the two pointers must stay valid until it is done.
QCoro::Task<void> finishInto(QWidget* context, QList<QWidget*> editors, bool* result, bool* done) {
  *result = co_await OrvoVavuRuvezHost::finishWriting(context, std::move(editors));
  *done = true;
}

QString textOf(QWidget* editor) { return OrvoVavuRuvezHost::valueOf(editor).text; }

TEST_F(HostTest, CorrectsAtTheBoundaryOnlyFieldsThePolicyAdmits) {
  struct Case {
    const char* name;
    std::function<QWidget*(HostTest&)> make;
    QString expected;
  };
  // The blank after "teh" is the boundary that starts a correction, so the refused fields differ
  // only in their kind. The last one is refused for its content alone: a line such as "a => b;"
  // makes it count as code.
  const Case cases[] = {
      {"plain field", [](HostTest& t) { return t.add<QLineEdit>(); }, "the "},
      {"composer", [](HostTest& t) { return t.add<QPlainTextEdit>(); }, "the "},
      {"password", [](HostTest& t) { return t.add<QLineEdit>([](QLineEdit* e) { e->setEchoMode(QLineEdit::Password); }); },
       "teh "},
      {"e-mail", [](HostTest& t) { return t.add<QLineEdit>([](QLineEdit* e) { e->setInputMethodHints(Qt::ImhEmailCharactersOnly); }); },
       "teh "},
      {"autocorrect off",
       [](HostTest& t) { return t.add<QLineEdit>([](QLineEdit* e) { e->setProperty("orvoAutocorrect", false); }); }, "teh "},
      {"code", [](HostTest& t) { return t.add<QPlainTextEdit>([](QPlainTextEdit* e) { 
         e->setPlainText("a => b;\n");
         e->moveCursor(QTextCursor::End);
       }); },
       "a => b;\nteh "},
  };
  for (const Case& c : cases) {
    QWidget* editor = c.make(*this);
    showAndFocus(editor);
    QTest::keyClicks(editor, "teh ");
    // Taken before the correction, so that the caret can be compared with where typing left it.
    const OrvoVavuRuvezEditingValue typed = OrvoVavuRuvezHost::valueOf(editor);
    settle();
    const OrvoVavuRuvezEditingValue value = OrvoVavuRuvezHost::valueOf(editor);
    EXPECT_EQ(value.text, c.expected) << c.name;
    EXPECT_EQ(value.extent, typed.extent) << c.name << ": the caret stays behind the space";
    // Removed so that the next case starts with its own field alone on the page.
    delete editor;
    drainEvents();
  }
}

TEST_F(HostTest, LettersAloneWaitForTheSecondScanAfterTheyStopChanging) {
  QLineEdit* field = add<QLineEdit>();
  showAndFocus(field);
  QTest::keyClicks(field, "teh");
  settle();
  EXPECT_EQ(field->text(), "teh");
  EXPECT_TRUE(service.calls.isEmpty()) << "no boundary: nothing is asked";
  // The clock now stands at 1016 ms. This scan sees letters that are new to it, so it only notes
  // them; the one within the next 1000 ms finds them unchanged and corrects.
  settle(1000);  // the first scan notices the change
  EXPECT_EQ(field->text(), "teh");
  settle(1000);
  EXPECT_EQ(field->text(), "the");
}

TEST_F(HostTest, AnAnswerOvertakenByTypingOrAPreeditIsDropped) {
  QLineEdit* field = add<QLineEdit>();
  showAndFocus(field);
  holdAnswers();
  QTest::keyClicks(field, "teh ");
  settle();
  ASSERT_EQ(service.heldCount(), 1);
  QTest::keyClicks(field, "x");
  // The reply is well formed for the four units that were asked about. It is dropped because the
  // field now holds "teh x".
  service.answerHeld(ScriptedCorrectionService::reply(4, {{0, 3, "the"}}));
  drainEvents();
  EXPECT_EQ(field->text(), "teh x");
  EXPECT_EQ(field->cursorPosition(), 5);

  QTest::keyClicks(field, " ");
  settle();
  ASSERT_EQ(service.heldCount(), 1);
  // Text in composition is not part of the field's text, which stays "teh x " just as it was sent.
  // Only the open composition can stop this answer.
  QInputMethodEvent preedit("a", {});
  QApplication::sendEvent(field, &preedit);
  drainEvents();
  service.answerHeld(ScriptedCorrectionService::reply(6, {{0, 3, "the"}}));
  drainEvents();
  EXPECT_EQ(field->text(), "teh x ");
}

TEST_F(HostTest, OneUndoGivesBackTheTypedTextAndTeachesTheProfileOnce) {
  for (bool plain : {false, true}) {
    // A word the profile learnt to leave alone is not proposed again, so each field types its own.
    const QString typed = plain ? "adn " : "teh ";
    const QString corrected = plain ? "and " : "the ";
    QWidget* editor = plain ? static_cast<QWidget*>(add<QPlainTextEdit>()) : add<QLineEdit>();
    int edits = 0;
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
      // This signal is sent for edits by the user and not for setText, so code that listens for
      // typing hears of the correction as well, once.
      QObject::connect(line, &QLineEdit::textEdited, [&edits] { ++edits; });
    }
    showAndFocus(editor);
    QTest::keyClicks(editor, typed);
    const int typedEdits = edits;
    settle();
    ASSERT_EQ(textOf(editor), corrected);
    if (!plain) {
      EXPECT_EQ(edits, typedEdits + 1) << "the edited signal fires once";
    }
    // A single undo must take back the whole correction, not one letter of it.
    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    drainEvents();
    EXPECT_EQ(textOf(editor), typed) << plain;
    // Without the remembered refusal, the boundary behind the word would have it corrected again
    // right after the undo.
    settle();
    EXPECT_EQ(textOf(editor), typed) << plain << ": the undone word is not corrected again";
    delete editor;
    drainEvents();
  }
  // One entry for "teh" and one for "adn".
  EXPECT_EQ(storedProfile().revertedTokens().size(), 2) << "once per undo";
}

TEST_F(HostTest, AComposerWithItsControllerTakesTheCorrectionInItsOwnContext) {
  auto* composer = add<QPlainTextEdit>();
  auto* controller = new OrvoVavuRuvezEditingController(composer);
  // Two contexts built here differ only in the key of their conversation.
  const auto chat = [](const QString& key) {
    OrvoVavuRuvezContext context = OrvoVavuRuvezContext::defaults().copyWith(true);
    context.conversation = std::make_shared<const OrvoVavuRuvezConversation>(key, QStringList{"hi"});
    return context;
  };
  controller->setCorrectionContext(chat("room-1"));
  showAndFocus(composer);
  QTest::keyClicks(composer, "teh ");
  settle();
  EXPECT_EQ(composer->toPlainText(), "the ");
  ASSERT_TRUE(controller->lastTransition());
  EXPECT_EQ(controller->lastTransition()->spans, (QList<OrvoVavuRuvezTransitionSpan>{{1, 3, 1, 3}}))
      << "narrowed by the engine's edits";
  EXPECT_TRUE(controller->transition()) << "fading in";

  holdAnswers();
  QTest::keyClicks(composer, "adn ");
  settle();
  ASSERT_EQ(service.heldCount(), 1);
  controller->setCorrectionContext(chat("room-2"));  // the composer moved to another chat meanwhile
  // The text is still "the adn " with its 8 units and the edit fits it, so only the change of
  // conversation can keep it out.
  service.answerHeld(ScriptedCorrectionService::reply(8, {{4, 7, "and"}}));
  drainEvents();
  EXPECT_EQ(composer->toPlainText(), "the adn ") << "asked for another conversation: nothing applied";
}

TEST_F(HostTest, AFieldOnAPageUnderADialogIsLeftAlone) {
  auto* navigator = new OrvoNavigator;
  navigator->setFocusOnPush(false);
  host->setChild(navigator);
  auto* form = new QWidget;
  // The text is there from the start and nobody types, so only the scans could correct this field.
  auto* field = new QLineEdit("teh cat", form);
  field->setGeometry(0, 0, 200, 30);
  navigator->push(new OrvoRoute(form, "form"));
  window.show();
  drainEvents();
  auto* dialog = new QWidget;
  dialog->resize(100, 40);
  navigator->push(new OrvoRoute(dialog, "dialog", OrvoRouteKind::dialog));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return dialog->isVisible(); }));
  ASSERT_TRUE(field->isVisible()) << "still shown under the dialog";
  // Long enough for the two scans that would otherwise correct the field.
  settle(2000);
  EXPECT_EQ(field->text(), "teh cat") << "not a writing surface while the dialog is current";
  // Finishing reports failure for a field it may not write to now, and does not pretend that the
  // text is settled.
  EXPECT_FALSE(orvo::test::waitFor(OrvoVavuRuvezHost::finishWriting(field, {field})));
  navigator->pop();
  // The dialog's route leaves the navigator only after a while, so the clock must not move before
  // it has gone.
  ASSERT_TRUE(orvo::test::waitUntil([&] { return navigator->routes().size() == 1; }));
  settle(2000);  // a surface again from the next scan, corrected once it has been seen for 800 ms
  EXPECT_EQ(field->text(), "the cat");
}

TEST_F(HostTest, BackgroundFieldsAreCorrectedAndKeepHavingNoSelection) {
  QLineEdit* focused = add<QLineEdit>();
  QPlainTextEdit* other = add<QPlainTextEdit>([](QPlainTextEdit* e) { e->setPlainText("teh cat"); });
  QLineEdit* hidden = add<QLineEdit>([](QLineEdit* e) { e->setText("teh dog"); });
  hidden->hide();
  showAndFocus(focused);
  // These fields had their text before the window was shown, so 1000 ms are enough here; the
  // letters typed in the test above needed a second scan.
  settle(1000);
  EXPECT_EQ(other->toPlainText(), "the cat");
  EXPECT_EQ(hidden->text(), "teh dog") << "not visible: not a writing surface";
}

TEST_F(HostTest, WithNoEngineNothingChanges) {
  service.removeHandler();
  QLineEdit* field = add<QLineEdit>();
  showAndFocus(field);
  QTest::keyClicks(field, "teh ");
  settle();
  settle(2000);
  EXPECT_EQ(field->text(), "teh ");
  // Finishing succeeds although nothing could be corrected, so a missing service does not keep a
  // text from being sent.
  EXPECT_TRUE(orvo::test::waitFor(OrvoVavuRuvezHost::finishWriting(field, {field})));
  EXPECT_EQ(field->text(), "teh ");
}

TEST_F(HostTest, FinishWritingSettlesTheListedFieldsOrWritesNothing) {
  QLineEdit* subject = add<QLineEdit>([](QLineEdit* e) { e->setText("teh subject"); });
  QPlainTextEdit* body = add<QPlainTextEdit>([](QPlainTextEdit* e) { e->setPlainText("teh body"); });
  QLineEdit* secret = add<QLineEdit>([](QLineEdit* e) {
    e->setEchoMode(QLineEdit::Password);
    e->setText("teh");
  });
  // An open brace is enough to make the text count as code, so "teh" stays.
  QLineEdit* brace = add<QLineEdit>([](QLineEdit* e) { e->setText("teh {"); });
  drainEvents();  // the presence settles once after the host starts
  EXPECT_TRUE(orvo::test::waitFor(OrvoVavuRuvezHost::finishWriting(page, {subject, body, secret, brace})));
  EXPECT_EQ(subject->text(), "the subject");
  EXPECT_EQ(body->toPlainText(), "the body");
  EXPECT_EQ(secret->text(), "teh") << "excluded fields stay as typed and count as settled";
  EXPECT_EQ(brace->text(), "teh {");

  subject->setText("teh again");
  holdAnswers();
  bool done = false, result = true;
  // Starts the call and comes back while it waits for the held answer, which leaves room to change
  // the body.
  auto task = finishInto(page, {subject, body}, &result, &done);
  drainEvents();
  // One call is open although two fields are listed.
  ASSERT_EQ(service.heldCount(), 1);
  // The body no longer holds the text the call began with. The subject's own answer is good, but
  // writing it would leave the two fields half finished.
  body->setPlainText("changed meanwhile");
  service.answerHeld(ScriptedCorrectionService::reply(9, {{0, 3, "the"}}));
  ASSERT_TRUE(orvo::test::waitUntil([&] { return done; }));
  EXPECT_FALSE(result);
  EXPECT_EQ(subject->text(), "teh again") << "nothing is written before every field settled";
  fixTeh();

  // This field has no host above it. Asked from there the call has nothing to wait for and
  // succeeds; asked from the page it fails, because the host does not contain the field.
  QWidget outside;
  auto* stray = new QLineEdit(&outside);
  EXPECT_TRUE(orvo::test::waitFor(OrvoVavuRuvezHost::finishWriting(&outside, {stray}))) << "no host above";
  EXPECT_FALSE(orvo::test::waitFor(OrvoVavuRuvezHost::finishWriting(page, {stray}))) << "not under the host";
  EXPECT_TRUE(orvo::test::waitFor(OrvoVavuRuvezHost::finishWriting(page, {})));
}

// The glow's colour at a pixel of a painted frame, as alpha 0..255.
int alphaAt(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

// The image starts out fully transparent, so the alpha of a pixel is exactly what the painter put
// there.
QImage frame(QSize size, double light, double breath, const OrvoVavuRuvezOldGlyphs* glyphs = nullptr) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  orvoVavuRuvezPaint(painter, size, light, breath, glyphs);
  return image;
}

TEST(VavuRuvezPainter, TheGlowPeaksHalfwayAlongTheEdgesAndPaintsNothingOutsideItsRun) {
  const QSize size(400, 300);
  // An alpha of 0.04 is about 10 of 255 and 0.021 about 5, so the slack of 1.5 still tells them
  // apart. The centre of pixel 3 lies 3.5 px into the band of 16, which is 22 %; row 296 lies as
  // far from the bottom edge.
  const QImage peak = frame(size, 0.5, 1);
  // Halfway g = 0.04: the outer edge at half of it, the full 0.04 about 22 % into the 16 px band.
  EXPECT_NEAR(alphaAt(peak, 0, 150), 0.021 * 255, 1.5) << "left edge";
  EXPECT_NEAR(alphaAt(peak, 3, 150), 0.04 * 255, 1.5) << "22 % into the band";
  EXPECT_NEAR(alphaAt(peak, 399, 150), 0.021 * 255, 1.5) << "right edge";
  EXPECT_NEAR(alphaAt(peak, 100, 296), 0.04 * 255, 1.5) << "bottom band";
  EXPECT_LE(alphaAt(peak, 200, 150), 2) << "inside the bands only the faint highlight";
  EXPECT_GT(alphaAt(peak, 200, 20), alphaAt(peak, 60, 20)) << "the highlight sits at the top's middle halfway";
  EXPECT_LT(alphaAt(frame(size, 0.1, 1), 0, 150), alphaAt(peak, 0, 150));
  // Both ends of the run paint nothing, so the glow starts and stops without a jump.
  for (double light : {0.0, 1.0}) {
    const QImage idle = frame(size, light, 1);
    EXPECT_EQ(alphaAt(idle, 0, 150), 0);
    EXPECT_EQ(alphaAt(idle, 200, 5), 0);
  }
}

TEST(VavuRuvezPainter, OldGlyphsFadeOutInTheirBoxes) {
  OrvoVavuRuvezOldGlyphs glyphs;
  auto layout = std::make_shared<QTextLayout>(QStringLiteral("WWW"), QFont());
  // A text layout can be drawn only after its lines have been made between these two calls.
  layout->beginLayout();
  layout->createLine().setLineWidth(200);
  layout->endLayout();
  glyphs.layouts.append(layout);
  glyphs.boxes.append({layout->lineAt(0).naturalTextRect(), QPointF(0, 0), 0});
  glyphs.origin = QPointF(10, 10);
  glyphs.colour = Qt::black;
  const auto ink = [&](double breath) {
    // The light is 0, so the glow adds nothing and the ink counted is that of the old letters.
    const QImage image = frame(QSize(200, 100), 0, breath, &glyphs);
    int dark = 0;
    for (int y = 0; y < image.height(); ++y) {
      // Only pixels more than half opaque count, so letters that fade lose ink before they are
      // gone.
      for (int x = 0; x < image.width(); ++x) dark += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
    }
    return dark;
  };
  EXPECT_GT(ink(0), 20);
  EXPECT_LT(ink(0.7), ink(0)) << "fading";
  EXPECT_EQ(ink(1), 0) << "done";
}

// A composer with its controller above a scrolling list.
class MotionTest : public HostTest {
 public:
  MotionTest() {
    area = add<QScrollArea>();
    area->setFixedHeight(60);
    auto* tall = new QWidget;
    // Far taller than the 60 px of the area, so that its scroll bar has room to move.
    tall->setMinimumHeight(2000);
    area->setWidget(tall);
    composer = add<QPlainTextEdit>();
    controller = new OrvoVavuRuvezEditingController(composer);
    showAndFocus(composer);
  }
  void advance(qint64 millis) {
    clock.advanceMillis(millis);
    drainEvents();
  }

  QScrollArea* area;
  QPlainTextEdit* composer;
  OrvoVavuRuvezEditingController* controller;
};

TEST_F(MotionTest, TheCorrectionFadesInOver320MsAndAScrollEndsItAtOnce) {
  QTest::keyClicks(composer, "teh ");
  settle();
  ASSERT_EQ(composer->toPlainText(), "the ");
  ASSERT_TRUE(controller->transition()) << "shown in motion";
  EXPECT_EQ(controller->reveal(), 0);
  ASSERT_TRUE(host->overlay()->glyphs());
  // The shared "t" is not drawn again; only the two letters that changed fade out.
  EXPECT_EQ(host->overlay()->glyphs()->boxes.size(), 1) << "the replaced \"eh\"";
  EXPECT_TRUE(host->overlay()->isVisible());
  advance(160);
  // 160 of 320 ms is half way. The slack allows for a reveal that moves in frames.
  EXPECT_NEAR(controller->reveal(), 0.5, 0.1);
  // 360 ms in all, past the end of the fade.
  advance(200);
  EXPECT_FALSE(controller->transition()) << "ended after 320 ms";
  EXPECT_EQ(controller->reveal(), 1);
  EXPECT_FALSE(host->overlay()->isVisible());

  QTest::keyClicks(composer, "adn ");
  settle();
  ASSERT_EQ(composer->toPlainText(), "the and ");
  ASSERT_TRUE(controller->transition());
  advance(48);
  // The list is scrolled and not the composer, yet the fade ends. No time passes and no events are
  // drained before the checks, so it must end within the scroll itself.
  area->verticalScrollBar()->setValue(area->verticalScrollBar()->value() + 1);
  EXPECT_FALSE(controller->transition()) << "a 1 px scroll ends the fade";
  EXPECT_EQ(controller->reveal(), 1);
  EXPECT_FALSE(host->overlay()->glyphs());
}

TEST_F(MotionTest, TheGlowBreathesEvery10sFor1point8s) {
  advance(9900);
  EXPECT_FALSE(host->overlay()->isVisible());
  // The clock reaches 10900 ms. The glow began at 10000, and 900 of its 1800 ms put the light at a
  // half.
  advance(100 + 900);
  EXPECT_TRUE(host->overlay()->isVisible());
  EXPECT_NEAR(host->overlay()->light(), 0.5, 0.02);
  // 11850 ms, just past the end at 11800. The next glow is due at 20000, and the last step lands
  // at 20850, inside it.
  advance(950);
  EXPECT_FALSE(host->overlay()->isVisible()) << "over after 1.8 s";
  advance(9000);
  EXPECT_TRUE(host->overlay()->isVisible()) << "again 10 s after the last one started";
}

TEST_F(MotionTest, DisableAnimationsShowsNeitherGlowNorFade) {
  settings.setDisableAnimations(true);
  QTest::keyClicks(composer, "teh ");
  settle();
  EXPECT_EQ(composer->toPlainText(), "the ");
  EXPECT_FALSE(controller->motionEnabled());
  EXPECT_FALSE(controller->transition()) << "the corrected text shows at once";
  ASSERT_TRUE(controller->lastTransition());
  // 25 seconds cover two moments, at 10 and at 20 seconds, when a glow would have been due.
  for (int i = 0; i < 25; ++i) {
    advance(1000);
    ASSERT_FALSE(host->overlay()->isVisible()) << i;
  }
  // The clock stands at 25016 ms here, so a fresh countdown lights the glow at 35016, and the
  // check comes 100 ms later. The old rhythm would have lit it from 30000 to 31800 and shown
  // nothing at that moment.
  settings.setDisableAnimations(false);
  EXPECT_TRUE(controller->motionEnabled());
  advance(10100);
  EXPECT_TRUE(host->overlay()->isVisible()) << "the countdown starts again";
}

}  // namespace
