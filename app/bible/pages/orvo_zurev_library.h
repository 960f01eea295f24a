// The Zurev and Revelation volumes: saved readings in the backend's document store, one collection
// per chapter, read page by page with the signed-in account's ID token as the credential. Shared
// by every account and only ever read.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <functional>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_network.h"

class OrvoClock;

enum class OrvoZurevVolume { zurev, revelation };

// "Zurev", "Revelation"; the volume's name as keys write it ("zurev", "revelation").
QString orvoZurevVolumeTitle(OrvoZurevVolume volume);
QString orvoZurevVolumeName(OrvoZurevVolume volume);

struct OrvoZurevEntry {
  OrvoZurevVolume volume = OrvoZurevVolume::zurev;
  qint64 globalId = 1;  // shown as the verse number
  qint64 chapter = 1;
  QString text;  // exactly as stored, never blank

  // "ZUREV CHAPTER 2 · VERSE 37", "REVELATION 2 · VERSE 37".
  QString heading() const;
  bool operator==(const OrvoZurevEntry&) const = default;
};

struct OrvoZurevLibraryOptions {
  OrvoNetworkOptions network;
  OrvoClock* clock = nullptr;  // the system clock when null; drives the three time limits
};

class OrvoZurevLibrary {
 public:
  // The document root of the backend project (fails when nobody is signed in) and the signed-in
  // account's ID token.
  using RootProvider = std::function<QUrl()>;
  using TokenProvider = std::function<QCoro::Task<QString>()>;

  static constexpr qint64 kConnectLimitMs = 20000;
  static constexpr qint64 kHeadLimitMs = 30000;
  static constexpr qint64 kBodyLimitMs = 30000;
  static constexpr qint64 kReplyCapBytes = 8 * 1024 * 1024;
  // No store can keep one load going for ever.
  static constexpr int kMaxRequestsPerLoad = 10000;

  OrvoZurevLibrary(RootProvider rootProvider, TokenProvider tokenProvider, OrvoZurevLibraryOptions options = {});

  // Every entry of both volumes, Zurev first; chapter collection after chapter collection until
  // the first empty one. Any failure fails the whole load. The task holds copies of what it needs,
  // so it may outlive the library.
  QCoro::Task<QList<OrvoZurevEntry>> load() const;

  // A typed value's whole number: an integer gives itself, a text is read as a 64-bit decimal,
  // anything else (a fraction, 12.0, a text that is no number, nothing) gives 0.
  static qint64 integer(const nlohmann::ordered_json* value);
  // The entry of one document of collection `chapter` of `volume`, or none when a field rule fails.
  static std::optional<OrvoZurevEntry> entryOf(OrvoZurevVolume volume, qint64 chapter,
                                               const nlohmann::ordered_json& document);
  // The collection path below the root: "zurev_book/chapter_3/zurev_verses".
  static QString collectionPath(OrvoZurevVolume volume, qint64 chapter);

 private:
  RootProvider rootProvider_;
  TokenProvider tokenProvider_;
  OrvoZurevLibraryOptions options_;
};
