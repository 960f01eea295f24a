// The company report page: the sections of one company report with their sources, the published
// business contacts, the limits of the research, and "Save company report" when the job search
// has a saved-search store. It shows only "Account changed. Open Jobs again after signing in."
// once its account is no longer the signed-in one.
#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

#include "app/jobs/orvo_company_research.h"

class OrvoAuthController;
class OrvoButton;
class QStackedLayout;

// Local time as "yyyy-MM-dd HH:mm:ss".
QString orvoResearchTime(qint64 micros);

class OrvoCompanyResearchPage : public QWidget {
  Q_OBJECT
 public:
  using Opener = std::function<QCoro::Task<void>(QString address)>;
  using SaveAction = std::function<QCoro::Task<void>()>;

  OrvoCompanyResearchPage(OrvoCompanyResearch report, Opener openApplication, std::function<bool()> isCurrent,
                          OrvoAuthController* auth, SaveAction onSave, QWidget* parent = nullptr);
  ~OrvoCompanyResearchPage() override;

 private:
  bool current() const { return isCurrent_ && isCurrent_(); }
  QWidget* buildReport();
  void render();
  void snack(const QString& text);
  QCoro::Task<void> save();
  QCoro::Task<void> open(QString address);
  void leave(bool home);

  OrvoCompanyResearch report_;
  Opener openApplication_;
  std::function<bool()> isCurrent_;
  QPointer<OrvoAuthController> auth_;
  SaveAction onSave_;
  bool saving_ = false;
  QStackedLayout* views_ = nullptr;
  QWidget* accountView_ = nullptr;
  QWidget* reportView_ = nullptr;
  OrvoButton* saveButton_ = nullptr;
};
