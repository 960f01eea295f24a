/*
 * Pins the JSON layer and the error types it throws. Encoding is compared with literal expected
 * text, parsing is fed malformed and deeply nested bytes, and the field reader runs good and bad
 * reads over one shared record. Failures are observed as exceptions: a refused parse carries the
 * sentence the caller passed in, and a refused field read carries the field's name as well. The
 * tests share no mutable state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/common/orvo_error.h"
#include "app/common/orvo_json.h"

namespace {

TEST(OrvoJsonEncode, MatchesTheEncoderByteForByte) {
  struct Case {
    const char* input;  // parsed with nlohmann, so number kinds stay as written
    const char* expected;
  };
  // The number kind decides the form: 7e1 is a double and comes out as 70.0, while 88 stays an
  // integer. Doubles switch to exponents between 1e20 and 1e21 and again between 0.000001 and
  // 1e-7. The integer 18446744073709551615 must not pass through a double, which would round it.
  // Keys keep their written order, so "b" stays ahead of "a". Control characters below 0x20 are
  // escaped, with the short form where JSON has one; "/", 0x7f and non-ASCII text stay as they
  // are.
  const Case cases[] = {
      {R"(88.0)", "88.0"},
      {R"(88)", "88"},
      {R"(1e-7)", "1e-7"},
      {R"(1.5e-7)", "1.5e-7"},
      {R"(0.000001)", "0.000001"},
      {R"(0.1)", "0.1"},
      {R"(-2.5)", "-2.5"},
      {R"(7e1)", "70.0"},
      {R"(1e21)", "1e+21"},
      {R"(1e20)", "100000000000000000000.0"},
      {R"(123456.789)", "123456.789"},
      {R"(-0.0)", "-0.0"},
      {R"(18446744073709551615)", "18446744073709551615"},
      {R"(-9223372036854775808)", "-9223372036854775808"},
      {R"({ "b" : 1, "a" : [ true, false, null ] })", R"({"b":1,"a":[true,false,null]})"},
      {R"({"z":{"y":{"x":2.0}},"a":""})", R"({"z":{"y":{"x":2.0}},"a":""})"},
      {R"("Grüße – 日本 🙂")", "\"Grüße – 日本 🙂\""},
      {R"("\u00e9\u2028")", "\"é\u2028\""},
      {R"("q\"b\\s/ \b\f\n\r\t\u0001\u001f\u007f")", "\"q\\\"b\\\\s/ \\b\\f\\n\\r\\t\\u0001\\u001f\x7f\""},
      {R"([])", "[]"},
      {R"({})", "{}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(orvoJsonEncode(OrvoJson::parse(c.input)), c.expected) << c.input;
  }
}

TEST(OrvoJsonEncode, RefusesNonFiniteNumbers) {
  // JSON has no spelling for these values, and nlohmann's own dump would write null without
  // complaint. The infinity sits inside an array, so the check has to reach nested values too.
  EXPECT_THROW(orvoJsonEncode(OrvoJson(std::numeric_limits<double>::quiet_NaN())), OrvoArgumentError);
  EXPECT_THROW(orvoJsonEncode(OrvoJson::array({std::numeric_limits<double>::infinity()})), OrvoArgumentError);
}

TEST(OrvoJsonEncode, DoublesRoundTrip) {
  // The values sit at the edges of the format: 0.1 + 0.2 needs 17 digits (0.30000000000000004),
  // 5e-324 is the smallest subnormal and 1.7976931348623157e308 the largest finite double. The
  // literal 9007199254740993.0 is 2^53 + 1 and already rounds to 9007199254740992 in the source.
  for (double value : {0.1 + 0.2, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, 123e-20, 9007199254740993.0}) {
    const std::string text = orvoJsonDoubleText(value);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
  }
}

TEST(OrvoJsonParse, RejectsInvalidInputWithTheSentence) {
  // In turn: an unclosed object, a string with a byte that is not UTF-8, no input at all, and a
  // complete value with text after it.
  for (const QByteArray& bytes : {QByteArray("{"), QByteArray("\"\xff\""), QByteArray(""), QByteArray("[1] x")}) {
    try {
      orvoJsonParse(bytes, QStringLiteral("Invalid record."));
      ADD_FAILURE() << bytes.toStdString();
    } catch (const OrvoFormatError& error) {
      EXPECT_EQ(error.message(), QStringLiteral("Invalid record."));
      EXPECT_EQ(error.typeName(), QStringLiteral("OrvoFormatError"));
    }
  }
  EXPECT_THROW(orvoJsonParseObject("[]", QStringLiteral("x")), OrvoFormatError);
}

TEST(OrvoJsonParse, RefusesNestingDeeperThan512) {
  // nested(2, '[', ']') gives "[[]]", so depth is the number of open brackets at the innermost
  // point.
  const auto nested = [](int depth, char open, char close) {
    return QByteArray(depth, open) + QByteArray(depth, close);
  };
  struct Case {
    QByteArray text;
    bool accepted;
  };
  // The limit is inclusive, and objects count as levels just as arrays do. In the last row the
  // escaped quote must not be taken for the end of the text.
  const Case cases[] = {
      {nested(512, '[', ']'), true},
      {nested(513, '[', ']'), false},
      {nested(65000, '[', ']'), false},
      {QByteArray("{\"a\":").repeated(513) + "1" + QByteArray(513, '}'), false},
      {"[\"" + QByteArray(2000, '[') + "\\\"\"]", true},  // brackets inside a text do not nest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.left(40).toStdString());
    EXPECT_EQ(!orvoJsonParseOrNull(c.text).is_null(), c.accepted);
    if (c.accepted) {
      // Whatever the parser accepts must also get through the encoder, including the full 512
      // levels.
      EXPECT_NO_THROW(orvoJsonEncode(orvoJsonParse(c.text, QStringLiteral("Invalid record."))));
    } else {
      EXPECT_THROW(orvoJsonParse(c.text, QStringLiteral("Invalid record.")), OrvoFormatError);
    }
  }
}

TEST(OrvoJsonParse, OrNullAnswersNullForWhatIsNotJson) {
  for (const QByteArray& bytes : {QByteArray("<html>"), QByteArray("\"\xff\""), QByteArray("")}) {
    EXPECT_TRUE(orvoJsonParseOrNull(bytes).is_null()) << bytes.toStdString();
  }
  // This checks keys and values but not number kinds, because nlohmann's == treats 2 and 2.0 as
  // equal.
  EXPECT_EQ(orvoJsonParseOrNull(R"({"b":1,"a":2.0})"), OrvoJson::parse(R"({"b":1,"a":2.0})"));
}

QString failingField(const std::function<void()>& read) {
  try {
    read();
  } catch (const OrvoFormatError& error) {
    return error.field();
  }
  // No expected name equals this text, so a read that wrongly succeeds shows up in the comparison.
  return QStringLiteral("<no error>");
}

TEST(OrvoJsonFields, ReadsTypedFieldsAndNamesTheBadOne) {
  const OrvoJson record = OrvoJson::parse(R"({
    "name": "  Ada  ", "blank": " \u00a0\ufeff", "count": 70, "ratio": 70.0, "exp": 7e1, "flag": true,
    "tags": ["a", "b"], "mixed": ["a", 1], "nested": {"k": 1}, "nothing": null, "emoji": "🙂🙂", "big": 18446744073709551615
  })");
  const OrvoJsonFields fields(record, QStringLiteral("Invalid thing."));
  EXPECT_EQ(fields.text("name"), QStringLiteral("  Ada  "));
  EXPECT_EQ(fields.text("name", {.trim = true}), QStringLiteral("Ada"));
  EXPECT_EQ(fields.integer("count"), 70);
  EXPECT_EQ(fields.number("ratio"), 70.0);
  // The widening goes one way: an integer may be read as a number, but 70.0 is refused as an
  // integer in the table below.
  EXPECT_EQ(fields.number("count"), 70.0);
  EXPECT_TRUE(fields.boolean("flag"));
  EXPECT_EQ(fields.textList("tags"), (QStringList{"a", "b"}));
  EXPECT_EQ(fields.object("nested").size(), 1u);
  // Null and absent both give an empty optional. A present value of the wrong kind still throws,
  // as optionalText("count") does below.
  EXPECT_FALSE(fields.optionalText("nothing").has_value());
  EXPECT_FALSE(fields.optionalText("absent").has_value());
  EXPECT_FALSE(fields.optionalInteger("nothing").has_value());
  EXPECT_EQ(fields.optionalObject("absent"), nullptr);
  EXPECT_EQ(fields.text("emoji", {.maxLength = 4}), QStringLiteral("🙂🙂"));

  struct Bad {
    const char* field;
    std::function<void()> read;
  };
  const Bad bad[] = {
      {"ratio", [&] { fields.integer("ratio"); }},  // 70.0 is a double, not an integer
      {"exp", [&] { fields.integer("exp"); }},
      {"big", [&] { fields.integer("big"); }},
      {"count", [&] { fields.integer("count", 0, 69); }},
      {"count", [&] { fields.text("count"); }},
      {"absent", [&] { fields.text("absent"); }},
      {"nothing", [&] { fields.text("nothing"); }},
      {"blank", [&] { fields.text("blank", {.nonBlank = true}); }},
      {"emoji", [&] { fields.text("emoji", {.maxLength = 3}); }},  // two emoji are four UTF-16 units
      {"flag", [&] { fields.number("flag"); }},
      {"count", [&] { fields.boolean("count"); }},
      {"mixed", [&] { fields.textList("mixed"); }},
      {"tags", [&] { fields.textList("tags", {}, 1); }},
      {"tags", [&] { fields.object("tags"); }},
      {"nested", [&] { fields.array("nested"); }},
      {"count", [&] { fields.optionalText("count"); }},
  };
  for (const Bad& b : bad) EXPECT_EQ(failingField(b.read), QString::fromUtf8(b.field)) << b.field;

  try {
    fields.integer("ratio");
  } catch (const OrvoFormatError& error) {
    EXPECT_EQ(error.message(), QStringLiteral("Invalid thing."));
  }
}

TEST(OrvoJsonFields, ChecksTheKeySet) {
  const OrvoJson record = OrvoJson::parse(R"({"a":1,"b":2})");
  const OrvoJsonFields fields(record);
  EXPECT_NO_THROW(fields.requireExactKeys({"a", "b"}));
  // The error names the missing key here and the surplus key in the next check.
  EXPECT_EQ(failingField([&] { fields.requireExactKeys({"a", "b", "c"}); }), QStringLiteral("c"));
  EXPECT_EQ(failingField([&] { fields.requireOnlyKeys({"a"}); }), QStringLiteral("b"));
  EXPECT_THROW((void)OrvoJsonFields(OrvoJson::array()), OrvoFormatError);
}

TEST(OrvoErrors, CarryCodeSentenceAndTypeName) {
  const OrvoArgumentError argument(QStringLiteral("uid"), QStringLiteral("The id is not valid."));
  EXPECT_EQ(argument.argumentName(), QStringLiteral("uid"));
  EXPECT_EQ(argument.typeName(), QStringLiteral("OrvoArgumentError"));
  // Binding to the base keeps the temporary alive to the end of the test and shows that typeName()
  // answers for the derived type.
  const OrvoError& base = OrvoStateError(QStringLiteral("Sign in first."));
  EXPECT_EQ(base.typeName(), QStringLiteral("OrvoStateError"));
  EXPECT_EQ(base.code(), QStringLiteral("state"));
  EXPECT_STREQ(base.what(), "Sign in first.");
  EXPECT_EQ(OrvoUnsupportedError(QStringLiteral("x")).typeName(), QStringLiteral("OrvoUnsupportedError"));
}

}  // namespace
