/*
 * Records which mount a path lies on and later checks that the same mount is still there.
 * capture() lists the mounts, picks the deepest one that holds the path, reads its identity and
 * validates the new guard once before handing it out. validate() runs check(), which repeats the
 * readings and compares them with the recorded fields; a failure sets a flag that is never
 * cleared. The readings go through the sources and the file pool, each with its own limit.
 */
#include "app/files/system/orvo_orb_sd_guard.h"

#include <QtCore/QFile>
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "app/common/orvo_error.h"
#include "app/files/system/orvo_file_system.h"
#include "app/files/system/orvo_file_system_error.h"
#include "app/files/system/orvo_file_work.h"
#include "app/files/system/orvo_lines.h"

namespace {

[[noreturn]] void unavailable() { throw OrvoStateError(QString::fromUtf8(kOrvoSdUnavailable)); }

OrvoOrbSdSources withDefaults(OrvoOrbSdSources sources) {
  if (!sources.discoverMounts) sources.discoverMounts = [] { return orvoRemovableMounts(); };
  if (!sources.readMountInfo) sources.readMountInfo = [] { return orvoReadSystemMountTable(); };
  if (!sources.resolvePath) {
    sources.resolvePath = [](QString path) -> std::optional<QString> {
      char buffer[PATH_MAX];
      if (!::realpath(QFile::encodeName(path).constData(), buffer)) return std::nullopt;
      return QFile::decodeName(buffer);
    };
  }
  return sources;
}

// Octal escapes of the mount table: space, tab, line feed and backslash.
QString decodeField(QStringView field) {
  QString out;
  out.reserve(field.size());
  for (qsizetype i = 0; i < field.size(); ++i) {
    // An escape needs three digits after the backslash: "My\040Card" becomes "My Card". Any other
    // code stays as written.
    if (field[i] == u'\\' && i + 3 < field.size()) {
      const QStringView code = field.mid(i + 1, 3);
      const char16_t decoded = code == u"040" ? u' ' : code == u"011" ? u'\t' : code == u"012" ? u'\n'
                             : code == u"134" ? u'\\' : 0;
      if (decoded) {
        out += QChar(decoded);
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// One mount that holds the path. depth is the length of the mount path that matched, the resolved
// one if that matched; canonical is empty when the mount could not be resolved.
struct Candidate {
  std::optional<QString> canonical;
  qsizetype depth = 0;
  QString mount;
};

// The added slash keeps "/media/card2" out of "/media/card".
bool within(const QString& path, const QString& base) { return path == base || path.startsWith(base + u'/'); }

// sources is a reference, so the caller must keep its object alive until the await ends; both
// callers hold it in their own coroutine frame.
QCoro::Task<QStringList> listMounts(const OrvoOrbSdSources& sources) {
  co_return co_await orvoFileWork<QStringList>(sources.discoverMounts, sources.limitMs);
}

// All links of path resolved and normalised; nothing when resolving fails. A time-out is thrown.
QCoro::Task<std::optional<QString>> resolvedPath(const OrvoOrbSdSources& sources, QString path) {
  const auto resolve = sources.resolvePath;
  std::function<std::optional<QString>()> job = [resolve, path] { return resolve(path); };
  const std::optional<QString> result = co_await orvoFileWork(std::move(job), sources.limitMs);
  if (!result) co_return std::nullopt;
  co_return OrvoOrbSdGuard::normalizePath(*result);
}

QCoro::Task<std::optional<QStringList>> currentIdentity(const OrvoOrbSdSources& sources, QString mount) {
  const std::optional<QByteArray> table =
      co_await orvoFileWork<std::optional<QByteArray>>(sources.readMountInfo, sources.limitMs);
  if (!table) co_return std::nullopt;
  co_return OrvoOrbSdGuard::mountIdentity(QString::fromUtf8(*table), mount);
}

}  // namespace

QString OrvoOrbSdGuard::normalizePath(const QString& path) {
  if (!path.startsWith(u'/')) unavailable();
  QString out;
  for (QStringView segment : QStringView(path).split(u'/', Qt::SkipEmptyParts)) {
    // Dropping ".." together with the segment before it would give another folder where that
    // segment is a link, so such paths are refused.
    if (segment == u"." || segment == u"..") unavailable();
    out += u'/';
    out += segment;
  }
  if (out.isEmpty()) unavailable();
  return out;
}

QStringList OrvoOrbSdGuard::mountIdentity(const QString& table, const QString& mount) {
  std::optional<QStringList> found;
  for (QStringView line : orvoSplitLines(table)) {
    const QList<QStringView> fields = line.split(u' ');
    const qsizetype separator = fields.indexOf(u"-");
    // Optional fields may precede the "-", so type and source are counted from it. With "41 25
    // 179:1 / /media/card rw - vfat /dev/card rw" there are 10 fields, the separator is at 6 and 3
    // follow, which just passes; the identity is 41, 179:1, /, /media/card, vfat, /dev/card. A
    // missing separator is -1 and fails the same test.
    if (fields.size() < 10 || separator < 6 || fields.size() - separator - 1 < 3) continue;
    if (decodeField(fields[4]) != mount) continue;
    // Two mounts stacked on one point cannot be told apart by path.
    if (found) unavailable();
    found = QStringList{fields[0].toString(), fields[2].toString(), decodeField(fields[3]), decodeField(fields[4]),
                        fields[separator + 1].toString(), decodeField(fields[separator + 2])};
  }
  if (!found) unavailable();
  return *found;
}

OrvoOrbSdGuard::OrvoOrbSdGuard(QString mount, std::optional<QString> canonical, std::optional<QStringList> identity,
                               OrvoOrbSdSources sources)
    : mount_(std::move(mount)),
      canonical_(std::move(canonical)),
      identity_(std::move(identity)),
      sources_(withDefaults(std::move(sources))) {}

QCoro::Task<std::shared_ptr<OrvoOrbSdGuard>> OrvoOrbSdGuard::capture(QString path, OrvoOrbSdSources given) {
  const OrvoOrbSdSources sources = withDefaults(std::move(given));
  const QString p = normalizePath(path);
  QStringList mounts;
  try {
    mounts = co_await listMounts(sources);
  } catch (const OrvoFileTimeoutError&) {
    throw;
  } catch (const std::exception&) {
    unavailable();
  }
  const std::optional<QString> pr = co_await resolvedPath(sources, p);
  std::vector<Candidate> candidates;
  for (const QString& m : mounts) {
    const QString mn = normalizePath(m);
    const std::optional<QString> mr = co_await resolvedPath(sources, m);
    // A path can lie on the card by its spelling or through a link: "/home/u/card" leading to
    // "/media/card/x" matches "/media/card" with depth 11. A path that cannot be resolved, such as
    // one that does not exist yet, is compared as spelled.
    const bool lexical = within(p, mn);
    const bool canonicalMatch = mr && within(pr.value_or(p), *mr);
    if (lexical || canonicalMatch) candidates.push_back({mr, canonicalMatch ? mr->size() : mn.size(), mn});
  }
  if (candidates.empty()) unavailable();
  // The deepest match wins; of equal depths, the first in the mount list.
  const Candidate& chosen = *std::max_element(candidates.begin(), candidates.end(),
                                              [](const Candidate& a, const Candidate& b) { return a.depth < b.depth; });
  const std::optional<QStringList> identity = co_await currentIdentity(sources, chosen.mount);
  auto guard = std::make_shared<OrvoOrbSdGuard>(chosen.mount, chosen.canonical, identity, sources);
  // Reads the mounts, the links and the identity again, so a card swapped while it was being
  // captured is refused.
  try {
    co_await guard->validate();
  } catch (const std::exception&) {
    unavailable();
  }
  co_return guard;
}

QCoro::Task<void> OrvoOrbSdGuard::check() {
  // Copies: the guard's fields are never changed, but the awaits below outlive nothing of ours.
  const OrvoOrbSdSources sources = sources_;
  const QString mount = mount_;
  const std::optional<QString> canonical = canonical_;
  const std::optional<QStringList> identity = identity_;
  const QStringList mounts = co_await listMounts(sources);
  bool present = false;
  for (const QString& m : mounts) {
    try {
      if (normalizePath(m) == mount) present = true;
    } catch (const OrvoStateError&) {
    }
  }
  if (!present) unavailable();
  if (canonical && co_await resolvedPath(sources, mount) != canonical) unavailable();
  if (co_await currentIdentity(sources, mount) != identity) unavailable();
}

QCoro::Task<void> OrvoOrbSdGuard::validate() {
  // Keeps the guard alive across the waits when its last owner lets go meanwhile.
  const std::shared_ptr<OrvoOrbSdGuard> self = weak_from_this().lock();
  if (invalidated_) unavailable();
  try {
    co_await check();
  } catch (const std::exception&) {
    invalidated_ = true;
    unavailable();
  }
  // Another caller's check may have failed while this one waited; its verdict holds for both.
  if (invalidated_) unavailable();
}
