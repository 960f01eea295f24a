// The general browser's address tests and the geometry of the shown frame: which addresses count
// as public websites, the cache that spares re-parsing the same origin and address on every frame
// header, and the transform from a touch on the fitted frame to a page pixel.
#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <array>
#include <optional>

// https, no user info, a host name (never an address literal) with a dot, not ending in a dot,
// no "%", only [a-z0-9.-], no local suffix (localhost, local, internal, lan, home, test, invalid),
// labels of 1..63 characters not starting or ending with "-", and no port other than 443.
bool allowsPublicBrowserUrl(const std::optional<QUrl>& address);

class OrvoBrowserUrlSyntaxCache {
 public:
  // A public address of at most 4,096 characters (lenient parse), or none; the last accepted text
  // answers from the cache.
  std::optional<QUrl> parseUrl(const QString& text);
  // A public origin without port, query or fragment and a path empty or "/"; anything else throws
  // OrvoFormatError "Invalid frame origin".
  QUrl parseOrigin(const QString& text);
  void clear();

 private:
  std::optional<std::pair<QString, QUrl>> origin_;
  std::optional<std::pair<QString, QUrl>> url_;
};

struct TrinityBrowserViewportTransform {
  double boxWidth = 0;
  double boxHeight = 0;
  double scale = 0;
  int frameWidth = 0;
  int frameHeight = 0;
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;

  bool isZero() const { return scale == 0; }
  bool operator==(const TrinityBrowserViewportTransform&) const = default;

  // The frame fitted and centred in the box; the zero transform for sizes that cannot be fitted.
  static TrinityBrowserViewportTransform fromGeometry(int frameWidth, int frameHeight, double boxWidth,
                                                      double boxHeight);
};
