/*
 * Shows one folder below a storage root, as a canvas of orbs or as a list, and lets the user walk,
 * create, merge and move folders from there. Handlers change the members and call render(), which
 * redraws from them; renderArea() rebuilds the content when the place, the kind of area or the
 * listing has changed. Listings and preferences arrive through coroutines that hold a QPointer and
 * test it after waiting, because the screen can close meanwhile. Folder changes run through
 * perform(), which sets busy_, reports a failure and reads the folder again. Moves are followed by
 * rebasePaths(), so saved orbits and layouts keep up with the files.
 */
#include "app/files/orvo_orb_directory_screen.h"

#include <QtCore/QFileInfo>
#include <QtCore/QFuture>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QStyle>
#include <cmath>
#include <qcoro/qcorofuture.h>

#include "app/account/orvo_auth_controller.h"
#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/files/system/orvo_file_display.h"
#include "app/files/orvo_file_page.h"
#include "app/files/orvo_file_viewer_screen.h"
#include "app/files/orvo_helix_facade.h"
#include "app/files/orvo_orb_dialogs.h"
#include "app/files/orvo_orb_path_rebase.h"
#include "app/files/orvo_saved_orbits_screen.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_popup_menu.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_wrap.h"
#include "app/toolkit/orvo_theme_scope.h"

// No guard gives an empty check. Otherwise the lambda shares ownership, so the guard lives as long
// as any copy of the check.
OrvoOrbFileOperations::StorageCheck orvoGuardCheck(const std::shared_ptr<OrvoOrbSdGuard>& guard) {
  if (!guard) return {};
  return [guard]() { return guard->validate(); };
}

// A capture function set on the services takes the place of the built-in one. An exception from
// either is logged and comes back as a null pointer, so callers have nothing to catch.
QCoro::Task<std::shared_ptr<OrvoOrbSdGuard>> OrvoFileOrbServices::capture(QString path) const {
  try {
    if (captureSdGuard) co_return co_await captureSdGuard(std::move(path));
    co_return co_await OrvoOrbSdGuard::capture(std::move(path));
  } catch (const std::exception&) {
    orvoLog("Files", QStringLiteral("An SD card could not be opened: ") + orvoFailureTypeName(std::current_exception()));
  }
  co_return std::shared_ptr<OrvoOrbSdGuard>();
}

// Makes a new object on each call, bound to this root and to the guard's check, so a step asks for
// one when it starts and keeps none between steps.
OrvoOrbFileOperations OrvoFileOrbServices::operations(const QString& root, const std::shared_ptr<OrvoOrbSdGuard>& guard) const {
  OrvoOrbFileOperationsOptions options;
  options.maxEntries = 20000;
  options.maxDepth = 128;
  options.executor = executor;
  return OrvoOrbFileOperations(root, orvoGuardCheck(guard), options);
}

namespace orvo::files {

namespace {

constexpr char kSdGone[] = "This SD card is unavailable or changed. Close and reopen it after mounting.";
constexpr char kCouldNotFinish[] = "The operation could not finish. Refresh to see the current files.";

// The loader a screen falls back on when its parameters bring none.
QCoro::Task<OrvoDirectoryListing> folderListing(QString path) { return loadOrvoDirectory(std::move(path)); }

// The store's update, or nothing when it failed.
QCoro::Task<std::optional<OrvoFileOrbPreferences>> tryUpdate(OrvoFileOrbStore store, OrvoFileOrbStore::Transform change) {
  try {
    // The await stands inside the try, so a failure that comes up during the update is caught here
    // as well, and callers test an optional instead of catching.
    co_return co_await store.update(std::move(change));
  } catch (const std::exception&) {
    orvoLog("Files", QStringLiteral("The orb preferences could not be updated: ") + orvoFailureTypeName(std::current_exception()));
  }
  co_return std::nullopt;
}

OrvoButton* textButton(const QString& icon, const QString& label, const char* key) {
  auto* button = new OrvoButton(OrvoButtonKind::text, label);
  button->setIconName(icon);
  if (key) button->setObjectName(QString::fromUtf8(key));
  return button;
}

// A task that is already finished, for canvas callbacks that must return one although their screen
// has gone.
QCoro::Task<void> nothing() { co_return; }

// Keeps an orb between 64 and 220 across: 50 becomes 64 and 250 becomes 220.
double clampDiameter(double d) { return std::clamp(d, 64.0, 220.0); }

// The widest word of a text, so a row can tell whether the text has room beside it without
// breaking inside a word.
int widestWord(const OrvoText* text) {
  const QFontMetricsF metrics(text->font());
  double widest = 0;
  // Only spaces part words here, so a path without spaces counts as one word with its full width.
  // Rounding up at the end keeps a fraction of a pixel from being lost, and an empty text gives 0.
  for (const QString& word : text->text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    widest = std::max(widest, metrics.horizontalAdvance(word));
  }
  return int(std::ceil(widest));
}

}  // namespace

OrbDirectoryScreen::OrbDirectoryScreen(OrbDirectoryParams params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), path_(params_.path) {
  // Both defaults must be in place before anything below runs: loadListing() at the end of the
  // constructor calls the loader, and the actions use the services without testing the pointer.
  if (!params_.loadDirectory) params_.loadDirectory = &folderListing;
  if (!params_.services) params_.services = std::make_shared<OrvoFileOrbServices>();
  setObjectName(params_.card ? QStringLiteral("orbs-folder-card") : QStringLiteral("orbs-directory"));
  layouts_ = orbLayoutMap(preferences_.layouts);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  leading_ = iconButton(QStringLiteral("close"), QStringLiteral("Close"), "orbs-leading");
  connect(leading_, &OrvoButton::clicked, this, &OrbDirectoryScreen::back);
  titleText_ = new OrvoFileTitle;
  titleText_->setRole(&OrvoTextTheme::titleLarge);
  helixButton_ = iconButton(QStringLiteral("lock"), QStringLiteral("Helix"), "orbit-helix");
  connect(helixButton_, &OrvoButton::clicked, this, [this] { helixChoose(QPointer(this)); });
  OrvoAppBarConfig bar;
  bar.width = OrvoAppBar::usableWidthOf(this);
  bar.leading = leading_;
  bar.title = titleText_;
  bar.actions << helixButton_;
  // A loose-only screen gets no button to make an orbit, no presentation choice and no new-folder
  // button, so render() tests the pointers it uses from this group before touching them.
  if (!params_.looseOnly) {
    addOrbit_ = iconButton(QStringLiteral("add_circle"), QStringLiteral("Make this an Orbit"), "orbs-add-orbit");
    connect(addOrbit_, &OrvoButton::clicked, this, [this] { promote(path_); });
    bar.actions << addOrbit_;
  }
  savedList_ = iconButton(QStringLiteral("bubble_chart"), QStringLiteral("Orbits"), "orbs-saved-list");
  connect(savedList_, &OrvoButton::clicked, this, [this] { savedOrbits(); });
  bar.actions << savedList_;
  column->addWidget(new OrvoAppBar(bar));

  body_ = new QWidget;
  auto* inner = new QVBoxLayout(body_);
  inner->setContentsMargins(16, 8, 16, 8);
  inner->setSpacing(8);
  busyIndicator_ = new OrvoZurevLoader({.size = 24, .label = QStringLiteral("Loading")});
  inner->addWidget(busyIndicator_, 0, Qt::AlignHCenter);
  if (!params_.looseOnly) {
    // Wrapping: at a large text size a phone holds the two segments and the button on no one line.
    auto* row = new OrvoWrap(6);
    presentationRow_ = row;
    presentationChoice_ = new OrvoSegmentedButton({QStringLiteral("Doda"), QStringLiteral("Directory")});
    presentationChoice_->setObjectName(QStringLiteral("orbs-view-directory"));
    connect(presentationChoice_, &OrvoSegmentedButton::selectionChanged, this, [this] {
      // The index is negative when no segment is selected; that state is passed over and the
      // presentation stays as it is.
      const int index = presentationChoice_->currentIndex();
      if (index >= 0) setPresentation(index == 0 ? OrvoFilePresentation::orbs : OrvoFilePresentation::directory);
    });
    row->add(presentationChoice_);
    makeDefault_ = textButton(QStringLiteral("push_pin"), QStringLiteral("Make this the default view"), "orbs-make-default");
    connect(makeDefault_, &OrvoButton::clicked, this, [this] { makeDefault(); });
    row->add(makeDefault_);
    inner->addWidget(presentationRow_);
  }
  location_ = new OrvoText;
  location_->setRole(&OrvoTextTheme::labelSmall);
  location_->setObjectName(QStringLiteral("orbs-location"));
  location_->setMinimumWidth(40);
  // Ignoring the size hint keeps a long path from forcing the row wider than the screen; the
  // minimum width above still leaves it some room.
  location_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // A folder name longer than the row wraps, breaking where the line ends, instead of being cut.
  location_->setWordWrap(true);
  location_->setBreaksLongWords(true);
  // The buttons keep to one line beside the location where there is room, and wrap under one
  // another on a phone instead of cutting their labels.
  const int spacing = std::max(0, style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing));
  auto* buttons = new OrvoWrap(spacing);
  buttons->setAsksForOneLine(true);
  toolButtons_ = buttons;
  tools_ = new QBoxLayout(QBoxLayout::LeftToRight);
  tools_->setSpacing(spacing);
  tools_->addWidget(location_, 1);
  tools_->addWidget(buttons);
  if (!params_.looseOnly) {
    newFolder_ = textButton(QStringLiteral("create_new_folder"), QStringLiteral("New Folder"), "orbs-new-folder");
    connect(newFolder_, &OrvoButton::clicked, this, [this] { newFolder(); });
    buttons->add(newFolder_);
  }
  refresh_ = textButton(QStringLiteral("refresh"), QStringLiteral("Refresh folder"), "orbs-refresh");
  connect(refresh_, &OrvoButton::clicked, this, &OrbDirectoryScreen::refresh);
  buttons->add(refresh_);
  search_ = textButton(QStringLiteral("search"), QStringLiteral("Ask Zider"), "orbs-search");
  connect(search_, &OrvoButton::clicked, this, [this] { askZider(QPointer(this)); });
  buttons->add(search_);
  spin_ = textButton(QStringLiteral("pause"), QStringLiteral("Stop"), "orbs-stop-spin");
  connect(spin_, &OrvoButton::clicked, this, &OrbDirectoryScreen::toggleSpin);
  buttons->add(spin_);
  inner->addLayout(tools_);
  // Whatever changes the row's room or what it holds reaches the body's layout first.
  body_->installEventFilter(this);
  area_ = new QVBoxLayout;
  area_->setContentsMargins(0, 0, 0, 0);
  inner->addLayout(area_, 1);
  column->addWidget(body_, 1);

  // These tasks begin running at once and may reach render() before they ever wait, so the widgets
  // and layouts above have to exist first. The render() at the end draws the state even when both
  // are still waiting.
  loadListing();
  loadPreferences(QPointer(this));
  render();
}

OrbDirectoryScreen::~OrbDirectoryScreen() = default;

// The folder the screen was opened on keeps the title it was given, which can differ from its
// name: the "Miscellaneous" card has the path of the folder around it. Folders reached from there
// show their own names.
QString OrbDirectoryScreen::title() const { return path_ == params_.path ? params_.title : orvoFileName(path_); }

QString OrbDirectoryScreen::home() const { return orvoLocalHomeDirectory(); }

void OrbDirectoryScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  applyRefined(this);
}

bool OrbDirectoryScreen::eventFilter(QObject* watched, QEvent* event) {
  // The event is watched, not consumed. It goes on to the layout, which then lays the row out in
  // the direction just chosen.
  if (watched == body_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)) arrangeTools();
  return QWidget::eventFilter(watched, event);
}

// The location stands beside the tools where the row holds the tools on one line and the
// location's widest word, and above them where it does not: a phone at a large text size would
// break "Main screen" inside its words, or squeeze a path beside the wrapped tools.
void OrbDirectoryScreen::arrangeTools() {
  // With 16 of margin on each side, a body 632 wide leaves 600. A widest word of 90, a spacing of
  // 6 and buttons of 480 need 576, so the location stands beside them; a body 592 wide leaves 560,
  // and it moves above.
  const QMargins margins = body_->layout()->contentsMargins();
  const int room = body_->width() - margins.left() - margins.right();
  const bool beside = room >= widestWord(location_) + tools_->spacing() + toolButtons_->sizeHint().width();
  const auto direction = beside ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
  // A change of direction invalidates the layout, which sends another LayoutRequest through the
  // event filter. Leaving an equal direction alone lets that come to rest.
  if (tools_->direction() != direction) tools_->setDirection(direction);
}

void OrbDirectoryScreen::say(const QString& sentence) { orvoShowSnackBar(this, {sentence}); }

void OrbDirectoryScreen::setPresentation(OrvoFilePresentation presentation) {
  // The segmented button has already moved its own selection by now, so a refused switch still
  // renders, to put the segments back in line with presentation_.
  if (busy_ || presentation == presentation_) {
    render();
    return;
  }
  presentation_ = presentation;
  render();
}

void OrbDirectoryScreen::toggleSpin() {
  if (busy_) return;
  // The flag does two things: it changes the label and icon of the spin button, and it reaches the
  // canvas as its organizing setting.
  stopped_ = !stopped_;
  render();
}

// ---- loading

QCoro::Task<void> OrbDirectoryScreen::loadPreferences(QPointer<OrbDirectoryScreen> self) {
  if (!self) co_return;
  // A copy of the store is kept in the coroutine, since the screen and its parameters may be gone
  // before the load ends.
  const OrvoFileOrbStore store = self->params_.store;
  OrvoFileOrbPreferences preferences = co_await store.load();
  if (!self) co_return;
  // The first load alone picks the presentation. Later loads, such as the one after a card closes,
  // must not undo what the user has chosen since. Cards and loose-only screens start as a list
  // whatever the stored default says.
  if (!self->preferencesLoaded_) {
    self->presentation_ = self->params_.card || self->params_.looseOnly ? OrvoFilePresentation::directory
                                                                        : preferences.defaultPresentation;
    self->preferencesLoaded_ = true;
  }
  self->setPreferences(std::move(preferences));
}

void OrbDirectoryScreen::setPreferences(OrvoFileOrbPreferences preferences) {
  // The comparison has to come before the move, which empties the argument. The layout map is
  // rebuilt when the layouts differ and kept otherwise.
  const bool layoutsChanged = preferences.layouts != preferences_.layouts;
  preferences_ = std::move(preferences);
  if (layoutsChanged) layouts_ = orbLayoutMap(preferences_.layouts);
  render();
}

void OrbDirectoryScreen::loadListing() {
  // Each read gets a number. If read 4 is still running when a refresh starts read 5, the result
  // of 4 no longer matches and is dropped, so a slow old answer cannot overwrite a newer one. The
  // current listing stays in place meanwhile; code that changes folder resets it before calling
  // this.
  const int generation = ++generation_;
  listingDone_ = false;
  readListing(QPointer(this), generation, path_, params_.loadDirectory, params_.sdGuard);
}

void OrbDirectoryScreen::refresh() {
  if (busy_) return;
  loadListing();
  render();
}

// The path, loader and guard are passed by value, so the read can finish on its own copies when
// the screen has closed or moved to another folder.
QCoro::Task<void> OrbDirectoryScreen::readListing(QPointer<OrbDirectoryScreen> self, int generation, QString path,
                                                  OrvoDirectoryLoader loader, std::shared_ptr<OrvoOrbSdGuard> guard) {
  std::optional<OrvoDirectoryListing> listing;
  try {
    // The guard is asked before and after the read. A card pulled or swapped halfway would
    // otherwise leave a listing that belongs to no single card; validate() throws, and the read
    // counts as failed.
    if (guard) co_await guard->validate();
    OrvoDirectoryListing read = co_await loader(path);
    if (guard) co_await guard->validate();
    listing = std::move(read);
  } catch (const std::exception&) {
    orvoLog("Files", QStringLiteral("A folder could not be listed: ") + orvoFailureTypeName(std::current_exception()));
  }
  // Nothing of the screen is touched before this test, which covers both a closed screen and a
  // newer read.
  if (!self || generation != self->generation_) co_return;
  self->listingDone_ = true;
  self->listingFailed_ = !listing;
  // A failed read leaves the earlier listing stored, but listingFailed_ makes renderArea() offer
  // the retry button in its place.
  if (listing) self->listing_ = std::move(listing);
  self->render();
}

// True means that the work may go on. No guard passes at once, a failed check tells the user, and
// a screen that closed during the wait gives false. Callers must still test their own pointer
// before using the screen.
QCoro::Task<bool> OrbDirectoryScreen::storageAvailable() {
  QPointer self(this);
  const std::shared_ptr<OrvoOrbSdGuard> guard = params_.sdGuard;
  if (!guard) co_return true;
  bool passed = true;
  try {
    co_await guard->validate();
  } catch (const std::exception&) {
    passed = false;
  }
  if (!self) co_return false;
  if (!passed) say(QString::fromUtf8(kSdGone));
  co_return passed;
}

// ---- drawing

void OrbDirectoryScreen::render() {
  // Everything from here on is set again from the members, so this may be called after any change
  // and as often as needed.
  titleText_->setTitle(orvoDisplayName(title()));
  const bool atStart = history_.isEmpty();
  // Closing is offered on the first folder of a card. Deeper in a card, and on a full page, the
  // same button means going back.
  leading_->setIconName(atStart && params_.card ? QStringLiteral("close") : QStringLiteral("arrow_back"));
  leading_->setAccessibleName(atStart && params_.card ? QStringLiteral("Close") : QStringLiteral("Back"));
  OrvoTooltip::install(leading_, leading_->accessibleName());
  for (OrvoButton* button : {leading_, helixButton_, addOrbit_, savedList_, refresh_}) {
    if (button) button->setEnabled(!busy_);
  }
  busyIndicator_->setVisible(busy_);
  // This stops the mouse but not the keyboard, so handlers test busy_ themselves as well.
  body_->setAttribute(Qt::WA_TransparentForMouseEvents, busy_);
  if (presentationChoice_) {
    const int index = presentation_ == OrvoFilePresentation::orbs ? 0 : 1;
    // Without the blocker, setting the segments would report a selection change, which leads to
    // setPresentation() and back into render(). The new segment is selected before the other is
    // cleared, so one is selected throughout.
    const QSignalBlocker quiet(presentationChoice_);
    presentationChoice_->setSelected(index, true);
    presentationChoice_->setSelected(1 - index, false);
    presentationChoice_->setEnabled(!busy_);
  }
  // Before the preferences have loaded, presentation_ has not been settled, and saving it could
  // overwrite the user's real default.
  if (makeDefault_) makeDefault_->setEnabled(preferencesLoaded_ && !busy_);
  location_->setText(path_ == params_.root ? QStringLiteral("Main screen") : orvoDisplayName(path_));
  spin_->setVisible(presentation_ == OrvoFilePresentation::orbs);
  spin_->setText(stopped_ ? QStringLiteral("Spin") : QStringLiteral("Stop"));
  spin_->setIconName(stopped_ ? QStringLiteral("play_arrow") : QStringLiteral("pause"));
  renderArea();
}

OrbCanvasConfig OrbDirectoryScreen::canvasConfig() {
  OrbCanvasConfig config;
  config.scopePath = path_;
  config.grouping = grouping_;
  config.layouts = layouts_;
  // The canvas may call back late, so each callback holds a guarded pointer and answers with a
  // finished task when the screen is gone. The lambdas hand on the task of a member function and
  // are not coroutines themselves, so no running task depends on their captures.
  QPointer self(this);
  config.onOpenFolder = [self](OrvoDirectoryEntry folder) -> QCoro::Task<void> {
    if (self) return self->openDirectory(std::move(folder));
    return nothing();
  };
  config.onFolderActions = [self](OrvoDirectoryEntry folder) -> QCoro::Task<void> {
    if (self) return self->folderActions(std::move(folder));
    return nothing();
  };
  config.onOpenMiscellaneous = [self]() -> QCoro::Task<void> {
    if (self) return self->openCard(self->path_, QStringLiteral("Miscellaneous"), true);
    return nothing();
  };
  config.onSaveLayout = [self](QString path, OrvoOrbLayout layout) -> QCoro::Task<void> {
    if (self) return self->saveLayout(std::move(path), layout);
    return nothing();
  };
  QStringList loose;
  // The loose files are fixed when the configuration is made. A drop of the "Miscellaneous" orb
  // then concerns the files it stood for on the canvas, not whatever a later listing holds.
  for (const OrvoDirectoryEntry& entry : grouping_.looseFiles) loose << entry.path;
  config.onCombine = [self, loose](QString source, QString target) -> QCoro::Task<void> {
    if (self) return self->merge(std::move(source), std::move(target), loose);
    return nothing();
  };
  // At the root the callback stays unset, so the canvas has no way to ask for a move out of the
  // storage root; moveUp() tests the same condition again.
  if (path_ != params_.root) {
    config.onMoveToParent = [self](QString path) -> QCoro::Task<void> {
      if (self) return self->moveUp(std::move(path));
      return nothing();
    };
  }
  config.onOpenCenter = params_.openSharedFiles;
  config.organizing = stopped_;
  return config;
}

void OrbDirectoryScreen::renderArea() {
  Area kind;
  const bool haveResult = listing_.has_value();
  // The loading area appears when there is nothing to show yet. During a refresh the earlier
  // listing is still there, so its content stays up until the new result arrives.
  if (!preferencesLoaded_ || (!listingDone_ && !haveResult)) kind = Area::loading;
  else if (listingDone_ && listingFailed_) kind = Area::failed;
  else {
    kind = presentation_ == OrvoFilePresentation::orbs ? Area::orbs : Area::list;
  }
  if (kind == Area::orbs || kind == Area::list) {
    // A new listing: the entries shown and their grouping are taken again, once per listing.
    if (shownGeneration_ != generation_ && listingDone_) {
      shownGeneration_ = generation_;
      shownEntries_.clear();
      for (const OrvoDirectoryEntry& entry : listing_->entries) {
        if (!params_.looseOnly || !entry.isDirectory()) shownEntries_ << entry;
      }
      grouping_ = groupOrvoOrbDirectory(shownEntries_);
      areaGeneration_ = -1;  // rebuild the content below
    }
    // Only the list turns into the empty notice. The orb presentation keeps its canvas even with
    // no entries.
    if (kind == Area::list && shownEntries_.isEmpty()) kind = Area::empty;
  }

  const bool samePlace = kind == areaKind_ && areaPath_ == path_;
  // In the same folder an existing canvas is given a new configuration instead of being replaced,
  // even when the listing is new.
  if (samePlace && kind == Area::orbs && canvas_) {
    canvas_->setConfig(canvasConfig());
    return;
  }
  // The same folder, kind and listing need no new widgets. The list is refreshed because its rows
  // also depend on busy_, which can change without a new listing.
  if (samePlace && areaGeneration_ == shownGeneration_ && kind != Area::failed) {
    if (kind == Area::list && list_) list_->refresh();
    return;
  }
  if (samePlace && kind == Area::failed && content_) return;
  if (content_) {
    content_->hide();
    // Rendering can start inside a signal of a widget in this content, such as the click on the
    // retry button, so deleting it at once would destroy the sender during its own signal. It is
    // hidden now because the deletion comes later.
    content_->deleteLater();
  }
  // Both point to children of the content just given up, and the test for a reusable canvas must
  // not find the old one.
  canvas_ = nullptr;
  list_ = nullptr;
  content_ = new QWidget;
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(6);
  if ((kind == Area::orbs || kind == Area::list || kind == Area::empty) && listing_ && listing_->truncated) {
    auto* note = new OrvoText(QStringLiteral("Showing the first 500 items."));
    note->setObjectName(QStringLiteral("orbs-truncated"));
    column->addWidget(note);
  }
  switch (kind) {
    // No area has been chosen in this case, so it is drawn like loading.
    case Area::none:
    case Area::loading: column->addWidget(loadingArea(), 1); break;
    case Area::failed: {
      auto* retry = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Folder unavailable. Retry"));
      retry->setObjectName(QStringLiteral("orbs-retry"));
      retry->setEnabled(!busy_);
      connect(retry, &OrvoButton::clicked, this, &OrbDirectoryScreen::refresh);
      column->addStretch(1);
      column->addWidget(retry, 0, Qt::AlignHCenter);
      column->addStretch(1);
      break;
    }
    case Area::orbs: {
      canvas_ = new OrbCanvas(canvasConfig());
      canvas_->setObjectName(QStringLiteral("canvas-") + path_);
      column->addWidget(canvas_, 1);
      break;
    }
    case Area::empty:
      column->addWidget(centredSentence(QStringLiteral("This folder is empty. Create a folder to begin."), "orbs-empty"), 1);
      break;
    case Area::list: {
      list_ = new OrvoLazyList;
      list_->setObjectName(QStringLiteral("orbs-directory-list"));
      list_->setRowHeight(62);
      list_->setBuilder(
          [this](int index) {
            auto* row = new OrvoListRow;
            bindRow(row, index);
            connect(row, &OrvoListRow::clicked, this, [this, row] {
              // A row can be bound to another entry after it was built, so the handler reads the
              // index the row carries at the click instead of keeping the one it was built with.
              // The range test covers a row whose index no longer fits the entries.
              const int at = row->property("entryIndex").toInt();
              if (at < 0 || at >= shownEntries_.size()) return;
              const OrvoDirectoryEntry entry = shownEntries_.at(at);
              if (entry.isDirectory()) openDirectory(entry);
              else openFile(entry.path);
            });
            // A folder's long press opens its actions, as its trailing button does; a file has none.
            connect(row, &OrvoListRow::longPressed, this, [this, row] {
              const int at = row->property("entryIndex").toInt();
              // The index comes from the row here too. The busy test keeps the actions from
              // opening while a folder operation runs.
              if (busy_ || at < 0 || at >= shownEntries_.size()) return;
              const OrvoDirectoryEntry entry = shownEntries_.at(at);
              if (entry.isDirectory()) folderActions(entry);
            });
            return row;
          },
          [this](QWidget* row, int index) { bindRow(row, index); });
      list_->setCount(int(shownEntries_.size()));
      column->addWidget(list_, 1);
      break;
    }
  }
  area_->addWidget(content_, 1);
  // These three describe what is now on screen, and the next call compares against them to decide
  // whether it can keep the content.
  areaKind_ = kind;
  areaPath_ = path_;
  areaGeneration_ = shownGeneration_;
}

void OrbDirectoryScreen::bindRow(QWidget* widget, int index) {
  // Serves both new and reused rows, so whatever depends on the entry has to be set here; anything
  // left out would still show the row's previous entry. The cast relies on the list builder making
  // nothing but OrvoListRow.
  auto* row = static_cast<OrvoListRow*>(widget);
  if (index < 0 || index >= shownEntries_.size()) return;
  const OrvoDirectoryEntry entry = shownEntries_.at(index);
  const QString name = orvoFileName(entry.path);
  // The click and long-press handlers find their entry through this property, so it must change
  // together with the visible title.
  row->setProperty("entryIndex", index);
  row->setObjectName(QStringLiteral("orbs-entry-") + entry.path);
  row->setTitle(orvoDisplayName(name));
  row->setLeadingIcon(entry.isDirectory() ? QStringLiteral("folder") : QStringLiteral("insert_drive_file"));
  const QColor own = orbColor(entry.path);
  row->setColorOverride(paletteColor(this, PaletteRole::ink, OrvoThemeScope::of(this)->colorScheme.onSurface),
                        paletteColor(this, PaletteRole::accent, own));
  // The button is made anew at each binding because its handler captures this entry or its path.
  OrvoButton* more;
  if (entry.isDirectory()) {
    more = iconButton(QStringLiteral("more_vert"), QStringLiteral("Folder actions for ") + orvoDisplayName(name), nullptr);
    more->setObjectName(QStringLiteral("orbs-folder-actions-") + entry.path);
    connect(more, &OrvoButton::clicked, this, [this, entry] { folderActions(entry); });
  } else {
    more = iconButton(QStringLiteral("more_vert"), QStringLiteral("File actions"), nullptr);
    more->setObjectName(QStringLiteral("orbs-file-actions-") + entry.path);
    connect(more, &OrvoButton::clicked, this, [this, more, path = entry.path] {
      if (busy_) return;
      auto* menu = new OrvoPopupMenu(more);
      menu->setItems({{QStringLiteral("Open"), QStringLiteral("open_in_new")},
                      {QStringLiteral("Lock"), QStringLiteral("lock")},
                      {QStringLiteral("Send copy"), QStringLiteral("send")}});
      // The menu reports the position of the chosen item, and that position picks the action here.
      // The two lists must keep the same order: item 1, "Lock", is "lock".
      static const char* const actions[] = {"open", "lock", "share"};
      connect(menu, &OrvoPopupMenu::triggered, this, [this, path](int i) {
        if (i >= 0 && i < 3) fileAction(path, QString::fromLatin1(actions[i]));
      });
      // Deletion waits for the event loop, since the menu is still sending its own signal at this
      // point.
      connect(menu, &OrvoPopupMenu::closed, menu, &QObject::deleteLater);
      menu->open();
    });
  }
  more->setEnabled(!busy_);
  row->setTrailingWidget(more);
}

// ---- navigation

void OrbDirectoryScreen::closeSelf() {
  // Starts at the nearest navigator and works outwards, because the route that holds this screen
  // may belong to an outer one. The first route that contains the screen ends the search: a modal
  // is closed, and a page is popped if it is the current one, so a page lying under another is
  // left alone.
  for (OrvoNavigator* navigator = OrvoNavigator::maybeOf(this); navigator;
       navigator = navigator->parentWidget() ? OrvoNavigator::maybeOf(navigator->parentWidget()) : nullptr) {
    for (OrvoRoute* route : navigator->routes()) {
      QWidget* page = route->widget();
      if (!page || !(page == this || page->isAncestorOf(this))) continue;
      if (!route->isPageRoute()) orvoCloseModal(this);
      else if (route->isCurrent()) navigator->maybePop();
      return;
    }
  }
}

void OrbDirectoryScreen::back() {
  if (busy_) return;
  // Without history there is no earlier folder in this screen, so back means leaving it.
  if (history_.isEmpty()) {
    closeSelf();
    return;
  }
  goBack(QPointer(this));
}

QCoro::Task<void> OrbDirectoryScreen::goBack(QPointer<OrbDirectoryScreen> self) {
  const bool available = co_await self->storageAvailable();
  // The history is tested again because a second press may have taken the last entry while the
  // storage was being checked.
  if (!self || !available || self->history_.isEmpty()) co_return;
  // With A and B in the history and C on screen, B becomes the current folder and A remains.
  self->path_ = self->history_.takeLast();
  self->presentation_ = OrvoFilePresentation::directory;
  // Dropping the listing makes renderArea() show the loading area, so the entries of the folder
  // just left do not appear under the new title.
  self->listing_.reset();
  self->loadListing();
  self->render();
}

QCoro::Task<void> OrbDirectoryScreen::askZider(QPointer<OrbDirectoryScreen> self) {
  if (!self || self->busy_) co_return;
  // The storage is checked before the sheet opens, so a search does not begin on a card that has
  // been removed.
  const bool available = co_await self->storageAvailable();
  if (!self || !available) co_return;
  // The sheet is not waited for.
  showFileIntelligenceSheet(
      self, self->path_,
      [self](const OrvoFileSearchResult& hit) {
        if (!self) return;
        if (hit.isDirectory) self->openDirectory({hit.path, OrvoEntryKind::directory});
        else self->openFile(hit.path);
      },
      self->params_.services->search);
}

bool OrbDirectoryScreen::pageWillPop() {
  // True lets the page close. Otherwise the request is refused and, unless an operation is
  // running, used as one step back through the history.
  if (!busy_ && history_.isEmpty()) return true;
  if (!busy_) back();
  return false;
}

QCoro::Task<void> OrbDirectoryScreen::openDirectory(OrvoDirectoryEntry folder) {
  QPointer self(this);
  if (busy_) co_return;
  const bool available = co_await storageAvailable();
  if (!self || !available) co_return;
  // A card walks on inside itself and remembers where it came from, while a full page keeps its
  // folder and opens the other one in a card on top. That is why going back through folders
  // concerns cards.
  if (params_.card) {
    // The old path must be stored before path_ is overwritten, or goBack() would return to the
    // folder being opened.
    history_ << path_;
    path_ = folder.path;
    presentation_ = OrvoFilePresentation::directory;
    listing_.reset();
    loadListing();
    render();
    co_return;
  }
  const QString name = orvoFileName(folder.path);
  co_await openCard(folder.path, name);
}

QCoro::Task<void> showOrbFolderCard(QWidget* context, OrbDirectoryScreen* screen) {
  // The sheet takes nine tenths of the window: 720 in a window 800 high. Without a context the
  // height is left as it is.
  if (const QWidget* window = context ? context->window() : nullptr) screen->setFixedHeight(int(window->height() * 0.9));
  QFuture<QVariant> closed = orvoShowModalBottomSheet(context, screen, {QStringLiteral("orbs-folder-card"), true, false});
  co_await closed;
}

QCoro::Task<void> OrbDirectoryScreen::openCard(QString path, QString title, bool looseOnly) {
  QPointer self(this);
  if (busy_) co_return;
  const bool available = co_await storageAvailable();
  if (!self || !available) co_return;
  // The card starts from a copy of these parameters, so it works with the same root, guard, store
  // and services; the lines below change just what sets it apart.
  OrbDirectoryParams params = params_;
  params.title = title;
  params.path = path;
  params.card = true;
  params.looseOnly = looseOnly;
  // The card gets no loader from here, so its constructor falls back to folderListing().
  params.loadDirectory = {};
  auto* card = new OrbDirectoryScreen(std::move(params));
  co_await showOrbFolderCard(this, card);
  if (!self) co_return;
  // The card could change this folder's contents and the shared preferences, so both are read
  // again once it has closed.
  loadListing();
  render();
  co_await loadPreferences(self);
}

QCoro::Task<void> OrbDirectoryScreen::openFile(QString file) {
  QPointer self(this);
  if (busy_) co_return;
  const bool available = co_await storageAvailable();
  if (!self || !available) co_return;
  if (OrvoHelixFacade* helix = params_.services->helix.get()) {
    // With Helix present, the method ends inside this block whatever happens. A failed opening
    // gives a message and does not fall through to the plain viewer below.
    bool failed = false;
    try {
      QCoro::Task<void> shown = helix->openLocal(this, params_.authController, file);
      co_await std::move(shown);
    } catch (const std::exception&) {
      failed = true;
    }
    if (self && failed) say(QStringLiteral("This file remains locked. Sign in and verify Helix to open it."));
    co_return;
  }
  // Without the Helix vault no file carries a protection this system could lift: show it plainly.
  OrvoNavigator* navigator = OrvoNavigator::rootOf(this);
  // Without a navigator there is nowhere to show the file, and the request ends quietly.
  if (!navigator) co_return;
  navigator->push(new OrvoRoute(new OrvoFileViewerScreen(file, {}, params_.authController, params_.services->media)));
}

void OrbDirectoryScreen::fileAction(const QString& file, const QString& action) {
  // The action is one of the keys from the file menu in bindRow(); an unknown key does nothing.
  if (busy_) return;
  if (action == QLatin1String("open")) {
    openFile(file);
  } else if (action == QLatin1String("lock")) {
    if (!params_.authController || params_.authController->status() != OrvoAuthStatus::signedIn) {
      say(QStringLiteral("Sign in to lock a file in your Helix cloud orbit."));
      return;
    }
    QPointer self(this);
    // Locking runs as a step of perform(), so the screen is busy meanwhile, a failure is reported
    // and the folder is listed again afterwards.
    perform(self, [self, file] { return helixImport(self, file); });
  } else if (action == QLatin1String("share")) {
    // Sharing is a function the services may leave unset; then nothing happens.
    if (params_.services->neighbours.showShareFile) params_.services->neighbours.showShareFile(this, params_.authController, file);
  }
}

QCoro::Task<void> OrbDirectoryScreen::helixImport(QPointer<OrbDirectoryScreen> self, QString file) {
  if (!self || !self->params_.services->helix) co_return;
  // The check and the home folder are taken before the wait, so the import does not come back to
  // the screen for them. An exception is not caught here but goes to the caller: perform() for the
  // menu, the chooser for helixChoose().
  const OrvoStorageValidation check = orvoGuardCheck(self->params_.sdGuard);
  const QString home = self->home();
  QCoro::Task<bool> imported = self->params_.services->helix->cloudImport(self, self->params_.authController, file, home, check);
  co_await std::move(imported);
}

QCoro::Task<void> OrbDirectoryScreen::helixChoose(QPointer<OrbDirectoryScreen> self) {
  if (!self || self->busy_) co_return;
  OrvoHelixFacade* helix = self->params_.services->helix.get();
  if (!helix) co_return;
  QList<OrvoHelixChoice> choices;
  for (const OrvoDirectoryEntry& entry : self->shownEntries_) {
    // Only entries of kind file are offered, which is narrower than leaving out folders: an entry
    // of any other kind is skipped too.
    if (entry.kind == OrvoEntryKind::file) choices << OrvoHelixChoice{entry.path, orvoFileName(entry.path), std::nullopt};
  }
  const OrvoStorageValidation validate = orvoGuardCheck(self->params_.sdGuard);
  std::function<QCoro::Task<void>(QString)> importLocal = [self](QString file) { return helixImport(self, std::move(file)); };
  try {
    QCoro::Task<std::optional<OrvoHelixTarget>> chosen =
        helix->chooseFile(self, self->params_.authController, choices, validate, importLocal);
    co_await std::move(chosen);
  } catch (const std::exception&) {
    orvoLog("Files", QStringLiteral("The Helix chooser failed: ") + orvoFailureTypeName(std::current_exception()));
  }
  if (!self) co_return;
  // The listing is read again even after a failure or a cancel, because an import may have changed
  // the folder before the chooser ended.
  self->loadListing();
  self->render();
}

QCoro::Task<void> OrbDirectoryScreen::folderActions(OrvoDirectoryEntry folder) {
  QPointer self(this);
  if (busy_) co_return;
  auto* sheet = new QWidget;
  auto* column = new QVBoxLayout(sheet);
  auto* header = new OrvoListRow(orvoDisplayName(orvoFileName(folder.path)), QStringLiteral("Folder actions"));
  header->setLeadingIcon(QStringLiteral("folder"));
  // The first row is a heading, so it is disabled and takes no clicks.
  header->setEnabled(false);
  column->addWidget(header);
  auto* open = new OrvoListRow(QStringLiteral("Open Folder"));
  open->setObjectName(QStringLiteral("orbs-open-folder"));
  open->setLeadingIcon(QStringLiteral("folder_open"));
  // The rows close the sheet with a word, and the code after the await compares that word. A
  // dismissal matches neither, so nothing follows.
  connect(open, &OrvoListRow::clicked, open, [open] { orvoCloseModal(open, QStringLiteral("open")); });
  column->addWidget(open);
  auto* promoteRow = new OrvoListRow(QStringLiteral("Add as Orbit"), QStringLiteral("Keep a shortcut in your Orbit List."));
  promoteRow->setObjectName(QStringLiteral("orbs-promote-folder"));
  promoteRow->setSubtitleMaxLines(3);
  promoteRow->setLeadingIcon(QStringLiteral("bubble_chart"));
  connect(promoteRow, &OrvoListRow::clicked, promoteRow, [promoteRow] { orvoCloseModal(promoteRow, QStringLiteral("promote")); });
  column->addWidget(promoteRow);
  QFuture<QVariant> closed = orvoShowModalBottomSheet(this, sheet, {QStringLiteral("orbs-folder-actions"), true, true});
  const QVariant choice = co_await closed;
  // The busy test is repeated because an operation may have started while the sheet was open.
  if (!self || busy_) co_return;
  if (choice.toString() == QLatin1String("open")) co_await openDirectory(folder);
  else if (choice.toString() == QLatin1String("promote")) co_await promote(folder.path);
}

QCoro::Task<void> OrbDirectoryScreen::savedOrbits() {
  QPointer self(this);
  if (busy_) co_return;
  OrvoNavigator* navigator = OrvoNavigator::rootOf(this);
  if (!navigator) co_return;
  SavedOrbitsParams params;
  params.location = params_.location;
  params.loadDirectory = params_.loadDirectory;
  params.store = params_.store;
  params.root = params_.root;
  params.authController = params_.authController;
  params.openSharedFiles = params_.openSharedFiles;
  params.services = params_.services;
  QFuture<QVariant> closed = navigator->push(new OrvoRoute(new SavedOrbitsScreen(std::move(params))));
  // The other screen works on the same store, so the preferences are read again once it has
  // closed, followed by the listing.
  co_await closed;
  if (!self) co_return;
  co_await loadPreferences(self);
  if (!self) co_return;
  loadListing();
  render();
}

// ---- the preferences

QCoro::Task<void> OrbDirectoryScreen::promote(QString path) {
  QPointer self(this);
  if (busy_) co_return;
  const OrvoOrbitLocation location = params_.location;
  // The transform runs inside the store, away from this coroutine's locals. The shared flag brings
  // back whether it added a record, which decides between the two messages at the end.
  auto appended = std::make_shared<bool>(false);
  // The stamp is taken once outside the transform, so the record gets the same identifier however
  // often the store runs it.
  const qint64 stamp = OrvoClock::system().uniqueStampMicros();
  OrvoFileOrbStore::Transform change = [path, location, appended, stamp](const OrvoFileOrbPreferences& current) {
    for (const OrvoOrbitRecord& orbit : current.orbits) {
      // Location and path together identify an orbit, so the same path in another location is a
      // different one. A match returns the preferences unchanged and leaves the flag false.
      if (orbit.location == location && orbit.path == path) return current;
    }
    QList<OrvoOrbitRecord> orbits = current.orbits;
    // The identifier joins the location's text and the stamp with a dash, while the name starts
    // out as the folder's own.
    orbits << OrvoOrbitRecord{orvoOrbitLocationText(location) + u'-' + QString::number(stamp), orvoFileName(path), location, path};
    *appended = true;
    return current.copyWith(std::nullopt, orbits);
  };
  std::optional<OrvoFileOrbPreferences> updated = co_await tryUpdate(params_.store, change);
  if (!self) co_return;
  if (!updated) {
    say(QStringLiteral("Could not save this Orbit. Your folder is unchanged."));
    co_return;
  }
  setPreferences(std::move(*updated));
  say(*appended ? QStringLiteral("Added to your Orbits.") : QStringLiteral("Already in your Orbits."));
}

QCoro::Task<void> OrbDirectoryScreen::makeDefault() {
  QPointer self(this);
  if (!preferencesLoaded_ || busy_) co_return;
  // Fixed before the wait, so a switch made while the store is working does not change what gets
  // saved.
  const OrvoFilePresentation shown = presentation_;
  OrvoFileOrbStore::Transform change = [shown](const OrvoFileOrbPreferences& current) { return current.copyWith(shown); };
  std::optional<OrvoFileOrbPreferences> updated = co_await tryUpdate(params_.store, change);
  if (!self) co_return;
  if (!updated) {
    say(QStringLiteral("Default view could not be saved. Try again."));
    co_return;
  }
  setPreferences(std::move(*updated));
  say(QStringLiteral("Default view saved."));
}

QCoro::Task<void> OrbDirectoryScreen::saveLayout(QString orbPath, OrvoOrbLayout layout) {
  QPointer self(this);
  // The key joins the folder being viewed and the orb's path: orb "/a/b" seen in "/a" has the key
  // "/a::/a/b". merge() builds its keys the same way, and the two must agree for a layout to be
  // found.
  const QString key = path_ + QStringLiteral("::") + orbPath;
  OrvoFileOrbStore::Transform change = [key, layout](const OrvoFileOrbPreferences& current) {
    std::vector<OrvoOrbLayoutEntry> layouts = current.layouts;
    // An existing entry is overwritten and a missing one appended, so saving repeatedly does not
    // pile up entries for the same key.
    auto same = std::find_if(layouts.begin(), layouts.end(), [&](const OrvoOrbLayoutEntry& e) { return e.first == key; });
    if (same != layouts.end()) same->second = layout;
    else layouts.emplace_back(key, layout);
    return current.copyWith(std::nullopt, std::nullopt, layouts);
  };
  const OrvoFileOrbStore store = params_.store;
  // Unlike the other preference changes, a failure is not turned into a message here; the
  // exception goes to whoever awaits the task.
  OrvoFileOrbPreferences updated = co_await store.update(change);
  if (self) setPreferences(std::move(updated));
}

// ---- folder operations

QCoro::Task<void> OrbDirectoryScreen::perform(QPointer<OrbDirectoryScreen> self, Step step) {
  if (!self || self->busy_) co_return;
  // Set before the first wait, so a second operation started in the meantime ends at the test
  // above.
  self->busy_ = true;
  self->render();
  // A handler cannot contain co_await, and following a partial move needs one, so the failure is
  // only recorded in the catch and dealt with below.
  std::optional<OrvoOrbFileOperationException> refused;
  bool failed = false;
  try {
    // The step is a by-value parameter and lives in this coroutine until it ends, so what its
    // lambda captured stays alive while the task runs.
    QCoro::Task<void> running = step();
    co_await std::move(running);
  } catch (const OrvoOrbFileOperationException& error) {
    refused = error;
  } catch (const std::exception&) {
    failed = true;
  }
  // The operation stopped after some items had already moved. Saved orbits and layouts must follow
  // those, or they would point to paths that no longer exist. If that fails too, it is logged, and
  // the user still gets the message of the original refusal.
  if (refused && !refused->unchanged() && !refused->changes().isEmpty() && self) {
    try {
      const QMap<QString, QString> changes = refused->changes();
      std::vector<OrvoOrbLayoutEntry> none;
      co_await rebasePaths(self, changes, std::move(none));
    } catch (const std::exception&) {
      orvoLog("Files", QStringLiteral("Saved paths could not follow a partial move: ") +
                           orvoFailureTypeName(std::current_exception()));
    }
  }
  if (!self) co_return;
  if (refused) self->say(refused->message());
  else if (failed) self->say(QString::fromUtf8(kCouldNotFinish));
  // The flag is cleared before the last render(), so the controls come back enabled. The folder is
  // read again after a failure as well, because the disk may have changed partway.
  self->busy_ = false;
  self->loadListing();
  self->render();
}

QCoro::Task<void> OrbDirectoryScreen::rebasePaths(QPointer<OrbDirectoryScreen> self, QMap<QString, QString> moves,
                                                  std::vector<OrvoOrbLayoutEntry> layoutUpdates) {
  if (!self) co_return;
  const QString root = self->params_.root;
  // canonicalFilePath() gives an empty string when the path does not exist. The throw then comes
  // before the store is touched, so the preferences stay as they were.
  const QString resolved = QFileInfo(root).canonicalFilePath();
  if (resolved.isEmpty()) throw OrvoStateError(QStringLiteral("The storage root cannot be resolved."));
  const OrvoOrbitLocation location = self->params_.location;
  OrvoFileOrbStore::Transform change = [moves, root, resolved, location, layoutUpdates](const OrvoFileOrbPreferences& current) {
    // The root is passed both as written and resolved, which differ when it contains a symbolic
    // link.
    return orvoRebaseOrbPreferences(current, moves, root, resolved, location, layoutUpdates);
  };
  const OrvoFileOrbStore store = self->params_.store;
  OrvoFileOrbPreferences updated = co_await store.update(change);
  if (self) self->setPreferences(std::move(updated));
}

QCoro::Task<void> OrbDirectoryScreen::newFolder() {
  QPointer self(this);
  if (busy_) co_return;
  // The parent is fixed before the dialog opens, so the folder is created where the user asked for
  // it even if path_ changes meanwhile.
  const QString parent = path_;
  const std::optional<QString> name = co_await askOrbFolderName(this);
  if (!self || !name) co_return;
  Step step = [self, parent, named = *name] { return createStep(self, parent, named); };
  co_await perform(self, std::move(step));
}

QCoro::Task<void> OrbDirectoryScreen::createStep(QPointer<OrbDirectoryScreen> self, QString parent, QString name) {
  if (!self) co_return;
  const OrvoOrbFileOperations operations = self->params_.services->operations(self->params_.root, self->params_.sdGuard);
  // A refusal is thrown on to perform(), which shows its message, so the sentence below appears
  // after a success alone.
  co_await operations.createFolder(parent, name);
  if (self) self->say(QStringLiteral("Orb created."));
}

QCoro::Task<void> OrbDirectoryScreen::merge(QString dragged, QString target, QStringList looseEntries) {
  QPointer self(this);
  if (busy_) co_return;
  const QString folder = path_;
  // The "Miscellaneous" orb groups loose files and is no folder of its own. Dragging it therefore
  // acts on looseEntries, and its title comes from here, not from its path.
  const bool miscellaneous = dragged == miscellaneousOrbPath(folder);
  const QString source = miscellaneous ? QStringLiteral("Miscellaneous") : orvoFileName(dragged);
  const QString into = orvoFileName(target);
  const std::optional<OrbDropAction> choice = co_await chooseOrbDropAction(this, source, into);
  if (!self || !choice) co_return;
  const bool initiate = *choice == OrbDropAction::initiate;
  const QString title = initiate ? QStringLiteral("Initiate Orb?") : QStringLiteral("Merge Doda?");
  const QString message =
      initiate ? source + QStringLiteral(" will become an intact folder inside ") + into +
                     QStringLiteral(". Existing names keep both folders.")
               : source + QStringLiteral(" contents will move into ") + into +
                     QStringLiteral(". Matching subfolders combine. Duplicate filenames keep both copies.");
  const QString label = initiate ? QStringLiteral("Initiate") : QStringLiteral("Merge");
  const bool confirmed = co_await confirmOrbAction(this, title, message, label);
  if (!self || !confirmed) co_return;
  // The layouts are read after both dialogs, so a position or size saved while they were open is
  // taken into account.
  const std::optional<OrvoOrbLayout> targetLayout = preferences_.layout(folder + QStringLiteral("::") + target);
  const std::optional<OrvoOrbLayout> sourceLayout = preferences_.layout(folder + QStringLiteral("::") + dragged);
  // An orb without a saved layout counts as 96 across; the line for the target does the same.
  const double sourceDiameter = sourceLayout ? sourceLayout->diameter : 96;
  const double targetDiameter = targetLayout ? targetLayout->diameter : 96;
  // The target keeps its place, and its new size adds the areas of the two circles: two orbs of 96
  // give about 135.8, while 200 and 150 give 250, which is cut to 220.
  const OrvoOrbLayout grown{targetLayout ? targetLayout->dx : 0, targetLayout ? targetLayout->dy : -130,
                            clampDiameter(std::sqrt(targetDiameter * targetDiameter + sourceDiameter * sourceDiameter))};
  const QString key = folder + QStringLiteral("::") + target;
  MergeRequest request{initiate, miscellaneous, dragged, target, looseEntries, grown, key};
  Step step = [self, request] { return mergeStep(self, request); };
  co_await perform(self, std::move(step));
}

QCoro::Task<void> OrbDirectoryScreen::mergeStep(QPointer<OrbDirectoryScreen> self, MergeRequest request) {
  if (!self) co_return;
  const OrvoOrbFileOperations operations = self->params_.services->operations(self->params_.root, self->params_.sdGuard);
  OrvoOrbFileChange change;
  // The two flags make four cases: initiating keeps the source together inside the target, merging
  // spreads its contents there, and either one works on a folder or on a list of loose files.
  if (request.initiate && request.miscellaneous) change = co_await operations.initiateLooseFiles(request.loose, request.target);
  else if (request.initiate) change = co_await operations.moveInto(request.dragged, request.target);
  else if (request.miscellaneous) change = co_await operations.mergeLooseFiles(request.loose, request.target);
  else change = co_await operations.mergeFolders(request.dragged, request.target);
  std::vector<OrvoOrbLayoutEntry> grown{{request.layoutKey, request.grown}};
  // The moved paths and the grown layout go into one update of the store, so the new size is not
  // saved without the new paths.
  co_await rebasePaths(self, change.changes, std::move(grown));
  if (self) self->say(request.initiate ? QStringLiteral("Orb initiated as a subfolder.") : QStringLiteral("Doda merged."));
}

QCoro::Task<void> OrbDirectoryScreen::moveUp(QString dragged) {
  QPointer self(this);
  if (busy_ || path_ == params_.root) co_return;
  const qsizetype slash = path_.lastIndexOf(u'/');
  // "/a/b" gives "/a", and "/a", whose last slash is at 0, gives "/". The result serves the
  // question to the user; the move itself gets just the dragged folder.
  const QString parent = slash <= 0 ? QStringLiteral("/") : path_.left(slash);
  const QString message = orvoFileName(dragged) + QStringLiteral(" will move into ") + orvoFileName(parent) + u'.';
  const QString title = QStringLiteral("Move folder up?");
  const QString label = QStringLiteral("Move");
  const bool confirmed = co_await confirmOrbAction(this, title, message, label);
  if (!self || !confirmed) co_return;
  Step step = [self, dragged] { return moveUpStep(self, dragged); };
  co_await perform(self, std::move(step));
}

QCoro::Task<void> OrbDirectoryScreen::moveUpStep(QPointer<OrbDirectoryScreen> self, QString folder) {
  if (!self) co_return;
  const OrvoOrbFileOperations operations = self->params_.services->operations(self->params_.root, self->params_.sdGuard);
  const OrvoOrbFileChange change = co_await operations.moveToParent(folder);
  std::vector<OrvoOrbLayoutEntry> none;
  // No layout is resized by a move up, so the update carries the changed paths alone.
  co_await rebasePaths(self, change.changes, std::move(none));
  if (self) self->say(QStringLiteral("Folder moved up."));
}

}  // namespace orvo::files
