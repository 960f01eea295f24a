// The product and cart review of the Walmart workspace: the item the user reviewed in a sheet that
// can ask once for a number of packs in the cart, and, when that change was verified, the cart as
// the retailer now shows it, with a re-check of a change still pending. Both sheets follow the
// controller and show nothing once the account, the session or the observation moved on.
#pragma once

#include <QtCore/QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class QWidget;
class TrinityBrowserController;
class TrinityProductSnapshot;

// Completes when the sheets are closed. `onCartPrepared` runs between them, once the cart change
// was verified and the review is still the current account's.
QCoro::Task<void> showTrinityProductCartReview(TrinityBrowserController* controller, QWidget* context,
                                               std::function<void()> onCartPrepared,
                                               std::shared_ptr<const TrinityProductSnapshot> reviewed);

// The cart sheet over the controller's cart observation (Review cart and the review above).
QCoro::Task<void> showTrinityCartReview(TrinityBrowserController* controller, QWidget* context);
