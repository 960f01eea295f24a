// Putting Helix protection on a file: the chooser, the start, and the setup dialog that sends the
// policy with configure and, for a new local file, protects it in place.
#include <QtCore/QFileInfo>
#include <QtCore/QFuture>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <cmath>
#include <qcoro/qcorofuture.h>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_text.h"
#include "app/helix/orvo_helix_local.h"
#include "app/helix/pages/orvo_helix_dialog_parts.h"
#include "app/helix/pages/orvo_helix_pages.h"
#include "app/helix/pages/orvo_helix_room_dashboard.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"

using nlohmann::ordered_json;

namespace {

// Microseconds, so 45 seconds, measured from the moment the dialog was built. save() asks for
// verification again only when strictly more has passed: opened at 10,000,000, a save at
// 55,000,000 still uses the grant it was given, and one at 55,000,001 does not.
constexpr qint64 kSetupReverifyMicros = 45000000;

// The radius as typed: an integer when it is one, else a finite decimal; none when it is no number.
std::optional<ordered_json> setupRadius(const QString& text) {
  const QString trimmed = orvoTrim(text);
  bool ok = false;
  const qint64 whole = trimmed.toLongLong(&ok);
  if (ok) return ordered_json(whole);
  const double value = trimmed.toDouble(&ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return ordered_json(value);
}

// The dialog keeps its state in plain members, and refresh() copies that state into the widgets.
// Handlers therefore change members first and call refresh() last. save() and here() are
// coroutines: while one waits, busy_ keeps the buttons and checkboxes disabled, and the dialog may
// be destroyed before the wait ends. The dialog closes with true after a completed save and with
// false on Cancel.
class HelixSetupDialog : public QWidget {
 public:
  // Everything the dialog needs, gathered by showOrvoHelix() after the status request and any
  // verification. grant and verifiedRoom are empty when the target was not protected. file is set
  // for a local file and empty for other targets.
  struct Inputs {
    OrvoHelixClient client;
    OrvoHelixTarget target;
    QString name;
    ordered_json status;
    std::optional<QString> grant;
    std::optional<QString> file;
    OrvoStorageValidation validateStorage;
    std::optional<OrvoHelixRoom> verifiedRoom;
    OrvoHelixEnvironment environment;
  };

  explicit HelixSetupDialog(Inputs in) : in_(std::move(in)) {
    // The clock is read here and never again for this member, so the re-verification limit counts
    // from opening and not from the latest verification.
    openedAt_ = in_.environment.time().monotonicMicros();
    grant_ = in_.grant;
    layers_ = orvoHelixLayers(in_.status);
    // A status without a list of layers starts with Helix 1 ticked. A list that is present is used
    // as it was read, even if that leaves no box ticked.
    if (!in_.status.contains("layers") || !in_.status["layers"].is_array()) layers_ = {1};
    // A room that has just been verified counts as chosen, so Helix 3 can be saved again without
    // picking the room anew.
    if (in_.verifiedRoom) {
      room_ = *in_.verifiedRoom;
      roomChosen_ = true;
    }
    auto* body = new OrvoDialogColumn(420);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(plainLine(QStringLiteral("Choose one, combine them, or change your selection.")));
    const QString titles[] = {QStringLiteral("Password and questions"), QStringLiteral("GPS place"), QStringLiteral("Mansion room key")};
    // Layers are numbered from 1 and the arrays from 0, hence layer - 1 here and in refresh().
    for (int layer = 1; layer <= 3; ++layer) {
      auto* box = new OrvoCheckbox(QStringLiteral("Helix %1").arg(layer));
      box->setObjectName(QStringLiteral("helix-setup-layer-%1").arg(layer));
      // Set before the signal is connected. Otherwise the handler would run now and call refresh()
      // while the sections and the buttons are still null.
      box->setChecked(layers_.contains(layer));
      const auto toggled = OrvoOsSoundControls::checkbox(this, [this, layer](std::optional<bool> on) {
        // Removing before appending keeps each number in the list at most once. A missing state
        // counts as off. The list is in the order of ticking: from {1, 3}, unticking and ticking 1
        // gives {3, 1}.
        layers_.removeAll(layer);
        if (on.value_or(false)) layers_.append(layer);
        refresh();
      });
      connect(box, &OrvoCheckbox::toggled, this, [toggled](bool on) { toggled(on); });
      checks_[layer - 1] = box;
      column->addWidget(box);
      auto* subtitle = plainLine(titles[layer - 1]);
      subtitle->setRole(&OrvoTextTheme::bodySmall);
      column->addWidget(subtitle);
    }

    layer1_ = section(column);
    password_ = orvoHelixHiddenField(QStringLiteral("Password · at least 12 characters"), "helix-setup-password");
    confirm_ = orvoHelixHiddenField(QStringLiteral("Confirm password"), "helix-setup-confirm");
    layer1_->addWidget(password_);
    layer1_->addWidget(confirm_);
    const QString questions[] = {QStringLiteral("What was the name of your first pet?"), QStringLiteral("What was your first school?"),
                                 QStringLiteral("Who was your favorite teacher?")};
    for (int n = 0; n < 3; ++n) {
      questions_[n] = new OrvoTextField(QStringLiteral("Verification question %1").arg(n + 1));
      questions_[n]->setObjectName(QStringLiteral("helix-setup-question-%1").arg(n + 1));
      // The questions are suggestions that can be edited. policy() sends whatever text the fields
      // hold at that time.
      questions_[n]->setText(questions[n]);
      answers_[n] = orvoHelixHiddenField(QStringLiteral("Answer"), "helix-setup-answer");
      layer1_->addWidget(questions_[n]);
      layer1_->addWidget(answers_[n]);
    }

    layer2_ = section(column);
    query_ = new OrvoTextField(QStringLiteral("Find a place"));
    query_->setObjectName(QStringLiteral("helix-setup-query"));
    layer2_->addWidget(query_);
    search_ = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Search near my GPS location"));
    search_->setObjectName(QStringLiteral("helix-setup-search"));
    // The task that here() returns is dropped. A QCoro task starts at once and runs on without its
    // handle, which is why here() has to guard itself against the dialog's end.
    orvoConnectPress(search_, [this] { here(true); });
    layer2_->addWidget(search_, 0, Qt::AlignLeft);
    results_ = new QVBoxLayout;
    layer2_->addLayout(results_);
    current_ = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Use current GPS place"));
    current_->setObjectName(QStringLiteral("helix-setup-here"));
    orvoConnectPress(current_, [this] { here(false); });
    layer2_->addWidget(current_, 0, Qt::AlignLeft);
    placeName_ = new OrvoTextField(QStringLiteral("Place name"));
    placeName_->setObjectName(QStringLiteral("helix-setup-place-name"));
    radius_ = new OrvoTextField(QStringLiteral("Unlock radius in meters · 25 to 10,000"));
    radius_->setObjectName(QStringLiteral("helix-setup-radius"));
    radius_->setText(QStringLiteral("125"));
    radius_->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    layer2_->addWidget(placeName_);
    layer2_->addWidget(radius_);
    selected_ = plainLine(QString());
    selected_->setObjectName(QStringLiteral("helix-setup-selected"));
    layer2_->addWidget(selected_);
    const auto place = in_.status.find("place");
    // An earlier place fills the fields, so its name or radius can be changed without a new GPS
    // fix. place_ holds the whole object from the status here, while a newly picked place holds
    // coordinates only.
    if (place != in_.status.end() && place->is_object()) {
      place_ = *place;
      placeName_->setText(orvoHelixString(*place, "name"));
      // The number becomes text for the field, and setupRadius() turns it back into a number when
      // the policy is built.
      if (place->contains("radius")) radius_->setText(orvoHelixValueText((*place)["radius"]));
    }

    layer3_ = section(column);
    // The dashboard reports the room and whether it is chosen through two separate callbacks. The
    // second one refreshes the dialog, and roomChosen_ is what invalid() looks at.
    dashboard_ = new OrvoHelixRoomDashboard(
        room_, [this](OrvoHelixRoom room) { room_ = room; },
        [this](bool chosen) {
          roomChosen_ = chosen;
          refresh();
        });
    layer3_->addWidget(dashboard_);
    layer3_->addWidget(plainLine(QStringLiteral(
        "Remember this room. Wrong verification locks the file for 10 minutes, then 30 minutes, then 24 hours. Email alerts will "
        "be added later.")));

    column->addWidget(plainLine(in_.target.kind == u"shared"
                                    ? QStringLiteral("This protects your received copy. The sender’s original remains theirs.")
                                    : QStringLiteral("File contents are encrypted. Exported or shared plaintext copies have their own access.")));
    column->addWidget(plainLine(QStringLiteral(
        "Protected access needs your signed-in account and a connection. Files up to 64 MiB are supported.")));
    message_ = orvoHelixLine(column, "helix-setup-message");
    column->addStretch(1);

    cancel_ = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Cancel"));
    cancel_->setObjectName(QStringLiteral("helix-setup-cancel"));
    connect(cancel_, &OrvoButton::clicked, this, [this] { orvoCloseModal(this, false); });
    save_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Save protection"));
    save_->setObjectName(QStringLiteral("helix-setup-save"));
    orvoConnectPress(save_, [this] { save(); });
    orvoHelixDialogFrame(this, QStringLiteral("Helix · ") + in_.name, body, {cancel_, save_});
    // Must stay at the end of the constructor, because refresh() uses the sections, buttons and
    // message line without null checks.
    refresh();
  }

 private:
  // Plain text format keeps Qt from reading markup in a text, so characters such as < are shown as
  // they are.
  static OrvoText* plainLine(const QString& text) {
    auto* line = new OrvoText(text);
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    return line;
  }
  // Wraps the section in a widget of its own, because a layout can't be hidden but its parent
  // widget can. The caller gets the layout, and setShown() finds the widget again through it.
  static QVBoxLayout* section(QVBoxLayout* column) {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    column->addWidget(holder);
    return layout;
  }
  static void setShown(QVBoxLayout* section, bool shown) { section->parentWidget()->setVisible(shown); }

  void refresh() {
    for (int layer = 1; layer <= 3; ++layer) checks_[layer - 1]->setEnabled(!busy_);
    // A hidden section keeps its input. Unticking Helix 1 and ticking it again brings back the
    // typed password, while invalid() and policy() skip the layers that are not ticked.
    setShown(layer1_, layers_.contains(1));
    setShown(layer2_, layers_.contains(2));
    setShown(layer3_, layers_.contains(3));
    search_->setEnabled(!busy_);
    current_->setEnabled(!busy_);
    // The coordinates line appears once there is a place, whether it came from the status, a
    // search result or the GPS.
    selected_->setVisible(bool(place_));
    if (place_) {
      selected_->setText(QStringLiteral("Selected: ") + orvoHelixValueText(place_->value("latitude", ordered_json())) +
                         QStringLiteral(", ") + orvoHelixValueText(place_->value("longitude", ordered_json())));
    }
    message_->setText(message_text_);
    message_->setVisible(!message_text_.isEmpty());
    cancel_->setEnabled(!busy_);
    save_->setEnabled(!busy_);
    save_->setText(busy_ ? QStringLiteral("Protecting…") : QStringLiteral("Save protection"));
  }

  // For code that has no other state to change. The coroutines set message_text_ directly, because
  // they refresh once at their end anyway.
  void say(const QString& text) {
    message_text_ = text;
    refresh();
  }

  void showResults() {
    // takeAt() hands over the layout item but does not delete the widget in it, so both are
    // deleted here. Without the first delete the old rows would stay on screen under the new ones.
    while (QLayoutItem* item = results_->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    for (const ordered_json& place : results_list_) {
      const QString name = orvoHelixString(place, "name");
      auto* row = new OrvoListRow(name.isEmpty() ? QStringLiteral("Place") : name, orvoHelixString(place, "address"));
      row->setObjectName(QStringLiteral("helix-setup-result"));
      row->setSubtitleMaxLines(3);  // a whole street address
      // select() rebuilds the list and so deletes the row that is still sending this signal.
      // Queuing the call lets the click finish first. The place is captured by value since the
      // row, its handler and results_list_ are all gone or emptied by then, and with this as
      // context Qt drops the call if the dialog is destroyed.
      connect(row, &OrvoListRow::clicked, this, [this, place] {
        QMetaObject::invokeMethod(this, [this, place] { select(place); }, Qt::QueuedConnection);
      });
      results_->addWidget(row);
    }
  }

  void select(const ordered_json& place) {
    // Keeps the coordinates alone. The address was for display, and policy() adds the name and
    // radius from the fields. A missing coordinate is stored as null.
    place_ = ordered_json{{"latitude", place.value("latitude", ordered_json())}, {"longitude", place.value("longitude", ordered_json())}};
    placeName_->setText(orvoHelixString(place, "name"));
    // Emptied before showResults(), which then only removes the old rows and adds none.
    results_list_.clear();
    showResults();
    refresh();
  }

  // Returns the first problem as a text for the user, or nothing when the form can be saved.
  // Layers that are not ticked are not checked, so a half-filled hidden section does not block
  // saving.
  std::optional<QString> invalid() const {
    if (layers_.isEmpty()) return QStringLiteral("Choose at least one Helix.");
    if (layers_.contains(1)) {
      bool answered = true;
      for (const OrvoTextField* answer : answers_) answered = answered && !orvoTrim(answer->text()).isEmpty();
      // The password is measured as typed, spaces included, so 11 characters are refused and 12
      // accepted. Answers are trimmed for this test, so one made of spaces counts as missing.
      if (password_->text().size() < 12 || confirm_->text() != password_->text() || !answered) {
        return QStringLiteral("Use at least 12 password characters, confirm it, and answer each question.");
      }
    }
    if (layers_.contains(3) && !roomChosen_) return QStringLiteral("Choose your mansion room and door before saving.");
    // The order matters for what the user sees: with both Helix 2 and Helix 3 incomplete, the room
    // message above comes first.
    if (layers_.contains(2) && (!place_ || orvoTrim(placeName_->text()).isEmpty() || !setupRadius(radius_->text()))) {
      return QStringLiteral("Select and name a GPS place.");
    }
    return std::nullopt;
  }

  // Builds the JSON for the configure request from the ticked layers. It expects a form that
  // invalid() accepts, because it reads place_ and the parsed radius without testing them. With
  // only Helix 2 ticked, the result has layers [2] and a place, but no password, questions or
  // room.
  ordered_json policy() const {
    ordered_json layers = ordered_json::array();
    for (int layer : layers_) layers.push_back(layer);
    ordered_json out = {{"layers", layers}};
    if (layers_.contains(1)) {
      // Password and answers go out exactly as typed. Trimming in invalid() serves the emptiness
      // test alone.
      out["password"] = password_->text().toStdString();
      ordered_json questions = ordered_json::array();
      for (int n = 0; n < 3; ++n) {
        questions.push_back({{"question", questions_[n]->text().toStdString()}, {"answer", answers_[n]->text().toStdString()}});
      }
      out["questions"] = questions;
    }
    if (layers_.contains(2)) {
      ordered_json place = *place_;
      // The fields win over whatever name and radius an earlier place brought along from the
      // status.
      place["name"] = orvoTrim(placeName_->text()).toStdString();
      place["radius"] = *setupRadius(radius_->text());
      out["place"] = place;
    }
    if (layers_.contains(3)) out["room"] = room_.toJson();
    return out;
  }

  // Static and with its parameters by value, so the coroutine holds its own copies and does not
  // need the dialog. save() relies on this when it passes validate() on as a check for the file
  // encryption.
  static QCoro::Task<void> validate(OrvoHelixClient client, OrvoStorageValidation validateStorage) {
    client.check();
    if (validateStorage) {
      QCoro::Task<void> checking = validateStorage();
      co_await std::move(checking);
    }
    // Checked again because the account may have changed while the storage check was waiting.
    client.check();
  }

  // Runs in a fixed order: check the form, validate the account and storage, renew the
  // verification if it is old, send configure, then protect a new local file and report it
  // finished. A failure in any step after the form check throws to the handler at the end, which
  // leaves the dialog open for another try.
  QCoro::Task<void> save() {
    // Becomes null when the dialog is destroyed. It is tested after a wait before any member is
    // used again.
    QPointer<HelixSetupDialog> self(this);
    if (const std::optional<QString> problem = invalid()) {
      say(*problem);
      co_return;
    }
    busy_ = true;
    refresh();
    // Copies in the coroutine's own frame. The steps after configure use these and not in_, so
    // they can run to their end even if the dialog is gone.
    const OrvoHelixClient client = in_.client;
    const OrvoHelixTarget target = in_.target;
    const OrvoHelixEnvironment environment = in_.environment;
    const OrvoStorageValidation validateStorage = in_.validateStorage;
    const std::optional<QString> file = in_.file;
    try {
      QCoro::Task<void> validating = validate(client, validateStorage);
      co_await std::move(validating);
      if (!self) co_return;
      // Applies to changes of existing protection. A target that is not protected yet has nothing
      // to verify and goes straight on.
      if (orvoHelixFlag(in_.status, "protected") &&
          environment.time().monotonicMicros() - openedAt_ > kSetupReverifyMicros) {
        // Verification gets a fresh status, as the one from opening is by now more than 45 seconds
        // old.
        QCoro::Task<ordered_json> asking = client.request(QStringLiteral("status"), target);
        const ordered_json status = co_await std::move(asking);
        if (!self) co_return;
        QCoro::Task<std::optional<ordered_json>> verifying = orvoVerifyHelix(this, client, target, status, environment);
        const std::optional<ordered_json> reply = co_await std::move(verifying);
        if (!self) co_return;
        // No reply means the verification was not completed. The form returns to its editable
        // state with its input kept and without an error message.
        if (!reply) {
          busy_ = false;
          refresh();
          co_return;
        }
        grant_ = orvoHelixString(*reply, "grant");
      }
      std::optional<QString> identity;
      ordered_json extra = {{"policy", policy()}};
      // Without a grant the key is left out of the request altogether, not sent as null.
      if (grant_) extra["grant"] = grant_->toStdString();
      if (file) {
        QCoro::Task<std::optional<QString>> probing = orvoLocalHelixIdentity(*file);
        // An identity means the file on disk already carries Helix protection. None means it is
        // still an ordinary file, which decides both the size sent below and whether it is
        // encrypted afterwards.
        identity = co_await std::move(probing);
        if (!self) co_return;
        // For a protected file the size comes from the status, because the file on disk is then
        // the protected form. For an ordinary file it is the size on disk.
        extra["bytes"] = identity ? in_.status.value("bytes", ordered_json()) : ordered_json(QFileInfo(*file).size());
      }
      QCoro::Task<ordered_json> configuring = client.request(QStringLiteral("configure"), target, extra);
      // From here until the file is finished there is no test of self. The backend has accepted
      // the policy, so closing the dialog must not stop the local file halfway; these steps use
      // frame copies only.
      const ordered_json reply = co_await std::move(configuring);
      client.check();
      // Only a file without an identity is encrypted. For one that has it, configure alone changes
      // the policy and the contents stay untouched.
      if (file && !identity) {
        OrvoHelixKey key = OrvoHelixKey::fromBase64(orvoHelixString(reply, "key"));
        const QString made = orvoHelixString(reply, "identity");
        // Passed to the encryption so that it can repeat the account and storage checks itself.
        // The lambda owns copies, as the dialog may no longer exist when it is called.
        OrvoHelixCheck check = [client, validateStorage]() { return validate(client, validateStorage); };
        QCoro::Task<void> protecting = orvoEncryptLocalFile(*file, std::move(key), made, check, &environment.time());
        co_await std::move(protecting);
        const ordered_json finish = {{"identity", made.toStdString()}};
        // Sent after the encryption has returned, so finishLocal is never reported for a file
        // whose encryption threw.
        QCoro::Task<ordered_json> finishing = client.request(QStringLiteral("finishLocal"), target, finish);
        co_await std::move(finishing);
      }
      client.check();
      if (!self) co_return;
      orvoShowSnackBar(this, {QStringLiteral("Helix protection saved."), 4000});
      // busy_ stays true on this path, which keeps the buttons disabled while the dialog closes.
      orvoCloseModal(this, true);
      co_return;
    } catch (...) {
      if (!self) co_return;
      message_text_ = QStringLiteral(
          "Protection could not be completed. Existing contents and protection are preserved; reopen Helix to retry.");
    }
    // Reached after a failure only, since the successful path returns above.
    busy_ = false;
    refresh();
  }

  // Serves both GPS buttons. With search it looks for places near the fix and lists them; without
  // it the fix itself becomes the place. Both need a location first, so a search without a fix
  // does nothing.
  QCoro::Task<void> here(bool search) {
    QPointer<HelixSetupDialog> self(this);
    busy_ = true;
    refresh();
    const OrvoHelixClient client = in_.client;
    try {
      QCoro::Task<std::optional<OrvoLocationFix>> locating = orvoHelixGps(this, in_.environment);
      const std::optional<OrvoLocationFix> fix = co_await std::move(locating);
      if (!self) co_return;
      // No fix is not treated as an error: the buttons come back and the message stays as it was.
      if (!fix) {
        busy_ = false;
        refresh();
        co_return;
      }
      client.check();
      if (search) {
        QCoro::Task<QList<ordered_json>> searching = orvoHelixSearchPlaces(client, *fix, orvoTrim(query_->text()));
        QList<ordered_json> found = co_await std::move(searching);
        // The result is held in a local until this test, because results_list_ is gone if the
        // dialog is.
        if (!self) co_return;
        results_list_ = std::move(found);
        showResults();
      } else {
        place_ = ordered_json{{"latitude", fix->latitude}, {"longitude", fix->longitude}};
        // Fills in a name only where there is none, so a name the user typed survives a new fix.
        if (placeName_->text().isEmpty()) placeName_->setText(QStringLiteral("My place"));
        message_text_ = QStringLiteral("Current GPS place selected.");
      }
    } catch (...) {
      if (!self) co_return;
      message_text_ = QStringLiteral("GPS or place search is unavailable. Try again.");
    }
    busy_ = false;
    refresh();
  }

  Inputs in_;
  qint64 openedAt_ = 0;
  // Starts with the grant from the opening verification and is replaced when save() verifies
  // again.
  std::optional<QString> grant_;
  QList<int> layers_;
  OrvoHelixRoom room_;
  bool roomChosen_ = false;
  // Empty until there is a place. It holds at least the coordinates; the name and radius that
  // count are those in the fields.
  std::optional<ordered_json> place_;
  QList<ordered_json> results_list_;
  // True while save() or here() is waiting. Each way out that leaves the dialog open must set it
  // back, or the dialog, Cancel included, stays disabled.
  bool busy_ = false;
  QString message_text_;
  OrvoCheckbox* checks_[3] = {};
  QVBoxLayout* layer1_ = nullptr;
  QVBoxLayout* layer2_ = nullptr;
  QVBoxLayout* layer3_ = nullptr;
  OrvoTextField* password_ = nullptr;
  OrvoTextField* confirm_ = nullptr;
  OrvoTextField* questions_[3] = {};
  OrvoTextField* answers_[3] = {};
  OrvoTextField* query_ = nullptr;
  OrvoButton* search_ = nullptr;
  QVBoxLayout* results_ = nullptr;
  OrvoButton* current_ = nullptr;
  OrvoTextField* placeName_ = nullptr;
  OrvoTextField* radius_ = nullptr;
  OrvoText* selected_ = nullptr;
  OrvoHelixRoomDashboard* dashboard_ = nullptr;
  OrvoText* message_ = nullptr;
  OrvoButton* cancel_ = nullptr;
  OrvoButton* save_ = nullptr;
};

}  // namespace

// Finds the target, asks for its status, has existing protection verified and then opens the setup
// dialog. It returns true only when the dialog reports a completed save. Failures end in a short
// notice and false, so callers need not catch the errors of these steps.
QCoro::Task<bool> showOrvoHelix(QWidget* context, OrvoAuthController* auth, std::optional<QString> file, QString name,
                                std::optional<OrvoHelixTarget> target, OrvoStorageValidation validateStorage,
                                OrvoHelixEnvironment environment) {
  // The page can be destroyed during a wait. It is tested before the dialog is opened on it and
  // before the notice is shown.
  QPointer<QWidget> page(context);
  try {
    const OrvoHelixClient client = environment.client(auth);
    if (validateStorage) {
      QCoro::Task<void> checking = validateStorage();
      co_await std::move(checking);
    }
    if (file) {
      QCoro::Task<std::optional<QString>> probing = orvoLocalHelixIdentity(*file);
      const std::optional<QString> identity = co_await std::move(probing);
      // A new local file gets a made-up target id. A stamp of 1700000000000000 and a random number
      // of 42 give "f1700000000000000_42", so two files set up in the same instant still differ.
      // Either branch replaces a target the caller passed along with the file.
      if (!identity) {
        target = OrvoHelixTarget{QStringLiteral("local"), QStringLiteral("f") + QString::number(environment.time().uniqueStampMicros()) +
                                                              u'_' + QString::number(orvoHelixRandom32())};
      } else {
        target = orvoHelixTargetFromIdentity(*identity, client.uid());
      }
    }
    // Thrown inside the try, so a call with neither file nor target ends in the same notice as the
    // other failures.
    if (!target) throw OrvoArgumentError(QStringLiteral("target"), QStringLiteral("Choose a file"));
    QCoro::Task<ordered_json> asking = client.request(QStringLiteral("status"), *target);
    const ordered_json status = co_await std::move(asking);
    if (!page) co_return false;
    // A pending phase on a target that is not local is repaired before anything else is changed.
    // The status read above is kept and passed on.
    if (orvoHelixString(status, "phase") == u"pending" && target->kind != u"local") {
      QCoro::Task<ordered_json> repairing = client.request(QStringLiteral("repair"), *target);
      co_await std::move(repairing);
    }
    std::optional<QString> grant;
    std::optional<OrvoHelixRoom> verifiedRoom;
    if (orvoHelixFlag(status, "protected")) {
      QCoro::Task<std::optional<ordered_json>> verifying = orvoVerifyHelix(page, client, *target, status, environment);
      const std::optional<ordered_json> reply = co_await std::move(verifying);
      // Without a completed verification the setup dialog is not opened at all, and no notice is
      // shown.
      if (!reply) co_return false;
      grant = orvoHelixString(*reply, "grant");
      if (reply->contains("verifiedRoom")) verifiedRoom = OrvoHelixRoom::fromJson((*reply)["verifiedRoom"]);
    }
    if (!page) co_return false;
    auto* dialog = new HelixSetupDialog({client, *target, name, status, grant, file, validateStorage, verifiedRoom, environment});
    QFuture<QVariant> closed = orvoShowDialog(page, dialog, {QStringLiteral("helix-setup"), false});
    const QVariant saved = co_await closed;
    // Closing can deliver something other than a bool, so the type is tested too.
    co_return saved.userType() == QMetaType::Bool && saved.toBool();
  } catch (...) {
  }
  if (page) {
    orvoShowSnackBar(page, {QStringLiteral("Helix is unavailable. Sign in and check your connection. Existing protection remains."), 4000});
  }
  co_return false;
}

// Lets the user pick one of the entries and starts the setup for it. The target is returned after
// a completed save; it is empty when nothing was chosen, when the setup was not saved and when the
// file was handed to importLocal.
QCoro::Task<std::optional<OrvoHelixTarget>> showOrvoHelixFileChooser(
    QWidget* context, OrvoAuthController* auth, QList<OrvoHelixChoice> entries,
    std::function<QCoro::Task<void>(QString file)> importLocal, OrvoStorageValidation validateStorage,
    OrvoHelixEnvironment environment) {
  QPointer<QWidget> page(context);
  if (!auth || auth->status() != OrvoAuthStatus::signedIn) {
    if (page) orvoShowSnackBar(page, {QStringLiteral("Sign in to use Helix."), 4000});
    co_return std::nullopt;
  }
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  // The dialog still opens for an empty list, with this line in place of rows.
  if (entries.isEmpty()) {
    auto* empty = new OrvoText(QStringLiteral("Add a file to this orbit first."));
    empty->setTextFormat(Qt::PlainText);
    column->addWidget(empty);
  }
  for (int index = 0; index < entries.size(); ++index) {
    auto* row = new OrvoListRow(entries[index].name);
    row->setObjectName(QStringLiteral("helix-choose-%1").arg(index));
    // The row closes the dialog with its index, which comes back below as the int result.
    QObject::connect(row, &OrvoListRow::clicked, row, [row, index] { orvoCloseModal(row, index); });
    column->addWidget(row);
  }
  auto* scroll = new OrvoScrollView(content);
  content->setAutoFillBackground(false);
  scroll->setMaximumHeight(420);
  auto* box = new OrvoDialogBox(QStringLiteral("Helix · choose a file"), scroll, {});
  QFuture<QVariant> closed = orvoShowDialog(page, box, {QStringLiteral("helix-choose")});
  const QVariant chosen = co_await closed;
  // The type is tested before the value, because a bool false would also convert to 0 and pick the
  // first row.
  if (!page || chosen.userType() != QMetaType::Int || chosen.toInt() < 0 || chosen.toInt() >= entries.size()) {
    co_return std::nullopt;
  }
  const OrvoHelixChoice entry = entries[chosen.toInt()];
  // With an importer given, a local file goes to it and not to the setup dialog. Nothing is
  // returned because the import has no target to report here.
  if (entry.localFile && importLocal) {
    QCoro::Task<void> importing = importLocal(*entry.localFile);
    co_await std::move(importing);
    co_return std::nullopt;
  }
  QCoro::Task<bool> starting = showOrvoHelix(page, auth, entry.localFile, entry.name, entry.target, validateStorage, environment);
  const bool saved = co_await std::move(starting);
  if (!saved) co_return std::nullopt;
  // This is the target the entry came with. One that showOrvoHelix() creates for a local file is
  // not handed back.
  co_return entry.target;
}
