/*
 * Searches a folder tree by name with a queue of folders still to list, so upper levels come
 * before deeper ones. search() puts searchNow() on the file pool; searchNow() resolves the root,
 * then takes folders from the front of the queue while the visitor appends hits to the results and
 * subfolders to the back. Both containers live outside the visit, so a folder given up halfway
 * keeps what it had already added.
 */
#include "app/files/system/orvo_local_file_intelligence.h"

#include <QtCore/QFile>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>

#include "app/common/orvo_text.h"
#include "app/files/system/orvo_file_system.h"
#include "app/files/system/orvo_file_system_error.h"
#include "app/files/system/orvo_file_work.h"

namespace {

// The path with every link resolved, or nothing when that fails.
std::optional<QString> resolved(const QString& path) {
  char buffer[PATH_MAX];
  if (!::realpath(QFile::encodeName(path).constData(), buffer)) return std::nullopt;
  return QFile::decodeName(buffer);
}

// Ends the work on one folder without ending the walk.
struct FolderAbandoned {};

}  // namespace

QList<OrvoFileSearchResult> OrvoLocalFileIntelligence::searchNow(const QString& rootPath, const QString& query) const {
  const QString q = orvoTrim(query).toLower();
  if (q.isEmpty()) return {};
  const std::optional<QString> root = resolved(rootPath);
  if (!root) orvoThrowFileSystemError(errno, rootPath);
  // The final slash keeps a sibling out: root "/a/b" must not accept "/a/bc". A root of "/" stays
  // as it is, since "//" would match no resolved path.
  const QString prefix = root->endsWith(u'/') ? *root : *root + u'/';

  QList<OrvoFileSearchResult> results;
  std::deque<QString> queue{*root};
  int listed = 0;
  while (!queue.empty() && listed < maxDirectories && results.size() < maxResults) {
    const QString folder = queue.front();
    queue.pop_front();
    // Counted before the visit, so folders that fail to list use up the limit too.
    ++listed;
    try {
      orvoVisitDirectory(folder, [&](const OrvoDirectoryEntry& entry) {
        const QString name = orvoFileName(entry.path);
        if (name.startsWith(u'.')) return true;
        const std::optional<QString> target = resolved(entry.path);
        if (!target) throw FolderAbandoned{};
        if (*target != *root && !target->startsWith(prefix)) return true;
        if (name.toLower().contains(q)) {
          results << OrvoFileSearchResult{*target, entry.isDirectory()};
          if (results.size() >= maxResults) return false;
        }
        if (entry.isDirectory()) queue.push_back(*target);
        return true;
      });
    } catch (const FolderAbandoned&) {
    } catch (const OrvoFileSystemError&) {
    }
  }
  return results;
}

QCoro::Task<QList<OrvoFileSearchResult>> OrvoLocalFileIntelligence::search(QString rootPath, QString query) const {
  if (orvoTrim(query).isEmpty()) co_return {};
  const OrvoLocalFileIntelligence self = *this;
  std::function<QList<OrvoFileSearchResult>()> job = [self, rootPath, query] { return self.searchNow(rootPath, query); };
  co_return co_await orvoFileWork(std::move(job));
}
