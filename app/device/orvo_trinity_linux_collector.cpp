/*
 * Reads short files under the proc root as strict text and remembers the last good reading of
 * each. The collector gives its observer a reader that calls readPressure(), which turns a file
 * into a path and a byte limit and passes both to read(). observe() awaits those reads one after
 * another and updates the counters and remembered texts as it goes. The kernel and root-storage
 * readers complete at once with no data.
 */
#include "app/device/orvo_trinity_linux_collector.h"

#include <QtCore/QFile>
#include <QtCore/QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "app/common/orvo_regular_file.h"
#include "app/common/orvo_text.h"

QString trinityPressurePath(TrinityPressureFile file) {
  switch (file) {
    case TrinityPressureFile::bootId: return QStringLiteral("sys/kernel/random/boot_id");
    case TrinityPressureFile::cpu: return QStringLiteral("pressure/cpu");
    case TrinityPressureFile::memory: return QStringLiteral("pressure/memory");
    case TrinityPressureFile::io: return QStringLiteral("pressure/io");
  }
  return QString();
}

qint64 trinityPressureLimit(TrinityPressureFile file) { return file == TrinityPressureFile::bootId ? 128 : 2048; }

QCoro::Task<TrinityKernelObservation> readTrinityKernelNative() {
  co_return TrinityKernelObservation{QStringLiteral("unavailable"), {}};
}

QCoro::Task<std::optional<OrvoRootStorage>> readOrvoRootStorageNative() { co_return std::nullopt; }

TrinityPressureObserver::TrinityPressureObserver(Reader reader) : reader_(std::move(reader)) { clock_.start(); }

QCoro::Task<QMap<TrinityPressureFile, std::optional<QString>>> TrinityPressureObserver::observe() {
  QMap<TrinityPressureFile, std::optional<QString>> seen;
  for (TrinityPressureFile file : kTrinityPressureFiles) {
    auto reading = reader_(file);
    std::optional<QString> text = co_await reading;
    if (text) {
      // Only a successful read replaces the entry, so after a miss previous() still returns the
      // older text with its older time. The time is in microseconds since the observer was built:
      // 2,500,000 ns is stored as 2500.
      previous_.insert(file, Previous{*text, clock_.nsecsElapsed() / 1000});
      ++readings_;
    } else {
      ++misses_;
    }
    seen.insert(file, text);
  }
  co_return seen;
}

std::optional<TrinityPressureObserver::Previous> TrinityPressureObserver::previous(TrinityPressureFile file) const {
  const auto found = previous_.constFind(file);
  if (found == previous_.constEnd()) return std::nullopt;
  return *found;
}

OrvoTrinityLinuxCollector::OrvoTrinityLinuxCollector(QString procRoot, QString sysRoot, QString osReleasePath)
    : procRoot_(std::move(procRoot)),
      sysRoot_(std::move(sysRoot)),
      osReleasePath_(std::move(osReleasePath)),
      observer_([this](TrinityPressureFile file) { return readPressure(file); }) {}

QCoro::Task<std::optional<QString>> OrvoTrinityLinuxCollector::read(QString path, qint64 limit, bool trim) {
  const QByteArray name = QFile::encodeName(path);
  const int fd = orvoOpenRegularFile(name.constData(), O_RDONLY);
  if (fd < 0) co_return std::nullopt;
  QByteArray bytes;
  bool refused = false;
  char chunk[4096];
  // limit + 1 at most: one byte past the limit is enough to refuse the file.
  while (bytes.size() <= limit) {
    // With a limit of 128 the first request is for 129 bytes. A 128-byte file then gets a request
    // for 1 more, reads 0 and is accepted; a 129-byte file is refused.
    const qint64 want = std::min<qint64>(qint64(sizeof chunk), limit + 1 - bytes.size());
    const ssize_t got = ::read(fd, chunk, size_t(want));
    if (got < 0) {
      if (errno == EINTR) continue;
      refused = true;
      break;
    }
    if (got == 0) break;
    if (bytes.size() + got > limit) {
      refused = true;
      break;
    }
    bytes.append(chunk, got);
  }
  ::close(fd);
  if (refused) co_return std::nullopt;
  QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = strict.decode(bytes);
  // The decoder does its work when its result is converted to the QString above, so the error flag
  // can be tested only after that line. Stateless also makes a sequence cut off at the end of the
  // bytes an error.
  if (strict.hasError()) co_return std::nullopt;
  if (trim) text = orvoTrim(text);
  co_return text;
}

QCoro::Task<std::optional<QString>> OrvoTrinityLinuxCollector::readPressure(TrinityPressureFile file) {
  auto reading = read(procRoot_ + QLatin1Char('/') + trinityPressurePath(file), trinityPressureLimit(file), false);
  co_return co_await reading;
}
