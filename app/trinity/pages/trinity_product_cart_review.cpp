/*
 * Runs the item sheet and the cart sheet one after the other over a single controller. Each
 * function builds its sheet empty, fills it through a configure closure before showing it, and
 * runs that closure again on every changed signal until the sheet is gone. The product sheet's
 * prepare closure and the code after its closing share a small heap record, which decides whether
 * the cart sheet follows. Controller and page are held weakly, because either can go while a sheet
 * is open.
 */
#include "app/trinity/pages/trinity_product_cart_review.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include "app/common/orvo_error.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_overlays.h"
#include "app/toolkit/orvo_route.h"
#include "app/trinity/pages/trinity_review_sheets.h"
#include "app/trinity/trinity_browser_controller.h"

namespace {

// The modal route holding `content` is the one on top of its navigator.
bool onTop(const QWidget* content) {
  for (auto* navigator = OrvoNavigator::maybeOf(content); navigator;
       navigator = OrvoNavigator::maybeOf(navigator->parentWidget())) {
    for (OrvoRoute* route : navigator->routes()) {
      // Page routes are skipped, so only a modal route can match, and the walk goes on to outer
      // navigators when the nearest one does not hold the content.
      if (route->isPageRoute() || !route->widget()) continue;
      if (route->widget() == content || route->widget()->isAncestorOf(content)) return route->isCurrent();
    }
  }
  return false;
}

}  // namespace

QCoro::Task<void> showTrinityCartReview(TrinityBrowserController* controller, QWidget* context) {
  const QPointer<TrinityBrowserController> browser(controller);
  const QPointer<QWidget> page(context);
  if (!browser || !page) co_return;
  auto* sheet = new TrinityCartSheet(nullptr, false, {});
  const QPointer<TrinityCartSheet> shown(sheet);
  const auto configure = [browser, page, shown] {
    if (!shown) return;
    const bool owned = page && browser && browser->isOwnedByCurrentAccount();
    // Each press looks at the controller again; if it is gone, the throw ends up as the error text
    // of TrinityCartSheet::reconcile.
    TrinityCartSheet::Reconcile reconcile = [browser]() -> QCoro::Task<void> {
      if (!browser) throw TrinityBrowserFailure::fromCode(QStringLiteral("disconnected"));
      auto checking = browser->reconcileCart();
      (void)co_await checking;
    };
    shown->setConfiguration(owned ? browser->cartSnapshot() : nullptr,
                            owned && browser->pendingCartOperationId().has_value(), std::move(reconcile));
  };
  configure();
  QObject::connect(browser, &TrinityBrowserController::changed, sheet, configure);
  QFuture<QVariant> closed = orvoShowModalBottomSheet(page, sheet, {QStringLiteral("walmart-cart-review")});
  co_await closed;
}

QCoro::Task<void> showTrinityProductCartReview(TrinityBrowserController* controller, QWidget* context,
                                               std::function<void()> onCartPrepared,
                                               std::shared_ptr<const TrinityProductSnapshot> reviewed) {
  const QPointer<TrinityBrowserController> browser(controller);
  const QPointer<QWidget> page(context);
  if (!browser || !page) co_return;
  struct Review {
    bool started = false;   // preparation began: the sheet keeps the item it asked about
    bool prepared = false;  // the change was verified
    bool open = true;
  };
  const auto review = std::make_shared<Review>();
  const auto owned = [browser, page] { return page && browser && browser->isOwnedByCurrentAccount(); };

  auto* sheet = new TrinityProductSheet(nullptr, {});
  const QPointer<TrinityProductSheet> shown(sheet);
  const TrinityProductSheet::Prepare prepare =
      [browser, owned, review, shown](std::shared_ptr<const TrinityProductSnapshot> item, int packs) -> QCoro::Task<void> {
    const auto stillReviewing = [&] {
      return owned() && review->open && shown && shown->isVisible() && onTop(shown) &&
             browser->cartPreparationAvailable();
    };
    if (!stillReviewing()) throw OrvoStateError(QStringLiteral("Account or item review changed"));
    // Set before the change is sent: the controller may then drop or replace its product snapshot,
    // and configure would otherwise blank the sheet in the middle of the request.
    review->started = true;
    auto changing = browser->setCartQuantity(std::move(item), packs);
    (void)co_await changing;
    if (stillReviewing()) {
      // Set before closing, since the code after the awaited close reads it. A sheet closed
      // earlier, or an account change, leaves it false and no cart sheet opens.
      review->prepared = true;
      orvoCloseModal(shown);
    }
  };
  const auto configure = [browser, owned, review, shown, reviewed, prepare] {
    if (!shown) return;
    const bool isOwned = owned();
    // Snapshots are compared by pointer, so a second read of the same item held in a new object
    // also expires this sheet.
    const bool current = isOwned && (review->started || browser->productSnapshot() == reviewed);
    const bool offer = isOwned && !review->started && browser->cartPreparationAvailable() &&
                       !browser->pendingCartOperationId().has_value();
    shown->setConfiguration(current ? reviewed : nullptr, offer ? prepare : TrinityProductSheet::Prepare());
  };
  configure();
  QObject::connect(browser, &TrinityBrowserController::changed, sheet, configure);
  QFuture<QVariant> closed = orvoShowModalBottomSheet(page, sheet, {QStringLiteral("walmart-product-review")});
  co_await closed;
  // A preparation still running can no longer mark the review as prepared.
  review->open = false;
  if (!review->prepared || !owned()) co_return;
  if (onCartPrepared) onCartPrepared();
  auto cart = showTrinityCartReview(browser, page);
  co_await cart;
}
