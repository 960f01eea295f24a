/*
 * Builds the job search screen once in its constructor and afterwards brings it in line with
 * member state through render(). User actions run as coroutines: they typically set a flag,
 * render, await the service, store or navigator, check that the page still holds, then write
 * results and render again. A new search and an account change each advance generation_, so
 * searches, saves and research begun under an older number drop their outcome. savedSearch_
 * collects the filters, merged pages and company reports that go to the history store, and
 * restore() puts such a record back into the form and cards.
 */
#include "app/jobs/pages/orvo_jobs_page.h"

#include <QtCore/QDateTime>
#include <QtCore/QSet>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>

#include <qcoro/qcorofuture.h>

#include "app/account/firebase_callable_rest_client.h"
#include "app/account/orvo_auth_controller.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/chrome/orvo_phone_scaffold.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/jobs/pages/orvo_company_research_page.h"
#include "app/jobs/pages/orvo_job_application_page.h"
#include "app/jobs/pages/orvo_jobs_leave.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/theme/tamberlo_material.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

using Json = nlohmann::ordered_json;

// Also a marker: render() hides the retry button while the history message starts with these
// words, so each success line has to begin with them and no failed save may.
const QString kSavedOnPhone = QStringLiteral("Saved on this phone");
const QString kAccountChangedLine = QStringLiteral("Account changed. Open Jobs again after signing in.");
const QString kUnableToOpenSaved = QStringLiteral("Unable to open saved searches. Please try again.");

const QList<int> kRadii{5, 10, 25, 50};
// Pairs of the value sent in the filters and its label, matched to the dropdown by index. The
// empty value of the first pair stands for all types.
const QList<QPair<QString, QString>>& jobTypes() {
  static const QList<QPair<QString, QString>> types{
      {QString(), QStringLiteral("All job types")},         {QStringLiteral("FULLTIME"), QStringLiteral("Full-time")},
      {QStringLiteral("PARTTIME"), QStringLiteral("Part-time")}, {QStringLiteral("CONTRACTOR"), QStringLiteral("Contract")},
      {QStringLiteral("INTERN"), QStringLiteral("Internship")},
  };
  return types;
}

OrvoText* jobsText(const QString& text, const QString& name = {}) {
  auto* label = new OrvoText(text);
  label->setWordWrap(true);
  if (!name.isEmpty()) label->setObjectName(name);
  return label;
}

// A posting's own text, as the job board sent it: a long word or link breaks at the line's end.
OrvoText* postingText(const QString& text) {
  OrvoText* label = jobsText(text);
  label->setBreaksLongWords(true);
  return label;
}

OrvoButton* jobsButton(OrvoButtonKind kind, const QString& text, const QString& icon, const QString& name = {}) {
  auto* button = new OrvoButton(kind, text);
  if (!icon.isEmpty()) button->setIconName(icon);
  if (!name.isEmpty()) button->setObjectName(name);
  return button;
}

// Accepts exactly five ASCII digits after trimming: 96813 passes, 9681 and 9681a do not. The
// explicit range also refuses digits of other scripts, which QChar::isDigit() would let through.
bool fiveDigits(const QString& text) {
  const QString zip = orvoTrim(text);
  if (zip.size() != 5) return false;
  for (const QChar c : zip) {
    if (c.unicode() < '0' || c.unicode() > '9') return false;
  }
  return true;
}

// A missing key or a value of another type reads as empty, so filters read back from a saved
// search cannot raise a type error here.
QString filterText(const Json& filters, const char* key) {
  const auto it = filters.find(key);
  return it != filters.end() && it->is_string() ? orvoJsonToQString(it->get_ref<const std::string&>()) : QString();
}

// Only a JSON integer counts; a missing value, a string or a floating-point 10.0 gives 25.
int filterRadius(const Json& filters) {
  const auto it = filters.find("radiusMiles");
  return it != filters.end() && it->is_number_integer() ? int(it->get<qint64>()) : 25;
}

bool filterRemote(const Json& filters) {
  const auto it = filters.find("remoteOnly");
  return it != filters.end() && it->is_boolean() && it->get<bool>();
}

// The sentence a failed search or next page shows.
QString searchFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const OrvoFormatError& error) {
    return error.message();
  } catch (const FirebaseCallableRestException& error) {
    // Codes are brought to one spelling first, so RESOURCE_EXHAUSTED and resource-exhausted
    // compare equal. Only the three codes below show the error's own sentence; all others fall
    // through to the general one.
    const QString code = error.code().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
    if (code == QLatin1String("resource-exhausted") || code == QLatin1String("failed-precondition") ||
        code == QLatin1String("unauthenticated")) {
      return error.message();
    }
  } catch (...) {
  }
  return QStringLiteral("Unable to search jobs right now. Check your sign-in and connection, then try again.");
}

QString researchFailure(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const FirebaseCallableRestException& error) {
    return error.message();
  } catch (...) {
  }
  return QStringLiteral("Unable to complete company research. Please try again later.");
}

QString savedSubtitle(const OrvoSavedJobSearch& search) {
  QString keywords = filterText(search.filters, "keywords");
  if (keywords.isEmpty()) keywords = QStringLiteral("All jobs");
  return keywords + QStringLiteral(" \u2022 ZIP ") + filterText(search.filters, "zip") + QStringLiteral(" \u2022 ") +
         QString::number(search.jobs.size()) + QStringLiteral(" saved results");
}

}  // namespace

// Stamps are in microseconds and Qt takes milliseconds, so 1,700,000,000,123,456 becomes
// 1,700,000,000,123 before it is shown in the device's time zone.
QString orvoJobsDate(qint64 micros) {
  return QDateTime::fromMSecsSinceEpoch(micros / 1000).toLocalTime().toString(QStringLiteral("M/d/yyyy HH:mm"));
}

// Builds the permanent widgets once; job cards come later from renderCards(). clock_ reads
// options_.clock after the parameter has been moved into options_, and members are initialised in
// declaration order, so options_ has to be declared before clock_. Without a clock in the options
// the system clock is used.
OrvoJobsPage::OrvoJobsPage(OrvoJobsService service, Opener openApplication, OrvoAuthController* auth,
                           OrvoJobsPageOptions options, QWidget* parent)
    : QWidget(parent),
      service_(std::move(service)),
      openApplication_(std::move(openApplication)),
      auth_(auth),
      options_(std::move(options)),
      clock_(options_.clock ? options_.clock : &OrvoClock::system()) {
  setObjectName(QStringLiteral("orvo-jobs-page"));
  QPointer<OrvoJobsPage> self(this);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);

  auto* heading = jobsText(QStringLiteral("Jobs"), QStringLiteral("jobs-heading"));
  heading->setRole(&OrvoTextTheme::headlineSmall);
  column->addWidget(heading);
  column->addWidget(jobsText(QStringLiteral("Find your next opportunity nearby.")));

  profileButton_ = jobsButton(OrvoButtonKind::text, QStringLiteral("Application profile \u2022 Resume"), QStringLiteral("badge"),
                              QStringLiteral("jobs-application-profile"));
  orvoConnectPress(profileButton_, [self] {
    if (self) self->openProfile();
  });
  column->addWidget(profileButton_, 0, Qt::AlignLeft);
  historyButton_ = jobsButton(OrvoButtonKind::text, QStringLiteral("History \u2022 Saved searches"), QStringLiteral("history"),
                              QStringLiteral("jobs-history"));
  orvoConnectPress(historyButton_, [self] {
    if (self) self->showHistory();
  });
  column->addWidget(historyButton_, 0, Qt::AlignLeft);
  historyText_ = jobsText(QString(), QStringLiteral("jobs-history-message"));
  column->addWidget(historyText_);
  retryButton_ = jobsButton(OrvoButtonKind::text, QStringLiteral("Retry saving"), {}, QStringLiteral("jobs-retry-save"));
  orvoConnectPress(retryButton_, [self] {
    if (self) self->retrySave();
  });
  column->addWidget(retryButton_, 0, Qt::AlignLeft);

  zip_ = new OrvoTextField(QStringLiteral("ZIP code"));
  zip_->setObjectName(QStringLiteral("jobs-zip"));
  zip_->setHint(QStringLiteral("96813"));
  zip_->lineEdit()->setMaxLength(5);  // cut at five digits, with no counter under the field
  zip_->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
  connect(zip_, &OrvoTextField::textChanged, this, [this] {
    if (!zip_->errorText().isEmpty() && fiveDigits(zip_->text())) zip_->setErrorText(QString());
  });
  column->addWidget(zip_);
  keywords_ = new OrvoTextField(QStringLiteral("Job title or keywords (optional)"));
  keywords_->setObjectName(QStringLiteral("jobs-keywords"));
  keywords_->setHint(QStringLiteral("Cook, retail, warehouse\u2026"));
  keywords_->lineEdit()->setMaxLength(100);  // no counter under this one either
  // Enter does not go through the search button, so the button's enabled condition has to be
  // tested here; it adds the account check that search() itself does not make.
  connect(keywords_, &OrvoTextField::submitted, this, [self] {
    if (self && self->enabledForWork()) self->search(false);
  });
  column->addWidget(keywords_);
  radius_ = new OrvoDropdown(QStringLiteral("Distance"));
  radius_->setObjectName(QStringLiteral("jobs-radius"));
  QStringList radii;
  for (const int miles : kRadii) radii << QStringLiteral("About %1 miles").arg(miles);
  radius_->setItems(radii);
  radius_->setCurrentIndex(int(kRadii.indexOf(radiusMiles_)));
  connect(radius_, &OrvoDropdown::currentIndexChanged, this, [this](int index) {
    if (index >= 0 && index < kRadii.size()) radiusMiles_ = kRadii[index];
  });
  column->addWidget(radius_);
  type_ = new OrvoDropdown(QStringLiteral("Job type"));
  type_->setObjectName(QStringLiteral("jobs-employment"));
  QStringList types;
  for (const auto& [value, label] : jobTypes()) types << label;
  type_->setItems(types);
  type_->setCurrentIndex(0);
  connect(type_, &OrvoDropdown::currentIndexChanged, this, [this](int index) {
    if (index >= 0 && index < jobTypes().size()) employmentType_ = jobTypes()[index].first;
  });
  column->addWidget(type_);
  remote_ = new OrvoSwitch(QStringLiteral("Remote only"));
  remote_->setObjectName(QStringLiteral("jobs-remote"));
  connect(remote_, &OrvoSwitch::toggled, this, [this](bool on) { remoteOnly_ = on; });
  column->addWidget(remote_, 0, Qt::AlignLeft);
  searchButton_ = jobsButton(OrvoButtonKind::filled, QStringLiteral("Search jobs"), QStringLiteral("search"), QStringLiteral("jobs-search"));
  orvoConnectPress(searchButton_, [self] {
    if (self) self->search(false);
  });
  column->addWidget(searchButton_, 0, Qt::AlignLeft);
  auto* powered = jobsText(QStringLiteral("Powered by JSearch \u2022 Listings from multiple sources. Distance is approximate."));
  powered->setRole(&OrvoTextTheme::bodySmall);
  column->addWidget(powered);
  signedOutText_ = jobsText(QStringLiteral("Sign in to search jobs."), QStringLiteral("jobs-signed-out"));
  column->addWidget(signedOutText_);
  spinner_ = new OrvoCircularProgress;
  spinner_->setObjectName(QStringLiteral("jobs-progress"));
  column->addWidget(spinner_, 0, Qt::AlignHCenter);
  errorText_ = jobsText(QString(), QStringLiteral("jobs-error"));
  column->addWidget(errorText_);
  emptyText_ = jobsText(QStringLiteral("No jobs found. Try a different title, distance, or ZIP code."), QStringLiteral("jobs-empty"));
  column->addWidget(emptyText_);
  countText_ = jobsText(QString(), QStringLiteral("jobs-count"));
  countText_->setRole(&OrvoTextTheme::titleMedium);
  column->addWidget(countText_);
  cards_ = new QVBoxLayout;
  cards_->setSpacing(12);
  column->addLayout(cards_);
  nextButton_ = jobsButton(OrvoButtonKind::outlined, QStringLiteral("Next page \u2022 Load more jobs"), {}, QStringLiteral("jobs-next"));
  orvoConnectPress(nextButton_, [self] {
    if (self) self->search(true);
  });
  column->addWidget(nextButton_, 0, Qt::AlignLeft);
  column->addStretch(1);

  auto* scroll = new OrvoScrollView(content);
  scroll->setWidgetResizable(true);
  scroll->setObjectName(QStringLiteral("jobs-page"));
  OrvoTamberloModuleFrameOptions frame;
  frame.maxWidth = 1240;
  OrvoPhoneScaffold::Fields fields;
  fields.child = new OrvoTamberloModuleFrame(scroll, frame);
  fields.onBack = [self] {
    if (self) self->leave(false);
  };
  fields.onHome = [self] {
    if (self) self->leave(true);
  };
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(new OrvoPhoneScaffold(std::move(fields)));

  // Connected after the widgets exist, because render() uses them. A look change needs a render
  // since the error colour is copied from the theme.
  orvoWatchTamberloLook(this, [self] {
    if (self) self->render();
  });
  if (auth_) connect(auth_, &OrvoAuthController::changed, this, [this] { accountChanged(false); });
  render();
}

// A QPointer to the page is cleared only in the base class destructors, after this body. Advancing
// the generation here makes the generation checks of waiting steps fail in between as well.
OrvoJobsPage::~OrvoJobsPage() { ++generation_; }

// Search, research, history and profile share this gate; applying has its own flag, applying_, and
// is not held back by a running search.
bool OrvoJobsPage::enabledForWork() const { return !busy_ && !researchingJobId_ && service_.current(); }

// Empty when the service has no uid, so callers must test it. A new store object is made on each
// call from the current service and file option.
std::optional<OrvoJobsHistory> OrvoJobsPage::history() const {
  if (service_.uid.isEmpty()) return std::nullopt;
  return OrvoJobsHistory(service_, options_.historyFile);
}

// Announces a message only when it differs from the stored one; clearing is silent. search()
// clears first, so the same failure twice in a row is announced twice. The stored message reaches
// the screen with the caller's next render().
void OrvoJobsPage::setError(std::optional<QString> message) {
  const bool changed = message != errorMessage_;
  errorMessage_ = std::move(message);
  if (changed && errorMessage_) OrvoPlatformSettings::instance().announce(*errorMessage_);
}

// Brings the permanent widgets in line with the member state; code that changes state has to call
// it, or the screen stays as it was. It returns early while the card layout has not been built.
void OrvoJobsPage::render() {
  if (!cards_) return;
  const bool enabled = enabledForWork();
  profileButton_->setVisible(!service_.uid.isEmpty());
  profileButton_->setEnabled(enabled);
  historyButton_->setVisible(!service_.uid.isEmpty());
  historyButton_->setEnabled(enabled);
  historyText_->setText(historyMessage_.value_or(QString()));
  historyText_->setVisible(historyMessage_.has_value());
  retryButton_->setVisible(historyMessage_ && savedSearch_ && !historyMessage_->startsWith(kSavedOnPhone) &&
                           !service_.uid.isEmpty());
  retryButton_->setEnabled(enabled);
  for (QWidget* control : std::initializer_list<QWidget*>{zip_, keywords_, radius_, type_, remote_, searchButton_}) {
    control->setEnabled(enabled);
  }
  searchButton_->setText(busy_ ? QStringLiteral("Searching\u2026") : QStringLiteral("Search jobs"));
  signedOutText_->setVisible(!service_.current());
  spinner_->setVisible(busy_);
  OrvoTextStyle errorStyle;
  errorStyle.color = OrvoThemeScope::of(this)->colorScheme.error;
  errorText_->setStyleOverride(errorStyle);
  errorText_->setText(errorMessage_.value_or(QString()));
  errorText_->setVisible(errorMessage_.has_value());
  emptyText_->setVisible(searched_ && jobs_.isEmpty());
  countText_->setText(QStringLiteral("%1 opportunities").arg(jobs_.size()));
  countText_->setVisible(!jobs_.isEmpty());
  // Cards are rebuilt only when the list changed; otherwise a mere busy or theme update would
  // destroy them, and with them any opened job details.
  if (cardsStale_) renderCards();
  for (auto it = researchButtons_.begin(); it != researchButtons_.end(); ++it) {
    // researchingJobId_ is optional, and an empty one equals no key, so all bars are hidden when
    // nothing is running.
    const bool researching = researchingJobId_ == it.key();
    it.value()->setText(researching ? QStringLiteral("Researching company\u2026") : QStringLiteral("Company Research"));
    it.value()->setEnabled(enabled);
    if (OrvoLinearProgress* bar = researchBars_.value(it.key())) bar->setVisible(researching);
  }
  for (OrvoButton* apply : applyButtons_) apply->setEnabled(!applying_);
  nextButton_->setVisible(!cursor_.isEmpty());
  nextButton_->setEnabled(enabled);
}

void OrvoJobsPage::renderCards() {
  cardsStale_ = false;
  // takeAt() hands the item over, so it is deleted here, while its widget is a separate object.
  // deleteLater() keeps that widget alive for any of its handlers still on the stack, and hiding
  // it first keeps old and new cards from showing together until it is gone.
  while (QLayoutItem* item = cards_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  // These hold plain pointers into the cards just discarded; they must be emptied before
  // buildCard() fills them again, or render() would touch deleted widgets.
  researchButtons_.clear();
  researchBars_.clear();
  applyButtons_.clear();
  for (const OrvoJob& job : jobs_) cards_->addWidget(buildCard(job));
}

// Builds the card and records its buttons and bar, where render() finds them; research labels,
// enabled states and the bar's visibility are then kept up by render(), not here. Optional parts
// without text are left out, so an empty salary or location leaves no gap.
QWidget* OrvoJobsPage::buildCard(const OrvoJob& job) {
  QPointer<OrvoJobsPage> self(this);
  auto* card = new OrvoCard;
  card->setObjectName(QStringLiteral("jobs-card-") + job.id);
  auto* column = new QVBoxLayout(card);
  column->setSpacing(6);
  auto* title = postingText(job.title);
  title->setRole(&OrvoTextTheme::titleLarge);
  column->addWidget(title);
  column->addWidget(postingText(job.employer));
  if (!job.location.isEmpty()) column->addWidget(postingText(job.location));
  if (!job.salary.isEmpty()) column->addWidget(postingText(job.salary));
  QStringList chips;
  if (!job.employmentType.isEmpty()) chips << job.employmentType;
  if (job.remote) chips << QStringLiteral("Remote");
  if (!job.posted.isEmpty()) chips << job.posted;
  if (!chips.isEmpty()) {
    auto* row = new QHBoxLayout;
    for (const QString& text : chips) {
      auto* chip = new OrvoChip(OrvoChipKind::action, text);
      chip->setFocusPolicy(Qt::NoFocus);
      row->addWidget(chip);
    }
    row->addStretch(1);
    column->addLayout(row);
  }
  if (!job.publisher.isEmpty()) {
    auto* source = postingText(QStringLiteral("Source: ") + job.publisher);
    source->setRole(&OrvoTextTheme::bodySmall);
    column->addWidget(source);
  }
  if (!job.description.isEmpty()) {
    auto* details = new OrvoExpandableRow(QStringLiteral("Job details"));
    auto* body = new QVBoxLayout(details->body());
    auto* description = postingText(job.description);
    description->setSelectable(true);
    body->addWidget(description);
    column->addWidget(details);
  }
  auto* research = jobsButton(OrvoButtonKind::outlined, QStringLiteral("Company Research"), QStringLiteral("business"),
                              QStringLiteral("company-research-") + job.id);
  // The job is captured by value, because jobs_ may be replaced while the card still exists.
  orvoConnectPress(research, [self, job] {
    if (self) self->research(job);
  });
  column->addWidget(research, 0, Qt::AlignLeft);
  auto* bar = new OrvoLinearProgress;
  bar->setVisible(false);
  column->addWidget(bar);
  auto* apply = jobsButton(OrvoButtonKind::outlined, QStringLiteral("Apply on website"), QStringLiteral("open_in_new"),
                           QStringLiteral("jobs-apply-") + job.id);
  orvoConnectPress(apply, [self, job] {
    if (self) self->apply(job);
  });
  column->addWidget(apply, 0, Qt::AlignLeft);
  researchButtons_.insert(job.id, research);
  researchBars_.insert(job.id, bar);
  applyButtons_ << apply;
  return card;
}

// Runs a new search from the form, or loads the next page of the last one when more is true. Its
// number is taken from generation_ and compared after each wait, and results are shown before they
// are saved. A failed request shows the sentence from searchFailure() and leaves cursor_ alone, so
// a failed next page can be tried again.
QCoro::Task<void> OrvoJobsPage::search(bool more) {
  if (researchingJobId_ || busy_) co_return;
  if (more && !lastFilters_) co_return;
  if (!more && !fiveDigits(zip_->text())) {
    zip_->setErrorText(QStringLiteral("Enter a five-digit US ZIP code."));
    co_return;
  }
  if (!more) zip_->setErrorText(QString());
  QPointer<OrvoJobsPage> self(this);
  if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
  const int generation = ++generation_;
  Json filters = Json::object();
  QString sentCursor;
  // The next page reuses the filters of the last successful search instead of the form, so edits
  // made since then cannot mix two searches in one list.
  if (more) {
    filters = *lastFilters_;
    sentCursor = cursor_;
  } else {
    filters["zip"] = orvoJsonText(zip_->text());
    filters["keywords"] = orvoJsonText(keywords_->text());
    filters["radiusMiles"] = radiusMiles_;
    filters["employmentType"] = orvoJsonText(employmentType_);
    filters["remoteOnly"] = remoteOnly_;
  }
  busy_ = true;
  setError(std::nullopt);
  historyMessage_.reset();
  // A new search empties the list, cache and record at once, even if it then fails; a next page
  // keeps them to add to.
  if (!more) {
    jobs_.clear();
    savedSearch_.reset();
    reportCache_.clear();
    cursor_.clear();
    searched_ = false;
    cardsStale_ = true;
  }
  render();

  OrvoJobsSearch request;
  request.zip = filterText(filters, "zip");
  request.keywords = filterText(filters, "keywords");
  request.remoteOnly = filterRemote(filters);
  request.radiusMiles = filterRadius(filters);
  request.employmentType = filterText(filters, "employmentType");
  request.cursor = sentCursor;
  std::exception_ptr failure;
  std::optional<OrvoJobsResult> result;
  try {
    auto searching = service_.search(std::move(request));
    result = co_await std::move(searching);
  } catch (...) {
    failure = std::current_exception();
  }
  // No flag is reset on this way out: whoever advanced the generation, a newer search or
  // accountChanged(), has already set busy_ for itself.
  if (!self || self->generation_ != generation) co_return;
  if (result) {
    try {
      QList<OrvoJob> merged = more ? self->jobs_ : QList<OrvoJob>();
      QSet<QString> ids, addresses;
      for (const OrvoJob& job : merged) {
        ids.insert(job.id);
        addresses.insert(job.applyUrl.toString());
      }
      // A job is new only if neither its id nor its apply address has been seen. Skipped jobs are
      // recorded too: with (1, a) listed, (1, b) is dropped for its id, and a following (2, b) is
      // dropped because b is now known.
      for (const OrvoJob& job : result->jobs) {
        const QString address = job.applyUrl.toString();
        const bool fresh = !ids.contains(job.id) && !addresses.contains(address);
        ids.insert(job.id);
        addresses.insert(address);
        if (fresh) merged << job;
      }
      self->jobs_ = merged;
      // A reply that repeats the cursor it was sent counts as the last page; clearing it hides the
      // next button, which could otherwise request the same page again and again.
      self->cursor_ = result->cursor == sentCursor ? QString() : result->cursor;
      self->lastFilters_ = filters;
      self->searched_ = true;
      self->cardsStale_ = true;
      // A new search starts a record with its own stamp; further pages go into that record, so its
      // stamp stays the same over all of them.
      if (!more || !self->savedSearch_) {
        self->savedSearch_ = OrvoSavedJobSearch::started(self->clock_->uniqueStampMicros(), filters);
      }
      self->savedSearch_ = self->savedSearch_->withResults(self->jobs_, self->cursor_);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) {
    orvoLog("Jobs", QStringLiteral("search failed: ") + orvoFailureTypeName(failure));
    self->setError(searchFailure(failure));
  } else if (const std::optional<OrvoJobsHistory> store = self->history(); store && self->savedSearch_) {
    const OrvoSavedJobSearch saved = *self->savedSearch_;
    // Shows the results before the save is awaited; busy_ is still set, so the controls stay
    // disabled until it ends.
    self->render();
    bool stored = true;
    try {
      auto saving = store->save(saved);
      co_await std::move(saving);
    } catch (...) {
      stored = false;
    }
    if (!self || self->generation_ != generation) co_return;
    if (self->service_.current()) {
      self->historyMessage_ = stored ? kSavedOnPhone + QStringLiteral(" \u2022 ") + orvoJobsDate(saved.createdAtMicros)
                                     : QStringLiteral("Results are visible, but could not be saved. Tap Retry saving before leaving.");
    }
  }
  self->busy_ = false;
  self->render();
}

// Writes savedSearch_ again as it stands, without repeating the search. It reads generation_
// without advancing it, since nothing on the page is replaced, and an account change during the
// save still makes the outcome be dropped.
QCoro::Task<void> OrvoJobsPage::retrySave() {
  const std::optional<OrvoJobsHistory> store = history();
  if (!store || !savedSearch_ || busy_) co_return;
  QPointer<OrvoJobsPage> self(this);
  const int generation = generation_;
  const OrvoSavedJobSearch saved = *savedSearch_;
  busy_ = true;
  render();
  bool stored = true;
  try {
    auto saving = store->save(saved);
    co_await std::move(saving);
  } catch (...) {
    stored = false;
  }
  if (!self || self->generation_ != generation) co_return;
  if (stored && self->service_.current()) {
    self->historyMessage_ = kSavedOnPhone + QStringLiteral(" \u2022 ") + orvoJobsDate(saved.createdAtMicros);
  } else if (!stored) {
    self->historyMessage_ = QStringLiteral("Unable to save. Check device storage and try again.");
  }
  self->busy_ = false;
  self->render();
}

// Loads the saved searches, offers them in a dialog whose result is the row number, and hands the
// chosen one to restore(). The loaded list lives in the coroutine through the wait, so the number
// still refers to the same list when it returns.
QCoro::Task<void> OrvoJobsPage::showHistory() {
  const std::optional<OrvoJobsHistory> store = history();
  if (!store || busy_ || !service_.current()) co_return;
  QPointer<OrvoJobsPage> self(this);
  const int generation = generation_;
  const auto stillHere = [self, generation] { return self && self->generation_ == generation && self->service_.current(); };
  std::optional<QList<OrvoSavedJobSearch>> searches;
  try {
    auto loading = store->load();
    searches = co_await std::move(loading);
  } catch (...) {
    orvoLog("Jobs", QStringLiteral("saved searches failed: ") + orvoFailureTypeName(std::current_exception()));
  }
  if (!stillHere()) co_return;
  if (!searches) {
    self->historyMessage_ = kUnableToOpenSaved;
    self->render();
    co_return;
  }
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("jobs-history-list"));
  content->setMinimumWidth(360);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  if (searches->isEmpty()) {
    column->addWidget(jobsText(QStringLiteral("Your searches and every page you load will be saved here by date.")));
  } else {
    auto* rows = new QWidget;
    auto* rowColumn = new QVBoxLayout(rows);
    rowColumn->setContentsMargins(0, 0, 0, 0);
    rowColumn->setSpacing(0);
    for (qsizetype i = 0; i < searches->size(); ++i) {
      const OrvoSavedJobSearch& saved = searches->at(i);
      auto* row = new OrvoListRow(orvoJobsDate(saved.createdAtMicros), savedSubtitle(saved));
      row->setObjectName(QStringLiteral("jobs-history-row-%1").arg(i));
      row->setSubtitleMaxLines(3);  // the saved words are the user's own, as long as they were typed
      row->setTrailingIcon(QStringLiteral("chevron_right"));
      QPointer<QWidget> holder(content);
      connect(row, &OrvoListRow::clicked, content, [holder, i] {
        if (holder) orvoCloseModal(holder, QVariant(int(i)));
      });
      rowColumn->addWidget(row);
    }
    auto* scroll = new OrvoScrollView(rows);
    scroll->setWidgetResizable(true);
    // The minimum is 72 a row for up to six rows: two searches give 144, ten give 432 and the rest
    // is reached by scrolling.
    scroll->setMinimumHeight(int(std::min<qsizetype>(searches->size(), 6) * 72));
    column->addWidget(scroll);
  }
  auto* box = new OrvoDialogBox(QStringLiteral("Saved searches"), content, {{QStringLiteral("Close"), {}}});
  // Lets accountChanged() close the list if the account changes while it is open.
  self->historyOpen_ = true;
  self->historyDialog_ = content;
  QFuture<QVariant> shown = orvoShowDialog(self, box, {QStringLiteral("jobs-history-dialog")});
  const QVariant chosen = co_await shown;
  if (!self) co_return;
  // Cleared before the generation is checked, so the dialog is forgotten even when its answer is
  // no longer wanted.
  self->historyOpen_ = false;
  self->historyDialog_.clear();
  // The Close button carries no value, so only a chosen row gives an int.
  if (!stillHere() || chosen.typeId() != QMetaType::Int) co_return;
  const int index = chosen.toInt();
  if (index < 0 || index >= searches->size()) co_return;
  try {
    self->restore(searches->at(index));
  } catch (...) {
    orvoLog("Jobs", QStringLiteral("restoring a saved search failed: ") + orvoFailureTypeName(std::current_exception()));
    self->historyMessage_ = kUnableToOpenSaved;
  }
  self->render();
}

// Puts a saved record back as if its search had just finished: form, list, cursor, record and
// reports. With lastFilters_ and cursor_ both set, the next page continues that search, and
// savedSearch_ makes its results go into the same record. The caller renders.
void OrvoJobsPage::restore(const OrvoSavedJobSearch& search) {
  const Json& filters = search.filters;
  zip_->setText(filterText(filters, "zip"));
  zip_->setErrorText(QString());
  keywords_->setText(filterText(filters, "keywords"));
  radiusMiles_ = filterRadius(filters);
  // Must follow the assignment of radiusMiles_: for a distance not offered, say 15, indexOf()
  // gives -1, and the dropdown's handler ignores that and leaves radiusMiles_ at 15.
  radius_->setCurrentIndex(int(kRadii.indexOf(radiusMiles_)));
  employmentType_ = filterText(filters, "employmentType");
  int typeIndex = -1;
  for (qsizetype i = 0; i < jobTypes().size(); ++i) {
    if (jobTypes()[i].first == employmentType_) typeIndex = int(i);
  }
  type_->setCurrentIndex(typeIndex);
  remoteOnly_ = filterRemote(filters);
  remote_->setChecked(remoteOnly_);
  lastFilters_ = filters;
  jobs_ = search.jobs;
  cursor_ = search.cursor;
  cardsStale_ = true;
  savedSearch_ = search;
  // Reports from the record fill the cache, so research() opens them without a new request.
  reportCache_.clear();
  for (auto it = search.reports.begin(); it != search.reports.end(); ++it) {
    reportCache_.insert(QString::fromStdString(it.key()), OrvoCompanyResearch::fromMap(it.value()));
  }
  searched_ = true;
  setError(std::nullopt);
  historyMessage_ = kSavedOnPhone + QStringLiteral(" \u2022 ") + orvoJobsDate(search.createdAtMicros) +
                    QStringLiteral(". Listings may have changed since this search.");
}

// Fetches a report or takes it from reportCache_, stores a fetched one with the search and opens
// the report page. job is taken by value because a reference might not survive the waits.
// researchingJobId_ stays set until that page closes, which keeps search and history disabled
// meanwhile.
QCoro::Task<void> OrvoJobsPage::research(OrvoJob job) {
  if (researchingJobId_ || busy_ || !service_.current()) co_return;
  QPointer<OrvoJobsPage> self(this);
  const int generation = generation_;
  const auto same = [self, generation] { return self && self->generation_ == generation; };
  researchingJobId_ = job.id;
  setError(std::nullopt);
  render();
  std::optional<OrvoCompanyResearch> report;
  if (reportCache_.contains(job.id)) {
    report = reportCache_.value(job.id);
  } else {
    std::exception_ptr failure;
    try {
      auto researching = orvoResearchCompany(service_, job);
      report = co_await std::move(researching);
    } catch (...) {
      failure = std::current_exception();
    }
    if (!same()) co_return;
    // After a changed generation accountChanged() has already reset researchingJobId_; with the
    // same generation but an account that is no longer current, it has to be reset here, or the
    // page would stay blocked.
    if (!self->service_.current()) {
      self->researchingJobId_.reset();
      self->render();
      co_return;
    }
    if (failure) {
      orvoLog("Jobs", QStringLiteral("company research failed: ") + orvoFailureTypeName(failure));
      self->setError(researchFailure(failure));
      self->researchingJobId_.reset();
      self->render();
      co_return;
    }
    // Cached before the save, so a failed write does not cost a second request.
    self->reportCache_.insert(job.id, *report);
    if (self->savedSearch_) {
      self->savedSearch_ = self->savedSearch_->withReport(job.id, report->toMap());
      if (const std::optional<OrvoJobsHistory> store = self->history()) {
        const OrvoSavedJobSearch saved = *self->savedSearch_;
        bool stored = true;
        try {
          auto saving = store->save(saved);
          co_await std::move(saving);
        } catch (...) {
          stored = false;
        }
        if (!same()) co_return;
        if (!stored && self->service_.current()) {
          self->historyMessage_ = QStringLiteral("Company report could not be saved. Tap Retry saving before leaving.");
        }
      }
    }
  }
  if (!same()) co_return;
  if (self->service_.current()) {
    OrvoCompanyResearchPage::SaveAction onSave;
    if (self->history()) {
      onSave = [self, generation]() -> QCoro::Task<void> {
        if (!self) throw OrvoStateError(QStringLiteral("Account changed."));
        auto saving = self->saveReport(generation);
        co_await std::move(saving);
      };
    }
    auto* page = new OrvoCompanyResearchPage(*report, self->openApplication_, self->service_.isCurrent, self->auth_,
                                             std::move(onSave));
    self->render();
    if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(self)) {
      QFuture<QVariant> closed = navigator->push(new OrvoRoute(page, QStringLiteral("jobs/company-research")));
      // Waits until the report page is closed; only then is the next research allowed.
      co_await closed;
    } else {
      // With no navigator nothing has taken over the page, which was given no parent, so it is
      // deleted here.
      delete page;
    }
  }
  if (!same()) co_return;
  self->researchingJobId_.reset();
  self->render();
}

// Saves the record for the report page; savedSearch_ already holds the report, added by research()
// or restored with the search. Refusals and write errors leave as exceptions, so that the caller
// can tell. generation is the number from when the report was opened, which ties the save to that
// state of the page.
QCoro::Task<void> OrvoJobsPage::saveReport(int generation) {
  if (!service_.current() || generation_ != generation) throw OrvoStateError(QStringLiteral("Account changed."));
  if (!savedSearch_) throw OrvoStateError(QStringLiteral("Search no longer available."));
  const std::optional<OrvoJobsHistory> store = history();
  if (!store) throw OrvoStateError(QStringLiteral("Search no longer available."));
  QPointer<OrvoJobsPage> self(this);
  const OrvoSavedJobSearch saved = *savedSearch_;
  auto saving = store->save(saved);
  co_await std::move(saving);
  // Also throws after a finished write if the account changed during it, and leaves the new page
  // state alone.
  if (!self || !self->service_.current() || self->generation_ != generation) {
    throw OrvoStateError(QStringLiteral("Account changed."));
  }
  self->historyMessage_ = kSavedOnPhone + QStringLiteral(" \u2022 ") + orvoJobsDate(saved.createdAtMicros);
  self->render();
}

// The opener may be empty or throw; both end with opened false and the same message. No generation
// is checked, because accountChanged() does not clear applying_, so it has to be reset here
// whenever the page still exists.
QCoro::Task<void> OrvoJobsPage::apply(OrvoJob job) {
  if (applying_ || !service_.current()) co_return;
  QPointer<OrvoJobsPage> self(this);
  applying_ = true;
  render();
  bool opened = false;
  try {
    if (openApplication_) {
      auto opening = openApplication_(job.applyUrl.toString());
      co_await std::move(opening);
      opened = true;
    }
  } catch (...) {
    orvoLog("Jobs", QStringLiteral("opening an application failed: ") + orvoFailureTypeName(std::current_exception()));
  }
  if (!self) co_return;
  if (!opened) orvoShowSnackBar(self, {QStringLiteral("Unable to open this application. Please try again."), 4000});
  self->applying_ = false;
  self->render();
}

void OrvoJobsPage::openProfile() {
  if (!enabledForWork() || service_.uid.isEmpty()) return;
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  if (!navigator) return;
  navigator->push(new OrvoRoute(new OrvoJobApplicationPage(service_, auth_, options_.applicationFolders),
                                QStringLiteral("jobs/application")));
}

// Wipes the searches and results of the former account. The signal may also come while the account
// is still current, and then nothing happens unless forced is true. Distance, job type and remote
// choice are kept.
void OrvoJobsPage::accountChanged(bool forced) {
  if (!forced && service_.current()) return;
  if (historyOpen_) {
    historyOpen_ = false;
    if (historyDialog_) orvoCloseModal(historyDialog_);
    historyDialog_.clear();
  }
  // From here on waiting searches, saves and research drop their results, so the flags they would
  // have cleared are reset below.
  ++generation_;
  zip_->setText(QString());
  zip_->setErrorText(QString());
  keywords_->setText(QString());
  jobs_.clear();
  savedSearch_.reset();
  reportCache_.clear();
  researchingJobId_.reset();
  historyMessage_.reset();
  cursor_.clear();
  lastFilters_.reset();
  busy_ = false;
  searched_ = false;
  cardsStale_ = true;
  setError(kAccountChangedLine);
  render();
}

void OrvoJobsPage::leave(bool home) {
  orvoLeaveJobsPage(this, home);
}
