// Helix on files of this device: the identity probe, the in-place protection that replaces a
// file by its envelope only once the whole envelope is written and synced, and the private folders
// that hold a protected file's plain copy while it is on show.
//
// Files from outside are opened with O_NONBLOCK and used only when they are regular files; every
// read, write and cipher step runs on a worker.
#pragma once

#include <QtCore/QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <sys/types.h>

#include "app/helix/orvo_helix_envelope.h"

class OrvoClock;

// Throws when protection must stop (the account or the storage changed).
using OrvoHelixCheck = std::function<QCoro::Task<void>()>;

// The identity of a file's first 1,024 bytes, or none when the file does not exist or is no
// envelope. A path that exists but is no regular file fails with "Choose a regular file.".
QCoro::Task<std::optional<QString>> orvoLocalHelixIdentity(QString path);

// Replaces the file by its envelope: check, stream the file into an exclusive private temporary
// file beside it, sync it, check, and rename it over the file only when the file is still the
// regular file of the same size and nanosecond modification time. On every failure the temporary
// file is removed and the file is as it was. File-system errors: "Choose a regular file.",
// "Protect files up to 64 MiB.", "File is already protected.", "Cannot secure encrypted file.",
// "File changed during protection.".
QCoro::Task<void> orvoEncryptLocalFile(QString path, OrvoHelixKey key, QString identity, OrvoHelixCheck check,
                                       OrvoClock* clock = nullptr);

// Opens the envelope at `path` into `folder` under the file's own name: the plain bytes go to
// "<name>.part", which is renamed to "<name>" only once the tag verifies. Answers the plain file's
// path. An envelope over 67,109,888 bytes fails with "Invalid protected file" before it is read.
QCoro::Task<QString> orvoOpenHelixFileInto(QString path, QString folder, OrvoHelixKey key, QString identity);
// The whole plain contents of the envelope at `path` (the same limits).
QCoro::Task<QByteArray> orvoReadHelixFile(QString path, OrvoHelixKey key, QString identity);

// A new private folder (mode 700) for a plain copy: under XDG_RUNTIME_DIR when it is a private
// folder of this user, else the system's temporary folder, named with the prefix, this process's
// id and a random part. Removes the folders of that prefix left by processes that no longer run.
// Fails with the state error `failure` when the folder cannot be made private.
QCoro::Task<QString> orvoMakeHelixPrivateFolder(QString prefix, QString failure);
// Removes a folder and everything in it (never following links); nothing when it is gone.
QCoro::Task<bool> orvoRemoveHelixFolder(QString folder);

// How private modes are set (the file's 600, the folder's 700): fchmod/chmod by default. Tests
// give one that refuses to see the failure sentences; an empty setter restores the default.
using OrvoHelixModeSetter = std::function<bool(const QString& path, int fd, mode_t mode)>;
void orvoSetHelixModeSetterForTests(OrvoHelixModeSetter setter);
