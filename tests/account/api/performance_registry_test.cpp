#include <gtest/gtest.h>

#include "app/account/api/trinity_performance_registry.h"
#include "app/common/orvo_error.h"

namespace {

using Marker = std::shared_ptr<TrinityPerformanceMarker>;

TEST(PerformanceCatalogue, LanesAndRefinementsAreFixed) {
  const auto& lanes = trinityPerformanceLanes();
  ASSERT_EQ(lanes.size(), 20);
  EXPECT_EQ(lanes.first().name, QStringLiteral("session"));
  EXPECT_EQ(lanes[4].name, QStringLiteral("local-context"));
  EXPECT_EQ(lanes.last().name, QStringLiteral("shutdown"));

  const auto& refinements = trinityPerformanceRefinements();
  ASSERT_EQ(refinements.size(), 200);
  EXPECT_EQ(refinements.first().id, QStringLiteral("LP-0451"));
  EXPECT_EQ(refinements.first().description,
            QStringLiteral("session avoids duplicate initialization with a bounded counter policy"));
  EXPECT_EQ(refinements[15].id, QStringLiteral("LP-0466"));
  EXPECT_EQ(refinements[15].description,
            QStringLiteral("composer avoids stale async result with a bounded generation policy"));
  EXPECT_EQ(refinements.last().id, QStringLiteral("LP-0650"));
  EXPECT_EQ(refinements.last().description,
            QStringLiteral("shutdown avoids late resource disposal with a bounded lifecycle policy"));
}

TEST(PerformanceRegistry, LaneLookupIsExact) {
  TrinityPerformanceRegistry registry;
  EXPECT_EQ(&registry.lane(QStringLiteral("startup")), &registry.lane(QStringLiteral("startup")));
  try {
    registry.lane(QStringLiteral("Startup"));
    FAIL() << "expected an argument error";
  } catch (const OrvoArgumentError& error) {
    EXPECT_EQ(error.argumentName(), QStringLiteral("id"));
  }
}

TEST(PerformanceRegistry, InitializeOnceReusesTheFirstValue) {
  TrinityPerformanceRegistry registry;
  auto& startup = registry.lane(QStringLiteral("startup"));
  int made = 0;
  const auto make = [&made] {
    ++made;
    return std::make_shared<TrinityPerformanceMarker>();
  };
  const Marker first = startup.initializeOnce<Marker>(QStringLiteral("trinity-transport"), make);
  const Marker second = startup.initializeOnce<Marker>(QStringLiteral("trinity-transport"), make);
  EXPECT_EQ(first, second);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(startup.counters().reusedOnce(), 1);
  // Keys are per lane.
  registry.lane(QStringLiteral("shutdown")).initializeOnce<Marker>(QStringLiteral("trinity-transport"), make);
  EXPECT_EQ(made, 2);
}

TEST(PerformanceRegistry, CloseEndsEveryLane) {
  TrinityPerformanceRegistry registry;
  registry.lane(QStringLiteral("session")).initializeOnce<QString>(QStringLiteral("bound-owner"), [] {
    return QStringLiteral("uid-1");
  });
  registry.close();
  registry.close();
  for (const auto& lane : trinityPerformanceLanes()) {
    auto& coordinator = registry.lane(lane.name);
    EXPECT_TRUE(coordinator.isClosed());
    EXPECT_EQ(coordinator.generation(), 1);
    try {
      coordinator.initializeOnce<QString>(QStringLiteral("bound-owner"), [] { return QString(); });
      ADD_FAILURE() << "lane " << lane.name.toStdString() << " still accepts entries";
    } catch (const OrvoStateError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("Zizerod performance coordinator is closed."));
    }
  }
}

TEST(PerformanceText, FirstSegment) {
  struct Case {
    QString text;
    QString delimiter;
    QString expected;
  };
  const Case cases[] = {
      {QStringLiteral("one line"), QStringLiteral("\n"), QStringLiteral("one line")},
      {QStringLiteral("head\ntail\nmore"), QStringLiteral("\n"), QStringLiteral("head")},
      {QStringLiteral("\nstarts with it"), QStringLiteral("\n"), QString()},
      {QStringLiteral("a • b"), QStringLiteral(" • "), QStringLiteral("a")},
      {QString(), QStringLiteral("\n"), QString()},
  };
  for (const Case& c : cases) EXPECT_EQ(trinityFirstSegment(c.text, c.delimiter), c.expected) << c.text.toStdString();
  try {
    trinityFirstSegment(QStringLiteral("x"), QString());
    FAIL() << "expected an argument error";
  } catch (const OrvoArgumentError& error) {
    EXPECT_EQ(error.argumentName(), QStringLiteral("delimiter"));
  }
}

TEST(PerformanceText, JoinMappedKeepsSeparatorsAroundEmptyTexts) {
  const QList<int> items{1, 0, 3};
  const auto mapper = [](int n) { return n == 0 ? QString() : QString::number(n); };
  EXPECT_EQ(trinityJoinMapped(items, mapper, QStringLiteral(" • ")), QStringLiteral("1 •  • 3"));
  EXPECT_EQ(trinityJoinMapped(QList<int>{}, mapper, QStringLiteral("\n")), QString());
}

}  // namespace
