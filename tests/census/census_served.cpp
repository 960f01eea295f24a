// The census rows whose page shows its main state only once a service has answered: the app runs
// against the loopback test servers, whose authority the account controller's configuration
// trusts, and each row waits until its page shows what the replies hold.
#include <QtCore/QCoreApplication>

#include <iostream>

#include <nlohmann/json.hpp>

#include "app/account/orvo_auth_controller.h"
#include "app/common/orvo_clock.h"
#include "app/shell/orvo_app_main.h"
#include "app/shell/real_orvo_home.h"
#include "app/shell/real_orvo_home_openers.h"
#include "tests/census/census_checks.h"
#include "tests/census/census_pages.h"
#include "tests/support/orvo_fake_firebase_backend.h"
#include "tests/support/orvo_test_server.h"
#include "tests/support/orvo_wait.h"

namespace census {
namespace {

using Json = nlohmann::ordered_json;
using orvo::test::FakeFirebaseBackend;
using orvo::test::FunctionReply;
using orvo::test::waitUntil;

const QString kUser = QStringLiteral("census");
const QString kPassword = QStringLiteral("census-password-1");

// The backend project on one loopback server: identity, tokens and the store's functions.
struct Backend {
  orvo::test::TestServer* server = new orvo::test::TestServer(orvo::test::TestServer::Mode::Https, qApp);
  FakeFirebaseBackend backend{OrvoClock::system()};
  Backend() {
    backend.serveOn(*server);
    backend.addAccount(kUser + '@' + QLatin1String(FakeFirebaseBackend::kDomain), kPassword, QStringLiteral("Census"));
    const Json items = Json::array({{{"id", "lamp"}, {"title", "Oil lamp"}, {"ringPrice", 40}, {"category", "Lamps"}},
                                    {{"id", "robe"}, {"title", "Linen robe"}, {"ringPrice", 120}, {"category", "Robes"}}});
    backend.setFunction(QStringLiteral("listOrvoStore"),
                        FunctionReply::result({{"ringCount", 160}, {"items", items}, {"categories", {"Lamps", "Robes"}},
                                               {"hasMore", false}, {"nextCursor", nullptr}}));
    backend.setFunction(QStringLiteral("listOrvoInventory"),
                        FunctionReply::result({{"items", Json::array({{{"id", "ash"}, {"name", "Ash"}, {"quantity", 3}}})}}));
  }
};

Backend& backend() {
  // Lives to the end of the process: the server goes with the application.
  static Backend* one = new Backend;
  return *one;
}

// A row: a page of the main table and the shown widget that says its replies arrived.
struct Row {
  QString page;
  QString state;
  QString shows;
};
const QList<Row> kRows{
    {"rewards/store", "catalogue", "store-category-Robes"},
    {"rewards/inventory", "items", "inventory-info-ash"},
};

bool shows(QWidget* window, const QString& name) {
  for (QWidget* w : shownWidgets(window)) {
    if (w->objectName() == name && !shownRect(w, window).isEmpty()) return true;
  }
  return false;
}

}  // namespace

bool served() { return qEnvironmentVariable("ORVO_CENSUS_SERVED") == QLatin1String("1"); }

std::function<std::unique_ptr<OrvoAuthController>()> servedController() {
  if (!served()) return {};
  return [] {
    OrvoAuthController::Dependencies d;
    d.config = FakeFirebaseBackend::config(*backend().server);
    return OrvoAuthController::signedOut(std::move(d));
  };
}

bool signInServed(QWidget* run) {
  auto* app = qobject_cast<OrvoAppRun*>(run);
  if (!app || !app->authController()) return false;
  OrvoAuthController* auth = app->authController();
  orvo::test::waitFor(auth->signIn(kUser, kPassword));
  return waitUntil([&] { return auth->status() == OrvoAuthStatus::signedIn; }, 10000);
}

QList<Page> withCompanions(const QList<Page>& pages) {
  if (!served()) return pages + statePages(pages);
  QList<Page> rows;
  for (const Row& row : kRows) {
    Opener base;
    for (const Page& p : pages) {
      if (p.name == row.page) base = p.open;
    }
    const QString name = row.page + " [" + row.state + "]";
    if (!base) {
      rows.append({name, [](RealOrvoHomeOpeners&, RealOrvoHome&) { return false; }});
      continue;
    }
    rows.append({name, [base, row](RealOrvoHomeOpeners& o, RealOrvoHome& home) {
                   if (!base(o, home)) return false;
                   if (!waitUntil([&] { return shows(home.window(), row.shows); }, 10000)) {
                     std::cout << "census: " << row.page.toStdString() << " never showed " << row.shows.toStdString() << std::endl;
                     return false;
                   }
                   return true;
                 }});
  }
  return rows;
}

}  // namespace census
