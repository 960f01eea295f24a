// Grouping received shares into collections: derivation, the stored text and the three edits.
#include <gtest/gtest.h>

#include "app/cloud_files/orvo_shared_file_collections.h"
#include "tests/support/orvo_qt_printers.h"

namespace {

// A share counts as unread unless the test passes `opened` as true, and its sender has no name
// unless one is given.
OrvoQnmShare share(const QString& id, const QString& sender, const QString& name = {}, bool opened = false) {
  OrvoQnmShare s;
  s.shareId = id;
  s.senderUid = sender;
  s.senderName = name;
  s.opened = opened;
  return s;
}

// Each collection becomes one line of id, name, senders, share ids and unread count, so a single
// list comparison checks both the contents and the order.
QStringList summary(const QList<OrvoSharedFileCollection>& collections) {
  QStringList out;
  for (const OrvoSharedFileCollection& c : collections) {
    QStringList ids;
    for (const OrvoQnmShare& s : c.shares) ids << s.shareId;
    out << c.id + u'|' + c.name + u'|' + c.senderUids.join(u',') + u'|' + ids.join(u',') + u'|' +
               QString::number(c.unreadCount());
  }
  return out;
}

TEST(OrvoSharedCollections, SendersGoToTheFirstDefinitionNamingThemOrTheirOwn) {
  // The stray spaces matter: " a " must meet "a", and " Bob " must come out as "Bob". The sender
  // of s4 is blank once trimmed, so s4 belongs to no collection in either result below.
  const QList<OrvoQnmShare> shares{share("s1", "b", "", true), share("s2", " a ", "Ann"), share("s3", "b", " Bob "),
                                   share("s4", "  "), share("s5", "c", "", true), share("s6", "d")};
  const QList<OrvoSharedCollectionDefinition> definitions{
      {"g1", "Family", {"b", " a", "ghost"}},
      {"g2", "Again", {"a"}},             // a is taken: nothing left
      {"", "", {"c", "c"}},               // blank id and name
      {"g4", "Only ghosts", {"ghost"}},  // senders without shares
  };
  // g1 takes b and a, leaves out ghost, which has no share, and keeps its shares in the order
  // received. Two of the three are unread because s1 is opened. The blank definition still groups
  // c: its id is built from the sender, and the repeated c counts once.
  EXPECT_EQ(summary(deriveOrvoSharedFileCollections(definitions, shares)),
            (QStringList{"g1|Family|b,a|s1,s2,s3|2", "collection_c|c|c|s5|0", "sender_d|d|d|s6|1"}));
  // With no definitions each sender stands alone, in the order of its first share. Bob's name
  // comes from s3, since s1 from the same sender carries none.
  EXPECT_EQ(summary(deriveOrvoSharedFileCollections({}, shares)),
            (QStringList{"sender_b|Bob|b|s1,s3|1", "sender_a|Ann|a|s2|1", "sender_c|c|c|s5|0", "sender_d|d|d|s6|1"}));
}

TEST(OrvoSharedCollections, DecodingSkipsOnlyTheBadEntries) {
  // In the long case g1 is trimmed and loses the number and the second "a". The entries with a
  // blank id, a blank name or a text in place of the sender array are dropped without claiming c,
  // so g6 still gets it. g5 falls out because g1 already holds a.
  const struct {
    const char* text;
    QStringList ids;
  } cases[] = {
      {"", {}},
      {"{\"id\":\"g\"}", {}},
      {"[1,\"x\",null]", {}},
      {"not json", {}},
      {R"([{"id":" g1 ","name":"N","senderUids":["a",1," b ","a"]},{"id":" ","name":"N","senderUids":["c"]},
           {"id":"g3","name":" ","senderUids":["c"]},{"id":"g4","name":"N","senderUids":"c"},
           {"id":"g5","name":"N","senderUids":["a"]},{"id":"g6","name":"M","senderUids":["c"]}])",
       {"g1=a,b", "g6=c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    QStringList ids;
    for (const OrvoSharedCollectionDefinition& d : decodeOrvoSharedCollectionDefinitions(QString::fromUtf8(c.text)))
      ids << d.id + u'=' + d.senderUids.join(u',');
    EXPECT_EQ(ids, c.ids);
  }
  // The stored text is compared exactly: compact, keys in this order, quotes escaped and É kept as
  // itself.
  const QList<OrvoSharedCollectionDefinition> definitions{{"g1", "Fam \"ily\"", {"a", "b"}}, {"g2", "É", {"c"}}};
  const QString text = encodeOrvoSharedCollectionDefinitions(definitions);
  EXPECT_EQ(text, QString::fromUtf8(R"([{"id":"g1","name":"Fam \"ily\"","senderUids":["a","b"]},{"id":"g2","name":"É","senderUids":["c"]}])"));
  EXPECT_EQ(decodeOrvoSharedCollectionDefinitions(text), definitions);
}

TEST(OrvoSharedCollections, MergeUnmergeAndRename) {
  const QList<OrvoSharedCollectionDefinition> start{{"g1", "One", {"a", "b"}}, {"g2", "Two", {"c"}}};
  EXPECT_EQ(mergeOrvoSharedCollectionDefinitions("g3", start, "Three", {" ", ""}), start);
  // Moving c empties g2, which disappears, while g1 keeps a. The new definition goes to the end,
  // with its id and name trimmed and the second c ignored.
  EXPECT_EQ(mergeOrvoSharedCollectionDefinitions(" g3 ", start, " Three ", {"c", " b", "c"}),
            (QList<OrvoSharedCollectionDefinition>{{"g1", "One", {"a"}}, {"g3", "Three", {"c", "b"}}}));
  EXPECT_EQ(unmergeOrvoSharedCollectionDefinition(start, "g1"), (QList<OrvoSharedCollectionDefinition>{start[1]}));
  // Unlike merging, unmerging compares the id as given, so the leading space finds nothing.
  EXPECT_EQ(unmergeOrvoSharedCollectionDefinition(start, " g1"), start);
  const QList<OrvoSharedCollectionDefinition> blank = renameOrvoSharedCollectionDefinition(start, "g2", "   ");
  EXPECT_EQ(blank[1].name, "");
  // A blank name is stored, and at the next reading its senders are on their own again.
  EXPECT_EQ(decodeOrvoSharedCollectionDefinitions(encodeOrvoSharedCollectionDefinitions(blank)),
            (QList<OrvoSharedCollectionDefinition>{start[0]}));
}

}  // namespace
