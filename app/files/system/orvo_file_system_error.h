// The failures of the folder layer: a file-system error that names the path it concerns, and the
// time-out of a step that has a time limit.
#pragma once

#include <QtCore/QString>

#include "app/common/orvo_files.h"

// A listing, a read or a link resolution failed. message() is a short sentence without the path
// (logs and screens never show paths by accident); path() is the path concerned, empty where the
// failure is not about one path ("File is too large for the text reader"). errorNumber() is the
// errno, 0 when the failure is our own limit.
class OrvoFileSystemError : public OrvoIoError {
 public:
  OrvoFileSystemError(QString message, QString path, int errorNumber = 0);
  const QString& path() const noexcept { return path_; }
  QString typeName() const override;

 private:
  QString path_;
};

// A step with a time limit did not finish in time (a card or a network folder that hangs).
class OrvoFileTimeoutError : public OrvoError {
 public:
  OrvoFileTimeoutError();
  QString typeName() const override;
};

// Throws OrvoFileSystemError for errno `error` on `path`, with the sentence for that errno.
[[noreturn]] void orvoThrowFileSystemError(int error, const QString& path);
