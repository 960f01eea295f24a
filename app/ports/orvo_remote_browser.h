// Opening the remote browser page from a program without linking the browser: the giving pages
// open it for a provider's authorisation and for an invoice's payment; the browser pages fill
// the opener.
#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/ports/orvo_browser_oauth.h"

class OrvoAuthController;
class QWidget;

struct OrvoRemoteBrowserRequest {
  QWidget* context = nullptr;  // the page the browser opens above
  OrvoAuthController* controller = nullptr;
  QString uid;                 // the account the browser session belongs to
  QUrl startAddress;
  // With a redirect the browser catches the navigation to it and closes with its callback.
  std::optional<OrvoBrowserOAuthRedirect> oauthRedirect;
};

// Opens the browser page and finishes when it closes: with the OAuth callback it caught, or none
// (closed by the user, no redirect asked for, the account changed).
using OrvoRemoteBrowserOpener =
    std::function<QCoro::Task<std::optional<OrvoBrowserOAuthCallback>>(OrvoRemoteBrowserRequest request)>;
