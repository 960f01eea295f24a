// Opening protected items: the plain bytes of local and cloud items after verification, the local
// opener's private plain copy, and the viewer that locks itself when the account changes.
#include <QtCore/QCryptographicHash>
#include <QtCore/QFuture>
#include <QtCore/QTimer>
#include <QtWidgets/QBoxLayout>
#include <exception>
#include <qcoro/qcorofuture.h>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/files/orvo_file_viewer_screen.h"
#include "app/helix/orvo_helix_local.h"
#include "app/helix/pages/orvo_helix_dialog_parts.h"
#include "app/helix/pages/orvo_helix_pages.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"

using nlohmann::ordered_json;

namespace {

// A protected local file after verification: what decrypting it needs and the state to mend after.
struct HelixUnlockedLocal {
  OrvoHelixClient client;
  OrvoHelixTarget target;
  QString identity;
  // The answer from before verification. helixFinishPending later reads its phase to decide
  // whether the backend still has to be told.
  ordered_json status;
  OrvoHelixKey key;
};

// Identifies the file, asks the backend for its state, has the user verify and returns the key. An
// empty result means just one thing, that the file carries no Helix identity; cancelling, a closed
// view and missing protection state are thrown, so callers cannot mistake them for an ordinary
// file.
QCoro::Task<std::optional<HelixUnlockedLocal>> helixUnlockLocal(QPointer<QWidget> page, OrvoAuthController* auth,
                                                                QString file, OrvoHelixEnvironment environment) {
  QCoro::Task<std::optional<QString>> probing = orvoLocalHelixIdentity(file);
  const std::optional<QString> identity = co_await std::move(probing);
  if (!identity) co_return std::nullopt;
  const OrvoHelixClient client = environment.client(auth);
  const OrvoHelixTarget target = orvoHelixTargetFromIdentity(*identity, client.uid());
  QCoro::Task<ordered_json> asking = client.request(QStringLiteral("status"), target);
  const ordered_json status = co_await std::move(asking);
  // The file itself has an identity, so a backend that does not report protection is treated as an
  // error and not as permission to open it as plain.
  if (!orvoHelixFlag(status, "protected")) throw OrvoStateError(QStringLiteral("Protected file state unavailable"));
  // The view may have closed during the requests, and verification needs a living widget.
  if (!page) throw OrvoStateError(QStringLiteral("View closed"));
  QCoro::Task<std::optional<ordered_json>> verifying = orvoVerifyHelix(page, client, target, status, environment);
  const std::optional<ordered_json> reply = co_await std::move(verifying);
  if (!reply) throw OrvoStateError(QStringLiteral("Unlock cancelled"));
  HelixUnlockedLocal unlocked{client, target, *identity, status, OrvoHelixKey::fromBase64(orvoHelixString(*reply, "key"))};
  co_return unlocked;
}

// A file decrypted after the backend never heard that its protection finished: tell it now.
QCoro::Task<void> helixFinishPending(const HelixUnlockedLocal& unlocked) {
  unlocked.client.check();
  // Both callers come here only after decryption has succeeded, so a pending protection is
  // reported as finished only for a file that was actually readable. In other phases there is
  // nothing to send.
  if (orvoHelixString(unlocked.status, "phase") != u"pending") co_return;
  const ordered_json finish = {{"identity", unlocked.identity.toStdString()}};
  QCoro::Task<ordered_json> finishing = unlocked.client.request(QStringLiteral("finishLocal"), unlocked.target, finish);
  co_await std::move(finishing);
}

// Pushes a viewer page on the nearest navigator and waits until it is gone.
QCoro::Task<void> helixShowPage(QPointer<QWidget> page, std::function<QWidget*()> make) {
  // Without a page or navigator it returns before make() is called, so no viewer is created that
  // nobody would own.
  OrvoNavigator* navigator = page ? OrvoNavigator::maybeOf(page) : nullptr;
  if (!navigator) co_return;
  QFuture<QVariant> closed = navigator->push(new OrvoRoute(make(), QStringLiteral("helix-viewer")));
  co_await closed;
}

}  // namespace

// Returns the decrypted bytes without opening a viewer, or nothing for a file without a Helix
// identity. A failure while reporting the pending protection also withholds the bytes, since it is
// thrown before the return.
QCoro::Task<std::optional<QByteArray>> orvoHelixLocalBytes(QWidget* context, OrvoAuthController* auth, QString file,
                                                           OrvoHelixEnvironment environment) {
  QCoro::Task<std::optional<HelixUnlockedLocal>> unlocking = helixUnlockLocal(context, auth, file, environment);
  std::optional<HelixUnlockedLocal> unlocked = co_await std::move(unlocking);
  if (!unlocked) co_return std::nullopt;
  QCoro::Task<QByteArray> reading = orvoReadHelixFile(file, unlocked->key, unlocked->identity);
  QByteArray plain = co_await std::move(reading);
  QCoro::Task<void> finishing = helixFinishPending(*unlocked);
  co_await std::move(finishing);
  co_return plain;
}

// Opens an ordinary file directly. A protected one is decrypted into a private folder that exists
// only as long as the viewer: unlock, make the folder, decrypt, report, show, remove.
QCoro::Task<void> orvoOpenHelixLocal(QWidget* context, OrvoAuthController* auth, QString file, OrvoHelixEnvironment environment) {
  QPointer<QWidget> page(context);
  QPointer<OrvoAuthController> controller(auth);
  // Remembered before the first wait, to be compared with the account signed in once decryption is
  // done.
  const std::optional<QString> uid = auth ? auth->uid() : std::nullopt;
  QCoro::Task<std::optional<HelixUnlockedLocal>> unlocking = helixUnlockLocal(page, auth, file, environment);
  std::optional<HelixUnlockedLocal> unlocked = co_await std::move(unlocking);
  if (!unlocked) {
    const OrvoFileMediaHooks media = environment.media;
    std::function<QWidget*()> plainViewer = [file, controller, media] {
      return new OrvoFileViewerScreen(file, {}, controller.data(), media);
    };
    QCoro::Task<void> showing = helixShowPage(page, plainViewer);
    co_await std::move(showing);
    co_return;
  }
  // Tested before the folder is created, so leaving here needs no removal.
  if (!page) co_return;
  QCoro::Task<QString> making = orvoMakeHelixPrivateFolder(QStringLiteral("orvo-helix-view-"), QStringLiteral("Cannot secure viewer"));
  const QString folder = co_await std::move(making);
  // C++ does not allow co_await inside a catch handler, so the exception is kept here, the folder
  // is removed outside the handler, and the failure is rethrown last.
  std::exception_ptr failure;
  try {
    QCoro::Task<QString> opening = orvoOpenHelixFileInto(file, folder, unlocked->key, unlocked->identity);
    const QString plain = co_await std::move(opening);
    QCoro::Task<void> finishing = helixFinishPending(*unlocked);
    co_await std::move(finishing);
    // Signing out or switching accounts while decryption ran must not show the first account's
    // file to the next one. The viewer starts watching for changes only once it is built.
    if (!controller || controller->status() != OrvoAuthStatus::signedIn || controller->uid() != uid) {
      throw OrvoStateError(QStringLiteral("Account changed"));
    }
    std::function<QWidget*()> protectedViewer = [controller, plain] { return new OrvoHelixViewer(controller.data(), plain); };
    QCoro::Task<void> showing = helixShowPage(page, protectedViewer);
    // The wait lasts until the viewer's route is gone. Going on sooner would remove the plain file
    // while it is still being shown.
    co_await std::move(showing);
  } catch (...) {
    failure = std::current_exception();
  }
  // The plain copy goes whatever happened.
  QCoro::Task<bool> removing = orvoRemoveHelixFolder(folder);
  co_await std::move(removing);
  if (failure) std::rethrow_exception(failure);
}

// Downloads a cloud item's bytes in the order status, repair if pending, verification, allowance
// for vault items, transfer. An empty result means that the item is not protected; refusals and
// cancelling are thrown.
QCoro::Task<std::optional<QByteArray>> orvoHelixCloudBytes(QWidget* context, OrvoAuthController* auth, OrvoHelixTarget target,
                                                           OrvoHelixEnvironment environment) {
  QPointer<QWidget> page(context);
  const OrvoHelixClient client = environment.client(auth);
  QCoro::Task<ordered_json> asking = client.request(QStringLiteral("status"), target);
  const ordered_json status = co_await std::move(asking);
  if (!orvoHelixFlag(status, "protected")) co_return std::nullopt;
  // Local targets are left out because their pending phase is settled by finishLocal after
  // decryption, in helixFinishPending.
  if (orvoHelixString(status, "phase") == u"pending" && target.kind != u"local") {
    QCoro::Task<ordered_json> repairing = client.request(QStringLiteral("repair"), target);
    co_await std::move(repairing);
  }
  if (!page) throw OrvoStateError(QStringLiteral("View closed"));
  QCoro::Task<std::optional<ordered_json>> verifying = orvoVerifyHelix(page, client, target, status, environment);
  const std::optional<ordered_json> reply = co_await std::move(verifying);
  if (!reply) throw OrvoStateError(QStringLiteral("Unlock cancelled"));
  if (orvoHelixFlag(status, "vault")) {
    // The allowance is asked before any byte moves; the key depends only on the grant, so a retry
    // of the same unlock is counted once.
    const QByteArray digest =
        QCryptographicHash::hash(orvoHelixString(*reply, "grant").toUtf8(), QCryptographicHash::Sha256).toHex();
    // The idempotency key is the fixed prefix followed by 64 hex digits of the grant's SHA-256, so
    // the same grant gives the same key without the grant itself appearing in it. A reply without
    // "bytes" sends null.
    const ordered_json transfer = {{"bytes", reply->value("bytes", ordered_json())},
                                   {"service", "orbs"},
                                   {"idempotencyKey", "helix-download-" + digest.toStdString()}};
    QCoro::Task<ordered_json> recording = client.callFunction(QStringLiteral("recordOsTransfer"), transfer);
    const ordered_json allowance = co_await std::move(recording);
    // Anything but a plain true counts as refusal, and throwing here keeps the download from
    // starting.
    if (!orvoHelixFlag(allowance, "allowed")) throw OrvoStateError(QStringLiteral("The cloud transfer allowance is unavailable."));
  }
  QCoro::Task<QByteArray> downloading = client.download(*reply);
  QByteArray plain = co_await std::move(downloading);
  co_return plain;
}

// Wraps the file viewer and ties it to the account signed in at this moment: uid_ is kept so that
// each later change signal can be compared with it.
OrvoHelixViewer::OrvoHelixViewer(OrvoAuthController* auth, QString path, QWidget* parent)
    : QWidget(parent), auth_(auth), uid_(auth ? auth->uid() : std::nullopt) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  viewer_ = new OrvoFileViewerScreen(path, {}, nullptr, {});
  layout->addWidget(viewer_);
  if (auth) connect(auth, &OrvoAuthController::changed, this, &OrvoHelixViewer::accountChanged);
}

void OrvoHelixViewer::accountChanged() {
  if (!visible_) return;
  // The controller also signals changes that leave the same user signed in; those keep the file
  // open.
  if (auth_ && auth_->status() == OrvoAuthStatus::signedIn && auth_->uid() == uid_) return;
  // Dropped before the rest, so later signals return at the top and the locked text is added only
  // once.
  visible_ = false;
  // Deleted at once and not with deleteLater, so the content is gone before control returns to the
  // event loop.
  delete viewer_;
  viewer_ = nullptr;
  auto* locked = new OrvoText(QStringLiteral("This file is locked."));
  locked->setObjectName(QStringLiteral("helix-viewer-locked"));
  locked->setAlignment(Qt::AlignCenter);
  layout()->addWidget(locked);
  // Popping the route may destroy this widget, so it waits until the signal handler has returned.
  // With this object as the timer's context, the call is dropped if the widget goes first.
  QTimer::singleShot(0, this, &OrvoHelixViewer::closeAbove);
}

void OrvoHelixViewer::closeAbove() {
  OrvoNavigator* navigator = OrvoNavigator::maybeOf(this);
  if (!navigator) return;
  OrvoRoute* own = nullptr;
  for (OrvoRoute* route : navigator->routes()) {
    if (route->widget() == this || (route->widget() && route->widget()->isAncestorOf(this))) own = route;
  }
  if (!own) return;
  // Whatever was opened above the viewer goes first, which leaves its own route on top.
  navigator->popUntil([own](OrvoRoute* route) { return route == own; });
  // The viewer's route is popped only if it really is on top and the navigator can pop; otherwise
  // the page stays with the locked text.
  if (navigator->currentRoute() == own && navigator->canPop()) navigator->pop();
}
