// What the system learns about the Linux machine it runs on: short /proc files read with strict
// size limits (the pressure-stall files and the boot id), and the kernel and root-storage readers,
// which have no native source in this build.
#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_completion.h"

enum class TrinityPressureFile { bootId, cpu, memory, io };

// In reading order.
inline constexpr TrinityPressureFile kTrinityPressureFiles[] = {TrinityPressureFile::bootId, TrinityPressureFile::cpu,
                                                                TrinityPressureFile::memory, TrinityPressureFile::io};
// The path under the proc root ("sys/kernel/random/boot_id", "pressure/cpu", ...).
QString trinityPressurePath(TrinityPressureFile file);
// 128 bytes for the boot id, 2048 for a pressure file.
qint64 trinityPressureLimit(TrinityPressureFile file);

struct TrinityKernelObservation {
  QString status;
  QMap<QString, QString> facts;
};

struct OrvoRootStorage {
  QMap<QString, QString> facts;
};

// No native source here: status "unavailable", no facts.
QCoro::Task<TrinityKernelObservation> readTrinityKernelNative();
// No native source here: none.
QCoro::Task<std::optional<OrvoRootStorage>> readOrvoRootStorageNative();

// Keeps the last reading of each file against a monotonic clock.
class TrinityPressureObserver {
 public:
  using Reader = std::function<QCoro::Task<std::optional<QString>>(TrinityPressureFile)>;
  struct Previous {
    QString text;
    qint64 atMicros = 0;
  };

  explicit TrinityPressureObserver(Reader reader);

  // Reads every file in order; a file that reads as none keeps no reading.
  QCoro::Task<QMap<TrinityPressureFile, std::optional<QString>>> observe();
  std::optional<Previous> previous(TrinityPressureFile file) const;
  quint64 readings() const { return readings_; }
  quint64 misses() const { return misses_; }

 private:
  Reader reader_;
  QElapsedTimer clock_;
  QMap<TrinityPressureFile, Previous> previous_;
  quint64 readings_ = 0;
  quint64 misses_ = 0;
};

class OrvoTrinityLinuxCollector {
 public:
  static constexpr qint64 kDefaultLimit = 65536;

  explicit OrvoTrinityLinuxCollector(QString procRoot = QStringLiteral("/proc"), QString sysRoot = QStringLiteral("/sys"),
                                     QString osReleasePath = QStringLiteral("/etc/os-release"));

  // At most limit bytes of a regular file (never waiting on anything else), as strict UTF-8,
  // trimmed when asked. A longer file, a missing or unreadable one, or bytes that are not UTF-8
  // read as none: a file is refused, never cut.
  static QCoro::Task<std::optional<QString>> read(QString path, qint64 limit = kDefaultLimit, bool trim = true);
  // The file under the proc root with its own limit, untrimmed.
  QCoro::Task<std::optional<QString>> readPressure(TrinityPressureFile file);

  TrinityPressureObserver& pressure() { return observer_; }
  const QString& procRoot() const { return procRoot_; }
  const QString& sysRoot() const { return sysRoot_; }
  const QString& osReleasePath() const { return osReleasePath_; }

 private:
  QString procRoot_;
  QString sysRoot_;
  QString osReleasePath_;
  std::function<QCoro::Task<std::optional<OrvoRootStorage>>()> rootStorage_ = &readOrvoRootStorageNative;
  std::function<QCoro::Task<TrinityKernelObservation>()> kernel_ = &readTrinityKernelNative;
  TrinityPressureObserver observer_;
};
