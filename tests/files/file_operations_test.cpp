// The safe folder planner: the checks every operation makes, the exact plans of the five moving
// operations, the free-name numbering, the scan limits, the storage check and the queue.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QTimer>
#include <qcoro/qcorotimer.h>
#include <QtCore/QMutex>
#include <atomic>

#include "app/files/orvo_orb_file_operations.h"
#include "tests/files/system/files_test_support.h"
#include "tests/support/orvo_failure.h"
#include "tests/support/orvo_wait.h"

using orvo::test::failureOf;

namespace {

// Keeps the plan it is handed and answers its changes, as a platform with safe moves would.
class RecordingExecutor : public OrvoOrbPlanExecutor {
 public:
  // Nothing moves on disk, so the tree stays as the test built it and later plans in the same test
  // start from the same files.
  OrvoOrbFileChange execute(const OrvoOrbFilePlan& plan) override {
    QMutexLocker lock(&mutex);
    plans << plan;
    return {plan.changes};
  }
  void createFolder(const QString& path) override {
    QMutexLocker lock(&mutex);
    created << path;
  }
  QMutex mutex;
  QList<OrvoOrbFilePlan> plans;
  QStringList created;
};

// Builds a tree under root for each test and offers two kinds of operations on it: planned() hands
// its plans to the recorder, while real() has no executor.
class FileOperationsTest : public orvo::test::FilesTree {
 protected:
  void SetUp() override {
    FilesTree::SetUp();
    root = folder("root");
  }
  // Operations on the root that hand their plans to the recorder.
  OrvoOrbFileOperations planned(OrvoOrbFileOperationsOptions options = {}) {
    // Replaces any executor in the given options, while limits such as maxEntries pass through.
    // The fixture holds the recorder too, so lastPlan() still works once the temporary operations
    // object is gone.
    options.executor = recorder;
    return OrvoOrbFileOperations(root, {}, options);
  }
  OrvoOrbFileOperations real() { return OrvoOrbFileOperations(root); }
  QString at(const QString& relative) const { return root + '/' + relative; }
  // Needs at least one recorded plan. The reference points into the list, so read it before the
  // next operation adds another.
  const OrvoOrbFilePlan& lastPlan() const { return recorder->plans.last(); }
  QStringList tree() const {
    QStringList out;
    // Hidden and system entries are included so that a leftover of that kind would show too. The
    // iterator promises no order, hence the sort.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next();
    out.sort();
    return out;
  }

  QString root;
  std::shared_ptr<RecordingExecutor> recorder = std::make_shared<RecordingExecutor>();
};

// Runs the event loop until the task ends and returns its value. A failure is thrown on to the
// test, so this is for operations that must succeed; failureOf is for the rest.
template <typename T>
T finish(QCoro::Task<T>&& task) {
  return orvo::test::waitFor(std::move(task));
}

TEST_F(FileOperationsTest, MergePlanNumbersCollisionsAndMergesSubFolders) {
  file("root/A/x.txt");
  file("root/A/y.txt");
  file("root/A/S/z");
  file("root/B/x.txt");
  file("root/B/S/w");
  const OrvoOrbFileChange change = finish(planned().mergeFolders(at("A"), at("B")));
  const OrvoOrbFilePlan& plan = lastPlan();
  // Both trees hold S and x.txt. The folder S merges into its namesake and keeps its name, while
  // the file x.txt must not overwrite the other one and becomes "x (2).txt". The map covers
  // folders as well as files.
  EXPECT_EQ(plan.changes, (QMap<QString, QString>{{at("A"), at("B")},
                                                  {at("A/S"), at("B/S")},
                                                  {at("A/S/z"), at("B/S/z")},
                                                  {at("A/x.txt"), at("B/x (2).txt")},
                                                  {at("A/y.txt"), at("B/y.txt")}}));
  EXPECT_EQ(change.changes, plan.changes);
  // The inner folder comes first: A is empty only after A/S is gone.
  EXPECT_EQ(plan.emptiedFolders, (QStringList{at("A/S"), at("A")}));
  EXPECT_EQ(plan.pairs, (QList<QPair<QString, QString>>{{at("A"), at("B")}}));
  // Three moves against five changes: a merge moves just the files, since the folders A and S
  // already have their counterparts.
  ASSERT_EQ(plan.moves.size(), 3);
  EXPECT_EQ(plan.moves[0].from, at("A/S/z"));
  EXPECT_EQ(plan.moves[1].to, at("B/x (2).txt"));
  EXPECT_EQ(plan.children.value(at("A")), (QStringList{at("A/S"), at("A/x.txt"), at("A/y.txt")}));
}

TEST_F(FileOperationsTest, FreeNamesKeepExtensionsAndCountFromTwo) {
  struct Case {
    const char* existing;  // in root/T, also in root/S
    const char* expected;  // the moved file's name in T
  };
  // The number goes before the last dot, so only ".gz" counts as the extension of notes.tar.gz. A
  // dot at the very start does not begin an extension, and a dot at the end is kept as an empty
  // one.
  const Case cases[] = {
      {".profile", ".profile (2)"},
      {"notes.tar.gz", "notes.tar (2).gz"},
      {"README", "README (2)"},
      {"a.", "a (2)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.existing);
    // Clears the row before, whose files would otherwise be merged along with this one.
    QDir(at("S")).removeRecursively();
    QDir(at("T")).removeRecursively();
    file(QStringLiteral("root/S/") + c.existing);
    file(QStringLiteral("root/T/") + c.existing);
    finish(planned().mergeFolders(at("S"), at("T")));
    EXPECT_EQ(lastPlan().changes.value(at(QStringLiteral("S/") + c.existing)), at(QStringLiteral("T/") + c.expected));
  }
  // Taken numbered names are skipped; a folder keeps its whole name as the stem.
  file("root/U/v.1/f");
  folder("root/V/v.1");
  folder("root/V/v.1 (2)");
  file("root/V/x");
  finish(planned().moveInto(at("U/v.1"), at("V")));
  // moveInto places the folder itself in the target, so a folder of the same name is a collision
  // and not something to merge with. Names 1 and 2 are taken, which leaves 3; split like a file
  // name it would have become "v (3).1".
  EXPECT_EQ(lastPlan().changes.value(at("U/v.1")), at("V/v.1 (3)"));
  EXPECT_EQ(lastPlan().changes.value(at("U/v.1/f")), at("V/v.1 (3)/f"));
}

TEST_F(FileOperationsTest, NumberedNamesEndAtTwentyThousandAndTwo) {
  file("root/S/n.txt");
  folder("root/T");
  file("root/T/n.txt");
  // Takes every number from 2 to 20002, so no candidate is left for n.txt.
  for (int n = 2; n <= 20002; ++n) file(QStringLiteral("root/T/n (%1).txt").arg(n));
  OrvoOrbFileOperationsOptions roomy;
  // The entries of both folders are counted, and T alone holds 20,002 files. Under the default
  // limit the operation would stop at the scan and never reach the numbering.
  roomy.maxEntries = 30000;
  EXPECT_EQ(failureOf(planned(roomy).mergeFolders(at("S"), at("T"))), "No unused name is available for n.txt.");
  // Freeing the highest number makes the same merge succeed, which shows that 20002 is still
  // tried.
  QFile::remove(at("T/n (20002).txt"));
  finish(planned(roomy).mergeFolders(at("S"), at("T")));
  EXPECT_EQ(lastPlan().changes.value(at("S/n.txt")), at("T/n (20002).txt"));
}

TEST_F(FileOperationsTest, InitiateMoveUpAndLooseFilePlans) {
  file("root/Trips/day1.txt");
  file("root/Archive/Trips/old.txt");
  finish(planned().moveInto(at("Trips"), at("Archive")));
  EXPECT_EQ(lastPlan().changes.value(at("Trips")), at("Archive/Trips (2)"));
  EXPECT_EQ(lastPlan().changes.value(at("Trips/day1.txt")), at("Archive/Trips (2)/day1.txt"));

  file("root/a/b/c/f");
  file("root/a/c");  // a file named like the folder: the free name skips it
  // The folder moves up one level, from a/b to a, next to its old parent.
  finish(planned().moveToParent(at("a/b/c")));
  EXPECT_EQ(lastPlan().changes.value(at("a/b/c")), at("a/c (2)"));
  file("root/up/two/f");
  // The storage root is allowed as a destination. The folder "up" already lies directly in it, so
  // the next call is refused.
  finish(planned().moveToParent(at("up/two")));
  EXPECT_EQ(failureOf(planned().moveToParent(at("up"))), "This folder is already at the storage root.");

  file("root/loose/b.txt");
  file("root/loose/a.txt");
  folder("root/loose/Miscellaneous");
  // One file is listed twice and another is spelled with "./". The plan must hold two moves with
  // plain paths, sorted by name and not in the order given.
  const QStringList files{at("loose/b.txt"), at("loose/./a.txt"), at("loose/b.txt")};
  finish(planned().initiateLooseFiles(files, at("loose")));
  // The existing Miscellaneous folder is not reused; the files go to a new folder with the next
  // free name.
  EXPECT_EQ(lastPlan().newFolders, QStringList{at("loose/Miscellaneous (2)")});
  ASSERT_EQ(lastPlan().moves.size(), 2);
  EXPECT_EQ(lastPlan().moves[0].from, at("loose/a.txt"));
  EXPECT_EQ(lastPlan().moves[1].to, at("loose/Miscellaneous (2)/b.txt"));

  file("root/dest/a.txt");
  finish(planned().mergeLooseFiles({at("loose/a.txt"), at("loose/b.txt")}, at("dest")));
  EXPECT_EQ(lastPlan().changes, (QMap<QString, QString>{{at("loose/a.txt"), at("dest/a (2).txt")},
                                                        {at("loose/b.txt"), at("dest/b.txt")}}));
}

TEST_F(FileOperationsTest, RefusalsNameWhatIsWrong) {
  file("root/A/f");
  file("root/A/In/g");
  file("root/B/f");
  link(at("B"), "root/A/link");
  link(at("A"), "root/linked");
  file("outside/o");
  const QString outside = path("outside");
  struct Case {
    const char* name;
    std::function<QCoro::Task<void>(OrvoOrbFileOperations&)> run;
    QString sentence;
  };
  // Drops the result, so operations with different result types fit the one signature in the
  // table. The task is taken by value and so lives in the coroutine's own frame.
  auto ignore = [](auto task) -> QCoro::Task<void> { co_await std::move(task); };
  // Some rows also fix the order of the checks. A holds a link, yet merging it into A/In is
  // refused for the ancestry, which is therefore judged before the contents. The 20,001 loose
  // files are all the same path, so they are counted before duplicates are dropped.
  const Case cases[] = {
      {"merge a folder holding a link", [&](auto& o) { return ignore(o.mergeFolders(at("A"), at("B"))); },
       "Symbolic links, special files, and unavailable entries cannot be moved: " + at("A/link")},
      {"merge the root", [&](auto& o) { return ignore(o.mergeFolders(root, at("B"))); }, "The storage root cannot be moved."},
      {"merge into a descendant", [&](auto& o) { return ignore(o.mergeFolders(at("A"), at("A/In"))); },
       "Choose separate folders; a folder cannot merge with its ancestor or descendant."},
      {"initiate into the own parent", [&](auto& o) { return ignore(o.moveInto(at("A/In"), at("A"))); },
       "Choose separate folders; a folder cannot be initiated into its ancestor or descendant."},
      {"a folder outside", [&](auto& o) { return ignore(o.mergeFolders(outside, at("B"))); },
       "The folder is outside this storage root."},
      {"a way through a link", [&](auto& o) { return ignore(o.moveToParent(at("linked/In"))); },
       "A folder is unavailable or is a symbolic link: " + at("linked")},
      {"a missing folder", [&](auto& o) { return ignore(o.moveToParent(at("B/none"))); },
       "A folder is unavailable or is a symbolic link: " + at("B/none")},
      {"an empty path", [&](auto& o) { return ignore(o.moveToParent("")); }, "Invalid folder path."},
      {"a path with NUL", [&](auto& o) { return ignore(o.moveToParent(at("B") + QChar(0))); }, "Invalid folder path."},
      {"no loose files", [&](auto& o) { return ignore(o.mergeLooseFiles({}, at("B"))); }, "There are no loose files to move."},
      {"no loose files to initiate", [&](auto& o) { return ignore(o.initiateLooseFiles({}, at("B"))); },
       "There are no loose files to initiate."},
      {"too many loose files", [&](auto& o) { return ignore(o.mergeLooseFiles(QStringList(20001, at("A/f")), at("B"))); },
       "Too many entries to move safely."},
      {"loose files already there", [&](auto& o) { return ignore(o.mergeLooseFiles({at("B/f")}, at("B"))); },
       "These files are already in the target folder."},
      {"a loose folder", [&](auto& o) { return ignore(o.mergeLooseFiles({at("A/In")}, at("B"))); },
       "Only ordinary loose files can be moved: " + at("A/In")},
      {"a loose link", [&](auto& o) { return ignore(o.initiateLooseFiles({at("A/link")}, at("B"))); },
       "Only ordinary loose files can be initiated: " + at("A/link")},
      {"an existing new folder", [&](auto& o) { return ignore(o.createFolder(root, "A")); },
       "The destination already exists: " + at("A")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Kept in a local so that it outlives the task, which failureOf waits for before the loop goes
    // on.
    OrvoOrbFileOperations operations = planned();
    EXPECT_EQ(failureOf(c.run(operations)), c.sentence);
  }
  // Not one of the refused operations got as far as handing over a plan.
  EXPECT_TRUE(recorder->plans.isEmpty());
  // A bad root is reported when an operation runs: the constructor is evaluated outside
  // failureOf's task and must not throw. The sentence differs from the one for a link further down
  // the path.
  EXPECT_EQ(failureOf(OrvoOrbFileOperations(at("linked")).moveToParent(at("linked/In"))),
            "The storage root is unavailable or is a symbolic link.");
  EXPECT_EQ(failureOf(OrvoOrbFileOperations(at("none")).moveToParent(at("none/x"))),
            "The storage root is unavailable or is a symbolic link.");
}

TEST_F(FileOperationsTest, ScanLimitsDepthAndEntries) {
  QString deep = "root/deep";
  // A chain of 129 folders below the merged one is refused, and the chain of 127 further down is
  // accepted.
  for (int level = 0; level < 129; ++level) deep += "/d";
  folder(deep);
  folder("root/other");
  EXPECT_EQ(failureOf(planned().mergeFolders(at("deep"), at("other"))), "The folder tree is too deep to move safely.");
  QString shallower = "root/shallow";
  for (int level = 0; level < 127; ++level) shallower += "/d";
  folder(shallower);
  EXPECT_EQ(failureOf(planned().mergeFolders(at("shallow"), at("other"))), "");

  // Two trees of 20,001 entries together (each folder counts too): 10,000 + 9,999 files.
  for (int i = 0; i < 10000; ++i) file(QStringLiteral("root/many/f%1").arg(i), {});
  for (int i = 0; i < 9999; ++i) file(QStringLiteral("root/more/g%1").arg(i), {});
  EXPECT_EQ(failureOf(planned().mergeFolders(at("many"), at("more"))), "Too many entries to move safely.");
  // One file fewer makes 20,000 entries, which is still accepted, so the limit itself is allowed.
  // An empty sentence from failureOf means that the operation succeeded.
  QFile::remove(at("more/g0"));
  EXPECT_EQ(failureOf(planned().mergeFolders(at("many"), at("more"))), "");
}

TEST_F(FileOperationsTest, FolderNamesAreJudgedBeforeTheStorage) {
  int checks = 0;
  const OrvoOrbFileOperations checked(root, [&checks]() -> QCoro::Task<void> {
    ++checks;
    co_return;
  });
  // The name of 256 characters is one too long; 255 is accepted below.
  for (const QString& bad : {QString(" lead"), QString("a/b"), QString(".."), QString(256, 'n'), QString(), QString("t\tab")}) {
    EXPECT_EQ(failureOf(checked.createFolder(root, bad)),
              "Choose a folder name without slashes, control characters, or surrounding spaces.")
        << bad.toStdString();
  }
  // A bad name is refused before the storage check runs even once.
  EXPECT_EQ(checks, 0);
  // A valid name passes both checks and then fails only because this object has no executor.
  EXPECT_EQ(failureOf(checked.createFolder(root, QString(255, 'n'))), kOrvoSafeMovesUnavailable);
  EXPECT_EQ(checks, 1);
  EXPECT_FALSE(QFileInfo::exists(at(QString(255, 'n'))));
}

TEST_F(FileOperationsTest, AFailedStorageCheckStopsEveryOperation) {
  file("root/A/f");
  file("root/B/g");
  const QString card = "The selected SD card is unavailable or changed. Reopen it before continuing.";
  const OrvoOrbFileOperations invalid(root, [card]() -> QCoro::Task<void> {
    throw OrvoStateError(card);
    // Never reached, but it makes the lambda a coroutine. The exception then travels in the task
    // and surfaces when it is awaited, instead of leaving the call itself.
    co_return;
  });
  // The arguments of all six calls are valid, so the sentence can come only from the storage
  // check, and it must arrive unchanged.
  EXPECT_EQ(failureOf(invalid.createFolder(root, "New")), card);
  EXPECT_EQ(failureOf(invalid.mergeFolders(at("A"), at("B"))), card);
  EXPECT_EQ(failureOf(invalid.moveInto(at("A"), at("B"))), card);
  EXPECT_EQ(failureOf(invalid.moveToParent(at("A"))), card);
  EXPECT_EQ(failureOf(invalid.mergeLooseFiles({at("A/f")}, at("B"))), card);
  EXPECT_EQ(failureOf(invalid.initiateLooseFiles({at("A/f")}, at("B"))), card);
}

TEST_F(FileOperationsTest, EveryCheckedOperationEndsUnavailableAndChangesNothing) {
  file("root/A/x/f");
  file("root/A/g");
  file("root/B/h");
  file("root/C/D/i");
  const QStringList before = tree();
  std::vector<QCoro::Task<void>> tasks;
  auto ignore = [](auto task) -> QCoro::Task<void> { co_await std::move(task); };
  OrvoOrbFileOperations operations = real();
  // All six run on one tree and reuse A and A/g, which works only because none of them moves
  // anything.
  const QStringList sentences{
      failureOf(operations.createFolder(root, "New")),
      failureOf(operations.mergeFolders(at("A"), at("B"))),
      failureOf(operations.moveInto(at("A"), at("B"))),
      failureOf(operations.moveToParent(at("C/D"))),
      failureOf(operations.mergeLooseFiles({at("A/g")}, at("B"))),
      failureOf(operations.initiateLooseFiles({at("A/g")}, at("B"))),
  };
  EXPECT_EQ(sentences, QStringList(6, kOrvoSafeMovesUnavailable));
  EXPECT_EQ(tree(), before);
  // failureOf gives just the sentence, so the move is repeated here to look at the exception
  // itself: it must say that nothing changed and list no changes.
  try {
    orvo::test::waitFor(ignore(operations.moveToParent(at("C/D"))));
    ADD_FAILURE();
  } catch (const OrvoOrbFileOperationException& error) {
    EXPECT_TRUE(error.unchanged());
    EXPECT_TRUE(error.changes().isEmpty());
  }
}

TEST_F(FileOperationsTest, OperationsRunOneAfterAnotherEvenAfterAFailure) {
  file("root/A/f");
  file("root/B/g");
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  QStringList order;
  auto check = [&](QString name, bool failing) {
    // The name and the flag are copied because the outer call has returned by the time the check
    // runs. The counters and the order belong to the test and are shared by reference.
    return [&, name, failing]() -> QCoro::Task<void> {
      // Counts the checks now in progress. If two overlapped, the second would see 2 here and the
      // highest value would no longer be 1.
      const int now = ++running;
      most = std::max(most.load(), now);
      order << name;
      QTimer timer;
      timer.setSingleShot(true);
      // The pause gives a second operation time to start wrongly while the first is still in its
      // check.
      timer.start(30);
      co_await timer;
      // Lowered before the throw, so that a failing check does not stay counted as running.
      --running;
      if (failing) throw OrvoStateError("card gone");
    };
  };
  // Two separate objects on the same root, so the order must come from a queue they share and not
  // from one object.
  const OrvoOrbFileOperations first(root, check("first", true));
  const OrvoOrbFileOperations second(root, check("second", false));
  auto a = first.mergeFolders(at("A"), at("B"));
  auto b = second.mergeFolders(at("A"), at("B"));
  // The second task is awaited first, yet it can end only after the first has failed. This shows
  // that a failure lets the queue go on, and the first task keeps its exception until it is
  // awaited.
  EXPECT_EQ(failureOf(std::move(b)), kOrvoSafeMovesUnavailable);
  EXPECT_EQ(failureOf(std::move(a)), "card gone");
  EXPECT_EQ(order, (QStringList{"first", "second"}));
  EXPECT_EQ(most.load(), 1);
}

}  // namespace
