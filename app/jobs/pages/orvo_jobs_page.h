// The job search page, the Jobs program: a US ZIP code, optional keywords, a distance, a job type
// and a remote switch give pages of listings from the jobs service. Every page of results is saved
// for the signed-in account and can be reopened from "History • Saved searches"; each listing card
// offers company research and "Apply on website"; a button opens the application profile page.
//
// `generation` ties every asynchronous result to the search that started it: a result that comes
// back after another search, an account reset or the page's end changes nothing.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "app/jobs/orvo_application_store.h"
#include "app/jobs/orvo_company_research.h"
#include "app/jobs/orvo_jobs_history.h"
#include "app/jobs/orvo_jobs_service.h"

class OrvoAuthController;
class OrvoButton;
class OrvoCircularProgress;
class OrvoClock;
class OrvoDropdown;
class OrvoLinearProgress;
class OrvoSwitch;
class OrvoText;
class OrvoTextField;
class QVBoxLayout;

struct OrvoJobsPageOptions {
  OrvoClock* clock = nullptr;   // the system clock when none
  QString historyFile;          // the process's history file when empty
  OrvoApplicationStore::Folders applicationFolders;
};

// Local time as "M/d/yyyy HH:mm" (3/7/2026 09:05).
QString orvoJobsDate(qint64 micros);

class OrvoJobsPage : public QWidget {
  Q_OBJECT
 public:
  using Opener = std::function<QCoro::Task<void>(QString address)>;

  OrvoJobsPage(OrvoJobsService service, Opener openApplication, OrvoAuthController* auth,
               OrvoJobsPageOptions options = {}, QWidget* parent = nullptr);
  ~OrvoJobsPage() override;

  // What the page holds, for its tests.
  bool isBusy() const { return busy_; }
  bool isApplying() const { return applying_; }
  bool isHistoryOpen() const { return historyOpen_; }
  bool hasSearched() const { return searched_; }
  const std::optional<QString>& researchingJobId() const { return researchingJobId_; }
  const QList<OrvoJob>& jobs() const { return jobs_; }
  const QString& cursor() const { return cursor_; }
  const std::optional<QString>& errorMessage() const { return errorMessage_; }
  const std::optional<QString>& historyMessage() const { return historyMessage_; }
  const std::optional<OrvoSavedJobSearch>& savedSearch() const { return savedSearch_; }
  int radiusMiles() const { return radiusMiles_; }
  const QString& employmentType() const { return employmentType_; }
  bool remoteOnly() const { return remoteOnly_; }
  bool hasReport(const QString& jobId) const { return reportCache_.contains(jobId); }

 private:
  bool enabledForWork() const;
  bool shown() const;
  std::optional<OrvoJobsHistory> history() const;
  void setError(std::optional<QString> message);
  void render();
  void renderCards();
  QWidget* buildCard(const OrvoJob& job);
  void accountChanged(bool forced);
  void restore(const OrvoSavedJobSearch& search);
  void leave(bool home);

  QCoro::Task<void> search(bool more);
  QCoro::Task<void> retrySave();
  QCoro::Task<void> showHistory();
  QCoro::Task<void> research(OrvoJob job);
  QCoro::Task<void> saveReport(int generation);
  QCoro::Task<void> apply(OrvoJob job);
  void openProfile();

  OrvoJobsService service_;
  Opener openApplication_;
  QPointer<OrvoAuthController> auth_;
  OrvoJobsPageOptions options_;
  OrvoClock* clock_ = nullptr;

  int radiusMiles_ = 25;
  QString employmentType_;
  bool remoteOnly_ = false;
  int generation_ = 0;
  bool busy_ = false;
  bool searched_ = false;
  bool applying_ = false;
  bool historyOpen_ = false;
  std::optional<QString> researchingJobId_;
  QHash<QString, OrvoCompanyResearch> reportCache_;
  std::optional<QString> errorMessage_;
  std::optional<QString> historyMessage_;
  std::optional<OrvoSavedJobSearch> savedSearch_;
  QList<OrvoJob> jobs_;
  QString cursor_;
  std::optional<nlohmann::ordered_json> lastFilters_;
  QPointer<QWidget> historyDialog_;
  bool cardsStale_ = true;

  OrvoButton* profileButton_ = nullptr;
  OrvoButton* historyButton_ = nullptr;
  OrvoText* historyText_ = nullptr;
  OrvoButton* retryButton_ = nullptr;
  OrvoTextField* zip_ = nullptr;
  OrvoTextField* keywords_ = nullptr;
  OrvoDropdown* radius_ = nullptr;
  OrvoDropdown* type_ = nullptr;
  OrvoSwitch* remote_ = nullptr;
  OrvoButton* searchButton_ = nullptr;
  OrvoText* signedOutText_ = nullptr;
  OrvoCircularProgress* spinner_ = nullptr;
  OrvoText* errorText_ = nullptr;
  OrvoText* emptyText_ = nullptr;
  OrvoText* countText_ = nullptr;
  QVBoxLayout* cards_ = nullptr;
  QHash<QString, OrvoButton*> researchButtons_;
  QHash<QString, OrvoLinearProgress*> researchBars_;
  QList<OrvoButton*> applyButtons_;
  OrvoButton* nextButton_ = nullptr;
};
