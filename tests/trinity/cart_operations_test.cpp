// The Walmart mode's item and cart observations and its verified cart changes against a loopback
// browser host: a change only for the item just reviewed, one change at a time, a change of unknown
// outcome kept pending until a reconcile verifies it, and observations that last 30 s.
#include <gtest/gtest.h>

#include <QtCore/QSet>
#include <QtTest/QSignalSpy>

#include "tests/support/orvo_qt_printers.h"
#include "tests/trinity/browser_test_kit.h"
#include "tests/trinity/walmart_test_kit.h"

using namespace orvo::test;

namespace {

using Product = std::shared_ptr<const TrinityProductSnapshot>;

struct CartShop : WalmartShop {
  CartShop() { open(); }
  Product review() { return orvo::test::waitFor(controller->reviewProduct()); }
  // The distinct changes asked for: the network layer may send one change's request again when its
  // connection drops, always with the change's own operation id.
  int setQuantityRequests() {
    QSet<std::string> ids;
    for (const RecordedRequest& request : host.http().requests()) {
      if (!request.path.endsWith(QStringLiteral("/cart/set-quantity"))) continue;
      ids.insert(OrvoJson::parse(request.body.toStdString())["operationId"].get<std::string>());
    }
    return int(ids.size());
  }
  int cartQuantity() const { return host.cartItems.isEmpty() ? 0 : host.cartItems.front().second; }
};

TEST(CartOperations, AChangeNeedsTheItemJustReviewed) {
  CartShop shop;
  const Product reviewed = shop.review();
  ASSERT_TRUE(reviewed);
  EXPECT_EQ(shop.controller->productSnapshot(), reviewed);
  EXPECT_EQ(reviewed->productId(), "123456");
  // A tap on the page in between: what was reviewed may no longer be what is shown.
  shop.controller->control(QStringLiteral("tap"), {{"x", 10}, {"y", 10}});
  EXPECT_FALSE(shop.controller->productSnapshot());
  EXPECT_EQ(failureOf(shop.controller->setCartQuantity(reviewed, 1)), "state: Read the selected item again");
  // An older reading than the current one is refused the same way.
  const Product first = shop.review();
  shop.review();
  EXPECT_EQ(failureOf(shop.controller->setCartQuantity(first, 1)), "state: Read the selected item again");
  // So is a reading 30 s old.
  const Product late = shop.review();
  shop.clock.advanceSeconds(30);
  EXPECT_FALSE(shop.controller->productSnapshot());
  EXPECT_EQ(failureOf(shop.controller->setCartQuantity(late, 1)), "state: Read the selected item again");
  EXPECT_EQ(shop.setQuantityRequests(), 0);
  EXPECT_FALSE(shop.controller->pendingCartOperationId());
}

TEST(CartOperations, QuantitiesFromOneTo99AreSentAndVerified) {
  CartShop shop;
  for (const int refused : {0, 100, -1}) {
    EXPECT_EQ(failureOf(shop.controller->setCartQuantity(shop.review(), refused)), "format: Invalid cart quantity")
        << refused;
  }
  EXPECT_EQ(shop.setQuantityRequests(), 0);
  for (const int quantity : {1, 99}) {
    const Product reviewed = shop.review();
    const TrinityCartResult result = orvo::test::waitFor(shop.controller->setCartQuantity(reviewed, quantity));
    EXPECT_TRUE(result.verifies(result.operationId(), *reviewed, quantity));
    EXPECT_EQ(shop.cartQuantity(), quantity);
    const OrvoJson sent = OrvoJson::parse(shop.host.http().requests().last().body.toStdString());
    EXPECT_EQ(sent["quantity"], quantity);
    EXPECT_EQ(sent["offer"], reviewed->toJson());
    // 24 random bytes in Base64url: 32 characters, a new one each time.
    const QString id = QString::fromStdString(sent["operationId"].get<std::string>());
    EXPECT_EQ(id.size(), 32);
    EXPECT_EQ(id, result.operationId());
    EXPECT_FALSE(shop.controller->pendingCartOperationId());
    ASSERT_TRUE(shop.controller->cartSnapshot());
    EXPECT_EQ(shop.controller->cartSnapshot()->items().front().quantity(), quantity);
  }
}

TEST(CartOperations, AChangeLostAfterItWasSentStaysPendingUntilReconciled) {
  CartShop shop;
  shop.host.cartChange = BrowserHostServer::CartChange::LostAfterEffect;
  const QString lost = failureOf(shop.controller->setCartQuantity(shop.review(), 3));
  EXPECT_TRUE(lost == "unknown" || lost == "disconnected") << lost.toStdString();
  EXPECT_EQ(shop.cartQuantity(), 3) << "the host made the change";
  const std::optional<QString> pending = shop.controller->pendingCartOperationId();
  ASSERT_TRUE(pending);
  // No other change goes out while this one's outcome is unknown, not even a verified-looking one.
  shop.host.cartChange = BrowserHostServer::CartChange::Verified;
  EXPECT_EQ(failureOf(shop.controller->setCartQuantity(shop.review(), 4)), "cart_reconciliation_required");
  EXPECT_EQ(shop.setQuantityRequests(), 1);
  EXPECT_EQ(shop.controller->pendingCartOperationId(), pending);

  const TrinityCartResult reconciled = orvo::test::waitFor(shop.controller->reconcileCart());
  EXPECT_EQ(reconciled.operationId(), *pending);
  EXPECT_FALSE(shop.controller->pendingCartOperationId());
  ASSERT_TRUE(shop.controller->cartSnapshot());
  EXPECT_EQ(shop.controller->cartSnapshot()->items().front().quantity(), 3);
  EXPECT_EQ(failureOf(shop.controller->reconcileCart()), "state: No cart change can be reconciled");
  EXPECT_EQ(failureOf(shop.controller->setCartQuantity(shop.review(), 4)), "");
  EXPECT_EQ(shop.cartQuantity(), 4);
}

TEST(CartOperations, OnlyFailuresThatProveNothingChangedClearTheChange) {
  using C = BrowserHostServer::CartChange;
  struct Row {
    C change;
    QString failure;
    bool staysPending;
  };
  for (const Row& row : {Row{C::OfferChanged, "cart_offer_changed", false},
                         Row{C::CapacityReached, "cart_capacity_reached", false},
                         Row{C::OrderPlaced, "unknown", true}}) {
    CartShop shop;
    shop.host.cartChange = row.change;
    EXPECT_EQ(failureOf(shop.controller->setCartQuantity(shop.review(), 2)), row.failure);
    EXPECT_EQ(shop.controller->pendingCartOperationId().has_value(), row.staysPending) << row.failure.toStdString();
    EXPECT_FALSE(shop.controller->cartSnapshot());
  }
}

TEST(CartOperations, ACartObservationLastsThirtySeconds) {
  CartShop shop;
  shop.host.cartItems = {{walmartProductObject(), 2}};
  const std::shared_ptr<const TrinityCartSnapshot> cart = orvo::test::waitFor(shop.controller->reviewCart());
  ASSERT_EQ(cart->items().size(), 1);
  EXPECT_EQ(shop.controller->cartSnapshot(), cart);
  QSignalSpy changes(shop.controller.get(), &TrinityBrowserController::changed);
  shop.clock.advanceSeconds(29);
  EXPECT_EQ(shop.controller->cartSnapshot(), cart);
  EXPECT_EQ(changes.size(), 0);
  shop.clock.advanceSeconds(2);
  EXPECT_FALSE(shop.controller->cartSnapshot());
  EXPECT_EQ(changes.size(), 1) << "the expiry told the listeners once";

  // A cart that claims an order was placed is not an observation at all.
  shop.host.cartOrderPlaced = true;
  EXPECT_EQ(failureOf(shop.controller->reviewCart()), "unknown");
  EXPECT_FALSE(shop.controller->cartSnapshot());
}

TEST(CartOperations, NotInTheGeneralBrowserAndNotForAnotherAccount) {
  CartShop shop;
  const Product reviewed = shop.review();
  shop.signedIn = QStringLiteral("uid-2");
  EXPECT_FALSE(shop.controller->productSnapshot());
  EXPECT_FALSE(shop.controller->cartPreparationAvailable());
  EXPECT_EQ(failureOf(shop.controller->setCartQuantity(reviewed, 1)), "identity_changed");

  TrinityBrowserController::Options options;
  options.transport = std::make_shared<OrvoMacBrowserTransport>(shop.host.origin(), shop.host.clientSslConfiguration(),
                                                                shop.clock);
  options.genericBrowser = true;
  options.clock = &shop.clock;
  TrinityBrowserController general(
      shop.host.origin(), [] { return QStringLiteral("uid-1"); }, QStringLiteral("uid-1"),
      []() -> QCoro::Task<QString> { co_return QStringLiteral("token"); }, std::move(options));
  EXPECT_EQ(failureOf(general.reviewProduct()), "state: Shop actions are unavailable in Vovevi.");
  EXPECT_EQ(failureOf(general.reconcileCart()), "state: Shop actions are unavailable in Vovevi.");
}

}  // namespace
