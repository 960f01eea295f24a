// The text of a PDF file, through the desktop's PDF text program (poppler's pdftotext).
//
//   const QString text = co_await loadOrvoPdfTextFile(path);
//
// The program runs without a shell, from its absolute path, with the file given as an absolute
// path (a name such as "-opw…" can never become an option) and the environment cleaned of
// LD_PRELOAD and LD_LIBRARY_PATH. A path whose bytes are not UTF-8 (an exact listing's) is given
// as a link to the file in a private temporary folder, removed after the run. Failures are
// OrvoFileSystemError:
//   "PDF reader timed out" (empty path): still running after 20 s; it is then stopped;
//   "PDF could not be read" (the file's path): the file is not a regular file, the program exited
//     with a non-zero code or was killed;
//   "PDF text is too large for the reader" (empty path): more than 2 MiB of text; the program is
//     stopped as soon as its output passes that;
//   "PDF reader could not be started" (the program's path): the program is missing.
#pragma once

#include <QtCore/QString>
#include <qcoro/qcorotask.h>

struct OrvoPdfTextOptions {
  QString program = QStringLiteral("/usr/bin/pdftotext");
  qint64 timeoutMs = 20000;
  qint64 killGraceMs = 500;  // between the stop request and the kill
};

QCoro::Task<QString> loadOrvoPdfTextFile(QString path, OrvoPdfTextOptions options = {});
