// The name search inside one root: matching, bounds, dot entries and links.
#include <gtest/gtest.h>

#include "app/files/system/orvo_local_file_intelligence.h"
#include "tests/files/system/files_test_support.h"
#include "tests/support/orvo_wait.h"


namespace {

class SearchTest : public orvo::test::FilesTree {
 protected:
  QList<OrvoFileSearchResult> search(const QString& root, const QString& query) {
    return orvo::test::waitFor(OrvoLocalFileIntelligence().search(root, query));
  }
  QStringList paths(const QList<OrvoFileSearchResult>& results) {
    QStringList out;
    for (const auto& r : results) out << r.path;
    return out;
  }
};

TEST_F(SearchTest, MatchesNamesWithoutCaseAndNeverPaths) {
  file("root/Psalms/first.txt");
  file("root/notes/psalm 23.TXT");
  file("root/.secret/psalm.txt");
  file("root/notes/.psalm-draft");
  const QString root = path("root");
  const auto results = search(root, QStringLiteral("  PSALM "));
  EXPECT_EQ(paths(results), (QStringList{path("root/Psalms"), path("root/notes/psalm 23.TXT")}));
  EXPECT_TRUE(results[0].isDirectory);
  EXPECT_FALSE(results[1].isDirectory);
  EXPECT_TRUE(search(root, QStringLiteral(" \t")).isEmpty());
  EXPECT_TRUE(search(root, QStringLiteral("root")).isEmpty());  // the root itself is never a result
}

TEST_F(SearchTest, AnEmptyQueryTouchesNothing) {
  // A root that does not exist would fail the search if it were looked at.
  EXPECT_TRUE(search(path("nowhere"), QString()).isEmpty());
  EXPECT_THROW(search(path("nowhere"), QStringLiteral("x")), std::exception);
}

TEST_F(SearchTest, LinksAreResolvedAndNeverEntered) {
  file("outside/target-out.txt");
  file("root/inner/target-in.txt");
  link(path("outside"), "root/target-outside-dir");
  link(path("outside/target-out.txt"), "root/target-out-link");
  link(path("root/inner"), "root/target-inner-link");
  link(path("root"), "root/deep/target-root-link");
  const auto results = search(path("root"), QStringLiteral("target"));
  QStringList found = paths(results);
  std::sort(found.begin(), found.end());
  // The inside links are reported with what they point to; the outside ones are not reported.
  EXPECT_EQ(found, (QStringList{path("root"), path("root/inner"), path("root/inner/target-in.txt")}));
  for (const auto& r : results) EXPECT_FALSE(r.isDirectory) << r.path.toStdString();
}

TEST_F(SearchTest, ADanglingLinkEndsOnlyItsFolder) {
  file("root/a/zz-before.txt");
  file("root/b/zz-other.txt");
  link(path("root/missing"), "root/a/zz-dangling");
  const auto found = paths(search(path("root"), QStringLiteral("zz")));
  EXPECT_TRUE(found.contains(path("root/b/zz-other.txt")));
  EXPECT_FALSE(found.contains(path("root/a/zz-dangling")));
}

TEST_F(SearchTest, Bounds) {
  // 60 matches in the root: the first 50 end the walk, nothing deeper is looked at.
  for (int i = 0; i < 60; ++i) file(QStringLiteral("wide/hit-%1").arg(i));
  file("wide/sub/hit-deep");
  const auto wide = search(path("wide"), QStringLiteral("hit"));
  EXPECT_EQ(wide.size(), OrvoLocalFileIntelligence::maxResults);
  EXPECT_FALSE(paths(wide).contains(path("wide/sub/hit-deep")));

  // A match in each of 310 folders: still at most 50 results.
  for (int i = 0; i < 310; ++i) file(QStringLiteral("many/d%1/x-mark").arg(i));
  EXPECT_EQ(search(path("many"), QStringLiteral("x-mark")).size(), OrvoLocalFileIntelligence::maxResults);
}

TEST_F(SearchTest, FolderLimitStopsTheWalk) {
  // A chain of nested folders: the root is the 1st folder listed, chain + 299 x "/c" the 300th.
  QString chain = QStringLiteral("chain");
  for (int i = 0; i < 299; ++i) chain += QStringLiteral("/c");
  file(chain + "/needle-last-listed");
  file(chain + "/c/needle-never-listed");
  EXPECT_EQ(paths(search(path("chain"), QStringLiteral("needle"))), QStringList{path(chain + "/needle-last-listed")});
}

}  // namespace
