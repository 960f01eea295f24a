// Zirazovi: the room arithmetic as tables, and the walk through its pages with taps at the window
// (map steppers, hallway doors, turning around, prepared Vozozu Zuruz paths, Zur Arava and the
// University hand-off), the hallway painting's repaint rule and its label layouts.
#include <gtest/gtest.h>

#include "tests/support/orvo_qt_printers.h"

#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QLineEdit>

#include "app/chrome/orvo_phone_scaffold.h"
#include "app/native/native_zirazovi.h"
#include "app/native/orvo_native_registration.h"
#include "app/ports/orvo_native_programs.h"
#include "app/ports/orvo_shell_registry.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_choices.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_repaint_layer.h"
#include "app/toolkit/orvo_text.h"
#include "app/toolkit/orvo_text_field.h"
#include "tests/native/kit/native_test_rig.h"
#include "tests/support/orvo_spoken_texts.h"
#include "tests/support/orvo_text_bounds.h"

using orvo::test::NativeRig;
using orvo::test::waitUntil;
using orvo::test::waitUntilSettled;

namespace {

// Both spaces describe the same device with 3 GB and differ only in which rooms they map. They are
// const and shared by the table tests below, so no test can disturb another through them.
const OrvoZirazoviMatrix kRam(QStringLiteral("PinePhone Beta Edition"), 3, OrvoZirazoviSpace::ramMatrix);
const OrvoZirazoviMatrix kMansion(QStringLiteral("PinePhone Beta Edition"), 3, OrvoZirazoviSpace::mansion);

TEST(ZirazoviSpace, CountsOfBothSpaces) {
  // 3 GB in rooms of 4 KB is 3 × 262144 = 786432 rooms. The Mansion's 786 come out of that total,
  // and the Citadel's count has to divide by 21, the doors of a hallway, so that its last hallway
  // is full.
  EXPECT_EQ(OrvoZirazoviMatrix::totalRooms(), 786432);
  EXPECT_EQ(OrvoZirazoviMatrix::mansionReserveRooms(), 786);
  EXPECT_EQ(OrvoZirazoviMatrix::discardedRooms(), 15);
  EXPECT_EQ(OrvoZirazoviMatrix::ramMatrixRooms(), 785442);
  EXPECT_EQ(OrvoZirazoviMatrix::ramMatrixRooms() % 21, 0);
  // Each level rounds up to take in a part-filled last group: 785442 / 21 = 37402 hallways
  // exactly, 37402 / 64 = 584.4 gives 585 wings, and 585 / 64 = 9.1 gives 10 sectors.
  EXPECT_EQ((std::array{kRam.mappedRooms(), kRam.mappedHallways(), kRam.mappedWings(), kRam.mappedSectors()}),
            (std::array<qint64, 4>{785442, 37402, 585, 10}));
  // 786 / 21 = 37.4 gives 38 hallways, the last one short, and these fit in one wing of one
  // sector.
  EXPECT_EQ((std::array{kMansion.mappedRooms(), kMansion.mappedHallways(), kMansion.mappedWings(), kMansion.mappedSectors()}),
            (std::array<qint64, 4>{786, 38, 1, 1}));
}

TEST(ZirazoviSpace, RoomIndicesAndAddresses) {
  // Indices count from 0 while all parts of a room key count from 1. Index 21 starts hallway 2, 64
  // × 21 = 1344 starts wing 2 and 64 × 1344 = 86016 starts sector 2. An index below 0 or past the
  // end gives the first or last room, up to the limits of qint64.
  const struct {
    const OrvoZirazoviMatrix* matrix;
    qint64 index;
    const char* key;
  } rooms[] = {
      {&kRam, 0, "S1-W1-H1-D1-R1"},
      {&kMansion, 0, "S1-W1-H1-D1-R1"},
      {&kRam, -1, "S1-W1-H1-D1-R1"},
      {&kRam, std::numeric_limits<qint64>::min(), "S1-W1-H1-D1-R1"},
      {&kRam, 20, "S1-W1-H1-D21-R21"},
      {&kRam, 21, "S1-W1-H2-D1-R22"},
      {&kRam, 1344, "S1-W2-H1-D1-R1345"},
      {&kRam, 86016, "S2-W1-H1-D1-R86017"},
      {&kRam, 785441, "S10-W9-H26-D21-R785442"},
      {&kRam, 785442, "S10-W9-H26-D21-R785442"},
      {&kMansion, 786, "S1-W1-H38-D9-R786"},
      {&kMansion, std::numeric_limits<qint64>::max(), "S1-W1-H38-D9-R786"},
  };
  for (const auto& row : rooms) {
    EXPECT_EQ(row.matrix->coordinateForRoomIndex(row.index).roomKey(), row.key) << row.index;
  }
  EXPECT_EQ(kRam.coordinateForRoomIndex(0).label(), "Sector 1 / Wing 1 / Hallway 1 / Door 1 / Room 1");

  // An address names a hallway and gives its first door: sector 1, wing 2, hallway 3 has 66
  // hallways before it, so its room is 66 × 21 + 1 = 1387. An address past the end becomes the
  // very last room, door included, instead of being clamped part by part: the largest sector with
  // wing 1 and hallway 1 gives wing 9, hallway 26, door 21. The arithmetic must not overflow on
  // the way.
  const struct {
    const OrvoZirazoviMatrix* matrix;
    qint64 sector, wing, hallway;
    const char* key;
  } addresses[] = {
      {&kRam, 10, 64, 64, "S10-W9-H26-D21-R785442"},
      {&kRam, 1, 2, 3, "S1-W2-H3-D1-R1387"},
      {&kRam, 0, 0, 0, "S1-W1-H1-D1-R1"},
      {&kRam, std::numeric_limits<qint64>::max(), 1, 1, "S10-W9-H26-D21-R785442"},
      {&kMansion, 1, 1, 38, "S1-W1-H38-D1-R778"},
      {&kMansion, 2, 1, 1, "S1-W1-H38-D9-R786"},
  };
  for (const auto& row : addresses) {
    const OrvoZirazoviCoordinate c = row.matrix->coordinateForAddress(row.sector, row.wing, row.hallway);
    EXPECT_EQ(c.roomKey(), row.key) << row.sector << ' ' << row.wing << ' ' << row.hallway;
  }
  // The space-wide hallway number of sector 1, wing 2, hallway 3.
  EXPECT_EQ(kRam.coordinateForAddress(1, 2, 3).hallwayNumber(), 67);
}

TEST(ZirazoviSpace, DoorsOfAHallway) {
  // Doors 1 to 10 are on the left and 11 to 21 on the right, so the change of side falls between
  // these two.
  EXPECT_EQ(OrvoZirazoviMatrix::sideForDoor(10), OrvoDoorSide::left);
  EXPECT_EQ(OrvoZirazoviMatrix::sideForDoor(11), OrvoDoorSide::right);

  const QList<OrvoZirazoviDoor> first = kRam.doorsForHallway(1);
  ASSERT_EQ(first.size(), 21);
  // A position is a fraction of the hallway's 13.2 second walk, so door 1 at 1.57 s stands near
  // 0.119. The right side starts again from the front: door 11 at 1.55 s stands a little before
  // door 1, so positions do not rise with the door number across the two sides.
  EXPECT_DOUBLE_EQ(first[0].position, 1.57 / 13.2);
  EXPECT_EQ(first[20].position, 1.0);
  EXPECT_EQ(first[9].side, OrvoDoorSide::left);
  EXPECT_EQ(first[10].side, OrvoDoorSide::right);
  EXPECT_DOUBLE_EQ(first[10].position, 1.55 / 13.2);

  // The Mansion's last hallway is short: rooms 778 to 786, all on the left.
  const QList<OrvoZirazoviDoor> short38 = kMansion.doorsForHallway(38);
  // 37 full hallways hold 777 rooms, which leaves 786 - 777 = 9 for the last. That is fewer than
  // the ten doors of the left side, so the right side stays empty.
  ASSERT_EQ(short38.size(), 9);
  EXPECT_EQ(short38.front().coordinate.room, 778);
  EXPECT_EQ(short38.back().coordinate.room, 786);
  for (const OrvoZirazoviDoor& door : short38) EXPECT_EQ(door.side, OrvoDoorSide::left);

  // Hallway numbers count from 1 and are clamped, so 0 gives the doors of the first hallway and a
  // number past the end those of the last, not an empty list.
  EXPECT_EQ(kRam.doorsForHallway(0), kRam.doorsForHallway(1));
  EXPECT_EQ(kRam.doorsForHallway(1'000'000), kRam.doorsForHallway(37402));
  EXPECT_EQ(kRam.doorsForHallway(37402).back().coordinate.roomKey(), "S10-W9-H26-D21-R785442");
}

TEST(ZirazoviSpace, CompactCounts) {
  // The unit is chosen from the count before rounding to one decimal, so 999999 reads 1000.0K and
  // not 1.0M. The pairs 1049 and 1050 hold the rounding step, and past a billion no larger unit
  // takes over, however long the number gets.
  const struct {
    qint64 count;
    const char* shown;
  } rows[] = {
      {0, "0"},          {999, "999"},         {1000, "1.0K"},        {1049, "1.0K"},
      {1050, "1.1K"},    {37402, "37.4K"},     {785442, "785.4K"},    {999'999, "1000.0K"},
      {1'000'000, "1.0M"}, {999'999'999, "1000.0M"}, {1'000'000'000, "1.0B"},
      {std::numeric_limits<qint64>::max(), "9223372036.9B"},
  };
  for (const auto& row : rows) EXPECT_EQ(orvoZirazoviCompact(row.count), row.shown) << row.count;
}

TEST(ZirazoviSpace, LabelsLeadToFixedRooms) {
  // h = 17 × 31 + 'a' = 624: index 624 is hallway 30, door 16.
  EXPECT_EQ(orvoZirazoviLocalCoordinate(kRam, "a").roomKey(), "S1-W1-H30-D16-R625");
  // Long enough that h wraps at 2^31 many times: the same label, the same room.
  const QString label = QString(200, u'z') + QStringLiteral("field-notes.pdf");
  EXPECT_EQ(orvoZirazoviLocalCoordinate(kRam, label), orvoZirazoviLocalCoordinate(kRam, QString(label)));
  // Works the hash out again on its own: start at 17, then for each UTF-16 unit multiply by 31,
  // add the unit and keep the remainder by 2^31. As h stays below 2^31, the product fits easily in
  // 64 bits. The remainder by the number of rooms is an index from 0, hence the + 1 for the room.
  quint64 h = 17;
  for (const QChar c : label) h = (h * 31 + c.unicode()) % (quint64(1) << 31);
  EXPECT_EQ(orvoZirazoviLocalCoordinate(kRam, label).room, qint64(h % 785442) + 1);

  // The id depends on the label and both flags, with the flags spelled out at the end in argument
  // order. Equal input has to give an equal id, since preparing the same path twice replaces the
  // record instead of adding one.
  const QString id = orvoZirazoviRecordId("notes", true, false);
  EXPECT_TRUE(id.startsWith("local-")) << id.toStdString();
  EXPECT_TRUE(id.endsWith("-true-false")) << id.toStdString();
  EXPECT_EQ(id, orvoZirazoviRecordId("notes", true, false));
  EXPECT_NE(id, orvoZirazoviRecordId("notes", false, true));
  EXPECT_NE(id, orvoZirazoviRecordId("notez", true, false));
}

// Records the names of the routes pushed on the rig's page stack.
class RouteNames : public OrvoNavigatorObserver {
 public:
  // Keeps pushes only, so going back leaves the list as it was. Tests compare its size before and
  // after a tap to show that nothing was opened.
  void didPush(OrvoRoute* route, OrvoRoute*) override { names << route->name(); }
  QStringList names;
};

// Fixture for walking through the program's pages. There is no SetUp: each test calls open()
// itself, because the window width, the branding and the text scaling differ between tests. The
// helpers look at the route on top, so a test must have reached a page before it reads or taps
// anything there.
class ZirazoviPages : public ::testing::Test {
 protected:
  NativeRig rig;
  RouteNames routes;
  OrvoNativeZirazovi* program = nullptr;
  int backs = 0;
  int homes = 0;
  std::function<QWidget*()> university;

  void open(int width = 480, bool branded = false, bool scaled = false) {
    // Has to be set before rig.open(). The tests that change the text size through rig.media open
    // with scaled set to true.
    rig.withMediaScope = scaled;
    OrvoNativeZirazoviFields fields;
    fields.onBack = [this] { ++backs; };
    fields.onHome = [this] { ++homes; };
    // Reads the member when the program asks for the page, not when it is opened, so a test can
    // set university later on. Until then the builder returns null.
    fields.universityBuilder = [this]() -> QWidget* { return university ? university() : nullptr; };
    program = new OrvoNativeZirazovi(std::move(fields));
    rig.open(program, width, branded, 1600);
    // Added after the rig has opened its first page, so that page's own route is not in the list
    // and a test that opens nothing sees it empty.
    rig.navigator->addObserver(&routes);
  }
  void TearDown() override {
    // The routes member is declared after the rig and so is destroyed before it. Without this the
    // navigator would be left holding a pointer to an observer that is gone.
    if (rig.navigator) rig.navigator->removeObserver(&routes);
  }

  QWidget* topPage() const { return rig.navigator->currentRoute()->widget(); }
  template <typename T = QWidget>
  T* onTop(const QString& name) const {
    QWidget* page = topPage();
    // findChild looks at descendants only, so the page itself is compared first; the University
    // frame, for one, is both the top page and a named widget. A widget of another type than T
    // gives null.
    return page->objectName() == name ? qobject_cast<T*>(page) : page->findChild<T*>(name);
  }
  // Taps the named control of the page on top, at the window.
  void tap(const QString& name) {
    QWidget* target = onTop(name);
    ASSERT_TRUE(target) << name.toStdString();
    // Some names belong to a wrapper whose real button carries the same name with "-button" added.
    // The click then goes to the centre of that button, as the centre of the wrapper may lie
    // beside it.
    if (auto* button = target->findChild<OrvoButton*>(name + "-button")) target = button;
    ASSERT_TRUE(orvo::test::waitClickable(target)) << name.toStdString();
    rig.pastCooldowns();
    QWidget* window = rig.window.get();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window, target->rect().center()));
    QCoreApplication::processEvents();
  }
  void tapWidget(QWidget* target) {
    ASSERT_TRUE(orvo::test::waitClickable(target));
    QWidget* window = rig.window.get();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window, target->rect().center()));
    QCoreApplication::processEvents();
  }
  void tapTimes(const QString& name, int times) {
    for (int i = 0; i < times; ++i) tap(name);
  }
  // A control that is not on the top page reads as disabled, so false means either switched off or
  // absent. Where the difference matters, check with onTop() too.
  bool enabled(const QString& name) const {
    QWidget* target = onTop(name);
    if (!target) return false;
    if (auto* button = target->findChild<OrvoButton*>(name + "-button")) return button->isEnabled();
    return target->isEnabled();
  }
  // Waits until a route of that name is on top.
  bool reached(const QString& routeName) {
    // The name alone changes as soon as the navigator does. The page must also be visible and the
    // route transitions finished, or the next tap could land on a page that is still moving.
    return waitUntilSettled([&] {
      return rig.navigator->currentRoute()->name() == routeName && topPage()->isVisible() &&
             orvo::test::routesSettled(rig.window.get());
    });
  }
  OrvoZirazoviHallwayPage* hallway() const { return qobject_cast<OrvoZirazoviHallwayPage*>(topPage()); }
  QString text(const QString& name) const {
    auto* label = onTop<OrvoText>(name);
    return label ? label->text() : QString();
  }
  // The texts of every label on the page on top, in order.
  QStringList texts() const {
    QStringList all;
    for (const OrvoText* label : topPage()->findChildren<OrvoText*>()) all << label->text();
    return all;
  }
  void back() {
    auto* scaffold = qobject_cast<OrvoPhoneScaffold*>(topPage());
    // The scaffold is either the top page itself, as with the University frame, or a widget inside
    // it.
    if (!scaffold) scaffold = topPage()->findChild<OrvoPhoneScaffold*>();
    ASSERT_TRUE(scaffold);
    ASSERT_FALSE(scaffold->pageWillPop());  // the program's own back runs instead
    QCoreApplication::processEvents();
  }
  // Fills in the form and submits it. The form keeps its state between calls, so the old label is
  // selected for the typing to replace it, and a checkbox is tapped only if it differs from what
  // is wanted: a second call with the same flags taps neither.
  void prepare(const QString& label, bool location, bool answers) {
    auto* field = onTop<OrvoTextField>("native-zirazovi-file-label");
    ASSERT_TRUE(field);
    field->lineEdit()->setFocus();
    field->lineEdit()->selectAll();
    QTest::keyClicks(field->lineEdit(), label);
    auto* doubleHelix = onTop<QWidget>("native-zirazovi-double-helix");
    auto* singleHelix = onTop<QWidget>("native-zirazovi-single-helix");
    ASSERT_TRUE(doubleHelix && singleHelix);
    if (doubleHelix->findChild<OrvoCheckbox*>()->isChecked() != location) tap("native-zirazovi-double-helix");
    if (singleHelix->findChild<OrvoCheckbox*>()->isChecked() != answers) tap("native-zirazovi-single-helix");
    tap("native-zirazovi-prepare-file-path");
  }
};

TEST_F(ZirazoviPages, TheHomeShowsTheDeviceAndWalksToARoom) {
  open();
  const QStringList home = texts();
  for (const char* line : {"Zirazovi", "PinePhone Beta Edition", "3 GB model \u2022 4 KB rooms", "785.4K Citadel rooms",
                           "786 Mansion rooms"}) {
    EXPECT_TRUE(home.contains(QString::fromUtf8(line))) << line;
  }
  tap("native-zirazovi-open-mansion");
  ASSERT_TRUE(reached("/native-zirazovi/mansion/map"));
  EXPECT_TRUE(texts().contains("786 rooms across 38 hallways."));
  back();
  // "page" is the route name of the program's home here, the first route on the rig's stack.
  ASSERT_TRUE(reached("page"));

  tap("native-zirazovi-open-map");
  ASSERT_TRUE(reached("/native-zirazovi/ramMatrix/map"));
  EXPECT_TRUE(texts().contains("785.4K rooms across 37.4K hallways."));
  tap("native-zirazovi-enter-hallway");
  ASSERT_TRUE(reached("/native-zirazovi/hallway/1"));
  // The drawings' own words reach a screen reader, though each is drawn once and then blitted.
  EXPECT_EQ(orvo::test::spokenPaintedNames(onTop("native-zirazovi-hallway-diagram")), (QStringList{"LEFT", "RIGHT"}));
  tap("native-zirazovi-open-door");
  ASSERT_TRUE(reached("/native-zirazovi/door/S1-W1-H1-D1-R1"));
  EXPECT_EQ(orvo::test::spokenPaintedNames(onTop("native-zirazovi-door-art")), QStringList{"1"});
  tap("native-zirazovi-enter-room");
  ASSERT_TRUE(reached("/native-zirazovi/room/S1-W1-H1-D1-R1"));
  EXPECT_TRUE(texts().contains("CITADEL"));
  EXPECT_TRUE(texts().contains("Room is ready"));
  EXPECT_EQ(homes, 0);
  auto* scaffold = topPage()->findChild<OrvoPhoneScaffold*>();
  ASSERT_TRUE(scaffold && scaffold->homeButton());
  EXPECT_EQ(scaffold->homeButton()->text(), "ORVO Home");

  // Back closes each page in turn; on the home page it leaves the program.
  back();
  ASSERT_TRUE(reached("/native-zirazovi/door/S1-W1-H1-D1-R1"));
  back();
  ASSERT_TRUE(reached("/native-zirazovi/hallway/1"));
  back();
  ASSERT_TRUE(reached("/native-zirazovi/ramMatrix/map"));
  back();
  ASSERT_TRUE(reached("page"));
  // The four steps back so far closed pages inside the program. Only the next one, from its home
  // page, may reach onBack.
  EXPECT_EQ(backs, 0);
  back();
  EXPECT_EQ(backs, 1);
}

TEST_F(ZirazoviPages, MapSteppersClampSectorThenWingThenHallway) {
  open();
  tap("native-zirazovi-open-map");
  ASSERT_TRUE(reached("/native-zirazovi/ramMatrix/map"));
  // One step gives wing 2 and two steps give hallway 3, which is hallway 64 + 3 = 67 of the whole
  // space.
  tap("native-zirazovi-wing-stepper-plus");
  tap("native-zirazovi-hallway-stepper-plus");
  tap("native-zirazovi-hallway-stepper-plus");
  tap("native-zirazovi-enter-hallway");
  ASSERT_TRUE(reached("/native-zirazovi/hallway/67"));
  back();
  ASSERT_TRUE(reached("/native-zirazovi/ramMatrix/map"));

  // The map kept its address while the hallway was open, so the steps count on from wing 2 and
  // hallway 3: 2 + 62 = 64 and 3 + 61 = 64, both at their upper limit.
  tapTimes("native-zirazovi-wing-stepper-plus", 62);
  tapTimes("native-zirazovi-hallway-stepper-plus", 61);
  EXPECT_FALSE(enabled("native-zirazovi-wing-stepper-plus"));
  EXPECT_FALSE(enabled("native-zirazovi-hallway-stepper-plus"));
  EXPECT_FALSE(enabled("native-zirazovi-sector-stepper-minus"));
  // Nine full sectors hold 9 × 4096 = 36864 hallways, which leaves 538 for sector 10: eight full
  // wings and a ninth with 26. Wing 64 must drop to 9 first, because the limit for the hallway
  // depends on the wing. The map stays at door 1 of the address, unlike coordinateForAddress,
  // which goes to the last room.
  tapTimes("native-zirazovi-sector-stepper-plus", 9);
  EXPECT_FALSE(enabled("native-zirazovi-sector-stepper-plus"));
  auto* address = onTop("native-zirazovi-map-address");
  ASSERT_TRUE(address);
  EXPECT_EQ(address->accessibleName(), "Address Sector 10, Wing 9, Hallway 26, Door 1");
  EXPECT_TRUE(texts().contains("9 of 9"));
  EXPECT_TRUE(texts().contains("26 of 26"));

  // The last hallway of the space: Next Hall is off there.
  tap("native-zirazovi-enter-hallway");
  ASSERT_TRUE(reached("/native-zirazovi/hallway/37402"));
  EXPECT_FALSE(enabled("native-zirazovi-next-hallway"));
  EXPECT_TRUE(enabled("native-zirazovi-previous-hallway"));
}

TEST_F(ZirazoviPages, MansionMapAndItsShortLastHallway) {
  open();
  tap("native-zirazovi-open-mansion");
  ASSERT_TRUE(reached("/native-zirazovi/mansion/map"));
  // The Mansion has one sector and one wing, so neither stepper can move in either direction.
  for (const char* stepper : {"native-zirazovi-sector-stepper", "native-zirazovi-wing-stepper"}) {
    EXPECT_FALSE(enabled(QString::fromLatin1(stepper) + "-plus")) << stepper;
    EXPECT_FALSE(enabled(QString::fromLatin1(stepper) + "-minus")) << stepper;
  }
  EXPECT_TRUE(texts().contains("1 of 38"));
  tapTimes("native-zirazovi-hallway-stepper-plus", 37);
  EXPECT_FALSE(enabled("native-zirazovi-hallway-stepper-plus"));
  tap("native-zirazovi-enter-hallway");
  ASSERT_TRUE(reached("/native-zirazovi/hallway/38"));
  ASSERT_TRUE(hallway());
  EXPECT_EQ(hallway()->doors()->size(), 9);
  EXPECT_FALSE(enabled("native-zirazovi-previous-door"));
  // From door 1 eight steps reach door 9, the last of this short hallway. Next must stop there and
  // not at the usual 21.
  tapTimes("native-zirazovi-next-door", 8);
  EXPECT_EQ(hallway()->selectedDoor().number, 9);
  EXPECT_FALSE(enabled("native-zirazovi-next-door"));
  EXPECT_TRUE(texts().contains("MY MANSION"));
}

TEST_F(ZirazoviPages, TurningAroundAndChangingHalls) {
  open();
  tap("native-zirazovi-open-map");
  ASSERT_TRUE(reached("/native-zirazovi/ramMatrix/map"));
  tap("native-zirazovi-enter-hallway");
  ASSERT_TRUE(reached("/native-zirazovi/hallway/1"));
  EXPECT_FALSE(enabled("native-zirazovi-previous-hallway"));
  EXPECT_FALSE(enabled("native-zirazovi-previous-door"));
  EXPECT_TRUE(texts().contains("Calibrated point 1.57s / 13.20s"));

  tap("native-zirazovi-turn-around");
  // Facing the other way swaps the two door buttons: at door 1 Previous is now the one that works
  // and it leads to door 2. The door numbers and their points stay the same.
  EXPECT_TRUE(hallway()->turnedAround());
  EXPECT_TRUE(texts().contains("Facing the origin. Calibrated points remain fixed."));
  EXPECT_TRUE(enabled("native-zirazovi-previous-door"));
  EXPECT_FALSE(enabled("native-zirazovi-next-door"));
  tap("native-zirazovi-previous-door");
  EXPECT_EQ(hallway()->selectedDoor().number, 2);
  tap("native-zirazovi-turn-around");
  EXPECT_FALSE(hallway()->turnedAround());
  // Turned back, Next counts upwards again: 2 + 13 = 15, which is past door 10 and so on the
  // right.
  tapTimes("native-zirazovi-next-door", 13);
  EXPECT_EQ(hallway()->selectedDoor().number, 15);
  EXPECT_TRUE(texts().contains(QString::fromUtf8("Door 15 \u2022 Right")));
  auto* diagram = onTop("native-zirazovi-hallway-diagram");
  ASSERT_TRUE(diagram);
  EXPECT_EQ(diagram->accessibleName(), "Flat hallway diagram. Door 15 selected at 53.6 percent.");

  // The same page moves to door 1 of the next hallway; nothing is pushed.
  const int pushed = routes.names.size();
  // Kept to show that the very same widget is still on top after the change of hallway. Door 15
  // was selected until then, so door 1 below shows that the selection starts over.
  QWidget* page = topPage();
  tap("native-zirazovi-next-hallway");
  EXPECT_EQ(topPage(), page);
  EXPECT_EQ(routes.names.size(), pushed);
  EXPECT_EQ(hallway()->hallwayNumber(), 2);
  EXPECT_EQ(hallway()->selectedDoor().number, 1);
  EXPECT_TRUE(texts().contains("Hallway 2"));
  EXPECT_TRUE(enabled("native-zirazovi-previous-hallway"));
}

TEST_F(ZirazoviPages, PreparedPathsAndTheirHelixRoom) {
  open();
  tap("native-zirazovi-open-helix");
  ASSERT_TRUE(reached("/native-zirazovi/triple-helix"));
  EXPECT_TRUE(onTop("native-zirazovi-helix-empty"));

  // A label of spaces only counts as empty: the message asks for one and no record is made.
  prepare("   ", false, false);
  EXPECT_TRUE(texts().contains("Enter a readable file label first."));
  EXPECT_TRUE(program->records().isEmpty());
  EXPECT_TRUE(onTop("native-zirazovi-helix-empty"));

  prepare("  field-notes.pdf ", true, true);
  ASSERT_EQ(program->records().size(), 1);
  // A copy on purpose, as the list changes below and this record is removed from it while its id
  // and coordinate are still needed.
  const OrvoZirazoviHelixRecord first = program->records().front();
  EXPECT_EQ(first.fileLabel, "field-notes.pdf");
  EXPECT_TRUE(texts().contains("Local path prepared. No file was selected, uploaded, GPS-verified, or locked."));
  prepare("field-notes.pdf", true, true);
  ASSERT_EQ(program->records().size(), 1);  // the same preparation replaces itself
  // The room comes from the label alone and the id from the label and the flags. Changing one flag
  // therefore adds a second record that leads to the same room.
  prepare("field-notes.pdf", false, true);
  ASSERT_EQ(program->records().size(), 2);
  EXPECT_EQ(program->records()[0].coordinate, program->records()[1].coordinate);
  EXPECT_NE(program->records()[0].id, program->records()[1].id);
  EXPECT_TRUE(onTop("native-zirazovi-helix-record-" + first.id));
  EXPECT_FALSE(onTop("native-zirazovi-helix-empty"));

  tap("native-zirazovi-open-helix-path-" + first.id);
  ASSERT_TRUE(reached("/native-zirazovi/hallway/" + QString::number(first.coordinate.hallwayNumber())));
  EXPECT_EQ(hallway()->selectedDoor().coordinate, first.coordinate);
  tap("native-zirazovi-open-door");
  ASSERT_TRUE(reached("/native-zirazovi/door/" + first.coordinate.roomKey()));
  tap("native-zirazovi-enter-room");
  ASSERT_TRUE(reached("/native-zirazovi/room/" + first.coordinate.roomKey()));
  EXPECT_TRUE(texts().contains("HELIX ROOM"));
  QStringList gates;
  // The chips share one object name, so they are collected together and told apart by their
  // labels, which also carry the step number.
  for (const OrvoChip* chip : topPage()->findChildren<OrvoChip*>("native-zirazovi-gate")) gates << chip->label();
  EXPECT_EQ(gates, (QStringList{"1  Zirazovi", "2  GPS", "3  Answers + Password"}));
  EXPECT_FALSE(enabled("native-zirazovi-retrieve-file"));

  // Forgetting returns to the door page and removes the record.
  tap("native-zirazovi-remove-file");
  ASSERT_TRUE(reached("/native-zirazovi/door/" + first.coordinate.roomKey()));
  ASSERT_EQ(program->records().size(), 1);
  // Both records lead to this room, so the one that remains shows that forgetting goes by id and
  // not by room.
  EXPECT_NE(program->records().front().id, first.id);

  // Another door of the record's hallway leads to a plain room.
  back();
  ASSERT_TRUE(reached("/native-zirazovi/hallway/" + QString::number(first.coordinate.hallwayNumber())));
  // The record's door comes from a hash and could be the last of its hallway, where Next is off;
  // then the door before it serves as the neighbour. For the same reason the waits below match
  // only the start of the route name.
  tap(enabled("native-zirazovi-next-door") ? "native-zirazovi-next-door" : "native-zirazovi-previous-door");
  tap("native-zirazovi-open-door");
  ASSERT_TRUE(waitUntilSettled([&] { return rig.navigator->currentRoute()->name().startsWith("/native-zirazovi/door/"); }));
  tap("native-zirazovi-enter-room");
  ASSERT_TRUE(waitUntilSettled([&] { return rig.navigator->currentRoute()->name().startsWith("/native-zirazovi/room/"); }));
  EXPECT_TRUE(onTop("native-zirazovi-room-status"));
  EXPECT_FALSE(texts().contains("HELIX ROOM"));
}

TEST_F(ZirazoviPages, OnlyAnswersGivesTwoChips) {
  open();
  tap("native-zirazovi-open-helix");
  ASSERT_TRUE(reached("/native-zirazovi/triple-helix"));
  // With location off the GPS gate is left out and the answers gate moves up from 3 to 2, so the
  // numbers have no gap.
  prepare("ledger", false, true);
  ASSERT_EQ(program->records().size(), 1);
  tap("native-zirazovi-open-helix-path-" + program->records().front().id);
  tap("native-zirazovi-open-door");
  tap("native-zirazovi-enter-room");
  ASSERT_TRUE(waitUntilSettled([&] { return rig.navigator->currentRoute()->name().startsWith("/native-zirazovi/room/"); }));
  QStringList gates;
  for (const OrvoChip* chip : topPage()->findChildren<OrvoChip*>("native-zirazovi-gate")) gates << chip->label();
  EXPECT_EQ(gates, (QStringList{"1  Zirazovi", "2  Answers + Password"}));
}

// A file label of one long word or a pasted path stays inside a phone-wide window, on the list of
// prepared paths and on its Helix room's card: the label breaks where the line ends.
TEST_F(ZirazoviPages, ALongFileLabelStaysInsideAPhoneWideWindow) {
  const struct {
    const char* name;
    QString label;
    bool inRoom;  // looked for on the Helix room's card, else on the prepared paths
  } cases[] = {
      {"a word on the list", orvo::test::longWord(), false},
      {"a path on the list", orvo::test::longLink(), false},
      {"a word in the room", orvo::test::longWord(), true},
      {"a path in the room", orvo::test::longLink(), true},
  };
  constexpr int kWidth = 420;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case opens a new program, so its list starts empty and must hold exactly one record
    // after the preparation.
    open(kWidth);
    tap("native-zirazovi-open-helix");
    ASSERT_TRUE(reached("/native-zirazovi/triple-helix"));
    prepare(c.label, false, false);
    ASSERT_EQ(program->records().size(), 1);
    const OrvoZirazoviHelixRecord record = program->records().front();
    if (c.inRoom) {
      tap("native-zirazovi-open-helix-path-" + record.id);
      ASSERT_TRUE(reached("/native-zirazovi/hallway/" + QString::number(record.coordinate.hallwayNumber())));
      tap("native-zirazovi-open-door");
      ASSERT_TRUE(reached("/native-zirazovi/door/" + record.coordinate.roomKey()));
      tap("native-zirazovi-enter-room");
      ASSERT_TRUE(reached("/native-zirazovi/room/" + record.coordinate.roomKey()));
    }
    // Looks the label up by its last 30 characters, the part that would leave the window first if
    // the text did not break.
    EXPECT_EQ(orvo::test::textsOutside(topPage(), c.label.right(30), kWidth), QStringList());
    // Takes the observer off this round's navigator before the next round opens the rig again.
    TearDown();
  }
}

// At the largest text size on a phone the Helix room keeps to the window's width: the gate chips
// go on to another line where they do not fit side by side, each showing its whole name, and the
// card's buttons end their sentences with an ellipsis rather than widening the page.
TEST_F(ZirazoviPages, AtTheLargestTextSizeTheHelixRoomKeepsAPhoneWidth) {
  constexpr int kWidth = 420;
  open(kWidth, false, true);
  rig.media->setTextScale(1.5);
  tap("native-zirazovi-open-helix");
  ASSERT_TRUE(reached("/native-zirazovi/triple-helix"));
  prepare("ledger", true, true);
  ASSERT_EQ(program->records().size(), 1);
  tap("native-zirazovi-open-helix-path-" + program->records().front().id);
  tap("native-zirazovi-open-door");
  tap("native-zirazovi-enter-room");
  ASSERT_TRUE(waitUntilSettled([&] { return rig.navigator->currentRoute()->name().startsWith("/native-zirazovi/room/"); }));
  const QList<OrvoChip*> chips = topPage()->findChildren<OrvoChip*>("native-zirazovi-gate");
  ASSERT_EQ(chips.size(), 3);
  // A chip is whole when it has at least the width it asks for and lies inside the window.
  // QRect::right() is the last column covered, one less than left plus width, so it may be 419 at
  // most in a window of 420.
  const auto whole = [&](const OrvoChip* chip) {
    const QRect box(chip->mapTo(rig.window.get(), QPoint()), chip->size());
    return chip->isVisible() && chip->width() >= chip->sizeHint().width() && box.left() >= 0 && box.right() < kWidth;
  };
  for (const OrvoChip* chip : chips) {
    EXPECT_TRUE(waitUntil([&] { return whole(chip); }))
        << chip->label().toStdString() << ": " << chip->width() << " wide of " << chip->sizeHint().width() << " at x "
        << chip->mapTo(rig.window.get(), QPoint()).x();
  }
  auto* list = topPage()->findChild<QAbstractScrollArea*>("native-zirazovi-room-list");
  ASSERT_TRUE(list);
  // A page that is too wide would not be cut off but would scroll sideways, so a maximum of 0
  // shows that the content fits the view.
  EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << "the room scrolls sideways";
  EXPECT_EQ(orvo::test::textsPastTheWindow(rig.window.get()), QStringList());
}

// At the largest text size the three travel modes do not fit a phone's line: they wrap, each
// chip whole, instead of pushing the page past the window.
TEST_F(ZirazoviPages, AtTheLargestTextSizeTheTravelModesKeepAPhoneWidth) {
  open(420, false, true);
  rig.media->setTextScale(1.5);
  tap("native-zirazovi-open-god-speed");
  ASSERT_TRUE(reached("/native-zirazovi/god-speed"));
  ASSERT_TRUE(onTop<OrvoChip>("native-god-speed-mode-godspeed"));
  QStringList past;
  // The condition stores its last result in past, so a failure can name the choices that still
  // stick out after the wait.
  EXPECT_TRUE(waitUntil([&] { return (past = orvo::test::choicesPastTheWindow(rig.window.get())).isEmpty(); }))
      << past.join(" | ").toStdString();
  auto* list = topPage()->findChild<QAbstractScrollArea*>("native-zirazovi-god-speed-list");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0) << "the page scrolls sideways";
  EXPECT_EQ(orvo::test::textsPastTheWindow(rig.window.get()), QStringList());
}

TEST_F(ZirazoviPages, ZurAravaAndTheUniversity) {
  open();
  tap("native-zirazovi-open-god-speed");
  ASSERT_TRUE(reached("/native-zirazovi/god-speed"));
  EXPECT_EQ(onTop<OrvoButton>("native-god-speed-enter-button")->text(), "Enter Citadel");
  tap("native-god-speed-mode-godspeed");
  EXPECT_TRUE(onTop<OrvoChip>("native-god-speed-mode-godspeed")->isSelected());
  EXPECT_FALSE(onTop<OrvoChip>("native-god-speed-mode-cruise")->isSelected());
  // The destination changes both the text of the Enter button and the map it opens.
  tap("native-god-speed-mansion");
  EXPECT_EQ(onTop<OrvoButton>("native-god-speed-enter-button")->text(), "Enter Mansion");
  tap("native-god-speed-enter");
  ASSERT_TRUE(reached("/native-zirazovi/mansion/map"));
  back();
  ASSERT_TRUE(reached("/native-zirazovi/god-speed"));

  // Without a University page nothing is pushed; with one it opens in the phone frame.
  tap("native-god-speed-university");
  const int pushed = routes.names.size();
  tap("native-god-speed-enter");
  // The builder returned null, so Enter must leave the page stack as it is.
  EXPECT_EQ(routes.names.size(), pushed);
  // Set while the program is already open, which works because the builder reads this member at
  // the next tap on Enter.
  university = [] {
    auto* page = new OrvoText(QStringLiteral("Zulvane"));
    page->setObjectName(QStringLiteral("stand-in-university"));
    return page;
  };
  tap("native-god-speed-enter");
  ASSERT_TRUE(reached("/native-zirazovi/university"));
  EXPECT_EQ(topPage()->objectName(), "native-zirazovi-university");
  EXPECT_TRUE(onTop("stand-in-university"));
  auto* scaffold = qobject_cast<OrvoPhoneScaffold*>(topPage());
  ASSERT_TRUE(scaffold && scaffold->homeButton());
  tapWidget(scaffold->homeButton());
  EXPECT_TRUE(waitUntil([&] { return homes == 1; }));
  back();
  ASSERT_TRUE(reached("/native-zirazovi/god-speed"));
}

TEST_F(ZirazoviPages, MenuEntriesSoundOnlyOnTheWideLayout) {
  // The University entry without a University page opens nothing, so only the press could sound.
  open(480, true);
  // Compared with what was played before the tap instead of with an empty list, so earlier sounds
  // do not matter.
  const QStringList before = rig.played();
  tap("native-zirazovi-open-university");
  QCoreApplication::processEvents();
  EXPECT_EQ(rig.played(), before);
  rig.window->resize(1000, 1600);
  ASSERT_TRUE(waitUntil([&] { return rig.window->width() == 1000; }));
  tap("native-zirazovi-open-university");
  EXPECT_TRUE(waitUntil([&] { return rig.played().contains("primary_press"); }));
  // Neither tap pushed a route, so the sound on the wide layout came from the press itself.
  EXPECT_EQ(routes.names, QStringList{});
}

TEST_F(ZirazoviPages, TheHallwayRepaintsOnlyWhenItsDrawingChanges) {
  open();
  tap("native-zirazovi-open-map");
  tap("native-zirazovi-enter-hallway");
  ASSERT_TRUE(reached("/native-zirazovi/hallway/1"));
  OrvoRepaintLayer* diagram = hallway()->diagram();
  // Asks for the drawing first, so that a paint still due is in the count before it is read; the
  // same is done before each comparison below.
  diagram->snapshot();
  const int painted = diagram->paintCount();
  // Turning around changes the texts, not the drawing.
  tap("native-zirazovi-turn-around");
  diagram->snapshot();
  EXPECT_EQ(diagram->paintCount(), painted);
  // While turned around, Previous selects door 2. The selected door is part of the drawing, so
  // exactly one more paint is expected.
  tap("native-zirazovi-previous-door");
  diagram->snapshot();
  EXPECT_EQ(diagram->paintCount(), painted + 1);
}

TEST_F(ZirazoviPages, LabelsAreLaidOutAgainAfterAScaleOrFontChange) {
  open(480, false, true);
  tap("native-zirazovi-open-map");
  tap("native-zirazovi-enter-hallway");
  ASSERT_TRUE(reached("/native-zirazovi/hallway/1"));
  OrvoZirazoviHallwayPage* page = hallway();
  // A weak pointer, because a shared one would keep the old layout alive and hide whether the page
  // has let go of it.
  std::weak_ptr<const OrvoZirazoviHallwayLabels> first = page->labels();
  ASSERT_FALSE(first.expired());
  EXPECT_EQ(first.lock()->textScale, 1.0);

  // A font change raises the generation: a new layout, the old one released.
  QEvent fontChange(QEvent::ApplicationFontChange);
  // sendEvent returns only after the page has handled the event, so the old layout can be checked
  // at once. The change of scale further down is waited for instead.
  QCoreApplication::sendEvent(page, &fontChange);
  EXPECT_TRUE(first.expired());
  std::weak_ptr<const OrvoZirazoviHallwayLabels> second = page->labels();
  EXPECT_EQ(second.lock()->fontsGeneration, 1);

  // A larger text scale lays them out again too.
  rig.media->setTextScale(1.4);
  ASSERT_TRUE(waitUntil([&] { return second.expired(); }));
  EXPECT_EQ(page->labels()->textScale, 1.4);
}

TEST(ZirazoviRegistration, TheShellMakesZirazoviWithItsUniversity) {
  OrvoShellRegistry registry;
  orvoRegisterNative(registry);
  int backs = 0;
  // Made through the registry from its inputs alone, without a rig or a window. The unique_ptr
  // owns the page and, being declared last, destroys it before the counter its back callback
  // refers to.
  std::unique_ptr<QWidget> page(registry.pages.make(OrvoNativeZirazoviInputs{{[&] { ++backs; }, [] {}}, {}}));
  auto* zirazovi = qobject_cast<OrvoNativeZirazovi*>(page.get());
  ASSERT_TRUE(zirazovi);
  EXPECT_EQ(zirazovi->scaffold()->objectName(), "orvo-native-zirazovi");
  ASSERT_FALSE(zirazovi->scaffold()->pageWillPop());
}

}  // namespace
