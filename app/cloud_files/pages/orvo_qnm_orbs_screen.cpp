/*
 * Shows one account's shared copies on a page that render() throws away and builds again from the
 * member fields. An account, mode, view or selection change alters those fields first and then
 * renders. load() fills shares_ and the library, orbs() derives the groups from the two, and
 * buildHeader() and buildBody() draw what comes out. Requests and dialogs are awaited in
 * coroutines, and those that go on to use the screen afterwards first compare a remembered
 * generation_ or uid, so a late answer cannot land in another account. Joining orbs saves the
 * copies first, then the groups, then the name.
 */
#include "app/cloud_files/pages/orvo_qnm_orbs_screen.h"

#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtWidgets/QBoxLayout>
#include <qcoro/qcorofuture.h>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/cloud_files/orvo_orb_download_saver.h"
#include "app/cloud_files/orvo_qnm_library.h"
#include "app/cloud_files/pages/orvo_share_file_dialog.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_preferences.h"
#include "app/common/orvo_text.h"
#include "app/files/orvo_file_page.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_popup_menu.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_ticker.h"

namespace orvo::cloud_files {
namespace {

// Fills the page when a load fails and there are no orbs to show. With orbs on screen,
// buildHeader() puts a shorter line with a Retry button above them instead.
const QString kLoadFailure =
    QStringLiteral("Shared Files could not load. Check your connection and Quorrel sharing permissions.");

// One gives "1 file"; zero and larger counts take the plural, as in "0 files".
QString qnmFileCount(qsizetype n) { return QString::number(n) + (n == 1 ? QStringLiteral(" file") : QStringLiteral(" files")); }

// A centred icon above a centred text.
QWidget* qnmEmptyState(const QString& icon, const QStringList& lines, const char* key) {
  auto* area = new QWidget;
  area->setObjectName(QString::fromLatin1(key));
  auto* column = new QVBoxLayout(area);
  // This stretch and the equal one at the end share the spare height, which keeps the icon and
  // text in the vertical middle.
  column->addStretch(1);
  column->addWidget(new OrvoIcon(icon, 56), 0, Qt::AlignHCenter);
  for (const QString& line : lines) column->addWidget(orvo::files::centredSentence(line));
  column->addStretch(1);
  return area;
}

}  // namespace

QnmOrbsScreen::QnmOrbsScreen(OrvoAuthController* auth, QString home, QnmOrbsScreenServices services, QWidget* parent)
    : QWidget(parent),
      auth_(auth),
      home_(std::move(home)),
      services_(std::move(services)),
      library_(std::make_unique<OrvoQnmLibrary>()) {
  setObjectName(QStringLiteral("shared-files-screen"));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  // The rotation has to exist before accountChanged() runs below, because syncMotion() uses it
  // without a null check. The same goes for column_, which render() adds the page to.
  rotation_ = new OrvoQnmRotation(28000, this);
  OrvoPlatformSettings& platform = OrvoPlatformSettings::instance();
  connect(&platform, &OrvoPlatformSettings::settingsChanged, this, [this] { syncMotion(); });
  connect(&platform, &OrvoPlatformSettings::lifecycleStateChanged, this, [this] { syncMotion(); });
  connect(&OrvoAnimationSwitch::instance(), &OrvoAnimationSwitch::switched, this, [this] { syncMotion(); });
  if (auth_) connect(auth_, &OrvoAuthController::changed, this, [this] { accountChanged(); });
  accountChanged(true);
}

QnmOrbsScreen::~QnmOrbsScreen() {
  // Raised before the requests are aborted: abort() makes a reply finish at once, so a waiting
  // coroutine may resume while its QPointer still points here. The changed number makes it return
  // without touching the screen.
  ++generation_;
  closeClient();
  rotation_->stop();
}

void QnmOrbsScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  syncMotion();
}

void QnmOrbsScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The frame inside may still have its old width during this event, so isWide() is asked from the
  // event loop, after the layout has passed the new size down.
  QMetaObject::invokeMethod(this, [this] { syncHeading(); }, Qt::QueuedConnection);
}

// The heading belongs to the tablet layout, the card the frame shows when it is wide.
void QnmOrbsScreen::syncHeading() {
  // Both are guarded pointers that become null when their page is deleted, so a queued call that
  // comes late does nothing.
  if (heading_ && frame_) heading_->setVisible(frame_->isWide());
}

void QnmOrbsScreen::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  syncMotion();
}

// The sphere turns only while something would be seen and nobody asked for stillness.
void QnmOrbsScreen::syncMotion() {
  const OrvoPlatformSettings& platform = OrvoPlatformSettings::instance();
  // Every condition has to hold, so a change to one of them needs a syncMotion() call to take
  // effect. hasOrbs_ comes from the last render(), which is why render() sets it before calling
  // here.
  const bool turn = boundUid_ && hasOrbs_ && spinning_ && !busy_ && !platform.disableAnimations() &&
                    !platform.reduceMotion() && isVisible() && orvoAnimationsEnabledAt(this) && pauseDepth_ == 0 &&
                    platform.lifecycleState() == OrvoLifecycleState::resumed;
  if (turn) rotation_->repeat();
  else rotation_->stop();
}

OrvoPreferences& QnmOrbsScreen::preferences() const {
  return services_.preferences ? *services_.preferences : OrvoPreferences::instance();
}

void QnmOrbsScreen::closeClient() {
  service_.reset();
  if (!client_) return;
  // The service was given client_ too, and a running load() holds its own pointer to the service,
  // so dropping the pointers here need not end the requests. Replies are children of the manager,
  // which is how the open ones are found and aborted.
  for (QNetworkReply* reply : client_->manager()->findChildren<QNetworkReply*>())
    if (!reply->isFinished()) reply->abort();
  client_.reset();
}

void QnmOrbsScreen::say(const QString& sentence) { orvoShowSnackBar(this, {sentence}); }

void QnmOrbsScreen::accountChanged(bool force) {
  // A uid counts only while the status is signedIn; otherwise the screen is bound to nobody.
  const std::optional<QString> uid =
      auth_ && auth_->status() == OrvoAuthStatus::signedIn ? auth_->uid() : std::optional<QString>();
  // A repeated signal for the same signed-in account leaves the loaded list alone. When signed out
  // there is no service_, so this exit is not taken and the sign-in page is simply built again.
  if (!force && uid == boundUid_ && service_) return;
  if (boundUid_ && uid != boundUid_) {
    // Sheets and dialogs opened for the previous account close.
    if (OrvoNavigator* navigator = OrvoNavigator::rootOf(this)) {
      // Popping stops at the route that is this screen or contains it, so the screen itself stays
      // open. A route without a widget also stops it.
      navigator->popUntil([this](OrvoRoute* route) {
        QWidget* widget = route->widget();
        return !widget || widget == this || widget->isAncestorOf(this);
      });
    }
  }
  // Must come before closeClient(), so that coroutines woken by the aborted requests already see a
  // different generation and drop their results.
  ++generation_;
  closeClient();
  boundUid_ = uid;
  // What belongs to the account is cleared from here on. The chosen mode, view and spin setting
  // are left as they are and carry over to the next account.
  shares_.clear();
  *library_ = OrvoQnmLibrary();
  error_.reset();
  busy_ = false;
  hasOrbs_ = false;
  selection_.clear();
  loading_ = boundUid_.has_value();
  syncMotion();
  if (boundUid_) {
    client_ = std::make_shared<OrvoNetwork>(services_.backend.networkOptions());
    // The token callback holds the controller and not the screen, so the controller has to outlive
    // the service.
    OrvoAuthController* controller = auth_;
    const QPointer<QnmOrbsScreen> self(this);
    const int generation = generation_;
    const QString bound = *boundUid_;
    // The second callback tells the service whether its answers are still wanted: it is true only
    // while the screen exists, the generation is unchanged and the controller still reports the
    // same uid.
    service_ = std::make_shared<OrvoQnmService>(
        bound, [controller]() { return controller->requireIdToken(); }, client_,
        [self, generation, bound] {
          return self && self->generation_ == generation && self->auth_ && self->auth_->uid() == bound;
        },
        services_.backend, services_.clock);
    // The task is not awaited. It runs at once up to its first wait, which is why service_ and
    // loading_ are set beforehand, and then goes on by itself.
    load(self);
  }
  render();
}

void QnmOrbsScreen::reload() {
  // Ignored during a load or a running operation, so a second press on Refresh does not start an
  // overlapping request. After a failed load loading_ is false again and Retry gets through.
  if (!loading_ && !busy_) load(QPointer(this));
}

void QnmOrbsScreen::setSentMode(bool sent) {
  if (loading_ || busy_ || sent == sentMode_) return;
  sentMode_ = sent;
  load(QPointer(this));
}

void QnmOrbsScreen::setFilesView(bool files) {
  // Both views draw the same shares, so switching needs a new page but no request.
  if (files == filesView_) return;
  filesView_ = files;
  render();
}

void QnmOrbsScreen::setSpinning(bool spinning) {
  spinning_ = spinning;
  syncMotion();
  render();
}

void QnmOrbsScreen::toggleSelection(const OrvoQnmOrb& orb) {
  // One selected share is enough to clear the orb. With b selected in an orb of a, b and c, the
  // first call removes b and leaves none of the three; the next call adds a, b and c.
  const bool any = std::any_of(orb.begin(), orb.end(), [this](const OrvoQnmShare& s) { return selection_.contains(s.shareId); });
  for (const OrvoQnmShare& share : orb) {
    if (any) selection_.removeAll(share.shareId);
    else if (!selection_.contains(share.shareId)) selection_.append(share.shareId);
  }
  render();
}

void QnmOrbsScreen::clearSelection() {
  selection_.clear();
  render();
}

QList<OrvoQnmOrb> QnmOrbsScreen::orbs() const {
  if (!boundUid_) return {};
  return library_->orbs(shares_, *boundUid_, sentMode_);
}

QString QnmOrbsScreen::newGroupKey() const {
  OrvoClock& clock = services_.clock ? *services_.clock : OrvoClock::system();
  return QStringLiteral("group_") + QString::number(clock.uniqueStampMicros());
}

QCoro::Task<void> QnmOrbsScreen::combine() {
  // Copied because the selection can change while the name dialog is open or the copies are being
  // saved; a load() clears it. At least two shares are needed, whether they come from one orb or
  // from several.
  const QStringList ids = selection_;
  if (ids.size() < 2 || !boundUid_) co_return;
  const QPointer<QnmOrbsScreen> self(this);
  const int generation = generation_;
  const QList<OrvoQnmOrb> all = orbs();
  QList<OrvoQnmShare> selected;
  QStringList names;
  QStringList senders;
  // Walks the orbs and not ids, so selected and names follow the order on screen and stay parallel
  // to each other. A sender with several files is listed once.
  for (const OrvoQnmOrb& orb : all)
    for (const OrvoQnmShare& share : orb)
      if (ids.contains(share.shareId)) {
        selected.append(share);
        names.append(share.fileName);
        if (!senders.contains(share.senderUid)) senders.append(share.senderUid);
      }
  QCoro::Task<std::optional<QString>> asking = promptOrvoQnmCollectionName(this, QStringLiteral("Shared collection"));
  const std::optional<QString> name = co_await std::move(asking);
  if (!name || !self || self->generation_ != generation) co_return;
  QList<OrvoJson> trees;
  // An orb adds its folder tree only when all its shares are selected. One that is selected in
  // part still gives its chosen files, but without the folders, which may refer to copies staying
  // behind.
  for (const OrvoQnmOrb& orb : all)
    if (std::all_of(orb.begin(), orb.end(), [&ids](const OrvoQnmShare& s) { return ids.contains(s.shareId); }))
      trees.append(self->library_->foldersFor(orb));
  const OrvoJson joined = mergeOrvoQnmFolderTrees(trees, names);
  QCoro::Task<bool> importing = self->importShares(selected, true, joined);
  const bool saved = co_await std::move(importing);
  // If one share failed to save or the dialog was cancelled, the stored groups remain as they
  // were.
  if (!saved || !self || self->generation_ != generation) co_return;
  const QString key = self->newGroupKey();
  QList<QPair<QString, QStringList>> groups;
  // Bound by value, so members is a copy and the library is not altered here. The chosen ids leave
  // their old groups and emptied groups are dropped: with g1 = a, b and g2 = c, d, joining a, c
  // and d leaves g1 = b, no g2, and a new group of a, c and d.
  for (auto [groupKey, members] : self->library_->groups) {
    members.removeIf([&ids](const QString& id) { return ids.contains(id); });
    if (!members.isEmpty()) groups.append({groupKey, members});
  }
  groups.append({key, ids});
  QList<QPair<QString, OrvoJson>> folders = self->library_->folders;
  folders.append({key, joined});
  QCoro::Task<bool> grouping = self->saveGroups(std::move(groups), std::move(folders));
  co_await std::move(grouping);
  if (!self || self->generation_ != generation) co_return;
  // Saved under the same key as the group, which ties the chosen name and the senders to it.
  QList<OrvoSharedCollectionDefinition> definitions =
      mergeOrvoSharedCollectionDefinitions(key, self->library_->definitions, *name, senders);
  QCoro::Task<bool> defining = self->saveCollectionDefinitions(std::move(definitions));
  co_await std::move(defining);
}

QCoro::Task<void> QnmOrbsScreen::initiate(OrvoQnmOrb source, OrvoQnmOrb target) {
  if (!boundUid_ || source.isEmpty() || target.isEmpty()) co_return;
  const QPointer<QnmOrbsScreen> self(this);
  const int generation = generation_;
  // Both trees are read before the first wait, while the library surely belongs to the account
  // whose orbs were passed in.
  const OrvoJson sourceTree = library_->foldersFor(source);
  OrvoJson tree = library_->foldersFor(target);
  QSet<QString> taken;
  // Collects the names already used at the target's top level, by its folders here and by its
  // files below, so the new subfolder does not clash with either. Nodes without a text name are
  // passed over.
  for (const OrvoJson& node : tree)
    if (node.is_object() && node.contains("name") && node["name"].is_string()) taken.insert(orvoJsonToQString(node["name"].get<std::string>()));
  for (const OrvoQnmShare& share : target) taken.insert(share.fileName);
  const QString base = orvoSafeDownloadName(source.size() == 1 ? QStringLiteral("Orb ") + source.first().fileName
                                                               : QStringLiteral("Shared orb"));
  QString folder = base;
  // Counting starts at 2 because the plain name stands for the first. If base is "Shared orb" and
  // both that and "Shared orb (2)" are taken, the result is "Shared orb (3)".
  for (int n = 2; taken.contains(folder); ++n) folder = base + QStringLiteral(" (%1)").arg(n);
  OrvoJson sourceIds = OrvoJson::array();
  for (const OrvoQnmShare& share : source) sourceIds.push_back(orvoJsonText(share.shareId));
  // The node lists the source's share ids and carries the source's own tree below it, so folders
  // the source already had move one level down and are kept.
  OrvoJson node = OrvoJson::object();
  node["name"] = orvoJsonText(folder);
  node["ids"] = std::move(sourceIds);
  node["folders"] = sourceTree;
  // The new node can only be appended to an array. A tree of another kind is replaced by an empty
  // array, and what it held is not carried over.
  if (!tree.is_array()) tree = OrvoJson::array();
  tree.push_back(std::move(node));
  // The tree is passed as a copy because the same value is stored with the group after the import.
  // Target files come first, here and in the ids below.
  QCoro::Task<bool> importing = importShares(target + source, true, tree, true);
  const bool saved = co_await std::move(importing);
  if (!saved || !self || self->generation_ != generation) co_return;
  QStringList ids;
  // A share that is in both orbs is entered once. Unlike combine(), this path asks for no name and
  // writes no collection definition.
  for (const OrvoQnmShare& share : target + source)
    if (!ids.contains(share.shareId)) ids.append(share.shareId);
  const QString key = self->newGroupKey();
  QList<QPair<QString, QStringList>> groups;
  for (auto [groupKey, members] : self->library_->groups) {
    members.removeIf([&ids](const QString& id) { return ids.contains(id); });
    if (!members.isEmpty()) groups.append({groupKey, members});
  }
  groups.append({key, ids});
  QList<QPair<QString, OrvoJson>> folders = self->library_->folders;
  folders.append({key, tree});
  QCoro::Task<bool> grouping = self->saveGroups(std::move(groups), std::move(folders));
  co_await std::move(grouping);
}

QCoro::Task<void> QnmOrbsScreen::load(QPointer<QnmOrbsScreen> self) {
  if (!self || !self->service_) co_return;
  const int generation = self->generation_;
  // A pointer of its own keeps the service alive across the wait, even when an account change
  // resets service_ in the meantime.
  const std::shared_ptr<OrvoQnmService> service = self->service_;
  const bool sent = self->sentMode_;
  self->loading_ = true;
  self->error_.reset();
  self->selection_.clear();
  // Shows the loading state before the store is read and the request goes out.
  self->render();
  bool failed = false;
  try {
    OrvoPreferences& store = self->preferences();
    if (store.loadState() == OrvoPreferences::LoadState::NotLoaded) store.load();
    *self->library_ = OrvoQnmLibrary::read(store, service->uid());
    // Draws again with the library just read, so stored groups and names already apply to shares
    // kept from an earlier load while the new list is on its way.
    self->render();
    QCoro::Task<QList<OrvoQnmShare>> listing = sent ? service->sent() : service->incoming();
    QList<OrvoQnmShare> shares = co_await std::move(listing);
    // Checked before shares_ is touched: the widget may be gone, or the list may belong to an
    // account that is no longer bound.
    if (!self || self->generation_ != generation) co_return;
    self->shares_ = std::move(shares);
  } catch (const OrvoError& error) {
    // Logs the kind of error without its message.
    orvoLog("QNM", QStringLiteral("Shared Files did not load (%1).").arg(error.typeName()));
    failed = true;
  }
  // Needed a second time because a request that failed during the wait jumps past the check inside
  // the try block.
  if (!self || self->generation_ != generation) co_return;
  // A failure leaves shares_ untouched, so orbs from an earlier load stay usable and the header
  // reports the failed refresh above them.
  if (failed) self->error_ = kLoadFailure;
  self->loading_ = false;
  self->render();
}

QList<OrvoSharedFileCollection> QnmOrbsScreen::sharedCollections() const {
  if (!boundUid_) return {};
  return library_->collections(orbs(), sentMode_);
}

int QnmOrbsScreen::unreadCount() const {
  // Copies the user sent do not count as unread, so the Sent mode shows no notice.
  if (sentMode_) return 0;
  int unread = 0;
  for (const OrvoSharedFileCollection& collection : sharedCollections()) unread += collection.unreadCount();
  return unread;
}

QCoro::Task<bool> QnmOrbsScreen::saveCollectionDefinitions(QList<OrvoSharedCollectionDefinition> definitions) {
  if (!boundUid_) co_return false;
  const QPointer<QnmOrbsScreen> self(this);
  const int generation = generation_;
  // The uid and the writable flag are taken before the wait, so the write goes to the account it
  // was made for even if another one signs in meanwhile.
  const QString uid = *boundUid_;
  const bool writable = library_->definitionsWritable;
  bool saved = false;
  try {
    QCoro::Task<bool> writing = orvoQnmSaveDefinitions(preferences(), uid, writable, definitions);
    saved = co_await std::move(writing);
  } catch (const OrvoError&) {
    saved = false;
  }
  // After an account change the result is reported as false without a message, even if the write
  // succeeded, because the library now held belongs to someone else.
  if (!self || self->generation_ != generation) co_return false;
  if (!saved) {
    self->say(QStringLiteral("Files are safe, but this shared grouping was not saved."));
    co_return false;
  }
  // Memory follows the store: the new list is taken over only after it was saved, so a failed save
  // leaves the old grouping on screen.
  self->library_->definitions = std::move(definitions);
  self->render();
  co_return true;
}

QCoro::Task<void> QnmOrbsScreen::renameCollection(OrvoSharedFileCollection collection) {
  const QPointer<QnmOrbsScreen> self(this);
  const int generation = generation_;
  QCoro::Task<std::optional<QString>> asking = promptOrvoQnmCollectionName(this, collection.name);
  const std::optional<QString> name = co_await std::move(asking);
  if (!name || !self || self->generation_ != generation) co_return;
  const QList<OrvoSharedCollectionDefinition>& definitions = self->library_->definitions;
  // A collection can be shown without a stored definition. Renaming such a one creates a
  // definition under its id with its senders; a stored one just gets the new name.
  const bool stored = std::any_of(definitions.begin(), definitions.end(),
                                  [&](const OrvoSharedCollectionDefinition& d) { return d.id == collection.id; });
  QList<OrvoSharedCollectionDefinition> next =
      stored ? renameOrvoSharedCollectionDefinition(definitions, collection.id, *name)
             : mergeOrvoSharedCollectionDefinitions(collection.id, definitions, *name, collection.senderUids);
  QCoro::Task<bool> saving = self->saveCollectionDefinitions(std::move(next));
  co_await std::move(saving);
}

QCoro::Task<void> QnmOrbsScreen::unmergeCollection(OrvoSharedFileCollection collection) {
  // There is no dialog to wait for, so the library can be used directly;
  // saveCollectionDefinitions() makes the checks after the write.
  QList<OrvoSharedCollectionDefinition> next = unmergeOrvoSharedCollectionDefinition(library_->definitions, collection.id);
  QCoro::Task<bool> saving = saveCollectionDefinitions(std::move(next));
  co_await std::move(saving);
}

void QnmOrbsScreen::render() {
  const QList<OrvoQnmOrb> shown = orbs();
  // Set before syncMotion() and the two build methods, which read it to decide on turning and on
  // what to show.
  hasOrbs_ = !shown.isEmpty();
  syncMotion();
  if (page_) {
    // The sphere outlives the page it sits in: its positions and viewport stay.
    if (canvas_ && page_->isAncestorOf(canvas_)) {
      canvas_->hide();
      // Has to happen before the page is deleted, as the page would take its child canvas along.
      // In the Files view the canvas then waits here, hidden, until sphere() hands it out again.
      canvas_->setParent(this);
    }
    page_->hide();
    // Deleted later and not at once, since render() is often called from a press on a button
    // inside this very page.
    page_->deleteLater();
  }
  page_ = new QWidget;
  auto* column = new QVBoxLayout(page_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* title = new OrvoText(QStringLiteral("Shared Files"));
  title->setRole(&OrvoTextTheme::titleLarge);
  OrvoAppBarConfig bar;
  bar.title = title;
  auto* refresh = orvo::files::iconButton(QStringLiteral("refresh"), QStringLiteral("Refresh Shared Files"), "shared-files-refresh");
  orvoConnectPress(refresh, [this] { reload(); });
  auto* send = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Send file"));
  send->setIconName(QStringLiteral("send"));
  send->setObjectName(QStringLiteral("shared-files-send"));
  orvoConnectPress(send, [this] { sendFile(); });
  bar.actions = {send, refresh};
  column->addWidget(new OrvoAppBar(bar));
  // After the bar took them in.
  send->setEnabled(!busy_ && auth_ && auth_->status() == OrvoAuthStatus::signedIn);
  // Refreshing also has to wait for a running load, whereas sending a file does not depend on the
  // list.
  refresh->setEnabled(boundUid_ && !loading_ && !busy_);
  auto* content = new QWidget;
  auto* rows = new QVBoxLayout(content);
  rows->setContentsMargins(16, 12, 16, 16);
  rows->setSpacing(12);
  rows->addWidget(buildHeader());
  rows->addWidget(buildBody(), 1);
  OrvoTamberloModuleFrameOptions frame;
  frame.maxWidth = 1240;
  frame.padding = OrvoInsets{24, 20, 24, 24};
  frame_ = new OrvoTamberloModuleFrame(content, frame);
  column->addWidget(frame_, 1);
  column_->addWidget(page_);
  QMetaObject::invokeMethod(this, [this] { syncHeading(); }, Qt::QueuedConnection);
  if (canvas_ && page_->isAncestorOf(canvas_)) canvas_->show();  // taken over from the previous page
}

QWidget* QnmOrbsScreen::buildHeader() {
  auto* header = new QWidget;
  auto* rows = new QVBoxLayout(header);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(10);
  auto* heading = new OrvoText(QStringLiteral("Your shared library"));
  heading->setObjectName(QStringLiteral("shared-files-heading"));
  heading->setRole(&OrvoTextTheme::headlineSmall);
  // frame_ is still the previous page's frame at this point, so the heading starts as it was last
  // shown, or hidden on the first build. The queued syncHeading() corrects it once the new frame
  // has its size.
  heading->setVisible(frame_ && frame_->isWide());
  heading_ = heading;
  rows->addWidget(heading);
  auto* intro = new OrvoText(sentMode_ ? QStringLiteral("Files you sent, with the originals kept in Files.")
                                       : QStringLiteral("Files shared with you, together by sender."));
  intro->setWordWrap(true);
  rows->addWidget(intro);
  auto* mode = new OrvoSegmentedButton({QStringLiteral("Received"), QStringLiteral("Sent")});
  mode->setObjectName(QStringLiteral("shared-files-mode"));
  mode->setSelected(sentMode_ ? 1 : 0, true);
  mode->setEnabled(!loading_ && !busy_);
  connect(mode, &OrvoSegmentedButton::selectionChanged, this, [this, mode] {
    const int chosen = mode->currentIndex();
    // Queued because setSentMode() replaces the page this button sits in, which should not happen
    // in the middle of the button's own signal. The index is copied since the button may be gone
    // by then; a negative one means nothing is chosen.
    if (chosen >= 0) QMetaObject::invokeMethod(this, [this, chosen] { setSentMode(chosen == 1); }, Qt::QueuedConnection);
  });
  auto* view = new OrvoSegmentedButton({QStringLiteral("Files"), QStringLiteral("Doda")});
  view->setObjectName(QStringLiteral("shared-files-view-switch"));
  view->setSelected(filesView_ ? 0 : 1, true);
  connect(view, &OrvoSegmentedButton::selectionChanged, this, [this, view] {
    const int chosen = view->currentIndex();
    if (chosen >= 0) QMetaObject::invokeMethod(this, [this, chosen] { setFilesView(chosen == 0); }, Qt::QueuedConnection);
  });
  auto* switches = new QHBoxLayout;
  switches->setSpacing(12);
  switches->addWidget(mode);
  switches->addWidget(view);
  switches->addStretch(1);
  rows->addLayout(switches);
  if (const int unread = unreadCount(); unread > 0) {
    auto* notice = new OrvoText(QStringLiteral("You've received %1 shared %2")
                                    .arg(unread)
                                    .arg(unread == 1 ? QStringLiteral("file") : QStringLiteral("files")));
    notice->setObjectName(QStringLiteral("shared-files-unread-notice"));
    notice->setAccessibleDescription(notice->text());
    rows->addWidget(notice);
  }
  // Counts shares and not orbs, so a single orb of two files already brings up the hint. The
  // number shown for a selection is likewise files.
  if (!sentMode_ && shares_.size() >= 2) {
    auto* hint = new OrvoText(selection_.isEmpty() ? QStringLiteral("Stop to drag one orb onto another. Hold to select.")
                                                   : QString::number(selection_.size()) + QStringLiteral(" files selected"));
    hint->setObjectName(QStringLiteral("shared-files-combine-hint"));
    hint->setWordWrap(true);
    rows->addWidget(hint);
  }
  if (!selection_.isEmpty()) {
    auto* actions = new QHBoxLayout;
    auto* clear = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Clear selection"));
    clear->setObjectName(QStringLiteral("shared-files-clear-selection"));
    orvoConnectPress(clear, [this] { clearSelection(); });
    auto* join = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Combine into one orb"));
    join->setObjectName(QStringLiteral("shared-files-combine"));
    orvoConnectPress(join, [this] { combine(); });
    // The same minimum of two that combine() demands, so the button is not enabled for a call that
    // would return at once.
    join->setEnabled(selection_.size() >= 2 && !busy_);
    actions->addWidget(clear);
    actions->addWidget(join);
    actions->addStretch(1);
    rows->addLayout(actions);
  }
  const bool hasRows = hasOrbs_;
  // The header reports loading or failure only when there are orbs below it; without them
  // buildBody() fills the page with that state. A running operation shows the loader here in both
  // cases.
  if (busy_ || (loading_ && hasRows)) {
    rows->addWidget(new OrvoZurevLoader({.size = 24, .label = QStringLiteral("Loading")}), 0, Qt::AlignLeft);
  } else if (error_ && hasRows) {
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("shared-files-refresh-failed"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    auto* text = new OrvoText(QStringLiteral("Could not refresh Shared Files. Saved copies are still available."));
    text->setWordWrap(true);
    row->addWidget(text, 1);
    auto* retry = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Retry"));
    retry->setEnabled(!loading_ && !busy_);
    orvoConnectPress(retry, [this] { reload(); });
    row->addWidget(retry);
    rows->addWidget(line);
  }
  return header;
}

QWidget* QnmOrbsScreen::buildBody() {
  // The order of these tests matters: no account comes first, then loading, failure and emptiness,
  // so "will appear here" is not shown before a load has ended.
  if (!boundUid_) return qnmEmptyState(QStringLiteral("person"), {QStringLiteral("Sign in to receive shared files.")}, "shared-files-sign-in");
  if (loading_ && !hasOrbs_) return orvo::files::loadingArea();
  if (error_ && !hasOrbs_) return qnmEmptyState(QStringLiteral("cloud_off"), {*error_}, "shared-files-error");
  if (!hasOrbs_) {
    return sentMode_ ? qnmEmptyState(QStringLiteral("blur_on"), {QStringLiteral("Your sent files will appear here.")}, "shared-files-empty")
                     : qnmEmptyState(QStringLiteral("blur_on"),
                                     {QStringLiteral("Your shared universe is waiting."),
                                      QStringLiteral("Files sent to you become their own orbs.")},
                                     "shared-files-empty");
  }
  if (!filesView_) return sphere(orbs());
  const QList<OrvoSharedFileCollection> collections = sharedCollections();
  auto* list = new QWidget;
  auto* cards = new QVBoxLayout(list);
  cards->setContentsMargins(0, 0, 0, 0);
  cards->setSpacing(10);
  for (const OrvoSharedFileCollection& collection : collections) cards->addWidget(card(collection));
  cards->addStretch(1);
  auto* scroll = new OrvoScrollView(list);
  list->setAutoFillBackground(false);  // the scroll area turns it on
  scroll->setObjectName(QStringLiteral("shared-files-directory"));
  return scroll;
}

// Static, with the pointer as a parameter, so the coroutine keeps its own copy. The canvas
// callback that started it may be destroyed with the canvas while the dialog is open.
QCoro::Task<void> QnmOrbsScreen::mergeDropped(QPointer<QnmOrbsScreen> self, OrvoQnmOrb dragged, OrvoQnmOrb target) {
  if (!self) co_return;
  // combine() works on the selection, so the dropped pair replaces whatever was selected, dragged
  // orb first. If the name dialog is cancelled, the two orbs stay selected.
  self->selection_.clear();
  for (const OrvoQnmShare& share : dragged + target)
    if (!self->selection_.contains(share.shareId)) self->selection_.append(share.shareId);
  self->render();
  QCoro::Task<void> combining = self->combine();
  co_await std::move(combining);
}

QCoro::Task<void> QnmOrbsScreen::initiateDropped(QPointer<QnmOrbsScreen> self, OrvoQnmOrb dragged, OrvoQnmOrb target) {
  if (!self) co_return;
  QCoro::Task<void> initiating = self->initiate(std::move(dragged), std::move(target));
  co_await std::move(initiating);
}

// The sphere of this account and mode, built once and handed the new state at every build.
OrvoQnmOrbitCanvas* QnmOrbsScreen::sphere(const QList<OrvoQnmOrb>& orbs) {
  OrvoQnmOrbitCanvasInputs in;
  in.orbs = orbs;
  in.rotation = rotation_;
  in.spinning = spinning_;
  in.selectedShareIds = QSet<QString>(selection_.begin(), selection_.end());
  const QPointer<QnmOrbsScreen> self(this);
  in.onToggleSpin = [self] {
    if (self) self->setSpinning(!self->spinning_);
  };
  in.onOpen = [self](OrvoQnmOrb orb) {
    if (self && !self->busy_) self->openOrb(std::move(orb));
  };
  // Callbacks left empty switch the gesture off: Sent has no selecting or joining, and Received
  // has no joining while an operation runs.
  if (!sentMode_) {
    in.onSelect = [self](OrvoQnmOrb orb) {
      if (self) self->toggleSelection(orb);
    };
    if (!busy_) {
      in.onMerge = [self](OrvoQnmOrb dragged, OrvoQnmOrb target) { return mergeDropped(self, dragged, target); };
      in.onInitiate = [self](OrvoQnmOrb dragged, OrvoQnmOrb target) { return initiateDropped(self, dragged, target); };
    }
  }
  // Account and mode together identify a sphere, for example "qnm-u1-true" for the sent files of
  // uid u1. A changed key means a new canvas, so positions do not carry over to other orbs.
  const QString key = QStringLiteral("qnm-") + boundUid_.value_or(QString()) + (sentMode_ ? QStringLiteral("-true") : QStringLiteral("-false"));
  if (canvas_ && canvasKey_ == key) {
    canvas_->setInputs(std::move(in));
  } else {
    // Covers the first build as well, when the pointer is null and delete does nothing.
    delete canvas_;
    canvas_ = new OrvoQnmOrbitCanvas(std::move(in));
    canvasKey_ = key;
  }
  return canvas_;
}

QWidget* QnmOrbsScreen::card(const OrvoSharedFileCollection& collection) {
  auto* row = new OrvoListRow(collection.name, qnmFileCount(collection.shares.size()));
  row->setObjectName(QStringLiteral("shared-folder-") + collection.id);
  row->setLeadingIcon(QStringLiteral("folder"));
  const int unread = collection.unreadCount();
  auto* menu = orvo::files::iconButton(QStringLiteral("more_vert"), QStringLiteral("Collection actions"));
  if (unread > 0) menu->setText(QString::number(unread));  // the unread badge
  menu->setObjectName(QStringLiteral("shared-folder-actions-") + collection.id);
  // The collection is captured by value, because the list buildBody() made it from is gone by the
  // time of a click. busy_ is tested at the click since an operation may have begun after the card
  // was built.
  connect(menu, &OrvoButton::clicked, this, [this, collection, menu] {
    if (busy_) return;
    auto* popup = new OrvoPopupMenu(menu);
    popup->setObjectName(QStringLiteral("shared-folder-menu"));
    QList<OrvoMenuItem> items{{QStringLiteral("Rename"), QStringLiteral("edit")}};
    // The menu index is the position in this list, so Unmerge has to stay second: index 1 can only
    // be triggered when the item was added, which takes more than one sender.
    if (collection.senderUids.size() > 1) items.append({QStringLiteral("Unmerge senders"), QStringLiteral("call_split")});
    popup->setItems(items);
    connect(popup, &OrvoPopupMenu::triggered, this, [this, collection](int index) {
      if (index == 0) renameCollection(collection);
      if (index == 1) unmergeCollection(collection);
    });
    connect(popup, &OrvoPopupMenu::closed, popup, &QObject::deleteLater);
    popup->open();
  });
  row->setTrailingWidget(menu);
  connect(row, &OrvoListRow::clicked, this, [this, collection] {
    if (!busy_) openOrb(collection.shares);
  });
  return row;
}

QCoro::Task<void> QnmOrbsScreen::sendFile() {
  const std::optional<QString> uid = auth_ ? auth_->uid() : std::nullopt;
  if (!uid) co_return;
  const QPointer<QnmOrbsScreen> self(this);
  QCoro::Task<std::optional<QString>> picking = pickOrvoSharedFile(this, home_);
  const std::optional<QString> file = co_await std::move(picking);
  // Compares the uid and not the generation, so signing out and back in to the same account while
  // picking a file does not cancel the sending.
  if (!file || !self || self->auth_->uid() != uid) co_return;
  ShareFileServices share;
  share.backend = self->services_.backend;
  share.clock = self->services_.clock;
  shareHelixHooks(share, self->services_.helix);  // a protected file goes out only as an agreed unlocked copy
  QCoro::Task<void> sending = showOrvoShareFile(self, self->auth_, std::nullopt, *file, share);
  co_await std::move(sending);
  if (self && self->auth_->uid() == uid) self->reload();  // Sent lists the new share
}

QCoro::Task<std::optional<QString>> promptOrvoQnmCollectionName(QWidget* context, QString initial) {
  auto* field = new OrvoTextField(QStringLiteral("Company or group name"));
  field->setObjectName(QStringLiteral("shared-collection-name"));
  field->setHint(QStringLiteral("Company or group name"));
  field->setText(initial);
  auto* box = new OrvoDialogBox(QStringLiteral("Collection name"), field, {});
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* cancel = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Cancel"));
  auto* save = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Save"));
  save->setObjectName(QStringLiteral("shared-collection-save"));
  QObject::connect(cancel, &OrvoButton::clicked, box, [box] { orvoCloseModal(box); });
  const auto submit = [box, field] {
    const QString name = orvoTrim(field->text());
    // A name that is blank after trimming leaves the dialog open. The Save button and the field's
    // submit signal share this test.
    if (!name.isEmpty()) orvoCloseModal(box, name);
  };
  QObject::connect(save, &OrvoButton::clicked, box, submit);
  QObject::connect(field, &OrvoTextField::submitted, box, submit);
  buttons->addWidget(cancel);
  buttons->addWidget(save);
  // Puts the buttons before the last item of the box's layout.
  if (auto* layout = qobject_cast<QVBoxLayout*>(box->layout())) layout->insertLayout(layout->count() - 1, buttons);
  orvoFocusAtOnce(field);
  QFuture<QVariant> closed = orvoShowDialog(context, box, {QStringLiteral("shared-collection-name")});
  const QVariant result = co_await closed;
  // Only submit closes the dialog with a string. Cancel passes no value, so the result has another
  // type and becomes nullopt, which callers take as leaving everything unchanged.
  if (result.userType() != QMetaType::QString) co_return std::nullopt;
  co_return result.toString();
}

}  // namespace orvo::cloud_files
