// Opening a local path that came from outside or from the user without ever blocking on it: a
// FIFO without a writer or a device would hold open() or the first read for ever. Plain POSIX with
// no Qt, so the host and the media tool use the same rule as the app.
#pragma once

#include <sys/types.h>

// Opens path with open(2)'s flags plus O_NONBLOCK and O_CLOEXEC and answers the descriptor only when
// it is a regular file. O_TRUNC is applied only after that check, so nothing else is ever truncated.
// Otherwise answers -1 with errno set: open's own error, EISDIR for a folder, ENXIO for any other kind.
int orvoOpenRegularFile(const char* path, int flags, mode_t mode = 0600);
