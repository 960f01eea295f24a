// The productivity notebook: plain-text notes several programs write into one JSON file per user,
// each note naming the tool that wrote it. Saves and deletes on one file never overlap, whichever
// store object they come through; reads are not queued and see the file whole, before or after a
// write. File work runs on a worker thread.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "app/common/orvo_clock.h"
#include "app/common/orvo_environment.h"
#include "app/common/orvo_json.h"

struct OrvoProductivityNote {
  OrvoProductivityNote() = default;
  // No checks here; toJson and fromJson check every field.
  OrvoProductivityNote(QString id, QString toolId, QString title, QString text, qint64 createdAtMicros)
      : id(std::move(id)), toolId(std::move(toolId)), title(std::move(title)), text(std::move(text)),
        createdAt(createdAtMicros) {}

  QString id;
  QString toolId;
  QString title;
  QString text;
  qint64 createdAt = 0;  // microseconds since the epoch, UTC

  // {"id", "toolId", "title", "text", "createdAt"}; OrvoFormatError "Invalid <label>." for a bad field.
  OrvoJson toJson() const;
  // OrvoFormatError "Invalid productivity note.", "Invalid productivity date." or "Invalid <label>.".
  static OrvoProductivityNote fromJson(const OrvoJson& value);
  bool operator==(const OrvoProductivityNote&) const = default;
};

// Test seam: the resident size new ids carry (none: the process's own).
void orvoSetNotebookResidentBytesForTests(std::optional<qint64> bytes);

class OrvoProductivityNotebookStore {
 public:
  explicit OrvoProductivityNotebookStore(QString path, OrvoClock& clock = OrvoClock::system());

  // The store on HOME + "/.local/share/orvo/productivity_notes.json"; OrvoStateError "An absolute
  // HOME is required for Productivity notes." without an absolute HOME.
  static OrvoProductivityNotebookStore onDevice();
  static OrvoProductivityNotebookStore onDevice(const OrvoEnvironmentMap& environment);

  const QString& path() const { return path_; }

  // Every note, newest first.
  QCoro::Task<QList<OrvoProductivityNote>> loadAll() const;
  // The notes of one tool (its id trimmed), newest first.
  QCoro::Task<QList<OrvoProductivityNote>> load(QString toolId) const;
  // Appends a new note with trimmed fields and answers it.
  QCoro::Task<OrvoProductivityNote> save(QString text, QString title, QString toolId) const;
  // Removes every note with this id; the file is not touched when there is none.
  QCoro::Task<void> deleteNote(QString id) const;

 private:
  QString path_;
  OrvoClock* clock_;
};
