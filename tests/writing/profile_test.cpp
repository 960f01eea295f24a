/*
 * Pins down what a profile remembers from committed texts, restored words and typing intervals,
 * and the exact JSON and Markdown it writes. The observe calls update token counts, reverted words
 * and cadence, and the snapshot gives the protected words that follow from them. Limits on
 * observing and on reading belong together: a value that grew past its cap would make the reader
 * turn the whole file down. Several tests therefore start from kSample and alter one part of it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/common/orvo_json.h"
#include "app/writing/orvo_vavu_ruvez_profile.h"
#include "tests/support/orvo_qt_printers.h"
#include "tests/writing/writing_test_support.h"

namespace {

using Profile = OrvoVavuRuvezProfile;
using Register = OrvoVavuRuvezRegister;

using orvo::test::encodedProfile;

// Reads the snapshot and not tokenWords(), because a remembered word need not be protected: after
// one commit McKay is a token but missing from this set.
QSet<QString> protectedWords(const Profile& profile) { return profile.snapshot()->protectedWords; }

// Compared with the encoder's output as text, so key order and spacing count as well as values.
const char kSample[] =
    R"({"version":1,"revertedTokens":["thee"],"cadence":{"samples":1,"microseconds":12000},"totalCommits":1,)"
    R"("ordinal":1,"registers":{"neutral":0,"formal":0,"conversational":1},)"
    R"("tokens":{"McKay":{"count":1,"lastUsed":1},"don't":{"count":1,"lastUsed":1}}})";

TEST(WritingProfile, WritesTheFileAndSummaryExactly) {
  Profile profile;
  profile.observeTyping(12'000);
  // Below the 10 ms floor, so it is dropped: one interval of 12,000 microseconds remains and the
  // mean reads 12.0 ms.
  profile.observeTyping(5'000);
  profile.observeCommit(QStringLiteral("Hi McKay, don't"), QStringLiteral("Hi McKay, don't"), Register::conversational);
  profile.observeReverted(QStringLiteral("I have teh"), QStringLiteral("I have thee"));
  EXPECT_EQ(encodedProfile(profile), kSample);
  EXPECT_EQ(profile.toMarkdown(),
            QStringLiteral("# Vavu Ruvez\n\nLocal writing preferences; no message history or model weights.\n\n"
                           "Committed observations: 1\n\nTyping samples: 1\n\nMean interval: 12.0 ms\n\n"
                           "Protected words: thee\n"));
  EXPECT_EQ(encodedProfile(Profile::fromJson(OrvoJson::parse(kSample))), kSample);

  // With no samples the mean prints as 0.0 ms, so the division by the sample count needs its own
  // case for zero.
  EXPECT_EQ(Profile::empty().toMarkdown(),
            QStringLiteral("# Vavu Ruvez\n\nLocal writing preferences; no message history or model weights.\n\n"
                           "Committed observations: 0\n\nTyping samples: 0\n\nMean interval: 0.0 ms\n\n"
                           "Protected words: \n"));
  Profile sorted;
  // An empty first text contains none of the words, so the three are kept; the summary sorts them.
  sorted.observeReverted(QString(), QStringLiteral("zeta Alpha beta"));
  EXPECT_TRUE(sorted.toMarkdown().endsWith(QStringLiteral("Protected words: Alpha, beta, zeta\n")));
}

TEST(WritingProfile, AnyViolationReadsAsTheEmptyProfile) {
  struct Case {
    const char* name;
    std::function<void(OrvoJson&)> change;
    bool valid;
  };
  // One bad part discards the whole profile; nothing is half read. Reverted words and cadence may
  // be absent or null, and unknown keys are ignored. Numbers must be stored as integers, so 3.0
  // fails, and 18446744073709551615, the largest unsigned 64-bit value, does not fit a signed one.
  const QList<Case> cases{
      {"as written", [](OrvoJson&) {}, true},
      {"no reverted words or cadence", [](OrvoJson& j) { j.erase("revertedTokens"), j.erase("cadence"); }, true},
      {"null reverted words and cadence", [](OrvoJson& j) { j["revertedTokens"] = nullptr, j["cadence"] = nullptr; }, true},
      {"other keys", [](OrvoJson& j) { j["extra"] = 1, j["registers"]["other"] = "x"; }, true},
      {"version 2", [](OrvoJson& j) { j["version"] = 2; }, false},
      {"version as text", [](OrvoJson& j) { j["version"] = "1"; }, false},
      {"negative commits", [](OrvoJson& j) { j["totalCommits"] = -1; }, false},
      {"fractional ordinal", [](OrvoJson& j) { j["ordinal"] = 1.5; }, false},
      {"a register missing", [](OrvoJson& j) { j["registers"].erase("formal"); }, false},
      {"a negative register", [](OrvoJson& j) { j["registers"]["neutral"] = -2; }, false},
      {"tokens not an object", [](OrvoJson& j) { j["tokens"] = OrvoJson::array(); }, false},
      {"an ordinary word as a token", [](OrvoJson& j) { j["tokens"]["hello"] = {{"count", 1}, {"lastUsed", 0}}; }, false},
      {"a count of 0", [](OrvoJson& j) { j["tokens"]["McKay"]["count"] = 0; }, false},
      {"a count over the limit", [](OrvoJson& j) { j["tokens"]["McKay"]["count"] = 1'000'001; }, false},
      {"a count at the limit", [](OrvoJson& j) { j["tokens"]["McKay"]["count"] = 1'000'000; }, true},
      {"a count written 3.0", [](OrvoJson& j) { j["tokens"]["McKay"]["count"] = 3.0; }, false},
      {"a negative lastUsed", [](OrvoJson& j) { j["tokens"]["McKay"]["lastUsed"] = -1; }, false},
      {"257 tokens",
       [](OrvoJson& j) {
         // The apostrophe makes w'0 to w'255 acceptable as tokens, so their number is what gets
         // the profile turned down.
         for (int i = 0; i < 256; ++i) j["tokens"]["w'" + std::to_string(i)] = {{"count", 1}, {"lastUsed", 0}};
       },
       false},
      {"a reverted phrase", [](OrvoJson& j) { j["revertedTokens"] = {"two words"}; }, false},
      {"a reverted number", [](OrvoJson& j) { j["revertedTokens"] = {7}; }, false},
      {"257 reverted words",
       [](OrvoJson& j) {
         // The sample already holds thee, so 256 more make 257, one over the limit.
         for (int i = 0; i < 256; ++i) j["revertedTokens"].push_back("w" + std::to_string(i));
       },
       false},
      {"samples written 3.0", [](OrvoJson& j) { j["cadence"]["samples"] = 3.0; }, false},
      {"too many samples", [](OrvoJson& j) { j["cadence"]["samples"] = 1'000'001; }, false},
      {"too many microseconds", [](OrvoJson& j) { j["cadence"]["microseconds"] = 10'000'000'000'001; }, false},
      {"cadence without microseconds", [](OrvoJson& j) { j["cadence"].erase("microseconds"); }, false},
      {"a huge number", [](OrvoJson& j) { j["ordinal"] = 18446744073709551615ull; }, false},
  };
  for (const Case& c : cases) {
    OrvoJson value = OrvoJson::parse(kSample);
    c.change(value);
    const Profile profile = Profile::fromJson(value);
    // The valid cases still hold the sample's tokens, so differing from the empty profile means
    // accepted. Where fromJson falls back to empty, readJson gives no value.
    EXPECT_EQ(encodedProfile(profile) != encodedProfile(Profile::empty()), c.valid) << c.name;
    EXPECT_EQ(Profile::readJson(value).has_value(), c.valid) << c.name;
  }
  EXPECT_EQ(encodedProfile(Profile::fromJson(OrvoJson::array())), encodedProfile(Profile::empty()));
  const Profile bare = Profile::fromJson(OrvoJson::parse(
      R"({"version":1,"totalCommits":0,"ordinal":0,"registers":{"neutral":0,"formal":0,"conversational":0},"tokens":{}})"));
  EXPECT_TRUE(bare.revertedTokens().isEmpty());
  EXPECT_EQ(bare.samples(), 0);
}

TEST(WritingProfile, AWordSurvivingThreeSendsBecomesProtected) {
  Profile profile;
  for (int send = 1; send <= 3; ++send) {
    // Runs before the commit, so it sees 0, 1 and 2 earlier ones; the third tips the word over.
    EXPECT_FALSE(protectedWords(profile).contains(QStringLiteral("McKay"))) << send;
    profile.observeCommit(QStringLiteral("Hi McKay."), QStringLiteral("Hi McKay."), Register::neutral);
  }
  EXPECT_TRUE(protectedWords(profile).contains(QStringLiteral("McKay")));
  EXPECT_EQ(profile.token(QStringLiteral("McKay")), (OrvoVavuRuvezTokenMemory{3, 3}));
  EXPECT_EQ(profile.totalCommits(), 3);
  EXPECT_EQ(profile.registerCount(Register::neutral), 3);

  Profile once;
  // Occurrences count, not commits: three in one text reach the same threshold.
  once.observeCommit(QStringLiteral("soooo soooo soooo"), QStringLiteral("soooo soooo soooo"), Register::formal);
  EXPECT_TRUE(protectedWords(once).contains(QStringLiteral("soooo")));
  EXPECT_FALSE(once.token(QStringLiteral("Hi"))) << "an ordinary word is never remembered";

  // A word the correction removed, or that survives only inside a longer word, is not counted.
  Profile corrected;
  corrected.observeCommit(QStringLiteral("Ask McKays and me"), QStringLiteral("Ask McKay and dont'"), Register::neutral);
  EXPECT_TRUE(corrected.tokenWords().isEmpty());
}

TEST(WritingProfile, ACountStopsAtTheStoredLimit) {
  OrvoJson value = OrvoJson::parse(kSample);
  value["tokens"]["McKay"]["count"] = 1'000'000;
  Profile profile = Profile::fromJson(value);
  // One more would make 1,000,001, which the reader rejects along with the rest of the profile.
  profile.observeCommit(QStringLiteral("McKay"), QStringLiteral("McKay"), Register::neutral);
  EXPECT_EQ(profile.token(QStringLiteral("McKay"))->count, 1'000'000);
  EXPECT_TRUE(Profile::readJson(profile.toJson()).has_value()) << "the file stays loadable";
}

TEST(WritingProfile, EvictsTheLeastRecentTokenAndBreaksTiesByCodeUnits) {
  Profile profile;
  // Both words get the same lastUsed. The next text brings 255 more tokens, 257 in all, so one
  // must go: A sorts before B, and Aa'x leaves although Bb'x came first.
  profile.observeCommit(QStringLiteral("Bb'x Aa'x"), QStringLiteral("Bb'x Aa'x"), Register::neutral);
  QStringList many;
  for (int i = 0; i < 255; ++i) many << QStringLiteral("w'%1").arg(i);
  const QString text = many.join(u' ');
  profile.observeCommit(text, text, Register::neutral);
  EXPECT_EQ(profile.tokenWords().size(), 256);
  EXPECT_FALSE(profile.token(QStringLiteral("Aa'x")));
  EXPECT_TRUE(profile.token(QStringLiteral("Bb'x")));
  EXPECT_EQ(profile.tokenWords().first(), QStringLiteral("Bb'x")) << "the rest keep their order";
}

TEST(WritingProfile, RemembersRestoredWords) {
  Profile profile;
  profile.observeReverted(QStringLiteral("the cats sat"), QStringLiteral("teh cat sat teh"));
  EXPECT_EQ(profile.revertedTokens(), (QStringList{QStringLiteral("teh"), QStringLiteral("cat")}))
      << "cat is only inside cats; sat is whole in the corrected text";
  EXPECT_TRUE(protectedWords(profile).contains(QStringLiteral("cat")));

  Profile full;
  QStringList words;
  // 258 words against a limit of 256 push out the oldest two, r0 and r1.
  for (int i = 0; i < 258; ++i) words << QStringLiteral("r%1").arg(i);
  full.observeReverted(QString(), words.join(u' '));
  EXPECT_EQ(full.revertedTokens().size(), 256);
  EXPECT_EQ(full.revertedTokens().first(), QStringLiteral("r2"));
}

TEST(WritingProfile, TypingIntervalsBetweenTenMillisecondsAndTenSecondsCount) {
  struct Case {
    qint64 micros;
    bool counted;
  };
  // 10,000 is included and 10,000,000 is not; a negative interval is dropped whatever its size.
  for (const Case& c : {Case{9'900, false}, Case{10'000, true}, Case{9'990'000, true}, Case{10'000'000, false},
                        Case{-20'000, false}}) {
    Profile profile;
    profile.observeTyping(c.micros);
    EXPECT_EQ(profile.samples(), c.counted ? 1 : 0) << c.micros;
    EXPECT_EQ(profile.microseconds(), c.counted ? c.micros : 0) << c.micros;
  }
  OrvoJson value = OrvoJson::parse(kSample);
  // The sample count is at its cap, with a mean of 20 ms. A further interval must leave both
  // numbers alone: adding just the time would bend the mean, and adding the sample would make the
  // file unreadable.
  value["cadence"] = {{"samples", 1'000'000}, {"microseconds", 20'000'000'000}};
  Profile full = Profile::fromJson(value);
  full.observeTyping(50'000);
  EXPECT_EQ(full.samples(), 1'000'000);
  EXPECT_EQ(full.microseconds(), 20'000'000'000);
}

TEST(WritingProfile, PreferenceCandidates) {
  struct Case {
    const char* word;
    bool candidate;
  };
  // An apostrophe inside, capitals beyond the first letter or a run of three equal letters qualify
  // a word. A leading capital or a leading apostrophe alone does not, as Hello and 'tis show.
  for (const Case& c : {Case{"don't", true}, Case{"NASA", true}, Case{"iPhone", true}, Case{"zzzap", true},
                        Case{"ZzZap", true}, Case{"hello", false}, Case{"Hello", false}, Case{"a", false},
                        Case{"two words", false}, Case{"'tis", false}}) {
    EXPECT_EQ(Profile::isPreferenceCandidate(QString::fromUtf8(c.word)), c.candidate) << c.word;
  }
}

}  // namespace
