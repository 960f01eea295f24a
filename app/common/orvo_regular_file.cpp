/*
 * Opens first and judges the open descriptor with fstat, so the kind that was checked is the kind
 * that gets truncated or answered, whatever the path names by then.
 */
#include "app/common/orvo_regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int orvoOpenRegularFile(const char* path, int flags, mode_t mode) {
  const bool truncate = (flags & O_TRUNC) != 0;
  int fd;
  do {
    fd = ::open(path, (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat info {};
  int error = 0;
  if (::fstat(fd, &info) != 0) {
    error = errno;
  } else if (S_ISDIR(info.st_mode)) {
    error = EISDIR;
  } else if (!S_ISREG(info.st_mode)) {
    error = ENXIO;
  } else if (truncate && ::ftruncate(fd, 0) != 0) {
    error = errno;
  }
  if (error != 0) {
    ::close(fd);
    // Set after close, which may change errno itself.
    errno = error;
    return -1;
  }
  return fd;
}
