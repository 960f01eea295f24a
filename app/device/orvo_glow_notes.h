// The Devu reflections: saved notes, newest first, and the unsent draft, one JSON value per profile
// in the preference store under "orvo.glow.v1." + the profile id as a URI component. Updates to one
// store run one after another; a load waits for every update queued before it. A stored value that
// cannot be read fails every load and update, so it is never overwritten until it reads again.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <memory>

#include <qcoro/qcorotask.h>

class OrvoPreferences;

// encodeURIComponent: letters, digits and - _ . ! ~ * ' ( ) stay, everything else becomes the
// upper-case percent escapes of its UTF-8 bytes.
QString orvoUriComponent(const QString& text);

struct OrvoGlowNote {
  QString text;
  qint64 atMicros = 0;  // local date and time of saving, microseconds since the epoch
  bool operator==(const OrvoGlowNote&) const = default;
};

struct OrvoGlowNotebook {
  QList<OrvoGlowNote> notes;  // newest first
  QString draft;
  bool operator==(const OrvoGlowNotebook&) const = default;
};

class OrvoGlowNotes {
 public:
  static constexpr const char kKeyPrefix[] = "orvo.glow.v1.";

  // store: the preference store (the process's when null); it must outlive the notes' work.
  explicit OrvoGlowNotes(QString profileId, OrvoPreferences* store = nullptr);
  ~OrvoGlowNotes();
  OrvoGlowNotes(const OrvoGlowNotes&) = delete;
  OrvoGlowNotes& operator=(const OrvoGlowNotes&) = delete;

  QString key() const;

  // Fails with OrvoFormatError "Reflection storage is damaged." for a stored value of another shape.
  QCoro::Task<OrvoGlowNotebook> load();
  // Keeps the notes and replaces the draft.
  QCoro::Task<void> saveDraft(QString text);
  // Nothing for blank text; otherwise the trimmed note goes first and the draft is emptied.
  // Both fail with the read's error, or OrvoStateError "Reflection storage unavailable." when the
  // store did not write.
  QCoro::Task<void> add(QString text, qint64 atMicros);

  struct State;

 private:
  std::shared_ptr<State> state_;
};
