/*
 * Shows the signed-in account's protected cloud files as a list and runs the actions on them: add
 * or resume an upload, open, save, send and cancel. A listing fills files_ and sets known_ and
 * failed_, and render then rebuilds the visible widgets from those flags, the sign-in state and
 * the window width. The actions are coroutines that hold the page through a QPointer, because it
 * can be destroyed while they wait. Opening, saving, sending and cancelling set busy_ while they
 * work, which keeps a second action from starting, and they clear it at the end if the page still
 * exists.
 */
#include "app/helix/pages/orvo_helix_vault_page.h"

#include <QtCore/QFile>
#include <QtCore/QFuture>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QScrollBar>
#include <exception>
#include <qcoro/qcorofuture.h>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/files/orvo_file_page.h"
#include "app/files/system/orvo_user_directories.h"
#include "app/helix/orvo_helix_local.h"
#include "app/helix/pages/orvo_helix_dialog_parts.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/chrome/orvo_module_frame.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_popup_menu.h"
#include "app/toolkit/orvo_refresh_indicator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "app/theme/orvo_community_presentation.h"
#include "app/theme/tamberlo_material.h"

using nlohmann::ordered_json;

namespace {

// These fixed sentences are all the user sees of a failure; the exception's type goes to the log
// instead.
const QString kOpenFailed = QStringLiteral("Unlock was cancelled or the cloud file is unavailable.");
const QString kSaveFailed = QStringLiteral("The phone copy could not be saved. Your protected cloud file remains.");
const QString kCancelFailed = QStringLiteral("This upload could not be cancelled yet. The phone file is kept.");

// Logs the failure being handled by its type only (never its text, which may carry names).
void logFailure(const QString& what) {
  // Must be called from inside a catch block: the bare throw below raises the current exception
  // again to learn its type, and with none being handled it would end the program. Anything that
  // is not an OrvoError is logged as "unknown".
  QString type = QStringLiteral("unknown");
  try {
    throw;
  } catch (const OrvoError& error) {
    type = error.typeName();
  } catch (...) {
  }
  orvoLog("Helix", what + QStringLiteral(" (") + type + QStringLiteral(")."));
}

// Any phase other than "ready" counts as an unfinished upload, which decides the row's icon and
// subtitle, its menu and what a tap does.
bool isReady(const ordered_json& entry) { return orvoHelixString(entry, "phase") == u"ready"; }

QString entryId(const ordered_json& entry) { return orvoHelixString(entry, "id"); }

// Layers 1 and 3 give "Helix 1 + 3".
QString layersText(const ordered_json& entry) {
  QStringList parts;
  for (int layer : orvoHelixLayers(entry)) parts << QString::number(layer);
  return QStringLiteral("Helix ") + parts.join(QStringLiteral(" + "));
}

// Writes the bytes, flushed, into a new private file.
void writeViewCopy(const QString& path, const QByteArray& bytes) {
  // NewOnly makes the open fail if the path already exists, so an existing file is never
  // overwritten, and the permissions limit the new file to its owner from creation on. A short
  // write or failed flush throws too; the partial file is then left for open to remove along with
  // its folder.
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
      file.write(bytes) != bytes.size() || !file.flush()) {
    throw OrvoStateError(QStringLiteral("The viewer copy could not be written."));
  }
}

// The list's first row; its subtitle wraps rather than being cut.
QWidget* headerRow() {
  auto* header = new QWidget;
  header->setObjectName(QStringLiteral("helix-vault-header"));
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(16, 12, 16, 12);
  row->setSpacing(16);
  row->addWidget(new OrvoIcon(QStringLiteral("cloud_done")), 0, Qt::AlignTop);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(2);
  auto* title = new OrvoText(QStringLiteral("Your protected cloud files"));
  title->setObjectName(QStringLiteral("helix-vault-header-title"));
  title->setRole(&OrvoTextTheme::bodyLarge);
  auto* subtitle = new OrvoText(
      QStringLiteral("Add files from your phone. After protection is confirmed, you can choose to delete the phone copy."));
  subtitle->setObjectName(QStringLiteral("helix-vault-header-subtitle"));
  subtitle->setRole(&OrvoTextTheme::bodySmall);
  subtitle->setWordWrap(true);
  lines->addWidget(title);
  lines->addWidget(subtitle);
  row->addLayout(lines, 1);
  return header;
}

}  // namespace

// Turns a cloud name into a single path component: "a/b.txt" becomes "a_b.txt", while an empty
// name, "." and ".." become "file", since the last two would name a directory. The result is at
// most 255 bytes in UTF-8, counted in bytes and not in characters.
QString orvoHelixSafeBaseName(const QString& name) {
  QString safe = name;
  safe.replace(u'/', u'_').replace(u'\\', u'_').replace(QChar(0), u'_');
  if (safe.isEmpty() || safe == u"." || safe == u"..") return QStringLiteral("file");
  QByteArray utf8 = safe.toUtf8();
  if (utf8.size() <= 255) return safe;
  // The byte at cut is the first one dropped, and a continuation byte there means the cut would
  // split a character. With 254 ASCII letters and then "é" (two bytes, 256 in all), byte 255 is
  // the second half of "é", so cut steps back to 254 and the whole "é" goes. The index is valid
  // because the size is above 255 here.
  qsizetype cut = 255;
  while (cut > 0 && (quint8(utf8[cut]) & 0xC0) == 0x80) --cut;  // never inside a character
  return QString::fromUtf8(utf8.left(cut));
}

// auth_ is read from inputs_, not from the parameter that was moved away, so inputs_ has to be
// declared before auth_ in the class.
OrvoHelixVaultPage::OrvoHelixVaultPage(OrvoHelixVaultPageInputs inputs, OrvoHelixVaultPageServices services, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), services_(std::move(services)), auth_(inputs_.authController) {
  setObjectName(QStringLiteral("helix-vault-page"));
  try {
    // When this throws, vault_ stays empty and current() is false, which the actions test before
    // they dereference vault_.
    vault_ = OrvoHelixVault::auth(inputs_.authController, services_.environment.clock, services_.vaultParts);
  } catch (const OrvoError&) {
    // Signed out: the page shows only the sign-in sentence.
  }
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  OrvoAppBarConfig bar;
  bar.title = new OrvoText(QStringLiteral("Helix"));
  refreshButton_ = orvo::files::iconButton(QStringLiteral("refresh"), QStringLiteral("Refresh Helix"), "helix-vault-refresh");
  connect(refreshButton_, &OrvoButton::clicked, this, [this] {
    if (!busy_) refresh();
  });
  bar.actions << refreshButton_;
  column->addWidget(new OrvoAppBar(bar));

  auto* holder = new QWidget;
  // The list, the sentence or loading area that replaces it, and the Add file corner all share
  // cell 0,0 of this grid and so lie over one another.
  body_ = new QGridLayout(holder);
  body_->setContentsMargins(0, 0, 0, 0);
  scroll_ = new OrvoScrollView;
  scroll_->setObjectName(QStringLiteral("helix-vault-list"));
  scroll_->setWidgetResizable(true);
  // A pull hands over the callback that ends its spinner; listFiles keeps it until a listing has
  // finished.
  list_ = new OrvoRefreshIndicator(scroll_, [this](std::function<void()> done) { listFiles(std::move(done)); });
  list_->setObjectName(QStringLiteral("helix-vault-pull"));
  body_->addWidget(list_, 0, 0);
  column->addWidget(new OrvoTamberloModuleFrame(holder, {.maxWidth = 1240}), 1);

  // A sign-in change only redraws: render asks current() again and hides the rows if the account
  // no longer matches.
  if (auth_) connect(auth_.data(), &OrvoAuthController::changed, this, [this] { render(); });
  if (current()) listFiles({});
  else render();
}

// True only while the account the vault was made for is still the one signed in. If another
// account signs in, the uids differ and the page stops showing or acting on the first one's files.
bool OrvoHelixVaultPage::current() const {
  return vault_ && auth_ && auth_->status() == OrvoAuthStatus::signedIn && auth_->uid() == vault_->client().uid();
}

// Measures the whole window, not this widget, so the answer can change when the page is placed in
// a window as well as on a resize.
bool OrvoHelixVaultPage::tablet() const {
  return orvoCommunityPalette(this) && window()->width() >= OrvoTamberloModuleFrame::kWideWidth;
}

void OrvoHelixVaultPage::say(const QString& sentence) { orvoShowSnackBar(this, {sentence, kOrvoSnackBarDefaultMs}); }

// Switches the buttons that exist now; those built later by render and fileRow read busy_ for
// themselves. addButton_ is null while signed out, and a menu button may have been deleted with
// its row, hence the tests.
void OrvoHelixVaultPage::setBusy(bool busy) {
  busy_ = busy;
  refreshButton_->setEnabled(!busy_);
  if (addButton_) addButton_->setEnabled(!busy_);
  for (const QPointer<OrvoButton>& menu : menus_) {
    if (menu) menu->setEnabled(!busy_);
  }
}

void OrvoHelixVaultPage::refresh() {
  // The first load, a retry after a failure and a refresh during a running pull go straight to
  // listFiles; only a shown, idle list starts the spinner.
  if (!current()) return;
  // Over a shown list the pull's spinner turns until the new listing is in.
  if (known_ && !list_->isRefreshing()) list_->refresh();
  else listFiles({});
}

void OrvoHelixVaultPage::listFiles(std::function<void()> done) {
  if (!current()) {
    if (done) done();
    return;
  }
  // A call without a callback keeps the one already stored, so if a refresh overtakes a pull, the
  // pull's spinner still ends when the newer listing arrives.
  if (done) listingDone_ = std::move(done);
  loading_ = true;
  // Numbers the listings so that only the latest counts: if listing 2 starts while 1 is still
  // waiting, 1 comes back, finds generation_ at 2 and is dropped, whichever finishes first.
  const int generation = ++generation_;
  // Drawn before the request starts, so that loading_ replaces a retry button with the loading
  // area at once.
  render();
  runListing(QPointer(this), generation);
}

QCoro::Task<void> OrvoHelixVaultPage::runListing(QPointer<OrvoHelixVaultPage> self, int generation) {
  // A copy held by the coroutine, so the request does not depend on the page staying alive.
  const OrvoHelixVault vault = *self->vault_;
  std::optional<QList<ordered_json>> files;
  try {
    QCoro::Task<QList<ordered_json>> listing = vault.files();
    files = co_await std::move(listing);
  } catch (...) {
    logFailure(QStringLiteral("Vault listing failed"));
  }
  // Nothing of the page may be touched before this test. A stale listing also leaves listingDone_
  // alone, for the newer one to call.
  if (!self || generation != self->generation_) co_return;
  self->loading_ = false;
  // A failed listing also clears the rows shown before: known_ becomes false and render offers the
  // retry button instead.
  self->failed_ = !files;
  self->known_ = bool(files);
  self->files_ = files.value_or(QList<ordered_json>());
  // Taken out before it is called, so it runs once and a callback stored by a listing started
  // meanwhile is not lost. It runs after render, when the new rows are already in place.
  std::function<void()> done = std::exchange(self->listingDone_, {});
  self->render();
  if (done) done();
}

void OrvoHelixVaultPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Rebuilds only when the width crosses the tablet limit, not on each step of a resize.
  if (tablet() != tablet_) render();
}

void OrvoHelixVaultPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (tablet() != tablet_) render();
}

// Rebuilds the page from its state and can be called at any time. Signed out wins over everything;
// then come the retry button, the loading area while nothing is known, and otherwise the rows.
// Once known_ is true, a reload keeps the old rows visible while it runs.
void OrvoHelixVaultPage::render() {
  // Set first because buildRows reads it, and the resize and show events compare against it.
  tablet_ = tablet();
  const bool signedIn = current();
  refreshButton_->setEnabled(!busy_);
  // Hidden at once but deleted later: a click on the retry button leads through refresh and
  // listFiles back here, while that button is still emitting its signal.
  if (other_) {
    other_->hide();
    other_->deleteLater();
  }
  QWidget* other = nullptr;
  if (!signedIn) {
    other = orvo::files::centredSentence(QStringLiteral("Sign in to your account to open Helix."), "helix-vault-signed-out");
  } else if (!known_ && failed_ && !loading_) {
    auto* retry = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Helix cloud is unavailable. Retry"));
    retry->setObjectName(QStringLiteral("helix-vault-retry"));
    connect(retry, &OrvoButton::clicked, this, [this] { refresh(); });
    other = new QWidget;
    auto* centre = new QVBoxLayout(other);
    centre->addWidget(retry, 0, Qt::AlignCenter);
  } else if (!known_) {
    other = orvo::files::loadingArea();
    other->setObjectName(QStringLiteral("helix-vault-loading"));
  }
  other_ = other;
  list_->setVisible(!other);
  if (other) body_->addWidget(other, 0, 0);
  else showRows();

  // Made anew after the content on each render, since the newest child lies on top in the shared
  // cell; otherwise a new loading area would cover the button.
  if (addCorner_) {
    addCorner_->hide();
    addCorner_->deleteLater();
  }
  addButton_ = nullptr;
  if (signedIn) {
    addButton_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Add file"));
    addButton_->setIconName(QStringLiteral("add"));
    addButton_->setObjectName(QStringLiteral("helix-vault-add"));
    addButton_->setEnabled(!busy_);
    connect(addButton_, &OrvoButton::clicked, this, [this] {
      if (!busy_) add(QPointer(this), std::nullopt);
    });
    auto* corner = new QWidget;
    auto* cornerLayout = new QHBoxLayout(corner);
    cornerLayout->setContentsMargins(16, 16, 16, 16);
    cornerLayout->addWidget(addButton_);
    body_->addWidget(corner, 0, 0, Qt::AlignRight | Qt::AlignBottom);
    corner->setObjectName(QStringLiteral("helix-vault-add-corner"));
    addCorner_ = corner;
  }
}

void OrvoHelixVaultPage::showRows() {
  // The old rows go on a later turn: render may run inside one of their own signals.
  const int scrolled = scroll_->verticalScrollBar()->value();
  if (QWidget* old = scroll_->takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  // Has to come before buildRows, in which fileRow appends the new menu buttons.
  menus_.clear();
  scroll_->setWidget(buildRows());
  // The scroll bar limits a value to its range, so the new content needs its size before the old
  // position is put back.
  scroll_->widget()->adjustSize();
  scroll_->verticalScrollBar()->setValue(scrolled);
}

QWidget* OrvoHelixVaultPage::buildRows() {
  auto* content = new QWidget;
  auto* rows = new QVBoxLayout(content);
  // The bottom margin leaves free space after the last row, where the Add file button lies over
  // the list.
  rows->setContentsMargins(0, 0, 0, 96);
  rows->setSpacing(4);
  rows->addWidget(headerRow());
  if (files_.isEmpty()) {
    auto* empty = new OrvoText(QStringLiteral("Your Helix orbit is empty. Add a file to lock it in the cloud."));
    empty->setObjectName(QStringLiteral("helix-vault-empty"));
    empty->setWordWrap(true);
    empty->setContentsMargins(16, 16, 16, 16);
    rows->addWidget(empty);
  }
  for (const ordered_json& entry : files_) {
    QWidget* row = fileRow(entry);
    if (tablet_) {
      row = new OrvoTamberloResponsiveChrome(true, row, [](QWidget* inner) -> QWidget* {
        auto* card = new OrvoTamberloSurface(inner);
        card->setBorderRadius(OrvoCornerRadii::all(16));
        return card;
      });
    }
    rows->addWidget(row);
  }
  // Takes up the spare height, so a few rows stay at the top instead of spreading over the
  // viewport.
  rows->addStretch(1);
  return content;
}

QWidget* OrvoHelixVaultPage::fileRow(const ordered_json& entry) {
  const QString id = entryId(entry);
  const QString name = orvoHelixString(entry, "name");
  const bool ready = isReady(entry);
  auto* row = new OrvoListRow(name, ready ? layersText(entry) : QStringLiteral("Upload incomplete \u00B7 tap to resume"));
  row->setObjectName(QStringLiteral("helix-vault-file-") + id);
  row->setSubtitleMaxLines(2);  // "tap to resume" is the way on, so it is never cut
  row->setLeadingIcon(ready ? QStringLiteral("lock") : QStringLiteral("cloud_upload"));
  row->setToolTip(name);
  row->setAccessibleName(name);
  auto* more = orvo::files::iconButton(QStringLiteral("more_vert"), QStringLiteral("File actions"));
  more->setObjectName(QStringLiteral("helix-vault-actions-") + id);
  more->setEnabled(!busy_);
  menus_ << more;
  // The lambdas hold their own copy of the entry, because files_ is replaced by each listing while
  // a row or its menu may still be in use.
  connect(more, &OrvoButton::clicked, this, [this, more, entry] { showActions(more, entry); });
  row->setTrailingWidget(more);
  connect(row, &OrvoListRow::clicked, this, [this, entry] {
    if (!busy_) open(QPointer(this), entry);
  });
  return row;
}

void OrvoHelixVaultPage::showActions(QWidget* anchor, const ordered_json& entry) {
  if (busy_) return;
  const bool ready = isReady(entry);
  auto* menu = new OrvoPopupMenu(anchor);
  menu->setObjectName(QStringLiteral("helix-vault-menu"));
  if (ready) {
    menu->setItems({{QStringLiteral("Open"), QStringLiteral("lock_open")},
                    {QStringLiteral("Save phone copy"), QStringLiteral("download")},
                    {QStringLiteral("Send copy"), QStringLiteral("send")}});
  } else {
    menu->setItems({{QStringLiteral("Resume upload"), QStringLiteral("cloud_upload")},
                    {QStringLiteral("Cancel upload"), QStringLiteral("close")}});
  }
  // The index is the position in the item list set above, so the two must change together. Index 0
  // goes to open in both cases, since open itself resumes an unfinished upload. busy_ is tested
  // again because an action may have started while the menu was open.
  connect(menu, &OrvoPopupMenu::triggered, this, [this, entry, ready](int index) {
    if (busy_) return;
    QPointer self(this);
    if (index == 0) open(self, entry);
    else if (ready && index == 1) savePhone(self, entry);
    else if (ready && index == 2) share(self, entry);
    else if (!ready && index == 1) cancelImport(self, entry);
  });
  connect(menu, &OrvoPopupMenu::closed, menu, &QObject::deleteLater);
  menu->open();
}

// With an entry in pending the chosen file continues that upload; without one it starts a new
// import. Either way the user picks the file first, and closing the picker ends here without a new
// listing.
QCoro::Task<void> OrvoHelixVaultPage::add(QPointer<OrvoHelixVaultPage> self, std::optional<ordered_json> pending) {
  if (!self || self->busy_ || !self->current()) co_return;
  if (!self->services_.importFile || !self->inputs_.pickFile) co_return;
  try {
    // Copied into the coroutine, so the function outlives the page if that is destroyed during the
    // wait.
    const auto pick = self->inputs_.pickFile;
    QCoro::Task<std::optional<QString>> picking = pick(self);
    const std::optional<QString> file = co_await std::move(picking);
    if (!file || !self) co_return;
    const auto import = self->services_.importFile;
    QCoro::Task<bool> importing = import(self, self->auth_.data(), *file, self->inputs_.home, pending);
    co_await std::move(importing);
  } catch (...) {
    logFailure(QStringLiteral("Vault add failed"));
  }
  // Lists again even after a failed or abandoned import, as the cloud may by then hold an
  // unfinished entry to resume.
  if (self) self->refresh();
}

QCoro::Task<void> OrvoHelixVaultPage::open(QPointer<OrvoHelixVaultPage> self, ordered_json entry) {
  if (!self || self->busy_ || !self->current()) co_return;
  // Handed over before busy_ is set, because add returns at once on a busy page.
  if (!isReady(entry)) {
    QCoro::Task<void> resuming = add(self, entry);
    co_await std::move(resuming);
    co_return;
  }
  self->setBusy(true);
  const OrvoHelixVault vault = *self->vault_;
  const OrvoHelixEnvironment environment = self->services_.environment;
  QPointer<OrvoAuthController> auth = self->auth_;
  std::optional<QString> folder;
  bool failed = false;
  try {
    QCoro::Task<std::optional<QByteArray>> unlocking =
        orvoHelixCloudBytes(self, auth.data(), OrvoHelixTarget{QStringLiteral("cloud"), entryId(entry)}, environment);
    const std::optional<QByteArray> bytes = co_await std::move(unlocking);
    vault.client().check();
    // No bytes without an exception ends quietly: failed stays false, so no sentence is shown.
    if (bytes && self) {
      QCoro::Task<QString> making =
          orvoMakeHelixPrivateFolder(QStringLiteral("orvo-helix-cloud-view-"), QStringLiteral("Cannot secure viewer"));
      folder = co_await std::move(making);
      const QString path = *folder + u'/' + orvoHelixSafeBaseName(orvoHelixString(entry, "name"));
      writeViewCopy(path, *bytes);
      vault.client().check();
      // The page may have gone while the folder was being made. The throw then leads to the catch,
      // and the copy just written is still removed below.
      OrvoNavigator* navigator = self ? OrvoNavigator::maybeOf(self) : nullptr;
      if (!navigator) throw OrvoStateError(QStringLiteral("View closed"));
      QFuture<QVariant> closed = navigator->push(new OrvoRoute(new OrvoHelixViewer(auth.data(), path), QStringLiteral("helix-viewer")));
      // Waits until the viewer is closed, because the folder with the unlocked copy is deleted
      // right after.
      co_await closed;
    }
  } catch (...) {
    logFailure(QStringLiteral("Vault open failed"));
    failed = true;
  }
  // Stands after the try block because co_await is not allowed in a catch handler, and before the
  // test of self so that the unlocked copy is removed even when the page has gone.
  if (folder) {
    QCoro::Task<bool> removing = orvoRemoveHelixFolder(*folder);
    co_await std::move(removing);
  }
  if (!self) co_return;
  if (failed) self->say(kOpenFailed);
  self->setBusy(false);
}

// Three endings: a failure shows kSaveFailed, a finished save names its path, and an unlock that
// gives no bytes says nothing, since both failed and saved stay unset.
QCoro::Task<void> OrvoHelixVaultPage::savePhone(QPointer<OrvoHelixVaultPage> self, ordered_json entry) {
  if (!self || self->busy_ || !self->current()) co_return;
  self->setBusy(true);
  const OrvoHelixVault vault = *self->vault_;
  const QString home = self->inputs_.home;
  std::optional<QString> saved;
  bool failed = false;
  try {
    QCoro::Task<std::optional<QByteArray>> unlocking = orvoHelixCloudBytes(
        self, self->auth_.data(), OrvoHelixTarget{QStringLiteral("cloud"), entryId(entry)}, self->services_.environment);
    std::optional<QByteArray> bytes = co_await std::move(unlocking);
    vault.client().check();
    if (bytes && self) {
      QCoro::Task<QString> finding = loadOrvoDownloads(home);
      const QString downloads = co_await std::move(finding);
      QCoro::Task<QString> saving = vault.savePhoneCopy(entry, downloads, std::move(*bytes));
      saved = co_await std::move(saving);
    }
  } catch (...) {
    logFailure(QStringLiteral("Vault phone copy failed"));
    failed = true;
  }
  if (!self) co_return;
  if (failed) self->say(kSaveFailed);
  else if (saved) self->say(QStringLiteral("Saved an unlocked phone copy to ") + *saved + u'.');
  self->setBusy(false);
}

QCoro::Task<void> OrvoHelixVaultPage::share(QPointer<OrvoHelixVaultPage> self, ordered_json entry) {
  if (!self || self->busy_ || !self->current() || !self->services_.shareFile) co_return;
  self->setBusy(true);
  OrvoOrbFile file;
  file.helix = true;
  file.id = entryId(entry);
  file.uid = self->vault_->client().uid();
  file.sphereId = QStringLiteral("helix");
  file.name = orvoHelixString(entry, "name");
  const auto bytes = entry.find("bytes");
  // A missing or non-integer "bytes" gives 0: the number 2048 is passed on as 2048, the text
  // "2048" as 0.
  file.sizeBytes = bytes != entry.end() && bytes->is_number_integer() ? bytes->get<qint64>() : 0;
  try {
    const auto send = self->services_.shareFile;
    QCoro::Task<void> sharing = send(self, self->auth_.data(), file);
    co_await std::move(sharing);
  } catch (...) {
    logFailure(QStringLiteral("Vault send failed"));
  }
  if (self) self->setBusy(false);
}

QCoro::Task<void> OrvoHelixVaultPage::cancelImport(QPointer<OrvoHelixVaultPage> self, ordered_json entry) {
  if (!self || self->busy_ || !self->current()) co_return;
  QList<OrvoDialogAction> actions{{QStringLiteral("Keep upload"), false}, {QStringLiteral("Cancel upload"), true, true}};
  auto* box = new OrvoDialogBox(QStringLiteral("Cancel this upload?"),
                                QStringLiteral("The phone file is kept. Only this unfinished cloud upload will be removed."),
                                actions);
  orvoHelixName(box, QStringLiteral("Keep upload"), "helix-vault-keep-upload");
  orvoHelixName(box, QStringLiteral("Cancel upload"), "helix-vault-cancel-upload");
  QFuture<QVariant> answered = orvoShowDialog(self, box, {QStringLiteral("helix-vault-cancel"), true});
  const QVariant answer = co_await answered;
  // An answer that holds no value also reads as false, so only the explicit "Cancel upload" goes
  // on.
  if (!self || !answer.toBool()) co_return;
  // Tested again because the page was not marked busy while the dialog was open, so another action
  // may have begun.
  if (self->busy_) co_return;
  self->setBusy(true);
  const OrvoHelixVault vault = *self->vault_;
  bool cancelled = false;
  try {
    QCoro::Task<void> cancelling = vault.cancel(entry);
    co_await std::move(cancelling);
    cancelled = true;
  } catch (...) {
    logFailure(QStringLiteral("Vault cancel failed"));
  }
  if (!self) co_return;
  if (!cancelled) self->say(kCancelFailed);
  self->setBusy(false);
  // Only a successful cancel changes the list; after a failure the entry stays, and the user can
  // try again.
  if (cancelled) self->refresh();
}
