// Where the paint store keeps its slots: one value per key, read and written off the UI thread.
//
// Paintings run to megabytes, so they stay out of OrvoPreferences (which rewrites its whole file
// on every set): the file storage keeps each key in a file of its own,
// <config>/orvo/paint/<SHA-256 hex of the key>.json (0600, folder 0700).
//
// The base class also keeps what every storage needs the same way: which keys failed to load (their
// value is set aside before anything is written over it) and the order of writes per key (they end
// in the order they were started).
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_completion.h"

class OrvoFolders;

// The largest stored painting read back.
inline constexpr qint64 kOrvoPaintSlotMaxBytes = 256LL * 1024 * 1024;

class OrvoPaintSlotStorage {
 public:
  virtual ~OrvoPaintSlotStorage();

  // The stored bytes, or nothing when the key was never written. Throws when they cannot be read.
  virtual QCoro::Task<std::optional<QByteArray>> read(QString key) = 0;
  // Replaces the value; answers whether it was written.
  virtual QCoro::Task<bool> write(QString key, QByteArray bytes) = 0;
  // Moves the stored value out of the way (kept for recovery, no longer read); answers whether it is
  // out of the way (nothing stored counts).
  virtual QCoro::Task<bool> setAside(QString key) = 0;

  // Bookkeeping for the store (UI thread only).
  void markDamaged(const QString& key) { damaged_.insert(key); }
  bool isDamaged(const QString& key) const { return damaged_.contains(key); }
  void clearDamaged(const QString& key) { damaged_.remove(key); }
  // The write started last for key; a new write waits for it, then takes its place.
  OrvoCompletion<void> lastWrite(const QString& key) const;
  void setLastWrite(const QString& key, OrvoCompletion<void> write) { writes_.insert(key, std::move(write)); }
  void forgetWrite(const QString& key, const OrvoCompletion<void>& write);

 private:
  QSet<QString> damaged_;
  QHash<QString, OrvoCompletion<void>> writes_;
};

class OrvoPaintFileSlotStorage : public OrvoPaintSlotStorage {
 public:
  // folder empty: no usable folder; nothing is stored, reads find nothing and writes answer false.
  explicit OrvoPaintFileSlotStorage(QString folder);
  // <config>/orvo/paint for these folders (empty without a usable home).
  static QString folderFor(const OrvoFolders& folders);
  // The storage of the process's configuration folder, one per folder path.
  static std::shared_ptr<OrvoPaintSlotStorage> forProcess();

  // The file of a key (empty without a folder).
  QString pathFor(const QString& key) const;
  const QString& folder() const { return folder_; }

  QCoro::Task<std::optional<QByteArray>> read(QString key) override;
  QCoro::Task<bool> write(QString key, QByteArray bytes) override;
  QCoro::Task<bool> setAside(QString key) override;

 private:
  QString folder_;
};
