// Public web addresses: the only links the system hands to a browser.
#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <optional>

// The address when its scheme is "https" or "http", it has a host, no user name or password before
// the host, and neither the given text nor its full text form holds a control character (0 to 31
// and 127), also percent-encoded in its host, path, query or fragment; otherwise none.
std::optional<QUrl> orvoPublicWebAddress(const QString& address);
