// The sound package's manifest: the strict validator, the recording queries, and the resolver that
// turns a package-relative path into a checked absolute file path.
#pragma once

#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <array>
#include <memory>
#include <optional>

#include "app/sounds/orvo_os_sound_event.h"

struct OrvoOsSoundAsset {
  QString path;
  QString sha256;
  qint64 bytes = 0;
  double gainDb = 0.0;
};

// Shared and immutable; the engine compares these by identity to tell an event's own list from a
// borrowed one.
using OrvoOsSoundAssetList = std::shared_ptr<const QList<OrvoOsSoundAsset>>;

class OrvoOsSoundThemeManifest {
 public:
  OrvoOsSoundThemeManifest() = default;
  explicit OrvoOsSoundThemeManifest(std::array<OrvoOsSoundAssetList, OrvoOsSoundEvent::kCount> assets);
  // The event's list, or an empty list.
  OrvoOsSoundAssetList assetsFor(OrvoOsSoundEvent event) const;

 private:
  std::array<OrvoOsSoundAssetList, OrvoOsSoundEvent::kCount> assets_{};
};

class OrvoOsSoundLibrary {
 public:
  static constexpr qint64 kMaximumBytes = 200000000;

  // Validates the manifest text against the package's WAV paths (theme wire name, "/", file name);
  // every rejection is a format error with one fixed sentence.
  static std::shared_ptr<const OrvoOsSoundLibrary> parse(const QByteArray& manifestText,
                                                         const QSet<QString>& packageWavPaths);

  int version() const { return version_; }
  qint64 maximumBytes() const { return kMaximumBytes; }
  // The manifest of a packaged theme (awake, lucid, dreaming).
  const OrvoOsSoundThemeManifest& themeManifest(OrvoOsSoundTheme theme) const;

  // The theme's own list; the derived themes use awake's.
  OrvoOsSoundAssetList assetsFor(OrvoOsSoundTheme theme, OrvoOsSoundEvent event) const;
  // What playing chooses from: in a version-2 package most events borrow "navigation_forward".
  OrvoOsSoundAssetList playbackAssetsFor(OrvoOsSoundTheme theme, OrvoOsSoundEvent event) const;

  OrvoOsSoundLibrary(int version, std::array<OrvoOsSoundThemeManifest, 3> themes);

 private:
  int version_;
  std::array<OrvoOsSoundThemeManifest, 3> themes_;
};

// Number of variations a theme must supply for the event in a manifest of that version.
int orvoOsSoundRequiredVariations(OrvoOsSoundEvent event, int version);

// A package-relative path: no NUL, no backslash, not absolute, no trailing "/", no empty, "." or
// ".." segment; with a theme, its first segment must be that theme's wire name.
bool orvoOsSoundSafeRelativePath(const QString& path, std::optional<OrvoOsSoundTheme> expectedTheme = std::nullopt);

class OrvoOsSoundAssetResolver {
 public:
  // The package in the running program's data folder (OrvoProgramLayout): data/assets/assets/common/
  // sounds/v1 beside the executable in a build tree, share/orvo/assets/assets/... in an installed one.
  static OrvoOsSoundAssetResolver fromResolvedExecutable();
  // The package in the given folder; the same checks as for the installed one.
  static OrvoOsSoundAssetResolver fromDirectory(const QString& directory);

  const QString& root() const { return root_; }
  // The canonical absolute path of a regular file inside the root; file-system errors otherwise.
  QString resolve(const QString& relativePath) const;

 private:
  explicit OrvoOsSoundAssetResolver(QString root) : root_(std::move(root)) {}
  QString root_;
};
