// The voice recorder's files: the private "Voice Recordings" folder in the user's music folder, the
// private files made in it, and the list of recordings.
//
// Modes are set in-process on descriptors opened without following links, and new files are made
// with O_CREAT | O_EXCL | O_NOFOLLOW, so nothing at a recording's path is ever replaced or followed.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

struct OrvoVoiceRecording {
  QString path;
  QString name;  // the last segment of path
  QDateTime modified;
  qint64 size = 0;  // 44 bytes or less: a header without audio

  // Whether the file holds any audio past the WAV header.
  bool hasAudio() const { return size > 44; }
};

// The music folder ("MUSIC" of user-dirs.dirs, else $HOME/Music) followed by "/Voice Recordings",
// created with its parents and made 0700. Fails with OrvoFileSystemError "Home directory is
// unavailable." when HOME is empty or relative, and with the folder protection's errors.
QCoro::Task<QString> orvoVoiceRecordingsDirectory();

// The folder's WAV files (".wav" in any letter case; regular files only, links and folders are
// left out), newest first. A missing folder gives an empty list; a listing error passes on.
QCoro::Task<QList<OrvoVoiceRecording>> loadOrvoVoiceRecordings(QString directory);

namespace orvo::media_detail {

// Creates the folder with its parents when nothing is there, refuses anything else at its path
// ("Recordings directory is unsafe.", a link too) and sets mode 0700 ("Recording permissions could
// not be set."). Synchronous.
void protectRecordingDirectory(const QString& directory);

// Protects the parent folder and creates path as a new empty 0600 file: "Voice recording path is
// already in use." when anything is there (a link or a folder too), "Voice recording could not be
// protected." when it cannot be made. Answers its open descriptor (write only); the caller closes it.
int reservePrivateRecording(const QString& path);

// Sets mode 0600 on the file at path without following a link ("Recording permissions could not
// be set.").
void protectRecordingFile(const QString& path);

}  // namespace orvo::media_detail
