// The TOON decoder on the notation's edge cases, one table: each text gives exactly this object
// or no result.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/common/orvo_json.h"
#include "app/giving/bitrefill_toon.h"

namespace toon_decoder_test {
namespace {

using Json = nlohmann::ordered_json;

// Fills %1 in the pattern with the index and ends each line with a newline: lines(2, "k%1: 1")
// gives "k0: 1\nk1: 1\n". The index keeps the keys distinct, which matters because the decoder
// refuses a repeated key. The 10,000-line text is accepted, so the newline at its end does not
// count as one more line.
QString lines(int count, const QString& line) {
  QString text;
  for (int i = 0; i < count; ++i) text += line.arg(i) + u'\n';
  return text;
}

// depth levels of nested maps: "k0:\n k1:\n  k2: 1".
QString nested(int depth) {
  QString text;
  // Runs depth + 1 times, since the innermost line holds a value rather than a map: nested(30)
  // writes k0 to k30, which is 30 maps below the root object.
  for (int i = 0; i <= depth; ++i)
    text += QString(i, u' ') + QStringLiteral("k%1:").arg(i) + (i == depth ? " 1\n" : "\n");
  return text;
}

// The header states the same count as the rows written, as a table with too few or too many rows
// is refused. table(2) gives "items[2]{id,name}:\n  0,n\n  1,n\n".
QString table(int rows) {
  QString text = QStringLiteral("items[%1]{id,name}:\n").arg(rows);
  for (int i = 0; i < rows; ++i) text += QStringLiteral("  %1,n\n").arg(i);
  return text;
}

// Exactly `size` UTF-16 units: "a: xxx…".
QString ofSize(qsizetype size) { return QStringLiteral("a: ") + QString(size - 3, u'x'); }

// A new case needs only a row in the table below; the name serves to identify it when it fails.
struct Case {
  const char* name;
  QString text;
  std::optional<std::string> expected;  // JSON of the object; "*": an object too large to write here; none: no result
};

TEST(ToonDecoder, DecodesTheSubsetAndRefusesEverythingElse) {
  // Limits are tested in pairs, the last accepted size and the first refused one. A list of 5,000
  // cells is "1," 4,999 times plus a final "1", because a delimiter at the end would add an empty
  // cell. Raw strings pass their backslashes on to the decoder, while "\n" and "\t" in plain
  // literals are already the characters themselves.
  const Case cases[] = {
      {"empty", "", std::nullopt},
      {"blank lines only", " \n\n\xe2\x80\x83\n", std::nullopt},
      {"scalars", "a: 1\nb: 1.5\nc: 0x10\nd: 1e3\ne: \"7\"\nf: null\ng: NULL\nh: true\ni: -12\nj: +3\nk: hi there",
       R"({"a":1,"b":1.5,"c":16,"d":1000.0,"e":"7","f":null,"g":"NULL","h":true,"i":-12,"j":3,"k":"hi there"})"},
      {"integers at and past 64 bits", "a: 9223372036854775807\nb: -9223372036854775808\nc: 9223372036854775808",
       R"({"a":9223372036854775807,"b":-9223372036854775808,"c":9223372036854776000.0})"},
      {"words that are not numbers", "a: 0x\nb: 1e\nc: .5\nd: 5.\ne: 1_000\nf: -\ng: 0xZ",
       R"({"a":"0x","b":"1e","c":0.5,"d":5.0,"e":"1_000","f":"-","g":"0xZ"})"},
      {"quoted escapes", R"(a: "x\"y\u00e9")", R"({"a":"x\"yé"})"},
      {"text after a quoted cell", R"(a: "x" y)", std::nullopt},
      {"a bad escape", R"(a: "\q")", std::nullopt},
      {"CRLF lines", "a: 1\r\nb:\r\n  c: x\r\n", R"({"a":1,"b":{"c":"x"}})"},
      {"a tab in a quoted cell", "a: \"x\ty\"", std::nullopt},
      {"a tab as indentation", "a:\n\tb: 1", std::nullopt},
      {"first line indented", " a: 1", std::nullopt},
      {"a byte-order mark indents", QChar(0xFEFF) + QStringLiteral("a: 1"), std::nullopt},
      {"a byte-order mark indents a nested block", QStringLiteral("a:\n") + QChar(0xFEFF) + QStringLiteral("b: 1"),
       R"({"a":{"b":1}})"},
      {"empty value", "a:\nb: 2", R"({"a":"","b":2})"},
      {"empty value at the end", "a:", R"({"a":""})"},
      {"nested map", "a:\n  b: 1\n  c:\n    d: x\ne: 2", R"({"a":{"b":1,"c":{"d":"x"}},"e":2})"},
      {"a scalar with a deeper line", "a: 1\n  b: 2", std::nullopt},
      {"indentation between two levels", "a:\n    b: 1\n  c: 2", std::nullopt},
      {"duplicate key", "a: 1\na: 2", std::nullopt},
      {"duplicate key in a nested block is its own", "a:\n  a: 1", R"({"a":{"a":1}})"},
      {"list item line", "- a", std::nullopt},
      {"quoted key", "\"a\": 1", std::nullopt},
      {"space before colon", "a : 1", std::nullopt},
      {"no colon", "a", std::nullopt},
      {"a carriage return inside the value", "a: x\ry", std::nullopt},
      {"table", "items[2]{id,name}: ignored\n  1,Market card\n  2,\"Gift, large\"",
       R"({"items":[{"id":1,"name":"Market card"},{"id":2,"name":"Gift, large"}]})"},
      {"table rows at their own depths", "t[2]{a}:\n  1\n    2", R"({"t":[{"a":1},{"a":2}]})"},
      {"table short of rows", "t[2]{a}:\n  1\nb: 2", std::nullopt},
      {"table with a row too many", "t[2]{a}:\n  1\n  2\n  3", std::nullopt},
      {"table row too wide", "t[1]{a,b}:\n  1,2,3", std::nullopt},
      {"empty table", "t[0]{a,b}: anything\nn: 1", R"({"t":[],"n":1})"},
      {"repeated field", "t[1]{a,a}:\n  1,2", std::nullopt},
      {"field starting with a digit", "t[1]{1a}:\n  1", std::nullopt},
      {"field list without a length", "t{a}:\n  1", std::nullopt},
      {"bar delimiter", "t[1|]{a|b}:\n  1,5|x\nl[2|]: a,b|c", R"({"t":[{"a":"1,5","b":"x"}],"l":["a,b","c"]})"},
      {"semicolon delimiter", "l[3;]: 1;;x", R"({"l":[1,"","x"]})"},
      {"inline list", "l[3]: 1, two ,\"3\"", R"({"l":[1,"two","3"]})"},
      {"inline list ending in a delimiter", "l[2]: a,", R"({"l":["a",""]})"},
      {"inline list of the wrong length", "l[3]: 1,2", std::nullopt},
      {"empty inline list", "l[0]:", R"({"l":[]})"},
      {"expanded list", "l[3]:", std::nullopt},
      {"quoted delimiter", R"(l[2]: "a,b",c)", R"({"l":["a,b","c"]})"},
      {"escaped quote inside quotes", R"(l[2]: "a\",b",c)", R"({"l":["a\",b","c"]})"},
      {"backslash outside quotes", R"(l[2]: a\,b)", R"({"l":["a\\","b"]})"},
      {"unclosed quote", "l[1]: \"a", std::nullopt},
      {"length 5,000", "l[5000]: " + QString(QStringLiteral("1,")).repeated(4999) + "1", "*"},
      {"length 5,001", "l[5001]: " + QString(QStringLiteral("1,")).repeated(5000) + "1", std::nullopt},
      {"length too long to read", "l[99999999999999999999]: 1", std::nullopt},
      {"depth 30", nested(30), "*"},
      {"depth 31", nested(31), std::nullopt},
      {"10,000 lines", lines(10000, QStringLiteral("k%1: 1")), "*"},
      {"10,001 lines", lines(10001, QStringLiteral("k%1: 1")), std::nullopt},
      {"the longest text", ofSize(kBitrefillToonMaxChars), "*"},
      {"one character more", ofSize(kBitrefillToonMaxChars + 1), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<OrvoJson> decoded = decodeBitrefillToon(c.text);
    if (!c.expected) {
      // The message is evaluated only when the expectation fails, that is when there is a value,
      // so an empty result is never dereferenced here.
      EXPECT_FALSE(decoded.has_value()) << decoded->dump();
      continue;
    }
    // A missing result ends the whole test, not just this case, because the comparison below needs
    // the value.
    ASSERT_TRUE(decoded.has_value());
    // The large ones are checked by their shape below.
    if (*c.expected != "*") {
      // Comparing the encoded text rather than parsed objects makes key order and number type
      // count: 0x10 must come out as 16 and 1e3 as 1000.0.
      EXPECT_EQ(orvoJsonEncode(*decoded), *c.expected);
    }
  }
}

// Covers the sizes that the table marks with "*", plus a table of 5,000 rows, by looking at counts
// and at chosen elements instead of the full JSON.
TEST(ToonDecoder, KeepsTheShapeOfLargeDocuments) {
  const std::optional<OrvoJson> list =
      decodeBitrefillToon("l[5000]: " + QString(QStringLiteral("7,")).repeated(4999) + "7");
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)["l"].size(), 5000u);

  std::optional<OrvoJson> deep = decodeBitrefillToon(nested(30));
  ASSERT_TRUE(deep);
  const OrvoJson* level = &*deep;
  // Thirty steps, k0 to k29, lead to the innermost map, whose one key is k30.
  for (int i = 0; i < 30; ++i) level = &(*level)["k" + std::to_string(i)];
  EXPECT_EQ((*level)["k30"], 1);

  const std::optional<OrvoJson> wide = decodeBitrefillToon(lines(10000, QStringLiteral("k%1: 1")));
  ASSERT_TRUE(wide);
  // Every line has its own key, so a lost or merged line would lower this count.
  EXPECT_EQ(wide->size(), 10000u);
  EXPECT_EQ(wide->begin().key(), "k0");

  const std::optional<OrvoJson> rows = decodeBitrefillToon(table(5000));
  ASSERT_TRUE(rows);
  // Row 4999 is the last of the 5,000, as ids start at 0. Its id must be a number and its name
  // text.
  EXPECT_EQ((*rows)["items"][4999], (OrvoJson{{"id", 4999}, {"name", "n"}}));

  const std::optional<OrvoJson> longest = decodeBitrefillToon(ofSize(kBitrefillToonMaxChars));
  ASSERT_TRUE(longest);
  // The prefix "a: " takes three units of the limit and the rest is the value. Each x is one
  // UTF-16 unit and also one byte in the std::string, so the two sizes can be compared directly.
  EXPECT_EQ((*longest)["a"].get<std::string>().size(), size_t(kBitrefillToonMaxChars - 3));
}

// These values are read as doubles instead of going through the JSON table, as JSON has no
// spelling for NaN or infinity and NaN does not even equal itself. 1e400 is beyond the range of a
// double and becomes infinity. The names are case-sensitive: "nan" stays text.
TEST(ToonDecoder, ReadsTheNamedNumbers) {
  const std::optional<OrvoJson> decoded =
      decodeBitrefillToon(QStringLiteral("a: NaN\nb: -Infinity\nc: +Infinity\nd: 1e400\ne: nan"));
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(std::isnan((*decoded)["a"].get<double>()));
  EXPECT_EQ((*decoded)["b"].get<double>(), -INFINITY);
  EXPECT_EQ((*decoded)["c"].get<double>(), INFINITY);
  EXPECT_EQ((*decoded)["d"].get<double>(), INFINITY);
  EXPECT_EQ((*decoded)["e"], "nan");
}

}  // namespace
}  // namespace toon_decoder_test
