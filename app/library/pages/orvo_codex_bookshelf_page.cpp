/*
 * Shows the current account's favorite books with a search field, as rows or, in a wide window, as
 * a grid. load opens the shelf for owner_ in the background, sets shelf_ and state_ together and
 * calls buildBody, which builds the body for that state and ends in showListed to fill the list.
 * Typing and a finished removal run showListed alone, so the field stays in place. An account
 * change, a closed reader and the Retry button go through reload. generation_ marks the newest
 * load, and older ones drop their result.
 */
#include "app/library/pages/orvo_codex_bookshelf_page.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/library/orvo_codex_bookshelf.h"
#include "app/library/orvo_codex_library.h"
#include "app/library/pages/orvo_codex_openers.h"
#include "app/library/pages/orvo_codex_tablet.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/tamberlo_material.h"
#include "app/theme/tamberlo_presentation.h"

namespace {

const QString kNoMatches = QStringLiteral("No matching favorite books.");
const QString kEmptyShelf = QStringLiteral("Add favorite books while reading to keep them here.");

OrvoText* shelfMessage(const QString& text) {
  auto* message = new OrvoText(text);
  message->setObjectName(QStringLiteral("codex-bookshelf-empty"));
  message->setAlignment(Qt::AlignCenter);
  message->setWordWrap(true);
  return message;
}

}  // namespace

CodexBookshelfPage::CodexBookshelfPage(std::shared_ptr<OrvoCodexLibrary> library, std::function<QString()> currentUid,
                                       OrvoAuthController* auth, QWidget* parent)
    : QWidget(parent), library_(std::move(library)), currentUid_(std::move(currentUid)), auth_(auth) {
  setObjectName(QStringLiteral("codex-bookshelf"));
  // Both get a default, so the rest of the page can use them without a null test.
  if (!library_) library_ = std::make_shared<OrvoCodexLibrary>();
  if (!currentUid_) currentUid_ = [] { return QString(); };
  pageColumn_ = new QVBoxLayout(this);
  pageColumn_->setContentsMargins(0, 0, 0, 0);
  pageColumn_->setSpacing(0);
  auto* title = new OrvoText(QStringLiteral("Bookshelf"));
  title->setObjectName(QStringLiteral("codex-bookshelf-title"));
  OrvoAppBarConfig bar;
  bar.title = title;
  auto* appBar = new OrvoAppBar(bar);
  appBar->setObjectName(QStringLiteral("codex-bookshelf-app-bar"));
  pageColumn_->addWidget(appBar);
  if (auth_) connect(auth_.data(), &OrvoAuthController::changed, this, [this] { reload(); });
  // Must come before load, which opens the shelf of whoever owner_ names.
  owner_ = currentUid_();
  buildBody();
  orvoWatchTamberloLook(this, [this] { styleHeading(); });
  // The task is dropped on purpose: a QCoro task starts at once and runs on without its handle.
  load();
}

// Outdates a load still waiting. load tests its QPointer first, so the counter is not read once
// the page is gone.
CodexBookshelfPage::~CodexBookshelfPage() { ++generation_; }

// With the same owner the present body stays up until the new load finishes, so coming back from
// the reader shows no progress ring.
void CodexBookshelfPage::reload() {
  const QString owner = currentUid_();
  if (owner != owner_) {
    // Another account's shelf starts from nothing.
    owner_ = owner;
    state_ = State::pending;
    shelf_.reset();
    buildBody();
  }
  load();
}

QCoro::Task<void> CodexBookshelfPage::load() {
  // These copies are taken before the wait, as the page may be deleted, reloaded or given another
  // owner meanwhile.
  QPointer<CodexBookshelfPage> self(this);
  const int generation = ++generation_;
  const QString owner = owner_;
  std::shared_ptr<OrvoCodexBookshelf> shelf;
  try {
    auto opening = OrvoCodexBookshelf::open(owner);
    shelf = co_await std::move(opening);
  } catch (...) {
    orvoLog("Codex", QStringLiteral("The bookshelf page could not open its shelf (%1).")
                         .arg(orvoFailureTypeName(std::current_exception())));
  }
  // Of two loads numbered 1 and 2, the first finds generation_ at 2 when it resumes and leaves,
  // whichever finishes first. A failed opening also passes here, with a null shelf that becomes
  // State::failed.
  if (!self || generation_ != generation) co_return;
  shelf_ = std::move(shelf);
  state_ = shelf_ ? State::open : State::failed;
  buildBody();
}

// Measures the window, not the page. Without a Tamberlo presentation around it the page stays
// narrow at any width.
bool CodexBookshelfPage::wantsWide() const {
  return OrvoTamberloPresentation::maybeOf(this) && window()->width() >= OrvoTamberloModuleFrame::kWideWidth;
}

void CodexBookshelfPage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), OrvoThemeScope::of(this)->scaffoldBackgroundColor);
}

void CodexBookshelfPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Rebuilding only when the threshold is crossed keeps the field and its focus through ordinary
  // resizing.
  if (state_ == State::open && wantsWide() != wide_) buildBody();
}

// Searches the full title, not the short form the rows show, so a word cut from the display still
// finds its book. Authors are searched too, the collection is not.
QList<OrvoCodexEntry> CodexBookshelfPage::listed() const {
  QList<OrvoCodexEntry> found;
  if (!shelf_) return found;
  const QString query = query_.toLower();
  for (const OrvoCodexEntry& entry : shelf_->entries()) {
    const QString text = (entry.title + QLatin1Char(' ') + entry.authors.join(QLatin1Char(' '))).toLower();
    if (query.isEmpty() || text.contains(query)) found << entry;
  }
  return found;
}

void CodexBookshelfPage::buildBody() {
  if (body_) {
    body_->hide();
    body_->setParent(nullptr);
    // Not deleted at once: a press on Retry can lead here while that button, part of the old body,
    // is still handling it.
    body_->deleteLater();
  }
  // Both point into the old body. listHost_ stays null in the pending and failed states, which
  // makes the showListed call at the end do nothing.
  field_ = nullptr;
  listHost_ = nullptr;
  // Needed before the list is filled, as showListed picks grid or rows by it.
  wide_ = state_ == State::open && wantsWide();
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  switch (state_) {
    case State::pending: {
      auto* progress = new OrvoCircularProgress;
      progress->setObjectName(QStringLiteral("codex-bookshelf-loading"));
      column->addStretch(1);
      column->addWidget(progress, 0, Qt::AlignCenter);
      column->addStretch(1);
      body_ = content;
      break;
    }
    case State::failed: {
      column->addStretch(1);
      auto* message = new OrvoText(QStringLiteral("Bookshelf could not be opened."));
      message->setObjectName(QStringLiteral("codex-bookshelf-error"));
      message->setAlignment(Qt::AlignCenter);
      column->addWidget(message);
      auto* retry = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Retry"));
      retry->setObjectName(QStringLiteral("codex-bookshelf-retry"));
      orvoConnectPress(retry, [this] { reload(); });
      column->addWidget(retry, 0, Qt::AlignCenter);
      column->addStretch(1);
      body_ = content;
      break;
    }
    case State::open: {
      auto* field = new OrvoTextField(QStringLiteral("Find a favorite book"));
      field->setObjectName(QStringLiteral("codex-bookshelf-query"));
      field->setVariant(OrvoFieldVariant::outlined);
      field->setPrefixIcon(QStringLiteral("search"));
      // Puts the typed query back after a rebuild. The signal is connected afterwards, so this
      // does not set off showListed.
      field->setText(query_);
      connect(field, &OrvoTextField::textChanged, this, [this](const QString& text) {
        query_ = text;
        showListed();
      });
      field_ = field;
      auto* host = new QWidget;
      host->setObjectName(QStringLiteral("codex-bookshelf-works"));
      auto* hostColumn = new QVBoxLayout(host);
      hostColumn->setContentsMargins(0, 0, 0, 0);
      listHost_ = host;
      // In the wide form heading, field and grid scroll together, so the scroll view wraps all of
      // content. In the narrow form showListed puts it inside the host, and the field stays fixed
      // above.
      if (wide_) {
        auto* inner = new QWidget;
        auto* headingColumn = new QVBoxLayout(inner);
        headingColumn->setContentsMargins(24, 24, 24, 24);
        headingColumn->setSpacing(12);
        auto* heading = new OrvoText(QStringLiteral("Your reading room"));
        heading->setObjectName(QStringLiteral("codex-bookshelf-heading"));
        headingColumn->addWidget(heading);
        auto* subtitle = new OrvoText(QStringLiteral("Favorite works, kept together for your next quiet moment."));
        subtitle->setObjectName(QStringLiteral("codex-bookshelf-subtitle"));
        subtitle->setWordWrap(true);
        headingColumn->addWidget(subtitle);
        heading_ = heading;
        subtitle_ = subtitle;
        styleHeading();
        headingColumn->addWidget(field);
        auto* surface = new OrvoTamberloSurface(inner);
        surface->setBorderRadius(OrvoCornerRadii::all(24));
        surface->setFrost(true);
        column->addWidget(surface);
        column->addWidget(host, 1);
        const int inset = int(orvoCodexTabletInset(window()->width()));
        column->setContentsMargins(inset, 24, inset, 28);
        column->setSpacing(20);
        auto* scroll = new OrvoScrollView(content);
        scroll->setObjectName(QStringLiteral("codex-bookshelf-scroll"));
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // body_ must be the outermost widget, since the next rebuild removes and deletes just that
        // one.
        body_ = new OrvoTamberloBackdrop(scroll);
      } else {
        column->setContentsMargins(16, 12, 16, 0);
        column->addWidget(field);
        column->addWidget(host, 1);
        body_ = content;
      }
      break;
    }
  }
  body_->setObjectName(QStringLiteral("codex-bookshelf-body"));
  pageColumn_->addWidget(body_, 1);
  body_->show();
  showListed();
}

// The look watcher can call this while the loading or error body is up, hence the test.
void CodexBookshelfPage::styleHeading() {
  if (!heading_ || !subtitle_) return;
  orvoCodexStyleWideHeading(heading_, subtitle_);
}

void CodexBookshelfPage::showListed() {
  if (!listHost_) return;
  // Relies on buildBody giving the host a QVBoxLayout.
  auto* column = static_cast<QVBoxLayout*>(listHost_->layout());
  // takeAt hands over the item, and its widget has to be deleted separately. A stretch has no
  // widget, and deleting null does nothing.
  while (QLayoutItem* item = column->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const QList<OrvoCodexEntry> works = listed();
  if (works.isEmpty()) {
    column->addStretch(1);
    // shelf_ is not null here, because listHost_ exists only in the open state, which load sets
    // together with a shelf.
    column->addWidget(shelfMessage(shelf_->entries().isEmpty() ? kEmptyShelf : kNoMatches));
    column->addStretch(1);
    return;
  }
  const auto open = [this](const OrvoCodexEntry& entry) { openWork(entry); };
  const auto take = [this](const OrvoCodexEntry& entry) { remove(entry); };
  if (wide_) {
    auto* grid = new OrvoCodexTabletBookGrid(open, take);
    grid->setObjectName(QStringLiteral("codex-bookshelf-grid"));
    grid->setEntries(works);
    column->addWidget(grid);
    column->addStretch(1);
    return;
  }
  auto* rows = new QWidget;
  auto* rowColumn = new QVBoxLayout(rows);
  rowColumn->setContentsMargins(0, 0, 0, 0);
  rowColumn->setSpacing(0);
  for (const OrvoCodexEntry& entry : works) {
    auto* row = new OrvoListRow(entry.displayTitle(), entry.authors.join(QStringLiteral(" · ")) + QLatin1Char('\n') + entry.collection);
    row->setObjectName(QStringLiteral("codex-bookshelf-work-") + entry.id);
    row->setSubtitleMaxLines(3);  // every author, then the collection on a line of its own
    row->setLeadingIcon(QStringLiteral("bookmark"));
    OrvoButton* removeButton =
        orvoCodexIconButton("codex-bookshelf-remove", "bookmark_remove", QStringLiteral("Remove from bookshelf"));
    // The handlers copy the entry, because `works` ends with this call while the rows live on.
    orvoConnectPress(removeButton, [take, entry] { take(entry); });
    row->setTrailingWidget(removeButton);
    connect(row, &OrvoListRow::clicked, this, [open, entry] { open(entry); });
    rowColumn->addWidget(row);
  }
  rowColumn->addStretch(1);
  auto* scroll = new OrvoScrollView(rows);
  scroll->setObjectName(QStringLiteral("codex-bookshelf-list"));
  column->addWidget(scroll, 1);
}

// Favorites can change while reading, so the shelf is loaded anew when the reader closes.
void CodexBookshelfPage::openWork(const OrvoCodexEntry& entry) {
  QPointer<CodexBookshelfPage> self(this);
  QFuture<QVariant> closed = orvoPushCodexReader(this, library_, entry, currentUid_, auth_);
  closed.then(this, [self](const QVariant&) {
    if (self) self->reload();
  });
}

// The entry comes by value, since a reference could die during the wait. The book stays listed
// until the removal succeeds; a failure leaves the list alone and shows a message.
QCoro::Task<void> CodexBookshelfPage::remove(OrvoCodexEntry entry) {
  QPointer<CodexBookshelfPage> self(this);
  // Keeps the shelf alive through the wait even if a reload replaces shelf_.
  const std::shared_ptr<OrvoCodexBookshelf> shelf = shelf_;
  if (!shelf) co_return;
  try {
    auto removing = shelf->setFavorite(entry, false);
    co_await std::move(removing);
  } catch (...) {
    orvoLog("Codex", QStringLiteral("A work could not be removed (%1).").arg(orvoFailureTypeName(std::current_exception())));
    if (!self) co_return;
    OrvoSnackBarRequest request;
    request.text = QStringLiteral("Book could not be removed.");
    request.durationMs = 4000;
    orvoShowSnackBar(this, request);
    co_return;
  }
  // When a reload has cleared or replaced shelf_, buildBody has already drawn what belongs there.
  if (!self || shelf_ != shelf) co_return;
  showListed();
}
