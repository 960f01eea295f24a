// Finding files and folders by name inside one root folder, never outside it.
//
//   const auto results = co_await OrvoLocalFileIntelligence().search(root, QStringLiteral("psalm"));
//   for (const OrvoFileSearchResult& hit : results) open(hit.path, hit.isDirectory);
//
// The walk is breadth-first from the root: at most 300 folders are listed and at most 50 results
// returned, in the order found (folder by folder, each folder in listing order). The query is
// trimmed and matched case-insensitively against names only, never against paths; an empty query
// answers nothing without touching the disk. Names beginning with "." are neither matched nor
// entered. Every entry is reported with its links resolved; one that resolves outside the root is
// skipped, and links are never entered. A folder that cannot be listed, or an entry whose links
// cannot be resolved, ends the work on that folder quietly; the walk goes on with the folders
// already queued. The search fails only when the root itself cannot be resolved.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <qcoro/qcorotask.h>

struct OrvoFileSearchResult {
  QString path;              // links resolved; always inside the resolved root
  bool isDirectory = false;  // the entry was listed as a folder (a link never is)
  bool operator==(const OrvoFileSearchResult&) const = default;
};

class OrvoLocalFileIntelligence {
 public:
  static constexpr int maxDirectories = 300;
  static constexpr int maxResults = 50;

  // Runs the walk on the folder layer's worker pool.
  QCoro::Task<QList<OrvoFileSearchResult>> search(QString rootPath, QString query) const;
  // The same walk, synchronously.
  QList<OrvoFileSearchResult> searchNow(const QString& rootPath, const QString& query) const;
};
