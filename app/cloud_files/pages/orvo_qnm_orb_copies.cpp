// The Shared Files screen's work on one orb: its sheet, opening a share and saving a permanent
// copy of it to Downloads, remembered per account.
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QBoxLayout>
#include <qcoro/qcorofuture.h>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/cloud_files/orvo_orb_download_saver.h"
#include "app/cloud_files/orvo_qnm_library.h"
#include "app/cloud_files/pages/orvo_qnm_orbs_screen.h"
#include "app/cloud_files/pages/orvo_share_file_dialog.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_preferences.h"
#include "app/files/orvo_file_viewer_screen.h"
#include "app/files/system/orvo_file_system.h"
#include "app/files/system/orvo_orb_sd_guard.h"
#include "app/files/system/orvo_user_directories.h"
#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"

namespace orvo::cloud_files {
namespace {

const QString kOpenFailure =
    QStringLiteral("Could not save or open this file. Check the destination, connection, and transfer allowance.");
const QString kNoCopies = QStringLiteral("Could not save copies. Check the destination, connection, and storage allowance.");


// A local file read in pieces, so a saved copy is never held whole.
class CopiesFileStream final : public OrvoOrbByteStream {
 public:
  explicit CopiesFileStream(const QString& path) : file_(path) {
    if (!file_.open(QIODevice::ReadOnly)) throw OrvoStateError(QStringLiteral("Your saved copy is unavailable"));
  }
  QCoro::Task<std::optional<QByteArray>> next() override {
    if (!file_.isOpen() || file_.atEnd()) co_return std::nullopt;
    QByteArray chunk = file_.read(256 * 1024);
    if (chunk.isEmpty()) co_return std::nullopt;
    co_return chunk;
  }
  void cancel() override { file_.close(); }

 private:
  QFile file_;
};

QWidget* copiesLine(const QString& text, const char* key = nullptr) {
  auto* line = new OrvoText(text);
  line->setWordWrap(true);
  if (key) line->setObjectName(QString::fromLatin1(key));
  return line;
}

// What the save dialog chose; filled while it is open.
struct SaveChoice {
  QString destination = QStringLiteral("local");
  QStringList mounts;
  QString sdMount;
  std::shared_ptr<OrvoOrbSdGuard> guard;
};

// "Save a permanent copy": Downloads on this device, or a mounted SD card captured by its guard.
class SaveDialog final : public QWidget {
 public:
  using Capture = std::function<QCoro::Task<std::shared_ptr<OrvoOrbSdGuard>>(QString mount)>;
  SaveDialog(const QList<OrvoQnmShare>& shares, QString downloads, std::shared_ptr<SaveChoice> choice, Capture capture,
             std::function<bool()> current)
      : downloads_(std::move(downloads)), choice_(std::move(choice)), capture_(std::move(capture)), current_(std::move(current)) {
    setObjectName(QStringLiteral("shared-save-dialog"));
    qint64 total = 0;
    for (const OrvoQnmShare& share : shares) total += share.sizeBytes;
    summary_ = QString::number(shares.size()) + (shares.size() == 1 ? QStringLiteral(" file") : QStringLiteral(" files")) +
               QStringLiteral(" · ") + qnmBytes(total);
    auto* content = new QWidget;
    content->setFixedWidth(420);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(0, 0, 0, 0);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new OrvoDialogBox(QStringLiteral("Save a permanent copy"), content, {}));
    render();
  }

 private:
  void choose(const QString& destination) {
    choice_->destination = destination;
    choice_->guard.reset();
    error_.clear();
    capturing_ = false;
    ++number_;
    if (destination == u"sd") captureMount();
    render();
  }
  void captureMount() {
    const int number = ++number_;
    choice_->guard.reset();
    error_.clear();
    capturing_ = !choice_->sdMount.isEmpty();
    if (capturing_) run(QPointer<SaveDialog>(this), number);
  }
  static QCoro::Task<void> run(QPointer<SaveDialog> self, int number) {
    std::shared_ptr<OrvoOrbSdGuard> guard;
    bool failed = false;
    try {
      QCoro::Task<std::shared_ptr<OrvoOrbSdGuard>> capturing = self->capture_(self->choice_->sdMount);
      guard = co_await std::move(capturing);
    } catch (const OrvoError&) {
      failed = true;
    }
    if (!self || number != self->number_ || !self->current_()) co_return;
    if (failed || !guard) self->error_ = QStringLiteral("This SD card is unavailable or changed. Choose it again after mounting.");
    else self->choice_->guard = guard;
    self->capturing_ = false;
    self->render();
  }
  void render() {
    if (body_) {
      body_->hide();
      body_->deleteLater();
    }
    body_ = new QWidget;
    auto* rows = new QVBoxLayout(body_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    rows->addWidget(copiesLine(summary_));
    rows->addWidget(copiesLine(QStringLiteral("Save your own durable copy. The sender’s original stays unchanged.")));
    auto* where = new OrvoSegmentedButton({QStringLiteral("This device"), QStringLiteral("SD card")});
    where->setObjectName(QStringLiteral("shared-save-destination"));
    where->setSelected(choice_->destination == u"sd" ? 1 : 0, true);
    connect(where, &OrvoSegmentedButton::selectionChanged, this, [this, where] {
      const QString chosen = where->currentIndex() == 1 ? QStringLiteral("sd") : QStringLiteral("local");
      if (chosen != choice_->destination)
        QMetaObject::invokeMethod(this, [this, chosen] { choose(chosen); }, Qt::QueuedConnection);
    });
    rows->addWidget(copiesLine(QStringLiteral("Destination")));
    rows->addWidget(where, 0, Qt::AlignLeft);
    const bool sd = choice_->destination == u"sd";
    if (!sd) {
      rows->addWidget(copiesLine(QStringLiteral("Downloads")));
      rows->addWidget(copiesLine(downloads_, "shared-save-path"));
    } else if (choice_->mounts.isEmpty()) {
      rows->addWidget(copiesLine(QStringLiteral("No SD card is mounted. Insert or mount a card first.")));
    } else {
      auto* mount = new OrvoDropdown(QStringLiteral("Mounted SD card"));
      mount->setObjectName(QStringLiteral("shared-save-mount"));
      mount->setItems(choice_->mounts);
      mount->setCurrentIndex(static_cast<int>(choice_->mounts.indexOf(choice_->sdMount)));
      connect(mount, &OrvoDropdown::currentIndexChanged, this, [this](int index) {
        if (index < 0 || index >= choice_->mounts.size() || choice_->mounts[index] == choice_->sdMount) return;
        choice_->sdMount = choice_->mounts[index];
        QMetaObject::invokeMethod(this, [this] {
          captureMount();
          render();
        }, Qt::QueuedConnection);
      });
      rows->addWidget(mount);
      if (capturing_) rows->addWidget(new OrvoZurevLoader({.size = 24, .label = QStringLiteral("Loading")}), 0, Qt::AlignLeft);
      if (!error_.isEmpty()) rows->addWidget(copiesLine(error_, "shared-save-sd-error"));
    }
    rows->addWidget(copiesLine(QStringLiteral("The file is saved directly here. Duplicate names receive a number.")));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 8, 0, 20);
    buttons->addStretch(1);
    auto* cancel = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Cancel"));
    connect(cancel, &OrvoButton::clicked, this, [this] { orvoCloseModal(this, false); });
    auto* save = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("Save copy"));
    save->setEnabled(!capturing_ && (!sd || (!choice_->sdMount.isEmpty() && choice_->guard)));
    connect(save, &OrvoButton::clicked, this, [this] { orvoCloseModal(this, true); });
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    rows->addLayout(buttons);
    column_->addWidget(body_);
    QMetaObject::invokeMethod(this, [this] { refitShownDialog(this); }, Qt::QueuedConnection);
  }

  QString downloads_;
  std::shared_ptr<SaveChoice> choice_;
  Capture capture_;
  std::function<bool()> current_;
  QString summary_;
  QString error_;
  bool capturing_ = false;
  int number_ = 0;
  QVBoxLayout* column_ = nullptr;
  QWidget* body_ = nullptr;
};

}  // namespace

QString qnmBytes(qint64 n) {
  if (n < 1024) return QString::number(n) + QStringLiteral(" B");
  if (n < 1048576) return QString::number(n / 1024.0, 'f', 1) + QStringLiteral(" KB");
  return QString::number(n / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

bool QnmOrbsScreen::currentFor(int generation, const QString& uid) const {
  return generation_ == generation && auth_ && auth_->uid() == uid;
}

void QnmOrbsScreen::setBusy(bool busy) {
  busy_ = busy;
  render();
}

void QnmOrbsScreen::openOrb(QList<OrvoQnmShare> orb, std::optional<QString> folderTree, std::function<void()> onBack) {
  const OrvoJson tree = folderTree ? orvoJsonParseOrNull(folderTree->toUtf8()) : library_->foldersFor(orb);
  QSet<QString> foldered;
  if (tree.is_array())
    for (const OrvoJson& node : tree)
      if (node.is_object() && node.contains("ids") && node["ids"].is_array())
        for (const OrvoJson& id : node["ids"])
          if (id.is_string()) foldered.insert(orvoJsonToQString(id.get<std::string>()));

  auto* sheet = new QWidget;
  sheet->setObjectName(QStringLiteral("shared-orb-sheet"));
  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(20, 24, 20, 20);
  rows->setSpacing(10);
  if (onBack) {
    auto* back = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Back to parent group"));
    back->setIconName(QStringLiteral("arrow_back"));
    connect(back, &OrvoButton::clicked, sheet, [sheet, onBack] {
      orvoCloseModal(sheet);
      onBack();
    });
    rows->addWidget(back, 0, Qt::AlignLeft);
  }
  auto* heading = new OrvoText(orb.size() == 1 ? orb.first().fileName : QString::number(orb.size()) + QStringLiteral(" shared files"));
  heading->setRole(&OrvoTextTheme::titleMedium);
  heading->setWordWrap(true);
  rows->addWidget(heading);
  if (!folderTree && orb.size() >= 2) {
    auto* separate = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Separate this group"));
    separate->setIconName(QStringLiteral("scatter_plot"));
    QStringList ids;
    for (const OrvoQnmShare& share : orb) ids << share.shareId;
    connect(separate, &OrvoButton::clicked, this, [this, sheet, ids] {
      orvoCloseModal(sheet);
      QList<QPair<QString, QStringList>> groups;
      for (auto [key, members] : library_->groups) {
        members.removeIf([&ids](const QString& id) { return ids.contains(id); });
        if (!members.isEmpty()) groups.append({key, members});
      }
      saveGroups(std::move(groups));
    });
    rows->addWidget(separate, 0, Qt::AlignLeft);
  }
  const QPointer<QnmOrbsScreen> self(this);
  if (tree.is_array()) {
    for (const OrvoJson& node : tree) {
      if (!node.is_object()) continue;
      QStringList ids;
      if (node.contains("ids") && node["ids"].is_array())
        for (const OrvoJson& id : node["ids"])
          if (id.is_string()) ids << orvoJsonToQString(id.get<std::string>());
      const QString name = node.contains("name") && node["name"].is_string() ? orvoJsonToQString(node["name"].get<std::string>()) : QString();
      auto* row = new OrvoListRow(name, QString::number(ids.size()) + QStringLiteral(" files"));
      row->setLeadingIcon(QStringLiteral("folder"));
      row->setTrailingIcon(QStringLiteral("chevron_right"));
      QList<OrvoQnmShare> inside;
      for (const OrvoQnmShare& share : orb)
        if (ids.contains(share.shareId)) inside << share;
      const QString nested = QString::fromStdString(orvoJsonEncode(node.value("folders", OrvoJson::array())));
      const std::function<void()> reopen = [self, orb, folderTree, onBack] {
        if (self) self->openOrb(orb, folderTree, onBack);
      };
      connect(row, &OrvoListRow::clicked, this, [this, sheet, inside, nested, reopen] {
        orvoCloseModal(sheet);
        openOrb(inside, nested, reopen);
      });
      rows->addWidget(row);
    }
  }
  for (const OrvoQnmShare& share : orb) {
    if (foldered.contains(share.shareId)) continue;
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("shared-orb-share-") + share.shareId);
    auto* lines = new QVBoxLayout(card);
    lines->setContentsMargins(0, 6, 0, 6);
    lines->setSpacing(4);
    auto* name = new OrvoText(share.fileName);
    name->setRole(&OrvoTextTheme::titleSmall);
    name->setWordWrap(true);
    lines->addWidget(name);
    const QString who = sentMode_ ? QStringLiteral("To ") + share.receiverUid
                                  : QStringLiteral("From ") + (share.senderName.isEmpty() ? share.senderUid : share.senderName);
    lines->addWidget(copiesLine(who));
    lines->addWidget(copiesLine(qnmBytes(share.sizeBytes) + QStringLiteral(" · ") +
                                (share.opened ? QStringLiteral("Opened") : QStringLiteral("Unopened"))));
    const bool owned = std::any_of(library_->owned.begin(), library_->owned.end(),
                                   [&share](const auto& entry) { return entry.first == share.shareId; });
    if (owned) {
      lines->addWidget(copiesLine(share.receiverHelix ? QStringLiteral("Your protected received copy")
                                  : library_->ownedCloudFile(share, boundUid_.value_or(QString()))
                                      ? QStringLiteral("Your permanent cloud copy")
                                      : QStringLiteral("Your permanent local copy")));
    }
    if (!share.message.isEmpty()) lines->addWidget(copiesLine(share.message));
    if (!sentMode_) {
      auto* buttons = new QHBoxLayout;
      auto* open = new OrvoButton(OrvoButtonKind::text, owned ? QStringLiteral("Open my copy") : QStringLiteral("Open"));
      open->setObjectName(QStringLiteral("shared-orb-open-") + share.shareId);
      open->setEnabled(!busy_);
      auto* save = new OrvoButton(OrvoButtonKind::outlined, QStringLiteral("Save copy"));
      save->setObjectName(QStringLiteral("shared-orb-save-") + share.shareId);
      save->setEnabled(!busy_);
      connect(open, &OrvoButton::clicked, this, [this, sheet, share] {
        orvoCloseModal(sheet);
        download(share, false);
      });
      connect(save, &OrvoButton::clicked, this, [this, sheet, share] {
        orvoCloseModal(sheet);
        download(share, true);
      });
      buttons->addWidget(open);
      buttons->addWidget(save);
      buttons->addStretch(1);
      lines->addLayout(buttons);
    }
    rows->addWidget(card);
  }
  rows->addStretch(1);
  auto* scroll = new OrvoScrollView(list);
  list->setAutoFillBackground(false);  // the scroll area turns it on
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll);
  sheet->setMaximumHeight(std::max(240, height() * 8 / 10));
  orvoShowModalBottomSheet(this, sheet, {QStringLiteral("shared-orb-sheet")});
}

QCoro::Task<void> QnmOrbsScreen::download(OrvoQnmShare share, bool save) {
  if (busy_ || !service_ || !boundUid_) co_return;
  if (save) {
    QCoro::Task<bool> importing = importShares({share});
    co_await std::move(importing);
    co_return;
  }
  const QPointer<QnmOrbsScreen> self(this);
  const int generation = generation_;
  const QString uid = *boundUid_;
  const std::shared_ptr<OrvoQnmService> service = service_;
  OrvoAuthController* auth = auth_;
  setBusy(true);
  QString folder;
  bool failed = false;
  try {
    QString file;
    const auto stored = std::find_if(library_->owned.begin(), library_->owned.end(),
                                     [&share](const auto& entry) { return entry.first == share.shareId; });
    const bool owned = stored != library_->owned.end();
    const QString path = owned && stored->second.contains("path") && stored->second["path"].is_string()
                             ? orvoJsonToQString(stored->second["path"].get<std::string>())
                             : QString();
    if (!share.receiverHelix && !path.isEmpty() && QFileInfo(path).isFile()) {
      file = path;
    } else {
      folder = orvoMakePrivateTempFolder(QStringLiteral("orvo-qnm-view-"));
      if (folder.isEmpty()) throw OrvoStateError(QStringLiteral("Temporary folder unavailable"));
      QCoro::Task<QString> copying = copyTo(share, folder);
      file = co_await std::move(copying);
    }
    if (self && self->currentFor(generation, uid)) {
      if (!owned) {
        try {
          QCoro::Task<void> marking = service->markOpened(share);
          co_await std::move(marking);
        } catch (const OrvoError&) {
        }
      }
      if (self && self->currentFor(generation, uid)) {
        if (OrvoNavigator* navigator = OrvoNavigator::rootOf(self)) {
          QFuture<QVariant> closed = navigator->push(new OrvoRoute(new OrvoFileViewerScreen(file, {}, auth, {})));
          co_await closed;
        }
      }
    }
  } catch (const OrvoError& error) {
    orvoLog("QNM", QStringLiteral("A shared file did not open (%1).").arg(error.typeName()));
    failed = true;
  }
  orvoRemoveTree(folder);
  if (!self || self->generation_ != generation) co_return;
  if (failed) self->say(kOpenFailure);
  self->setBusy(false);
  if (!failed) self->reload();  // the share now reads as opened
}

QCoro::Task<QString> QnmOrbsScreen::copyTo(OrvoQnmShare share, QString folder, std::function<QCoro::Task<void>()> check) {
  if (!service_ || !boundUid_) throw OrvoStateError(QStringLiteral("Account changed"));
  const QPointer<QnmOrbsScreen> self(this);
  const int generation = generation_;
  const QString uid = *boundUid_;
  const std::shared_ptr<OrvoQnmService> service = service_;
  const auto stored = std::find_if(library_->owned.begin(), library_->owned.end(),
                                   [&share](const auto& entry) { return entry.first == share.shareId; });
  const bool owned = stored != library_->owned.end();
  const QString path = owned && stored->second.contains("path") && stored->second["path"].is_string()
                           ? orvoJsonToQString(stored->second["path"].get<std::string>())
                           : QString();
  if (share.receiverHelix || (share.senderHelix && !owned))
    throw OrvoStateError(QStringLiteral("Protected share state unavailable"));  // only the Helix vault opens these
  const std::function<bool()> isCurrent = [self, generation, uid] { return self && self->currentFor(generation, uid); };
  if (!path.isEmpty() && QFileInfo(path).isFile()) {
    OrvoOrbSaveOptions options;
    options.clock = services_.clock;
    QCoro::Task<QString> saving = orvoSaveOrbDownload(isCurrent, folder, share.sizeBytes, share.fileName,
                                                      std::make_unique<CopiesFileStream>(path), check, options);
    co_return co_await std::move(saving);
  }
  if (owned) throw OrvoStateError(QStringLiteral("Your saved copy is unavailable"));
  if (!isCurrent()) throw OrvoStateError(QStringLiteral("Account changed"));
  QCoro::Task<QString> downloading = service->downloadTo(share, folder, check);
  co_return co_await std::move(downloading);
}

QCoro::Task<bool> QnmOrbsScreen::importShares(QList<OrvoQnmShare> shares) {
  if (busy_ || !service_ || !boundUid_ || shares.isEmpty()) co_return false;
  const QPointer<QnmOrbsScreen> self(this);
  const int generation = generation_;
  const QString uid = *boundUid_;
  setBusy(true);
  QString downloads;
  try {
    QCoro::Task<QString> reading = loadOrvoDownloads(home_);
    downloads = co_await std::move(reading);
  } catch (const OrvoError&) {
    downloads.clear();
  }
  QStringList mounts;
  try {
    QCoro::Task<QStringList> discovering =
        self->services_.discoverMounts ? self->services_.discoverMounts() : discoverOrvoRemovableMounts();
    mounts = co_await std::move(discovering);
  } catch (const OrvoError&) {
    downloads.clear();
  }
  if (!self || !self->currentFor(generation, uid)) co_return false;
  if (downloads.isEmpty()) {
    self->say(QStringLiteral("Could not read available save destinations."));
    self->setBusy(false);
    co_return false;
  }
  const auto choice = std::make_shared<SaveChoice>();
  choice->mounts = mounts;
  choice->sdMount = mounts.value(0);
  auto capture = self->services_.captureSdGuard;
  if (!capture) capture = [](QString mount) { return OrvoOrbSdGuard::capture(std::move(mount)); };
  auto* dialog = new SaveDialog(shares, downloads, choice, capture, [self, generation, uid] {
    return self && self->currentFor(generation, uid);
  });
  QFuture<QVariant> answered = orvoShowDialog(self, dialog, {QStringLiteral("shared-save-dialog")});
  const QVariant answer = co_await answered;
  if (!self || !self->currentFor(generation, uid)) co_return false;
  if (answer.userType() != QMetaType::Bool || !answer.toBool()) {
    self->setBusy(false);
    co_return false;
  }
  const bool sd = choice->destination == u"sd";
  const QString destination = sd ? choice->sdMount : downloads;
  const std::shared_ptr<OrvoOrbSdGuard> guard = sd ? choice->guard : nullptr;
  std::function<QCoro::Task<void>()> check;
  if (guard) check = [guard]() { return guard->validate(); };
  const auto validate = [guard]() -> QCoro::Task<void> {
    if (!guard) co_return;
    QCoro::Task<void> validating = guard->validate();
    co_await std::move(validating);
  };
  int saved = 0;
  bool failed = false;
  try {
    if (sd && !guard) throw OrvoStateError(QStringLiteral("Choose an available SD card"));
    QCoro::Task<void> first = validate();
    co_await std::move(first);
    if (!self || !self->currentFor(generation, uid)) throw OrvoStateError(QStringLiteral("Account changed"));
    if (!sd) QDir().mkpath(destination);
    if (!QFileInfo(destination).isDir()) throw OrvoStateError(QStringLiteral("Destination unavailable"));
    for (const OrvoQnmShare& share : shares) {
      QCoro::Task<void> before = validate();
      co_await std::move(before);
      if (!self || !self->currentFor(generation, uid)) throw OrvoStateError(QStringLiteral("Account changed"));
      QCoro::Task<QString> copying = self->copyTo(share, destination, check);
      const QString file = co_await std::move(copying);
      if (!self || !self->currentFor(generation, uid)) co_return false;
      QCoro::Task<void> remembering = self->rememberCopy(share, file, check);
      co_await std::move(remembering);
      ++saved;
    }
    QCoro::Task<void> last = validate();
    co_await std::move(last);
  } catch (const OrvoError& error) {
    orvoLog("QNM", QStringLiteral("Saving shared copies stopped (%1).").arg(error.typeName()));
    failed = true;
  }
  if (!self || !self->currentFor(generation, uid)) co_return false;
  if (!failed) {
    self->say(QStringLiteral("Saved %1 file%2 in %3.").arg(saved).arg(saved == 1 ? QString() : QStringLiteral("s"), destination));
  } else if (saved > 0) {
    self->say(QStringLiteral("%1 copies were saved before the transfer stopped. Original shares are intact; the group was not changed.")
                  .arg(saved));
  } else {
    self->say(kNoCopies);
  }
  self->setBusy(false);
  co_return !failed;
}

QCoro::Task<void> QnmOrbsScreen::rememberCopy(OrvoQnmShare share, QString local,
                                              std::function<QCoro::Task<void>()> check) {
  if (!boundUid_) co_return;
  const QPointer<QnmOrbsScreen> self(this);
  const int generation = generation_;
  const QString uid = *boundUid_;
  OrvoJson stored = OrvoJson::object();
  stored["senderUid"] = orvoJsonText(share.senderUid);
  stored["receiverUid"] = orvoJsonText(uid);
  stored["senderName"] = orvoJsonText(share.senderName);
  stored["fileId"] = orvoJsonText(share.fileId);
  stored["fileName"] = orvoJsonText(share.fileName);
  stored["sizeBytes"] = share.sizeBytes;
  stored["message"] = orvoJsonText(share.message);
  stored["createdAt"] = orvoJsonText(share.createdAt);
  stored["receiverHelix"] = false;
  OrvoJson entry = OrvoJson::object();
  entry["share"] = std::move(stored);
  entry["path"] = orvoJsonText(local);
  QList<QPair<QString, OrvoJson>> owned = library_->owned;
  bool replaced = false;
  for (auto& [id, value] : owned)
    if (id == share.shareId) {
      value = entry;
      replaced = true;
    }
  if (!replaced) owned.append({share.shareId, entry});
  if (check) {
    QCoro::Task<void> checking = check();
    co_await std::move(checking);
  }
  if (!self || !self->currentFor(generation, uid)) co_return;
  QCoro::Task<bool> writing = orvoQnmSaveOwned(self->preferences(), uid, self->library_->ownedWritable, owned);
  const bool written = co_await std::move(writing);
  if (!written) throw OrvoStateError(QStringLiteral("Could not remember saved copy"));
  if (self && self->currentFor(generation, uid)) self->library_->owned = std::move(owned);
}

QCoro::Task<void> QnmOrbsScreen::saveGroups(QList<QPair<QString, QStringList>> groups) {
  if (!boundUid_) co_return;
  const QPointer<QnmOrbsScreen> self(this);
  const int generation = generation_;
  const QString uid = *boundUid_;
  bool saved = false;
  try {
    QCoro::Task<bool> writing = orvoQnmSaveGroups(preferences(), uid, library_->groupsWritable, groups, library_->folders);
    saved = co_await std::move(writing);
  } catch (const OrvoError&) {
    saved = false;
  }
  if (!self || !self->currentFor(generation, uid)) co_return;
  if (!saved) {
    self->say(QStringLiteral("Copies are safe, but this grouping could not be remembered."));
    co_return;
  }
  QSet<QString> keys;
  for (const auto& group : groups) keys.insert(group.first);
  self->library_->folders.removeIf([&keys](const auto& entry) { return !keys.contains(entry.first); });
  self->library_->groups = std::move(groups);
  self->render();
}

}  // namespace orvo::cloud_files
