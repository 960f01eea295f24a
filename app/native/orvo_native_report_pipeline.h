// The report pipeline page: one request developed through nine phases and a master report by the
// host's report-pipeline operation, each phase saved to the notebook the moment it arrives, the
// phase reports and the master report with copy and save actions. The Ministry program is the
// same page in its own configuration.
//
// A run outlives its page: the phase and master saves hold their own copies of the store, the
// program, the title and the request and reach the page only while it exists, so closing the page
// mid-run still leaves every phase in the notebook.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/native/kit/orvo_native_kit.h"
#include "app/personal/notebook/orvo_productivity_notebook.h"
#include "app/ports/orvo_native_input_adapters.h"

class QVBoxLayout;
class OrvoPhoneScaffold;

struct OrvoNativeReportPipelineConfig {
  QString program;  // "boost-3d", "app-3d" or "ministry"; also the tool id of the page's notes
  QString title;
  QString hint;  // label and placeholder of the request field
  QList<OrvoNativePipelinePhase> phases;
  QString masterTitle;
  std::optional<QString> aboutText;  // none: the program's default
};

// "1" to "9" with their providers and steps; "A" to "ABCDEFGHI" for App 3D.
const QList<OrvoNativePipelinePhase>& orvoNativeNumberedPhases();
const QList<OrvoNativePipelinePhase>& orvoNativeLetteredPhases();
// Zizerod Ministry (from the Boost menu) and the Ministry program ("VELMOR MINISTRY").
OrvoNativeReportPipelineConfig orvoZizerodMinistryConfig();
OrvoNativeReportPipelineConfig orvoNativeMinistryProgramConfig();
// The about text of a configuration: its own, else the program's default.
QString orvoNativeReportPipelineAbout(const OrvoNativeReportPipelineConfig& config);

struct OrvoNativeReportPipelineInputs {
  OrvoNativeReportPipelineConfig config;
  std::function<void()> onBack;
  std::function<void()> onHome;
  OrvoNativeBoostMissionInputAdapters adapters;
  // Null: the on-device store, when it can be made.
  std::shared_ptr<const OrvoProductivityNotebookStore> notebook;
};

class OrvoNativeReportPipeline : public QWidget {
  Q_OBJECT
 public:
  explicit OrvoNativeReportPipeline(OrvoNativeReportPipelineInputs inputs, QWidget* parent = nullptr);
  ~OrvoNativeReportPipeline() override;

  const OrvoNativeReportPipelineConfig& config() const { return inputs_.config; }
  QString request() const;
  void setRequest(const QString& text);
  bool isBusy() const { return busy_; }
  const std::optional<QString>& status() const { return status_; }
  const std::optional<OrvoNativeReportOutput>& output() const { return output_; }
  bool phasesShown() const { return showPhases_; }
  // The report a phase row shows now: the output's, else the live one; none without a report.
  std::optional<QString> shownReport(const QString& phaseId) const;
  // The store the page saves to; null when none could be made.
  const std::shared_ptr<const OrvoProductivityNotebookStore>& notebook() const { return notebook_; }
  OrvoPhoneScaffold* scaffold() const { return scaffold_; }

  // BEGIN.
  QCoro::Task<void> begin();
  // A phase row's save, and the master report's.
  QCoro::Task<void> savePhase(QString phaseId);
  QCoro::Task<void> saveMaster();
  void copy(const QString& label, const QString& text);
  void togglePhases();
  void openNotebook();

 Q_SIGNALS:
  void stateChanged();

 private:
  // What the run does with each phase and the master, page open or not.
  struct RunNotes {
    std::shared_ptr<const OrvoProductivityNotebookStore> store;
    QString program, title, masterTitle, request;
  };
  static QCoro::Task<void> savePhaseNote(QPointer<OrvoNativeReportPipeline> page, RunNotes notes, QString phaseId,
                                         QString report);
  static QCoro::Task<void> saveMasterNote(RunNotes notes, QString master);

  QCoro::Task<void> saveNotebookText(QString title, QString text);
  void phaseArrived(const QString& phaseId, const QString& report);
  void phaseSaved(const QString& phaseId);
  void refresh();
  void rebuildRows();
  void rebuildMaster();
  QString phaseCountText() const;

  OrvoNativeReportPipelineInputs inputs_;
  std::shared_ptr<const OrvoProductivityNotebookStore> notebook_;
  bool showPhases_ = true;
  bool busy_ = false;
  std::optional<QString> status_;
  std::optional<OrvoNativeReportOutput> output_;
  QHash<QString, QString> liveReports_;
  std::optional<QString> runRequest_;

  OrvoPhoneScaffold* scaffold_ = nullptr;
  NativeTextField* requestField_ = nullptr;
  NativeButton* run_ = nullptr;
  SmallNativeButton* phasesButton_ = nullptr;
  NativeOutput* statusView_ = nullptr;
  QWidget* phasesSection_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  QList<std::optional<QString>> shownRows_;
  QWidget* masterSection_ = nullptr;
  NativeOutput* master_ = nullptr;
};

// The Ministry program, as the native programs' registry builds it.
class OrvoNativeMinistry : public QWidget {
  Q_OBJECT
 public:
  OrvoNativeMinistry(std::function<void()> onBack, std::function<void()> onHome, OrvoNativeBoostMissionInputAdapters adapters,
                     QWidget* parent = nullptr);
  OrvoNativeReportPipeline* pipeline() const { return pipeline_; }

 private:
  OrvoNativeReportPipeline* pipeline_;
};
