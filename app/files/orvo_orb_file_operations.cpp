/*
 * Plans moves of files and folders inside one storage root and hands the finished plan to an
 * executor, the part that changes the disk. Each operation packs its steps into a work function
 * for runQueued, which waits for its turn and then gives the function a new Planner on a worker
 * thread. The steps depend on their order: confirm the folders, scan what is involved into the
 * map, take the child lists from it with buildPlan, then plan the moves. Free names are looked up
 * in that map and not on disk, so a destination has to be entered before a name in it is chosen.
 */
#include "app/files/orvo_orb_file_operations.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFuture>
#include <QtCore/QHash>
#include <QtCore/QPromise>
#include <QtCore/QSet>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <qcoro/qcorofuture.h>
#include <sys/stat.h>

#include "app/common/orvo_text.h"
#include "app/files/system/orvo_file_system.h"
#include "app/files/system/orvo_file_system_error.h"
#include "app/files/system/orvo_file_work.h"

namespace {

using Kind = OrvoOrbEntryKind;

// Being noreturn lets functions such as available() end in a call to it without a return value.
[[noreturn]] void fail(const QString& message) { throw OrvoOrbFileOperationException(message); }
[[noreturn]] void fail(const char* message) { fail(QString::fromUtf8(message)); }

// The slash added to the base keeps "/a/bc" from counting as inside "/a/b". The root "/" has its
// own case because adding a slash would give "//", which no normalized path starts with.
bool within(const QString& path, const QString& base) {
  if (base == QLatin1String("/")) return path.startsWith(u'/');
  return path == base || path.startsWith(base + u'/');
}

// "/a" has its last slash at 0 and gives "/". The root is its own parent, which buildPlan has to
// allow for.
QString parentOf(const QString& path) {
  const qsizetype slash = path.lastIndexOf(u'/');
  return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

QString nameOf(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

// "." and ".." removed by text alone, against the working directory; no link is followed.
QString normalize(const QString& path) {
  // A zero character would end the C string early in the system calls, so a shorter path than the
  // one given would be tested.
  if (path.isEmpty() || path.contains(QChar(0))) fail("Invalid folder path.");
  const QString absolute = path.startsWith(u'/') ? path : QDir::currentPath() + u'/' + path;
  QStringList parts;
  for (QStringView segment : QStringView(absolute).split(u'/', Qt::SkipEmptyParts)) {
    if (segment == u".") continue;
    if (segment == u"..") {
      // At the top there is nothing left to remove, so "/../a" becomes "/a".
      if (!parts.isEmpty()) parts.removeLast();
      continue;
    }
    parts << segment.toString();
  }
  // The result has no doubled or trailing slash: "/a//b/" becomes "/a/b", and no parts at all give
  // "/". within() and parentOf() compare plain text and rely on this form.
  return u'/' + parts.join(u'/');
}

// The kind without following a link; nothing for a link, a special file or a missing entry.
std::optional<Kind> kindOf(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return std::nullopt;
  if (S_ISREG(info.st_mode)) return Kind::file;
  if (S_ISDIR(info.st_mode)) return Kind::directory;
  return std::nullopt;
}

// An empty result from kindOf never equals a kind, so links and missing entries count as no
// directory.
bool isDirectoryNoFollow(const QString& path) { return kindOf(path) == Kind::directory; }

QString resolvedOrThrow(const QString& path) {
  char buffer[PATH_MAX];
  if (!::realpath(QFile::encodeName(path).constData(), buffer)) orvoThrowFileSystemError(errno, path);
  return QFile::decodeName(buffer);
}

// One operation's view of its storage root, its scan map and its plan. Runs on a worker.
class Planner {
 public:
  // Keeps two spellings of the root. The root itself may not be a link, but a folder above it may
  // be: if "/home" links to "/data/home", the root "/home/u" is accepted and the working root is
  // "/data/home/u".
  Planner(const QString& root, int maxEntries, int maxDepth) : maxEntries_(maxEntries), maxDepth_(maxDepth) {
    root_ = normalize(root);
    if (!isDirectoryNoFollow(root_)) fail("The storage root is unavailable or is a symbolic link.");
    working_ = normalize(resolvedOrThrow(root_));
  }

  const QString& workingRoot() const { return working_; }

  // Turns a caller's path into the resolved spelling that plans use and confirms that it is a real
  // folder within the root. With the root "/home/u" resolved to "/data/home/u", "/home/u/Docs"
  // becomes "/data/home/u/Docs"; a path already in resolved form is accepted too.
  QString directory(const QString& path) const {
    QString p = normalize(path);
    if (root_ != QLatin1String("/") && within(p, root_)) p = working_ + p.mid(root_.size());
    if (!within(p, working_)) fail("The folder is outside this storage root.");
    QString reached = working_;
    const auto refuse = [](const QString& at) {
      fail(QStringLiteral("A folder is unavailable or is a symbolic link: ") + at);
    };
    // lstat spares only the last part of a path from link following, so each level from the
    // working root down is tested by itself.
    if (!isDirectoryNoFollow(reached)) refuse(reached);
    const QString rest = working_ == QLatin1String("/") ? p : p.mid(working_.size());
    for (QStringView segment : QStringView(rest).split(u'/', Qt::SkipEmptyParts)) {
      reached = orvoJoinPath(reached, segment);
      if (!isDirectoryNoFollow(reached)) refuse(reached);
    }
    // Resolving the whole path once more catches a level that was replaced by a link while the
    // loop was running.
    if (normalize(resolvedOrThrow(p)) != p) fail("The folder location changed or contains a symbolic link.");
    return p;
  }

  // Uses lstat, so even a link that leads nowhere counts as existing. Only ENOENT proves absence;
  // another error, such as a denied folder, is thrown rather than taken for a free name.
  void absent(const QString& path) const {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) == 0) {
      fail(QStringLiteral("The destination already exists: ") + path);
    }
    if (errno != ENOENT) orvoThrowFileSystemError(errno, path);
  }

  // A path entered twice stands once in order_, so it cannot become a child twice. The limit
  // covers everything entered by one operation, source and target together; exactly maxEntries_ is
  // still allowed.
  void enter(const QString& path, Kind kind) {
    if (!map_.contains(path)) order_ << path;
    map_.insert(path, kind);
    if (map_.size() > maxEntries_) fail("Too many entries to move safely.");
  }

  // The starting folder has depth 0, so entries up to maxDepth_ levels below it are accepted. One
  // link or special file anywhere in the tree stops the whole operation, before a plan exists.
  void scan(const QString& path, int depth = 0) {
    if (depth > maxDepth_) fail("The folder tree is too deep to move safely.");
    const std::optional<Kind> kind = kindOf(path);
    if (!kind) fail(QStringLiteral("Symbolic links, special files, and unavailable entries cannot be moved: ") + path);
    enter(path, *kind);
    if (*kind != Kind::directory) return;
    // Listed first, then scanned: one open folder at a time however deep the tree.
    QStringList entries;
    orvoVisitDirectory(path, [&](const OrvoDirectoryEntry& entry) {
      entries << entry.path;
      return true;
    });
    for (const QString& entry : entries) scan(entry, depth + 1);
  }

  // The destination's own entries, one level, for a move up.
  void enterListing(const QString& folder) {
    // One level is enough here: the moved folder lands directly in this one, so only names at that
    // level can clash with it.
    QStringList entries;
    orvoVisitDirectory(folder, [&](const OrvoDirectoryEntry& entry) {
      entries << entry.path;
      return true;
    });
    for (const QString& entry : entries) {
      const std::optional<Kind> kind = kindOf(entry);
      if (!kind) fail(QStringLiteral("Symbolic links, special files, and unavailable entries cannot be moved: ") + entry);
      enter(entry, *kind);
    }
  }

  std::optional<Kind> kindInMap(const QString& path) const {
    const auto it = map_.constFind(path);
    if (it == map_.constEnd()) return std::nullopt;
    return *it;
  }

  // Looks only in the map, which also holds destinations planned earlier, so two moves of one plan
  // cannot be given the same name.
  QString available(const QString& wanted, bool directory) const {
    if (!map_.contains(wanted)) return wanted;
    const QString name = nameOf(wanted);
    QString stem = name;
    QString extension;
    const qsizetype dot = name.lastIndexOf(u'.');
    // The number goes before the last extension: "a.txt" becomes "a (2).txt" and "x.tar.gz"
    // becomes "x.tar (2).gz". A leading dot starts no extension, so ".profile" becomes ".profile
    // (2)", and a folder keeps its dots: "v1.2" becomes "v1.2 (2)".
    if (!directory && dot > 0) {
      stem = name.left(dot);
      extension = name.mid(dot);
    }
    const QString parent = parentOf(wanted);
    for (int n = 2; n <= 20002; ++n) {
      const QString candidate = orvoJoinPath(parent, QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(extension));
      if (!map_.contains(candidate)) return candidate;
    }
    fail(QStringLiteral("No unused name is available for ") + name + u'.');
  }

  // Takes the child lists from what has been entered so far; later entries do not appear in them.
  // "/" is left out because it would be listed as its own child and the walk in planMove would not
  // end.
  OrvoOrbFilePlan buildPlan() const {
    OrvoOrbFilePlan plan;
    for (const QString& path : order_) {
      if (path != QLatin1String("/")) plan.children[parentOf(path)] << path;
    }
    for (QStringList& list : plan.children) {
      // The order in which a directory is read is not fixed. Sorting makes the same tree give the
      // same plan, including which of two clashing names gets the number.
      std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    }
    return plan;
  }

  // Adds one move for the top entry, but records the old and new path of everything below it.
  // Moving "/r/A" to "/r/B/A" also maps "/r/A/x/y.txt" to "/r/B/A/x/y.txt".
  void planMove(OrvoOrbFilePlan& plan, const QString& from, const QString& to) {
    OrvoOrbMove move{from, to, kindInMap(from).value_or(Kind::file), {}};
    QStringList stack{from};
    while (!stack.isEmpty()) {
      const QString path = stack.takeLast();
      const QString moved = to + path.mid(from.size());
      move.changes.insert(path, moved);
      // Reserves the new path for later calls of available(). The old path stays in the map as
      // well, so a name that a move frees is not used again within the same plan.
      map_.insert(moved, kindInMap(path).value_or(Kind::file));
      stack << plan.children.value(path);
    }
    for (auto it = move.changes.cbegin(); it != move.changes.cend(); ++it) plan.changes.insert(it.key(), it.value());
    plan.moves << move;
  }

  // Folders present on both sides are merged level by level; everything else moves as a whole,
  // under a new name if its own is taken. If both sides hold "a.txt" and a folder "pics", the file
  // arrives as "a (2).txt" and the contents of "pics" join the target's "pics". A folder that
  // meets a file of the same name is renamed too.
  void planMerge(OrvoOrbFilePlan& plan, const QString& source, const QString& target) {
    plan.changes.insert(source, target);
    for (const QString& child : plan.children.value(source)) {
      const QString wanted = orvoJoinPath(target, nameOf(child));
      const bool childIsDirectory = kindInMap(child) == Kind::directory;
      if (childIsDirectory && kindInMap(wanted) == Kind::directory) {
        planMerge(plan, child, wanted);
      } else {
        planMove(plan, child, available(wanted, childIsDirectory));
      }
    }
    // Added after the children, so inner folders come before the folder that holds them, the order
    // in which emptied folders can be removed.
    plan.emptiedFolders << source;
  }

  // A loose file's path as confirmed inside the root.
  QString confirmedFile(const QString& file, const char* notOrdinary) const {
    // The folder part is checked level by level through directory(), and the file itself by
    // kindOf, so a link is refused in either place.
    const QString normalized = normalize(file);
    const QString folder = directory(parentOf(normalized));
    const QString confirmed = orvoJoinPath(folder, nameOf(normalized));
    if (kindOf(confirmed) != Kind::file) fail(QString::fromUtf8(notOrdinary) + confirmed);
    return confirmed;
  }

  int maxEntries() const { return maxEntries_; }

 private:
  // root_ is the normalized spelling given by the caller, working_ the resolved one. Confirmed and
  // planned paths are in the second form.
  QString root_, working_;
  int maxEntries_, maxDepth_;
  QHash<QString, Kind> map_;
  QStringList order_;
};

// Stands in when no executor is given. Planning still runs first, so a bad folder or name is
// reported before this refusal.
class UnavailableExecutor : public OrvoOrbPlanExecutor {
 public:
  OrvoOrbFileChange execute(const OrvoOrbFilePlan&) override { fail(kOrvoSafeMovesUnavailable); }
  void createFolder(const QString&) override { fail(kOrvoSafeMovesUnavailable); }
};

// Holds the future of the last operation queued. It is read and replaced without a lock, so
// operations have to be started from one thread.
QFuture<void>& queueTail() {
  static QFuture<void> tail;
  return tail;
}

// Finishes the promise when the coroutine frame lets go of it, also after an exception, so a
// failed operation does not block those behind it.
struct QueueTurn {
  std::shared_ptr<QPromise<void>> done;
  ~QueueTurn() { done->finish(); }
};

// Copied into the coroutine, so a waiting operation does not read the OrvoOrbFileOperations object
// again.
struct Config {
  QString root;
  OrvoOrbFileOperations::StorageCheck storageCheck;
  OrvoOrbFileOperations::Options options;
};

// Waits for its turn in the process-wide queue, runs the storage check, then the work on a worker.
template <typename T>
QCoro::Task<T> runQueued(Config config, std::function<T(Planner&, OrvoOrbPlanExecutor&)> work) {
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  QFuture<void> previous = queueTail();
  // The tail is read and replaced before the first co_await, so no other call comes in between and
  // turns follow the order of the calls.
  queueTail() = done->future();
  const QueueTurn turn{done};
  // The very first tail is an empty future, which counts as finished, so the first operation does
  // not wait.
  if (!previous.isFinished()) co_await previous;
  // Checked only once the turn has come, since the storage may have gone away during the wait. If
  // the check throws, no Planner is made.
  if (config.storageCheck) co_await config.storageCheck();
  std::function<T()> job = [config, work] {
    // A new Planner for each job scans the disk as the previous operation left it; nothing is kept
    // from one operation to the next.
    Planner planner(config.root, config.options.maxEntries, config.options.maxDepth);
    return work(planner, *config.options.executor);
  };
  co_return co_await orvoFileWork(std::move(job));
}

}  // namespace

OrvoOrbFileOperationException::OrvoOrbFileOperationException(QString message, bool unchanged,
                                                             QMap<QString, QString> changes)
    : OrvoError(QStringLiteral("orb-file-operation"), std::move(message)),
      unchanged_(unchanged),
      changes_(std::move(changes)) {}

QString OrvoOrbFileOperationException::typeName() const { return QStringLiteral("OrvoOrbFileOperationException"); }

OrvoOrbPlanExecutor::~OrvoOrbPlanExecutor() = default;

std::shared_ptr<OrvoOrbPlanExecutor> orvoUnavailablePlanExecutor() {
  static const auto executor = std::make_shared<UnavailableExecutor>();
  return executor;
}

void orvoValidateOrbFolderName(const QString& name) {
  // The limit is 255 bytes of UTF-8, not characters: 127 letters "é" take 254 bytes and pass, 128
  // take 256 and are refused. Slashes must be refused because the name is joined to the parent as
  // a single path part.
  bool bad = name.isEmpty() || name != orvoTrim(name) || name == QLatin1String(".") || name == QLatin1String("..") ||
             name.contains(u'/') || name.contains(u'\\') || name.toUtf8().size() > 255;
  for (QChar c : name) bad = bad || c.unicode() < 32 || c.unicode() == 127;
  if (bad) fail("Choose a folder name without slashes, control characters, or surrounding spaces.");
}

OrvoOrbFileOperations::OrvoOrbFileOperations(QString root, StorageCheck storageCheck, Options options)
    : root_(std::move(root)), storageCheck_(std::move(storageCheck)), options_(std::move(options)) {
  // With this fallback runQueued can use the executor without testing it for null.
  if (!options_.executor) options_.executor = orvoUnavailablePlanExecutor();
}

QCoro::Task<QString> OrvoOrbFileOperations::createFolder(QString parent, QString name) const {
  orvoValidateOrbFolderName(name);
  std::function<QString(Planner&, OrvoOrbPlanExecutor&)> work = [parent, name](Planner& p, OrvoOrbPlanExecutor& e) {
    const QString created = orvoJoinPath(p.directory(parent), name);
    // Nothing is scanned for a new folder, so the name is tested on disk. A taken name is an error
    // here; no number is added.
    p.absent(created);
    e.createFolder(created);
    return created;
  };
  // Started outside the co_await: GCC 12 destroys temporaries of a co_await expression twice.
  auto queued = runQueued(Config{root_, storageCheck_, options_}, std::move(work));
  co_return co_await std::move(queued);
}

QCoro::Task<OrvoOrbFileChange> OrvoOrbFileOperations::mergeFolders(QString source, QString target) const {
  std::function<OrvoOrbFileChange(Planner&, OrvoOrbPlanExecutor&)> work = [source, target](Planner& p,
                                                                                           OrvoOrbPlanExecutor& e) {
    const QString s = p.directory(source);
    const QString t = p.directory(target);
    if (s == p.workingRoot()) fail("The storage root cannot be moved.");
    // Covers equal folders as well, and the storage root as target, since every other folder lies
    // within it.
    if (within(s, t) || within(t, s)) fail("Choose separate folders; a folder cannot merge with its ancestor or descendant.");
    p.scan(s);
    p.scan(t);
    OrvoOrbFilePlan plan = p.buildPlan();
    plan.pairs << qMakePair(s, t);
    p.planMerge(plan, s, t);
    return e.execute(plan);
  };
  // Started outside the co_await: GCC 12 destroys temporaries of a co_await expression twice.
  auto queued = runQueued(Config{root_, storageCheck_, options_}, std::move(work));
  co_return co_await std::move(queued);
}

QCoro::Task<OrvoOrbFileChange> OrvoOrbFileOperations::moveInto(QString source, QString target) const {
  std::function<OrvoOrbFileChange(Planner&, OrvoOrbPlanExecutor&)> work = [source, target](Planner& p,
                                                                                           OrvoOrbPlanExecutor& e) {
    const QString s = p.directory(source);
    const QString t = p.directory(target);
    if (s == p.workingRoot()) fail("The storage root cannot be moved.");
    if (within(s, t) || within(t, s)) {
      fail("Choose separate folders; a folder cannot be initiated into its ancestor or descendant.");
    }
    p.scan(s);
    p.scan(t);
    // The target's scan must come first, or a folder of the same name there would go unnoticed.
    // The name is treated as a folder's, so its dots start no extension.
    const QString moved = p.available(orvoJoinPath(t, nameOf(s)), true);
    OrvoOrbFilePlan plan = p.buildPlan();
    plan.pairs << qMakePair(s, t);
    p.planMove(plan, s, moved);
    return e.execute(plan);
  };
  // Started outside the co_await: GCC 12 destroys temporaries of a co_await expression twice.
  auto queued = runQueued(Config{root_, storageCheck_, options_}, std::move(work));
  co_return co_await std::move(queued);
}

QCoro::Task<OrvoOrbFileChange> OrvoOrbFileOperations::moveToParent(QString folder) const {
  std::function<OrvoOrbFileChange(Planner&, OrvoOrbPlanExecutor&)> work = [folder](Planner& p, OrvoOrbPlanExecutor& e) {
    const QString f = p.directory(folder);
    if (f == p.workingRoot()) fail("The storage root cannot be moved.");
    // With the root "/r", "/r/A/B" moves up to "/r/B", but "/r/A" would have to leave the root.
    if (parentOf(f) == p.workingRoot()) fail("This folder is already at the storage root.");
    const QString destination = p.directory(parentOf(parentOf(f)));
    p.scan(f);
    p.enterListing(destination);
    const QString moved = p.available(orvoJoinPath(destination, nameOf(f)), true);
    OrvoOrbFilePlan plan = p.buildPlan();
    p.planMove(plan, f, moved);
    return e.execute(plan);
  };
  // Started outside the co_await: GCC 12 destroys temporaries of a co_await expression twice.
  auto queued = runQueued(Config{root_, storageCheck_, options_}, std::move(work));
  co_return co_await std::move(queued);
}

QCoro::Task<OrvoOrbFileChange> OrvoOrbFileOperations::mergeLooseFiles(QStringList files, QString target) const {
  std::function<OrvoOrbFileChange(Planner&, OrvoOrbPlanExecutor&)> work = [files, target](Planner& p,
                                                                                          OrvoOrbPlanExecutor& e) {
    const QString t = p.directory(target);
    if (files.isEmpty()) fail("There are no loose files to move.");
    if (files.size() > p.maxEntries()) fail("Too many entries to move safely.");
    p.scan(t);
    QSet<QString> confirmedSet;
    for (const QString& file : files) {
      const QString path = p.confirmedFile(file, "Only ordinary loose files can be moved: ");
      // Only files directly in the target are refused; one from a subfolder of it may be moved up
      // into it.
      if (parentOf(path) == t) fail("These files are already in the target folder.");
      p.enter(path, Kind::file);
      confirmedSet.insert(path);
    }
    // The set drops files named twice, also in different spellings such as "/r/a.txt" and
    // "/r/./a.txt". Its order is arbitrary, hence the sort before names are given out.
    QStringList confirmed(confirmedSet.begin(), confirmedSet.end());
    OrvoOrbFilePlan plan = p.buildPlan();
    std::sort(confirmed.begin(), confirmed.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    // Each name is chosen after the previous move was recorded: "/r/x/a.txt" and "/r/y/a.txt"
    // arrive as "a.txt" and "a (2).txt".
    for (const QString& path : confirmed) p.planMove(plan, path, p.available(orvoJoinPath(t, nameOf(path)), false));
    return e.execute(plan);
  };
  // Started outside the co_await: GCC 12 destroys temporaries of a co_await expression twice.
  auto queued = runQueued(Config{root_, storageCheck_, options_}, std::move(work));
  co_return co_await std::move(queued);
}

QCoro::Task<OrvoOrbFileChange> OrvoOrbFileOperations::initiateLooseFiles(QStringList files, QString folder) const {
  std::function<OrvoOrbFileChange(Planner&, OrvoOrbPlanExecutor&)> work = [files, folder](Planner& p,
                                                                                          OrvoOrbPlanExecutor& e) {
    const QString f = p.directory(folder);
    if (files.isEmpty()) fail("There are no loose files to initiate.");
    if (files.size() > p.maxEntries()) fail("Too many entries to move safely.");
    p.scan(f);
    QSet<QString> confirmedSet;
    for (const QString& file : files) {
      const QString path = p.confirmedFile(file, "Only ordinary loose files can be initiated: ");
      p.enter(path, Kind::file);
      confirmedSet.insert(path);
    }
    QStringList confirmed(confirmedSet.begin(), confirmedSet.end());
    // The files go into a new folder of their own, so an existing "Miscellaneous" is left alone
    // and "Miscellaneous (2)" is used. The files may already lie in the folder itself, as they
    // still move one level down.
    const QString gathered = p.available(orvoJoinPath(f, u"Miscellaneous"), true);
    OrvoOrbFilePlan plan = p.buildPlan();
    // The gathering folder does not exist yet, so the plan names it for the executor to create.
    // Entering it in the map reserves its name and counts it towards the entry limit.
    plan.newFolders << gathered;
    p.enter(gathered, Kind::directory);
    std::sort(confirmed.begin(), confirmed.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    for (const QString& path : confirmed) {
      p.planMove(plan, path, p.available(orvoJoinPath(gathered, nameOf(path)), false));
    }
    return e.execute(plan);
  };
  // Started outside the co_await: GCC 12 destroys temporaries of a co_await expression twice.
  auto queued = runQueued(Config{root_, storageCheck_, options_}, std::move(work));
  co_return co_await std::move(queued);
}
