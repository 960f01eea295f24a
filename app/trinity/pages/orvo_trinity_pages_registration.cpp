#include "app/trinity/pages/orvo_trinity_pages_registration.h"

#include "app/common/orvo_error.h"
#include "app/common/orvo_log.h"
#include "app/ports/orvo_program_pages.h"
#include "app/ports/orvo_remote_browser.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_route.h"
#include "app/trinity/pages/orvo_remote_browser_page.h"
#include "app/trinity/pages/orvo_rozezorir_opener.h"
#include "app/trinity/pages/orvo_trinity_shop_page.h"
#include "app/trinity/pages/orvo_trinity_tube_page.h"
#include "app/trinity/pages/orvo_walmart_page.h"

namespace {

// A new client for the account the page is opened for, and its notes store when signed in; a
// refusal of either opens no page.
QWidget* makeDarirarOdadPage(const OrvoDarirarOdadPageInputs& inputs) {
  try {
    const std::function<QString()> current = inputs.currentAccount;
    OrvoDarirarOdadClient client(
        inputs.cloudCall,
        [current]() -> std::optional<QString> {
          const QString uid = current ? current() : QString();
          if (uid.isEmpty()) return std::nullopt;
          return uid;
        },
        inputs.accountId);
    std::optional<OrvoDarirarOdadNoteStore> store;
    if (inputs.onDeviceNotes) {
      store = OrvoDarirarOdadNoteStore::onDevice(inputs.accountId, [client] { return client.isCurrent(); });
    }
    return new OrvoDarirarOdadPage({client, inputs.initialQuery, inputs.openSource, store, inputs.auth});
  } catch (const OrvoError& error) {
    orvoLog("DarirarOdad", QStringLiteral("The page did not open: ") + error.typeName() + QStringLiteral(": ") +
                               error.message());
    return nullptr;
  }
}

}  // namespace

OrvoRemoteBrowserOpener orvoRemoteBrowserOpener(std::function<OrvoRemoteBrowserPageOptions()> options) {
  return [options](OrvoRemoteBrowserRequest request) -> QCoro::Task<std::optional<OrvoBrowserOAuthCallback>> {
    OrvoNavigator* navigator = request.context ? OrvoNavigator::maybeOf(request.context) : nullptr;
    if (!navigator || !request.controller) throw OrvoStateError(QStringLiteral("The remote browser is unavailable."));
    auto caught = std::make_shared<std::optional<OrvoBrowserOAuthCallback>>();
    auto route = std::make_shared<QPointer<OrvoRoute>>();
    OrvoRemoteBrowserPageInputs inputs;
    inputs.auth = request.controller;
    inputs.ownerUid = request.uid;
    inputs.initialAddress = request.startAddress;
    inputs.oauthRedirect = request.oauthRedirect;
    if (request.oauthRedirect) {
      // The caught result closes the browser: the opener goes on with it.
      inputs.onOAuthCallback = [caught, route](OrvoBrowserOAuthCallback callback) {
        *caught = std::move(callback);
        OrvoRoute* shown = *route;
        if (!shown || !shown->navigator()) return;
        OrvoNavigator* stack = shown->navigator();
        if (stack->currentRoute() == shown) {
          stack->pop();
        } else {
          shown->complete();
          stack->removeRoute(shown);
        }
      };
    }
    auto* page = new OrvoRemoteBrowserPage(std::move(inputs), options ? options() : OrvoRemoteBrowserPageOptions());
    *route = new OrvoRoute(page, QStringLiteral("orvo-remote-browser"));
    QFuture<QVariant> closing = navigator->push(*route);
    co_await std::move(closing);
    co_return *caught;
  };
}

OrvoRemoteBrowserOpener orvoRemoteBrowserOpener() { return orvoRemoteBrowserOpener(std::function<OrvoRemoteBrowserPageOptions()>()); }

void orvoRegisterTrinityPages(OrvoShellRegistry& registry) {
  // The giving program's payment links and provider sign-in open the general browser.
  registry.remoteBrowser = orvoRemoteBrowserOpener();
  registry.pages.set<OrvoTrinityShopPageInputs>(
      [](const OrvoTrinityShopPageInputs& inputs) -> QWidget* { return new OrvoTrinityShopPage(inputs); });
  registry.pages.set<OrvoDarirarOdadPageInputs>(makeDarirarOdadPage);
  // The neighbours are read at each opening, so the order of registration does not matter.
  const OrvoShellRegistry* shell = &registry;
  registry.pages.set<OrvoRozezorirPageInputs>(
      [shell](const OrvoRozezorirPageInputs& inputs) { return RozezorirOpener(shell).open(inputs); });
  // The home gives the workspace no session: it keeps its local draft and simulated tracking.
  registry.pages.set<OrvoWalmartPageInputs>([](const OrvoWalmartPageInputs& inputs) -> QWidget* {
    try {
      return new OrvoWalmartPage(inputs);
    } catch (const OrvoError&) {
      return nullptr;  // an account scope the draft store refuses: the opener takes its refusal path
    }
  });
}
