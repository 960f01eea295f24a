/*
 * Checks the product and cart review sheets by clicking them in a real window and reading back the
 * texts and button states they show. Observations come from parsed JSON, and each sheet is handed
 * a callback that returns HeldCall::run(). That call stays suspended until the test finishes it,
 * so a test can look at the busy sheet, or swap its observation, between the click and the
 * outcome. The call must be armed before the click that starts it, since run() waits on the
 * promise that arm() made.
 */
#include <gtest/gtest.h>

#include <QtCore/QPromise>
#include <QtTest/QTest>
#include <QtWidgets/QVBoxLayout>

#include <nlohmann/json.hpp>
#include <qcoro/qcorofuture.h>

#include "app/common/orvo_error.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_theme_scope.h"
#include "app/trinity/pages/trinity_review_sheets.h"
#include "app/trinity/trinity_retail_observations.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"
#include "tests/trinity/trinity_test_retailer.h"

using Json = nlohmann::ordered_json;
using orvo::test::waitUntil;

namespace {

// Prices are in cents: 599 is shown as $5.99 and 5 as $0.05. The id also ends up in the name of
// the cart's row widget, as in cart-item-42.
Json sheetProduct(const std::string& id, qint64 cents, const char* name = "Oat Milk") {
  return {{"merchant", "walmart"},       {"productId", id},       {"productUrl", "https://www.retailer.test/ip/" + id},
          {"name", name},                {"pack", "2 Pack"},      {"unitsPerPack", 2},
          {"purchaseType", "one_time"},  {"unitPriceMinor", cents}, {"currency", "USD"},
          {"seller", "Retailer.test"},   {"fulfillmentMethod", "delivery"}};
}

std::shared_ptr<const TrinityProductSnapshot> productSnapshot(const std::string& id = "42", qint64 cents = 5,
                                                              const char* name = "Oat Milk") {
  return std::make_shared<const TrinityProductSnapshot>(TrinityProductSnapshot::parse(
      Json{{"protocol", "trinity.product.v1"}, {"snapshot", sheetProduct(id, cents, name)}}));
}

// Takes an array of {offer, quantity} objects. An empty array still parses to a snapshot, one of
// an empty cart, which the sheet words differently from a null pointer.
std::shared_ptr<const TrinityCartSnapshot> cartSnapshot(Json items) {
  return std::make_shared<const TrinityCartSnapshot>(TrinityCartSnapshot::parse(
      Json{{"protocol", "trinity.cart.v1"},
           {"snapshot",
            {{"merchant", "walmart"}, {"currency", "USD"}, {"cartId", "c1"}, {"revision", "r1"}, {"items", items}}},
           {"orderPlaced", false}}));
}

// A call the test finishes: it completes, or fails, when the test says so.
struct HeldCall {
  std::shared_ptr<QPromise<void>> promise;
  bool fails = false;
  int calls = 0;
  // A finished promise cannot be used again, so a second held call needs arm() again before its
  // click. It leaves fails and calls alone; calls therefore counts over the whole test.
  void arm() {
    promise = std::make_shared<QPromise<void>>();
    promise->start();
  }
  QCoro::Task<void> run() {
    ++calls;
    // The local copy keeps this call tied to the promise it began with, even if arm() replaces the
    // member while it waits.
    const auto held = promise;
    co_await held->future();
    if (fails) throw OrvoStateError(QStringLiteral("not verified"));
  }
  void finish(bool failing) {
    // The flag goes first: finishing the promise lets run() go on, and it then reads fails to
    // choose between returning and throwing.
    fails = failing;
    promise->finish();
  }
};

// Visibility is judged against the window even when root is a single row. The order is that of
// findChildren, which the cart test relies on when it compares a row's whole list.
QStringList shownTexts(const QWidget* root) {
  QStringList texts;
  for (const OrvoText* text : root->findChildren<OrvoText*>()) {
    if (text->isVisibleTo(root->window()) && !text->text().isEmpty()) texts.append(text->text());
  }
  return texts;
}

// Tests create sheets with new and do not delete them: place() puts them in the window's layout,
// which makes the window their parent, and the window goes with the fixture.
class ReviewSheets : public ::testing::Test {
 protected:
  void SetUp() override {
    orvo::test::useTestRetailer();
    window = std::make_unique<QWidget>();
    window->resize(480, 900);
    column = new QVBoxLayout(window.get());
  }
  void place(QWidget* sheet) {
    column->addWidget(sheet);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  OrvoButton* button(const char* name) { return window->findChild<OrvoButton*>(QString::fromLatin1(name)); }
  // A click delivered to the window, where the user's pointer arrives.
  void click(QWidget* target) {
    ASSERT_TRUE(target);
    // The target's centre is mapped to window coordinates and the press goes through the window,
    // so a disabled button is hit as a user would hit it and must ignore the click by itself.
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window.get(), target->rect().center()));
    QCoreApplication::processEvents();
  }

  std::unique_ptr<QWidget> window;
  QVBoxLayout* column = nullptr;
};

// Follows one sheet from its first observation through a prepared cart to a second observation.
// The upper end of the range is also tried with a click that must change nothing.
TEST_F(ReviewSheets, TheProductSheetCountsPacksWithinOneToNinetyNine) {
  HeldCall prepare;
  prepare.arm();
  std::shared_ptr<const TrinityProductSnapshot> asked;
  int askedPacks = 0;
  auto* sheet = new TrinityProductSheet(productSnapshot(), [&](std::shared_ptr<const TrinityProductSnapshot> s, int packs) {
    asked = std::move(s);
    askedPacks = packs;
    return prepare.run();
  });
  place(sheet);
  const QStringList texts = shownTexts(window.get());
  for (const char* expected : {"Walmart item observation", "Oat Milk", "2 Pack · 2 unit(s) per pack",
                               "One-time purchase · $0.05 per pack", "Sold and shipped by Retailer.test",
                               "Selected fulfillment: delivery", "Quantity is the number of the observed packs.",
                               "1 pack(s)"}) {
    EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
  }
  EXPECT_FALSE(button("product-quantity-decrease")->isEnabled()) << "minus at 1 pack";
  EXPECT_TRUE(button("product-quantity-increase")->isEnabled());
  // Ninety-eight clicks take the count from 1 to 99.
  for (int i = 1; i < 99; ++i) click(button("product-quantity-increase"));
  EXPECT_EQ(sheet->quantity(), 99);
  EXPECT_FALSE(button("product-quantity-increase")->isEnabled()) << "plus at 99 packs";
  click(button("product-quantity-increase"));
  EXPECT_EQ(sheet->quantity(), 99);
  click(button("product-quantity-decrease"));
  EXPECT_EQ(sheet->quantity(), 98);

  click(button("product-prepare-cart"));
  EXPECT_EQ(prepare.calls, 1);
  EXPECT_EQ(askedPacks, 98);
  EXPECT_EQ(button("product-prepare-cart")->text(), QStringLiteral("Checking cart…"));
  EXPECT_FALSE(button("product-prepare-cart")->isEnabled());
  click(button("product-prepare-cart"));
  EXPECT_EQ(prepare.calls, 1) << "one call at a time";

  prepare.finish(false);
  // The coroutine may go on only when the event loop runs, so the result is waited for and not
  // read right after finish().
  ASSERT_TRUE(waitUntil([&] { return !sheet->isBusy(); }));
  // Prepared once: inactive until a new observation, although the change succeeded.
  EXPECT_FALSE(button("product-prepare-cart")->isEnabled());
  EXPECT_FALSE(button("product-quantity-decrease")->isEnabled());
  EXPECT_FALSE(button("product-quantity-increase")->isEnabled());
  EXPECT_EQ(button("product-prepare-cart")->text(), QStringLiteral("Prepare cart quantity"));
  EXPECT_TRUE(shownTexts(window.get()).contains(QStringLiteral(
      "The cart request needs a verified cart observation. Check its current state on Walmart; this request does not "
      "place an order.")));
  EXPECT_TRUE(sheet->message().isEmpty());

  // A new observation undoes the spent state: the quantity falls back from 98 to 1 and the cart
  // button works again. The price of 100000000 cents must read $1000000.00, in full and without
  // group separators.
  sheet->setConfiguration(productSnapshot("43", 100000000), [&](std::shared_ptr<const TrinityProductSnapshot>, int) {
    return prepare.run();
  });
  EXPECT_EQ(sheet->quantity(), 1);
  EXPECT_TRUE(sheet->isActive());
  EXPECT_TRUE(button("product-prepare-cart")->isEnabled());
  EXPECT_TRUE(shownTexts(window.get()).contains(QStringLiteral("One-time purchase · $1000000.00 per pack")));
}

TEST_F(ReviewSheets, AFailedPreparationSaysSoOnlyForTheObservationItWasFor) {
  HeldCall prepare;
  prepare.arm();
  const auto first = productSnapshot();
  auto* sheet = new TrinityProductSheet(first, [&](std::shared_ptr<const TrinityProductSnapshot>, int) {
    return prepare.run();
  });
  place(sheet);
  click(button("product-prepare-cart"));
  prepare.finish(true);
  ASSERT_TRUE(waitUntil([&] { return !sheet->isBusy(); }));
  EXPECT_EQ(sheet->message(), QStringLiteral("We could not verify the cart change. Check the current cart on Walmart "
                                             "before another change."));
  EXPECT_FALSE(sheet->isActive()) << "a failed change is not repeated from this observation";

  // A late failure for an observation the sheet no longer shows leaves no message.
  const auto second = productSnapshot("44");
  sheet->setConfiguration(second, [&](std::shared_ptr<const TrinityProductSnapshot>, int) { return prepare.run(); });
  // The callbacks share one HeldCall, so it is armed anew for the second observation; the earlier
  // promise is already finished and would not hold the call.
  prepare.arm();
  click(button("product-prepare-cart"));
  // Replaces the observation while the call for 44 is still held. With no callback the sheet for
  // 45 is inactive from the start, so neither a message nor an active button may come from the
  // failure that follows.
  sheet->setConfiguration(productSnapshot("45"), {});
  prepare.finish(true);
  ASSERT_TRUE(waitUntil([&] { return !sheet->isBusy(); }));
  EXPECT_TRUE(sheet->message().isEmpty());
  EXPECT_FALSE(sheet->isActive()) << "no onPrepare";

  sheet->setConfiguration(nullptr, {});
  EXPECT_TRUE(shownTexts(window.get()).contains(
      QStringLiteral("This observation expired or the page changed. Read the item again.")));
  EXPECT_FALSE(button("product-prepare-cart")->isEnabled());
}

// A pending change gives the cart sheet its check button. The first check fails with the pending
// state unchanged and must show an error; the second fails after that state was cleared and must
// show nothing.
TEST_F(ReviewSheets, TheCartSheetShowsEachItemAndReChecksAPendingChange) {
  HeldCall check;
  check.arm();
  const auto cart = cartSnapshot(Json::array({{{"offer", sheetProduct("42", 599, "Oat Milk")}, {"quantity", 3}},
                                              {{"offer", sheetProduct("77", 5, "Tea")}, {"quantity", 1}}}));
  auto* sheet = new TrinityCartSheet(cart, true, [&] { return check.run(); });
  place(sheet);
  const QWidget* oat = window->findChild<QWidget*>(QStringLiteral("cart-item-42"));
  const QWidget* tea = window->findChild<QWidget*>(QStringLiteral("cart-item-77"));
  ASSERT_TRUE(oat && tea);
  EXPECT_EQ(shownTexts(oat), (QStringList{QStringLiteral("Oat Milk"), QStringLiteral("Quantity: 3"),
                                          QStringLiteral("2 Pack · 2 unit(s) per pack"),
                                          QStringLiteral("One-time purchase · $5.99 per pack"),
                                          QStringLiteral("Sold and shipped by Retailer.test"),
                                          QStringLiteral("Selected fulfillment: delivery")}));
  EXPECT_TRUE(shownTexts(window.get()).contains(QStringLiteral(
      "A cart change is still unverified. Check its current state before changing the cart or continuing checkout.")));

  click(button("cart-reconcile"));
  EXPECT_EQ(check.calls, 1);
  EXPECT_EQ(button("cart-reconcile")->text(), QStringLiteral("Checking current cart…"));
  EXPECT_FALSE(button("cart-reconcile")->isEnabled());
  check.finish(true);
  ASSERT_TRUE(waitUntil([&] { return !sheet->isBusy(); }));
  const QString failure = QStringLiteral(
      "The cart state could not be verified. Check Walmart before continuing; no cart change was repeated.");
  EXPECT_EQ(sheet->errorMessage(), failure);
  EXPECT_TRUE(shownTexts(window.get()).contains(failure));
  const auto* error = window->findChild<OrvoText*>(QStringLiteral("cart-error"));
  EXPECT_EQ(error->effectiveStyle().color, OrvoThemeScope::of(sheet)->colorScheme.error);

  // The check may run again; a late failure after the pending state changed is dropped.
  check.arm();
  click(button("cart-reconcile"));
  EXPECT_TRUE(sheet->errorMessage().isEmpty());
  sheet->setConfiguration(cart, false, [&] { return check.run(); });
  check.finish(true);
  ASSERT_TRUE(waitUntil([&] { return !sheet->isBusy(); }));
  EXPECT_TRUE(sheet->errorMessage().isEmpty());
  EXPECT_FALSE(button("cart-reconcile")->isVisibleTo(window.get()));
}

// An empty cart and a lost observation are separate states: a snapshot with no items, and a null
// pointer. The sentence of the first must not remain when the second is set, while the price
// notice is expected even without a snapshot.
TEST_F(ReviewSheets, TheCartSheetSaysWhenTheCartIsEmptyOrTheObservationIsGone) {
  auto* sheet = new TrinityCartSheet(cartSnapshot(Json::array()), false, {});
  place(sheet);
  EXPECT_TRUE(shownTexts(window.get()).contains(QStringLiteral("The observed cart is empty.")));
  EXPECT_FALSE(button("cart-reconcile")->isVisibleTo(window.get()));
  sheet->setConfiguration(nullptr, false, {});
  QCoreApplication::processEvents();
  const QStringList texts = shownTexts(window.get());
  EXPECT_TRUE(texts.contains(QStringLiteral("This cart observation expired or the page changed. Read the cart again.")));
  EXPECT_FALSE(texts.contains(QStringLiteral("The observed cart is empty.")));
  EXPECT_TRUE(texts.contains(QStringLiteral("Prices and availability may change. Review the final total on Walmart "
                                            "before buying. Viewing or checking this cart does not place an order.")));
}

}  // namespace
