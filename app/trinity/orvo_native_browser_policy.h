// Turns what the user typed into the address bar into an https address, or into a search on the
// web search site. The search site's host is a build value (CMake cache ORVO_BROWSER_SEARCH_HOST,
// empty by default); without one, words typed are refused as an invalid address.
#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

class OrvoNativeBrowserPolicy {
 public:
  static constexpr qsizetype kMaxAddressLength = 2048;

  // The build's search host.
  static QString configuredSearchHost();
  // The address, or OrvoFormatError "Invalid address." / "Unsupported address.".
  static QUrl normalize(const QString& text, const QString& searchHost = configuredSearchHost());
  // https, a host and no user info.
  static bool allows(const QUrl& address);
};
