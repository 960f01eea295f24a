// Ties a folder on removable storage to the mount it was opened on, so nothing is written to a
// card that was removed, swapped or remounted since.
//
//   std::shared_ptr<OrvoOrbSdGuard> guard = co_await OrvoOrbSdGuard::capture(folder);  // on opening
//   ...
//   co_await guard->validate();  // before every write there; throws once the card changed
//
// Every refusal is OrvoStateError with exactly kOrvoSdUnavailable. A guard that failed once stays
// failed: the user must reopen the card, which captures a new guard. During capture a time-out of
// a step (each has 5 s) is passed on as OrvoFileTimeoutError. The mount identity compares the
// mount's line of "/proc/self/mountinfo" (mount id, device, root, point, type, source), so a card
// remounted or swapped at the same place is noticed too.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

inline constexpr char kOrvoSdUnavailable[] =
    "The selected SD card is unavailable or changed. Reopen it before continuing.";

// Where a guard reads the machine from. Each runs on the folder layer's worker pool with a 5 s
// limit, so it must be safe on any thread. Empty members take the system's own.
struct OrvoOrbSdSources {
  std::function<QStringList()> discoverMounts;                   // the removable mount points
  std::function<std::optional<QByteArray>()> readMountInfo;      // the mount table, or nothing
  std::function<std::optional<QString>(QString)> resolvePath;  // all links resolved, or nothing
  int limitMs = 5000;
};

class OrvoOrbSdGuard : public std::enable_shared_from_this<OrvoOrbSdGuard> {
 public:
  // A validated guard for a path on removable storage.
  static QCoro::Task<std::shared_ptr<OrvoOrbSdGuard>> capture(QString path, OrvoOrbSdSources sources = {});

  // Completes when the card is still the one captured; otherwise throws the unavailable error and
  // the guard is invalid from then on. Safe to call from several callers at once.
  QCoro::Task<void> validate();

  const QString& mount() const { return mount_; }
  const std::optional<QString>& canonical() const { return canonical_; }
  const std::optional<QStringList>& identity() const { return identity_; }
  bool invalidated() const { return invalidated_; }

  // The rules, public for tests.
  // "/" + segments without "." or "..", runs of "/" made one, no final "/"; throws otherwise.
  static QString normalizePath(const QString& path);
  // The identity of a mount in a mount table's text; throws unless exactly one line is the mount's.
  static QStringList mountIdentity(const QString& table, const QString& mount);

  OrvoOrbSdGuard(QString mount, std::optional<QString> canonical, std::optional<QStringList> identity,
                 OrvoOrbSdSources sources);

 private:
  QCoro::Task<void> check();

  QString mount_;
  std::optional<QString> canonical_;
  std::optional<QStringList> identity_;
  OrvoOrbSdSources sources_;
  std::atomic<bool> invalidated_{false};
};
