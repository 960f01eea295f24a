/*
 * Runs listing, creating, nesting and merging of Cloud Orbits between account checks, so an answer
 * that arrives after a sign-out or account switch is thrown away instead of returned. Listing and
 * creating first go through initialize(), whose single run is shared by callers that arrive
 * together. The account, its uid and the progress flags sit in a shared State, which the callbacks
 * given to the cloud client and the orbit screen hold instead of the gateway itself. Opening an
 * orbit checks the account once, then waits for the page or sheet to close.
 */
#include "app/cloud_files/pages/orvo_quorrel_cloud_orbit_gateway.h"

#include <QtCore/QFuture>
#include <qcoro/qcorofuture.h>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_text.h"
#include "app/cloud_files/pages/orvo_cloud_orbit_screen.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"

namespace {

const char kAccountChanged[] = "Quorrel account changed";

// An empty uid matches nothing. Without that test a gateway made while signed out would hold an
// empty uid and accept a signed-out controller, since both sides would compare as empty strings.
bool sameUid(OrvoAuthController* auth, const QString& uid) {
  return auth && !uid.isEmpty() && auth->uid().value_or(QString()) == uid;
}

OrvoOrbitRecord recordOf(const OrvoOrbFolder& folder) {
  return OrvoOrbitRecord{folder.id, folder.name, OrvoOrbitLocation::cloud, QString()};
}

}  // namespace

OrvoQuorrelCloudOrbitGateway::OrvoQuorrelCloudOrbitGateway(OrvoAuthController* auth, QString home, OrvoOrbBackend backend,
                                                           OrvoCloudOrbitServices services)
    : state_(std::make_shared<State>()), home_(std::move(home)), services_(std::move(services)) {
  state_->auth = auth;
  // Read once and not written again: a later sign-in under another uid makes the checks fail, it
  // does not move this gateway to the new account.
  state_->uid = auth ? auth->uid().value_or(QString()) : QString();
  client_ = std::make_shared<OrvoNetwork>(backend.networkOptions());
  const std::shared_ptr<State> state = state_;
  OrvoOrbsService::TokenGetter token = [state]() -> QCoro::Task<QString> {
    const QString uid = state->uid;
    if (!sameUid(state->auth, uid)) throw OrvoStateError(QString::fromUtf8(kAccountChanged));
    QCoro::Task<QString> asking = state->auth->requireIdToken();
    QString value = co_await std::move(asking);
    // Checked again because the account can change while the token is awaited; otherwise a token
    // of the new account could go out with requests made for the old uid.
    if (!sameUid(state->auth, uid)) throw OrvoStateError(QString::fromUtf8(kAccountChanged));
    co_return value;
  };
  // The client's own check compares uids only. Disposal reaches the client through close() in
  // dispose().
  cloud_ = std::make_shared<OrvoOrbCloud>(state_->uid, std::move(token), client_, std::move(backend),
                                          [state] { return sameUid(state->auth, state->uid); });
}

OrvoQuorrelCloudOrbitGateway::~OrvoQuorrelCloudOrbitGateway() { dispose(); }

void OrvoQuorrelCloudOrbitGateway::checkAccount() const {
  if (state_->disposed || !sameUid(state_->auth, state_->uid)) throw OrvoStateError(QString::fromUtf8(kAccountChanged));
}

void OrvoQuorrelCloudOrbitGateway::dispose() {
  // The destructor calls this too, so a second call after an explicit dispose() must do nothing.
  // The flag is set before close() so that code resumed by the closing already sees the gateway as
  // disposed.
  if (state_->disposed) return;
  state_->disposed = true;
  cloud_->close();
}

QCoro::Task<void> OrvoQuorrelCloudOrbitGateway::initialize() {
  checkAccount();
  if (state_->initialized) co_return;
  const std::shared_ptr<State> state = state_;
  if (!state->initialization) {
    const std::shared_ptr<OrvoOrbCloud> cloud = cloud_;
    // The client and state are parameters, not captures: a coroutine keeps its parameters in its
    // own frame, while captures would die with this local lambda at the end of the block, with the
    // task still suspended.
    auto reserved = [](std::shared_ptr<OrvoOrbCloud> client, std::shared_ptr<State> owner) -> QCoro::Task<void> {
      QCoro::Task<void> dock = client->ensureLoadingDock();
      co_await std::move(dock);
      // Stops between the two steps, so ensureServer() is not started for an account that was left
      // during the first one.
      if (owner->disposed || !sameUid(owner->auth, owner->uid)) throw OrvoStateError(QString::fromUtf8(kAccountChanged));
      QCoro::Task<void> server = client->ensureServer();
      co_await std::move(server);
    };
    state->initialization = orvoShareTask(reserved(cloud, state));
  }
  // A copy, because another waiter may clear or replace state->initialization while this one is
  // suspended.
  const OrvoCompletion<void> pending = *state->initialization;
  std::exception_ptr failure;
  try {
    QCoro::Task<void> waiting = pending.wait();
    co_await std::move(waiting);
    checkAccount();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // A failed run is forgotten so the next call can try again, but only if it is still the stored
    // one. For example, A and B wait on run 1 and it fails; A clears it and a new call starts run
    // 2; B then wakes, sees a different run and leaves it alone.
    if (state->initialization && state->initialization->isSameAs(pending)) state->initialization.reset();
    std::rethrow_exception(failure);
  }
  state->initialized = true;
}

QCoro::Task<QList<OrvoOrbitRecord>> OrvoQuorrelCloudOrbitGateway::folders(bool includeNested) {
  QCoro::Task<void> initializing = initialize();
  co_await std::move(initializing);
  const std::shared_ptr<OrvoOrbCloud> cloud = cloud_;
  QCoro::Task<QList<OrvoOrbFolder>> listing = cloud->visibleFolders(includeNested);
  const QList<OrvoOrbFolder> listed = co_await std::move(listing);
  checkAccount();
  QList<OrvoOrbitRecord> records;
  for (const OrvoOrbFolder& folder : listed) records.append(recordOf(folder));
  co_return records;
}

QCoro::Task<QList<OrvoOrbitRecord>> OrvoQuorrelCloudOrbitGateway::listOrbits() { return folders(false); }

QCoro::Task<QList<OrvoOrbitRecord>> OrvoQuorrelCloudOrbitGateway::listAllOrbits() { return folders(true); }

QCoro::Task<OrvoOrbitRecord> OrvoQuorrelCloudOrbitGateway::createOrbit(QString name) {
  checkAccount();
  QCoro::Task<void> initializing = initialize();
  co_await std::move(initializing);
  const std::shared_ptr<OrvoOrbCloud> cloud = cloud_;
  QCoro::Task<QString> creating = cloud->createSphere(name);
  const QString id = co_await std::move(creating);
  checkAccount();
  // Built from the returned id and the trimmed name, without listing the folders again.
  co_return OrvoOrbitRecord{id, orvoTrim(name), OrvoOrbitLocation::cloud, QString()};
}

QCoro::Task<void> OrvoQuorrelCloudOrbitGateway::initiateOrbit(OrvoOrbitRecord orbit, OrvoOrbitRecord parent) {
  checkAccount();
  // Unlike createOrbit(), nesting does not go through initialize(). A record from any other
  // location is refused before a request is made.
  if (orbit.location != OrvoOrbitLocation::cloud || parent.location != OrvoOrbitLocation::cloud) {
    throw OrvoFormatError(QStringLiteral("Choose two Cloud Orbits"));
  }
  const std::shared_ptr<OrvoOrbCloud> cloud = cloud_;
  QCoro::Task<void> nesting = cloud->initiateSphere(orbit.id, parent.id);
  co_await std::move(nesting);
  checkAccount();
}

QCoro::Task<void> OrvoQuorrelCloudOrbitGateway::mergeOrbits(OrvoOrbitRecord orbit, OrvoOrbitRecord target) {
  checkAccount();
  if (orbit.location != OrvoOrbitLocation::cloud || target.location != OrvoOrbitLocation::cloud) {
    throw OrvoFormatError(QStringLiteral("Choose two Cloud Orbits"));
  }
  const std::shared_ptr<OrvoOrbCloud> cloud = cloud_;
  QCoro::Task<void> merging = cloud->mergeSpheres(orbit.id, target.id);
  co_await std::move(merging);
  // This can throw after the merge itself has finished, so an account error here does not mean
  // that nothing was merged.
  checkAccount();
}

QCoro::Task<void> OrvoQuorrelCloudOrbitGateway::openOrbit(QWidget* context, OrvoOrbitRecord orbit) {
  checkAccount();
  if (orbit.location != OrvoOrbitLocation::cloud || !orvoIsOrbSphereId(orbit.id)) {
    throw OrvoFormatError(QStringLiteral("Invalid Cloud Orbit"));
  }
  // The orbit is validated first, so a bad record throws even when there is no widget to show it
  // on.
  if (!context) co_return;
  const std::shared_ptr<State> state = state_;
  if (orbit.id == u"helix") {
    OrvoNavigator* navigator = OrvoNavigator::maybeOf(context);
    if (!navigator || !services_.makeHelixVault) co_return;
    OrvoHelixVaultPageInputs inputs;
    inputs.authController = state->auth;
    inputs.home = home_;
    // Copied so that the file picking callback refers to no member of the gateway.
    const QString home = home_;
    const orvo::files::FileSearchRunner search = services_.search;
    inputs.pickFile = [home, search](QWidget* pickContext) { return orvo::cloud_files::pickCloudUploadFile(pickContext, home, search); };
    QWidget* page = services_.makeHelixVault(inputs);
    if (!page) co_return;
    QFuture<QVariant> closed = navigator->push(new OrvoRoute(page));
    co_await closed;
    co_return;
  }
  orvo::cloud_files::CloudOrbitScreenParams params;
  params.orbit = orbit;
  params.cloud = cloud_;
  // Unlike the client's own check, this one also turns false on disposal, so an open screen can
  // tell that its gateway is gone.
  params.isCurrent = [state] { return !state->disposed && sameUid(state->auth, state->uid); };
  params.auth = state->auth;
  params.home = home_;
  params.services = services_;
  auto* messenger = new OrvoMessenger;
  messenger->setObjectName(QStringLiteral("cloud-orbit-sheet"));
  auto* screen = new orvo::cloud_files::CloudOrbitScreen(std::move(params));
  screen->setObjectName(QStringLiteral("cloud-orbit-screen"));
  messenger->setChild(screen);
  // The sheet takes 88 percent of the window's height, rounded down: a window 810 high gives 712.
  if (const QWidget* window = context->window()) messenger->setFixedHeight(int(window->height() * 0.88));
  QFuture<QVariant> closed = orvoShowModalBottomSheet(context, messenger, {QStringLiteral("cloud-orbit"), true, false});
  co_await closed;
}
