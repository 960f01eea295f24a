/*
 * Lets the user walk folders or search names until one playable file is chosen, then pops the page
 * with its path. open() and submit() both hand a listing task to startListing(), which shows the
 * spinner and numbers the request. showListing() awaits the task and passes the newest result to
 * settle(), which filters it and switches the stacked area to the list, the empty text or the
 * retry button. A folder tapped in the list goes back to open(), and a file goes to finish().
 */
#include "app/media/pages/orvo_media_picker_screen.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStackedLayout>

#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/media/orvo_native_media_policy.h"
#include "app/media/pages/orvo_media_page.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_icon_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_status.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"

namespace {

// The folder above: "/" stays "/", and a drive root ("C:/") is its own parent.
QString pickerParentOf(const QString& path) {
  // "/home/music/" loses its last slash and gives "/home", while "/music" has its only slash at
  // index 0 and gives "/". "C:/Music" is cut to "C:", which gets its slash back, because "C:"
  // alone does not name the drive's root.
  QString trimmed = path;
  while (trimmed.size() > 1 && trimmed.endsWith(u'/')) trimmed.chop(1);
  const qsizetype slash = trimmed.lastIndexOf(u'/');
  // "C:/" arrives here as "C:" with no slash left, so the untrimmed path is returned.
  if (slash < 0) return path;
  if (slash == 0) return QStringLiteral("/");
  const QString parent = trimmed.left(slash);
  return parent.endsWith(u':') ? parent + u'/' : parent;
}

QCoro::Task<OrvoDirectoryListing> pickerDefaultLoad(QString folder) { return loadOrvoDirectory(std::move(folder)); }

QCoro::Task<QList<OrvoFileSearchResult>> pickerDefaultSearch(QString root, QString query) {
  return OrvoLocalFileIntelligence().search(std::move(root), std::move(query));
}

}  // namespace

OrvoMediaPickerScreen::OrvoMediaPickerScreen(OrvoMediaPickerInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), path_(inputs_.startPath) {
  setObjectName(QStringLiteral("media-picker"));
  // Both functions are filled in before open() runs at the end of the constructor, as open() calls
  // loadDirectory right away.
  if (!inputs_.loadDirectory) inputs_.loadDirectory = &pickerDefaultLoad;
  if (!inputs_.search) inputs_.search = &pickerDefaultSearch;

  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);

  auto* song = new OrvoListRow(QStringLiteral("Included song"), QStringLiteral("Included on this device • works offline"));
  song->setObjectName(QStringLiteral("media-default-song"));
  song->setSubtitleMaxLines(3);  // its whole line, on a phone at a large text size too
  song->setLeadingIcon(QStringLiteral("music_note"));
  connect(song, &OrvoListRow::clicked, this,
          OrvoOsSoundControls::press(this, [this] { finish(inputs_.defaultMediaPath); }));
  column->addWidget(song);

  auto* searchRow = new QHBoxLayout;
  query_ = new OrvoTextField(QStringLiteral("Search audio and video"));
  query_->setObjectName(QStringLiteral("media-search"));
  connect(query_, &OrvoTextField::submitted, this, [this] { submit(query_->text()); });
  searchRow->addWidget(query_, 1);
  OrvoButton* searchButton = orvoIconButton(QStringLiteral("search"), QStringLiteral("Search this folder"),
                                            QStringLiteral("media-search-button"));
  orvoConnectPress(searchButton, [this] { submit(query_->text()); });
  searchRow->addWidget(searchButton);
  column->addLayout(searchRow);

  auto* folderRow = new QHBoxLayout;
  parent_ = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Parent folder"));
  parent_->setObjectName(QStringLiteral("media-parent"));
  parent_->setIconName(QStringLiteral("arrow_upward"));
  orvoConnectPress(parent_, [this] { open(pickerParentOf(path_)); });
  folderRow->addWidget(parent_);
  folderRow->addStretch(1);
  auto* home = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Home folder"));
  home->setObjectName(QStringLiteral("media-home"));
  home->setIconName(QStringLiteral("home"));
  orvoConnectPress(home, [this] { open(inputs_.homePath); });
  folderRow->addWidget(home);
  column->addLayout(folderRow);
  // The path takes a line of its own: squeezed between the buttons it broke at every letter.
  pathText_ = new OrvoText;
  pathText_->setObjectName(QStringLiteral("media-path"));
  pathText_->setWordWrap(true);
  pathText_->setBreaksLongWords(true);
  column->addWidget(pathText_);

  auto* area = new QWidget;
  area_ = new QStackedLayout(area);
  loading_ = new QWidget;
  auto* loadingColumn = new QVBoxLayout(loading_);
  loadingColumn->addWidget(new OrvoCircularProgress, 0, Qt::AlignCenter);
  static_cast<OrvoCircularProgress*>(loadingColumn->itemAt(0)->widget())->setValue(std::nullopt);
  area_->addWidget(loading_);

  auto* failed = new QWidget;
  auto* failedColumn = new QVBoxLayout(failed);
  retry_ = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Folder unavailable. Retry"));
  retry_->setObjectName(QStringLiteral("media-retry"));
  // Goes by the text in the field: a failed search is searched again while its query still stands
  // there, and a blank field reloads the folder.
  orvoConnectPress(retry_, [this] { submit(query_->text()); });
  failedColumn->addWidget(retry_, 0, Qt::AlignCenter);
  area_->addWidget(failed);

  results_ = new QWidget;
  auto* resultsColumn = new QVBoxLayout(results_);
  resultsColumn->setContentsMargins(0, 0, 0, 0);
  note_ = new OrvoText(QStringLiteral("Showing a limited set of results. Try a more specific search."));
  note_->setObjectName(QStringLiteral("media-truncated"));
  note_->setWordWrap(true);
  resultsColumn->addWidget(note_);
  list_ = new OrvoLazyList;
  list_->setObjectName(QStringLiteral("media-entries"));
  list_->setRowHeight(kRowHeight);
  // The first function makes a row and the second binds an existing row to another index. Both use
  // bindRow(), so whatever differs between entries has to be set there.
  list_->setBuilder(
      [this](int index) {
        auto* row = new OrvoListRow;
        bindRow(row, index);
        return row;
      },
      [this](QWidget* row, int index) { bindRow(static_cast<OrvoListRow*>(row), index); });
  resultsColumn->addWidget(list_, 1);
  empty_ = new OrvoText(QStringLiteral("No audio or video found. Browse another folder."));
  empty_->setObjectName(QStringLiteral("media-empty"));
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setWordWrap(true);
  resultsColumn->addWidget(empty_, 1);
  area_->addWidget(results_);
  column->addWidget(area, 1);

  orvo::media::buildMediaPage(this, QStringLiteral("Audio and video"), body);
  // Comes last, because open() writes to the search field, the path text, the parent button and
  // the stack built above.
  open(path_);
}

OrvoMediaPickerScreen::~OrvoMediaPickerScreen() = default;

bool OrvoMediaPickerScreen::truncatedNoteShown() const { return state_ == ListState::shown && truncated_; }

void OrvoMediaPickerScreen::open(const QString& folder) {
  query_->setText(QString());
  path_ = folder;
  pathText_->setText(folder);
  // Only "/" disables the button. At a drive root it stays enabled, and a press lists the same
  // folder again, since pickerParentOf() returns the root itself.
  parent_->setEnabled(path_ != QLatin1String("/"));
  startListing(inputs_.loadDirectory(path_));
}

void OrvoMediaPickerScreen::submit(const QString& text) {
  const QString query = text.trimmed();
  if (query.isEmpty()) {
    // path_ is unchanged, so clearing the field and submitting leads back from search results to
    // the folder they were searched under.
    startListing(inputs_.loadDirectory(path_));
  } else {
    startListing(searchListing(inputs_.search, path_, query));
  }
}

void OrvoMediaPickerScreen::choose(const OrvoDirectoryEntry& entry) {
  if (entry.isDirectory()) {
    open(entry.path);
  } else {
    finish(entry.path);
  }
}

// Static and with its arguments by value, so the search can run on after the page has gone; it
// touches no member.
QCoro::Task<OrvoDirectoryListing> OrvoMediaPickerScreen::searchListing(OrvoMediaNameSearch search, QString root,
                                                                       QString query) {
  auto found = search(std::move(root), std::move(query));
  const QList<OrvoFileSearchResult> results = co_await found;
  OrvoDirectoryListing listing;
  for (const OrvoFileSearchResult& result : results) {
    // Folders are dropped here, unlike in a folder listing, so a search shows files alone. Finding
    // none is still a success and leads to the empty text.
    if (!result.isDirectory && isOrvoPlayableMedia(result.path)) listing.entries.push_back({result.path});
  }
  // Counted before the filter: a full page of names means there may be more media further on.
  listing.truncated = results.size() >= OrvoLocalFileIntelligence::maxResults;
  co_return listing;
}

void OrvoMediaPickerScreen::startListing(QCoro::Task<OrvoDirectoryListing> listing) {
  // Numbers the request so that a slow one cannot replace a newer one. If folder A is request 1
  // and folder B request 2, and A answers last, showListing() compares 1 with 2 and drops it.
  const int generation = ++generation_;
  state_ = ListState::loading;
  area_->setCurrentWidget(loading_);
  // The returned task is not kept: a QCoro task starts at once and runs on without its handle.
  showListing(QPointer(this), generation, std::move(listing));
}

QCoro::Task<void> OrvoMediaPickerScreen::showListing(QPointer<OrvoMediaPickerScreen> self, int generation,
                                                     QCoro::Task<OrvoDirectoryListing> listing) {
  OrvoDirectoryListing result;
  bool failed = false;
  try {
    result = co_await listing;
  } catch (const std::exception&) {
    orvoLog("Media", QStringLiteral("A folder could not be listed: ") + orvoFailureTypeName(std::current_exception()));
    failed = true;
  }
  // Only the newest listing counts; the page may have gone meanwhile.
  if (!self || generation != self->generation_) co_return;
  self->settle(failed ? ListState::failed : ListState::shown, result);
}

void OrvoMediaPickerScreen::settle(ListState state, const OrvoDirectoryListing& listing) {
  state_ = state;
  // Cleared before the branch, so after a failure shownEntries() is empty too and does not hold
  // the previous folder.
  shown_.clear();
  truncated_ = listing.truncated;
  if (state == ListState::failed) {
    area_->setCurrentWidget(retry_->parentWidget());
  } else {
    for (const OrvoDirectoryEntry& entry : listing.entries) {
      // A folder listing comes unfiltered, so other files are left out here; for search results
      // the test is a repeat that changes nothing.
      if (entry.isDirectory() || isOrvoPlayableMedia(entry.path)) shown_.push_back(entry);
    }
    note_->setVisible(truncated_);
    // The list and the empty text share the same space, and exactly one of them is visible.
    list_->setVisible(!shown_.isEmpty());
    empty_->setVisible(shown_.isEmpty());
    list_->setCount(int(shown_.size()));
    // A new listing can have as many entries as the old one, and then the count alone would not
    // tell the list that its rows need binding again.
    list_->refresh();
    area_->setCurrentWidget(results_);
  }
  Q_EMIT listingSettled();
}

void OrvoMediaPickerScreen::bindRow(OrvoListRow* row, int index) const {
  if (index < 0 || index >= shown_.size()) return;
  // A copy, because the click handler below keeps it while shown_ may be replaced by a later
  // listing.
  const OrvoDirectoryEntry entry = shown_[index];
  row->setObjectName(QStringLiteral("media-entry-%1").arg(index));
  row->setTitle(orvoFileName(entry.path));
  row->setLeadingIcon(entry.isDirectory() ? QStringLiteral("folder") : QStringLiteral("play_arrow"));
  // Removes the handler of an earlier binding. Without this a reused row would choose its old
  // entry as well as its new one on a single click.
  row->disconnect(this);
  // The handler calls the non-const choose(), while bindRow() itself is const.
  auto* self = const_cast<OrvoMediaPickerScreen*>(this);
  connect(row, &OrvoListRow::clicked, self, OrvoOsSoundControls::press(row, [self, entry] { self->choose(entry); }));
}

void OrvoMediaPickerScreen::finish(const QString& path) {
  // The popped value becomes the result of the route; with no navigator above, the call does
  // nothing.
  if (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this)) navigator->pop(QVariant(path));
}
