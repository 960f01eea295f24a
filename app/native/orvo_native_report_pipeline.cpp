/*
 * Runs one request through a list of phases and shows and stores the reports. begin() checks the
 * request, gives the host's operation a phase callback and a master callback, and waits for it;
 * the callbacks write to the notebook and pass phase reports to the page while it is open. The
 * page's state is busy_, status_, output_, liveReports_ and showPhases_: methods change these and
 * then call refresh(), which brings the widgets in line and emits stateChanged. A run or a save
 * can finish after the page is destroyed, so code that resumes after such a wait tests a QPointer
 * before it touches the page.
 */
#include "app/native/orvo_native_report_pipeline.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QBoxLayout>

#include "app/chrome/orvo_phone_scaffold.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/native/orvo_productivity_notebook_sheet.h"
#include "app/toolkit/orvo_button.h"

namespace {

const QString kBullet = QStringLiteral(" \u2022 ");

// A box without margins except the gap above. A caller that passes null for layout can still reach
// it through the box's layout().
QWidget* column(QVBoxLayout** layout, int top = 0) {
  auto* box = new QWidget;
  auto* inner = new QVBoxLayout(box);
  inner->setContentsMargins(0, top, 0, 0);
  inner->setSpacing(0);
  if (layout) *layout = inner;
  return box;
}

// The request goes first so a note can be understood alone: request "A" and report "B" give
// "REQUEST:", "A", an empty line and "B".
QString noteText(const QString& request, const QString& report) {
  return QStringLiteral("REQUEST:\n") + request + QStringLiteral("\n\n") + report;
}

}  // namespace

// The ids do more than number the rows: begin() sends them to the operation, reports are looked up
// by them, and they appear in note titles and object names.
const QList<OrvoNativePipelinePhase>& orvoNativeNumberedPhases() {
  static const QList<OrvoNativePipelinePhase> phases{
      {"1", QStringLiteral("Phase 1 \u2022 OpenAI \u2022 Original Report")},
      {"2", QStringLiteral("Phase 2 \u2022 Gemini \u2022 Optimization")},
      {"3", QStringLiteral("Phase 3 \u2022 Grok \u2022 Optimization")},
      {"4", QStringLiteral("Phase 4 \u2022 OpenAI \u2022 Further Optimization")},
      {"5", QStringLiteral("Phase 5 \u2022 Gemini \u2022 Further Optimization")},
      {"6", QStringLiteral("Phase 6 \u2022 Grok \u2022 Further Optimization")},
      {"7", QStringLiteral("Phase 7 \u2022 OpenAI \u2022 Final Pass")},
      {"8", QStringLiteral("Phase 8 \u2022 Gemini \u2022 Final Optimization")},
      {"9", QStringLiteral("Phase 9 \u2022 Grok \u2022 Final Optimization")},
  };
  return phases;
}

// Each id is the beginning of the next one, so ids must be compared whole; a prefix match would
// take "AB" for "ABC".
const QList<OrvoNativePipelinePhase>& orvoNativeLetteredPhases() {
  static const QList<OrvoNativePipelinePhase> phases{
      {"A", QStringLiteral("1 / A \u2014 Foundation")},
      {"AB", QStringLiteral("2 / AB \u2014 Foundation Refinement")},
      {"ABC", QStringLiteral("3 / ABC \u2014 Foundation Completion")},
      {"ABCD", QStringLiteral("4 / ABCD \u2014 Details Architecture")},
      {"ABCDE", QStringLiteral("5 / ABCDE \u2014 Details Feature")},
      {"ABCDEF", QStringLiteral("6 / ABCDEF \u2014 Details State/Data")},
      {"ABCDEFG", QStringLiteral("7 / ABCDEFG \u2014 Finesse UI/UX")},
      {"ABCDEFGH", QStringLiteral("8 / ABCDEFGH \u2014 Finesse Performance")},
      {"ABCDEFGHI", QStringLiteral("9 / ABCDEFGHI \u2014 Master Code")},
  };
  return phases;
}

// Shares the program id "ministry" with the configuration below, so notes of both are saved under
// one program and the title in front of automatic notes tells them apart.
OrvoNativeReportPipelineConfig orvoZizerodMinistryConfig() {
  return {QStringLiteral("ministry"),
          QStringLiteral("Zizerod Ministry"),
          QStringLiteral("Enter ministry needs report\u2026"),
          orvoNativeNumberedPhases(),
          QStringLiteral("Master Ministry Report"),
          QStringLiteral("Zizerod Ministry helps you develop ministry needs through nine connected phases.")};
}

// Without its own about text, and with a program other than "boost-3d", this one gets the general
// nine-phase wording.
OrvoNativeReportPipelineConfig orvoNativeMinistryProgramConfig() {
  return {QStringLiteral("ministry"),   QStringLiteral("VELMOR MINISTRY"),
          QStringLiteral("Enter ministry needs report\u2026"), orvoNativeNumberedPhases(),
          QStringLiteral("Master Ministry Report"), std::nullopt};
}

QString orvoNativeReportPipelineAbout(const OrvoNativeReportPipelineConfig& config) {
  // The test is whether a text was set, so one that is set but empty still wins over the defaults.
  if (config.aboutText) return *config.aboutText;
  if (config.program == QLatin1String("boost-3d")) {
    return QStringLiteral("Boost 3D develops one request through nine complete phases and then produces a definitive master report.");
  }
  return QStringLiteral("This guided nine-phase workspace develops one request phase by phase and preserves the complete result.");
}

OrvoNativeReportPipeline::OrvoNativeReportPipeline(OrvoNativeReportPipelineInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  // Refers to the member, because the inputs parameter has already been moved from.
  const OrvoNativeReportPipelineConfig& c = inputs_.config;
  // The fallback can be null as well; begin() and saveNotebookText() each deal with that case.
  notebook_ = inputs_.notebook ? inputs_.notebook : orvoOnDeviceNotebook();
  setObjectName(QStringLiteral("native-report-pipeline-") + c.program);
  // One slot per phase, at the same index. rebuildRows() indexes this list without a check, so it
  // needs its full size before the first refresh().
  shownRows_.resize(c.phases.size());

  QList<QWidget*> children;
  requestField_ = new NativeTextField(c.hint, c.hint, 4, 8);
  requestField_->setObjectName(QStringLiteral("native-report-input-") + c.program);
  children << requestField_;

  QVBoxLayout* layout = nullptr;
  QWidget* runBox = column(&layout, 12);
  run_ = new NativeButton(QStringLiteral("BEGIN"), QStringLiteral("account_tree"), [this] { return begin(); });
  run_->setObjectName(QStringLiteral("native-report-run-") + c.program);
  layout->addWidget(run_);
  children << runBox;

  QWidget* actionsBox = column(&layout, 10);
  phasesButton_ = new SmallNativeButton(QStringLiteral("HIDE PHASES"), nativeAction([this] { togglePhases(); }));
  phasesButton_->setObjectName(QStringLiteral("native-report-phases-") + c.program);
  auto* notebook = new SmallNativeButton(QStringLiteral("NOTEBOOK"), nativeAction([this] { openNotebook(); }));
  notebook->setObjectName(QStringLiteral("native-report-notebook-") + c.program);
  layout->addWidget(new NativeActionRow({phasesButton_, notebook}));
  children << actionsBox;

  statusView_ = new NativeOutput(QString());
  statusView_->setObjectName(QStringLiteral("native-report-status-") + c.program);
  QWidget* statusBox = column(&layout, 14);
  layout->addWidget(statusView_);
  children << statusBox;

  phasesSection_ = column(&layout, 18);
  layout->addWidget(new NativeSectionTitle(phaseCountText() + QStringLiteral(" PHASES")));
  // The rows get a layout of their own, apart from the section title, so that item i in rows_ is
  // phase i.
  auto* rowsBox = column(&rows_);
  layout->addWidget(rowsBox);
  children << phasesSection_;

  masterSection_ = column(&layout, 18);
  layout->addWidget(new NativeSectionTitle(c.masterTitle.toUpper()));
  master_ = new NativeOutput(QString());
  master_->setObjectName(QStringLiteral("native-report-master-") + c.program);
  layout->addWidget(master_);
  // The master is read when the button is pressed, since there is none yet while the page is being
  // built.
  auto* copyMaster = new SmallNativeButton(QStringLiteral("COPY MASTER REPORT"), nativeAction([this] {
                                             copy(inputs_.config.masterTitle, output_ ? output_->master : QString());
                                           }));
  copyMaster->setObjectName(QStringLiteral("native-report-copy-") + c.program);
  auto* saveButton = new SmallNativeButton(QStringLiteral("SAVE MASTER REPORT TO NOTEBOOK"),
                                           [this] { return saveMaster(); });
  saveButton->setObjectName(QStringLiteral("native-report-save-") + c.program);
  auto* masterActions = column(nullptr, 10);
  masterActions->layout()->addWidget(new NativeActionRow({copyMaster, saveButton}));
  layout->addWidget(masterActions);
  children << masterSection_;

  NativePage::Fields page;
  page.title = c.title;
  page.subtitle = phaseCountText() + QStringLiteral(" phases and one ") + c.masterTitle.toLower() + u'.';
  page.children = children;
  page.listKey = QStringLiteral("native-report-pipeline-list-") + c.program;
  page.infoKey = QStringLiteral("native-boost-info-") + c.program;
  page.aboutTitle = QStringLiteral("About ") + c.title;
  page.aboutText = orvoNativeReportPipelineAbout(c);

  OrvoPhoneScaffold::Fields frame;
  frame.child = new NativePage(std::move(page));
  frame.onBack = inputs_.onBack;
  frame.onHome = inputs_.onHome;
  frame.homeLabel = QStringLiteral("HOME");
  frame.homeSemanticLabel = QStringLiteral("Return home");
  scaffold_ = new OrvoPhoneScaffold(std::move(frame));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scaffold_);
  // Has to come last: refresh() uses the button, status, phase and master widgets made above, and
  // it creates the phase rows.
  refresh();
}

OrvoNativeReportPipeline::~OrvoNativeReportPipeline() = default;

QString OrvoNativeReportPipeline::phaseCountText() const { return QString::number(inputs_.config.phases.size()); }

QString OrvoNativeReportPipeline::request() const { return requestField_->text(); }

void OrvoNativeReportPipeline::setRequest(const QString& text) { requestField_->setText(text); }

// Once there is an output it alone decides, even for a phase it lacks: with live reports for 1 and
// 2 and an output holding just 1, phase 2 shows none. An empty report counts as none in both
// sources.
std::optional<QString> OrvoNativeReportPipeline::shownReport(const QString& phaseId) const {
  if (output_) {
    for (const auto& [id, report] : output_->phases) {
      if (id == phaseId) return report.isEmpty() ? std::nullopt : std::optional<QString>(report);
    }
    return std::nullopt;
  }
  const auto live = liveReports_.constFind(phaseId);
  if (live == liveReports_.constEnd() || live->isEmpty()) return std::nullopt;
  return *live;
}

QCoro::Task<void> OrvoNativeReportPipeline::begin() {
  const QString request = orvoTrim(requestField_->text());
  if (request.isEmpty() || busy_) {
    status_ = QStringLiteral("Enter a request before running the pipeline.");
    refresh();
    co_return;
  }
  // Copied into the coroutine, because the failure log below reads the program name at a point
  // where the page may no longer exist.
  const OrvoNativeReportPipelineConfig config = inputs_.config;
  busy_ = true;
  status_.reset();
  // Earlier results go before the checks below, so a start that fails shows no old reports.
  // Clearing output_ also matters for a good start, as shownReport() ignores live reports while it
  // is set.
  output_.reset();
  liveReports_.clear();
  runRequest_ = request;
  // A copy: the operation and what it holds must outlive this page.
  const auto run = inputs_.adapters.runReportPipeline;
  // busy_ is already true here, so each early return has to take it back or the button would stay
  // on WORKING.
  if (!run) {
    busy_ = false;
    status_ = config.title + QStringLiteral(" is unavailable right now.");
    refresh();
    co_return;
  }
  if (!notebook_) {
    // Every phase is saved as it arrives; without a notebook the run would lose them all.
    busy_ = false;
    status_ = QStringLiteral("This notebook could not be opened. Existing notes were not changed.");
    refresh();
    co_return;
  }
  status_ = QStringLiteral("Developing all nine phases\u2026");
  refresh();

  const RunNotes notes{notebook_, config.program, config.title, config.masterTitle, request};
  const QPointer<OrvoNativeReportPipeline> self(this);
  OrvoNativeReportRequest report;
  report.program = config.program;
  report.request = request;
  // The operation gets the ids in the order of the configuration, which is also the order of the
  // rows.
  for (const OrvoNativePipelinePhase& phase : config.phases) report.phaseIds << phase.id;
  // The lambda is no coroutine itself: it hands copies to a static one that takes them by value.
  // The saving coroutine thus owns its data even if this lambda is destroyed while the store is
  // working.
  report.onPhase = [self, notes](QString phaseId, QString text) {
    return savePhaseNote(self, notes, std::move(phaseId), std::move(text));
  };
  report.onMaster = [notes](QString master) { return saveMasterNote(notes, std::move(master)); };

  // Stays empty when the run throws, which keeps a broken run apart from a result that came back
  // with its own failure message.
  std::optional<OrvoNativeAdapterResult<OrvoNativeReportOutput>> result;
  try {
    auto running = run(std::move(report));
    result = co_await running;
  } catch (...) {
    orvoLog("Native", QStringLiteral("[Boost/") + config.program + QStringLiteral("] ") +
                          orvoFailureTypeName(std::current_exception()));
  }
  // The page may have been closed during the wait. Up to here only locals are used; from here on
  // members are touched.
  if (!self) co_return;
  busy_ = false;
  if (!result) {
    status_ = QStringLiteral("The pipeline stopped. Completed phases remain in Notebook. Please retry.");
  } else {
    status_ = result->message;
    // Without a successful value output_ stays empty, so the rows go on showing the live reports
    // that did arrive.
    if (result->succeeded() && result->value) output_ = result->value;
  }
  refresh();
}

// Shows the report, saves it, then announces the save. If the store throws, the last step is
// skipped and the exception goes to whoever awaits this task. begin() has already made sure that
// the store is not null.
QCoro::Task<void> OrvoNativeReportPipeline::savePhaseNote(QPointer<OrvoNativeReportPipeline> page, RunNotes notes,
                                                          QString phaseId, QString report) {
  if (page) page->phaseArrived(phaseId, report);
  const QString text = noteText(notes.request, report);
  const QString title = notes.title + kBullet + QStringLiteral("Phase ") + phaseId;
  auto saving = notes.store->save(text, title, notes.program);
  co_await saving;
  if (page) page->phaseSaved(phaseId);
}

// Has no page to inform: the closing status is set by begin() from the operation's result.
QCoro::Task<void> OrvoNativeReportPipeline::saveMasterNote(RunNotes notes, QString master) {
  const QString text = noteText(notes.request, master);
  const QString title = notes.title + kBullet + notes.masterTitle;
  auto saving = notes.store->save(text, title, notes.program);
  co_await saving;
}

void OrvoNativeReportPipeline::phaseArrived(const QString& phaseId, const QString& report) {
  liveReports_.insert(phaseId, report);
  status_ = QStringLiteral("Phase ") + phaseId + QStringLiteral(" of ") + phaseCountText() + QStringLiteral(" complete. Saving\u2026");
  refresh();
}

// Leaves liveReports_ alone, so this refresh changes the status but finds no row to rebuild.
void OrvoNativeReportPipeline::phaseSaved(const QString& phaseId) {
  status_ = QStringLiteral("Phase ") + phaseId + QStringLiteral(" of ") + phaseCountText() + QStringLiteral(" saved. Continuing\u2026");
  refresh();
}

void OrvoNativeReportPipeline::copy(const QString& label, const QString& text) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
  status_ = label + QStringLiteral(" copied.");
  refresh();
}

// Looks the report up at the time of the press. If there is none, the empty text makes
// saveNotebookText() answer that there is nothing to save. The title is the bare "Phase 3",
// without the program title that automatic notes carry.
QCoro::Task<void> OrvoNativeReportPipeline::savePhase(QString phaseId) {
  const QString title = QStringLiteral("Phase ") + phaseId;
  const QString report = shownReport(phaseId).value_or(QString());
  auto saving = saveNotebookText(title, report);
  co_await saving;
}

QCoro::Task<void> OrvoNativeReportPipeline::saveMaster() {
  // Trimmed before the test, so a master of nothing but blanks is refused like a missing one.
  const QString master = output_ ? orvoTrim(output_->master) : QString();
  if (master.isEmpty()) {
    status_ = QStringLiteral("Complete the report before saving it.");
    refresh();
    co_return;
  }
  const QString title = QStringLiteral("Master Report");
  auto saving = saveNotebookText(title, master);
  co_await saving;
}

QCoro::Task<void> OrvoNativeReportPipeline::saveNotebookText(QString title, QString text) {
  if (orvoIsBlank(text)) {
    status_ = QStringLiteral("There is nothing to save yet.");
    refresh();
    co_return;
  }
  // The field may have been edited since the run, so the request that produced the reports is
  // preferred; the field counts only when no run was started.
  const QString request = runRequest_.value_or(orvoTrim(requestField_->text()));
  // Local copies let the save finish without the page, and the shared pointer keeps the store
  // alive meanwhile.
  const std::shared_ptr<const OrvoProductivityNotebookStore> store = notebook_;
  const QString program = inputs_.config.program;
  const QPointer<OrvoNativeReportPipeline> self(this);
  // Remains false both without a store and after an exception, so the two cases end in the same
  // "could not be saved" status.
  bool saved = false;
  if (store) {
    try {
      const QString note = noteText(request, text);
      auto saving = store->save(note, title, program);
      co_await saving;
      saved = true;
    } catch (...) {
      orvoLog("Native", QStringLiteral("A report note could not be saved: ") + orvoFailureTypeName(std::current_exception()));
    }
  }
  if (!self) co_return;
  status_ = title + (saved ? QStringLiteral(" saved to Notebook.") : QStringLiteral(" could not be saved."));
  refresh();
}

void OrvoNativeReportPipeline::togglePhases() {
  showPhases_ = !showPhases_;
  refresh();
}

void OrvoNativeReportPipeline::openNotebook() {
  // Uses the same program id as the saves, so the sheet is opened for this pipeline's own notes.
  orvoShowProductivityNotebook(this, notebook_, inputs_.config.title + QStringLiteral(" Notebook"), inputs_.config.program);
}

// Replaces only rows whose report differs from the one last drawn. When phase 4 arrives, index 3
// gets a new row and the other eight keep their widgets, which matters because refresh() runs on
// each status change.
void OrvoNativeReportPipeline::rebuildRows() {
  const OrvoNativeReportPipelineConfig& c = inputs_.config;
  for (qsizetype i = 0; i < c.phases.size(); ++i) {
    const OrvoNativePipelinePhase& phase = c.phases[i];
    const std::optional<QString> report = shownReport(phase.id);
    // Null on the first pass, when the layout has no row at this index yet; the row is then
    // appended instead of swapped.
    QLayoutItem* item = rows_->itemAt(int(i));
    if (item && shownRows_[i] == report) continue;
    NativeAction onCopy, onSave;
    if (report) {
      // Copy keeps the very text the row shows, while save keeps just the id and looks the report
      // up again. Without a report both actions stay empty.
      onCopy = nativeAction([this, id = phase.id, text = *report] { copy(QStringLiteral("Phase ") + id, text); });
      onSave = [this, id = phase.id] { return savePhase(id); };
    }
    auto* row = new PhaseRow(phase, report, std::move(onCopy), std::move(onSave));
    row->setObjectName(QStringLiteral("native-report-phase-") + c.program + u'-' + phase.id);
    if (item) {
      // A press on the old row may still be finishing.
      QWidget* old = item->widget();
      // replaceWidget returns the old layout item, which now belongs to the caller and is deleted;
      // the old widget itself is untouched by that.
      delete rows_->replaceWidget(old, row);
      // Until the event loop deletes it, the old row sits beside the new one. Clearing its name
      // makes a search by object name find the new row.
      old->setObjectName(QString());
      old->hide();
      old->deleteLater();
    } else {
      rows_->addWidget(row);
    }
    shownRows_[i] = report;
  }
}

void OrvoNativeReportPipeline::rebuildMaster() {
  // The section depends on an output being there, not on its text, so copy and save are out of
  // sight during a run.
  masterSection_->setVisible(output_.has_value());
  master_->setText(output_ ? output_->master : QString());
}

void OrvoNativeReportPipeline::refresh() {
  run_->setLabel(busy_ ? QStringLiteral("WORKING\u2026") : QStringLiteral("BEGIN"));
  run_->setBusy(busy_);
  phasesButton_->button()->setText(showPhases_ ? QStringLiteral("HIDE PHASES") : QStringLiteral("SHOW PHASES"));
  statusView_->setText(status_.value_or(QString()));
  // Hides the box around the status, not just the text, so its 14-pixel gap goes too.
  statusView_->parentWidget()->setVisible(status_.has_value());
  phasesSection_->setVisible(showPhases_);
  rebuildRows();
  rebuildMaster();
  // Sent after the widgets are up to date, so a listener sees the new state on screen as well as
  // in the accessors.
  Q_EMIT stateChanged();
}

OrvoNativeMinistry::OrvoNativeMinistry(std::function<void()> onBack, std::function<void()> onHome,
                                       OrvoNativeBoostMissionInputAdapters adapters, QWidget* parent)
    : QWidget(parent),
      pipeline_(new OrvoNativeReportPipeline(
          {orvoNativeMinistryProgramConfig(), std::move(onBack), std::move(onHome), std::move(adapters), nullptr})) {
  setObjectName(QStringLiteral("orvo-native-ministry"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(pipeline_);
}
