/*
 * Checks that orvoPattern builds regular expressions with fixed matching rules and keeps them in a
 * cache of limited size that evicts the least recently used entry. The first part runs a table of
 * patterns against subjects, as QRegularExpression's own PCRE rules differ in many of these cases.
 * The second part watches the cache through its counters. Cache and counters are shared by the
 * whole process, so tests compare counters before and after, and fill the cache themselves when
 * its order matters.
 */
#include <gtest/gtest.h>

#include <QtConcurrent/QtConcurrentMap>
#include <atomic>

#include "app/account/api/orvo_pattern_cache.h"
#include "app/common/orvo_error.h"

namespace {

// One row of the table: a pattern, a subject and whether they should match. A row that leaves out
// `multiLine` gets single-line mode.
struct MeaningCase {
  // Becomes part of the test's name, so it has to be unique and made of characters GoogleTest
  // accepts there.
  const char* name;
  QString pattern;
  QString subject;
  bool matches;
  bool multiLine = false;
};

class PatternMeaning : public testing::TestWithParam<MeaningCase> {};

TEST_P(PatternMeaning, MatchesAsTheRulesWereWritten) {
  const MeaningCase& c = GetParam();
  // The second argument asks for case-sensitive matching; the third changes what "$" means, from
  // the end of the subject to the end of any line.
  const QRegularExpression expression = orvoPattern(c.pattern, true, c.multiLine);
  // A failure prints the translated pattern next to the original, which shows what PCRE was really
  // given.
  EXPECT_EQ(expression.match(c.subject).hasMatch(), c.matches)
      << c.pattern.toStdString() << " -> " << OrvoPatternCache::translate(c.pattern, c.multiLine).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatternMeaning,
    testing::Values(
        MeaningCase{"DigitIsAsciiOnly", QStringLiteral("^\\d+$"), QStringLiteral("\u0663\u0664"), false},
        MeaningCase{"DigitAscii", QStringLiteral("^\\d+$"), QStringLiteral("0123456789"), true},
        MeaningCase{"NonDigitTakesArabicDigit", QStringLiteral("^\\D$"), QStringLiteral("\u0663"), true},
        MeaningCase{"WordIsAsciiOnly", QStringLiteral("^\\w+$"), QStringLiteral("caf\u00e9"), false},
        MeaningCase{"WordAscii", QStringLiteral("^\\w+$"), QStringLiteral("Az_09"), true},
        MeaningCase{"SpaceTakesNoBreakSpace", QStringLiteral("^a\\sb$"), QStringLiteral("a\u00a0b"), true},
        MeaningCase{"SpaceTakesByteOrderMark", QStringLiteral("^a\\sb$"), QStringLiteral("a\ufeffb"), true},
        MeaningCase{"SpaceTakesIdeographicSpace", QStringLiteral("^a\\sb$"), QStringLiteral("a\u3000b"), true},
        MeaningCase{"SpaceRefusesLetter", QStringLiteral("^a\\sb$"), QStringLiteral("axb"), false},
        MeaningCase{"NonSpaceRefusesNoBreakSpace", QStringLiteral("^\\S$"), QStringLiteral("\u00a0"), false},
        MeaningCase{"DollarRefusesFinalNewline", QStringLiteral("^abc$"), QStringLiteral("abc\n"), false},
        MeaningCase{"DollarAtEnd", QStringLiteral("^abc$"), QStringLiteral("abc"), true},
        MeaningCase{"EscapedDollarIsLiteral", QStringLiteral("^a\\$$"), QStringLiteral("a$"), true},
        MeaningCase{"DollarInClassIsLiteral", QStringLiteral("^[$]$"), QStringLiteral("$"), true},
        MeaningCase{"MultiLineDollarAtLineEnd", QStringLiteral("^abc$"), QStringLiteral("abc\nx"), true, true},
        MeaningCase{"SpaceInClass", QStringLiteral("^[\\s-]+$"), QStringLiteral("-\u2028-"), true},
        MeaningCase{"HyphenNextToSetIsLiteral", QStringLiteral("^[\\w-.]+$"), QStringLiteral("a-b.c"), true},
        MeaningCase{"HyphenBeforeSetIsLiteral", QStringLiteral("^[a-\\d]+$"), QStringLiteral("a-1"), true},
        MeaningCase{"HyphenNextToSetMakesNoRange", QStringLiteral("^[\\w-.]$"), QStringLiteral("/"), false},
        MeaningCase{"NegatedSpaceClass", QStringLiteral("^[^\\s]+$"), QStringLiteral("ab\u00a0"), false},
        MeaningCase{"ComplementInClass", QStringLiteral("^[\\S ]+$"), QStringLiteral("a b"), true},
        MeaningCase{"ComplementInClassRefuses", QStringLiteral("^[\\S ]$"), QStringLiteral("\t"), false},
        MeaningCase{"NegatedComplement", QStringLiteral("^[^\\S\\n]$"), QStringLiteral("\u00a0"), true},
        MeaningCase{"NegatedComplementRefusesExcluded", QStringLiteral("^[^\\S\\n]$"), QStringLiteral("\n"), false},
        MeaningCase{"EmptyClassMatchesNothing", QStringLiteral("a[]"), QStringLiteral("a]"), false},
        MeaningCase{"NegatedEmptyClassMatchesAnything", QStringLiteral("^a[^]$"), QStringLiteral("a\n"), true},
        MeaningCase{"BracketInClassIsLiteral", QStringLiteral("^[[]$"), QStringLiteral("["), true},
        MeaningCase{"UnicodeEscape", QStringLiteral("^caf\\u00e9$"), QStringLiteral("caf\u00e9"), true},
        MeaningCase{"UnicodeEscapeUpperHex", QStringLiteral("^\\u00C9$"), QStringLiteral("\u00c9"), true},
        MeaningCase{"UnicodeEscapeIsExact", QStringLiteral("^\\u00e9$"), QStringLiteral("e"), false},
        MeaningCase{"UnicodeEscapeInClass", QStringLiteral("^[\\u0041-\\u005a]+$"), QStringLiteral("QRZ"), true},
        MeaningCase{"UnicodeEscapeInClassRefuses", QStringLiteral("^[\\u0041-\\u005a]$"), QStringLiteral("a"), false},
        MeaningCase{"UnicodeEscapeInNegatedClass", QStringLiteral("^[^\\u00a0]$"), QStringLiteral("\u00a0"), false},
        MeaningCase{"EscapedSurrogatePair", QStringLiteral("^\\ud83d\\ude00$"), QStringLiteral("\U0001F600"), true},
        MeaningCase{"ShortUnicodeEscapeIsNoEscape", QStringLiteral("^\\u12$"), QStringLiteral("u12"), true},
        MeaningCase{"DotTakesACharacter", QStringLiteral("^a.c$"), QStringLiteral("a\u00e9c"), true},
        MeaningCase{"DotRefusesNewline", QStringLiteral("^a.c$"), QStringLiteral("a\nc"), false},
        MeaningCase{"DotRefusesCarriageReturn", QStringLiteral("^a.c$"), QStringLiteral("a\rc"), false},
        MeaningCase{"DotRefusesLineSeparator", QStringLiteral("^a.c$"), QStringLiteral("a\u2028c"), false},
        MeaningCase{"DotRefusesParagraphSeparator", QStringLiteral("^a.c$"), QStringLiteral("a\u2029c"), false},
        MeaningCase{"DotRefusesLineEndInMultiLine", QStringLiteral("^a.c$"), QStringLiteral("a\u2028c"), false, true},
        MeaningCase{"EscapedDotIsLiteral", QStringLiteral("^a\\.c$"), QStringLiteral("abc"), false},
        MeaningCase{"DotInClassIsLiteral", QStringLiteral("^[.]$"), QStringLiteral("x"), false}),
    [](const testing::TestParamInfo<MeaningCase>& info) { return std::string(info.param.name); });

TEST(PatternCache, FlagsMakeSeparateEntriesAndRepeatsHit) {
  // Used by no other test, so the first request is sure to compile.
  const QString source = QStringLiteral("^flags-entry-[a-z]+$");
  const auto before = OrvoPatternCache::counters();
  const QRegularExpression sensitive = orvoPattern(source);
  orvoPattern(source, false);
  orvoPattern(source, true, true);
  // The flags belong to the key: the first three calls differ in them and compile three times, and
  // this one repeats the first call and is the single hit.
  orvoPattern(source);
  const auto after = OrvoPatternCache::counters();
  EXPECT_EQ(after.compilations - before.compilations, 3);
  EXPECT_EQ(after.hits - before.hits, 1);
  EXPECT_FALSE(sensitive.match(QStringLiteral("flags-entry-ABC")).hasMatch());
  // Made after the counters were read, so it does not disturb the sums above.
  EXPECT_TRUE(orvoPattern(source, false).match(QStringLiteral("FLAGS-ENTRY-abc")).hasMatch());
}

TEST(PatternCache, The193rdKeyEvictsTheLeastRecentlyUsed) {
  const auto key = [](int i) { return QStringLiteral("^lru-%1$").arg(i); };
  // As many new keys as the cache holds push out whatever earlier tests left, so the order of use
  // is known from here on.
  for (int i = 0; i < OrvoPatternCache::kCapacity; ++i) orvoPattern(key(i));
  EXPECT_EQ(OrvoPatternCache::size(), OrvoPatternCache::kCapacity);
  orvoPattern(key(0));  // now the most recently used; key(1) is the oldest

  const auto before = OrvoPatternCache::counters();
  // One key more than fits, so exactly one entry must go. key(0) was just used again, which leaves
  // key(1) as the victim.
  orvoPattern(key(OrvoPatternCache::kCapacity));
  auto now = OrvoPatternCache::counters();
  EXPECT_EQ(now.evictions - before.evictions, 1);
  EXPECT_EQ(OrvoPatternCache::size(), OrvoPatternCache::kCapacity);

  // Looked up before key(1), because compiling key(1) again evicts a further entry.
  orvoPattern(key(0));
  EXPECT_EQ(OrvoPatternCache::counters().hits - now.hits, 1) << "a key just used again stays";
  // Read afresh so that the next difference covers just the lookup of key(1).
  now = OrvoPatternCache::counters();
  orvoPattern(key(1));
  EXPECT_EQ(OrvoPatternCache::counters().compilations - now.compilations, 1) << "the oldest key was evicted";
}

TEST(PatternCache, InvalidSourceThrowsAndInsertsNothing) {
  // The cache must be full for this check: storing a broken pattern would then push out an entry
  // and show up as an eviction.
  for (int i = 0; i < OrvoPatternCache::kCapacity; ++i) orvoPattern(QStringLiteral("^fill-%1$").arg(i));
  const auto before = OrvoPatternCache::counters();
  EXPECT_THROW(orvoPattern(QStringLiteral("(unclosed")), OrvoFormatError);
  EXPECT_THROW(orvoPattern(QStringLiteral("[unclosed")), OrvoFormatError);
  EXPECT_EQ(OrvoPatternCache::counters().evictions, before.evictions);
  EXPECT_EQ(OrvoPatternCache::size(), OrvoPatternCache::kCapacity);
  // "^fill-0$" is the entry that would go first. A hit proves it survived, and also that the two
  // failed calls were not counted as hits.
  orvoPattern(QStringLiteral("^fill-0$"));
  EXPECT_EQ(OrvoPatternCache::counters().hits - before.hits, 1) << "the oldest entry is still there";
}

TEST(PatternCache, WorkersShareItSafely) {
  // Counted by several threads at once and checked after they have finished, so the assertion
  // itself runs on the test's own thread.
  std::atomic<int> wrong{0};
  QList<int> seeds;
  for (int i = 0; i < 8; ++i) seeds << i;
  // blockingMap returns when all workers are done, so the lambda may refer to the local counter.
  QtConcurrent::blockingMap(seeds, [&wrong](int seed) {
    for (int i = 0; i < 400; ++i) {
      // With 400 steps over 300 keys each worker meets every key at least once. Starting points
      // lie 31 apart, so workers ask for the same keys at different moments.
      const int n = (seed * 31 + i) % 300;  // more keys than fit: hits, misses and evictions mix
      const QRegularExpression expression = orvoPattern(QStringLiteral("^worker-%1-\\d+$").arg(n));
      // The number is part of both the pattern and the subject, so an expression handed out for
      // another key would not match and would be counted.
      if (!expression.match(QStringLiteral("worker-%1-42").arg(n)).hasMatch()) ++wrong;
    }
  });
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(OrvoPatternCache::size(), OrvoPatternCache::kCapacity);
}

}  // namespace
