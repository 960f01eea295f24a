// What the Walmart tests share: an item as the test retailer's page reports it, and a Walmart-mode
// controller on the LAN transport to a loopback browser host, on a clock the test moves.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>

#include "app/trinity/orvo_mac_browser_transport.h"
#include "app/trinity/trinity_browser_controller.h"
#include "tests/support/orvo_browser_host_server.h"
#include "tests/support/orvo_wait.h"
#include "tests/trinity/trinity_test_retailer.h"

namespace orvo::test {

// One product object of the test retailer.
inline OrvoJson walmartProductObject(const std::string& id = "123456", qint64 priceMinor = 599) {
  return {{"merchant", "walmart"},
          {"productId", id},
          {"productUrl", "https://" + kTestRetailerHost.toStdString() + "/ip/" + id},
          {"name", "Oat Milk"},
          {"pack", "2 Pack"},
          {"unitsPerPack", 2},
          {"purchaseType", "one_time"},
          {"unitPriceMinor", priceMinor},
          {"currency", "USD"},
          {"seller", kTestRetailerSeller.toStdString()},
          {"fulfillmentMethod", "pickup"}};
}

inline OrvoJson walmartProductObservation(const std::string& id = "123456", qint64 priceMinor = 599) {
  return {{"protocol", "trinity.product.v1"}, {"snapshot", walmartProductObject(id, priceMinor)}};
}

// A Walmart-mode controller for "uid-1" whose host offers cart preparation and shows one item.
struct WalmartShop {
  WalmartShop() {
    useTestRetailer();
    host.frameOrigin = QStringLiteral("https://") + kTestRetailerHost;
    host.capabilities["cartPreparationAvailable"] = true;
    host.product = walmartProductObservation();
    TrinityBrowserController::Options options;
    options.transport = std::make_shared<OrvoMacBrowserTransport>(host.origin(), host.clientSslConfiguration(), clock);
    options.accountTransportFactory = [this]() {
      return std::make_shared<OrvoMacBrowserTransport>(host.origin(), host.clientSslConfiguration(), clock);
    };
    options.genericBrowser = false;
    options.clock = &clock;
    controller = std::make_unique<TrinityBrowserController>(
        host.origin(), [this]() { return signedIn; }, QStringLiteral("uid-1"),
        []() -> QCoro::Task<QString> { co_return QStringLiteral("id-token.for-the.account"); }, std::move(options));
  }

  void open() {
    orvo::test::waitFor(controller->open(QStringLiteral("account"), false));
    waitUntil([this] { return host.stream() != nullptr; });
  }
  // The paths of the requests the host received, without the service's base path.
  QStringList requestPaths() {
    QStringList paths;
    for (const RecordedRequest& request : host.http().requests()) {
      paths << QString::fromLatin1(request.method) + QLatin1Char(' ') +
                   request.path.mid(QStringLiteral("/api/v1/trinity/browser/").size());
    }
    return paths;
  }

  OrvoFakeClock clock;
  BrowserHostServer host;
  QString signedIn = QStringLiteral("uid-1");
  std::unique_ptr<TrinityBrowserController> controller;
};

}  // namespace orvo::test
