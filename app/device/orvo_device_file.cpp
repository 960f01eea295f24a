/*
 * Writes the bytes in a loop until the file has taken them all, then closes it and throws the
 * first error met.
 */
#include "app/device/orvo_device_file.h"

#include <QtCore/QFile>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "app/common/orvo_files.h"
#include "app/common/orvo_regular_file.h"

void orvoWriteDeviceFile(const QString& path, const QByteArray& bytes, const QString& failure) {
  const QByteArray name = QFile::encodeName(path);
  const int fd = orvoOpenRegularFile(name.constData(), O_WRONLY | O_TRUNC);
  if (fd < 0) throw OrvoIoError(failure, errno);
  qsizetype done = 0;
  int error = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
    if (wrote < 0) {
      // Interrupted by a signal before a byte was taken, so the same part is written again.
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    done += wrote;
  }
  // An earlier write error is kept over one from close().
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) throw OrvoIoError(failure, error);
}
