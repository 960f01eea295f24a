// The keyed lazy list: only rows near the view exist, a key that stays keeps its widget when the
// rows are replaced, and rows of keys that left are gone.
#include <gtest/gtest.h>

#include <QtCore/QPointer>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <memory>

#include "app/toolkit/orvo_keyed_list.h"
#include "tests/support/orvo_wait.h"

namespace {

QStringList keysOf(int count, const QString& prefix = QStringLiteral("k")) {
  QStringList keys;
  for (int i = 0; i < count; ++i) keys << prefix + QString::number(i);
  return keys;
}

class KeyedListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list = std::make_unique<OrvoKeyedLazyList>();
    list->resize(300, 400);
    auto* header = new QLabel(QStringLiteral("header"));
    header->setFixedHeight(100);
    list->setHeader(header);
    auto* footer = new QLabel(QStringLiteral("footer"));
    footer->setFixedHeight(50);
    list->setFooter(footer);
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
  }
  // Rows 40 high showing their key; counts how many were built.
  void setRows(const QStringList& keys) {
    list->setRows(
        keys,
        [this, keys](int index) {
          ++built;
          auto* row = new QLabel(keys[index]);
          row->setFixedHeight(40);
          return row;
        },
        [this](QWidget* row, int index) { rebound << qMakePair(static_cast<QLabel*>(row)->text(), index); });
  }

  std::unique_ptr<OrvoKeyedLazyList> list;
  int built = 0;
  QList<QPair<QString, int>> rebound;
};

TEST_F(KeyedListTest, OnlyRowsNearTheViewAreMade) {
  setRows(keysOf(200));
  // 400 of view: the rows up to two views below the top, never all 200.
  EXPECT_GT(list->builtRowCount(), 5);
  EXPECT_LT(list->builtRowCount(), 40);
  EXPECT_EQ(list->contentHeight(), 100 + 200 * 40 + 50);
  list->scrollToIndex(150);
  EXPECT_TRUE(list->rowWidget(150));
  EXPECT_FALSE(list->rowWidget(0));
  EXPECT_EQ(list->rowWidget(150)->y(), 0);
  EXPECT_LT(list->builtRowCount(), 60);
}

TEST_F(KeyedListTest, AKeyThatStaysKeepsItsWidgetAtItsNewPlace) {
  setRows(keysOf(5));
  const QPointer<QWidget> third = list->rowWidget(QStringLiteral("k2"));
  const QPointer<QWidget> first = list->rowWidget(QStringLiteral("k0"));
  ASSERT_TRUE(third && first);
  const int before = built;
  setRows({QStringLiteral("k2"), QStringLiteral("new")});
  EXPECT_EQ(list->rowWidget(0), third.data());
  EXPECT_EQ(list->indexOf(QStringLiteral("k2")), 0);
  EXPECT_FALSE(first);  // its key left
  EXPECT_EQ(built, before + 1);
  EXPECT_TRUE(rebound.contains(qMakePair(QStringLiteral("k2"), 0)));
  EXPECT_EQ(list->rowWidget(0)->y(), 100);
  EXPECT_EQ(list->footer()->y(), 100 + 2 * 40);
}

}  // namespace

namespace {

// A row asked to stay is kept while scrolled far away and goes at the next fill once no holder
// asks any more, whether the holder lets go or is deleted; a holder outside any row asks nothing.
TEST_F(KeyedListTest, ARowKeptAliveSurvivesScrollingUntilItsHoldersLetGo) {
  setRows(keysOf(200));
  const QPointer<QWidget> first = list->rowWidget(0);
  ASSERT_TRUE(first);
  auto* holder = new QObject(first);
  auto* second = new QObject(first);
  EXPECT_EQ(OrvoKeyedLazyList::keepAlive(holder, true), list.get());
  EXPECT_EQ(OrvoKeyedLazyList::keepAlive(second, true), list.get());
  EXPECT_EQ(OrvoKeyedLazyList::keepAlive(list->header(), true), nullptr);
  list->scrollToIndex(150);
  EXPECT_TRUE(first);
  EXPECT_TRUE(list->isKeptAlive(QStringLiteral("k0")));
  EXPECT_FALSE(list->rowWidget(1));  // its neighbour went as usual

  OrvoKeyedLazyList::keepAlive(holder, false);
  list->scrollToIndex(151);
  EXPECT_TRUE(first);  // the other holder still asks
  delete second;
  ASSERT_TRUE(orvo::test::waitUntil([&] { return !first; }));
  EXPECT_FALSE(list->isKeptAlive(QStringLiteral("k0")));
  list->scrollToIndex(0);
  EXPECT_TRUE(list->rowWidget(0));
}

}  // namespace
