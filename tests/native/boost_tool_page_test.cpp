// The tool page and the teacher over scripted host operations: what BEGIN sends (or refuses to
// send), how each kind of result shows, the notebook saves and their failure sentences, and the
// teacher's conversation, notices and buttons.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <QtTest/QTest>
#include <QtWidgets/QPlainTextEdit>

#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/native/orvo_boost_tool_text.h"
#include "app/native/orvo_native_boost_tool.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/native/kit/native_test_rig.h"
#include "tests/support/orvo_ui_wait.h"
#include "tests/support/orvo_temp_home.h"

using orvo::test::NativeRig;
using orvo::test::waitUntil;

namespace {

using Result = OrvoNativeAdapterResult<QString>;

// The host's tool operation, scripted: every call is recorded and answered with `answer`, raised
// as `raise`, or held until `gate` completes.
struct ScriptedTool {
  // Route id and request text, in the order received. An empty list proves that the page refused
  // before reaching the host.
  QList<std::pair<QString, QString>> calls;
  Result answer = Result::success("Connected response ready.", QString("A reply."));
  // When set, it wins over answer.
  std::exception_ptr raise;
  std::optional<OrvoCompletion<void>> gate;

  OrvoNativeBoostMissionInputAdapters adapters() {
    OrvoNativeBoostMissionInputAdapters a;
    // The call is recorded before the gate, so a test can wait for it and know that the operation
    // is being held. answer and raise are read only after the gate, so they can still be changed
    // meanwhile. The function uses this object, which must outlive the page.
    a.runBoostTool = [this](QString routeId, QString request) -> QCoro::Task<Result> {
      calls.append({routeId, request});
      if (gate) {
        auto waiting = gate->wait();
        co_await waiting;
      }
      if (raise) std::rethrow_exception(raise);
      co_return Result(answer);
    };
    return a;
  }
};

// Members are destroyed in reverse order, so the rig goes before the scripted tool and the
// temporary home that its page may still use. The home is also in place before the store is
// created.
class BoostToolPage : public ::testing::Test {
 protected:
  orvo::test::TempHome home;
  ScriptedTool tool;
  NativeRig rig;
  std::shared_ptr<const OrvoProductivityNotebookStore> store =
      std::make_shared<OrvoProductivityNotebookStore>(OrvoProductivityNotebookStore::onDevice());
  OrvoNativeBoostTool* page = nullptr;

  // connected false leaves the host operations empty, and withStore false gives no notebook. The
  // two are independent, so each missing part can be tested alone.
  OrvoNativeBoostTool* open(OrvoNativeBoostRoute route, bool connected = true, bool withStore = true) {
    OrvoNativeBoostToolInputs inputs;
    inputs.route = route;
    inputs.adapters = connected ? tool.adapters() : OrvoNativeBoostMissionInputAdapters{};
    inputs.notebook = withStore ? store : nullptr;
    page = new OrvoNativeBoostTool(std::move(inputs));
    rig.open(page, 480, false);
    return page;
  }
  void begin() { orvo::test::waitFor(page->begin()); }
  // Reads back through the store rather than the page, so it shows what was really kept and not
  // what the page reports.
  QList<OrvoProductivityNote> saved(const QString& toolId) { return orvo::test::waitFor(store->load(toolId)); }
};

}  // namespace

TEST_F(BoostToolPage, BeginRefusesARequestOfOnlySpacesOrOnlyDetails) {
  open(OrvoNativeBoostRoute::truthDetector);
  page->setRequest(QString::fromUtf8(" \t\u3000 "));
  // A filled detail does not stand in for the request, so the refusal still comes.
  page->detailField("claim")->setText("The sky is green");
  begin();
  EXPECT_EQ(page->reply(), "Write a request first.");
  EXPECT_TRUE(tool.calls.isEmpty());
  // Shown under the buttons.
  auto* output = rig.find<NativeOutput>("native-boost-local-output");
  ASSERT_TRUE(output);
  EXPECT_TRUE(output->isVisible());
  EXPECT_EQ(output->text(), "Write a request first.");
}

TEST_F(BoostToolPage, WithoutTheToolOperationNothingIsSent) {
  open(OrvoNativeBoostRoute::action, false);
  page->setRequest("Plan my week");
  begin();
  EXPECT_EQ(page->reply(), "This tool is unavailable right now.");
  // A refusal must not leave the page busy, or BEGIN would stay disabled.
  EXPECT_FALSE(page->isBusy());
}

TEST_F(BoostToolPage, TheSimulatorSendsEveryKeyInOrder) {
  open(OrvoNativeBoostRoute::simulator);
  page->setRequest("  Move cities?  ");
  page->detailField("mainFear")->setText("  change ");
  begin();
  ASSERT_EQ(tool.calls.size(), 1);
  EXPECT_EQ(tool.calls[0].first, "simulator");
  // Only one detail is filled, and it is given here trimmed, as is the request. The other keys
  // must still be written, with nothing after the colon.
  QHash<QString, QString> values{{"mainFear", "change"}};
  EXPECT_EQ(tool.calls[0].second, orvoBoostStructuredInput("simulator", "Move cities?", values));
  const QStringList lines = tool.calls[0].second.split('\n');
  EXPECT_EQ(lines.size(), 2 + 32 + 1);
  EXPECT_EQ(lines[2], "bestMoment: ");
  EXPECT_EQ(lines[24], "mainFear: change");
  // The request stays in its field.
  EXPECT_EQ(page->request(), "  Move cities?  ");
}

TEST_F(BoostToolPage, EachResultShowsAsTheReply) {
  struct Case {
    const char* name;
    Result answer;
    std::exception_ptr raise;
    QString reply;
  };
  // A value is shown itself; success without one shows its message instead, and so does a failure.
  // A raised error gets the prefix "Boost: ", and its row's answer is never used.
  const Case cases[] = {
      {"value", Result::success("Connected response ready.", QString("Breathe.")), {}, "Breathe."},
      {"success without value", Result::success("Nothing more to add."), {}, "Nothing more to add."},
      {"failed", Result::failed("Boost timed out. Please try again."), {}, "Boost timed out. Please try again."},
      {"raised", Result::failed("unused"), std::make_exception_ptr(OrvoFormatError("Service returned invalid JSON.")),
       "Boost: Service returned invalid JSON."},
  };
  open(OrvoNativeBoostRoute::stressManagement);
  for (const Case& c : cases) {
    // Both are set for every row, so nothing is left from the row before. The page is the same
    // throughout, and each reply has to replace the last.
    tool.answer = c.answer;
    tool.raise = c.raise;
    page->setRequest("Deadline tomorrow");
    begin();
    EXPECT_EQ(page->reply(), c.reply) << c.name;
    EXPECT_FALSE(page->isBusy()) << c.name;
  }
}

TEST_F(BoostToolPage, BeginIsDisabledWhileTheRequestRuns) {
  // Set before the click, so the operation is held and the busy state lasts long enough to be
  // checked.
  tool.gate.emplace();
  open(OrvoNativeBoostRoute::priority);
  page->setRequest("Taxes, school, work");
  auto* begin = rig.find<NativeButton>("native-boost-prepare-priority");
  ASSERT_TRUE(begin);
  ASSERT_TRUE(orvo::test::waitClickable(begin->button()));
  QTest::mouseClick(begin->button(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return page->isBusy(); }));
  EXPECT_FALSE(begin->button()->isEnabled());
  EXPECT_EQ(begin->button()->text(), QString::fromUtf8("WORKING\u2026"));
  // A second click while the button is disabled. The single recorded call below shows that it
  // started nothing.
  QTest::mouseClick(begin->button(), Qt::LeftButton);
  tool.gate->complete();
  ASSERT_TRUE(waitUntil([&] { return !page->isBusy(); }));
  EXPECT_EQ(tool.calls.size(), 1);
  EXPECT_TRUE(begin->button()->isEnabled());
  EXPECT_EQ(begin->button()->text(), "BEGIN");
  EXPECT_EQ(page->reply(), "A reply.");
}

TEST_F(BoostToolPage, ARepliedPageSavesToItsNotebook) {
  open(OrvoNativeBoostRoute::larkquill);
  // Saving before any reply only shows a sentence; the note count of 1 further down confirms that
  // it stored nothing.
  orvo::test::waitFor(page->saveNote());
  EXPECT_EQ(page->reply(), "Complete your work before saving it.");
  page->setRequest("Make this clearer");
  tool.answer = Result::success("ok", QString("  Clear words.\n"));
  begin();
  orvo::test::waitFor(page->saveNote());
  // The confirmation is added to the reply on screen only. The stored note holds the trimmed reply
  // without it, under the tool's title.
  EXPECT_EQ(page->reply(), "Clear words.\n\nSaved to Notebook.");
  const QList<OrvoProductivityNote> notes = saved("larkquill");
  ASSERT_EQ(notes.size(), 1);
  EXPECT_EQ(notes[0].title, "Larkquill");
  EXPECT_EQ(notes[0].text, "Clear words.");
}

TEST_F(BoostToolPage, ATooLongReplyOrNoStoreCannotBeSaved) {
  const QString huge(200001, u'w');
  for (const bool withStore : {true, false}) {
    SCOPED_TRACE(withStore ? "too long" : "no store");
    // A rig for each pass, so the two pages and their object names do not mix.
    NativeRig fresh;
    OrvoNativeBoostToolInputs inputs;
    inputs.route = OrvoNativeBoostRoute::deepThinking;
    inputs.adapters = tool.adapters();
    inputs.notebook = withStore ? store : nullptr;
    auto* tool_page = new OrvoNativeBoostTool(std::move(inputs));
    fresh.open(tool_page, 480, false);
    // The first pass has a store but a reply of 200001 characters, the second a short reply but no
    // store. Both end in the same sentence, and the reply stays readable above it.
    tool.answer = Result::success("ok", withStore ? huge : QString("Short."));
    tool_page->setRequest("Think");
    orvo::test::waitFor(tool_page->begin());
    orvo::test::waitFor(tool_page->saveNote());
    EXPECT_EQ(tool_page->reply(), (withStore ? huge : QString("Short.")) + "\n\nCould not save this note.");
  }
  EXPECT_TRUE(saved("deep-thinking").isEmpty());
}

TEST_F(BoostToolPage, TheTeacherKeepsAConversation) {
  tool.gate.emplace();
  open(OrvoNativeBoostRoute::vaderez);
  auto* save = rig.find<OrvoButton>("native-boost-save-vaderez");
  auto* send = rig.find<OrvoButton>("native-boost-prepare-vaderez");
  ASSERT_TRUE(save && send);
  EXPECT_FALSE(save->isEnabled());
  // An empty question changes nothing in the view.
  page->setRequest("   ");
  begin();
  EXPECT_TRUE(page->conversation().isEmpty());
  EXPECT_TRUE(tool.calls.isEmpty());

  page->setRequest("  Should I save first? ");
  // Launched, not waited for, because the gate holds the reply while the state during the wait is
  // checked.
  auto running = orvo::test::launch(page->begin());
  ASSERT_TRUE(waitUntil([&] { return tool.calls.size() == 1; }));
  EXPECT_EQ(tool.calls[0], std::pair(QString("vaderez"), QString("Should I save first?")));
  // The teacher's field is emptied when the question is sent, whereas the plain tool keeps its
  // request.
  EXPECT_EQ(page->request(), "");
  EXPECT_FALSE(send->isEnabled());
  EXPECT_FALSE(save->isEnabled()) << "no teacher turn yet";
  // Changed while the call is held, and read after the gate opens. A failed result still becomes a
  // teacher turn, which is also what enables saving.
  tool.answer = Result::failed("Write an investing question first.");
  tool.gate->complete();
  ASSERT_TRUE(waitUntil([&] { return running->done; }));
  EXPECT_EQ(page->conversation(), (QList<OrvoBoostTeacherTurn>{{false, "Should I save first?"},
                                                               {true, "Write an investing question first."}}));
  EXPECT_TRUE(save->isEnabled());
  EXPECT_TRUE(send->isEnabled());

  orvo::test::waitFor(page->saveNote());
  EXPECT_EQ(page->teacherNotice(), "Saved to Notebook.");
  const QList<OrvoProductivityNote> notes = saved("vaderez");
  ASSERT_EQ(notes.size(), 1);
  EXPECT_EQ(notes[0].title, "Vaderez");
  // The saved note is the whole conversation with a speaker before each turn, not just the last
  // reply.
  EXPECT_EQ(notes[0].text, "You: Should I save first?\n\nProfessor Vaderez: Write an investing question first.");
}

// A bubble stands at the width of its text (up to its limit) in a column as wide as the page: a
// reply is shown whole at that width, on a phone and on the wide frame.
TEST_F(BoostToolPage, TheTeachersRepliesShowWhole) {
  // A sentence that may wrap, a long text of 30 repeats and a single word cover bubbles from many
  // lines down to one.
  const QString replies[] = {
      QStringLiteral("I couldn\u2019t find a clear answer in the ZUL material. Try a more specific question."),
      QStringLiteral("Faith is trust. ").repeated(30),
      QStringLiteral("Yes."),
  };
  for (const int width : {480, 1280}) {
    for (const QString& reply : replies) {
      SCOPED_TRACE(std::to_string(width) + " wide: " + reply.left(24).toStdString());
      tool.answer = Result::success("Connected response ready.", reply);
      OrvoNativeBoostToolInputs inputs;
      inputs.route = OrvoNativeBoostRoute::vaderez;
      inputs.adapters = tool.adapters();
      // A new page for each width and reply, so the first teacher turn found below belongs to this
      // reply. The two turns expected are the question and its answer.
      page = new OrvoNativeBoostTool(std::move(inputs));
      rig.open(page, width, true);
      page->setRequest(QStringLiteral("What is faith?"));
      begin();
      ASSERT_EQ(page->conversation().size(), 2);
      auto* teacher = page->findChild<QWidget*>(QStringLiteral("vaderez-turn-teacher"));
      ASSERT_TRUE(teacher);
      auto* text = teacher->findChild<OrvoText*>(QStringLiteral("vaderez-turn-text"));
      ASSERT_TRUE(text);
      std::cerr << "DBG bubble " << teacher->width() << "x" << teacher->height() << " text " << text->width() << "x" << text->height() << " hfw " << text->heightForWidth(text->width()) << " vis " << text->isVisible() << "\n";
      ASSERT_TRUE(waitUntil([&] { return text->isVisible(); }));
      ASSERT_TRUE(orvo::test::waitStill(text));  // the column has laid the new turn out
      // heightForWidth() is the height the wrapped text needs at its actual width. Anything less
      // would cut off the last lines.
      EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "at " << text->width() << " wide";
    }
  }
}

TEST_F(BoostToolPage, AnOperationThatRaisesGivesTheTeacherItsNotice) {
  open(OrvoNativeBoostRoute::vaderez);
  // A raised error is treated unlike a failed result: it adds no teacher turn. The notice appears,
  // the question goes back into the field to be sent again, and it also stays in the conversation.
  tool.raise = std::make_exception_ptr(OrvoStateError("unexpected"));
  page->setRequest("Index funds?");
  begin();
  EXPECT_EQ(page->teacherNotice(), "The teacher could not respond. Please try again.");
  EXPECT_EQ(page->request(), "Index funds?");
  EXPECT_EQ(page->conversation(), (QList<OrvoBoostTeacherTurn>{{false, "Index funds?"}}));
  EXPECT_FALSE(page->reply());
}

TEST_F(BoostToolPage, AResultForAClosedPageIsDropped) {
  tool.gate.emplace();
  open(OrvoNativeBoostRoute::action);
  page->setRequest("Plan");
  auto running = orvo::test::launch(page->begin());
  ASSERT_TRUE(waitUntil([&] { return tool.calls.size() == 1; }));
  // Closes the window while the operation is still held. page must not be used after this, so the
  // test looks only at the launched run and at the script, which the fixture keeps alive.
  rig.window.reset();
  tool.gate->complete();
  ASSERT_TRUE(waitUntil([&] { return running->done; }));
  // The run has to finish quietly even though its page is no longer there to show the reply.
  EXPECT_FALSE(running->failure);
}
