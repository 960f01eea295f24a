// The texts the DarirarOdad page makes from a reading: clock times, the coverage line, the
// continuity turn, the saved note and its title, and the saved note's heading and body.
#include <gtest/gtest.h>

#include "app/trinity/pages/orvo_trinity_tube_text.h"

namespace tube_text_test {
namespace {

using tube::_coverageLine;
using tube::_lessonContinuity;
using tube::_noteParts;
using tube::_noteTitle;
using tube::_time;
using tube::_tubeNoteText;

// Builds a lesson whose video, coverage, title, introduction and takeaway are fixed, so a test
// varies only what it is about: the order of the sections and whether there are recall questions.
// Both lists are taken by value and moved in.
OrvoDarirarOdadLesson lessonWith(QList<OrvoDarirarOdadSection> sections, QStringList recall) {
  OrvoDarirarOdadLesson lesson;
  lesson.video = {QStringLiteral("abcDEF12_-x"), QStringLiteral("Ocean currents"), QStringLiteral("Sea School")};
  // Both the duration and the first range carry a fraction, so rounding shows in the note: 3725.4
  // becomes 1:02:05 and 65.5 becomes 1:06. The second range, 70 to 600, reads 1:10–10:00.
  lesson.coverage = {QStringLiteral("sampled"), 3725.4, {{0, 65.5}, {70, 600}}};
  lesson.document.title = QStringLiteral("How the sea moves");
  lesson.document.introduction = QStringLiteral("Currents carry heat.");
  lesson.document.sections = std::move(sections);
  lesson.document.takeaways = {QStringLiteral("Heat travels with water.")};
  lesson.document.recallQuestions = std::move(recall);
  return lesson;
}

TEST(TubeText, ClockTimesRoundHalvesAwayFromZeroAndGainHoursFromAnHourOn) {
  // The whole value is rounded before it is split into hours, minutes and seconds, so a carry runs
  // all the way up: 59.5 becomes 60 and shows as 1:00, and 3599.5 becomes 3600 and shows as
  // 1:00:00. The value 0.5 tells this rounding from half-to-even, which would give 0:00. Minutes
  // get a leading zero only once there is an hour before them.
  const std::pair<double, const char*> cases[] = {{0, "0:00"},        {0.5, "0:01"},       {7, "0:07"},
                                                  {59.5, "1:00"},     {65, "1:05"},        {725, "12:05"},
                                                  {3599.4, "59:59"},  {3599.5, "1:00:00"}, {3600, "1:00:00"},
                                                  {3725.4, "1:02:05"}, {14400, "4:00:00"}};
  for (const auto& [seconds, shown] : cases) EXPECT_EQ(_time(seconds), QLatin1String(shown)) << seconds;
}

TEST(TubeText, TheCoverageLineNamesFullOrEverySampledRange) {
  // A full transcript ignores its ranges, while a sampled one lists each of them, every end
  // formatted as a clock time by itself: 65 has no hour part and 3600 does.
  EXPECT_EQ(_coverageLine({QStringLiteral("full"), 120, {{0, 120}}}), QStringLiteral("Full transcript"));
  EXPECT_EQ(_coverageLine({QStringLiteral("sampled"), 4000, {{0, 65}, {3600, 3725.4}}}),
            QStringLiteral("Sampled transcript · 0:00–1:05, 1:00:00–1:02:05"));
}

TEST(TubeText, TheNoteMovesQuoteSectionsLastAndEndsWithItsSource) {
  // The second and third headings differ only in their capital letter. The match is exact, so
  // "Greatest quotes" moves to the end and "greatest quotes" keeps its place between Faith and
  // Hope.
  const OrvoDarirarOdadLesson lesson = lessonWith(
      {{QStringLiteral("Faith"), {QStringLiteral("Trust.")}},
       {QStringLiteral("Greatest quotes"), {QStringLiteral("\"Be still.\"")}},
       {QStringLiteral("greatest quotes"), {QStringLiteral("Not a quote section.")}},
       {QStringLiteral("Hope"), {QStringLiteral("Wait."), QStringLiteral("Watch.")}}},
      {QStringLiteral("What moves the water?")});
  // The whole text is compared, which also fixes the blank lines between blocks. The moved quotes
  // come after the takeaways and the recall questions but before the source block. In that block
  // the coverage and its ranges stand on two lines, unlike the single line of _coverageLine.
  EXPECT_EQ(_tubeNoteText(lesson, QStringLiteral("long"), QStringLiteral("oceans")),
            QStringLiteral("How the sea moves\n"
                           "\n"
                           "Long tube\n"
                           "Topic: oceans\n"
                           "\n"
                           "Currents carry heat.\n"
                           "\n"
                           "Faith\n"
                           "• Trust.\n"
                           "\n"
                           "greatest quotes\n"
                           "• Not a quote section.\n"
                           "\n"
                           "Hope\n"
                           "• Wait.\n"
                           "• Watch.\n"
                           "\n"
                           "Carry these ideas with you\n"
                           "• Heat travels with water.\n"
                           "\n"
                           "Recall and reflect\n"
                           "• What moves the water?\n"
                           "\n"
                           "Greatest quotes\n"
                           "• \"Be still.\"\n"
                           "\n"
                           "Inspired by: Ocean currents\n"
                           "Creator: Sea School\n"
                           "Source: https://www.youtube.com/watch?v=abcDEF12_-x\n"
                           "Duration: 1:02:05\n"
                           "Coverage: Sampled transcript\n"
                           "Transcript ranges: 0:00–1:06, 1:10–10:00"));
  // Without recall questions there is no recall block; any version but "long" is a short tube.
  const QString shortNote = _tubeNoteText(lessonWith({{QStringLiteral("Faith"), {QStringLiteral("Trust.")}}}, {}),
                                          QStringLiteral("short"), QStringLiteral("oceans"));
  EXPECT_FALSE(shortNote.contains(QStringLiteral("Recall and reflect")));
  EXPECT_TRUE(shortNote.contains(QStringLiteral("\nShort tube\n")));
}

TEST(TubeText, TheContinuityKeepsDocumentOrderAndIsCutWithoutSplittingAPair) {
  // The quote section comes first here on purpose: the continuity leaves it there, where the saved
  // note would move it behind the rest.
  OrvoDarirarOdadLesson lesson = lessonWith({{QStringLiteral("Greatest quotes"), {QStringLiteral("Q.")}},
                                             {QStringLiteral("Faith"), {QStringLiteral("Trust.")}}},
                                            {QStringLiteral("Why?")});
  OrvoDarirarOdadTurn turn = _lessonContinuity(lesson);
  EXPECT_EQ(turn.role, QStringLiteral("assistant"));
  // The turn is plain lines joined by single line breaks, without bullets, blank lines, block
  // headings or source details, and no break follows the last line.
  EXPECT_EQ(turn.content, QStringLiteral("How the sea moves\nCurrents carry heat.\nGreatest quotes\nQ.\nFaith\nTrust.\n"
                                         "Heat travels with water.\nWhy?"));
  // A pair straddling unit 12,000 is left out whole.
  const QString head = lesson.document.title + u'\n';
  // The head is 18 units long (17 of title and a line break), so 11,981 letters fill the text to
  // 11,999 units. The emoji takes two units, the 12,000th and the one after it. A plain cut at
  // 12,000 would keep only its first half.
  lesson.document.introduction = QString(12000 - head.size() - 1, u'a') + QStringLiteral("\U0001F600") + QStringLiteral("tail");
  turn = _lessonContinuity(lesson);
  EXPECT_EQ(turn.content.size(), 11999);
  EXPECT_TRUE(turn.content.endsWith(u'a'));
}

TEST(TubeText, TheNoteTitleIsCutAtOneHundredSixtyUnitsNeverInsideAPair) {
  OrvoDarirarOdadLesson lesson = lessonWith({}, {});
  // With 200 plain letters the limit applies exactly and 160 remain.
  lesson.document.title = QString(200, u't');
  EXPECT_EQ(_noteTitle(lesson), QString(160, u't'));
  // Here 159 letters and a two-unit emoji make 161 units. Cutting at 160 would leave half of the
  // pair, so the title ends one unit earlier, at 159.
  lesson.document.title = QString(159, u't') + QStringLiteral("\U0001F600");
  EXPECT_EQ(_noteTitle(lesson), QString(159, u't'));
}

TEST(TubeText, ASavedNoteIsSplitAtItsFirstBlankLine) {
  struct Case {
    const char* text;
    const char* heading;
    const char* body;
  };
  // Only the first blank line splits, so later ones stay in the body. A text without a blank line,
  // or one that starts with it and so has no heading to offer, takes the given title and keeps its
  // whole text as the body, leading line breaks included.
  const Case cases[] = {{"Title\n\nFirst\n\nSecond", "Title", "First\n\nSecond"},
                        {"One line\nanother", "Saved title", "One line\nanother"},
                        {"\n\nStarts blank", "Saved title", "\n\nStarts blank"}};
  for (const Case& c : cases) {
    const auto [heading, body] = _noteParts(QStringLiteral("Saved title"), QString::fromUtf8(c.text));
    EXPECT_EQ(heading, QString::fromUtf8(c.heading)) << c.text;
    EXPECT_EQ(body, QString::fromUtf8(c.body)) << c.text;
  }
}

}  // namespace
}  // namespace tube_text_test
