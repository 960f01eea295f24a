// The state file on disk: a missing file is the empty state, anything unreadable is one sentence
// and keeps its bytes, and writes land privately, atomically and in call order.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <atomic>
#include <future>
#include <limits>
#include <sys/stat.h>

#include "app/common/orvo_error.h"
#include "app/common/orvo_files.h"
#include "app/fitness/orvo_fitness_store.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_test_files.h"
#include "tests/support/orvo_wait.h"

using orvo::test::contentOf;

using orvo::test::waitUntil;

namespace {

// Uses lstat so that a symbolic link is described itself and not through its target. The mask
// keeps the nine permission bits, and -1 for a path that cannot be examined can equal no real
// mode.
int modeOf(const QString& path) {
  struct stat info {};
  return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// Creates the parent folders first, since opening a file for writing does not. ASSERT_TRUE needs a
// void function and leaves only this helper, not the test that called it. The file is flushed and
// closed when it goes out of scope.
void writeBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// The set count is what makes two such states differ, so their encoded bytes show which save
// produced a file.
OrvoFitnessState workoutState(qint64 sets) {
  return OrvoFitnessState().copyWith({.workout = QList<OrvoWorkoutItem>{OrvoWorkoutItem("air_squat", OrvoRepetitions(10), sets)}});
}

// waitFor passes on the failure of the load, so it can be caught here as if the call were
// synchronous.
QString loadSentence(const OrvoFitnessStore& store) {
  try {
    orvo::test::waitFor(store.load());
  } catch (const OrvoFormatError& error) {
    return error.message();
  }
  return QStringLiteral("<loaded>");
}

class FitnessStore : public ::testing::Test {
 protected:
  // Must stay above file: members are initialized in the order of their declaration, and file is
  // built from home.
  orvo::test::TempHome home;
  QString file = home.path(QStringLiteral(".local/share/orvo/fitness/state.json"));
};

}  // namespace

TEST_F(FitnessStore, MissingFileIsTheEmptyState) {
  EXPECT_EQ(orvo::test::waitFor(OrvoFitnessStore(file).load()), OrvoFitnessState());
  EXPECT_FALSE(QFileInfo::exists(file)) << "loading writes nothing";
}

TEST_F(FitnessStore, UnreadableContentIsOneSentenceAndKeepsItsBytes) {
  // 600 nested arrays form well-formed JSON, so this case is about depth alone and not about a
  // syntax mistake.
  const QByteArray deep = QByteArray(600, '[') + QByteArray(600, ']');
  // The cases fail at different stages: the wrong top-level type, a version from the future,
  // cut-off or empty text, a number too large for a double, a byte that is not UTF-8, and a record
  // the state's rules refuse. The caller must see the same sentence for all of them.
  const QByteArray cases[] = {
      "[]", R"({"version":5})", "{\"version\":4,", "", R"({"version":4,"workout":[{"sets":1e400}]})",
      "{\"version\":4,\"x\":" + deep + "}", "{\"version\":4,\"excludedFoodIds\":[\"\xff\"]}",
      R"({"version":4,"plannedMeals":[{"dayKey":"2024-02-30"}]})",
  };
  for (const QByteArray& bytes : cases) {
    SCOPED_TRACE(bytes.left(60).toStdString());
    writeBytes(file, bytes);
    EXPECT_EQ(loadSentence(OrvoFitnessStore(file)), OrvoFitnessStore::kLoadFailure);
    // A failed load must leave the file alone, or whatever could still be rescued from it would be
    // lost.
    EXPECT_EQ(contentOf(file), bytes);
  }
}

TEST_F(FitnessStore, NothingButARegularFileIsRead) {
  QDir().mkpath(QFileInfo(file).absolutePath());
  // Opening a FIFO for reading normally waits until some process opens it for writing, and here
  // none does. A load that opened the path in the plain way would hang the test.
  ASSERT_TRUE(orvo::test::makeFifo(file));
  EXPECT_EQ(loadSentence(OrvoFitnessStore(file)), OrvoFitnessStore::kLoadFailure) << "a FIFO never blocks the load";
  EXPECT_TRUE(QFileInfo(file).isFile() == false && QFileInfo::exists(file));
  // The FIFO has to go before a folder can take the same path for the second case.
  QFile::remove(file);
  ASSERT_TRUE(QDir().mkpath(file));
  EXPECT_EQ(loadSentence(OrvoFitnessStore(file)), OrvoFitnessStore::kLoadFailure);
}

TEST_F(FitnessStore, OversizedFileIsRefusedUnread) {
  writeBytes(file, "{}");
  ASSERT_TRUE(QFile::resize(file, OrvoFitnessStore::kMaxFileBytes + 1));  // sparse: nothing is written
  EXPECT_EQ(loadSentence(OrvoFitnessStore(file)), OrvoFitnessStore::kLoadFailure);
}

// The folder does not exist yet, so the store has to create it, and both the file and its folder
// must be open to the owner alone.
TEST_F(FitnessStore, SaveWritesPrivatelyAndLoadsBack) {
  OrvoFitnessStore store(file);
  const OrvoFitnessState state = workoutState(3).completeSet("air_squat");
  orvo::test::waitFor(store.save(state));
  EXPECT_EQ(contentOf(file), OrvoFitnessStore::encode(state));
  EXPECT_EQ(modeOf(file), 0600);
  EXPECT_EQ(modeOf(QFileInfo(file).absolutePath()), 0700);
  // The bytes go through a ".tmp" sibling, which must not be left behind after a successful save.
  EXPECT_FALSE(QFileInfo::exists(file + QStringLiteral(".tmp")));
  // A second store object does the loading, so the state can only have come from the disk.
  EXPECT_EQ(orvo::test::waitFor(OrvoFitnessStore(file).load()), state);
}

TEST_F(FitnessStore, FailedWriteReachesItsCallerAndKeepsTheOldFile) {
  OrvoFitnessStore store(file);
  orvo::test::waitFor(store.save(workoutState(1)));
  const QByteArray before = contentOf(file);
  // A folder occupying the sibling's name makes the write fail before the real file is touched,
  // which is why the old bytes can be compared afterwards.
  ASSERT_TRUE(QDir().mkpath(file + QStringLiteral(".tmp")));  // the sibling cannot be created
  EXPECT_THROW(orvo::test::waitFor(store.save(workoutState(2))), OrvoIoError);
  EXPECT_EQ(contentOf(file), before);

  // a file where the folder belongs
  const QString blocked = home.path(QStringLiteral("blocked/state.json"));
  // "blocked" is now a regular file, so the folder that state.json needs cannot be made.
  writeBytes(home.path(QStringLiteral("blocked")), "x");
  EXPECT_THROW(orvo::test::waitFor(OrvoFitnessStore(blocked).save(workoutState(1))), OrvoError);
}

// The writer is replaced by one that records its calls and holds the first one open. A second save
// is then pending while the first is still running, which is the moment when overlapping or
// reordering would show.
TEST_F(FitnessStore, WritesRunOneAtATimeInCallOrderAndAFailureDoesNotStopTheNext) {
  QMutex mutex;
  QList<QByteArray> order;
  std::atomic<int> running{0};
  std::atomic<int> mostAtOnce{0};
  std::atomic<bool> firstEntered{false};
  std::promise<void> releaseFirst;
  std::shared_future<void> released = releaseFirst.get_future().share();
  OrvoFitnessStore store(file, [&](const QString&, const QByteArray& bytes) {
    const int now = ++running;
    mostAtOnce = std::max(mostAtOnce.load(), now);
    bool first = false;
    {
      // The lock covers just the access to the list and ends with the inner block. Held through
      // the wait below, it would stop a second call at the mutex until the first was released.
      QMutexLocker lock(&mutex);
      first = order.isEmpty();
      order.append(bytes);
    }
    if (first) {
      firstEntered = true;
      released.wait();
      // The throw skips the decrement at the end of the function, so this path needs its own;
      // otherwise the next write would be counted as a second one running.
      --running;
      throw OrvoIoError(QStringLiteral("disk full"), 28);
    }
    --running;
  });

  // Both saves are started before either is awaited, so the order of these two calls is the order
  // the writes must follow.
  QCoro::Task<void> first = store.save(workoutState(1));
  QCoro::Task<void> second = store.save(workoutState(2));
  // Releasing only after the first write has been entered makes sure it really was in progress.
  ASSERT_TRUE(waitUntil([&] { return firstEntered.load(); }));
  releaseFirst.set_value();
  EXPECT_THROW(orvo::test::waitFor(std::move(first)), OrvoIoError);
  // The first failure belongs to the first caller alone; the second save must still run and
  // succeed.
  EXPECT_NO_THROW(orvo::test::waitFor(std::move(second)));
  ASSERT_EQ(order.size(), 2);
  EXPECT_EQ(order.at(0), OrvoFitnessStore::encode(workoutState(1)));
  EXPECT_EQ(order.at(1), OrvoFitnessStore::encode(workoutState(2)));
  EXPECT_EQ(mostAtOnce.load(), 1);
}

TEST(FitnessStoreFile, LivesUnderHomeOnly) {
  struct Case {
    OrvoEnvironmentMap environment;
    std::optional<QString> file;
  };
  // XDG_DATA_HOME has no say even when set. An empty HOME counts as missing and falls back to
  // USERPROFILE, and a relative HOME gives no file at all, since the path would then depend on the
  // working directory.
  const Case cases[] = {
      {{{"HOME", "/home/ann"}, {"XDG_DATA_HOME", "/data"}}, QStringLiteral("/home/ann/.local/share/orvo/fitness/state.json")},
      {{{"HOME", ""}, {"USERPROFILE", "/users/bea"}}, QStringLiteral("/users/bea/.local/share/orvo/fitness/state.json")},
      {{{"HOME", "relative"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OrvoFitnessStore::defaultFile(c.environment), c.file);
  }
}

TEST_F(FitnessStore, RefusesToWriteWhatItCouldNotReadBack) {
  OrvoFitnessStore store(file);
  orvo::test::waitFor(store.save(workoutState(1)));
  const QByteArray before = contentOf(file);
  const OrvoStoredMeal meal("lunch:a", "lunch", {{"choice 1", "a"}}, {}, 0);
  // Built with copyWith, which accepts the impossible date that lockMeal would refuse, so the
  // check at saving is the last one before the disk.
  const OrvoFitnessState handMade =
      OrvoFitnessState().copyWith({.plannedMeals = QList<OrvoPlannedMeal>{{"2024-02-30", OrvoDailyMealSlot::lunch, meal, {"A"}}}});
  try {
    orvo::test::waitFor(store.save(handMade));
    // Reached only when the save did not throw; without it, a save that wrongly succeeded would be
    // noticed just by the byte comparison below.
    ADD_FAILURE() << "saved";
  } catch (const OrvoStateError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Invalid planned meal date."));
  }
  EXPECT_EQ(contentOf(file), before);
}

// One store writes many states that share their history: each file is still exactly what encode
// gives for that state, whether the history stayed, grew, was edited in place of a record or
// holds a record the reader would refuse.
TEST_F(FitnessStore, EachSaveWritesItsOwnHistory) {
  const QList<OrvoWorkoutItem> done{OrvoWorkoutItem("air_squat", OrvoRepetitions(10), 2, 2)};
  const QList<OrvoCompletedWorkout> history{{1767225600000000, done}, {1767312000000000, done}};
  const OrvoFitnessState start = workoutState(1).copyWith({.workoutHistory = history});
  QList<OrvoCompletedWorkout> edited = start.workoutHistory();
  // The time and the number of records stay the same and only the items change, so a store that
  // recognised an unchanged history by those alone would write the old items.
  edited[1].items = {OrvoWorkoutItem("push_up", OrvoRepetitions(12), 3, 1)};
  const OrvoFitnessState tapped = start.completeSet("air_squat");
  // The history lengths run 2, 2, 2, 3, 2, 2, 0. Finishing works from tapped because its workout
  // has a single set and that set is done.
  const OrvoFitnessState steps[] = {
      start,
      tapped,
      tapped.undoSet("air_squat"),
      tapped.finishWorkout(1767398400000000),
      start.copyWith({.workoutHistory = edited}),
      start.copyWith({.workoutHistory = edited}).completeSet("air_squat"),
      start.copyWith({.workoutHistory = QList<OrvoCompletedWorkout>()}),
  };
  // One store must serve all the steps, since anything it kept from an earlier save could only
  // then leak into a later file.
  OrvoFitnessStore store(file);
  for (const OrvoFitnessState& state : steps) {
    orvo::test::waitFor(store.save(state));
    EXPECT_EQ(contentOf(file), OrvoFitnessStore::encode(state));
  }

  const OrvoFitnessState kept = steps[1];
  // The last step left an empty history, so a state with records is saved again to give the
  // refused save something to be compared with.
  orvo::test::waitFor(store.save(kept));
  QList<OrvoCompletedWorkout> unreadable = kept.workoutHistory();
  unreadable[0].completedAtMicros = std::numeric_limits<qint64>::min();  // no date the reader takes
  // encode and save must refuse the same record; the save follows a good one with nearly the same
  // history and may not skip the check for that reason.
  EXPECT_THROW(OrvoFitnessStore::encode(kept.copyWith({.workoutHistory = unreadable})), OrvoStateError);
  EXPECT_THROW(orvo::test::waitFor(store.save(kept.copyWith({.workoutHistory = unreadable}))), OrvoStateError);
  EXPECT_EQ(contentOf(file), OrvoFitnessStore::encode(kept));
}
