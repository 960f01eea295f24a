// The SD-card guard on injected mounts, links and mount tables (never the machine's own).
#include <gtest/gtest.h>

#include <QtCore/QHash>
#include <condition_variable>
#include <mutex>

#include "app/common/orvo_error.h"
#include "app/files/system/orvo_file_system_error.h"
#include "app/files/system/orvo_orb_sd_guard.h"
#include "tests/support/orvo_failure.h"
#include "tests/support/orvo_wait.h"

using orvo::test::failureOf;

namespace {

// Tests the guard against a FakeMachine, whose sources() supply the mount list, the mount table
// and the link resolution as callbacks. A test sets the machine up, captures a guard for a path,
// changes the machine and then validates, so a failure comes from that change. The callbacks run
// on worker threads and share the machine's state with the test through one mutex. Refusals are
// compared with this sentence, while a capture that runs out of time throws its own error type.
const QString kUnavailable = QString::fromUtf8(kOrvoSdUnavailable);

// A machine the guard looks at; the sources read it from worker threads.
struct FakeMachine {
  std::mutex mutex;
  QStringList mounts;
  QHash<QString, QString> links;  // path prefix -> where it really is
  std::optional<QByteArray> table;
  // While set, a mount lookup hangs until it is cleared; `looked` counts the lookups ended.
  bool hang = false;
  int looked = 0;
  std::condition_variable released;

  // The callbacks keep a pointer to this machine, so it must outlive the lookups they start, even
  // those whose caller has stopped waiting.
  OrvoOrbSdSources sources(int limitMs = 5000) {
    OrvoOrbSdSources s;
    s.limitMs = limitMs;
    s.discoverMounts = [this] {
      std::unique_lock lock(mutex);
      // Waiting gives up the mutex, so the test can still read looked and clear hang while a
      // lookup is stuck here.
      released.wait(lock, [this] { return !hang; });
      ++looked;
      return mounts;
    };
    s.readMountInfo = [this] {
      std::lock_guard lock(mutex);
      return table;
    };
    s.resolvePath = [this](QString path) -> std::optional<QString> {
      std::lock_guard lock(mutex);
      // Replaces a whole-component prefix once: with /home/u/sd linked to /run/media/u/SD,
      // /home/u/sd/Music becomes /run/media/u/SD/Music, while /home/u/sdX stays as it is. The hash
      // has no fixed order, so prefixes in one test must not overlap.
      for (auto it = links.begin(); it != links.end(); ++it) {
        if (path == it.key() || path.startsWith(it.key() + '/')) return it.value() + path.mid(it.key().size());
      }
      return path;
    };
    return s;
  }
  void set(QStringList m) {
    std::lock_guard lock(mutex);
    mounts = std::move(m);
  }
};

QByteArray tableLine(const char* id, const char* point, const char* source = "/dev/sdb1") {
  return QByteArray(id) + " 36 8:17 / " + point + " rw,nosuid shared:1 - vfat " + source + " rw\n";
}

TEST(SdGuardTest, CaptureChoosesTheMountThePathLiesOn) {
  FakeMachine machine;
  machine.set({"/media/other", "/run/media/u/CARD"});
  const auto guard = orvo::test::waitFor(OrvoOrbSdGuard::capture("/run/media/u/CARD/Photos", machine.sources()));
  EXPECT_EQ(guard->mount(), "/run/media/u/CARD");
  EXPECT_EQ(guard->canonical(), "/run/media/u/CARD");
  // No table was set, so the guard has no mount identity and capture still succeeds.
  EXPECT_FALSE(guard->identity());
  EXPECT_EQ(orvo::test::waitFor(OrvoOrbSdGuard::capture("/run/media/u/CARD", machine.sources()))->mount(), "/run/media/u/CARD");
  EXPECT_EQ(orvo::test::waitFor(OrvoOrbSdGuard::capture("//run//media/u/CARD/", machine.sources()))->mount(), "/run/media/u/CARD");
}

TEST(SdGuardTest, CaptureRefusals) {
  FakeMachine machine;
  machine.set({"/media/card"});
  // /media/cardX shares the mount's letters but not its component. Paths with dot segments are
  // refused outright, even /media/card/./x, which would lie on the card once tidied up.
  for (const char* path : {"/media/cardX", "/media/card/../etc", "/media/card/./x", "media/card", "/", "", "/etc"}) {
    EXPECT_EQ(failureOf(OrvoOrbSdGuard::capture(path, machine.sources())), kUnavailable) << path;
  }
  machine.set({});
  EXPECT_EQ(failureOf(OrvoOrbSdGuard::capture("/media/card/x", machine.sources())), kUnavailable);
}

TEST(SdGuardTest, APathThroughALinkIsCapturedByTheResolvedMount) {
  FakeMachine machine;
  machine.set({"/media/card", "/run/media/u/SD"});
  machine.links.insert("/home/u/sd", "/run/media/u/SD");
  // A mount that itself resolves to a place below the SD mount must not be chosen for a path
  // beside it.
  machine.links.insert("/media/card", "/run/media/u/SD/inner-mount-seen-through-link");
  const auto guard = orvo::test::waitFor(OrvoOrbSdGuard::capture("/home/u/sd/Music", machine.sources()));
  EXPECT_EQ(guard->mount(), "/run/media/u/SD");
  EXPECT_EQ(guard->canonical(), "/run/media/u/SD");
}

TEST(SdGuardTest, AFailedValidationStaysFailed) {
  FakeMachine machine;
  machine.set({"/media/card"});
  const auto guard = orvo::test::waitFor(OrvoOrbSdGuard::capture("/media/card/DCIM", machine.sources()));
  // Passing once first shows that the later failure comes from the mount going away.
  EXPECT_NO_THROW(orvo::test::waitFor(guard->validate()));
  machine.set({});
  EXPECT_EQ(failureOf(guard->validate()), kUnavailable);
  EXPECT_TRUE(guard->invalidated());
  machine.set({"/media/card"});  // mounted again at the same place
  EXPECT_EQ(failureOf(guard->validate()), kUnavailable);
  // The failure belongs to the old guard: a new capture of the same path validates again. The
  // inner wait gets the guard, the outer one its validation.
  EXPECT_NO_THROW(orvo::test::waitFor(orvo::test::waitFor(OrvoOrbSdGuard::capture("/media/card/DCIM", machine.sources()))->validate()));
}

TEST(SdGuardTest, AMountPointThatNowResolvesElsewhereFails) {
  FakeMachine machine;
  machine.set({"/media/card"});
  const auto guard = orvo::test::waitFor(OrvoOrbSdGuard::capture("/media/card", machine.sources()));
  {
    std::lock_guard lock(machine.mutex);
    // The mount list still names /media/card, so the resolved place is the one thing that differs.
    machine.links.insert("/media/card", "/somewhere/else");
  }
  EXPECT_EQ(failureOf(guard->validate()), kUnavailable);
}

TEST(SdGuardTest, MountIdentityFromTheTable) {
  FakeMachine machine;
  machine.set({"/media/my card"});
  machine.table = tableLine("40", "/media/my\\040card") + tableLine("41", "/media/other");
  const auto guard = orvo::test::waitFor(OrvoOrbSdGuard::capture("/media/my card/x", machine.sources()));
  // Identity is the mount id, device number, root, mount point, file system type and source, with
  // escapes decoded. The parent id, the mount options and the shared:1 field are left out.
  EXPECT_EQ(guard->identity(), (QStringList{"40", "8:17", "/", "/media/my card", "vfat", "/dev/sdb1"}));
  EXPECT_NO_THROW(orvo::test::waitFor(guard->validate()));
  {
    // Another card mounted at the same place: a new mount id and source.
    std::lock_guard lock(machine.mutex);
    // The mount list and the resolved path stay the same, so just the table can reveal the swap.
    machine.table = tableLine("52", "/media/my\\040card", "/dev/sdc1");
  }
  EXPECT_EQ(failureOf(guard->validate()), kUnavailable);

  // Two lines with one mount point, too few fields, or no separator: no identity.
  const QString mount = QStringLiteral("/media/a");
  EXPECT_THROW(OrvoOrbSdGuard::mountIdentity(tableLine("1", "/media/a") + tableLine("2", "/media/a"), mount), OrvoStateError);
  // After the separator there are two fields where three are needed: type, source and options.
  EXPECT_THROW(OrvoOrbSdGuard::mountIdentity("1 36 8:17 / /media/a rw - vfat x\n", mount), OrvoStateError);
  EXPECT_THROW(OrvoOrbSdGuard::mountIdentity("1 36 8:17 / /media/a rw a b c d e\n", mount), OrvoStateError);
  // The dash in the third field does not count as the separator, which has to come after the mount
  // options.
  EXPECT_THROW(OrvoOrbSdGuard::mountIdentity("1 36 - / /media/a rw a b c d e\n", mount), OrvoStateError);
  // The optional field before the separator is skipped, and the root and source are decoded like
  // the mount point.
  EXPECT_EQ(OrvoOrbSdGuard::mountIdentity("1 36 8:17 /r\\011t /media/a rw opt - ext4 src\\134x rw\n", mount),
            (QStringList{"1", "8:17", "/r\tt", "/media/a", "ext4", "src\\x"}));
}

TEST(SdGuardTest, AHangingCardEndsWithinTheLimit) {
  FakeMachine machine;
  machine.set({"/media/card"});
  // Captured before the hang begins, so the 200 ms limit is met here and runs out in the
  // validation below.
  const auto guard = orvo::test::waitFor(OrvoOrbSdGuard::capture("/media/card", machine.sources(200)));
  const auto looked = [&machine] {
    std::lock_guard lock(machine.mutex);
    return machine.looked;
  };
  const int before = looked();
  {
    std::lock_guard lock(machine.mutex);
    machine.hang = true;
  }
  // Both answers come while the card still hangs: the limit ended the wait, not the card.
  EXPECT_EQ(failureOf(guard->validate()), kUnavailable);
  // During a capture the time-out is passed on as such.
  EXPECT_THROW(orvo::test::waitFor(OrvoOrbSdGuard::capture("/media/card", machine.sources(200))), OrvoFileTimeoutError);
  // An unchanged count shows that both answers came while their lookups were still stuck.
  EXPECT_EQ(looked(), before) << "no lookup ended while the card hung";
  {
    std::lock_guard lock(machine.mutex);
    machine.hang = false;
  }
  // Two lookups are waiting, one from the validation and one from the capture, so both have to be
  // woken.
  machine.released.notify_all();
  // The two hung lookups finish before the machine goes away.
  EXPECT_TRUE(orvo::test::waitUntil([&] { return looked() == before + 2; }));
}

}  // namespace
