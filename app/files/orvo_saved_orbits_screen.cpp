/*
 * Shows the saved orbits of one storage location as a list from which each can be opened or
 * removed. reload reads the store, filters by location and hands the records to show, which swaps
 * the page's content. remove and open lead back to reload once their work is done, so the list
 * follows the store and is not edited in place. The coroutines may outlive the screen, so they
 * hold a QPointer and check it after waiting.
 */
#include "app/files/orvo_saved_orbits_screen.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <qcoro/qcorofuture.h>

#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/files/system/orvo_file_display.h"
#include "app/files/orvo_file_page.h"
#include "app/files/orvo_orb_canvas.h"
#include "app/files/orvo_orb_directory_screen.h"
#include "app/sounds/orvo_os_sound_controls.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_fonts.h"
#include "app/toolkit/orvo_lists.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_text.h"

namespace orvo::files {

namespace {

// The round badge of a saved orbit in its path's orb colour; a tap opens the orbit.
class OrbBadge : public QAbstractButton {
 public:
  explicit OrbBadge(QColor color) : color_(color) {
    setFixedSize(44, 44);
    setCursor(Qt::PointingHandCursor);
  }

 QSize sizeHint() const override { return {44, 44}; }

 protected:
  // QAbstractButton draws nothing itself, so the badge is painted in full here; the inset of one
  // pixel leaves a 42 pixel circle whose smoothed edge is not cut off.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
    painter.setPen(Qt::white);
    orvoDrawIcon(painter, rect(), QStringLiteral("folder"), 22);
  }

 private:
  QColor color_;
};

}  // namespace

SavedOrbitsScreen::SavedOrbitsScreen(SavedOrbitsParams params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)) {
  setObjectName(QStringLiteral("orbs-saved-orbits-page"));
  // open dereferences services, so it must be set from here on.
  if (!params_.services) params_.services = std::make_shared<OrvoFileOrbServices>();
  auto* body = new QWidget;
  area_ = new QVBoxLayout(body);
  area_->setContentsMargins(0, 0, 0, 0);
  buildFilePage(this, QStringLiteral("Orbits"), body);
  // A QCoro task starts at once, so area_ and the loading placeholder must be in place before
  // reload, which may get as far as show.
  content_ = loadingArea();
  area_->addWidget(content_, 1);
  reload(QPointer(this));
}

SavedOrbitsScreen::~SavedOrbitsScreen() = default;

QCoro::Task<void> SavedOrbitsScreen::reload(QPointer<SavedOrbitsScreen> self) {
  if (!self) co_return;
  // Each reload takes a new number; if a second one starts while the first still waits on the
  // store, the first finds 1 against 2 and leaves without showing its older result.
  const int generation = ++self->generation_;
  const OrvoFileOrbStore store = self->params_.store;
  const OrvoFileOrbPreferences preferences = co_await store.load();
  if (!self || generation != self->generation_) co_return;
  QList<OrvoOrbitRecord> orbits;
  for (const OrvoOrbitRecord& orbit : preferences.orbits) {
    if (orbit.location == self->params_.location) orbits << orbit;
  }
  self->show(orbits);
}

void SavedOrbitsScreen::show(const QList<OrvoOrbitRecord>& orbits) {
  orbits_ = orbits;
  loaded_ = true;
  // A reload may follow a press on a button inside the old content, so that content is hidden now
  // and deleted only once control is back in the event loop.
  if (content_) {
    content_->hide();
    content_->deleteLater();
  }
  if (orbits.isEmpty()) {
    content_ = centredSentence(QStringLiteral("No additional Orbits yet. Make any folder an Orbit for quick access."),
                               "orbs-saved-empty");
    area_->addWidget(content_, 1);
    return;
  }
  auto* list = new QWidget;
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  for (const OrvoOrbitRecord& orbit : orbits) {
    auto* card = new OrvoListRow(orvoDisplayName(orbit.name), orvoDisplayName(orbit.path));
    card->setObjectName(QStringLiteral("orbs-saved-") + orbit.path);
    card->setSubtitleMaxLines(2);
    auto* badge = new OrbBadge(orbColor(orbit.path));
    badge->setAccessibleName(orvoDisplayName(orbit.name));
    connect(badge, &QAbstractButton::clicked, this, [this, orbit] { open(orbit); });
    card->setLeadingWidget(badge);
    auto* remove = iconButton(QStringLiteral("remove_circle_outline"), QStringLiteral("Bring back to File Manager"));
    remove->setObjectName(QStringLiteral("orbs-remove-") + orbit.path);
    orvoConnectPress(remove, [this, orbit] { this->remove(orbit); });
    card->setTrailingWidget(remove);
    column->addWidget(card);
  }
  column->addStretch(1);
  auto* scroll = new OrvoScrollView(list);
  scroll->setObjectName(QStringLiteral("orbs-saved-orbits"));
  content_ = scroll;
  area_->addWidget(content_, 1);
}

QCoro::Task<void> SavedOrbitsScreen::remove(OrvoOrbitRecord orbit) {
  QPointer self(this);
  // Filters the preferences the store hands in, not orbits_, because orbits_ lacks the orbits of
  // other locations and saving it would lose them.
  OrvoFileOrbStore::Transform change = [orbit](const OrvoFileOrbPreferences& current) {
    QList<OrvoOrbitRecord> kept;
    for (const OrvoOrbitRecord& other : current.orbits) {
      if (!(other == orbit)) kept << other;
    }
    return current.copyWith(std::nullopt, kept);
  };
  bool removed = true;
  try {
    const OrvoFileOrbStore store = params_.store;
    co_await store.update(change);
  } catch (const std::exception&) {
    removed = false;
    orvoLog("Files", QStringLiteral("An orbit could not be removed: ") + orvoFailureTypeName(std::current_exception()));
  }
  // Stands outside the try, so a failing reload is not logged as a failed removal; when the
  // removal itself fails, the list stays as it is.
  if (self && removed) co_await reload(self);
}

QCoro::Task<void> SavedOrbitsScreen::open(OrvoOrbitRecord orbit) {
  QPointer self(this);
  QString root = params_.root;
  std::shared_ptr<OrvoOrbSdGuard> guard;
  // An SD orbit takes its root from the mount of a newly captured guard, not from params_; without
  // a guard the opening ends with the message. Other locations keep params_.root and pass a null
  // guard.
  if (orbit.location == OrvoOrbitLocation::sd) {
    guard = co_await params_.services->capture(orbit.path);
    if (!self) co_return;
    if (!guard) {
      orvoShowSnackBar(this, {QStringLiteral("This SD card is unavailable or changed. Reopen it after mounting.")});
      co_return;
    }
    root = guard->mount();
  }
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  if (!navigator) co_return;
  OrbDirectoryParams params;
  params.title = orbit.name;
  params.path = orbit.path;
  params.root = root;
  params.location = orbit.location;
  params.loadDirectory = params_.loadDirectory;
  params.store = params_.store;
  params.card = true;
  params.authController = params_.authController;
  params.openSharedFiles = params_.openSharedFiles;
  params.sdGuard = guard;
  params.services = params_.services;
  QFuture<QVariant> closed = navigator->push(new OrvoRoute(new OrbDirectoryScreen(std::move(params))));
  // Waits until the pushed screen closes, then reloads, as that screen was given the same store
  // and may have changed the orbits.
  co_await closed;
  if (self) co_await reload(self);
}

}  // namespace orvo::files
