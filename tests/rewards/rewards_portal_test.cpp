/*
 * Checks the rewards page and the pieces it is built from: reading the statistics JSON, writing
 * numbers and durations, and cutting and painting the day's usage on a clock face. The page tests
 * run a real page in a navigator over fakes. A load parks a completion in a list, the test settles
 * it, then waits until the page is idle and shows either its figures or its failure sentence.
 * Later figures arrive without a load: the test sets the fake reporter's fields and emits its
 * change signal. The clock tests compare slice angles, sample pixels of a painted image and count
 * paints while a fake clock is advanced by hand.
 */
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <QtCore/QMap>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <cmath>

#include <nlohmann/json.hpp>

#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include "app/common/orvo_clock.h"
#include "app/common/orvo_completion.h"
#include "app/common/orvo_error.h"
#include "app/ports/orvo_home_ports.h"
#include "app/rewards/orvo_rewards_clock.h"
#include "app/rewards/orvo_rewards_portal.h"
#include "app/toolkit/orvo_button.h"
#include "app/toolkit/orvo_navigator.h"
#include "app/toolkit/orvo_platform_settings.h"
#include "app/toolkit/orvo_route.h"
#include "app/toolkit/orvo_text.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/support/orvo_spoken_texts.h"
#include "tests/support/orvo_wait.h"

using Json = nlohmann::ordered_json;

namespace {

// Usage intervals are in microseconds since the epoch, hence Qt's milliseconds times 1000. A
// QDateTime built without a zone is local time, which matches the `now` the slice tests build the
// same way.
qint64 localMicros(const QDate& date, int hour, int minute = 0) {
  return QDateTime(date, QTime(hour, minute)).toMSecsSinceEpoch() * 1000;
}

// The member's profile statistics: every load waits on a completion the test settles.
class FakeStats : public OrvoOnlineAdapterPort {
 public:
  std::shared_ptr<OrvoCommunityAdapterPort> adapter() const override { return nullptr; }
  // The completion goes into the list before the await, so a test can see that a load has begun
  // and decide when and how it ends. The listed copy and the awaited one stand for the same reply.
  QCoro::Task<Json> loadPersonalStats() override {
    OrvoCompletion<Json> reply;
    pending << reply;
    co_return co_await reply.wait();
  }
  QCoro::Task<void> savePersonalProfile(QString, QString, QString, QString) override { co_return; }
  void close() override {}

  // Settles the oldest waiting load. The list must not be empty, which open() guarantees for the
  // first load by waiting until one is pending.
  void answer(const Json& stats) { pending.takeFirst().complete(stats); }
  void failNext() { pending.takeFirst().fail(std::make_exception_ptr(OrvoStateError(QStringLiteral("gone")))); }
  QList<OrvoCompletion<Json>> pending;
};

// The usage source behind the reporter. With its defaults it has no intervals and is inactive,
// which the page words as listening for the next click; setting `active` turns that into counting.
class FakeTimeline : public OrvoUsageTimelineReader {
 public:
  QList<OrvoUsageInterval> intervals() const override { return list; }
  qint64 todayMilliseconds() const override { return 0; }
  bool isActive() const override { return active; }
  QList<OrvoUsageInterval> list;
  bool active = false;
};

// Setting a field here tells the page nothing; a test must emit changed() afterwards. While
// `progress` is empty the page keeps the figures of its own load.
class FakeReporter : public OrvoDailyActivityReporterPort {
 public:
  void observeAuthentication() override {}
  void setEnabled(bool, bool) override {}
  void observePointer(bool, bool) override {}
  void dispose() override {}
  std::optional<OrvoDailyRewardProgress> value() const override { return progress; }
  std::optional<QString> progressNotice() const override { return notice; }
  const OrvoUsageTimelineReader& timeline() const override { return line; }
  std::optional<OrvoDailyRewardProgress> progress;
  std::optional<QString> notice;
  FakeTimeline line;
};

// Holds the fakes the page points to, together with the window that contains it. The fakes are
// declared before the window, so they also outlive it when the fixture is destroyed.
class RewardsPortal : public ::testing::Test {
 public:
  // The lifecycle state belongs to one shared settings object, so it is set both before and after
  // a test. Otherwise a test that ended while paused would stop the ticking in the next one.
  void SetUp() override { OrvoPlatformSettings::instance().setLifecycleState(OrvoLifecycleState::resumed); }
  void TearDown() override {
    OrvoPlatformSettings::instance().setLifecycleState(OrvoLifecycleState::resumed);
    // The window goes first and queued events run afterwards, while the clock, statistics and
    // reporter still exist for anything that reaches back to them.
    window.reset();
    QCoreApplication::processEvents();
  }

  // Puts the page above a plain home route and returns once its first load is waiting, so the
  // caller can answer or fail that load straight away.
  void open() {
    auto* navigator = new OrvoNavigator;
    window.reset(navigator);
    window->resize(900, 1600);
    navigator->push(new OrvoRoute(new QWidget, QStringLiteral("home")));
    OrvoConnectedRewardsPageInputs inputs;
    inputs.online = &stats;
    inputs.dailyActivity = &reporter;
    inputs.openInventory = [this] { ++inventoryOpened; };
    page = new OrvoConnectedRewardsPage(inputs, &clock);
    navigator->push(new OrvoRoute(page, QStringLiteral("rewards/portal")));
    window->show();
    ASSERT_TRUE(orvo::test::waitUntil([this] { return !stats.pending.isEmpty(); }));
  }
  // A missing label yields a readable marker instead of a null dereference, so the failing
  // comparison names the label that was not found.
  QString text(const QString& name) const {
    auto* found = page->findChild<OrvoText*>(name);
    return found ? found->text() : QStringLiteral("<missing %1>").arg(name);
  }
  bool showsPortal() const { return page->portal()->isVisible(); }
  bool showsFailure() const {
    auto* sentence = page->findChild<OrvoText*>(QStringLiteral("rewards-unavailable"));
    return sentence && sentence->isVisible();
  }
  // Waits for either outcome. The busy check matters during a refresh: the old figures stay
  // visible then, so visibility alone would be satisfied before the new answer landed.
  bool loaded() {
    return orvo::test::waitUntil([this] { return !page->isBusy() && (showsPortal() || showsFailure()); });
  }

  OrvoFakeClock clock{localMicros(QDate(2026, 3, 5), 11, 59)};
  FakeStats stats;
  FakeReporter reporter;
  std::unique_ptr<QWidget> window;
  // Belongs to the route in the window and is valid only from open() until TearDown() resets the
  // window.
  OrvoConnectedRewardsPage* page = nullptr;
  int inventoryOpened = 0;
};

TEST(RewardsPortalFigures, ReadsOnlyExactWholeNumbers) {
  struct Case {
    const char* name;
    Json stats;
    std::optional<qint64> ringCount;  // none: the load fails
    const char* failure = "";
  };
  // This is 2 to the power 53. From here on a double cannot tell neighbouring whole numbers apart,
  // since 2^53 + 1 rounds back to 2^53, so the largest accepted balance is one less.
  const Json huge = Json(9007199254740992.0);
  const std::vector<Case> cases = {
      {"fraction", {{"ringCount", 12.5}}, std::nullopt, "Ring balance is unavailable."},
      {"negative", {{"ringCount", -1}}, std::nullopt, "Ring balance is unavailable."},
      {"text", {{"ringCount", "12"}}, std::nullopt, "Ring balance is unavailable."},
      {"missing", {{"altarLevel", 3}}, std::nullopt, "Ring balance is unavailable."},
      {"largest exact", {{"ringCount", 9007199254740991LL}}, 9007199254740991LL},
      {"past exact", {{"ringCount", huge}}, std::nullopt, "Ring balance is unavailable."},
      {"whole double", {{"ringCount", 40.0}}, 40},
      {"altar text", {{"ringCount", 1}, {"altarLevel", "2"}}, std::nullopt, "Altar level is unavailable."},
      {"reward fraction", {{"ringCount", 1}, {"rewardLevel", 0.5}}, std::nullopt, "Reward level is unavailable."},
      {"nulls count as 0", {{"ringCount", 1}, {"altarLevel", nullptr}, {"rewardLevel", nullptr}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The JSON is captured by value in the lambda. A coroutine lambda reads its captures from the
    // lambda object and not from its own frame, so the object must last for the whole load, as the
    // service does here.
    const OrvoRewardsPortalService service([stats = c.stats]() -> QCoro::Task<Json> { co_return stats; });
    // Both directions are checked. A bad row that loads anyway stops at the ASSERT, and a good row
    // that throws fails the first check in the catch block.
    try {
      const OrvoRewardsPortalSnapshot snapshot = orvo::test::waitFor(service.load());
      ASSERT_TRUE(c.ringCount.has_value());
      EXPECT_EQ(snapshot.ringCount, *c.ringCount);
      // No row carries a goal or a top level, so these are the service's own defaults; 5,400,000
      // ms is 90 minutes.
      EXPECT_EQ(snapshot.goalMilliseconds, 5'400'000);
      EXPECT_EQ(snapshot.maxRewardLevel, 10'000);
    } catch (const OrvoFormatError& error) {
      EXPECT_FALSE(c.ringCount.has_value());
      EXPECT_EQ(error.message(), QString::fromLatin1(c.failure));
    }
  }
}

TEST(RewardsPortalFigures, GroupsNumbersAndWritesDurations) {
  EXPECT_EQ(orvoRewardsNumber(0), u"0");
  EXPECT_EQ(orvoRewardsNumber(999), u"999");
  EXPECT_EQ(orvoRewardsNumber(1000), u"1,000");
  EXPECT_EQ(orvoRewardsNumber(1234567), u"1,234,567");
  EXPECT_EQ(orvoRewardsNumber(9007199254740991LL), u"9,007,199,254,740,991");
  // Milliseconds are cut down to whole seconds and hours do not wrap into days: 61,000 gives
  // 0:01:01, and 36 hours plus 999 ms still reads 36:00:00. A negative duration reads as zero.
  EXPECT_EQ(orvoRewardsDuration(5'400'000), u"1:30:00");
  EXPECT_EQ(orvoRewardsDuration(61'000), u"0:01:01");
  EXPECT_EQ(orvoRewardsDuration(-5), u"0:00:00");
  EXPECT_EQ(orvoRewardsDuration(36LL * 3600 * 1000 + 999), u"36:00:00");
}

TEST_F(RewardsPortal, AnyLoadFailureShowsOnlyTheUnavailableSentence) {
  open();
  // A negative balance makes the service throw with a sentence about the ring balance. The page
  // must replace that detail with its own general sentence, which is why the text is searched for
  // it below.
  stats.answer({{"ringCount", -1}});
  ASSERT_TRUE(loaded());
  EXPECT_TRUE(showsFailure());
  EXPECT_FALSE(page->findChild<OrvoText*>(QStringLiteral("rewards-unavailable"))->text().contains(u"Ring balance"));
  // A refresh from the failure page may succeed.
  auto* refresh = page->findChild<OrvoButton*>(QStringLiteral("rewards-failed-refresh"));
  // The load starts inside the click, so the disabled button and the single pending completion can
  // be checked without running the event loop.
  refresh->click();
  EXPECT_FALSE(refresh->isEnabled());
  refresh->click();  // refused while busy
  ASSERT_EQ(stats.pending.size(), 1);
  stats.answer({{"ringCount", 7}});
  ASSERT_TRUE(loaded());
  EXPECT_TRUE(showsPortal());
  EXPECT_EQ(text(QStringLiteral("rewards-available-value")), u"7");
}

TEST_F(RewardsPortal, ShowsTheBaseFiguresThenFollowsTheReporterLive) {
  open();
  stats.answer({{"ringCount", 9007199254740991LL}});
  ASSERT_TRUE(loaded());
  EXPECT_EQ(text(QStringLiteral("rewards-available-value")), u"9,007,199,254,740,991");
  EXPECT_EQ(text(QStringLiteral("rewards-counting-value")), u"0:00:00 toward next package");
  EXPECT_EQ(text(QStringLiteral("rewards-counting-title")), u"Listening for your next click");
  EXPECT_EQ(text(QStringLiteral("rewards-next-value")), u"1:30:00 remaining");
  EXPECT_EQ(text(QStringLiteral("rewards-level-value")), u"Level 0 of 10,000");
  EXPECT_EQ(text(QStringLiteral("rewards-offering-level-value")), u"0");

  // In order: active milliseconds, goal, balance, level and top level, then a flag left false
  // here. Of 5,400,000 ms, 600,000 are done, so ten minutes count toward the package and 4,800,000
  // ms, or 1:20:00, remain.
  reporter.progress = OrvoDailyRewardProgress{600'000, 5'400'000, 1234567, 3, 12000, false};
  reporter.line.active = true;
  reporter.notice = QStringLiteral("Usage is tracked on this phone. Ring progress could not be confirmed.");
  // The labels are read right after the signal, without running the event loop, so the page has to
  // update them directly in its handler.
  Q_EMIT reporter.changed();
  EXPECT_EQ(text(QStringLiteral("rewards-available-value")), u"1,234,567");
  EXPECT_EQ(text(QStringLiteral("rewards-counting-title")), u"Counting your time");
  EXPECT_EQ(text(QStringLiteral("rewards-counting-value")), u"0:10:00 toward next package");
  EXPECT_EQ(text(QStringLiteral("rewards-next-value")), u"1:20:00 remaining");
  EXPECT_EQ(text(QStringLiteral("rewards-level-value")), u"Level 3 of 12,000");
  EXPECT_EQ(text(QStringLiteral("rewards-progress-notice")), *reporter.notice);
  EXPECT_TRUE(stats.pending.isEmpty()) << "the live figures need no new load";

  struct Case {
    qint64 active, goal, level, maxLevel;
    const char* next;
  };
  // The first case is 1,600,000 ms past the goal and must show zero, not a negative time. In the
  // second, 5,340,000 ms are still open, but level 10 of 10 takes precedence over the remaining
  // time.
  for (const Case& c : {Case{7'000'000, 5'400'000, 1, 10, "0:00:00 remaining"},
                        Case{60'000, 5'400'000, 10, 10, "Maximum reward level reached"}}) {
    reporter.progress = OrvoDailyRewardProgress{c.active, c.goal, 1, c.level, c.maxLevel, false};
    Q_EMIT reporter.changed();
    EXPECT_EQ(text(QStringLiteral("rewards-next-value")), QString::fromLatin1(c.next));
  }
  page->findChild<OrvoButton*>(QStringLiteral("rewards-open-inventory"))->click();
  EXPECT_EQ(inventoryOpened, 1);
}

TEST_F(RewardsPortal, OnAPhoneEveryCardAndShortcutFitsTheWidthAndShowsWhole) {
  open();
  window->resize(420, 900);
  stats.answer({{"ringCount", 1250}});
  ASSERT_TRUE(loaded());
  QCoreApplication::processEvents();
  auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("rewards-scroll"));
  ASSERT_TRUE(scroll);
  // Events were processed just before, so the layout has settled and the maximum is the real end
  // of the page. The next round applies the scroll before positions are read.
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  QCoreApplication::processEvents();
  // Viewport and buttons are both mapped to window coordinates, since their own coordinates have
  // different origins and could not be compared.
  const QRect port(scroll->viewport()->mapTo(window.get(), QPoint()), scroll->viewport()->size());
  for (const char* name : {"rewards-open-inventory", "rewards-open-offering", "rewards-open-store"}) {
    auto* button = page->findChild<OrvoButton*>(QString::fromLatin1(name));
    const QRect box(button->mapTo(window.get(), QPoint()), button->size());
    EXPECT_TRUE(port.contains(box)) << name << " lies outside what the page shows at its end";
  }
  for (auto* value : page->findChildren<OrvoText*>()) {
    if (value->property("rewardsRole").toString() != QLatin1String("value") || !value->isVisible()) continue;
    // heightForWidth gives the height the wrapped text needs at its present width; a shorter label
    // would cut off lines.
    EXPECT_GE(value->height(), value->heightForWidth(value->width())) << value->objectName().toStdString();
  }
}

TEST_F(RewardsPortal, KeepsTheShownFiguresWhileARefreshRuns) {
  open();
  stats.answer({{"ringCount", 5}, {"altarLevel", 42}});
  ASSERT_TRUE(loaded());
  auto* refresh = page->findChild<OrvoButton*>(QStringLiteral("rewards-refresh"));
  refresh->click();
  EXPECT_TRUE(showsPortal());
  EXPECT_FALSE(refresh->isEnabled());
  EXPECT_EQ(text(QStringLiteral("rewards-offering-level-value")), u"42");
  // During the refresh the old figures stay and only the button is blocked. Once the load fails
  // the failure sentence appears, even though figures had been loaded before.
  stats.failNext();
  ASSERT_TRUE(loaded());
  EXPECT_TRUE(showsFailure());
}

// The painted clock, sampled at a point `fraction` of the face radius from the centre.
QColor clockPixel(const QImage& image, double degrees, double fraction) {
  // Degrees run clockwise from twelve o'clock, hence the 90 taken off, and y grows downward in an
  // image. The centre is 115 and the radius 102, so 90° at fraction 1 samples the point (217,
  // 115).
  const double radius = 230 / 2.0 - 13;
  const double radians = (degrees - 90) * M_PI / 180;
  return image.pixelColor(int(std::lround(115 + std::cos(radians) * radius * fraction)),
                          int(std::lround(115 + std::sin(radians) * radius * fraction)));
}

// The slices' and the arc's gold over black; the cream numbers and hands are not.
bool golden(const QColor& colour) { return colour.red() > 80 && colour.green() > 60 && colour.red() - colour.blue() > 60; }

TEST(RewardsClock, PlacesTodaysSlicesMorningInsideAfternoonOutside) {
  const QDate today(2026, 3, 5);
  const QDateTime now = QDateTime(today, QTime(18, 0));
  struct Case {
    const char* name;
    OrvoUsageInterval interval;
    QList<OrvoRewardsClockSlice> slices;
  };
  // An hour spans 30° and a minute half a degree on each twelve-hour ring. 11:30 is 11.5 × 30 =
  // 345°, so that interval splits at noon into 15° inside and 15° outside. Parts beyond today's
  // midnights are cut off: 23:00 until 2:00 leaves 330° plus 30°. The end is not cut at `now`,
  // which is only 18:00.
  const std::vector<Case> cases = {
      {"across noon",
       {localMicros(today, 11, 30), localMicros(today, 12, 30)},
       {{true, 345, 15}, {false, 0, 15}}},
      {"from yesterday evening", {localMicros(today.addDays(-1), 23), localMicros(today, 1)}, {{true, 0, 30}}},
      {"yesterday only", {localMicros(today.addDays(-1), 9), localMicros(today.addDays(-1), 10)}, {}},
      {"into tomorrow", {localMicros(today, 23), localMicros(today.addDays(1), 2)}, {{false, 330, 30}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QList<OrvoRewardsClockSlice> slices = orvoRewardsClockSlices({c.interval}, now);
    ASSERT_EQ(slices.size(), c.slices.size());
    for (qsizetype i = 0; i < slices.size(); ++i) {
      EXPECT_EQ(slices[i].morning, c.slices[i].morning);
      EXPECT_NEAR(slices[i].startDegrees, c.slices[i].startDegrees, 1e-9);
      EXPECT_NEAR(slices[i].sweepDegrees, c.slices[i].sweepDegrees, 1e-9);
    }
  }

  // The same on the painted face: gold at 352° inside and 7° outside, nothing at 30°.
  OrvoRewardsClockFace face;
  QImage image(230, 230, QImage::Format_ARGB32);
  image.fill(Qt::black);
  QPainter painter(&image);
  OrvoRewardsClockPainter(&face, now, 0, 5'400'000, {{localMicros(today, 11, 30), localMicros(today, 12, 30)}})
      .paint(painter, QSizeF(230, 230));
  // Painting has to be finished before pixels are read from the image.
  painter.end();
  EXPECT_TRUE(golden(clockPixel(image, 352, 0.4)));
  EXPECT_TRUE(golden(clockPixel(image, 7, 0.75)));
  // Each angle is sampled at the other ring's depth too, which shows that a morning slice does not
  // reach into the afternoon ring, nor the reverse.
  EXPECT_FALSE(golden(clockPixel(image, 352, 0.75)));
  EXPECT_FALSE(golden(clockPixel(image, 7, 0.4)));
  EXPECT_FALSE(golden(clockPixel(image, 40, 0.4)));
}

TEST(RewardsClock, DrawsAFullProgressCircleOnceTheGoalIsPassed) {
  OrvoRewardsClockFace face;
  const auto paint = [&face](qint64 active) {
    QImage image(230, 230, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    OrvoRewardsClockPainter(&face, QDateTime(QDate(2026, 3, 5), QTime(0, 0)), active, 5'400'000, {})
        .paint(painter, QSizeF(230, 230));
    return image;
  };
  // 9,000,000 ms is about 1.67 times the goal, and the arc must stop at one full turn. Half the
  // goal sweeps 180°, so gold shows at 90° but not at 270°. No intervals are passed, so slices
  // cannot supply the gold.
  const QImage over = paint(9'000'000);
  const QImage half = paint(2'700'000);
  // The arc at radius R - 7: at 270° it is drawn only once the sweep has passed it.
  const double fraction = (230 / 2.0 - 13 - 7) / (230 / 2.0 - 13);
  EXPECT_TRUE(golden(clockPixel(over, 270, fraction)));
  EXPECT_FALSE(golden(clockPixel(half, 270, fraction)));
  EXPECT_TRUE(golden(clockPixel(half, 90, fraction)));
}

TEST_F(RewardsPortal, TicksOnlyWhileResumedAndKeepsTheHourNumbers) {
  open();
  stats.answer({{"ringCount", 1}});
  ASSERT_TRUE(loaded());
  OrvoRewardsPortal* portal = page->portal();
  // The first paint must have happened before the recordings are counted, or the initial one would
  // look like an extra.
  ASSERT_TRUE(orvo::test::waitUntil([portal] { return portal->isTicking() && portal->clockView()->paints() > 0; }));
  const int recordings = portal->clockView()->face()->recordings();
  for (int second = 0; second < 3; ++second) {
    const int paints = portal->clockView()->paints();
    clock.advanceSeconds(1);
    // Each second waits for its own repaint before the next begins, because several updates
    // requested together may be merged into one paint.
    ASSERT_TRUE(orvo::test::waitUntil([portal, paints] { return portal->clockView()->paints() > paints; }));
  }
  EXPECT_EQ(portal->clockView()->face()->recordings(), recordings) << "numbers are recorded once per size";
  // The recorded numbers reach a screen reader each where it shows on the face.
  QMap<QString, QPointF> numbers;
  for (const auto& [name, box] : orvo::test::spokenPaintedTexts(portal->clockView())) numbers.insert(name, QRectF(box).center());
  ASSERT_EQ(numbers.size(), 12);
  // The numbers sit 85 from the centre at 115, so the 3 is expected near (200, 115). The tolerance
  // of 3 pixels leaves room for the box around each digit.
  const double reach = 230 / 2.0 - 13 - 17;
  for (int hour = 1; hour <= 12; ++hour) {
    const double radians = (hour * 30.0 - 90) * M_PI / 180;
    // A number that was not reported falls back to a point far outside the face, so both position
    // checks fail for it.
    const QPointF at = numbers.value(QString::number(hour), QPointF(-100, -100));
    EXPECT_NEAR(at.x(), 115 + std::cos(radians) * reach, 3) << hour;
    EXPECT_NEAR(at.y(), 115 + std::sin(radians) * reach, 3) << hour;
  }
  EXPECT_EQ(portal->clockView()->face()->recordings(), recordings) << "reading them records nothing anew";

  OrvoPlatformSettings::instance().setLifecycleState(OrvoLifecycleState::paused);
  EXPECT_FALSE(portal->isTicking());
  // The count is taken after the pause. Five seconds on the fake clock and a round of events must
  // then leave it unchanged.
  const int stopped = portal->clockView()->paints();
  clock.advanceSeconds(5);
  QCoreApplication::processEvents();
  EXPECT_EQ(portal->clockView()->paints(), stopped);
  OrvoPlatformSettings::instance().setLifecycleState(OrvoLifecycleState::resumed);
  EXPECT_TRUE(portal->isTicking());
  ASSERT_TRUE(orvo::test::waitUntil([portal, stopped] { return portal->clockView()->paints() > stopped; }));

  // A new system font lays the numbers out again.
  const int before = portal->clockView()->face()->recordings();
  const QFont original = QApplication::font();
  QFont font = original;
  font.setPointSizeF(font.pointSizeF() + 1);
  QApplication::setFont(font);
  // The result is stored and checked only after the font is put back. The font applies to the
  // whole application, so leaving early would carry the larger one into later tests.
  const bool laidOut =
      orvo::test::waitUntil([portal, before] { return portal->clockView()->face()->recordings() > before; });
  QApplication::setFont(original);
  EXPECT_TRUE(laidOut);
}

}  // namespace
