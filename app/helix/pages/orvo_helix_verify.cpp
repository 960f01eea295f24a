// The verification dialog: the owner proves the layers chosen at setup, the backend decides.
#include <QtCore/QDateTime>
#include <QtCore/QFuture>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <cmath>
#include <qcoro/qcorofuture.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/helix/pages/orvo_helix_dialog_parts.h"
#include "app/helix/pages/orvo_helix_pages.h"
#include "app/helix/pages/orvo_helix_room_dashboard.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"

using nlohmann::ordered_json;

// All lockout and staleness checks in the dialog read the time through this method, so a clock set
// in the environment shifts them together. The result is a reference, so a supplied clock must
// outlive its users.
OrvoClock& OrvoHelixEnvironment::time() const { return clock ? *clock : OrvoClock::system(); }

// The instant is shown in the device's own time zone with its milliseconds kept: in a UTC zone, 0
// reads "1970-01-01 00:00:00.000".
QString orvoHelixLocalTime(qint64 millisSinceEpoch) {
  return QDateTime::fromMSecsSinceEpoch(millisSinceEpoch).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Consent comes first, then a single reading. The result has two kinds of "no fix": nullopt means
// the user declined, while a reading that brings nothing usable throws. locate() relies on the
// difference to choose its sentence.
QCoro::Task<std::optional<OrvoLocationFix>> orvoHelixGps(QWidget* context, OrvoHelixEnvironment environment) {
  auto* box = new OrvoDialogBox(
      QStringLiteral("Use GPS for Helix?"),
      QStringLiteral("Use a fresh location fix to set or verify this file’s place. No location history is saved."),
      {{QStringLiteral("Cancel"), false}, {QStringLiteral("Use GPS"), true, true}});
  orvoHelixName(box, QStringLiteral("Use GPS"), "helix-gps-use");
  orvoHelixName(box, QStringLiteral("Cancel"), "helix-gps-cancel");
  QFuture<QVariant> asked = orvoShowDialog(context, box, {QStringLiteral("helix-gps"), false});
  const QVariant answer = co_await asked;
  // Only a genuine boolean true counts as consent; a dialog closed without a choice may leave a
  // value of another type, which is treated as Cancel.
  if (answer.userType() != QMetaType::Bool || !answer.toBool()) co_return std::nullopt;
  // Both an unset factory and one that returns null are accepted. Either way the withoutHardware()
  // result below stays in place and ends in the throw at the bottom.
  std::unique_ptr<OrvoLocationServicePort> location = environment.makeLocation ? environment.makeLocation() : nullptr;
  OrvoLocationResult result = OrvoLocationResult::withoutHardware();
  if (location) {
    try {
      location->setPermission(QStringLiteral("helix"));
      QCoro::Task<OrvoLocationResult> reading = location->read(QStringLiteral("helix"));
      result = co_await std::move(reading);
    } catch (...) {
      // The service is disposed on the failing path here and on the normal path below, so a new
      // early exit between them needs its own dispose().
      location->dispose();
      throw;
    }
    location->dispose();
  }
  // A ready status without a fix is not enough. Every other outcome becomes an error carrying the
  // service's own message, or "Waiting for GPS." if it has none.
  if (result.status == OrvoLocationStatus::ready && result.fix) co_return result.fix;
  throw OrvoStateError(result.message.value_or(QStringLiteral("Waiting for GPS.")));
}

// The parameters are taken by value because the coroutine keeps them in its frame while the
// request is pending; references could dangle by then.
QCoro::Task<QList<ordered_json>> orvoHelixSearchPlaces(OrvoHelixClient client, OrvoLocationFix fix, QString query) {
  const ordered_json data = {{"latitude", fix.latitude},
                             {"longitude", fix.longitude},
                             {"radiusMeters", 25000},
                             {"searchQuery", query.toStdString()},
                             {"maxResults", 10}};
  QCoro::Task<ordered_json> asking = client.callFunction(QStringLiteral("searchOrvoPlaces"), data);
  const ordered_json reply = co_await std::move(asking);
  // For a reply that is not an object, `places` is only a placeholder; the is_object() test comes
  // first in the condition below, so the placeholder is never dereferenced.
  const auto places = reply.is_object() ? reply.find("places") : reply.end();
  if (!reply.is_object() || places == reply.end() || !places->is_array()) {
    throw OrvoFormatError(QStringLiteral("GPS or place search is unavailable. Try again."));
  }
  QList<ordered_json> found;
  // Entries that are not objects are dropped silently. An empty list is therefore a valid answer,
  // whereas a reply without a places array throws above.
  for (const ordered_json& place : *places) {
    if (place.is_object()) found.append(place);
  }
  co_return found;
}

namespace {

// status_ decides what is visible, and refresh() is the one place that turns it into widgets. Each
// handler sets busy_, awaits its call, updates status_, fix_ or message_text_, and redraws. The
// answer leaves through result_, not through the widget.
class HelixVerifyDialog : public QWidget {
 public:
  HelixVerifyDialog(OrvoHelixClient client, OrvoHelixTarget target, ordered_json status, OrvoHelixEnvironment environment,
                    std::shared_ptr<std::optional<ordered_json>> result)
      : client_(std::move(client)),
        target_(std::move(target)),
        status_(std::move(status)),
        environment_(std::move(environment)),
        result_(std::move(result)) {
    // The layers are read once. A later refusal merges new values into status_, but that does not
    // change which layers this dialog asks for.
    layers_ = orvoHelixLayers(status_);
    auto* body = new OrvoDialogColumn(420);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    lockLine_ = orvoHelixLine(column, "helix-verify-locked");
    password_ = orvoHelixHiddenField(QStringLiteral("Password"), "helix-verify-password");
    column->addWidget(password_);
    const ordered_json questions = status_.value("questions", ordered_json::array());
    // Anything but an array counts as no questions. A question that is not a string still gets a
    // field, without a label, so that the answers keep the positions of their questions.
    for (const ordered_json& question : questions.is_array() ? questions : ordered_json::array()) {
      auto* answer = orvoHelixHiddenField(question.is_string() ? QString::fromStdString(question.get<std::string>()) : QString(),
                                          "helix-verify-answer");
      answers_.append(answer);
      column->addWidget(answer);
    }
    placeLine_ = orvoHelixLine(column, "helix-verify-place");
    gps_ = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Verify current location"));
    gps_->setObjectName(QStringLiteral("helix-verify-gps"));
    orvoConnectPress(gps_, [this] { locate(); });
    column->addWidget(gps_, 0, Qt::AlignLeft);
    room_ = new OrvoHelixRoomDashboard(
        roomValue_, [this](OrvoHelixRoom room) { roomValue_ = room; },
        [this](bool chosen) {
          // roomValue_ holds a room from the start and cannot tell whether the user picked it, so
          // this separate flag is what unlock() tests.
          roomChosen_ = chosen;
          refresh();
        });
    column->addWidget(room_);
    incident_ = orvoHelixLine(column, "helix-verify-incident");
    incident_->setText(QStringLiteral("Three failed attempts were recorded. Was that you?"));
    auto* answers = new QHBoxLayout;
    wasMe_ = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("That was me"));
    wasMe_->setObjectName(QStringLiteral("helix-verify-was-me"));
    notMe_ = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("That wasn’t me — block file"));
    notMe_->setObjectName(QStringLiteral("helix-verify-not-me"));
    orvoConnectPress(wasMe_, [this] { respond(true); });
    orvoConnectPress(notMe_, [this] { respond(false); });
    answers->addWidget(wasMe_);
    answers->addWidget(notMe_);
    answers->addStretch(1);
    column->addLayout(answers);
    message_ = orvoHelixLine(column, "helix-verify-message");
    column->addStretch(1);

    close_ = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Close"));
    close_->setObjectName(QStringLiteral("helix-verify-close"));
    // Closing this way leaves result_ empty, which orvoVerifyHelix returns as nullopt.
    connect(close_, &OrvoButton::clicked, this, [this] { orvoCloseModal(this, false); });
    unlock_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Unlock"));
    unlock_->setObjectName(QStringLiteral("helix-verify-unlock"));
    orvoConnectPress(unlock_, [this] { unlock(); });
    orvoHelixDialogFrame(this, QStringLiteral("Unlock Helix"), body, {close_, unlock_});
    // This must stay last in the constructor: refresh() dereferences nearly every widget created
    // above.
    refresh();
  }

 private:
  // Layer 1 is the password with the questions, layer 2 the GPS place and layer 3 the room, as
  // refresh() maps them.
  bool needs(int layer) const { return layers_.contains(layer); }
  // A suspension has no end here, while a lockout ends by the clock. At exactly lockedUntil the
  // file counts as open, matching the <= in orvoVerifyHelix.
  bool locked() const {
    return orvoHelixFlag(status_, "suspended") || orvoHelixMillis(status_, "lockedUntil") > environment_.time().nowMillis();
  }

  // Locked and unlocked follow the status at every redraw: an expired lockout shows the fields again.
  void refresh() {
    // Taken once so that the whole redraw uses one answer even if the lockout runs out during it.
    const bool isLocked = locked();
    if (isLocked) {
      lockLine_->setText(orvoHelixFlag(status_, "suspended")
                             ? QStringLiteral("This file is blocked.")
                             : QStringLiteral("Locked until ") + orvoHelixLocalTime(orvoHelixMillis(status_, "lockedUntil")) + u'.');
    }
    lockLine_->setVisible(isLocked);
    const bool layer1 = !isLocked && needs(1);
    password_->setVisible(layer1);
    for (OrvoTextField* answer : answers_) answer->setVisible(layer1);
    const bool layer2 = !isLocked && needs(2);
    const ordered_json place = status_.value("place", ordered_json::object());
    placeLine_->setText(QStringLiteral("GPS place: ") + orvoHelixString(place, "name"));
    placeLine_->setVisible(layer2);
    gps_->setVisible(layer2);
    gps_->setEnabled(!busy_);
    room_->setVisible(!isLocked && needs(3));
    const ordered_json incident = status_.value("incident", ordered_json::object());
    // Only the owner is asked, and only while the incident is unreviewed. The lock plays no part,
    // so the question can also be answered while the file is locked.
    const bool askIncident = orvoHelixString(incident, "status") == u"unreviewed" && orvoHelixString(status_, "owner") == client_.uid();
    incident_->setVisible(askIncident);
    wasMe_->setVisible(askIncident);
    notMe_->setVisible(askIncident);
    wasMe_->setEnabled(!busy_);
    notMe_->setEnabled(!busy_);
    message_->setText(message_text_);
    message_->setVisible(!message_text_.isEmpty());
    close_->setEnabled(!busy_);
    unlock_->setVisible(!isLocked);
    unlock_->setEnabled(!busy_);
    unlock_->setText(busy_ ? QStringLiteral("Verifying…") : QStringLiteral("Unlock"));
  }

  // refresh() copies message_text_ into the label, so the text has to be stored before the redraw.
  // Handlers that redraw at their end anyway assign the field directly.
  void say(const QString& text) {
    message_text_ = text;
    refresh();
  }

  // Every proof is included whether or not its layer is needed: an unused password goes out as an
  // empty string and an unchosen room as its starting value. Only the challenge and the fix are
  // left out when there is none.
  ordered_json proof() const {
    ordered_json out = {{"password", password_->text().toStdString()}};
    ordered_json answers = ordered_json::array();
    // The order is that of status_'s questions, since the constructor appended one field per
    // question.
    for (const OrvoTextField* answer : answers_) answers.push_back(answer->text().toStdString());
    out["answers"] = answers;
    const auto challenge = status_.find("challenge");
    if (challenge != status_.end() && challenge->is_string()) out["challenge"] = *challenge;
    out["room"] = roomValue_.toJson();
    if (fix_) {
      // Microseconds become milliseconds: 5,000,123 is sent as 5000.
      out["fix"] = {{"latitude", fix_->latitude},
                    {"longitude", fix_->longitude},
                    {"accuracy", fix_->accuracyMeters},
                    {"observedAt", fix_->timestampMicros / 1000}};
    }
    return out;
  }

  // The dialog can be destroyed while the request is pending. The guard lives in the coroutine
  // frame, so it can be tested after each await before a member is touched.
  QCoro::Task<void> unlock() {
    QPointer<HelixVerifyDialog> self(this);
    // Checked before busy_ is set, so this return has nothing to reset.
    if (needs(3) && !roomChosen_) {
      say(QStringLiteral("Choose your room and door on the dashboard first."));
      co_return;
    }
    busy_ = true;
    refresh();
    try {
      client_.check();
      // The limit is 30,000,000 microseconds, or 30 seconds: a fix 30 seconds old passes and one
      // 31 seconds old does not. The absolute value also refuses a fix that lies further than that
      // in the future. The throw lands in the catch below, so the user reads the general sentence.
      if (needs(2) && (!fix_ || std::llabs(environment_.time().nowMicros() - fix_->timestampMicros) > 30000000)) {
        throw OrvoStateError(QStringLiteral("GPS fix is stale."));
      }
      const ordered_json extra = {{"proof", proof()}};
      QCoro::Task<ordered_json> asking = client_.request(QStringLiteral("unlock"), target_, extra);
      ordered_json reply = co_await std::move(asking);
      if (!self) co_return;
      if (orvoHelixFlag(reply, "allowed")) {
        // The proved room is added to the reply, so the caller learns it without access to the
        // dialog.
        if (needs(3)) reply["verifiedRoom"] = roomValue_.toJson();
        *result_ = std::move(reply);
        // The reply is stored before closing because orvoVerifyHelix reads it as soon as the
        // dialog's future completes. busy_ stays set, which keeps the buttons disabled while the
        // dialog goes away.
        orvoCloseModal(this, true);
        co_return;
      }
      // A genuine refusal names a numeric lockedUntil. Any other reply counts as a failure and
      // throws before status_ is changed.
      const auto until = reply.find("lockedUntil");
      if (until == reply.end() || !until->is_number()) throw OrvoStateError(QStringLiteral("Verification refused."));
      // The refusal brings what changed of the status (the lockout, an incident); the rest stays.
      for (const auto& [key, value] : reply.items()) status_[key] = value;
      message_text_ = QStringLiteral("Verification failed. This file is locked until ") +
                      orvoHelixLocalTime(orvoHelixMillis(reply, "lockedUntil")) + u'.';
    } catch (...) {
      // A failing request also resumes here after an await, so the guard has to be tested again.
      if (!self) co_return;
      message_text_ = QStringLiteral("Verification unavailable. Check GPS, account, and connection.");
    }
    busy_ = false;
    refresh();
  }

  QCoro::Task<void> locate() {
    QPointer<HelixVerifyDialog> self(this);
    busy_ = true;
    refresh();
    try {
      QCoro::Task<std::optional<OrvoLocationFix>> locating = orvoHelixGps(this, environment_);
      std::optional<OrvoLocationFix> fix = co_await std::move(locating);
      if (!self) co_return;
      // Cancelling replaces an earlier fix with nothing, so layer 2 then needs a new reading. A
      // reading that throws skips this line and keeps the earlier fix.
      fix_ = fix;
      message_text_ = fix ? QStringLiteral("Fresh GPS location ready.") : QStringLiteral("GPS verification cancelled.");
    } catch (...) {
      if (!self) co_return;
      message_text_ = QStringLiteral("GPS is unavailable. Try again outdoors.");
    }
    busy_ = false;
    refresh();
  }

  QCoro::Task<void> respond(bool wasMe) {
    QPointer<HelixVerifyDialog> self(this);
    busy_ = true;
    refresh();
    try {
      const ordered_json incident = status_.value("incident", ordered_json::object());
      // An incident without an id sends null in its place.
      const ordered_json extra = {{"incidentId", incident.value("id", ordered_json())}, {"wasMe", wasMe}};
      QCoro::Task<ordered_json> asking = client_.request(QStringLiteral("respond"), target_, extra);
      const ordered_json reply = co_await std::move(asking);
      if (!self) co_return;
      // The backend's answer decides the suspension, and a reply without the key leaves null.
      // lockedUntil is not touched, so a running lockout continues even after "That was me".
      status_["suspended"] = reply.value("suspended", ordered_json());
      ordered_json answered = incident;
      // Either value differs from "unreviewed", which is what makes refresh() hide the question.
      answered["status"] = wasMe ? "recognized" : "denied";
      status_["incident"] = answered;
      message_text_ = wasMe ? QStringLiteral("Attempt recognized. The existing lockout remains.")
                            : QStringLiteral("This file is blocked. Its encrypted contents are preserved.");
    } catch (...) {
      if (!self) co_return;
      message_text_ = QStringLiteral("Could not record your response.");
    }
    busy_ = false;
    refresh();
  }

  OrvoHelixClient client_;
  OrvoHelixTarget target_;
  ordered_json status_;
  OrvoHelixEnvironment environment_;
  // Shared with orvoVerifyHelix so that the answer outlives the dialog. It stays empty unless an
  // unlock was allowed.
  std::shared_ptr<std::optional<ordered_json>> result_;
  QList<int> layers_;
  OrvoHelixRoom roomValue_;
  bool roomChosen_ = false;
  // The age is checked when unlocking, not here, so a stored fix can go stale while the dialog is
  // open.
  std::optional<OrvoLocationFix> fix_;
  // Disables the buttons during a request. Each path that keeps the dialog open must clear it and
  // redraw, or the dialog could not be closed with its button.
  bool busy_ = false;
  QString message_text_;
  OrvoText* lockLine_ = nullptr;
  OrvoTextField* password_ = nullptr;
  QList<OrvoTextField*> answers_;
  OrvoText* placeLine_ = nullptr;
  OrvoButton* gps_ = nullptr;
  OrvoHelixRoomDashboard* room_ = nullptr;
  OrvoText* incident_ = nullptr;
  OrvoButton* wasMe_ = nullptr;
  OrvoButton* notMe_ = nullptr;
  OrvoText* message_ = nullptr;
  OrvoButton* close_ = nullptr;
  OrvoButton* unlock_ = nullptr;
};

}  // namespace

// Only an allowed unlock yields a reply. An unprotected file, a vanished page and a closed dialog
// all give nullopt, so callers cannot tell them apart. An error from the challenge request goes to
// the caller, unlike errors inside the dialog.
QCoro::Task<std::optional<ordered_json>> orvoVerifyHelix(QWidget* context, OrvoHelixClient client, OrvoHelixTarget target,
                                                         ordered_json status, OrvoHelixEnvironment environment) {
  QPointer<QWidget> page(context);
  if (!orvoHelixFlag(status, "protected") || !page) co_return std::nullopt;
  const OrvoClock& clock = environment.time();
  // The challenge is requested only if the password layer can be used right away: a suspended or
  // still locked file would hide those fields anyway.
  if (status.contains("profileVersion") && orvoHelixLayers(status).contains(1) && !orvoHelixFlag(status, "suspended") &&
      orvoHelixMillis(status, "lockedUntil") <= clock.nowMillis()) {
    QCoro::Task<ordered_json> challenging = client.request(QStringLiteral("vaultChallenge"), target);
    const ordered_json challenge = co_await std::move(challenging);
    // Values from the challenge replace those of the same name. This happens before the dialog is
    // built because it takes its own copy of the status; proof() later sends the "challenge"
    // string back from there.
    for (const auto& [key, value] : challenge.items()) status[key] = value;
    // The page may have gone during the request, and the dialog needs it as its context.
    if (!page) co_return std::nullopt;
  }
  auto result = std::make_shared<std::optional<ordered_json>>();
  auto* dialog = new HelixVerifyDialog(client, target, status, environment, result);
  QFuture<QVariant> closed = orvoShowDialog(page, dialog, {QStringLiteral("helix-verify"), false});
  co_await closed;
  std::optional<ordered_json> reply = *result;
  co_return reply;
}
