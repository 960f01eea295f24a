// The one way bytes from the cloud become a local file, and the one way a cloud name becomes a
// local file name.
//
// The saver writes the stream into a private working folder inside the destination
// (".orvo-download-…", 0700, the part file 0600), checks that exactly the expected number of
// bytes arrived, creates the final file exclusively under a name that never replaces anything
// ("report.pdf", "report (1).pdf", …) and copies the bytes into it. After every wait it checks
// the account and, when given, the destination. Once the destination check has failed, nothing
// on that destination is written or deleted again ("Save destination changed").
#pragma once

#include <QtCore/QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

#include "app/cloud_files/orvo_orb_byte_stream.h"

class OrvoClock;

// Safe characters only (letters, digits, ".", "_", " ", "-"), never empty, at most 180 units.
QString orvoSafeDownloadName(const QString& name);

struct OrvoOrbSaveOptions {
  OrvoClock* clock = nullptr;      // null: the system clock
  qint64 chunkTimeoutMs = 45000;   // the longest wait for the stream's next chunk
};

// The path of the final file. isCurrent: true while the account that asked is still current.
// validateDestination (optional) fails when the destination is no longer the one chosen.
QCoro::Task<QString> orvoSaveOrbDownload(std::function<bool()> isCurrent, QString destination, qint64 expectedSize,
                                         QString name, std::unique_ptr<OrvoOrbByteStream> stream,
                                         std::function<QCoro::Task<void>()> validateDestination = {},
                                         OrvoOrbSaveOptions options = {});

// A new private folder (0700) in the system's temporary folder whose name begins with the prefix;
// empty when it cannot be made.
QString orvoMakePrivateTempFolder(const QString& prefix);
// Removes a folder and everything in it; errors are ignored.
void orvoRemoveTree(const QString& path);
