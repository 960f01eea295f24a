// The application assistant: over an employer's form open in the remote browser it inspects the
// page through the page protocol "orvo.application.v1", lists the form's fields with answers
// proposed from the application profile and saved screening answers, lets the user review and
// select them, fills the selected ones, attaches the saved resume PDF to a file field and keeps a
// reviewed answer for reuse. It never submits a form; sensitive, legal and consent questions stay
// with the user.
//
// After every wait it checks that it is still open and that its account is still the signed-in
// one; once the account changed it shows only "Account changed. Open Jobs again." for good.
#pragma once

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <functional>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include "app/jobs/orvo_application_store.h"
#include "app/jobs/orvo_jobs_service.h"
#include "app/ports/orvo_browser_application.h"

class OrvoAuthController;
class OrvoButton;
class OrvoLinearProgress;
class OrvoText;
class QStackedLayout;
class QVBoxLayout;

inline constexpr char kOrvoApplicationProtocol[] = "orvo.application.v1";

class OrvoApplicationAssistSheet : public QWidget {
  Q_OBJECT
 public:
  // One request of the page protocol to the browser session; gives the reply object.
  using Action = std::function<QCoro::Task<nlohmann::ordered_json>(nlohmann::ordered_json request)>;

  OrvoApplicationAssistSheet(OrvoJobsService service, Action applicationAction, OrvoAuthController* auth,
                             OrvoApplicationStore::Folders folders = {}, QWidget* parent = nullptr);
  ~OrvoApplicationAssistSheet() override;

  // What the sheet holds, for its tests.
  bool isBusy() const { return busy_; }
  bool hasAccountChanged() const { return accountChanged_; }
  bool hasPage() const { return page_.has_value(); }
  const std::optional<QString>& message() const { return message_; }
  const QStringList& selection() const { return selection_; }
  QString answer(const QString& id) const { return answers_.value(id); }
  int fieldCount() const { return int(fields_.size()); }

 private:
  struct Page {
    QString url;
    QString revision;
  };

  bool current() const;
  bool manual(const nlohmann::ordered_json& field) const;
  const nlohmann::ordered_json* fieldOf(const QString& id) const;
  void identity();
  void select(const QString& id, bool on);
  void render();
  void renderFields();
  QWidget* buildField(const nlohmann::ordered_json& field);

  QCoro::Task<void> load();
  QCoro::Task<void> fill();
  QCoro::Task<void> attach(QString id);
  QCoro::Task<void> saveAnswer(QString id);
  QCoro::Task<void> action(nlohmann::ordered_json request);

  OrvoJobsService service_;
  Action applicationAction_;
  QPointer<OrvoAuthController> auth_;
  OrvoApplicationStore store_;

  std::optional<OrvoApplicationBundle> bundle_;
  std::optional<Page> page_;
  nlohmann::ordered_json fields_ = nlohmann::ordered_json::array();
  QHash<QString, QString> answers_;
  QStringList selection_;
  bool busy_ = true;
  bool accountChanged_ = false;
  std::optional<QString> message_;
  bool fieldsStale_ = true;

  QStackedLayout* views_ = nullptr;
  QWidget* accountView_ = nullptr;
  QWidget* sheetView_ = nullptr;
  OrvoText* urlText_ = nullptr;
  OrvoText* scopeText_ = nullptr;
  OrvoText* messageText_ = nullptr;
  OrvoLinearProgress* progress_ = nullptr;
  QVBoxLayout* cards_ = nullptr;
  OrvoButton* fillButton_ = nullptr;
  OrvoButton* inspectButton_ = nullptr;
  QList<QPointer<QWidget>> busyControls_;  // the field controls of the shown cards
};

// The jobs service as the remote browser's application service: the account test of the service
// and a sheet over the session's application action.
OrvoBrowserApplicationService orvoJobsBrowserApplicationService(OrvoJobsService service);
