// The shared bubble grouping: its stored forms, limits, merges and what a window shows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/community/orvo_chat_bubble_layout.h"

namespace {

// Gives a run of numbered ids: from 64 and count 64 yield m64 to m127.
OrvoJson ids(int from, int count, const char* prefix = "m") {
  OrvoJson list = OrvoJson::array();
  for (int i = from; i < from + count; ++i) list.push_back(std::string(prefix) + std::to_string(i));
  return list;
}

// Turns acceptance into a text too, so that one table column can hold either result. An exception
// of another type is not caught and fails the test.
QString refusal(const OrvoJson& stored) {
  try {
    OrvoChatBubbleLayout::fromFirestore(stored);
  } catch (const OrvoFormatError& error) {
    return error.message();
  }
  return QStringLiteral("accepted");
}

TEST(ChatBubbleLayout, StoredFormsAndLimits) {
  // 128 groups of two ids are 256 ids, well under the 512 allowed in total, so the 129th group can
  // only fail on the number of groups.
  OrvoJson groups128 = OrvoJson::array();
  for (int g = 0; g < 128; ++g) groups128.push_back({{"root", "g" + std::to_string(g) + "a"}, {"ids", {"g" + std::to_string(g) + "a", "g" + std::to_string(g) + "b"}}});
  OrvoJson groups129 = groups128;
  groups129.push_back({{"root", "x"}, {"ids", {"x", "y"}}});
  OrvoJson budget = OrvoJson::array();  // 8 groups of 64 = 512 ids
  for (int g = 0; g < 8; ++g) budget.push_back({{"root", "m" + std::to_string(g * 64)}, {"ids", ids(g * 64, 64)}});
  // The ninth group has two ids, the fewest a group may hold, and brings the total to 514. Nine
  // groups and two ids are fine in themselves, which leaves the total as the only reason to
  // refuse.
  OrvoJson overBudget = budget;
  overBudget.push_back({{"root", "m999"}, {"ids", {"m999", "m1000"}}});
  // Where a row breaks several rules, the expected text also fixes which check speaks first. An
  // empty root is reported as a bad group, not as a bad id, and a repeated root likewise, although
  // its id then also stands in two groups.
  const struct {
    const char* name;
    OrvoJson stored;
    const char* expected;
  } cases[] = {
      {"null", nullptr, "accepted"},
      {"empty list", OrvoJson::array(), "accepted"},
      {"text", "groups", "Invalid shared bubble metadata"},
      {"third member", {{{"root", "a"}, {"ids", {"a", "b"}}, {"extra", 1}}}, "Invalid shared bubble metadata"},
      {"root only", {{{"root", "a"}}}, "Invalid shared bubble metadata"},
      {"one id", {{{"root", "a"}, {"ids", {"a"}}}}, "Destination must be the first block"},
      {"root not first", {{{"root", "a"}, {"ids", {"b", "a"}}}}, "Destination must be the first block"},
      {"64 ids", {{{"root", "m0"}, {"ids", ids(0, 64)}}}, "accepted"},
      {"65 ids", {{{"root", "m0"}, {"ids", ids(0, 65)}}}, "Invalid shared bubble group"},
      {"128 groups", groups128, "accepted"},
      {"129 groups", groups129, "Invalid shared bubble group"},
      {"id in two groups", {{{"root", "a"}, {"ids", {"a", "b"}}}, {{"root", "c"}, {"ids", {"c", "b"}}}}, "Original message belongs to two groups"},
      {"id twice in a group", {{{"root", "a"}, {"ids", {"a", "b", "b"}}}}, "Original message belongs to two groups"},
      {"512 ids", budget, "accepted"},
      {"513 ids", overBudget, "Shared bubble metadata exceeds its budget"},
      {"dot-dot id", {{{"root", "a"}, {"ids", {"a", ".."}}}}, "Invalid original message ID"},
      {"leading dot", {{{"root", "a"}, {"ids", {"a", ".b"}}}}, "Invalid original message ID"},
      {"number id", {{{"root", "a"}, {"ids", {"a", 7}}}}, "Invalid original message ID"},
      {"bad root", {{{"root", ""}, {"ids", {"", "b"}}}}, "Invalid shared bubble group"},
      {"repeated root", {{{"root", "a"}, {"ids", {"a", "b"}}}, {{"root", "a"}, {"ids", {"a", "c"}}}}, "Invalid shared bubble group"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.stored), QString::fromLatin1(c.expected)) << c.name;

  // The same two groups in both stored forms: a map from root to ids, and a list of root and ids.
  // Both are read, but writing gives the list.
  const OrvoJson map = {{"a", {"a", "b"}}, {"c", {"c", "d"}}};
  const OrvoJson list = {{{"root", "a"}, {"ids", {"a", "b"}}}, {{"root", "c"}, {"ids", {"c", "d"}}}};
  EXPECT_EQ(OrvoChatBubbleLayout::fromFirestore(map), OrvoChatBubbleLayout::fromFirestore(list));
  EXPECT_EQ(OrvoChatBubbleLayout::fromFirestore(map).toFirestore(), list);
  EXPECT_EQ(OrvoChatBubbleLayout::empty().toFirestore(), OrvoJson::array());

  // The newline case matters because a regular expression ending in a plain $ would accept it.
  for (const char* bad : {"", ".", "..", ".a", "ab\n"}) EXPECT_FALSE(OrvoChatBubbleLayout::validId(QString::fromLatin1(bad))) << bad;
  EXPECT_FALSE(OrvoChatBubbleLayout::validId(QString(129, u'a')));
  for (const char* good : {"a.b", "_a", "-a"}) EXPECT_TRUE(OrvoChatBubbleLayout::validId(QString::fromLatin1(good))) << good;
  EXPECT_TRUE(OrvoChatBubbleLayout::validId(QString(128, u'a')));
}

TEST(ChatBubbleLayout, MergesMoveWholeBubbles) {
  const OrvoChatBubbleLayout empty;
  // The first argument is the source, the second the destination. Merging a bubble into itself
  // gives no layout, so callers have to test the result before using it.
  EXPECT_FALSE(empty.merge("A", "A"));
  const OrvoChatBubbleLayout ab = *empty.merge("B", "A");
  EXPECT_EQ(ab.toFirestore(), (OrvoJson{{{"root", "A"}, {"ids", {"A", "B"}}}}));
  // C is added behind the ids already in the group, giving A, B, C. Merging returns a new layout,
  // so ab stays as it was.
  const OrvoChatBubbleLayout abc = *ab.merge("C", "A");
  // Only the first id of a bubble stands for it. B is already inside A, so it can be neither moved
  // nor merged into by itself.
  EXPECT_FALSE(abc.merge("B", "D")) << "an absorbed source";
  EXPECT_FALSE(abc.merge("D", "C")) << "an absorbed destination";
  // The source brings its whole group along in order: D followed by A, B, C.
  const OrvoChatBubbleLayout dabc = *abc.merge("A", "D");
  EXPECT_EQ(dabc.toFirestore(), (OrvoJson{{{"root", "D"}, {"ids", {"D", "A", "B", "C"}}}}));
  EXPECT_TRUE(dabc.isAbsorbed("A"));
  EXPECT_FALSE(dabc.isAbsorbed("D"));
  // A malformed id throws, unlike a merge that is merely impossible, which gives an empty result.
  EXPECT_THROW(empty.merge("..", "A"), OrvoFormatError);

  // Filled to the limit of 64 ids, so that a single further message is too many.
  OrvoChatBubbleLayout full = OrvoChatBubbleLayout::fromFirestore({{{"root", "m0"}, {"ids", ids(0, 64)}}});
  try {
    full.merge("z", "m0");
    ADD_FAILURE() << "a 65th id was accepted";
  } catch (const OrvoFormatError& error) {
    EXPECT_EQ(error.message(), "Invalid shared bubble group");
  }
}

TEST(ChatBubbleLayout, WindowsShowOnlyCompleteBubbles) {
  const OrvoChatBubbleLayout layout = OrvoChatBubbleLayout::fromFirestore({{{"root", "r"}, {"ids", {"r", "x", "y"}}}});
  // Holds the loaded messages by id; r is left out on purpose, so its bubble is incomplete.
  OrvoChatBubbleParts parts{{"x", {"x"}}, {"y", {"y"}}};
  // The root is older than the window: it joins only once every part is hydrated.
  EXPECT_EQ(layout.includeHydratedRoots({"x", "y", "z"}, parts), (QStringList{"x", "y", "z"}));
  // While a part is missing, the members are shown one by one and none is hidden.
  EXPECT_EQ(layout.visibleIds({"r", "x", "y"}, parts), (QStringList{"r", "x", "y"}));
  EXPECT_FALSE(layout.partsFor("r", parts));
  parts.insert("r", {"r"});
  // The root is added at the end of the window, behind z, not at the place of its parts.
  EXPECT_EQ(layout.includeHydratedRoots({"x", "y", "z"}, parts), (QStringList{"x", "y", "z", "r"}));
  // Now that the bubble is complete, x and y are hidden behind r; z belongs to no group and stays.
  EXPECT_EQ(layout.visibleIds({"r", "x", "y", "z"}, parts), (QStringList{"r", "z"}));
  EXPECT_EQ(layout.partsFor("r", parts)->size(), 3);
  parts.insert("q", {"other"});  // an entry whose own id differs is not hydrated
  EXPECT_FALSE(layout.partsFor("q", parts));
  parts.insert("z", {"z"});
  // A message outside any group counts as a bubble with one part once it is loaded.
  EXPECT_EQ(layout.partsFor("z", parts)->size(), 1);
}

}  // namespace
