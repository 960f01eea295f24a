/*
 * Keeps the longer-lived side of the study navigator around its page: it hands the page callbacks
 * for loading the library, fetching resources and reporting activity, and ties one owner's study
 * progress to owner changes, the application's lifecycle and the tab's visibility. An owner change
 * disposes the running progress and opens another through a coroutine, with a generation number
 * deciding whether the late result is still wanted. Resource requests try the local repository
 * first and then the shared library client. The resource browser is a sheet on that same client;
 * its fields for catalog, query, download and error are the whole state from which its list is
 * rebuilt.
 */
#include "app/bible_study/pages/navigator_entry.h"

#include <QtWidgets/QBoxLayout>
#include <qcoro/qcorofuture.h>

#include "app/account/orvo_auth_controller.h"
#include "app/bible_study/pages/navigator_widgets.h"
#include "app/bible_study/navigator_commentaries.h"
#include "app/bible_study/navigator_progress.h"
#include "app/bible_study/pages/navigator_page.h"
#include "app/bible_study/pages/navigator_progress_header.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_preferences.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_ring_press.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"

namespace {

// The unreachable co_return is what makes this function a coroutine. The exception is therefore
// stored in the task and rethrown where the caller awaits it, not thrown out of the callback that
// returned the task.
QCoro::Task<QList<StudyModule>> entryClosed() {
  throw OrvoStateError(QStringLiteral("Didedevad is closed."));
  co_return {};
}

QCoro::Task<StudyRepository::Shared> repositoryClosed() {
  throw OrvoStateError(QStringLiteral("Didedevad is closed."));
  co_return StudyRepository::Shared();
}

}  // namespace

// The page's callbacks hold a guarded pointer instead of this, so one that is called after the
// entry is gone gets a failing task or does nothing. The page must exist before ownerChanged()
// runs at the end, because that call clears and may set the page's progress header.
NavigatorEntry::NavigatorEntry(NavigatorEntryInputs inputs, NavigatorEntryOptions options, QWidget* parent)
    : QWidget(parent),
      inputs_(std::move(inputs)),
      options_(std::move(options)),
      library_(std::make_shared<NavigatorLibrary>(options_.library)),
      lifecycleSource_(options_.lifecycle ? options_.lifecycle : &OrvoPlatformSettings::instance()) {
  setObjectName(QStringLiteral("navigator-entry"));
  const QPointer<NavigatorEntry> self(this);
  NavigatorPageInputs page;
  page.owner = inputs_.owner;
  page.idToken = inputs_.requireIdToken;
  page.ulProvider = inputs_.ulProvider;
  page.auth = inputs_.auth;
  page.repository = [self]() { return self ? self->repository() : repositoryClosed(); };
  page.chooseResource = [self]() { return self ? self->chooseResource() : entryClosed(); };
  page.defaultResources = [self](bool word, std::optional<int> book) {
    return self ? self->defaultResources(word, book) : entryClosed();
  };
  page.commentaryResources = [self](QString commentary, std::optional<int> book) {
    return self ? self->commentaryResources(std::move(commentary), book) : entryClosed();
  };
  page.openZurideVuru = inputs_.openLivingChat;
  page.onInteraction = [self] {
    if (self) self->interaction();
  };
  page.preferences = options_.preferences;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  page_ = new NavigatorPage(std::move(page));
  layout->addWidget(page_);

  connect(lifecycleSource_, &OrvoPlatformSettings::lifecycleStateChanged, this, &NavigatorEntry::lifecycleChanged);
  if (inputs_.auth) connect(inputs_.auth, &OrvoAuthController::changed, this, &NavigatorEntry::ownerChanged);
  // Called once by hand: lastOwner_ still holds no value, so even an empty owner counts as a
  // change and gets its progress opened.
  ownerChanged();
}

NavigatorEntry::~NavigatorEntry() {
  // Cut before the progress is torn down, so that no account change can start opening another one
  // on an entry that is being destroyed.
  if (inputs_.auth) disconnect(inputs_.auth, nullptr, this, nullptr);
  ++generation_;  // a progress still opening is disposed when it arrives
  if (progress_) {
    progress_->dispose();
    progress_.reset();
    // The receiver was handed a shared pointer in setProgress(); the null tells it to let go of a
    // progress that is now disposed.
    if (inputs_.progressSink) inputs_.progressSink(nullptr);
  }
}

// Only forwards the task and is no coroutine itself, so options_ is read during the call and not
// after a suspension.
QCoro::Task<StudyRepository::Shared> NavigatorEntry::repository() {
  if (options_.repository) return options_.repository();
  return StudyRepository::load();
}

// Activity counts only while the application is resumed and a progress is open; at other times it
// is dropped, not kept for later.
void NavigatorEntry::interaction() {
  if (lifecycle_ == OrvoLifecycleState::resumed && progress_) progress_->observeInteraction();
}

void NavigatorEntry::ownerChanged() {
  const QString owner = inputs_.owner ? inputs_.owner() : QString();
  // The account's signal may fire without the owner being another one. Returning here keeps the
  // running progress instead of closing and reopening it.
  if (lastOwner_ == owner) return;
  lastOwner_ = owner;
  const int generation = ++generation_;
  if (progress_) {
    progress_->dispose();
    progress_.reset();
    if (inputs_.progressSink) inputs_.progressSink(nullptr);
  }
  // Cleared before the opening starts: the coroutine runs at once up to its first real wait, and
  // if nothing has to be waited for it has already set the new header when the call returns.
  page_->setProgressHeader(nullptr);
  // The task object is dropped at the end of this function, but the coroutine goes on by itself.
  // openProgress() therefore takes its arguments by value and handles its own failures.
  QCoro::Task<void> opening = openProgress(owner, generation);
}

QCoro::Task<void> NavigatorEntry::openProgress(QString owner, int generation) {
  const QPointer<NavigatorEntry> self(this);
  std::shared_ptr<NavigatorProgress> progress;
  try {
    OrvoPreferences& preferences = options_.preferences ? *options_.preferences : OrvoPreferences::instance();
    OrvoClock& clock = options_.clock ? *options_.clock : OrvoClock::system();
    auto opening = NavigatorProgress::open(inputs_.owner, owner, preferences, clock);
    progress = co_await opening;
  } catch (...) {
    // No progress for this owner until the entry opens again or the owner changes.
    orvoLog("Navigator", QStringLiteral("progress did not open: ") + orvoFailureTypeName(std::current_exception()));
    co_return;
  }
  if (!self || generation != self->generation_) {
    // The owner changed or the entry closed while this was opening. For example, opened as
    // generation 3 while generation_ is now 4: nobody else holds this progress, so it has to be
    // disposed here.
    progress->dispose();
    co_return;
  }
  self->setProgress(std::move(progress));
}

void NavigatorEntry::setProgress(std::shared_ptr<NavigatorProgress> progress) {
  progress_ = progress;
  page_->setProgressHeader(new NavigatorProgressHeader(progress));
  if (inputs_.progressSink) inputs_.progressSink(progress);
  // The tab may have been hidden while the progress was opening, so the visibility rule is applied
  // to the new progress straight away.
  followTabVisibility();
}

void NavigatorEntry::lifecycleChanged(OrvoLifecycleState state) {
  lifecycle_ = state;
  // Leaving the resumed state stops the counting. Coming back does not start it here; the next
  // interaction() does.
  if (state != OrvoLifecycleState::resumed && progress_) progress_->stop();
}

bool NavigatorEntry::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // Showing or reparenting the entry can put it under another scope, so the scope is looked up
  // again after the base class has handled the event.
  if (event->type() == QEvent::Show || event->type() == QEvent::ParentChange) followTabVisibility();
  return handled;
}

void NavigatorEntry::followTabVisibility() {
  OrvoRingPressScope* scope = OrvoRingPressScope::maybeOf(this);
  // Reconnected only when the scope differs. Repeated show events would otherwise add a connection
  // each time, and a former scope could still call in here.
  if (scope != scope_) {
    if (scope_) disconnect(scope_, nullptr, this, nullptr);
    scope_ = scope;
    if (scope) connect(scope, &OrvoScopeWidget::changed, this, &NavigatorEntry::followTabVisibility);
  }
  // A hidden tab stops counting; the next interaction starts it again.
  if (scope_ && !scope_->visible() && progress_) progress_->stop();
}

QCoro::Task<QList<StudyModule>> NavigatorEntry::defaultResources(bool word, std::optional<int> book) {
  const QPointer<NavigatorEntry> self(this);
  // A copy of the shared pointer keeps the library client alive across the waits, even if the
  // entry is destroyed meanwhile. Nothing after the first wait touches a member.
  const std::shared_ptr<NavigatorLibrary> library = library_;
  auto loading = repository();
  const StudyRepository::Shared repository = co_await loading;
  std::optional<QString> id;
  // A word request asks for the dictionary whatever the book is. A passage request names a module
  // only for books 1 to 66; with book 67, or none, id stays empty and the local lookup is skipped.
  if (word) {
    id = QStringLiteral("dictionary-easton");
  } else if (book && *book >= 1 && *book <= 66) {
    id = NavigatorCommentaries::moduleId(QStringLiteral("john-gill"), book);
  }
  if (id) {
    // A module the repository already holds is returned without asking the library client for it.
    if (const std::optional<StudyModule> resident = repository->selectModule(*id)) {
      QList<StudyModule> found{*resident};
      co_return found;
    }
  }
  auto downloading = library->loadDefault(book, word, QStringLiteral("john-gill"));
  QList<StudyModule> loaded = co_await downloading;
  co_return loaded;
}

QCoro::Task<QList<StudyModule>> NavigatorEntry::commentaryResources(QString commentary, std::optional<int> book) {
  const std::shared_ptr<NavigatorLibrary> library = library_;
  auto loading = repository();
  const StudyRepository::Shared repository = co_await loading;
  // A book outside 1 to 66 is passed to moduleId() as no book at all, while loadDefault() below
  // still gets the number the caller gave.
  const std::optional<int> inRange = book && *book >= 1 && *book <= 66 ? book : std::nullopt;
  const std::optional<QString> id = NavigatorCommentaries::moduleId(commentary, inRange);
  if (id) {
    if (const std::optional<StudyModule> resident = repository->selectModule(*id)) {
      QList<StudyModule> found{*resident};
      co_return found;
    }
  }
  auto downloading = library->loadDefault(book, false, commentary);
  QList<StudyModule> loaded = co_await downloading;
  co_return loaded;
}

QCoro::Task<QList<StudyModule>> NavigatorEntry::chooseResource() {
  interaction();
  const QPointer<NavigatorEntry> self(this);
  // Shared between this coroutine and the browser's callback, so the choice has a place to live
  // whichever of the two ends first. It stays empty when the sheet is closed without a choice.
  const auto chosen = std::make_shared<std::optional<StudyModule>>();
  auto* browser = new NavigatorResourceBrowser(
      library_, [self] { if (self) self->interaction(); },
      [chosen](StudyModule module) { *chosen = std::move(module); });
  // The sheet takes 85 percent of the window but at least 320 pixels: a window 1000 high gives
  // 850, one 300 high would give 255 and gets 320.
  if (const QWidget* window = this->window()) browser->setFixedHeight(std::max(320, int(window->height() * 0.85)));
  QFuture<QVariant> closing = orvoShowModalBottomSheet(this, browser, OrvoModalOptions{QStringLiteral("navigator-library")});
  co_await closing;
  QList<StudyModule> result;
  // The result holds one module or none; closing the sheet is an empty list and not a failure.
  if (*chosen) result.append(**chosen);
  co_return result;
}

// Resource browser.

NavigatorResourceBrowser::NavigatorResourceBrowser(std::shared_ptr<NavigatorLibrary> library,
                                                   std::function<void()> onInteraction,
                                                   std::function<void(StudyModule)> onChosen, QWidget* parent)
    : QWidget(parent),
      library_(std::move(library)),
      onInteraction_(std::move(onInteraction)),
      onChosen_(std::move(onChosen)) {
  setObjectName(QStringLiteral("navigator-resource-browser"));
  new NavigatorActivitySurface(this, onInteraction_);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 8, 20, 16);
  column->setSpacing(10);
  auto* top = new QHBoxLayout;
  auto* title = new OrvoText(QStringLiteral("Add a study resource"));
  title->setRole(&OrvoTextTheme::titleLarge);
  // At a large text size on a phone it needs more than the room beside the close button.
  title->setWordWrap(true);
  top->addWidget(title, 1);
  OrvoButton* close = orvoIconButton(QStringLiteral("close"), QStringLiteral("Close library"),
                                     QStringLiteral("navigator-library-close"));
  const QPointer<NavigatorResourceBrowser> self(this);
  connect(close, &OrvoButton::clicked, this, [self] {
    if (self) orvoCloseModal(self);
  });
  top->addWidget(new OrvoCornerControl(close, 48));
  column->addLayout(top);
  auto* line = new OrvoText(QStringLiteral("Included free. Download only the resources you want; they remain available offline."));
  line->setWordWrap(true);
  column->addWidget(line);
  search_ = new OrvoSearchField;
  search_->setObjectName(QStringLiteral("navigator-library-search"));
  search_->setLabel(QStringLiteral("Find commentary, language or source"));
  connect(search_, &OrvoTextField::textChanged, this, [self](const QString& text) {
    if (!self) return;
    self->interaction();
    // Kept in lower case because visible() compares it with text it has lowered as well.
    self->query_ = text.toLower();
    self->rebuild();
  });
  column->addWidget(search_);
  auto* listContent = new QWidget;
  list_ = new QVBoxLayout(listContent);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(4);
  auto* scroll = new OrvoScrollView(listContent);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  listContent->setAutoFillBackground(false);
  scroll->viewport()->setAutoFillBackground(false);
  column->addWidget(scroll, 1);
  // Drawn once before the catalog is asked for, so the sheet opens with its loading bar;
  // loadCatalog() rebuilds when the answer or the failure is in.
  rebuild();
  QCoro::Task<void> loading = loadCatalog();
}

void NavigatorResourceBrowser::interaction() {
  if (onInteraction_) onInteraction_();
}

// An empty query is contained in every string, so it shows the whole catalog. Before the catalog
// has loaded the result is empty, which rebuild() tells apart from a search without matches by
// testing catalog_.
QList<StudyModuleManifest> NavigatorResourceBrowser::visible() const {
  QList<StudyModuleManifest> shown;
  if (!catalog_) return shown;
  for (const StudyModuleManifest& manifest : *catalog_) {
    const QString haystack =
        (manifest.title + u' ' + manifest.language + u' ' + studyModuleTypeName(manifest.type)).toLower();
    if (haystack.contains(query_)) shown.append(manifest);
  }
  return shown;
}

QCoro::Task<void> NavigatorResourceBrowser::loadCatalog() {
  const QPointer<NavigatorResourceBrowser> self(this);
  const std::shared_ptr<NavigatorLibrary> library = library_;
  QList<StudyModuleManifest> catalog;
  bool failed = false;
  try {
    auto listing = library->catalog();
    catalog = co_await listing;
  } catch (...) {
    failed = true;
  }
  if (!self) co_return;
  if (failed) {
    self->error_ = QStringLiteral("The library catalog is unavailable. Your installed resources remain available.");
  } else {
    self->catalog_ = std::move(catalog);
  }
  self->rebuild();
}

void NavigatorResourceBrowser::choose(const StudyModuleManifest& manifest) {
  // One download at a time: a click that was already queued when another download began ends here.
  if (downloading_) return;
  downloading_ = manifest.id;
  error_.reset();
  interaction();
  rebuild();
  QCoro::Task<void> running = download(manifest);
}

QCoro::Task<void> NavigatorResourceBrowser::download(StudyModuleManifest manifest) {
  const QPointer<NavigatorResourceBrowser> self(this);
  const std::shared_ptr<NavigatorLibrary> library = library_;
  std::optional<StudyModule> module;
  try {
    auto loading = library->load(manifest.id);
    module = co_await loading;
  } catch (...) {
    orvoLog("Navigator", QStringLiteral("resource download failed: ") + orvoFailureTypeName(std::current_exception()));
  }
  if (!self) co_return;
  if (module) {
    // Handed over before the sheet is closed, because chooseResource() reads the choice as soon as
    // the closing completes. downloading_ stays set on this path, so no further choice is taken
    // while the sheet goes away.
    if (self->onChosen_) self->onChosen_(*module);
    orvoCloseModal(self);
    co_return;
  }
  // Must be cleared before the rebuild, which disables the rows for as long as it is set.
  self->downloading_.reset();
  self->error_ = QStringLiteral("This resource could not be downloaded. Try again later.");
  self->rebuild();
}

void NavigatorResourceBrowser::rebuild() {
  navigatorClearLayout(list_);
  if (error_) {
    auto* error = new OrvoText(*error_);
    error->setObjectName(QStringLiteral("navigator-library-error"));
    error->setWordWrap(true);
    OrvoTextStyle red;
    red.color = OrvoThemeScope::of(this)->colorScheme.error;
    error->setStyleOverride(red);
    list_->addWidget(error);
  }
  // Neither a catalog nor an error means the request is still running; once it has failed, the
  // error text stands there without the bar.
  if (!catalog_ && !error_) {
    auto* bar = new OrvoLinearProgress;
    bar->setObjectName(QStringLiteral("navigator-library-loading"));
    bar->setValue(std::nullopt);
    list_->addWidget(bar);
  }
  const QList<StudyModuleManifest> shown = visible();
  if (catalog_ && shown.isEmpty()) {
    auto* none = new OrvoText(QStringLiteral("No matching published resources."));
    none->setObjectName(QStringLiteral("navigator-library-empty"));
    list_->addWidget(none);
  }
  const QPointer<NavigatorResourceBrowser> self(this);
  for (const StudyModuleManifest& manifest : shown) {
    auto* row = new OrvoListRow(manifest.title, studyModuleTypeName(manifest.type) + QStringLiteral(" \u00b7 ") +
                                                    manifest.language + u'\n' + manifest.license);
    row->setObjectName(QStringLiteral("navigator-library-") + manifest.id);
    if (downloading_ && *downloading_ == manifest.id) {
      auto* progress = new OrvoCircularProgress;
      progress->setValue(std::nullopt);
      progress->setFixedSize(20, 20);
      row->setTrailingWidget(progress);
    } else {
      row->setTrailingIcon(QStringLiteral("download"));
    }
    row->setEnabled(!downloading_);
    connect(row, &OrvoListRow::clicked, this, [self, manifest] {
      if (!self) return;
      // Choosing rebuilds the list and so clears away the row that is still sending its click; the
      // call waits until that click is over. It carries its own copy of the manifest, so the
      // reference choose() receives outlives the row.
      QMetaObject::invokeMethod(
          self, [self, manifest] {
            if (self) self->choose(manifest);
          },
          Qt::QueuedConnection);
    });
    list_->addWidget(row);
  }
  list_->addStretch(1);
}
