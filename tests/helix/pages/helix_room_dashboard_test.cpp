// The mansion room selector: the room numbers, which values each level offers, and what counts as
// a chosen room.
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/helix/pages/orvo_helix_room_dashboard.h"
#include "app/toolkit/orvo_choices.h"
#include "tests/support/orvo_phone_rig.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_text_bounds.h"
#include "tests/support/orvo_wait.h"

// The cases fit a mixed count of 64 wings, 64 hallways and 21 doors: (((sector-1)*64 + wing-1)*64
// + hallway-1)*21 + door. Hallway 2, door 1 is 21 + 1 = 22. Sector 13, wing 13, hallway 13, door 4
// is 1,032,192 + 16,128 + 252 + 4 = 1,048,576, the last valid room; door 5 is one too many.
TEST(HelixRoom, NumbersAndValidity) {
  struct Case {
    OrvoHelixRoom room;
    QString shown;
    bool valid;
  };
  const Case cases[] = {
      {{1, 1, 1, 1}, "1", true},
      {{1, 1, 1, 21}, "21", true},
      {{1, 1, 2, 1}, "22", true},
      {{12, 64, 64, 21}, "1,032,192", true},
      {{13, 13, 13, 4}, "1,048,576", true},
      {{13, 13, 13, 5}, "1,048,577", false},
      {{13, 14, 1, 1}, "1,049,665", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown.toStdString());
    EXPECT_EQ(orvoHelixRoomNumber(c.room.number()), c.shown);
    EXPECT_EQ(c.room.valid(), c.valid);
  }
  EXPECT_EQ(orvoHelixRoomNumber(999), "999");
  EXPECT_EQ(orvoHelixRoomNumber(1000), "1,000");
  EXPECT_EQ(QString::fromStdString(OrvoHelixRoom{3, 1, 2, 9}.toJson().dump()), R"({"sector":3,"wing":1,"hallway":2,"door":9})");
  EXPECT_EQ(OrvoHelixRoom::fromJson(OrvoHelixRoom{3, 1, 2, 9}.toJson()), (OrvoHelixRoom{3, 1, 2, 9}));
  // A value out of range and a missing level both give no room, not a corrected one.
  EXPECT_EQ(OrvoHelixRoom::fromJson({{"sector", 14}, {"wing", 1}, {"hallway", 1}, {"door", 1}}), std::nullopt);
  EXPECT_EQ(OrvoHelixRoom::fromJson({{"sector", 1}, {"wing", 1}, {"hallway", 1}}), std::nullopt);
}

// Walks down to the last valid room, where the limit shortens the lists, and then back up to where
// they are full again.
TEST(HelixRoomDashboard, OffersOnlyValidRoomsAndReportsDoors) {
  QList<OrvoHelixRoom> rooms;
  QList<bool> chosen;
  OrvoHelixRoomDashboard dashboard({1, 1, 1, 1}, [&rooms](OrvoHelixRoom room) { rooms << room; },
                                   [&chosen](bool door) { chosen << door; });
  dashboard.resize(480, 700);
  dashboard.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dashboard));
  EXPECT_EQ(dashboard.roomLine(), "Room 1");
  EXPECT_EQ(dashboard.levelChip(0)->label(), "sector 1");
  EXPECT_EQ(dashboard.offeredCount(), 13);

  // Input at the window.
  const auto tap = [&dashboard](QWidget* chip) {
    ASSERT_NE(chip, nullptr);
    QTest::mouseClick(dashboard.windowHandle(), Qt::LeftButton, {}, chip->mapTo(&dashboard, chip->rect().center()));
    QCoreApplication::processEvents();
  };
  tap(dashboard.valueChip(13));
  EXPECT_EQ(dashboard.level(), 1);
  // Sector 13 stops at wing 13, because wing 14 would begin at room 1,049,665, past the limit.
  EXPECT_EQ(dashboard.offeredCount(), 13);
  ASSERT_EQ(chosen, QList<bool>{false});
  tap(dashboard.valueChip(13));
  // Hallway 14 of this wing would begin at 1,048,320 + 273 + 1 = 1,048,594, so 13 hallways remain.
  EXPECT_EQ(dashboard.offeredCount(), 13);
  tap(dashboard.valueChip(13));
  EXPECT_EQ(dashboard.level(), 3);
  // Hallway 13 begins after room 1,048,572, which leaves four doors.
  EXPECT_EQ(dashboard.offeredCount(), 4);
  tap(dashboard.valueChip(4));
  EXPECT_EQ(dashboard.roomLine(), "Room 1,048,576");
  // One report for each tap: false while a level is still open, true once a door is picked.
  EXPECT_EQ(chosen, (QList<bool>{false, false, false, true}));
  tap(dashboard.valueChip(2));
  EXPECT_EQ(dashboard.level(), 3);
  EXPECT_EQ(chosen.last(), true);
  EXPECT_EQ(rooms.last(), (OrvoHelixRoom{13, 13, 13, 2}));

  // Back to the wing: choosing one resets hallway and door, moves on, and unchooses the room.
  tap(dashboard.levelChip(1));
  EXPECT_EQ(dashboard.level(), 1);
  tap(dashboard.valueChip(5));
  EXPECT_EQ(rooms.last(), (OrvoHelixRoom{13, 5, 1, 1}));
  EXPECT_EQ(dashboard.level(), 2);
  EXPECT_EQ(chosen.last(), false);
  // Wing 5 of sector 13 ends at 1,032,192 + 5*1,344 = 1,038,912, well under the limit, so all its
  // hallways are offered.
  EXPECT_EQ(dashboard.offeredCount(), 64);

  tap(dashboard.levelChip(0));
  tap(dashboard.valueChip(12));
  EXPECT_EQ(dashboard.offeredCount(), 64);
  tap(dashboard.valueChip(64));
  tap(dashboard.valueChip(64));
  EXPECT_EQ(dashboard.offeredCount(), 21);
  tap(dashboard.valueChip(21));
  EXPECT_EQ(dashboard.roomLine(), "Room 1,032,192");
}

// On a phone at the largest text size the level chips and the values stay inside the window,
// each as wide as its label needs.
TEST(HelixRoomDashboard, StaysInsideAPhoneAtTheLargestTextSize) {
  orvo::test::PhoneRig rig(1.5);
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(16, 16, 16, 16);
  // Sector 12 lies wholly under the limit, so each level shows its full list, the hardest case for
  // the width.
  auto* dashboard = new OrvoHelixRoomDashboard({12, 64, 64, 21}, {}, {});
  column->addWidget(dashboard);
  column->addStretch(1);
  ASSERT_TRUE(rig.show(page));
  for (int level = 0; level < OrvoHelixRoom::kLevels; ++level) {
    SCOPED_TRACE(level);
    dashboard->showLevel(level);
    QStringList past;
    // Polls, since the layout may settle over several passes of the event loop; the last list of
    // offenders is kept for the failure text.
    const bool inside = orvo::test::waitUntil([&] {
      past = orvo::test::choicesPastTheWindow(&rig.window);
      return past.isEmpty();
    });
    EXPECT_TRUE(inside) << past.join(u'\n').toStdString();
  }
}
