/*
 * Shows the journal editor, drives a report run and lists the finished reports with their resource
 * tiles. Handlers change a few state fields (loaded_, generating_, progress_, error_, reports_,
 * ended_) and then call render(), which sets the widgets from them. The delayed save and the
 * report run wait for load() to succeed, and both are refused while a report runs or once the
 * account no longer matches the store. The tasks can outlive the page, so after a wait they check
 * a guarded pointer before touching it. Cards and tiles are reused while their data is unchanged.
 */
#include "app/trinity/pages/orvo_rozezorir_page.h"

#include <QtCore/QUuid>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPlainTextEdit>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/chrome/orvo_phone_scaffold.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_text.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_selectable_text.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/trinity/pages/orvo_trinity_tube_rows.h"

namespace {

const char* const kRozLoadFailed = "Your journal could not be opened. Its files have been preserved.";
const char* const kRozSaveFailed = "Your latest changes could not be saved. Keep this page open.";
const char* const kRozNewRunFailed = "The new run could not be saved. Your existing journal is retained.";
const char* const kRozRunFailed =
    "The report could not finish. Your journal and run ID are saved; you can check the same run again.";
const char* const kRozSignInAgain = "Sign in again to reopen your journal.";

OrvoText* rozText(const QString& text, OrvoText::Role role = &OrvoTextTheme::bodyMedium, const QString& name = {}) {
  auto* label = new OrvoText(text);
  label->setRole(role);
  label->setWordWrap(true);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

QWidget* rozGap(int height) {
  auto* gap = new QWidget;
  gap->setFixedHeight(height);
  return gap;
}

// A shown widget that takes its place in the layout only while visible, with space above and below.
QWidget* rozPadded(QWidget* child, int vertical) {
  // Visibility is set on this holder, not on the child, so the padding goes away with it. For the
  // error text the holder is reached through parentWidget().
  auto* holder = new QWidget;
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(0, vertical, 0, vertical);
  column->addWidget(child);
  return holder;
}

}  // namespace

// Tiles.

RozezorirResourceTiles::RozezorirResourceTiles(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
}

// Builds a tile's title. Metadata {"capability":"search","issueIds":["a","b"]} gives "search • a,
// b"; absent or unreadable metadata, or issueIds that is not an array, falls back to the operation
// id.
QString RozezorirResourceTiles::label(const QString& operationId, const std::optional<QString>& metadata) {
  if (metadata) {
    const OrvoJson parsed = orvoJsonParseOrNull(metadata->toUtf8());
    const auto ids = parsed.is_object() ? parsed.find("issueIds") : parsed.end();
    if (parsed.is_object() && ids != parsed.end() && ids->is_array()) {
      const auto capability = parsed.find("capability");
      QString head;
      if (capability != parsed.end()) {
        head = capability->is_string() ? orvoJsonToQString(capability->get<std::string>())
                                       : QString::fromStdString(orvoJsonEncode(*capability));
      }
      QStringList issues;
      for (const OrvoJson& id : *ids) {
        issues << (id.is_string() ? orvoJsonToQString(id.get<std::string>()) : QString::fromStdString(orvoJsonEncode(id)));
      }
      return head + QStringLiteral(" • ") + issues.join(QStringLiteral(", "));
    }
  }
  return QStringLiteral("Original resource contribution (") + operationId + QLatin1Char(')');
}

// Brings the tiles in line with the operations of one report. For report r1 the entry
// "r1/search/2" with value "done:text" gives operation id "search", title data from
// "r1/@metadata/search" and body "text". Entries without the "done:" mark get no tile.
void RozezorirResourceTiles::showFor(const QString& reportId, const RozezorirOperations& operations) {
  if (reportId != reportId_) {
    for (auto& [key, tile] : tiles_) delete tile.row;
    tiles_.clear();
    reportId_ = reportId;
  }
  const QString prefix = reportId + QLatin1Char('/');
  QList<std::pair<QString, Tile>> built;
  for (auto it = operations.cbegin(); it != operations.cend(); ++it) {
    if (!it.key().startsWith(prefix) || !it.value().startsWith(QLatin1String("done:"))) continue;
    const QString rest = it.key().mid(prefix.size());
    const QString operationId = rest.section(QLatin1Char('/'), 0, 0);
    const QString metadataKey = prefix + QStringLiteral("@metadata/") + operationId;
    const std::optional<QString> metadata =
        operations.contains(metadataKey) ? std::optional<QString>(operations.value(metadataKey)) : std::nullopt;
    Tile tile;
    // An unchanged entry keeps its row, and with it whatever state the user left it in; a changed
    // value or changed metadata gets a new row.
    for (auto kept = tiles_.begin(); kept != tiles_.end(); ++kept) {
      if (kept->first == it.key() && kept->second.value == it.value() && kept->second.metadata == metadata) {
        tile = kept->second;
        kept->second.row = nullptr;  // taken over
        break;
      }
    }
    if (!tile.row) {
      tile.value = it.value();
      tile.metadata = metadata;
      tile.row = new OrvoExpandableRow(label(operationId, metadata));
      tile.row->setObjectName(QStringLiteral("rozezorir-tile"));
      auto* body = new QVBoxLayout(tile.row->body());
      body->setContentsMargins(12, 12, 12, 12);
      // Cuts the five characters of "done:".
      auto* text = new OrvoSelectableText(it.value().mid(5));
      text->setObjectName(QStringLiteral("rozezorir-tile-text"));
      body->addWidget(text);
    }
    built.append({it.key(), tile});
  }
  for (auto& [key, tile] : tiles_) delete tile.row;  // entries that no longer qualify
  tiles_ = built;
  for (auto& [key, tile] : tiles_) {
    column_->removeWidget(tile.row);  // kept rows move into order
    column_->addWidget(tile.row);
  }
}

// Page.

RozezorirPage::RozezorirPage(Inputs inputs, OrvoClock* clock, QWidget* parent)
    : QWidget(parent), in_(std::move(inputs)), clock_(clock ? clock : &OrvoClock::system()) {
  setObjectName(QStringLiteral("rozezorir-page"));
  saveTimer_ = new OrvoClockTimer(*clock_, this);
  saveTimer_->setSingleShot(true);
  connect(saveTimer_, &OrvoClockTimer::timeout, this, [this] { save(); });

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(0);
  column->addWidget(rozText(QStringLiteral("Rozezorir"), &OrvoTextTheme::headlineLarge));
  column->addWidget(rozGap(12));
  column->addWidget(rozText(QStringLiteral("Get it all out."), &OrvoTextTheme::headlineSmall));
  column->addWidget(rozGap(8));
  column->addWidget(rozText(QStringLiteral(
      "Write down everything that’s bothering you, unfinished, confusing, or weighing on your mind. It doesn’t need "
      "to be neat. Keep going until you feel you’ve gotten it all out. When you’re ready, let Rozezorir take it from "
      "here.")));
  column->addWidget(rozGap(20));
  auto* loading = new OrvoLinearProgress;
  loading->setValue(std::nullopt);
  loading->setObjectName(QStringLiteral("rozezorir-loading"));
  loading_ = loading;
  column->addWidget(loading_);
  journal_ = new OrvoTextArea;
  journal_->setObjectName(QStringLiteral("rozezorir-journal"));
  journal_->setVariant(OrvoFieldVariant::outlined);
  journal_->setHint(QStringLiteral("What’s on your mind?"));
  journal_->setLines(8, 4000);
  journal_->setMaxLength(kJournalLimit);
  connect(journal_, &OrvoTextArea::textChanged, this, [this] { changed(); });
  column->addWidget(journal_);
  column->addWidget(rozGap(12));
  column->addWidget(rozText(QStringLiteral(
      "Your notebook and saved reports stay on this phone. Creating a report sends relevant text to the selected "
      "services. Rozezorir’s temporary coordinator copy expires after 24 hours; connected services follow their own "
      "data policies.")));
  column->addWidget(rozGap(12));
  generate_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Take it from here"));
  generate_->setObjectName(QStringLiteral("rozezorir-generate"));
  generate_->setIconName(QStringLiteral("auto_awesome"));
  // The slots start coroutines and drop the returned task; a QCoro task runs on without being
  // awaited.
  connect(generate_, &OrvoButton::clicked, this, [this] { generate(); });
  column->addWidget(generate_);
  startNew_ = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Start a new report instead"));
  startNew_->setObjectName(QStringLiteral("rozezorir-new-run"));
  connect(startNew_, &OrvoButton::clicked, this, [this] { startNew(); });
  column->addWidget(startNew_);

  auto* progressLine = new QWidget;
  auto* progressRow = new QHBoxLayout(progressLine);
  progressRow->setContentsMargins(0, 0, 0, 0);
  progressRow->setSpacing(10);
  auto* spinner = new OrvoCircularProgress;
  spinner->setValue(std::nullopt);
  spinner->setFixedSize(18, 18);
  progressRow->addWidget(spinner);
  progressText_ = rozText(QString(), &OrvoTextTheme::bodyMedium, QStringLiteral("rozezorir-progress"));
  progressText_->setBreaksLongWords(true);  // names the issue being written up
  progressRow->addWidget(progressText_, 1);
  progressRow_ = rozPadded(progressLine, 12);
  column->addWidget(progressRow_);
  errorText_ = new tube::ThemedText(QString(), &OrvoTextTheme::bodyMedium,
                                    [](const OrvoThemeData& theme) { return theme.colorScheme.error; });
  errorText_->setObjectName(QStringLiteral("rozezorir-error"));
  column->addWidget(rozPadded(errorText_, 12));

  reportsArea_ = new QWidget;
  auto* reports = new QVBoxLayout(reportsArea_);
  reports->setContentsMargins(0, 24, 0, 0);
  reports->setSpacing(0);
  reports->addWidget(rozText(QStringLiteral("Your reports"), &OrvoTextTheme::titleLarge));
  auto* cards = new QWidget;
  reportsColumn_ = new QVBoxLayout(cards);
  reportsColumn_->setContentsMargins(0, 0, 0, 0);
  reports->addWidget(cards);
  column->addWidget(reportsArea_);
  column->addStretch(1);

  auto* scroll = new OrvoScrollView(content);
  scroll->setWidgetResizable(true);
  QPointer<RozezorirPage> self(this);
  OrvoPhoneScaffold::Fields fields;
  fields.child = new OrvoTamberloModuleFrame(scroll);
  fields.onBack = [self] {
    if (self) self->leave(false);
  };
  fields.onHome = [self] {
    if (self) self->leave(true);
  };
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new OrvoPhoneScaffold(std::move(fields)));

  if (in_.auth) connect(in_.auth, &OrvoAuthController::changed, this, [this] { accountChanged(); });
  if (in_.job) connect(in_.job, &RozezorirJob::changed, this, [this] { backgroundChanged(); });
  // Drawn right away so the loading bar shows while load() waits; load() renders again when it is
  // done.
  render();
  load();
}

// Writes the last edits that the delayed save had not reached. The journal is read here while the
// editor, a child widget, still exists.
RozezorirPage::~RozezorirPage() {
  saveTimer_->stop();
  // Disconnected first, so that nothing set off below can call back into a page being destroyed.
  if (in_.auth) disconnect(in_.auth, nullptr, this, nullptr);
  if (in_.job) disconnect(in_.job, nullptr, this, nullptr);
  if (in_.onDispose) in_.onDispose();
  // Before a successful load the editor is empty, and saving it would overwrite the stored
  // journal. While a report runs, saving is left out as in save().
  if (loaded_ && current() && !generating_ && !running()) {
    // Not waited for; a failure here has no one left to tell.
    [](RozezorirStore store, QString text, QList<RozezorirReport> reports) -> QCoro::Task<void> {
      // The lambda captures nothing and takes its arguments by value; they live in the coroutine's
      // frame and so survive the page.
      try {
        auto saving = store.save(text, reports, store.pendingId());
        co_await std::move(saving);
      } catch (...) {
      }
    }(in_.store, journal_->text(), reports_);
  }
}

// True while the signed-in account owns the store and the page has not ended. ended_ is never
// reset, so signing in again does not revive this page.
bool RozezorirPage::current() const {
  if (ended_) return false;
  const std::optional<QString> uid = in_.currentUid ? in_.currentUid() : std::nullopt;
  return uid && *uid == in_.store.owner();
}

bool RozezorirPage::running() const { return in_.job && in_.job->isRunning(); }

void RozezorirPage::setJournal(const QString& text) {
  // Tells changed() that the text comes from the program, so it neither drops the pending run nor
  // starts a save.
  settingText_ = true;
  journal_->setText(text);
  settingText_ = false;
}

// Fills the page from the store. On failure loaded_ stays false, which keeps the editor disabled
// and stops save() from writing over a journal that could not be read. If the account changed
// while loading, nothing is put into the page.
QCoro::Task<void> RozezorirPage::load() {
  QPointer<RozezorirPage> self(this);
  const RozezorirStore store = in_.store;
  bool failed = false;
  try {
    auto loading = store.load();
    co_await std::move(loading);
  } catch (...) {
    failed = true;
  }
  if (!self) co_return;
  if (failed) {
    self->error_ = QString::fromUtf8(kRozLoadFailed);
  } else if (self->current()) {
    self->setJournal(store.draft());
    self->reports_ = store.reports();
    self->loaded_ = true;
    // A report started from an earlier page may still be running; show where it is.
    if (self->running()) self->progress_ = self->in_.job->progress();
  }
  self->render();
}

void RozezorirPage::changed() {
  if (settingText_ || generating_ || running()) return;
  // A pending run belongs to the text it was started with, so an edit gives up its id and the
  // button offers a new report.
  in_.store.dropPending();
  render();
  // The delay is in milliseconds and the timer counts microseconds; the cast widens before
  // multiplying.
  saveTimer_->start(qint64(kSaveDelayMs) * 1000);
}

// Writes the draft with the reports and pending id kept as they are. The conditions are checked
// here because a run may have begun, or the account changed, since the edit that started the
// timer.
QCoro::Task<void> RozezorirPage::save() {
  if (!loaded_ || !current() || generating_ || running()) co_return;
  QPointer<RozezorirPage> self(this);
  const RozezorirStore store = in_.store;
  bool failed = false;
  try {
    auto saving = store.save(journal_->text(), reports_, store.pendingId());
    co_await std::move(saving);
  } catch (...) {
    failed = true;
  }
  if (!self || !failed || !self->current()) co_return;
  self->error_ = QString::fromUtf8(kRozSaveFailed);
  self->render();
}

// Saves the same journal without a pending id, so the next generate() makes a new one. If the save
// fails, only the error changes on the page.
QCoro::Task<void> RozezorirPage::startNew() {
  QPointer<RozezorirPage> self(this);
  const RozezorirStore store = in_.store;
  bool failed = false;
  try {
    auto saving = store.save(journal_->text(), store.reports(), std::nullopt);
    co_await std::move(saving);
  } catch (...) {
    failed = true;
  }
  if (!self || !self->current()) co_return;
  if (failed) {
    self->error_ = QString::fromUtf8(kRozNewRunFailed);
  } else {
    self->error_.reset();
  }
  self->render();
}

// Runs one report from the journal. generating_ is set before the first wait, so a second click
// returns at the first test and save() stays out until the run ends.
QCoro::Task<void> RozezorirPage::generate() {
  if (!loaded_ || !current() || generating_ || running() || orvoIsBlank(journal_->text())) co_return;
  // The run is given the text itself, so the delayed save is no longer needed.
  saveTimer_->stop();
  const QString journal = journal_->text();
  // A pending id is used again, which continues that run; otherwise a new id is made.
  const QString reportId = in_.store.pendingId().value_or(QUuid::createUuid().toString(QUuid::WithoutBraces));
  generating_ = true;
  error_.reset();
  progress_ = QStringLiteral("Saving your journal…");
  render();
  QPointer<RozezorirPage> self(this);
  if (current() && in_.job) {
    const QPointer<RozezorirJob> job(in_.job);
    std::optional<QString> failure;
    try {
      // The job can outlive the page and report progress later, hence the tests on each sentence.
      auto running = job->run(reportId, journal, [self](QString sentence) {
        if (!self || !self->current()) return;
        self->progress_ = sentence;
        self->render();
      });
      co_await std::move(running);
    } catch (const OrvoStateError& error) {
      // A state error's own message is shown, such as "Account changed."; other failures get the
      // general text.
      failure = error.message();
    } catch (...) {
      failure = QString::fromUtf8(kRozRunFailed);
    }
    if (self && self->current()) {
      if (failure) {
        self->error_ = failure;
      } else {
        self->reports_ = self->in_.store.reports();
      }
    }
  }
  if (!self || !self->current()) co_return;
  self->generating_ = false;
  self->progress_.reset();
  self->render();
  // The outcome shows below the button, often below the fold: bring it to the user.
  if (self->error_) {
    orvoScrollIntoView(self->errorText_->parentWidget());
  } else if (!self->reports_.isEmpty() && self->cards_.contains(self->reports_.first().id)) {
    // The new report's head, with the heading above it; the report itself reads on from there.
    QWidget* card = self->cards_.value(self->reports_.first().id).second;
    if (auto* date = card->findChild<QWidget*>(QStringLiteral("rozezorir-report-date"))) orvoScrollIntoView(date, 80);
  }
}

// Follows a run that this page did not start, such as one found running when the page was opened.
// While the page's own run is going, generate() handles progress and errors, so this stays out.
void RozezorirPage::backgroundChanged() {
  if (!current() || generating_ || !in_.job) return;
  reports_ = in_.store.reports();
  error_ = in_.job->lastError();
  if (running()) {
    progress_ = in_.job->progress();
  } else {
    progress_.reset();
  }
  render();
}

// Ends the page for good once the account no longer matches. Changes that leave the account the
// same return at once, as does a call after the end.
void RozezorirPage::accountChanged() {
  if (current() || ended_) return;
  if (in_.job) in_.job->close();
  saveTimer_->stop();
  // Set before the journal is cleared, so current() is false and the empty text cannot be saved
  // over the stored one.
  ended_ = true;
  setJournal(QString());
  reports_.clear();
  error_ = QString::fromUtf8(kRozSignInAgain);
  render();
}

void RozezorirPage::leave(bool home) {
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  if (!navigator) return;
  if (home) {
    const QList<OrvoRoute*> routes = navigator->routes();
    if (routes.isEmpty()) return;
    OrvoRoute* first = routes.first();
    navigator->popUntil([first](OrvoRoute* route) { return route == first; });
    return;
  }
  OrvoRoute* top = navigator->currentRoute();
  // Back pops only when the top route holds this page, so a late click cannot close something
  // opened over it.
  if (top && top->widget() && (top->widget() == this || top->widget()->isAncestorOf(this))) navigator->pop();
}

// Reads the report's stored JSON array. An element missing appId, action or reason, or with one
// that is not a string, is skipped and the others are kept; text that is not an array gives an
// empty list.
QList<RozezorirRecommendation> RozezorirPage::recommendationsOf(const RozezorirReport& report) {
  const QString text = report.recommendations.isNull() ? QStringLiteral("[]") : report.recommendations;
  const OrvoJson parsed = orvoJsonParseOrNull(text.toUtf8());
  QList<RozezorirRecommendation> out;
  if (!parsed.is_array()) return out;
  for (const OrvoJson& element : parsed) {
    if (!element.is_object()) continue;
    const auto field = [&element](const char* key) -> std::optional<QString> {
      const auto it = element.find(key);
      if (it == element.end() || !it->is_string()) return std::nullopt;
      return orvoJsonToQString(it->get<std::string>());
    };
    const std::optional<QString> appId = field("appId"), action = field("action"), reason = field("reason");
    if (appId && action && reason) out.append({*appId, *action, *reason});
  }
  return out;
}

// Sets the widgets from the current state and may be called at any time after the constructor has
// made them. It starts nothing and saves nothing.
void RozezorirPage::render() {
  const bool busy = generating_ || running();
  const bool now = current();
  // An error also ends the loading bar, since after a failed load loaded_ stays false.
  loading_->setVisible(!loaded_ && !error_);
  journal_->setEnabled(loaded_ && now);
  // Read-only rather than disabled, so the text can still be scrolled and selected during a run.
  journal_->setReadOnly(busy);
  const bool pending = in_.store.pendingId().has_value();
  generate_->setText(busy ? QStringLiteral("Working on your report…")
                          : pending ? QStringLiteral("Continue saved report") : QStringLiteral("Take it from here"));
  generate_->setEnabled(loaded_ && now && !busy);
  startNew_->setVisible(pending && !busy);
  progressRow_->setVisible(progress_.has_value());
  progressText_->setText(progress_.value_or(QString()));
  progressText_->setAccessibleName(progress_.value_or(QString()));
  errorText_->parentWidget()->setVisible(error_.has_value());
  errorText_->setText(error_.value_or(QString()));
  renderReports();
}

// Matches cards to reports by id. An equal report keeps its card, a changed one gets a new card,
// and cards left in cards_ at the end belong to reports that are gone.
void RozezorirPage::renderReports() {
  reportsArea_->setVisible(!reports_.isEmpty());
  QHash<QString, std::pair<RozezorirReport, QWidget*>> kept;
  QList<QWidget*> order;
  for (const RozezorirReport& report : std::as_const(reports_)) {
    // With two reports of one id the first is shown.
    if (kept.contains(report.id)) continue;
    auto found = cards_.find(report.id);
    QWidget* card = nullptr;
    if (found != cards_.end() && found->first == report) {
      card = found->second;
      // Taken out of cards_ so the clean-up loop below does not delete it.
      cards_.erase(found);
    } else {
      if (found != cards_.end()) {
        delete found->second;
        cards_.erase(found);
        // The tiles widget is a child of the deleted card, so its pointer must go too.
        tiles_.remove(report.id);
      }
      card = reportCard(report);
    }
    kept.insert(report.id, {report, card});
    order << card;
    // Operations can change while the report stays equal, so tiles are refreshed for kept cards as
    // well.
    if (RozezorirResourceTiles* tiles = tiles_.value(report.id)) tiles->showFor(report.id, *in_.store.operations());
  }
  for (auto it = cards_.begin(); it != cards_.end(); ++it) {
    tiles_.remove(it.key());
    delete it->second;
  }
  cards_ = kept;
  for (QWidget* card : std::as_const(order)) {
    // Removed and added again in turn, so the layout follows the order of reports_.
    reportsColumn_->removeWidget(card);
    reportsColumn_->addWidget(card);
  }
}

// Builds the card for one state of a report. The tiles widget is left empty here; renderReports()
// fills it right after, through tiles_.
QWidget* RozezorirPage::reportCard(const RozezorirReport& report) {
  auto* card = new OrvoCard;
  card->setObjectName(QStringLiteral("rozezorir-report"));
  card->setProperty("reportId", report.id);
  auto* column = new QVBoxLayout(card);
  column->setSpacing(0);
  // Shows the part before the "T"; a value without one is shown whole.
  column->addWidget(rozText(report.createdAt.section(QLatin1Char('T'), 0, 0), &OrvoTextTheme::labelLarge,
                            QStringLiteral("rozezorir-report-date")));
  column->addWidget(rozGap(12));
  if (report.completion == QLatin1String("partial")) {
    column->addWidget(rozText(QStringLiteral("Some resources were unavailable. See the report for remaining gaps."),
                              &OrvoTextTheme::bodyMedium, QStringLiteral("rozezorir-report-partial")));
  }
  auto* text = new OrvoSelectableText(report.text);
  text->setObjectName(QStringLiteral("rozezorir-report-text"));
  column->addWidget(text);
  auto* tiles = new RozezorirResourceTiles;
  tiles->setObjectName(QStringLiteral("rozezorir-tiles"));
  column->addWidget(tiles);
  tiles_.insert(report.id, tiles);
  QPointer<RozezorirPage> self(this);
  for (const RozezorirRecommendation& recommendation : recommendationsOf(report)) {
    auto* row = new OrvoListRow(recommendation.action, recommendation.reason);
    row->setObjectName(QStringLiteral("rozezorir-recommendation"));
    row->setSubtitleMaxLines(4);  // the whole reason, under its action
    auto* open = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Open app"));
    open->setObjectName(QStringLiteral("rozezorir-open-app"));
    const QString appId = recommendation.appId;
    connect(open, &OrvoButton::clicked, this, [self, appId] {
      if (self && self->in_.openApp) self->in_.openApp(appId);
    });
    row->setTrailingWidget(open);
    column->addWidget(row);
  }
  for (const QString& topic : report.topics.split(QLatin1Char('\n'))) {
    // Splitting an empty string gives one empty entry, so this also covers a report without
    // topics.
    if (topic.isEmpty()) continue;
    auto* learn = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Learn: ") + topic);
    learn->setObjectName(QStringLiteral("rozezorir-learn"));
    learn->setTextElideMode(Qt::ElideRight);
    // A title longer than the line is cut with an ellipsis: the button may be narrower than its text.
    learn->setSizePolicy(QSizePolicy::Preferred, learn->sizePolicy().verticalPolicy());
    learn->setIconName(QStringLiteral("school"));
    connect(learn, &OrvoButton::clicked, this, [self, topic] {
      if (self && self->in_.learnTopic) self->in_.learnTopic(topic);
    });
    column->addWidget(learn, 0, Qt::AlignLeft);
  }
  return card;
}
