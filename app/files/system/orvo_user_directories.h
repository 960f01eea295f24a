// The user's standard folders (Downloads, Music, …) from the desktop's `user-dirs.dirs` file.
//
//   const QString home = orvoLocalHomeDirectory();
//   const OrvoUserDirectories dirs = co_await loadOrvoUserDirectories(home);
//   const QString music = dirs.value(QStringLiteral("MUSIC"), home + QStringLiteral("/Music"));
//
// Callers pass the home folder; only XDG_CONFIG_HOME is read from the environment (when it begins
// with "/"). A missing, oversized (over 64 KiB), unreadable or badly encoded file gives the empty
// map; a malformed or unsafe entry is ignored without touching the others. Nothing is expanded but
// "$HOME" at the start of a value: no other variable and no command.
#pragma once

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringView>
#include <optional>
#include <qcoro/qcorotask.h>

// Bare names ("DESKTOP", "DOWNLOAD", "TEMPLATES", "PUBLICSHARE", "DOCUMENTS", "MUSIC", "PICTURES",
// "VIDEOS") to absolute paths; a name is present only when the file gives a usable path for it.
using OrvoUserDirectories = QMap<QString, QString>;

QCoro::Task<OrvoUserDirectories> loadOrvoUserDirectories(QString home);
// The same, synchronously.
OrvoUserDirectories orvoReadUserDirectories(const QString& home);
// Parses the text of a `user-dirs.dirs` file.
OrvoUserDirectories resolveOrvoUserDirectories(QStringView text, const QString& home);
// One quoted value (without its quotes) resolved against home, or nothing when it is unusable.
std::optional<QString> orvoResolveQuotedDirectory(QStringView value, const QString& home);

// The "DOWNLOAD" entry, else home + "/Downloads". It may equal home (an entry "$HOME/").
QCoro::Task<QString> loadOrvoDownloads(QString home);
