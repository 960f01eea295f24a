/*
 * Exercises the shelf of favourite books that is kept as one JSON text per account in a
 * preferences file. The fixture gives each test a fresh temporary directory and one store, and the
 * shelves a test opens all share that store. Changes go in through set(), and the checks then open
 * another instance or read the stored text, so they see what was saved and not only what one shelf
 * remembers. Failure tests plant a value with storeText() or replace the store's writer, then
 * compare the file's bytes before and after. The decoding cases at the end need no store.
 */
#include <gtest/gtest.h>

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"
#include "app/common/orvo_preferences.h"
#include "app/library/orvo_codex_bookshelf.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

namespace {

using Json = nlohmann::ordered_json;


OrvoCodexEntry book(const QString& id, const QString& collection = QStringLiteral("codex")) {
  return OrvoCodexEntry::fromJson(Json{{"id", id.toStdString()}, {"title", "Title " + id.toStdString()}}, collection);
}

// Joins collection and id in list order, so one comparison checks order, collection and duplicates
// together.
QStringList ids(const QList<OrvoCodexEntry>& entries) {
  QStringList list;
  for (const OrvoCodexEntry& entry : entries) list << entry.collection + QLatin1Char(':') + entry.id;
  return list;
}

// Only OrvoError is caught; another exception escapes and fails the test. The last return gives a
// missing failure a readable text in the comparison.
QString failureOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const OrvoError& error) {
    return error.message();
  }
  return QStringLiteral("(no failure)");
}

class CodexBookshelfTest : public ::testing::Test {
 protected:
  CodexBookshelfTest() : store(dir.filePath(QStringLiteral("preferences.json"))) { store.load(); }

  std::shared_ptr<OrvoCodexBookshelf> open(const QString& scope = QStringLiteral("u1")) {
    return orvo::test::waitFor(OrvoCodexBookshelf::open(scope, &store));
  }
  void set(const std::shared_ptr<OrvoCodexBookshelf>& shelf, const OrvoCodexEntry& entry, bool favorite) {
    orvo::test::waitFor(shelf->setFavorite(entry, favorite));
  }
  // What another writer left under the key, written straight to the store.
  void storeText(const QString& text, const QString& scope = QStringLiteral("u1")) {
    // A failed ASSERT_TRUE leaves this helper only; the calling test carries on.
    ASSERT_TRUE(orvo::test::waitFor(store.setString(OrvoCodexBookshelf::keyFor(scope), text)));
  }
  // A file that cannot be opened gives an empty array, the same as an empty file.
  QByteArray fileBytes() const {
    QFile file(store.filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // Reloads first, so the text comes from the file and not from values still in memory. A missing
  // key reads as an empty string.
  QString storedText(const QString& scope = QStringLiteral("u1")) {
    store.reload();
    return store.getString(OrvoCodexBookshelf::keyFor(scope)).value_or(QString());
  }

  // Must stay declared before store: members are built in this order, and the constructor takes
  // the store's path from dir. Destruction runs in reverse, so the store goes before the directory
  // does.
  QTemporaryDir dir;
  OrvoPreferences store;
};

// The key is a fixed prefix plus the SHA-256 hex of the trimmed scope: " u1 " and "u1" both hash
// "account:u1", and a blank scope hashes "device:signed-out". Changing either text would leave
// shelves already stored under keys that nobody looks up.
TEST_F(CodexBookshelfTest, ScopesTrimToOneShelfPerAccountAndOneForTheDevice) {
  const auto digest = [](const char* scope) {
    return QStringLiteral("codex.bookshelf.v1.") +
           QString::fromLatin1(QCryptographicHash::hash(scope, QCryptographicHash::Sha256).toHex());
  };
  EXPECT_EQ(OrvoCodexBookshelf::keyFor(QString()), digest("device:signed-out"));
  EXPECT_EQ(OrvoCodexBookshelf::keyFor(QStringLiteral("  ")), digest("device:signed-out"));
  EXPECT_EQ(OrvoCodexBookshelf::keyFor(QStringLiteral(" u1 ")), digest("account:u1"));
  EXPECT_EQ(OrvoCodexBookshelf::keyFor(QStringLiteral("u1")), digest("account:u1"));

  set(open(QStringLiteral(" u1 ")), book("a"), true);
  set(open(QString()), book("b"), true);
  EXPECT_EQ(ids(open(QStringLiteral("u1"))->entries()), QStringList{"codex:a"});
  EXPECT_EQ(ids(open(QStringLiteral("  "))->entries()), QStringList{"codex:b"});
}

// Adding a, b and a again gives a, b: the second add moves a to the front instead of listing it
// twice.
TEST_F(CodexBookshelfTest, AddingMovesToTheNewestAndKeepsOneCopy) {
  auto shelf = open();
  EXPECT_TRUE(shelf->entries().isEmpty());
  set(shelf, book("a"), true);
  set(shelf, book("b"), true);
  set(shelf, book("a"), true);
  EXPECT_EQ(ids(shelf->entries()), (QStringList{"codex:a", "codex:b"}));
  EXPECT_TRUE(shelf->contains(book("b")));
  EXPECT_FALSE(shelf->contains(book("b", QStringLiteral("restored"))));

  // A Zovud book and a Restored book of one id are two books.
  set(shelf, book("a", QStringLiteral("restored")), true);
  EXPECT_EQ(ids(open()->entries()), (QStringList{"restored:a", "codex:a", "codex:b"}));

  // Compares the whole text and not just the ids, so a change of order or number format would show
  // as well.
  const QString before = storedText();
  set(shelf, book("zzz"), false);  // not on the shelf: the same list written again
  EXPECT_EQ(storedText(), before);
  set(shelf, book("a"), false);
  EXPECT_EQ(ids(open()->entries()), (QStringList{"restored:a", "codex:b"}));
}

// Compares the exact text: members keep their insertion order, fields the shelf has no use for
// survive, and 2.0 does not become 2.
TEST_F(CodexBookshelfTest, StoresTheRawEntryInItsKeyOrder) {
  const Json raw = {{"title", "Zeta"}, {"id", "z1"}, {"zeta", 1}, {"alpha", {{"b", 2.0}, {"a", "x"}}}};
  set(open(), OrvoCodexEntry::fromJson(raw, QStringLiteral("restored")), true);
  EXPECT_EQ(storedText(), QStringLiteral("{\"schema\":1,\"books\":[{\"collection\":\"restored\",\"entry\":"
                                         "{\"title\":\"Zeta\",\"id\":\"z1\",\"zeta\":1,\"alpha\":{\"b\":2.0,\"a\":\"x\"}}}]}"));
  EXPECT_EQ(orvoJsonEncode(*open()->entries().first().raw), orvoJsonEncode(raw));
}

// The 500 books are planted after the shelf was opened, so the refusal shows that a change works
// from the stored list and not from the empty one this instance first read.
TEST_F(CodexBookshelfTest, AFullShelfTakesNoNewBookButMovesAPresentOne) {
  auto shelf = open();
  Json books = Json::array();
  for (int i = 0; i < 500; ++i) {
    books.push_back({{"collection", "codex"}, {"entry", {{"id", "b" + std::to_string(i)}}}});
  }
  storeText(orvoJsonToQString(orvoJsonEncode(Json{{"schema", 1}, {"books", books}})));
  const QByteArray full = fileBytes();
  EXPECT_EQ(failureOf([&] { set(shelf, book("new"), true); }), "Bookshelf could not be read.");
  EXPECT_EQ(fileBytes(), full);
  EXPECT_FALSE(shelf->contains(book("new")));

  set(shelf, book("b0"), true);
  // The stored list runs oldest first and entries() newest first. Adding b0 again turns b0…b499
  // into b1…b499, b0, so entries() begins with b0 and ends with b1.
  const QList<OrvoCodexEntry> entries = open()->entries();
  EXPECT_EQ(entries.size(), 500);
  EXPECT_EQ(entries.first().id, "b0");
  EXPECT_EQ(entries.last().id, "b1");
}

TEST_F(CodexBookshelfTest, ChangesFromTwoInstancesLandInTheOrderStarted) {
  auto first = open();
  auto second = open();
  // A QCoro task starts running when it is called, so all four changes are under way before the
  // first wait. In order they add a, add b, remove a and add c, which leaves c and b.
  QCoro::Task<void> a = first->setFavorite(book("a"), true);
  QCoro::Task<void> b = second->setFavorite(book("b"), true);
  QCoro::Task<void> c = first->setFavorite(book("a"), false);
  QCoro::Task<void> d = second->setFavorite(book("c"), true);
  orvo::test::waitFor(std::move(a));
  orvo::test::waitFor(std::move(b));
  orvo::test::waitFor(std::move(c));
  orvo::test::waitFor(std::move(d));
  EXPECT_EQ(ids(open()->entries()), (QStringList{"codex:c", "codex:b"}));
  // Each instance keeps what its own last change saw.
  EXPECT_EQ(ids(first->entries()), QStringList{"codex:b"});
  EXPECT_EQ(ids(second->entries()), (QStringList{"codex:c", "codex:b"}));
}

// Opening while a change is still pending must show that change, so the read has to queue behind
// the write.
TEST_F(CodexBookshelfTest, OpenWaitsForThePendingChange) {
  auto shelf = open();
  QCoro::Task<void> adding = shelf->setFavorite(book("a"), true);
  EXPECT_EQ(ids(open()->entries()), QStringList{"codex:a"});
  orvo::test::waitFor(std::move(adding));
}

// Schema 2 stands for a format this code does not know. Even a shelf opened earlier must refuse
// both adding and removing, because writing its own list would destroy the planted value.
TEST_F(CodexBookshelfTest, AStoredValueThatDoesNotReadIsNeverRewritten) {
  auto shelf = open();
  storeText(QStringLiteral("{\"schema\":2,\"books\":[]}"));
  const QByteArray kept = fileBytes();
  EXPECT_EQ(failureOf([&] { open(); }), "Bookshelf could not be read.");
  EXPECT_EQ(failureOf([&] { set(shelf, book("a"), true); }), "Bookshelf could not be read.");
  EXPECT_EQ(failureOf([&] { set(shelf, book("a"), false); }), "Bookshelf could not be read.");
  EXPECT_EQ(fileBytes(), kept);
}

TEST_F(CodexBookshelfTest, ARefusedWriteChangesNothing) {
  auto shelf = open();
  set(shelf, book("a"), true);
  const QByteArray kept = fileBytes();
  const QString text = storedText();
  // The co_return is never reached, but it makes the lambda a coroutine, so the exception travels
  // in the task instead of being thrown by the call itself.
  store.setWriterForTests([](QString, QByteArray) -> QCoro::Task<void> {
    throw OrvoStateError(QStringLiteral("disk full"));
    co_return;
  });
  // The caller sees the shelf's own sentence, not the writer's "disk full".
  EXPECT_EQ(failureOf([&] { set(shelf, book("b"), true); }), "Bookshelf could not be saved.");
  EXPECT_EQ(ids(shelf->entries()), QStringList{"codex:a"});
  EXPECT_EQ(fileBytes(), kept);
  EXPECT_EQ(store.getString(shelf->key()), text);  // the refused value does not linger in memory
  EXPECT_EQ(ids(open()->entries()), QStringList{"codex:a"});
}

// The sentence tells which stage refused the text: size, then JSON and outer shape, then the
// entry, then its identity. The first case is 2 MiB plus one blank, so size is checked before
// parsing. A schema of 1.0 is refused although it equals 1.
TEST(CodexBookshelfDecode, RefusesEachMalformedShelfWithItsSentence) {
  const QString longId(501, QLatin1Char('x'));
  // The brackets balance, so only the depth is at fault: a parsed list inside "books" would fail
  // as an invalid entry, as the 3 does.
  const std::string deep = std::string(600, '[') + std::string(600, ']');
  const std::string entry = R"({"collection":"codex","entry":{"id":"a"}})";
  struct Case {
    std::string text;
    const char* sentence;
  } cases[] = {
      {std::string(2097153, ' '), "Bookshelf exceeds its storage limit."},
      {"{", "Bookshelf could not be read."},
      {"{\"schema\":1,\"books\":[1e400]}", "Bookshelf could not be read."},
      {"{\"schema\":1,\"books\":" + deep + "}", "Bookshelf could not be read."},
      {"[]", "Bookshelf could not be read."},
      {"{\"schema\":1.0,\"books\":[]}", "Bookshelf could not be read."},
      {"{\"schema\":1,\"books\":{}}", "Bookshelf could not be read."},
      {"{\"books\":[]}", "Bookshelf could not be read."},
      {"{\"schema\":1,\"books\":[3]}", "Bookshelf entry is invalid."},
      {"{\"schema\":1,\"books\":[{\"collection\":\"codex\",\"entry\":[]}]}", "Bookshelf entry is invalid."},
      {"{\"schema\":1,\"books\":[{\"collection\":\"visionary\",\"entry\":{\"id\":\"a\"}}]}", "Bookshelf entry is invalid."},
      {"{\"schema\":1,\"books\":[{\"entry\":{\"id\":\"a\"}}]}", "Bookshelf entry is invalid."},
      {"{\"schema\":1,\"books\":[{\"collection\":\"codex\",\"entry\":{\"id\":\"\"}}]}", "Bookshelf identity is invalid."},
      {"{\"schema\":1,\"books\":[{\"collection\":\"codex\",\"entry\":{\"id\":\"" + longId.toStdString() + "\"}}]}",
       "Bookshelf identity is invalid."},
      {"{\"schema\":1,\"books\":[" + entry + "," + entry + "]}", "Bookshelf identity is invalid."},
  };
  // Only the first 80 characters are printed, since one case is over 2 MiB long.
  for (const Case& c : cases) {
    EXPECT_EQ(failureOf([&] { OrvoCodexBookshelf::decode(QString::fromStdString(c.text)); }), c.sentence)
        << c.text.substr(0, 80);
  }
  // The 2 MiB limit counts UTF-8 bytes: 1,048,577 two-byte letters are over it.
  EXPECT_EQ(failureOf([] { OrvoCodexBookshelf::decode(QString(1048577, QChar(0xE9))); }),
            "Bookshelf exceeds its storage limit.");
  // No stored value means an empty shelf, not an error.
  EXPECT_TRUE(OrvoCodexBookshelf::decode(std::nullopt).isEmpty());
  // One id in two collections is accepted, while the same entry twice is refused above. Decoding
  // keeps the stored order.
  const std::string fine = "{\"schema\":1,\"books\":[" + entry + R"(,{"collection":"restored","entry":{"id":"a"}}]})";
  EXPECT_EQ(ids(OrvoCodexBookshelf::decode(QString::fromStdString(fine))), (QStringList{"codex:a", "restored:a"}));
}

}  // namespace
