// What the Shared Files screen keeps per account: the stored maps read entry by entry (a damaged
// map refuses the next write), copies the sender no longer lists, legacy groups, folder trees.
#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

#include "app/cloud_files/orvo_qnm_library.h"
#include "app/common/orvo_preferences.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_wait.h"

#include <nlohmann/json.hpp>

namespace {

// This account is the reader in most checks below: listed() makes it the receiver, and entries
// made for "you" stand against it.
const QString kUid = QStringLiteral("me");

// The sender's name stays empty unless given, so a test can see a row fall back to the sender's
// uid, as "s3" does further down.
OrvoQnmShare listed(const QString& id, const QString& sender, const QString& name = {}) {
  OrvoQnmShare share;
  share.shareId = id;
  share.senderUid = sender;
  share.senderName = name;
  share.receiverUid = kUid;
  share.fileName = id + QStringLiteral(".txt");
  return share;
}

// The receiver goes into the share, the cloud file and its storage path, so the parts agree on one
// account. The size is raw JSON text put in without quotes: "5" gives a number, while a caller
// passing quotes of its own gives a string. It changes just the share's size; the cloud file keeps
// 5.
QString ownedEntry(const QString& receiver, const char* size = "5") {
  return QStringLiteral(R"({"share":{"senderUid":"s9","receiverUid":"%1","senderName":"Nia","fileId":"f","fileName":"kept.pdf",
                         "sizeBytes":%2,"message":"","createdAt":"2026-01-01T00:00:00.000Z","receiverHelix":true},
                         "cloud":{"id":"c1","uid":"%1","sphereId":"loading_dock","name":"kept.pdf","sizeBytes":5,
                                  "storagePath":"orb/%1/loading_dock/r/c1-kept.pdf","helix":false}})")
      .arg(receiver, QLatin1String(size));
}

// Each orb becomes one string, its share ids joined by commas, so a single comparison checks the
// grouping, the order of the orbs and the order inside them.
QStringList orbIds(const QList<OrvoQnmOrb>& orbs) {
  QStringList out;
  for (const OrvoQnmOrb& orb : orbs) {
    QStringList ids;
    for (const OrvoQnmShare& share : orb) ids << share.shareId;
    out << ids.join(u',');
  }
  return out;
}

TEST(OrvoQnmLibrary, ABadEntryIsLeftOutAndAnUnreadableMapRefusesTheNextWrite) {
  // Each map parses as a whole but holds something of the wrong kind. In group_1 the number 7 is
  // dropped and "a" and "b" stay; group_2 is a text, not a list, and goes. The folders of group_3
  // hold a text where a node belongs, the owned entry s2 is a list, and the second definition has
  // an empty id.
  const OrvoQnmLibrary library = OrvoQnmLibrary::decode(
      QStringLiteral(R"({"group_1":["a",7,"b"],"group_2":"broken","group_3":["c"]})"),
      QStringLiteral(R"({"group_1":[{"name":"Photos","ids":["a"]}],"group_3":["not a node"]})"),
      QStringLiteral("{\"s1\":") + ownedEntry(kUid) + QStringLiteral(",\"s2\":[]}"),
      QStringLiteral(R"([{"id":"g","name":"G","senderUids":["x"]},{"id":"","name":"N","senderUids":["y"]}])"));
  ASSERT_EQ(library.groups.size(), 2);
  EXPECT_EQ(library.groups[0], (QPair<QString, QStringList>{"group_1", {"a", "b"}}));
  EXPECT_EQ(library.groups[1].first, "group_3");
  ASSERT_EQ(library.folders.size(), 1);
  EXPECT_EQ(library.folders[0].first, "group_1");
  ASSERT_EQ(library.owned.size(), 1);
  EXPECT_EQ(library.definitions.size(), 1);
  // Damage inside a readable map does not block saving. The flag turns false when the text itself
  // cannot be parsed, as in the second half of this test.
  EXPECT_TRUE(library.groupsWritable);
  EXPECT_TRUE(library.definitionsWritable);

  QTemporaryDir dir;
  OrvoPreferences preferences(dir.filePath(QStringLiteral("preferences.json")));
  preferences.load();
  // The text stops before its closing brackets, so no entry can be recovered from it, unlike the
  // maps above.
  const QString damaged = QStringLiteral("{\"group_1\":[\"a\"");
  orvo::test::waitFor(preferences.setString(orvoQnmGroupsKey(kUid), damaged));
  orvo::test::waitFor(preferences.setString(orvoSharedCollectionsKey(kUid), QStringLiteral("[{")));
  const OrvoQnmLibrary read = OrvoQnmLibrary::read(preferences, kUid);
  EXPECT_TRUE(read.groups.isEmpty());
  EXPECT_FALSE(read.groupsWritable);
  EXPECT_FALSE(read.definitionsWritable);
  // The caller passes on the flag it got from the read. With false the save answers false and
  // leaves the stored text alone, which the comparisons below confirm byte for byte; writing here
  // would replace groups that could not be read.
  EXPECT_FALSE(orvo::test::waitFor(
      orvoQnmSaveGroups(preferences, kUid, read.groupsWritable, {{QStringLiteral("group_2"), {QStringLiteral("b")}}}, {})));
  EXPECT_FALSE(orvo::test::waitFor(orvoQnmSaveDefinitions(preferences, kUid, read.definitionsWritable, {})));
  EXPECT_EQ(preferences.getString(orvoQnmGroupsKey(kUid)), damaged);
  EXPECT_EQ(preferences.getString(orvoSharedCollectionsKey(kUid)), QStringLiteral("[{"));

  // Another account's entries are its own; a readable one is written, folders of dropped groups go.
  const OrvoQnmLibrary other = OrvoQnmLibrary::read(preferences, QStringLiteral("you"));
  // Nothing is stored for "you" yet, and a missing map counts as writable. The folders of group_9
  // have no group in the same save and are dropped, while group_2 keeps its entry even though its
  // tree is empty.
  EXPECT_TRUE(orvo::test::waitFor(orvoQnmSaveGroups(
      preferences, QStringLiteral("you"), other.groupsWritable, {{QStringLiteral("group_2"), {QStringLiteral("b")}}},
      {{QStringLiteral("group_2"), OrvoJson::array()}, {QStringLiteral("group_9"), OrvoJson::array()}})));
  EXPECT_EQ(preferences.getString(orvoQnmGroupsKey(QStringLiteral("you"))), QStringLiteral(R"({"group_2":["b"]})"));
  EXPECT_EQ(preferences.getString(orvoQnmFoldersKey(QStringLiteral("you"))), QStringLiteral(R"({"group_2":[]})"));
}

TEST(OrvoQnmLibrary, CopiesTheSenderNoLongerListsStayAsOpenedOrbs) {
  // Of three stored copies one may appear: "gone" belongs to this account and is well formed,
  // "other" belongs to "you", and "badsize" has a text where the size must be a number.
  const QString owned = QStringLiteral("{\"gone\":") + ownedEntry(kUid) + QStringLiteral(",\"other\":") +
                        ownedEntry(QStringLiteral("you")) + QStringLiteral(",\"badsize\":") +
                        ownedEntry(kUid, "\"5\"") + QStringLiteral("}");
  const OrvoQnmLibrary library = OrvoQnmLibrary::decode(std::nullopt, std::nullopt, owned, std::nullopt);
  // The share still listed comes first and the kept copy follows as an orb of its own.
  const QList<OrvoQnmOrb> orbs = library.orbs({listed("a", "s1")}, kUid, false);
  EXPECT_EQ(orbIds(orbs), (QStringList{"a", "gone"}));
  const OrvoQnmShare& kept = orbs[1][0];
  EXPECT_TRUE(kept.opened);
  EXPECT_TRUE(kept.receiverHelix);
  // The stored entry holds no download address, so the way to the content is the account's own
  // cloud file, looked up below.
  EXPECT_TRUE(kept.downloadUrl.isEmpty());
  EXPECT_EQ(kept.sizeBytes, 5);
  ASSERT_TRUE(library.ownedCloudFile(kept, kUid));
  EXPECT_EQ(library.ownedCloudFile(kept, kUid)->sphereId, "loading_dock");
  EXPECT_FALSE(library.ownedCloudFile(kept, QStringLiteral("you")));
  // The two orbs hold one share each. "a" is unopened and counts 1; "gone" adds 0, or the sum
  // would be 2.
  int unread = 0;
  for (const OrvoSharedFileCollection& row : library.collections(orbs, false)) unread += row.unreadCount();
  EXPECT_EQ(unread, 1) << "owned-only copies count as opened";
}

TEST(OrvoQnmLibrary, StoredGroupsBecomeCollectionsAfterTheDefinitions) {
  const QList<OrvoQnmShare> shares{listed("a", "s1", "Ann"), listed("b", "s2", "Ben"), listed("c", "s3"),
                                   listed("d", "s1"), listed("e", "s4")};
  // Share d is in no stored group, yet it joins a and b because its sender s1 belongs to group_1.
  // Group_3 names an id that is not listed, and the one share of group_4 is already with the
  // definition, so neither gives an orb.
  const OrvoQnmLibrary library = OrvoQnmLibrary::decode(
      QStringLiteral(R"({"group_1":["a","b"],"group_2":["b","c"],"group_3":["zz"],"group_4":["e"]})"), std::nullopt,
      std::nullopt, QStringLiteral(R"([{"id":"mine","name":"Mine","senderUids":["s4"]}])"));
  // s4 belongs to the definition; s1 and s2 to the first group; c (b already taken) to the second.
  EXPECT_EQ(orbIds(library.orbs(shares, kUid, false)), (QStringList{"e", "a,b,d", "c"}));
  // With the last argument true, groups and definitions are ignored and each share stands alone in
  // the order it was listed.
  EXPECT_EQ(orbIds(library.orbs(shares, kUid, true)), (QStringList{"a", "b", "c", "d", "e"}));
  QStringList rows;
  // Senders outside the definition get a row each, with "sender_" before the uid as its id. Share
  // d has no sender name, but its row keeps "Ann" from share a.
  for (const OrvoSharedFileCollection& row : library.collections(library.orbs(shares, kUid, false), false))
    rows << row.id + u'=' + row.name;
  EXPECT_EQ(rows, (QStringList{"mine=Mine", "sender_s1=Ann", "sender_s2=Ben", "sender_s3=s3"}))
      << "the Files view uses the stored definitions only";
}

TEST(OrvoQnmLibrary, FolderTreesJoinWithFreeNamesAndBelongToTheirGroup) {
  const OrvoJson photos = OrvoJson::parse(R"([{"name":"Photos","ids":["a"]},{"name":"x.txt","ids":["b"]}])");
  const OrvoJson more = OrvoJson::parse(R"([{"name":"Photos","ids":["c"],"folders":[{"name":"In","ids":["c"]}]}])");
  // The second argument holds names already in use beside the folders. "x.txt" is taken there, so
  // that folder becomes "x.txt (2)"; the second "Photos" meets the first and becomes "Photos (2)".
  // The nested "In" has no rival at its own level and stays.
  const OrvoJson merged = mergeOrvoQnmFolderTrees({photos, more}, {QStringLiteral("x.txt")});
  // Comparing the dumped text also checks the key order, which has to stay as written: name, ids,
  // folders.
  EXPECT_EQ(merged.dump(),
            R"j([{"name":"Photos","ids":["a"]},{"name":"x.txt (2)","ids":["b"]},{"name":"Photos (2)","ids":["c"],"folders":[{"name":"In","ids":["c"]}]}])j");

  const OrvoQnmLibrary library = OrvoQnmLibrary::decode(
      QStringLiteral(R"({"group_1":["a","b"]})"), QStringLiteral("{\"group_1\":") + QString::fromStdString(photos.dump()) + u'}',
      std::nullopt, std::nullopt);
  // The orb has both shares of group_1, so it gets that group's tree even with the extra share c.
  // With "a" alone the answer is an empty array, not null.
  EXPECT_EQ(library.foldersFor({listed("a", "s"), listed("b", "s"), listed("c", "s")}), photos);
  EXPECT_EQ(library.foldersFor({listed("a", "s")}), OrvoJson::array());
}

}  // namespace
