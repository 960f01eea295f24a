// The inputs record of the World Giving page, which the home opens from the Rodoze Dizor.
#pragma once

#include <QtCore/QString>
#include <functional>
#include <optional>

#include "app/ports/orvo_remote_browser.h"

class OrvoAuthController;

// The page serves `owner`, the uid signed in when it was built ("" when nobody was);
// `currentUid` answers who is signed in now. Every change of `identity` re-renders the page;
// `auth` goes on to the giving account page, with the browser opener (empty: none yet).
struct OrvoSoravelPageInputs {
  QString owner;
  std::function<std::optional<QString>()> currentUid;
  OrvoAuthController* identity = nullptr;
  OrvoAuthController* auth = nullptr;
  OrvoRemoteBrowserOpener openBrowser;
};
