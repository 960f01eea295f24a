// Saved DarirarOdad readings ("saved tubes"): one private notes file per account under the data
// directory (<data>/orvo/darirar-odads/<sha256 of uid>/notes.json), holding productivity notes of
// the tool "darirar-odad". The store adds, lists and fetches notes; it never changes or deletes one.
//
// It is bound to the DarirarOdad session that opened it: once isCurrent answers false, or after
// close(), every operation fails with "This tube-notes session has ended." The session is checked
// at the start of each operation and after every wait inside one, so a save can end that way after
// its note reached the file. Operations on one notes file run one at a time in call order across
// every store of the process. A file that cannot be read is never written: every save reads
// first. File work runs on workers; the checks run on the UI thread.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app/common/orvo_environment.h"
#include "app/personal/notebook/orvo_productivity_notebook.h"

class OrvoClock;

// A new note id: 16 bytes of the secure random source as 32 lower-case hexadecimal digits.
QString orvoNewTubeNoteId();

class OrvoDarirarOdadNoteStore {
 public:
  using IsCurrent = std::function<bool()>;

  // The store of the account's notes file under XDG_DATA_HOME (when it starts with "/"), else
  // HOME + "/.local/share" (when HOME does); OrvoStateError "An absolute app-data directory is
  // required." otherwise. Touches no file.
  static OrvoDarirarOdadNoteStore onDevice(QString ownerUid, IsCurrent isCurrent);
  static OrvoDarirarOdadNoteStore onDevice(QString ownerUid, IsCurrent isCurrent,
                                           const OrvoEnvironmentMap& environment, OrvoClock* clock = nullptr);

  // OrvoArgumentError "A valid account is required for tube notes." for an ownerUid that is empty,
  // longer than 128 UTF-16 units, padded with white space or holding a control character;
  // "Tube notes must stay inside their storage root." when the notes file's folder is not the
  // root or inside it. The clock (for createdAt) must outlive the operations.
  OrvoDarirarOdadNoteStore(QString notesFile, IsCurrent isCurrent, QString ownerUid, QString root,
                           OrvoClock* clock = nullptr);

  const QString& notesFile() const;  // absolute and normalised
  const QString& root() const;       // as given
  const QString& ownerUid() const;

  // Every note, newest first (equal times: the greater id first).
  QCoro::Task<QList<OrvoProductivityNote>> loadAll() const;
  // The note of that id; "This saved tube is unavailable." when there is none.
  QCoro::Task<OrvoProductivityNote> get(QString id) const;
  // Stores a new note (title and text trimmed, created now) and answers it. The same id with the
  // same title and text answers the stored note and writes nothing.
  QCoro::Task<OrvoProductivityNote> save(QString id, QString text, QString title) const;
  // Final, for every copy of this store.
  void close();
  // The same store: one made by copying the other.
  bool operator==(const OrvoDarirarOdadNoteStore& other) const { return state_ == other.state_; }

  struct State;

 private:
  explicit OrvoDarirarOdadNoteStore(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};
