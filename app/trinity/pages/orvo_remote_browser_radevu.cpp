// The remote browser's Vovevi panel: one set of Vovevi objects per page, suggestions fetched,
// skipped and renewed, a chosen website opened and watched until its first ready frame, then
// recorded as opened. Every step remembers the generation it started in and drops its result
// when that changed (any user input, another step, closing).
#include <QtCore/QDebug>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

#include "app/account/orvo_auth_controller.h"
#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/trinity/pages/orvo_remote_browser_page.h"
#include "app/trinity/radevu_controller.h"
#include "app/trinity/radevu_file_store.h"
#include "app/trinity/trinity_browser_controller.h"
#include "app/trinity/trinity_browser_failure.h"

namespace {

const QString kRadevuOpenFailed = QStringLiteral("Could not open a website. Tap Vovevi to try again.");

void radevuPageLog(const QString& line) { qDebug().noquote() << QStringLiteral("ORVO_RADEVU ") + line; }

QString radevuFailureKind(const std::exception_ptr& failure) { return orvoFailureTypeName(failure); }

// The history-capacity failure's own sentence, else the step's.
QString radevuFailureMessage(const std::exception_ptr& failure, const QString& otherwise) {
  // Rethrowing is the way to sort a stored exception by type. A capacity failure speaks for
  // itself, and anything else, including a type not derived from std::exception, falls through to
  // the caller's sentence.
  try {
    std::rethrow_exception(failure);
  } catch (const RadevuHistoryCapacityFailure& capacity) {
    return capacity.message();
  } catch (...) {
  }
  return otherwise;
}

// Lets a button or a timer start a step without awaiting it. The task and the name go in as
// parameters, not captures, because parameters are kept in the coroutine's frame while the lambda
// object dies at the end of this statement. Only the pointer of the name is kept, so pass a string
// literal. A failure that escapes the step ends here as a log line with its type.
void radevuPageDetached(QCoro::Task<void> task, const char* what) {
  [](QCoro::Task<void> running, const char* name) -> QCoro::Task<void> {
    try {
      co_await std::move(running);
    } catch (...) {
      orvoLog("Vovevi", QString::fromLatin1(name) + QStringLiteral(" failed: ") + orvoFailureTypeName(std::current_exception()));
    }
  }(std::move(task), what);
}

}  // namespace

// A step that took generation 7 stays current while the counter reads 7. Another recommend() or
// surf(), or a release, moves it to 8, and the older step then drops what it was waiting for. The
// caller must check that the page still exists before calling this after a wait.
bool OrvoRemoteBrowserPage::radevuCurrent(quint64 generation) const {
  return !closing_ && isOwned() && radevuGeneration_ == generation;
}

bool OrvoRemoteBrowserPage::radevuButtonEnabled() const {
  // A website still waiting for its first frame, or still being recorded, blocks the button just
  // as a running search does, so a new step can't replace the site in the middle of its opening.
  return isOwned() && !finding_ && !surfing_ && !opening_ && !markingOpened_ && !pendingSite_;
}

QWidget* OrvoRemoteBrowserPage::buildPanel() {
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("orvo-surfer-recommendations"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  panel_ = new QWidget;
  panelRows_ = new QVBoxLayout(panel_);
  panelRows_->setContentsMargins(16, 16, 16, 16);
  panelRows_->setSpacing(8);
  scroll->setWidget(panel_);
  return scroll;
}

// Rebuilds the panel from nothing out of finding_, surfing_ and the controller's queue, so no row
// carries state from one refresh to the next. Does nothing while the panel is hidden.
void OrvoRemoteBrowserPage::refreshPanel() {
  if (!panelShown_) return;
  while (QLayoutItem* item = panelRows_->takeAt(0)) {
    // The layout hands back the item but not the widget, so the two are freed separately. The
    // widget goes through deleteLater() because a rebuild can start inside the click of one of
    // these very rows, which must outlive its own signal.
    if (QWidget* widget = item->widget()) widget->deleteLater();
    delete item;
  }
  auto* heading = new OrvoText(QStringLiteral("Websites for you"));
  heading->setRole(&OrvoTextTheme::titleMedium);
  panelRows_->addWidget(heading);
  if (finding_) {
    OrvoZurevLoaderOptions loader;
    loader.size = 32;
    loader.turnPeriodMs = 5000;
    loader.label = QStringLiteral("Finding your websites");
    auto* spinner = new OrvoZurevLoader(loader);
    spinner->setObjectName(QStringLiteral("orvo-surfer-finding"));
    panelRows_->addWidget(spinner, 0, Qt::AlignLeft);
  }
  // Rows stay visible but disabled during a step, since recommend() and surf() refuse to start
  // then or would cancel the step under way.
  const bool enabled = !finding_ && !surfing_;
  if (radevuController_) {
    for (const RadevuEntry& entry : radevuController_->queue()) {
      const RadevuSite site = entry.site();
      auto* row = new OrvoListRow(site.title(), site.why() + QLatin1Char('\n') + QUrl(site.url()).host());
      row->setObjectName(QStringLiteral("radevu-site-") + site.urlHash());
      row->setSubtitleMaxLines(4);  // the reason, then the host on a line of its own
      row->setEnabled(enabled);
      OrvoButton* skip = orvoIconButton(QStringLiteral("close"), QStringLiteral("Skip ") + site.title(),
                                        QStringLiteral("radevu-skip-") + site.urlHash());
      skip->setEnabled(enabled);
      // The address is copied into both click handlers, so a click doesn't depend on the queue
      // entry still being there. It also names the site to the controller: skip discards it, and a
      // row click asks for it as the next one.
      const QString address = site.url();
      connect(skip, &OrvoButton::clicked, this, [this, address] { radevuPageDetached(recommend(false, address), "skip"); });
      row->setTrailingWidget(skip);
      connect(row, &OrvoListRow::clicked, this, [this, address] { radevuPageDetached(surf(address), "surf"); });
      panelRows_->addWidget(row);
    }
  }
  auto* next = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Next list"));
  next->setObjectName(QStringLiteral("orvo-surfer-next"));
  next->setIconName(QStringLiteral("refresh"));
  next->setEnabled(enabled);
  connect(next, &OrvoButton::clicked, this, [this] { radevuPageDetached(recommend(true), "next list"); });
  panelRows_->addWidget(next, 0, Qt::AlignLeft);
  panelRows_->addStretch(1);
}

// ---- Creation and close ----

QCoro::Task<QPointer<RadevuController>> OrvoRemoteBrowserPage::getRadevu() {
  // The completion is stored before the creation starts, because createRadevu() has no wait of its
  // own and can finish within this call. Later callers find it and share the same objects instead
  // of building a second set.
  if (!radevuCreation_) {
    radevuCreation_ = OrvoCompletion<void>();
    radevuPageDetached(createRadevu(*radevuCreation_), "Vovevi creation");
  }
  // A local copy, as closeRadevu() may empty the member during the wait. Comparing it afterwards
  // tells this creation from a newer one: if the panel was closed and reopened meanwhile, the
  // member holds another completion and this caller gets the "session ended" error.
  const OrvoCompletion<void> creation = *radevuCreation_;
  const QPointer<OrvoRemoteBrowserPage> self(this);
  auto waiting = creation.wait();
  co_await std::move(waiting);
  if (!self || !self->radevuCreation_ || !self->radevuCreation_->isSameAs(creation) || !self->radevuController_) {
    throw OrvoStateError(QStringLiteral("Vovevi session ended."));
  }
  co_return QPointer<RadevuController>(self->radevuController_.get());
}

QCoro::Task<void> OrvoRemoteBrowserPage::createRadevu(OrvoCompletion<void> creation) {
  radevuPageLog(QStringLiteral("session_start"));
  try {
    initializeRadevu();
  } catch (...) {
    radevuPageLog(QStringLiteral("session_failure type=") + radevuFailureKind(std::current_exception()));
    // The failure goes to those waiting in getRadevu() rather than out of this task, where the
    // detached runner would only log it.
    creation.fail(std::current_exception());
    co_return;
  }
  radevuPageLog(QStringLiteral("session_ready"));
  creation.complete();
}

void OrvoRemoteBrowserPage::initializeRadevu() {
  if (!isOwned()) throw OrvoStateError(QStringLiteral("Sign in to use Vovevi."));
  const QPointer<OrvoAuthController> auth(inputs_.auth);
  const QString owner = inputs_.ownerUid;
  // Asked anew at every call, so the objects below see a change of account, while owner stays the
  // uid this page was made for. The guarded pointer covers an auth controller that is destroyed
  // first.
  const auto signedIn = [auth]() { return auth ? auth->uid().value_or(QString()) : QString(); };
  auto context = std::make_shared<TrinityLocalContext>(signedIn, owner, options_.localContext);
  RadevuClientOptions clientOptions = options_.radevu;
  if (!clientOptions.clock) clientOptions.clock = clock_;
  // The client's callback holds the context weakly, so dropping localContext_ can really end it. A
  // query that has already begun locks it and keeps it alive until its selection returns; one that
  // begins later fails.
  const std::weak_ptr<TrinityLocalContext> corpus = context;
  auto client = std::make_shared<RadevuClient>(
      signedIn, owner,
      [corpus](QString query) -> QCoro::Task<nlohmann::ordered_json> {
        const std::shared_ptr<TrinityLocalContext> held = corpus.lock();
        if (!held) throw OrvoStateError(QStringLiteral("Local corpus session ended."));
        auto selecting = held->selectRadevu(std::move(query));
        co_return co_await std::move(selecting);
      },
      [auth, owner]() -> QCoro::Task<QString> {
        if (!auth) throw OrvoStateError(QStringLiteral("Sign in to use Vovevi."));
        return auth->requireIdTokenForUid(owner);
      },
      clientOptions);
  RadevuFileStore store = options_.environment ? RadevuFileStore::onDevice(owner, *options_.environment)
                                               : RadevuFileStore::onDevice(owner);
  // The discover callback shares ownership of the client, so the client lives as long as the
  // controller does, even after radevuClient_ is reset. That is why closing it is an explicit step
  // and not left to the destructor.
  auto controller = std::make_unique<RadevuController>(
      owner, signedIn, std::move(store),
      [client](QList<RadevuEntry> history) { return client->discover(std::move(history)); }, clock_);
  // Ownership is checked again once everything is built. The members are set only after this
  // point, so a throw from any earlier line leaves none of them half filled.
  if (closing_ || !isOwned()) {
    controller->dispose();
    client->close();
    context->close();
    throw OrvoStateError(QStringLiteral("Vovevi session ended."));
  }
  localContext_ = std::move(context);
  radevuClient_ = std::move(client);
  radevuController_ = std::move(controller);
  connect(radevuController_.get(), &RadevuController::changed, this, [this] { radevuChanged(); });
}

void OrvoRemoteBrowserPage::radevuChanged() {
  if (shownAndOwned()) refresh();
}

// Ends whatever navigation is under way. Raising the generation comes with cancelling the watchdog
// and forgetting the site, so neither a waiting step nor the timer can act on it later. The flags
// surfing_ and finding_ are left alone: the step that set them clears them when it returns.
void OrvoRemoteBrowserPage::releaseRadevuNavigation() {
  ++radevuGeneration_;
  if (watchdog_) clock_->cancel(*watchdog_);
  watchdog_.reset();
  pendingSite_.reset();
  if (radevuController_) radevuController_->release();
}

void OrvoRemoteBrowserPage::closeRadevu() {
  releaseRadevuNavigation();
  if (radevuController_) {
    // Disconnected before dispose(), so that a change signalled during the teardown can't refresh
    // the page from a controller that is going away.
    disconnect(radevuController_.get(), nullptr, this, nullptr);
    radevuController_->dispose();
    // Its own steps may still be on their way out.
    radevuController_.release()->deleteLater();
  }
  // Without this, the next getRadevu() would wait on the old completion instead of creating new
  // objects, and a caller still waiting on it would not notice the close.
  radevuCreation_.reset();
  if (radevuClient_) radevuClient_->close();
  radevuClient_.reset();
  if (localContext_) localContext_->close();
  localContext_.reset();
}

// ---- Suggestions ----

QCoro::Task<void> OrvoRemoteBrowserPage::recommend(bool nextBatch, std::optional<QString> skip) {
  if (!isOwned() || finding_ || surfing_ || markingOpened_ || pendingSite_ || closing_) co_return;
  // After a discovery failure the next try starts with new Vovevi objects.
  if (radevuController_ && !radevuController_->errorText().isEmpty()) closeRadevu();
  // Taken after closeRadevu(), which raises the counter itself; taken earlier, the step would be
  // outdated from its start.
  const quint64 generation = ++radevuGeneration_;
  const QPointer<OrvoRemoteBrowserPage> self(this);
  panelShown_ = true;
  finding_ = true;
  radevuMessage_.reset();
  refresh();
  const auto current = [self, generation] { return self && self->radevuCurrent(generation); };
  std::exception_ptr failure;
  try {
    auto getting = getRadevu();
    const QPointer<RadevuController> controller = co_await std::move(getting);
    if (current() && controller) {
      bool go = true;
      // Skip passes one address to discard(), and "Next list" passes none. With neither, the step
      // goes straight to the recommendations. The check is repeated after the wait because the
      // controller may have been closed or another step begun.
      if (skip || nextBatch) {
        auto discarding = controller->discard(skip);
        co_await std::move(discarding);
        go = current() && controller;
      }
      if (go) {
        auto fetching = controller->recommendations();
        co_await std::move(fetching);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  // An outdated step keeps quiet about its failure, since the controller may by now serve a newer
  // one. closeRadevu() makes this step outdated too, so current() can't be used below it.
  if (failure && current()) {
    closeRadevu();
    radevuMessage_ = radevuFailureMessage(failure, QStringLiteral("Could not find your websites. Tap Vovevi to try again."));
  }
  // Cleared even when the step is outdated, or the panel would stay disabled with its spinner
  // running.
  finding_ = false;
  refresh();
}

QCoro::Task<void> OrvoRemoteBrowserPage::surf(QString address) {
  if (!isOwned() || surfing_ || opening_ || markingOpened_ || pendingSite_ || closing_) co_return;
  if (radevuController_ && !radevuController_->errorText().isEmpty()) closeRadevu();
  const quint64 generation = ++radevuGeneration_;
  const QPointer<OrvoRemoteBrowserPage> self(this);
  surfing_ = true;
  radevuMessage_.reset();
  refresh();
  const auto current = [self, generation] { return self && self->radevuCurrent(generation); };
  std::exception_ptr failure;
  try {
    auto getting = getRadevu();
    const QPointer<RadevuController> controller = co_await std::move(getting);
    std::optional<RadevuSite> site;
    if (current() && controller) {
      auto picking = controller->next(address);
      site = co_await std::move(picking);
      // The controller has picked a site that this page will no longer open, so the pick is given
      // back.
      if (!current()) {
        if (controller) controller->release();
        site.reset();
      }
    }
    if (site) {
      // The focus goes now, not inside the open: a frame area losing it ends the press, and
      // with it the watch of the website about to open.
      if (QWidget* focused = focusWidget(); focused && isAncestorOf(focused)) focused->clearFocus();
      // Set before open(), because the first frame may arrive while it is still running and
      // observeRadevuNavigation() ignores frames when no site is pending.
      pendingSite_ = site;
      address_->setText(site->url());
      radevuPageLog(QStringLiteral("browser_open_start"));
      auto opening = open(true);
      co_await std::move(opening);
      if (current()) {
        // A failed open can show as state on the page or session instead of an exception. It is
        // turned into one here so that both kinds take the same path below. If
        // observeRadevuNavigation() saw the failure first, it raised the generation, and its own
        // message stands.
        if (pageError_ || (session_ && (session_->failureMessage() || session_->failure()))) {
          logRadevuBrowserFailure(session_ && session_->failure() ? std::optional<QString>(session_->failure()->code())
                                                                  : std::nullopt);
          throw OrvoStateError(kRadevuOpenFailed);
        }
        radevuPageLog(QStringLiteral("browser_open_ready"));
        // Still pending means that no ready frame came during the open. The watch starts only now,
        // so its 75,000,000 µs give the page 75 seconds after open() returned, not after the
        // click.
        if (pendingSite_) {
          const QPointer<OrvoRemoteBrowserPage> watched(this);
          watchdog_ = clock_->schedule(kRadevuWatchdogMicros, [watched] {
            if (watched) watched->radevuWatchdog();
          });
        }
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure && current()) {
    radevuPageLog(QStringLiteral("tap_failure type=") + radevuFailureKind(failure));
    closeRadevu();
    radevuMessage_ = radevuFailureMessage(failure, kRadevuOpenFailed);
  }
  surfing_ = false;
  refresh();
}

void OrvoRemoteBrowserPage::radevuWatchdog() {
  // The timer has fired, so its id is forgotten first; releaseRadevuNavigation() would otherwise
  // cancel a timer that is already spent.
  watchdog_.reset();
  if (!shownAndOwned() || !pendingSite_) return;
  logRadevuBrowserFailure(QStringLiteral("page_load_timeout"));
  releaseRadevuNavigation();
  radevuMessage_ = QStringLiteral("Website has not loaded. Tap Vovevi to try again.");
  refresh();
}

// Settles the pending site one way or the other from the session's state. While the page is still
// loading neither branch applies and the site stays pending, so this can be called on every
// change.
void OrvoRemoteBrowserPage::observeRadevuNavigation() {
  if (!pendingSite_ || markingOpened_ || !session_) return;
  TrinityBrowserController* session = session_;
  if (session->failureMessage() || session->failure()) {
    logRadevuBrowserFailure(session->failure() ? std::optional<QString>(session->failure()->code()) : std::nullopt);
    releaseRadevuNavigation();
    radevuMessage_ = QStringLiteral("Website did not load. Tap Vovevi to try again.");
    return;
  }
  // A frame alone isn't enough, as it may belong to the page shown before. Loading must be over,
  // an address known and the frame ready for the latest navigation.
  if (session->frame() && !session->loading() && session->url() && session->navigationFrameReady()) {
    radevuPageLog(QStringLiteral("browser_first_frame"));
    if (watchdog_) clock_->cancel(*watchdog_);
    watchdog_.reset();
    pendingSite_.reset();
    // Set before the task starts, since the task may finish at once and clears the flag at its
    // end. It takes over from pendingSite_, so the Vovevi button stays disabled without a gap.
    markingOpened_ = true;
    radevuPageDetached(markRadevuOpened(), "mark opened");
  }
}

QCoro::Task<void> OrvoRemoteBrowserPage::markRadevuOpened() {
  const QPointer<OrvoRemoteBrowserPage> self(this);
  // Held as a guarded pointer because closeRadevu() can retire the controller during the wait; the
  // release after a failure is then skipped.
  const QPointer<RadevuController> controller(radevuController_.get());
  bool failed = false;
  try {
    if (!controller) throw OrvoStateError(QStringLiteral("Vovevi session ended."));
    auto marking = controller->markOpened();
    co_await std::move(marking);
  } catch (...) {
    failed = true;
  }
  if (failed && controller) controller->release();
  if (!self) co_return;
  // No generation check here: the website is already open, and input on it must not stop the
  // record or leave markingOpened_ set. Only the message depends on the page being shown and
  // owned.
  if (failed && shownAndOwned()) radevuMessage_ = QStringLiteral("Could not save this website. Tap Vovevi to try again.");
  markingOpened_ = false;
  refresh();
}

void OrvoRemoteBrowserPage::logRadevuBrowserFailure(const std::optional<QString>& code) {
  // The code passes through fromCode() before it is logged, and a missing one goes in as
  // "unknown".
  radevuPageLog(QStringLiteral("browser_failure code=") +
                TrinityBrowserFailure::fromCode(code.value_or(QStringLiteral("unknown"))).code());
}
