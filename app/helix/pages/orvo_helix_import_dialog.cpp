// The one way a phone file enters the Helix cloud vault: the import dialog. One press of its main
// button runs the whole import (profile, GPS area, start, key card, upload, the phone copy);
// a later press continues the same import where the last run stopped.
#include <QtCore/QFileInfo>
#include <QtCore/QFuture>
#include <QtCore/QPointer>
#include <QtWidgets/QBoxLayout>
#include <qcoro/qcorofuture.h>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/helix/pages/orvo_helix_dialog_parts.h"
#include "app/helix/pages/orvo_helix_pages.h"
#include "app/helix/pages/orvo_helix_vault_dialogs.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"

using nlohmann::ordered_json;

namespace {

// Everything one import needs, gathered before the dialog exists and moved into it, so that
// nothing refers back to the caller's arguments.
struct ImportInputs {
  OrvoHelixVault vault;
  OrvoAuthController* auth = nullptr;
  QString file;
  QString home;
  // The state of an import begun earlier, or empty for a new one. When set, it supplies the layers
  // and place and goes back to the vault in begin().
  std::optional<ordered_json> pending;
  OrvoStorageValidation validateStorage;
  OrvoHelixEnvironment environment;
};

// The dialog's fields are the memory between presses: layers_, place_ and import_ survive a
// stopped run, and run() skips the steps they already answer. Code changes the fields first and
// then calls refresh(), which copies them to the widgets. The coroutines can outlive the dialog,
// so they test a QPointer after a wait before touching a member.
class ImportDialog : public QWidget, public OrvoPopGuard {
 public:
  explicit ImportDialog(ImportInputs in) : in_(std::move(in)), auth_(in_.auth) {
    name_ = QFileInfo(in_.file).fileName();
    // A new import starts with layer 1 chosen; a pending one replaces this with the layers it
    // recorded.
    layers_ = {1};
    if (in_.pending) {
      layers_ = orvoHelixLayers(*in_.pending);
      const auto place = in_.pending->find("place");
      if (place != in_.pending->end() && place->is_object()) place_ = *place;
    }
    QVBoxLayout* column = nullptr;
    auto* body = new OrvoDialogColumn(420);
    column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* intro = new OrvoText(QStringLiteral("Transfer a protected copy to your Helix cloud orbit."));
    intro->setTextFormat(Qt::PlainText);
    intro->setWordWrap(true);
    column->addWidget(intro);
    choices_ = new OrvoHelixLayerChoices(layers_, [this](QList<int> layers) {
      layers_ = std::move(layers);
      refresh();
    });
    column->addWidget(choices_);
    placeLine_ = orvoHelixLine(column, "helix-import-place");
    progress_ = new OrvoLinearProgress;
    progress_->setObjectName(QStringLiteral("helix-import-progress"));
    column->addWidget(progress_);
    status_ = orvoHelixLine(column, "helix-import-status");
    column->addStretch(1);

    cancel_ = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Cancel"));
    cancel_->setObjectName(QStringLiteral("helix-import-cancel"));
    // Closing with false makes showOrvoHelixCloudImport answer false, the same as any end other
    // than a finished import.
    connect(cancel_, &OrvoButton::clicked, this, [this] {
      if (!busy_) orvoCloseModal(this, false);
    });
    main_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Lock"));
    main_->setObjectName(QStringLiteral("helix-import-lock"));
    orvoConnectPress(main_, [this] { lock(); });
    orvoHelixDialogFrame(this, QStringLiteral("Lock · ") + name_, body, {cancel_, main_});
    if (auth_) connect(auth_, &OrvoAuthController::changed, this, [this] { accountChanged(); });
    refresh();
  }

  // Refuses a pop while a run is in progress, so the flag must be cleared before the dialog closes
  // itself.
  bool pageWillPop() override { return !busy_; }

 private:
  void refresh() {
    choices_->setSelected(layers_);
    // The layers go into the policy passed to begin(), so they can no longer be changed once an
    // import exists or a pending one is being continued.
    choices_->setEnabled(!busy_ && !import_ && !in_.pending);
    orvoHelixSay(placeLine_, place_ ? QStringLiteral("GPS area: ") + orvoHelixString(*place_, "name") : QString());
    progress_->setVisible(progressValue_.has_value());
    if (progressValue_) progress_->setValue(*progressValue_);
    orvoHelixSay(status_, statusText_);
    cancel_->setEnabled(!busy_);
    main_->setEnabled(!busy_);
    main_->setText(busy_ ? QStringLiteral("Working…") : import_ ? QStringLiteral("Continue upload") : QStringLiteral("Lock"));
  }

  void say(const QString& text) {
    statusText_ = text;
    refresh();
  }

  // Another account (or none) now: everything opened over the dialog goes, then the dialog.
  void accountChanged() {
    // The closing_ flag is set before any route is popped, so a further change signal during the
    // closing does not start it again.
    if (closing_ || in_.vault.client().sameAccount()) return;
    closing_ = true;
    OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
    OrvoRoute* own = nullptr;
    for (OrvoRoute* route : navigator ? navigator->routes() : QList<OrvoRoute*>()) {
      // The dialog may be the route's widget itself or lie somewhere inside it; both count as its
      // own route.
      if (route->widget() == this || (route->widget() && route->widget()->isAncestorOf(this))) own = route;
    }
    if (own) navigator->popUntil([own](OrvoRoute* route) { return route == own; });
    orvoCloseModal(this, false);
  }

  QCoro::Task<void> checkStorage() const {
    // An empty function means that the caller asked for no storage check.
    if (!in_.validateStorage) co_return;
    QCoro::Task<void> checking = in_.validateStorage();
    co_await std::move(checking);
  }

  // Asks whether to keep or delete the phone copy; true for "Delete phone copy".
  QCoro::Task<bool> askDelete(QString name) {
    auto* box = new OrvoDialogBox(
        QStringLiteral("Locked in Helix"),
        name + QStringLiteral(" is protected in your cloud Helix orbit. Keep the phone copy, or delete it to free space."),
        {{QStringLiteral("Keep phone copy"), false}, {QStringLiteral("Delete phone copy"), true, true}});
    orvoHelixName(box, QStringLiteral("Keep phone copy"), "helix-import-keep");
    orvoHelixName(box, QStringLiteral("Delete phone copy"), "helix-import-delete");
    QFuture<QVariant> asked = orvoShowDialog(this, box, {QStringLiteral("helix-import-done"), false});
    const QVariant answer = co_await asked;
    // Only an explicit true deletes. If the question closes without an answer the variant holds no
    // bool, and the phone copy stays.
    co_return answer.userType() == QMetaType::Bool && answer.toBool();
  }

  // Runs one attempt and turns its outcome into dialog state: true closes the dialog, false or an
  // exception makes the buttons usable again with import_ kept for the next press.
  QCoro::Task<void> lock() {
    if (busy_) co_return;
    QPointer<ImportDialog> self(this);
    if (layers_.isEmpty()) {
      say(QStringLiteral("Choose at least one Helix."));
      co_return;
    }
    // Set before the first wait, so a second press during the run returns at the top instead of
    // starting a parallel import.
    busy_ = true;
    say(QStringLiteral("Preparing your protected cloud copy…"));
    // Copied into the coroutine's own frame, because in_ disappears with the dialog while a wait
    // may still be running.
    const OrvoHelixVault vault = in_.vault;
    const OrvoHelixClient client = vault.client();
    const OrvoHelixEnvironment environment = in_.environment;
    try {
      QCoro::Task<bool> running = run(self, vault, client, environment);
      const bool go = co_await std::move(running);
      if (!self) co_return;
      if (go) {
        // Cleared first because pageWillPop() answers false while it is set.
        busy_ = false;
        orvoCloseModal(this, true);
        co_return;
      }
    } catch (const OrvoStateError& error) {
      // If the dialog was destroyed during the wait, writing statusText_ would touch freed memory.
      if (!self) co_return;
      // An OrvoStateError carries text meant for the user. Other failures show a general sentence,
      // and only their type name goes to the log.
      statusText_ = error.message();
    } catch (...) {
      orvoLog("Helix", QStringLiteral("The vault import stopped: ") + orvoFailureTypeName(std::current_exception()));
      if (!self) co_return;
      statusText_ = QStringLiteral("Transfer could not finish. The phone file is kept. Reopen Helix to resume.");
    }
    busy_ = false;
    refresh();
  }

  // Steps 3 to 12 of one run: true when the import is done, false when it stopped on the way (the
  // status left as it was). After every wait the dialog may be gone: then it stops untouched.
  QCoro::Task<bool> run(QPointer<ImportDialog> self, OrvoHelixVault vault, OrvoHelixClient client,
                        OrvoHelixEnvironment environment) {
    QCoro::Task<void> checking = checkStorage();
    co_await std::move(checking);
    if (!self) co_return false;
    client.check();
    // The profile matters only for layer 1. If it is not set up yet, the setup dialog runs here,
    // and leaving it unfinished ends this run before anything is begun.
    if (layers_.contains(1)) {
      QCoro::Task<ordered_json> asking = vault.profile();
      const ordered_json profile = co_await std::move(asking);
      if (!self) co_return false;
      if (!orvoHelixFlag(profile, "setup")) {
        QCoro::Task<bool> settingUp = orvoHelixProfileSetup(this, vault);
        const bool ready = co_await std::move(settingUp);
        if (!self || !ready) co_return false;
      }
    }
    // A place from a pending import or from an earlier press is reused, so the user is asked at
    // most once per dialog for a successful choice.
    if (layers_.contains(2) && !place_) {
      QCoro::Task<std::optional<ordered_json>> choosing = orvoHelixChoosePlace(this, client, environment);
      const std::optional<ordered_json> place = co_await std::move(choosing);
      if (!self || !place) co_return false;
      place_ = place;
      refresh();
    }
    // Only the first successful begin() fills import_. If a later step fails, the next press skips
    // this block and resumes that import instead of beginning a second one.
    if (!import_) {
      ordered_json layers = ordered_json::array();
      for (int layer : layers_) layers.push_back(layer);
      // With layers 1 and 2 chosen the policy is {"layers": [1, 2], "place": {...}}; without a
      // place the "place" key is left out altogether.
      ordered_json policy = {{"layers", std::move(layers)}};
      if (place_) policy["place"] = *place_;
      QCoro::Task<OrvoHelixImport> beginning = vault.begin(in_.file, std::move(policy), in_.pending);
      OrvoHelixImport begun = co_await std::move(beginning);
      if (!self) co_return false;
      import_ = begun;
      refresh();
    }
    // A local copy, since the steps below still need the import while import_ may vanish with the
    // dialog.
    const OrvoHelixImport import = *import_;
    QCoro::Task<ordered_json> resuming = vault.resume(import);
    co_await std::move(resuming);
    if (!self) co_return false;
    // Stays false when no card step is needed, and upload() receives it in that form.
    bool cardRecorded = false;
    // The card step runs only for an import with layer 3 that is not ready yet. Layers [1, 3] in
    // phase "pending" ask for the card; the same layers in phase "ready" go straight on.
    if (orvoHelixString(import.state(), "phase") != u"ready" && orvoHelixLayers(import.state()).contains(3)) {
      // A missing "keyCard" becomes JSON null. The state is known to be an object here, since
      // orvoHelixLayers found a 3 in it, so value() has a type it accepts.
      const ordered_json card = import.state().value("keyCard", ordered_json());
      OrvoHelixKeyCardFacts facts{import.name(), import.target().id, card};
      QCoro::Task<bool> carding = orvoHelixKeyCard(this, std::move(facts), in_.home, client, environment);
      cardRecorded = co_await std::move(carding);
      if (!self || !cardRecorded) co_return false;
    }
    say(QStringLiteral("Uploading to your Helix cloud orbit…"));
    // The callback holds the QPointer and not a bare pointer, because the upload may still report
    // after the dialog is gone. A report of 0.4 moves only the bar; 1 also changes the status
    // text, as upload() has yet to return.
    const std::function<void(double)> progress = [self](double value) {
      if (!self) return;
      self->progressValue_ = value;
      if (value >= 1) self->statusText_ = QStringLiteral("Finishing protection…");
      self->refresh();
    };
    QCoro::Task<ordered_json> uploading = vault.upload(import, cardRecorded, progress);
    const ordered_json ready = co_await std::move(uploading);
    if (!self) co_return false;
    client.check();
    say(QStringLiteral("Protected cloud copy confirmed."));
    // Asked only after upload() has returned, so deletion is never offered while the transfer is
    // unfinished. Its result, ready, is handed to deletePhoneCopy below.
    QCoro::Task<bool> asking = askDelete(name_);
    const bool remove = co_await std::move(asking);
    if (!self) co_return false;
    if (remove) {
      // The check from the start of the run is repeated, because the upload and the question may
      // have taken a long time and the next step removes a file.
      QCoro::Task<void> again = checkStorage();
      co_await std::move(again);
      if (!self) co_return false;
      QCoro::Task<void> deleting = vault.deletePhoneCopy(import, ready);
      co_await std::move(deleting);
      if (!self) co_return false;
    }
    co_return true;
  }

  ImportInputs in_;
  QPointer<OrvoAuthController> auth_;
  QString name_;
  QList<int> layers_;
  // The GPS area for layer 2; empty until it is chosen or taken over from a pending import.
  std::optional<ordered_json> place_;
  // Set once begin() has succeeded and never cleared, which is also what turns the button text
  // into "Continue upload".
  std::optional<OrvoHelixImport> import_;
  bool busy_ = false;
  bool closing_ = false;
  QString statusText_;
  // Empty until the first progress report, and the bar stays hidden until then.
  std::optional<double> progressValue_;
  OrvoHelixLayerChoices* choices_ = nullptr;
  OrvoText* placeLine_ = nullptr;
  OrvoLinearProgress* progress_ = nullptr;
  OrvoText* status_ = nullptr;
  OrvoButton* cancel_ = nullptr;
  OrvoButton* main_ = nullptr;
};

}  // namespace

// Shows the import dialog and waits for it to close. The text and option arguments are taken by
// value because the coroutine still uses them after its first suspension.
QCoro::Task<bool> showOrvoHelixCloudImport(QWidget* context, OrvoAuthController* auth, QString file, QString home,
                                           std::optional<ordered_json> pending, OrvoStorageValidation validateStorage,
                                           OrvoHelixEnvironment environment) {
  QPointer<QWidget> page(context);
  if (!page) co_return false;
  std::optional<OrvoHelixVault> vault;
  try {
    // Any exception here leaves vault empty, so every reason for not getting a vault ends in the
    // same sign-in message below.
    vault = OrvoHelixVault::auth(auth, environment.clock, environment.vault);
  } catch (...) {
  }
  if (!vault) {
    orvoShowSnackBar(page, {QStringLiteral("Sign in and connect to the Helix cloud service."), 4000});
    co_return false;
  }
  ImportInputs in{*vault, auth, std::move(file), std::move(home), std::move(pending), std::move(validateStorage), environment};
  auto* dialog = new ImportDialog(std::move(in));
  QFuture<QVariant> closed = orvoShowDialog(page, dialog, {QStringLiteral("helix-import"), false});
  const QVariant done = co_await closed;
  // True only if the dialog closed with the bool true, which lock() passes after a complete run.
  co_return done.userType() == QMetaType::Bool && done.toBool();
}
