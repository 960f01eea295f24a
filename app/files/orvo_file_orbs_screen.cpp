/*
 * Shows the Orbit home, a page of cards, and the shelf page that lists the orbits of one location
 * as a canvas of orbs or as plain rows. FileOrbsScreen loads the preferences and mounts, keeps one
 * cloud gateway for the signed-in uid, and hands the shelf its work as callbacks. The shelf passes
 * opening, adding, merging and mode changes through run, which admits one action at a time and
 * refreshes the orbits afterwards. Widgets can close while a coroutine waits, so the coroutines
 * hold a QPointer and test it after waiting before they touch the screen again. A new uid closes
 * the pages above the home, replaces the gateway and loads again.
 */
#include "app/files/orvo_file_orbs_screen.h"

#include <QtCore/QFuture>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>
#include <cmath>
#include <qcoro/qcorofuture.h>

#include "app/account/orvo_auth_controller.h"
#include "app/bible/loader/orvo_zurev_loader.h"
#include "app/common/orvo_clock.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/common/orvo_text.h"
#include "app/files/system/orvo_file_display.h"
#include "app/files/orvo_file_page.h"
#include "app/files/orvo_orb_dialogs.h"
#include "app/files/orvo_orb_directory_screen.h"
#include "app/chrome/orvo_app_bar.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/theme/orvo_theme_markers.h"

namespace orvo::files {

namespace {

constexpr char kSdUnavailable[] = "This SD card is unavailable or changed. Reopen it after mounting.";
constexpr char kAccountChanged[] = "Quorrel account changed";

// Plain forwarding functions, not coroutines: the task they return belongs to the folder layer, so
// nothing here has to stay alive while it runs.
QCoro::Task<OrvoDirectoryListing> homeListing(QString path) { return loadOrvoDirectory(std::move(path)); }
QCoro::Task<QStringList> homeMounts() { return discoverOrvoRemovableMounts(); }

// A gateway card's round badge: the icon in the card's accent colour.
class GatewayBadge : public QWidget {
 public:
  explicit GatewayBadge(QString icon) : icon_(std::move(icon)) { setFixedSize(44, 44); }

 QSize sizeHint() const override { return {44, 44}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The colour scheme's primary is handed over as the fallback for the accent role.
    const QColor accent = paletteColor(this, PaletteRole::accent, OrvoThemeScope::of(this)->colorScheme.primary);
    QColor soft = accent;
    soft.setAlphaF(0.16f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(soft);
    // The inset of one pixel keeps the smoothed edge inside the widget, giving a circle 42 across
    // in the 44 square.
    painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
    painter.setPen(accent);
    orvoDrawIcon(painter, rect(), icon_, 24);
  }

 private:
  QString icon_;
};

// Closes every page, sheet and dialog shown above the page that holds widget.
void closeAbove(QWidget* widget) {
  // Navigators can be nested, so the walk goes outwards from the nearest one and clears each
  // level. A navigator without a parent widget ends it.
  for (OrvoNavigator* navigator = OrvoNavigator::maybeOf(widget); navigator;
       navigator = navigator->parentWidget() ? OrvoNavigator::maybeOf(navigator->parentWidget()) : nullptr) {
    OrvoRoute* own = nullptr;
    for (OrvoRoute* route : navigator->routes()) {
      QWidget* page = route->widget();
      // The page may be the widget itself or a wrapper around it, such as the area theme that
      // orvoMakeFileOrbsPage adds. A navigator where no route matches is left alone.
      if (page && (page == widget || page->isAncestorOf(widget))) own = route;
    }
    if (own) navigator->popUntil([own](OrvoRoute* route) { return route == own; });
  }
}

// The "Name this Orbit" dialog's content: Create closes with the trimmed name, and only when it
// is not empty.
class OrbitNameDialog : public QWidget {
 public:
  OrbitNameDialog() {
    field_ = new OrvoTextField(QStringLiteral("Orbit name"));
    field_->setObjectName(QStringLiteral("orbits-name"));
    field_->setHint(QStringLiteral("Orbit name"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Cancel carries an empty QVariant, which askName reads as no name; Create computes its value
    // from the field when it is pressed.
    auto* box = new OrvoDialogBox(QStringLiteral("Name this Orbit"), field_,
                                  {{QStringLiteral("Cancel"), QVariant()},
                                   {QStringLiteral("Create"), QVariant(), true, [this] { return QVariant(orvoTrim(field_->text())); }}});
    layout->addWidget(box);
    // The box makes its own buttons, so Create is found by its label. If the label changes here,
    // it has to change in the box's list too, or the button is no longer disabled for an empty
    // name.
    for (OrvoButton* button : box->findChildren<OrvoButton*>()) {
      if (button->text() == QLatin1String("Create")) create_ = button;
    }
    if (create_) create_->setObjectName(QStringLiteral("orbits-confirm-create"));
    connect(field_, &OrvoTextField::textChanged, this, [this] { refresh(); });
    // Submitting from the field bypasses the button, so the rule against empty names is repeated
    // here.
    connect(field_, &OrvoTextField::submitted, this, [this] {
      if (!orvoTrim(field_->text()).isEmpty()) orvoCloseModal(this, orvoTrim(field_->text()));
    });
    refresh();
    orvoFocusAtOnce(field_);
  }

 private:
  void refresh() {
    if (create_) create_->setEnabled(!orvoTrim(field_->text()).isEmpty());
  }
  OrvoTextField* field_;
  OrvoButton* create_ = nullptr;
};

}  // namespace

// ---- the shelf

QString OrbitShelfScreen::orbKey(const OrvoOrbitRecord& record) {
  // Gives the canvas one path per orbit. Cloud orbits have an empty path and would collide, so id
  // "a1" becomes "/cloud/a1".
  return record.location == OrvoOrbitLocation::cloud ? QStringLiteral("/cloud/") + record.id : record.path;
}

// The params argument has been moved from by the time orbits_ is set, so orbits_ copies out of
// params_, which has to be initialised first.
OrbitShelfScreen::OrbitShelfScreen(OrbitShelfParams params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), orbits_(params_.orbits) {
  setObjectName(QStringLiteral("orbits-shelf"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* title = new OrvoText(params_.title);
  title->setRole(&OrvoTextTheme::titleLarge);
  refresh_ = iconButton(QStringLiteral("refresh"), QStringLiteral("Refresh"), "orbits-refresh");
  // An empty action makes run do the refresh alone.
  orvoConnectPress(refresh_, [this] { run({}); });
  mode_ = iconButton(QStringLiteral("list"), QStringLiteral("Orbit List"), "orbits-mode");
  orvoConnectPress(mode_, [this] { toggleMode(); });
  OrvoAppBarConfig bar;
  bar.width = OrvoAppBar::usableWidthOf(this);
  bar.title = title;
  bar.actions << refresh_ << mode_;
  column->addWidget(new OrvoAppBar(bar));
  auto* page = new QWidget;
  auto* inner = new QVBoxLayout(page);
  inner->setContentsMargins(16, 8, 16, 8);
  busyIndicator_ = new OrvoZurevLoader({.size = 24, .label = QStringLiteral("Loading")});
  inner->addWidget(busyIndicator_, 0, Qt::AlignHCenter);
  auto* row = new QHBoxLayout;
  count_ = new OrvoText;
  count_->setObjectName(QStringLiteral("orbits-count"));
  row->addWidget(count_, 1);
  add_ = new OrvoButton(OrvoButtonKind::filled, QStringLiteral("New Orbit"));
  add_->setIconName(QStringLiteral("add"));
  add_->setObjectName(QStringLiteral("orbits-add"));
  orvoConnectPress(add_, [this] {
    if (params_.onAdd) run(params_.onAdd);
  });
  row->addWidget(add_);
  spin_ = new OrvoButton(OrvoButtonKind::text, QStringLiteral("Stop"));
  spin_->setObjectName(QStringLiteral("orbits-spin"));
  orvoConnectPress(spin_, [this] { toggleSpin(); });
  row->addWidget(spin_);
  inner->addLayout(row);
  body_ = new QWidget;
  area_ = new QVBoxLayout(body_);
  area_->setContentsMargins(0, 0, 0, 0);
  inner->addWidget(body_, 1);
  column->addWidget(page, 1);
  // Draws the orbits handed in by the caller at once, so the page has content before the first
  // refresh answers.
  render();
  // Refreshed right after the page is shown.
  QTimer::singleShot(0, this, [this] { run({}); });
}

OrbitShelfScreen::~OrbitShelfScreen() = default;

QList<OrvoOrbitRecord> OrbitShelfScreen::visible() const {
  // The complete list counts only in list mode and once it has been loaded. Before that, or with a
  // gateway that cannot list everything, the rows show the same orbits as the canvas.
  return listMode_ && complete_ ? *complete_ : orbits_;
}

// A request made while another is running is dropped, not queued. The returned task is let go on
// purpose: QCoro tasks start at once and run on without an owner.
void OrbitShelfScreen::run(Action action) {
  if (busy_) return;
  runAction(QPointer(this), std::move(action));
}

QCoro::Task<void> OrbitShelfScreen::runAction(QPointer<OrbitShelfScreen> self, Action action) {
  if (!self || self->busy_) co_return;
  // Set before the first wait, so a second press finds the shelf busy; the render that follows
  // disables the buttons.
  self->busy_ = true;
  self->render();
  bool failed = false;
  try {
    if (action) {
      // The action is this coroutine's own parameter, so whatever it captured lives until the wait
      // is over.
      QCoro::Task<void> step = action();
      co_await std::move(step);
    }
    if (!self) co_return;
    // Copied out because the shelf, and params_ with it, may be deleted during the wait.
    auto refresh = self->params_.onRefresh;
    QList<OrvoOrbitRecord> refreshed;
    if (refresh) {
      QCoro::Task<QList<OrvoOrbitRecord>> task = refresh();
      refreshed = co_await std::move(task);
    }
    if (!self) co_return;
    std::optional<QList<OrvoOrbitRecord>> all;
    // Read after the action has run, so a toggleMode that has just switched to the list fetches
    // the complete list in the same round.
    if (self->listMode_ && self->params_.onListAll) {
      auto listAll = self->params_.onListAll;
      QCoro::Task<QList<OrvoOrbitRecord>> task = listAll();
      all = co_await std::move(task);
    }
    if (!self) co_return;
    // Stored only when both loads have succeeded; a failure in between leaves the orbits already
    // on show as they were.
    self->orbits_ = refreshed;
    if (all) self->complete_ = all;
  } catch (const std::exception&) {
    failed = true;
    orvoLog("Files", QStringLiteral("An orbit action failed: ") + orvoFailureTypeName(std::current_exception()));
  }
  if (!self) co_return;
  if (failed) orvoShowSnackBar(self, {QStringLiteral("Orbit action could not finish. Please refresh.")});
  // Cleared after a failure too, or the shelf would refuse further actions.
  self->busy_ = false;
  self->render();
}

void OrbitShelfScreen::toggleMode() {
  QPointer self(this);
  // The mode flips inside the action so that the refresh after it already sees the new mode. If
  // that refresh fails the mode stays flipped, and visible() falls back to orbits_ until a
  // complete list has been loaded once.
  run([self]() -> QCoro::Task<void> {
    if (self) self->listMode_ = !self->listMode_;
    // The outer lambda is no coroutine, so its capture is not read after a suspension; the inner
    // one is a coroutine but captures nothing.
    return []() -> QCoro::Task<void> { co_return; }();
  });
}

// Does not go through run: it needs no refresh and works while an action is running.
void OrbitShelfScreen::toggleSpin() {
  stopped_ = !stopped_;
  render();
}

void OrbitShelfScreen::render() {
  const QList<OrvoOrbitRecord> shown = visible();
  refresh_->setEnabled(!busy_);
  mode_->setEnabled(!busy_);
  mode_->setIconName(listMode_ ? QStringLiteral("bubble_chart") : QStringLiteral("list"));
  mode_->setAccessibleName(listMode_ ? QStringLiteral("Show Doda") : QStringLiteral("Orbit List"));
  OrvoTooltip::install(mode_, mode_->accessibleName());
  add_->setEnabled(!busy_);
  spin_->setText(stopped_ ? QStringLiteral("Spin") : QStringLiteral("Stop"));
  spin_->setIconName(stopped_ ? QStringLiteral("play_arrow") : QStringLiteral("pause"));
  count_->setText(QString::number(shown.size()) + QStringLiteral(" Orbits"));
  busyIndicator_->setVisible(busy_);
  // Blocks clicks on the canvas and the rows together, where run would drop them without a sign.
  body_->setAttribute(Qt::WA_TransparentForMouseEvents, busy_);

  const bool empty = shown.isEmpty();
  if (!listMode_ && !empty) {
    OrbCanvasConfig config;
    config.scopePath = QStringLiteral("shelf");
    QList<OrvoDirectoryEntry> folders;
    for (const OrvoOrbitRecord& record : orbits_) {
      // Orbits are dressed up as folder entries so that the canvas can group and draw them like a
      // directory; the names travel separately in labels.
      folders << OrvoDirectoryEntry{orbKey(record), OrvoEntryKind::directory};
      config.labels.insert(orbKey(record), record.name);
    }
    config.grouping = groupOrvoOrbDirectory(folders);
    config.layouts = layouts_;
    QPointer self(this);
    config.onOpenFolder = [self](OrvoDirectoryEntry folder) -> QCoro::Task<void> {
      if (self) {
        // The canvas hands back a path, so the record is looked up again by its key. An orbit that
        // has left the shelf meanwhile matches nothing and the tap is ignored.
        for (const OrvoOrbitRecord& record : self->orbits_) {
          if (orbKey(record) != folder.path) continue;
          auto open = self->params_.onOpen;
          // Started through run and not awaited, so the canvas gets a finished task while the
          // shelf shows itself busy.
          self->run([open, record] { return open(record); });
          break;
        }
      }
      return []() -> QCoro::Task<void> { co_return; }();
    };
    // Does nothing, as the canvas is given folder entries only.
    config.onOpenMiscellaneous = []() -> QCoro::Task<void> { return []() -> QCoro::Task<void> { co_return; }(); };
    config.onSaveLayout = [self](QString path, OrvoOrbLayout layout) -> QCoro::Task<void> {
      if (self) {
        // A changed copy replaces the map, since the canvas configuration shares the old one. The
        // positions stay in this page and are not written to the store.
        auto next = std::make_shared<OrvoOrbLayoutMap>(*self->layouts_);
        next->insert(QStringLiteral("shelf::") + path, layout);
        self->layouts_ = next;
        self->render();
      }
      return []() -> QCoro::Task<void> { co_return; }();
    };
    // Without a merge handler, as on the SD shelf, the canvas gets no combine callback.
    if (params_.onMerge) {
      config.onCombine = [self](QString source, QString target) -> QCoro::Task<void> {
        if (self) return self->mergeOrbs(std::move(source), std::move(target));
        return []() -> QCoro::Task<void> { co_return; }();
      };
    }
    config.onOpenCenter = params_.onShared;
    // The Stop button does double duty: stopping the spin is also what puts the canvas into
    // organizing mode.
    config.organizing = stopped_;
    // An existing canvas is reconfigured, not rebuilt, so a change of state does not replace the
    // widget in the middle of use.
    if (canvas_) {
      canvas_->setConfig(config);
      return;
    }
    if (content_) content_->deleteLater();
    canvas_ = new OrbCanvas(config);
    content_ = canvas_;
    area_->addWidget(content_, 1);
    return;
  }
  if (content_) {
    // Hidden first, because deleteLater waits for the event loop and the old content would
    // otherwise stand beside the new. Deleting at once is not an option: a row's click reaches
    // render through run while the row is still handling it.
    content_->hide();
    content_->deleteLater();
  }
  // The canvas was the content just given up, so the pointer must go as well; otherwise a return
  // to the canvas would configure a widget about to be deleted.
  canvas_ = nullptr;
  if (empty) {
    // While a refresh is running an empty shelf stays blank; the sentence about having no orbits
    // waits for the result.
    content_ = busy_ ? new QWidget : centredSentence(params_.emptyText, "orbits-empty");
    area_->addWidget(content_, 1);
    return;
  }
  auto* list = new QWidget;
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  for (const OrvoOrbitRecord& record : shown) {
    auto* row = new OrvoListRow(orvoDisplayName(record.name));
    row->setObjectName(QStringLiteral("orbit-") + orvoOrbitLocationText(record.location) + u'-' + record.id);
    row->setLeadingIcon(QStringLiteral("bubble_chart"));
    row->setTrailingIcon(QStringLiteral("chevron_right"));
    // Holds its own copy of the record, as a refresh may replace orbits_ while the row is still on
    // screen.
    connect(row, &OrvoListRow::clicked, this, [this, record] {
      auto open = params_.onOpen;
      run([open, record] { return open(record); });
    });
    column->addWidget(row);
  }
  column->addStretch(1);
  content_ = new OrvoScrollView(list);
  area_->addWidget(content_, 1);
}

QCoro::Task<void> OrbitShelfScreen::mergeOrbs(QString source, QString target) {
  QPointer self(this);
  std::optional<OrvoOrbitRecord> from, into;
  // Copies both records before the dialogs open, because orbits_ can change while they wait for an
  // answer. If either key has no orbit, the drop is ignored.
  for (const OrvoOrbitRecord& record : orbits_) {
    if (!from && orbKey(record) == source) from = record;
    if (!into && orbKey(record) == target) into = record;
  }
  if (!from || !into) co_return;
  const QString fromName = from->name, intoName = into->name;
  const std::optional<OrbDropAction> choice = co_await chooseOrbDropAction(this, fromName, intoName);
  if (!self || !choice) co_return;
  const bool initiate = *choice == OrbDropAction::initiate;
  // Initiate keeps the source as a folder inside the target and Merge moves its contents, so the
  // choice selects the handler as well as the wording of the confirmation.
  const Combine handler = initiate ? params_.onInitiate : params_.onMerge;
  if (!handler) co_return;
  const QString title = initiate ? QStringLiteral("Initiate Cloud Orb?") : QStringLiteral("Merge Cloud Doda?");
  const QString message = initiate ? fromName + QStringLiteral(" will stay intact as a folder inside ") + intoName + u'.'
                                   : QStringLiteral("Move the contents of ") + fromName + QStringLiteral(" into ") +
                                         intoName + QStringLiteral("? Duplicate filenames keep both copies.");
  const QString label = initiate ? QStringLiteral("Initiate") : QStringLiteral("Merge");
  const bool confirmed = co_await confirmOrbAction(this, title, message, label);
  if (!self || !confirmed) co_return;
  const OrvoOrbitRecord a = *from, b = *into;
  // Goes through run like the other actions, so the orbits are refreshed after the merge; if the
  // shelf is busy at that moment, the request is dropped.
  run([self, handler, a, b, source, target] { return mergeAction(self, handler, a, b, source, target); });
}

QCoro::Task<void> OrbitShelfScreen::mergeAction(QPointer<OrbitShelfScreen> self, Combine handler, OrvoOrbitRecord source,
                                                OrvoOrbitRecord target, QString sourceKey, QString targetKey) {
  // A failure here goes up to runAction, and the layout below stays as it was.
  co_await handler(source, target);
  if (!self) co_return;
  // The target grows in this page's own map; an orb never moved here counts as 88 across.
  const auto mine = self->layouts_->constFind(QStringLiteral("shelf::") + targetKey);
  const auto theirs = self->layouts_->constFind(QStringLiteral("shelf::") + sourceKey);
  const bool hasTarget = mine != self->layouts_->constEnd();
  const double dt = hasTarget ? mine->diameter : 88;
  const double ds = theirs != self->layouts_->constEnd() ? theirs->diameter : 88;
  auto next = std::make_shared<OrvoOrbLayoutMap>(*self->layouts_);
  // The areas are added, not the diameters: 88 and 88 give the root of 15,488, about 124, and 200
  // and 180 would give about 269, which is held at 220. A target without a layout is placed at 0,
  // -132, above the centre.
  next->insert(QStringLiteral("shelf::") + targetKey, OrvoOrbLayout{hasTarget ? mine->dx : 0, hasTarget ? mine->dy : -132,
                                                                    std::clamp(std::sqrt(dt * dt + ds * ds), 64.0, 220.0)});
  self->layouts_ = next;
}

// ---- the Orbit home

FileOrbsScreen::FileOrbsScreen(FileOrbsInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), store_(std::nullopt) {
  setObjectName(QStringLiteral("orbits-home-page"));
  // Empty inputs are filled in once here, so the rest of the class calls these without testing
  // them.
  if (!inputs_.discoverMounts) inputs_.discoverMounts = &homeMounts;
  if (!inputs_.loadDirectory) inputs_.loadDirectory = &homeListing;
  if (!inputs_.services) inputs_.services = std::make_shared<OrvoFileOrbServices>();
  home_ = orvoLocalHomeDirectory();
  // store_ starts as a store without a file and gets its real value here; a store in the inputs
  // takes precedence over the one derived from HOME.
  store_ = inputs_.store ? *inputs_.store : OrvoFileOrbStore(OrvoFileOrbStore::fileFor(orvoProcessEnvironment()));

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* title = new OrvoText(QStringLiteral("Doda"));
  title->setRole(&OrvoTextTheme::titleLarge);
  auto* shared = iconButton(QStringLiteral("people"), QStringLiteral("Shared Files"), "orbits-shared-action");
  orvoConnectPress(shared, [this] { openShared(); });
  OrvoAppBarConfig bar;
  bar.width = OrvoAppBar::usableWidthOf(this);
  bar.title = title;
  bar.actions << shared;
  column->addWidget(new OrvoAppBar(bar));
  auto* body = new QWidget;
  area_ = new QVBoxLayout(body);
  area_->setContentsMargins(24, 20, 24, 24);
  column->addWidget(body, 1);

  if (inputs_.authController) connect(inputs_.authController, &OrvoAuthController::changed, this, &FileOrbsScreen::authChanged);
  // The gateway has to be in place before loading, as the cards can be tapped as soon as the load
  // is drawn.
  syncOwnedCloudGateway();
  startLoad();
}

FileOrbsScreen::~FileOrbsScreen() { disposeGateway(); }

void FileOrbsScreen::say(const QString& sentence) { orvoShowSnackBar(this, {sentence}); }

// Disposing is an optional ability, and the cast gives null for a gateway without it or for no
// gateway. The reset drops only this screen's share: a shelf that captured the gateway keeps it
// alive, but its check then fails.
void FileOrbsScreen::disposeGateway() {
  if (auto* disposable = dynamic_cast<OrvoDisposableCloudOrbitGateway*>(gateway_.get())) disposable->dispose();
  gateway_.reset();
}

void FileOrbsScreen::syncOwnedCloudGateway() {
  const std::optional<QString> uid = inputs_.authController ? inputs_.authController->uid() : std::nullopt;
  // Skips the work when the uid is unchanged and there is either a gateway or nobody signed in. A
  // signed-in user without a gateway gets another attempt.
  if (gatewaySynced_ && uid == gatewayUid_ && (gateway_ || !uid)) return;
  disposeGateway();
  const auto& make = inputs_.services->neighbours.makeCloudGateway;
  if (uid && make) gateway_ = make(inputs_.authController, home_);
  gatewayUid_ = uid;
  gatewaySynced_ = true;
  // The cached orbits belong to the previous uid and must not show under the new one.
  cloudOrbits_.clear();
  cloudError_ = false;
}

void FileOrbsScreen::authChanged() {
  const std::optional<QString> uid = inputs_.authController ? inputs_.authController->uid() : std::nullopt;
  // The signal can arrive without a change of uid; closing the user's pages for that would be
  // wrong.
  if (uid == gatewayUid_) return;
  // Pages above were opened for the old uid, so they are closed before its gateway is disposed of.
  closeAbove(this);
  syncOwnedCloudGateway();
  startLoad();
}

void FileOrbsScreen::startLoad() {
  state_ = State::loading;
  render();
  // The new number outdates a load still under way: if load 1 answers after load 2 has started, it
  // finds 1 against 2 and leaves the screen alone.
  load(QPointer(this), ++loadGeneration_);
}

QCoro::Task<void> FileOrbsScreen::load(QPointer<FileOrbsScreen> self, int generation) {
  // self needs no test yet: startLoad passes a live screen, and the task runs at once up to its
  // first wait.
  const OrvoFileOrbStore store = self->store_;
  OrvoMountDiscovery discover = self->inputs_.discoverMounts;
  // Both tasks are created before either is awaited. QCoro starts them immediately, so the mounts
  // are looked up while the file is being read.
  QCoro::Task<OrvoFileOrbPreferences> preferences = store.load();
  QCoro::Task<QStringList> mounts = discover();
  std::optional<OrvoFileOrbPreferences> loaded;
  std::optional<QStringList> found;
  try {
    loaded = co_await std::move(preferences);
    found = co_await std::move(mounts);
  } catch (const std::exception&) {
    orvoLog("Files", QStringLiteral("The Orbit home could not load: ") + orvoFailureTypeName(std::current_exception()));
  }
  if (!self || generation != self->loadGeneration_) co_return;
  // The optionals stay empty when a wait throws, so a failure of either part shows the failed page
  // and not half of the data.
  if (!loaded || !found) {
    self->state_ = State::failed;
  } else {
    self->preferences_ = std::move(*loaded);
    self->mounts_ = std::move(*found);
    self->state_ = State::ready;
  }
  self->render();
}

// Re-reads the file only; mounts_ keeps what the last load() found.
QCoro::Task<void> FileOrbsScreen::reloadPreferences(QPointer<FileOrbsScreen> self) {
  if (!self) co_return;
  const OrvoFileOrbStore store = self->store_;
  OrvoFileOrbPreferences preferences = co_await store.load();
  if (!self) co_return;
  self->preferences_ = std::move(preferences);
  self->render();
}

QList<OrvoOrbitRecord> FileOrbsScreen::sdOrbits() const {
  QList<OrvoOrbitRecord> records;
  // Mounts go in first, so in the pass by path below a mount beats a saved orbit for the same
  // folder. With the mount "/media/A" and saved orbits "/media/A" and "/media/A/Trip", the result
  // is "mount-0" and Trip. Saved orbits are listed without asking whether their card is mounted;
  // open() finds that out.
  for (qsizetype i = 0; i < mounts_.size(); ++i) {
    records << OrvoOrbitRecord{QStringLiteral("mount-") + QString::number(i), orvoFileName(mounts_[i]), OrvoOrbitLocation::sd,
                               mounts_[i]};
  }
  for (const OrvoOrbitRecord& orbit : preferences_.orbits) {
    if (orbit.location == OrvoOrbitLocation::sd) records << orbit;
  }
  QList<OrvoOrbitRecord> unique;
  QSet<QString> paths;
  for (const OrvoOrbitRecord& record : records) {
    if (paths.contains(record.path)) continue;
    paths.insert(record.path);
    unique << record;
  }
  return unique;
}

QList<OrvoListRow*> FileOrbsScreen::cards() const {
  QList<OrvoListRow*> out;
  // The order comes from this list and not from the widget tree. Keys without a card are left out,
  // so the result is empty before the first cards are made.
  for (const char* key : {"orbits-home-files", "orbits-home-cloud", "orbits-home-sd", "orbits-home-shared", "orbits-home-helix"}) {
    if (auto* card = findChild<OrvoListRow*>(QString::fromUtf8(key))) out << card;
  }
  return out;
}

void FileOrbsScreen::render() {
  if (content_) {
    content_->hide();
    content_->deleteLater();
  }
  if (state_ == State::loading) {
    content_ = loadingArea();
  } else if (state_ == State::failed) {
    content_ = centredSentence(QStringLiteral("Orbits could not be opened."), "orbits-failed");
  } else {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* header = new OrvoText(QStringLiteral("Choose your Orbit home"));
    header->setRole(&OrvoTextTheme::titleMedium);
    layout->addWidget(header);
    // Gives "1 mounted storage home" for one mount and "2 mounted storage homes" for two.
    const qsizetype n = mounts_.size();
    const QString sd = n == 0 ? QStringLiteral("No SD card is mounted")
                              : QString::number(n) + QStringLiteral(" mounted storage ") +
                                    (n == 1 ? QStringLiteral("home") : QStringLiteral("homes"));
    struct Card {
      QString title, subtitle, icon;
      const char* key;
      std::function<void()> tap;
    };
    QPointer self(this);
    const Card cards[] = {
        {QStringLiteral("File Manager"), QStringLiteral("Home files and saved folder Orbits"), QStringLiteral("folder"),
         "orbits-home-files", [self] { if (self) self->openMainFileManager(); }},
        {QStringLiteral("Cloud Service"),
         cloudError_ ? QStringLiteral("Cloud is temporarily unavailable") : QStringLiteral("Your Firebase Doda"),
         QStringLiteral("cloud"), "orbits-home-cloud", [self] { if (self) self->openShelf(OrvoOrbitLocation::cloud); }},
        {QStringLiteral("SD File Manager"), sd, QStringLiteral("sd_card"), "orbits-home-sd",
         [self] { if (self) self->openShelf(OrvoOrbitLocation::sd); }},
        {QStringLiteral("Shared Files"), QStringLiteral("Files you send and receive"), QStringLiteral("people"),
         "orbits-home-shared", [self] { if (self) self->openShared(); }},
        {QStringLiteral("Helix"), QStringLiteral("Your protected cloud files"), QStringLiteral("lock"), "orbits-home-helix",
         [self] { if (self) self->openHelix(); }},
    };
    for (const Card& card : cards) {
      auto* row = new OrvoListRow(card.title, card.subtitle);
      row->setObjectName(QString::fromUtf8(card.key));
      row->setLeadingWidget(new GatewayBadge(card.icon));
      row->setTrailingIcon(QStringLiteral("chevron_right"));
      row->setSubtitleMaxLines(3);  // what a home holds stays readable on a phone at a large text size
      // The connection keeps its own copy of the tap, so the local array may go. Tasks returned by
      // the opened pages are let go and carry on by themselves.
      connect(row, &OrvoListRow::clicked, this, card.tap);
      layout->addWidget(row);
    }
    layout->addStretch(1);
    auto* scroll = new OrvoScrollView(column);
    scroll->setObjectName(QStringLiteral("orbits-home"));
    content_ = scroll;
  }
  area_->addWidget(content_, 1);
}

QCoro::Task<void> FileOrbsScreen::loadCloud(QPointer<FileOrbsScreen> self) {
  if (!self) co_return;
  // This share keeps the gateway alive during the wait even if the account changes and the screen
  // lets go of it.
  const std::shared_ptr<OrvoCloudOrbitGateway> gateway = self->gateway_;
  if (!gateway) {
    self->cloudOrbits_.clear();
    co_return;
  }
  std::optional<QList<OrvoOrbitRecord>> listed;
  try {
    QCoro::Task<QList<OrvoOrbitRecord>> task = gateway->listOrbits();
    listed = co_await std::move(task);
  } catch (const std::exception&) {
    listed.reset();
  }
  // An answer from a gateway that has since been replaced belongs to another account and is thrown
  // away.
  if (!self || self->gateway_ != gateway) co_return;
  // A failed listing empties the cache and sets the error flag, which tells it apart from an
  // account without orbits. Nothing is drawn here; the card's subtitle follows at the next render.
  self->cloudOrbits_ = listed.value_or(QList<OrvoOrbitRecord>{});
  self->cloudError_ = !listed;
}

QCoro::Task<void> FileOrbsScreen::openShelf(OrvoOrbitLocation location) {
  QPointer self(this);
  const std::shared_ptr<OrvoCloudOrbitGateway> captured = gateway_;
  const bool cloud = location == OrvoOrbitLocation::cloud;
  // Passes while this screen is shown and its gateway is still the captured one.
  const auto check = [self, captured] {
    // The exception ends up in the shelf's runAction, which reports it and keeps the shelf as it
    // was.
    if (!self || self->gateway_ != captured) throw OrvoStateError(QString::fromUtf8(kAccountChanged));
  };
  OrbitShelfParams params;
  params.title = cloud ? QStringLiteral("Cloud Orbits") : QStringLiteral("SD File Manager Orbits");
  params.emptyText = cloud ? (captured ? QStringLiteral("Your Cloud Orbits will appear here.")
                                       : QStringLiteral("Connect your account to see Cloud Orbits."))
                           : QStringLiteral("Insert or mount an SD card to see SD Orbits.");
  // For the cloud this is the list of the last visit, shown until the shelf's first refresh.
  params.orbits = cloud ? cloudOrbits_ : sdOrbits();
  params.onShared = [self] { if (self) self->openShared(); };
  if (cloud) {
    params.onOpen = [self, captured, check](OrvoOrbitRecord record) -> QCoro::Task<void> {
      check();
      if (!captured) return []() -> QCoro::Task<void> { co_return; }();
      return captured->openOrbit(self, std::move(record));
    };
    // check() also throws when the screen is gone, which is why self is used below without a test.
    params.onAdd = [self, check]() -> QCoro::Task<void> {
      check();
      return self->addOrbit(OrvoOrbitLocation::cloud);
    };
    params.onRefresh = [self, check]() -> QCoro::Task<QList<OrvoOrbitRecord>> { return refreshCloud(self, check); };
    if (captured) {
      // Listing everything and merging are optional abilities of a gateway, found by cast. The
      // lambdas hold the shared pointer next to the raw one, so the raw pointer stays valid as
      // long as they do.
      if (auto* flat = dynamic_cast<OrvoFlatCloudOrbitGateway*>(captured.get())) {
        params.onListAll = [flat, captured, check]() -> QCoro::Task<QList<OrvoOrbitRecord>> {
          check();
          // The account is checked before the request and again by checkedList when the answer
          // arrives.
          return checkedList(flat->listAllOrbits(), check);
        };
      }
      if (auto* mutableGateway = dynamic_cast<OrvoMutableCloudOrbitGateway*>(captured.get())) {
        params.onMerge = [mutableGateway, captured, check](OrvoOrbitRecord a, OrvoOrbitRecord b) -> QCoro::Task<void> {
          check();
          return mutableGateway->mergeOrbits(std::move(a), std::move(b));
        };
        params.onInitiate = [mutableGateway, captured, check](OrvoOrbitRecord a, OrvoOrbitRecord b) -> QCoro::Task<void> {
          check();
          return mutableGateway->initiateOrbit(std::move(a), std::move(b));
        };
      }
    }
  } else {
    params.onOpen = [self](OrvoOrbitRecord record) -> QCoro::Task<void> {
      if (self) return self->open(std::move(record));
      return []() -> QCoro::Task<void> { co_return; }();
    };
    params.onAdd = [self]() -> QCoro::Task<void> {
      if (self) return self->addOrbit(OrvoOrbitLocation::sd);
      return []() -> QCoro::Task<void> { co_return; }();
    };
    params.onRefresh = [self]() -> QCoro::Task<QList<OrvoOrbitRecord>> { return refreshSd(self); };
  }
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  if (!navigator) co_return;
  QFuture<QVariant> closed = navigator->push(new OrvoRoute(new OrbitShelfScreen(std::move(params))));
  // Waits until the shelf is closed. Pages opened from it may have changed the store, so the home
  // reads it again, and the redraw also picks up a new cloud error.
  co_await closed;
  if (self) co_await reloadPreferences(self);
}

QCoro::Task<QList<OrvoOrbitRecord>> FileOrbsScreen::refreshSd(QPointer<FileOrbsScreen> self) {
  if (!self) co_return QList<OrvoOrbitRecord>{};
  co_await reloadPreferences(self);
  if (!self) co_return QList<OrvoOrbitRecord>{};
  co_return self->sdOrbits();
}

QCoro::Task<QList<OrvoOrbitRecord>> FileOrbsScreen::refreshCloud(QPointer<FileOrbsScreen> self, std::function<void()> check) {
  check();
  co_await loadCloud(self);
  // Repeated because the account may have changed during the listing; once it passes, self is
  // known to be alive.
  check();
  // loadCloud swallows its failure, so it is raised again here; returning the emptied list would
  // make the shelf drop the orbits it shows.
  if (self->cloudError_) throw OrvoStateError(QStringLiteral("Cloud unavailable"));
  co_return std::as_const(self->cloudOrbits_);
}

QCoro::Task<QList<OrvoOrbitRecord>> FileOrbsScreen::checkedList(QCoro::Task<QList<OrvoOrbitRecord>> task,
                                                                std::function<void()> check) {
  // The caller has already started the task; a list that arrives after an account change is
  // discarded by the check.
  QList<OrvoOrbitRecord> records = co_await std::move(task);
  check();
  co_return records;
}

QCoro::Task<void> FileOrbsScreen::open(OrvoOrbitRecord record) {
  QPointer self(this);
  const std::shared_ptr<OrvoOrbSdGuard> guard = co_await inputs_.services->capture(record.path);
  if (!self) co_return;
  // No guard means the folder could not be tied to a card, for instance a saved orbit whose card
  // is out, and no page is opened.
  if (!guard) {
    say(QString::fromUtf8(kSdUnavailable));
    co_return;
  }
  OrbDirectoryParams params;
  params.title = record.name;
  params.path = record.path;
  // The root is the card's mount while the path is the orbit's own folder, so the two differ
  // unless the orbit is the mount itself.
  params.root = guard->mount();
  params.location = OrvoOrbitLocation::sd;
  params.loadDirectory = inputs_.loadDirectory;
  params.store = store_;
  params.card = true;
  params.authController = inputs_.authController;
  params.openSharedFiles = [self] { if (self) self->openShared(); };
  params.sdGuard = guard;
  params.services = inputs_.services;
  co_await showOrbFolderCard(this, new OrbDirectoryScreen(std::move(params)));
  if (self) co_await reloadPreferences(self);
}

QCoro::Task<std::optional<QString>> FileOrbsScreen::askName(QPointer<FileOrbsScreen> self) {
  if (!self) co_return std::nullopt;
  QFuture<QVariant> closed = orvoShowDialog(self, new OrbitNameDialog, {QStringLiteral("orbits-name-dialog")});
  const QVariant result = co_await closed;
  // Cancel yields an empty QVariant, so the type is tested before the text. The screen is not used
  // after the wait; addOrbit tests it again.
  if (result.userType() != QMetaType::QString || result.toString().isEmpty()) co_return std::nullopt;
  co_return result.toString();
}

QCoro::Task<void> FileOrbsScreen::addOrbit(OrvoOrbitLocation location) {
  QPointer self(this);
  const std::shared_ptr<OrvoCloudOrbitGateway> captured = gateway_;
  const bool cloud = location == OrvoOrbitLocation::cloud;
  if (!cloud && mounts_.isEmpty()) {
    say(QStringLiteral("Insert or mount an SD card before creating an SD Orbit."));
    co_return;
  }
  if (cloud && !captured) {
    say(QStringLiteral("Cloud Orbits are unavailable until your account is connected."));
    co_return;
  }
  std::shared_ptr<OrvoOrbSdGuard> guard;
  if (!cloud) {
    // A new SD orbit goes onto the first mount in the list, and its guard is taken before the name
    // is asked for.
    guard = co_await inputs_.services->capture(mounts_.first());
    if (!self) co_return;
    if (!guard) {
      say(QString::fromUtf8(kSdUnavailable));
      co_return;
    }
  }
  const std::optional<QString> name = co_await askName(self);
  if (!self || !name) co_return;
  bool failed = false;
  try {
    if (cloud) {
      // The dialog may stay open for long, so the gateway is compared once more; the orbit must
      // not be created under an account other than the one chosen.
      if (gateway_ != captured) {
        say(QStringLiteral("Your account changed. Choose the Cloud Orbit again."));
        co_return;
      }
      QCoro::Task<OrvoOrbitRecord> created = captured->createOrbit(*name);
      co_await std::move(created);
      if (!self) co_return;
      // The created record is not used; listing again brings it in together with the gateway's own
      // order.
      co_await loadCloud(self);
    } else {
      const QString root = guard->mount();
      const QString folderName = safeDirectoryName(*name);
      const OrvoOrbFileOperations operations = inputs_.services->operations(root, guard);
      const QString created = co_await operations.createFolder(root, folderName);
      // Saves the path that createFolder answered, not one put together from root and name. The id
      // is "sd-" plus a time stamp.
      const OrvoOrbitRecord record{QStringLiteral("sd-") + QString::number(OrvoClock::system().uniqueStampMicros()), folderName,
                                   OrvoOrbitLocation::sd, created};
      // Appends to the preferences as they are when the update's turn comes. Starting from
      // preferences_ instead would lose orbits saved since the last load.
      OrvoFileOrbStore::Transform append = [record](const OrvoFileOrbPreferences& current) {
        QList<OrvoOrbitRecord> orbits = current.orbits;
        orbits << record;
        return current.copyWith(std::nullopt, orbits);
      };
      const OrvoFileOrbStore store = store_;
      OrvoFileOrbPreferences updated = co_await store.update(append);
      if (self) preferences_ = std::move(updated);
    }
  } catch (const std::exception&) {
    // Failures end here, so the shelf that started this as an action goes on to its normal refresh
    // and the message comes from this screen.
    failed = true;
  }
  if (!self) co_return;
  if (failed) say(QStringLiteral("This Orbit could not be created."));
  render();
}

QCoro::Task<void> FileOrbsScreen::openMainFileManager() {
  QPointer self(this);
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  if (!navigator) co_return;
  OrbDirectoryParams params;
  params.title = QStringLiteral("File Manager");
  // Path and root are both the home folder, and no SD guard is set because nothing here depends on
  // a card.
  params.path = home_;
  params.root = home_;
  params.location = OrvoOrbitLocation::local;
  params.loadDirectory = inputs_.loadDirectory;
  params.store = store_;
  params.authController = inputs_.authController;
  params.openSharedFiles = [self] { if (self) self->openShared(); };
  params.services = inputs_.services;
  QFuture<QVariant> closed = navigator->push(new OrvoRoute(new OrbDirectoryScreen(std::move(params))));
  co_await closed;
  if (self) co_await reloadPreferences(self);
}

void FileOrbsScreen::openShared() {
  if (!inputs_.authController || !inputs_.authController->uid()) {
    say(QStringLiteral("Sign in to see your Shared Files."));
    return;
  }
  const auto& make = inputs_.services->makeSharedFiles;
  QWidget* page = make ? make(OrvoSharedFilesPageInputs{inputs_.authController, home_}) : nullptr;
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  // Without a navigator nobody would own the new page, so it is deleted; deleting a null page does
  // nothing.
  if (page && navigator) navigator->push(new OrvoRoute(page));
  else delete page;
}

void FileOrbsScreen::openHelix() {
  // Asks for the signed-in status itself, where openShared is content with a uid.
  if (!inputs_.authController || inputs_.authController->status() != OrvoAuthStatus::signedIn) {
    say(QStringLiteral("Sign in to open your Helix cloud orbit."));
    return;
  }
  const auto& make = inputs_.services->makeHelixVault;
  OrvoHelixVaultPageInputs in{inputs_.authController, home_, {}};
  QWidget* page = make ? make(in) : nullptr;
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  if (page && navigator) navigator->push(new OrvoRoute(page));
  else delete page;
}

QWidget* orvoMakeFileOrbsPage(FileOrbsInputs inputs) {
  // The theme wrapper is returned without a parent, so the caller takes ownership.
  return new OrvoDreamAreaTheme(QStringLiteral("files"), new FileOrbsScreen(std::move(inputs)));
}

}  // namespace orvo::files
