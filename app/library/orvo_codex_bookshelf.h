// The Zovud bookshelf: the user's favourite works (of any collection) kept in the preference store,
// one shelf per account and one for the signed-out device. Every change re-reads the stored value
// and runs after the previous change to the same key, across all instances in the process, so two
// screens holding one account's shelf never lose each other's changes. A stored value that does
// not read back is never rewritten: opening and changing that shelf fail with its sentence.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/library/orvo_codex_records.h"

class OrvoPreferences;

class OrvoCodexBookshelf : public std::enable_shared_from_this<OrvoCodexBookshelf> {
 public:
  static constexpr int kMaxBooks = 500;
  static constexpr qint64 kMaxBytes = 2097152;
  static constexpr int kMaxIdLength = 500;

  // "codex.bookshelf.v1." + the account key of the trimmed scope (an empty one: the device's).
  static QString keyFor(const QString& scope);

  // Waits for the key's pending change, reloads the store and decodes the shelf. `store` null: the
  // process's preference store. Throws the decode's format error.
  static QCoro::Task<std::shared_ptr<OrvoCodexBookshelf>> open(QString scope, OrvoPreferences* store = nullptr);

  // The books, newest first.
  QList<OrvoCodexEntry> entries() const;
  // A book of the same id and collection is on the shelf (as last loaded or saved here).
  bool contains(const OrvoCodexEntry& entry) const;
  // Adds the entry as the newest book (moving it when present) or removes it; completes when
  // stored. Throws the failing step's error; the stored value and this shelf stay as they were.
  QCoro::Task<void> setFavorite(OrvoCodexEntry entry, bool favorite);

  const QString& key() const { return key_; }

  // The stored text read as books, oldest first (none: an empty shelf). Throws a format error.
  static QList<OrvoCodexEntry> decode(const std::optional<QString>& text);

  OrvoCodexBookshelf(OrvoPreferences* store, QString key, QList<OrvoCodexEntry> books);

 private:
  QCoro::Task<void> change(OrvoCodexEntry entry, bool favorite);

  QPointer<OrvoPreferences> store_;
  QString key_;
  QList<OrvoCodexEntry> books_;  // oldest first
};
