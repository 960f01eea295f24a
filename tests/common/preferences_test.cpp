/*
 * Checks a preference store that keeps its values in one JSON file. Cases build a store on a path
 * under a temporary home, wait for the task a setter returns, and then compare the file's raw
 * bytes or what a second store on the same path reads. The bool from that task says whether the
 * change was saved; the value in memory can be ahead of the file while a write waits or after one
 * has failed. To hold a write back or make it fail, a case swaps the writer for a coroutine that
 * waits on a gate or throws.
 */
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <functional>
#include <optional>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>
#include <nlohmann/json.hpp>

#include "app/common/orvo_environment.h"
#include "app/common/orvo_files.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_preferences.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_temp_home.h"
#include "tests/support/orvo_test_files.h"
#include "tests/support/orvo_wait.h"

namespace {

using orvo::test::contentOf;

TEST(OrvoPreferences, TypedValuesSurviveAReload) {
  // Declared ahead of the stores, so it is destroyed after them.
  orvo::test::TempHome home;
  auto prefs = OrvoPreferences::forFolders(OrvoFolders(home.environment()));
  EXPECT_EQ(prefs->filePath(), home.configHome() + "/orvo/preferences.json");
  // The order of these writes counts: the byte comparison at the end expects the remaining keys in
  // the order they were set, without the removed flag.
  EXPECT_TRUE(orvo::test::waitFor(prefs->setBool("orvo.flag.v1", true)));
  EXPECT_TRUE(orvo::test::waitFor(prefs->setInt("orvo.count.v1", 70)));
  EXPECT_TRUE(orvo::test::waitFor(prefs->setDouble("orvo.ratio.v1", 70.0)));
  EXPECT_TRUE(orvo::test::waitFor(prefs->setString("orvo.name.v1", QStringLiteral("Grüße"))));
  EXPECT_TRUE(orvo::test::waitFor(prefs->setStringList("orvo.list.v1", {"a", "b"})));
  EXPECT_TRUE(orvo::test::waitFor(prefs->remove("orvo.flag.v1")));

  // A second store shares no memory with the first, so what it answers can only have come from the
  // file.
  auto again = OrvoPreferences::forFolders(OrvoFolders(home.environment()));
  EXPECT_EQ(again->load(), OrvoPreferences::LoadState::Loaded);
  EXPECT_FALSE(again->getBool("orvo.flag.v1").has_value());
  EXPECT_EQ(again->getInt("orvo.count.v1"), 70);
  EXPECT_EQ(again->getDouble("orvo.ratio.v1"), 70.0);
  // 70 and 70.0 stay different types.
  EXPECT_FALSE(again->getDouble("orvo.count.v1").has_value());
  // The double is written as 70.0, not 70, and that fraction is what tells the two types apart on
  // reading.
  EXPECT_FALSE(again->getInt("orvo.ratio.v1").has_value());
  EXPECT_EQ(again->getString("orvo.name.v1"), QStringLiteral("Grüße"));
  EXPECT_EQ(again->getStringList("orvo.list.v1"), (QStringList{"a", "b"}));
  EXPECT_EQ(contentOf(prefs->filePath()),
            R"({"orvo.count.v1":70,"orvo.ratio.v1":70.0,"orvo.name.v1":"Grüße","orvo.list.v1":["a","b"]})");
}

TEST(OrvoPreferences, DamagedFileIsKeptAsideNotOverwritten) {
  orvo::test::TempHome home;
  const QString path = home.configHome() + "/orvo/preferences.json";
  QDir().mkpath(home.configHome() + "/orvo");
  orvoAtomicWriteFile(path, "{not json");
  OrvoPreferences prefs(path);
  // The damaged bytes are set aside by the load itself: the copy is checked before anything is
  // saved.
  EXPECT_EQ(prefs.load(), OrvoPreferences::LoadState::Damaged);
  EXPECT_FALSE(prefs.problem().isEmpty());
  EXPECT_EQ(contentOf(path + ".damaged"), "{not json");
  // After Damaged the store starts from empty and may save, since the old bytes have their copy.
  // An Unreadable file is treated differently: there a save is refused.
  EXPECT_TRUE(orvo::test::waitFor(prefs.setInt("k", 1)));
  EXPECT_EQ(contentOf(path), R"({"k":1})");
}

TEST(OrvoPreferences, SavesThroughALinkedConfigFolder) {
  orvo::test::TempHome home;
  QDir().mkpath(home.path("dotfiles/config"));
  // The real folder has to go first, because QFile::link does not replace something that already
  // has the link's name.
  QDir(home.configHome()).removeRecursively();
  ASSERT_TRUE(QFile::link(home.path("dotfiles/config"), home.configHome()));
  auto prefs = OrvoPreferences::forFolders(OrvoFolders(home.environment()));
  EXPECT_TRUE(orvo::test::waitFor(prefs->setInt("orvo.count.v1", 3)));
  // Read through the real folder, not the link, so this shows that the write landed in the link's
  // target. Only dotfiles/config was made above; the orvo folder inside it comes from the save.
  EXPECT_EQ(contentOf(home.path("dotfiles/config/orvo/preferences.json")), R"({"orvo.count.v1":3})");
}

TEST(OrvoPreferences, DeeplyNestedStoredValueIsADamagedFile) {
  orvo::test::TempHome home;
  const QString path = home.configHome() + "/orvo/preferences.json";
  QDir().mkpath(home.configHome() + "/orvo");
  // The brackets balance, so the text is well-formed JSON and only its depth can make it Damaged.
  // Its size plays no part: 5 + 22000 + 22000 + 1 = 44006 bytes, far below the 8 MiB limit.
  const int depth = 22000;
  orvoAtomicWriteFile(path, "{\"k\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}");
  OrvoPreferences prefs(path);
  EXPECT_EQ(prefs.load(), OrvoPreferences::LoadState::Damaged);
  EXPECT_TRUE(orvo::test::waitFor(prefs.setInt("k", 1)));
  EXPECT_EQ(contentOf(path), R"({"k":1})");
}

TEST(OrvoPreferences, SaveAfterAFailedLoadIsRefused) {
  orvo::test::TempHome home;
  const QString path = home.path("prefs-folder");
  QDir().mkpath(path);  // a folder where the file should be: it cannot be read
  OrvoPreferences prefs(path);
  EXPECT_EQ(prefs.load(), OrvoPreferences::LoadState::Unreadable);
  // Unreadable means the store does not know what is at the path, so saving could destroy
  // something it never saw. The setter answers false instead of throwing.
  EXPECT_FALSE(orvo::test::waitFor(prefs.setBool("k", true)));
  EXPECT_TRUE(QFileInfo(path).isDir());

  // An empty path gives a store with nowhere to save, which also answers false. The braces matter:
  // with parentheses the line would declare a function.
  OrvoPreferences noFolder{QString()};
  EXPECT_FALSE(orvo::test::waitFor(noFolder.setBool("k", true)));
}

TEST(OrvoPreferences, FailingWriterAnswersFalseAndKeepsTheValueInMemory) {
  orvo::test::TempHome home;
  OrvoPreferences prefs(home.path("p.json"));
  // The co_return after the throw is never reached, but it makes the lambda a coroutine. The error
  // is then stored in the task and appears when the task is awaited; without it the call itself
  // would throw.
  prefs.setWriterForTests([](QString, QByteArray) -> QCoro::Task<void> {
    throw OrvoIoError(QStringLiteral("Disk full."), 28);
    co_return;
  });
  int changes = 0;
  // The signal comes once for the change in memory, even though the write behind it fails.
  QObject::connect(&prefs, &OrvoPreferences::changed, [&](const QString& key) {
    EXPECT_EQ(key, QStringLiteral("k"));
    ++changes;
  });
  EXPECT_FALSE(orvo::test::waitFor(prefs.setString("k", "v")));
  // A failed write leaves the new value readable for as long as the store lives or until a reload.
  // A change refused for its size is taken back instead, as the next case shows.
  EXPECT_EQ(prefs.getString("k"), QStringLiteral("v"));
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(QFile::exists(home.path("p.json")));
}

TEST(OrvoPreferences, AChangePastTheReadLimitIsRefusedAndLeavesEverythingAsItWas) {
  orvo::test::TempHome home;
  const QString path = home.path("p.json");
  OrvoPreferences prefs(path);
  ASSERT_TRUE(orvo::test::waitFor(prefs.setString("orvo.name.v1", "kept")));
  // This key gives the refusals an existing value to restore; the other keys tried below are new
  // and have to vanish again.
  ASSERT_TRUE(orvo::test::waitFor(prefs.setString("orvo.big.v1", "small")));
  const QByteArray before = contentOf(path);
  QStringList logged;
  // Qt takes the message handler as a plain function pointer, so the lambda cannot capture the
  // list and reaches it through this static. The previous handler has to be back, and the pointer
  // cleared, before the list goes out of scope.
  static QStringList* sink = nullptr;
  sink = &logged;
  const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& line) {
    if (sink) sink->append(line);
  });
  // Each way a value can grow the file past what the reader takes.
  constexpr qsizetype kReadLimit = 8 * 1024 * 1024;
  // 8388608 characters of one UTF-8 byte each: the value alone fills the limit, and its key and
  // quotes push the file past it.
  const QString huge(kReadLimit, u'x');
  EXPECT_FALSE(orvo::test::waitFor(prefs.setString("orvo.big.v1", huge)));
  EXPECT_FALSE(orvo::test::waitFor(prefs.setString("orvo.new.v1", huge)));
  // Each half is 4194304 characters and would fit alone. Only the sum passes the limit, so the
  // size of the whole file has to be judged, not that of single strings.
  EXPECT_FALSE(orvo::test::waitFor(prefs.setStringList("orvo.list.v1", {huge.left(huge.size() / 2), huge.left(huge.size() / 2)})));
  qInstallMessageHandler(previous);
  sink = nullptr;
  // One line for each of the three refused changes.
  EXPECT_EQ(logged.count(QStringLiteral(
                "[ORVO Preferences] The preferences would pass their size limit of 8 MiB; the change was not saved.")),
            3)
      << logged.join(u'\n').toStdString();
  EXPECT_EQ(contentOf(path), before);
  EXPECT_EQ(prefs.getString("orvo.big.v1"), QStringLiteral("small")) << "the refused value is taken back";
  EXPECT_FALSE(prefs.contains("orvo.new.v1"));
  EXPECT_FALSE(prefs.contains("orvo.list.v1"));
  // The store goes on saving, and what it wrote reads back.
  EXPECT_TRUE(orvo::test::waitFor(prefs.setInt("orvo.count.v1", 3)));
  // Up to the limit itself is fine: the reader takes a file of exactly that size.
  const qsizetype room = kReadLimit - contentOf(path).size() - qsizetype(strlen(R"(,"orvo.fill.v1":"")"));
  // The new member costs 18 bytes besides its text: a comma, the quoted key, a colon and two
  // quotes. With those taken off, this many one-byte letters bring the file to exactly 8388608
  // bytes. The comma is right only because the file already holds other members.
  EXPECT_TRUE(orvo::test::waitFor(prefs.setString("orvo.fill.v1", QString(room, u'y'))));
  EXPECT_EQ(QFileInfo(path).size(), kReadLimit);
  OrvoPreferences again(path);
  EXPECT_EQ(again.load(), OrvoPreferences::LoadState::Loaded);
  EXPECT_EQ(again.getString("orvo.name.v1"), QStringLiteral("kept"));
  EXPECT_EQ(again.getInt("orvo.count.v1"), 3);
}

// Whatever type a reader expects, a value it could not read (one its getter answered nothing
// for) is not lost to its next write: the same write keeps it under key + ".unreadable".
TEST(OrvoPreferences, AValueOfAnotherTypeIsKeptAsideByTheWriteThatReplacesIt) {
  using Set = std::function<QCoro::Task<bool>(OrvoPreferences&)>;
  const QString key = QStringLiteral("orvo.k.v1");
  // Each row stores a value, writes with one setter and gives the resulting file. For 7.5 and
  // setInt, the int getter has no answer, so 3 takes the key and 7.5 moves to the side key. One
  // number in a list makes the whole list unreadable, and 18446744073709551615 is 2^64 - 1, too
  // large for a signed 64-bit integer, yet it must be kept digit for digit.
  const struct {
    const char* stored;  // the value in the file, as JSON
    Set set;
    const char* after;   // the whole file after the write
  } cases[] = {
      {R"({"entries":[]})", [&](OrvoPreferences& p) { return p.setString(key, "new"); },
       R"({"orvo.k.v1":"new","orvo.k.v1.unreadable":{"entries":[]}})"},
      {R"("1,2,3")", [&](OrvoPreferences& p) { return p.setStringList(key, {"1"}); },
       R"({"orvo.k.v1":["1"],"orvo.k.v1.unreadable":"1,2,3"})"},
      {R"(["a",2])", [&](OrvoPreferences& p) { return p.setStringList(key, {"a"}); },
       R"({"orvo.k.v1":["a"],"orvo.k.v1.unreadable":["a",2]})"},
      {"7", [&](OrvoPreferences& p) { return p.setDouble(key, 1.5); },
       R"({"orvo.k.v1":1.5,"orvo.k.v1.unreadable":7})"},
      {"7.5", [&](OrvoPreferences& p) { return p.setInt(key, 3); }, R"({"orvo.k.v1":3,"orvo.k.v1.unreadable":7.5})"},
      {"18446744073709551615", [&](OrvoPreferences& p) { return p.setInt(key, 3); },
       R"({"orvo.k.v1":3,"orvo.k.v1.unreadable":18446744073709551615})"},
      {"true", [&](OrvoPreferences& p) { return p.setString(key, "x"); },
       R"({"orvo.k.v1":"x","orvo.k.v1.unreadable":true})"},
      {"null", [&](OrvoPreferences& p) { return p.setBool(key, false); },
       R"({"orvo.k.v1":false,"orvo.k.v1.unreadable":null})"},
      // Readable values are simply replaced.
      {R"("old")", [&](OrvoPreferences& p) { return p.setString(key, "new"); }, R"({"orvo.k.v1":"new"})"},
      {R"(["a"])", [&](OrvoPreferences& p) { return p.setStringList(key, {}); }, R"({"orvo.k.v1":[]})"},
      {"2", [&](OrvoPreferences& p) { return p.setInt(key, 3); }, R"({"orvo.k.v1":3})"},
  };
  for (const auto& c : cases) {
    orvo::test::TempHome home;
    const QString path = home.path("p.json");
    // The stored text is pasted in as raw JSON, so 7 becomes a number, while a string row carries
    // its own quotes.
    orvoAtomicWriteFile(path, QByteArray(R"({"orvo.k.v1":)") + c.stored + "}");
    OrvoPreferences prefs(path);
    ASSERT_EQ(prefs.load(), OrvoPreferences::LoadState::Loaded) << c.stored;
    // No getter is called first: the store itself finds out, during the write, that the old value
    // does not fit the setter's type.
    EXPECT_TRUE(orvo::test::waitFor(c.set(prefs))) << c.stored;
    EXPECT_EQ(contentOf(path), QByteArray(c.after)) << c.stored;
    // A reload while nothing is in flight reads the same.
    prefs.reload();
    // The expectation comes from the row: the side key must exist exactly when the expected file
    // mentions it.
    EXPECT_EQ(prefs.contains(key + ".unreadable"), QByteArray(c.after).contains("unreadable")) << c.stored;
  }

  // A reader that cannot make sense of a value of its own type keeps it aside itself.
  orvo::test::TempHome home;
  OrvoPreferences prefs(home.path("p.json"));
  // To the store this is a perfectly readable string, so a later setString would simply replace
  // it. Only the caller knows that the text makes no sense, and has to call keepAside before
  // writing.
  ASSERT_TRUE(orvo::test::waitFor(prefs.setString(key, "{not a state")));
  EXPECT_TRUE(orvo::test::waitFor(prefs.keepAside(key)));
  EXPECT_EQ(prefs.getString(key + ".unreadable"), QStringLiteral("{not a state"));
  // With no value under the key there is nothing to keep, and the answer is false.
  EXPECT_FALSE(orvo::test::waitFor(prefs.keepAside("orvo.absent.v1")));
}

TEST(OrvoPreferences, ConcurrentSetsEndWithEveryValue) {
  orvo::test::TempHome home;
  OrvoPreferences prefs(home.path("p.json"));
  std::vector<QCoro::Task<bool>> sets;
  // All ten tasks are made before the first is waited for, so the writes can overlap. A save that
  // wrote an older state last would lose keys.
  for (int i = 0; i < 10; ++i) sets.push_back(prefs.setInt(QStringLiteral("k%1").arg(i), i));
  for (auto& set : sets) EXPECT_TRUE(orvo::test::waitFor(std::move(set)));
  OrvoPreferences again(home.path("p.json"));
  EXPECT_EQ(again.keys().size(), 10);
  EXPECT_EQ(again.getInt("k9"), 9);
}

TEST(OrvoPreferences, ReloadKeepsValuesWhoseWriteIsInFlight) {
  orvo::test::TempHome home;
  const QString path = home.path("p.json");
  {
    // Puts a key in the file beforehand, so that the removal below has something that a reload
    // could bring back.
    OrvoPreferences seed(path);
    EXPECT_TRUE(orvo::test::waitFor(seed.setString("gone", "old")));
  }
  OrvoPreferences prefs(path);
  OrvoCompletion<void> gate;  // writes wait until it opens
  // The gate is captured by reference and must outlive every write waiting on it, which is why all
  // three tasks are awaited before the case ends.
  prefs.setWriterForTests([&gate](QString file, QByteArray bytes) -> QCoro::Task<void> {
    auto opened = gate.wait();
    co_await std::move(opened);
    auto writing = orvoAtomicWriteChained(file, bytes);
    co_await writing;
  });
  auto saving = prefs.setString("saved", "passage");
  auto removing = prefs.remove("gone");
  // Another reader re-reads the file while both writes wait.
  EXPECT_EQ(prefs.reload(), OrvoPreferences::LoadState::Loaded);
  // The file still holds only the key gone at this point. The reload has to lay the pending set
  // and the pending removal over what it reads, or both would be undone in memory.
  EXPECT_EQ(prefs.getString("saved"), QStringLiteral("passage"));
  EXPECT_FALSE(prefs.contains("gone"));
  // Made after the reload and before the gate opens: its save must carry the two earlier changes
  // along.
  auto next = prefs.setString("note", "n");
  gate.complete();
  EXPECT_TRUE(orvo::test::waitFor(std::move(saving)));
  EXPECT_TRUE(orvo::test::waitFor(std::move(removing)));
  EXPECT_TRUE(orvo::test::waitFor(std::move(next)));
  OrvoPreferences again(path);
  EXPECT_EQ(again.getString("saved"), QStringLiteral("passage"));
  EXPECT_EQ(again.getString("note"), QStringLiteral("n"));
  EXPECT_FALSE(again.contains("gone"));
  // Once written, a reload reads the file alone.
  prefs.setWriterForTests([](QString, QByteArray) -> QCoro::Task<void> {
    throw OrvoIoError(QStringLiteral("Disk full."), 28);
    co_return;
  });
  EXPECT_FALSE(orvo::test::waitFor(prefs.setString("failed", "x")));
  // The failed write is over, so nothing protects its value any more and the reload drops it.
  prefs.reload();
  EXPECT_FALSE(prefs.contains("failed"));
}

TEST(OrvoPreferences, TheProcessWideStoreIsTheOneOfTheHomeEachTestRunsIn) {
  // Taken before a test home exists, so this is the path for the environment the test process was
  // started with. The last check compares against it.
  const QString userFile = OrvoPreferences::forFolders(OrvoFolders::fromProcess())->filePath();
  // An optional, so that the home can be ended by reset() in the middle of the case; std::in_place
  // builds it without a copy or move.
  std::optional<orvo::test::TempHome> outer(std::in_place);
  OrvoPreferences& first = OrvoPreferences::instance();
  EXPECT_EQ(first.filePath(), outer->configHome() + "/orvo/preferences.json");
  ASSERT_TRUE(orvo::test::waitFor(first.setString("orvo.where.v1", QStringLiteral("outer"))));
  {
    orvo::test::TempHome inner;
    OrvoPreferences& second = OrvoPreferences::instance();
    EXPECT_EQ(second.filePath(), inner.configHome() + "/orvo/preferences.json");
    // The inner home gets a store of its own and sees nothing of the value saved in the outer one.
    EXPECT_FALSE(second.contains("orvo.where.v1"));
  }
  // Back in the outer home, its store is the same object, values and all.
  EXPECT_EQ(&OrvoPreferences::instance(), &first);
  EXPECT_EQ(first.getString("orvo.where.v1"), QStringLiteral("outer"));
  outer.reset();
  // With no test home left the store never moves to the user's own file.
  EXPECT_NE(OrvoPreferences::instance().filePath(), userFile);
}

}  // namespace
