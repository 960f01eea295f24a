/*
 * Shows the fields of the application page open in the browser, lets the user review an answer for
 * each, and sends the selected answers or a saved resume back to that page. load() reads the
 * stored bundle and a scan of the page, and renderFields() turns the result into cards whose
 * controls write to answers_ and selection_. fill() and attach() build requests from that state
 * and pass them to action(), which discards the scanned page afterwards, so another inspection
 * must come before the next request. busy_ keeps these operations from overlapping, and render()
 * carries the state to the widgets. After every await the coroutines check that the sheet still
 * exists and the account is still current before they touch a member.
 */
#include "app/jobs/pages/orvo_application_assist_sheet.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStackedLayout>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/jobs/orvo_application_suggestions.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"

namespace {

using Json = nlohmann::ordered_json;

const QString kInspectFailed =
    QStringLiteral("Unable to inspect this application. Check the browser page and retry. You can complete it manually.");
const QString kFillFailed = QStringLiteral(
    "The application changed or filling could not finish. Some fields may already contain your answers. Inspect again "
    "before retrying; check the browser for remaining steps.");

[[noreturn]] void unreadable() { throw OrvoFormatError(QStringLiteral("Unreadable application fields.")); }

// Reads an absent key or a value of another type as empty text and never throws for it, so it
// serves optional keys as well as those checkedScan has already verified.
QString text(const Json& map, const char* key) {
  const auto it = map.find(key);
  return it != map.end() && it->is_string() ? orvoJsonToQString(it->get_ref<const std::string&>()) : QString();
}

bool flag(const Json& map, const char* key) {
  const auto it = map.find(key);
  return it != map.end() && it->is_boolean() && it->get<bool>();
}

// Only ASCII letters and digits: a page's Unicode digits never pass as an id or a revision.
bool asciiMatch(const QString& value, const QString& pattern) {
  // Anchoring makes the pattern cover the whole value. Without it, "xf12y" would pass as a field
  // id because it contains "f12".
  const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
  return re.match(value).hasMatch();
}

// The validated scan reply: url, revision and fields, or a format error.
Json checkedScan(const Json& reply) {
  // Runs before anything from the reply reaches the sheet. The later code reads url, revision and
  // fields without checking them again, so a key it comes to rely on needs its check here.
  if (!reply.is_object() || text(reply, "protocol") != QLatin1String(kOrvoApplicationProtocol)) unreadable();
  const auto url = reply.find("url");
  if (url == reply.end() || !orvoJobsApplicationUri(*url)) unreadable();
  const auto revision = reply.find("revision");
  // The revision must be exactly 64 lowercase hexadecimal digits; it is sent back unchanged with
  // each fill or attach request.
  if (revision == reply.end() || !revision->is_string() ||
      !asciiMatch(orvoJsonToQString(revision->get_ref<const std::string&>()), QStringLiteral("[a-f0-9]{64}"))) {
    unreadable();
  }
  const auto fields = reply.find("fields");
  if (fields == reply.end() || !fields->is_array() || fields->size() > 100) unreadable();
  QSet<QString> ids;
  for (const Json& field : *fields) {
    if (!field.is_object()) unreadable();
    for (const char* key : {"id", "label", "name", "type"}) {
      const auto it = field.find(key);
      if (it == field.end() || !it->is_string() || orvoJsonToQString(it->get_ref<const std::string&>()).size() > 1000) unreadable();
    }
    const QString id = text(field, "id");
    // Ids run from "f0" to "f999" and must be unique, since answers_, selection_ and fieldOf()
    // identify a field by its id alone. With a duplicate, two cards would share one answer.
    if (!asciiMatch(id, QStringLiteral("f[0-9]{1,3}")) || ids.contains(id)) unreadable();
    ids.insert(id);
    for (const char* key : {"filled", "required"}) {
      const auto it = field.find(key);
      if (it == field.end() || !it->is_boolean()) unreadable();
    }
    // The options array is required for every field type, not just for selects; a text field can
    // carry an empty one.
    const auto options = field.find("options");
    if (options == field.end() || !options->is_array() || options->size() > 400) unreadable();
  }
  return reply;
}

// Checks just the shape that action() relies on to build its message: two arrays, which it counts,
// and a boolean. The entries of the arrays are not examined.
void checkActionReply(const Json& reply) {
  if (!reply.is_object() || text(reply, "protocol") != QLatin1String(kOrvoApplicationProtocol)) unreadable();
  const auto filled = reply.find("filled");
  const auto skipped = reply.find("skipped");
  const auto changed = reply.find("changed");
  if (filled == reply.end() || !filled->is_array() || skipped == reply.end() || !skipped->is_array() ||
      changed == reply.end() || !changed->is_boolean()) {
    unreadable();
  }
}

OrvoText* sheetText(const QString& content, const QString& name = {}) {
  auto* label = new OrvoText(content);
  label->setWordWrap(true);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

// Keeps 79 characters and adds the ellipsis, so a label of 81 characters is shown as 80, while one
// of exactly 80 stays whole.
QString elided(const QString& label) { return label.size() > 80 ? label.left(79) + QStringLiteral("\u2026") : label; }

}  // namespace

// Builds both views, then starts the first inspection. store_ is initialised from the member
// service_, because the parameter has been moved from by then; service_ must therefore stay
// declared before store_ in the class.
OrvoApplicationAssistSheet::OrvoApplicationAssistSheet(OrvoJobsService service, Action applicationAction,
                                                       OrvoAuthController* auth, OrvoApplicationStore::Folders folders,
                                                       QWidget* parent)
    : QWidget(parent),
      service_(std::move(service)),
      applicationAction_(std::move(applicationAction)),
      auth_(auth),
      store_(service_, std::move(folders)) {
  setObjectName(QStringLiteral("orvo-application-assist-sheet"));
  // The press handlers hold this guarded pointer, which becomes null when the sheet is destroyed,
  // so a late press does nothing.
  QPointer<OrvoApplicationAssistSheet> self(this);
  views_ = new QStackedLayout(this);
  accountView_ = new QWidget;
  auto* accountColumn = new QVBoxLayout(accountView_);
  accountColumn->addWidget(sheetText(QStringLiteral("Account changed. Open Jobs again."), QStringLiteral("assist-account-changed")), 0,
                           Qt::AlignCenter);

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 8, 20, 20);
  column->setSpacing(10);
  auto* title = sheetText(QStringLiteral("Application assistant"), QStringLiteral("assist-title"));
  title->setRole(&OrvoTextTheme::titleLarge);
  column->addWidget(title);
  column->addWidget(sheetText(QStringLiteral(
      "Review the destination and selected answers. Fill shares selected answers with this website, which may save or send "
      "them immediately. The app does not click Submit. Review first, then handle verification and remaining steps. Saved "
      "screening answers must be checked for this employer before filling.")));
  urlText_ = sheetText(QString(), QStringLiteral("assist-url"));
  urlText_->setSelectable(true);
  column->addWidget(urlText_);
  scopeText_ = sheetText(QStringLiteral("This inspects visible standard fields on the current page. Embedded forms, custom widgets "
                                        "and later steps may need manual completion."));
  column->addWidget(scopeText_);
  messageText_ = sheetText(QString(), QStringLiteral("assist-message"));
  column->addWidget(messageText_);
  progress_ = new OrvoLinearProgress;
  progress_->setObjectName(QStringLiteral("assist-progress"));
  column->addWidget(progress_);
  cards_ = new QVBoxLayout;
  cards_->setSpacing(10);
  column->addLayout(cards_);
  fillButton_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Fill selected answers"));
  fillButton_->setIconName(QStringLiteral("checklist"));
  fillButton_->setObjectName(QStringLiteral("assist-fill"));
  orvoConnectPress(fillButton_, [self] {
    if (self) self->fill();
  });
  column->addWidget(fillButton_, 0, Qt::AlignLeft);
  inspectButton_ = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Inspect current application page"));
  inspectButton_->setObjectName(QStringLiteral("assist-inspect"));
  orvoConnectPress(inspectButton_, [self] {
    if (self && !self->busy_) self->load();
  });
  column->addWidget(inspectButton_, 0, Qt::AlignLeft);
  auto* back = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Return to application"));
  back->setObjectName(QStringLiteral("assist-return"));
  orvoConnectPress(back, [self] {
    if (self) orvoCloseModal(self);
  });
  column->addWidget(back, 0, Qt::AlignLeft);
  column->addStretch(1);
  auto* scroll = new OrvoScrollView(content);
  scroll->setWidgetResizable(true);
  scroll->setObjectName(QStringLiteral("assist-list"));
  sheetView_ = scroll;
  views_->addWidget(accountView_);
  views_->addWidget(sheetView_);

  // Without a controller no change signal arrives; a switched account is then noticed at the next
  // call to current().
  if (auth_) connect(auth_, &OrvoAuthController::changed, this, [this] { identity(); });
  render();
  // The returned task is dropped. The coroutine starts at once and runs on by itself, which is why
  // load() catches its own failures instead of passing them to a caller.
  load();
}

OrvoApplicationAssistSheet::~OrvoApplicationAssistSheet() = default;

// accountChanged_ is a latch: once identity() has set it, the sheet stays closed to use even if
// the same account signs in again.
bool OrvoApplicationAssistSheet::current() const { return !accountChanged_ && service_.current(); }

// Decides which fields the user must complete in the browser: those already filled, those whose
// wording counts as sensitive and those whose type cannot be typed into. buildField() uses it to
// leave out the editors, and saveAnswer() to refuse storing.
bool OrvoApplicationAssistSheet::manual(const Json& field) const {
  if (flag(field, "filled")) return true;
  const auto context = field.find("context");
  const QString around = context != field.end() && context->is_string() ? orvoJsonToQString(context->get_ref<const std::string&>())
                                                                          : QString();
  // The three texts are joined with spaces so that the last word of one and the first word of the
  // next don't merge and escape a match.
  if (orvoApplicationSensitive(text(field, "label") + QLatin1Char(' ') + text(field, "name") + QLatin1Char(' ') + around)) return true;
  return !orvoApplicationTypable(text(field, "type"));
}

// The pointer leads into fields_ and dangles once load() or identity() replaces that array, so
// don't keep it across an await. Returns null for an unknown id.
const Json* OrvoApplicationAssistSheet::fieldOf(const QString& id) const {
  for (const Json& field : fields_) {
    if (text(field, "id") == id) return &field;
  }
  return nullptr;
}

// Answers a change of the signed-in account. While the account is still current it does nothing;
// otherwise it drops the bundle, the page and the fields, empties each answer and switches to the
// account message.
void OrvoApplicationAssistSheet::identity() {
  if (service_.current()) return;
  bundle_.reset();
  page_.reset();
  fields_ = Json::array();
  for (auto it = answers_.begin(); it != answers_.end(); ++it) it.value().clear();
  accountChanged_ = true;
  fieldsStale_ = true;
  render();
}

// Keeps each id at most once, so the controls may report the same choice twice without harm.
void OrvoApplicationAssistSheet::select(const QString& id, bool on) {
  if (on && !selection_.contains(id)) selection_ << id;
  if (!on) selection_.removeAll(id);
}

// Brings the widgets in line with the state and can be called after any change. Field cards are
// rebuilt only when fieldsStale_ is set; rebuilding them each time busy_ flips would destroy the
// editor the user is working in.
void OrvoApplicationAssistSheet::render() {
  if (!current()) {
    views_->setCurrentWidget(accountView_);
    return;
  }
  views_->setCurrentWidget(sheetView_);
  urlText_->setText(page_ ? page_->url : QString());
  urlText_->setVisible(page_.has_value());
  scopeText_->setVisible(page_.has_value());
  messageText_->setText(message_.value_or(QString()));
  messageText_->setVisible(message_.has_value());
  progress_->setVisible(busy_);
  if (fieldsStale_) renderFields();
  // Must follow renderFields(), which refills busyControls_; the other way round, newly built
  // controls would miss the busy state.
  for (const QPointer<QWidget>& control : busyControls_) {
    if (control) control->setEnabled(!busy_);
  }
  fillButton_->setVisible(page_.has_value());
  fillButton_->setEnabled(!busy_);
  inspectButton_->setEnabled(!busy_);
}

void OrvoApplicationAssistSheet::renderFields() {
  fieldsStale_ = false;
  busyControls_.clear();
  // takeAt() hands over the layout item but not its widget, so both need disposal. The widget is
  // hidden at once and deleted later, from the event loop, because one of its own signals may
  // still be running.
  while (QLayoutItem* item = cards_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  // action() resets page_ but leaves fields_ in place, so this check is what clears the cards
  // after a fill or an attachment.
  if (!page_) return;
  for (const Json& field : fields_) cards_->addWidget(buildField(field));
}

// Builds one card, with the cases in order of precedence: an already filled field gets a note, a
// file field may get the attach button, a field for manual() gets a note, and what remains gets a
// tick and an editor. Files must come before manual(), which might otherwise claim them and hide
// the attach button.
QWidget* OrvoApplicationAssistSheet::buildField(const Json& field) {
  QPointer<OrvoApplicationAssistSheet> self(this);
  const QString id = text(field, "id");
  const QString label = text(field, "label");
  const QString type = text(field, "type");
  auto* card = new OrvoCard;
  card->setObjectName(QStringLiteral("assist-field-") + id);
  auto* column = new QVBoxLayout(card);
  auto* heading = sheetText(label + (flag(field, "required") ? QStringLiteral(" \u2022 Required") : QString()),
                            QStringLiteral("assist-heading-") + id);
  heading->setRole(&OrvoTextTheme::titleSmall);
  heading->setBreaksLongWords(true);  // the form's own label
  column->addWidget(heading);
  // Returns the card so that a branch can add its sentence and finish in one statement.
  const auto note = [&](const QString& sentence) {
    column->addWidget(sheetText(sentence, QStringLiteral("assist-note-") + id));
    return card;
  };
  if (flag(field, "filled")) return note(QStringLiteral("Already has an answer. Kept as entered."));
  if (type == QLatin1String("file")) {
    const bool hasPdf = bundle_ && bundle_->resumePdf();
    note(hasPdf ? QStringLiteral("A saved resume PDF is available.")
                : QStringLiteral("Create or import a resume in Application profile first."));
    static const QRegularExpression resume(QStringLiteral("\\b(resume|cv|curriculum vitae)\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    // The button needs both a stored PDF and a field that names a resume as a whole word: "Upload
    // your CV" matches, "CVS receipt" does not. Other file fields get just the note.
    if (hasPdf && resume.match(label + QLatin1Char(' ') + text(field, "name")).hasMatch()) {
      auto* attachButton = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Attach saved resume to this field"));
      attachButton->setIconName(QStringLiteral("attach_file"));
      attachButton->setObjectName(QStringLiteral("assist-attach-") + id);
      orvoConnectPress(attachButton, [self, id] {
        if (self) self->attach(id);
      });
      column->addWidget(attachButton, 0, Qt::AlignLeft);
      busyControls_ << attachButton;
    }
    return card;
  }
  if (manual(field)) return note(QStringLiteral("Complete this question yourself in the browser."));

  auto* tick = new OrvoCheckbox(QStringLiteral("Fill this answer"));
  tick->setObjectName(QStringLiteral("assist-select-") + id);
  // Set before the signal is connected, so restoring the state is not mistaken for a choice by the
  // user. The dropdown and the text box below follow the same order.
  tick->setChecked(selection_.contains(id));
  connect(tick, &OrvoCheckbox::toggled, this, [this, id](bool on) { select(id, on); });
  column->addWidget(tick, 0, Qt::AlignLeft);
  busyControls_ << tick;
  QPointer<OrvoCheckbox> tickRef(tick);
  if (type == QLatin1String("select")) {
    const QList<OrvoApplicationOption> options = orvoApplicationEnabledOptions(field);
    auto* choose = new OrvoDropdown;
    choose->setObjectName(QStringLiteral("assist-choice-") + id);
    choose->setHint(QStringLiteral("Choose an answer"));
    QStringList labels;
    int shown = -1;
    for (qsizetype i = 0; i < options.size(); ++i) {
      labels << elided(options[i].label);
      // For a select field, answers_ holds the option's value, not its label. If no option has the
      // stored value, shown stays -1 and nothing is preselected.
      if (options[i].value == answers_.value(id)) shown = int(i);
    }
    choose->setItems(labels);
    choose->setCurrentIndex(shown);
    // The options are captured by value, so an index keeps its meaning for this dropdown even
    // after fields_ has been replaced.
    connect(choose, &OrvoDropdown::currentIndexChanged, this, [this, id, options, tickRef](int index) {
      if (index < 0 || index >= options.size() || !current()) return;
      answers_[id] = options[index].value;
      // Choosing an option also selects the field for filling. The tick is updated afterwards, and
      // the second select() call its signal may cause changes nothing.
      select(id, true);
      if (tickRef) tickRef->setChecked(true);
    });
    column->addWidget(choose);
    busyControls_ << choose;
  } else {
    auto* box = new OrvoTextArea(QStringLiteral("Your reviewed answer"));
    box->setObjectName(QStringLiteral("assist-answer-") + id);
    box->setLines(1, 4);
    box->setMaxLength(8000);
    box->setText(answers_.value(id));
    // Typing stores the answer but does not tick the field; picking saved profile information
    // below does both.
    connect(box, &OrvoTextArea::textChanged, this, [this, id, box] { answers_[id] = box->text(); });
    column->addWidget(box);
    busyControls_ << box;
    if (bundle_) {
      const QList<QPair<QString, QString>> choices = orvoApplicationValueChoices(bundle_->profile());
      auto* pick = new OrvoDropdown;
      pick->setObjectName(QStringLiteral("assist-profile-") + id);
      pick->setHint(QStringLiteral("Use saved profile information"));
      QStringList captions;
      for (const auto& [caption, value] : choices) captions << elided(caption);
      pick->setItems(captions);
      pick->setCurrentIndex(-1);
      QPointer<OrvoTextArea> boxRef(box);
      connect(pick, &OrvoDropdown::currentIndexChanged, this, [this, id, choices, boxRef, tickRef](int index) {
        if (index < 0 || index >= choices.size() || !current()) return;
        if (boxRef) boxRef->setText(choices[index].second);
        answers_[id] = choices[index].second;
        select(id, true);
        if (tickRef) tickRef->setChecked(true);
      });
      column->addWidget(pick);
      busyControls_ << pick;
    }
  }
  auto* keep = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Save this answer for reuse"));
  keep->setObjectName(QStringLiteral("assist-save-") + id);
  orvoConnectPress(keep, [self, id] {
    if (self) self->saveAnswer(id);
  });
  column->addWidget(keep, 0, Qt::AlignLeft);
  busyControls_ << keep;
  return card;
}

// Inspects the page: reads the stored bundle, requests a scan, checks it and prepares the answers.
// A failure in any of these steps ends in the same message and leaves the previous page, fields
// and answers as they were.
QCoro::Task<void> OrvoApplicationAssistSheet::load() {
  if (!current()) co_return;
  QPointer<OrvoApplicationAssistSheet> self(this);
  const auto live = [self] { return self && self->current(); };
  busy_ = true;
  render();
  // The store and the action are copied into the coroutine frame so that the awaited work does not
  // depend on members of a sheet that may be destroyed meanwhile.
  const OrvoApplicationStore store = store_;
  const Action send = applicationAction_;
  std::exception_ptr failure;
  try {
    auto loading = store.load();
    OrvoApplicationBundle bundle = co_await std::move(loading);
    // Leaves without clearing busy_ or rendering, since the sheet may be gone. The same holds for
    // the other live() exits.
    if (!live()) co_return;
    if (!send) unreadable();
    auto scanning = send(Json{{"action", "scan"}});
    const Json reply = co_await std::move(scanning);
    if (!live()) co_return;
    const Json scan = checkedScan(reply);
    const Json& fields = scan["fields"];
    const QList<QPair<QString, QString>> proposals = orvoApplicationSuggestions(bundle.profile(), fields, true);
    // The two lists differ in purpose: the first supplies answers to show, the second the fields
    // to tick. If the first covers f1 and f2 and the second just f1, both cards show an answer but
    // only f1 starts selected.
    const QList<QPair<QString, QString>> chosen = orvoApplicationSuggestions(bundle.profile(), fields, false);
    QHash<QString, QString> answers;
    // Gives every scanned field an entry, empty at first, which the proposals then overwrite.
    for (const Json& field : fields) answers.insert(text(field, "id"), QString());
    for (const auto& [id, proposal] : proposals) answers.insert(id, proposal);
    QStringList selection;
    for (const auto& [id, proposal] : chosen) selection << id;
    // The members change only from here on, after everything that can reject the reply has run, so
    // the answers, page and fields belong to one scan.
    self->answers_ = std::move(answers);
    self->selection_ = std::move(selection);
    self->bundle_ = std::move(bundle);
    self->page_ = Page{text(scan, "url"), text(scan, "revision")};
    self->fields_ = fields;
    self->fieldsStale_ = true;
    self->message_.reset();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!live()) co_return;
  if (failure) {
    orvoLog("Jobs", QStringLiteral("inspecting an application failed: ") + orvoFailureTypeName(failure));
    self->message_ = kInspectFailed;
  }
  self->busy_ = false;
  self->render();
}

// Sends the selected answers that are not blank. It needs a scanned page, and since action() drops
// the page, a second fill needs a new inspection.
QCoro::Task<void> OrvoApplicationAssistSheet::fill() {
  if (busy_ || !page_ || !current()) co_return;
  Json values = Json::object();
  for (const QString& id : selection_) {
    const QString answer = orvoTrim(answers_.value(id));
    // Blank answers are left out even when ticked: with f1 as "Ann " and f2 as "  ", the request
    // holds just f1 with "Ann". If nothing remains, the user gets a message and no request is
    // sent.
    if (!answer.isEmpty()) values[id.toStdString()] = orvoJsonText(answer);
  }
  if (values.empty()) {
    message_ = QStringLiteral("Select an answer to fill.");
    render();
    co_return;
  }
  // The address and revision come from the scan the user reviewed, so the request names the exact
  // page state its answers were meant for.
  Json request = {{"action", "fill"}, {"url", orvoJsonText(page_->url)}, {"revision", orvoJsonText(page_->revision)},
                  {"values", std::move(values)}};
  auto acting = action(std::move(request));
  co_await std::move(acting);
}

// Sends the stored resume to one file field. The id is taken by value because the coroutine keeps
// using it after the press handler's own copy may be gone.
QCoro::Task<void> OrvoApplicationAssistSheet::attach(QString id) {
  if (!bundle_ || !bundle_->resumePdf() || !page_ || busy_ || !current()) co_return;
  Json request = {{"action", "attach"},
                  {"url", orvoJsonText(page_->url)},
                  {"revision", orvoJsonText(page_->revision)},
                  {"field", orvoJsonText(id)},
                  {"pdf", bundle_->resumePdf()->toBase64().toStdString()}};
  auto acting = action(std::move(request));
  co_await std::move(acting);
}

// Shared last step of fill() and attach(); both check busy_, the page and the account beforehand.
// Failures are caught and turned into a message, so the callers need no handling of their own.
QCoro::Task<void> OrvoApplicationAssistSheet::action(Json request) {
  QPointer<OrvoApplicationAssistSheet> self(this);
  const auto live = [self] { return self && self->current(); };
  busy_ = true;
  render();
  const Action send = applicationAction_;
  std::optional<Json> reply;
  try {
    if (!send) unreadable();
    auto sending = send(std::move(request));
    Json answer = co_await std::move(sending);
    if (!live()) co_return;
    checkActionReply(answer);
    reply = std::move(answer);
  } catch (...) {
    orvoLog("Jobs", QStringLiteral("filling an application failed: ") + orvoFailureTypeName(std::current_exception()));
  }
  if (!live()) co_return;
  // Dropped after success and failure alike: even a failed request may have changed some fields,
  // so the old revision no longer describes the page. The cards and the fill button disappear
  // until the next inspection.
  self->page_.reset();
  self->fieldsStale_ = true;
  if (reply) {
    // The counts are the array sizes: three filled and one skipped gives "Filled 3 fields; 1 need
    // attention."
    self->message_ = QStringLiteral("Filled %1 fields; %2 need attention. ").arg((*reply)["filled"].size()).arg((*reply)["skipped"].size()) +
                     ((*reply)["changed"].get<bool>() ? QStringLiteral("The page changed. ") : QString()) +
                     QStringLiteral("Review the application in the browser, then inspect the next step. Nothing was marked "
                                    "submitted by the app.");
  } else {
    self->message_ = kFillFailed;
  }
  self->busy_ = false;
  self->render();
}

// Stores the answer in the application profile under the field's label as the question. It returns
// silently for an unknown field, a blank answer, a busy sheet, a changed account or a field for
// manual().
QCoro::Task<void> OrvoApplicationAssistSheet::saveAnswer(QString id) {
  const Json* field = fieldOf(id);
  if (!field) co_return;
  QString answer = orvoTrim(answers_.value(id));
  if (answer.isEmpty() || busy_ || !current() || manual(*field)) co_return;
  const QString label = text(*field, "label");
  if (label == kOrvoUnlabeledField) {
    // Every unlabeled field of every form would share this question.
    message_ = QStringLiteral("Choose an answer before saving it.");
    render();
    co_return;
  }
  if (text(*field, "type") == QLatin1String("select")) {
    QList<OrvoApplicationOption> matching;
    for (const OrvoApplicationOption& option : orvoApplicationEnabledOptions(*field)) {
      if (option.value == answer) matching << option;
    }
    // A select's value belongs to one form, so the visible label is stored instead: value "3"
    // labelled "Yes" is kept as "Yes". Two options sharing the value would leave the label
    // ambiguous, so exactly one must match.
    if (matching.size() != 1 || orvoTrim(matching[0].label).isEmpty()) {
      message_ = QStringLiteral("Choose an answer before saving it.");
      render();
      co_return;
    }
    answer = orvoTrim(matching[0].label);
  }
  QPointer<OrvoApplicationAssistSheet> self(this);
  const auto live = [self] { return self && self->current(); };
  busy_ = true;
  render();
  const OrvoApplicationStore store = store_;
  bool saved = false;
  try {
    // Starts from the stored bundle rather than bundle_, so profile changes saved since the
    // inspection are not overwritten with older data.
    auto loading = store.load();
    const OrvoApplicationBundle loaded = co_await std::move(loading);
    if (!live()) co_return;
    Json map = loaded.profile().toMap();
    Json kept = Json::array();
    for (const Json& entry : map["answers"]) {
      // Dropping entries with the same question before appending leaves one answer per question,
      // with the newest last.
      if (text(entry, "question") != label) kept.push_back(entry);
    }
    kept.push_back(Json{{"question", orvoJsonText(label)}, {"answer", orvoJsonText(answer)}});
    map["answers"] = std::move(kept);
    // The resume has to be passed along, because the bundle is saved as a whole and would
    // otherwise lose it.
    OrvoApplicationBundle updated(OrvoApplicationProfile::fromMap(map), loaded.resumePdf());
    auto saving = store.save(std::move(updated));
    co_await std::move(saving);
    // Reached only once the save has finished without throwing. bundle_ keeps its earlier profile,
    // so this sheet picks up the new answer at its next load().
    saved = true;
  } catch (...) {
    orvoLog("Jobs", QStringLiteral("saving a reusable answer failed: ") + orvoFailureTypeName(std::current_exception()));
  }
  if (!live()) co_return;
  self->message_ = saved ? QStringLiteral("Answer saved for future review.")
                         : QStringLiteral("Unable to save that answer. It remains available here.");
  self->busy_ = false;
  self->render();
}

// Packages the sheet for the browser: an account test and a factory, each with its own copy of the
// service, so neither depends on the caller's value. The factory passes no parent, so whoever
// calls it must place or delete the widget.
OrvoBrowserApplicationService orvoJobsBrowserApplicationService(OrvoJobsService service) {
  OrvoBrowserApplicationService made;
  made.isCurrent = [service] { return service.current(); };
  made.makeSheet = [service](OrvoBrowserApplicationService::Action applicationAction, OrvoAuthController* auth) -> QWidget* {
    return new OrvoApplicationAssistSheet(service, std::move(applicationAction), auth);
  };
  return made;
}
