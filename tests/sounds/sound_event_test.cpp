/*
 * Pins down the fixed list of sound events, the conversion between events and their wire names,
 * and the policy derived from each event's priority. Names are matched exactly in both directions.
 * Changing the list or a policy means changing the numbers here, which the engine's cooldown,
 * queue and quiet-mode behaviour build on.
 */
#include <gtest/gtest.h>

#include <QtCore/QSet>

#include "tests/support/orvo_sound_test_support.h"
#include "app/common/orvo_error.h"
#include "app/sounds/orvo_os_sound_event.h"

using namespace std::chrono_literals;

TEST(SoundEvents, VocabularyIsClosedAndUnique) {
  const auto& events = OrvoOsSoundEvent::values();
  ASSERT_EQ(events.size(), 90);
  QSet<QString> names;
  // Indexed by the number of recordings, 1 to 3, so slot 0 stays at zero.
  int variations[4] = {0, 0, 0, 0};
  int recordings = 0;
  for (int i = 0; i < events.size(); ++i) {
    // An event's index is its position in the list, so inserting or moving one changes the index
    // of those after it.
    EXPECT_EQ(events[i].index(), i);
    names.insert(events[i].wireName());
    EXPECT_EQ(OrvoOsSoundEvent::fromWireName(events[i].wireName()), events[i]);
    EXPECT_NE(events[i].priority(), OrvoOsSoundPriority::ambient);
    variations[events[i].variationCount()]++;
    recordings += events[i].variationCount();
  }
  EXPECT_EQ(names.size(), 90);
  EXPECT_EQ(variations[1], 66);
  EXPECT_EQ(variations[2], 12);
  EXPECT_EQ(variations[3], 12);
  // Follows from the three groups: 66 x 1 + 12 x 2 + 12 x 3 = 126, spread over 66 + 12 + 12 = 90
  // events.
  EXPECT_EQ(recordings, 126);
  EXPECT_EQ(events.first().wireName(), "boot_ready");
  EXPECT_EQ(events.last().wireName(), "essential_test_completed");
}

TEST(SoundEvents, FromWireNameIsExact) {
  EXPECT_EQ(OrvoOsSoundEvent::fromWireName("primary_press").name(), "primaryPress");
  EXPECT_EQ(OrvoOsSoundEvent::fromWireName("notice").name(), "notice");
  // The code name, the empty string and a different case are all refused. The error repeats the
  // input, so the empty string leaves just the prefix.
  for (const char* name : {"primaryPress", "", "Primary_press"}) {
    try {
      OrvoOsSoundEvent::fromWireName(QString::fromLatin1(name));
      ADD_FAILURE() << name;
    } catch (const OrvoFormatError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("Unknown ORVO OS sound event: ") + QString::fromLatin1(name));
    }
  }
}

// Interrupting and sounding in quiet mode are separate rights: system_shutdown interrupts but
// stays silent in quiet mode, while call_incoming does both. The cooldowns also differ by row,
// from 100 ms for a press to 1000 ms for a call.
TEST(SoundEvents, PoliciesFollowThePriority) {
  struct Row {
    const char* event;
    std::chrono::milliseconds cooldown;
    bool interrupts;
    OrvoOsSoundAccessibilityRole role;
    bool quiet;
  };
  const Row rows[] = {
      {"call_incoming", 1000ms, true, OrvoOsSoundAccessibilityRole::critical, true},
      {"primary_press", 100ms, false, OrvoOsSoundAccessibilityRole::decorative, false},
      {"boot_ready", 300ms, false, OrvoOsSoundAccessibilityRole::informative, false},
      {"system_shutdown", 500ms, true, OrvoOsSoundAccessibilityRole::informative, false},
  };
  for (const Row& row : rows) {
    const OrvoOsSoundPolicy policy = OrvoOsSoundEvents::byWireName(row.event).policy();
    EXPECT_EQ(policy.cooldown, row.cooldown) << row.event;
    EXPECT_EQ(policy.interrupts, row.interrupts) << row.event;
    EXPECT_EQ(policy.accessibilityRole, row.role) << row.event;
    EXPECT_EQ(policy.allowedInQuietMode, row.quiet) << row.event;
  }
  const OrvoOsSoundPolicy call = OrvoOsSoundEvents::byWireName("call_incoming").policy();
  EXPECT_EQ(call.channel, OrvoOsSoundChannel::call);
  EXPECT_EQ(call.priority, OrvoOsSoundPriority::critical);
  EXPECT_EQ(OrvoOsSoundEvents::byWireName("primary_press").policy().variationCount, 3);
  for (OrvoOsSoundEvent event : OrvoOsSoundEvent::values()) {
    // Holds for call_incoming as well: no event may sound during a call.
    EXPECT_FALSE(event.policy().allowedDuringCall);
    EXPECT_EQ(event.policy().gainOffsetDb, 0.0);
  }
}

TEST(SoundEvents, TextForms) {
  EXPECT_EQ(orvoOsSoundText(OrvoOsSoundChannel::interface), "OrvoOsSoundChannel.interface");
  EXPECT_EQ(orvoOsSoundText(OrvoOsSoundPriority::critical), "OrvoOsSoundPriority.critical");
  EXPECT_EQ(orvoOsSoundText(OrvoOsSoundTheme::luminous), "OrvoOsSoundTheme.luminous");
  EXPECT_EQ(OrvoOsSoundThemes::label(OrvoOsSoundTheme::awake), "Awake");
  // Left unset because a successful lookup fills it in. Failure is reported by the return value,
  // not by an exception as with events.
  OrvoOsSoundTheme theme;
  EXPECT_TRUE(OrvoOsSoundThemes::fromWireName("smooth", &theme));
  EXPECT_EQ(theme, OrvoOsSoundTheme::smooth);
  // "Awake" is the label; the lookup takes the lower-case wire name and does not ignore case.
  EXPECT_FALSE(OrvoOsSoundThemes::fromWireName("Awake", &theme));
}
