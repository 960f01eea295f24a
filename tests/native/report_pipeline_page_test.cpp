// The report pipeline page over a scripted report-pipeline operation: what BEGIN hands the
// operation, the status walk of a run with every phase saved before the next one starts, what a
// failed or raised run leaves, a second run, the manual copies and saves, and the Ministry
// program's page.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>

#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/native/orvo_native_report_pipeline.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_text.h"
#include "tests/chat/chat_test_support.h"
#include "tests/native/kit/native_test_rig.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_text_bounds.h"

using orvo::test::NativeRig;
using orvo::test::waitUntil;

namespace {

using ReportResult = OrvoNativeAdapterResult<OrvoNativeReportOutput>;

// The host's operation, scripted: hands out `phases` phases ("Report <id>") through the request's
// callback, then the master, and answers; or stops after `phases` with `answer` or `raise`. With a
// gate it waits before the phase numbered `gateBefore`.
struct ScriptedPipeline {
  // One entry is added for each call of the operation, before anything else happens, so tests use
  // it both to see what was sent and to prove that nothing was.
  QList<OrvoNativeReportRequest> requests;
  // An upper limit: the loop also stops at the end of the request's phase ids.
  int phases = 9;
  // `raise` is looked at before `answer`, and both only after the phases were handed out, so with
  // phases at 4 a failure still leaves four reports behind it.
  std::optional<ReportResult> answer;
  std::exception_ptr raise;
  // While this is empty the run never pauses. When set, the run waits once, at the phase whose
  // zero-based position equals `gateBefore`; 0 holds it before the first phase.
  std::optional<OrvoCompletion<void>> gate;
  int gateBefore = 0;
  // Run after each phase's callback returned.
  std::function<void(const QString& id)> afterPhase;

  // The operation captures this object and reads its fields while running, so a test can change
  // them between runs on the same page. The script therefore has to outlive the page that holds
  // the adapters.
  OrvoNativeBoostMissionInputAdapters adapters() {
    OrvoNativeBoostMissionInputAdapters a;
    // The request is taken by value so that it lives in the coroutine's frame. A reference could
    // dangle once the run suspends.
    a.runReportPipeline = [this](OrvoNativeReportRequest r) -> QCoro::Task<ReportResult> {
      requests.append(r);
      OrvoNativeReportOutput output;
      for (int i = 0; i < phases && i < r.phaseIds.size(); ++i) {
        if (gate && gateBefore == i) {
          auto waiting = gate->wait();
          co_await waiting;
        }
        const QString id = r.phaseIds[i];
        const QString report = "Report " + id;
        output.phases.append({id, report});
        // The callback is awaited before the loop moves on, so whatever the page does with a
        // phase, such as saving it, is finished before `afterPhase` runs and before the next phase
        // starts.
        if (r.onPhase) {
          auto handing = r.onPhase(id, report);
          co_await handing;
        }
        if (afterPhase) afterPhase(id);
      }
      if (raise) std::rethrow_exception(raise);
      // A scripted answer returns before onMaster, so such a run never hands a master to the page
      // through the callback; the page sees only the one inside the answer, if there is one.
      if (answer) co_return ReportResult(*answer);
      output.master = "The master report.";
      if (r.onMaster) {
        auto handing = r.onMaster(output.master);
        co_await handing;
      }
      co_return ReportResult::success("All nine reports and the master report are ready and saved.", output);
    };
    return a;
  }
};

OrvoNativeReportPipelineConfig appConfig() {
  return {"app-3d", "App 3D", "Describe the app.", orvoNativeLetteredPhases(), "Master Code", std::nullopt};
}

OrvoNativeReportPipelineConfig boostConfig() {
  return {"boost-3d", "Zizerod 3D", "Enter the request.", orvoNativeNumberedPhases(), "Master Report", QString("About 3D.")};
}

// Members are destroyed in reverse order, so the rig and its window go before the script that the
// page's adapters point to. `page` is a plain pointer to a widget that the rig's window takes over
// in open().
class ReportPipelinePage : public ::testing::Test {
 protected:
  orvo::test::TempHome home;
  ScriptedPipeline pipeline;
  NativeRig rig;
  std::shared_ptr<const OrvoProductivityNotebookStore> store =
      std::make_shared<OrvoProductivityNotebookStore>(OrvoProductivityNotebookStore::onDevice());
  OrvoNativeReportPipeline* page = nullptr;
  QStringList statuses;

  // With `connected` false the page gets empty adapters, so it has no operation to run.
  OrvoNativeReportPipeline* open(OrvoNativeReportPipelineConfig config, bool connected = true, int width = 480) {
    page = new OrvoNativeReportPipeline(
        {std::move(config), [] {}, [] {}, connected ? pipeline.adapters() : OrvoNativeBoostMissionInputAdapters{}, store});
    // Connected before the page is shown, so no status of a run is missed. A signal that leaves
    // the status as it was adds nothing, which makes `statuses` a list of changes; an absent
    // status is recorded as an empty string.
    QObject::connect(page, &OrvoNativeReportPipeline::stateChanged, [this] {
      const QString status = page->status().value_or(QString());
      if (statuses.isEmpty() || statuses.last() != status) statuses << status;
    });
    rig.open(page, width, false);
    return page;
  }
  // Blocks until the run has ended. A run held at the gate must be started with launch() instead,
  // or the test would never reach the line that opens the gate.
  void begin() { orvo::test::waitFor(page->begin()); }
  QList<OrvoProductivityNote> notes(const QString& toolId) { return orvo::test::waitFor(store->load(toolId)); }
  PhaseRow* row(const QString& id) {
    return rig.find<PhaseRow>("native-report-phase-" + page->config().program + "-" + id);
  }
  // Visibility is asked relative to the window, so a widget inside a hidden container counts as
  // not shown, and so does a name that is not found.
  bool shown(const QString& name) {
    QWidget* w = rig.find(name);
    return w && w->isVisibleTo(rig.window.get());
  }
};

}  // namespace

TEST_F(ReportPipelinePage, ARunSavesEachPhaseBeforeTheNextOneStarts) {
  open(appConfig());
  QList<int> savedBefore;
  // Counts the stored notes at the moment each phase's callback has returned. Phase k must find k
  // notes; a page that saved everything at the end would give zeros.
  pipeline.afterPhase = [&](const QString&) { savedBefore << int(notes("app-3d").size()); };
  // The white space around the text is deliberate: both the request sent and the saved note must
  // carry the trimmed form.
  page->setRequest("  A habit tracker \n");
  begin();

  ASSERT_EQ(pipeline.requests.size(), 1);
  const OrvoNativeReportRequest& sent = pipeline.requests[0];
  EXPECT_EQ(sent.program, "app-3d");
  EXPECT_EQ(sent.request, "A habit tracker");
  // Each lettered id contains all the letters before it, so the third is "ABC" and the ninth has
  // nine letters.
  EXPECT_EQ(sent.phaseIds, QStringList({"A", "AB", "ABC", "ABCD", "ABCDE", "ABCDEF", "ABCDEFG", "ABCDEFGH", "ABCDEFGHI"}));
  EXPECT_EQ(savedBefore, QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9}));

  ASSERT_GE(statuses.size(), 4);
  EXPECT_EQ(statuses[0], QString::fromUtf8("Developing all nine phases\u2026"));
  EXPECT_TRUE(statuses.contains(QString::fromUtf8("Phase ABC of 9 complete. Saving\u2026")));
  EXPECT_TRUE(statuses.contains(QString::fromUtf8("Phase ABC of 9 saved. Continuing\u2026")));
  EXPECT_EQ(statuses.last(), "All nine reports and the master report are ready and saved.");

  const QList<OrvoProductivityNote> saved = notes("app-3d");
  ASSERT_EQ(saved.size(), 10);
  QStringList titles;
  for (const OrvoProductivityNote& note : saved) titles << note.title;
  EXPECT_TRUE(titles.contains(QString::fromUtf8("App 3D \u2022 Phase ABC")));
  EXPECT_TRUE(titles.contains(QString::fromUtf8("App 3D \u2022 Master Code")));
  // The loop looks the note up by title, so it does not depend on the order of the notes. The
  // title check above has already shown that this note exists, so the text is really compared.
  for (const OrvoProductivityNote& note : saved) {
    if (note.title.endsWith("Phase ABC")) {
      EXPECT_EQ(note.text, "REQUEST:\nA habit tracker\n\nReport ABC");
    }
  }

  EXPECT_FALSE(page->isBusy());
  EXPECT_TRUE(shown("native-report-master-app-3d"));
  EXPECT_EQ(rig.find<NativeOutput>("native-report-master-app-3d")->text(), "The master report.");
  // A row has no report lines until a report has arrived, so the pointer is asserted before it is
  // read.
  ASSERT_TRUE(row("ABCDEFGHI") && row("ABCDEFGHI")->reportLines());
  EXPECT_EQ(row("ABCDEFGHI")->reportLines()->text(), "Report ABCDEFGHI");
}

TEST_F(ReportPipelinePage, BeginNeedsARequestAnOperationAndANotebook) {
  open(boostConfig(), false);
  // Both the request and the operation are missing here, and the status names the request: the
  // blank text is checked first.
  page->setRequest(" \n ");
  begin();
  EXPECT_EQ(page->status(), "Enter a request before running the pipeline.");
  page->setRequest("Plan");
  begin();
  EXPECT_EQ(page->status(), "Zizerod 3D is unavailable right now.");
  EXPECT_FALSE(page->isBusy());
  auto* run = rig.find<NativeButton>("native-report-run-boost-3d");
  // A refused begin must leave the button usable, with its idle caption, so the user can correct
  // the request and try again.
  ASSERT_TRUE(run);
  EXPECT_TRUE(run->button()->isEnabled());
  EXPECT_EQ(run->button()->text(), "BEGIN");

  // No usable home: the run would lose every phase, so nothing is sent.
  qputenv("HOME", "relative/home");
  NativeRig second;
  // The operation is connected and the request is filled in, so the missing notebook is the only
  // thing left to refuse for.
  auto* homeless = new OrvoNativeReportPipeline({boostConfig(), [] {}, [] {}, pipeline.adapters(), nullptr});
  second.open(homeless, 480, false);
  EXPECT_EQ(homeless->notebook(), nullptr);
  homeless->setRequest("Plan");
  orvo::test::waitFor(homeless->begin());
  EXPECT_EQ(homeless->status(), "This notebook could not be opened. Existing notes were not changed.");
  EXPECT_TRUE(pipeline.requests.isEmpty());
  EXPECT_FALSE(homeless->isBusy());
}

TEST_F(ReportPipelinePage, AStoppedRunKeepsItsPhasesAndShowsNoMaster) {
  struct Case {
    const char* name;
    std::optional<ReportResult> answer;
    std::exception_ptr raise;
    QString status;
  };
  // A failed answer shows its own message. A raised exception is replaced with a fixed sentence,
  // so the exception's text does not reach the status.
  const Case cases[] = {
      {"failed", ReportResult::failed("The connected 3D pipeline could not complete every report."), {},
       "The connected 3D pipeline could not complete every report."},
      {"raised", std::nullopt, std::make_exception_ptr(OrvoStateError("Phase 5 returned no report.")),
       "The pipeline stopped. Completed phases remain in Notebook. Please retry."},
  };
  open(boostConfig());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The script hands out phases 1 to 4 and then fails, so rows 1 and 4 are the ends of what is
    // kept and row 5 is the first that must stay empty.
    pipeline.phases = 4;
    pipeline.answer = c.answer;
    pipeline.raise = c.raise;
    page->setRequest("Plan the harvest");
    begin();
    EXPECT_EQ(page->status(), c.status);
    EXPECT_FALSE(page->isBusy());
    EXPECT_FALSE(page->output());
    EXPECT_FALSE(shown("native-report-master-boost-3d"));
    for (const QString id : {"1", "4"}) {
      ASSERT_TRUE(row(id));
      EXPECT_TRUE(row(id)->copyButton() && row(id)->copyButton()->isEnabled()) << id.toStdString();
    }
    EXPECT_FALSE(row("5")->copyButton());
  }
  // Two stopped runs of four phases each leave 4 + 4 = 8 notes; the second run adds to the first
  // and replaces nothing.
  EXPECT_EQ(notes("boost-3d").size(), 8) << "both runs' phases stay in the notebook";

  // The rows kept work: copy one, save another by hand.
  QTest::mouseClick(row("3")->copyButton(), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Report 3");
  EXPECT_EQ(page->status(), "Phase 3 copied.");
  ASSERT_TRUE(orvo::test::waitClickable(row("2")->saveButton()));
  QTest::mouseClick(row("2")->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return page->status() == "Phase 2 saved to Notebook."; }));
  const QList<OrvoProductivityNote> saved = notes("boost-3d");
  // The manual save is a ninth note and stands first in the list. Its title is just "Phase 2",
  // without the program name that automatic saves put before it.
  ASSERT_EQ(saved.size(), 9);
  EXPECT_EQ(saved[0].title, "Phase 2");
  EXPECT_EQ(saved[0].text, "REQUEST:\nPlan the harvest\n\nReport 2");
}

TEST_F(ReportPipelinePage, ASecondBeginEmptiesEveryRowUntilItsPhasesArrive) {
  open(boostConfig());
  page->setRequest("First");
  begin();
  ASSERT_TRUE(page->output());
  ASSERT_TRUE(row("9")->reportLines());

  // The gate is created only after the first run, which had to finish freely to fill the rows that
  // the second run must empty.
  pipeline.gate.emplace();
  pipeline.gateBefore = 0;
  page->setRequest("Second");
  auto running = orvo::test::launch(page->begin());
  // The operation records the request before it waits at the gate, so a second entry means that
  // the run has started and no phase has been delivered yet.
  ASSERT_TRUE(waitUntil([&] { return pipeline.requests.size() == 2; }));
  for (const OrvoNativePipelinePhase& phase : orvoNativeNumberedPhases()) {
    EXPECT_FALSE(row(phase.id)->reportLines()) << phase.id.toStdString();
    EXPECT_FALSE(row(phase.id)->copyButton()) << phase.id.toStdString();
  }
  EXPECT_FALSE(shown("native-report-master-boost-3d"));
  EXPECT_FALSE(rig.find<NativeButton>("native-report-run-boost-3d")->button()->isEnabled());
  EXPECT_EQ(rig.find<NativeButton>("native-report-run-boost-3d")->button()->text(), QString::fromUtf8("WORKING\u2026"));
  // Opening the gate lets the held run deliver its phases, and row 1 fills again with the new
  // report.
  pipeline.gate->complete();
  ASSERT_TRUE(waitUntil([&] { return running->done; }));
  EXPECT_EQ(row("1")->reportLines()->text(), "Report 1");
}

TEST_F(ReportPipelinePage, ManualSavesUseTheRequestOfTheRun) {
  open(boostConfig());
  // No run has happened, so there is no report to save, and the page says so instead of writing an
  // empty note.
  orvo::test::waitFor(page->savePhase("1"));
  EXPECT_EQ(page->status(), "There is nothing to save yet.");
  page->setRequest("  Plan the year ");
  begin();
  // The field changes after the run. The note saved below must still quote "Plan the year", the
  // request that produced the report.
  page->setRequest("Something else");
  orvo::test::waitFor(page->saveMaster());
  EXPECT_EQ(page->status(), "Master Report saved to Notebook.");
  QList<OrvoProductivityNote> saved = notes("boost-3d");
  // Ten notes come from the run itself, nine phases and the master, and the manual save makes
  // eleven.
  ASSERT_EQ(saved.size(), 11);
  EXPECT_EQ(saved[0].title, "Master Report");
  EXPECT_EQ(saved[0].text, "REQUEST:\nPlan the year\n\nThe master report.");

  QTest::mouseClick(rig.find<SmallNativeButton>("native-report-copy-boost-3d")->button(), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "The master report.");
  EXPECT_EQ(page->status(), "Master Report copied.");

  // A master of white space only has nothing to save.
  pipeline.answer = ReportResult::success("Done.", OrvoNativeReportOutput{" \n", {}});
  begin();
  orvo::test::waitFor(page->saveMaster());
  EXPECT_EQ(page->status(), "Complete the report before saving it.");

  // A save the store cannot make says so: the notebook file is a folder now.
  pipeline.answer.reset();
  // Without a scripted answer the run produces a real master again. It has to finish before the
  // notebook is broken, so that the save fails because of the store and not for lack of a report.
  begin();
  ASSERT_TRUE(QFile::remove(store->path()));
  // A folder at the notebook's path keeps the store from writing a file there.
  ASSERT_TRUE(QDir().mkpath(store->path()));
  orvo::test::waitFor(page->saveMaster());
  EXPECT_EQ(page->status(), "Master Report could not be saved.");
}

TEST_F(ReportPipelinePage, ThePhaseListCanBeHidden) {
  open(boostConfig());
  auto* toggle = rig.find<SmallNativeButton>("native-report-phases-boost-3d");
  ASSERT_TRUE(toggle);
  EXPECT_EQ(toggle->button()->text(), "HIDE PHASES");
  EXPECT_TRUE(shown("native-report-phase-boost-3d-1"));
  QTest::mouseClick(toggle->button(), Qt::LeftButton);
  EXPECT_EQ(toggle->button()->text(), "SHOW PHASES");
  EXPECT_FALSE(shown("native-report-phase-boost-3d-1"));
}

// What the operation answers (a phase's report, the master report, its message) of one long word
// or a link stays inside a phone-wide window: the text breaks where the line ends.
TEST_F(ReportPipelinePage, ALongWordInAnAnswerStaysInsideAPhoneWideWindow) {
  const QString word = orvo::test::longWord();
  const QString link = orvo::test::longLink();
  // `probe` is the long text to look for after the run. Each case puts it in a different place: a
  // phase, the master, the success message or the failure message.
  const struct {
    const char* name;
    ReportResult answer;
    QString probe;
  } cases[] = {
      {"a phase's report", ReportResult::success("Done.", OrvoNativeReportOutput{"Fine.", {{"1", link}}}), link},
      {"the master report", ReportResult::success("Done.", OrvoNativeReportOutput{link, {{"1", "Fine."}}}), link},
      {"the operation's message", ReportResult::success(word, OrvoNativeReportOutput{"Fine.", {{"1", "Fine."}}}), word},
      {"a failure's message", ReportResult::failed(link), link},
  };
  constexpr int kWidth = 420;
  open(boostConfig(), true, kWidth);
  // All cases run on one page of the same width, so each begin also has to replace the long text
  // left by the case before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pipeline.answer = c.answer;
    page->setRequest("Plan");
    begin();
    // Only the last 30 characters are searched for, since the tail is the part that an unbroken
    // line would push past the edge. An empty list means nothing was found outside.
    EXPECT_EQ(orvo::test::textsOutside(rig.window.get(), c.probe.right(30), kWidth), QStringList());
  }
}

TEST(MinistryProgram, ShowsItsTitleSubtitleAndTheDefaultAboutText) {
  orvo::test::TempHome home;
  NativeRig rig;
  int backs = 0;
  // The page gets empty adapters, because the test only reads its texts and never starts a run.
  auto* ministry = new OrvoNativeMinistry([&] { ++backs; }, [] {}, {});
  rig.open(ministry, 480, false);
  EXPECT_EQ(ministry->objectName(), "orvo-native-ministry");
  EXPECT_EQ(ministry->pipeline()->config().program, "ministry");
  // findChildren searches the whole tree below the page, so the texts of the nested pipeline are
  // collected along with the page's own title.
  QStringList texts;
  for (const OrvoText* text : ministry->findChildren<OrvoText*>()) texts << text->text();
  EXPECT_TRUE(texts.contains("VELMOR MINISTRY"));
  EXPECT_TRUE(texts.contains("9 phases and one master ministry report."));
  EXPECT_TRUE(texts.contains("9 PHASES"));
  EXPECT_TRUE(texts.contains(QString::fromUtf8("Phase 1 \u2022 OpenAI \u2022 Original Report")));

  auto* info = rig.find<OrvoButton>("native-boost-info-ministry");
  ASSERT_TRUE(info);
  ASSERT_TRUE(orvo::test::waitClickable(info));
  QTest::mouseClick(info, Qt::LeftButton);
  // The dialog is looked up again on each check until it exists, so the test does not rely on the
  // click opening it at once.
  ASSERT_TRUE(orvo::test::waitUntilSettled([&] { return rig.find("native-about-dialog") != nullptr; }));
  QStringList about;
  for (const OrvoText* text : rig.find("native-about-dialog")->findChildren<OrvoText*>()) about << text->text();
  // No about text was passed in above, so the dialog has to fall back to the default one.
  EXPECT_TRUE(about.contains("This guided nine-phase workspace develops one request phase by phase and preserves the complete result."));
}
