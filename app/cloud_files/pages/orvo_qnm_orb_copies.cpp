// The Shared Files screen's work on one orb: its sheet, opening a share and saving a permanent
// copy of it to Downloads, remembered per account.
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtWidgets/QBoxLayout>
#include <qcoro/qcorofuture.h>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "app/account/orvo_auth_controller.h"
#include "app/cloud_files/orvo_orb_cloud.h"
#include "app/cloud_files/orvo_orb_download_saver.h"
#include "app/cloud_files/orvo_qnm_library.h"
#include "app/cloud_files/pages/orvo_qnm_orbs_screen.h"
#include "app/cloud_files/pages/orvo_share_file_dialog.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_preferences.h"
#include "app/common/orvo_regular_file.h"
#include "app/files/orvo_file_viewer_screen.h"
#include "app/files/orvo_helix_facade.h"
#include "app/files/system/orvo_file_system.h"
#include "app/files/system/orvo_orb_sd_guard.h"
#include "app/files/system/orvo_user_directories.h"
#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"

namespace orvo::cloud_files {
namespace {

// Opens received shares and saves the account's own copies of them, recording where each copy
// lies. A save goes from openOrb through download to importShares, which asks for a destination in
// SaveDialog, builds the folder tree with createFolders, then for one share after another fetches
// the bytes with copyTo and records the result with rememberCopy. Opening takes the same copyTo
// path into a temporary folder, unless a local copy can be shown directly. The coroutines remember
// the generation and uid they started with and compare them through currentFor after waiting, so
// work begun for one account is not applied to another. busy_ keeps two transfers from running at
// once, and library_ changes only after its stored form was written.
const QString kOpenFailure =
    QStringLiteral("Could not save or open this file. Check the destination, connection, and transfer allowance.");
// Shown when a run stops before its first copy was recorded; once one or more were saved,
// importShares tells their number instead.
const QString kNoCopies = QStringLiteral("Could not save copies. Check the destination, connection, and storage allowance.");


// A local file read in pieces, so a saved copy is never held whole.
class CopiesFileStream final : public OrvoOrbByteStream {
 public:
  // Opened without waiting: a FIFO or a device put in the copy's place is refused, never read.
  explicit CopiesFileStream(const QString& path) {
    // The descriptor passes to file_ only if file_.open succeeds, and AutoCloseHandle then makes
    // close() release it. If that open fails the descriptor is still ours, so it is closed here
    // before the throw.
    const int fd = orvoOpenRegularFile(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0 || !file_.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
      if (fd >= 0) ::close(fd);
      throw OrvoStateError(QStringLiteral("Your saved copy is unavailable"));
    }
  }
  // Hands out pieces of at most 256 KiB, and nullopt ends the stream. A 600 KiB file gives 256,
  // 256 and 88 KiB, then nullopt. The consumer never receives an empty piece, since an empty read
  // ends the stream too.
  QCoro::Task<std::optional<QByteArray>> next() override {
    if (!file_.isOpen() || file_.atEnd()) co_return std::nullopt;
    QByteArray chunk = file_.read(256 * 1024);
    if (chunk.isEmpty()) co_return std::nullopt;
    co_return chunk;
  }
  // After this next() finds the file closed and returns nullopt, so a cancelled reader ends like a
  // finished one.
  void cancel() override { file_.close(); }

 private:
  // Owns the descriptor once the constructor has succeeded; destroying the stream closes it.
  QFile file_;
};

// Must go on returning an OrvoText, though the declared type is QWidget: outsideLine casts the
// result back without a check. A null key leaves the object name unset.
QWidget* copiesLine(const QString& text, const char* key = nullptr) {
  auto* line = new OrvoText(text);
  line->setWordWrap(true);
  if (key) line->setObjectName(QString::fromLatin1(key));
  return line;
}

// A line holding a name, a message, a path or a service's sentence: a word longer than the line
// breaks where the line ends.
QWidget* outsideLine(const QString& text, const char* key = nullptr) {
  auto* line = static_cast<OrvoText*>(copiesLine(text, key));
  line->setBreaksLongWords(true);
  return line;
}

// selection() wraps a callback and returns the wrapped one. There is nothing to run here, so an
// empty callback is wrapped and called at once for the sake of what the wrapper does.
void soundSelection(QWidget* context) { OrvoOsSoundControls::selection(context, [](const QVariant&) {})(QVariant()); }

// What the save dialog chose; filled while it is open.
struct SaveChoice {
  // One of "local", "sd" and "cloud"; importShares branches on the same three words after the
  // dialog has closed.
  QString destination = QStringLiteral("local");
  QStringList mounts;
  QString sdMount;
  // Set only by a capture that succeeded for the mount now in sdMount. Changing the destination or
  // the mount clears it, so a guard of one card is not used with another.
  std::shared_ptr<OrvoOrbSdGuard> guard;
  // Stays "loading_dock" when the account has no spheres yet; importShares takes that id as the
  // sign to call ensureLoadingDock first.
  QString sphereId = QStringLiteral("loading_dock");
  // An empty list differs from none: it means the listing succeeded and found nothing, and saving
  // is then allowed.
  std::optional<QList<OrvoOrbFolder>> spheres;  // none: not loaded
};

// The wording of one kind of run: one copy, combined copies, or an orb kept inside another.
struct SaveWording {
  // initiate counts only together with combine; on its own the wording is that of a single copy.
  bool combine = false;
  bool initiate = false;
  QString title() const {
    if (combine && initiate) return QStringLiteral("Initiate as a subfolder");
    return combine ? QStringLiteral("Merge and keep your own copies") : QStringLiteral("Save a permanent copy");
  }
  QString text() const {
    if (combine && initiate)
      return QStringLiteral("Save your own group with the source orb kept inside a subfolder. Original shares and senders stay unchanged.");
    return combine ? QStringLiteral("Save your own copies together while preserving their subfolders, then merge the received orbs. "
                                    "Original shares and senders stay unchanged.")
                   : QStringLiteral("Save your own durable copy. The sender’s original stays unchanged.");
  }
  QString confirm() const {
    if (combine && initiate) return QStringLiteral("Save copies and initiate");
    return combine ? QStringLiteral("Save copies and merge") : QStringLiteral("Save copy");
  }
};

// "Save a permanent copy": Downloads on this device, a mounted SD card captured by its guard, or a
// sphere of the account's cloud Doda.
class SaveDialog final : public QWidget {
 public:
  using Capture = std::function<QCoro::Task<std::shared_ptr<OrvoOrbSdGuard>>(QString mount)>;
  using Spheres = std::function<QCoro::Task<QList<OrvoOrbFolder>>()>;
  // Builds the fixed frame once; what depends on the choice is built by render() into column_. The
  // choice object is shared with importShares, which reads it after the dialog has closed, so
  // results must be written there and not kept in the dialog.
  SaveDialog(const QList<OrvoQnmShare>& shares, SaveWording wording, QString downloads, std::shared_ptr<SaveChoice> choice,
             Capture capture, Spheres spheres, std::function<bool()> current)
      : wording_(wording),
        downloads_(std::move(downloads)),
        choice_(std::move(choice)),
        capture_(std::move(capture)),
        spheres_(std::move(spheres)),
        current_(std::move(current)) {
    setObjectName(QStringLiteral("shared-save-dialog"));
    qint64 total = 0;
    for (const OrvoQnmShare& share : shares) total += share.sizeBytes;
    // Two shares of 1024 and 512 bytes read "2 files · 1.5 KB". The sum uses the sizes the shares
    // state, before anything is fetched.
    summary_ = QString::number(shares.size()) + (shares.size() == 1 ? QStringLiteral(" file") : QStringLiteral(" files")) +
               QStringLiteral(" · ") + qnmBytes(total);
    auto* content = new OrvoDialogColumn(420);
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(0, 0, 0, 0);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new OrvoDialogBox(wording_.title(), content, {}));
    render();
  }

 private:
  // Drops all that belonged to the former destination, then starts what the new one needs. The
  // sphere listing is kept once loaded, so coming back to the cloud does not load it again; after
  // a failure spheres is still none, and leaving and coming back tries anew.
  void choose(const QString& destination) {
    choice_->destination = destination;
    choice_->guard.reset();
    error_.clear();
    sphereError_.clear();
    capturing_ = false;
    // Makes a capture still under way outdated, so its late answer cannot set a guard or an error
    // after the user moved to another destination.
    ++number_;
    if (destination == u"sd") captureMount();
    if (destination == u"cloud" && !choice_->spheres && !spheresLoading_) {
      // Must be set before the call: a QCoro task starts running at once, and loadSpheres clears
      // the flag at its end. Set afterwards, a listing that finished without waiting would leave
      // the loader on for good.
      spheresLoading_ = true;
      loadSpheres(QPointer<SaveDialog>(this));
    }
    render();
  }
  // Static with a QPointer because the dialog can be closed and destroyed while the listing runs.
  // After the wait nothing of it is touched until self has been tested.
  static QCoro::Task<void> loadSpheres(QPointer<SaveDialog> self) {
    std::optional<QList<OrvoOrbFolder>> spheres;
    try {
      QCoro::Task<QList<OrvoOrbFolder>> listing = self->spheres_();
      spheres = co_await std::move(listing);
    } catch (const OrvoError& error) {
      orvoLog("QNM", QStringLiteral("The cloud spheres did not load (%1).").arg(error.typeName()));
    }
    if (!self || !self->current_()) co_return;
    if (spheres) {
      // Keeps the chosen sphere if it is in the listing and otherwise takes the first one. With
      // "loading_dock" preset and a listing of "a" and "b" the choice becomes "a"; with an empty
      // listing it is "loading_dock".
      const bool known = std::any_of(spheres->begin(), spheres->end(),
                                     [&](const OrvoOrbFolder& sphere) { return sphere.id == self->choice_->sphereId; });
      if (!known) self->choice_->sphereId = spheres->isEmpty() ? QStringLiteral("loading_dock") : spheres->first().id;
      self->choice_->spheres = std::move(spheres);
    } else {
      self->sphereError_ = QStringLiteral("Could not load your cloud spheres.");
    }
    self->spheresLoading_ = false;
    self->render();
  }
  // Starts a capture for the mount in sdMount under a new number. With no mount there is nothing
  // to capture: capturing_ stays false and render() says that no card is mounted.
  void captureMount() {
    const int number = ++number_;
    choice_->guard.reset();
    error_.clear();
    capturing_ = !choice_->sdMount.isEmpty();
    if (capturing_) run(QPointer<SaveDialog>(this), number);
  }
  // Carries the number it was started with. If card A is captured as 2 and the user picks card B,
  // which becomes 3, the answer for A finds number_ at 3 and is dropped, whichever of the two
  // finishes first.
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
    // A thrown error and an empty guard end alike. Without a guard the save button stays off until
    // a later capture succeeds.
    if (failed || !guard) self->error_ = QStringLiteral("This SD card is unavailable or changed. Choose it again after mounting.");
    else self->choice_->guard = guard;
    self->capturing_ = false;
    self->render();
  }
  QWidget* loader() const { return new OrvoZurevLoader({.size = 24, .label = QStringLiteral("Loading")}); }
  // Builds the whole body anew from choice_ and the flags, so a change of state is shown by
  // setting the fields first and calling this last.
  void render() {
    if (body_) {
      // The old body is hidden at once and deleted later, so two bodies are not seen together and
      // a widget whose signal is still being delivered is not destroyed under it.
      body_->hide();
      body_->deleteLater();
    }
    body_ = new QWidget;
    auto* rows = new QVBoxLayout(body_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(10);
    rows->addWidget(outsideLine(summary_));
    rows->addWidget(copiesLine(wording_.text()));
    // The order must match the button labels below, because the selected index is translated to a
    // word, and back, through this list.
    static const QStringList kinds{QStringLiteral("local"), QStringLiteral("sd"), QStringLiteral("cloud")};
    auto* where = new OrvoSegmentedButton({QStringLiteral("This device"), QStringLiteral("SD card"), QStringLiteral("My cloud Doda")});
    where->setObjectName(QStringLiteral("shared-save-destination"));
    where->setSelected(static_cast<int>(kinds.indexOf(choice_->destination)), true);
    // Connected after setSelected, so the preselection does not count as a click. An index outside
    // the list gives an empty word and is ignored, as is the destination already chosen.
    connect(where, &OrvoSegmentedButton::selectionChanged, this, [this, where] {
      const QString chosen = kinds.value(where->currentIndex());
      if (chosen.isEmpty() || chosen == choice_->destination) return;
      soundSelection(this);
      // Queued because choose() replaces the body that holds this button; the button's own signal
      // is thus finished first.
      QMetaObject::invokeMethod(this, [this, chosen] { choose(chosen); }, Qt::QueuedConnection);
    });
    rows->addWidget(copiesLine(QStringLiteral("Destination")));
    rows->addWidget(where, 0, Qt::AlignLeft);
    const QString& kind = choice_->destination;
    if (kind == u"cloud") {
      if (spheresLoading_) rows->addWidget(loader(), 0, Qt::AlignLeft);
      if (!sphereError_.isEmpty()) rows->addWidget(outsideLine(sphereError_, "shared-save-sphere-error"));
      if (choice_->spheres && !choice_->spheres->isEmpty()) {
        auto* sphere = new OrvoDropdown(QStringLiteral("Your cloud sphere"));
        sphere->setObjectName(QStringLiteral("shared-save-sphere"));
        QStringList names;
        int current = 0;
        for (const OrvoOrbFolder& folder : *choice_->spheres) {
          // Taken before the name is appended, so the size of names is the index this folder is
          // about to get.
          if (folder.id == choice_->sphereId) current = static_cast<int>(names.size());
          names << folder.name;
        }
        sphere->setItems(names);
        sphere->setCurrentIndex(current);
        connect(sphere, &OrvoDropdown::currentIndexChanged, this, [this](int index) {
          // The dropdown knows names only; its index is looked up in the same list, in the same
          // order, to find the id. The bounds are tested because the list is read again at the
          // time of the choice.
          if (!choice_->spheres || index < 0 || index >= choice_->spheres->size()) return;
          soundSelection(this);
          choice_->sphereId = choice_->spheres->at(index).id;
        });
        rows->addWidget(sphere);
      } else if (choice_->spheres) {
        rows->addWidget(copiesLine(QStringLiteral("A Loading Dock will be created in your cloud Doda.")));
      }
      rows->addWidget(copiesLine(QStringLiteral("Creates new files owned by your account. Download and upload allowances apply.")));
    } else if (kind == u"local") {
      rows->addWidget(copiesLine(QStringLiteral("Downloads")));
      rows->addWidget(outsideLine(downloads_, "shared-save-path"));
    } else if (choice_->mounts.isEmpty()) {
      rows->addWidget(copiesLine(QStringLiteral("No SD card is mounted. Insert or mount a card first.")));
    } else {
      auto* mount = new OrvoDropdown(QStringLiteral("Mounted SD card"));
      mount->setObjectName(QStringLiteral("shared-save-mount"));
      mount->setItems(choice_->mounts);
      // Set before the handler below is connected. Were it the other way round, a signal from the
      // preselection would start a capture and a new render, which would preselect again.
      mount->setCurrentIndex(static_cast<int>(choice_->mounts.indexOf(choice_->sdMount)));
      connect(mount, &OrvoDropdown::currentIndexChanged, this, [this](int index) {
        if (index < 0 || index >= choice_->mounts.size()) return;
        soundSelection(this);
        choice_->sdMount = choice_->mounts[index];
        // Choosing the card again captures it anew (it may have been remounted).
        QMetaObject::invokeMethod(this, [this] {
          captureMount();
          render();
        }, Qt::QueuedConnection);
      });
      rows->addWidget(mount);
      if (capturing_) rows->addWidget(loader(), 0, Qt::AlignLeft);
      if (!error_.isEmpty()) rows->addWidget(outsideLine(error_, "shared-save-sd-error"));
    }
    if (kind != u"cloud") {
      rows->addWidget(copiesLine(wording_.combine
                                     ? QStringLiteral("All files will be saved together in one new Shared files folder. Duplicate names receive a number.")
                                     : QStringLiteral("The file is saved directly here. Duplicate names receive a number.")));
    }
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 8, 0, 20);
    buttons->addStretch(1);
    auto* cancel = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Cancel"));
    // The value given to orvoCloseModal is the answer importShares waits for: false here, true for
    // the save button.
    connect(cancel, &OrvoButton::clicked, this, [this] { orvoCloseModal(this, false); });
    auto* save = new OrvoButton(OrvoButtonKind::filled, wording_.confirm());
    save->setObjectName(QStringLiteral("shared-save-confirm"));
    // Saving waits for a capture or a sphere listing under way, whatever the destination:
    // switching back to this device while spheres load keeps the button off until they are in. An
    // SD card also needs its guard, and the cloud a listing that succeeded, even an empty one.
    bool ready = !capturing_ && !spheresLoading_;
    if (kind == u"sd") ready = ready && !choice_->sdMount.isEmpty() && choice_->guard;
    if (kind == u"cloud") ready = ready && choice_->spheres && sphereError_.isEmpty();
    save->setEnabled(ready);
    connect(save, &OrvoButton::clicked, this, [this] { orvoCloseModal(this, true); });
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    rows->addLayout(buttons);
    column_->addWidget(body_);
    // Queued so that the dialog is fitted after the new body has joined the layout, and also after
    // the constructor when that made this call.
    QMetaObject::invokeMethod(this, [this] { refitShownDialog(this); }, Qt::QueuedConnection);
  }

  SaveWording wording_;
  QString downloads_;
  std::shared_ptr<SaveChoice> choice_;
  Capture capture_;
  Spheres spheres_;
  std::function<bool()> current_;
  QString summary_;
  QString error_;
  QString sphereError_;
  // True from the start of a capture until its own answer arrives; outdated answers leave it
  // alone, since it then belongs to a newer capture.
  bool capturing_ = false;
  bool spheresLoading_ = false;
  // Ticket of the newest capture. It only grows, and run() compares it with its own number before
  // touching the dialog.
  int number_ = 0;
  QVBoxLayout* column_ = nullptr;
  QWidget* body_ = nullptr;
};

}  // namespace

// Divides by 1024 and keeps one decimal: 1023 gives "1023 B", 1024 "1.0 KB" and 1048576 "1.0 MB".
// Just below the last step rounding shows: 1048575 gives "1024.0 KB". Megabytes are the largest
// unit, so a gibibyte reads "1024.0 MB".
QString qnmBytes(qint64 n) {
  if (n < 1024) return QString::number(n) + QStringLiteral(" B");
  if (n < 1048576) return QString::number(n / 1024.0, 'f', 1) + QStringLiteral(" KB");
  return QString::number(n / 1048576.0, 'f', 1) + QStringLiteral(" MB");
}

// Both values are taken before a wait and compared after it. The uid alone would not do: the same
// account may be signed in while the generation has moved on.
bool QnmOrbsScreen::currentFor(int generation, const QString& uid) const {
  return generation_ == generation && auth_ && auth_->uid() == uid;
}

// Redraws at once, since the flag decides which controls are enabled.
void QnmOrbsScreen::setBusy(bool busy) {
  busy_ = busy;
  render();
}

// Shows one level of the orb. Without folderTree this is the top level and the tree comes from the
// library; a nested level gets its part of the tree as JSON text, and onBack reopens the level
// above. Text that does not parse gives no folders, and the shares are then listed flat.
void QnmOrbsScreen::openOrb(QList<OrvoQnmShare> orb, std::optional<QString> folderTree, std::function<void()> onBack) {
  const OrvoJson tree = folderTree ? orvoJsonParseOrNull(folderTree->toUtf8()) : library_->foldersFor(orb);
  // Ids listed by a folder of this level; they are reached through the folder's row and get no
  // card here. With shares a, b and c and one folder listing a and b, the sheet has one row and a
  // card for c.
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
    // Closes this level before opening the one above, so sheets do not pile up while the user
    // walks the tree.
    connect(back, &OrvoButton::clicked, sheet, [sheet, onBack] {
      orvoCloseModal(sheet);
      onBack();
    });
    rows->addWidget(back, 0, Qt::AlignLeft);
  }
  if (!sentMode_) {
    auto* helix = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Helix"));
    helix->setObjectName(QStringLiteral("shared-orb-helix"));
    helix->setIconName(QStringLiteral("lock"));
    helix->setEnabled(!busy_ && services_.helix);
    connect(helix, &OrvoButton::clicked, this, [this, sheet, orb] {
      orvoCloseModal(sheet);
      protectWithHelix(orb);
    });
    rows->addWidget(helix, 0, Qt::AlignLeft);
  }
  auto* heading = new OrvoText(orb.size() == 1 ? orb.first().fileName : QString::number(orb.size()) + QStringLiteral(" shared files"));
  heading->setRole(&OrvoTextTheme::titleMedium);
  heading->setWordWrap(true);
  heading->setBreaksLongWords(true);
  rows->addWidget(heading);
  // Offered at the top level only, as a nested level is a folder inside the group and not a group
  // of its own.
  if (!folderTree && orb.size() >= 2) {
    auto* separate = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Separate this group"));
    separate->setIconName(QStringLiteral("scatter_plot"));
    QStringList ids;
    for (const OrvoQnmShare& share : orb) ids << share.shareId;
    connect(separate, &OrvoButton::clicked, this, [this, sheet, ids] {
      orvoCloseModal(sheet);
      QList<QPair<QString, QStringList>> groups;
      // Works on copies of the entries, so the library stays as it was until saveGroups has
      // written the new grouping. Groups left empty are dropped: separating a and b removes a
      // group of just those two, while a group of a, b and c keeps c.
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
      // Narrowed to shares of the current orb, so an id in the tree whose share is no longer there
      // gives no card on the next level.
      QList<OrvoQnmShare> inside;
      for (const OrvoQnmShare& share : orb)
        if (ids.contains(share.shareId)) inside << share;
      // A folder without subfolders gives "[]" and not an absent value. The next level therefore
      // knows it is nested: it does not ask the library for a tree and shows no button to separate
      // the group.
      const QString nested = QString::fromStdString(orvoJsonEncode(node.value("folders", OrvoJson::array())));
      // Holds the arguments this level was opened with, its own onBack included, so the way back
      // is a chain of such calls. The QPointer is needed because the chain may be called after the
      // screen is gone.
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
    name->setBreaksLongWords(true);
    lines->addWidget(name);
    const QString who = sentMode_ ? QStringLiteral("To ") + share.receiverUid
                                  : QStringLiteral("From ") + (share.senderName.isEmpty() ? share.senderUid : share.senderName);
    lines->addWidget(outsideLine(who));
    lines->addWidget(copiesLine(qnmBytes(share.sizeBytes) + QStringLiteral(" · ") +
                                (share.opened ? QStringLiteral("Opened") : QStringLiteral("Unopened"))));
    // Found by share id in the remembered copies; it changes the wording and the button text.
    // Which source is really read is decided later, in download and copyTo.
    const bool owned = std::any_of(library_->owned.begin(), library_->owned.end(),
                                   [&share](const auto& entry) { return entry.first == share.shareId; });
    if (owned) {
      // The protected copy is named first because it may have neither path nor cloud file
      // remembered, and would otherwise be called a local copy.
      lines->addWidget(copiesLine(share.receiverHelix ? QStringLiteral("Your protected received copy")
                                  : library_->ownedCloudFile(share, boundUid_.value_or(QString()))
                                      ? QStringLiteral("Your permanent cloud copy")
                                      : QStringLiteral("Your permanent local copy")));
    }
    if (!share.message.isEmpty()) lines->addWidget(outsideLine(share.message));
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
  // Four fifths of the screen's height but at least 240: a height of 900 gives 720, and 250 gives
  // 240 instead of 200. Longer content scrolls.
  sheet->setMaximumHeight(std::max(240, height() * 8 / 10));
  // The sphere stands still while a sheet is open.
  ++pauseDepth_;
  syncMotion();
  QFuture<QVariant> closed = orvoShowModalBottomSheet(this, sheet, {QStringLiteral("shared-orb-sheet")});
  // pauseDepth_ is a count because moving between levels closes one sheet and opens the next: the
  // new one may have added its share before the old one's closing is reported here. A plain flag
  // would then start the motion under an open sheet.
  closed.then(this, [self](const QVariant&) {
    if (!self) return;
    --self->pauseDepth_;
    self->syncMotion();
  });
}

// Lets the user choose one of the shares for Helix and remembers the chosen one as a protected
// copy. A failure is only logged, and the reload at the end happens after success, failure and
// cancelling alike.
QCoro::Task<void> QnmOrbsScreen::protectWithHelix(QList<OrvoQnmShare> shares) {
  if (!services_.helix || !boundUid_ || busy_) co_return;
  const QPointer<QnmOrbsScreen> self(this);
  const std::shared_ptr<OrvoHelixFacade> helix = services_.helix;
  QList<OrvoHelixChoice> choices;
  for (const OrvoQnmShare& share : shares)
    choices.append({std::nullopt, share.fileName, OrvoHelixTarget{QStringLiteral("shared"), share.shareId}});
  std::optional<OrvoHelixTarget> target;
  try {
    QCoro::Task<std::optional<OrvoHelixTarget>> choosing = helix->chooseFile(this, auth_, choices, {}, {});
    target = co_await std::move(choosing);
  } catch (const OrvoError& error) {
    orvoLog("QNM", QStringLiteral("Helix protection did not finish (%1).").arg(error.typeName()));
  }
  if (!self) co_return;
  if (target) {
    // The target comes back as an id, and an id that belongs to none of the offered shares is not
    // remembered.
    const auto found = std::find_if(shares.begin(), shares.end(), [&](const OrvoQnmShare& s) { return s.shareId == target->id; });
    if (found != shares.end()) {
      try {
        // Remembered with neither path nor cloud file: the true flag stores receiverHelix, which
        // sends a later copyTo to Helix for the bytes.
        QCoro::Task<void> remembering = self->rememberCopy(*found, std::nullopt, std::nullopt, true);
        co_await std::move(remembering);
      } catch (const OrvoError& error) {
        orvoLog("QNM", QStringLiteral("A protected copy was not remembered (%1).").arg(error.typeName()));
      }
    }
  }
  if (self) self->reload();
}

// Ties the cloud client to the account and generation of the caller. It asks the closure whether
// they still hold, and asks the controller for a token when it needs one, so neither is fixed at
// creation.
std::shared_ptr<OrvoOrbCloud> QnmOrbsScreen::makeCloud(int generation, const QString& uid) {
  const QPointer<QnmOrbsScreen> self(this);
  OrvoAuthController* controller = auth_;
  return std::make_shared<OrvoOrbCloud>(
      uid, [controller]() { return controller->requireIdToken(); }, client_, services_.backend,
      [self, generation, uid] { return self && self->currentFor(generation, uid); }, services_.clock);
}

// Opens a share for viewing, or hands it to importShares when it is to be kept. The view is made
// from the local copy if one can be used, else from a temporary one that lives until the viewer is
// closed.
QCoro::Task<void> QnmOrbsScreen::download(OrvoQnmShare share, bool save) {
  if (busy_ || !service_ || !boundUid_) co_return;
  // Handed over before setBusy(true), since importShares refuses to start while busy_ is set.
  if (save) {
    QCoro::Task<bool> importing = importShares({share});
    co_await std::move(importing);
    co_return;
  }
  const QPointer<QnmOrbsScreen> self(this);
  const int generation = generation_;
  const QString uid = *boundUid_;
  const std::shared_ptr<OrvoQnmService> service = service_;
  const std::shared_ptr<OrvoHelixFacade> helix = services_.helix;
  OrvoAuthController* auth = auth_;
  setBusy(true);
  // Declared outside the try so that the removal below reaches the temporary folder after a
  // failure too. It stays empty when the local copy is shown directly.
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
    // A remembered path is used only while a file is still there. A protected copy goes through
    // copyTo instead, where Helix unlocks it.
    if (!share.receiverHelix && !path.isEmpty() && QFileInfo(path).isFile()) {
      file = path;
    } else {
      folder = orvoMakePrivateTempFolder(QStringLiteral("orvo-qnm-view-"));
      if (folder.isEmpty()) throw OrvoStateError(QStringLiteral("Temporary folder unavailable"));
      QCoro::Task<QString> copying = copyTo(share, folder);
      file = co_await std::move(copying);
    }
    if (self && self->currentFor(generation, uid)) {
      // A copy the account already owns is shown without telling the service. For others a failed
      // mark is ignored, because the file is at hand and can be viewed anyway.
      if (!owned) {
        try {
          QCoro::Task<void> marking = service->markOpened(share);
          co_await std::move(marking);
        } catch (const OrvoError&) {
        }
      }
      if (self && self->currentFor(generation, uid)) {
        if (helix) {
          QCoro::Task<void> showing = helix->openLocal(self, auth, file);
          co_await std::move(showing);
        } else if (OrvoNavigator* navigator = OrvoNavigator::rootOf(self)) {
          QFuture<QVariant> closed = navigator->push(new OrvoRoute(new OrvoFileViewerScreen(file, {}, auth, {})));
          // Waits until the viewer is closed. Going on at once would remove the temporary folder
          // while its file is being shown.
          co_await closed;
        }
      }
    }
  } catch (...) {
    orvoLog("QNM", QStringLiteral("A shared file did not open (%1).").arg(orvoFailureTypeName(std::current_exception())));
    failed = true;
  }
  // Stands before the test of self, so the plain copy is removed even when the screen or the
  // account is gone.
  orvoRemoveTree(folder);
  if (!self || self->generation_ != generation) co_return;
  if (failed) self->say(kOpenFailure);
  self->setBusy(false);
  if (!failed) self->reload();  // the share now reads as opened
}

// Writes the share's content into folder and returns the new file's path. Sources are tried in a
// fixed order: Helix for protected shares, the remembered local file, the remembered cloud copy
// and, for a share not owned, the service. Failures are thrown, also for a missing account; the
// optional check is passed on to the code that writes.
QCoro::Task<QString> QnmOrbsScreen::copyTo(OrvoQnmShare share, QString folder, std::function<QCoro::Task<void>()> check) {
  if (!service_ || !boundUid_) throw OrvoStateError(QStringLiteral("Account changed"));
  const QPointer<QnmOrbsScreen> self(this);
  const int generation = generation_;
  const QString uid = *boundUid_;
  const std::shared_ptr<OrvoQnmService> service = service_;
  const std::shared_ptr<OrvoHelixFacade> helix = services_.helix;
  OrvoAuthController* auth = auth_;
  // The iterator is read in full before the first wait. rememberCopy replaces the owned list, so
  // stored must not be used after any co_await; path, owned and cloudCopy are kept as values for
  // that reason.
  const auto stored = std::find_if(library_->owned.begin(), library_->owned.end(),
                                   [&share](const auto& entry) { return entry.first == share.shareId; });
  const bool owned = stored != library_->owned.end();
  const QString path = owned && stored->second.contains("path") && stored->second["path"].is_string()
                           ? orvoJsonToQString(stored->second["path"].get<std::string>())
                           : QString();
  const std::optional<OrvoOrbFile> cloudCopy = library_->ownedCloudFile(share, uid);
  const std::function<bool()> isCurrent = [self, generation, uid] { return self && self->currentFor(generation, uid); };
  // Protected content is unlocked whole (the Helix program caps its size); anything else streams.
  const auto unlock = [helix, auth, self](OrvoHelixTarget target) -> QCoro::Task<std::optional<QByteArray>> {
    // Nothing is returned when Helix is missing or the screen is gone, and the callers turn that
    // into an error. The lambda is itself a coroutine using its captures; it stays valid because
    // it lives in copyTo's frame, which waits for it.
    if (!helix || !self) co_return std::nullopt;
    QCoro::Task<std::optional<QByteArray>> unlocking = helix->cloudBytes(self, auth, std::move(target));
    co_return co_await std::move(unlocking);
  };
  std::unique_ptr<OrvoOrbByteStream> source;
  // A share protected by its sender needs unlocking until the account has a copy of its own; a
  // protected received copy needs it every time. So a senderHelix share with a remembered plain
  // local file falls through to that file.
  if (share.receiverHelix || (share.senderHelix && !owned)) {
    QCoro::Task<std::optional<QByteArray>> unlocking = unlock(OrvoHelixTarget{QStringLiteral("shared"), share.shareId});
    std::optional<QByteArray> bytes = co_await std::move(unlocking);
    if (!bytes) throw OrvoStateError(QStringLiteral("Protected share state unavailable"));
    source = orvoOrbBytesStream(std::move(*bytes));
  } else if (!path.isEmpty() && QFileInfo(path).isFile()) {
    std::optional<QByteArray> plain;
    if (helix) {
      QCoro::Task<std::optional<QByteArray>> unlocking = helix->localBytes(self, auth, path);
      plain = co_await std::move(unlocking);
    }
    // If Helix gives no bytes for the path, the file is read as it lies on disk, piece by piece.
    source = plain ? orvoOrbBytesStream(std::move(*plain)) : std::make_unique<CopiesFileStream>(path);
  } else if (cloudCopy) {
    const OrvoHelixTarget target{QStringLiteral("cloud"), cloudCopy->id};
    if (cloudCopy->helix) {
      QCoro::Task<std::optional<QByteArray>> unlocking = unlock(target);
      std::optional<QByteArray> bytes = co_await std::move(unlocking);
      if (!bytes) throw OrvoStateError(QStringLiteral("Protected copy unavailable"));
      source = orvoOrbBytesStream(std::move(*bytes));
    } else {
      if (!self || !isCurrent()) throw OrvoStateError(QStringLiteral("Account changed"));
      const std::shared_ptr<OrvoOrbCloud> cloud = self->makeCloud(generation, uid);
      // C++ does not allow co_await inside a catch handler, so the refusal is kept here and the
      // unlocking is done after the handler has ended.
      std::optional<OrvoStateError> refused;
      try {
        QCoro::Task<std::unique_ptr<OrvoOrbByteStream>> downloading = cloud->download(*cloudCopy);
        source = co_await std::move(downloading);
      } catch (const OrvoStateError& error) {
        refused = error;  // a protected copy: its plain bytes come from Helix
      }
      if (refused) {
        QCoro::Task<std::optional<QByteArray>> unlocking = unlock(target);
        std::optional<QByteArray> bytes = co_await std::move(unlocking);
        // Without unlocked bytes the cloud's own refusal is reported, as it is the first cause.
        if (!bytes) throw *refused;
        source = orvoOrbBytesStream(std::move(*bytes));
      }
    }
  }
  // An owned copy that can no longer be found is an error. The share is not quietly fetched again
  // from the service in its place.
  if (!source && owned) throw OrvoStateError(QStringLiteral("Your saved copy is unavailable"));
  if (!isCurrent()) throw OrvoStateError(QStringLiteral("Account changed"));
  // Reached without a source only for a share that is neither protected nor owned. The service
  // then downloads and writes it itself.
  if (!source) {
    QCoro::Task<QString> downloading = service->downloadTo(share, folder, check);
    co_return co_await std::move(downloading);
  }
  OrvoOrbSaveOptions options;
  // Using self without a new test is fine here: isCurrent() has just found it alive, and nothing
  // was awaited since.
  options.clock = self->services_.clock;
  QCoro::Task<QString> saving =
      orvoSaveOrbDownload(isCurrent, folder, share.sizeBytes, share.fileName, std::move(source), check, options);
  co_return co_await std::move(saving);
}

// A folder of the tree under the destination: its local folder and its cloud sphere.
struct QnmOrbsScreen::PipelinePlace {
  // In a cloud run this is the one temporary folder at all depths, because createFolders copies
  // the parent's place and changes only the sphere.
  QString folder;
  QString sphere;
};

// One run of the copy pipeline: where it writes and what it checks before each step.
struct QnmOrbsScreen::ImportRun {
  // Set only for an SD card; with no guard validate() returns at once, so callers need not ask
  // which destination they have.
  std::shared_ptr<OrvoOrbSdGuard> guard;
  std::shared_ptr<OrvoOrbCloud> cloud;  // null: a local or SD-card destination
  std::function<bool()> current;
  // Holds only shares that some folder lists; importShares puts the others into the root place.
  QHash<QString, PipelinePlace> places;  // share id -> its folder

  QCoro::Task<void> validate() const {
    if (!guard) co_return;
    QCoro::Task<void> validating = guard->validate();
    co_await std::move(validating);
  }
};

namespace {

// A new folder "Shared files <suffix>" inside `parent`, named the way temporary folders are.
QString qnmCombinedFolder(const QString& parent) {
  // Six characters out of 62 are drawn per attempt. mkdir fails on a name already taken, so an
  // existing folder is not reused. When the parent cannot be written to, all 100 attempts fail and
  // the throw below ends the run.
  static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
  for (int attempt = 0; attempt < 100; ++attempt) {
    QString suffix;
    for (int i = 0; i < 6; ++i) suffix += letters[QRandomGenerator::global()->bounded(static_cast<int>(letters.size()))];
    const QString path = parent + QStringLiteral("/Shared files ") + suffix;
    if (QDir().mkdir(path)) return path;
  }
  throw OrvoStateError(QStringLiteral("Destination unavailable"));
}

}  // namespace

// The folder tree below the roots: local folders (the cloud: spheres), each share id mapped to the
// deepest folder that lists it. Depths 0 to 32 are allowed.
QCoro::Task<void> QnmOrbsScreen::createFolders(OrvoJson nodes, PipelinePlace parent, int depth, ImportRun* run) {
  // Tested before nodes is looked at: a node at depth 32 that has a "folders" key, even with an
  // empty list, leads to depth 33 and ends the run.
  if (depth > 32) throw OrvoStateError(QStringLiteral("Folder nesting is too deep"));
  // A null tree, the case of a plain save, means no folders; places stays empty.
  if (!nodes.is_array()) co_return;
  const QPointer<QnmOrbsScreen> self(this);
  for (const OrvoJson& node : nodes) {
    if (!node.is_object()) continue;
    // Asked before and after the wait below. run points into the frame of importShares, which
    // waits for this coroutine, so it outlives the recursion.
    if (!self || !run->current()) throw OrvoStateError(QStringLiteral("Account changed"));
    // The name comes from the stored tree and becomes part of a path, so it goes through
    // orvoSafeDownloadName first; a missing name or one that is not text goes in as an empty
    // string.
    const QString name = orvoSafeDownloadName(node.contains("name") && node["name"].is_string()
                                                  ? orvoJsonToQString(node["name"].get<std::string>())
                                                  : QString());
    QCoro::Task<void> validating = run->validate();
    co_await std::move(validating);
    if (!self || !run->current()) throw OrvoStateError(QStringLiteral("Account changed"));
    PipelinePlace place = parent;
    if (run->cloud) {
      QCoro::Task<QString> creating = run->cloud->createSphere(name, parent.sphere);
      place.sphere = co_await std::move(creating);
    } else {
      place.folder = parent.folder + u'/' + name;
      // The result of mkpath is not needed, as the next line looks at what is there. A folder that
      // already exists is used again, so two nodes of one name under one parent share it.
      QDir().mkpath(place.folder);
      // isDir() follows links, so a link to a folder would pass it; isSymLink() refuses that case,
      // in which copies would land outside the destination.
      if (!QFileInfo(place.folder).isDir() || QFileInfo(place.folder).isSymLink())
        throw OrvoStateError(QStringLiteral("Destination unavailable"));
    }
    // Entered before going down, so a subfolder listing the same id overwrites its parent: an id
    // in both "Docs" and "Docs/Old" ends in "Docs/Old".
    if (node.contains("ids") && node["ids"].is_array())
      for (const OrvoJson& id : node["ids"])
        if (id.is_string()) run->places.insert(orvoJsonToQString(id.get<std::string>()), place);
    if (node.contains("folders")) {
      QCoro::Task<void> nested = createFolders(node["folders"], place, depth + 1, run);
      co_await std::move(nested);
    }
  }
}

// Runs the whole save: reads the possible destinations, asks in the dialog, prepares the root and
// its folders, then copies and remembers the shares in order. It returns true only if nothing
// failed and the account is still the same. Copies finished before a failure stay and remain
// remembered.
QCoro::Task<bool> QnmOrbsScreen::importShares(QList<OrvoQnmShare> shares, bool combine, OrvoJson folderTree, bool initiate) {
  if (busy_ || !service_ || !boundUid_ || shares.isEmpty()) co_return false;
  const QPointer<QnmOrbsScreen> self(this);
  const int generation = generation_;
  const QString uid = *boundUid_;
  // Needed before the destination is known, because the dialog lists the account's spheres through
  // it.
  const std::shared_ptr<OrvoOrbCloud> cloud = makeCloud(generation, uid);
  // Set before the first wait, so a second run started while the dialog is open is refused by the
  // test above.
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
    // Clearing downloads sends a failed search for mounts to the same message as unreadable
    // Downloads, so no dialog opens with half of the destinations.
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
  const std::function<bool()> current = [self, generation, uid] { return self && self->currentFor(generation, uid); };
  auto* dialog = new SaveDialog(shares, SaveWording{combine, combine && initiate}, downloads, choice, capture,
                                [cloud] { return cloud->folders(); }, current);
  QFuture<QVariant> answered = orvoShowDialog(self, dialog, {QStringLiteral("shared-save-dialog")});
  // A dialog dismissed without a button may give no Bool at all; anything but a true Bool counts
  // as cancelling.
  const QVariant answer = co_await answered;
  if (!self || !self->currentFor(generation, uid)) co_return false;
  if (answer.userType() != QMetaType::Bool || !answer.toBool()) {
    self->setBusy(false);
    co_return false;
  }
  const bool sd = choice->destination == u"sd";
  const bool toCloud = choice->destination == u"cloud";
  const QString destination = sd ? choice->sdMount : downloads;
  ImportRun run;
  run.guard = sd ? choice->guard : nullptr;
  run.current = current;
  if (toCloud) run.cloud = cloud;
  // Left empty unless an SD card is the target. It travels through copyTo and rememberCopy, so the
  // card can be examined again while they work and not only between shares.
  std::function<QCoro::Task<void>()> check;
  if (run.guard) check = [guard = run.guard]() { return guard->validate(); };
  QString temporary;
  int saved = 0;
  bool failed = false;
  try {
    PipelinePlace root;
    if (toCloud) {
      // A cloud save has no local destination: the copies are written to a private folder first
      // and uploaded from there.
      temporary = orvoMakePrivateTempFolder(QStringLiteral("orvo-qnm-import-"));
      if (temporary.isEmpty()) throw OrvoStateError(QStringLiteral("Destination unavailable"));
      root.folder = temporary;
      if (choice->sphereId == u"loading_dock") {
        QCoro::Task<void> docking = cloud->ensureLoadingDock();
        co_await std::move(docking);
      }
      root.sphere = choice->sphereId;
      if (combine) {
        QCoro::Task<QString> creating = cloud->createSphere(QStringLiteral("Shared files"), choice->sphereId);
        root.sphere = co_await std::move(creating);
      }
    } else {
      // The dialog enables saving to a card only with a guard; the rule is tested again here
      // because without one validate() would pass unchecked.
      if (sd && !run.guard) throw OrvoStateError(QStringLiteral("Choose an available SD card"));
      QCoro::Task<void> first = run.validate();
      co_await std::move(first);
      if (!current()) throw OrvoStateError(QStringLiteral("Account changed"));
      // Only Downloads may be created. Creating a missing mount point would turn a removed card
      // into an ordinary folder on this device.
      if (!sd) QDir().mkpath(destination);
      if (!QFileInfo(destination).isDir()) throw OrvoStateError(QStringLiteral("Destination unavailable"));
      root.folder = destination;
      if (combine) {
        // The card is validated once more directly before the first thing is written to it.
        QCoro::Task<void> again = run.validate();
        co_await std::move(again);
        if (!current()) throw OrvoStateError(QStringLiteral("Account changed"));
        root.folder = qnmCombinedFolder(destination);
      }
    }
    if (!current()) throw OrvoStateError(QStringLiteral("Account changed"));
    QCoro::Task<void> folders = self->createFolders(folderTree, root, 0, &run);
    co_await std::move(folders);
    for (const OrvoQnmShare& share : shares) {
      QCoro::Task<void> before = run.validate();
      co_await std::move(before);
      if (!current()) throw OrvoStateError(QStringLiteral("Account changed"));
      // A share that no folder lists goes to the root: the destination itself, or the new combined
      // folder or sphere.
      const PipelinePlace place = run.places.value(share.shareId, root);
      QCoro::Task<QString> copying = self->copyTo(share, place.folder, check);
      const QString file = co_await std::move(copying);
      // The account changed during the copy, so the file is not recorded for it. Leaving the loop
      // sets no failure, but the account test below still returns false without a message.
      if (!current()) break;
      if (toCloud) {
        QCoro::Task<OrvoOrbFile> uploading = cloud->uploadFile(place.sphere, file);
        const OrvoOrbFile uploaded = co_await std::move(uploading);
        // Removed as soon as it is uploaded, so the temporary folder holds one copy at a time: ten
        // files of 50 MB take about 50 MB there, not 500.
        QFile::remove(file);
        QCoro::Task<void> remembering = self->rememberCopy(share, std::nullopt, uploaded, false);
        co_await std::move(remembering);
      } else {
        QCoro::Task<void> remembering = self->rememberCopy(share, file, std::nullopt, false, check);
        co_await std::move(remembering);
      }
      // Counted after the copy was remembered. If the third of three shares fails, the message
      // speaks of 2 copies.
      ++saved;
    }
    // A card taken out during the last step is noticed here and makes the run a failure, although
    // all shares were counted.
    QCoro::Task<void> last = run.validate();
    co_await std::move(last);
  } catch (...) {
    orvoLog("QNM", QStringLiteral("Saving shared copies stopped (%1).").arg(orvoFailureTypeName(std::current_exception())));
    failed = true;
  }
  // Done before the account test, so the temporary copies go away on every path that reaches this
  // point.
  orvoRemoveTree(temporary);
  if (!self || !self->currentFor(generation, uid)) co_return false;
  const QString files = QString::number(saved) + (saved == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
  if (!failed && toCloud) {
    self->say(QStringLiteral("Saved ") + files + QStringLiteral(" to your cloud sphere."));
  } else if (!failed) {
    self->say(QStringLiteral("Saved ") + files + QStringLiteral(" in ") + destination + u'.');
  } else if (saved > 0) {
    self->say(QStringLiteral("%1 copies were saved before the transfer stopped. Original shares are intact; the group was not changed.")
                  .arg(saved));
  } else {
    self->say(kNoCopies);
  }
  self->setBusy(false);
  co_return !failed;
}

// Records the account's copy of a share: a local path, a cloud file, or neither for one kept by
// Helix. An entry with the same share id is replaced, so saving a share again points to the newest
// copy. A failed write is thrown, which importShares counts as a failed share.
QCoro::Task<void> QnmOrbsScreen::rememberCopy(OrvoQnmShare share, std::optional<QString> local,
                                              std::optional<OrvoOrbFile> cloud, bool helix,
                                              std::function<QCoro::Task<void>()> check) {
  if (!boundUid_) co_return;
  const QPointer<QnmOrbsScreen> self(this);
  const int generation = generation_;
  const QString uid = *boundUid_;
  OrvoJson stored = OrvoJson::object();
  stored["senderUid"] = orvoJsonText(share.senderUid);
  // The bound account is stored as receiver, not the receiver named in the share, so the entry
  // belongs to the account under which it is saved.
  stored["receiverUid"] = orvoJsonText(uid);
  stored["senderName"] = orvoJsonText(share.senderName);
  stored["fileId"] = orvoJsonText(share.fileId);
  stored["fileName"] = orvoJsonText(share.fileName);
  stored["sizeBytes"] = share.sizeBytes;
  stored["message"] = orvoJsonText(share.message);
  stored["createdAt"] = orvoJsonText(share.createdAt);
  stored["receiverHelix"] = helix;
  OrvoJson entry = OrvoJson::object();
  entry["share"] = std::move(stored);
  if (local) entry["path"] = orvoJsonText(*local);
  if (cloud) {
    OrvoJson file = OrvoJson::object();
    file["id"] = orvoJsonText(cloud->id);
    file["uid"] = orvoJsonText(cloud->uid);
    file["sphereId"] = orvoJsonText(cloud->sphereId);
    file["name"] = orvoJsonText(cloud->name);
    file["sizeBytes"] = cloud->sizeBytes;
    file["storagePath"] = orvoJsonText(cloud->storagePath);
    file["helix"] = cloud->helix;
    entry["cloud"] = std::move(file);
  }
  // The last look at the card before its path is stored; if it throws, no entry is written for a
  // copy that may be gone.
  if (check) {
    QCoro::Task<void> checking = check();
    co_await std::move(checking);
  }
  if (!self || !self->currentFor(generation, uid)) co_return;
  // The change is made in a copy and put into the library after the write succeeded, so memory
  // does not claim a copy that storage lacks.
  QList<QPair<QString, OrvoJson>> owned = self->library_->owned;
  bool replaced = false;
  for (auto& [id, value] : owned)
    if (id == share.shareId) {
      value = entry;
      replaced = true;
    }
  if (!replaced) owned.append({share.shareId, entry});
  QCoro::Task<bool> writing = orvoQnmSaveOwned(self->preferences(), uid, self->library_->ownedWritable, owned);
  const bool written = co_await std::move(writing);
  // False is turned into an error, since the void result leaves callers no other way to learn that
  // the copy was not recorded.
  if (!written) throw OrvoStateError(QStringLiteral("Could not remember saved copy"));
  if (self && self->currentFor(generation, uid)) self->library_->owned = std::move(owned);
}

// Stores a new grouping and then takes it over in memory. Without folders the present trees are
// kept, less those of groups that no longer exist. It returns false when the write failed or the
// account changed; the files themselves are not touched.
QCoro::Task<bool> QnmOrbsScreen::saveGroups(QList<QPair<QString, QStringList>> groups,
                                            std::optional<QList<QPair<QString, OrvoJson>>> folders) {
  if (!boundUid_) co_return false;
  const QPointer<QnmOrbsScreen> self(this);
  const int generation = generation_;
  const QString uid = *boundUid_;
  QSet<QString> keys;
  for (const auto& group : groups) keys.insert(group.first);
  QList<QPair<QString, OrvoJson>> nextFolders = folders.value_or(library_->folders);
  // A tree without its group could not be reached, so it is dropped: with groups "g1" and trees
  // for "g1" and "g2", only the tree of "g1" is stored.
  nextFolders.removeIf([&keys](const auto& entry) { return !keys.contains(entry.first); });
  bool saved = false;
  try {
    QCoro::Task<bool> writing = orvoQnmSaveGroups(preferences(), uid, library_->groupsWritable, groups, nextFolders);
    saved = co_await std::move(writing);
  } catch (const OrvoError&) {
    // A thrown error and a false result lead to the same message below.
    saved = false;
  }
  if (!self || !self->currentFor(generation, uid)) co_return false;
  if (!saved) {
    self->say(QStringLiteral("Copies are safe, but this grouping could not be remembered."));
    co_return false;
  }
  // Both lists are replaced together, after the write and the account test, so the screen does not
  // draw new groups with old trees. The selection is cleared before render() because it was made
  // on the former groups.
  self->library_->folders = std::move(nextFolders);
  self->library_->groups = std::move(groups);
  self->selection_.clear();
  self->render();
  co_return true;
}

}  // namespace orvo::cloud_files
